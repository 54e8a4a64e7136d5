// Plan-map samples of a 1,000-line x 2,000-station survey: core and auxiliary builds, a refresh
// served from the cache; and the decay fits behind the Tau samples.
#include "mainwindow/LinePlotData.h"
#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/ProfileSeries.h"
#include "mainwindow/SectionHistogramStore.h"
#include "mainwindow/ViewRefresh.h"

#include "core/ProjectDataset.h"
#include "processing/DecayFit.h"
#include "processing/PlanFields.h"
#include "platform/Allocator.h"
#include "settings/AppSettings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <malloc.h>

namespace {

constexpr int kLines = 1000;
constexpr int kStations = 2000;

// Stations copy one prototype, so their channel lists share storage as a loaded project's
// names do; positions and values differ per station.
const core::ProjectDataset& survey()
{
    static const core::ProjectDataset dataset = [] {
        core::ProjectDataset d;
        core::Station prototype;
        core::StationSeries cond;
        cond.kind = 2;
        cond.name = QStringLiteral("cond");
        cond.samples = {{0.0, 12.5}};
        cond.metadata.insert(QStringLiteral("null_value"), -99999.0);
        core::StationSeries mag = cond;
        mag.name = QStringLiteral("mag");
        prototype.series = {mag, cond};
        d.lines.reserve(kLines);
        for (int l = 0; l < kLines; ++l) {
            core::Line line;
            line.name = QStringLiteral("L%1").arg(1000 + l * 10);
            line.stations.reserve(kStations);
            for (int s = 0; s < kStations; ++s) {
                core::Station st = prototype;
                st.station = s * 25.0;
                st.easting = 500000.0 + l * 200.0 + s * 17.7;
                st.northing = 7000000.0 + s * 17.7;
                st.rl = 300.0;
                st.demElevation = 300.0 + std::sin(s * 0.01);
                line.stations.append(st);
            }
            d.lines.append(std::move(line));
            d.cdiFiles.append(QStringLiteral("/survey/L%1.cdi").arg(1000 + l * 10));
        }
        return d;
    }();
    return dataset;
}

// Bytes the allocator has handed out (all arenas).
std::uint64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::uint64_t(info.uordblks) + std::uint64_t(info.hblkhd);
}

// What a kept list holds on the heap, measured once outside the timed loop: per sample, and for
// the 600,000 stations of a 300 x 2,000 survey.
template<typename Build>
void countKeptHeap(benchmark::State& state, Build build)
{
    const std::uint64_t before = heapInUse();
    const mainwindow::PlanMapSampleList kept = build();
    const double perSample = double(heapInUse() - before) / double(std::max<qsizetype>(kept.size(), 1));
    state.counters["record_bytes"] = double(sizeof(planmap::SampleRecord));
    state.counters["heap_per_sample"] = perSample;
    state.counters["kept_MB_300x2000"] = perSample * 300 * 2000 / (1024.0 * 1024.0);
}

// With window_heap:1, the program's allocator settings while it lives (lists of this size come
// from the heap, and freed heap stays mapped for the next one); glibc's defaults again after.
class WindowHeap {
public:
    explicit WindowHeap(bool on) : m_on(on)
    {
        if (m_on)
            platform::tuneAllocatorForLargeData();
    }
    ~WindowHeap()
    {
        if (!m_on)
            return;
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
    WindowHeap(const WindowHeap&) = delete;
    WindowHeap& operator=(const WindowHeap&) = delete;

private:
    bool m_on;
};

// Wall time with every thread's CPU: the window builds on its worker with several threads; run
// under `taskset -c N` for one thread (the builders use the cores they may run on, less one).
void BM_CorePlanMapSamples(benchmark::State& state)
{
    const WindowHeap heap(state.range(0) == 1);
    const core::ProjectDataset& d = survey();
    const auto build = [&] { return mainwindow::buildCorePlanMapSamples(d, nullptr, QStringLiteral("core:dem")); };
    for (auto _ : state)
        benchmark::DoNotOptimize(build());
    state.SetItemsProcessed(state.iterations() * kLines * kStations);
    countKeptHeap(state, build);
}
BENCHMARK(BM_CorePlanMapSamples)
    ->ArgName("window_heap")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The catalogue and one field's values, as the plan-grid export reads them (the core build reads
// the core keys' values in its own walk, other fields' values this way).
void BM_CorePlanFieldValues(benchmark::State& state)
{
    const core::ProjectDataset& d = survey();
    for (auto _ : state) {
        const auto catalogue = processing::plangrid::collectPlanMapSamples(d, nullptr);
        benchmark::DoNotOptimize(processing::plangrid::collectPlanFieldValues(
            d, nullptr, {QStringLiteral("core:dem")}, catalogue.fieldKinds));
    }
    state.SetItemsProcessed(state.iterations() * kLines * kStations);
}
BENCHMARK(BM_CorePlanFieldValues)->Unit(benchmark::kMillisecond)->Iterations(3);

// One channel of many-entry series (three TEM-like components of 30 gates) over 200,000
// stations: the name of every entry is worked out once per layout, not per station.
void BM_ChannelPlanFieldValues(benchmark::State& state)
{
    static const core::ProjectDataset dataset = [] {
        core::ProjectDataset d;
        core::Station prototype;
        for (const char* component : {"Z", "X", "Y"}) {
            core::StationSeries series;
            series.name = QString::fromLatin1(component);
            for (int g = 0; g < 30; ++g)
                series.samples.append({0.01 * (g + 1), 1e-3 / (g + 1)});
            prototype.series.append(series);
        }
        for (int l = 0; l < 100; ++l) {
            core::Line line;
            line.stations.reserve(2000);
            for (int s = 0; s < 2000; ++s) {
                core::Station st = prototype;
                st.station = s * 25.0;
                st.easting = 500000.0 + l * 200.0;
                st.northing = 7000000.0 + s * 17.7;
                line.stations.append(st);
            }
            d.lines.append(std::move(line));
        }
        return d;
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(processing::plangrid::collectPlanFieldValues(dataset, nullptr, {QStringLiteral("X_CH07")}, {}));
    state.SetItemsProcessed(state.iterations() * 100 * 2000 * 90);
}
BENCHMARK(BM_ChannelPlanFieldValues)->Unit(benchmark::kMillisecond)->Iterations(3);

// Dropping a built list (a cache cleared on a data change).
void BM_CorePlanMapSamplesRelease(benchmark::State& state)
{
    const core::ProjectDataset& d = survey();
    for (auto _ : state) {
        state.PauseTiming();
        mainwindow::PlanMapSampleList samples = mainwindow::buildCorePlanMapSamples(d, nullptr, QStringLiteral("core:dem"));
        state.ResumeTiming();
        samples = {};
    }
}
BENCHMARK(BM_CorePlanMapSamplesRelease)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

void BM_AuxPlanMapSamples(benchmark::State& state)
{
    const WindowHeap heap(state.range(0) == 1);
    const core::ProjectDataset& d = survey();
    const auto build = [&] { return mainwindow::buildAuxPlanMapSamples(d, {}, QStringLiteral("cond"), {}); };
    for (auto _ : state)
        benchmark::DoNotOptimize(build());
    state.SetItemsProcessed(state.iterations() * kLines * kStations);
    countKeptHeap(state, build);
}
BENCHMARK(BM_AuxPlanMapSamples)
    ->ArgName("window_heap")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

class Host : public mainwindow::PlanMapRefreshHost {
public:
    std::shared_ptr<const core::ProjectDataset> data = std::make_shared<const core::ProjectDataset>(survey());
    class NoSurfaces : public core::digitising::DigitisingService {
        QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return {}; }
        std::optional<core::digitising::DigitisedLine> surface(const QString&, int) const override { return {}; }
    } none;
    planmap::Settings view;
    qsizetype published = 0;

    bool isSettlingAfterLoad() const override { return false; }
    bool hasPlanMap() const override { return true; }
    bool planMapVisible() const override { return true; }
    bool planMapDataDisplayOn() const override { return true; }
    std::shared_ptr<const core::ProjectDataset> datasetSnapshot() const override { return data; }
    QList<quint64> lineRevisions() const override
    {
        QList<quint64> revisions;
        for (qsizetype i = 0; i < data->lines.size(); ++i)
            revisions.append(quint64(i + 1));
        return revisions;
    }
    const core::digitising::DigitisingService* digitising() const override { return &none; }
    int activeSurfaceIndex() const override { return 0; }
    bool ensureLineLoaded(int) override { return true; }
    bool isLineLoadInFlight(int) const override { return false; }
    planmap::Settings planMapSettings() const override { return view; }
    QStringList auxChannelNames() const override { return {QStringLiteral("cond")}; }
    mainwindow::AuxNullValueTable auxNullValues() const override { return {}; }
    void processEvents() override {}
    void setBusyMessage(bool, const QString&) override {}
    void setRasterOverlayHidden(bool) override {}
    void setFlightPaths(const QList<QList<QPointF>>&) override {}
    void setAuxChannelNames(const QStringList&) override {}
    void setTauChannels(const QStringList&, int, const QStringList&) override {}
    void setSamples(const mainwindow::PlanMapSampleList& samples,
                    const std::shared_ptr<const planmap::SampleSummary>&) override
    {
        published = samples.size();
    }
    void clearSamples() override {}
};

// Everything a refresh does before handing over a list it already built.
void BM_PlanMapRefreshCacheHit(benchmark::State& state)
{
    settings::AppSettings::instance().setTypedValue(settings::KeyId::PlanMapValueSource, 1);
    Host host;
    host.view.auxChannel = QStringLiteral("cond");
    mainwindow::PlanMapRefresher refresher(host);
    refresher.refresh();  // builds and caches
    for (auto _ : state)
        refresher.refresh();
    state.counters["samples"] = double(host.published);
}
BENCHMARK(BM_PlanMapRefreshCacheHit)->Unit(benchmark::kMillisecond);

core::StationSeries decay(int gates)
{
    core::StationSeries s;
    for (int i = 0; i < gates; ++i) {
        const double t = 0.05 * (i + 1);
        s.samples.append({t, 1000.0 * std::exp(-t / 0.4)});
    }
    return s;
}

void BM_EstimateDecayTau(benchmark::State& state)
{
    const core::StationSeries s = decay(30);
    ui::TauFitOptions options;
    options.method = int(state.range(0));
    const QList<double> times;
    for (auto _ : state)
        benchmark::DoNotOptimize(processing::estimateDecayTau(s, times, 3, 20, options));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EstimateDecayTau)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace

namespace {

// The global histogram over 60 M cells (1,000 lines sharing one 60,000-cell section).
void BM_GlobalSectionHistogram(benchmark::State& state)
{
    core::Line line;
    line.stations.append(core::Station{});
    for (int i = 0; i < 60000; ++i) {
        heatmap::HeatmapCell cell;
        cell.x = i % 600;
        cell.y = i / 600;
        cell.width = 1;
        cell.height = 1;
        cell.value = 1.0 + (i % 997);
        line.cells.append(cell);
    }
    const QList<core::Line> lines(1000, line);
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::computeSectionHistogram(lines, 0, 3, 1.0));
    state.SetItemsProcessed(state.iterations() * 60000000LL);
}
BENCHMARK(BM_GlobalSectionHistogram)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

namespace {

// Profile series of a 2,000-station line with three 30-gate components.
void BM_LineProfileSeries(benchmark::State& state)
{
    core::Line line;
    line.name = QStringLiteral("L1000");
    QVariantList times;
    for (int g = 0; g < 30; ++g)
        times.append(0.01 * (g + 1));
    for (int s = 0; s < 2000; ++s) {
        core::Station st;
        st.station = s * 25.0;
        st.rl = 300.0;
        for (const char* component : {"X", "Y", "Z"}) {
            core::StationSeries series;
            series.metadata.insert(QStringLiteral("component"), QLatin1String(component));
            series.metadata.insert(QStringLiteral("times_msec"), times);
            for (int g = 0; g < 30; ++g)
                series.samples.append({0.01 * (g + 1), 1000.0 * std::exp(-0.01 * (g + 1) / 0.3) + s});
            st.series.append(series);
        }
        line.stations.append(st);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::buildLineProfileSeries(line, QStringLiteral("L1000")));
}
BENCHMARK(BM_LineProfileSeries)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One line-plot curve (an auxiliary channel) of a 2,000-station line.
void BM_LinePlotCurve(benchmark::State& state)
{
    const core::Line& line = survey().lines.first();
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::auxiliaryChannelCurve(line, QStringLiteral("cond"), {}));
}
BENCHMARK(BM_LinePlotCurve)->Unit(benchmark::kMillisecond);

// The plan map's flight paths of the whole survey at the default stride (10): a walk the GUI
// thread leads (with helpers) over every station each time a line arrives or the data changes.
void BM_DecimatedFlightPaths(benchmark::State& state)
{
    const core::ProjectDataset& d = survey();
    for (auto _ : state)
        benchmark::DoNotOptimize(mainwindow::decimatedFlightPaths(d.lines, 10));
    state.SetItemsProcessed(state.iterations() * kLines * kStations);
}
BENCHMARK(BM_DecimatedFlightPaths)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
