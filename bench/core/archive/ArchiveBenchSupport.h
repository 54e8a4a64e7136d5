#pragma once

// What the archive benchmarks share: memory counters and the timed full read of a project.

#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"

#include <QElapsedTimer>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>

namespace archivebench {

inline double mb(std::uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// Bytes the allocator has handed out (all arenas), independent of what it keeps or returns.
inline std::uint64_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return std::uint64_t(info.uordblks) + std::uint64_t(info.hblkhd);
}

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

}  // namespace archivebench
