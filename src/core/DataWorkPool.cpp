#include "core/DataWorkPool.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace core {

namespace {

// How far below the threads of the GUI the data workers run.
constexpr int kWorkerNiceness = 5;

// Creates every thread of the pool at once, each holding a task until all exist.
void startAllThreads(QThreadPool* pool)
{
    const int count = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore release;
    for (int i = 0; i < count; ++i) {
        pool->start([&started, &release] {
            started.release();
            release.acquire();
        });
    }
    started.acquire(count);
    release.release(count);
}

}  // namespace

QThreadPool* dataWorkPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("dataWorkPool"));
        created->setMaxThreadCount(QThread::idealThreadCount());
#ifdef Q_OS_LINUX
        // A long load must not take the CPU the GUI thread, and the helper threads the raster
        // painter waits for, need to answer within a frame: the workers run below them. A thread
        // takes its creator's niceness, so all are made by a thread that lowered its own, and stay.
        created->setExpiryTimeout(-1);
        std::thread([created] {
            const auto self = id_t(syscall(SYS_gettid));
            setpriority(PRIO_PROCESS, self, std::min(getpriority(PRIO_PROCESS, self) + kWorkerNiceness, 19));
            startAllThreads(created);
        }).join();
#endif
        return created;
    }();
    return pool;
}

void releaseOnDataWorker(std::shared_ptr<void> holder)
{
    if (!holder)
        return;
    dataWorkPool()->start([held = std::move(holder)]() mutable { held.reset(); });
}

}  // namespace core
