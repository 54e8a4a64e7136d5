#include "core/DataWorkPool.h"

#include <QThread>
#include <QThreadPool>

namespace core {

QThreadPool* dataWorkPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("dataWorkPool"));
        created->setMaxThreadCount(QThread::idealThreadCount());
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
