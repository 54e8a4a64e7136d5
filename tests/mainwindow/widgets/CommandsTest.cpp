/*
 * Tests the main window's menu commands from end to end: about and help, settings, discarding
 * calculated fields, restarting and the cursor bridge. The dialogs are modal, so a test first arms
 * steps that will act on the coming dialog, then calls the command, which returns once the step
 * has closed it. The steps copy texts and measurements into locals, and the checks follow after
 * the call. Effects on the rest of the program are read from the recording fakes, either as call
 * counts or as the state of the fake server.
 */
#include "common/ModalSteps.h"
#include "mainwindow/commands/SettingsCommands.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "WindowFixture.h"

#include "../MemorySecretStore.h"
#include "common/Screenshot.h"
#include "mainwindow/CursorBridge.h"
#include "mainwindow/commands/UtilityCommands.h"

#include <algorithm>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

using shelltest::WindowTest;

namespace {

// Closes through the event loop, so the step can return before the dialog ends. The message box is
// tried first because it is a QDialog too and would match the second cast; a widget that is
// neither is left open.
void closeModal(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QMetaObject::invokeMethod(box, [box] { box->done(0); }, Qt::QueuedConnection);
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
}

// The order is title, text, informative text, which the tests index as 0, 1 and 2. For anything
// but a message box the list is empty, and value(i) then gives an empty string.
QStringList boxTexts(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    return box ? QStringList{box->windowTitle(), box->text(), box->informativeText()} : QStringList();
}

class CommandsTest : public WindowTest {
protected:
    // Built with the fixture, before SetUp and before any window, and new for each test, so an
    // empty values list means this test stored nothing.
    shelltest::MemorySecretStore secrets;
};

TEST_F(CommandsTest, AboutAndHelpContents)
{
    MainWindow* window = makeWindow();
    QStringList about;
    testsupport::actOnModals({[&about](QWidget* modal) {
        about = boxTexts(modal);
        testsupport::saveScreenshot(modal, QStringLiteral("mainwindow-about"));
        closeModal(modal);
    }});
    window->commandModules().utilityCommands().showAboutDialog();
    ASSERT_FALSE(about.isEmpty());
    EXPECT_EQ(about[0], "About Tessaron");
    EXPECT_TRUE(about[1].startsWith("<b>Tessaron ")) << about[1].toStdString();

    // Starts at -1 so that a step that never reached the table cannot pass for a count of matches.
    int visible = -1;
    int rows = 0;
    testsupport::actOnModals({[&](QWidget* modal) {
        auto* table = modal->findChild<QTableWidget*>("HelpContentsTable");
        auto* search = modal->findChild<QLineEdit*>("HelpContentsSearch");
        ASSERT_TRUE(table && search);
        rows = table->rowCount();
        // Rows are filtered as the text is set, so the hidden rows can be counted straight away.
        // The second search text below serves only the screenshot; the count is already taken.
        search->setText(QStringLiteral("exaggeration"));
        visible = 0;
        for (int r = 0; r < rows; ++r)
            visible += table->isRowHidden(r) ? 0 : 1;
        search->setText(QStringLiteral("zoom"));
        testsupport::saveScreenshot(modal, QStringLiteral("mainwindow-help-contents-filtered"));
        closeModal(modal);
    }});
    window->commandModules().utilityCommands().showHelpContentsDialog();
    // Pins the number of help entries, so adding or removing one means changing this number.
    EXPECT_EQ(rows, 177);

    // The cells show their text without its marks; Section is wide enough for its longest text,
    // Interaction and Action wrap within the window, whose width holds every column and its
    // header; entries name the menu commands as the menus do.
    QStringList marked;
    QStringList cut;
    QStringList interactions;
    int columnsRight = 0;
    int viewportWidth = 0;
    testsupport::actOnModals({[&](QWidget* modal) {
        auto* table = modal->findChild<QTableWidget*>("HelpContentsTable");
        ASSERT_TRUE(table);
        // Lets pending layout work finish, since the column widths and row heights are measured
        // next.
        QCoreApplication::processEvents();
        const QFontMetrics metrics(table->font());
        for (int r = 0; r < table->rowCount(); ++r) {
            interactions << table->item(r, 1)->text();
            for (int c = 0; c < table->columnCount(); ++c) {
                const QString text = table->item(r, c)->text();
                if (text.contains(QLatin1String("**")) || text.contains(QLatin1Char('`')))
                    marked << text;
                const int width = table->columnWidth(c);
                // Lays the text out with word wrap, 8 pixels narrower than the column and with
                // practically unlimited height. In a column 200 wide the text gets 192, and it
                // counts as cut when the wrapped lines are taller than the row.
                const QRect needed = metrics.boundingRect(QRect(0, 0, width - 8, 100000), Qt::TextWordWrap, text);
                // The first column must fit on one line, so its width is compared; the others may
                // wrap, so their height is.
                if (c == 0 ? metrics.horizontalAdvance(text) > width : needed.height() > table->rowHeight(r))
                    cut << text;
            }
        }
        const QHeaderView* header = table->horizontalHeader();
        // The right edge of the third column, which is the last one the check cares about.
        columnsRight = header->sectionViewportPosition(2) + header->sectionSize(2);
        viewportWidth = table->viewport()->width();
        testsupport::saveScreenshot(modal, QStringLiteral("mainwindow-help-contents"));
        closeModal(modal);
    }});
    window->commandModules().utilityCommands().showHelpContentsDialog();
    EXPECT_TRUE(marked.isEmpty()) << marked.join('\n').toStdString();
    EXPECT_TRUE(cut.isEmpty()) << cut.size() << " cut, first: " << cut.value(0).toStdString();
    EXPECT_LE(columnsRight, viewportWidth) << "the Action column runs past the window";
    EXPECT_TRUE(interactions.contains(QStringLiteral("F2 or View → Fit All Sections")));
    EXPECT_EQ(visible, 1) << "a word found only in an Action text";
}

TEST_F(CommandsTest, SettingsFollowUp)
{
    MainWindow* window = makeWindow();
    // Without this wait, calls from the first load could land after the baselines below are taken
    // and be blamed on the settings dialog.
    settle(300);  // the first load's timers have run
    const int rebuilds = fakes.log->count("refreshPlanMapData");
    const int visibleLines = fakes.log->count("updateVisibleLines");
    testsupport::actOnModals({closeModal});
    window->commandModules().settingsCommands().openSettings();
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), rebuilds + 1) << "no change: only the plan map is re-applied";
    EXPECT_EQ(fakes.log->count("updateVisibleLines"), visibleLines);
    EXPECT_TRUE(fakes.windows->planMap->calls.contains("applySettings"));

    auto* crsButton = window->findChild<QWidget*>("CoordinateReferenceStatusLabel");
    ASSERT_NE(crsButton, nullptr);
    // A made-up title shows whether the window writes its title again, even if the new text equals
    // the one it had before.
    window->setWindowTitle(QStringLiteral("stale"));
    // The step changes the setting itself while the dialog is open and then closes it without
    // accepting. The follow-up is still expected, so it must not depend on the dialog's result.
    testsupport::actOnModals({[](QWidget* modal) {
        settings::AppSettings::instance().setCoordinateReference(QStringLiteral("EPSG:28355"));
        closeModal(modal);
    }});
    window->commandModules().settingsCommands().openSettings();
    EXPECT_TRUE(crsButton->property("text").toString().contains("28355"));
    EXPECT_NE(window->windowTitle(), "stale") << "the title is written again";
    EXPECT_EQ(fakes.log->count("updateVisibleLines"), visibleLines) << "a CRS change redraws no section";
    // Counts the calls by prefix, whatever their arguments. Together with the exact strings below
    // this shows both that the right values were passed and that no further call was made.
    const auto cdiApplied = [this] {
        return std::count_if(fakes.log->calls.cbegin(), fakes.log->calls.cend(),
                             [](const QString& call) { return call.startsWith(QStringLiteral("setCdiDataType")); });
    };
    EXPECT_EQ(cdiApplied(), 0) << "the CDI type did not change";

    // A new CDI type or scale reaches the digitising service's derived values.
    testsupport::actOnModals({[](QWidget* modal) {
        store().io().setValue(settings::Scope::Project, QStringLiteral("cdi_data/dataType"), QStringLiteral("Resistivity"));
        closeModal(modal);
    }});
    window->commandModules().settingsCommands().openSettings();
    // Read back through the typed group, which turns the stored text "Resistivity" into the enum
    // value the log holds as a number.
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    EXPECT_EQ(int(cdi.dataType), int(settings::section::Resistivity));
    EXPECT_EQ(fakes.log->count(QStringLiteral("setCdiDataType %1 %2").arg(int(cdi.dataType)).arg(cdi.dataScalar)), 1);
    EXPECT_EQ(cdiApplied(), 1);
    testsupport::actOnModals({[](QWidget* modal) {
        store().io().setValue(settings::Scope::Project, QStringLiteral("cdi_data/dataScalar"), 1000.0);
        closeModal(modal);
    }});
    // Only the scale changed, so the type in cdi is still current. The scale 1000.0 appears in the
    // log as 1000, and the total rises from 1 to 2, one call per change.
    window->commandModules().settingsCommands().openSettings();
    EXPECT_EQ(fakes.log->count(QStringLiteral("setCdiDataType %1 1000").arg(int(cdi.dataType))), 1);
    EXPECT_EQ(cdiApplied(), 2);
}

TEST_F(CommandsTest, DiscardCalculatedFieldsAsksOnlyWithFieldsInMemory)
{
    MainWindow* window = makeWindow(false);
    // Nothing is in memory yet, so the answer is yes at once; no step is armed because no question
    // is expected.
    EXPECT_TRUE(window->shutdown().confirmDiscardCalculatedFields(false));
    window->project().setCalculatedFieldsInMemory(true);
    QStringList texts;
    testsupport::actOnModals({[&texts](QWidget* modal) {
        texts = boxTexts(modal);
        testsupport::saveScreenshot(modal, QStringLiteral("mainwindow-discard-calculated-fields"));
        // Escape has to count as a refusal, so the call returns false and the fields stay.
        QTest::keyClick(modal, Qt::Key_Escape);
    }});
    // Passing true selects the wording about switching projects, which the text check below relies
    // on.
    EXPECT_FALSE(window->shutdown().confirmDiscardCalculatedFields(true));
    EXPECT_EQ(texts.value(0), "Discard Calculated Fields?");
    EXPECT_TRUE(texts.value(1).endsWith("if you switch projects."));
    // The hint names a menu path the window really has.
    const QRegularExpressionMatch path =
        QRegularExpression(QStringLiteral("use (.+) > (.+\\.\\.\\.) before")).match(texts.value(2));
    ASSERT_TRUE(path.hasMatch()) << texts.value(2).toStdString();
    QAction* entry = nullptr;
    // The mnemonic ampersand is removed from the menu title only, on a copy; the entry text must
    // equal the hint as it stands. Submenus are not searched.
    for (QAction* top : window->menuBar()->actions())
        if (top->menu() && top->text().remove(QLatin1Char('&')) == path.captured(1))
            for (QAction* action : top->menu()->actions())
                if (action->text() == path.captured(2))
                    entry = action;
    EXPECT_NE(entry, nullptr) << texts.value(2).toStdString();
    // The button is found by its label, and the click is queued so that it arrives after the step
    // has returned.
    testsupport::actOnModals({[](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Discard")
                QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    }});
    EXPECT_TRUE(window->shutdown().confirmDiscardCalculatedFields(false));
}

TEST_F(CommandsTest, RestartsThroughTheLauncherOnlyAfterTheCloseChecks)
{
    QList<QStringList> launched;
    // Takes the place of starting a process: the program comes first in each record and its
    // arguments after it, and returning true reports a successful start.
    mainwindow::WindowShutdown::setLauncher([&launched](const QString& program, const QStringList& args) {
        launched.append(QStringList{program} + args);
        return true;
    });
    MainWindow* window = makeWindow(false);
    const QString other = temp.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    window->project().setCalculatedFieldsInMemory(true);
    // Refuses the discard question, which comes up because calculated fields are in memory.
    testsupport::actOnModals({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }});
    EXPECT_FALSE(mainwindow::WindowShutdown::restartApplication(window, other, true, QString()));
    EXPECT_TRUE(launched.isEmpty()) << "a refused close starts nothing";

    // With the flag cleared no question comes up, so the next restarts run without an armed step.
    window->project().setCalculatedFieldsInMemory(false);
    EXPECT_TRUE(mainwindow::WindowShutdown::restartApplication(window, other + "/", true, QString()));
    ASSERT_EQ(launched.size(), 1);
    // The folder was given with a trailing slash and must arrive without it, as the single
    // argument.
    EXPECT_EQ(launched[0].mid(1), QStringList{QDir::cleanPath(other)});
    EXPECT_EQ(launched[0][0], QCoreApplication::applicationFilePath());

    EXPECT_TRUE(mainwindow::WindowShutdown::restartApplication(window, QString(), true, QString()));
    EXPECT_EQ(launched[1].mid(1), QStringList{QFileInfo(projectFolder()).canonicalFilePath()})
        << "an empty folder continues with the project open now";

    // Reports a failed start, and also replaces the launcher that refers to the local list.
    mainwindow::WindowShutdown::setLauncher([](const QString&, const QStringList&) { return false; });
    QStringList failure;
    testsupport::actOnModals({[&failure](QWidget* modal) {
        failure = boxTexts(modal);
        closeModal(modal);
    }});
    EXPECT_FALSE(mainwindow::WindowShutdown::restartApplication(window, other, true, QString()));
    EXPECT_EQ(failure.value(0), "Restart failed");
    EXPECT_EQ(failure.value(1), "Unable to restart Tessaron automatically. Please relaunch it manually.");
    // The launcher is set for the whole class, not for one window, so it is emptied here to keep
    // it from reaching later tests.
    mainwindow::WindowShutdown::setLauncher({});
}

TEST_F(CommandsTest, CursorBridgeStartsOffAndAFailedStartWarnsOnce)
{
    MainWindow* window = makeWindow(false);
    QAction* action = window->cursorBridge().cursorBridgeAction();
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(window->cursorBridge().cursorBridgeServer(), nullptr);
    // Makes the fake server refuse to start; it is set before the action is switched on.
    fakes.cursor->startError = QStringLiteral("The address is already in use");
    int warnings = 0;
    QStringList texts;
    testsupport::actOnModals({[&](QWidget* modal) {
        ++warnings;
        texts = boxTexts(modal);
        closeModal(modal);
    }});
    // Goes through the action, as a click in the menu would. The failed start must switch the
    // action off again, and that second change must not bring up another warning.
    action->setChecked(true);
    // Gives a late second warning time to appear before the count is checked.
    settle(100);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(texts.value(1), "Failed to enable Cursor Bridge:\nThe address is already in use");
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(window->cursorBridge().cursorBridgeEnabled());
    EXPECT_EQ(window->cursorBridge().cursorBridgeServer(), nullptr);
    // The bridge is off already, so the count stays at the one server made for the failed start.
    window->cursorBridge().setCursorBridgeEnabled(false);
    EXPECT_EQ(fakes.cursor->serversMade, 1) << "switching to the state it has does nothing";
}

TEST_F(CommandsTest, CursorBridgeEnabledWithASessionTokenAndItsSettings)
{
    // The variable is present while the window is made and gone before the bridge is enabled, so
    // the tokens must be looked up at enabling time.
    qputenv("TESSARON_CURSOR_BRIDGE_TOKENS", "from-environment");
    MainWindow* window = makeWindow(false);
    qunsetenv("TESSARON_CURSOR_BRIDGE_TOKENS");
    QStringList texts;
    testsupport::actOnModals({[&texts](QWidget* modal) {
        texts = boxTexts(modal);
        testsupport::saveScreenshot(modal, QStringLiteral("mainwindow-cursor-bridge-enabled"));
        closeModal(modal);
    }});
    window->cursorBridge().cursorBridgeAction()->setChecked(true);
    ASSERT_NE(fakes.cursor->server, nullptr);
    EXPECT_EQ(texts.value(1), "Cursor Bridge enabled.");
    EXPECT_TRUE(texts.value(2).startsWith("Session ID: project-project\n"));
    const QStringList tokens = fakes.cursor->server->config.authTokens;
    ASSERT_EQ(tokens.size(), 1) << "without configured tokens a session token guards the bridge";
    // The environment value has 16 characters, so a length of 64 also shows that the token did not
    // come from there.
    EXPECT_EQ(tokens[0].size(), 64);
    EXPECT_TRUE(texts.value(2).contains(tokens[0])) << "shown to the user to copy";
    EXPECT_TRUE(secrets.values.isEmpty()) << "never stored";

    // Set again for the settings dialog and removed right after it, so it does not leak into other
    // tests of the process.
    qputenv("TESSARON_CURSOR_BRIDGE_TOKENS", "from-environment");
    bool sawEnvironmentNote = false;
    QString tokenField;
    testsupport::actOnModals({[&](QWidget* modal) {
        sawEnvironmentNote = modal->findChild<QLabel*>("CursorBridgeEnvironmentNote") != nullptr;
        tokenField = modal->findChild<QLineEdit*>("CursorBridgeTokens")->text();
        modal->findChild<QSpinBox*>("CursorBridgePort")->setValue(0);
        testsupport::saveScreenshot(modal, QStringLiteral("mainwindow-cursor-bridge-settings"));
        // Accepted this time, not rejected, because the settings have to be saved and applied.
        QMetaObject::invokeMethod(modal, "accept", Qt::QueuedConnection);
    }});
    window->cursorBridge().showCursorBridgeSettings();
    qunsetenv("TESSARON_CURSOR_BRIDGE_TOKENS");
    EXPECT_TRUE(sawEnvironmentNote);
    EXPECT_TRUE(tokenField.isEmpty()) << "environment tokens are not offered for saving";
    EXPECT_TRUE(secrets.values.isEmpty()) << "environment tokens never reach the store";
    EXPECT_FALSE(store().io().contains(settings::Scope::Application, QStringLiteral("cursorBridge/authTokens")));
    EXPECT_EQ(store().io().value(settings::Scope::Application, QStringLiteral("cursorBridge/port")).toUInt(), 0u)
        << "port 0 stays 0";
    // One server came from enabling and one from the accepted settings.
    EXPECT_EQ(fakes.cursor->serversMade, 2) << "the running bridge restarts on the new settings";
    // The setting stays 0, while the server reports the port it really listens on.
    EXPECT_EQ(window->cursorBridge().cursorBridgeServer()->listeningPort(), 40123);
}

}  // namespace
