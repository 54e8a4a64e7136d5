// DOI Validate and Run over three subprojects of 50 lines x 2,000 stations x 30 layers; the
// retained one carries no DOI fields. Items are retained stations compared; the clone's bytes
// are reported for the run.
#include "core/Paths.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "export/DoiCalculation.h"
#include "common/ScratchFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

namespace ca = core::archive;

// Writes three synthetic archives that share their geometry and differ in a conductivity factor,
// then times DOI validation and a full run over them. The archives belong to a Fixture that is
// built once per line count and shared by the benchmarks, which only read its inputs and write
// runs to separate output folders. A third benchmark uses the run's cancel hook to sample the heap
// instead of cancelling.
constexpr int kLines = 50;
constexpr int kStations = 2000;
constexpr int kLayers = 30;

void writeSubproject(const QString& folder, double factor, int lines)
{
    QDir().mkpath(folder);
    ca::ArchiveWriter writer(core::toFsPath(folder));
    ca::Manifest manifest;
    manifest.coordinateReference = "EPSG:28355";
    writer.setManifest(manifest);
    // With this off, the manifest is saved once by the call after the loop rather than for each of
    // the lines.
    writer.saveManifestAfterEachLine = false;
    std::error_code ec;
    for (int line = 0; line < lines; ++line) {
        ca::LinePayload payload;
        payload.lineId = "L" + std::to_string(1000 + line * 10);
        payload.stations.resize(kStations);
        for (int k = 0; k < kStations; ++k) {
            ca::StationPayload& s = payload.stations[std::size_t(k)];
            s.easting = 500000.0 + 12.5 * k;
            s.northing = 7000000.0 + 200.0 * line;
            s.elevation = 300.0;
            ca::CdiLayerPayload layers;
            for (int j = 0; j < kLayers; ++j) {
                layers.conductivity.push_back(float(factor * (0.01 + 0.001 * ((k + j) % 17))));
                // Breaks are elevations below the station's 300, spaced wider with depth: j = 0
                // gives 295, j = 1 gives 289.5 and j = 29 gives -67.5.
                layers.depthBreaks.push_back(float(300.0 - 5.0 * (j + 1) * (1.0 + 0.05 * j)));
            }
            s.cdiLayers.push_back(std::move(layers));
        }
        writer.writeLine(payload, ec);
    }
    writer.saveManifest(ec);
}

struct Fixture {
    QTemporaryDir dir;
    std::vector<exporting::DoiInput> inputs;
    explicit Fixture(int lines)
    {
        const double factors[] = {1.0, 0.6, 1.7};
        const double references[] = {0.01, 0.005, 0.02};
        for (int i = 0; i < 3; ++i) {
            const QString folder = dir.filePath(QStringLiteral("inv%1").arg(i));
            writeSubproject(folder, factors[i], lines);
            inputs.push_back({folder, QString::fromLatin1(exporting::kDoiCoreConductivity), references[i], folder});
        }
    }
    // Builds the survey for a line count on first request and keeps it until the process exits.
    // Validate, run and the 50-line heap case therefore share one set of files, and callers fetch
    // it before their loops so that writing it is never timed.
    static Fixture& instance(int lines = kLines)
    {
        static std::map<int, std::unique_ptr<Fixture>> fixtures;
        // operator[] inserts an empty pointer for a new count, and the reference lets the new
        // fixture be stored in that same slot.
        std::unique_ptr<Fixture>& fixture = fixtures[lines];
        if (!fixture)
            fixture = std::make_unique<Fixture>(lines);
        return *fixture;
    }
};

void BM_DoiValidate(benchmark::State& state)
{
    Fixture& f = Fixture::instance();
    for (auto _ : state) {
        const exporting::DoiMatchStatistics stats = exporting::validateDoiCalculation(f.inputs, 0, {}, {});
        benchmark::DoNotOptimize(stats);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kStations);
}
BENCHMARK(BM_DoiValidate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DoiRun(benchmark::State& state)
{
    Fixture& f = Fixture::instance();
    qint64 bytes = 0;
    // Measured once before the loop, as the size of the first input, and multiplied by the
    // iterations for the throughput.
    for (QDirIterator it(f.inputs[0].folder, QDir::Files); it.hasNext();)
        bytes += QFileInfo(it.next()).size();
    int run = 0;
    for (auto _ : state) {
        // Each run gets its own folder, out0, out1 and so on, which is cleared with the clock
        // paused so that deletion is not timed.
        const QString output = f.dir.filePath(QStringLiteral("out%1").arg(run++));
        const exporting::DoiRunResult result = exporting::runDoiCalculation(f.inputs, 0, {}, output, {});
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        benchsupport::clearScratchFolder(output);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kStations);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DoiRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

std::size_t heapInUse()
{
    // uordblks covers blocks in use inside the arenas and hblkhd those that malloc maps
    // separately, as it does for large buffers; leaving out either would hide part of the heap.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The run's heap high-water mark above its start, sampled at every cancel check (each station
// and line); kept apart from BM_DoiRun so the sampling does not touch its times. The argument is
// the line count: a run bounded by one line per input peaks the same at both.
void BM_DoiRunPeakHeap(benchmark::State& state)
{
    const int lines = int(state.range(0));
    Fixture& f = Fixture::instance(lines);
    int run = 0;
    double peakMb = 0.0;
    for (auto _ : state) {
        const QString output = f.dir.filePath(QStringLiteral("heap%1").arg(run++));
        const std::size_t start = heapInUse();
        // Starting at start keeps peak - start from wrapping below zero in unsigned arithmetic.
        std::size_t peak = start;
        exporting::DoiTaskHooks hooks;
        // Returns false each time, so the run goes on to its end.
        hooks.cancelRequested = [&] {
            peak = std::max(peak, heapInUse());
            return false;
        };
        const exporting::DoiRunResult result = exporting::runDoiCalculation(f.inputs, 0, {}, output, hooks);
        benchmark::DoNotOptimize(result);
        peakMb = std::max(peakMb, double(peak - start) / 1e6);
        state.PauseTiming();
        benchsupport::clearScratchFolder(output);
        state.ResumeTiming();
    }
    state.counters["peakHeapMB"] = peakMb;
    // Counts the values of one input: 600,000 for 10 lines and 3,000,000 for 50.
    state.counters["cdiValues"] = double(lines) * kStations * kLayers;
}
BENCHMARK(BM_DoiRunPeakHeap)->Arg(10)->Arg(kLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
