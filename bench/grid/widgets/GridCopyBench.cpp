// The grid window's Clipboard copies: a 300,000-value grid's histogram SVG to the clipboard.

#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/CellArray.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times SVG copies to the clipboard from a window that holds one generated record. The record is
// filled in memory, so no grid file is read, and both benchmarks build the window and add the
// record before the loop.
grid::GridRecord copyBenchRecord(int side)
{
    heatmap::CellLattice g;
    g.cornerX = 500000.0;
    g.cornerY = 7000000.0;
    g.columnStepX = 10.0;
    g.rowStepY = -10.0;
    g.cellWidth = 10.0;
    g.cellHeight = 10.0;
    g.columns = side;
    g.rows = side;
    QList<float> values(qsizetype(side) * side);
    // Values are stored row by row: i % side is the column and i / side the row.
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = float(std::sin(double(i % side) * 0.01) * 50.0 + double(i / side) * 0.02);
    grid::GridRecord r;
    r.path = QStringLiteral("/bench/copy.grd");
    r.name = QStringLiteral("copy");
    r.rasterCells = heatmap::CellArray::fromLattice(g, std::move(values));
    // Derived from rasterCells, so it has to follow the line that fills them.
    r.cells = r.rasterCells.validCells();
    r.columns = r.rasterColumns = side;
    r.rows = r.rasterRows = side;
    // The range is set by hand to cover the formula above. At 548 rows the largest value is 50 +
    // 547 x 0.02 = 60.94; more than 601 rows could exceed 62.
    r.dataMin = -50.0;
    r.dataMax = 62.0;
    r.loaded = true;
    r.visible = true;
    return r;
}

void BM_HistogramSvgToClipboard300k(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.addGridRecord(copyBenchRecord(548), false);  // 300,304 values
    for (auto _ : state)
        w.copyHistogramSvgToClipboard();
}
BENCHMARK(BM_HistogramSvgToClipboard300k)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ColourBarSvgToClipboard300k(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.addGridRecord(copyBenchRecord(548), false);
    for (auto _ : state)
        w.copyColourBarSvgToClipboard(Qt::Vertical);
}
BENCHMARK(BM_ColourBarSvgToClipboard300k)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
