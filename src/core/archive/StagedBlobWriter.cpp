#include "core/archive/StagedBlobWriter.h"

#include "core/Paths.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"

#include <new>

namespace core::archive {

StagedBlobWriter::StagedBlobWriter(std::int64_t maxQueuedBytes)
    : m_maxQueuedBytes(maxQueuedBytes), m_thread([this] { run(); })
{
}

StagedBlobWriter::~StagedBlobWriter()
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void StagedBlobWriter::enqueue(std::filesystem::path file, QByteArray blob, std::string lineId,
                               std::shared_ptr<const Manifest> index, std::filesystem::path indexFile)
{
    const std::int64_t size = blob.size();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_failed || m_stop || m_queue.empty() || m_queuedBytes + size <= m_maxQueuedBytes;
    });
    if (m_failed || m_stop)
        return;
    m_queue.push_back(Job{std::move(file), std::move(blob), std::move(lineId), std::move(index), std::move(indexFile)});
    m_queuedBytes += size;
    lock.unlock();
    m_changed.notify_all();
}

bool StagedBlobWriter::wait(Failure* failure)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failed || (m_queue.empty() && !m_busy); });
    if (m_failed && failure)
        *failure = m_failure;
    return !m_failed;
}

bool StagedBlobWriter::failed(Failure* failure) const
{
    std::lock_guard lock(m_mutex);
    if (m_failed && failure)
        *failure = m_failure;
    return m_failed;
}

void StagedBlobWriter::cancel()
{
    std::unique_lock lock(m_mutex);
    m_queue.clear();
    m_queuedBytes = 0;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_busy; });
}

void StagedBlobWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= job.blob.size();
        m_busy = true;
        lock.unlock();
        std::error_code ec;
        try {
            if (detail::writeBlobFile(core::fromFsPath(job.file), job.blob, ec) && job.index)
                detail::saveManifestLocked(*job.index, job.indexFile, ec);
        } catch (const std::bad_alloc&) {
            ec = std::make_error_code(std::errc::not_enough_memory);
        }
        job.blob = QByteArray();
        job.index.reset();
        lock.lock();
        m_busy = false;
        if (ec && !m_failed) {
            m_failed = true;
            m_failure = Failure{std::move(job.lineId), ec};
            // Nothing after a failed file is written: the run is over.
            m_queue.clear();
            m_queuedBytes = 0;
        }
        m_changed.notify_all();
    }
}

}  // namespace core::archive
