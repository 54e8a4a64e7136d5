/*
 * Counts the items of a long read, passes on a cancel request and words the progress for display.
 * The reader calls step() once per item while other threads may read the counters; these are
 * relaxed atomics, so they order no other data between threads.
 */
#include "core/ReadWatch.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <thread>

namespace core {

namespace {

// The environment is read once, on the first call from either accessor below; unset, non-numeric
// or negative values give 0, meaning no pause.
std::atomic<int>& pause()
{
    static std::atomic<int> ms = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("TESSARON_VECTOR_READ_PAUSE_MS", &ok);
        return ok && value > 0 ? value : 0;
    }();
    return ms;
}

}  // namespace

QString readWatchCount(qint64 value)
{
    // The C locale leaves out group separators by default, so the default options are put back to
    // get "1,440".
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(value);
}

int readStepPauseMs()
{
    return pause().load(std::memory_order_relaxed);
}

void setReadStepPauseMs(int ms)
{
    pause().store(std::max(0, ms), std::memory_order_relaxed);
}

bool ReadWatch::step()
{
    // Counted before the cancel check, so the item that gets false is included in done().
    m_done.fetch_add(1, std::memory_order_relaxed);
    if (const int ms = readStepPauseMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return !cancelled();
}

QString readWatchCountOf(qint64 value, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(readWatchCount(value), value == 1 ? one : many);
}

QString readWatchProgressText(const ReadWatch& watch, const QString& one, const QString& many)
{
    return readWatchProgressText(watch.done(), watch.total(), one, many);
}

int readWatchPercent(qint64 done, qint64 total)
{
    // Truncates, so 12,345 of 60,000 gives 20, and 100 appears only once done reaches total.
    return total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0;
}

QString readWatchProgressText(qint64 done, qint64 total, const QString& one, const QString& many)
{
    if (total <= 0)
        return readWatchCountOf(done, one, many);
    return QStringLiteral("%1 of %2 (%3%)")
        .arg(readWatchCount(done), readWatchCountOf(total, one, many))
        .arg(readWatchPercent(done, total));
}

}  // namespace core
