#pragma once

// Writes line files on a thread of its own, in the order they are queued, so that the thread
// that assembles lines does not wait for each file's sync. A new file is written without waiting
// for its sync (its writeback started at once); the files are synced together, side by side,
// before the index that names them is saved, and before wait() reports them written.
//
// A project written in place keeps its index here (keepIndex) and the thread saves it once per
// batch: the files queued when a batch starts, joined by those queued while it runs, until the
// queue runs empty or the batch has run for a while. A line that had a file gets a new one, so
// the index on disk stays valid while the batch runs; the names the batch writes and replaces
// are journalled first, the replaced files go only after the index that no longer names them
// is saved, and the next writer under the lock removes what a killed batch left.
// A replacement publishes its index itself, after wait() reports every file written.

#include "core/ArchiveRecords.h"
#include "core/archive/UnsyncedFiles.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace core::archive {

class StagedBlobWriter {
public:
    struct Failure {
        std::string lineId;
        std::error_code ec;
    };

    // The queue holds at most `maxQueuedBytes` of blobs (a single larger blob is still taken
    // when the queue is empty).
    explicit StagedBlobWriter(std::int64_t maxQueuedBytes);
    ~StagedBlobWriter();  // finishes what is queued (cancel() first to drop it)
    StagedBlobWriter(const StagedBlobWriter&) = delete;
    StagedBlobWriter& operator=(const StagedBlobWriter&) = delete;

    // In place: `index` is the project's index as saved in `folder`; the entries of the files
    // queued with one are applied to it and it is saved at the end of each batch. Call before
    // the first such file is queued.
    void keepIndex(Manifest index, std::filesystem::path folder);

    // Blocks while the queue is full. After a failure nothing more is written. `entry` (in
    // place) names `file` in the index once it is synced; `superseded` is the line's earlier
    // file, removed once the saved index no longer names it.
    void enqueue(std::filesystem::path file, QByteArray blob, std::string lineId,
                 std::optional<ManifestLine> entry = std::nullopt, std::string superseded = {});
    // Waits until every queued file is written and its batch's index saved; false with the
    // first failure.
    bool wait(Failure* failure = nullptr);
    // Without waiting: true once a write has failed.
    bool failed(Failure* failure = nullptr) const;
    // Drops the queued files and waits for the one being written (and its batch's index).
    void cancel();

    // Test seams, set before the first file is queued: called on the writing thread before
    // each file is written, and after each index save.
    std::function<void(const std::filesystem::path& file)> beforeFileWrite;
    std::function<void()> afterIndexSave;

private:
    struct Job {
        std::filesystem::path file;
        QByteArray blob;
        std::string lineId;
        std::optional<ManifestLine> entry;
        std::string superseded;
    };
    // What the running batch wrote and replaced; the journal names them before any is written.
    struct Batch {
        std::set<std::string> added;
        std::set<std::string> replaced;
        std::vector<std::string> toRemove;  // replaced by a written file
        bool journalled = false;
        std::string lastLineId;
    };
    void run();
    bool writeFile(const Job& job, std::error_code& ec);
    bool syncWritten(std::string& failedLineId, std::error_code& ec);
    bool journalGroup(Batch& batch, std::size_t group, std::error_code& ec);
    void applyEntry(ManifestLine entry);
    bool closeBatch(Batch& batch, std::error_code& ec);
    void fail(std::string lineId, std::error_code ec);

    const std::int64_t m_maxQueuedBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    std::int64_t m_queuedBytes = 0;
    bool m_busy = false;
    bool m_stop = false;
    int m_waiting = 0;            // callers in wait()
    bool m_syncPending = false;   // files written and not yet synced
    // The writing thread's own while it is busy.
    detail::UnsyncedFiles m_unsynced;
    std::vector<std::string> m_unsyncedLines;  // the line of each
    bool m_failed = false;
    Failure m_failure;
    // In place only; the writing thread's own once files are queued.
    std::optional<Manifest> m_index;
    std::unordered_map<std::string, std::size_t> m_indexPositions;
    std::filesystem::path m_folder;
    std::set<std::string> m_unremoved;  // replaced files a batch could not remove
    std::thread m_thread;
};

}  // namespace core::archive
