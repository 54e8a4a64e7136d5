#pragma once

// Reads rows on a thread of its own, a bounded number of batches ahead of the thread that
// interprets them, so that reading, splitting and decoding overlap the rest of the import.
// Rows arrive in source order with their row numbers. Batches are reused, so the rows keep
// their storage from batch to batch; a consumer may swap a row's storage with its own.

#include "import/SourceRow.h"

#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qirdata {

template <typename Row>
class BasicRowPrefetcher {
public:
    // The producer's side, used by the thread only.
    class Output {
    public:
        // The storage of the next row: fill it, then commit() it.
        Row& slot()
        {
            Batch& batch = m_owner.m_filling;
            if (batch.rows.size() < std::size_t(kRowsPerBatch)) {
                batch.rows.resize(kRowsPerBatch);
                batch.numbers.resize(kRowsPerBatch);
            }
            return batch.rows[std::size_t(batch.count)];
        }
        // False when the consumer has gone: the producer stops.
        bool commit(int rowNumber)
        {
            Batch& batch = m_owner.m_filling;
            batch.numbers[std::size_t(batch.count)] = rowNumber;
            if (++batch.count < kRowsPerBatch)
                return true;
            return m_owner.handOver();
        }
        // A copy of `row` (into reused storage) as the next row.
        bool put(const QStringList& row, int rowNumber)
        {
            Row& out = slot();
            if constexpr (std::is_same_v<Row, QStringList>) {
                // Copies the characters into the slot's own strings: sharing them would make
                // the reader detach its reused tokens on every row.
                out.resize(row.size());
                for (qsizetype i = 0; i < row.size(); ++i) {
                    QString& cell = out[i];
                    const QString& text = row[i];
                    cell.resize(text.size());
                    if (!text.isEmpty())
                        std::copy(text.cbegin(), text.cend(), cell.begin());
                }
            } else {
                out.assign(row);
            }
            return commit(rowNumber);
        }

    private:
        friend class BasicRowPrefetcher;
        explicit Output(BasicRowPrefetcher& owner) : m_owner(owner) {}
        BasicRowPrefetcher& m_owner;
    };

    // Starts `produce` at once on its own thread. An exception it throws is kept and rethrown
    // by next() once the rows before it have been taken.
    explicit BasicRowPrefetcher(std::function<void(Output&)> produce)
    {
        m_thread = std::thread([this, produce = std::move(produce)] { produceAll(produce); });
    }

    ~BasicRowPrefetcher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    BasicRowPrefetcher(const BasicRowPrefetcher&) = delete;
    BasicRowPrefetcher& operator=(const BasicRowPrefetcher&) = delete;

    // The next row, valid until the following call; null after the last one.
    Row* next(int& rowNumber)
    {
        if (m_position < m_current.count) {
            rowNumber = m_current.numbers[std::size_t(m_position)];
            return &m_current.rows[std::size_t(m_position++)];
        }
        std::unique_lock lock(m_mutex);
        if (!m_current.rows.empty())
            m_free.push_back(std::move(m_current));
        m_current = Batch{};
        m_position = 0;
        m_changed.wait(lock, [&] { return !m_full.empty() || m_done; });
        if (m_full.empty()) {
            if (m_failure)
                std::rethrow_exception(std::exchange(m_failure, nullptr));
            return nullptr;
        }
        m_current = std::move(m_full.front());
        m_full.pop_front();
        lock.unlock();
        m_changed.notify_all();
        rowNumber = m_current.numbers[std::size_t(m_position)];
        return &m_current.rows[std::size_t(m_position++)];
    }

    static constexpr int kRowsPerBatch = 128;
    static constexpr int kBatchesAhead = 4;  // bounds the memory held: at most this many batches

private:
    struct Batch {
        std::vector<Row> rows;
        std::vector<int> numbers;
        int count = 0;
    };

    // Producer: the filled batch goes to the consumer.
    bool handOver()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || int(m_full.size()) < kBatchesAhead; });
        if (m_stop)
            return false;
        m_full.push_back(std::move(m_filling));
        m_filling = Batch{};
        if (!m_free.empty()) {
            m_filling = std::move(m_free.back());
            m_free.pop_back();
        }
        m_filling.count = 0;
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    void produceAll(const std::function<void(Output&)>& produce)
    {
        Output output(*this);
        try {
            produce(output);
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_failure = std::current_exception();
        }
        if (m_filling.count > 0)
            handOver();
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_full;
    std::vector<Batch> m_free;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_failure;
    Batch m_filling;  // producer's
    Batch m_current;  // consumer's
    int m_position = 0;
    std::thread m_thread;
};

using RowPrefetcher = BasicRowPrefetcher<QStringList>;
using SourceRowPrefetcher = BasicRowPrefetcher<SourceRow>;

}  // namespace qirdata
