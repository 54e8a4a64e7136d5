// Tilvane's batch outputs on 5,000 x 5,000 Float32 grids, each beside the GDAL command line doing
// the same work in the same run: the displayed grid as an RGBA GeoTIFF with a 256-colour table
// (against gdaldem color-relief -alpha) and three grids stacked into one ER Mapper file (against
// gdalbuildvrt -separate then gdal_translate -of ERS). And the peak memory of the program's
// GeoTIFF export of four 8,001 x 8,001 grids, which loads and lets go one grid at a time; and the
// command line's combine of three 8,001 x 8,001 grids beside GDAL's two commands, as programs.

#include "apps/tilvane/TilvaneBatch.h"
#include "common/SpawnMeasure.h"
#include "apps/tilvane/TilvaneStartup.h"
#include "grid/widgets/TilvaneWindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Generated ERS grids are written once per process into temporary folders and then shared by all
// the benchmarks here. Each benchmark first checks its fixture's ok flag and skips itself with an
// error if the grids are not there. The 5,000-cell runs drive a TilvaneWindow inside this process
// or start a GDAL tool through runTool, and write to an "out" folder that the Setup callback has
// to create first. The 8,001-cell runs start whole programs through spawnAndMeasure and take their
// time or peak memory from the measure it returns.
constexpr int kBatchSide = 5000;

// Fills and writes one row at a time, so memory use stays at a single row whatever the side. The
// phase shifts the sine wave, which gives each grid of a fixture different values. Returns false
// if the dataset cannot be created or a row cannot be written.
bool writeLargeGrid(const QString& path, double phase, int side = kBatchSide)
{
    GDALAllRegister();
    const char* options[] = {nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ERS"), path.toUtf8().constData(), side, side, 1, GDT_Float32,
                                 const_cast<char**>(options));
    if (!ds)
        return false;
    // Upper left corner, then cells of 5 units; the negative row step makes the grid north-up. A
    // side of 5,000 cells spans 25,000 units.
    double transform[6] = {500000.0, 5.0, 0.0, 7000000.0, 0.0, -5.0};
    GDALSetGeoTransform(ds, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // Starts as null because the export may never run, and CPLFree accepts null.
    char* wkt = nullptr;
    if (OSRImportFromEPSG(srs, 28355) == OGRERR_NONE && OSRExportToWkt(srs, &wkt) == OGRERR_NONE)
        GDALSetProjection(ds, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    QList<float> row(side);
    bool ok = true;
    // The ok flag in the condition ends the writing at the first failed row. The last term is a
    // ramp across the columns, reaching 49.99 at column 4,999.
    for (int y = 0; y < side && ok; ++y) {
        for (int x = 0; x < side; ++x)
            row[x] = float(100.0 * std::sin(x / 300.0 + phase) * std::cos(y / 250.0) + x * 0.01);
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0, 0)
             == CE_None;
    }
    // Closing flushes what GDAL still holds, so it must come before any program or window opens
    // the file.
    GDALClose(ds);
    return ok;
}

// The fixture folder: three grids and the 256-colour table gdaldem reads, made once.
struct LargeGrids {
    // Removes the folder and everything in it when the fixture is destroyed, which for the static
    // instance is at program exit.
    QTemporaryDir dir;
    bool ok = false;
    LargeGrids()
    {
        // Each later step is guarded by ok, so a bad folder or a failed grid stops the rest and
        // leaves the flag false.
        ok = dir.isValid();
        for (int i = 0; ok && i < 3; ++i)
            ok = writeLargeGrid(dir.filePath(QStringLiteral("g%1.ers").arg(i)), i);
        QFile table(dir.filePath(QStringLiteral("colours.txt")));
        ok = ok && table.open(QIODevice::WriteOnly);
        // One line per colour: value, red, green, blue, alpha. k = 0 gives "-110 0 255 0 255" and
        // k = 255 gives "50 255 0 249 255", with even steps of 160/255 between.
        for (int k = 0; ok && k < 256; ++k)
            table.write(QStringLiteral("%1 %2 %3 %4 255\n")
                            .arg(-110.0 + k * (160.0 / 255.0))
                            .arg(k)
                            .arg(255 - k)
                            .arg((k * 7) % 256)
                            .toUtf8());
    }
    QString at(const QString& name) const { return dir.filePath(name); }
};

// The grids are written on the first call, so a run filtered to other benchmarks does not pay for
// them. For the registered benchmarks that first call comes from makeOutputFolder, outside the
// timed loop.
const LargeGrids& largeGrids()
{
    static LargeGrids grids;
    return grids;
}

// Waits up to ten minutes (600,000 ms). A program that cannot be started also gives false, because
// waitForFinished then fails.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// Opens a window on the fixture folder, selects the named grids and hydrates each one before
// returning, which keeps that work out of the callers' timed loops. The selected indices go back
// through chosen, since the combine needs them.
std::unique_ptr<TilvaneWindow> windowWith(const QStringList& grids, QList<int>* chosen)
{
    std::unique_ptr<TilvaneWindow> w(
        tilvane::createTilvaneWindow({largeGrids().dir.path(), QString(), {}}, true));
    QString error;
    tilvane::selectRequestedGrids(*w, grids, chosen, &error, nullptr);
    for (int index : *chosen)
        w->hydrateGridRecord(index, &error);
    return w;
}

void BM_ExportDisplayedGeoTiff5000(benchmark::State& state)
{
    if (!largeGrids().ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    QList<int> chosen;
    std::unique_ptr<TilvaneWindow> w = windowWith({QStringLiteral("g0.ers")}, &chosen);
    QString summary, error;
    // Every round writes the same output path from the same window; only the export call is inside
    // the loop.
    for (auto _ : state) {
        if (!tilvane::exportDisplayedGeoTiffs(*w, largeGrids().at(QStringLiteral("out/tilvane.tif")), std::nullopt,
                                              &summary, &error, false))
            state.SkipWithError(error.toUtf8().constData());
    }
}

void BM_GdaldemColourRelief5000(benchmark::State& state)
{
    if (!largeGrids().ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    // Each round starts a new gdaldem process, so its time includes program start and reading the
    // source grid.
    for (auto _ : state) {
        if (!runTool(QStringLiteral("gdaldem"),
                     {QStringLiteral("color-relief"), QStringLiteral("-q"), QStringLiteral("-alpha"),
                      largeGrids().at(QStringLiteral("g0.ers")), largeGrids().at(QStringLiteral("colours.txt")),
                      largeGrids().at(QStringLiteral("out/gdaldem.tif"))}))
            state.SkipWithError("gdaldem failed");
    }
}

void BM_CombineThree5000(benchmark::State& state)
{
    if (!largeGrids().ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    QList<int> chosen;
    std::unique_ptr<TilvaneWindow> w =
        windowWith({QStringLiteral("g0.ers"), QStringLiteral("g1.ers"), QStringLiteral("g2.ers")}, &chosen);
    QString written, error;
    for (auto _ : state) {
        if (!tilvane::combineMultibandErs(*w, chosen, largeGrids().at(QStringLiteral("out/stack")), false,
                                          std::nullopt, &written, &error, true))
            state.SkipWithError(error.toUtf8().constData());
        // Taking the combined grid off the list is housekeeping and stays out of the measured
        // time. The written path is what identifies its record.
        state.PauseTiming();
        // The combine lists its output; the next round starts from the same three grids.
        w->removeGridRecordAt(w->indexOfGridPath(written));
        state.ResumeTiming();
    }
}

void BM_GdalBuildVrtTranslateThree5000(benchmark::State& state)
{
    if (!largeGrids().ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    for (auto _ : state) {
        const QString vrt = largeGrids().at(QStringLiteral("out/stack.vrt"));
        // The second command reads the VRT the first one writes, so the || runs it only after a
        // success. The VRT merely refers to the three sources; the cells are copied by
        // gdal_translate.
        if (!runTool(QStringLiteral("gdalbuildvrt"),
                     {QStringLiteral("-q"), QStringLiteral("-separate"), vrt, largeGrids().at(QStringLiteral("g0.ers")),
                      largeGrids().at(QStringLiteral("g1.ers")), largeGrids().at(QStringLiteral("g2.ers"))})
            || !runTool(QStringLiteral("gdal_translate"), {QStringLiteral("-q"), QStringLiteral("-of"),
                                                           QStringLiteral("ERS"), vrt,
                                                           largeGrids().at(QStringLiteral("out/gdal_stack.ers"))}))
            state.SkipWithError("gdalbuildvrt or gdal_translate failed");
    }
}

// 8,001 x 8,001 Float32 cells take 256,064,004 bytes, about 244.2 MiB.
constexpr int kPeakSide = 8001;

// Four grids of 8,001 x 8,001 cells (256 MB of cells each), made once.
struct PeakGrids {
    QTemporaryDir dir;
    bool ok = false;
    PeakGrids()
    {
        ok = dir.isValid();
        for (int i = 0; ok && i < 4; ++i)
            ok = writeLargeGrid(dir.filePath(QStringLiteral("p%1.ers").arg(i)), i, kPeakSide);
    }
};

// Kept apart from largeGrids so that about 1 GB of files is written only when an 8,001-cell
// benchmark runs.
PeakGrids& peakGrids()
{
    static PeakGrids grids;
    return grids;
}

// Starts the program instead of calling the export here, since the figure wanted is the peak of a
// whole run. The second counter gives the size of one grid's cells, so the peak can be read as a
// multiple of it.
void BM_ExportFourGeoTiffs8001PeakMemory(benchmark::State& state)
{
    PeakGrids& grids = peakGrids();
    if (!grids.ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    double peak = 0.0;
    for (auto _ : state) {
        // Default names: each output beside its grid.
        qputenv("TESSARON_ISOLATED_SETTINGS", "1");
        // The spawned program inherits this environment, so both changes have to be made before
        // the spawn.
        qunsetenv("DISPLAY");
        const benchsupport::Measure run = benchsupport::spawnAndMeasure(
            QStringLiteral(TILVANE_PROGRAM),
            {grids.dir.filePath(QStringLiteral("p0.ers")), grids.dir.filePath(QStringLiteral("p1.ers")),
             grids.dir.filePath(QStringLiteral("p2.ers")), grids.dir.filePath(QStringLiteral("p3.ers")),
             QStringLiteral("--export-geotiff")},
            QStringLiteral("/dev/null"));
        if (!run.ok)
            state.SkipWithError("tilvane --export-geotiff failed");
        peak = double(run.peakKb) * 1024.0;
    }
    state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["one_grid_cells_MiB"] = double(kPeakSide) * kPeakSide * 4.0 / (1024.0 * 1024.0);
}

// The command line's combine of three 8,001 x 8,001 grids against GDAL's two commands doing the
// same, each a program of its own: wall time and peak resident size, the grids' histogram
// sidecars there from a first run (as after a first look at the grids).
void BM_CombineThree8001Program(benchmark::State& state)
{
    PeakGrids& grids = peakGrids();
    if (!grids.ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    qunsetenv("DISPLAY");
    const QStringList arguments{grids.dir.filePath(QStringLiteral("p0.ers")), grids.dir.filePath(QStringLiteral("p1.ers")),
                                grids.dir.filePath(QStringLiteral("p2.ers")), QStringLiteral("--combine-multiband"),
                                grids.dir.filePath(QStringLiteral("stack"))};
    // The first run also writes the three grids' sidecars; it is reported on its own.
    const benchsupport::Measure first =
        benchsupport::spawnAndMeasure(QStringLiteral(TILVANE_PROGRAM), arguments, QStringLiteral("/dev/null"));
    if (!first.ok)
        state.SkipWithError("tilvane --combine-multiband failed");
    // The peak starts from the first run, so the counter is the maximum over that run and all the
    // timed ones.
    double peak = double(first.peakKb) * 1024.0;
    for (auto _ : state) {
        const benchsupport::Measure run =
            benchsupport::spawnAndMeasure(QStringLiteral(TILVANE_PROGRAM), arguments, QStringLiteral("/dev/null"));
        if (!run.ok)
            state.SkipWithError("tilvane --combine-multiband failed");
        // Reports the time measured for the child alone; it takes effect because the benchmark is
        // registered with UseManualTime.
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, double(run.peakKb) * 1024.0);
    }
    state.counters["first_run_s"] = first.seconds;
    // A spawned program's high-water mark starts from the benchmark's own.
    state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
}

// Runs the two GDAL programs one after the other, so their times add up while their peaks do not.
// With 1 s and 4 s, and peaks of 100 and 300 MiB, a round reports 5 s and 300 MiB.
void BM_GdalBuildVrtTranslateThree8001(benchmark::State& state)
{
    PeakGrids& grids = peakGrids();
    if (!grids.ok) {
        state.SkipWithError("fixture grids could not be written");
        return;
    }
    double peak = 0.0;
    for (auto _ : state) {
        const QString vrt = grids.dir.filePath(QStringLiteral("gdal_stack.vrt"));
        const benchsupport::Measure build = benchsupport::spawnAndMeasure(
            QStringLiteral("/usr/bin/gdalbuildvrt"),
            {QStringLiteral("-q"), QStringLiteral("-separate"), vrt, grids.dir.filePath(QStringLiteral("p0.ers")),
             grids.dir.filePath(QStringLiteral("p1.ers")), grids.dir.filePath(QStringLiteral("p2.ers"))});
        const benchsupport::Measure translate = benchsupport::spawnAndMeasure(
            QStringLiteral("/usr/bin/gdal_translate"),
            {QStringLiteral("-q"), QStringLiteral("-of"), QStringLiteral("ERS"), vrt,
             grids.dir.filePath(QStringLiteral("gdal_stack.ers"))});
        if (!build.ok || !translate.ok)
            state.SkipWithError("gdalbuildvrt or gdal_translate failed");
        state.SetIterationTime(build.seconds + translate.seconds);
        peak = std::max({peak, double(build.peakKb) * 1024.0, double(translate.peakKb) * 1024.0});
    }
    state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
}

// Runs before the benchmark's timed loop. mkpath also succeeds when the folder exists, so repeated
// calls do no harm. Without a valid fixture it does nothing, and the benchmark then skips itself.
void makeOutputFolder(const benchmark::State&)
{
    if (largeGrids().ok)
        QDir().mkpath(largeGrids().at(QStringLiteral("out")));
}

BENCHMARK(BM_ExportDisplayedGeoTiff5000)->Setup(makeOutputFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdaldemColourRelief5000)->Setup(makeOutputFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CombineThree5000)->Setup(makeOutputFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalBuildVrtTranslateThree5000)->Setup(makeOutputFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
// Needs no Setup callback, as its outputs go into the fixture folder itself.
BENCHMARK(BM_ExportFourGeoTiffs8001PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CombineThree8001Program)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalBuildVrtTranslateThree8001)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
