#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace perf {

// Watches the GUI thread while a perf log is on. Every stretch longer than the threshold in which
// the thread neither starts an event nor waits in its event loop becomes one "app.gui.stall" event,
// with the stretch in the duration column and "scope=<tag>" naming the innermost perf scope that was
// open on the GUI thread ("unknown" when none was). A stall outside every scope also names the last
// event the thread started to deliver and its receiver's class ("|event=Paint|receiver=QCustomPlot").
class GuiStallMonitor : public QObject {
public:
    static constexpr int kDefaultThresholdMs = 50;

    // Watches the thread of the application object, which must exist.
    explicit GuiStallMonitor(int thresholdMs = kDefaultThresholdMs);
    ~GuiStallMonitor() override;
    GuiStallMonitor(const GuiStallMonitor&) = delete;
    GuiStallMonitor& operator=(const GuiStallMonitor&) = delete;

    // A monitor when the perf log is on, none otherwise: no cost at all without a perf log.
    static std::unique_ptr<GuiStallMonitor> startIfLogging();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void beat();
    void watch();

    const qint64 m_thresholdNs;
    std::atomic<qint64> m_lastBeatNs{0};
    std::atomic<bool> m_waiting{false};
    // The event being delivered, for stalls outside every perf scope; class names are static text.
    std::atomic<int> m_eventType{0};
    std::atomic<const char*> m_receiverClass{nullptr};
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace perf
