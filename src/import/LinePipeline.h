#pragma once

// Lines interpreted on worker threads and handed back in the order they were opened. The
// run's reading thread routes each row to its line; the rows of a line reach one worker in
// chunks as they come, so a line is interpreted while later rows are still being read; the
// run commits the finished lines one by one in source order. Rows waiting for a worker and
// finished lines waiting for their commit are both bounded by the caller, which looks at the
// load (rows, their memory, waiting lines) before adding more.

#include "import/LineCommit.h"
#include "import/RowInterpreter.h"
#include "import/RunNotes.h"

#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace qirdata {

struct RoutedRow {
    SourceRow tokens;
    int number = 0;
    RowRoute route;
    bool station = false;  // false: the row only carries notes
    RunNotes notes;        // what routing the row reported, before its station
};

// Rows handed to a worker together. Chunks go back to the reading thread once interpreted
// and are filled again, so rows reuse their storage instead of taking fresh memory.
struct RowChunk {
    std::vector<RoutedRow> rows;  // the first `count` are used
    std::size_t count = 0;
    qsizetype bytes = 0;  // what the used rows hold (LinePool::add counts it)

    // The next row to fill (its storage reused).
    RoutedRow& next()
    {
        if (count == rows.size())
            rows.emplace_back();
        return rows[count++];
    }
    void clear()
    {
        count = 0;
        bytes = 0;
    }
};

// One line's rows and what interpreting them gave (the state a row interpreter needs of it).
struct LineJob {
    QString lineKey;  // the reading thread's; empty while no row of the line was accepted
    LineAccumulation accumulation;
    LineStationDefinitions definitions;
    RunNotes notes;
    ImportSummary counts;  // its station count
    int rowsAccepted = 0;
    int rowsEvaluated = 0;
    int rowsSkipped = 0;
    QSet<QString> linesFound;
    bool signViolationReported = false;
    CancelPoll cancel{{}};
    std::unique_ptr<RowInterpreter> interpreter;  // made by the worker at the line's first chunk
    // Set by the reading thread when it closes the line: the worker makes it ready for writing
    // (merged with the archived line it meets, in the modes that merge).
    bool prepare = false;
    std::unique_ptr<PreparedLine> prepared;
    std::string archivedId;  // the id it is written under, in the modes that merge

private:
    friend class LinePool;
    std::condition_variable m_rowsArrived;  // for the worker that has the line
    std::deque<RowChunk> m_chunks;
    bool m_closed = false;
    bool m_taken = false;  // a worker has it
    bool m_done = false;
    std::exception_ptr m_failure;
};

class LinePool {
public:
    // Makes the interpreter of a line, on the worker that takes it.
    using MakeInterpreter = std::function<std::unique_ptr<RowInterpreter>(LineJob& job)>;
    // Finishes a line whose every row was interpreted, on its worker, when asked to (prepare).
    using Finish = std::function<void(LineJob& job)>;

    LinePool(int threads, MakeInterpreter make, Finish finish);
    ~LinePool();  // stops the workers; lines not taken are dropped
    LinePool(const LinePool&) = delete;
    LinePool& operator=(const LinePool&) = delete;

    // What is in flight, as one hand-off left it.
    struct Load {
        qsizetype pendingRows = 0;
        qsizetype pendingBytes = 0;  // the memory those rows hold: text and cell spans
        int waitingLines = 0;  // closed lines not yet taken back
        bool finishedFirst = false;  // the oldest line is ready for takeFinished()
    };

    // A new line at the end of the order; it stays valid until taken with takeFinished().
    LineJob& open();
    // Hands `rows` to the line's worker and leaves an empty chunk in it (reusing one already
    // interpreted when there is one); one lock for both, so the reading thread pays little
    // per chunk. Returns the load after it.
    Load add(LineJob& job, RowChunk& rows);
    void close(LineJob& job, bool prepare = false);

    Load load() const;
    bool empty() const;

    // The oldest line once a worker finished it, waiting at most `timeout`; null otherwise.
    // Rethrows what the line's interpretation threw.
    std::unique_ptr<LineJob> takeFinished(std::chrono::milliseconds timeout);

private:
    void work();
    static void interpret(LineJob& job, RowChunk& rows);
    Load loadLocked() const;

    MakeInterpreter m_make;
    Finish m_finish;
    mutable std::mutex m_mutex;
    std::condition_variable m_lineOpened;  // for the workers without a line
    std::condition_variable m_progress;     // for the reading thread
    std::deque<std::unique_ptr<LineJob>> m_jobs;  // in source order
    std::vector<RowChunk> m_spare;
    qsizetype m_pendingRows = 0;
    qsizetype m_pendingBytes = 0;
    int m_closedLines = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace qirdata
