#pragma once
// Work done on a data worker whose result is taken in on the GUI thread, by an owner that may be
// gone by then: the owner is reached through a weak pointer and a gone owner drops the result.

#include "core/DataWorkPool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <utility>

namespace core {

// Runs work() on a data worker, then take(*self, result) on the application's thread if self
// still lives then. What work holds is freed on the worker.
template <typename Owner, typename Work, typename Take>
void workThenTake(const std::shared_ptr<Owner>& self, Work work, Take take)
{
    dataWorkPool()->start([owner = std::weak_ptr<Owner>(self), work = std::optional<Work>(std::move(work)),
                           take = std::move(take)]() mutable {
        auto result = std::make_shared<decltype((*work)())>((*work)());
        work.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, result, take = std::move(take)]() mutable {
                if (const std::shared_ptr<Owner> held = owner.lock())
                    take(*held, std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace core
