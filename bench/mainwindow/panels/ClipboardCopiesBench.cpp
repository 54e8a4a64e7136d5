// Pictures for reports: a light snapshot of the dark main window on a generated survey (both
// theme switches included) and a 400-line legend picture.
#include "mainwindow/commands/ClipboardCommands.h"
#include "common/BenchRun.h"
#include "ui/common/widgets/ApplicationTheme.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "mainwindow/panels/LegendPicture.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Static, so the survey folder stays in place between calls of the benchmark.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Turns the event loop for a fixed time, whether or not work is left; it does not detect that the
// window is idle.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_LightSnapshotOfTheDarkWindow(benchmark::State& state)
{
    testsupport::SurveyProjectOptions options;
    options.lines = 4;
    options.stations = 1000;
    options.stationFromEasting = true;
    // The static is filled on the first call only. Later calls reuse the dataset, or the failure,
    // whatever the options then say.
    static const testsupport::SurveyDataset data =
        testsupport::makeSurveyDataset(scratch().filePath(QStringLiteral("survey")), options);
    if (!data.ok) {
        // SkipWithError only marks the run as failed and does not leave the function, hence the
        // return.
        state.SkipWithError(qPrintable(data.error));
        return;
    }
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setProjectFolder(scratch().filePath(QStringLiteral("project")));
    store.setSectionCount(3);
    store.io().setValue(settings::Scope::Application, QStringLiteral("appearance/tessaron/themeMode"),
                        QStringLiteral("dark"));
    store.io().setValue(settings::Scope::Application, QStringLiteral("appearance/lightThemeOnCopy"), true);
    applyApplicationTheme(qApp, ApplicationThemeMode::Dark);
    // Windows built while this factory is set get a section pipeline and leave the other
    // neighbours at their defaults. The factory is shared state, so it is cleared as soon as the
    // window exists.
    mainwindow::ShellNeighbours::setFactory([] {
        mainwindow::ShellNeighbours n;
        n.sections = std::make_unique<mainwindow::SectionPipeline>();
        return n;
    });
    auto window = std::make_unique<MainWindow>(0, QString(), nullptr);
    mainwindow::ShellNeighbours::setFactory({});
    window->resize(1600, 900);
    window->show();
    // The window was opened without a project and gets its lines straight from memory.
    window->dataModel()->replaceDataset(data.dataset);
    window->workspace().setAllToolsAutoHide(false);
    // Drawing set off by the new dataset gets 1.5 s to finish, so that it does not land in the
    // first timed copy.
    settle(1500);
    for (auto _ : state)
        window->commandModules().clipboardCommands().copyWidgetSnapshot(window.get(), QStringLiteral("copied"), QStringLiteral("failed"), true);
    // The window goes first, so the theme change below has no window of this benchmark left to
    // restyle.
    window.reset();
    applyApplicationTheme(qApp, ApplicationThemeMode::System);
}
BENCHMARK(BM_LightSnapshotOfTheDarkWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LegendPictureOf400Lines(benchmark::State& state)
{
    QList<ui::ProfileLegendEntry> entries;
    for (int i = 0; i < 400; ++i) {
        // Steps of 37 degrees keep neighbouring entries apart in hue. As 37 and 360 share no
        // factor, a hue returns only after 360 entries: entry 10 has hue 370 % 360 = 10, and entry
        // 360 is back at 0.
        QPen pen(QColor::fromHsv((i * 37) % 360, 200, 220));
        pen.setWidthF(2);
        entries.append({QStringLiteral("Line %1 (flight %2)").arg(1000 + i * 10).arg(i / 40), pen, Qt::NoBrush});
    }
    // DoNotOptimize keeps the compiler from dropping a picture that nobody uses.
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::renderLegendPixmap(entries, QStringLiteral("Profile legend"), true));
}
BENCHMARK(BM_LegendPictureOf400Lines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform while the application object is constructed, so this comes before
    // runBenchmarks.
    benchsupport::useOffscreenPlatform();
    ::setenv("QT_LOGGING_RULES", "tessaron.import.info=false", 1);
    QStandardPaths::setTestModeEnabled(true);
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
