/*
 * Runs window shutdown and hand-over in real child processes, since a process exit can't be
 * observed from inside the process that ends. Most tests go through one helper, which starts the
 * close child on a throwaway project with a named case, waits for it, and gathers its exit code,
 * performance log, printed output and marker file for the test to check. The last test starts the
 * program itself and listens for its report that the window is up.
 */
#include "common/TestSupport.h"

#include "platform/HandOver.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The defaults describe a run that gave no result: a child that had to be killed keeps exitCode -1
// and crashed false, so a hang shows in the exit code and not in the crash flag.
struct ChildRun {
    int exitCode = -1;
    bool crashed = false;
    QString perf;
    QString output;
    bool newWindowUp = false;  // a window that took over had marked itself up when the child ended
};

// A null fastShutdown leaves the switch unset in the child, while any other string, even an empty
// one, is passed on as its value. Blocks for up to 30 seconds.
ChildRun runChild(const QString& kase, const QString& fastShutdown, bool blockSettings = false,
                  const QHash<QString, QString>& extraEnvironment = {})
{
    // The folder is deleted when this function returns, so everything the child wrote there is
    // read into the result first.
    QTemporaryDir temp;
    const QString project = temp.filePath(QStringLiteral("project"));
    QDir().mkpath(project);
    if (blockSettings)  // a folder where the settings file must go: the save fails
        QDir().mkpath(QDir(project).filePath(QStringLiteral("tessaron.ini")));
    const QString csv = temp.filePath(QStringLiteral("perf.csv"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSARON_ISOLATED_SETTINGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    // Removed explicitly, because the environment is copied from the test process and could
    // already carry a value.
    if (fastShutdown.isNull())
        env.remove(QStringLiteral("TESSARON_FAST_SHUTDOWN"));
    else
        env.insert(QStringLiteral("TESSARON_FAST_SHUTDOWN"), fastShutdown);
    // Inserted last, so a caller's value replaces one set above under the same key.
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(CLOSE_CHILD_PATH), {project, csv, kase});
    ChildRun run;
    // Also false when the child could not be started; either way the run is returned with its
    // defaults.
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitCode();
    run.crashed = child.exitStatus() != QProcess::NormalExit;
    run.output = QString::fromUtf8(child.readAllStandardOutput());
    run.newWindowUp = QFile::exists(QDir(project).filePath(QStringLiteral("new-window-up")));
    // Without a log file perf stays empty, and a check that an entry is absent would pass on its
    // own.
    QFile file(csv);
    if (file.open(QIODevice::ReadOnly))
        run.perf = QString::fromUtf8(file.readAll());
    return run;
}

TEST(ShutdownChild, FastExitIsTheDefault)
{
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile here.
    for (const char* value : {static_cast<const char*>(nullptr), "1", "yes", "whatever"}) {
        const ChildRun run = runChild(QStringLiteral("close"), value ? QString::fromLatin1(value) : QString());
        EXPECT_FALSE(run.crashed) << (value ? value : "unset");
        EXPECT_EQ(run.exitCode, 0) << (value ? value : "unset");
        EXPECT_TRUE(run.perf.contains("app.memory.close.before"));
        EXPECT_TRUE(run.perf.contains("app.shutdown.fast"));
        EXPECT_TRUE(run.perf.contains("app.memory.close.fast_exit")) << (value ? value : "unset");
        EXPECT_FALSE(run.perf.contains("app.memory.close.after"));
    }
}

TEST(ShutdownChild, OrderlyPathWhenSwitchedOff)
{
    for (const char* value : {"0", "off", "false", "no"}) {
        const ChildRun run = runChild(QStringLiteral("close"), QString::fromLatin1(value));
        EXPECT_EQ(run.exitCode, 0) << value;
        EXPECT_TRUE(run.perf.contains("app.memory.close.after")) << value;
        EXPECT_FALSE(run.perf.contains("app.memory.close.fast_exit")) << value;
    }
}

TEST(ShutdownChild, CancelOnCalculatedFieldsKeepsTheWindowAndWritesNothing)
{
    const ChildRun run = runChild(QStringLiteral("calculated"), QStringLiteral("off"));
    EXPECT_EQ(run.exitCode, 7) << "still open";
    EXPECT_FALSE(run.perf.contains("app.memory.close.before"));
}

TEST(ShutdownChild, UnwritableProjectSettings)
{
    // The null string leaves the shutdown switch unset, so the default fast path is the one
    // expected below.
    const ChildRun closed = runChild(QStringLiteral("settings-close"), QString(), true);
    EXPECT_EQ(closed.exitCode, 0) << "Close Without Saving closes";
    EXPECT_TRUE(closed.perf.contains("app.memory.close.fast_exit"));
    const ChildRun kept = runChild(QStringLiteral("settings-escape"), QString(), true);
    EXPECT_EQ(kept.exitCode, 7) << "Escape keeps the window open";
}

}  // namespace

// A restart and Project > New hand the window over to a new process for real: the old one goes
// only once the new window has said that it is up, and stays, saying why, when it never comes.
TEST(ShutdownChild, ARestartEndsTheOldProcessOnlyOnceTheNewWindowIsUp)
{
    const ChildRun run = runChild(QStringLiteral("restart"), QStringLiteral("1"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.newWindowUp);
    EXPECT_FALSE(run.output.contains(QStringLiteral("BOX=Unable to restart"))) << run.output.toStdString();
}

TEST(ShutdownChild, ARestartWhoseWindowNeverComesUpLeavesTheOldWindowSayingWhy)
{
    // The false only fills the blockSettings position to reach the extra environment.
    const ChildRun run = runChild(QStringLiteral("restart"), QStringLiteral("1"), false,
                                  {{QStringLiteral("CLOSE_CHILD_NEW_WINDOW"), QStringLiteral("fail")}});
    EXPECT_EQ(run.exitCode, 8) << "the window stayed";
    EXPECT_FALSE(run.newWindowUp);
    EXPECT_TRUE(run.output.contains(QStringLiteral("BOX=Unable to restart Tessaron automatically. Please relaunch it "
                                                   "manually.\n\nThe new Tessaron process ended before its window opened.")))
        << run.output.toStdString();
}

TEST(ShutdownChild, AHandedOverWindowClosesAsAUserClosesItOnceTheNewOneIsUp)
{
    // The log entry checked below shows that the old window went through its close steps and
    // didn't merely exit.
    const ChildRun run = runChild(QStringLiteral("hand-over"), QStringLiteral("1"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.newWindowUp);
    EXPECT_TRUE(run.perf.contains(QStringLiteral("app.memory.close.before")));
}

// The program itself, started to take a window's place, reports once its window is shown.
TEST(ShutdownChild, TheProgramStartedToTakeOverReportsItsWindowUp)
{
    QTemporaryDir temp;
    const QString project = temp.filePath(QStringLiteral("p1"));
    QDir().mkpath(project);
    QFile cdi(QDir(project).filePath(QStringLiteral("L100.cdi")));
    ASSERT_TRUE(cdi.open(QIODevice::WriteOnly));
    cdi.close();
    platform::HandOverListener listener;
    ASSERT_TRUE(listener.listen());
    // Starts from the listener's environment, with the test's own settings added on top.
    QProcessEnvironment env = listener.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSARON_ISOLATED_SETTINGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    QProcess program;
    program.setProcessEnvironment(env);
    bool up = false;
    QEventLoop loop;
    QObject::connect(&listener, &platform::HandOverListener::windowUp, &loop, [&] {
        up = true;
        loop.quit();
    });
    // An early exit ends the wait at once. The timer covers a program that hangs or never starts,
    // which emits no finished signal; only the listener's signal sets up, so the three endings can
    // be told apart.
    QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    program.start(QStringLiteral(TESSARON_EXE), {project});
    loop.exec();
    EXPECT_TRUE(up) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << "the window stays once it has reported";
    // The program is still running on success, so it is ended and waited for before its project
    // folder is deleted.
    program.kill();
    program.waitForFinished();
}
