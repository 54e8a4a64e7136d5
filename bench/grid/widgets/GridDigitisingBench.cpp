// The grid window's digitising overlay, offscreen: the overlay of 50 polygons of 400 nodes each in
// edit mode handed to four views (without their repaints), and one drag-preview step on a polygon
// of 5,000 nodes.

#include "common/BenchRun.h"
#include "grid/DigitisingEditor.h"
#include "grid/widgets/TilvaneWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times overlay rebuilding and drag previews on circular polygons placed straight into the
// window's editor. Both benchmarks switch on edit mode, append rings and then set the editor's id
// fields by hand, so that only the overlay or preview call is timed.
grid::DigitisedPolygon ring(int id, double cx, double cy, int nodes)
{
    grid::DigitisedPolygon p;
    p.id = id;
    p.points.reserve(nodes);
    for (int i = 0; i < nodes; ++i) {
        const double a = 2 * M_PI * i / nodes;
        p.points.append(QPointF(cx + 400 * std::cos(a), cy + 400 * std::sin(a)));
    }
    return p;
}

void BM_RebuildOverlay50x400FourViews(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.setPanelCount(4);
    w.setDigitisingEditMode(true);
    grid::DigitisingEditor& d = w.digitising();
    // Ten columns by five rows, with centres 1,000 apart. A radius of 400 leaves a gap of 200
    // between neighbours, so no rings overlap.
    for (int i = 0; i < 50; ++i)
        d.polygons.append(ring(i + 1, 1000.0 * (i % 10), 1000.0 * (i / 10), 400));
    // Kept one above the highest id in use, 50, because the direct append does not update it.
    d.nextPolygonId = 51;
    d.activePolygonId = 50;
    for (auto _ : state)
        w.rebuildDigitisingOverlay();
}
BENCHMARK(BM_RebuildOverlay50x400FourViews)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_DragPreviewStep5000(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.setDigitisingEditMode(true);
    grid::DigitisingEditor& d = w.digitising();
    d.polygons.append(ring(1, 0, 0, 5000));
    d.nextPolygonId = 2;
    d.activePolygonId = 1;
    const QPointF start = d.polygons[0].points[0];
    double x = start.x();
    for (auto _ : state) {
        // Each step has a new end point while the start stays fixed: 200 iterations move x from
        // 400 to 500.
        x += 0.5;
        w.handleDigitisingDragPreview(start.x(), start.y(), x, start.y());
    }
}
BENCHMARK(BM_DragPreviewStep5000)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
