// The archive export writer on the archive benchmarks' synthetic project (default 1,000 lines x
// 2,000 stations, every line in memory): the plain archive write as the yardstick, the whole
// export through the export writer, the same export of a 200-vertex polygon subset that keeps
// half the stations, and that subset alone (with section cells, and without them as the export
// cuts); then the in-place rewrite a reprocessing command makes, against the plain write.
// The Window benchmarks open the same project, written to disk, in a real main window
// (offscreen) and run Export > "Project Archive..." from the dialog's Export to the report box:
// once with every line still a placeholder (against BM_ProjectHydrateEveryLine + 1.2 x
// BM_WriteProject, both in this run), once with every line in memory. Their counters give the
// longest time the GUI thread went without turning its event loop, from the click to the report,
// and the ratios against the plain write of the window's own lines (x_limit_same_lines; with every
// line loaded, against the mean of that write just before and just after the export).
//
//   bench_archive_export [--lines=N] [--stations=N] [benchmark flags]
//   TESSARON_BENCH_DIR=<folder for the written projects> (default: temp folder)
// The window ratios need their yardsticks in the same run:
//   --benchmark_filter='BM_WriteProject|BM_ProjectHydrateEveryLine|BM_Window'
// (the default size takes about 8.6 GB).

#include "../../core/archive/ArchiveBenchSupport.h"
#include "../../core/archive/SyntheticProject.h"
#include "../../../tests/common/ModalSteps.h"
#include "../project/HydrateEveryLine.h"
#include "common/BenchRun.h"
#include "common/GuiStalls.h"

#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "core/archive/ArchiveDataset.h"
#include "core/DataModel.h"
#include "core/GuiStallMonitor.h"
#include "core/PerfLog.h"
#include "mainwindow/archive_export/ArchiveExportWriter.h"
#include "mainwindow/archive_export/widgets/ProjectArchiveExportDialog.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "settings/AppSettings.h"
#include "common/ScratchFolder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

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
    benchsupport::requireScratch(*temp);
    const QString path = temp->filePath(QString::fromLatin1(name));
    benchsupport::clearScratchFolder(path);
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
// (limit: 1.3 x the plain write). The disk is shared and its speed drifts by tens of percent
// from one minute to the next, so the yardstick is the plain write that lays down the archive
// in the same iteration, just before (x_plain_write); x_last_plain_write is against
// BM_WriteProject's last run.
void BM_RewriteOpenProject(benchmark::State& state)
{
    const core::ProjectDataset& ds = dataset();
    for (auto _ : state) {
        const QString folder = freshFolder("rewrite");
        std::error_code ec;
        QElapsedTimer plain;
        plain.start();
        if (!core::archive::writeDatasetArchive(ds, core::toFsPath(folder), {}, ec)) {
            state.SkipWithError(ec.message().c_str());
            return;
        }
        const double plainSeconds = double(plain.nsecsElapsed()) / 1e9;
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
        state.counters["plain_write_s"] = plainSeconds;
        state.counters["x_plain_write"] = double(timer.nsecsElapsed()) / 1e9 / plainSeconds;
        if (gWriteSeconds > 0)
            state.counters["x_last_plain_write"] = double(timer.nsecsElapsed()) / 1e9 / gWriteSeconds;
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

// --- The export through the real window ---------------------------------------------------------

// The project above written once, for the controller and the window to open.
struct SourceProject {
    QString folder;
    std::uint64_t blobBytes = 0;
    QString error;

    static SourceProject& get()
    {
        static SourceProject p = [] {
            SourceProject x;
            x.folder = freshFolder("source");
            std::error_code ec;
            if (!core::archive::writeDatasetArchive(dataset(), core::toFsPath(x.folder), {}, ec))
                x.error = QString::fromStdString(ec.message());
            const core::archive::Manifest m = core::archive::loadManifest(core::toFsPath(x.folder) / "project.archive", ec);
            for (const auto& e : m.lines)
                x.blobBytes += e.blobSize;
            return x;
        }();
        return p;
    }
};

// The placeholder export's yardstick, same project and run.
double gHydrateSeconds = 0.0;

void BM_ProjectHydrateEveryLine(benchmark::State& state)
{
    SourceProject& project = SourceProject::get();
    if (!project.error.isEmpty()) {
        state.SkipWithError(project.error.toStdString().c_str());
        return;
    }
    gHydrateSeconds = projectbench::hydrateEveryLine(state, project.folder, gLines, project.blobBytes);
}
BENCHMARK(BM_ProjectHydrateEveryLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

std::unique_ptr<MainWindow> gWindow;
QString gPerfCsv;

// The window on the source project, opened once; its own background reading is stopped so the
// export decides what is read.
MainWindow* window()
{
    if (gWindow)
        return gWindow.get();
    SourceProject& project = SourceProject::get();
    if (!project.error.isEmpty())
        return nullptr;
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setProjectFolder(project.folder);
    store.setWindowMaximized(false);
    store.setWindowWidth(1600);
    store.setWindowHeight(1000);
    gWindow = std::make_unique<MainWindow>(0, project.folder, nullptr);
    gWindow->resize(1600, 1000);
    gWindow->show();
    const auto* controller = gWindow->projectController();
    projectbench::runUntil([controller] { return controller->firstLoadCompleted() && !controller->projectLoadInProgress(); });
    gWindow->projectController()->cancelArchiveHydration();
    return gWindow.get();
}

// Waits until no line read of the window's own is under way and it has been quiet for a while.
void settle(MainWindow* w)
{
    const auto* controller = w->projectController();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (controller->hydrationRunning() || !controller->lineLoadWatchers().isEmpty() || controller->projectLoadInProgress())
            quiet.restart();
        QThread::msleep(1);
    }
}

// Every line back to a placeholder, as the project opens.
void unloadLines(MainWindow* w)
{
    core::ProjectDataset ds = w->dataModel()->dataset();
    for (core::Line& line : ds.lines) {
        line.stations.clear();
        line.cells.clear();
    }
    w->dataModel()->replaceDataset(ds);
    settle(w);
}

struct WindowExport {
    double dialogOpenMs = 0;
    double clickToReportMs = -1;
    double longestGapMs = 0;  // longest stretch without an event-loop turn, click to report
    double longestStallMs = 0;  // the stall monitor's longest row in that time
    QString stallScope;
    QString report;
};

QByteArray perfNow()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
}

// Records when the first message box shows after the click: the export's report.
class ReportWatch : public QObject {
public:
    QElapsedTimer* clock = nullptr;
    double* shownMs = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && clock->isValid() && *shownMs < 0 && qobject_cast<QMessageBox*>(watched))
            *shownMs = double(clock->nsecsElapsed()) / 1e6;
        return QObject::eventFilter(watched, event);
    }
};

// Export > "Project Archive..." into `destination`, answered like a user: the folder typed,
// Export pressed, the report accepted, No to the restart.
WindowExport exportThroughWindow(MainWindow* w, const QString& destination)
{
    WindowExport out;
    QAction* entry = nullptr;
    auto* menu = w->findChild<QMenu*>(QStringLiteral("ExportMenu"));
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
        if (action->text() == QStringLiteral("Project Archive..."))
            entry = action;
    if (!entry || !entry->isEnabled())
        return out;

    QElapsedTimer openClock;
    QElapsedTimer clock;
    double lastTick = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (out.clickToReportMs < 0)
            out.longestGapMs = std::max(out.longestGapMs, now - lastTick);
        lastTick = now;
    });
    ReportWatch watch;
    watch.clock = &clock;
    watch.shownMs = &out.clickToReportMs;
    qApp->installEventFilter(&watch);
    QByteArray clickedAt;
    QByteArray reportedAt;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<mainwindow::ProjectArchiveExportDialog*>(modal)) {
            if (dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            out.dialogOpenMs = double(openClock.nsecsElapsed()) / 1e6;
            dialog->findChild<QLineEdit*>(QStringLiteral("ExportDestination"))->setText(destination);
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            QTimer::singleShot(0, ok, [&, ok] {
                clickedAt = perfNow();
                clock.start();
                lastTick = 0;
                ticks.start();
                ok->click();
            });
            return false;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->property("answered").toBool())
            return false;
        box->setProperty("answered", true);
        if (reportedAt.isEmpty()) {
            reportedAt = perfNow();
            out.report = box->text();
        }
        QAbstractButton* button = box->objectName() == QStringLiteral("OpenExportedArchiveQuestion")
                                      ? box->button(QMessageBox::No)
                                      : box->button(QMessageBox::Ok);
        if (button)
            QTimer::singleShot(0, button, &QAbstractButton::click);
        return box->objectName() == QStringLiteral("OpenExportedArchiveQuestion");
    });
    openClock.start();
    entry->trigger();
    ticks.stop();
    qApp->removeEventFilter(&watch);
    testsupport::disarmModalSteps();
    if (reportedAt.isEmpty())
        reportedAt = perfNow();
    std::tie(out.longestStallMs, out.stallScope) = benchsupport::longestGuiStall(gPerfCsv, clickedAt, reportedAt);
    return out;
}

// The plain archive write of what the window holds once every line is in memory: a thousand
// distinct lines read from disk, where BM_WriteProject writes ten shared template lines. The
// folder stays until the caller clears it, so no removal lands on the next timed write.
double plainWriteOf(const core::ProjectDataset& ds, const char* name)
{
    const QString folder = freshFolder(name);
    std::error_code ec;
    QElapsedTimer timer;
    timer.start();
    if (!core::archive::writeDatasetArchive(ds, core::toFsPath(folder), {}, ec))
        return 0;
    return double(timer.nsecsElapsed()) / 1e9;
}

void windowExport(benchmark::State& state, bool fromPlaceholders)
{
    MainWindow* w = window();
    if (!w) {
        state.SkipWithError("the window did not open");
        return;
    }
    WindowExport result;
    double sameLinesWrite = 0;
    double sameLinesBefore = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The disk's speed drifts by tens of percent within a minute: with every line already in
        // memory the yardstick is the plain write of the same lines just before the export and
        // just after it (placeholders can only be written after).
        if (fromPlaceholders) {
            unloadLines(w);
        } else {
            settle(w);
            sameLinesBefore = plainWriteOf(w->dataModel()->dataset(), "window-plain-before");
            settle(w);
        }
        const QString folder = freshFolder(fromPlaceholders ? "window-placeholders" : "window-loaded");
        state.ResumeTiming();
        result = exportThroughWindow(w, folder);
        if (!result.report.startsWith(QStringLiteral("Exported project archive to"))) {
            state.SkipWithError(("no export: " + result.report.toStdString()).c_str());
            return;
        }
        state.SetIterationTime(result.clickToReportMs / 1e3);
        state.PauseTiming();
        settle(w);
        sameLinesWrite = plainWriteOf(w->dataModel()->dataset(), "window-plain");
        freshFolder("window-plain");  // emptied
        freshFolder("window-plain-before");
        state.ResumeTiming();
    }
    const double seconds = result.clickToReportMs / 1e3;
    // A ratio whose yardstick was filtered out of this run is left out rather than made strict:
    // the placeholder export's needs BM_ProjectHydrateEveryLine, x_limit BM_WriteProject too.
    const bool hydrationTimed = !fromPlaceholders || gHydrateSeconds > 0;
    const double hydration = fromPlaceholders ? gHydrateSeconds : 0.0;
    if (sameLinesWrite > 0) {
        state.counters["same_lines_write_s"] = sameLinesWrite;
        double yardstick = sameLinesWrite;
        if (sameLinesBefore > 0) {
            state.counters["same_lines_write_before_s"] = sameLinesBefore;
            yardstick = 0.5 * (sameLinesBefore + sameLinesWrite);
        }
        if (hydrationTimed)
            state.counters["x_limit_same_lines"] = seconds / (hydration + 1.2 * yardstick);
    }
    state.counters["dialog_open_ms"] = result.dialogOpenMs;
    state.counters["gui_longest_gap_ms"] = result.longestGapMs;
    state.counters["gui_stall_ms"] = result.longestStallMs;
    if (hydrationTimed && gWriteSeconds > 0)
        state.counters["x_limit"] = seconds / (hydration + 1.2 * gWriteSeconds);
    if (!result.stallScope.isEmpty())
        state.SetLabel(("stall in " + result.stallScope.trimmed()).toStdString());
}

// Limit: BM_ProjectHydrateEveryLine + 1.2 x BM_WriteProject of this run; GUI thread held <= 30 ms.
void BM_WindowExportFromPlaceholders(benchmark::State& state)
{
    windowExport(state, true);
}
BENCHMARK(BM_WindowExportFromPlaceholders)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Limit: 1.2 x BM_WriteProject of this run; GUI thread held <= 30 ms.
void BM_WindowExportAllLoaded(benchmark::State& state)
{
    windowExport(state, false);
}
BENCHMARK(BM_WindowExportAllLoaded)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    benchsupport::useOffscreenPlatform();
    QApplication app(argc, argv);
    // The stall monitor's rows name what held the GUI thread during the window exports.
    QTemporaryDir perfDir;
    gPerfCsv = qEnvironmentVariable("TESSARON_EXPORT_BENCH_PERF_CSV", perfDir.filePath(QStringLiteral("perf.csv")));
    perf::setPerfCsvPath(gPerfCsv);
    // TESSARON_EXPORT_BENCH_STALL_MS lowers the row threshold to find what holds the thread below the limit.
    const int stallMs = qEnvironmentVariableIsSet("TESSARON_EXPORT_BENCH_STALL_MS")
                            ? std::max(1, qEnvironmentVariableIntValue("TESSARON_EXPORT_BENCH_STALL_MS"))
                            : 30;
    const auto monitor = std::make_unique<perf::GuiStallMonitor>(stallMs);
    const int rc = archivebench::runProjectBenchmarks(argc, argv, gLines, gStations);
    gWindow.reset();
    perf::setPerfCsvPath(QString());
    return rc;
}
