// The direct CSV load through the real window (offscreen) against the two library calls it is
// made of: the import run into a private folder and the read-back of that archive. The window's
// share (progress window, event-loop turns, install, the folder's removal) is the difference.
// Memory: the window's load runs first, with the program's allocator settings; its resident peak
// above the start is set against what the loaded project keeps resident afterwards.
//
// Size from the environment: TESSARON_DIRECT_CSV_BENCH_MB (500) of CSV, in
// TESSARON_DIRECT_CSV_BENCH_LINES (40) lines with Line, Fiducial, Easting, Northing and six
// auxiliary columns. The CSV is written to a temporary folder and removed at the end.
#include "common/BenchRun.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"
#include "import/ImportLogging.h"
#include "import/ImportRunDriver.h"
#include "mainwindow/DirectCsvImport.h"
#include "mainwindow/commands/ImportCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "platform/Allocator.h"
#include "platform/ProcessMemory.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

double mib(std::uint64_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Starts a new resident peak (VmHWM) from the present resident size; false where the kernel
// refuses.
bool resetResidentPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// Straight lines 200 m apart, readings 5 m apart, until the file reaches `bytes`.
bool writeCsv(const QString& path, qint64 bytes, int lines, qint64* rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk = "Line,Fiducial,Easting,Northing,Mag,Height,Current,Noise,Residual,DOI\n";
    qint64 written = 0;
    *rows = 0;
    // Each line gets an equal share; a row is about 95 bytes.
    const qint64 rowsPerLine = std::max<qint64>(1, bytes / 95 / lines);
    char buffer[256];
    for (int line = 0; line < lines; ++line) {
        for (qint64 i = 0; i < rowsPerLine; ++i) {
            const double t = double(i);
            const int n = std::snprintf(buffer, sizeof buffer, "%d,%lld,%.2f,%.2f,%.2f,%.2f,%.3f,%.4f,%.3f,%.2f\n",
                                        1000 + 10 * line, static_cast<long long>(i), 400000.0 + 5.0 * t,
                                        7000000.0 + 200.0 * line + 0.001 * t, 56000.0 + 0.01 * t,
                                        30.0 + 0.1 * double(i % 50), 250.0 + 0.001 * double(i % 1000),
                                        0.0001 * double(i % 997), 1.0 + 0.001 * double(i % 313), 150.0 + 0.01 * double(i % 777));
            chunk.append(buffer, n);
            ++*rows;
            if (chunk.size() > (8 << 20)) {
                if (file.write(chunk) != chunk.size())
                    return false;
                written += chunk.size();
                chunk.clear();
            }
        }
    }
    return file.write(chunk) == chunk.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    benchsupport::useOffscreenPlatform();
    platform::tuneAllocatorForLargeData();
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;

    const qint64 megabytes = envInt("TESSARON_DIRECT_CSV_BENCH_MB", 500);
    const int lines = envInt("TESSARON_DIRECT_CSV_BENCH_LINES", 40);
    const QString csv = scratch.filePath(QStringLiteral("survey.csv"));
    qint64 rows = 0;
    std::printf("Writing %lld MB of CSV in %d lines ...\n", static_cast<long long>(megabytes), lines);
    std::fflush(stdout);
    if (!writeCsv(csv, megabytes << 20, lines, &rows)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(csv));
        return 1;
    }
    std::printf("%lld rows, %.1f MB\n", static_cast<long long>(rows), double(QFile(csv).size()) / (1024.0 * 1024.0));

    // The same file through the window's command, the folder's removal included.
    // TESSARON_DIRECT_CSV_BENCH_PERF_CSV keeps the window's perf log for a closer look.
    if (const QString perfCsv = qEnvironmentVariable("TESSARON_DIRECT_CSV_BENCH_PERF_CSV"); !perfCsv.isEmpty())
        perf::setPerfCsvPath(perfCsv);
    double windowMs = 0;
    std::unique_ptr<MainWindow> windowKeeps;
    {
        const QString empty = scratch.filePath(QStringLiteral("empty-project"));
        QDir().mkpath(empty);
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setProjectFolder(empty);
        store.setWindowMaximized(false);
        store.setWindowWidth(1280);
        store.setWindowHeight(800);
        // A box the empty project's first load may raise is answered and reported.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "box: %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
                box->done(0);
            }
        });
        boxes.start(100);
        auto window = std::make_unique<MainWindow>(0, empty, nullptr);
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
        platform::returnFreeHeap();
        const platform::ProcessMemoryCounters before = platform::readProcessMemoryCounters();
        const bool peakReset = resetResidentPeak();
        QElapsedTimer timer;
        timer.start();
        QString reason;
        const bool loaded = window->commandModules().importCommands().tryDirectCsvLoadFromSourcePath(csv, &reason);
        windowMs = double(timer.nsecsElapsed()) / 1e6;
        if (!loaded || !reason.isEmpty()) {
            std::fprintf(stderr, "direct load failed: %s\n", qPrintable(reason));
            return 1;
        }
        std::printf("%-44s %10.0f ms  (%d lines in the window)\n", "direct CSV load (window)", windowMs,
                    window->dataModel()->lineCount());
        const platform::ProcessMemoryCounters afterLoad = platform::readProcessMemoryCounters();
        platform::returnFreeHeap();
        const platform::ProcessMemoryCounters kept = platform::readProcessMemoryCounters();
        const double project = mib(kept.residentBytes) - mib(before.residentBytes);
        const double peak = mib(afterLoad.peakResidentBytes) - mib(before.residentBytes);
        std::printf("resident: start %.0f MiB, peak %.0f MiB%s, after %.0f MiB, after freeing %.0f MiB\n",
                    mib(before.residentBytes), mib(afterLoad.peakResidentBytes), peakReset ? "" : " (peak not reset)",
                    mib(afterLoad.residentBytes), mib(kept.residentBytes));
        std::printf("peak / project: %.2f (project %.0f MiB, peak %.0f MiB above the start; bar 1.30)\n",
                    project > 0 ? peak / project : 0.0, project, peak);
        std::fflush(stdout);
        windowKeeps = std::move(window);
    }

    // The library calls alone, with the request the direct load builds.
    double libraryMs = 0;
    {
        QElapsedTimer timer;
        timer.start();
        mainwindow::DirectCsvImportPlan plan;
        QString reason;
        if (!mainwindow::autoDetectCsvImport(csv, plan, &reason)) {
            std::fprintf(stderr, "detect: %s\n", qPrintable(reason));
            return 1;
        }
        qirdata::configureImportLogging(false);
        const qirdata::ImportSummary summary = qirdata::executeImportRun(mainwindow::directCsvRunOptions(plan));
        const double importMs = double(timer.nsecsElapsed()) / 1e6;
        core::ProjectDataset dataset;
        core::archive::Manifest manifest;
        std::error_code error;
        const bool read = core::archive::loadArchiveDataset(core::toFsPath(plan.request.outputDirectory), dataset,
                                                            manifest, error);
        libraryMs = double(timer.nsecsElapsed()) / 1e6;
        plan.projectFolder->remove();
        if (!summary.error.isEmpty() || !read) {
            std::fprintf(stderr, "library run failed: %s %s\n", qPrintable(summary.error), error.message().c_str());
            return 1;
        }
        std::printf("%-44s %10.0f ms  (import %.0f ms, read-back %.0f ms; %d lines, %d stations)\n",
                    "executeImportRun + loadArchiveDataset", libraryMs, importMs, libraryMs - importMs,
                    summary.linesImported, summary.stations);
    }

    std::printf("ratio window / library: %.3f (bar 1.15)\n", libraryMs > 0 ? windowMs / libraryMs : 0.0);
    std::fflush(stdout);
    QFile::remove(csv);
    scratch.remove();
    // The window's close questions are not part of the figure: leave without them.
    std::_Exit(0);
}
