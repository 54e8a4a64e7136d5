// Opening a large archive project through the project controller: placeholders installed,
// every line hydrated in the background, and how long the GUI thread is held meanwhile.
//   bench_mainwindow --benchmark_filter=Project [--lines=N --stations=N]

#include "../../core/archive/SyntheticProject.h"
#include "../../core/archive/ArchiveBenchSupport.h"
#include "HydrateEveryLine.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/project/ProjectHost.h"
#include "mainwindow/project/ProjectMessages.h"
#include "platform/ProcessMemory.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

namespace ar = core::archive;
using mainwindow::project::ProjectController;

// The project's shape. main hands both variables to runProjectBenchmarks before any benchmark
// runs, and Project::get() reads them once, on its first call. A change after that would leave the
// project on disk as it was, while the line-count checks would compare against the new value.
int gLines = 1000;
int gStations = 2000;

using projectbench::BenchHost;
using projectbench::runUntil;

// The project on disk, written once per run.
struct Project {
    std::unique_ptr<QTemporaryDir> temp;
    QString folder;
    std::uint64_t blobBytes = 0;
    QString error;

    static Project& get()
    {
        // The first benchmark to call get() pays for generating and writing the project, before
        // its timing loop starts. Later calls return the same object, whose temp member keeps the
        // directory alive until the program exits.
        static Project p = [] {
            Project x;
            const QByteArray base = qgetenv("TESSARON_BENCH_DIR");
            x.temp = base.isEmpty() ? std::make_unique<QTemporaryDir>()
                                    : std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(base)
                                                                      + QStringLiteral("/project-load-bench-XXXXXX"));
            x.folder = x.temp->filePath(QStringLiteral("project"));
            synthetic::Shape shape;
            shape.stations = gStations;
            QList<core::Line> templates;
            for (int i = 0; i < 10; ++i)
                templates.append(synthetic::makeLine(i, shape));
            core::ProjectDataset ds;
            for (int i = 0; i < gLines; ++i) {
                core::Line line = templates[i % 10];
                line.id = line.name = QStringLiteral("L%1").arg(10000 + i);
                ds.lines.append(line);
            }
            std::error_code ec;
            // A failed write is kept as text instead of stopping the run here, because a benchmark
            // can only be marked as skipped through its own state.
            if (!ar::writeDatasetArchive(ds, core::toFsPath(x.folder), {}, ec))
                x.error = QString::fromStdString(ec.message());
            const ar::Manifest m = ar::loadManifest(core::toFsPath(x.folder) / "project.archive", ec);
            // The sum of the blob sizes recorded in the manifest is what hydrateEveryLine turns
            // into a bytes-per-second rate.
            for (const auto& e : m.lines)
                x.blobBytes += e.blobSize;
            return x;
        }();
        return p;
    }
};

void BM_ProjectLoadToPlaceholders(benchmark::State& state)
{
    Project& project = Project::get();
    if (!project.error.isEmpty()) {
        state.SkipWithError(project.error.toStdString().c_str());
        return;
    }
    settings::AppSettings::instance().setProjectFolder(project.folder);
    for (auto _ : state) {
        BenchHost host;
        ProjectController controller(host);
        QElapsedTimer timer;
        timer.start();
        controller.loadData(false);
        runUntil([&controller] { return !controller.projectLoadInProgress(); });
        // The time is taken before the cancel and the line check, so neither counts, and nor does
        // destroying the controller and host at the end of the iteration.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Hydration may already be under way once the placeholders are installed. It is cancelled
        // so that this iteration's background reading does not compete with the next one.
        controller.cancelArchiveHydration();
        if (host.model.dataset().linePaths().size() != gLines)
            state.SkipWithError("wrong line count");
    }
    state.counters["lines"] = gLines;
}
BENCHMARK(BM_ProjectLoadToPlaceholders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One blob read into a line on one core: the rate hydration is measured against.
void BM_ProjectBlobToLineOneCore(benchmark::State& state)
{
    Project& project = Project::get();
    std::error_code ec;
    // The manifest is read once and shared by every loadLine call, so the loop times the blob and
    // not the manifest. An empty one is refused below because front() needs at least one line.
    auto manifest = std::make_shared<const ar::Manifest>(
        ar::loadManifest(core::toFsPath(project.folder) / "project.archive", ec));
    if (ec || manifest->lines.empty()) {
        state.SkipWithError("no manifest");
        return;
    }
    const QString id = QString::fromStdString(manifest->lines.front().lineId);
    for (auto _ : state) {
        qirdata::LineLoadResult r = ar::loadLine(project.folder, manifest, id);
        benchmark::DoNotOptimize(r.line);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * manifest->lines.front().blobSize));
}
BENCHMARK(BM_ProjectBlobToLineOneCore)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ProjectHydrateEveryLine(benchmark::State& state)
{
    Project& project = Project::get();
    if (!project.error.isEmpty()) {
        state.SkipWithError(project.error.toStdString().c_str());
        return;
    }
    projectbench::hydrateEveryLine(state, project.folder, gLines, project.blobBytes);
}
BENCHMARK(BM_ProjectHydrateEveryLine)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return archivebench::runProjectBenchmarks(argc, argv, gLines, gStations);
}
