// The window program started for real under Xvfb, found and ended with xdotool.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct WindowRun {
    QString output;
    QStringList perfTags;
};

class WindowStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "xvfb-run or xdotool missing (scripts/setup.sh installs them)";
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("run");
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    WindowRun run(const QString& mode, const QStringList& arguments)
    {
        const QString csv = home.filePath("perf.csv");
        QFile::remove(csv);
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Without -noreset the server resets each time the check's xdotool leaves before the
        // program has connected, and refuses the program if it connects meanwhile.
        process.start("xvfb-run", QStringList{"-a", "-s", "-noreset -screen 0 1280x1024x24",
                                              QStringLiteral(TESSARON_SOURCE_DIR "/tests/app/xvfb-window-check.sh"),
                                              QStringLiteral(TESSARON_EXE), home.path(), mode, "--perf-csv", csv}
                                      + arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        WindowRun result;
        result.output = QString::fromUtf8(process.readAll());
        QFile file(csv);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
            for (const QString& row : rows.mid(1))
                result.perfTags.append(row.section(',', 2, 2));
        }
        return result;
    }

    // A folder the window takes for a project: one (empty) CDI file.
    QString makeProject(const QString& name) const
    {
        const QString project = home.filePath(name);
        QDir().mkpath(project);
        QFile cdi(project + "/L100.cdi");
        return cdi.open(QIODevice::WriteOnly) ? project : QString();
    }

    QTemporaryDir home;
};

TEST_F(WindowStartupTest, OpensTheProjectWindowAndRemembersTheFolder)
{
    const QString project = makeProject("p1");
    ASSERT_FALSE(project.isEmpty());

    const WindowRun result = run("window", {project});
    const QRegularExpressionMatch window = QRegularExpression("WINDOW=(.*)\\n").match(result.output);
    ASSERT_TRUE(window.hasMatch()) << result.output.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tessaron v\\d+\\.\\d+\\.\\d+ p1 %1$")
                                       .arg(QRegularExpression::escape(project)))
                    .match(window.captured(1))
                    .hasMatch())
        << window.captured(1).toStdString();

    // The recent folders are checked once the window is up.
    const QStringList phases{"app.startup.gdal",       "app.startup.theme",      "app.startup.projectSelection",
                             "app.startup.settings",   "app.startup.mainWindow", "app.mainWindow.visible",
                             "app.startup.recentFolders"};
    QStringList seen;
    for (const QString& tag : result.perfTags) {
        if (phases.contains(tag))
            seen.append(tag);
    }
    EXPECT_EQ(seen, phases) << result.perfTags.join(' ').toStdString();

    const QSettings recent(home.filePath("cfg/Vantrel/Tessaron.conf"), QSettings::IniFormat);
    EXPECT_EQ(recent.value("recent/paths").toStringList(), QStringList{project});
}

// A recent folder on a share that does not answer (its existence check waits for a gate file):
// the window is up, painted and answering before the check ends, and the list is saved after.
TEST_F(WindowStartupTest, RecentFoldersThatDoNotAnswerNeverHoldTheWindow)
{
    const QString project = makeProject("p1");
    const QString earlier = makeProject("p0");
    ASSERT_FALSE(project.isEmpty() || earlier.isEmpty());
    {
        QSettings recent(home.filePath("cfg/Vantrel/Tessaron.conf"), QSettings::IniFormat);
        recent.setValue("recent/paths", QStringList{earlier, home.filePath("gone")});
    }
    const WindowRun result = run("gated", {project});
    EXPECT_TRUE(result.output.contains("WINDOW=Tessaron v")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("CHECKED-BEFORE-GATE=no")) << result.output.toStdString();
    EXPECT_GT(result.perfTags.indexOf("app.startup.recentFolders"), result.perfTags.indexOf("app.mainWindow.visible"))
        << result.perfTags.join(' ').toStdString();
    const QSettings recent(home.filePath("cfg/Vantrel/Tessaron.conf"), QSettings::IniFormat);
    EXPECT_EQ(recent.value("recent/paths").toStringList().join(QLatin1Char(';')).toStdString(),
              (QStringList{project, earlier}).join(QLatin1Char(';')).toStdString());
}

TEST_F(WindowStartupTest, ClosedWelcomeBoxEndsWithoutAWindow)
{
    const WindowRun result = run("welcome", {});
    EXPECT_TRUE(result.output.contains("WINDOW=Welcome to Tessaron")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("EXIT=0")) << result.output.toStdString();
    EXPECT_TRUE(result.perfTags.contains("app.startup.projectSelection"));
    EXPECT_FALSE(result.perfTags.contains("app.startup.mainWindow"));
}

// FIFOs in place of project files: one in place of tessaron.ini refuses the project with the
// one text before any window is made; one in place of drilling.json is passed over and the
// window opens.
TEST_F(WindowStartupTest, FifosInPlaceOfProjectFilesNeverBlockTheStart)
{
    const QString project = makeProject("p1");
    ASSERT_FALSE(project.isEmpty());
    const QString ini = project + "/tessaron.ini";
    ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    WindowRun result = run("refused", {project});
    EXPECT_TRUE(result.output.contains("WINDOW=Cannot open project")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("Not a regular file (a FIFO): " + ini)) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("EXIT=1")) << result.output.toStdString();
    EXPECT_FALSE(result.perfTags.contains("app.startup.mainWindow"));

    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_EQ(::mkfifo(QFile::encodeName(project + "/drilling.json").constData(), 0600), 0);
    result = run("window", {project});
    EXPECT_TRUE(result.output.contains("WINDOW=Tessaron v")) << result.output.toStdString();
    EXPECT_TRUE(result.perfTags.contains("app.mainWindow.visible"));
}

}  // namespace
