// The archive export writer on the archive benchmarks' synthetic project (default 1,000 lines x
// 2,000 stations, every line in memory): the plain archive write as the yardstick, the whole
// export through the export writer, the same export of a 200-vertex polygon subset that keeps
// half the stations, and that subset alone (with section cells, and without them as the export
// cuts); then the in-place rewrite a reprocessing command makes, against the plain write.
//
//   bench_archive_export [--lines=N] [--stations=N] [benchmark flags]
//   TESSARON_BENCH_DIR=<folder for the written projects> (default: temp folder)

#include "../../core/archive/ArchiveBenchSupport.h"
#include "../../core/archive/SyntheticProject.h"

#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "core/archive/ArchiveDataset.h"
#include "mainwindow/archive_export/ArchiveExportWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

int gLines = 1000;
int gStations = 2000;

// The heap the loaded project holds: the export's limit is a share of it.
std::uint64_t gProjectHeap = 0;

// Lines share the station lists of ten template lines, as in the archive benchmarks.
const core::ProjectDataset& dataset()
{
    static const core::ProjectDataset ds = [] {
        const std::uint64_t empty = archivebench::heapInUse();
        synthetic::Shape shape;
        shape.stations = gStations;
        QList<core::Line> templates;
        for (int i = 0; i < 10; ++i)
            templates.append(synthetic::makeLine(i, shape));
        core::ProjectDataset d;
        for (int i = 0; i < gLines; ++i) {
            core::Line line = templates[i % 10];
            line.id = line.name = QStringLiteral("L%1").arg(10000 + i);
            d.lines.append(line);
            d.linePaths().append(line.id);
        }
        d.mappingHash = QStringLiteral("native-tem-v1");
        gProjectHeap = archivebench::heapInUse() - std::min(empty, archivebench::heapInUse());
        return d;
    }();
    return ds;
}

QString freshFolder(const char* name)
{
    static const std::unique_ptr<QTemporaryDir> temp = [] {
        const QByteArray base = qgetenv("TESSARON_BENCH_DIR");
        return base.isEmpty() ? std::make_unique<QTemporaryDir>()
                              : std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(base) + QStringLiteral("/export-bench-XXXXXX"));
    }();
    const QString path = temp->filePath(QString::fromLatin1(name));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// The heap before the write, the project's own heap, and the write's peak over the heap before
// it (limit for the export: 10 % of the project's heap).
void heapCounters(benchmark::State& state, std::uint64_t before, std::uint64_t peak)
{
    const std::uint64_t extra = peak - std::min(before, peak);
    state.counters["heap_before_MB"] = archivebench::mb(before);
    state.counters["project_heap_MB"] = archivebench::mb(gProjectHeap);
    state.counters["heap_peak_extra_MB"] = archivebench::mb(extra);
    state.counters["extra_pct_of_project"] = gProjectHeap ? 100.0 * double(extra) / double(gProjectHeap) : 0.0;
}

// The plain write's wall time, the yardstick of the in-place rewrite below.
double gWriteSeconds = 0.0;

// The heap counters show what the archive writer itself holds, for comparison with the export's.
void BM_WriteProject(benchmark::State& state)
{
    const core::ProjectDataset& ds = dataset();
    const std::uint64_t before = archivebench::heapInUse();
    std::uint64_t peak = before;
    for (auto _ : state) {
        const QString folder = freshFolder("plain");
        std::error_code ec;
        QElapsedTimer timer;
        timer.start();
        archivebench::HeapPeak heap;
        if (!core::archive::writeDatasetArchive(ds, core::toFsPath(folder), {}, ec,
                                                [&heap](int, int) { heap.note(); })) {
            state.SkipWithError(ec.message().c_str());
            return;
        }
        gWriteSeconds = double(timer.nsecsElapsed()) / 1e9;
        peak = std::max(peak, heap.stop());
        state.SetIterationTime(gWriteSeconds);
    }
    heapCounters(state, before, peak);
}
BENCHMARK(BM_WriteProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A reprocessing command writing the whole project back over the archive it was opened from:
// the export writer with a blank destination, staging beside the old archive and swapping it in
// (limit: 1.3 x the plain write).
void BM_RewriteOpenProject(benchmark::State& state)
{
    const core::ProjectDataset& ds = dataset();
    for (auto _ : state) {
        const QString folder = freshFolder("rewrite");
        std::error_code ec;
        if (!core::archive::writeDatasetArchive(ds, core::toFsPath(folder), {}, ec)) {
            state.SkipWithError(ec.message().c_str());
            return;
        }
        const core::archive::Manifest manifest =
            core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
        mainwindow::ArchiveExportState open;
        open.projectFolder = folder;
        open.manifestHeader = core::archive::ArchiveMetadata{manifest.projectLabel, manifest.coordinateReference,
                                                             manifest.mappingHash, manifest.importedAt};
        QString error;
        QElapsedTimer timer;
        timer.start();
        if (!mainwindow::saveDatasetToArchive(open, ds, &error, nullptr, QString(), std::nullopt, std::nullopt, {},
                                              false)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (gWriteSeconds > 0)
            state.counters["x_plain_write"] = double(timer.nsecsElapsed()) / 1e9 / gWriteSeconds;
    }
}
BENCHMARK(BM_RewriteOpenProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The west half of the stations' box, its outline split into 200 vertices.
QList<QPointF> halfPolygon(const core::ProjectDataset& ds)
{
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const core::Line& line : ds.lines)
        for (const core::Station& s : line.stations) {
            minX = std::min(minX, s.easting);
            maxX = std::max(maxX, s.easting);
            minY = std::min(minY, s.northing);
            maxY = std::max(maxY, s.northing);
        }
    const double midX = 0.5 * (minX + maxX);
    const QPointF corners[] = {{minX - 1, minY - 1}, {midX, minY - 1}, {midX, maxY + 1}, {minX - 1, maxY + 1}};
    QList<QPointF> polygon;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 50; ++k)
            polygon.append(corners[c] + (corners[(c + 1) % 4] - corners[c]) * (k / 50.0));
    return polygon;
}

// The export writer from acceptance to report, with its heap peak over the heap before it
// (polled through the whole export, not only at its progress reports).
void exportArchive(benchmark::State& state, const char* name, const std::optional<QList<QList<QPointF>>>& polygons)
{
    const core::ProjectDataset& ds = dataset();
    const std::uint64_t before = archivebench::heapInUse();
    std::uint64_t peak = before;
    for (auto _ : state) {
        const QString folder = freshFolder(name);
        QString error;
        QElapsedTimer timer;
        timer.start();
        archivebench::HeapPeak heap;
        const bool ok = mainwindow::saveDatasetToArchive(
            {}, ds, &error, nullptr, folder, polygons, std::nullopt, [&heap](int, int) { heap.note(); }, false);
        if (!ok) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        peak = std::max(peak, heap.stop());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    heapCounters(state, before, peak);
}

void BM_ExportWholeArchive(benchmark::State& state)
{
    exportArchive(state, "export", std::nullopt);
}
BENCHMARK(BM_ExportWholeArchive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same 200-vertex cut as below, written as a subset archive.
void BM_ExportSubsetArchive(benchmark::State& state)
{
    exportArchive(state, "subset", QList<QList<QPointF>>{halfPolygon(dataset())});
}
BENCHMARK(BM_ExportSubsetArchive)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// With `sectionCells` the cut lines' section cells are built (about 30 M cells here); the
// export's own cut leaves them to be built on demand.
void subsetByPolygon200(benchmark::State& state, bool sectionCells)
{
    const core::ProjectDataset& ds = dataset();
    const QList<QList<QPointF>> polygons{halfPolygon(ds)};
    mainwindow::SubsetExportStats stats;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const core::ProjectDataset subset = mainwindow::subsetDatasetByPolygons(ds, polygons, &stats, sectionCells);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(subset.lines.size());
    }
    state.counters["kept_fraction"] = double(stats.retainedStations) / double(std::max<qint64>(1, stats.totalStations));
}

void BM_SubsetByPolygon200(benchmark::State& state)
{
    subsetByPolygon200(state, true);
}
BENCHMARK(BM_SubsetByPolygon200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SubsetByPolygon200ForExport(benchmark::State& state)
{
    subsetByPolygon200(state, false);
}
BENCHMARK(BM_SubsetByPolygon200ForExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return archivebench::runProjectBenchmarks(argc, argv, gLines, gStations);
}
