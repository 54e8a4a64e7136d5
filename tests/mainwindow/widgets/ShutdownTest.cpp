#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ChildRun {
    int exitCode = -1;
    bool crashed = false;
    QString perf;
};

ChildRun runChild(const QString& kase, const QString& fastShutdown, bool blockSettings = false)
{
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
    if (fastShutdown.isNull())
        env.remove(QStringLiteral("TESSARON_FAST_SHUTDOWN"));
    else
        env.insert(QStringLiteral("TESSARON_FAST_SHUTDOWN"), fastShutdown);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(CLOSE_CHILD_PATH), {project, csv, kase});
    ChildRun run;
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitCode();
    run.crashed = child.exitStatus() != QProcess::NormalExit;
    QFile file(csv);
    if (file.open(QIODevice::ReadOnly))
        run.perf = QString::fromUtf8(file.readAll());
    return run;
}

TEST(ShutdownChild, FastExitIsTheDefault)
{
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
    const ChildRun closed = runChild(QStringLiteral("settings-close"), QString(), true);
    EXPECT_EQ(closed.exitCode, 0) << "Close Without Saving closes";
    EXPECT_TRUE(closed.perf.contains("app.memory.close.fast_exit"));
    const ChildRun kept = runChild(QStringLiteral("settings-escape"), QString(), true);
    EXPECT_EQ(kept.exitCode, 7) << "Escape keeps the window open";
}

}  // namespace
