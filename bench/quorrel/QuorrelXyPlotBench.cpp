// The XY plot of a 1,000,000-row table on a 1920 x 1080 offscreen window: the full rebuild with
// numeric colouring (28 bins), the in-place recolour, 300 text categories and the hover read-out;
// the line plot of four columns of that table; the map's repaint of 200,000 vertices with its grid;
// the longest the GUI thread goes without an event-loop turn while the window loads a file in the
// background (TESSARON_QUORREL_LOAD_FILE, else the 1,000,000-row table) and while it sorts the
// table.

#include "common/BenchRun.h"
#include "common/GuiStalls.h"
#include "fixture-files/PointShapefile.h"
#include "quorrel/RowOrderProxyModel.h"
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"
#include "maps/OverlayRenderer.h"
#include "platform/ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// TESSARON_QUORREL_XY_ROWS overrides the row count.
const int kRows = qEnvironmentVariableIntValue("TESSARON_QUORREL_XY_ROWS") > 0
                      ? qEnvironmentVariableIntValue("TESSARON_QUORREL_XY_ROWS")
                      : 1000000;

struct Table {
    QTemporaryDir dir;
    QString path;
};

const QString& tablePath()
{
    static Table table = [] {
        Table t;
        t.path = t.dir.filePath(QStringLiteral("xy.csv"));
        QFile file(t.path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the table");
        file.write("X,Y,C,L\n");
        QByteArray row;
        for (int i = 0; i < kRows; ++i) {
            row = QByteArray::number(i % 1000) + ',' + QByteArray::number(i / 1000) + ','
                  + QByteArray::number((i * 7919) % 10007 * 0.01) + ",L" + QByteArray::number(i % 300) + '\n';
            file.write(row);
        }
        return t;
    }();
    return table.path;
}

std::unique_ptr<quorrel::QuorrelWindow> loadedWindow(int colourColumn)
{
    QSettings().clear();
    auto window = std::make_unique<quorrel::QuorrelWindow>();
    window->setMessageHook([](const QString&, const QString&) {});
    window->resize(1920, 1080);
    window->show();
    QString error;
    if (!window->loadPathBlocking(tablePath(), false, &error, false))
        qFatal("cannot load: %s", qPrintable(error));
    window->setRoleColumn(quorrel::QuorrelWindow::XRole, 0);
    window->setRoleColumn(quorrel::QuorrelWindow::YRole, 1);
    window->setRoleColumn(quorrel::QuorrelWindow::ColourRole, colourColumn);
    window->applyPlot();
    QApplication::processEvents();
    return window;
}

void BM_XyRebuildNumeric(benchmark::State& state)
{
    auto window = loadedWindow(2);
    for (auto _ : state) {
        window->applyPlot();
        window->xyPlot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["series"] = window->xyPlot()->graphCount();
}
BENCHMARK(BM_XyRebuildNumeric)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XyRecolourInPlace(benchmark::State& state)
{
    auto window = loadedWindow(2);
    for (auto _ : state) {
        if (!window->updateXyColoursInPlace())
            state.SkipWithError("recolour declined");
        window->xyPlot()->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_XyRecolourInPlace)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XyRebuildCategories(benchmark::State& state)
{
    auto window = loadedWindow(3);
    for (auto _ : state) {
        window->applyPlot();
        window->xyPlot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["series"] = window->xyPlot()->graphCount();
}
BENCHMARK(BM_XyRebuildCategories)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XyHoverReadOut(benchmark::State& state)
{
    auto window = loadedWindow(2);
    QCustomPlot* plot = window->xyPlot();
    const QRect area = plot->axisRect()->rect();
    int step = 0;
    for (auto _ : state) {
        const QPointF at(area.left() + (step * 37) % area.width(), area.top() + (step * 53) % area.height());
        ++step;
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
    }
}
BENCHMARK(BM_XyHoverReadOut)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LinePlotFourColumns(benchmark::State& state)
{
    auto window = loadedWindow(2);
    auto* left = window->findChild<QListWidget*>(QStringLiteral("quorrelLineLeftYList"));
    auto* right = window->findChild<QListWidget*>(QStringLiteral("quorrelLineRightYList"));
    for (int c : {0, 1, 2})
        left->item(c)->setSelected(true);
    right->item(2)->setSelected(true);
    for (auto _ : state) {
        window->applyLinePlot();
        window->linePlot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["series"] = window->linePlot()->graphCount();
}
BENCHMARK(BM_LinePlotFourColumns)->Unit(benchmark::kMillisecond)->Iterations(3);

using benchsupport::StallClock;

void BM_BackgroundLoadLongestGuiStall(benchmark::State& state)
{
    const QString path = qEnvironmentVariableIsSet("TESSARON_QUORREL_LOAD_FILE")
                             ? qEnvironmentVariable("TESSARON_QUORREL_LOAD_FILE")
                             : tablePath();
    QSettings().clear();
    quorrel::QuorrelWindow window;
    window.setMessageHook([](const QString&, const QString&) {});
    window.resize(1920, 1080);
    window.show();
    // Shown and painted before the clock starts.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    double longest = 0.0;
    for (auto _ : state) {
        StallClock stalls;
        if (!window.openPath(path, false)) {
            state.SkipWithError("the load did not start");
            return;
        }
        // Until the last step of applying the result and the turn after it.
        while (window.loadInFlight())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, stalls.longestMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["rows"] = double(window.rows().size());
}
BENCHMARK(BM_BackgroundLoadLongestGuiStall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A sort of the data table by a column of numbers as text, from the file's order each time: the
// time until the order is in place, and the longest the GUI thread goes without a turn meanwhile.
void BM_TableSort(benchmark::State& state)
{
    auto window = loadedWindow(2);
    auto* view = window->findChild<QTableView*>(QStringLiteral("quorrelDataTable"));
    auto* proxy = qobject_cast<quorrel::RowOrderProxyModel*>(view->model());
    // The plot's rebuild the roles asked for runs first, off the clock.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    double longest = 0.0;
    for (auto _ : state) {
        StallClock stalls;
        proxy->sort(2, Qt::AscendingOrder);
        while (proxy->sortPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, stalls.longestMs());
        state.PauseTiming();
        proxy->sort(-1);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["rows"] = double(proxy->rowCount());
}
BENCHMARK(BM_TableSort)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A point shapefile of TESSARON_QUORREL_VECTOR_POINTS points (10,000,000 by default) with two
// fields opened in the window: the load on its worker, then from the end of the load the MAP tab
// shown with the points, three wheel zooms each drawn, and the XY PLOT tab, with the longest the
// GUI thread went without a turn after the load, and the peak resident memory from the open on.
void BM_VectorFileLoadThenLongestGuiStall(benchmark::State& state)
{
    bool set = false;
    const qint64 wanted = qEnvironmentVariableIntValue("TESSARON_QUORREL_VECTOR_POINTS", &set);
    const qint64 points = set && wanted > 0 ? wanted : 10000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("collars.shp"));
    if (!fixturefiles::writePointShapefile(path, "collars", points, "C", [](qint64 i) {
            return OGRPoint(500000.0 + double((i * 7919) % 100003) * 0.5, 7000000.0 + double((i * 104729) % 99991) * 0.5);
        })) {
        state.SkipWithError("cannot write the shapefile");
        return;
    }
    QSettings().clear();
    auto window = std::make_unique<quorrel::QuorrelWindow>();
    window->setMessageHook([](const QString&, const QString&) {});
    window->resize(1600, 1000);
    window->show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // the peak from here on
        std::fputs("5", f);
        std::fclose(f);
    }
    double longest = 0.0;
    double loadMs = 0.0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!window->openPath(path, false)) {
            state.SkipWithError("the load did not start");
            return;
        }
        while (window->loadInFlight())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        loadMs = double(clock.elapsed());
        StallClock stalls;
        const auto turn = [](int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        auto* tabs = window->findChild<QTabWidget*>();
        auto* map = window->findChild<quorrel::QuorrelMapWidget*>();
        for (int i = 0; tabs && i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("MAP"))
                tabs->setCurrentIndex(i);
        turn(2000);
        for (int k = 0; map && k < 3; ++k) {
            const QPointF at = QRectF(map->rect()).center();
            QWheelEvent wheel(at, map->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(map, &wheel);
            turn(1000);
        }
        for (int i = 0; tabs && i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("XY PLOT"))
                tabs->setCurrentIndex(i);
        turn(2000);
        longest = std::max(longest, stalls.longestMs());
        state.counters["map_images"] = map ? double(map->overlayImage()->renderCount()) : 0.0;
    }
    state.counters["points"] = double(points);
    state.counters["load_s"] = loadMs / 1000.0;
    state.counters["longest_stall_after_load_ms"] = longest;
    state.counters["peak_rss_mb"] =
        double(platform::readProcessMemoryCounters().peakResidentBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_VectorFileLoadThenLongestGuiStall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MapRepaint(benchmark::State& state)
{
    quorrel::QuorrelMapWidget map;
    map.resize(1920, 1080);
    // A survey's flight lines: 100 lines 200 m apart, 20 km long, a vertex every 10 m.
    QList<quorrel::QuorrelMapWidget::OverlayGeometry> overlays(4);
    for (int line = 0; line < 100; ++line) {
        QPolygonF vertices;
        for (int v = 0; v < 2000; ++v)
            vertices.append(QPointF(500000 + line * 200.0 + 3.0 * std::sin(v * 0.05), 7000000 + v * 10.0));
        overlays[line % 4].polylines.append(vertices);
    }
    for (int g = 0; g < 4; ++g) {
        overlays[g].colour = QColor::fromHsv(g * 80, 200, 220);
        overlays[g].extent = maps::overlayExtent(overlays[g].polylines, overlays[g].points);
    }
    map.setOverlayGeometry(overlays);
    QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        map.render(&image);
}
BENCHMARK(BM_MapRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
