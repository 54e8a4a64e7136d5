#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <system_error>

class QLockFile;

namespace core::archive {

// Serialises writers of one archive folder across processes ("project.archive.lock").
// Staleness is decided by the owner's process only, never by age: an import may hold the
// lock for a long time. Only a lock file that names no owner at all ages out.
class ArchiveLock {
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    // A lock file without an owner's process id is taken as dead once this old.
    static constexpr qint64 kOwnerlessStaleMs = 2000;

    explicit ArchiveLock(QString lockFilePath);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    // Busy: device_or_resource_busy; the lock file cannot be created: io_error.
    bool lock(int timeoutMs, std::error_code& ec);
    bool isLocked() const;
    void unlock();
    const QString& path() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> file_;
};

}  // namespace core::archive
