// The decay test and the line scan on generated TEM decays: a 2,000-station line with Z, X and Y
// at 40 gates each (240,000 samples), some stations turned strongly negative as a real
// survey's induced-polarisation stretches are.

#include "survey-gen/SurveyGen.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/profile/DecayAnalysis.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QList<ui::ProfileSeries> makeLine()
{
    surveygen::Options options;
    options.seed = 20261216;
    options.lines = 1;
    options.stations = 2000;
    options.components = 3;
    options.gates = 40;
    const surveygen::SurveyModel model(options);
    const surveygen::Layout& layout = model.layout();
    const std::vector<double>& times = model.gateTimesMs();
    QList<ui::ProfileSeries> series;
    std::vector<surveygen::Number> values(std::size_t(layout.valueCount));
    std::vector<int> channels;
    for (std::size_t c = 0; c < layout.channels.size(); ++c) {
        if (layout.channels[c].role != surveygen::Role::TemComponent)
            continue;
        channels.push_back(int(c));
        for (int g = 0; g < layout.channels[c].count; ++g) {
            ui::ProfileSeries s;
            s.kind = 1;
            s.component = QString::fromStdString(layout.channels[c].temComponentId);
            s.gateIndex = g;
            s.gateTimeMs = times[std::size_t(g)];
            s.points.reserve(model.stationCount());
            series.append(s);
        }
    }
    for (int k = 0; k < model.stationCount(); ++k) {
        model.station(0, k, values.data());
        qsizetype index = 0;
        for (int c : channels) {
            const surveygen::Channel& channel = layout.channels[std::size_t(c)];
            for (int g = 0; g < channel.count; ++g) {
                double v = surveygen::toDouble(values[std::size_t(layout.firstValue[std::size_t(c)] + g)], channel.style,
                                               channel.decimals);
                if (k % 97 < 6 && g > 10)
                    v = -std::abs(v) - 0.01;
                series[index++].points.append(QPointF(k * 25.0, v));
            }
        }
    }
    return series;
}

void BM_EvaluateDecay(benchmark::State& state)
{
    const QList<ui::ProfileSeries> line = makeLine();
    // Every station's decays, gate by gate, as the project-wide run walks them.
    std::vector<ui::DecaySample> samples;
    const int gates = 40;
    const qsizetype stations = line.first().points.size();
    for (int c = 0; c < line.size() / gates; ++c)
        for (qsizetype k = 0; k < stations; ++k)
            for (int g = 0; g < gates; ++g) {
                const ui::ProfileSeries& s = line[c * gates + g];
                samples.push_back({s.gateTimeMs, s.points[k].y()});
            }
    const ui::DecayThresholds thresholds;
    for (auto _ : state) {
        int matches = 0;
        for (std::size_t i = 0; i < samples.size(); i += gates)
            matches += ui::evaluateDecay(std::span(samples).subspan(i, gates), thresholds).matches;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(samples.size()));
}
BENCHMARK(BM_EvaluateDecay)->Unit(benchmark::kMillisecond);

void BM_ComputeDecayAnalysisIntervals(benchmark::State& state)
{
    const QList<ui::ProfileSeries> line = makeLine();
    ui::ProfileAnalysisSettings settings;
    const ProfileRowSettings row;
    qsizetype intervals = 0;
    for (auto _ : state) {
        intervals = ui::computeDecayAnalysisIntervals(line, row, settings).size();
        benchmark::DoNotOptimize(intervals);
    }
    state.counters["intervals"] = double(intervals);
}
BENCHMARK(BM_ComputeDecayAnalysisIntervals)->Unit(benchmark::kMillisecond);

}  // namespace
