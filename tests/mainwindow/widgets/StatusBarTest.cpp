/*
 * Checks the main window's status bar texts, title, tile diagnostics dialog and taskbar progress.
 * Apart from the first test, which needs just a label, each test builds a window through the
 * fixture, changes the settings store, the manifest or a fake, and reads the result back from the
 * widgets. Child widgets are found by object name or type, so renaming one in the program breaks
 * the lookup here. Changes made directly in the store need an explicit status update before the
 * label is read, while setting a manifest on the data model refreshes label and title by itself.
 */
#include "common/ModalSteps.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowTaskbar.h"
#include "mainwindow/commands/TileDiagnosticsCommands.h"
#include "WindowFixture.h"

#include "mainwindow/widgets/StatusBarText.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgPickerDialog.h"
#include "platform/TaskbarProgress.h"

#include "app/BuildIdentity.h"
#include "common/Screenshot.h"

#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>

using namespace shelltest;

TEST(StatusBarText, GrowsToItsWidestTextAndNeverShrinks)
{
    ui::StatusBarText<QLabel> label;
    label.setText("Station 12345.0  RL -123.4  E 512345.6  N 7012345.6");
    // Taken after the long text and before the short one: the hint must still equal this width
    // once "L100" is set.
    const int wide = label.sizeHint().width();
    label.setText("L100");
    EXPECT_EQ(label.sizeHint().width(), wide);
    // The remembered width is only a preference; a zero minimum lets a narrow window squeeze the
    // label.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
}

TEST_F(WindowTest, CoordinateReferenceStatus)
{
    MainWindow* window = makeWindow(false);
    auto* label = window->findChild<QToolButton*>("CoordinateReferenceStatusLabel");
    auto* icon = window->findChild<QToolButton*>("CoordinateReferenceStatusIcon");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "CRS unset");
    EXPECT_EQ(label->toolTip(), "Coordinate reference is not set. Click to choose an EPSG CRS.");
    EXPECT_EQ(icon->property("themedIconPath").toString(), ":/app/icons/map-pin-off.svg");

    // Spelling is normalised for display: "epsg = 28355" and the bare "28355" both become
    // "EPSG:28355". Codes such as 28 and 0 are still shown as stored, and do not fall back to "CRS
    // unset".
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"EPSG:28355", "EPSG:28355"}, {"epsg = 28355", "EPSG:28355"}, {"EPSG:28", "EPSG:28"},
                 {"28355", "EPSG:28355"},      {"EPSG:0", "EPSG:0"}};
    for (const auto& c : cases) {
        store().setCoordinateReference(QString::fromLatin1(c.stored));
        window->titleStatus().updateCoordinateReferenceStatus();
        EXPECT_EQ(label->text(), c.shown) << c.stored;
        EXPECT_EQ(icon->property("themedIconPath").toString(), ":/app/icons/map-pin.svg");
    }
    // The loop ended on "EPSG:0", so a code the catalogue can describe is stored again before the
    // tooltip is checked.
    store().setCoordinateReference("EPSG:28355");
    window->titleStatus().updateCoordinateReferenceStatus();
    EXPECT_NE(label->toolTip(), "EPSG:28355");  // the catalogue's text
    EXPECT_TRUE(label->toolTip().contains("28355"));

    // Without a stored reference the manifest's is shown.
    store().setCoordinateReference("");
    core::archive::Manifest manifest;
    manifest.coordinateReference = "EPSG:7855";
    window->dataModel()->setManifest(manifest);
    EXPECT_EQ(label->text(), "EPSG:7855");
    EXPECT_TRUE(fakes.log->calls.contains("setProjectCoordinateReference EPSG:7855"));
}

TEST_F(WindowTest, TitleParts)
{
    MainWindow* window = makeWindow(false);
    const QString version = buildIdentity().version;
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessaron v%1 project %2").arg(version, projectFolder()));
    core::archive::Manifest manifest;
    // The outer spaces are deliberate: the title must hold the trimmed label, which replaces the
    // word "project" used when there is none.
    manifest.projectLabel = " Musgrave AEM 2024 ";
    window->dataModel()->setManifest(manifest);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessaron v%1 Musgrave AEM 2024 %2").arg(version, projectFolder()));
}

TEST_F(WindowTest, OneTileDiagnosticsDialog)
{
    MainWindow* window = makeWindow();
    // The summary line adds up the services: pending 3 + 1 = 4, queued 1 + 0 = 1, visible 24 + 12
    // = 36, failed 0 + 2 = 2. The in-flight 5 is the snapshot's own global figure, not a sum.
    fakes.maps->snapshot = {2, 5, {{"Tile service 1", "https://tiles.example.org/{z}/{x}/{y}.png", 3, 1, 24, 0, ""},
                                   {"LineContextTiles", "https://basemap.example.net/{z}/{y}/{x}", 1, 0, 12, 2,
                                    "HTTP 404 for 14/14920/9510"}}};
    window->commandModules().tileDiagnosticsCommands().showTileDiagnostics();
    auto dialogs = window->findChildren<QDialog*>("TileDiagnosticsDialog");
    ASSERT_EQ(dialogs.size(), 1);
    QDialog* dialog = dialogs.first();
    // A second request while the dialog is open must reuse it, not add another.
    window->commandModules().tileDiagnosticsCommands().showTileDiagnostics();
    EXPECT_EQ(window->findChildren<QDialog*>("TileDiagnosticsDialog").size(), 1);
    auto* table = dialog->findChild<QTableWidget*>();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 5)->text(), "2");
    EXPECT_EQ(dialog->findChild<QLabel*>()->text(),
              "Active services: 2   In-flight (global): 5   Pending: 4   Queued: 1   Visible: 36   Failed: 2");
    testsupport::saveScreenshot(dialog, "mainwindow-tile-diagnostics");

    dialog->close();
    // Closing only schedules the deletion, and a plain processEvents() would not deliver it here,
    // so the deferred deletes are sent explicitly. The dialog and table pointers are dangling from
    // here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QDialog*>("TileDiagnosticsDialog").isEmpty());
    window->commandModules().tileDiagnosticsCommands().showTileDiagnostics();
    EXPECT_EQ(window->findChildren<QDialog*>("TileDiagnosticsDialog").size(), 1);
}

TEST_F(WindowTest, TaskbarProgressIsMadeOnFirstUse)
{
    MainWindow* window = makeWindow(false);
    // Clearing before any progress was set must not create the progress object; the first setRange
    // or setValue does.
    window->taskbar().clear();
    EXPECT_EQ(window->taskbar().progress(), nullptr);
    window->taskbar().setRange(0, 10);
    window->taskbar().setValue(4);
    ASSERT_NE(window->taskbar().progress(), nullptr);
    EXPECT_EQ(window->taskbar().progress()->value(), 4);
    EXPECT_EQ(window->findChildren<TaskbarProgress*>().size(), 1);
    // After use, clearing keeps the object and only resets its state.
    window->taskbar().clear();
    EXPECT_EQ(window->taskbar().progress()->state(), TaskbarProgressState::NoProgress);
}

TEST_F(WindowTest, ChoosingTheCoordinateReferenceFromTheStatusBar)
{
    MainWindow* window = makeWindow();
    auto* label = window->findChild<QToolButton*>("CoordinateReferenceStatusLabel");
    // Cancel changes nothing.
    testsupport::actOnModals({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    label->click();
    EXPECT_EQ(label->text(), "CRS unset");
    EXPECT_TRUE(store().coordinateReference().isEmpty());

    // The step is queued before the click, since the click returns only after the picker has
    // closed. The lambda must return void for ASSERT_NE to compile, and a failure there leaves
    // just the lambda, not the test.
    testsupport::actOnModals({[](QWidget* modal) {
        auto* picker = qobject_cast<ui::EpsgPickerDialog*>(modal);
        ASSERT_NE(picker, nullptr);
        picker->filterCatalog("28355");
        picker->acceptSelection();
    }});
    // The icon opens the same picker as the label clicked above.
    window->findChild<QToolButton*>("CoordinateReferenceStatusIcon")->click();
    EXPECT_EQ(label->text(), "EPSG:28355");
    EXPECT_TRUE(store().coordinateReference().contains("28355"));
    EXPECT_TRUE(store().io().hasPendingChanges());  // staged, written on the next save
    EXPECT_FALSE(recentCoordinateReferences().isEmpty());
}
