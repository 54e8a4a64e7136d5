// Whole-project passes of the reprocessing and line-order helpers.
//
//   TESSARON_BENCH_LINES / TESSARON_BENCH_STATIONS size the TEM sign flip's project (default
//   1,000 x 2,000, about 3.5 kB a station in memory).
#include "../core/archive/ArchiveBenchSupport.h"
#include "../core/archive/SyntheticProject.h"
#include "core/DataModel.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/LineValueHistograms.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/reprocessing/StationAxisReassign.h"
#include "mainwindow/reprocessing/TemDataUpdate.h"
#include "settings/AppSettings.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

// Lines of stations, each with `components` TEM series of `gates` samples and `layers` CDI layers.
core::ProjectDataset survey(int lineCount, int stationCount, int components, int gates, int layers)
{
    static const char* const names[] = {"Z", "X", "Y", "dB/dt Z"};
    core::ProjectDataset dataset;
    for (int l = 0; l < lineCount; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1000 + l * 10);
        for (int s = 0; s < stationCount; ++s) {
            core::Station station;
            station.station = s * 25.0;
            station.fid = s;
            station.easting = 500000.0 + l * 200.0 + s * 17.7;
            station.northing = 7000000.0 + s * 17.7 + 5.0 * std::sin(s * 0.05);
            station.rl = 300.0;
            for (int c = 0; c < components; ++c) {
                core::StationSeries series;
                series.name = QString::fromLatin1(names[c % 4]);
                series.metadata.insert(QStringLiteral("component"), series.name);
                for (int g = 0; g < gates; ++g)
                    series.samples.append(QPointF(0.01 * (g + 1), 1e-3 / (g + 1)));
                station.series.append(series);
            }
            for (int k = 0; k < layers; ++k)
                station.layers.append(core::CdiLayer{300.0 - 5 * k, 295.0 - 5 * k, 10.0 + (s * 7 + k * 13) % 900});
            line.stations.append(station);
        }
        dataset.lines.append(line);
        dataset.linePaths().append(QStringLiteral("/survey/%1.cdi").arg(line.name));
    }
    return dataset;
}

void BM_CollectTemComponents(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int stations = int(state.range(1));
    const int components = 3;
    const core::ProjectDataset dataset = survey(lines, stations, components, 30, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::collectTemComponents(dataset));
    state.SetItemsProcessed(state.iterations() * qint64(lines) * stations * components);
    state.SetLabel("items = series");
}
BENCHMARK(BM_CollectTemComponents)->Args({200, 500})->Unit(benchmark::kMillisecond);

// The settings store on defaults only, never the user's own files.
settings::AppSettings& isolatedSettings()
{
    static const bool isolated = [] {
        QStandardPaths::setTestModeEnabled(true);
        return true;
    }();
    (void)isolated;
    return settings::AppSettings::instance();
}

class StillWindow : public mainwindow::LineOrderHost {
public:
    const core::DataModel* dataModel() const override { return &model; }
    bool lineLoadFailed(int) const override { return false; }
    bool ensureLineLoaded(int) override { return true; }
    const mainwindow::LineGeometry* findLineGeometry(const QString&) const override { return nullptr; }
    void appendProjectHistory(const QString&, const QString&) override {}
    void showStatusMessage(const QString&, int) override {}
    QString activeLinePath() const override { return {}; }
    void refreshLineOrderViews() override {}
    void setReorderLinesEnabled(bool) override {}
    std::optional<mainwindow::LineReorderChoice> chooseLineReorder() override { return std::nullopt; }
    core::DataModel model;
};

void BM_RotatedNorthingOrder(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int stations = int(state.range(1));
    StillWindow window;
    window.model.setDataset(survey(lines, stations, 0, 0, 0));
    mainwindow::LineOrder order(window, isolatedSettings());
    for (auto _ : state)
        benchmark::DoNotOptimize(order.computeLineOrder(mainwindow::RotatedNorthingOrder));
    state.SetItemsProcessed(state.iterations() * qint64(lines) * stations);
    state.SetLabel("items = stations");
}
BENCHMARK(BM_RotatedNorthingOrder)->Args({1000, 2000})->Unit(benchmark::kMillisecond);

// A cache miss: two passes over one line's cells.
void BM_LineValueHistogramBuild(benchmark::State& state)
{
    const int stations = int(state.range(0));
    const int layers = int(state.range(1));
    core::DataModel model;
    model.setDataset(survey(1, stations, 0, 0, layers));
    mainwindow::LineValueHistograms histograms(isolatedSettings());
    histograms.setDataModel(&model);
    for (auto _ : state)
        benchmark::DoNotOptimize(histograms.lineValueHistogram(0, 1, true).total);
    state.SetItemsProcessed(state.iterations() * qint64(stations) * layers);
    state.SetLabel("items = cells");
}
BENCHMARK(BM_LineValueHistogramBuild)->Args({2000, 40})->Unit(benchmark::kMicrosecond);

// Reassign Stations (Easting) over every line in memory: the computing pass on a working copy,
// with the longest single line as the longest stretch the event loop waits (limits: 3 s, 50 ms).
void BM_ReassignStationsEasting(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int stations = int(state.range(1));
    const core::ProjectDataset dataset = survey(lines, stations, 0, 0, 0);
    const mainwindow::StationAxisRequest request{mainwindow::StationAxis::Easting};
    qint64 longestLineNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        core::ProjectDataset working = dataset;
        state.ResumeTiming();
        mainwindow::StationAxisTally tally;
        QElapsedTimer line;
        for (int i = 0; i < working.lines.size(); ++i) {
            line.start();
            mainwindow::reassignLineStationAxis(working.lines[i], request, std::nan(""), tally);
            longestLineNs = std::max(longestLineNs, line.nsecsElapsed());
        }
        benchmark::DoNotOptimize(tally.updated);
    }
    state.counters["longest_line_ms"] = double(longestLineNs) / 1e6;
    state.SetItemsProcessed(state.iterations() * qint64(lines) * stations);
    state.SetLabel("items = stations");
}
BENCHMARK(BM_ReassignStationsEasting)->Args({1000, 2000})->Iterations(1)->Unit(benchmark::kMillisecond);

// Update TEM Data flipping the sign of every TEM component of a project held line by line, as a
// full read leaves it: the command's working copy edited line after line, then installed. The
// heap it adds at its peak is measured against one copy of the TEM samples (limit: the loaded
// project plus one such copy).
void BM_FlipEveryTemComponent(benchmark::State& state)
{
    const auto size = [](const char* name, int fallback) {
        const int value = qEnvironmentVariableIntValue(name);
        return value > 0 ? value : fallback;
    };
    const int lines = size("TESSARON_BENCH_LINES", 1000);
    synthetic::Shape shape;
    shape.stations = size("TESSARON_BENCH_STATIONS", 2000);
    const std::uint64_t empty = archivebench::heapInUse();
    core::DataModel model;
    {
        core::ProjectDataset dataset;
        for (int i = 0; i < lines; ++i) {
            dataset.lines.append(synthetic::makeLine(i, shape));
            dataset.linePaths().append(dataset.lines.back().id);
        }
        model.setDataset(std::move(dataset));
    }
    const std::uint64_t loaded = archivebench::heapInUse() - empty;
    QHash<QString, mainwindow::TemDataChange> changes;
    for (const mainwindow::TemDataRow& row : mainwindow::collectTemDataRows(model.dataset()))
        changes.insert(row.key, {true, {}, {}});
    const double temSamples = double(lines) * shape.stations * shape.components * shape.gates * sizeof(QPointF);
    // The edit's peak is just before the install, which frees the old lines.
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const std::uint64_t before = archivebench::heapInUse();
        QElapsedTimer timer;
        timer.start();
        core::ProjectDataset working = model.dataset();
        mainwindow::TemDataTally tally;
        for (int i = 0; i < working.lines.size(); ++i)
            mainwindow::applyTemDataToLine(working, i, changes, tally);
        peak = std::max(peak, archivebench::heapInUse() - std::min(before, archivebench::heapInUse()));
        if (!model.replaceDatasetIfRevision(model.datasetRevision(), std::move(working))) {
            state.SkipWithError("the model moved");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(tally.flippedSamples);
    }
    state.counters["loaded_MB"] = archivebench::mb(loaded);
    state.counters["tem_samples_MB"] = archivebench::mb(std::uint64_t(temSamples));
    state.counters["peak_extra_MB"] = archivebench::mb(peak);
    state.counters["peak_extra_per_tem_copy"] = double(peak) / temSamples;
    state.counters["peak_per_loaded_plus_copy"] = double(loaded + peak) / (double(loaded) + temSamples);
}
BENCHMARK(BM_FlipEveryTemComponent)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
