/*
 * Exercises runGmtGridOperation, which hands a grid to a worker program and, when that is missing,
 * refuses, crashes or exits with an error, runs GMT's command line instead. The fixture gives each
 * test a source grid in its own work folder and controls where programs are found; most tests then
 * put shell scripts in place of the worker and gmt. Results are judged by the return value, the
 * error text, the trace, the fake's command log and the files left behind. The last tests cover
 * time limits and cancelling of child processes, and the transform log.
 */
#include "GmtWorkerFixture.h"

#include "processing/GmtGridOperation.h"
#include "processing/GmtGridding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cmath>

namespace {

using namespace processing::gmt;

// A smooth netCDF grid with one hole, in `folder`, lifted by `level`.
QString writeTestGrid(const QString& folder, const QString& name = QStringLiteral("source_input.nc"), float level = 0)
{
    // Needed before the driver lookup below; repeated calls do no harm, so each grid may register
    // again.
    GDALAllRegister();
    const QString path = QDir(folder).filePath(name);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("netCDF");
    GDALDataset* ds = driver->Create(QFile::encodeName(path).constData(), 24, 20, 1, GDT_Float32, nullptr);
    // North-up grid: the west edge is 1000, the top 5200 and cells are 10 wide, with a negative
    // row step because rows run southwards.
    double gt[6] = {1000.0, 10.0, 0.0, 5200.0, 0.0, -10.0};
    ds->SetGeoTransform(gt);
    QList<float> values(24 * 20);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 24; ++c)
            values[r * 24 + c] = level + float(std::sin(c * 0.3) * std::cos(r * 0.25) * 100.0);
    // The hole, at row 5 and column 7. It is what the filling step before each GMT module has to
    // close.
    values[5 * 24 + 7] = NAN;
    GDALRasterBand* band = ds->GetRasterBand(1);
    // Declares NaN as the missing value, so that readers treat the hole as no data.
    band->SetNoDataValue(NAN);
    if (band->RasterIO(GF_Write, 0, 0, 24, 20, values.data(), 24, 20, GDT_Float32, 0, 0) != CE_None)
        return {};
    // Closing flushes the netCDF file; a child process started earlier could see an incomplete
    // grid.
    GDALClose(ds);
    return path;
}

// A fake "gmt": logs each command line, then writes the grid named by -G (or after "=").
struct FakeGmt {
    bool fillFails = false;
    QString moduleStdoutFailure;  // modules other than grdfill print this and exit 1
    QString envDump;              // file to dump the environment into
};

// Assembles the script piece by piece, and the order counts: the command line is logged before
// anything can exit, so failing calls appear in the log too.
QString writeFakeGmt(const QString& folder, const QString& logPath, const FakeGmt& fake)
{
    QString body = QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(logPath);
    if (!fake.envDump.isEmpty())
        body += QStringLiteral("env > '%1'\n").arg(fake.envDump);
    // After the shift $1 is the module's own first argument. For grdfill that is the input grid
    // and $2 the fill option, which is why its error text reads "cannot fill -As".
    body += QStringLiteral("mod=\"$1\"; shift\n");
    if (fake.fillFails)
        body += QStringLiteral("[ \"$mod\" = grdfill ] && { echo \"cannot fill $2\" >&2; exit 2; }\n");
    if (!fake.moduleStdoutFailure.isEmpty())
        body += QStringLiteral("[ \"$mod\" != grdfill ] && { echo '%1'; exit 1; }\n").arg(fake.moduleStdoutFailure);
    // The loop leaves the last argument in prev, which covers grdmath with its "= out.nc" ending,
    // where no -G is given. The file written holds just the word grid, not a real one.
    body += QStringLiteral("out=\"\"; prev=\"\"\n"
                           "for a in \"$@\"; do case \"$a\" in -G*) out=\"${a#-G}\";; esac; prev=\"$a\"; done\n"
                           "[ -z \"$out\" ] && out=\"$prev\"\n"
                           "echo grid > \"$out\"\n");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("gmt"));
    QFile file(path);
    // Truncating lets a test replace the fake under the same name from one case to the next.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(body.toUtf8());
    // Must be closed before it is run, since Linux refuses to execute a file that is open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Returns the cells row by row, or an empty list when the grid cannot be opened or read, so
// callers check the size before they index.
QList<float> readGrid(const QString& path)
{
    GDALDataset* ds = GDALDataset::FromHandle(GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly));
    if (!ds)
        return {};
    // Widened before multiplying, so a large grid does not overflow int.
    QList<float> values(qsizetype(ds->GetRasterXSize()) * ds->GetRasterYSize());
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), values.data(),
                                       ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Float32, 0, 0)
        != CE_None)
        values.clear();
    GDALClose(ds);
    return values;
}

// A missing file and an empty one both give an empty list, and blank lines are dropped.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// PATH, GMT_ROOT, CONDA_PREFIX and the worker program are process-wide, so the fixture saves and
// restores them around each test.
class GmtGridOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        previousPath = qgetenv("PATH");
        previousRoot = qgetenv("GMT_ROOT");
        previousConda = qgetenv("CONDA_PREFIX");
        // A GMT installed on the machine must not be found through these two while a fake is in
        // use.
        qunsetenv("GMT_ROOT");
        qunsetenv("CONDA_PREFIX");
        input = writeTestGrid(work.path());
        output = QDir(work.path()).filePath(QStringLiteral("out.nc"));
        logPath = scripts.filePath(QStringLiteral("gmt.log"));
        // Points to a file that does not exist, so unless a test sets a worker the operation takes
        // the command line path.
        processing::plangrid::setGmtWorkerProgramForTesting(scripts.filePath(QStringLiteral("no-worker")));
    }
    void TearDown() override
    {
        qputenv("PATH", previousPath);
        // qgetenv returns a null array for an unset variable, which differs from one set to
        // nothing. Unsetting it again keeps that difference for later tests.
        previousRoot.isNull() ? qunsetenv("GMT_ROOT") : qputenv("GMT_ROOT", previousRoot);
        previousConda.isNull() ? qunsetenv("CONDA_PREFIX") : qputenv("CONDA_PREFIX", previousConda);
        processing::plangrid::setGmtWorkerProgramForTesting(QString());
    }
    // Only the fake is found: the test PATH holds its folder and the shell's tools.
    void useFakeGmt(const FakeGmt& fake)
    {
        const QString folder = scripts.filePath(QStringLiteral("bin"));
        writeFakeGmt(folder, logPath, fake);
        qputenv("PATH", (folder + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    }
    // Hidden files are included so that leftovers with dotted names show up; sorting by name makes
    // the list comparable.
    QStringList workFiles() const
    {
        return QDir(work.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir work;
    // Scripts and logs live apart from the work folder, so workFiles sees nothing but the grids
    // and what the operation leaves there.
    QTemporaryDir scripts;
    QString input;
    QString output;
    QString logPath;
    QByteArray previousPath;
    QByteArray previousRoot;
    QByteArray previousConda;
};

TEST_F(GmtGridOperationTest, SearchFoldersAndChildEnvironment)
{
    QTemporaryDir root;
    QTemporaryDir conda;
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(conda.path()).mkpath(QStringLiteral("bin"));
    qputenv("GMT_ROOT", root.path().toUtf8());
    qputenv("CONDA_PREFIX", conda.path().toUtf8());
    // The order is the search priority: the program's own folder, then GMT_ROOT with its bin
    // folder first, then the conda bin folder.
    EXPECT_EQ(gmtRuntimeSearchDirectories(),
              (QStringList{QCoreApplication::applicationDirPath(), root.path() + QStringLiteral("/bin"), root.path(),
                           conda.path() + QStringLiteral("/bin")}));
    // A gmt in $GMT_ROOT wins over one on PATH; without it the PATH one is found.
    const QString envDump = scripts.filePath(QStringLiteral("env.txt"));
    useFakeGmt({false, {}, envDump});
    // This fake sits in the root folder itself, not in its bin folder.
    const QString rooted = writeFakeGmt(root.path(), logPath, {false, {}, envDump});
    EXPECT_EQ(findGmtExecutable(), rooted);
    // Only the file goes while GMT_ROOT stays set, so the search has to pass an existing but empty
    // folder before it reaches PATH.
    QFile::remove(rooted);
    EXPECT_EQ(findGmtExecutable(), scripts.filePath(QStringLiteral("bin/gmt")));
    qunsetenv("GMT_ROOT");
    qunsetenv("CONDA_PREFIX");
    EXPECT_EQ(gmtRuntimeSearchDirectories(), QStringList{QCoreApplication::applicationDirPath()});

    qputenv("GMT_SHAREDIR_PROBE", "1");
    QString error, trace;
    ASSERT_TRUE(runGmtGridOperation(input, output, QStringLiteral("grdmath-curvature"), &error, &trace)) << error.toStdString();
    // The fake overwrites the dump on each call, so this is the environment of the last gmt
    // command.
    const QStringList env = readLines(envDump);
    ASSERT_FALSE(env.isEmpty());
    EXPECT_TRUE(env.contains(QStringLiteral("PATH=") + QString::fromUtf8(qgetenv("PATH"))));
    QString userDir;
    for (const QString& line : env) {
        // The equals sign is part of the match, so a name that merely begins the same way, such as
        // GMT_SHAREDIR_PROBE, is not caught.
        EXPECT_FALSE(line.startsWith(QLatin1String("GMT_SHAREDIR=")) || line.startsWith(QLatin1String("GMT_DATADIR=")))
            << line.toStdString();
        // Skips the 12 characters of "GMT_USERDIR=".
        if (line.startsWith(QLatin1String("GMT_USERDIR=")))
            userDir = line.mid(12);
    }
    // One private folder serves as both user and temporary directory, so removing it cleans up
    // both.
    EXPECT_TRUE(env.contains(QStringLiteral("GMT_TMPDIR=") + userDir));
    ASSERT_FALSE(userDir.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(userDir)) << "private GMT folder left behind";
    qunsetenv("GMT_SHAREDIR_PROBE");
}

TEST_F(GmtGridOperationTest, CommandLineMethodsAndFailures)
{
    struct Case {
        const char* name;
        FakeGmt fake;
        QString method;
        bool ok;
        QString errorTail;         // after "; CLI fallback failed: "
        QStringList moduleLines;   // commands after the fills, with P for the filled grid
    };
    // Method names match in any letter case. The second derivative takes two grdfft passes joined
    // by an intermediate grid, shown as T. Filling tries the spline (-As) first and nearest
    // neighbour (-An) after it, and when both fail the error quotes both.
    const QList<Case> cases = {
        {"curvature in capitals", {}, QStringLiteral("GRDMATH-CURVATURE"), true, {}, {QStringLiteral("grdmath P CURV = out.nc")}},
        {"gradient", {}, QStringLiteral("grdmath-total-horizontal-gradient"), true, {},
         {QStringLiteral("grdmath P DDX SQR P DDY SQR ADD SQRT = out.nc")}},
        {"second derivative as two first ones", {}, QStringLiteral("grdfft-second-vertical-derivative"), true, {},
         {QStringLiteral("grdfft P -N+a -D -GT"), QStringLiteral("grdfft T -N+a -D -Gout.nc")}},
        {"both fills fail", {true, {}, {}}, QStringLiteral("grdmath-curvature"), false,
         QStringLiteral("grdfill failed (spline: GMT CLI failed (2): cannot fill -As; nearest: GMT CLI failed (2): cannot fill -An)"),
         {}},
        {"unknown method", {}, QStringLiteral("grdfoo"), false, QStringLiteral("Unsupported transform method: grdfoo"), {}},
        {"module prints to stdout only", {false, QStringLiteral("grid too small"), {}}, QStringLiteral("grdmath-curvature"),
         false, QStringLiteral("GMT CLI failed (1): grid too small"), {QStringLiteral("grdmath P CURV = out.nc")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake appends to its log, so lines from the previous case would mix with this one's.
        QFile::remove(logPath);
        QFile::remove(output);
        useFakeGmt(c.fake);
        QString error, trace;
        EXPECT_EQ(runGmtGridOperation(input, output, c.method, &error, &trace), c.ok) << error.toStdString();
        if (c.ok)
            EXPECT_TRUE(error.isEmpty());
        else
            EXPECT_EQ(error, QStringLiteral("GMT worker executable not found: %1; CLI fallback failed: %2")
                                 .arg(scripts.filePath(QStringLiteral("no-worker")), c.errorTail));
        // Matching across the line breaks also checks the order: worker missing, then the command
        // line path, then the program chosen.
        EXPECT_TRUE(trace.contains(QStringLiteral("worker=missing\npath=cli\ncli=exe "))) << trace.toStdString();
        // Everything but the source and the result is gone.
        EXPECT_EQ(workFiles(), c.ok ? QStringList({QStringLiteral("out.nc"), QStringLiteral("source_input.nc")})
                                    : QStringList{QStringLiteral("source_input.nc")});
        QStringList modules;
        QString filled, intermediate;
        // Turns the temporary names of each run into fixed letters so that the commands can be
        // compared with the table.
        for (QString line : readLines(logPath)) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.first() == QLatin1String("grdfill")) {
                // Drops the "-G" and keeps the filled grid's name for the module lines that
                // follow. After a second fill attempt the later name counts.
                filled = parts.last().mid(2);
                continue;
            }
            // A grdfft call that does not write the final output is the first of two passes, and
            // its target is the intermediate grid.
            if (parts.first() == QLatin1String("grdfft") && parts.last() != QLatin1String("-Gout.nc"))
                intermediate = parts.last().mid(2);
            line.replace(filled, QStringLiteral("P"));
            // Single-pass methods have no intermediate grid, and QString::replace with an empty
            // pattern would insert T all through the line.
            if (!intermediate.isEmpty())
                line.replace(intermediate, QStringLiteral("T"));
            modules << line;
        }
        EXPECT_EQ(modules, c.moduleLines);
    }
}

TEST_F(GmtGridOperationTest, WorkerOutcomes)
{
    // Writes the body as a script and makes it the worker for the next launch.
    const auto worker = [&](const QString& name, const QString& body) {
        processing::plangrid::setGmtWorkerProgramForTesting(gmtfake::writeScript(scripts, name, body));
    };
    // A missing input starts nothing.
    const QString marker = scripts.filePath(QStringLiteral("started"));
    // The script leaves this file behind if it is ever started, so its absence proves that the
    // input check came first.
    worker(QStringLiteral("marker.sh"), QStringLiteral("touch '%1'").arg(marker));
    QString error, trace;
    EXPECT_FALSE(runGmtGridOperation(work.filePath(QStringLiteral("none.nc")), output, QStringLiteral("grdmath-curvature"),
                                     &error, &trace));
    EXPECT_EQ(error, QStringLiteral("Input grid file is missing."));
    EXPECT_FALSE(QFileInfo::exists(marker));

    // cliWorks decides whether the fake gmt can fill, and fallback whether the command line may be
    // tried at all. Keeping them apart shows a case that fails although gmt would have worked.
    struct Case {
        const char* name;
        QString body;
        bool cliWorks;
        bool ok;
        QString error;
        QString traceLine;
        bool fallback;
    };
    const QString cliFailure = QStringLiteral("grdfill failed (spline: GMT CLI failed (2): cannot fill -As; nearest: "
                                              "GMT CLI failed (2): cannot fill -An)");
    // An error exit or a crash goes on to the command line. Exit 0 without a grid is final: that
    // row has a working gmt and still fails. The success script writes out.nc by its bare name, so
    // the worker must run in the output's folder.
    const QList<Case> cases = {
        {"stderr quoted", QStringLiteral("echo out; echo bad grid >&2; exit 4"), false, false,
         QStringLiteral("GMT worker failed (4): bad grid; CLI fallback failed: ") + cliFailure,
         QStringLiteral("worker=exit status=0 code=4 stderr=bad grid stdout=out"), true},
        {"stdout when stderr is empty", QStringLiteral("echo only out; exit 3"), false, false,
         QStringLiteral("GMT worker failed (3): only out; CLI fallback failed: ") + cliFailure,
         QStringLiteral("worker=exit status=0 code=3 stderr= stdout=only out"), true},
        {"crash falls back", QStringLiteral("kill -SEGV $$"), true, true, QString(), QStringLiteral("worker=crashed exit="),
         true},
        {"exit 0 without output", QStringLiteral("exit 0"), true, false,
         QStringLiteral("GMT worker did not produce an output grid."), QStringLiteral("worker=exit status=0 code=0"), false},
        {"success", QStringLiteral("echo grid > out.nc"), true, true, QString(),
         QStringLiteral("worker=success output=") + output, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A grid left by an earlier case would make a worker that wrote nothing look successful.
        QFile::remove(output);
        useFakeGmt({!c.cliWorks, {}, {}});
        worker(QStringLiteral("w%1.sh").arg(n++), c.body);
        EXPECT_EQ(runGmtGridOperation(input, output, QStringLiteral("grdmath-curvature"), &error, &trace), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(trace.contains(c.traceLine)) << trace.toStdString();
        // The line breaks on both sides match a whole trace line, not part of another.
        EXPECT_EQ(trace.contains(QStringLiteral("\npath=cli\n")), c.fallback) << trace.toStdString();
        // The launch's secrets never reach the trace.
        EXPECT_TRUE(trace.contains(QStringLiteral("--auth-payload <redacted> --auth-signature <redacted>")));
        EXPECT_FALSE(trace.contains(QStringLiteral("v1|")));
    }
}

// Global because a Qt message handler is a plain function pointer and cannot carry captured state.
QStringList g_messages;
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

TEST_F(GmtGridOperationTest, RealWorkerAcceptsItsLaunchAndRefusesAChangedOne)
{
    // The real tools are wanted here, so the fixture's PATH handling is put back to what the
    // process started with.
    qputenv("PATH", previousPath);
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    QString error, trace;
    ASSERT_TRUE(runGmtGridOperation(input, output, QStringLiteral("grdfft-vertical-derivative"), &error, &trace))
        << error.toStdString() << trace.toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("worker=success output=") + output));
    // Without this a fallback that worked would hide a worker that did not.
    EXPECT_FALSE(trace.contains(QStringLiteral("path=cli")));

    // A derivative does not see the survey's regional level, for either derivative.
    const QString lifted = writeTestGrid(work.path(), QStringLiteral("lifted.nc"), 56000.0f);
    for (const QString& method : {QStringLiteral("grdfft-vertical-derivative"), QStringLiteral("grdfft-second-vertical-derivative")}) {
        SCOPED_TRACE(method.toStdString());
        const QString plainOut = work.filePath(QStringLiteral("plain_") + method + QStringLiteral(".nc"));
        const QString liftedOut = work.filePath(QStringLiteral("lifted_") + method + QStringLiteral(".nc"));
        ASSERT_TRUE(runGmtGridOperation(input, plainOut, method, &error, &trace)) << error.toStdString();
        ASSERT_TRUE(runGmtGridOperation(lifted, liftedOut, method, &error, &trace)) << error.toStdString();
        const QList<float> a = readGrid(plainOut), b = readGrid(liftedOut);
        // Fails when the output could not be read; together with the next check it keeps the
        // indexing below in range.
        ASSERT_EQ(a.size(), 24 * 20);
        ASSERT_EQ(b.size(), a.size());
        float largest = 0, difference = 0;
        for (qsizetype i = 0; i < a.size(); ++i) {
            // The running maximum goes first on purpose: std::max returns its first argument
            // unless it is smaller, and a comparison with NaN is false, so a NaN cell is passed
            // over.
            largest = std::max(largest, std::abs(a[i]));
            difference = std::max(difference, std::abs(a[i] - b[i]));
        }
        // Two blank outputs would agree perfectly, so the derivative must first be shown to hold
        // something.
        EXPECT_GT(largest, 0.0f);
        EXPECT_LT(difference, largest * 0.01f);
    }

    // The same launch with its output name changed on the way: refused (11), noted, then done by GMT's CLI.
    const QString tamper = gmtfake::writeScript(
        scripts, QStringLiteral("tamper.sh"),
        QStringLiteral("for a in \"$@\"; do shift; [ \"$a\" = out.nc ] && a=other.nc; set -- \"$@\" \"$a\"; done\n"
                       "exec '%1' \"$@\"")
            .arg(QStringLiteral(TESSARON_GMT_WORKER)));
    processing::plangrid::setGmtWorkerProgramForTesting(tamper);
    const QString note = QStringLiteral("GMT worker refused the launch (11); using GMT's command line.");
    g_messages.clear();
    // From here until the old handler is back the checks are EXPECT, not ASSERT; an early return
    // would leave the collecting handler installed.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    // The second run shows that the trace gets its note every time, even though the program log
    // does not.
    for (int run = 0; run < 2; ++run) {
        QFile::remove(output);
        EXPECT_TRUE(runGmtGridOperation(input, output, QStringLiteral("grdmath-curvature"), &error, &trace))
            << error.toStdString();
        EXPECT_TRUE(trace.contains(QStringLiteral("worker=refused ") + note)) << trace.toStdString();
        EXPECT_TRUE(trace.contains(QStringLiteral("cli=success output=") + output));
    }
    qInstallMessageHandler(previous);
    // At most one, not exactly one: something earlier in the same process may already have used up
    // the single note.
    EXPECT_LE(g_messages.count(note), 1) << "the program log notes a refused launch once per process";
    // The refusal has to come before the worker writes to the changed name.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("other.nc"))));
}

TEST_F(GmtGridOperationTest, HungChildrenAreLimitedAndCancelled)
{
    // The limit ends a sleeper and its own children.
    const QString pidFile = scripts.filePath(QStringLiteral("pid"));
    // The script starts a 30 second sleep in the background, records its process id and waits.
    // Ending the script alone would leave that sleep running, which is what the id is for.
    const QString sleeper = gmtfake::writeScript(
        scripts, QStringLiteral("sleeper.sh"), QStringLiteral("sleep 30 & echo $! > '%1'; wait").arg(pidFile));
    QProcess process;
    process.setProgram(sleeper);
    QElapsedTimer clock;
    clock.start();
    // No cancel flag here, just a limit of 300 ms. Returning in under 3 s, far short of the 30,
    // shows that the limit took effect.
    const processing::plangrid::GmtChildOutcome limited = processing::plangrid::runGmtChildProcess(process, nullptr, 300);
    EXPECT_TRUE(limited.started);
    EXPECT_TRUE(limited.timedOut);
    EXPECT_LT(clock.elapsed(), 3000);
    const auto alive = [&] {
        const QStringList pid = readLines(pidFile);
        if (pid.isEmpty())
            return false;
        // A killed child nobody has reaped yet is a zombie: it no longer runs.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid.first()));
        // No entry under /proc means that the process is gone altogether.
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The state letter follows the command name, as in "42 (sleep) S", two characters after
        // the closing bracket. The last bracket is taken because the name may itself contain one.
        const qsizetype close = text.lastIndexOf(')');
        return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
    };
    // Signals arrive asynchronously: give the child a moment to go.
    const auto gone = [&] {
        // Polls up to 40 times with 50 ms between, so about 2 s at most.
        for (int i = 0; i < 40 && alive(); ++i)
            QThread::msleep(50);
        return !alive();
    };
    EXPECT_TRUE(gone()) << "the sleeper's child outlived it";

    // Cancel during the worker's wait ends it within 3 s; the event loop kept turning meanwhile.
    QFile::remove(pidFile);
    // The same script now plays the worker, and its sleep is tracked through a fresh pid file.
    processing::plangrid::setGmtWorkerProgramForTesting(sleeper);
    std::atomic_bool cancel{false};
    int ticks = 0;
    QTimer ticker;
    // Sets the flag at the third tick, after about 300 ms. The timer fires only if the operation
    // runs the event loop while it waits; otherwise the flag stays false and the time check below
    // fails.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 3)
            cancel = true;
    });
    ticker.start(100);
    clock.restart();
    QString error, trace;
    EXPECT_FALSE(runGmtGridOperation(input, output, QStringLiteral("grdmath-curvature"), &error, &trace, &cancel));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(error, QStringLiteral("Cancelled"));
    EXPECT_TRUE(trace.contains(QStringLiteral("worker=cancelled")));
    // Cancelling is final and must not start the command line as a second attempt.
    EXPECT_FALSE(trace.contains(QStringLiteral("path=cli")));
    EXPECT_TRUE(gone());
}

TEST(TransformLog, EntriesLineByLine)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.b.nc"));
    // Creates an empty source; the temporary QFile closes it at the end of the statement.
    QFile(source).open(QIODevice::WriteOnly);
    // The message is only blanks and so gets no line in the log, while the trace is wrapped in
    // begin and end markers.
    appendTransformLog(source, QStringLiteral("Sobel"), QStringLiteral("custom-convolution-sobel"), true, QStringLiteral("  "),
                       QStringLiteral("start=x\nend=y"), 1234);
    // A negative time means that it is unknown, so both elapsed lines are left out, and an empty
    // trace gets no markers.
    appendTransformLog(source, QStringLiteral("VD"), QStringLiteral("grdfft-vertical-derivative"), false,
                       QStringLiteral("it failed"), QString(), -1);
    // No such source file exists, so the call must not create a log beside it.
    appendTransformLog(dir.filePath(QStringLiteral("[vd] gone")), QStringLiteral("VD"), QStringLiteral("m"), true, {}, {}, 1);
    // Only the last suffix is replaced: a.b.nc becomes a.b.transform.log.
    EXPECT_EQ(transformLogPath(source), dir.filePath(QStringLiteral("a.b.transform.log")));
    QStringList lines = readLines(dir.filePath(QStringLiteral("a.b.transform.log")));
    // Timestamps differ from run to run, so they are reduced to a fixed letter before the
    // comparison.
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("timestamp_utc=")))
            line = QStringLiteral("timestamp_utc=T");
    // Entries follow in the order of the calls. Each has a short summary, a --- line and then the
    // details, where 1234 ms is repeated as 1.234 s.
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("status=ok | operation=Sobel | method=custom-convolution-sobel"),
                         QStringLiteral("elapsed_ms=1234"), QStringLiteral("---"), QStringLiteral("timestamp_utc=T"),
                         QStringLiteral("operation=Sobel"), QStringLiteral("method=custom-convolution-sobel"),
                         QStringLiteral("success=true"), QStringLiteral("elapsed_ms=1234"), QStringLiteral("elapsed_s=1.234"),
                         QStringLiteral("trace_begin"), QStringLiteral("start=x"), QStringLiteral("end=y"),
                         QStringLiteral("trace_end"),
                         QStringLiteral("status=error | operation=VD | method=grdfft-vertical-derivative"),
                         QStringLiteral("message=it failed"), QStringLiteral("---"), QStringLiteral("timestamp_utc=T"),
                         QStringLiteral("operation=VD"), QStringLiteral("method=grdfft-vertical-derivative"),
                         QStringLiteral("success=false"), QStringLiteral("message=it failed")}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no log for a source without a file";
}

}  // namespace
