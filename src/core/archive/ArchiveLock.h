#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <system_error>

namespace platform {
class FileLock;
}

namespace core::archive {

// Serialises writers of one archive folder across processes ("project.archive.lock"): a kernel
// lock that dies with its holder (platform::FileLock), so an import may hold it as long as it
// needs and a killed one frees it at once.
class ArchiveLock {
public:
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit ArchiveLock(QString lockFilePath);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    // Busy: device_or_resource_busy ("project is locked by another writer (account …, process
    // …, program)"); something other than a file at the name: "Not a regular file (a FIFO):
    // <path>"; the lock file cannot be made: a write failure that says why.
    bool lock(int timeoutMs, std::error_code& ec);
    bool isLocked() const;
    void unlock();
    const QString& path() const { return path_; }
    // After a failed lock(): who holds it ("account alice, process 1234, tessaron"), when known.
    QString holder() const;
    // After a failed lock() that was no Busy: why, naming the lock file.
    QString refusal() const;

private:
    QString path_;
    std::unique_ptr<platform::FileLock> file_;
};

}  // namespace core::archive
