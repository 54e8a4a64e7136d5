// Section cells of a long line: 10,000 stations x 30 layers, CDI values and an SCT product.

#include "core/Line.h"
#include "heatmap/SectionCells.h"

#include <benchmark/benchmark.h>

namespace {

// Builds a line in memory and times turning it into section cells, with and without a derived
// product on each station. The line is made before the timed loop and only read inside it.
core::Line makeLine(bool sctProduct)
{
    core::Line line;
    line.stations.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        core::Station station;
        // Every seventh station is moved on by 3, making the spacing uneven: stations 6, 7 and 8
        // lie at 75, 90.5 and 100.
        station.station = 12.5 * i + (i % 7 == 0 ? 3.0 : 0.0);
        station.easting = 500000 + station.station;
        station.northing = 7000000;
        station.rl = 400;
        for (int j = 0; j < 30; ++j)
            station.layers.append(core::CdiLayer{400.0 - 5 * j, float(395.0 - 5 * j), float(0.01 * (i % 50 + j))});
        if (sctProduct) {
            core::StationSeries product;
            product.kind = core::kDerivedSeriesKind;
            product.name = QStringLiteral("SCT");
            product.metadata.insert(QStringLiteral("sectionProduct"), QStringLiteral("SCT"));
            product.metadata.insert(QStringLiteral("cellWidth"), 12.5);
            // Samples sit midway between the layers' two levels: 397.5 for the layer from 400 to
            // 395.
            for (int j = 0; j < 30; ++j)
                product.samples.append(QPointF(397.5 - 5 * j, j));
            station.series.append(product);
        }
        line.stations.append(std::move(station));
    }
    return line;
}

void BM_BuildSectionCells(benchmark::State& state)
{
    const core::Line line = makeLine(state.range(0) != 0);
    for (auto _ : state) {
        heatmap::SectionCells cells = heatmap::buildSectionCells(line);
        benchmark::DoNotOptimize(cells.cells.data());
    }
    // 10,000 stations times 30 layers, counted the same for both arguments.
    state.SetItemsProcessed(state.iterations() * 300000);
}
BENCHMARK(BM_BuildSectionCells)->Arg(0)->Arg(1)->ArgName("sct")->Unit(benchmark::kMillisecond);

}  // namespace
