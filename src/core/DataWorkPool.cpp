/*
 * Keeps one process-wide thread pool for heavy jobs and frees large objects on it. A release drops
 * its reference on a worker and then asks for the heap return; each request restarts one timer on
 * the application's thread, whose expiry queues the return on the pool.
 */
#include "core/DataWorkPool.h"

#include "platform/Allocator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace core {

QThreadPool* dataWorkPool()
{
    // Built on first use and not deleted here, so no static destructor waits for its workers at
    // exit.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("dataWorkPool"));
        created->setMaxThreadCount(QThread::idealThreadCount());
        return created;
    }();
    return pool;
}

DataWorkWait::DataWorkWait()
{
    dataWorkPool()->releaseThread();
}

DataWorkWait::~DataWorkWait()
{
    dataWorkPool()->reserveThread();
}

void releaseOnDataWorker(std::shared_ptr<void> holder)
{
    if (!holder)
        return;
    // Mutable, because the reference must go before the heap return is requested, not when the
    // task is destroyed.
    dataWorkPool()->start([held = std::move(holder)]() mutable {
        held.reset();
        returnFreeHeapSoon();
    });
}

void returnFreeHeapSoon()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        platform::returnFreeHeap();
        return;
    }
    // Long enough for views deleted later and frees on workers to be done; the timer lives on the
    // application's thread and restarts on every call.
    constexpr int kSettleMs = 250;
    QMetaObject::invokeMethod(app, [app] {
        static QPointer<QTimer> timer;
        if (!timer) {
            timer = new QTimer(app);
            timer->setSingleShot(true);
            timer->setInterval(kSettleMs);
            QObject::connect(timer, &QTimer::timeout, app,
                             [] { dataWorkPool()->start([] { platform::returnFreeHeap(); }); });
        }
        timer->start();
    });
}

}  // namespace core
