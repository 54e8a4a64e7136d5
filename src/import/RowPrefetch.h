#pragma once

// Reads rows on a thread of its own, a bounded number of batches ahead of the thread that
// interprets them, so that reading, splitting and decoding overlap the rest of the import.
// Rows arrive in source order with their row numbers. Batches are reused, so the rows' strings
// keep their storage from batch to batch.

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qirdata {

class RowPrefetcher {
public:
    // The producer's side, used by the thread only.
    class Output {
    public:
        // The storage of the next row: fill it, then commit() it.
        QStringList& slot();
        // False when the consumer has gone: the producer stops.
        bool commit(int rowNumber);
        // A copy of `row` (into reused storage) as the next row.
        bool put(const QStringList& row, int rowNumber);

    private:
        friend class RowPrefetcher;
        explicit Output(RowPrefetcher& owner) : m_owner(owner) {}
        RowPrefetcher& m_owner;
    };

    // Starts `produce` at once on its own thread. An exception it throws is kept and rethrown
    // by next() once the rows before it have been taken.
    explicit RowPrefetcher(std::function<void(Output&)> produce);
    ~RowPrefetcher();
    RowPrefetcher(const RowPrefetcher&) = delete;
    RowPrefetcher& operator=(const RowPrefetcher&) = delete;

    // The next row, valid until the following call; null after the last one.
    const QStringList* next(int& rowNumber);

    static constexpr int kRowsPerBatch = 128;
    static constexpr int kBatchesAhead = 4;  // bounds the memory held: at most this many batches

private:
    struct Batch {
        std::vector<QStringList> rows;
        std::vector<int> numbers;
        int count = 0;
    };

    bool handOver();  // producer: the filled batch goes to the consumer
    void produceAll(const std::function<void(Output&)>& produce);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full;
    std::vector<Batch> m_free;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    Batch m_filling;   // producer's
    Batch m_current;   // consumer's
    int m_position = 0;
    std::thread m_thread;
};

}  // namespace qirdata
