// Loading grid files into grid records: a 10,000 x 10,000 Float32 GeoTIFF (256 x 256 tiles) with
// its histogram sidecar beside the bare read of its band, the same grid as ER Mapper and native
// Geosoft, a 2,000 x 2,000 GeoTIFF, the peak memory a load adds (measured in a child process per
// case, in a fresh run of the program), and the shading gradients of 10^8 cells. Grids are smooth with 5 % no-data.
//
// Limits: GeoTIFF 10,000^2 <= 1.0 s and <= 2 x the bare read, <= 6 bytes per cell + 150 MB added;
// ER Mapper <= 1.5 s; Geosoft <= 2 s; 2,000^2 <= 40 ms; gradients of 10^8 cells <= 0.8 s.
// Opening a 2,000^2 ER Mapper grid through the suite's opener (its header checked against its data
// file) beside GDAL's bare open of the same file: the check's cost per open.

#include "common/BenchRun.h"
#include "common/PeakMemory.h"
#include "grid/GdalFileGuard.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "gridrecord/GridLoad.h"
#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <gdal.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr float kNoData = -99999.0f;

float smoothValue(int column, int row)
{
    return float(100.0 * std::sin(column / 700.0) * std::cos(row / 900.0) + row * 0.01 + column * 0.003);
}

bool isGap(int column, int row)
{
    return (qint64(row) * 7919 + column) % 20 == 0;  // 5 % of the cells
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A smooth grid written once per size and format, with its sidecar.
QString gridFile(int size, const char* format)
{
    static QHash<QString, QString> made;
    const QString key = QStringLiteral("%1-%2").arg(size).arg(QLatin1String(format));
    if (made.contains(key))
        return made.value(key);
    initialiseGridGdal();
    const bool geosoft = qstrcmp(format, "GEOSOFT") == 0;
    const QString suffix = geosoft ? QStringLiteral("grd") : qstrcmp(format, "ERS") == 0 ? QStringLiteral("ers")
                                                                                         : QStringLiteral("tif");
    const QString path = folder().filePath(QStringLiteral("grid%1.%2").arg(size).arg(suffix));
    QList<float> row(size);
    if (geosoft) {
        GeosoftRaster raster;
        raster.columns = size;
        raster.rows = size;
        raster.originX = 500000;
        raster.originY = 7000000;
        raster.cellSizeX = 10;
        raster.cellSizeY = 10;
        raster.values.resize(qsizetype(size) * size);
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c)
                raster.values[qsizetype(r) * size + c] = isGap(c, r) ? kGeosoftDummy : smoothValue(c, r);
        }
        if (!writeGeosoftGrid(path, raster, nullptr))
            return {};
    } else {
        const char* tiled[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "BIGTIFF=IF_SAFER", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName(format), path.toUtf8().constData(), size, size, 1, GDT_Float32,
                                     geosoft || qstrcmp(format, "GTiff") != 0 ? nullptr : const_cast<char**>(tiled));
        if (!ds)
            return {};
        const double gt[6] = {500000, 10, 0, 7100000, 0, -10};
        GDALSetGeoTransform(ds, const_cast<double*>(gt));
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        GDALSetRasterNoDataValue(band, kNoData);
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c)
                row[c] = isGap(c, r) ? kNoData : smoothValue(c, r);
            if (GDALRasterIO(band, GF_Write, 0, r, size, 1, row.data(), size, 1, GDT_Float32, 0, 0) != CE_None)
                return {};
        }
        GDALClose(ds);
    }
    // The first load writes the ".hst" sidecar that later loads find.
    grid::GridRecord record;
    if (!grid::loadGridFile(path, &record, nullptr, grid::GrdFlavor::Undetermined, {}))
        return {};
    made.insert(key, path);
    return path;
}

void loadCase(benchmark::State& state, int size, const char* format)
{
    const QString path = gridFile(size, format);
    if (path.isEmpty()) {
        state.SkipWithError("could not write the grid");
        return;
    }
    for (auto _ : state) {
        grid::GridRecord record;
        QString error;
        if (!grid::loadGridFile(path, &record, &error, grid::GrdFlavor::Undetermined, {}))
            state.SkipWithError(qPrintable(error));
        if (record.autoRange)
            state.SkipWithError("the sidecar range was not used");
        benchmark::DoNotOptimize(record.cells.size());
    }
    state.counters["cells"] = double(size) * size;
}

// One read of the whole band, nothing else: what the load is measured against.
void bareRead(benchmark::State& state, int size)
{
    const QString path = gridFile(size, "GTiff");
    QList<float> values(qsizetype(size) * size);
    for (auto _ : state) {
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
        if (!ds || GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, size, size, values.data(), size, size,
                                GDT_Float32, 0, 0) != CE_None)
            state.SkipWithError("bare read failed");
        if (ds)
            GDALClose(ds);
        benchmark::DoNotOptimize(values.data());
    }
}

void BM_LoadGridFile_GeoTiff10000(benchmark::State& state)
{
    loadCase(state, 10000, "GTiff");
}
void BM_LoadGridFile_BareRasterIO10000(benchmark::State& state)
{
    bareRead(state, 10000);
}
void BM_LoadGridFile_ErMapper10000(benchmark::State& state)
{
    loadCase(state, 10000, "ERS");
}
void BM_LoadGridFile_Geosoft10000(benchmark::State& state)
{
    loadCase(state, 10000, "GEOSOFT");
}
void BM_LoadGridFile_GeoTiff2000(benchmark::State& state)
{
    loadCase(state, 2000, "GTiff");
}
BENCHMARK(BM_LoadGridFile_GeoTiff10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadGridFile_BareRasterIO10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadGridFile_ErMapper10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadGridFile_Geosoft10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadGridFile_GeoTiff2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Measured in a fresh run of this program: a forked child of this one, whose GDAL worker threads
// have started, can wait forever on a lock one of them held.
void BM_LoadGridFile_PeakMemory10000(benchmark::State& state)
{
    const char* name = "BM_LoadGridFile_PeakMemory10000";
    const auto load = [](const QString& path) {
        grid::GridRecord record;
        grid::loadGridFile(path, &record, nullptr, grid::GrdFlavor::Undetermined, {});
    };
    if (benchsupport::isPeakMemoryRun(name)) {
        const QString path = benchsupport::peakMemoryRunValue();
        for (auto _ : state)
            benchsupport::reportPeakAdded([&] { load(path); });
        return;
    }
    const QString path = gridFile(10000, "GTiff");
    double added = -1;
    for (auto _ : state)
        added = benchsupport::peakAddedBytesInFreshRun(name, path);
    if (added < 0)
        state.SkipWithError("the child did not report");
    const double cells = 1e8;
    state.counters["peak_added_MB"] = added / 1048576.0;
    state.counters["limit_MB"] = (6 * cells + 150 * 1048576.0) / 1048576.0;
    state.counters["bytes_per_cell"] = added / cells;
}
BENCHMARK(BM_LoadGridFile_PeakMemory10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ComputeGradientField(benchmark::State& state)
{
    const int size = 10000;
    heatmap::CellLattice lattice;
    lattice.cornerX = 500000;
    lattice.cornerY = 7100000;
    lattice.columnStepX = 10;
    lattice.rowStepY = -10;
    lattice.cellWidth = 10;
    lattice.cellHeight = 10;
    lattice.columns = size;
    lattice.rows = size;
    QList<float> values(qsizetype(size) * size);
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c)
            values[qsizetype(r) * size + c] = isGap(c, r) ? NAN : smoothValue(c, r);
    }
    const heatmap::CellArray cells = heatmap::CellArray::fromLattice(lattice, std::move(values));
    for (auto _ : state) {
        bool valid = false;
        QList<float> gx, gy;
        QByteArray mask;
        grid::computeGradientField(false, size, size, cells, &valid, &gx, &gy, &mask);
        if (!valid)
            state.SkipWithError("no gradients");
        benchmark::DoNotOptimize(gx.data());
    }
    state.counters["cells"] = 1e8;
}
BENCHMARK(BM_ComputeGradientField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg 0: the suite's opener, the header read and checked first; 1: GDAL's own open alone; 2: the
// header check alone.
void BM_OpenErMapperGrid(benchmark::State& state)
{
    const QString path = gridFile(2000, "ERS");
    if (path.isEmpty()) {
        state.SkipWithError("could not write the grid");
        return;
    }
    const QByteArray utf8 = path.toUtf8();
    const char* const drivers[] = {"ERS", nullptr};
    for (auto _ : state) {
        if (state.range(0) == 2) {
            benchmark::DoNotOptimize(rasterHeaderFault(path));
            continue;
        }
        GDALDatasetH ds = state.range(0) == 0
                              ? openGdalRasterWithFallbackDrivers(utf8)
                              : GDALOpenEx(utf8.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
        if (!ds) {
            state.SkipWithError("the grid did not open");
            break;
        }
        benchmark::DoNotOptimize(GDALGetRasterXSize(ds));
        GDALClose(ds);
    }
}
BENCHMARK(BM_OpenErMapperGrid)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
