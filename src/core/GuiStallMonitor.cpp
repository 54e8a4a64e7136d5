/*
 * Measures how long the GUI thread goes without returning to its event loop. The GUI side stores a
 * time stamp, the beat, at each delivered event and around each wait; a second thread samples the
 * beat, opens a stall when it grows too old and logs it once a newer beat shows where it ended.
 * The two sides share atomics, while the mutex guards only the stop flag.
 */
#include "core/GuiStallMonitor.h"

#include "core/PerfLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>

#include <algorithm>
#include <chrono>

namespace perf {

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

GuiStallMonitor::GuiStallMonitor(int thresholdMs) : m_thresholdNs(qint64(std::max(1, thresholdMs)) * 1000000)
{
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    m_lastBeatNs.store(steadyNs());
    // Events for objects of the application's thread pass here first: each is a return to the loop.
    app->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] {
                    beat();
                    m_waiting.store(true);
                },
                Qt::DirectConnection);
        // Direct connections run these slots on the thread that emits the signal, at that moment;
        // a queued one would arrive only after the loop had moved on.
        connect(dispatcher, &QAbstractEventDispatcher::awake, this,
                [this] {
                    m_waiting.store(false);
                    beat();
                },
                Qt::DirectConnection);
    }
    // Started last, so watch() finds a first beat already stored.
    m_thread = std::thread([this] { watch(); });
}

GuiStallMonitor::~GuiStallMonitor()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    {
        // watch() holds this mutex except while it waits, so the flag cannot change between its
        // check and its wait, and the wake-up is not lost.
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<GuiStallMonitor> GuiStallMonitor::startIfLogging()
{
    if (!enabled() || !QCoreApplication::instance())
        return nullptr;
    return std::make_unique<GuiStallMonitor>();
}

bool GuiStallMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // Not every dispatcher says when it wakes; an event being delivered says it for sure.
    m_waiting.store(false);
    m_eventType.store(int(event->type()), std::memory_order_relaxed);
    m_receiverClass.store(watched ? watched->metaObject()->className() : nullptr, std::memory_order_relaxed);
    beat();
    return QObject::eventFilter(watched, event);
}

void GuiStallMonitor::beat()
{
    m_lastBeatNs.store(steadyNs(), std::memory_order_relaxed);
}

void GuiStallMonitor::watch()
{
    // Sampling a few times per threshold finds every stall; its length comes from the beats.
    const auto tick = std::chrono::nanoseconds(std::max<qint64>(m_thresholdNs / 5, 1000000));
    // Beat at which the open stall began; -1 while none is open.
    qint64 stallBeat = -1;
    QString stallScope;
    int stallEvent = 0;
    const char* stallReceiver = nullptr;
    const auto report = [&](qint64 endNs) {
        // A beat at 1000 ms followed by one at 1180 ms logs 180 ms. A stall closed by waiting with
        // its beat unchanged has length 0 and logs nothing.
        const qint64 stalledNs = endNs - stallBeat;
        if (stalledNs > m_thresholdNs) {
            QString detail = QStringLiteral("scope=") + (stallScope.isEmpty() ? QStringLiteral("unknown") : stallScope);
            if (stallScope.isEmpty() && stallEvent != 0) {
                const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(stallEvent);
                detail += QStringLiteral("|event=") + (type ? QString::fromLatin1(type) : QString::number(stallEvent));
                if (stallReceiver)
                    detail += QStringLiteral("|receiver=") + QString::fromLatin1(stallReceiver);
            }
            logEvent(QStringLiteral("app.gui.stall"), detail, double(stalledNs) / 1e6);
        }
        stallBeat = -1;
        stallScope.clear();
        stallEvent = 0;
        stallReceiver = nullptr;
    };
    std::unique_lock lock(m_stopMutex);
    while (!m_stop) {
        // No predicate is needed: a spurious wake-up only takes one more sample.
        m_stopWake.wait_for(lock, tick);
        const qint64 beat = m_lastBeatNs.load(std::memory_order_relaxed);
        const bool waiting = m_waiting.load();
        if (stallBeat >= 0 && (beat != stallBeat || waiting)) {
            report(beat);
            continue;
        }
        if (m_stop)
            break;
        if (waiting)
            continue;
        // With the 50 ms default the tick is 10 ms, so a stall is noticed roughly 50 to 60 ms
        // after its beat. The event and receiver are copied now because the next delivered event
        // overwrites them.
        if (stallBeat < 0 && steadyNs() - beat > m_thresholdNs) {
            stallBeat = beat;
            stallEvent = m_eventType.load(std::memory_order_relaxed);
            stallReceiver = m_receiverClass.load(std::memory_order_relaxed);
        }
        // Asked again on each tick until a name comes back, so a scope entered late in the stall
        // still names it.
        if (stallBeat >= 0 && stallScope.isEmpty())
            stallScope = innermostGuiScope();
    }
    // A stall still open at shutdown is logged with its length so far.
    if (stallBeat >= 0)
        report(steadyNs());
}

}  // namespace perf
