#include "core/archive/StagedBlobWriter.h"

#include "core/Paths.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <new>
#include <unordered_set>

#include <sys/stat.h>

namespace core::archive {

namespace {

// A batch takes in newly queued files for at most this long and this many lines: a kill loses
// the written lines of one batch (the project keeps them as they were before). An eighth of
// the index per batch keeps the index writing in proportion to the lines written.
constexpr std::chrono::milliseconds kMaxBatchTime{1000};
constexpr std::size_t kMinBatchLines = 4;

std::size_t maxBatchLines(std::size_t indexLines) { return std::max(kMinBatchLines, indexLines / 8); }

}  // namespace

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

void StagedBlobWriter::keepIndex(Manifest index, std::filesystem::path folder)
{
    std::lock_guard lock(m_mutex);
    index.formatVersion = kManifestFormatVersion;
    m_indexPositions.clear();
    for (std::size_t i = 0; i < index.lines.size(); ++i)
        m_indexPositions.emplace(index.lines[i].lineId, i);
    m_index = std::move(index);
    m_folder = std::move(folder);
}

void StagedBlobWriter::enqueue(std::filesystem::path file, QByteArray blob, std::string lineId,
                               std::optional<ManifestLine> entry, std::string superseded)
{
    const std::int64_t size = blob.size();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_failed || m_stop || m_queue.empty() || m_queuedBytes + size <= m_maxQueuedBytes;
    });
    if (m_failed || m_stop)
        return;
    m_queue.push_back(Job{std::move(file), std::move(blob), std::move(lineId), std::move(entry), std::move(superseded)});
    m_queuedBytes += size;
    lock.unlock();
    m_changed.notify_all();
}

bool StagedBlobWriter::wait(Failure* failure)
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;  // the writing thread syncs what it wrote once someone waits for it
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_failed ? !m_busy : (m_queue.empty() && !m_busy && !m_syncPending); });
    --m_waiting;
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
    m_unsynced.clear();
    m_unsyncedLines.clear();
    m_syncPending = false;
}

void StagedBlobWriter::fail(std::string lineId, std::error_code ec)
{
    if (m_failed)
        return;
    m_failed = true;
    m_failure = Failure{std::move(lineId), ec};
    // Nothing after a failed file is written: the run is over.
    m_queue.clear();
    m_queuedBytes = 0;
}

// Called with the lock held: names the first `group` queued files in the journal.
bool StagedBlobWriter::journalGroup(Batch& batch, std::size_t group, std::error_code& ec)
{
    bool grown = !batch.journalled;
    for (std::size_t i = 0; i < group; ++i) {
        const Job& job = m_queue[i];
        if (!job.entry)
            continue;
        grown = batch.added.insert(job.entry->blobFilename).second || grown;
        if (!job.superseded.empty())
            grown = batch.replaced.insert(job.superseded).second || grown;
    }
    if (!grown)
        return true;
    std::set<std::string> replaced = batch.replaced;
    replaced.insert(m_unremoved.begin(), m_unremoved.end());
    const std::set<std::string> added = batch.added;
    m_mutex.unlock();
    const bool ok = detail::writeReplacementJournal(m_folder, added, replaced, ec);
    m_mutex.lock();
    if (!ok)
        return false;
    batch.journalled = true;
    return true;
}

void StagedBlobWriter::applyEntry(ManifestLine entry)
{
    const auto [at, added] = m_indexPositions.emplace(entry.lineId, m_index->lines.size());
    if (added)
        m_index->lines.push_back(std::move(entry));
    else
        m_index->lines[at->second] = std::move(entry);
}

// The batch's files are synced: the index naming them is saved, and then the files it replaced go.
bool StagedBlobWriter::closeBatch(Batch& batch, std::error_code& ec)
{
    detail::syncFolder(m_folder);
    if (!detail::saveManifestLocked(*m_index, m_folder / kManifestFileName, ec))
        return false;  // the journal stays: the next writer removes the batch's new files
    if (afterIndexSave)
        afterIndexSave();
    std::unordered_set<std::string> named;
    named.reserve(m_index->lines.size());
    for (const ManifestLine& line : m_index->lines)
        named.insert(line.blobFilename);
    std::set<std::string> remove = std::move(m_unremoved);
    m_unremoved.clear();
    remove.insert(batch.toRemove.begin(), batch.toRemove.end());
    for (const std::string& name : remove) {
        if (named.count(name) || !isBareBlobFilename(name))
            continue;
        const QString path = core::fromFsPath(m_folder / name);
        if (QFile::exists(path) && !QFile::remove(path))
            m_unremoved.insert(name);
    }
    detail::syncFolder(m_folder);
    // A journal that still names files lets the next writer remove them.
    if (m_unremoved.empty())
        QFile::remove(core::fromFsPath(m_folder / kReplacementJournalName));
    return true;
}

// A file already there is replaced whole and synced (platform::SafeFile); a new one is written as it is
// and synced with the others, as readable as the line's file it supersedes (no more), else with
// the umask. False with `ec` set when the file could not be written.
bool StagedBlobWriter::writeFile(const Job& job, std::error_code& ec)
{
    std::error_code statError;
    if (std::filesystem::symlink_status(job.file, statError).type() != std::filesystem::file_type::not_found)
        return detail::writeBlobFile(core::fromFsPath(job.file), job.blob, ec);
    if (m_unsyncedLines.size() == m_unsyncedLines.capacity())  // a written file is never left unlisted
        m_unsyncedLines.reserve(std::max<std::size_t>(64, 2 * m_unsyncedLines.size()));
    std::optional<mode_t> mode;
    struct stat old {};
    if (!job.superseded.empty() && ::lstat((job.file.parent_path() / job.superseded).c_str(), &old) == 0
        && S_ISREG(old.st_mode))
        mode = old.st_mode & 0777;
    if (!m_unsynced.write(job.file, job.blob, mode)) {
        ec = writeFailure(core::fromFsPath(job.file), m_unsynced.error());
        return false;
    }
    m_unsyncedLines.push_back(job.lineId);
    return true;
}

// Syncs the files written since the last sync, side by side; false with the first that failed.
bool StagedBlobWriter::syncWritten(std::string& failedLineId, std::error_code& ec)
{
    const std::size_t failed = m_unsynced.syncAll();
    const bool synced = failed == m_unsynced.size();
    if (!synced) {
        failedLineId = m_unsyncedLines[failed];
        ec = writeFailure(core::fromFsPath(m_unsynced.file(failed)), m_unsynced.error());
    }
    m_unsynced.clear();
    m_unsyncedLines.clear();
    return synced;
}

void StagedBlobWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] {
            return m_stop || !m_queue.empty() || (m_waiting > 0 && m_syncPending && !m_failed);
        });
        if (m_stop)
            return;
        m_busy = true;
        const auto started = std::chrono::steady_clock::now();
        Batch batch;
        const bool indexed = m_index.has_value();
        const std::size_t maxLines = indexed ? maxBatchLines(m_index->lines.size()) : m_queue.size();
        std::size_t lines = 0;
        while (!m_queue.empty() && !m_failed
               && (!indexed || (lines < maxLines && std::chrono::steady_clock::now() - started < kMaxBatchTime))) {
            // The files queued now join the batch, named in the journal before any is written.
            const std::size_t group = indexed ? std::min(m_queue.size(), maxLines - lines) : m_queue.size();
            lines += group;
            std::error_code ec;
            if (indexed) {
                if (!journalGroup(batch, group, ec)) {
                    fail(m_queue.empty() ? std::string() : m_queue.front().lineId, ec);
                    break;
                }
            }
            for (std::size_t i = 0; i < group && !m_queue.empty() && !m_failed; ++i) {
                Job job = std::move(m_queue.front());
                m_queue.pop_front();
                m_queuedBytes -= job.blob.size();
                lock.unlock();
                try {
                    if (beforeFileWrite)
                        beforeFileWrite(job.file);
                    if (writeFile(job, ec) && job.entry) {
                        if (!job.superseded.empty())
                            batch.toRemove.push_back(std::move(job.superseded));
                        batch.lastLineId = job.lineId;
                        applyEntry(std::move(*job.entry));
                    }
                } catch (const std::bad_alloc&) {
                    ec = std::make_error_code(std::errc::not_enough_memory);
                }
                job.blob = QByteArray();
                lock.lock();
                m_syncPending = m_unsynced.size() > 0;
                if (ec)
                    fail(std::move(job.lineId), ec);
                m_changed.notify_all();
            }
        }
        // A batch's files are on disk before its index names them; the others before a caller
        // that waits hears they are written.
        bool synced = true;
        if (m_syncPending && (batch.journalled || (!m_failed && m_queue.empty() && m_waiting > 0))) {
            lock.unlock();
            std::string failedLineId;
            std::error_code ec;
            try {
                synced = syncWritten(failedLineId, ec);
            } catch (const std::bad_alloc&) {
                synced = false;
                ec = std::make_error_code(std::errc::not_enough_memory);
            }
            lock.lock();
            m_syncPending = false;
            if (!synced)
                fail(std::move(failedLineId), ec);
        }
        // The lines written before a failure are kept too, once they are synced.
        if (batch.journalled && synced) {
            lock.unlock();
            std::error_code ec;
            bool closed = false;
            try {
                closed = closeBatch(batch, ec);
            } catch (const std::bad_alloc&) {
                ec = std::make_error_code(std::errc::not_enough_memory);
            }
            lock.lock();
            if (!closed)
                fail(batch.lastLineId, ec);
        }
        m_busy = false;
        m_changed.notify_all();
    }
}

}  // namespace core::archive
