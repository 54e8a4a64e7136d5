// Tilvane's histogram-sidecar analysis: one pass over a 10,000 x 10,000 Float32 GeoTIFF against
// `gdalinfo -stats` on the same file, and the whole analysis over 500 ER Mapper grids of
// 1,000 x 1,000 cells with sidecars. The files are made once per run in a private folder.

#include "apps/tilvane/cli/GridStats.h"
#include "apps/tilvane/cli/HstAnalysis.h"
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "grid/GridGdal.h"
#include "gridrecord/HistogramSidecar.h"
#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// Times grid statistics and sidecar analysis on rasters generated on demand. Each input sits
// behind a function-local static, so the first benchmark to ask writes it, outside the timed loop,
// and later ones get the stored path. An empty path stands for a failed write, which the
// benchmarks turn into a skip. The folder returned here holds inputs and analysis output alike and
// is removed when the process exits.
QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes a square single-band raster row by row. The seed shifts the pattern so that grids differ.
// False means the dataset could not be created or a row failed, and a partial file may then
// remain.
bool writeFloatRaster(const QString& path, const char* driver, int side, unsigned seed)
{
    // Comes before the driver lookup, which finds nothing until the drivers are registered.
    initialiseGridGdal();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName(driver), path.toUtf8().constData(), side, side, 1,
                                      GDT_Float32, nullptr);
    if (!dataset)
        return false;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // Must equal the value written into the null cells below, or they would count as data.
    GDALSetRasterNoDataValue(band, -99999.0);
    std::vector<float> row(static_cast<size_t>(side));
    bool ok = true;
    for (int y = 0; y < side && ok; ++y) {
        for (int x = 0; x < side; ++x)
            row[size_t(x)] = (x + y + int(seed)) % 101 == 0
                                 ? -99999.0f
                                 : float(std::sin((x + seed) * 0.01) * 100.0 + std::cos(y * 0.013) * 50.0);
        ok = GDALRasterIO(band, GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0, 0) == CE_None;
    }
    // Reached after a failed row too, so the dataset is released either way, and the file is
    // flushed before anyone reads it.
    GDALClose(dataset);
    return ok;
}

const QString& largeGeoTiff()
{
    static const QString path = [] {
        const QString file = benchFolder().filePath(QStringLiteral("large.tif"));
        return writeFloatRaster(file, "GTiff", 10000, 0) ? file : QString();
    }();
    return path;
}

void BM_ReadGridStatsLargeGeoTiff(benchmark::State& state)
{
    const QString& path = largeGeoTiff();
    if (path.isEmpty()) {
        state.SkipWithError("could not write the GeoTIFF");
        return;
    }
    for (auto _ : state) {
        // The peak above the memory in use before the read: freed memory goes back to the system
        // first, and writing 5 to clear_refs resets VmHWM.
        ::malloc_trim(0);
        if (QFile refs(QStringLiteral("/proc/self/clear_refs")); refs.open(QIODevice::WriteOnly))
            refs.write("5");
        // Taken after the trim and the reset, so that the later peak is compared with a settled
        // starting point.
        const std::uint64_t before = platform::readProcessMemoryCounters().residentBytes;
        tilvane::GridStats stats;
        QString error;
        if (!tilvane::readGridStats(path, -50.0, 50.0, &stats, &error))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(stats.mean);
        state.counters["samples"] = double(stats.samples.size());
        // Assigned rather than added up, so the table shows the last iteration's figure. A start
        // of 100 MiB and a peak of 140 MiB give 40.
        state.counters["peakMiB"] =
            double(platform::readProcessMemoryCounters().peakResidentBytes - before) / (1024.0 * 1024.0);
    }
    // Items are cells; the literals repeat the side used in largeGeoTiff and must follow it.
    state.SetItemsProcessed(state.iterations() * 10000LL * 10000LL);
}
BENCHMARK(BM_ReadGridStatsLargeGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The reference: GDAL's own statistics pass, every cell read once (no stored statistics reused).
void BM_GdalinfoStatsLargeGeoTiff(benchmark::State& state)
{
    const QString& path = largeGeoTiff();
    if (path.isEmpty()) {
        state.SkipWithError("could not write the GeoTIFF");
        return;
    }
    for (auto _ : state) {
        // gdalinfo -stats stores its result in this file and would reuse it next time instead of
        // reading the cells.
        QFile::remove(path + QStringLiteral(".aux.xml"));
        QProcess gdalinfo;
        gdalinfo.start(QStringLiteral("gdalinfo"), {QStringLiteral("-stats"), path});
        // Allows ten minutes. A gdalinfo that cannot be started also ends up here, because the
        // wait then returns false.
        if (!gdalinfo.waitForFinished(600000) || gdalinfo.exitCode() != 0)
            state.SkipWithError("gdalinfo -stats failed");
    }
    QFile::remove(path + QStringLiteral(".aux.xml"));
    state.SetItemsProcessed(state.iterations() * 10000LL * 10000LL);
}
// Wall time is needed because the work happens in a child process, outside this thread's CPU time.
BENCHMARK(BM_GdalinfoStatsLargeGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const QString& analysisFolder()
{
    static const QString folder = [] {
        const QString root = benchFolder().filePath(QStringLiteral("grids"));
        QDir().mkpath(root);
        QList<qint32> counts(grid::kHistogramBins, 244);
        // One sidecar serves all the grids; its counts are a flat 244 per bin and are not derived
        // from the cells.
        const grid::HistogramSidecar sidecar = grid::makeHistogramSidecar(-140.0, 140.0, counts, 1);
        for (int i = 0; i < 500; ++i) {
            const QString grid = QDir(root).filePath(QStringLiteral("g%1.ers").arg(i, 3, 10, QLatin1Char('0')));
            // The sidecar is written only after its raster succeeds. One failure gives up the
            // whole set and returns an empty path.
            if (!writeFloatRaster(grid, "ERS", 1000, unsigned(i))
                || !grid::writeHistogramSidecar(grid::histogramSidecarPath(grid), sidecar, nullptr))
                return QString();
        }
        return root;
    }();
    return folder;
}

void BM_HstAnalysis500Grids(benchmark::State& state)
{
    const QString& folder = analysisFolder();
    if (folder.isEmpty()) {
        state.SkipWithError("could not write the grids");
        return;
    }
    tilvane::TilvaneCommandLineOptions options;
    options.analyzeHst = true;
    options.inputs = {folder};
    int run = 0;
    for (auto _ : state) {
        // A new folder for each run, out0 then out1, keeps a run from meeting the previous one's
        // output.
        options.analysisOut = benchFolder().filePath(QStringLiteral("out%1").arg(run++));
        // The summary line per run would interleave with the benchmark table.
        std::fflush(stdout);
        // Redirecting the descriptor also catches output that bypasses stdio. The duplicate is
        // what restores the real stdout afterwards.
        const int saved = ::dup(STDOUT_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY);
        ::dup2(sink, STDOUT_FILENO);
        const bool ok = tilvane::runHstAnalysis(options);
        // Flushes while the descriptor still points at the sink; otherwise buffered text would
        // appear in the table after the restore.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(sink);
        if (!ok)
            state.SkipWithError("analysis failed");
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_HstAnalysis500Grids)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
