// Runs the real TessaronGmtWorker program the way the window programs start it.
#include "worker/GmtWorkerSignature.h"
#include "worker/WorkerOptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <sys/stat.h>
#include <vector>

using namespace worker;

namespace {

struct WorkerRun {
    int exitCode = -1;
    bool crashed = true;
    QString standardError;
    QString standardOutput;
};

WorkerRun runProgram(const QString& program, const QStringList& arguments, const QString& workingFolder = {},
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    WorkerRun run;
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        run.standardError = process.errorString();
        return run;
    }
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

WorkerRun runWorker(const QStringList& arguments)
{
    return runProgram(QStringLiteral(TESSARON_BINARY_DIR "/bin/TessaronGmtWorker"), arguments);
}

// The launcher's side, as Tessaron, Tilvane and Quorrel do it: the job's options, signed by the
// shared helper, handed to the program as an argument vector.
WorkerRun launchSigned(const QStringList& job)
{
    return runWorker(signGmtWorkerArguments(job));
}

// A launch whose payload the test chooses, signed with the shared helper (or not).
WorkerRun launchWithPayload(const QStringList& job, const QString& payload, const QString& signature)
{
    return runWorker(job + QStringList{"--auth-payload", payload, "--auth-signature", signature});
}

QString payloadExpiringIn(qint64 ms)
{
    return QStringLiteral("v1|4242|%1|99").arg(QDateTime::currentMSecsSinceEpoch() + ms);
}

struct Point {
    double x, y;
};

std::vector<Point> syntheticPoints(const QString& path, int count, double maxX, double maxY)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> ux(0, maxX), uy(0, 50);
    std::vector<Point> points;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("x y z\n");
    for (int i = 0; i < count; ++i) {
        const double x = ux(random), y = uy(random) * maxY / 50;
        const double z = std::sin(x / 17) * 20 + y * 0.3;
        points.push_back({x, y});
        file.write(QString("%1 %2 %3\n").arg(x, 0, 'f', 12).arg(y, 0, 'f', 12).arg(z, 0, 'f', 12).toLatin1());
    }
    return points;
}

double cross(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise convex hull (monotone chain).
std::vector<Point> convexHull(std::vector<Point> p)
{
    std::sort(p.begin(), p.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Point> hull(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            --k;
        hull[k++] = p[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

bool insideHull(const std::vector<Point>& hull, Point q)
{
    for (std::size_t i = 0; i < hull.size(); ++i)
        if (cross(hull[i], hull[(i + 1) % hull.size()], q) <= 0)
            return false;
    return true;
}

struct Payload {
    QByteArray bytes;
    int columns = 0;
    int rows = 0;
    std::vector<float> values;
};

Payload readPayload(const QString& path)
{
    Payload payload;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return payload;
    payload.bytes = file.readAll();
    if (payload.bytes.size() < 12)
        return payload;
    const auto be32 = [&](int at) {
        const auto* b = reinterpret_cast<const unsigned char*>(payload.bytes.constData() + at);
        return qint32((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
    };
    payload.columns = be32(4);
    payload.rows = be32(8);
    const qsizetype count = (payload.bytes.size() - 12) / 4;
    payload.values.resize(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(payload.bytes.constData() + 12 + 4 * i);
        const quint32 bits = quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
        std::memcpy(&payload.values[std::size_t(i)], &bits, 4);
    }
    return payload;
}

QStringList xyzJob(const QString& method, const QString& xyz, const QString& workDir, const QString& extra = {})
{
    QStringList job{"--method", method, "--xmin", "0.000000000000", "--xmax", "100.000000000000",
                    "--ymin", "0.000000000000", "--ymax", "50.000000000000", "--cell", "10.000000000000",
                    "--xyz", xyz, "--out", workDir + "/grid_payload.bin", "--workdir", workDir};
    if (!extra.isEmpty())
        job << "--extra" << extra;
    return job;
}

}  // namespace

TEST(WorkerProgram, NoArgumentsAsksForTheMethod)
{
    const WorkerRun run = runWorker({});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError, "Missing --method argument.\n");
    EXPECT_EQ(run.standardOutput, "");
}

TEST(WorkerProgram, HelpAndVersionAnswerWithoutAJob)
{
    for (const QString& flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const WorkerRun run = runWorker({flag});
        EXPECT_FALSE(run.crashed) << flag.toStdString();
        EXPECT_EQ(run.exitCode, 0) << flag.toStdString();
        EXPECT_EQ(run.standardOutput, workerUsageText()) << flag.toStdString();
        EXPECT_TRUE(run.standardOutput.contains("--grid-input")) << flag.toStdString();
        EXPECT_EQ(run.standardError, "") << flag.toStdString();
    }
    const WorkerRun version = runWorker({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(QRegularExpression("^TessaronGmtWorker \\d+\\.\\d+\\.\\d+\n$").match(version.standardOutput).hasMatch())
        << version.standardOutput.toStdString();
    EXPECT_EQ(version.standardError, "");

    // A job value that happens to read "--help" is still a job, refused for what it lacks.
    const WorkerRun job = runWorker({"--method", "surface", "--extra", "--help"});
    EXPECT_EQ(job.exitCode, 2);
    EXPECT_EQ(job.standardError, "Missing --workdir argument.\n");
}

TEST(WorkerProgram, RefusedLaunchesLeaveNoWorkFolder)
{
    QTemporaryDir base;
    const QString workDir = base.filePath("job/nested");
    const QStringList job = xyzJob("surface", base.filePath("points.xyz"), workDir, "-T0");
    const QString fresh = payloadExpiringIn(60000);
    const QString expired = payloadExpiringIn(-1);
    const QString malformed = QStringLiteral("v1|0|%1|1").arg(QDateTime::currentMSecsSinceEpoch() + 60000);

    struct Case {
        const char* name;
        WorkerRun run;
        const char* message;
    };
    const Case cases[] = {
        {"wrong signature", launchWithPayload(job, fresh, QString(64, 'e')), "Worker authentication signature mismatch."},
        {"wrong key", launchWithPayload(job, fresh, computeGmtWorkerSignature(fresh, job, "not the key")),
         "Worker authentication signature mismatch."},
        {"expired", launchWithPayload(job, expired, computeGmtWorkerSignature(expired, job)),
         "Worker authentication payload expired."},
        {"malformed", launchWithPayload(job, malformed, computeGmtWorkerSignature(malformed, job)),
         "Worker authentication payload invalid."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.run.crashed) << c.name;
        EXPECT_EQ(c.run.exitCode, 11) << c.name;
        EXPECT_EQ(c.run.standardError, QString::fromLatin1(c.message) + "\n") << c.name;
        EXPECT_FALSE(QFileInfo::exists(base.filePath("job"))) << c.name;
    }
}

TEST(WorkerProgram, ASignatureStartsOnlyTheJobItWasMadeFor)
{
    QTemporaryDir base;
    syntheticPoints(base.filePath("points.xyz"), 50, 100, 50);
    const QString workDir = base.filePath("job");
    const QStringList job = xyzJob("surface", base.filePath("points.xyz"), workDir, "-T0");
    const QStringList signedJob = signGmtWorkerArguments(job);

    const auto replaced = [&](const QString& option, const QString& value) {
        QStringList arguments = signedJob;
        arguments[arguments.indexOf(option) + 1] = value;
        return arguments;
    };
    const QList<QStringList> others{
        replaced("--method", "nearneighbor"),
        replaced("--extra", "-T0 -Lu100"),
        replaced("--xmax", "1000.000000000000"),
        replaced("--out", base.filePath("elsewhere.bin")),
        replaced("--workdir", base.filePath("other")),
        replaced("--xyz", "/etc/passwd"),
        QStringList(signedJob) << "--prefilter-block" << "5",
        QStringList(signedJob) << "--grid-input" << "in.nc" << "--grid-output" << "out.nc",
    };
    for (const QStringList& arguments : others) {
        const WorkerRun run = runWorker(arguments);
        EXPECT_EQ(run.exitCode, 11) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.standardError, "Worker authentication signature mismatch.\n");
    }
    EXPECT_FALSE(QFileInfo::exists(workDir));
    EXPECT_FALSE(QFileInfo::exists(base.filePath("other")));

    const WorkerRun run = runWorker(signedJob);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(workDir + "/grid_payload.bin"));
}

TEST(WorkerProgram, ConfiguredLaunchKeyIsTheOneThatCounts)
{
    // The worker reads the application settings of its own environment: here the test's private
    // configuration folder.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(folder.isEmpty());
    const QString ini = folder + "/Vantrel/Tessaron/defaults.ini";
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue("gmtWorker/launchKey", "per-site key");
    }
    QTemporaryDir base;
    syntheticPoints(base.filePath("points.xyz"), 50, 100, 50);
    const QStringList job = xyzJob("surface", base.filePath("points.xyz"), base.filePath("job"), "-T0");
    const QString payload = payloadExpiringIn(60000);

    const WorkerRun builtIn = launchWithPayload(job, payload, computeGmtWorkerSignature(payload, job, builtInGmtWorkerLaunchKey()));
    EXPECT_EQ(builtIn.exitCode, 11);
    const WorkerRun configured = launchWithPayload(job, payload, computeGmtWorkerSignature(payload, job, "per-site key"));
    EXPECT_EQ(configured.exitCode, 0) << configured.standardError.toStdString();
    QFile::remove(ini);
}

TEST(WorkerProgram, GridsTwoHundredPointsIntoTheRequestedCells)
{
    QTemporaryDir base;
    const std::vector<Point> points = syntheticPoints(base.filePath("points.xyz"), 200, 100, 50);
    const std::vector<Point> hull = convexHull(points);

    struct Case {
        const char* method;
        const char* extra;
        const char* prefilter;
    };
    for (const Case& c : {Case{"surface", "-T0", nullptr}, Case{"nearneighbor", "-S20.0000000000 -N4", nullptr},
                          Case{"surface", "-T0", "5"}}) {
        const QString workDir = base.filePath(QString("job-%1-%2").arg(c.method).arg(c.prefilter ? 1 : 0));
        QStringList job = xyzJob(c.method, base.filePath("points.xyz"), workDir, c.extra);
        if (c.prefilter)
            job << "--prefilter-block" << c.prefilter;
        const WorkerRun run = launchSigned(job);
        ASSERT_EQ(run.exitCode, 0) << c.method << ": " << run.standardError.toStdString();
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(run.standardOutput, "");

        const Payload payload = readPayload(workDir + "/grid_payload.bin");
        ASSERT_EQ(payload.bytes.size(), 12 + 4 * 10 * 5) << c.method;
        EXPECT_EQ(payload.bytes.left(4), "QIGR");
        ASSERT_EQ(payload.columns, 10);
        ASSERT_EQ(payload.rows, 5);
        int inside = 0;
        for (int r = 0; r < 5; ++r) {
            for (int col = 0; col < 10; ++col) {
                const Point node{5 + 10.0 * col, 45 - 10.0 * r};  // row 0 is the northern row
                if (!insideHull(hull, node))
                    continue;
                ++inside;
                const float value = payload.values[std::size_t(r * 10 + col)];
                EXPECT_TRUE(std::isfinite(value)) << c.method << " r" << r << " c" << col;
            }
        }
        EXPECT_GT(inside, 30);
        // North-up and west-to-east: the trend in y shows in the rows.
        if (QByteArray(c.method) == "surface") {
            EXPECT_GT(payload.values[2], payload.values[4 * 10 + 2]);
        }

        // Only the payload (and the launcher's own files) is left behind.
        const QStringList left = QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList{"grid_payload.bin"}) << left.join(' ').toStdString();
    }
}

TEST(WorkerProgram, EmptyNodesArriveAsNaN)
{
    QTemporaryDir base;
    syntheticPoints(base.filePath("west.xyz"), 200, 40, 50);  // nothing east of x = 40
    const QString workDir = base.filePath("job");
    const WorkerRun run = launchSigned(xyzJob("nearneighbor", base.filePath("west.xyz"), workDir, "-S8 -N4"));
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const Payload payload = readPayload(workDir + "/grid_payload.bin");
    ASSERT_EQ(payload.values.size(), 50u);
    for (int r = 0; r < 5; ++r) {
        EXPECT_TRUE(std::isnan(payload.values[std::size_t(r * 10 + 9)]));
        EXPECT_TRUE(std::isfinite(payload.values[std::size_t(r * 10 + 1)]));
    }
}

TEST(WorkerProgram, XyzFailuresLeaveNoPayload)
{
    QTemporaryDir base;
    QFile two(base.filePath("two.xyz"));
    ASSERT_TRUE(two.open(QIODevice::WriteOnly));
    two.write("x y z\n1 2 3\n4 5 6\n");
    two.close();
    syntheticPoints(base.filePath("points.xyz"), 50, 100, 50);
    // A FIFO would hold the worker until a writer came.
    ASSERT_EQ(::mkfifo(QFile::encodeName(base.filePath("pipe.xyz")).constData(), 0600), 0);

    struct Case {
        QStringList job;
        int exitCode;
        QString message;
    };
    const QString workDir = base.filePath("job");
    const Case cases[] = {
        {xyzJob("surface", base.filePath("two.xyz"), workDir), 2, "XYZ input must contain at least 3 valid samples.\n"},
        {xyzJob("surface", base.filePath("none.xyz"), workDir), 2, "Failed to read XYZ file: "},
        {xyzJob("surface", base.filePath("pipe.xyz"), workDir), 2, "Failed to read XYZ file: not a regular file\n"},
        {xyzJob("nosuchmodule", base.filePath("points.xyz"), workDir), 4, ""},
        {xyzJob("surface", base.filePath("points.xyz"), workDir, "-Qbogus"), 4, ""},
    };
    for (const Case& c : cases) {
        const WorkerRun run = launchSigned(c.job);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.startsWith(c.message)) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.endsWith("\n"));
        EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(workDir + "/grid_payload.bin"));
        EXPECT_EQ(QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    }
}

class GridOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString gmt = QStandardPaths::findExecutable("gmt");
        if (gmt.isEmpty())
            GTEST_SKIP() << "the gmt command line is not installed";
        ASSERT_TRUE(work.isValid());
        const WorkerRun made = runProgram(gmt, {"grdmath", "-R0/100/0/50", "-I1", "X", "Y", "MUL", "=", "in.nc"}, work.path());
        ASSERT_EQ(made.exitCode, 0) << made.standardError.toStdString();
        QFile::remove(work.filePath("gmt.history"));  // the command line's, not the worker's
        GDALAllRegister();
    }

    QStringList job(const QString& method, const QString& input, const QString& output) const
    {
        return {"--method", method, "--grid-input", input, "--grid-output", output, "--workdir", work.path()};
    }

    // Width and height as GDAL reads them, or (0, 0).
    std::pair<int, int> gridSize(const QString& name, std::vector<float>* values = nullptr) const
    {
        GDALDatasetH dataset = GDALOpen(QFile::encodeName(work.filePath(name)).constData(), GA_ReadOnly);
        if (!dataset)
            return {0, 0};
        const int width = GDALGetRasterXSize(dataset);
        const int height = GDALGetRasterYSize(dataset);
        if (values) {
            values->resize(std::size_t(width) * std::size_t(height));
            if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, width, height, values->data(), width,
                             height, GDT_Float32, 0, 0) != CE_None)
                values->clear();
        }
        GDALClose(dataset);
        return {width, height};
    }

    QStringList prefilledGrids() const { return QDir(work.path()).entryList({"tessaron_prefilled_*.nc"}); }

    QTemporaryDir work;
};

TEST_F(GridOperations, EveryOperationWritesAGridOfTheInputSize)
{
    const char* methods[] = {"grdfft-vertical-derivative", "grdfft-second-vertical-derivative", "grdmath-edge-detect",
                             "grdmath-total-horizontal-gradient", "grdmath-curvature", "GRDMATH-CURVATURE"};
    int index = 0;
    for (const char* method : methods) {
        const QString output = QString("out%1.nc").arg(index++);
        const WorkerRun run = launchSigned(job(method, "in.nc", output));
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 0) << method << ": " << run.standardError.toStdString();
        EXPECT_EQ(run.standardError, "");
        std::vector<float> values;
        EXPECT_EQ(gridSize(output, &values), std::make_pair(101, 51)) << method;
        ASSERT_FALSE(values.empty());
        EXPECT_TRUE(std::isfinite(values[values.size() / 2])) << method;
    }
    // The second derivative is not the first one again.
    std::vector<float> first, second;
    gridSize("out0.nc", &first);
    gridSize("out1.nc", &second);
    ASSERT_EQ(first.size(), second.size());
    double difference = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        difference += std::fabs(double(first[i]) - double(second[i]));
    EXPECT_GT(difference, 1e-6);

    // GMT's private files went with the job: only grids are left in the work folder.
    for (const QString& name : QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(name.endsWith(".nc")) << name.toStdString();
}

TEST_F(GridOperations, NamesAreSingleArgumentsWhateverTheyLookLike)
{
    ASSERT_TRUE(QFile::copy(work.filePath("in.nc"), work.filePath("-in put @x.nc")));
    for (const char* output : {"-out put.nc", "ADD", "@out.nc"}) {
        const WorkerRun run = launchSigned(job("grdmath-total-horizontal-gradient", "-in put @x.nc", output));
        EXPECT_EQ(run.exitCode, 0) << output << ": " << run.standardError.toStdString();
        EXPECT_EQ(gridSize(output), std::make_pair(101, 51)) << output;
    }
}

TEST_F(GridOperations, UnknownMethodFailsAfterTheFill)
{
    const WorkerRun run = launchSigned(job("grdfft-sideways", "in.nc", "out.nc"));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.standardError, "Unsupported grid operation method: grdfft-sideways\n");
    EXPECT_EQ(prefilledGrids().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(work.filePath("out.nc")));
}

TEST_F(GridOperations, InputMustBeAFileInTheWorkFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::copy(work.filePath("in.nc"), outside.filePath("in.nc")));
    ASSERT_TRUE(QDir(work.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::copy(work.filePath("in.nc"), work.filePath("sub/in.nc")));
    for (const QString& input : {outside.filePath("in.nc"), QString("sub/in.nc"), QString("../in.nc")}) {
        const WorkerRun run = launchSigned(job("grdmath-curvature", input, "out.nc"));
        EXPECT_EQ(run.exitCode, 2) << input.toStdString();
        EXPECT_EQ(run.standardError,
                  "Grid input and output must be file names inside the work folder, without a folder part: " + input + "\n");
    }
    const WorkerRun badOutput = launchSigned(job("grdmath-curvature", "in.nc", outside.filePath("out.nc")));
    EXPECT_EQ(badOutput.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("out.nc")));

    const WorkerRun missing = launchSigned(job("grdmath-curvature", "absent.nc", "out.nc"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.standardError, "Grid input file does not exist: absent.nc\n");
    const WorkerRun folder = launchSigned(job("grdmath-curvature", "sub", "out.nc"));
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_EQ(folder.standardError, "Grid input file does not exist: sub\n");
    EXPECT_TRUE(prefilledGrids().isEmpty());
}

TEST_F(GridOperations, UnreadableInputReportsBothFillErrors)
{
    QFile junk(work.filePath("junk.nc"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a grid at all\n");
    junk.close();
    const WorkerRun run = launchSigned(job("grdmath-curvature", "junk.nc", "out.nc"));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.standardError.startsWith("grdfill failed (spline: ")) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("; nearest: "));
    // GMT's own reason, on the one line of the report.
    EXPECT_TRUE(run.standardError.contains("Not a supported grid format")) << run.standardError.toStdString();
    EXPECT_EQ(run.standardError.count('\n'), 1);
    EXPECT_FALSE(QFileInfo::exists(work.filePath("out.nc")));
}

TEST(WorkerProgram, WorkFolderIsCreatedWithItsParentsOrReported)
{
    QTemporaryDir base;
    syntheticPoints(base.filePath("points.xyz"), 50, 100, 50);
    // Relative names are taken in the new work folder.
    QStringList job = xyzJob("surface", base.filePath("points.xyz"), base.filePath("a/b/c"), "-T0");
    job[job.indexOf("--out") + 1] = "result.bin";
    const WorkerRun made = launchSigned(job);
    EXPECT_EQ(made.exitCode, 0) << made.standardError.toStdString();
    EXPECT_TRUE(QFileInfo(base.filePath("a/b/c/result.bin")).isFile());

    QFile blocker(base.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString impossible = base.filePath("file/job");
    const WorkerRun refused = launchSigned(xyzJob("surface", base.filePath("points.xyz"), impossible, "-T0"));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.standardError, "Failed to create work directory: " + impossible + "\n");
}

TEST(WorkerProgram, GmtFilesStayInThePrivateFolderOfTheJob)
{
    // Folders a launcher's environment may name are left alone: GMT gets its own per job.
    QTemporaryDir base;
    syntheticPoints(base.filePath("points.xyz"), 200, 100, 50);
    ASSERT_TRUE(QDir(base.path()).mkdir("inherited"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GMT_USERDIR", base.filePath("inherited"));
    environment.insert("GMT_TMPDIR", base.filePath("inherited"));
    const QString workDir = base.filePath("job");
    const WorkerRun run = runProgram(QStringLiteral(TESSARON_BINARY_DIR "/bin/TessaronGmtWorker"),
                                     signGmtWorkerArguments(xyzJob("surface", base.filePath("points.xyz"), workDir, "-T0")
                                                            << "--prefilter-block" << "5"),
                                     {}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(QDir(base.filePath("inherited")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"grid_payload.bin"});
}

TEST(WorkerProgram, RowSpacingOfItsOwn)
{
    QTemporaryDir base;
    syntheticPoints(base.filePath("points.xyz"), 200, 100, 50);
    const QString workDir = base.filePath("job");
    const WorkerRun run = launchSigned(xyzJob("surface", base.filePath("points.xyz"), workDir, "-T0")
                                       << "--celly" << "5.000000000000");
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const Payload payload = readPayload(workDir + "/grid_payload.bin");
    EXPECT_EQ(payload.columns, 10);
    EXPECT_EQ(payload.rows, 10);
    EXPECT_EQ(payload.bytes.size(), 12 + 4 * 10 * 10);
}
