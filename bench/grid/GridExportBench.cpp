// Grid exports of a 4,000 x 4,000 Float32 grid held in memory: colouring it for a GeoTIFF, writing
// the four-band GeoTIFF, and the details report (statistics with median and outliers).
//
// Limits: colour mapping >= 150 M cells/s on one core; four such grids exported with their SVGs
// <= 2 s; the report on four such grids <= 2 s.

#include "common/BenchRun.h"
#include "gridrecord/GridDetailsReport.h"
#include "gridrecord/GridExportGeometry.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridRecord.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>

namespace {

constexpr int kSide = 4000;

grid::GridRecord exportGrid()
{
    QList<float> values(qsizetype(kSide) * kSide);
    // Cells whose column plus row is a multiple of 20 are gaps: 200 in a row, 5 % of the grid. The
    // others lie between -100 and 140, because the wave spans at most 100 either side of zero and
    // the row term adds up to 39.99, so they fit the colour range used below.
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            values[qsizetype(r) * kSide + c] =
                (c + r) % 20 == 0 ? NAN : float(100.0 * std::sin(c / 700.0) * std::cos(r / 900.0) + r * 0.01);
    // The negative row step puts row 0 at the greatest y, so rows run southward from the corner.
    heatmap::CellLattice g;
    g.cornerX = 500000.0;
    g.cornerY = 7000000.0;
    g.columnStepX = 10.0;
    g.rowStepY = -10.0;
    g.cellWidth = 10.0;
    g.cellHeight = 10.0;
    g.columns = kSide;
    g.rows = kSide;
    grid::GridRecord r;
    r.name = QStringLiteral("bench");
    r.path = QStringLiteral("/data/bench.ers");
    r.rasterCells = heatmap::CellArray::fromLattice(g, values);
    // Derived from rasterCells, so it has to follow that assignment.
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = kSide;
    r.rasterRows = kSide;
    r.columns = kSide;
    r.rows = kSide;
    r.loaded = true;
    return r;
}

const grid::GridRecord& sharedGrid()
{
    // Built on the first call and handed out by reference afterwards. Callers make that call
    // before their loop or with the timer paused, so the build is not timed.
    static const grid::GridRecord record = exportGrid();
    return record;
}

QList<QRgb> ramp()
{
    QList<QRgb> colours;
    // Blue wraps past 255: i = 37 gives 259 % 256 = 3. As 7 and 256 share no factor, blue still
    // takes each value once.
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, 255 - i, (i * 7) % 256));
    return colours;
}

void BM_ColourMapExportImage(benchmark::State& state)
{
    const grid::GridRecord& r = sharedGrid();
    grid::GridExportGeometry geometry;
    grid::computeExportGeometry(r, &geometry, nullptr);
    const QList<QRgb> colours = ramp();
    for (auto _ : state) {
        QImage image = grid::colourMappedExportImage(r, geometry, colours, -100.0, 140.0);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Gaps count too, 16,000,000 cells an iteration, so items per second reads as cells per second
    // of wall time.
    state.SetItemsProcessed(state.iterations() * qint64(kSide) * kSide);
}
BENCHMARK(BM_ColourMapExportImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteRgbaGeoTiff(benchmark::State& state)
{
    const grid::GridRecord& r = sharedGrid();
    grid::GridExportGeometry geometry;
    grid::computeExportGeometry(r, &geometry, nullptr);
    // Colouring once ahead of the loop leaves only the file write in the timing.
    const QImage image = grid::colourMappedExportImage(r, geometry, ramp(), -100.0, 140.0);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("bench_L.tif"));
    for (auto _ : state) {
        QString warning;
        QString error;
        if (!grid::writeRgbaGeoTiff(image, &geometry.geoTransform, {}, path, &warning, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
}
BENCHMARK(BM_WriteRgbaGeoTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridDetailsReport(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The report takes a mutable pointer, so each iteration works on its own copy and the
        // shared record stays const.
        grid::GridRecord r = sharedGrid();  // no cached statistics
        state.ResumeTiming();
        QString text;
        QTextStream out(&text);
        grid::appendGridDetails(out, &r, std::nullopt);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_GridDetailsReport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
