// Grid clipping of large GeoTIFFs: the central percentile of 36 M cells and a polygon clip by a
// 1,000-vertex polygon.

#include "common/GeneratedGeoTiff.h"
#include "common/PeakMemory.h"
#include "gridrecord/GridClipping.h"
#include "ui/common/ColourRangeMath.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>

#include <cmath>
#include <vector>

namespace {

// Writes the synthetic GeoTIFF that both benchmarks clip, with cell values computed from row and
// column. One benchmark clips to the central 99 percent of values and afterwards measures added
// memory and the range selection on its own; the other clips to a star-shaped ring. Source and
// results share a temporary folder per benchmark.
bool writeClipBenchGrid(const QString& path, int size)
{
    return benchsupport::writeFloatGeoTiff(path, size, {500000, 10, 0, 7000000, 0, -10}, [](int r, int c) {
        return float(std::sin(r * 1e-3) * 100.0 + std::cos(c * 7e-4) * 50.0 + (r * 31 + c * 17) % 101);
    });
}

void BM_ClipCentralPercentile6000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("grid.tif"));
    if (!writeClipBenchGrid(source, 6000)) {
        state.SkipWithError("cannot write the grid");
        return;
    }
    for (auto _ : state) {
        QString error;
        if (!grid::clipGridToCentralPercentile(source, dir.filePath(QStringLiteral("out.tif")), 99.0, &error))
            state.SkipWithError(qPrintable(error));
    }
    // 36.0e6 is 6000 * 6000, so this and the divisor for the bytes per cell must follow a change
    // of grid size.
    state.counters["cells/s"] = benchmark::Counter(36.0e6 * state.iterations(), benchmark::Counter::kIsRate);
    // Peak memory the clip adds (limit 24 bytes per cell), and the selection alone: the two
    // rank selections over the valid values that stand in for a full sort.
    const double added = benchsupport::peakAddedBytesInChild([&] {
        // Repeats the clip for the memory figure alone, after the timed loop, so measuring does
        // not affect the times.
        grid::clipGridToCentralPercentile(source, dir.filePath(QStringLiteral("peak.tif")), 99.0, nullptr);
    });
    state.counters["peak B/cell"] = added / 36.0e6;
    QList<double> values;
    // Reserving up front avoids regrowing a list that ends at 36,000,000 doubles, or 288 MB.
    values.reserve(qsizetype(36e6));
    for (int i = 0; i < 36000000; ++i)
        values.append(std::sin(i * 1e-3) * 100.0 + (i * 31) % 101);
    QElapsedTimer selection;
    selection.start();
    // Moving gives up this function's hold on the list, so the selection need not copy 288 MB
    // before reordering it.
    benchmark::DoNotOptimize(ui::computeCentralPercentileRange(std::move(values), 99.0));
    state.counters["selection ms"] = double(selection.elapsed());
}
BENCHMARK(BM_ClipCentralPercentile6000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ClipToPolygon(benchmark::State& state)
{
    const int size = int(state.range(0));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("grid.tif"));
    if (!writeClipBenchGrid(source, size)) {
        state.SkipWithError("cannot write the grid");
        return;
    }
    QList<QPointF> ring;
    // Half the grid's width in map units: size cells of 10 units make size * 5, so 4000 puts the
    // centre at 520000, 6980000.
    const double cx = 500000 + size * 5.0, cy = 7000000 - size * 5.0;
    for (int i = 0; i < 1000; ++i) {
        const double angle = i * 2.0 * M_PI / 1000.0;
        // Even vertices lie at 4.5 and odd ones at 3.0 times size, which gives a star with 500
        // tips. For 4000 that is 18,000 and 12,000, inside the half width of 20,000.
        const double radius = size * ((i % 2) ? 3.0 : 4.5);
        ring << QPointF(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    for (auto _ : state) {
        QString error;
        if (!grid::clipGridToPolygons(source, dir.filePath(QStringLiteral("out.tif")), {ring}, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["cells/s"] =
        benchmark::Counter(double(size) * size * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipToPolygon)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
