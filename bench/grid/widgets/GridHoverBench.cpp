// The grid window's pointer and sun controls, offscreen, over four shown 2,000^2 grids in 2 x 2:
// one pointer move over a view (value look-up, status readout, linked cursor markers on the three
// other views; no event loop turn, so no repaint), and one sun-shading preview tick (every view
// re-shaded at largest side 512).
//
// Limits: pointer move <= 0.3 ms; preview tick <= 30 ms.

#include "GeneratedGrid.h"
#include "common/BenchRun.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/SunShadingSettings.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

std::unique_ptr<TilvaneWindow> windowWithFourShownGrids()
{
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1400, 900);
    w->show();
    for (int i = 0; i < 4; ++i)
        w->addGridRecord(benchsupport::generatedLoadedGridRecord(2000, i), i == 0);
    w->setPanelCount(4);
    w->renderVisibleGrids();
    QApplication::processEvents();
    return w;
}

void BM_PointerMoveOverFourViews(benchmark::State& state)
{
    auto w = windowWithFourShownGrids();
    qint64 clock = 0;
    // Each move comes well after the last: none is dropped by the throttle.
    TilvaneWindow::setHoverClockForTesting([&clock] { return clock; });
    QWidget* view = w->mapViews().first();
    double x = 500100.0;
    for (auto _ : state) {
        clock += 20;
        x = x > 549000.0 ? 500100.0 : x + 37.0;
        w->handleGridHover(view, QPointF(x, 7000000.0 + 25000.0));
    }
    TilvaneWindow::setHoverClockForTesting({});
}
BENCHMARK(BM_PointerMoveOverFourViews)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseRealTime();

void BM_SunShadingPreviewTick(benchmark::State& state)
{
    auto w = windowWithFourShownGrids();
    ui::SunShadingSettings sun = w->sunShading();
    sun.enabled = true;
    w->setSunShading(sun);
    QApplication::processEvents();
    // A drag's ticks come after shading was switched on: the slope fields are already there.
    w->refreshShadedViews(0, false);
    for (auto _ : state) {
        state.PauseTiming();
        sun.azimuth = sun.azimuth >= 350.0 ? 0.0 : sun.azimuth + 5.0;
        w->setSunShading(sun);
        state.ResumeTiming();
        QElapsedTimer tick;
        tick.start();
        if (!w->refreshShadedViews(512, false))
            state.SkipWithError("no view re-shaded");
        state.SetIterationTime(double(tick.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_SunShadingPreviewTick)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
