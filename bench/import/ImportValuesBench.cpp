// Per-row and per-line value work of the import: null masking, the CDI layer model, TEM
// timing and metadata, line merges, the times-table rebuild, the append-points log and the
// preparation of a finished line for its file.
// Sizes follow the text-import benchmark: 30 CDI layers and 3 TEM components of 40 gates per
// station, 2000 stations per line.

#include "common/BenchRun.h"
#include "core/Paths.h"
#include "import/AppendPointLog.h"
#include "import/CdiLayerDepths.h"
#include "core/archive/BlobFormat.h"
#include "import/LineCommit.h"
#include "import/LineMerge.h"
#include "import/NullMasking.h"
#include "import/TemTiming.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>

using namespace qirdata;
using core::archive::LinePayload;
using core::archive::StationPayload;

namespace {

constexpr int kLayers = 30;
constexpr int kGates = 40;
constexpr int kStations = 2000;

QList<double> bottomDepths()
{
    QList<double> depths;
    double depth = 0.0;
    for (int i = 0; i < kLayers; ++i) {
        depth += 4.0 * std::pow(1.12, i);
        depths.append(depth);
    }
    return depths;
}

void BM_MaskNullValuesFloat(benchmark::State& state)
{
    QList<float> values(kLayers, 0.01f);
    values[7] = -9999.0f;
    for (auto _ : state) {
        QList<float> copy = values;
        maskNullValues(&copy, nullptr, true, -9999.0);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kLayers);
}
BENCHMARK(BM_MaskNullValuesFloat);

void BM_BuildCdiLayerDepths(benchmark::State& state)
{
    const QList<double> depths = bottomDepths();
    const auto type = static_cast<DepthFieldType>(state.range(0));
    const bool reused = state.range(1) != 0;  // one result for every station, as the import keeps it
    CdiLayerDepths kept;
    for (auto _ : state) {
        if (reused) {
            buildCdiLayerDepths(kLayers, depths, type, DepthSignConvention::BelowGroundPositive, 350.0, kept);
            std::vector<float> breaks = cdiDepthBreaks(kept, 350.0);
            benchmark::DoNotOptimize(breaks.data());
        } else {
            CdiLayerDepths d = buildCdiLayerDepths(kLayers, depths, type, DepthSignConvention::BelowGroundPositive, 350.0);
            std::vector<float> breaks = cdiDepthBreaks(d, 350.0);
            benchmark::DoNotOptimize(breaks.data());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildCdiLayerDepths)
    ->Args({int(DepthFieldType::BottomDepth), 0})
    ->Args({int(DepthFieldType::TopDepth), 0})
    ->Args({int(DepthFieldType::RlBottomOfLayer), 0})
    ->Args({int(DepthFieldType::BottomDepth), 1})
    ->Args({int(DepthFieldType::TopDepth), 1})
    ->Args({int(DepthFieldType::RlBottomOfLayer), 1});

// One row's three TEM components through timing, times key and metadata; the memo and the
// line's table live across rows as in a run.
void BM_AssembleTemComponents(benchmark::State& state)
{
    const bool notOverwriting = state.range(0) != 0;
    core::archive::ColumnMapping windows;
    for (int g = 0; g < kGates; ++g) {
        windows.temStartTimesMs.append(0.01 * std::pow(1.2, g));
        windows.temEndTimesMs.append(0.01 * std::pow(1.2, g + 1));
    }
    TemTimesTable table;
    TemTimesIndex index;
    TemMetadataMemo memo;
    ImportSummary summary;
    TemAssembly assembly{table, index, memo, notOverwriting, summary};
    const QList<float> samples(kGates, 1e-3f);
    const QList<float> times(kGates, std::numeric_limits<float>::quiet_NaN());
    TemRowComponents row;
    std::vector<core::archive::TemComponentPayload> out;
    QString failure;
    for (auto _ : state) {
        row.clear();
        out.clear();
        row.addSamples(QStringLiteral("X"), samples, &windows);
        row.addSamples(QStringLiteral("Y"), samples, &windows);
        row.addSamples(QStringLiteral("Z"), samples, nullptr);
        row.addTimes(QStringLiteral("Z"), times);
        assembleTemComponents(row, 1, assembly, out, &failure);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["times_entries"] = double(table.size());
}
BENCHMARK(BM_AssembleTemComponents)->Arg(0)->Arg(1);

LinePayload benchLine(double northOffset)
{
    LinePayload line;
    line.lineId = "L1";
    for (int i = 0; i < kStations; ++i) {
        StationPayload s;
        s.station = 1000.0 + 10.0 * i;
        s.easting = 500000.0 + 10.0 * i;
        s.northing = 6000000.0 + northOffset;
        s.elevation = 350.0;
        s.cdiLayers.resize(1);
        s.cdiLayers[0].conductivity.assign(kLayers, 0.01f);
        s.cdiLayers[0].depthBreaks.assign(kLayers, 300.0f);
        for (const char* id : {"X", "Y", "Z"})
            s.temComponents.push_back({id, std::vector<float>(kGates, 1e-3f), id, "{\"component\":\"Z\"}"});
        line.stations.push_back(std::move(s));
    }
    line.temTimes = {{"X", std::vector<float>(kGates, 1.0f)}, {"Y", std::vector<float>(kGates, 1.0f)},
                     {"Z", std::vector<float>(kGates, 1.0f)}};
    line.minStationSpacing = 10.0;
    return line;
}

// A whole line merged into its archived twin: station search, station merges and the
// append-points rows.
void BM_MergeIntoArchivedLine(benchmark::State& state)
{
    const auto mode = static_cast<ImportTargetMode>(state.range(0));
    const LinePayload archived = benchLine(0.0);
    const LinePayload incoming = benchLine(0.05);
    QTemporaryDir dir;
    AppendDiagnosticsWriter writer(core::toFsPath(dir.filePath("bench.append-points.csv")), state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        LinePayload a = archived;  // the commit hands over the payloads it read and built
        LinePayload b = incoming;
        state.ResumeTiming();
        LinePayload merged = mergeIntoArchivedLine(std::move(a), std::move(b), QStringLiteral("L1"), mode,
                                                   AppendSnapMode::None, &writer);
        benchmark::DoNotOptimize(merged.stations.data());
    }
    state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_MergeIntoArchivedLine)
    ->Args({int(ImportTargetMode::Append), 0})
    ->Args({int(ImportTargetMode::Append), 1})
    ->Args({int(ImportTargetMode::Update), 0})
    ->Unit(benchmark::kMillisecond);

void BM_RebuildTemTimesTable(benchmark::State& state)
{
    const LinePayload line = benchLine(0.0);
    for (auto _ : state) {
        state.PauseTiming();
        LinePayload copy = line;
        state.ResumeTiming();
        rebuildTemTimesTable(copy);
        benchmark::DoNotOptimize(copy.temTimes.data());
    }
    state.SetItemsProcessed(state.iterations() * kStations);
}
BENCHMARK(BM_RebuildTemTimesTable)->Unit(benchmark::kMillisecond);

// A finished line made ready for its file, as a new Overwrite line is: the stations handed
// over from the accumulation, statistics, and the serialised blob with its summary. The
// stations carry six auxiliary channels as well, as the survey does.
void BM_PrepareNewLine(benchmark::State& state)
{
    LinePayload line = benchLine(0.0);
    for (StationPayload& s : line.stations) {
        for (int a = 0; a < 6; ++a)
            s.auxChannels.push_back({"aux_" + std::to_string(a), {1.0f}, {}, {}, 2, {}});
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LineAccumulation acc;
        acc.stations = QList<StationPayload>(line.stations.cbegin(), line.stations.cend());
        acc.temTimes = line.temTimes;
        state.ResumeTiming();
        PreparedLine prepared = prepareNewLine(acc, QStringLiteral("L1"), std::nullopt);
        bytes += prepared.blob.size();
        benchmark::DoNotOptimize(prepared.blob.data());
    }
    state.SetItemsProcessed(state.iterations() * kStations);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PrepareNewLine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
