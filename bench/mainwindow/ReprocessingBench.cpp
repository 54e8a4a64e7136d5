// Whole-project passes of the reprocessing and line-order helpers.
//
//   TESSARON_BENCH_LINES / TESSARON_BENCH_STATIONS size the project of the TEM sign flip and
//   Reassign Stations (default 1,000 x 2,000, about 5 kB a station in memory: run the default
//   size under the big-memory lock).
#include "../core/archive/ArchiveBenchSupport.h"
#include "../core/archive/SyntheticProject.h"
#include "core/DataModel.h"
#include "core/archive/LineConversion.h"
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
                station.layers.append(core::CdiLayer{300.0 - 5 * k, float(295.0 - 5 * k), float(10.0 + (s * 7 + k * 13) % 900)});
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

int benchSize(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// A project of synthetic lines held line by line, as a full read leaves it; returns the heap it
// added.
std::uint64_t loadSyntheticProject(core::DataModel& model, int lines, const synthetic::Shape& shape)
{
    const std::uint64_t empty = archivebench::heapInUse();
    core::ProjectDataset dataset;
    for (int i = 0; i < lines; ++i) {
        dataset.lines.append(synthetic::makeLine(i, shape));
        dataset.linePaths().append(dataset.lines.back().id);
    }
    model.setDataset(std::move(dataset));
    return archivebench::heapInUse() - std::min(empty, archivebench::heapInUse());
}

// Reassign Stations (Easting) over every line in memory, as the command runs it: a working copy
// edited line after line (the event loop turns between lines), then installed. Limits: the pass
// <= 3 s, the longest line (the longest the event loop waits) <= 50 ms, the heap at the peak
// <= 1.2 x the loaded project's.
void BM_ReassignStationsEasting(benchmark::State& state)
{
    const int lines = benchSize("TESSARON_BENCH_LINES", 1000);
    synthetic::Shape shape;
    shape.stations = benchSize("TESSARON_BENCH_STATIONS", 2000);
    core::DataModel model;
    const std::uint64_t loaded = loadSyntheticProject(model, lines, shape);
    const mainwindow::StationAxisRequest request{mainwindow::StationAxis::Easting};
    qint64 longestLineNs = 0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        const std::uint64_t before = archivebench::heapInUse();
        archivebench::HeapPeak heap;
        QElapsedTimer timer;
        timer.start();
        core::ProjectDataset working = model.dataset();
        const core::ProjectDataset snapshot = working;
        mainwindow::StationAxisTally tally;
        QElapsedTimer line;
        for (int i = 0; i < working.lines.size(); ++i) {
            line.start();
            mainwindow::reassignLineStationAxis(working.lines[i], request, std::nan(""), tally);
            longestLineNs = std::max(longestLineNs, line.nsecsElapsed());
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const std::uint64_t highest = heap.stop();
        peak = std::max(peak, highest - std::min(before, highest));
        if (tally.changedLines != lines || !model.replaceDatasetIfRevision(model.datasetRevision(), std::move(working))) {
            state.SkipWithError("no change installed");
            return;
        }
    }
    state.counters["longest_line_ms"] = double(longestLineNs) / 1e6;
    state.counters["loaded_MB"] = archivebench::mb(loaded);
    state.counters["peak_extra_MB"] = archivebench::mb(peak);
    state.counters["peak_per_loaded"] = double(loaded + peak) / double(std::max<std::uint64_t>(1, loaded));
    state.SetItemsProcessed(state.iterations() * qint64(lines) * shape.stations);
    state.SetLabel("items = stations");
}
BENCHMARK(BM_ReassignStationsEasting)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The synthetic project as a full read of its line files leaves it: each line through its blob,
// so the TEM values are floats against shared gates, a station's series sharing one block.
std::uint64_t loadSyntheticProjectAsRead(core::DataModel& model, int lines, const synthetic::Shape& shape)
{
    const std::uint64_t empty = archivebench::heapInUse();
    core::ProjectDataset dataset;
    for (int i = 0; i < lines; ++i) {
        QByteArray blob;
        std::error_code ec;
        core::Line made = synthetic::makeLine(i, shape);
        const std::string key = made.id.toStdString();
        core::Line read;
        if (!core::archive::serializeLine(made, key, blob, ec)
            || !core::archive::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), read, ec))
            return 0;
        dataset.lines.append(std::move(read));
        dataset.linePaths().append(dataset.lines.back().id);
    }
    model.setDataset(std::move(dataset));
    return archivebench::heapInUse() - std::min(empty, archivebench::heapInUse());
}

// Bytes of the TEM values as the dataset holds them: pairs 16 bytes a sample, floats 4 (their
// gates are shared, so they are not counted).
double temSampleBytes(const core::ProjectDataset& dataset)
{
    double bytes = 0;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series)
                if (series.kind == core::kTemSeriesKind)
                    bytes += double(series.samples.size())
                             * (series.samples.form() == core::SampleList::Form::Floats ? sizeof(float) : sizeof(QPointF));
    return bytes;
}

// Update TEM Data flipping the sign of every TEM component of a project held line by line, as the
// command runs it: each line edited and installed in turn. /0: lines of (position, value) pairs
// as built; /1: lines as read from their files (float values). The heap it adds at its peak is
// measured against one copy of the TEM samples in the form held (limit: the loaded project plus
// one such copy); `after_per_loaded` is the project's heap once flipped against before.
void BM_FlipEveryTemComponent(benchmark::State& state)
{
    const bool asRead = state.range(0) != 0;
    const int lines = benchSize("TESSARON_BENCH_LINES", 1000);
    synthetic::Shape shape;
    shape.stations = benchSize("TESSARON_BENCH_STATIONS", 2000);
    core::DataModel model;
    const std::uint64_t loaded = asRead ? loadSyntheticProjectAsRead(model, lines, shape)
                                        : loadSyntheticProject(model, lines, shape);
    if (model.lineCount() != lines) {
        state.SkipWithError("the project could not be made");
        return;
    }
    QHash<QString, mainwindow::TemDataChange> changes;
    for (const mainwindow::TemDataRow& row : mainwindow::collectTemDataRows(model.dataset()))
        changes.insert(row.key, {true, {}, {}});
    const double temSamples = temSampleBytes(model.dataset());
    std::uint64_t peak = 0;
    std::uint64_t after = 0;
    qint64 flipped = 0;
    for (auto _ : state) {
        const std::uint64_t before = archivebench::heapInUse();
        // Polled every 10 ms: at 1 ms the polls' allocator lock slows the read form's frees
        // four times over; a line takes ~5 ms, so the one-line peak is still seen.
        archivebench::HeapPeak heap(std::chrono::milliseconds(10));
        QElapsedTimer timer;
        timer.start();
        mainwindow::TemDataLineEdit edit(model, model.datasetRevision(), changes);
        for (int i = 0; i < lines; ++i)
            if (!edit.apply(i)) {
                state.SkipWithError("the model moved");
                return;
            }
        edit.announce();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const std::uint64_t highest = heap.stop();
        peak = std::max(peak, highest - std::min(before, highest));
        const std::uint64_t now = archivebench::heapInUse();
        after = loaded + now - std::min(before, now);
        flipped = edit.tally().flippedSamples;
    }
    if (flipped != qint64(lines) * shape.stations * shape.components * shape.gates) {
        state.SkipWithError("not every sample was flipped");
        return;
    }
    state.counters["loaded_MB"] = archivebench::mb(loaded);
    state.counters["tem_samples_MB"] = archivebench::mb(std::uint64_t(temSamples));
    state.counters["peak_extra_MB"] = archivebench::mb(peak);
    state.counters["peak_extra_per_tem_copy"] = double(peak) / temSamples;
    state.counters["peak_per_loaded_plus_copy"] = double(loaded + peak) / (double(loaded) + temSamples);
    state.counters["after_per_loaded"] = double(after) / double(std::max<std::uint64_t>(1, loaded));
    state.SetItemsProcessed(state.iterations() * qint64(lines) * shape.stations * shape.components);
    state.SetLabel(asRead ? "read form, items = series" : "pair form, items = series");
}
BENCHMARK(BM_FlipEveryTemComponent)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
