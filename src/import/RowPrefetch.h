#pragma once

// Reads and splits the rows of a delimited text on a thread of its own, a bounded number of
// batches ahead of the thread that interprets them, so that reading and splitting overlap the
// rest of the import. Rows arrive in source order; the stream's end state (error, bytes read)
// is taken over once the rows are exhausted.

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qirdata {

class DelimitedRowStream;

class RowPrefetcher {
public:
    // Starts reading at once; `stream` must outlive the prefetcher and is not touched by
    // anyone else until next() has returned false.
    explicit RowPrefetcher(DelimitedRowStream& stream);
    ~RowPrefetcher();
    RowPrefetcher(const RowPrefetcher&) = delete;
    RowPrefetcher& operator=(const RowPrefetcher&) = delete;

    // The next row, valid until the following call; null at the end of the rows (or on a read
    // error: the stream's errorString() then says which).
    const QStringList* next();

    static constexpr int kRowsPerBatch = 512;
    static constexpr int kBatchesAhead = 8;  // bounds the memory held: at most this many batches

private:
    struct Batch {
        std::vector<QStringList> rows;  // reused: the strings keep their storage
        int count = 0;
    };

    void run();

    DelimitedRowStream& m_stream;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full;
    std::vector<Batch> m_free;
    bool m_done = false;
    bool m_stop = false;
    Batch m_current;
    int m_position = 0;
    std::thread m_thread;
};

}  // namespace qirdata
