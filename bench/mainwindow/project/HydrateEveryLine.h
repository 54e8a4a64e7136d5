#pragma once

// Every line of an archive project read in the background through the project controller, with
// how long the GUI thread is held meanwhile: the load benchmarks' measure, and the yardstick of
// the archive export started from placeholders.

#include "../../../tests/mainwindow/project/FakeProjectHost.h"

#include "core/DataModel.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/project/ProjectMessages.h"
#include "platform/ProcessMemory.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace projectbench {

// The project host of the controller's tests, answering every box with its escape button.
class BenchHost : public projecttest::FakeHost {
public:
    int runMessageBox(const mainwindow::project::MessageBoxContent& box) override { return box.escapeId; }
};

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Turns the event loop, sleeping while there is nothing to do, until done; *longestMs gets the
// most GUI-thread CPU time any one turn took (a handler holding the window).
inline void runUntil(const std::function<bool()>& done, double* longestMs = nullptr)
{
    QTimer poll;
    poll.start(2);
    while (!done()) {
        const double before = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (longestMs)
            *longestMs = std::max(*longestMs, threadCpuMs() - before);
    }
}

// Opens the project at `folder` to placeholders, then times reading all `lines` lines; the
// iteration's time is the reading's wall time, also returned (seconds, of the last iteration).
inline double hydrateEveryLine(benchmark::State& state, const QString& folder, int lines, std::uint64_t blobBytes)
{
    const auto mb = [](std::uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); };
    settings::AppSettings::instance().setProjectFolder(folder);
    const platform::ProcessMemoryCounters before = platform::readProcessMemoryCounters();
    double maxStallMs = 0;
    double heldMB = 0;
    double seconds = 0;
    for (auto _ : state) {
        BenchHost host;
        mainwindow::project::ProjectController controller(host);
        controller.loadData(false);
        runUntil([&controller] { return !controller.projectLoadInProgress(); });
        QElapsedTimer timer;
        timer.start();
        runUntil([&controller] { return !controller.hydrationRunning(); }, &maxStallMs);
        seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        int loaded = 0;
        for (const core::Line& line : host.model.dataset().lines)
            loaded += line.stations.isEmpty() ? 0 : 1;
        if (loaded != lines)
            state.SkipWithError("not every line hydrated");
        const platform::ProcessMemoryCounters held = platform::readProcessMemoryCounters();
        heldMB = mb(held.residentBytes - std::min(held.residentBytes, before.residentBytes));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * blobBytes));
    state.counters["threads"] = mainwindow::project::ProjectController::projectLoadThreadPool()->maxThreadCount();
    state.counters["gui_longest_turn_cpu_ms"] = maxStallMs;
    state.counters["blob_MB"] = mb(blobBytes);
    state.counters["held_MB"] = heldMB;
    state.counters["peak_rss_MB"] = mb(platform::readProcessMemoryCounters().peakResidentBytes);
    return seconds;
}

}  // namespace projectbench
