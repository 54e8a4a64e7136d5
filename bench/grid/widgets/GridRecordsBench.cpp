// The grid window's records, offscreen, on generated grids with 5 % nulls: the render after one
// background load of four 2,000^2 grids in 2 x 2, the full render of the four, the grouped merge of
// two 2,000^2 grids, the shaded picture of a 4,000^2 grid, one queue pass, and 200 records saved
// and restored.
//
// Limits: render after one load <= 3 ms (that slot only); full render <= 40 ms; grouped merge
// <= 300 ms; shaded 4,000^2 <= 250 ms; a queue pass <= 1 ms; 200 records saved <= 20 ms,
// restored <= 50 ms.

#include "common/BenchRun.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridShading.h"
#include "heatmap/HeatmapBuffers.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "views/TerrariumRendering.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

grid::GridRecord generatedGrid(int n, double x0)
{
    heatmap::CellLattice lattice;
    lattice.cornerX = x0;
    lattice.cornerY = 7000000.0 + n * 25.0;
    lattice.columnStepX = 25.0;
    lattice.rowStepY = -25.0;
    lattice.cellWidth = 25.0;
    lattice.cellHeight = 25.0;
    lattice.columns = n;
    lattice.rows = n;
    QList<float> values(qsizetype(n) * n);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = (i % 20 == 7) ? std::numeric_limits<float>::quiet_NaN()
                                  : float(50000.0 + 200.0 * std::sin(double(i % n) * 0.01) * std::cos(double(i / n) * 0.013));
    grid::GridRecord r;
    r.rasterCells = heatmap::CellArray::fromLattice(lattice, values);
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = n;
    r.rasterRows = r.rows = n;
    r.dataMin = 49800;
    r.dataMax = 50200;
    r.loaded = true;
    r.visible = true;
    // The prepared picture, as the loader leaves it.
    const heatmap::HeatmapBuffers buffers = heatmap::buildHeatmapBuffers(r.cells, r.dataMin, r.dataMax, 0.0);
    grid::adoptPreview(&r, buffers);
    r.name = QStringLiteral("bench");
    r.path = QStringLiteral("/bench/g%1.grd").arg(x0);
    return r;
}

std::unique_ptr<TilvaneWindow> shownWindow()
{
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->resize(1400, 900);
    w->show();
    QApplication::processEvents();
    return w;
}

// Four 2,000^2 grids drawn in 2 x 2; a reload of any hands back the fourth grid at once.
std::unique_ptr<TilvaneWindow> windowWithFourGrids()
{
    auto w = shownWindow();
    const grid::GridRecord prepared = generatedGrid(2000, 500000 + 3 * 60000);
    w->setGridLoader([prepared](const QString&, grid::GridRecord* r, QString*, grid::GrdFlavor, const grid::LoadOptions&) {
        *r = prepared;
        return true;
    });
    for (int i = 0; i < 4; ++i)
        w->addGridRecord(generatedGrid(2000, 500000 + i * 60000), false);
    w->renderVisibleGrids();
    QApplication::processEvents();
    return w;
}

void BM_RenderAfterOneLoad(benchmark::State& state)
{
    auto w = windowWithFourGrids();
    for (auto _ : state) {
        w->record(3)->loaded = false;
        w->queueHydration({3});
        while (w->isHydrationBusy() || !w->records()[3].loaded)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}
BENCHMARK(BM_RenderAfterOneLoad)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// Only the slot's render once its record is back: from the delivery of the finished load to the
// GUI thread until the window reports loading finished. The read, the thread hop and the event
// polling stay outside the figure.
class LoadDeliveryClock : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FutureCallOut && qobject_cast<QFutureWatcherBase*>(watched))
            started.start();  // the last call-out before the report is the finish
        else if (event->type() == QEvent::Paint && otherViews.contains(watched))
            ++otherPaints;
        return false;
    }
    QElapsedTimer started;
    QList<const QObject*> otherViews;
    int otherPaints = 0;
};

void BM_SlotRenderAfterLoad(benchmark::State& state)
{
    auto w = windowWithFourGrids();
    LoadDeliveryClock clock;
    for (int i = 0; i < 3; ++i)
        clock.otherViews.append(w->mapViews()[i]);
    qint64 renderNs = -1;
    double paintMs = 0;
    QObject::connect(w.get(), &TilvaneWindow::recordLoadingFinished, w.get(), [&] {
        if (!clock.started.isValid())
            return;
        renderNs = clock.started.nsecsElapsed();
        // The slot's own paint, apart from the render figure.
        QElapsedTimer paint;
        paint.start();
        w->mapViews()[3]->repaint();
        paintMs += double(paint.nsecsElapsed()) / 1e6;
    });
    qApp->installEventFilter(&clock);
    for (auto _ : state) {
        renderNs = -1;
        clock.started.invalidate();
        w->record(3)->loaded = false;
        w->queueHydration({3});
        while (renderNs < 0 || w->isHydrationBusy())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(renderNs) / 1e9);
    }
    qApp->removeEventFilter(&clock);
    state.counters["slot_paint_ms"] = paintMs / double(state.iterations());
    state.counters["other_slot_paints"] = clock.otherPaints;
    state.SetLabel(w->records()[3].loaded && w->viewRecordIndex().value(3) == 3 ? "slot 4 shows the grid" : "slot not shown");
}
BENCHMARK(BM_SlotRenderAfterLoad)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

void BM_FullRenderOfFour(benchmark::State& state)
{
    auto w = shownWindow();
    for (int i = 0; i < 4; ++i)
        w->addGridRecord(generatedGrid(2000, 500000 + i * 60000), false);
    w->renderVisibleGrids();
    for (auto _ : state) {
        // A new slot order: every view is drawn again.
        w->setViewRecordIndex({-1, -1, -1, -1});
        w->renderVisibleGrids();
    }
}
BENCHMARK(BM_FullRenderOfFour)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_GroupedMergeOfTwo(benchmark::State& state)
{
    auto w = shownWindow();
    w->addGridRecord(generatedGrid(2000, 500000), false);
    w->addGridRecord(generatedGrid(2000, 500000 + 25.0 / 3.0), false);
    for (auto* radio : w->findChildren<QObject*>()) {
        if (radio->property("text").toString() == QLatin1String("Grouped"))
            radio->setProperty("checked", true);
    }
    for (auto _ : state)
        w->renderVisibleGrids();
}
BENCHMARK(BM_GroupedMergeOfTwo)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ShadedPicture4000(benchmark::State& state)
{
    grid::GridRecord r = generatedGrid(4000, 500000);
    ui::SunShadingSettings sun;
    sun.enabled = true;
    const QList<QRgb> table = {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0)};
    grid::renderShadedRecordImage(&r, table, sun, 0);  // gradients and their scale, once per grid
    for (auto _ : state)
        benchmark::DoNotOptimize(grid::renderShadedRecordImage(&r, table, sun, 0));
}
BENCHMARK(BM_ShadedPicture4000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_QueuePass(benchmark::State& state)
{
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->setGridLoader([](const QString&, grid::GridRecord*, QString* e, grid::GrdFlavor, const grid::LoadOptions&) {
        *e = QStringLiteral("none");
        return false;
    });
    grid::GridRecord r = generatedGrid(2, 0);
    r.loaded = false;
    w->addGridRecord(r, false);
    for (auto _ : state) {
        w->record(0)->loaded = false;
        w->enqueueHydration(w->records()[0].recordId);
        w->processHydrationQueue();
        state.PauseTiming();
        while (w->isHydrationBusy())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QueuePass)->Unit(benchmark::kMicrosecond)->Iterations(50)->UseRealTime();

void BM_SaveAndRestore200Records(benchmark::State& state)
{
    QTemporaryDir dir;
    settings::AppSettings::instance().setProjectFolder(dir.path());
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::dockedOptions(nullptr));
    w->ensureInitialised();
    for (int i = 0; i < 200; ++i) {
        const QString path = dir.filePath(QStringLiteral("g%1.grd").arg(i));
        QFile(path).open(QIODevice::WriteOnly);
        grid::GridRecord r;
        r.path = path;
        r.name = QStringLiteral("g%1").arg(i);
        r.visible = false;
        w->addGridRecord(r, false);
    }
    const bool restore = state.range(0) == 1;
    w->saveGridRecordsToSettings();
    for (auto _ : state) {
        if (restore)
            w->restoreGridRecordsFromSettings();
        else
            w->saveGridRecordsToSettings();
    }
    state.SetLabel(QStringLiteral("%1, %2 records").arg(restore ? "restore" : "save").arg(w->records().size()).toStdString());
    settings::AppSettings::instance().io().setProjectFolder(QString());
}
BENCHMARK(BM_SaveAndRestore200Records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The Clipboard menu's SVG copies of a 300,304-value grid (95 % of 566^2 finite).
void BM_HistogramSvgToClipboard300k(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.addGridRecord(generatedGrid(566, 500000.0), false);
    for (auto _ : state)
        w.copyHistogramSvgToClipboard();
}
BENCHMARK(BM_HistogramSvgToClipboard300k)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_ColourBarSvgToClipboard300k(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.addGridRecord(generatedGrid(566, 500000.0), false);
    for (auto _ : state)
        w.copyColourBarSvgToClipboard(Qt::Vertical);
}
BENCHMARK(BM_ColourBarSvgToClipboard300k)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
