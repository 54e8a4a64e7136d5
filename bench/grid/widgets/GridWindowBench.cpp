// The grid window, offscreen: construction with Tilvane's options and docked (not the first in
// the process), the view array going 1 -> 9 -> 4 with its relayout, titles for 32 views and the
// linked cursor over 9 views.

#include "common/BenchRun.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

// The window built and deleted before the loop takes the costs that only the first one in a
// process has. Deletion is paused out, so the figure is the constructor alone.
void BM_ConstructStandalone(benchmark::State& state)
{
    delete new TilvaneWindow(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    for (auto _ : state) {
        auto* w = new TilvaneWindow(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConstructStandalone)->Unit(benchmark::kMillisecond)->Iterations(10);

// ensureInitialised() is not called, so whatever a docked window leaves until then is not in this
// figure.
void BM_ConstructDockedDeferred(benchmark::State& state)
{
    delete new TilvaneWindow(TilvaneWindow::dockedOptions(nullptr));
    for (auto _ : state) {
        auto* w = new TilvaneWindow(TilvaneWindow::dockedOptions(nullptr));
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConstructDockedDeferred)->Unit(benchmark::kMillisecond)->Iterations(10);

// One step of 1 -> 9 -> 4 per iteration, views shown at 1400 x 900.
void BM_PanelCountSteps(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1400, 900);
    w.show();
    QApplication::processEvents();
    // The steps repeat as 9, 4, 1, so 30 iterations make ten full rounds and each change weighs
    // the same in the average.
    const int counts[] = {9, 4, 1};
    int step = 0;
    for (auto _ : state) {
        w.setPanelCount(counts[step++ % 3]);
        // Within the timing on purpose: the relayout and paints that the new count queues run in
        // this turn.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PanelCountSteps)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_UpdatePanelTitles32(benchmark::State& state)
{
    // Stored before the window is built, so that the titles are made with the default rules and
    // not with whatever the settings held.
    settings::AppSettings::instance().io().setValue(settings::Scope::Application,
                                                    QStringLiteral("tilvane/sectionExport/descriptionRules"),
                                                    grid::defaultDescriptionRules());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    QList<int> indices;
    for (int i = 0; i < 32; ++i) {
        // Name and path are all that is filled in; the record has no cells. The number makes each
        // pair differ, such as "ab3 chargeability" with ab3zrs_final_4C.grd.
        grid::GridRecord r;
        r.name = QStringLiteral("ab%1 chargeability").arg(i);
        r.path = QStringLiteral("/survey/ab%1zrs_final_4C.grd").arg(i);
        w.addGridRecord(r, false);
        indices.append(i);
    }
    w.setPanelCount(32);
    // One record per view, in order, set after the panel count so that there are 32 views to take
    // them.
    w.setViewRecordIndex(indices);
    for (auto _ : state)
        w.updatePanelTitles();
}
BENCHMARK(BM_UpdatePanelTitles32)->Unit(benchmark::kMillisecond)->Iterations(100);

// The window is never shown, so no painting is in the figure. The fifth view is passed as the one
// the cursor is over.
void BM_CursorMarker9(benchmark::State& state)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.setPanelCount(9);
    double x = 0;
    for (auto _ : state) {
        // The position changes on each pass, (0, 0), (1, 2), (2, 4), so no call repeats the last
        // marker.
        w.setCursorMarkerOnViews(QPointF(x, 2 * x), w.mapViews()[4]);
        x += 1;
    }
}
BENCHMARK(BM_CursorMarker9)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is made, so this has to come before
    // runBenchmarks.
    benchsupport::useOffscreenPlatform();
    ::setenv("TESSARON_ISOLATED_SETTINGS", "1", 1);
    // Turns Qt's standard locations to its test folders, so that the settings written by the
    // benchmarks don't land in the user's own. It must precede the first look-up of such a
    // location.
    QStandardPaths::setTestModeEnabled(true);
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
