// Fenwright's start-up: in this process with its boxes and chooser answered through hooks, and
// as the real program under Xvfb, where a second start hands its project to the first.

#include "runner/FenwrightProgram.h"

#include "processing/external/widgets/ExternalRunnerWindow.h"
#include "processing/external/JobChecks.h"
#include "processing/external/PlaybookTrust.h"
#include "processing/external/RunPackage.h"
#include "processing/external/Zeziri.h"

#include "app/BuildIdentity.h"
#include "common/SurveyProject.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace {

// A generated project moved to a folder of the given name under root.
QString makeProject(const QString& root, const QString& name)
{
    // The generator writes into "gen-" plus the name and the result is then renamed, because the
    // window title shows the folder's name and the tests search for exactly that.
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 10;
    QString error;
    const QString made = testsupport::makeSurveyProject(root + "/gen-" + name, options, &error);
    if (made.isEmpty()) {
        // ADD_FAILURE and not an ASSERT macro, since those return without a value and cannot be
        // used in a function that returns a string.
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    const QString target = root + "/" + name;
    // A failed rename gives an empty path without a failure of its own, so callers assert that the
    // path is not empty.
    return QDir().rename(made, target) ? target : QString();
}

// A folder whose project archive cannot be read.
void writeBrokenArchive(const QString& folder)
{
    // The archive exists but holds plain text, so start-up gets past the check for a project
    // folder and fails when loading.
    QDir().mkpath(folder);
    QFile file(folder + "/project.archive");
    if (file.open(QIODevice::WriteOnly))
        file.write("not an archive");
}

class FenwrightStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are global and capture this fixture. Messages are recorded as "title: text"
        // and no box is opened that would block the test.
        runner::fenwrightHooks().message = [this](QMessageBox::Icon, const QString& title, const QString& text) {
            m_messages << title + ": " + text;
        };
        runner::fenwrightHooks().chooseProject = [this](const QStringList&) {
            // Counts each time the chooser would appear and answers at once; the suggested folders
            // are ignored.
            ++m_choices;
            return m_choice;
        };
    }
    // Puts empty hooks back before the fixture is destroyed, so no later call reaches a dead
    // object.
    void TearDown() override { runner::fenwrightHooks() = {}; }

    QTemporaryDir m_root;
    QStringList m_messages;
    int m_choices = 0;
    // Stays empty in these tests, which start-up takes as a cancelled chooser.
    QString m_choice;
};

TEST_F(FenwrightStartup, AFolderThatIsNoProjectEndsWithStatusOne)
{
    const QString file = m_root.filePath("survey.tem");
    // The temporary QFile creates an empty file and closes it at the end of the statement. What
    // counts is that the path names a file and not a folder.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(runner::runFenwright({"fenwright", file}), 1);
    EXPECT_EQ(m_messages, QStringList{"Fenwright: Choose a saved Tessaron source project folder; "
                                      + QDir::toNativeSeparators(file) + " is not a project folder."});

    m_messages.clear();
    // Despite its name the folder holds an unreadable archive, so the message concerns loading and
    // not the kind of path.
    const QString empty = m_root.filePath("empty");
    writeBrokenArchive(empty);
    EXPECT_EQ(runner::runFenwright({"fenwright", empty}), 1);
    ASSERT_EQ(m_messages.size(), 1);
    // Only the beginning and end are compared; the loader's own explanation stands between them
    // and may change.
    EXPECT_TRUE(m_messages.first().startsWith("Fenwright: Could not load the project archive in "
                                              + QDir::toNativeSeparators(empty) + ":\n"));
    EXPECT_TRUE(m_messages.first().endsWith("\n\nOpen and save the project in Tessaron first."));

    // No folder and the chooser cancelled: nothing to do.
    m_messages.clear();
    EXPECT_EQ(runner::runFenwright({"fenwright"}), 0);
    // The counter is not reset between the three runs, so a total of one also shows that the first
    // two never opened the chooser.
    EXPECT_EQ(m_choices, 1);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(FenwrightStartup, ASwitchToAnUnloadableFolderShowsTheChooserAgain)
{
    const QString project = makeProject(m_root.path(), "projA");
    ASSERT_FALSE(project.isEmpty());
    const QString broken = m_root.filePath("broken");
    writeBrokenArchive(broken);
    QString title;
    // Acts once the window is up, however often start-up spins the event loop before.
    QTimer poll;
    // runFenwright blocks in its own event loop, so the test can act on the window only from a
    // timer that fires inside that loop.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<ui::ExternalRunnerWindow*>(widget);
            if (window && window->isVisible() && title.isEmpty()) {
                // The title is stored and the timer stopped before the switch is requested, so a
                // nested event loop during the switch cannot bring a second request.
                title = window->windowTitle();
                poll.stop();
                window->requestProjectChange(broken);
            }
        }
    });
    poll.start();
    // The first project opens, the switch fails with one message, the chooser is cancelled, and
    // the program then ends normally with status 0.
    EXPECT_EQ(runner::runFenwright({"fenwright", project}), 0);
    EXPECT_EQ(title, "Fenwright - projA");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith("Fenwright: Could not load the project archive in "));
    EXPECT_EQ(m_choices, 1);
}

TEST(FenwrightProgram, VersionPrintsTheSuitesVersionLine)
{
    QProcess program;
    // Starts the built program and not runFenwright, because what it prints on standard output is
    // part of the check.
    program.start(FENWRIGHT_PROGRAM, {"--version"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).trimmed(), buildIdentity().versionLine("Fenwright"));
    // Compared byte for byte, so the spacing and order of the keys count as well as their values.
    EXPECT_EQ(runner::runnerInstanceRequest("/data/b", false), QByteArray(R"({"configureLibrary":false,"project":"/data/b"})"));
    EXPECT_EQ(runner::makeRunnerJumpListConfig().tasks.at(1).arguments, "--configure-library");
}

// The real program on an X server of its own.
class FenwrightUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at once, but TearDown still runs, which is why it looks at the
        // state of each process before stopping it.
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        // The server picks a free display and names it, so parallel runs never share one. Without
        // -noreset it resets whenever its last client leaves, and refuses a program that connects
        // meanwhile, as a restart right after the first program ended does.
        m_xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        ASSERT_TRUE(m_xvfb.waitForStarted(5000));
        // The server writes its display number to standard output once it is ready. The wait also
        // ends if the server has died, so a failed start does not use up the full timeout.
        ASSERT_TRUE(waitFor([this] {
            m_xvfb.waitForReadyRead(100);
            return m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning;
        }))
            << "Xvfb named no display";
        // An output line of "99" becomes ":99". A server that ended without output leaves just
        // ":", which the next check catches.
        m_display = QStringLiteral(":%1").arg(QString::fromLatin1(m_xvfb.readLine().trimmed()));
        ASSERT_NE(m_display, ":") << "Xvfb did not start";
        m_env = QProcessEnvironment::systemEnvironment();
        // Only the child processes get this environment; the test process keeps its own.
        m_env.insert("DISPLAY", m_display);
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        // The program keeps its instance socket and lock below this folder, so a private one stops
        // the tests from reaching an instance that the user has open, or one from a parallel run.
        m_env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A display number alone does not prove that clients are served, so the first answered
        // query ends the set-up.
        ASSERT_TRUE(waitFor([this] { return xdotool({"getdisplaygeometry"}).exitCode == 0; }));
    }
    void TearDown() override
    {
        // The program is stopped before its X server, and with kill, since an ordinary close may
        // stop at the question about a running Job.
        if (m_first.state() != QProcess::NotRunning) {
            m_first.kill();
            m_first.waitForFinished(5000);
        }
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(5000);
        }
    }

    struct Result {
        // -1 stands for a program that timed out or crashed, so a comparison with 0 covers those
        // as well.
        int exitCode = -1;
        QString output;
    };
    // Runs a program to its end in the test's environment and blocks meanwhile. One that overruns
    // is killed and its output dropped.
    Result run(const QString& program, const QStringList& arguments, int waitMs = 20000)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(program, arguments);
        if (!process.waitForFinished(waitMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput())};
    }
    Result xdotool(const QStringList& arguments) { return run("xdotool", arguments, 5000); }
    // The name is a regular expression, and xdotool search exits with 0 only on a match. Callers
    // anchor it with ^ and $ so that a longer title does not count.
    bool windowNamed(const QString& name) { return xdotool({"search", "--name", name}).exitCode == 0; }
    template <typename Check>
    static bool waitFor(Check check, int ms = 20000)
    {
        // Tries the check at once and then every 100 ms until the time is up. No event loop runs
        // in between, so a check that depends on QProcess output has to call a waitFor function
        // itself.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (check())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QString m_display;
    QProcess m_xvfb;
    QProcess m_first;
    QProcessEnvironment m_env;
    QTemporaryDir m_runtime;
    QTemporaryDir m_root;
};

TEST_F(FenwrightUnderX, ASecondStartHandsItsProjectToTheFirstWindow)
{
    const QString projectA = makeProject(m_root.path(), "projA");
    const QString projectB = makeProject(m_root.path(), "projB");
    ASSERT_FALSE(projectA.isEmpty());
    ASSERT_FALSE(projectB.isEmpty());
    m_first.setProcessEnvironment(m_env);
    m_first.start(FENWRIGHT_PROGRAM, {projectA});
    // The first window must be up before the second start, or there might be no instance yet to
    // take the project.
    ASSERT_TRUE(waitFor([this] { return windowNamed("^Fenwright - projA$"); }));

    const QString folder = m_runtime.path() + "/tessaron-instances";
    const QFileInfo socket(folder + "/Vantrel.Fenwright.Instance");
    ASSERT_TRUE(socket.exists());
    EXPECT_TRUE(QFileInfo::exists(folder + "/Vantrel.Fenwright.Instance.lock"));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The socket must grant neither reading nor writing to group or others; a single such bit
    // makes the expression true.
    EXPECT_FALSE(socket.permissions() & others);

    // run returns only when the second program has ended, so status 0 means it handed its project
    // over and did not stay open.
    EXPECT_EQ(run(FENWRIGHT_PROGRAM, {projectB}).exitCode, 0);
    EXPECT_TRUE(waitFor([this] { return windowNamed("^Fenwright - projB$"); }));
    // Signal 0 delivers nothing and only tests whether the process exists.
    EXPECT_EQ(::kill(pid_t(m_first.processId()), 0), 0) << "the first instance runs on";

    // Without arguments the window is only raised; an oversized request is dropped.
    EXPECT_EQ(run(FENWRIGHT_PROGRAM, {}).exitCode, 0);
    {
        QLocalSocket direct;
        direct.connectToServer(socket.filePath());
        ASSERT_TRUE(direct.waitForConnected(2000));
        // The request names project A and would be valid JSON, so accepting it would visibly
        // change the title back. The padding of 70 * 1024 = 71680 bytes is what makes it too
        // large.
        QByteArray big = R"({"configureLibrary":false,"project":")" + projectA.toUtf8() + R"(","pad":")";
        big += QByteArray(70 * 1024, 'x') + "\"}";
        direct.write(big);
        direct.waitForBytesWritten(2000);
        direct.disconnectFromServer();
    }
    // A dropped request leaves no sign to wait for, so the test allows a fixed time for a wrong
    // switch to show before it checks the titles.
    QThread::msleep(800);
    EXPECT_TRUE(windowNamed("^Fenwright - projB$"));
    EXPECT_FALSE(windowNamed("^Fenwright - projA$"));

    EXPECT_EQ(run(FENWRIGHT_PROGRAM, {"--configure-library"}).exitCode, 0);
    EXPECT_TRUE(waitFor([this] { return windowNamed("^Library Configuration$"); }));
}

TEST_F(FenwrightUnderX, ClosingWithAWatchedJobAsksAndTheJobOutlivesTheProgram)
{
    namespace ext = processing::external;
    const QString project = makeProject(m_root.path(), "projJ");
    ASSERT_FALSE(project.isEmpty());
    // A prepared Job whose entry runs long, launched as the window would.
    const QString run = project + "/playbook-demo/runs/r1";
    QDir().mkpath(run);
    {
        QFile entry(run + "/solve.sh");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // One line on each output stream lets the test tell the two logs apart later, and the long
        // sleep keeps the Job alive well past the remaining steps.
        entry.write("#!/bin/sh\necho out-line\necho err-line >&2\nsleep 300\n");
    }
    const QJsonObject job{
        {"name", "demo"},
        {"entry", "solve.sh"},
        {"bindings", QJsonArray{QJsonObject{{"name", "inputData"}, {"mode", "input"}, {"source", ""}, {"value", ""}}}},
        {"files", QJsonArray{QJsonObject{{"source", "solve.sh"}, {"target", "solve.sh"}}}},
        {"output", QJsonObject{}}};
    QString error;
    // The digest is computed from the run folder and the job, so the script must already be
    // written and closed, and changing either afterwards would no longer fit the record.
    ASSERT_TRUE(ext::writeJsonObjectFile(run + "/run.json",
                                         QJsonObject{{"sourceFolder", project},
                                                     {"status", "prepared"},
                                                     {"job", job},
                                                     {"packageDigest", ext::runPackageDigest(run, job)}},
                                         &error))
        << error.toStdString();
    qint64 group = 0;
    {
        // The launcher lives only in this block. Once it is gone nothing in the test process holds
        // the Job, as if the window that launched it had closed.
        ext::Zeziri launcher(project);
        ASSERT_TRUE(launcher.adoptRunFolder(run, nullptr, &error)) << error.toStdString();
        ASSERT_TRUE(launcher.launch(false));
        QJsonObject record;
        launcher.readRunJson(&record, nullptr);
        // JSON numbers are doubles, which hold a process id exactly. The Job's process id also
        // serves below as the id of its process group.
        group = qint64(record.value("pid").toDouble());
    }
    // Runs on every way out of the test, including a failed ASSERT. The negative id addresses the
    // whole group, so the shell and its sleep both end.
    const auto stopGroup = qScopeGuard([group] { ::kill(pid_t(-group), SIGKILL); });
    // Reads the file anew on each call, because the program under test is another process that
    // rewrites it.
    const auto status = [&run] {
        QJsonObject record;
        ext::readJsonObjectFile(run + "/run.json", &record, nullptr);
        return record.value("status").toString();
    };

    // Opens the Job from the Jobs list with a double click, as a user does after a restart.
    const auto startAndOpenJob = [this](QProcess& program, const QString& folder) {
        QProcessEnvironment env = m_env;
        // Turns on the info messages of the log category, which then appear on standard error,
        // where logShows looks for them.
        env.insert("QT_LOGGING_RULES", "tessaron.runner.log.info=true");
        program.setProcessEnvironment(env);
        program.start(FENWRIGHT_PROGRAM, {folder});
        if (!waitFor([this] { return windowNamed("^Fenwright - projJ$"); }))
            return QString();
        const QString window = xdotool({"search", "--name", "^Fenwright - projJ$"}).output.split('\n').first();
        // The clicks below use fixed positions inside the window, so it must have this size first;
        // --sync waits until the change has taken effect.
        xdotool({"windowsize", "--sync", window, "1515", "800"});
        xdotool({"windowactivate", "--sync", window});
        // The first click brings up the Jobs list and the double click opens its entry. The pauses
        // give the window time to redraw between them.
        xdotool({"mousemove", "--window", window, "147", "24", "click", "1"});
        QThread::msleep(300);
        xdotool({"mousemove", "--window", window, "130", "98", "click", "--repeat", "2", "1"});
        QThread::msleep(500);
        return window;
    };

    const QString window = startAndOpenJob(m_first, project);
    ASSERT_FALSE(window.isEmpty());
    // Escape closes; the question about the running Job answers Yes by default.
    xdotool({"key", "--window", window, "Escape"});
    ASSERT_TRUE(waitFor([this] { return windowNamed("^Job running$"); }, 5000)) << "no question before closing";
    // The question can be mapped before it takes the keyboard focus, and Return goes to the focus.
    const QString question = xdotool({"search", "--name", "^Job running$"}).output.split('\n').first();
    ASSERT_TRUE(waitFor([&] { return xdotool({"getwindowfocus"}).output.trimmed() == question; }, 5000))
        << "the question never took the focus";
    xdotool({"key", "Return"});
    ASSERT_TRUE(m_first.waitForFinished(10000));
    EXPECT_EQ(m_first.exitCode(), 0);
    // pgrep exits with 0 only if it finds a process in the group, so the Job is still there after
    // its program has gone.
    EXPECT_EQ(QProcess::execute("pgrep", {"-g", QString::number(group)}), 0) << "the Job ended with the program";
    // Closing must leave the record alone: a status other than "running" would keep a restart from
    // following the Job again.
    EXPECT_EQ(status(), "running");

    // A restart follows it again, with both logs from their start; its Cancel ends the Job.
    const QString again = startAndOpenJob(m_first, project);
    ASSERT_FALSE(again.isEmpty());
    QString log;
    // Reading takes the text out of the process, so it is gathered in log. A line that arrived
    // while waiting for another one is still found by a later call.
    const auto logShows = [&](const QString& line) {
        return waitFor([&] {
            m_first.waitForReadyRead(200);
            log += QString::fromUtf8(m_first.readAllStandardError());
            // Splitting first makes this a comparison of whole lines, so "out-line" inside a
            // longer message does not count.
            return log.split('\n').contains("tessaron.runner.log: " + line);
        }, 10000);
    };
    EXPECT_TRUE(logShows(QString("Reattached to running Job (process %1).").arg(group))) << log.toStdString();
    // Both lines were written before this program started, so seeing them shows that the logs are
    // read from their beginning and not from the moment of reattaching.
    EXPECT_TRUE(logShows("out-line")) << log.toStdString();
    EXPECT_TRUE(logShows("err-line")) << log.toStdString();
    // Clicks Cancel at its position for the window size set earlier. The result is read from the
    // run record, so it confirms that the new program controls a Job it did not launch.
    xdotool({"mousemove", "--window", again, "333", "76", "click", "1"});
    EXPECT_TRUE(waitFor([&status] { return status() == "cancelled"; }, 15000)) << status().toStdString();
}

}  // namespace
