/*
 * Loads CSV files straight into a window's memory and checks how the run ends: with the data
 * installed, with the import dialog as the fallback, or cancelled with nothing installed. The
 * tests that import in this process put a DirectCsvModals in place first, since the import opens
 * modal windows that wait for an answer. SetUp() points the temporary, cache and home folders into
 * the fixture's own folder, which lets expectNoFolderLeft() see what a load leaves there, and
 * TearDown() puts the old values back. The last test runs the program as a child process instead,
 * and reads the outcome from its output and from the previous project's settings file.
 */
#include "mainwindow/commands/ImportCommands.h"
#include "mainwindow/widgets/WindowCommandContext.h"
#include "mainwindow/widgets/WindowTaskbar.h"
#include "ModalWatcher.h"
#include "SurveyWindowFixture.h"

#include "common/FileBytes.h"
#include "common/Screenshot.h"
#include "app/BuildIdentity.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "ui/dock/DockPanel.h"
#include "platform/TaskbarProgress.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"
#include "views/widgets/PlanMapWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

using shelltest::SurveyWindowTest;

namespace {

// What came up modally while a command ran: the import dialog is read and rejected ("ImportDialog"
// in `seen`), boxes are answered with OK, and the direct load's progress window is cancelled when
// asked.
class DirectCsvModals {
public:
    // The handler captures `this` and writes dialogSource, so the object has to stay where it was
    // made while the watcher runs.
    explicit DirectCsvModals(bool cancelProgress = false)
        : m_watcher([this, cancelProgress](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shelltest::answerBox(box, QMessageBox::Ok);
            } else if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
                // Read while the dialog is still open; reject() then closes it, so nothing is
                // imported through it.
                dialogSource = dialog->findChild<QLineEdit*>(QStringLiteral("sourcePathEdit"))->text();
                dialog->reject();
            } else if (auto* progress = qobject_cast<ui::ImportProgressDialog*>(modal)) {
                // Left alone when no cancel was asked for, so the load runs on and closes the
                // window itself.
                if (cancelProgress)
                    progress->reject();
            }
        })
    {
    }
    // Call this before making a second DirectCsvModals in the same test, so that just one of them
    // answers and records what comes up next.
    void stop() { m_watcher.stop(); }
    QStringList seen() const
    {
        QStringList out = m_watcher.seen;
        // Shortens the recorded class name within the entries. "ui::ImportProgressDialog" does not
        // contain the searched text and stays as it is.
        out.replaceInStrings(QStringLiteral("ui::ImportDialog"), QStringLiteral("ImportDialog"));
        return out;
    }
    QString dialogSource;

private:
    // Declared after dialogSource on purpose of order: the string exists before the watcher can
    // call back, and is destroyed after it.
    shelltest::ModalWatcher m_watcher;
};

class DirectCsvLoadTest : public SurveyWindowTest {
protected:
    void SetUp() override
    {
        SurveyWindowTest::SetUp();
        // The old values have to be read before the qputenv() calls below replace them.
        oldTmp = qgetenv("TMPDIR");
        oldCache = qgetenv("XDG_CACHE_HOME");
        oldHome = qgetenv("HOME");
        // Made before TMPDIR names it, because temporary files cannot be created in a folder that
        // does not exist.
        QDir().mkpath(tmpFolder());
        qputenv("TMPDIR", tmpFolder().toUtf8());
        // Qt's test mode keeps the cache under the home folder.
        qputenv("XDG_CACHE_HOME", temp.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("HOME", temp.filePath(QStringLiteral("home")).toUtf8());
    }
    void TearDown() override
    {
        restore("TMPDIR", oldTmp);
        restore("XDG_CACHE_HOME", oldCache);
        restore("HOME", oldHome);
        SurveyWindowTest::TearDown();
    }
    // qgetenv() gives an empty array for a variable that was not set. Putting that back with
    // qputenv() would leave the variable defined but empty, so it is removed instead.
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString tmpFolder() const { return temp.filePath(QStringLiteral("tmp")); }
    // Worked out anew on each call, so it follows the HOME and XDG_CACHE_HOME that SetUp() has put
    // in place. Outside SetUp() and TearDown() it would name the user's own cache.
    static QString cacheFolder() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

    // The temporary project went with the run, and nothing was made in the shared temporary folder.
    void expectNoFolderLeft() const
    {
        // Comes first because the checks below mean something only if the cache folder lies inside
        // the test's folder.
        EXPECT_TRUE(cacheFolder().startsWith(temp.path()));
        const auto entries = [](const QString& folder) {
            // Hidden and system entries are listed too, so a dot folder or a broken link counts as
            // left behind. A folder that was never made gives an empty list and passes.
            return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        EXPECT_TRUE(entries(cacheFolder()).isEmpty()) << entries(cacheFolder()).join(u' ').toStdString();
        EXPECT_TRUE(entries(tmpFolder()).isEmpty()) << entries(tmpFolder()).join(u' ').toStdString();
    }

    // Three straight lines of `rows` readings with a magnetic channel.
    QString writeLinesCsv(const QString& name, int rows)
    {
        // Lines are numbered 100, 110 and 120 and lie 200 apart in northing, with readings 12.5
        // apart in easting. For line = 1 and i = 2 the row is 110,2,500025.00,7000200.00,56001.0.
        QByteArray text = "Line,Fid,Easting,Northing,Mag\n";
        for (int line = 0; line < 3; ++line)
            for (int i = 0; i < rows; ++i)
                text += QByteArray::number(100 + 10 * line) + ',' + QByteArray::number(i) + ','
                        + QByteArray::number(500000.0 + 12.5 * i, 'f', 2) + ','
                        + QByteArray::number(7000000.0 + 200.0 * line, 'f', 2) + ','
                        + QByteArray::number(56000.0 + i * 0.5, 'f', 1) + '\n';
        return writeFile(name, text);
    }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = temp.filePath(name);
        // The file is flushed and closed when this object goes out of scope, so the caller gets
        // the path of a complete file.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // currentMessage() knows just the latest text, so messages that are soon replaced, such as the
    // one at the start of an import, are collected as they come. Clearing the bar adds an empty
    // string.
    static void statusesOf(MainWindow* window, QStringList& out)
    {
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                         [&out](const QString& text) { out.append(text); });
    }

    // Nothing the run set up is left behind.
    static void expectRunUndone(MainWindow* window)
    {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // progress() can be null, and then there is no state to check.
        if (window->taskbar().progress()) {
            EXPECT_EQ(window->taskbar().progress()->state(), TaskbarProgressState::NoProgress);
        }
        // The window may be gone or merely hidden after a run; both count as undone.
        if (auto* progress = window->findChild<ui::ImportProgressDialog*>(QStringLiteral("DirectCsvProgressDialog"))) {
            EXPECT_FALSE(progress->isVisible());
        }
    }

    // Values of the three variables from before SetUp(), held for TearDown().
    QByteArray oldTmp;
    QByteArray oldCache;
    QByteArray oldHome;
};

TEST_F(DirectCsvLoadTest, ARecognisedCsvIsLoadedIntoMemoryWithoutTheDialog)
{
    MainWindow* window = makeWindow();
    settle(50);
    const QString csv = writeLinesCsv(QStringLiteral("lines.csv"), 20);
    QStringList statuses;
    statusesOf(window, statuses);
    DirectCsvModals modals;
    window->commandModules().importCommands().handleImportDataWithSourcePath(csv, false);

    EXPECT_FALSE(modals.seen().contains(QStringLiteral("ImportDialog"))) << modals.seen().join(u'\n').toStdString();
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    ASSERT_EQ(dataset.lines.size(), 3);
    EXPECT_EQ(dataset.lines.at(0).stations.size(), 20);
    EXPECT_FALSE(window->dataModel()->hasManifest());
    EXPECT_TRUE(window->projectController()->projectFolder().isEmpty());
    // The settings left the project open before: nothing of the CSV's view is written into it.
    EXPECT_TRUE(store().projectFolder().isEmpty()) << store().projectFolder().toStdString();
    EXPECT_FALSE(window->projectController()->archiveManifest());
    // 3 lines of 20 readings make the 60 stations.
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("Loaded CSV directly (3 lines, 60 stations). Use Export Project Archive to persist if needed."));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Importing CSV data...")));
    expectRunUndone(window);
    // The project lives in memory only: its archive folder is gone.
    expectNoFolderLeft();

    // A project in memory only cannot take an import into it.
    modals.stop();
    DirectCsvModals afterwards;
    window->commandModules().importCommands().handleImportData();
    settle(30);
    // The whole list is compared: one box, as title and text joined by a bar, and no import dialog
    // after it.
    EXPECT_EQ(afterwards.seen(), QStringList{QStringLiteral("Import Data into Current Project|Open a saved project archive "
                                                          "before importing data into the current project.")});
}

TEST_F(DirectCsvLoadTest, UnrecognisedColumnsGiveTheReasonAndTheDialogWithTheFile)
{
    MainWindow* window = makeWindow();
    settle(50);
    const QString csv = writeFile(QStringLiteral("odd.csv"), "A,B,C\n1,2,3\n4,5,6\n7,8,9\n");
    QStringList statuses;
    statusesOf(window, statuses);
    DirectCsvModals modals;
    window->commandModules().importCommands().handleImportDataWithSourcePath(csv, false);

    // Other modals may come up before the dialog, so the last entry is what counts.
    EXPECT_EQ(modals.seen().last(), QStringLiteral("ImportDialog")) << modals.seen().join(u'\n').toStdString();
    // The dialog opens with the path already filled in, so the user need not pick the file again.
    EXPECT_EQ(modals.dialogSource, csv);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Direct CSV load needs field mapping: Could not auto-detect a Line column.")))
        << statuses.join(u'\n').toStdString();
    expectRunUndone(window);
    EXPECT_TRUE(window->dataModel()->dataset().lines.isEmpty());  // nothing was installed

    // Not a CSV file (a capital suffix is one): straight to the dialog, without a reason.
    statuses.clear();
    modals.stop();
    DirectCsvModals text;
    // The header and rows are laid out like a CSV, so it is the suffix that sends this file to the
    // dialog.
    const QString txt = writeFile(QStringLiteral("lines.txt"), "Line,X,Y\n1,2,3\n1,2,3\n1,2,3\n");
    window->commandModules().importCommands().handleImportDataWithSourcePath(txt, false);
    EXPECT_EQ(text.seen(), QStringList{QStringLiteral("ImportDialog")});
    EXPECT_EQ(text.dialogSource, txt);
    for (const QString& status : std::as_const(statuses))
        EXPECT_FALSE(status.startsWith(QStringLiteral("Direct CSV"))) << status.toStdString();
    // Starts with a text so that the check below shows the call clearing it. A missing file gives
    // false with an empty reason, unlike unrecognised columns, which give one.
    QString reason = QStringLiteral("stale");
    EXPECT_FALSE(window->commandModules().importCommands().tryDirectCsvLoadFromSourcePath(temp.filePath(QStringLiteral("missing.csv")), &reason));
    EXPECT_TRUE(reason.isEmpty());
}

TEST_F(DirectCsvLoadTest, CancellingTheLoadCountsAsHandled)
{
    MainWindow* window = makeWindow();
    settle(50);
    // 9000 readings in all, which gives the progress window time to come up and be cancelled. The
    // capital suffix also has to pass as a CSV file.
    const QString csv = writeLinesCsv(QStringLiteral("LINES.CSV"), 3000);
    DirectCsvModals modals(true);
    QString reason;
    // True means the file has been dealt with and the dialog is not needed as a fallback. A cancel
    // is therefore true with an empty reason, while a failed load is false with one.
    EXPECT_TRUE(window->commandModules().importCommands().tryDirectCsvLoadFromSourcePath(csv, &reason));
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Import cancelled"));
    EXPECT_TRUE(window->dataModel()->dataset().lines.isEmpty());  // nothing was installed
    expectRunUndone(window);
    expectNoFolderLeft();
}

TEST_F(DirectCsvLoadTest, AnArchiveThatCannotBeReadBackLeavesNoFolder)
{
    MainWindow* window = makeWindow();
    settle(50);
    const QString csv = writeLinesCsv(QStringLiteral("lines.csv"), 20);
    // Between the import and the read-back, the archive's manifest disappears.
    QTimer spoil;
    bool spoiled = false;
    // With an interval of 0 the timer fires whenever the event loop runs, so it gets its turns
    // while the load is processing events. Until the progress window exists there is nothing to
    // do, and after the file is removed the remaining turns return at once.
    QObject::connect(&spoil, &QTimer::timeout, [&] {
        auto* progress = window->findChild<ui::ImportProgressDialog*>(QStringLiteral("DirectCsvProgressDialog"));
        if (spoiled || !progress)
            return;
        // The label's text marks the moment when the import is done and the read-back has not
        // begun. If the program words that step differently, the file is never removed and the
        // check on `spoiled` fails.
        for (QLabel* label : progress->findChildren<QLabel*>()) {
            if (label->text() != QStringLiteral("Preparing map view..."))
                continue;
            // The temporary project is a folder in the cache folder under a name the test does not
            // know, so the folders there are gone through.
            for (const QString& folder : QDir(cacheFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                spoiled = QFile::remove(QDir(cacheFolder()).filePath(folder + QStringLiteral("/project.archive")));
        }
    });
    spoil.start(0);
    DirectCsvModals modals;
    QString reason;
    EXPECT_FALSE(window->commandModules().importCommands().tryDirectCsvLoadFromSourcePath(csv, &reason));
    spoil.stop();
    // Without this, a failure from some other cause could be taken for the one set up here.
    ASSERT_TRUE(spoiled);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Direct CSV load failed while preparing the in-memory dataset: ")))
        << reason.toStdString();
    EXPECT_TRUE(window->dataModel()->dataset().lines.isEmpty());
    expectRunUndone(window);
    expectNoFolderLeft();
}

TEST_F(DirectCsvLoadTest, StartingOnASurveyCsvOpensItInTheWindow)
{
    testsupport::SurveyProjectOptions options;
    options.lines = 4;
    options.stations = 200;
    QString error;
    ASSERT_FALSE(testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options, &error).isEmpty())
        << error.toStdString();
    const QStringList csvs = QDir(temp.filePath(QStringLiteral("survey"))).entryList({QStringLiteral("*.csv")}, QDir::Files);
    ASSERT_FALSE(csvs.isEmpty());
    const QString csv = QDir(temp.filePath(QStringLiteral("survey"))).filePath(csvs.first());

    // The program's own views, started as for a CSV file given on the command line.
    shelltest::Fakes::uninstall();
    store().setWindowMaximized(false);
    store().setWindowWidth(1280);
    store().setWindowHeight(800);
    // The window gets the path in its constructor and starts the load by itself, so the modal
    // watcher has to be in place before show().
    windows.push_back(std::make_unique<MainWindow>(1, csv, nullptr));
    MainWindow* window = windows.back().get();
    window->resize(1280, 800);
    DirectCsvModals modals;
    window->show();
    // The load runs from the event loop after show(), so its result is waited for. The modals seen
    // so far are printed if it does not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataModel()->dataset().lines.size() == 4; }, 30000))
        << modals.seen().join(u'\n').toStdString();
    settle(500);
    EXPECT_FALSE(modals.seen().contains(QStringLiteral("ImportDialog")));
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(QStringLiteral("Loaded CSV directly (4 lines, 800 stations).")))
        << window->statusBar()->currentMessage().toStdString();
    expectNoFolderLeft();
    testsupport::saveScreenshot(window, QStringLiteral("direct-csv-load-window"));

    // The plan map draws the four lines' stations, coloured by an imported channel (the direct
    // load maps no elevation, so the default RL colouring has no values).
    auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    // A view of another type makes the cast give null, which is passed on to the check below
    // instead of being used.
    PlanMapWindow* map = view ? view->planMap() : nullptr;
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    // Starts from the map's current settings, so that applying them changes the value source and
    // the channel and nothing else.
    planmap::Settings chosen = map->currentSettings();
    chosen.valueSource = planmap::AuxSource;
    chosen.auxChannel = QStringLiteral("Elevation");
    map->applySettings(chosen);
    store().setValueSource(planmap::AuxSource);
    window->refreshPlanMapData();
    // The samples arrive some time after the refresh. 4 lines of 200 stations then make 800, one
    // sample for each station.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    EXPECT_EQ(map->samples().size(), 800);
    savePlanMapPicture(window, map, QStringLiteral("direct-csv-load-plan-map"));
}

// Started on a CSV file after a project was open, as the program starts: the window leaves
// that project. Its title names no folder, the settings hold none, and quitting writes nothing of
// the CSV's view into that project's settings.
TEST_F(DirectCsvLoadTest, ADirectLoadLeavesThePreviousProjectAlone)
{
    const QString previous = QFileInfo(makeSurvey(2, 20)).canonicalFilePath();
    {
        // The inner scope matters: QSettings writes its file at the latest when it is destroyed,
        // and the bytes are read for comparison right after.
        QSettings ini(previous + QStringLiteral("/tessaron.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("project/activeLine"), QStringLiteral("500010"));
    }
    const QString ini = previous + QStringLiteral("/tessaron.ini");
    const QByteArray before = testsupport::readFileBytes(ini);
    ASSERT_FALSE(before.isEmpty());
    const QString config = temp.filePath(QStringLiteral("config"));
    {
        // Makes the earlier survey the startup project. The scope ends before the child starts, so
        // the file is on disk for it to read.
        QSettings application(config + QStringLiteral("/Vantrel/Tessaron/defaults.ini"), QSettings::IniFormat);
        application.setValue(QStringLiteral("application/startupProjectPath"), previous);
    }
    const QString csv = writeLinesCsv(QStringLiteral("extra_line.csv"), 20);

    QProcess child;
    // A copy of this process's environment, so the cache folder set in SetUp() is inherited and
    // the changes below reach the child alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("TESSARON_ISOLATED_SETTINGS"));
    env.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("TMPDIR"), tmpFolder());
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(CLOSE_CHILD_PATH), {csv, temp.filePath(QStringLiteral("perf.csv")), "direct-load"});
    ASSERT_TRUE(child.waitForFinished(40000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // Returns what follows "NAME=" on the first line that starts so. A missing line gives "(not
    // printed)", so an absent FOLDER line fails the check instead of passing for an empty folder.
    const auto printed = [&output](const QString& name) {
        for (const QString& line : output.split(u'\n'))
            if (line.startsWith(name + u'='))
                return line.mid(name.size() + 1);
        return QStringLiteral("(not printed)");
    };
    EXPECT_EQ(printed(QStringLiteral("TITLE")), QStringLiteral("Tessaron v") + buildIdentity().version);
    EXPECT_EQ(printed(QStringLiteral("FOLDER")), QString());
    // Compared byte for byte, so even a rewrite that keeps the same values in another order would
    // show.
    EXPECT_EQ(testsupport::readFileBytes(ini), before);

    // A settings folder that does not exist is no project either: the title names none.
    store().io().setProjectFolder(temp.filePath(QStringLiteral("nowhere")));
    MainWindow* fresh = makeWindow();
    fresh->titleStatus().updateWindowTitle();
    EXPECT_EQ(fresh->windowTitle(), QStringLiteral("Tessaron v") + buildIdentity().version);
}

}  // namespace
