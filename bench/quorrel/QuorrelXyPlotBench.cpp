// The XY plot of a 1,000,000-row table on a 1920 x 1080 offscreen window: the full rebuild with
// numeric colouring (28 bins), the in-place recolour, and 300 text categories.

#include "common/BenchRun.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
