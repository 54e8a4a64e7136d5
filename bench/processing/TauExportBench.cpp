// Tau export rows of a 200-line × 2,000-station survey: one 30-gate TEM component with real gate
// times, three channel ranges, log-linear fit, on one core (the export fits lines side by side).
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "processing/TauExport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Builds one decay and gives it to each station. The stations differ in position only, so each fit
// has the same amount of work.
core::ProjectDataset tauSurvey(int lines, int stations)
{
    core::StationSeries z;
    z.name = QStringLiteral("EMZ");
    z.kind = core::kTemSeriesKind;
    z.metadata.insert(QStringLiteral("component"), QStringLiteral("Z"));
    QVariantList times;
    for (int g = 0; g < 30; ++g) {
        // Gate times grow by a factor of 1.2, from 0.01 ms to about 1.98 ms at gate 29.
        const double t = 0.01 * std::pow(1.2, g);
        // A pure exponential with a time constant of 0.8 ms: its logarithm is a straight line in
        // t, so a log-linear fit meets no noise and no negative values.
        z.samples.append(QPointF(t, 1e-3 * std::exp(-t / 0.8)));
        times << t;
    }
    // The same times as the x of the samples, in the same order; the two have to stay in step.
    z.metadata.insert(QStringLiteral("times_msec"), times);
    core::ProjectDataset d;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.name = QStringLiteral("%1").arg(100010 + l * 10);
        line.stations.reserve(stations);
        for (int s = 0; s < stations; ++s) {
            core::Station st;
            st.station = s * 12.5;
            st.easting = 500000.0 + s * 12.5;
            st.northing = 7000000.0 + l * 200.0;
            st.rl = 300.0;
            st.series.append(z);  // shared, as loaded lines share nothing less
            line.stations.append(std::move(st));
        }
        d.lines.append(std::move(line));
    }
    return d;
}

void BM_TauExportRows(benchmark::State& state)
{
    const core::ProjectDataset d = tauSurvey(int(state.range(0)), 2000);
    processing::TauExportSettings tauSettings;
    tauSettings.components = {QStringLiteral("Z")};
    tauSettings.ranges = {{2, 10}, {10, 20}, {20, 30}};
    tauSettings.options.method = 1;
    qint64 rows = 0;
    for (auto _ : state) {
        for (const core::Line& line : d.lines) {
            const processing::TauLineRows out = processing::tauLineRows(line, tauSettings);
            // Adds up over all iterations, so the total goes to SetItemsProcessed without being
            // multiplied by the iteration count.
            rows += out.count;
            benchmark::DoNotOptimize(out.rows.data());
        }
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_TauExportRows)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
