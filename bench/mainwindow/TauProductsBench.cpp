// Finding the Tau products of a 300-line x 2,000-station survey: every TEM record is visited. Each
// station holds its own series records and samples (as a decoded line does), sharing names and
// metadata, so the walk reads memory spread as it is in the window.
#include "mainwindow/ChannelNames.h"

#include "core/ProjectDataset.h"
#include "ui/common/TauSettings.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kTauLines = 300;
constexpr int kTauStations = 2000;

const core::ProjectDataset& tauSurvey()
{
    static const core::ProjectDataset dataset = [] {
        QList<core::StationSeries> prototype;
        for (const char* component : {"X", "Y", "Z"}) {
            core::StationSeries s;
            s.kind = core::kTemSeriesKind;
            s.name = QString::fromLatin1(component);
            s.metadata.insert(QStringLiteral("component"), s.name);
            for (int g = 0; g < 30; ++g)
                s.samples.append({0.01 * (g + 1), 1.0 / (g + 1)});
            prototype.append(s);
        }
        for (int a = 0; a < 6; ++a) {
            core::StationSeries s;
            s.kind = core::kDerivedSeriesKind;
            s.name = QStringLiteral("aux%1").arg(a);
            s.samples = {{0.0, double(a)}};
            prototype.append(s);
        }
        core::ProjectDataset d;
        d.lines.reserve(kTauLines);
        for (int l = 0; l < kTauLines; ++l) {
            core::Line line;
            line.stations.resize(kTauStations);
            for (int s = 0; s < kTauStations; ++s) {
                core::Station& st = line.stations[s];
                st.station = s * 25.0;
                st.series = QList<core::StationSeries>(prototype.cbegin(), prototype.cend());
                for (core::StationSeries& series : st.series)
                    series.samples = QList<QPointF>(series.samples.cbegin(), series.samples.cend());
            }
            d.lines.append(std::move(line));
        }
        return d;
    }();
    return dataset;
}

void BM_CollectTauProducts(benchmark::State& state)
{
    const core::ProjectDataset& d = tauSurvey();
    const QList<ui::TauChannelRange> ranges{{3, 10}, {11, 20}};
    for (auto _ : state) {
        int gates = 0;
        const QList<mainwindow::TauProduct> products = mainwindow::collectTauProducts(d, ranges, {}, &gates);
        benchmark::DoNotOptimize(products.size());
    }
    state.counters["stations"] = double(kTauLines) * kTauStations;
}
BENCHMARK(BM_CollectTauProducts)->Unit(benchmark::kMillisecond);

// A refresh after one line loaded: the cache keyed by line revisions walks that line only.
void BM_TauProductsOneLineChanged(benchmark::State& state)
{
    const core::ProjectDataset& d = tauSurvey();
    QList<quint64> revisions;
    for (int l = 0; l < kTauLines; ++l)
        revisions.append(quint64(l + 1));
    mainwindow::TauProductCache cache;
    quint64 key = 1;
    cache.products(d, key, revisions);
    quint64 next = quint64(kTauLines) + 1;
    for (auto _ : state) {
        revisions[int(key % kTauLines)] = next++;
        benchmark::DoNotOptimize(cache.products(d, ++key, revisions).products.size());
    }
}
BENCHMARK(BM_TauProductsOneLineChanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
