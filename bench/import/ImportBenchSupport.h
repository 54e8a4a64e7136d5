#pragma once

// What the import benchmarks share: the survey folder, the run's IMPORT_PERF split, the timed
// end-to-end import with its counters, and a main that sets up the run as the programs do.

#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <ctime>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace importbench {

// A byte count from the environment ("200M", "2G", suffixes k, M, G), else the fallback.
inline std::uint64_t envBytes(const char* name, std::uint64_t fallback)
{
    const QByteArray text = qgetenv(name).trimmed().toUpper();
    if (text.isEmpty())
        return fallback;
    std::uint64_t scale = 1;
    QByteArray digits = text;
    if (text.endsWith('K') || text.endsWith('M') || text.endsWith('G')) {
        scale = text.endsWith('K') ? 1000ull : text.endsWith('M') ? 1000000ull : 1000000000ull;
        digits.chop(1);
    }
    bool ok = false;
    const double value = digits.toDouble(&ok);
    return ok && value > 0 ? std::uint64_t(value * double(scale)) : fallback;
}

// The folder named by the environment variable, else a private temporary folder for this run.
inline QString surveyFolder(const char* environmentVariable)
{
    static std::unique_ptr<QTemporaryDir> temporary;
    QString folder = qEnvironmentVariable(environmentVariable);
    if (folder.isEmpty()) {
        if (!temporary)
            temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    return folder;
}

// The split of the last run, from its IMPORT_PERF line.
inline QString& lastPerfLine()
{
    static QString line;
    return line;
}

inline void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("IMPORT_PERF")))
        lastPerfLine() = message;
}

inline double perfField(const QString& name)
{
    const QRegularExpression pattern(name + QStringLiteral("=([0-9.]+)"));
    return pattern.match(lastPerfLine()).captured(1).toDouble();
}

// Imports the request once per iteration and reports throughput, memory and the run's split.
// `threads`: as ImportExecutionOptions::threads (0 every core, 1 the calling thread alone).
inline qirdata::ImportSummary runImportToArchive(benchmark::State& state, const qirdata::ArchiveImportRequest& request,
                                                 qint64 sourceBytes, int threads = 0)
{
    const auto before = platform::readProcessMemoryCounters();
    // The process's CPU time on every thread: the benchmark's own CPU column counts only the
    // calling thread, and on a shared machine CPU per byte says more than the wall clock.
    const std::clock_t cpuBefore = std::clock();
    qirdata::ImportSummary summary;
    QString error;
    qirdata::ImportExecutionOptions options;
    options.threads = threads;
    for (auto _ : state) {
        summary = qirdata::importToArchive(request, &error, options);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    const double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC / double(state.iterations());
    const auto after = platform::readProcessMemoryCounters();
    state.SetBytesProcessed(state.iterations() * sourceBytes);
    state.counters["cpu_s"] = cpuSeconds;
    state.counters["cpu_s_per_gb"] = cpuSeconds / (double(sourceBytes) / 1e9);
    state.counters["file_mb"] = double(sourceBytes) / 1e6;
    state.counters["lines"] = summary.linesWritten;
    state.counters["stations"] = summary.stations;
    state.counters["rss_before_mb"] = double(before.residentBytes) / 1e6;
    state.counters["peak_rss_mb"] = double(after.peakResidentBytes) / 1e6;
    for (const char* field : {"prep_ms", "row_ms", "flush_ms", "other_ms"})
        state.counters[field] = perfField(QString::fromLatin1(field));
    return summary;
}

inline int runBenchmarks(int argc, char** argv)
{
    qputenv("TESSARON_IMPORT_PERF", "1");
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(captureMessages);
    // As the command line and the window do before an import: row diagnostics off.
    qirdata::configureImportLogging(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace importbench
