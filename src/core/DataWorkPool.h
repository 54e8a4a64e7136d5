#pragma once

#include <memory>
#include <utility>

class QThreadPool;

namespace core {

// The pool for heavy data work (parsing, column caches, sample collection), apart from Qt's
// global pool: the raster engine splits large fills from the GUI thread over the global pool and
// waits for them, so a global pool kept busy by a long load froze painting until the load ended.
QThreadPool* dataWorkPool();

// Held while waiting for work queued on the data pool (a nested blockingMap, an earlier task's
// result): meanwhile the pool may start one more thread in place of the waiter. A data worker that
// waits without it keeps its thread, and a pool as small as a 2-core machine's fills with waiters
// while the work they wait for stays queued. Harmless on any other thread.
class DataWorkWait {
public:
    DataWorkWait();
    ~DataWorkWait();
    DataWorkWait(const DataWorkWait&) = delete;
    DataWorkWait& operator=(const DataWorkWait&) = delete;
};

// Drops the held reference on a data worker. Freeing the last copy of a survey-sized dataset
// takes about a second, which the GUI thread must not spend. The freed heap then goes back to the
// system (returnFreeHeapSoon).
void releaseOnDataWorker(std::shared_ptr<void> holder);

// After a large release (a dataset copy, dropped caches, views taken down): once no further call
// has come for a short while, a data worker hands the free heap back to the system, which the
// allocator would otherwise keep for reuse. Calls from any thread; many calls make one return.
void returnFreeHeapSoon();

template <typename T>
void releaseOnDataWorker(T&& value)
{
    releaseOnDataWorker(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(value))));
}

}  // namespace core
