/*
 * Carries rows from a producing thread to a consuming one in batches, so the lock is taken once
 * per batch rather than once per row. The producer fills m_filling without the lock, handOver()
 * queues it in m_full, and next() takes it into m_current and serves rows from there. Spent
 * batches go back through m_free with their storage. One mutex guards both queues and the stop,
 * done and failure state.
 */
#include "import/RowPrefetch.h"

namespace qirdata {

QStringList& RowPrefetcher::Output::slot()
{
    Batch& batch = m_owner.m_filling;
    if (batch.rows.size() < std::size_t(kRowsPerBatch)) {
        batch.rows.resize(kRowsPerBatch);
        batch.numbers.resize(kRowsPerBatch);
    }
    return batch.rows[std::size_t(batch.count)];
}

bool RowPrefetcher::Output::commit(int rowNumber)
{
    Batch& batch = m_owner.m_filling;
    batch.numbers[std::size_t(batch.count)] = rowNumber;
    if (++batch.count < kRowsPerBatch)
        return true;
    // After false the count stays at kRowsPerBatch, so another slot() would index past the batch:
    // the producer has to return.
    return m_owner.handOver();
}

bool RowPrefetcher::Output::put(const QStringList& row, int rowNumber)
{
    QStringList& out = slot();
    // Copies the characters into the slot's own strings: sharing them would make the reader
    // detach its reused tokens on every row.
    out.resize(row.size());
    for (qsizetype i = 0; i < row.size(); ++i) {
        QString& cell = out[i];
        const QString& text = row[i];
        cell.resize(text.size());
        if (!text.isEmpty())
            std::copy(text.cbegin(), text.cend(), cell.begin());
    }
    return commit(rowNumber);
}

RowPrefetcher::RowPrefetcher(std::function<void(Output&)> produce)
{
    m_thread = std::thread([this, produce = std::move(produce)] { produceAll(produce); });
}

RowPrefetcher::~RowPrefetcher()
{
    {
        // Set under the lock so that a producer about to wait in handOver() cannot miss it.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RowPrefetcher::produceAll(const std::function<void(Output&)>& produce)
{
    Output output(*this);
    try {
        produce(output);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_failure = std::current_exception();
    }
    // Rows committed before the end or an exception still go over. This comes before m_done,
    // because next() ends once m_done is set and the queue is empty.
    if (m_filling.count > 0)
        handOver();
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

bool RowPrefetcher::handOver()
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

const QStringList* RowPrefetcher::next(int& rowNumber)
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
        // The exchange clears the failure, so it is thrown once and later calls return null.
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

}  // namespace qirdata
