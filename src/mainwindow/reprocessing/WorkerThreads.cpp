#include "mainwindow/reprocessing/WorkerThreads.h"

#include <QThread>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace mainwindow {

int workerThreadsFor(qint64 items, qint64 itemsPerThread)
{
    return int(std::clamp<qint64>(std::min<qint64>(items / std::max<qint64>(1, itemsPerThread),
                                                   QThread::idealThreadCount()),
                                  1, 8));
}

void runOnWorkerThreads(int threads, const std::function<void(int)>& work)
{
    std::vector<std::thread> helpers;
    try {
        for (int part = 1; part < threads; ++part)
            helpers.emplace_back(work, part);
    } catch (const std::system_error&) {
    }
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace mainwindow
