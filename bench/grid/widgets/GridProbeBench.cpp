// The grid probe window, offscreen: one profile rebuild over ten visible 2,000^2 grids of 25 m
// cells along the diagonal line (about 2,800 samples a grid, monotone cubic curves), without the
// replot, which the rebuild only queues.
//
// Limit: one rebuild <= 15 ms.

#include "common/BenchRun.h"
#include "common/LatticeCells.h"
#include "grid/DigitisingEditor.h"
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

grid::GridRecord generatedGrid(int index)
{
    QList<float> values(qsizetype(kSide) * kSide);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = (i % 20 == 7) ? std::numeric_limits<float>::quiet_NaN()
                                  : float(50000.0 + 200.0 * std::sin(double(i % kSide) * 0.01 + index)
                                                        * std::cos(double(i / kSide) * 0.013));
    grid::GridRecord r;
    r.rasterCells = benchsupport::northUpLatticeCells(kCornerX, kCornerY, kCell, kSide, kSide, std::move(values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = kSide;
    r.rasterRows = r.rows = kSide;
    r.imageX0 = kCornerX;
    r.imageX1 = kCornerX + kSide * kCell;
    r.imageY0 = kCornerY - kSide * kCell;
    r.imageY1 = kCornerY;
    r.dataMin = 49800;
    r.dataMax = 50200;
    r.loaded = true;
    r.visible = true;
    r.name = QStringLiteral("g%1").arg(index);
    r.path = QStringLiteral("/bench/g%1.grd").arg(index);
    return r;
}

void BM_ProbeRebuildTenGrids2000(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    for (int i = 0; i < 10; ++i)
        w.addGridRecord(generatedGrid(i), false);
    w.showGridProbeWindow();
    QApplication::processEvents();
    w.setDigitisingEditMode(true);
    grid::DigitisingEditor& d = w.digitising();
    grid::DigitisedPolygon line;
    line.id = 1;
    line.points = {QPointF(kCornerX + 10.0, kCornerY - 10.0),
                   QPointF(kCornerX + kSide * kCell - 10.0, kCornerY - kSide * kCell + 10.0)};
    d.polygons.append(line);
    d.nextPolygonId = 2;
    d.activePolygonId = 1;
    w.rebuildProbeProfiles();
    if (w.probe().series.size() != 10)
        state.SkipWithError("the probe did not draw ten profiles");
    for (auto _ : state)
        w.rebuildProbeProfiles();
}
BENCHMARK(BM_ProbeRebuildTenGrids2000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
