#pragma once

// What the rows of a run report: warnings and progress messages in the order they arise, and
// the message that stops the run. Direct notes reach the run's summary, error text and progress
// at once; kept notes wait to be replayed, so that rows interpreted on another thread report
// exactly as they would have in source order.

#include <QString>

#include <vector>

namespace qirdata {

struct ImportExecutionOptions;
struct ImportSummary;

class RunNotes {
public:
    // Direct. `options` may be null (no progress messages).
    RunNotes(ImportSummary& summary, QString* error, bool& onceReported, const ImportExecutionOptions* options);
    // Kept for replay.
    RunNotes() = default;

    // Kept in the summary while it holds fewer than 100 warnings.
    void warning(const QString& text);
    // Always kept in the summary, logged as a warning and sent as a progress message.
    void notice(const QString& text);
    // Always kept in the summary, without log or progress message.
    void always(const QString& text);
    // A warning given once per run, however often its cause comes back.
    void onceWarning(const QString& text);
    // Ends the run with `message`; returns false for the caller to return.
    bool stop(const QString& message);

    bool stopped() const { return m_stopped; }
    const QString& stopMessage() const { return m_stopMessage; }
    bool isEmpty() const { return m_kept.empty() && !m_stopped; }

    // Replays the kept warnings and notices into `target` in order; a kept stop is left to the
    // caller, which knows whether the run gets that far.
    void replayInto(RunNotes& target) const;
    // Appends another kept list (the stop included).
    void append(RunNotes&& other);

private:
    enum class Kind { Warning, Notice, Always, Once };
    struct Kept {
        Kind kind;
        QString text;
    };

    ImportSummary* m_summary = nullptr;  // null: kept
    QString* m_error = nullptr;
    bool* m_onceReported = nullptr;
    const ImportExecutionOptions* m_options = nullptr;
    std::vector<Kept> m_kept;
    bool m_onceKept = false;
    bool m_stopped = false;
    QString m_stopMessage;
};

}  // namespace qirdata
