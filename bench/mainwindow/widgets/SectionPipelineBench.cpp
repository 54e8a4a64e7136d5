// The section pipeline in an offscreen main window on generated lines of 30 layers: the GUI
// thread's share of a render, choosing a line until it shows (cold and cached), a step forward
// with three slots, and the shared-view helpers.
#include "common/BenchRun.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/SectionHeatmapTask.h"
#include "mainwindow/SectionReadout.h"
#include "mainwindow/SectionViewExtents.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Makes one dataset per station count and keeps it for the run. Adding to a std::map does not move
// existing entries, so references returned for 2,000 stations stay valid when 10,000 are requested
// later.
const core::ProjectDataset& survey(int stations)
{
    static std::map<int, testsupport::SurveyDataset> made;
    auto it = made.find(stations);
    if (it == made.end()) {
        testsupport::SurveyProjectOptions options;
        options.lines = 4;
        options.stations = stations;
        options.gates = 30;
        options.stationFromEasting = true;
        it = made.emplace(stations, testsupport::makeSurveyDataset(scratch().filePath(QString::number(stations)), options))
                 .first;
        // No benchmark here can run without its lines, so a failed survey ends the whole program
        // instead of skipping one result.
        if (!it->second.ok)
            qFatal("survey: %s", qPrintable(it->second.error));
    }
    return it->second.dataset;
}

// A shown offscreen window on the survey with `slots` section slots.
// Lines are in memory already: every line asked for is loaded.
class InMemoryLoad : public mainwindow::ProjectLoadPort {
public:
    void loadData(MainWindow&, bool) override {}
    mainwindow::ProjectLoadState state() const override
    {
        mainwindow::ProjectLoadState loaded;
        // Tells the window that the first load is over, although loadData() does nothing. The
        // lines arrive through replaceDataset() in Window instead.
        loaded.firstLoadCompleted = true;
        return loaded;
    }
    bool restoringSnapshot() const override { return false; }
    void cancelBackgroundWork() override {}
    void releaseProjectCaches() override {}
    bool ensureLineLoaded(MainWindow& window, int line) override { return mainwindow::lineInMemory(window, line); }
    QString loadedProjectFolder() const override { return {}; }
    QString lineDisplayName(const MainWindow& window, int line) const override
    {
        return mainwindow::datasetLineName(window, line);
    }
};

struct Window {
    std::unique_ptr<MainWindow> window;
    mainwindow::SectionPipeline* sections = nullptr;

    // The order matters: the folder, slot count and neighbour factory are in place before
    // MainWindow is constructed, and the dataset goes in only once the window is shown.
    Window(const core::ProjectDataset& dataset, int slotCount)
    {
        settings::AppSettings::instance().setProjectFolder(scratch().filePath(QStringLiteral("project")));
        settings::AppSettings::instance().setSectionCount(slotCount);
        // The program's own neighbours, but lines are in memory already.
        mainwindow::ShellNeighbours::setFactory([] {
            mainwindow::ShellNeighbours n = mainwindow::ShellNeighbours::programNeighbours();
            // Only the project load is replaced, so the other neighbours, the section pipeline
            // among them, are the ones the program uses.
            n.projectLoad = std::make_unique<InMemoryLoad>();
            return n;
        });
        window = std::make_unique<MainWindow>(0, QString(), nullptr);
        // The factory is a static setting, so it is cleared as soon as the window has its
        // neighbours. Otherwise later windows would get this one as well.
        mainwindow::ShellNeighbours::setFactory({});
        window->resize(1600, 900);
        window->show();
        // The cast is unchecked. It holds because the factory above leaves programNeighbours()'
        // sections in place, and it would break if that became another type.
        sections = static_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        window->dataModel()->replaceDataset(dataset);
        QElapsedTimer settle;
        settle.start();
        // shown() can be true before a render has been queued, when no watcher is pending and a
        // slot's rendered and assigned lines still agree. Turning the event loop for 300 ms first
        // lets deferred work start, so that waitShown() has something to wait for.
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        waitShown();
    }

    // A slot is settled when it has no render pending and the line it last rendered is the one
    // assigned to it. Both tests are needed: a slot given a new line before its render starts has
    // no watcher yet, but its line numbers differ.
    bool shown() const
    {
        for (const auto& slot : sections->plots()) {
            if (slot.pendingWatcher || slot.renderedLine != slot.assignedLine)
                return false;
        }
        return true;
    }

    // Gives up after 60 seconds, so a render that never finishes cannot hang the run here.
    void waitShown()
    {
        QElapsedTimer limit;
        limit.start();
        while (!shown() && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

void BM_GuiThreadShareOfARender(benchmark::State& state)
{
    const core::Line& line = survey(int(state.range(0))).lines.first();
    const settings::SectionSettings section = settings::AppSettings::instance().sectionGroup();
    const settings::CdiDataSettings cdi = settings::AppSettings::instance().cdiDataGroup();
    // Settings and palette are read once before the loop, leaving cell preparation and the colour
    // scale as the work timed.
    const LutColourTable palette = mainwindow::loadSectionPalette(section, QString());
    mainwindow::SectionPrepSettings prep;
    prep.stationWidthAdjust = section.stationWidthAdjust;
    prep.maxDepth = 1000;
    for (auto _ : state) {
        auto cells = mainwindow::prepareSectionCells(line, prep);
        auto scale = mainwindow::computeSectionColourScale(line, section, cdi, palette, 0, 0, nullptr, &cells.range);
        benchmark::DoNotOptimize(cells);
        benchmark::DoNotOptimize(scale);
    }
    // Prepares the cells once more, after timing has ended, just to report how many there are.
    state.counters["cells"] = double(mainwindow::prepareSectionCells(line, prep).cells.size());
}
BENCHMARK(BM_GuiThreadShareOfARender)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Choosing another line until its buffers are in slot 0; the longest GUI-thread stall is reported.
void chooseLine(benchmark::State& state, bool cold)
{
    Window w(survey(int(state.range(0))), 1);
    int entry = 0;
    double longestStall = 0.0;
    for (auto _ : state) {
        // The survey has four lines, so the entries go 1, 2, 3, 0 and round again. Each iteration
        // thus chooses a line other than the one showing, and updateVisibleLines() always has a
        // change to make.
        entry = (entry + 1) % 4;
        if (cold)
            w.sections->clearSectionCaches();
        QElapsedTimer stall;
        stall.start();
        w.sections->setActiveSelectorIndex(entry);
        w.sections->updateVisibleLines();
        // The first candidate is the synchronous part of the choice, before any event is
        // processed. The loop below then times each turn of the event loop separately.
        longestStall = std::max(longestStall, stall.nsecsElapsed() / 1e6);
        while (!w.shown()) {
            stall.restart();
            // The 1 ms limit only stops further events from being taken; a handler already running
            // goes on to its end. A turn of 12 ms therefore means that handlers held the thread,
            // not that the loop was waiting.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longestStall = std::max(longestStall, stall.nsecsElapsed() / 1e6);
        }
    }
    state.counters["longest_gui_stall_ms"] = longestStall;
}

void BM_ChooseLineColdCache(benchmark::State& state)
{
    chooseLine(state, true);
}
BENCHMARK(BM_ChooseLineColdCache)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChooseLineCacheHit(benchmark::State& state)
{
    chooseLine(state, false);
}
BENCHMARK(BM_ChooseLineCacheHit)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three slots step forward by one line: two slots move, one line renders.
void BM_StepForwardThreeSlots(benchmark::State& state)
{
    Window w(survey(int(state.range(0))), 3);
    int entry = 0;
    for (auto _ : state) {
        entry = entry == 0 ? 1 : 0;
        if (entry == 1)
            w.sections->clearSectionCaches();
        w.sections->setActiveSelectorIndex(entry);
        w.sections->updateVisibleLines();
        w.waitShown();
    }
}
BENCHMARK(BM_StepForwardThreeSlots)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hover readout of a 10,000-station line with six auxiliary curves.
void BM_HoverReadoutSixAuxiliaries(benchmark::State& state)
{
    const core::Line& line = survey(10000).lines.first();
    QList<mainwindow::AuxiliaryRecord> entries;
    for (const core::StationSeries& series : line.stations.first().series) {
        // Takes the first six series of the first station that are not of the TEM kind. Fewer are
        // used if the survey has fewer, which is why the count is reported as aux.
        if (series.kind != core::kTemSeriesKind && entries.size() < 6) {
            mainwindow::AuxiliaryRecord record;
            record.field = series.name;
            entries.append(record);
        }
    }
    // The hover point is the middle station, index 5,000 of 10,000, at 50 m below its ground
    // level, so it falls inside the section and not at an edge.
    const double station = line.stations.at(line.stations.size() / 2).station;
    const double rl = line.stations.at(line.stations.size() / 2).rl - 50.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::buildSectionReadout(&line, line.name, station, rl, 1, 2, 1.0, entries));
    state.counters["aux"] = double(entries.size());
}
BENCHMARK(BM_HoverReadoutSixAuxiliaries)->Unit(benchmark::kMillisecond);

// Viewed ranges of 20 slots showing 2,000-station lines.
void BM_ViewedRangesTwentySlots(benchmark::State& state)
{
    const core::ProjectDataset& dataset = survey(2000);
    QList<mainwindow::ViewedRangeInput> inputs;
    for (int i = 0; i < 20; ++i)
        inputs.append({&dataset.lines.at(i % dataset.lines.size()), std::nullopt});
    const core::Line& first = dataset.lines.first();
    const double from = first.stations.at(200).station;
    const double to = first.stations.at(1500).station;
    // Station values may run either way along a line, so the two ends are put in ascending order
    // before they are passed as a range.
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::collectViewedRanges(inputs, std::min(from, to), std::max(from, to)));
}
BENCHMARK(BM_ViewedRangesTwentySlots)->Unit(benchmark::kMillisecond);

void BM_SectionCacheKey(benchmark::State& state)
{
    mainwindow::SectionCacheKeyInputs key;
    key.linePath = QStringLiteral("lines/800010.qirline");
    key.stationWidthAdjust = 0.1;
    key.maxDepth = 1000;
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::sectionCacheKey(key));
}
BENCHMARK(BM_SectionCacheKey);

}  // namespace

int main(int argc, char** argv)
{
    // The platform is set before runBenchmarks creates the QApplication. The logging rule below
    // also has to be in the environment by then, since Qt reads it when logging starts up.
    benchsupport::useOffscreenPlatform();
    ::setenv("QT_LOGGING_RULES", "tessaron.import.info=false", 1);
    QStandardPaths::setTestModeEnabled(true);
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
