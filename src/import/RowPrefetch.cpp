#include "import/RowPrefetch.h"

#include "import/TextRowStream.h"

namespace qirdata {

RowPrefetcher::RowPrefetcher(DelimitedRowStream& stream) : m_stream(stream)
{
    m_thread = std::thread([this] { run(); });
}

RowPrefetcher::~RowPrefetcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void RowPrefetcher::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || int(m_full.size()) < kBatchesAhead; });
            if (m_stop)
                return;
            if (!m_free.empty()) {
                batch = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        batch.rows.resize(kRowsPerBatch);
        batch.count = 0;
        bool more = true;
        while (batch.count < kRowsPerBatch && (more = m_stream.readRow(batch.rows[std::size_t(batch.count)])))
            ++batch.count;
        {
            std::lock_guard lock(m_mutex);
            if (batch.count > 0)
                m_full.push_back(std::move(batch));
            m_done = !more;
        }
        m_changed.notify_all();
        if (!more)
            return;
    }
}

const QStringList* RowPrefetcher::next()
{
    if (m_position < m_current.count)
        return &m_current.rows[std::size_t(m_position++)];
    std::unique_lock lock(m_mutex);
    if (!m_current.rows.empty())
        m_free.push_back(std::move(m_current));
    m_current = Batch{};
    m_position = 0;
    m_changed.wait(lock, [&] { return !m_full.empty() || m_done; });
    if (m_full.empty())
        return nullptr;
    m_current = std::move(m_full.front());
    m_full.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return &m_current.rows[std::size_t(m_position++)];
}

}  // namespace qirdata
