#pragma once

// What the archive benchmarks share: memory counters and the timed full read of a project.

#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"

#include <QElapsedTimer>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace archivebench {

inline double mb(std::uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// Bytes the allocator has handed out (all arenas), independent of what it keeps or returns.
inline std::uint64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::uint64_t(info.uordblks) + std::uint64_t(info.hblkhd);
}

// The highest heapInUse() seen while it lives: polled every millisecond (or `every`) on a thread
// of its own (a peak between two polls may be missed by a little) and whenever note() is called.
// A poll holds the allocator's lock while it walks the free lists, so a fragmented heap polled
// often slows the measured code.
class HeapPeak {
public:
    explicit HeapPeak(std::chrono::milliseconds every = std::chrono::milliseconds(1))
        : every_(every), peak_(heapInUse()), thread_([this] { poll(); })
    {
    }
    ~HeapPeak() { stop(); }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    void note() { raise(heapInUse()); }
    // Stops polling; the peak stays.
    std::uint64_t stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

private:
    void raise(std::uint64_t v)
    {
        std::uint64_t seen = peak_.load();
        while (v > seen && !peak_.compare_exchange_weak(seen, v)) {
        }
    }
    void poll()
    {
        while (!stopping_) {
            raise(heapInUse());
            std::this_thread::sleep_for(every_);
        }
    }

    std::chrono::milliseconds every_;
    std::atomic<std::uint64_t> peak_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Opens the project with every line read in full and sets the iteration's time to the read's
// wall time. False (and the benchmark skipped with the reason) when the read fails.
inline bool readProjectFull(benchmark::State& state, const QString& folder, core::ProjectDataset& ds)
{
    core::archive::Manifest m;
    std::error_code ec;
    core::archive::ArchiveLoadOptions options;
    options.readLineData = true;
    QElapsedTimer timer;
    timer.start();
    if (!core::archive::openArchiveDataset(core::toFsPath(folder), ds, m, ec, options)) {
        state.SkipWithError(ec.message().c_str());
        return false;
    }
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    return true;
}

// Runs the registered benchmarks on a project of `lines` x `stations`, sizes taken from
// TESSARON_BENCH_LINES / TESSARON_BENCH_STATIONS and then --lines=N / --stations=N; the other
// arguments go to the benchmark library.
inline int runProjectBenchmarks(int argc, char** argv, int& lines, int& stations)
{
    const auto parseSize = [](const char* text, int fallback) {
        const int v = text ? std::atoi(text) : 0;
        return v > 0 ? v : fallback;
    };
    lines = parseSize(std::getenv("TESSARON_BENCH_LINES"), lines);
    stations = parseSize(std::getenv("TESSARON_BENCH_STATIONS"), stations);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--lines=", 8) == 0)
            lines = parseSize(argv[i] + 8, lines);
        else if (std::strncmp(argv[i], "--stations=", 11) == 0)
            stations = parseSize(argv[i] + 11, stations);
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    std::printf("project: %d lines x %d stations\n", lines, stations);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace archivebench
