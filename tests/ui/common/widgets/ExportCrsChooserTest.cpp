/*
 * Drives the modal chooser for an export's coordinate reference from outside and checks its list,
 * its preset radio button, its answer and what it remembers. runChooser() queues a polling
 * callback, then makes the blocking call; the callback reads the dialog into a ChooserView,
 * applies the test's choice and closes whatever is left open. The chosen mode is remembered both
 * in the process and in the settings, so the fixture resets the two around each test.
 */
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/ExportCrsChooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What the chooser showed when it opened, before the test touched it. The lists run in parallel:
// codes[i] belongs to items[i] and is 0 for an item without data. An empty warning means no
// message box was seen.
struct ChooserView {
    QStringList items;
    QList<int> codes;
    int current = -1;
    QString checked;
    QString warning;
};

QRadioButton* radio(QDialog* dialog, const QString& text)
{
    // Matches the exact button text and gives null when no button has it.
    for (auto* r : dialog->findChildren<QRadioButton*>()) {
        if (r->text() == text)
            return r;
    }
    return nullptr;
}

// Runs the chooser; `act` sees the dialog (after it is read into `view`) and chooses the radio
// button to press OK with, or an empty text to cancel. A warning over the dialog is recorded and
// dismissed, then the chooser is cancelled.
std::optional<ui::ExportCoordinateReference> runChooser(const QString& current, ChooserView* view,
                                                       std::function<QString(QDialog*)> act, QString* screenshot = nullptr)
{
    // Each queued call holds a copy of the callback, so the state sits behind shared pointers that
    // all copies see. The view is a plain pointer and must live until the chooser returns.
    auto poll = std::make_shared<std::function<void()>>();
    auto chooser = std::make_shared<QPointer<QDialog>>();
    auto seen = std::make_shared<bool>(false);
    *poll = [=] {
        QWidget* modal = QApplication::activeModalWidget();
        // Tested before the seen flag: a warning comes up after the chooser was read, and the
        // branch below would return without closing it. A QMessageBox is also a QDialog, so the
        // order of the casts matters too.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            view->warning = box->text();
            box->done(0);
            // Queued rather than called here, so the message box's own loop can end before the
            // chooser under it is rejected.
            if (*chooser)
                QTimer::singleShot(0, chooser->data(), &QDialog::reject);
            return;
        }
        if (*seen) {
            // Watching stops once the chooser is gone.
            if (*chooser)
                QTimer::singleShot(10, *poll);
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog) {
            // The chooser isn't up yet; look again in 10 ms.
            QTimer::singleShot(10, *poll);
            return;
        }
        *seen = true;
        *chooser = dialog;
        auto* combo = dialog->findChild<QComboBox*>();
        for (int i = 0; i < combo->count(); ++i) {
            view->items.append(combo->itemText(i));
            // An item without data, such as a text that is no EPSG code, is recorded as 0.
            view->codes.append(combo->itemData(i).isValid() ? combo->itemData(i).toInt() : 0);
        }
        view->current = combo->currentIndex();
        for (auto* r : dialog->findChildren<QRadioButton*>()) {
            if (r->isChecked())
                view->checked = r->text();
        }
        // Taken before the test's action, so the picture shows the untouched dialog.
        if (screenshot)
            testsupport::saveScreenshot(dialog, *screenshot);
        const QString choice = act(dialog);
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        radio(dialog, choice)->setChecked(true);
        // Must be queued before the click. If OK raises a warning, click() doesn't return until
        // that box is closed, and this poll is what closes it.
        QTimer::singleShot(10, *poll);  // a warning may follow
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    QTimer::singleShot(10, *poll);
    // Blocks until the callback has closed the dialog; an empty optional stands for a cancelled
    // chooser.
    return ui::chooseExportCoordinateReference(nullptr, QStringLiteral("Output projection"), current);
}

class ExportCrsChooserTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        // Clears the mode kept in the process, which would otherwise carry over from one test to
        // the next and decide the preset button.
        ui::resetRememberedExportCrsModeForTesting();
        store().setRecentCoordinateReferences({});
    }
    void TearDown() override
    {
        store().setRecentCoordinateReferences({});
        ui::resetRememberedExportCrsModeForTesting();
        ProjectSettingsTest::TearDown();
    }
    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    static QString storedMode()
    {
        // Reads the raw stored text, so the tests can check the exact spelling that was saved.
        return store().io().value(settings::Scope::Application, QStringLiteral("ui/exportProjection/lastMode")).toString();
    }
};

TEST_F(ExportCrsChooserTest, EmptyListsWarnOnOkAndAcceptOnlyANonEpsgChoice)
{
    ChooserView view;
    // With no project text and no recents the list is empty, so OK under "EPSG CRS" brings the
    // warning. runChooser() then cancels, hence no answer.
    auto answer = runChooser(QString(), &view, [](QDialog*) { return QStringLiteral("EPSG CRS"); });
    EXPECT_FALSE(answer);
    EXPECT_TRUE(view.items.isEmpty());
    EXPECT_EQ(view.checked, "EPSG CRS");
    EXPECT_EQ(view.warning, "Select an EPSG CRS, or choose Local metres / Unreferenced.");
    EXPECT_TRUE(storedMode().isEmpty());  // nothing remembered on cancel

    ChooserView local;
    answer = runChooser(QString(), &local, [](QDialog*) { return QStringLiteral("Local metres"); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->mode, ui::ExportCrsMode::LocalMetres);
    EXPECT_EQ(answer->crsText, "Local metres");
    EXPECT_FALSE(answer->epsgCode);
    // The short form is stored, not the "Local metres" of the answer.
    EXPECT_EQ(storedMode(), "local");
    // Recents change only through an EPSG choice.
    EXPECT_TRUE(store().recentCoordinateReferences().isEmpty());
}

TEST_F(ExportCrsChooserTest, ProjectCodeComesFirstAndRecentsAreTrimmedAndUnique)
{
    // Six recents, one of them the project's code and one repeated.
    store().setRecentCoordinateReferences({"EPSG:28355", "EPSG:28354", "EPSG:28355", "EPSG:32756", "EPSG:4326",
                                           "EPSG:3857"});
    ChooserView view;
    const QString shot = QStringLiteral("export-crs-chooser");
    // The list is left alone, so OK takes the current item, which is the project's code at index
    // 0. EPSG:3857, last of the recents, doesn't make it into the list.
    auto answer = runChooser(QStringLiteral("EPSG:28356"), &view, [](QDialog*) { return QStringLiteral("EPSG CRS"); },
                             const_cast<QString*>(&shot));
    ASSERT_TRUE(answer);
    // The project code, then four recents: six become five, the repeat shown once.
    EXPECT_EQ(view.codes, QList<int>({28356, 28355, 28354, 32756, 4326}));
    EXPECT_EQ(view.items.first(), describeEpsgCode(28356));
    EXPECT_EQ(view.current, 0);
    EXPECT_EQ(answer->mode, ui::ExportCrsMode::Epsg);
    EXPECT_EQ(answer->crsText, "EPSG:28356");
    EXPECT_EQ(answer->epsgCode, 28356);
    EXPECT_EQ(answer->displayText, describeEpsgCode(28356));
    EXPECT_EQ(storedMode(), "epsg");
    // The stored recent is the normalised display text rather than the bare code in crsText, and
    // it goes to the front.
    EXPECT_EQ(store().recentCoordinateReferences().value(0), normalizedCoordinateReferenceText(describeEpsgCode(28356)));
}

TEST_F(ExportCrsChooserTest, ModeRememberedInProcessWinsOverTheSettingAndTheText)
{
    // The rows go down the order of precedence: the mode held in the process, then the stored
    // text, then the current text. "LOCAL" shows that case is ignored; "bogus" counts as nothing
    // stored, so " unreferenced " decides, blanks and all.
    struct Case {
        const char* name;
        std::optional<ui::ExportCrsMode> process;
        QString stored, current, checked;
    } cases[] = {
        {"process over setting", ui::ExportCrsMode::Unreferenced, "epsg", "EPSG:28356", "Unreferenced"},
        {"setting", std::nullopt, "LOCAL", "EPSG:28356", "Local metres"},
        {"text when nothing stored", std::nullopt, "", "Local metres", "Local metres"},
        {"unknown stored text", std::nullopt, "bogus", " unreferenced ", "Unreferenced"},
        {"an EPSG text", std::nullopt, "", "EPSG:28356", "EPSG CRS"},
    };
    for (const Case& c : cases) {
        // Without this the first case's Unreferenced would still win in the later ones.
        ui::resetRememberedExportCrsModeForTesting();
        store().io().setValue(settings::Scope::Application, QStringLiteral("ui/exportProjection/lastMode"), c.stored);
        if (c.process) {
            ui::rememberExportCrsMode(*c.process);
            // Written again after remembering, so that the two sources surely disagree:
            // Unreferenced in the process against "epsg" in the settings.
            store().io().setValue(settings::Scope::Application, QStringLiteral("ui/exportProjection/lastMode"), c.stored);
        }
        ChooserView view;
        // An empty choice cancels, as only the preset button matters here.
        runChooser(c.current, &view, [](QDialog*) { return QString(); });
        EXPECT_EQ(view.checked, c.checked) << c.name;
    }
    // A non-EPSG text is shown as an item without a code.
    ui::resetRememberedExportCrsModeForTesting();
    store().io().setValue(settings::Scope::Application, QStringLiteral("ui/exportProjection/lastMode"), QString());
    ChooserView view;
    runChooser(QStringLiteral("Local metres"), &view, [](QDialog*) { return QString(); });
    ASSERT_FALSE(view.items.isEmpty());
    EXPECT_EQ(view.items[view.current], "Local metres");
    // The 0 that runChooser() records for an item without a code.
    EXPECT_EQ(view.codes[view.current], 0);
}

TEST(ExportCrsMode, ParsesStoredTexts)
{
    // Blanks around the text and its case don't matter, and local mode has two accepted spellings.
    // The whole text has to match, though: "metres" alone gives no mode, and neither does an empty
    // text.
    EXPECT_EQ(ui::parseExportCrsMode(" EPSG "), ui::ExportCrsMode::Epsg);
    EXPECT_EQ(ui::parseExportCrsMode("local"), ui::ExportCrsMode::LocalMetres);
    EXPECT_EQ(ui::parseExportCrsMode("Local Metres"), ui::ExportCrsMode::LocalMetres);
    EXPECT_EQ(ui::parseExportCrsMode("unreferenced"), ui::ExportCrsMode::Unreferenced);
    EXPECT_FALSE(ui::parseExportCrsMode("metres"));
    EXPECT_FALSE(ui::parseExportCrsMode(""));
}

}  // namespace
