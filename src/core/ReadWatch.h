#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace core {

// What a long read of a user's file shares with whoever waits for it: how far it is and a request
// to stop, which the reader honours between items. Any thread may ask; the reader alone counts.
class ReadWatch {
public:
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // Items the read expects in all (0 when it cannot know, as for a DXF).
    void setTotal(qint64 items) { m_total.store(items > 0 ? items : 0, std::memory_order_relaxed); }
    qint64 total() const { return m_total.load(std::memory_order_relaxed); }
    qint64 done() const { return m_done.load(std::memory_order_relaxed); }

    // One more item read; false when the read is to stop. Each step pauses for
    // readStepPauseMs(), so that tests can make a small file read as long as a large one.
    bool step();

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<qint64> m_total{0};
    std::atomic<qint64> m_done{0};
};

// Test seam: the pause of every ReadWatch::step, taken at start-up from the environment variable
// TESSARON_VECTOR_READ_PAUSE_MS (for child processes), else 0.
int readStepPauseMs();
void setReadStepPauseMs(int ms);

// How far a read is, for a status line: "12,345 of 60,000 features (20%)", or "12,345 features"
// while the total is not known; the noun is `one` for a count of 1 ("1 feature"). C-locale digits
// with thousands separators.
QString readWatchProgressText(const ReadWatch& watch, const QString& one = QStringLiteral("feature"),
                              const QString& many = QStringLiteral("features"));
// The same for one reading of the counts; readWatchPercent is its whole percent (0 to 100), for a
// bar that shows the same figure.
QString readWatchProgressText(qint64 done, qint64 total, const QString& one = QStringLiteral("feature"),
                              const QString& many = QStringLiteral("features"));
int readWatchPercent(qint64 done, qint64 total);
// A count as those texts write it: "1,440".
QString readWatchCount(qint64 value);
// A count with its noun: "1 feature", "0 features", "1,440 features".
QString readWatchCountOf(qint64 value, const QString& one, const QString& many);

}  // namespace core
