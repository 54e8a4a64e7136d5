// Quorrel's table tools at the sizes the window meets: the table turned into a survey and its
// plan-grid samples for the plan-grid export (1,000,000 rows x 20 numeric columns) and grid sampling of 1,000,000 points on a
// large GeoTIFF, and Export > Points of the same table as a GeoPackage. TESSARON_QUORREL_BENCH_GRID sets the raster side (default 10000);
// TESSARON_QUORREL_BENCH_DIR keeps the raster between runs.

#include "core/ProjectDataset.h"
#include "import/ImportBenchSupport.h"
#include "processing/PlanFields.h"
#include "quorrel/CompactRows.h"
#include "quorrel/GridPointSampler.h"
#include "quorrel/PlanGridExport.h"
#include "quorrel/QuorrelGridModel.h"
#include "quorrel/VectorExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

constexpr int kRows = 1000000;

// A survey table of kRows rows: Line, X, Y and 18 numeric channels.
void surveyTable(QStringList& headers, quorrel::CompactRows& rows)
{
    constexpr int kChannels = 20;
    headers = {QStringLiteral("Line"), QStringLiteral("X"), QStringLiteral("Y")};
    for (int c = 0; c < kChannels - 2; ++c)
        headers << QStringLiteral("CH%1").arg(c);
    std::vector<QByteArray> texts(std::size_t(headers.size()));
    std::vector<QByteArrayView> fields(texts.size());
    for (int r = 0; r < kRows; ++r) {
        texts[0] = QByteArray::number(1000 + r / 2000);
        texts[1] = QByteArray::number(500000.0 + (r % 2000) * 10.0, 'f', 1);
        texts[2] = QByteArray::number(7000000.0 + (r / 2000) * 100.0, 'f', 1);
        for (int c = 3; c < headers.size(); ++c)
            texts[std::size_t(c)] = QByteArray::number(std::sin(r * 0.001 + c), 'g', 8);
        for (std::size_t i = 0; i < texts.size(); ++i)
            fields[i] = texts[i];
        rows.append(fields.data(), qsizetype(fields.size()));
    }
}

void BM_QuorrelBuildGridExportDataset(benchmark::State& state)
{
    QStringList headers;
    quorrel::CompactRows rows;
    surveyTable(headers, rows);
    for (auto _ : state) {
        core::ProjectDataset dataset;
        processing::plangrid::PlanMapSampleSet samples;
        QString note;
        if (!quorrel::buildGridExportDataset(headers, rows, 0, 1, 2, QStringLiteral("/tmp/bench.csv"), dataset,
                                             samples, &note)) {
            state.SkipWithError(qPrintable(note));
            return;
        }
        benchmark::DoNotOptimize(samples.fieldNames.size());
    }
    state.counters["rows"] = kRows;
}

// Export > Points of the table as a GeoPackage, as the window's worker writes it (progress and
// cancel polled as there).
void BM_QuorrelExportPoints(benchmark::State& state)
{
    QStringList headers;
    quorrel::CompactRows rows;
    surveyTable(headers, rows);
    QTemporaryDir folder(importbench::surveyFolder("TESSARON_QUORREL_BENCH_DIR") + QStringLiteral("/points-XXXXXX"));
    const QString path = folder.filePath(QStringLiteral("points.gpkg"));
    std::atomic_int progress{0};
    std::atomic_int cancel{0};
    for (auto _ : state) {
        quorrel::PointExportRequest request{&headers, &rows, 1, 2};
        request.progress = &progress;
        request.cancel = &cancel;
        QString error;
        QStringList warnings;
        if (!quorrel::exportPointsToVector(request, QStringLiteral("EPSG:28352"), path, true, &error, &warnings)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["rows"] = kRows;
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

QString sampleRaster(int side)
{
    const QString path = importbench::surveyFolder("TESSARON_QUORREL_BENCH_DIR") + QStringLiteral("/sample_%1.tif").arg(side);
    if (QFileInfo::exists(path))
        return path;
    GDALAllRegister();
    char** options = nullptr;
    options = CSLSetNameValue(options, "TILED", "YES");
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), side, side, 1, GDT_Float32, options);
    CSLDestroy(options);
    double transform[6] = {500000, 1, 0, 7000000 + double(side), 0, -1};
    GDALSetGeoTransform(ds, transform);
    std::vector<float> row(static_cast<std::size_t>(side));
    bool written = true;
    for (int y = 0; y < side && written; ++y) {
        for (int x = 0; x < side; ++x)
            row[std::size_t(x)] = float(x + y);
        written = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0,
                               0) == CE_None;
    }
    GDALClose(ds);
    if (!written) {
        // Not left for a later run to take as made.
        QFile::remove(path);
        return QString();
    }
    return path;
}

void BM_QuorrelSampleGrid(benchmark::State& state)
{
    const int side = int(importbench::envBytes("TESSARON_QUORREL_BENCH_GRID", 10000));
    const QString path = sampleRaster(side);
    // Survey order: 500 lines of 2000 stations across the raster.
    std::vector<std::pair<double, double>> points;
    points.reserve(1000000);
    for (int line = 0; line < 500; ++line)
        for (int s = 0; s < 2000; ++s)
            points.emplace_back(500000.5 + (double(s) / 2000.0) * side, 7000000.5 + (double(line) / 500.0) * side);
    for (auto _ : state) {
        quorrel::GridPointSampler sampler;
        QString error;
        if (!sampler.open(path, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        qint64 found = 0;
        for (const auto& [x, y] : points)
            found += sampler.sample(x, y).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}

// The measurement behind the table's column widths after a bind: the longest text of every column
// of the table, as its worker makes it (shown texts, then Float mode's full-precision numbers).
void BM_QuorrelWidestColumnTexts(benchmark::State& state)
{
    QStringList headers;
    quorrel::CompactRows rows;
    surveyTable(headers, rows);
    QMap<int, QList<double>> numbers;
    for (int c = 1; c < headers.size(); ++c) {
        QList<double> values(kRows);
        for (int r = 0; r < kRows; ++r)
            values[r] = rows.cell(r, c).toDouble();
        numbers.insert(c, values);
    }
    const QMap<int, int> leaders;
    const QMap<int, QList<int>> members;
    const bool floatMode = state.range(0) != 0;
    quorrel::QuorrelGridModelImpl model;
    model.beginBind();
    model.bind(&headers, &rows, &numbers, &leaders, &members, false, floatMode);
    model.endBind();
    for (auto _ : state) {
        const QStringList widest = model.widestTextsJob()();
        benchmark::DoNotOptimize(widest.size());
    }
    state.counters["cells"] = double(kRows) * double(headers.size());
}

}  // namespace

BENCHMARK(BM_QuorrelWidestColumnTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_QuorrelBuildGridExportDataset)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QuorrelExportPoints)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QuorrelSampleGrid)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
