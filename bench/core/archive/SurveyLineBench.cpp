// Reading the line files of a real imported project: a survey made by survey-gen and imported
// through the real import, then every line file decoded into core::Line.
//
//   bench_core_archive_survey [benchmark flags]
//   TESSARON_BENCH_SURVEY_LINES=N (default 40), TESSARON_BENCH_SURVEY_STATIONS=N (default 2000),
//   TESSARON_BENCH_DIR=<folder> keeps the project there and reuses it on the next run.
//   TESSARON_BENCH_TUNED_ALLOCATOR=1 sets the allocator up as the program does at start-up;
//   by default glibc runs with its own settings.
//
// Figures: bytes_per_second is MB of line file per second (per core for the one-thread
// decodes, wall time for the full read); cpu_s is the process CPU time of all threads;
// held_per_byte is heap (or resident memory) held by the decoded lines per byte of line file.

#include "ArchiveBenchSupport.h"
#include "common/BenchRun.h"
#include "common/SurveyProject.h"

#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/LineConversion.h"
#include "core/archive/Manifest.h"
#include "platform/Allocator.h"
#include "platform/ProcessMemory.h"
#include "common/ScratchFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace ar = core::archive;

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

using archivebench::mb;

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Anonymous memory the process holds in transparent huge pages (0 where not reported).
double anonHugeMB()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("AnonHugePages:"))
            return line.mid(14).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// What a piece of work left held, per byte of line file: heap, resident memory, page faults.
struct HeldMemory {
    std::uint64_t heapBefore = archivebench::heapInUse();
    std::uint64_t rssBefore = platform::readProcessMemoryCounters().residentBytes;
    long faultsBefore = minorFaults();
    double heapPerByte = 0;
    double rssPerByte = 0;
    double faults = 0;
    double hugeMB = 0;

    void stop(std::uint64_t fileBytes)
    {
        hugeMB = anonHugeMB();
        const std::uint64_t heap = archivebench::heapInUse();
        const std::uint64_t rss = platform::readProcessMemoryCounters().residentBytes;
        heapPerByte = double(heap - std::min(heap, heapBefore)) / double(fileBytes);
        rssPerByte = double(rss - std::min(rss, rssBefore)) / double(fileBytes);
        faults = double(minorFaults() - faultsBefore);
    }
};

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Survey {
    std::unique_ptr<QTemporaryDir> temp;
    QString project;
    std::vector<QByteArray> blobs;  // every line file, read once
    std::uint64_t bytes = 0;
    QString error;

    static Survey& get()
    {
        static Survey s = [] {
            Survey x;
            QString base = qEnvironmentVariable("TESSARON_BENCH_DIR");
            if (base.isEmpty()) {
                x.temp = std::make_unique<QTemporaryDir>();
                base = x.temp->path();
            }
            testsupport::SurveyProjectOptions options;
            options.lines = envInt("TESSARON_BENCH_SURVEY_LINES", 40);
            options.stations = envInt("TESSARON_BENCH_SURVEY_STATIONS", 2000);
            const QString folder = QDir(base).filePath(QStringLiteral("survey-%1x%2")
                                                           .arg(options.lines)
                                                           .arg(options.stations));
            x.project = QDir(folder).filePath(QStringLiteral("project"));
            if (!QFile::exists(QDir(x.project).filePath(QStringLiteral("project.archive")))) {
                benchsupport::clearScratchFolder(folder);
                QDir().mkpath(folder);
                std::printf("generating and importing %d lines x %d stations into %s\n",
                            options.lines, options.stations, qPrintable(folder));
                x.project = testsupport::makeSurveyProject(folder, options, &x.error);
                if (x.project.isEmpty())
                    return x;
            }
            std::error_code ec;
            const ar::Manifest m =
                ar::loadManifest(core::toFsPath(x.project) / "project.archive", ec);
            if (ec) {
                x.error = QString::fromStdString(ec.message());
                return x;
            }
            for (const ar::ManifestLine& e : m.lines) {
                QFile f(QDir(x.project).filePath(QString::fromStdString(e.blobFilename)));
                if (!f.open(QIODevice::ReadOnly)) {
                    x.error = f.errorString();
                    return x;
                }
                x.blobs.push_back(f.readAll());
                x.bytes += std::uint64_t(x.blobs.back().size());
            }
            std::printf("project: %zu line files, %.1f MB\n", x.blobs.size(), mb(x.bytes));
            return x;
        }();
        return s;
    }
};

bool decode(const QByteArray& blob, core::Line& line)
{
    std::error_code ec;
    return ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), line, ec);
}

// One core: every line file decoded (CRC checked) into a core::Line, each dropped after use.
// An untimed first pass leaves the allocator with pages to reuse, so this is the decoding
// itself; the kept variant below adds the cost of fresh memory.
void BM_DecodeLineFiles(benchmark::State& state)
{
    Survey& survey = Survey::get();
    if (!survey.error.isEmpty() || survey.blobs.empty()) {
        state.SkipWithError(qPrintable(survey.error));
        return;
    }
    for (const QByteArray& blob : survey.blobs) {
        core::Line line;
        decode(blob, line);
    }
    for (auto _ : state) {
        for (const QByteArray& blob : survey.blobs) {
            core::Line line;
            if (!decode(blob, line)) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(line.stations.constData());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * survey.bytes));
}
BENCHMARK(BM_DecodeLineFiles)->Unit(benchmark::kMillisecond);

// One core: every line file decoded and kept, as a full read holds them. Fresh memory each
// time, so page faults count as they do in a real read.
void BM_DecodeLineFilesKept(benchmark::State& state)
{
    Survey& survey = Survey::get();
    if (!survey.error.isEmpty() || survey.blobs.empty()) {
        state.SkipWithError(qPrintable(survey.error));
        return;
    }
    HeldMemory held;
    for (auto _ : state) {
        held = HeldMemory();
        std::vector<core::Line> lines(survey.blobs.size());
        for (std::size_t i = 0; i < survey.blobs.size(); ++i) {
            if (!decode(survey.blobs[i], lines[i])) {
                state.SkipWithError("decode failed");
                return;
            }
        }
        held.stop(survey.bytes);
        state.PauseTiming();
        lines.clear();
        lines.shrink_to_fit();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * survey.bytes));
    state.counters["heap_per_byte"] = held.heapPerByte;
    state.counters["rss_per_byte"] = held.rssPerByte;
    state.counters["faults_per_MB"] = held.faults / mb(survey.bytes);
    state.counters["huge_pages_MB"] = held.hugeMB;
}
BENCHMARK(BM_DecodeLineFilesKept)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every core: the project opened with all its lines, as the program reads it.
void BM_ReadProjectFull(benchmark::State& state)
{
    Survey& survey = Survey::get();
    if (!survey.error.isEmpty()) {
        state.SkipWithError(qPrintable(survey.error));
        return;
    }
    double cpu = 0;
    HeldMemory held;
    for (auto _ : state) {
        held = HeldMemory();
        const double cpuBefore = processCpuSeconds();
        core::ProjectDataset ds;
        if (!archivebench::readProjectFull(state, survey.project, ds))
            return;
        cpu = processCpuSeconds() - cpuBefore;
        held.stop(survey.bytes);
        state.PauseTiming();
        ds = core::ProjectDataset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * survey.bytes));
    state.counters["cpu_s"] = cpu;
    state.counters["heap_per_byte"] = held.heapPerByte;
    state.counters["rss_per_byte"] = held.rssPerByte;
    state.counters["faults_per_MB"] = held.faults / mb(survey.bytes);
    state.counters["huge_pages_MB"] = held.hugeMB;
    state.counters["peak_rss_MB"] = mb(platform::readProcessMemoryCounters().peakResidentBytes);
}
// One read: a first read in a fresh process is what opening a project costs; repeat by running
// the program again.
BENCHMARK(BM_ReadProjectFull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIntValue("TESSARON_BENCH_TUNED_ALLOCATOR") == 1)
        platform::tuneAllocatorForLargeData();
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv, [] { Survey::get(); });
}

// Where a decoded line's bytes go, per byte of line file: the station records, their series
// records, the samples (pairs at 16 bytes, float values at 4, a scalar inside its series
// record), the CDI layers and the metadata maps and names (shared ones once).
// Not a timing: the counters are the budget.
void BM_DecodedLineBudget(benchmark::State& state)
{
    Survey& survey = Survey::get();
    if (!survey.error.isEmpty() || survey.blobs.empty()) {
        state.SkipWithError(qPrintable(survey.error));
        return;
    }
    double stations = 0, series = 0, samples = 0, layers = 0, shared = 0, stationCount = 0, seriesCount = 0;
    double sampleCount = 0, inlineOrFloat = 0;
    for (auto _ : state) {
        stations = series = samples = layers = shared = stationCount = seriesCount = 0;
        sampleCount = inlineOrFloat = 0;
        for (const QByteArray& blob : survey.blobs) {
            core::Line line;
            if (!decode(blob, line)) {
                state.SkipWithError("decode failed");
                return;
            }
            std::set<const void*> seen;
            const auto once = [&seen](const void* block, double bytes) { return seen.insert(block).second ? bytes : 0.0; };
            stations += double(line.stations.capacity()) * sizeof(core::Station);
            stationCount += double(line.stations.size());
            for (const core::Station& s : line.stations) {
                series += double(s.series.capacity()) * sizeof(core::StationSeries);
                layers += double(s.layers.capacity()) * sizeof(core::CdiLayer);
                shared += once(s.lineId.constData(), double(s.lineId.capacity()) * 2)
                        + once(s.sourcePath.constData(), double(s.sourcePath.capacity()) * 2);
                seriesCount += double(s.series.size());
                for (const core::StationSeries& x : s.series) {
                    switch (x.samples.form()) {
                    case core::SampleList::Form::Points:
                        samples += double(x.samples.size()) * sizeof(QPointF);
                        break;
                    case core::SampleList::Form::Floats:
                        samples += double(x.samples.size()) * sizeof(float);
                        inlineOrFloat += double(x.samples.size());
                        break;
                    case core::SampleList::Form::Inline:  // inside the series record
                        inlineOrFloat += 1;
                        break;
                    case core::SampleList::Form::Empty:
                        break;
                    }
                    sampleCount += double(x.samples.size());
                    shared += once(x.name.constData(), double(x.name.capacity()) * 2)
                            + once(x.metadata.constBegin().operator->(), 64.0 * double(x.metadata.size()));
                }
            }
        }
    }
    const double bytes = double(survey.bytes);
    state.counters["stations_per_byte"] = stations / bytes;
    state.counters["series_per_byte"] = series / bytes;
    state.counters["samples_per_byte"] = samples / bytes;
    state.counters["layers_per_byte"] = layers / bytes;
    state.counters["shared_per_byte"] = shared / bytes;
    state.counters["series_per_station"] = seriesCount / std::max(1.0, stationCount);
    state.counters["samples_per_series"] = sampleCount / std::max(1.0, seriesCount);
    state.counters["compact_sample_share"] = inlineOrFloat / std::max(1.0, sampleCount);
    state.counters["total_per_byte"] = (stations + series + samples + layers + shared) / bytes;
    state.counters["file_bytes_per_station"] = bytes / std::max(1.0, stationCount);
}
BENCHMARK(BM_DecodedLineBudget)->Unit(benchmark::kMillisecond)->Iterations(1);
