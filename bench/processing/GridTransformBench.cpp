// Grid transforms and record writers on a 4-million-cell Float32 grid (2000 x 2000, 5 % empty):
// the Sobel sweep on one core, writing the record as ERS and netCDF beside GDAL's own copy of the
// same values from a GeoTIFF, and a GMT vertical derivative through the runner (worker, then the
// command line) beside the same GMT modules run by hand. Also the square-cell GeoTIFF of 5,000 x
// 2,500 cells of 10 x 20 m held in memory beside gdal_translate -outsize 5000 5000 -r near of the
// same dataset (limit 1.2 x).

#include "grid/GridGdal.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridRecordRaster.h"
#include "gridrecord/GridTransform.h"
#include "processing/GmtGridOperation.h"
#include "processing/GmtGridding.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSide = 2000;

// A north-up record of side x side 25 m cells holding `values`.
grid::GridRecord latticeRecord(int side, QList<float> values)
{
    heatmap::CellLattice g;
    g.cornerX = 500000.0;
    g.cornerY = 7000000.0;
    g.columnStepX = 25.0;
    g.rowStepY = -25.0;
    g.cellWidth = 25.0;
    g.cellHeight = 25.0;
    g.columns = side;
    g.rows = side;
    grid::GridRecord r;
    r.rasterCells = heatmap::CellArray::fromLattice(g, std::move(values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = side;
    r.rasterRows = r.rows = side;
    r.loaded = true;
    return r;
}

grid::GridRecord makeRecord()
{
    QList<float> values(qsizetype(kSide) * kSide);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = (i * 7919) % 20 == 0 ? NAN : float(std::sin(double(i % kSide) * 0.01) * std::cos(double(i / kSide) * 0.013) * 100.0);
    return latticeRecord(kSide, std::move(values));
}

const grid::GridRecord& record()
{
    static const grid::GridRecord r = makeRecord();
    return r;
}

void BM_SobelSweep(benchmark::State& state)
{
    const grid::GridRecord& source = record();
    for (auto _ : state) {
        grid::GridRecord out;
        QString error, trace;
        if (!grid::runCustomConvolution(source, QStringLiteral("custom-convolution-sobel"), &out, &error, &trace))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(out.dataMax);
    }
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
}
BENCHMARK(BM_SobelSweep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteGridRecordRaster(benchmark::State& state, const char* driver, const char* suffix)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.") + QLatin1String(suffix));
    for (auto _ : state) {
        QString error;
        if (!grid::writeGridRecordRaster(record(), path, driver, {}, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
}
BENCHMARK_CAPTURE(BM_WriteGridRecordRaster, ers, "ERS", "ers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteGridRecordRaster, netcdf, "netCDF", "nc")->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: gdal_translate of the same values from a Float32 GeoTIFF.
void BM_GdalTranslate(benchmark::State& state, const char* driver, const char* suffix)
{
    QTemporaryDir dir;
    const QString tif = dir.filePath(QStringLiteral("source.tif"));
    QString error;
    grid::writeGridRecordRaster(record(), tif, "GTiff", {}, &error);
    GDALDatasetH source = GDALOpen(QFile::encodeName(tif).constData(), GA_ReadOnly);
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("copy.") + QLatin1String(suffix)));
    const char* arguments[] = {"-q", "-of", driver, nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        GDALDatasetH copy = GDALTranslate(out.constData(), source, options, nullptr);
        if (!copy)
            state.SkipWithError("gdal_translate failed");
        else
            GDALClose(copy);
    }
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
}
BENCHMARK_CAPTURE(BM_GdalTranslate, ers, "ERS", "ers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GdalTranslate, netcdf, "netCDF", "nc")->Unit(benchmark::kMillisecond)->UseRealTime();

// 5,000 x 2,500 cells of 10 x 20 m in memory, 5 % empty.
GDALDatasetH rectangularCellDataset()
{
    GDALAllRegister();
    constexpr int kWidth = 5000;
    constexpr int kHeight = 2500;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "", kWidth, kHeight, 1, GDT_Float32, nullptr);
    if (!ds)
        return nullptr;
    double gt[6] = {500000.0, 10.0, 0.0, 7050000.0, 0.0, -20.0};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -99999.0);
    std::vector<float> row(kWidth);
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c)
            row[std::size_t(c)] = (r * 31 + c) % 20 == 0 ? -99999.0f : float(std::sin(c * 0.003) * std::cos(r * 0.004) * 100.0);
        if (GDALRasterIO(band, GF_Write, 0, r, kWidth, 1, row.data(), kWidth, 1, GDT_Float32, 0, 0) != CE_None) {
            GDALClose(ds);
            return nullptr;
        }
    }
    return ds;
}

void BM_ExportSquareCellGeoTiff(benchmark::State& state)
{
    GDALDatasetH source = rectangularCellDataset();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("square.tif"));
    for (auto _ : state) {
        QString note, error;
        if (!source || !exportSquareCellGeoTiff(source, out, &note, &error))
            state.SkipWithError(qPrintable(error));
    }
    if (source)
        GDALClose(source);
}
BENCHMARK(BM_ExportSquareCellGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalTranslateOutsize(benchmark::State& state)
{
    GDALDatasetH source = rectangularCellDataset();
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("copy.tif")));
    const char* arguments[] = {"-q", "-of", "GTiff", "-outsize", "5000", "5000", "-r", "near", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        GDALDatasetH copy = source ? GDALTranslate(out.constData(), source, options, nullptr) : nullptr;
        if (!copy)
            state.SkipWithError("gdal_translate failed");
        else
            GDALClose(copy);
    }
    GDALTranslateOptionsFree(options);
    if (source)
        GDALClose(source);
}
BENCHMARK(BM_GdalTranslateOutsize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The netCDF input of the GMT runs, once per process: 1000 x 1000 cells with two rectangular gaps
// (5 % of the cells), as flight-line gaps leave them. Scattered single holes would make GMT's
// spline fill, not the runner, the whole cost.
QString gmtInput()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        constexpr int side = 1000;
        QList<float> values(qsizetype(side) * side);
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                const bool gap = (r >= 200 && r < 300 && c >= 100 && c < 350) || (r >= 600 && r < 650 && c >= 500 && c < 1000);
                values[qsizetype(r) * side + c] = gap ? NAN : float(56000.0 + std::sin(c * 0.01) * std::cos(r * 0.013) * 100.0);
            }
        const grid::GridRecord r = latticeRecord(side, std::move(values));
        const QString p = dir.filePath(QStringLiteral("source_input.nc"));
        QString error;
        grid::writeGridRecordRaster(r, p, "netCDF", {}, &error);
        return p;
    }();
    return path;
}

void BM_RunGmtGridOperation(benchmark::State& state, bool worker)
{
    processing::plangrid::setGmtWorkerProgramForTesting(worker ? QStringLiteral(TESSARON_GMT_WORKER)
                                                               : QStringLiteral("/nonexistent/worker"));
    const QString input = gmtInput();
    const QString output = QFileInfo(input).absoluteDir().filePath(QStringLiteral("vd.nc"));
    for (auto _ : state) {
        QFile::remove(output);
        QString error, trace;
        if (!processing::gmt::runGmtGridOperation(input, output, QStringLiteral("grdfft-vertical-derivative"), &error,
                                                  &trace))
            state.SkipWithError(qPrintable(error));
    }
    processing::plangrid::setGmtWorkerProgramForTesting(QString());
}
BENCHMARK_CAPTURE(BM_RunGmtGridOperation, worker, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_RunGmtGridOperation, cli, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same modules by hand with the gmt program.
void BM_GmtModulesByHand(benchmark::State& state)
{
    const QString input = gmtInput();
    const QString folder = QFileInfo(input).absolutePath();
    const QString gmt = QStandardPaths::findExecutable(QStringLiteral("gmt"));
    const auto run = [&](const QStringList& arguments) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(gmt, arguments);
        return p.waitForFinished(-1) && p.exitCode() == 0;
    };
    for (auto _ : state) {
        if (!run({QStringLiteral("grdfill"), QStringLiteral("source_input.nc"), QStringLiteral("-As"), QStringLiteral("-Gs.nc")})
            || !run({QStringLiteral("grdfill"), QStringLiteral("s.nc"), QStringLiteral("-An"), QStringLiteral("-Gn.nc")})
            || !run({QStringLiteral("grdfft"), QStringLiteral("n.nc"), QStringLiteral("-N+a"), QStringLiteral("-D"),
                     QStringLiteral("-Ghand.nc")}))
            state.SkipWithError("gmt failed");
    }
}
BENCHMARK(BM_GmtModulesByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
