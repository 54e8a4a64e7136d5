// The grid window's pointer and sun controls, offscreen, over four shown 2,000^2 grids in 2 x 2:
// one pointer move over a view (value look-up, status readout, linked cursor markers on the three
// other views; no event loop turn, so no repaint), and one sun-shading preview tick (every view
// re-shaded at largest side 512). Also a 10,000^2 Float32 GeoTIFF dropped on the standalone
// window, from the drop to its view painted with the grid.
//
// Limits: pointer move <= 0.3 ms; preview tick <= 30 ms; dropped GeoTIFF shown <= 1.5 s.

#include "GeneratedGrid.h"
#include "common/BenchRun.h"
#include "common/GeneratedGeoTiff.h"
#include "grid/widgets/TilvaneWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/SunShadingSettings.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>


#include <cmath>
#include <vector>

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

// A north-up Float32 GeoTIFF of side x side 25 m cells with 5 % nulls (NaN).
bool writeDropBenchGeoTiff(const QString& path, int side)
{
    return benchsupport::writeFloatGeoTiff(path, side, {500000.0, 25.0, 0.0, 7000000.0 + side * 25.0, 0.0, -25.0},
                                           [side](int r, int c) {
                                               return (qsizetype(r) * side + c) % 20 == 7
                                                          ? NAN
                                                          : float(50000.0 + 200.0 * std::sin(c * 0.002)
                                                                                * std::cos(r * 0.0026));
                                           });
}

// The file is made once, before the timing (about 400 MB); each iteration drops it on a new
// window and waits, turning the event loop, until the view holding it has painted the grid.
void BM_DroppedGeoTiffShown10000(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("drop.tif"));
    if (!writeDropBenchGeoTiff(path, 10000)) {
        state.SkipWithError("cannot write the GeoTIFF");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        w->resize(1400, 900);
        w->show();
        QApplication::processEvents();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &drop);
        bool shown = false;
        QTimer wake;  // the wait sleeps between events instead of spinning
        wake.start(2);
        while (!shown && clock.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const int index = w->currentIndex();
            if (index < 0 || !w->records()[index].loaded)
                continue;
            for (heatmap::PlanMapRasterWidget* view : w->mapViews()) {
                if (view->isVisible() && view->hasContent()) {
                    view->repaint();
                    shown = true;
                    break;
                }
            }
        }
        state.PauseTiming();
        if (!shown || !w->records()[w->currentIndex()].loadError.isEmpty())
            state.SkipWithError("the dropped grid was not shown");
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DroppedGeoTiffShown10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
