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

bool runWithTimeLimit(std::function<void()> work, int limitMs, const std::function<void()>& waiting)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    auto task = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread([shared, task]() mutable {
            (*task)();
            task.reset();
            const std::lock_guard lock(shared->mutex);
            shared->done = true;
            shared->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        (*task)();
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, limitMs));
    std::unique_lock lock(shared->mutex);
    while (!shared->done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto until = waiting ? std::min(deadline, now + std::chrono::milliseconds(10)) : deadline;
        if (shared->finished.wait_until(lock, until, [&] { return shared->done; }))
            break;
        if (waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    return true;
}

}  // namespace core
