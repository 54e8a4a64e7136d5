// Archive throughput on a synthetic project (default 1,000 lines x 2,000 stations; 3 TEM
// components x 40 gates, 30 CDI layers, 5 auxiliary channels per station).
//
//   bench_core_archive [--lines=N] [--stations=N] [benchmark flags]
//   TESSARON_BENCH_LINES=N, TESSARON_BENCH_DIR=<folder for the project> (default: temp folder)
//
// The per-line benchmarks run on one line in memory; the project benchmarks write the whole
// project once, then open it with placeholders and read it in full.

#include "ArchiveBenchSupport.h"
#include "SyntheticProject.h"

#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/archive/BlobParser.h"
#include "platform/ProcessMemory.h"
#include "common/ScratchFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ar = core::archive;

namespace {

// The fixtures read these two when first built and are then kept, so a later change would not
// reach a line or blob already made.
int gLines = 1000;
int gStations = 2000;

// A function and not a constant, so the station count is read when a line is made and not at
// program start-up. The other dimensions keep the defaults of synthetic::Shape.
synthetic::Shape shape()
{
    synthetic::Shape s;
    s.stations = gStations;
    return s;
}

// One line and its blob, built once.
struct LineFixture {
    // The same line in three forms: as the program holds it, as a payload and as serialized bytes.
    // Each per-line benchmark starts from one form and makes another, so a single conversion is
    // timed at a time.
    core::Line line;
    ar::LinePayload payload;
    QByteArray blob;

    static const LineFixture& get()
    {
        // Made on the first call to get(). The benchmarks call it before their loops, which keeps
        // this work out of the timings.
        static const LineFixture f = [] {
            LineFixture x;
            x.line = synthetic::makeLine(0, shape());
            x.payload = ar::toLinePayload(x.line, x.line.id.toStdString());
            std::error_code ec;
            ar::serializeLinePayload(x.payload, x.blob, ec);
            return x;
        }();
        return f;
    }
};

// The project: lines share their station lists (implicitly shared copies of ten template
// lines), so building it costs little memory while every line is converted and written.
core::ProjectDataset projectDataset()
{
    QList<core::Line> templates;
    for (int i = 0; i < 10; ++i)
        templates.append(synthetic::makeLine(i, shape()));
    core::ProjectDataset ds;
    ds.lines.reserve(gLines);
    for (int i = 0; i < gLines; ++i) {
        // The templates are taken in turn and renamed: i = 23 copies template 3 and becomes
        // L10023. Only the id and name of the copy change, so the station list stays shared with
        // the template.
        core::Line line = templates[i % 10];
        line.id = line.name = QStringLiteral("L%1").arg(10000 + i);
        ds.lines.append(line);
    }
    ds.mappingHash = QStringLiteral("native-tem-v1");
    return ds;
}

// Carries the written project from one benchmark to the next. BM_WriteProject fills in blobBytes
// and sets written; the two reading benchmarks skip when it has not. They are therefore registered
// after it, and a filter that selects only a reader gives a skip and not a figure.
struct ProjectFolder {
    // Owns the folder on disk. Being part of a static object, it keeps the project until the
    // program exits.
    std::unique_ptr<QTemporaryDir> temp;
    QString path;
    std::uint64_t blobBytes = 0;
    bool written = false;

    static ProjectFolder& get()
    {
        static ProjectFolder f = [] {
            ProjectFolder x;
            const QByteArray base = qgetenv("TESSARON_BENCH_DIR");
            // QTemporaryDir replaces the XXXXXX with a unique ending, so runs that share a base
            // folder do not meet.
            x.temp = base.isEmpty() ? std::make_unique<QTemporaryDir>()
                                    : std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(base)
                                                                      + QStringLiteral("/archive-bench-XXXXXX"));
            // A folder inside the temporary one, so the write benchmark can clear it without
            // deleting the folder that QTemporaryDir manages.
            x.path = x.temp->filePath(QStringLiteral("project"));
            return x;
        }();
        return f;
    }
};

using archivebench::heapInUse;
using archivebench::mb;

void BM_Crc32(benchmark::State& state)
{
    const QByteArray& blob = LineFixture::get().blob;
    // DoNotOptimize makes the checksum count as used; without it the compiler could drop a call
    // whose result goes nowhere.
    for (auto _ : state)
        benchmark::DoNotOptimize(ar::blobCrc32(blob.constData(), std::size_t(blob.size())));
    state.SetBytesProcessed(state.iterations() * blob.size());
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMicrosecond);

void BM_LineToPayload(benchmark::State& state)
{
    const LineFixture& f = LineFixture::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(ar::toLinePayload(f.line, "L1000"));
    // The rate is per byte of blob, not of the line in memory. The per-line benchmarks share this
    // measure, so their rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * f.blob.size());
}
BENCHMARK(BM_LineToPayload)->Unit(benchmark::kMillisecond);

void BM_SerializePayload(benchmark::State& state)
{
    const LineFixture& f = LineFixture::get();
    // Kept across the iterations, so releasing the output array is not part of each timed turn.
    QByteArray out;
    for (auto _ : state) {
        std::error_code ec;
        ar::serializeLinePayload(f.payload, out, ec);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * f.blob.size());
}
BENCHMARK(BM_SerializePayload)->Unit(benchmark::kMillisecond);

// What the project writer does per line: the blob made straight from the line.
void BM_SerializeLine(benchmark::State& state)
{
    const LineFixture& f = LineFixture::get();
    QByteArray out;
    for (auto _ : state) {
        std::error_code ec;
        ar::serializeLine(f.line, "L1000", out, ec);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * f.blob.size());
}
BENCHMARK(BM_SerializeLine)->Unit(benchmark::kMillisecond);

// A line as read from its file (TEM values as floats against shared gates) written again, as a
// rewrite of the project does.
void BM_SerializeReadLine(benchmark::State& state)
{
    const LineFixture& f = LineFixture::get();
    // Parsed once before the loop, so only the writing is timed. It differs from BM_SerializeLine
    // in where the line comes from: here from a blob, there from the generator.
    core::Line read;
    std::error_code ec;
    if (!ar::detail::parseLineBlobToLine(f.blob.constData(), std::size_t(f.blob.size()), read, ec)) {
        state.SkipWithError("the line's blob does not parse");
        return;
    }
    QByteArray out;
    for (auto _ : state) {
        ar::serializeLine(read, "L1000", out, ec);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * f.blob.size());
}
BENCHMARK(BM_SerializeReadLine)->Unit(benchmark::kMillisecond);

void BM_ParseToPayload(benchmark::State& state)
{
    const QByteArray& blob = LineFixture::get().blob;
    for (auto _ : state) {
        // A new payload for each turn, so parsing starts from an empty one; freeing it is part of
        // the measured time.
        ar::LinePayload p;
        std::error_code ec;
        if (!ar::parseLineBlob(blob, p, ec))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(p.stations.data());
    }
    state.SetBytesProcessed(state.iterations() * blob.size());
}
BENCHMARK(BM_ParseToPayload)->Unit(benchmark::kMillisecond);

// Goes from the blob to a line in one call. Set it against BM_ParseToPayload and BM_PayloadToLine
// together, which reach the same kind of result in two steps.
void BM_ParseToLine(benchmark::State& state)
{
    const QByteArray& blob = LineFixture::get().blob;
    for (auto _ : state) {
        core::Line line;
        std::error_code ec;
        if (!ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), line, ec))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(line.stations.data());
    }
    state.SetBytesProcessed(state.iterations() * blob.size());
}
BENCHMARK(BM_ParseToLine)->Unit(benchmark::kMillisecond);

void BM_PayloadToLine(benchmark::State& state)
{
    const LineFixture& f = LineFixture::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(ar::toLine(f.payload));
    state.SetBytesProcessed(state.iterations() * f.blob.size());
}
BENCHMARK(BM_PayloadToLine)->Unit(benchmark::kMillisecond);

// The manifest of the full project; writeDatasetArchive saves it after every line.
ar::Manifest projectManifest()
{
    const LineFixture& f = LineFixture::get();
    ar::Manifest m;
    m.formatVersion = 2;
    m.projectLabel = "bench";
    // Summarized once and applied to every entry, so the entries differ only in what is set after
    // it, such as the id and the file name.
    ar::LineSummary s = ar::summarizeLinePayload(f.payload);
    for (int i = 0; i < gLines; ++i) {
        ar::ManifestLine e;
        ar::applyLineSummary(s, e);
        // Set after the summary is applied, so these values stand whatever it filled in. The first
        // entry becomes L10000 with the file L10000.qirline.
        e.lineId = "L" + std::to_string(10000 + i);
        e.blobFilename = e.lineId + ".qirline";
        e.blobSize = std::uint64_t(f.blob.size());
        // Any fixed value will do: no blob is written for these entries, and the manifest
        // benchmarks only save and load the manifest itself.
        e.blobChecksum = 0x12345678u;
        e.lastModified = ar::archiveTimeNow();
        m.lines.push_back(std::move(e));
    }
    return m;
}

void BM_SaveManifest(benchmark::State& state)
{
    // Built before the loop, so only the saving is timed. Each turn saves to the same path, so
    // from the second on there is already a file there.
    const ar::Manifest m = projectManifest();
    QTemporaryDir dir;
    const auto file = core::toFsPath(dir.filePath(QStringLiteral("project.archive")));
    for (auto _ : state) {
        std::error_code ec;
        if (!ar::saveManifest(m, file, ec))
            state.SkipWithError("save failed");
    }
    state.counters["lines"] = double(m.lines.size());
}
BENCHMARK(BM_SaveManifest)->Unit(benchmark::kMillisecond);

// The writers' lock on its own: taken and released on a project folder, as every import, save and
// rebuild does (the lock file made, filled with its holder, removed).
void BM_ArchiveLockTakeAndRelease(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(ar::kManifestLockFileName));
    for (auto _ : state) {
        // Nothing else takes the lock in this private folder, so the figure is the cost without
        // waiting.
        ar::ArchiveLock lock(path);
        std::error_code ec;
        if (!lock.lock(ar::ArchiveLock::kDefaultTimeoutMs, ec))
            state.SkipWithError("lock failed");
        // Released explicitly inside the loop, so the release counts and the next turn finds the
        // lock free.
        lock.unlock();
    }
}
BENCHMARK(BM_ArchiveLockTakeAndRelease)->Unit(benchmark::kMicrosecond);

void BM_LoadManifest(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto file = core::toFsPath(dir.filePath(QStringLiteral("project.archive")));
    std::error_code ec;
    ar::saveManifest(projectManifest(), file, ec);
    for (auto _ : state) {
        ar::Manifest m = ar::loadManifest(file, ec);
        // Failure is reported through ec and not through the returned manifest, so this is the
        // test that counts.
        if (ec)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(m.lines.data());
    }
}
BENCHMARK(BM_LoadManifest)->Unit(benchmark::kMillisecond);

void BM_WriteProject(benchmark::State& state)
{
    ProjectFolder& folder = ProjectFolder::get();
    const core::ProjectDataset ds = projectDataset();
    for (auto _ : state) {
        // Each write starts without the previous project. The clearing comes before the timer
        // starts and, under manual timing, does not count.
        benchsupport::clearScratchFolder(folder.path);
        std::error_code ec;
        QElapsedTimer timer;
        timer.start();
        if (!ar::writeDatasetArchive(ds, core::toFsPath(folder.path), {}, ec)) {
            state.SkipWithError(ec.message().c_str());
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    std::error_code ec;
    // The blob sizes are taken from the manifest just written, after the timing, and serve as the
    // byte count for this benchmark and the full read.
    const ar::Manifest m = ar::loadManifest(core::toFsPath(folder.path) / "project.archive", ec);
    // Starts from zero again, so running the benchmark several times does not add up the sizes of
    // successive projects.
    folder.blobBytes = 0;
    for (const auto& e : m.lines)
        folder.blobBytes += e.blobSize;
    // Reached only when the writes succeeded, as a failed one returns from inside the loop.
    folder.written = true;
    state.SetBytesProcessed(std::int64_t(state.iterations() * folder.blobBytes));
    state.counters["lines"] = double(m.lines.size());
    state.counters["blob_MB"] = mb(folder.blobBytes);
}
// One iteration is fixed because each writes a whole project; otherwise the library could repeat
// it to fill its minimum time.
BENCHMARK(BM_WriteProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_OpenWithPlaceholders(benchmark::State& state)
{
    ProjectFolder& folder = ProjectFolder::get();
    if (!folder.written) {
        state.SkipWithError("project not written");
        return;
    }
    for (auto _ : state) {
        core::ProjectDataset ds;
        ar::Manifest m;
        std::error_code ec;
        if (!ar::openArchiveDataset(core::toFsPath(folder.path), ds, m, ec))
            state.SkipWithError(ec.message().c_str());
        benchmark::DoNotOptimize(ds.lines.data());
    }
    state.counters["lines"] = double(gLines);
}
BENCHMARK(BM_OpenWithPlaceholders)->Unit(benchmark::kMillisecond);

void BM_ReadProjectFull(benchmark::State& state)
{
    ProjectFolder& folder = ProjectFolder::get();
    if (!folder.written) {
        state.SkipWithError("project not written");
        return;
    }
    // Both baselines are taken before anything is read, so the differences below leave out what
    // the process already held.
    const platform::ProcessMemoryCounters before = platform::readProcessMemoryCounters();
    const std::uint64_t heapBefore = heapInUse();
    double heldMB = 0;
    double heapMB = 0;
    for (auto _ : state) {
        core::ProjectDataset ds;
        // Nothing in this loop sets the iteration time, which manual timing needs, so it has to
        // come from readProjectFull, which is given the state.
        if (!archivebench::readProjectFull(state, folder.path, ds))
            return;
        // Measured while ds is still alive; at the end of the loop body it is destroyed, and the
        // memory it holds would be missed.
        const platform::ProcessMemoryCounters held = platform::readProcessMemoryCounters();
        // The counters are unsigned, so the min keeps a drop from wrapping to a huge number. From
        // 300 to 900 MB gives 600; from 300 to 280 gives 280 - 280 = 0.
        heldMB = mb(held.residentBytes - std::min(held.residentBytes, before.residentBytes));
        const std::uint64_t heap = heapInUse();
        heapMB = mb(heap - std::min(heap, heapBefore));
    }
    const platform::ProcessMemoryCounters after = platform::readProcessMemoryCounters();
    state.SetBytesProcessed(std::int64_t(state.iterations() * folder.blobBytes));
    state.counters["held_MB"] = heldMB;
    // The peak of the whole process with no baseline taken off, so earlier benchmarks in the same
    // run can raise it. Filter to fewer benchmarks before comparing it between runs.
    state.counters["peak_rss_MB"] = mb(after.peakResidentBytes);
    // Memory held for each byte on disk: 600 MB held for 400 MB of blobs gives 1.5.
    state.counters["held_per_blob_byte"] = heldMB / mb(folder.blobBytes);
    state.counters["heap_MB"] = heapMB;
    state.counters["heap_per_blob_byte"] = heapMB / mb(folder.blobBytes);
}
BENCHMARK(BM_ReadProjectFull)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The two counts are handed over before any fixture exists, as the fixtures are built from
    // them when the first benchmark asks.
    return archivebench::runProjectBenchmarks(argc, argv, gLines, gStations);
}
