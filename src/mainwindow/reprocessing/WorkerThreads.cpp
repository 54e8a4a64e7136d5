/*
 * Splits work over a few threads: one function picks the thread count, the other runs part 0 on
 * the calling thread and the remaining parts on helpers, then joins them before returning.
 */
#include "mainwindow/reprocessing/WorkerThreads.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace mainwindow {

// 2500 items at 1000 per thread give 2 threads if the machine has that many; zero items still give
// 1.
int workerThreadsFor(qint64 items, qint64 itemsPerThread)
{
    return int(std::clamp<qint64>(std::min<qint64>(items / std::max<qint64>(1, itemsPerThread),
                                                   QThread::idealThreadCount()),
                                  1, 8));
}

void runOnWorkerThreads(int threads, const std::function<void(int)>& work, const std::function<void()>& waiting)
{
    std::atomic_int running = 0;
    std::vector<std::thread> helpers;
    try {
        for (int part = 1; part < threads; ++part) {
            // Counted before the thread starts, so a quick helper cannot decrement first.
            ++running;
            helpers.emplace_back([&work, &running, part] {
                work(part);
                --running;
            });
        }
    } catch (const std::system_error&) {
        --running;  // counted for the thread that did not start
    }
    work(0);
    if (waiting)
        while (running > 0) {
            waiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace mainwindow
