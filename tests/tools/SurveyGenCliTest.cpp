/*
 * Runs the survey-gen program as a separate process and judges it from outside: by exit code, by
 * its two output streams and by the files it leaves. The normal and refused runs go through a
 * helper that waits for the end. The interrupt test drives its own QProcess, because it has to act
 * while the program is still working.
 */
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString program()
{
    return QStringLiteral(TESSARON_BINARY_DIR "/bin/survey-gen");
}

struct ToolRun {
    // -1 stands for a run without an exit code of its own: not started, timed out or crashed.
    int exitCode = -1;
    QString out;
    QString err;
};

// A failed start and a timeout both return the default ToolRun, with empty texts. After a timeout
// the QProcess destructor kills the child.
ToolRun runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(program(), arguments);
    ToolRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

TEST(SurveyGenCli, WritesTheRequestedFormats)
{
    ASSERT_TRUE(QFileInfo(program()).isExecutable()) << program().toStdString();
    QTemporaryDir dir;
    const ToolRun run = runTool({"--seed", "12", "--lines", "2", "--stations", "4", "--components", "1", "--gates", "20",
                             "--format", "gdf2", "--name", "demo", "-q", "-o", dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The whole list is compared, so an unrequested CSV would fail here as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              QStringList({"demo-gdf2.import.json", "demo.dat", "demo.dfn"}));
    EXPECT_TRUE(run.out.contains("2 lines x 4 stations (8 stations)")) << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // A target size picks the line count instead of --lines.
    QTemporaryDir sized;
    const ToolRun target = runTool({"--stations", "10", "--gates", "20", "--format", "csv", "--target-size", "0.2M", "-q",
                                "-o", sized.path()});
    ASSERT_EQ(target.exitCode, 0) << target.err.toStdString();
    const qint64 size = QFileInfo(QDir(sized.path()).filePath("survey.csv")).size();
    // The size can only be met in whole lines of 10 stations, hence a margin of a tenth of the
    // target.
    EXPECT_NEAR(double(size), 200000.0, 20000.0);
}

TEST(SurveyGenCli, RefusesBadArgumentsWithoutWriting)
{
    QTemporaryDir dir;
    // Only named and not created, so finding it after a run would show that the program made its
    // folder before checking the arguments.
    const QString out = QDir(dir.path()).filePath("out");
    const QStringList cases[] = {
        {"--lines", "ten"},
        {"--lines", "-3"},
        {"--seed", "-1"},
        {"--gates", "50"},
        {"--components", "0"},
        {"--format", "xml"},
        {"--target-size", "2X"},
        {"--target-size", "0"},
        {"stray"},
    };
    // Taken by value, because the output option is appended and the table is const.
    for (QStringList arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        arguments << "-o" << out;
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("survey-gen: ")) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    const ToolRun noOutput = runTool({"--lines", "1"});
    EXPECT_EQ(noOutput.exitCode, 2);
    EXPECT_TRUE(noOutput.err.contains("No output folder given.")) << noOutput.err.toStdString();
}

TEST(SurveyGenCli, InterruptedRunLeavesNoFile)
{
    QTemporaryDir dir;
    QProcess process;
    // Far more than can be written before the signal arrives. Output goes to an unnamed or
    // temporary file until the end, so the folder stays empty meanwhile. The signal is sent once
    // progress shows, so the program has its handler by then however slowly it started.
    process.setReadChannel(QProcess::StandardError);
    process.start(program(), {"--lines", "2000", "--stations", "1000", "-o", dir.path()});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    // Each wait lasts up to 30 seconds. If it fails or the program ends, the loop stops and the
    // next check reports the text so far.
    while (!err.contains("survey-gen: ") && process.waitForReadyRead(30000))
        err += process.readAllStandardError();
    // Must hold before the signal is sent: processId() is 0 for a process that has ended, and
    // kill() with 0 would hit the test's own process group.
    ASSERT_EQ(process.state(), QProcess::Running) << err.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    if (!process.waitForFinished(30000)) {
        // Ends the child before FAIL leaves the test.
        process.kill();
        process.waitForFinished();
        FAIL() << "the interrupted run did not stop";
    }
    err += process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // 130 is the shell's 128 plus 2 for SIGINT. Together with NormalExit it shows that the program
    // handled the signal and left by itself.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(err.contains("Generation cancelled")) << err.toStdString();
    // Hidden files are listed too, since a leftover temporary file may begin with a dot.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}
