/*
 * Runs the gridding calls end to end, with either the real worker or a shell script standing in
 * for it, and compares the returned values or error text. The fixture tests build a request from a
 * region and samples, then pass it to the surface or nearest neighbour call. A failure comes back
 * as text in the result's error, not as an exception. The worker path and TMPDIR are process-wide,
 * so the fixture sets them before each test and puts them back afterwards; tests sharing a process
 * must therefore run one at a time.
 */
#include "GmtWorkerFixture.h"

#include "processing/GmtGridding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace processing::plangrid;

// Derives the cell counts from the edges by rounding, so a quotient that lands just under a whole
// number does not lose a cell. Nothing is validated here: edges given in reverse, such as ymin 10
// and ymax 0 with cell 1, yield ny = -10, which the request checks rely on.
GridRegion region(double xmin, double xmax, double ymin, double ymax, double cell)
{
    GridRegion g;
    g.xmin = xmin;
    g.xmax = xmax;
    g.ymin = ymin;
    g.ymax = ymax;
    g.cellSize = cell;
    g.nx = int(std::lround((xmax - xmin) / cell));
    g.ny = int(std::lround((ymax - ymin) / cell));
    return g;
}

// A plane z = x + 2y sampled on a coarse lattice over the region.
GmtXyzGridRequest planeRequest(const GridRegion& g, double step)
{
    GmtXyzGridRequest r;
    r.region = g;
    // The 1e-9 slack keeps the far edge in despite accumulated rounding. A 200 by 100 region with
    // step 20 gives 11 x 6 = 66 samples, edges included.
    for (double y = g.ymin; y <= g.ymax + 1e-9; y += step) {
        for (double x = g.xmin; x <= g.xmax + 1e-9; x += step) {
            r.x.append(x);
            r.y.append(y);
            r.z.append(x + 2 * y);
        }
    }
    return r;
}

// Every call leaves the temporary folder as it found it.
class GmtGriddingTest : public ::testing::Test {
protected:
    // Points TMPDIR at an empty folder of the test's own, so that TearDown can see whatever a call
    // leaves there.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    }
    void TearDown() override
    {
        // Must run while tmp still exists, and lists hidden entries too, so a leftover dot file
        // also fails the test.
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << "temporary folders left behind";
        qputenv("TMPDIR", previousTmp);
        setGmtWorkerProgramForTesting(QString());
    }
    QTemporaryDir tmp;
    // Holds scripts and payload files apart from tmp, since anything a test wrote into tmp would
    // trip the emptiness check in TearDown.
    QTemporaryDir scripts;
    QByteArray previousTmp;
};

TEST_F(GmtGriddingTest, RealWorkerGridsAPlaneWithBothModules)
{
    const GridRegion g = region(1000, 1200, 5000, 5100, 10);
    const GmtXyzGridRequest request = planeRequest(g, 20);
    const GmtXyzGridResult surface = gridXyzWithSurface(request);
    ASSERT_TRUE(surface.error.isEmpty()) << surface.error.toStdString();
    // 20 x 10 = 200 values, stored row by row from the north with x rising along each row.
    ASSERT_EQ(surface.values.size(), g.nx * g.ny);
    // Row 0 is north: the cell centre (1005, 5095) and the last cell (1195, 5005).
    EXPECT_NEAR(surface.values[0], 1005 + 2 * 5095, 0.5);
    EXPECT_NEAR(surface.values.last(), 1195 + 2 * 5005, 0.5);

    const GmtXyzGridResult near = gridXyzWithNearestNeighbour(request, 30);
    ASSERT_TRUE(near.error.isEmpty()) << near.error.toStdString();
    ASSERT_EQ(near.values.size(), g.nx * g.ny);
    EXPECT_EQ(gridXyzWithNearestNeighbour(request, 0).error,
              QStringLiteral("Nearest neighbour requires a positive search radius."));

    // Three samples that are not on one line are the smallest accepted input; dropping the last of
    // each vector leaves two and must be refused.
    GmtXyzGridRequest three;
    three.region = g;
    three.x = {1010, 1190, 1100};
    three.y = {5010, 5010, 5090};
    three.z = {1, 2, 3};
    const GmtXyzGridResult small = gridXyzWithSurface(three);
    EXPECT_TRUE(small.error.isEmpty()) << small.error.toStdString();
    EXPECT_EQ(small.values.size(), g.nx * g.ny);
    three.x.removeLast();
    three.y.removeLast();
    three.z.removeLast();
    EXPECT_EQ(gridXyzWithSurface(three).error, QStringLiteral("At least three samples are required for gridding."));
}

TEST_F(GmtGriddingTest, RequestChecksComeBeforeAnyProcess)
{
    // Only two samples, so a region that passes its own checks goes on to fail the sample count.
    // The error text thus shows how far a request got.
    GmtXyzGridRequest r;
    r.x = {0, 1};
    r.y = {0, 1};
    r.z = {0, 1};
    struct Case {
        GridRegion region;
        const char* error;
    };
    GridRegion justFits = region(0, 1, 0, 1, 1);
    justFits.nx = 536870911;  // 2^29 - 1 cells pass the size check and meet the sample check
    GridRegion tooMany = justFits;
    tooMany.nx = 536870912;
    GridRegion nanEdge = region(0, 10, 0, 10, 1);
    // Set after region() has computed nx = 10, so the counts stay valid and only the infinite edge
    // can cause the refusal.
    nanEdge.xmax = INFINITY;
    const Case cases[] = {
        {GridRegion(), "Invalid grid specification."},
        {region(0, 10, 10, 0, 1), "Invalid grid specification."},
        {nanEdge, "Grid dimensions or coordinates are invalid."},
        {tooMany, "Grid dimensions or coordinates are invalid."},
        {justFits, "At least three samples are required for gridding."},
    };
    for (const Case& c : cases) {
        r.region = c.region;
        const GmtXyzGridResult result = gridXyzWithSurface(r);
        EXPECT_EQ(result.error, QLatin1String(c.error));
        EXPECT_TRUE(result.values.isEmpty());
        // The requested region is handed back even when the call fails.
        EXPECT_EQ(result.region.nx, c.region.nx);
    }
    r.region = region(0, 10, 0, 10, 1);
    // Now z has three entries against two in x and y; the appends below make all three vectors
    // equal, so later errors come from the directional settings.
    r.z.append(3);
    EXPECT_EQ(gridXyzWithSurface(r).error, QStringLiteral("XYZ vectors must have equal length."));
    r.x.append(2);
    r.y.append(2);
    r.directional = true;
    r.cellSizeX = 1;
    r.cellSizeY = 0;
    EXPECT_EQ(gridXyzWithSurface(r).error,
              QStringLiteral("Directional gridding requires positive finite cell sizes and a finite azimuth."));
    // Positive and finite, so it passes the previous check, but 10 units divided by 1e-7 is
    // already 1e8 rows.
    r.cellSizeY = 1e-7;
    EXPECT_EQ(gridXyzWithSurface(r).error, QStringLiteral("Directional gridding dimensions are too large."));

    setGmtWorkerProgramForTesting(tmp.filePath(QStringLiteral("missing-worker")));
    // Directional mode has to be off again, or the size refusal above would hide the missing
    // executable.
    r.directional = false;
    EXPECT_TRUE(gridXyzWithSurface(r).error.startsWith(QStringLiteral("GMT worker executable not found: ")));
}

// Works without the fixture, so it saves and restores its variable itself. Unset, zero, negative
// and non-numeric values give the default 900000; 5000 is raised to 30000, while 45000 is kept.
// The loop uses EXPECT rather than ASSERT so that a mismatch still reaches the restore.
TEST(GmtWorkerTimeout, EnvironmentTable)
{
    const QByteArray previous = qgetenv("TESSARON_GMT_WORKER_TIMEOUT_MS");
    const std::pair<const char*, int> cases[] = {
        {nullptr, 900000}, {"0", 900000}, {"-1", 900000}, {"abc", 900000}, {"5000", 30000}, {"45000", 45000}};
    for (const auto& [value, expected] : cases) {
        if (value)
            qputenv("TESSARON_GMT_WORKER_TIMEOUT_MS", value);
        else
            qunsetenv("TESSARON_GMT_WORKER_TIMEOUT_MS");
        EXPECT_EQ(gmtWorkerTimeoutMs(), expected) << (value ? value : "unset");
    }
    // A null array means the variable was unset, which differs from set but empty, so it is
    // removed again rather than set to nothing.
    if (previous.isNull())
        qunsetenv("TESSARON_GMT_WORKER_TIMEOUT_MS");
    else
        qputenv("TESSARON_GMT_WORKER_TIMEOUT_MS", previous);
}

TEST_F(GmtGriddingTest, DirectionalAzimuthsActModulo360)
{
    const GridRegion g = region(0, 200, 0, 200, 10);
    GmtXyzGridRequest r = planeRequest(g, 20);
    r.directional = true;
    r.cellSizeX = 10;
    r.cellSizeY = 5;
    QList<float> byAzimuth[3];
    // 360 must match 0 exactly, value for value; 370 stands for a turn of 10 degrees.
    const double azimuths[] = {0, 360, 370};
    for (int k = 0; k < 3; ++k) {
        r.azimuthDegrees = azimuths[k];
        const GmtXyzGridResult result = gridXyzWithSurface(r);
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        ASSERT_EQ(result.values.size(), g.nx * g.ny);
        byAzimuth[k] = result.values;
    }
    // NaN never equals itself, so this also fails if either grid contains one.
    EXPECT_EQ(byAzimuth[0], byAzimuth[1]);
    // Rotated by 10 degrees the resampled plane still holds its values in the middle.
    const qsizetype middle = qsizetype(g.ny / 2) * g.nx + g.nx / 2;  // centre (105, 95)
    // The rotated grid gets the wider tolerance, 2.0 against 1.0 for the unrotated one.
    EXPECT_NEAR(byAzimuth[2][middle], 105 + 2 * 95, 2.0);
    EXPECT_NEAR(byAzimuth[0][middle], 105 + 2 * 95, 1.0);
}

TEST_F(GmtGriddingTest, WorkerFailuresAndPayloadChecks)
{
    const GridRegion g = region(0, 100, 0, 100, 1);  // 100 x 100
    GmtXyzGridRequest r = planeRequest(g, 50);
    struct Case {
        QString body;
        QString error;
    };
    // Header and data agree on 99 x 100, so only the comparison with the requested 100 x 100 can
    // fail.
    const QString wrongSize = gmtfake::writePayloadFile(scripts, QStringLiteral("wrong.bin"),
                                                        gmtfake::payload(99, 100, QList<float>(9900, 1.0f)));
    // The header is right, but the data stops one byte short of 10000 x 4 = 40000.
    const QString shortValues = gmtfake::writePayloadFile(
        scripts, QStringLiteral("short.bin"), gmtfake::payload(100, 100, QList<float>(10000, 1.0f), 39999));
    // Twelve bytes, as long as the three four-byte header fields, so the content is at fault and
    // not the length.
    const QString badMagic = gmtfake::writePayloadFile(scripts, QStringLiteral("magic.bin"), QByteArray("XXXXYYYYZZZZ"));
    // Standard error wins over standard output when both have text, and the chosen text is
    // trimmed. A worker that exits with 0 but writes no file must still be reported as a failure.
    const Case cases[] = {
        {QStringLiteral("echo 'on stdout' ; echo ' the reason ' >&2; exit 4"), QStringLiteral("GMT worker failed (4): the reason")},
        {QStringLiteral("echo ' only stdout '; exit 3"), QStringLiteral("GMT worker failed (3): only stdout")},
        {QStringLiteral("cp '%1' \"$out\"").arg(wrongSize),
         QStringLiteral("GMT returned 99 x 100 cells; expected a pixel-registered 100 x 100 grid.")},
        {QStringLiteral("cp '%1' \"$out\"").arg(shortValues), QStringLiteral("Incomplete payload returned by GMT worker process.")},
        {QStringLiteral("cp '%1' \"$out\"").arg(badMagic), QStringLiteral("Invalid payload returned by GMT worker process.")},
        {QStringLiteral("exit 0"), QStringLiteral("Failed to read GMT worker payload: ")},
        {QStringLiteral("kill -9 $$"), QStringLiteral("GMT worker failed (")},
    };
    int n = 0;
    for (const Case& c : cases) {
        setGmtWorkerProgramForTesting(gmtfake::writeScript(scripts, QStringLiteral("w%1.sh").arg(n++), c.body));
        const GmtXyzGridResult result = gridXyzWithSurface(r);
        // Compares only the beginning, because some messages continue with details the table
        // leaves open, such as the number after the killed worker.
        EXPECT_TRUE(result.error.startsWith(c.error)) << result.error.toStdString() << " / " << c.error.toStdString();
        EXPECT_TRUE(result.values.isEmpty());
    }
}

// The shell loop walks a list expanded once at its start, so changing the arguments inside it is
// harmless. Each pass appends one argument and shifts one off the front, which leaves the original
// order with just the value after --auth-signature replaced. The final exec lets the real worker's
// exit code 11 and message reach the launcher directly.
TEST_F(GmtGriddingTest, RealWorkerRefusesATamperedSignature)
{
    // The wrapper hands the real worker every argument but a signature of zeros.
    const QString wrapper = gmtfake::writeScript(
        scripts, QStringLiteral("tamper.sh"),
        QStringLiteral("args=\"\"\nfor a in \"$@\"; do\n"
                       "  if [ \"$skip\" = 1 ]; then set -- \"$@\" 0000000000000000000000000000000000000000000000000000000000000000; skip=0;\n"
                       "  else set -- \"$@\" \"$a\"; fi\n"
                       "  [ \"$a\" = \"--auth-signature\" ] && skip=1\n"
                       "  shift\ndone\nexec '%1' \"$@\"")
            .arg(QStringLiteral(TESSARON_GMT_WORKER)));
    setGmtWorkerProgramForTesting(wrapper);
    const GmtXyzGridResult result = gridXyzWithSurface(planeRequest(region(0, 100, 0, 100, 10), 25));
    EXPECT_EQ(result.error, QStringLiteral("GMT worker failed (11): Worker authentication signature mismatch."));
}

TEST_F(GmtGriddingTest, NanSpreadsOnlyWhereItCarriesWeight)
{
    // Azimuth 0 with the region's cell puts every resampled cell exactly on a worker cell, so a
    // NaN worker cell reaches exactly one output cell.
    const GridRegion g = region(0, 100, 0, 100, 10);
    GmtXyzGridRequest r = planeRequest(g, 50);
    r.directional = true;
    r.cellSizeX = 10;
    r.cellSizeY = 10;
    r.azimuthDegrees = 0;
    // Worker grid: u from -60 to 60 (12 columns), v likewise (12 rows).
    const int nu = 12, nv = 12;
    QList<float> values(nu * nv);
    // Each value is its own index, so an output value tells which worker cell it came from.
    for (int i = 0; i < values.size(); ++i)
        values[i] = float(i);
    values[3 * nu + 4] = NAN;  // row 3 (v centre 25), column 4 (u centre -15)
    const QString file = gmtfake::writePayloadFile(scripts, QStringLiteral("nan.bin"), gmtfake::payload(nu, nv, values));
    setGmtWorkerProgramForTesting(gmtfake::copyingWorker(scripts, file));
    const GmtXyzGridResult result = gridXyzWithSurface(r);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    int nanCount = 0;
    for (float v : result.values)
        nanCount += std::isnan(v) ? 1 : 0;
    // Multiplying NaN by a zero weight still gives NaN, so a resampler that summed such neighbours
    // would mark more than one cell.
    EXPECT_EQ(nanCount, 1);
    // Output cell (row 2, column 3) has centre (35, 75): u = -15, v = 25.
    EXPECT_TRUE(std::isnan(result.values[2 * g.nx + 3]));
    // The worker grid has one extra cell on each side, so output cell (0, 0) lies on worker cell
    // (1, 1), whose value is 12 + 1 = 13.
    EXPECT_FLOAT_EQ(result.values[0], float(1 * nu + 1));
}

// The samples go out as one line each, in request order, with 12 decimals; a survey's worth
// spans many chunks of the parallel formatting, the rotated frame included.
TEST_F(GmtGriddingTest, SamplesReachTheWorkerAsTextInTheirOrder)
{
    const GridRegion g = region(0, 100, 0, 100, 1);
    GmtXyzGridRequest r;
    r.region = g;
    const int n = 300001;
    // x runs from -12.5 to 287.5, well past the region's 0 to 100, and every seventh z is -99999;
    // all of these samples must still reach the worker unchanged in number and order.
    for (int i = 0; i < n; ++i) {
        r.x.append(i * 0.001 - 12.5);
        r.y.append(100.0 - i * 1e-4);
        r.z.append(i % 7 == 0 ? -99999.0 : std::sin(i) * 1e3);
    }
    const QString copy = scripts.filePath(QStringLiteral("seen.xyz"));
    // Copies the file named after --xyz, then exits with 4, so the call ends there and no payload
    // is needed.
    setGmtWorkerProgramForTesting(gmtfake::writeScript(
        scripts, QStringLiteral("copy.sh"),
        QStringLiteral("prev=\"\"; for a in \"$@\"; do [ \"$prev\" = \"--xyz\" ] && cp \"$a\" '%1'; prev=\"$a\"; done; exit 4")
            .arg(copy)));
    for (const bool directional : {false, true}) {
        r.directional = directional;
        r.cellSizeX = 2;
        r.cellSizeY = 3;
        r.azimuthDegrees = 30;
        // Without this, a copy left by the first pass could pass for the output of the second.
        QFile::remove(copy);
        EXPECT_TRUE(gridXyzWithSurface(r).error.startsWith(QStringLiteral("GMT worker failed (4)")));
        QFile seen(copy);
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = seen.readAll().split('\n');
        // Splitting after a final newline yields one empty piece beyond the n lines.
        ASSERT_EQ(lines.size(), n + 1);  // the last line ends too
        EXPECT_TRUE(lines.last().isEmpty());
        const double c = std::cos(30 * M_PI / 180), s = std::sin(30 * M_PI / 180);
        for (int i = 0; i < n; ++i) {
            double x = r.x[i], y = r.y[i];
            if (directional) {
                // Rotates about the region's centre (50, 50), with the second axis pointing 30
                // degrees clockwise from north. The first sample (-12.5, 100) has offsets -62.5
                // and 50 and becomes about (-79.127, 12.051).
                const double dx = x - 50, dy = y - 50;
                x = dx * c - dy * s;
                y = dy * c + dx * s;
            }
            const QString expected = QStringLiteral("%1 %2 %3").arg(QString::number(x, 'f', 12),
                                                                     QString::number(y, 'f', 12),
                                                                     QString::number(r.z[i], 'f', 12));
            // The match is byte for byte at 12 decimals, so rearranging the arithmetic above can
            // change a last digit and fail the test.
            if (lines[i] != expected.toLatin1()) {
                ADD_FAILURE() << "line " << i << ": " << lines[i].toStdString() << " / " << expected.toStdString();
                // Stops at the first wrong line to avoid hundreds of thousands of failures; the
                // other mode is still checked.
                break;
            }
        }
    }
}

}  // namespace
