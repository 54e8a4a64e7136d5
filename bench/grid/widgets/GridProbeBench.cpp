// The grid probe window, offscreen: one profile rebuild over ten visible 2,000^2 grids of 25 m
// cells along the diagonal line (about 2,800 samples a grid, monotone cubic curves), without the
// replot, which the rebuild only queues. Each profile has a value axis of its own.
//
// Limit: one rebuild <= 15 ms.

#include "common/BenchRun.h"
#include "GeneratedGrid.h"
#include "grid/widgets/GridProbeState.h"
#include "grid/widgets/TilvaneWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

namespace {

constexpr int kSide = 2000;
constexpr double kCell = 25.0;
constexpr double kCornerX = 500000.0;
constexpr double kCornerY = 7000000.0 + kSide * kCell;

void BM_ProbeRebuildTenGrids2000(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    for (int i = 0; i < 10; ++i)
        w.addGridRecord(benchsupport::generatedGridRecord(kSide, i), false);
    w.showGridProbeWindow();
    QApplication::processEvents();
    w.probe().line = {QPointF(kCornerX + 10.0, kCornerY - 10.0),
                      QPointF(kCornerX + kSide * kCell - 10.0, kCornerY - kSide * kCell + 10.0)};
    w.rebuildProbeProfiles();
    if (w.probe().series.size() != 10)
        state.SkipWithError("the probe did not draw ten profiles");
    for (auto _ : state)
        w.rebuildProbeProfiles();
}
BENCHMARK(BM_ProbeRebuildTenGrids2000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
