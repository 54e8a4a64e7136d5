#include "WindowFixture.h"
#include "mainwindow/widgets/ProjectDialogHook.h"

#include "common/ModalSteps.h"
#include "export/ui/CdiDialog.h"
#include "mainwindow/commands/DoiCommands.h"
#include "mainwindow/commands/SubProjectCommands.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <thread>

namespace shelltest {
namespace {

// Shared setup for the tests: a window that counts as having a project, a recorder for message
// boxes and a driver for the dialog. Call answerBoxes() and driveDialog() before triggering the
// entry, since the dialog and its boxes run inside that call.
class DoiAnalysisCommandTest : public WindowTest {
protected:
    void TearDown() override
    {
        // The hook is set through a free function and so outlives the test body, while its lambdas
        // hold the fixture or references to test locals. It has to be emptied before those are
        // gone.
        mainwindow::setProjectDialogHook({});
        WindowTest::TearDown();
    }
    MainWindow* window()
    {
        MainWindow* w = makeWindow(false);
        fakes.load->runStandIn = false;
        settle();
        // The first flag is the one that matters here: the last test sets it to false and gets the
        // message asking for a project. The state is replaced after the window is built, so the
        // commands are refreshed to pick it up.
        fakes.load->overrideState = mainwindow::ProjectLoadState{true, false, false, false};
        w->refreshCommandStates();
        return w;
    }
    // The project folder lies directly in the temporary folder, so sibling("a") is the same folder
    // as the list entry "../a".
    QString sibling(const char* name) const { return temp.filePath(QString::fromLatin1(name)); }
    // Searches the menu's own actions by object name, so an action that exists but was not put in
    // this menu gives null.
    QAction* doiEntry(MainWindow* w) const
    {
        auto* menu = w->findChild<QMenu*>(QStringLiteral("ProcessingMenu"));
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("ConductivityDoiAction"))
                return action;
        return nullptr;
    }
    QString history() const
    {
        // A log that cannot be opened reads as empty, so "no log yet" and "empty log" compare
        // equal.
        QFile file(QDir(projectFolder()).filePath(QStringLiteral("project.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Every message box is recorded and closed until the test ends.
    void answerBoxes()
    {
        testsupport::onModals([this](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Title and text are joined with a bar, so one string comparison covers both, as
                // in "DOI Analysis|Load a project...".
                boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
                box->accept();
            }
            return false;
        });
    }
    // The dialog validates and runs with a calculation that publishes `output` (or is
    // cancelled instead when `cancel`).
    void driveDialog(const QString& output, bool cancel = false)
    {
        // Output and cancel are captured by value because the hook runs later, when driveDialog()
        // has already returned.
        mainwindow::setProjectDialogHook([this, output, cancel](QDialog* dialog) {
            auto* cdi = qobject_cast<ui::CdiDialog*>(dialog);
            // A failed assertion here leaves only the lambda; the test body carries on with its
            // own checks.
            ASSERT_NE(cdi, nullptr);
            shownRows.clear();
            auto* table = cdi->findChild<QTableWidget*>(QStringLiteral("CdiInputs"));
            for (int row = 0; row < table->rowCount(); ++row)
                shownRows << table->item(row, 0)->text();
            ui::CdiDialogEngine engine;
            engine.loadArrays = [](const QString&, const exporting::DoiTaskHooks&) {
                return QStringList{QStringLiteral("core:conductivity")};
            };
            engine.validate = [](const std::vector<exporting::DoiInput>&, std::uint64_t, exporting::DoiOptions,
                                 const exporting::DoiTaskHooks&) {
                exporting::DoiMatchStatistics stats;
                stats.retainedStationCount = stats.matchedStations = stats.processedStations = 3;
                return stats;
            };
            engine.run = [output](const std::vector<exporting::DoiInput>&, std::uint64_t, exporting::DoiOptions,
                                  const QString& target, const exporting::DoiTaskHooks&) {
                // Only the folder name is typed into the dialog, so this checks that the dialog
                // itself completes it to the full path.
                EXPECT_EQ(target, output);
                // The folder is really made, as a finished calculation would leave it; a later
                // test checks that it is still on disk.
                QDir().mkpath(target);
                exporting::DoiRunResult result;
                result.outputSubproject = target;
                return result;
            };
            cdi->setEngine(engine);
            // The counter is shared with the timer's lambda, which goes on running after this hook
            // has returned.
            auto step = std::make_shared<int>(0);
            // The dialog owns the timer, so no tick can reach a dialog that has been destroyed.
            auto* timer = new QTimer(cdi);
            QObject::connect(timer, &QTimer::timeout, cdi, [cdi, table, step, cancel, output] {
                // A busy dialog leaves the counter alone, so the same step is tried again 20 ms
                // later. Step 0 fills in and validates, step 1 runs or cancels, and later ticks do
                // nothing.
                if (cdi->isBusy())
                    return;
                if (*step == 0) {
                    // Column 2 holds the reference conductivity. Rows 0 and 1 must both exist, so
                    // a test needs one listed subproject besides the project itself.
                    table->item(0, 2)->setText(QStringLiteral("0.01"));
                    table->item(1, 2)->setText(QStringLiteral("0.1"));
                    cdi->findChild<QLineEdit*>(QStringLiteral("CdiOutputName"))->setText(QFileInfo(output).fileName());
                    cdi->findChild<QPushButton*>(QStringLiteral("CdiValidate"))->click();
                } else if (*step == 1) {
                    if (cancel)
                        cdi->reject();
                    else
                        cdi->findChild<QPushButton*>(QStringLiteral("CdiRun"))->click();
                }
                ++*step;
            });
            timer->start(20);
        });
    }

    // One "title|text" entry for each message box, in the order shown.
    QStringList boxes;
    // First-column texts of the input table, read as the dialog opens and before anything is
    // typed.
    QStringList shownRows;
};

TEST_F(DoiAnalysisCommandTest, APublishedOutputJoinsTheSubprojectListAndTheSelector)
{
    QDir().mkpath(sibling("a"));
    store().setSubProjects({QStringLiteral("../a")});
    MainWindow* w = window();
    QAction* entry = doiEntry(w);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    answerBoxes();
    const QString output = QDir(projectFolder()).filePath(QStringLiteral("DOI_CDI"));
    driveDialog(output);
    entry->trigger();

    // The project comes first, marked as itself, followed by its subprojects under their folder
    // names.
    EXPECT_EQ(shownRows, (QStringList{"project (Self)", "a"}));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Conductivity DOI complete|")));
    // An output inside the project is stored relative to it, as plain "DOI_CDI", after the entries
    // already there.
    EXPECT_EQ(store().subProjects(), (QStringList{"../a", "DOI_CDI"}));
    QSettings ini(QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("parentProject/subProjects")).toStringList(), (QStringList{"../a", "DOI_CDI"}));
    EXPECT_TRUE(history().contains(QStringLiteral("Created result project %1").arg(output))) << history().toStdString();
    QComboBox* selector = w->commandModules().subProjects().selector();
    EXPECT_GE(selector->findText(QStringLiteral("DOI_CDI")), 0);
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("DOI analysis created. Select DOI_CDI in the Project selector to inspect it."));

    // An output outside the project is kept as a relative path with "..".
    auto* commands = w->findChild<mainwindow::DoiCommands*>(QStringLiteral("DoiCommands"));
    ASSERT_NE(commands, nullptr);
    QDir().mkpath(sibling("elsewhere/DOI2"));
    // Disabled subprojects do not stop the registration: the folder is still added and true
    // returned, and only the status message changes.
    store().setSubProjectsDisabled(true);
    EXPECT_TRUE(commands->registerDoiOutputSubproject(sibling("elsewhere/DOI2")));
    EXPECT_EQ(store().subProjects().last(), QStringLiteral("../elsewhere/DOI2"));
    EXPECT_EQ(w->statusBar()->currentMessage(),
              QStringLiteral("DOI analysis created at DOI2. Subprojects are disabled; enable them in Manage subprojects to "
                             "select it."));
}

// Processing > DOI Analysis, both references typed in their cells with Return, then Validate,
// with the check ending while the progress window takes a new value (where a shown modal progress
// window turns the event loop): the dialog reports the check and stays usable, every time.
TEST_F(DoiAnalysisCommandTest, TypedReferencesValidateWhenTheCheckEndsDuringAProgressUpdate)
{
    QDir().mkpath(sibling("a"));
    store().setSubProjects({QStringLiteral("../a")});
    MainWindow* w = window();
    answerBoxes();
    QStringList reports;
    // Last value the progress bar has taken. It is atomic because the check reads it on a pool
    // thread while the window's thread writes it.
    auto shown = std::make_shared<std::atomic_int>(0);
    mainwindow::setProjectDialogHook([&reports, shown](QDialog* dialog) {
        auto* cdi = qobject_cast<ui::CdiDialog*>(dialog);
        ASSERT_NE(cdi, nullptr);
        ui::CdiDialogEngine engine;
        engine.loadArrays = [](const QString&, const exporting::DoiTaskHooks&) {
            return QStringList{QStringLiteral("core:conductivity")};
        };
        engine.validate = [shown](const std::vector<exporting::DoiInput>&, std::uint64_t, exporting::DoiOptions,
                                  const exporting::DoiTaskHooks& hooks) {
            // Each step is reported once the window has taken the one before.
            for (int step = 1; step <= 2; ++step) {
                hooks.progress(step, 10, QStringLiteral("Matching stations"));
                // Waits about 10 seconds at most (10000 sleeps of 1 ms), so a bar that never moves
                // fails the test instead of hanging it.
                for (int i = 0; i < 10000 && shown->load() < step; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            exporting::DoiMatchStatistics stats;
            stats.retainedStationCount = stats.matchedStations = stats.processedStations = 3;
            return stats;
        };
        cdi->setEngine(engine);
        auto* table = cdi->findChild<QTableWidget*>(QStringLiteral("CdiInputs"));
        // Gives null once the cell has no open editor, which the steps below use to tell that an
        // edit has finished.
        const auto editorOf = [table](int row) { return qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(row, 2))); };
        const auto typeIn = [table, editorOf](int row, const QString& text) {
            table->setCurrentCell(row, 2);
            table->editItem(table->item(row, 2));
            if (QLineEdit* editor = editorOf(row)) {
                // Selecting everything makes the typed text replace the cell's old value rather
                // than join it.
                editor->selectAll();
                QTest::keyClicks(editor, text);
                QTest::keyClick(editor, Qt::Key_Return);
            }
        };
        auto step = std::make_shared<int>(0);
        auto* timer = new QTimer(cdi);
        QObject::connect(timer, &QTimer::timeout, cdi, [=, &reports] {
            if (cdi->isBusy())
                return;
            switch (*step) {
            case 0:
                typeIn(0, QStringLiteral("0.01"));
                break;
            case 1:
                // The first editor may outlast the Return key. Leaving without raising the counter
                // repeats this step on the next tick until it has closed.
                if (editorOf(0))
                    return;
                typeIn(1, QStringLiteral("0.1"));
                break;
            // The counter is shared by all rounds and may still hold the last round's value. It
            // must be zero before Validate is clicked, or the check would not wait for the bar.
            case 2: {
                if (editorOf(1))
                    return;
                *shown = 0;
                cdi->findChild<QPushButton*>(QStringLiteral("CdiValidate"))->click();
                auto* progress = cdi->findChild<QProgressDialog*>(QStringLiteral("CdiProgress"));
                // Storing 2 releases the check from its wait loop, and only then does the window's
                // thread wait for the pool. The other way round, each would wait for the other
                // until a time limit ran out.
                if (auto* bar = progress ? progress->findChild<QProgressBar*>() : nullptr)
                    QObject::connect(bar, &QProgressBar::valueChanged, bar, [shown](int value) {
                        *shown = value;
                        // The check is let go and has ended before the window turns the event loop.
                        if (value == 2)
                            QThreadPool::globalInstance()->waitForDone(10000);
                    });
                break;
            }
            default:
                // Waits for the progress window to go, but not for ever: from step 3 to step 500
                // at 20 ms a tick is about 10 seconds, after which the state is reported as it
                // stands.
                if (cdi->findChild<QProgressDialog*>(QStringLiteral("CdiProgress")) && *step < 500)
                    break;
                reports << cdi->findChild<QLabel*>(QStringLiteral("CdiValidation"))->text()
                               + (cdi->findChild<QPushButton*>(QStringLiteral("CdiRun"))->isEnabled() ? "|run" : "|no run");
                // Stopped before the dialog closes, so that each round adds exactly one report.
                timer->stop();
                cdi->reject();
                return;
            }
            ++*step;
        });
        timer->start(20);
    });
    // The outcome depends on timing between two threads, so the whole dialog is opened and driven
    // several times.
    constexpr int rounds = 4;
    for (int round = 0; round < rounds; ++round)
        doiEntry(w)->trigger();
    ASSERT_EQ(reports.size(), rounds);
    for (const QString& report : reports) {
        // The count is 2 because the project itself is an input beside "a"; the range runs from
        // the lower typed reference to the higher.
        EXPECT_TRUE(report.startsWith(QStringLiteral("Selected subprojects: 2\nReference conductivity range: 0.01-0.1 S/m")))
            << report.toStdString();
        EXPECT_TRUE(report.endsWith(QStringLiteral("|run"))) << report.toStdString();
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(' ').toStdString();
}

TEST_F(DoiAnalysisCommandTest, AnUnsavableListKeepsTheFolderAndWarns)
{
    MainWindow* w = window();
    answerBoxes();
    const QString output = QDir(projectFolder()).filePath(QStringLiteral("Result"));
    // The settings file cannot be written: a folder stands where it goes.
    const QString ini = QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini"));
    // The file has to go first, since a folder cannot be made where a file of that name stands.
    QFile::remove(ini);
    QDir().mkpath(ini);
    store().setSubProjects({QStringLiteral("../kept")});
    QDir().mkpath(sibling("kept"));
    driveDialog(output);
    doiEntry(w)->trigger();
    // The warning is the second box; the one before it is only counted here.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], QStringLiteral("Conductivity DOI|DOI analysis output was created at %1, but the parent subproject "
                                       "list could not be saved. Add this folder through Manage subprojects.")
                            .arg(output));
    // The failed save leaves the list as it was, without the new folder, which is why the message
    // asks for it to be added by hand.
    EXPECT_EQ(store().subProjects(), QStringList{"../kept"});
    EXPECT_TRUE(QFileInfo(output).isDir());
    // Frees the settings path again before the fixture is torn down.
    QDir(ini).removeRecursively();
}

TEST_F(DoiAnalysisCommandTest, ACancelledDialogOrAMissingProjectChangesNothing)
{
    MainWindow* w = window();
    answerBoxes();
    store().setSubProjects({QStringLiteral("../a")});
    QDir().mkpath(sibling("a"));
    // Taken after the setup, so that only lines written by the cancelled dialog could make a
    // difference.
    const QString before = history();
    // Cancelling comes after a successful validation, so the run function is not reached and no
    // folder is made.
    driveDialog(QDir(projectFolder()).filePath(QStringLiteral("DOI_CDI")), true);
    doiEntry(w)->trigger();
    EXPECT_EQ(history(), before);
    EXPECT_EQ(store().subProjects(), QStringList{"../a"});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(' ').toStdString();

    // Without a project folder nothing opens and nothing is made relative to the working folder.
    bool opened = false;
    mainwindow::setProjectDialogHook([&opened](QDialog* dialog) {
        opened = true;
        // Closes the dialog if it opens after all, so that a failure shows as a failed check and
        // not as a test stuck in a modal loop.
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    fakes.load->overrideState = mainwindow::ProjectLoadState{false, false, false, false};
    // Calls the handler directly, so its own check for a project is tested whether or not the menu
    // entry is enabled.
    w->findChild<mainwindow::DoiCommands*>(QStringLiteral("DoiCommands"))->handleDoiAnalysis();
    EXPECT_FALSE(opened);
    EXPECT_EQ(boxes, QStringList{"DOI Analysis|Load a project before running DOI analysis."});
}

}  // namespace
}  // namespace shelltest
