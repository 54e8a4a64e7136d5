// Display value range over every cell of a project, as the global section colour range needs it.
#include "core/Line.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"

#include <benchmark/benchmark.h>

namespace {

QList<core::Line> layeredLines(int lineCount, int stationCount, int layers, bool cached)
{
    QList<core::Line> lines;
    for (int l = 0; l < lineCount; ++l) {
        core::Line line;
        for (int s = 0; s < stationCount; ++s) {
            core::Station station;
            station.station = s * 25.0;
            station.easting = 500000.0 + s * 25.0;
            station.northing = 7000000.0 + l * 200.0;
            station.rl = 300.0;
            for (int k = 0; k < layers; ++k)
                station.layers.append(
                    core::CdiLayer{300.0 - 5 * k, float(295.0 - 5 * k), float(0.001 * (1 + (s * 7 + k * 13) % 900))});
            line.stations.append(station);
        }
        // Has to follow the station loop, because the cells are built from the stations the line
        // holds by then.
        if (cached)
            line.cells = heatmap::buildSectionCells(line).cells;
        lines.append(line);
    }
    return lines;
}

// range(2): 1 when the lines carry their cached cells, 0 when every call builds them.
void BM_SectionValueRange(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int stations = int(state.range(1));
    const int layers = 30;
    const QList<core::Line> data = layeredLines(lines, stations, layers, state.range(2) != 0);
    // The lines are built before the loop, so generating them is not timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(heatmap::sectionValueRange(data, QString(), 2, 1, 1.0));
    // One pass counts 100 * 1000 * 30 = 3,000,000 cells with the registered arguments.
    state.SetItemsProcessed(state.iterations() * qint64(lines) * stations * layers);
    state.SetLabel("items = cells");
}
BENCHMARK(BM_SectionValueRange)->Args({100, 1000, 1})->Args({100, 1000, 0})->Unit(benchmark::kMillisecond);

}  // namespace
