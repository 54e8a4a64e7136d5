// The Digitising panel's surfaces table on a generated project: rows from the surfaces, the active
// and visible surfaces kept in the project settings, names, descriptions and colours edited in the
// table, Create and Remove, and the status of the surface files.
#include "DigitisedNodes.h"
#include "ModalWatcher.h"
#include "SurveyWindowFixture.h"

#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "settings/SettingsGroups.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

namespace shelltest {

namespace {

using mainwindow::WindowDigitising;

// Sets up the answer to a colour dialog that opens later, so call it before the double click that
// brings the dialog up. The colour is captured by value because the handler runs after this
// function has returned.
void answerColour(const QColor& colour)
{
    testsupport::onModals([colour](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        // The cast gives null for a modal of another type, which is then reported as not handled.
        if (!dialog)
            return false;
        // Has to come before accept(), which closes the dialog with the colour that is current at
        // that moment.
        dialog->setCurrentColor(colour);
        dialog->accept();
        return true;
    });
}

}  // namespace

// The pointers below stay null until openWindow() has run, so a test calls it before it touches
// the window, the service or the table. From there a test either changes the service or the
// settings and reads the table, or works the table and buttons and reads the service and settings.
class DigitisingSurfacesPanelTest : public SurveyWindowTest {
protected:
    void openWindow()
    {
        folder = makeSurvey(2, 40);
        window = openSurveyFolder(folder, QSize(1400, 900));
        digitising = dynamic_cast<WindowDigitising*>(window->neighbours().digitising.get());
        ASSERT_NE(digitising, nullptr);
        // Surfaces added or removed straight on this service show up in the table without a
        // reload. After writing the project settings directly, the tests call
        // reloadSurfacesPanel() or rebuildSurfacesTable() to have them taken up.
        service = digitising->editableService();
        table = window->controlColumns().right().rightColumn()->surfaces;
        ASSERT_TRUE(service && table);
    }

    // Gives the surface number, not the row: with surfaces 1, 2 and 5 in the table, current row 2
    // gives 5. Without a current row the result is 0, which is not the number of a surface here.
    int current() const { return table->currentRow() < 0 ? 0 : table->item(table->currentRow(), 2)->data(Qt::UserRole).toInt(); }
    QString text(int row, int column) const { return table->item(row, column)->text(); }
    QList<bool> checked() const
    {
        QList<bool> states;
        for (int row = 0; row < table->rowCount(); ++row)
            states.append(table->item(row, 0)->checkState() == Qt::Checked);
        return states;
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    // Searches the whole window by object name. A name that matches nothing gives null, and the
    // callers use the result directly, so a button renamed in the panel has to be renamed in these
    // tests too.
    QAbstractButton* button(const char* name) const { return window->findChild<QAbstractButton*>(QLatin1String(name)); }

    QString folder;
    MainWindow* window = nullptr;
    WindowDigitising* digitising = nullptr;
    core::digitising::DigitisingService* service = nullptr;
    QTableWidget* table = nullptr;
};

TEST_F(DigitisingSurfacesPanelTest, RowsActiveAndVisibleSurfacesFollowTheProjectSettings)
{
    openWindow();
    // A new project has surface 1 only, active, and Remove has nothing it may take away.
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(text(0, 2), QStringLiteral("Surface 1"));
    EXPECT_EQ(current(), 1);
    EXPECT_TRUE(button("DigitisingSurfaceCreateButton")->isEnabled());
    EXPECT_FALSE(button("DigitisingSurfaceRemoveButton")->isEnabled());

    // Leaves a gap in the numbers, so that row and surface number differ: row 2 will hold surface
    // 5.
    service->ensureDescriptor(2);
    service->ensureDescriptor(5);
    store().setActiveSurface(5);
    // "x" and "-1" name no surface and are passed over, so the ticks land on surfaces 2 and 5
    // alone.
    store().setVisibleSurfaces({QStringLiteral("2"), QStringLiteral("x"), QStringLiteral("-1"), QStringLiteral("5")});
    digitising->reloadSurfacesPanel();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(current(), 5);
    EXPECT_EQ(digitising->activeSurfaceIndex(), 5);
    EXPECT_EQ(checked(), (QList<bool>{false, true, true}));
    EXPECT_TRUE(button("DigitisingSurfaceRemoveButton")->isEnabled());
    // The surface number sits in the user role of all four cells of a row, so it can be read from
    // whichever cell is at hand.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(table->item(row, column)->data(Qt::UserRole).toInt(), (QList<int>{1, 2, 5}).at(row));

    // A stored surface without a row falls back to the one in memory, then to the first row.
    table->setCurrentCell(1, 2);
    // Row 1 holds surface 2. Moving there is enough to make it active, store it and report it.
    EXPECT_EQ(digitising->activeSurfaceIndex(), 2);
    EXPECT_EQ(store().activeSurface(), 2);
    EXPECT_EQ(status(), QStringLiteral("Active surface: 2"));
    store().setActiveSurface(7);
    // The rebuild keeps surface 2 from memory and writes it back over the stored 7. The reload
    // further down does not fall back on memory: with 7 stored again, it ends on the first row,
    // surface 1.
    digitising->rebuildSurfacesTable();
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(store().activeSurface(), 2);
    store().setActiveSurface(7);
    digitising->reloadSurfacesPanel();
    EXPECT_EQ(current(), 1);

    // A surface that goes takes its visible mark out of the stored list.
    ASSERT_TRUE(service->removeSurface(5));
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(store().digitisingGroup().visibleSurfaces, QStringList{QStringLiteral("2")});

    // Ticking another row's box changes what is shown, not the active surface or the current row.
    table->setCurrentCell(1, 0);
    // The tick cell of row 1 was asked for, but the table goes back to the row of active surface
    // 1, in the name column. Without that, ticking a box would also switch the active surface.
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(table->currentColumn(), 2);
    table->item(1, 0)->setCheckState(Qt::Unchecked);
    table->item(0, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(store().digitisingGroup().visibleSurfaces, QStringList{QStringLiteral("1")});
    EXPECT_EQ(digitising->activeSurfaceIndex(), 1);

    // The setting holds up to 64: a surface 65 stays active in memory only, and comes back as 64.
    service->ensureDescriptor(64);
    service->ensureDescriptor(65);
    // The rows are now surfaces 1, 2, 64 and 65, so the row of surface 65 is looked up by its
    // number and comes out as 3.
    table->setCurrentCell(digitising->surfaceTableRow(65), 2);
    EXPECT_EQ(digitising->activeSurfaceIndex(), 65);
    EXPECT_EQ(store().activeSurface(), 64);
    digitising->reloadSurfacesPanel();
    EXPECT_EQ(digitising->activeSurfaceIndex(), 64);
}

TEST_F(DigitisingSurfacesPanelTest, NamesAndDescriptionsAreEditedInTheTable)
{
    openWindow();
    service->ensureDescriptor(2);
    ASSERT_EQ(table->rowCount(), 2);

    // The cases run in order on surface 2, so the expected values carry over what earlier ones
    // left: the name is empty in the third case because the second cleared it.
    struct Case {
        int column;
        QString typed;
        QString name;         // stored
        QString description;  // stored
        QString shown;        // the edited cell's text
        QString message;
    };
    // Both texts lose the spaces at their ends. A name of spaces alone is stored empty and the
    // cell shows the default "Surface 2". A description keeps its inner line break and spaces in
    // the service, while the cell shows each run of them as one space.
    const QList<Case> cases = {
        {2, QStringLiteral("  Base of cover "), QStringLiteral("Base of cover"), QString(), QStringLiteral("Base of cover"),
         QStringLiteral("Surface name updated.")},
        {2, QStringLiteral("   "), QString(), QString(), QStringLiteral("Surface 2"), QStringLiteral("Surface name updated.")},
        {3, QStringLiteral(" Top of\nweathered   clay "), QString(), QStringLiteral("Top of\nweathered   clay"),
         QStringLiteral("Top of weathered clay"), QStringLiteral("Surface description updated.")},
        // No change: no message.
        {3, QStringLiteral("Top of\nweathered   clay"), QString(), QStringLiteral("Top of\nweathered   clay"),
         QStringLiteral("Top of weathered clay"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Without this, the last case could not tell "no message" from the message of the case
        // before it.
        window->statusBar()->clearMessage();
        // setText() raises the table's change signal as typing does, and the handler has finished
        // when the call returns, so the checks can follow directly.
        table->item(1, c.column)->setText(c.typed);
        const core::digitising::SurfaceDescriptor* d = service->findDescriptor(2);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->name, c.name);
        EXPECT_EQ(d->description, c.description);
        EXPECT_EQ(text(1, c.column), c.shown);
        EXPECT_EQ(status(), c.message);
    }
    // The tool tips keep the description's line breaks; the colour's leads with its hex name.
    const QString description = QStringLiteral("Top of\nweathered   clay");
    EXPECT_EQ(table->item(1, 0)->toolTip(), description);
    EXPECT_EQ(table->item(1, 2)->toolTip(), description);
    EXPECT_EQ(table->item(1, 3)->toolTip(), description);
    const QColor colour = table->item(1, 1)->data(Qt::DecorationRole).value<QColor>();
    EXPECT_EQ(colour, service->defaultSurfaceColour(2));
    EXPECT_EQ(table->item(1, 1)->toolTip(), colour.name().toUpper() + QLatin1Char('\n') + description);
    // Surface 1 has no description, so its tool tip is the hex name alone, without a trailing line
    // break.
    EXPECT_EQ(table->item(0, 1)->toolTip(), service->defaultSurfaceColour(1).name().toUpper());
    EXPECT_FALSE(table->item(1, 1)->flags() & Qt::ItemIsEditable);
}

TEST_F(DigitisingSurfacesPanelTest, CreateAndRemoveThroughThePanelButtons)
{
    openWindow();
    button("DigitisingSurfaceCreateButton")->click();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(digitising->activeSurfaceIndex(), 2);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(store().activeSurface(), 2);
    EXPECT_EQ(status(), QStringLiteral("Created Surface 2."));
    ASSERT_TRUE(button("DigitisingSurfaceRemoveButton")->isEnabled());

    // No keeps the surface; Yes removes the active one.
    QString asked;
    // The answer must be in place before the click, because click() does not return until the box
    // is closed. The box's title and text arrive in `asked`, joined by a bar.
    answerNextBox(QMessageBox::No, &asked);
    button("DigitisingSurfaceRemoveButton")->click();
    EXPECT_EQ(asked, QStringLiteral("Remove Surface|Remove Surface 2?"));
    EXPECT_EQ(table->rowCount(), 2);
    answerNextBox(QMessageBox::Yes);
    button("DigitisingSurfaceRemoveButton")->click();
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(status(), QStringLiteral("Removed Surface 2."));
    EXPECT_EQ(digitising->activeSurfaceIndex(), 1);
    EXPECT_FALSE(button("DigitisingSurfaceRemoveButton")->isEnabled());
    // The last surface stays even when asked through the command.
    window->neighbours().digitising->runCommand(mainwindow::DigitisingPort::Command::RemoveSurface);
    // The Remove button is disabled at this point and click() does nothing on a disabled button,
    // so the command is run directly to reach its own check.
    EXPECT_EQ(status(), QStringLiteral("At least one surface must remain."));
    EXPECT_EQ(table->rowCount(), 1);

    // Surface 64 is the last one that can be made.
    service->ensureDescriptor(64);
    // The table holds just surfaces 1 and 64, yet Create refuses: the highest number decides, not
    // how many surfaces there are.
    button("DigitisingSurfaceCreateButton")->click();
    EXPECT_EQ(status(), QStringLiteral("At most 64 surfaces can be created."));
    EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(DigitisingSurfacesPanelTest, TheColourDialogRecoloursEveryShownLineAndTheSurface)
{
    openWindow();
    mainwindow::SectionPipeline* pipe = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    // Sections are drawn after the window has opened. Until renderedLine is 0 or more there is no
    // line to take `shown` from.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipe->plots().isEmpty() && pipe->plots().first().renderedLine >= 0; }, 20000));
    const QString shown = pipe->linePathAt(pipe->plots().first().renderedLine);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    // Picks whichever of the first two lines is not on screen. Made active in the settings, it
    // gives the dialog two different lines to recolour.
    const QString other = dataset.linePathAt(0) == shown ? dataset.linePathAt(1) : dataset.linePathAt(0);
    store().setActiveLine(other);

    const QColor teal(QStringLiteral("#14b8a6"));
    answerColour(teal);
    // Stands in for a double click on the colour cell of surface 1. The dialog opens and is
    // answered inside this emit.
    emit table->itemDoubleClicked(table->item(0, 1));
    EXPECT_EQ(status(), QStringLiteral("Surface colour updated."));
    EXPECT_EQ(service->surfaceColour(other, 1), teal);
    EXPECT_EQ(service->surfaceColour(shown, 1), teal);
    EXPECT_EQ(service->defaultSurfaceColour(1), teal);
    EXPECT_EQ(table->item(0, 1)->data(Qt::DecorationRole).value<QColor>(), teal);
    EXPECT_EQ(table->item(0, 1)->toolTip(), QStringLiteral("#14B8A6"));
    EXPECT_EQ(table->currentColumn(), 2);

    // A file that refuses the colour (it has it already) stops the update: the surface keeps its
    // colour, the lines before keep theirs.
    const QColor plum(QStringLiteral("#7e22ce"));
    ASSERT_TRUE(service->setLineSurfaceColour(shown, 1, plum));
    answerColour(plum);
    emit table->itemDoubleClicked(table->item(0, 1));
    EXPECT_EQ(status(), QStringLiteral("Failed to update surface colour."));
    // `other` was coloured before `shown` refused, so it has plum. The surface's own colour would
    // come after the lines and keeps teal.
    EXPECT_EQ(service->surfaceColour(other, 1), plum);
    EXPECT_EQ(service->defaultSurfaceColour(1), teal);
}

TEST_F(DigitisingSurfacesPanelTest, SavedAndFailedSurfaceFilesShowInTheStatusBar)
{
    openWindow();
    const core::ProjectDataset dataset = window->dataModel()->dataset();
    const QString first = dataset.linePathAt(0), second = dataset.linePathAt(1);
    ASSERT_TRUE(service->upsertNode(first, 1, digitisedNode(10.0, 50.0), true));
    // The file name is made of the line's id and the surface number.
    EXPECT_EQ(status(), QStringLiteral("Surface 1 saved (%1-inter1.csv)").arg(dataset.lines.at(0).id));

    // A folder where the surface file must go.
    ASSERT_TRUE(QDir(folder).mkdir(dataset.lines.at(1).id + QStringLiteral("-inter1.csv")));
    // A folder of that name cannot be opened for writing as a file, whatever rights the user has.
    // The text after the prefix is left open, as it depends on the cause reported.
    service->upsertNode(second, 1, digitisedNode(10.0, 50.0), true);
    EXPECT_TRUE(status().startsWith(QStringLiteral("Surface 1 error: "))) << status().toStdString();
}

TEST_F(DigitisingSurfacesPanelTest, PictureOfThePanelWithThreeSurfacesInEditMode)
{
    // Checks no values of the panel, so without a screenshot folder there is nothing to run. The
    // skip also leaves the test before a window is opened.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only";
    openWindow();
    service->ensureDescriptor(2);
    service->ensureDescriptor(3);
    service->renameSurface(1, QStringLiteral("Base of cover"));
    service->setSurfaceDescription(1, QStringLiteral("Top of the conductive regolith"));
    service->renameSurface(2, QStringLiteral("Basement"));
    service->setSurfaceDescription(2, QStringLiteral("Fresh rock below the weathering front"));
    service->renameSurface(3, QStringLiteral("Paleochannel"));
    service->setSurfaceColour(1, QColor(QStringLiteral("#f97316")));
    service->setSurfaceColour(2, QColor(QStringLiteral("#a855f7")));
    service->setSurfaceColour(3, QColor(QStringLiteral("#22c55e")));
    table->item(1, 0)->setCheckState(Qt::Checked);  // 3 stays hidden
    button("DigitisingEditToggle")->click();
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("DigitisingPanel"));
    ASSERT_NE(panel, nullptr);
    // Lets the event loop run so that the edit mode and the new rows are painted before the
    // picture is taken.
    QTest::qWait(200);
    testsupport::saveScreenshot(panel, QStringLiteral("mainwindow-digitising-surfaces-panel"));
}

}  // namespace shelltest
