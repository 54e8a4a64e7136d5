/*
 * Runs plan grid exports from input to written files and checks the results, the hook calls and
 * the grids. A Fixture holds the samples and the run's input, a Recorder notes what the hooks
 * report, and the GMT worker is either the real program or a script that copies a ready grid,
 * sleeps, leaves a mark or fails. A channel is prepared, gridded, masked with the survey footprint
 * and written, and a failed one names its stage in its details. The worker program is set outside
 * the input, so it has to be set before each test and reset afterwards.
 */
#include "GmtWorkerFixture.h"

#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "grid/GridGdal.h"
#include "processing/PlanFields.h"
#include "processing/PlanGridExportRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <gdal.h>
#include <gdal_utils.h>

#include <cmath>
#include <ctime>

namespace {

using namespace processing::plangrid;

// Counts the time the calling thread itself spends on the processor. A thread that sleeps or
// blocks adds next to nothing, so the ratio to the elapsed time tells a real wait from a polling
// loop.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A 20 × 20 lattice of samples, 10 m apart, with a plane and a few special channels.
struct Fixture {
    core::ProjectDataset dataset;
    PlanMapSampleSet samples;
    PlanGridExportRunnerInput input;
    QTemporaryDir out;

    explicit Fixture(const QStringList& channels)
    {
        const int n = 20;
        QList<double> plane, allNull, nearNull, holes;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                // Row i is survey line i. Samples run from 1000 to 1190 in x and from 5000 to 5190
                // in y.
                const QPointF p(1000 + j * 10.0, 5000 + i * 10.0);
                samples.points.append(p);
                samples.lineIndices.append(i);
                plane.append(p.x() + 2 * p.y());
                allNull.append(-99999.0);
                // Null within the tolerance everywhere but three samples of -99998.
                nearNull.append((i == 5 && j < 3) ? -99998.0 : -99999.00001);
                // The plane without an 8 × 8 block of samples, wider than the search radius, and one more.
                const bool hole = (i >= 8 && i < 16 && j >= 4 && j < 12) || (i == 2 && j == 17);
                // plane.back() is the value just added for this same sample. The holes leave 400 -
                // 64 - 1 = 335 samples with a value.
                holes.append(hole ? -99999.0 : plane.back());
            }
        }
        samples.values.insert(QStringLiteral("EM_CH01"), plane);
        // This name and the one above clean to the same file name, plan_EM_CH01.ers, so a run with
        // both has two channels asking for one file.
        samples.values.insert(QStringLiteral("EM CH01"), plane);
        samples.values.insert(QStringLiteral("Null"), allNull);
        samples.values.insert(QStringLiteral("NearNull"), nearNull);
        samples.values.insert(QStringLiteral("Holes"), holes);
        // Channels of kind 0 are gridded from the values stored here. The digitised test uses kind
        // 2, whose values are worked out during the run.
        for (const QString& name : samples.values.keys())
            samples.fieldKinds.insert(name, 0);
        // The input points at members of this same object, so it is valid no longer than the
        // fixture. Samples that a test adds later are seen by the run through the same pointer.
        input.dataset = &dataset;
        input.samples = &samples;
        input.request.baseOutput = out.filePath(QStringLiteral("plan.ers"));
        input.request.searchRadius = 30;
        input.request.workerThreads = 4;
        // The extent, cell size and counts must agree: 200 m / 10 m = 20 cells each way. The
        // samples lie on cell corners, so a cell's centre is about 7 m from its nearest sample,
        // well within the search radius of 30.
        input.region.xmin = 1000;
        input.region.xmax = 1200;
        input.region.ymin = 5000;
        input.region.ymax = 5200;
        input.region.cellSize = 10;
        input.region.nx = 20;
        input.region.ny = 20;
        // The two lists run in step: position k belongs to sample index k. Code that shortens one
        // must shorten the other.
        for (int k = 0; k < samples.points.size(); ++k) {
            input.sampleIndices.append(k);
            input.samplePositions.append(samples.points[k]);
        }
        input.channels = channels;
        input.epsg = 28352;
    }
};

// The hooks capture this object's address, so it has to stay in place until the run returns. Its
// lists have no lock: they rely on the hooks being called on the thread that created the recorder,
// which is also the one that calls run.
struct Recorder {
    QList<QString> logs;
    QList<std::tuple<QString, int, int>> finished;
    int progressCalls = 0;
    Qt::HANDLE thread = QThread::currentThreadId();
    bool offThread = false;

    PlanGridExportRunnerHooks hooks(std::function<bool()> cancel = {})
    {
        PlanGridExportRunnerHooks h;
        h.log = [this](const QString& s) {
            check();
            logs.append(s);
        };
        h.progress = [this](int, int, const QString&) {
            check();
            ++progressCalls;
        };
        h.channelFinished = [this](const PlanGridExportChannelResult& r, int done, int total) {
            check();
            finished.append({r.channel, done, total});
        };
        // Without an argument this stays an empty function, and the run has to manage without a
        // cancel check.
        h.cancelRequested = std::move(cancel);
        return h;
    }
    void check()
    {
        // Compared on each log, progress and finished call. The result is kept in a flag, so the
        // test can check it once after the run.
        if (QThread::currentThreadId() != thread)
            offThread = true;
    }
};

class PlanGridExportRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER)); }
    // Clears the program also after tests that put a script in its place, so that none carries
    // over into the next test.
    void TearDown() override { setGmtWorkerProgramForTesting(QString()); }
    // Destroyed with the test object, after TearDown, so the scripts exist for as long as a test
    // may start them.
    QTemporaryDir scripts;
};

TEST_F(PlanGridExportRunnerTest, UnacceptableInputsReturnTheDefaultResultWithoutHooks)
{
    // Each turn breaks one precondition of a fresh fixture: the EPSG code, the channels, the
    // chosen samples, the grid columns or the sample set.
    for (int variant = 0; variant < 5; ++variant) {
        Fixture f({QStringLiteral("EM_CH01")});
        switch (variant) {
        case 0: f.input.epsg = 0; break;
        case 1: f.input.channels.clear(); break;
        case 2: f.input.sampleIndices.clear(); break;
        case 3: f.input.region.nx = 0; break;
        default: f.input.samples = nullptr; break;
        }
        Recorder rec;
        const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, rec.hooks([] { return false; }));
        // Counts are not negative, so a sum of zero means that each of them is zero.
        EXPECT_EQ(r.succeededCount + r.failedCount + r.skippedCount + r.cancelledCount, 0);
        EXPECT_FALSE(r.cancelled);
        EXPECT_TRUE(r.channels.isEmpty());
        EXPECT_TRUE(rec.logs.isEmpty() && rec.finished.isEmpty() && rec.progressCalls == 0);
    }
}

TEST(PlanGridExportRunnerWorkers, PoolSize)
{
    struct Case {
        int ideal, channels, requested, expected;
    };
    // The pool is the smallest of cores, channels and requested workers, but at least 1, as a
    // request for 0 shows. 16 cores with 20 channels and 20 requested give 8, less than all three,
    // so an upper limit applies as well.
    for (const Case& c : {Case{12, 3, 16, 3}, Case{12, 1, 16, 1}, Case{12, 5, 0, 1}, Case{16, 20, 20, 8},
                          Case{1, 5, 5, 1}, Case{4, 5, 5, 4}})
        EXPECT_EQ(PlanGridExportRunner::workerCount(c.ideal, c.channels, c.requested), c.expected);
}

TEST_F(PlanGridExportRunnerTest, RealWorkerWritesGridsAndReportsEveryChannel)
{
    Fixture f({QStringLiteral("EM_CH01"), QStringLiteral("Null"), QStringLiteral("NearNull"), QStringLiteral("Missing"),
               QStringLiteral("EM CH01")});
    Recorder rec;
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, rec.hooks([] { return false; }));
    EXPECT_FALSE(rec.offThread);
    EXPECT_EQ(r.succeededCount, 2);  // EM_CH01 and NearNull's three kept samples
    EXPECT_EQ(r.failedCount, 3);
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(r.channels.size(), 5);
    // Four workers may finish in any order, so the results are looked up by name and not by
    // position.
    QHash<QString, PlanGridExportChannelResult> byName;
    for (const auto& c : r.channels)
        byName.insert(c.channel, c);
    const QString path = f.out.filePath(QStringLiteral("plan_EM_CH01.ers"));
    EXPECT_EQ(byName[QStringLiteral("EM_CH01")].details, QStringLiteral("output=%1").arg(path));
    EXPECT_EQ(byName[QStringLiteral("EM_CH01")].status, QStringLiteral("Success"));
    EXPECT_TRUE(r.producedFiles.contains(path));
    // All 400 values equal the null value and are dropped. NearNull passes with three samples,
    // which is the fewest that are gridded.
    EXPECT_EQ(byName[QStringLiteral("Null")].status, QStringLiteral("Insufficient valid samples (0)"));
    EXPECT_EQ(byName[QStringLiteral("Null")].details, QStringLiteral("stage=prepare"));
    EXPECT_EQ(byName[QStringLiteral("Missing")].status, QStringLiteral("Missing channel values"));
    // The second name cleans to the first one's file, which must not be overwritten.
    EXPECT_EQ(byName[QStringLiteral("EM CH01")].status, QStringLiteral("Output file already used by channel EM_CH01"));
    EXPECT_EQ(byName[QStringLiteral("EM CH01")].details, QStringLiteral("stage=prepare"));
    // The count goes up by one with each finished channel, whichever it is, and failed channels
    // are counted too.
    for (int k = 0; k < rec.finished.size(); ++k)
        EXPECT_EQ(std::get<1>(rec.finished[k]), k + 1);
    EXPECT_TRUE(rec.logs.first().startsWith(QStringLiteral("Preparing survey footprint")));
    // The four asked for, or fewer on a machine with fewer cores.
    const int workers = PlanGridExportRunner::workerCount(QThread::idealThreadCount(), 5, 4);
    EXPECT_TRUE(rec.logs.contains(QStringLiteral("Exporting channels with %1 worker thread(s)\u2026").arg(workers)));

    // The grid holds the plane inside the footprint and the null value outside.
    initialiseGridGdal();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    EXPECT_EQ(GDALGetRasterXSize(ds), 20);
    QList<float> values(400);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 20, 20, values.data(), 20, 20, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
    // Rows run from the north down: row 10 has its centre at 5200 - 10.5 * 10 = 5095, and column
    // 10 at 1000 + 10.5 * 10 = 1105. The plane there is 1105 + 10190 = 11295.
    EXPECT_NEAR(values[10 * 20 + 10], 1105 + 2 * 5095, 1.0);  // row 10: centre y 5095
    // The north-east corner cell (1195, 5195) is 7 m from the sample (1190, 5190): inside.
    EXPECT_NEAR(values[19], 1195 + 2 * 5195, 2.0);

    // Only three kept samples: the footprint is that channel's own, the rest is null.
    const QString nearNull = f.out.filePath(QStringLiteral("plan_NearNull.ers"));
    ds = GDALOpen(nearNull.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 20, 20, values.data(), 20, 20, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
    // The north-west corner cell has its centre at (1005, 5195), 145 m north of the kept samples
    // and so beyond the search radius of 30. The footprint of all samples would have covered it.
    EXPECT_FLOAT_EQ(values[0], -99999.0f);
    // Row 14, column 1 has its centre at (1015, 5055), 7 m from the kept sample (1010, 5050).
    EXPECT_NE(values[14 * 20 + 1], -99999.0f);  // beside the kept samples at y 5050
}

namespace {

// The files a run wrote, by name, and the grid as gdalinfo describes it (its folder left out).
QMap<QString, QByteArray> writtenFiles(const QTemporaryDir& out)
{
    // The map sorts by file name, so the files of two runs can be compared as a whole whatever
    // order the folders list them in.
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(out.path()).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        files.insert(info.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
    }
    return files;
}

QString gridInfo(const QString& path)
{
    initialiseGridGdal();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return QStringLiteral("cannot open");
    char* text = GDALInfo(ds, nullptr);
    // Each run writes to its own temporary folder, and paths in the description would make equal
    // grids look different.
    QString info = QString::fromUtf8(text).replace(QFileInfo(path).absolutePath(), QStringLiteral("<folder>"));
    // GDALInfo hands over a string that the caller has to free with CPLFree. The QString above is
    // a copy and outlives it.
    CPLFree(text);
    GDALClose(ds);
    return info;
}

}  // namespace

// A channel with null samples masks with a footprint of its own, computed while the worker grids:
// its grid is, byte for byte, the one a run over its valid samples alone writes, and the block of
// missing samples is null.
TEST_F(PlanGridExportRunnerTest, AChannelWithNullsWritesTheGridOfItsValidSamplesAlone)
{
    Fixture withNulls({QStringLiteral("Holes")});
    Fixture validOnly({QStringLiteral("Holes")});
    const QList<double>& holes = validOnly.samples.values[QStringLiteral("Holes")];
    // The channel keeps its null values; the choice of samples is what leaves them out. The lists
    // are filled again with 335 of the 400 samples, still in step with each other.
    validOnly.input.sampleIndices.clear();
    validOnly.input.samplePositions.clear();
    for (int k = 0; k < holes.size(); ++k) {
        if (holes[k] != -99999.0) {
            validOnly.input.sampleIndices.append(k);
            validOnly.input.samplePositions.append(validOnly.samples.points[k]);
        }
    }
    Recorder rec;
    // The fixtures are visited through pointers: each owns a temporary folder and cannot be
    // copied.
    for (Fixture* f : {&withNulls, &validOnly})
        ASSERT_EQ(PlanGridExportRunner::run(f->input, rec.hooks([] { return false; })).succeededCount, 1);

    const QMap<QString, QByteArray> written = writtenFiles(withNulls.out);
    EXPECT_TRUE(written.contains(QStringLiteral("plan_Holes.ers")));
    EXPECT_EQ(written.keys(), writtenFiles(validOnly.out).keys());
    EXPECT_TRUE(written == writtenFiles(validOnly.out));
    const QString path = withNulls.out.filePath(QStringLiteral("plan_Holes.ers"));
    EXPECT_EQ(gridInfo(path), gridInfo(validOnly.out.filePath(QStringLiteral("plan_Holes.ers"))));

    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    QList<float> values(400);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 20, 20, values.data(), 20, 20, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
    EXPECT_FLOAT_EQ(values[8 * 20 + 7], -99999.0f);  // (1075, 5115), the middle of the block: 45 m from a sample
    // The centre (1035, 5165) is 7 m from the valid sample (1030, 5160), so the mask keeps this
    // cell although the block of missing samples begins close by.
    EXPECT_NE(values[3 * 20 + 3], -99999.0f);
}

// Digitised surface "Base": on every line nodes at stations 1000 (RL 0) and 1190 (RL 190).
class LineNodes : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override
    {
        return {{1, QStringLiteral("Base"), {}}};
    }
    std::optional<core::digitising::DigitisedLine> surface(const QString& path, int index) const override
    {
        ++calls;
        // Answers for the index listed by surfaceDescriptors and for paths of the form the test
        // gives its lines. Other requests get no surface.
        if (index != 1 || !path.startsWith(QStringLiteral("/lines/")))
            return std::nullopt;
        core::digitising::Node a, b;
        a.station = 1000;
        a.rl = 0;
        b.station = 1190;
        b.rl = 190;
        return core::digitising::DigitisedLine{{a, b}};
    }
    // Mutable because surface is const, and atomic so the count stays right if lines are asked for
    // from several threads.
    mutable std::atomic_int calls{0};
};

TEST_F(PlanGridExportRunnerTest, DigitisedChannelsAreMaterialisedForGridding)
{
    // The channel's name is that of the surface, Base, followed by _RL.
    Fixture f({QStringLiteral("Base_RL")});
    // The dataset behind the samples: 20 lines of 20 stations, station = easting.
    for (int i = 0; i < 20; ++i) {
        core::Line line;
        for (int j = 0; j < 20; ++j) {
            core::Station s;
            s.easting = 1000 + j * 10.0;
            s.northing = 5000 + i * 10.0;
            // With the station equal to the easting, the nodes give a straight rise from 0 at 1000
            // to 190 at 1190, so the RL at a sample is its easting minus 1000.
            s.station = s.easting;
            line.stations.append(s);
        }
        f.dataset.lines.append(line);
        // Paths and lines are matched by position, and the digitising service above is asked by
        // path, so every line needs one.
        f.dataset.linePaths().append(QStringLiteral("/lines/L%1.csv").arg(i));
    }
    f.samples.values.insert(QStringLiteral("Base_RL"), QList<double>(400, NAN));  // placeholder, never gridded
    f.samples.fieldKinds.insert(QStringLiteral("Base_RL"), 2);
    LineNodes digitising;
    f.input.digitising = &digitising;
    // All hooks are left empty here, so the run must not depend on any of them being set.
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, {});
    ASSERT_EQ(r.succeededCount, 1) << r.channels.value(0).status.toStdString();
    // One call for each of the 20 lines, not one for each of the 400 samples: a line's nodes serve
    // all its stations.
    EXPECT_EQ(digitising.calls.load(), 20);
    initialiseGridGdal();
    GDALDatasetH ds = GDALOpen(r.producedFiles.first().toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(ds);
    float v = 0;
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 10, 10, 1, 1, &v, 1, 1, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
    EXPECT_NEAR(v, 105, 1.0);  // the cell centred at easting 1105
    // The caller's sample set is left as it was.
    EXPECT_TRUE(std::isnan(f.samples.values[QStringLiteral("Base_RL")][0]));
}

TEST_F(PlanGridExportRunnerTest, CancelNoticedAfterTheSecondChannelCancelsTheRest)
{
    Fixture f({QStringLiteral("EM_CH01"), QStringLiteral("NearNull"), QStringLiteral("a"), QStringLiteral("b"),
               QStringLiteral("c")});
    // A single worker takes the channels in the order given, so it is known which two finish
    // before the cancel and which three do not.
    f.input.request.workerThreads = 1;
    // A ready grid of the region's size, 20 by 20 with the value 1, which the worker script copies
    // in place of real gridding.
    const QString payload = gmtfake::writePayloadFile(scripts, QStringLiteral("ok.bin"),
                                                      gmtfake::payload(20, 20, QList<float>(400, 1.0f)));
    setGmtWorkerProgramForTesting(gmtfake::copyingWorker(scripts, payload));
    Recorder rec;
    const PlanGridExportRunnerResult r =
        PlanGridExportRunner::run(f.input, rec.hooks([&rec] { return rec.finished.size() >= 2; }));
    // The cancel check reads the recorder's own list and turns true once two channels have been
    // reported finished.
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.cancelledCount, 3);
    ASSERT_EQ(r.channels.size(), 5);
    const char* names[] = {"a", "b", "c"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.channels[2 + k].channel, QLatin1String(names[k]));
        // The samples have no values for a, b and c. That they end as Cancelled and not as missing
        // shows that the cancel is noticed before they are prepared.
        EXPECT_EQ(r.channels[2 + k].status, QStringLiteral("Cancelled"));
        // Cancelled channels are reported through the finished hook as well, and the count goes on
        // from 3 to 5, so a caller still sees every channel end.
        EXPECT_EQ(std::get<1>(rec.finished[2 + k]), 3 + k);
    }
}

TEST_F(PlanGridExportRunnerTest, CancelEndsARunningWorkerAndTheWaitIsNotBusy)
{
    Fixture f({QStringLiteral("EM_CH01")});
    // The script would run for a minute, so the run can meet the time limit below only by ending
    // the worker itself.
    setGmtWorkerProgramForTesting(gmtfake::writeScript(scripts, QStringLiteral("slow.sh"), QStringLiteral("sleep 60")));
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuSeconds();
    Recorder rec;
    const PlanGridExportRunnerResult r =
        PlanGridExportRunner::run(f.input, rec.hooks([&clock] { return clock.elapsed() > 1500; }));
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = clock.elapsed() / 1000.0;
    // The cancel comes after 1.5 s, which leaves 3 s to notice it and to end the worker.
    EXPECT_LT(wall, 1.5 + 3.0);
    EXPECT_LT(cpu / wall, 0.10) << "calling thread used " << cpu << " s of " << wall << " s";
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(r.channels.size(), 1);
    EXPECT_EQ(r.channels[0].status, QStringLiteral("Cancelled"));
    EXPECT_EQ(r.channels[0].details, QStringLiteral("stage=gridding"));
    // A single channel yields more than one progress call, so progress is also reported while its
    // worker runs.
    EXPECT_TRUE(rec.progressCalls >= 2);
}

TEST_F(PlanGridExportRunnerTest, CancelDuringTheFootprintReportsNoChannel)
{
    Fixture f({QStringLiteral("EM_CH01"), QStringLiteral("NearNull")});
    // A fine grid makes the footprint long enough to be interrupted.
    f.input.region.cellSize = 0.02;
    // Columns and rows have to follow the cell size: 200 m / 0.02 m = 10000, so 100 million cells,
    // with a search radius 50000 cells long.
    f.input.region.nx = 10000;
    f.input.region.ny = 10000;
    f.input.request.searchRadius = 1000;
    Recorder rec;
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, rec.hooks([] { return true; }));
    EXPECT_TRUE(r.cancelled);
    // Before the footprint is ready no channel counts as begun. A later cancel, as in the tests
    // above, lists the remaining channels as Cancelled.
    EXPECT_TRUE(r.channels.isEmpty());
    EXPECT_TRUE(rec.finished.isEmpty());
}

// The channels grid while the footprint is still being prepared; a cancel then still reports none.
TEST_F(PlanGridExportRunnerTest, ChannelsGridWhileTheFootprintIsPrepared)
{
    Fixture f({QStringLiteral("EM_CH01")});
    f.input.region.cellSize = 0.02;
    f.input.region.nx = 10000;
    f.input.region.ny = 10000;
    f.input.request.searchRadius = 1000;
    // The worker is another process, so a file is how it tells this test that it has started.
    const QString marker = scripts.filePath(QStringLiteral("started"));
    setGmtWorkerProgramForTesting(gmtfake::writeScript(
        scripts, QStringLiteral("marks.sh"), QStringLiteral("touch '%1'; sleep 60").arg(marker)));
    Recorder rec;
    bool startedDuringFootprint = false;
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, rec.hooks([&] {
        // A single log line means that the footprint is still being prepared, since the next line
        // is logged when it is ready. The mark counts only while that holds.
        if (rec.logs.size() == 1 && QFileInfo::exists(marker))
            startedDuringFootprint = true;
        return startedDuringFootprint;
    }));
    EXPECT_TRUE(startedDuringFootprint);
    // The line that announces the channel export is absent, so the run stopped before the
    // footprint was finished.
    EXPECT_EQ(rec.logs, QList<QString>{QStringLiteral("Preparing survey footprint\u2026")});
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.channels.isEmpty());
    EXPECT_TRUE(rec.finished.isEmpty());
}

// While the footprint is prepared, one channel collects and grids beside it (its triangulation is
// the run's largest allocation); the others wait for it.
TEST_F(PlanGridExportRunnerTest, OneChannelGridsBesideTheFootprint)
{
    Fixture f({QStringLiteral("EM_CH01"), QStringLiteral("EM_CH02"), QStringLiteral("EM_CH03")});
    for (const QString& name : {QStringLiteral("EM_CH02"), QStringLiteral("EM_CH03")}) {
        // The added channels have the same values as EM_CH01, so all three are equally ready to be
        // gridded and nothing but the rule under test holds two of them back.
        f.samples.values.insert(name, f.samples.values.value(QStringLiteral("EM_CH01")));
        f.samples.fieldKinds.insert(name, 0);
    }
    f.input.request.workerThreads = 3;
    f.input.region.cellSize = 0.02;
    f.input.region.nx = 10000;
    f.input.region.ny = 10000;
    f.input.request.searchRadius = 1000;
    QTemporaryDir marks;
    // The shell replaces $$ with its process number, so each worker that starts leaves a file of
    // its own and the number of files is the number of workers started.
    setGmtWorkerProgramForTesting(gmtfake::writeScript(
        scripts, QStringLiteral("marks.sh"), QStringLiteral("touch '%1/'$$; sleep 60").arg(marks.path())));
    Recorder rec;
    QElapsedTimer watch;
    watch.start();
    qsizetype most = 0;
    bool watched = false;
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, rec.hooks([&] {
        if (rec.logs.size() == 1) {
            most = std::max(most, QDir(marks.path()).entryList(QDir::Files).size());
            watched = watch.elapsed() > 1500;
        }
        // Ends the run after 1.5 s of watching or as soon as a second log line shows that the
        // footprint is done. Workers started after that would be allowed and must not be counted.
        return watched || rec.logs.size() > 1;
    }));
    // If the footprint was ready earlier, a count of one would prove nothing, so the test fails
    // here with a reason.
    ASSERT_TRUE(watched) << "the footprint was ready too soon to watch";
    // Three workers are allowed, so 1 is due to the waiting rule. A count of 0 would mean that no
    // channel was gridded beside the footprint.
    EXPECT_EQ(most, 1);
    EXPECT_TRUE(r.cancelled);
}

// The worker gets the channel's samples that have a value or, with the block filter, their average
// per block; its failure fails the channel at its gridding stage with the worker's own error. Fewer
// than three blocks are not gridded.
TEST_F(PlanGridExportRunnerTest, TheWorkerGetsTheSamplesOrTheirBlockAverages)
{
    struct Case {
        QString channel;
        bool filter;
        qsizetype lines;
        QList<QPointF> somePoints;  // x, y of lines that must be there
    };
    // Blocks of 20 m hold 2 by 2 samples, so 400 samples become 100 averages, and x = 1000 and
    // 1010 become 1005. The three samples of NearNull fall into two blocks, 1000 with 1010 and
    // 1020 alone, which is too few; 0 lines stands for a worker that is not started.
    const QList<Case> cases{
        {QStringLiteral("EM_CH01"), false, 400, {{1000, 5000}, {1190, 5190}, {1090, 5030}}},
        {QStringLiteral("NearNull"), false, 3, {{1000, 5050}, {1010, 5050}, {1020, 5050}}},
        {QStringLiteral("EM_CH01"), true, 100, {{1005, 5005}, {1185, 5185}, {1085, 5025}}},
        {QStringLiteral("NearNull"), true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.channel + (c.filter ? QStringLiteral(" in blocks") : QString())).toStdString());
        Fixture f({c.channel});
        f.input.request.filterEnabled = c.filter;
        f.input.request.filterBlockSpacing = 20;
        f.input.request.filterSuffix = QStringLiteral("_blocks");
        // A new folder for each case, so a copy left by an earlier case cannot pass for this
        // one's.
        QTemporaryDir seen;
        const QString copy = seen.filePath(QStringLiteral("points.xyz"));
        // The script looks for the argument after --xyz and copies that file, then writes to its
        // error output and exits with 3. The copy is needed because the test reads the points
        // after the run has returned.
        setGmtWorkerProgramForTesting(gmtfake::writeScript(
            scripts, QStringLiteral("keeps.sh"),
            QStringLiteral("p=\"\"; for a in \"$@\"; do [ \"$p\" = \"--xyz\" ] && cp \"$a\" '%1'; p=\"$a\"; done\n"
                           "echo 'no grid today' >&2; exit 3")
                .arg(copy)));
        const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, PlanGridExportRunnerHooks{});
        ASSERT_EQ(r.channels.size(), 1);
        if (c.lines == 0) {
            EXPECT_EQ(r.channels[0].status, QStringLiteral("Insufficient valid samples (2)"));
            EXPECT_EQ(r.channels[0].details, QStringLiteral("stage=prepare"));
            // No copy means that the worker was not started for too few blocks.
            EXPECT_FALSE(QFileInfo::exists(copy));
            continue;
        }
        EXPECT_TRUE(r.channels[0].status.startsWith(QStringLiteral("GMT worker failed (3)"))) << r.channels[0].status.toStdString();
        EXPECT_EQ(r.channels[0].details, QStringLiteral("stage=gridding"));
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The trim removes the last newline, which would otherwise add an empty entry and make the
        // count one too high.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        EXPECT_EQ(lines.size(), c.lines);
        QList<QPointF> points;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> xyz = line.split(' ');
            ASSERT_EQ(xyz.size(), 3) << line.toStdString();
            const double x = xyz[0].toDouble(), y = xyz[1].toDouble(), z = xyz[2].toDouble();
            // The plane's value, or the three samples just off the null value.
            EXPECT_DOUBLE_EQ(z, c.channel == QLatin1String("EM_CH01") ? x + 2 * y : -99998.0) << line.toStdString();
            points.append(QPointF(x, y));
        }
        for (const QPointF& p : c.somePoints)
            EXPECT_TRUE(points.contains(p)) << p.x() << " " << p.y();
    }
}

// A grid that cannot be written fails its channel at the write stage, and names no file.
TEST_F(PlanGridExportRunnerTest, AGridThatCannotBeWrittenFailsAtItsWriteStage)
{
    Fixture f({QStringLiteral("EM_CH01")});
    const QString path = f.out.filePath(QStringLiteral("plan_EM_CH01.ers"));
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the grid would go
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, PlanGridExportRunnerHooks{});
    ASSERT_EQ(r.channels.size(), 1);
    EXPECT_FALSE(r.channels[0].succeeded);
    // The wording is left open; what counts is that a reason is given.
    EXPECT_FALSE(r.channels[0].status.isEmpty());
    EXPECT_EQ(r.channels[0].details, QStringLiteral("stage=write"));
    EXPECT_EQ(r.failedCount, 1);
    EXPECT_TRUE(r.producedFiles.isEmpty());
    // The failed write must leave what stood at the path in place.
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// A footprint that fails fails every channel at its mask stage, also those that would have
// failed earlier on their own.
TEST_F(PlanGridExportRunnerTest, AFailedFootprintFailsEveryChannelAtItsMaskStage)
{
    Fixture f({QStringLiteral("EM_CH01"), QStringLiteral("Absent"), QStringLiteral("Null")});
    // A search radius of 0 makes the footprint fail, while the worker script would still deliver a
    // grid.
    f.input.request.searchRadius = 0;
    const QString payload = gmtfake::writePayloadFile(scripts, QStringLiteral("ok.bin"),
                                                      gmtfake::payload(20, 20, QList<float>(400, 1.0f)));
    setGmtWorkerProgramForTesting(gmtfake::copyingWorker(scripts, payload));
    Recorder rec;
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, rec.hooks());
    ASSERT_EQ(r.channels.size(), 3);
    EXPECT_EQ(r.failedCount, 3);
    for (const PlanGridExportChannelResult& channel : r.channels) {
        // Absent has no values and Null has no valid sample, yet both carry the footprint's error
        // in place of the one from their own preparation.
        EXPECT_EQ(channel.status, QStringLiteral("Invalid survey footprint geometry or search radius."))
            << channel.channel.toStdString();
        EXPECT_EQ(channel.details, QStringLiteral("stage=mask"));
    }
    EXPECT_TRUE(rec.logs.contains(QStringLiteral("Invalid survey footprint geometry or search radius.")));
}

// Asked to, progress counts each channel's stages, so it moves while a channel grids.
TEST_F(PlanGridExportRunnerTest, ProgressByStageMovesWithinAChannel)
{
    Fixture f({QStringLiteral("EM_CH01"), QStringLiteral("Null")});
    f.input.request.workerThreads = 1;
    const QString payload = gmtfake::writePayloadFile(scripts, QStringLiteral("ok.bin"),
                                                      gmtfake::payload(20, 20, QList<float>(400, 1.0f)));
    setGmtWorkerProgramForTesting(gmtfake::copyingWorker(scripts, payload, 0.5));
    struct Call {
        int done;
        int total;
        QString message;
    };
    QList<Call> calls;
    PlanGridExportRunnerHooks hooks;
    hooks.progressByStage = true;
    // The hook refers to the local list and serves both runs below, so the list is emptied between
    // them, not replaced.
    hooks.progress = [&calls](int done, int total, const QString& message) { calls.append({done, total, message}); };
    const PlanGridExportRunnerResult r = PlanGridExportRunner::run(f.input, hooks);
    ASSERT_EQ(r.succeededCount, 1);
    ASSERT_FALSE(calls.isEmpty());
    bool whileGridding = false;
    for (qsizetype k = 0; k < calls.size(); ++k) {
        // The total is the same in every call: two channels times the stages of each, also once it
        // is known that one of them fails.
        EXPECT_EQ(calls[k].total, 2 * kPlanGridStagesPerChannel);
        if (k > 0) {
            // The count may stand still between calls but must not go back, also when a channel
            // fails and its remaining stages are added at once.
            EXPECT_GE(calls[k].done, calls[k - 1].done) << calls[k].message.toStdString();
        }
        // The text alone is not enough: it has to come with a count of 2, which shows that stages
        // within a channel are counted.
        if (calls[k].done == 2 && calls[k].message == QStringLiteral("EM_CH01: gridding"))
            whileGridding = true;
    }
    EXPECT_TRUE(whileGridding);
    // The failed channel ends at once: both channels count whole at the end.
    EXPECT_EQ(calls.last().done, 2 * kPlanGridStagesPerChannel);
    EXPECT_EQ(calls.last().message, QStringLiteral("Completed 2/2"));

    // Without it, progress counts whole channels as before.
    calls.clear();
    hooks.progressByStage = false;
    // The same input runs a second time and just the calls are of interest, so the result is
    // dropped.
    PlanGridExportRunner::run(f.input, hooks);
    for (const Call& call : calls) {
        EXPECT_EQ(call.total, 2);
        EXPECT_LE(call.done, 2);
    }
    EXPECT_EQ(calls.last().done, 2);
}

}  // namespace
