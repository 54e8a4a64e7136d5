// Fourth Difference preview of a 20,000-station line with a 500-station window.
#include "core/Line.h"
#include "export/CalculatedFieldPreview.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Builds one synthetic line in memory, describes a Fourth Difference calculation on its alt
// series, and times computeCalculatedFieldPreview on the same three inputs in each iteration. The
// line is built before the loop, so its cost is not measured.
void BM_FourthDifferencePreview(benchmark::State& state)
{
    core::Line line;
    line.name = QStringLiteral("L1000");
    line.stations.reserve(20000);
    for (int k = 0; k < 20000; ++k) {
        core::Station s;
        s.station = k;
        s.easting = 500000.0 + 10.0 * k;
        s.northing = 7000000.0;
        core::StationSeries series;
        series.kind = 2;
        series.name = QStringLiteral("alt");
        // A smooth wave of about 483 stations per period, with a jump of 40 at every 997th
        // station: k = 0, 997, 1994 and so on, 21 in all.
        series.samples.append(QPointF(0.0, 60.0 + 10.0 * std::sin(k * 0.013) + (k % 997 == 0 ? 40.0 : 0.0)));
        s.series.append(series);
        line.stations.append(s);
    }
    CalculatedFieldDraft draft;
    draft.mode = CalculatedFieldMode::Advanced;
    draft.algorithm = CalculatedFieldAlgorithm::FourthDifference;
    draft.inputAId = QStringLiteral("att:alt");
    CalculatedFieldPreviewRequest request;
    request.outputId = QStringLiteral("att:ALT_4Diff");
    request.outputName = QStringLiteral("ALT_4Diff");
    request.algorithmPickerText = QStringLiteral("Fourth Difference");
    request.samples = 500;
    for (auto _ : state) {
        CalculatedFieldPreview preview = computeCalculatedFieldPreview(line, draft, request);
        benchmark::DoNotOptimize(preview);
    }
    // Counts the whole line per iteration, not the 500 samples requested.
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_FourthDifferencePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
