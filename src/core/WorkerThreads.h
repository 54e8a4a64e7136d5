#pragma once
// Whole-survey passes split over a few threads: the calling thread takes part too, and each part
// takes its items from a counter shared by all.

#include <QtGlobal>

#include <functional>
#include <thread>
#include <vector>

namespace core {

// Threads for a pass over this many items, one per `itemsPerThread`, at most 8 and the cores.
int workerThreadsFor(qint64 items, qint64 itemsPerThread);

// Runs work(part) for parts 0 .. threads - 1, part 0 on the calling thread, and returns when all
// are done; once part 0 is done, `waiting` runs on the calling thread about every 10 ms until the
// others are. When threads cannot be started, the parts that run must take all the work.
void runOnWorkerThreads(int threads, const std::function<void(int)>& work,
                        const std::function<void()>& waiting = {});

// Up to `count` threads running work, fewer (maybe none) when the system refuses more; the caller
// joins them.
std::vector<std::thread> startThreads(std::size_t count, const std::function<void()>& work);

}  // namespace core
