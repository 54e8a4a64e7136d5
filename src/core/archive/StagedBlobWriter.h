#pragma once

// Writes line files on a thread of its own, in the order they are queued, so that the thread
// that assembles lines does not wait for each file's sync. A job may carry the index to save
// once its file is synced (a project written in place); a replacement publishes its index only
// after wait() reports every file written.

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace core::archive {

struct Manifest;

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

    // Blocks while the queue is full. After a failure nothing more is written. `index`, when
    // given, is saved to `indexFile` right after the blob is synced.
    void enqueue(std::filesystem::path file, QByteArray blob, std::string lineId,
                 std::shared_ptr<const Manifest> index = nullptr, std::filesystem::path indexFile = {});
    // Waits until every queued file is written; false with the first failure.
    bool wait(Failure* failure = nullptr);
    // Without waiting: true once a write has failed.
    bool failed(Failure* failure = nullptr) const;
    // Drops the queued files and waits for the one being written.
    void cancel();

private:
    struct Job {
        std::filesystem::path file;
        QByteArray blob;
        std::string lineId;
        std::shared_ptr<const Manifest> index;
        std::filesystem::path indexFile;
    };
    void run();

    const std::int64_t m_maxQueuedBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    std::int64_t m_queuedBytes = 0;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    Failure m_failure;
    std::thread m_thread;
};

}  // namespace core::archive
