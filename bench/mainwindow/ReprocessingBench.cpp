// Whole-project passes of the reprocessing and line-order helpers.
#include "core/DataModel.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/LineValueHistograms.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/reprocessing/StationAxisReassign.h"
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

}  // namespace
