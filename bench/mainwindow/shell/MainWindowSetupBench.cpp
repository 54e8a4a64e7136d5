// The main window's construction steps on one core, offscreen: the menu bar (six menus, the
// line selector, the corner buttons) and the central panels without the column builders, each
// read from its perf record; and a burst of 100 menu-bar resizes, which must lay the selector
// out once. The window runs on the stand-in neighbours, so no project is read.
#include "common/BenchRun.h"
#include "core/PerfLog.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The last duration logged under `tag` in the perf CSV, in milliseconds (-1 when none).
double lastDuration(const QString& csvPath, const QString& tag)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    double found = -1.0;
    const QByteArray needle = "," + tag.toUtf8() + ",";
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        const int at = line.indexOf(needle);
        if (at < 0)
            continue;
        // tag, thread, duration_ms
        const QList<QByteArray> rest = line.mid(at + needle.size()).split(',');
        if (rest.size() >= 2)
            found = rest.at(1).toDouble();
    }
    return found;
}

std::unique_ptr<MainWindow> makeWindow()
{
    settings::AppSettings::instance().setProjectFolder(scratch().filePath(QStringLiteral("project")));
    return std::make_unique<MainWindow>(0, scratch().filePath(QStringLiteral("project")), nullptr);
}

void constructionStep(benchmark::State& state, const char* tag)
{
    const QString csv = scratch().filePath(QStringLiteral("perf-%1.csv").arg(QString::fromLatin1(tag)));
    QFile::remove(csv);
    setPerfCsvPath(csv);
    for (auto _ : state) {
        auto window = makeWindow();
        const double ms = lastDuration(csv, QString::fromLatin1(tag));
        if (ms < 0) {
            state.SkipWithError("no perf record");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    setPerfCsvPath(QString());
}

void BM_SetupMenuBar(benchmark::State& state)
{
    constructionStep(state, "ui.mainWindow.menus");
}
BENCHMARK(BM_SetupMenuBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SetupCentralPanels(benchmark::State& state)
{
    constructionStep(state, "ui.mainWindow.centralPanels");
}
BENCHMARK(BM_SetupCentralPanels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MenuBarResizeBurst(benchmark::State& state)
{
    auto window = makeWindow();
    window->resize(1280, 720);
    window->show();
    QCoreApplication::processEvents();
    QMenuBar* bar = window->menuBar();
    int layouts = 0;
    for (auto _ : state) {
        const int before = window->menuBarLineSelector().layoutCount();
        for (int i = 0; i < 100; ++i) {
            QResizeEvent event(QSize(900 + i * 3, bar->height()), bar->size());
            QCoreApplication::sendEvent(bar, &event);
        }
        QCoreApplication::processEvents();
        layouts += window->menuBarLineSelector().layoutCount() - before;
    }
    state.counters["layoutsPerBurst"] = double(layouts) / double(state.iterations());
}
BENCHMARK(BM_MenuBarResizeBurst)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    QStandardPaths::setTestModeEnabled(true);
    // The stand-in neighbours: no project load (an empty folder would ask a question).
    return benchsupport::runBenchmarks<QApplication>(
        argc, argv, [] { mainwindow::ShellNeighbours::setFactory([] { return mainwindow::ShellNeighbours{}; }); });
}
