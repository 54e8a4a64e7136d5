/*
 * Splits work between the calling thread and helper threads, sized by an item count. The blocking
 * variant counts helpers in and out under one mutex, polls a callback while they finish and joins
 * them before its captured locals go out of scope. The other variant hands the running threads to
 * its caller.
 */
#include "core/WorkerThreads.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace core {

// 2500 items at 1000 per thread give 2; too few items give 0, which the clamp raises to 1. The
// inner max keeps a zero itemsPerThread from dividing.
int workerThreadsFor(qint64 items, qint64 itemsPerThread)
{
    return int(std::clamp<qint64>(std::min<qint64>(items / std::max<qint64>(1, itemsPerThread),
                                                   QThread::idealThreadCount()),
                                  1, 8));
}

void runOnWorkerThreads(int threads, const std::function<void(int)>& work, const std::function<void()>& waiting)
{
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
    std::vector<std::thread> helpers;
    try {
        for (int part = 1; part < threads; ++part) {
            // Held until running is raised, so a helper that ends at once cannot count itself out
            // first.
            const std::lock_guard lock(mutex);
            helpers.emplace_back([&, part] {
                work(part);
                const std::lock_guard done(mutex);
                if (--running == 0)
                    finished.notify_all();
            });
            ++running;
        }
    } catch (const std::system_error&) {
    }
    work(0);
    if (waiting) {
        std::unique_lock lock(mutex);
        while (running > 0) {
            if (finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return running == 0; }))
                break;
            // Helpers need this mutex to count themselves out, so it is not held during the
            // callback.
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    for (std::thread& helper : helpers)
        helper.join();
}

std::vector<std::thread> startThreads(std::size_t count, const std::function<void()>& work)
{
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < count; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    return pool;
}

}  // namespace core
