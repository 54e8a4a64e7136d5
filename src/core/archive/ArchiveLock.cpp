#include "core/archive/ArchiveLock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>

namespace core::archive {

ArchiveLock::ArchiveLock(QString lockFilePath) : path_(std::move(lockFilePath)) {}

ArchiveLock::~ArchiveLock() { unlock(); }

bool ArchiveLock::lock(int timeoutMs, std::error_code& ec)
{
    if (isLocked()) {
        ec.clear();
        return true;
    }
    auto file = std::make_unique<QLockFile>(path_);
    file->setStaleLockTime(0);
    bool locked = file->tryLock(timeoutMs);
    // A writer killed between creating the lock file and writing its process id into it
    // leaves a file no process owns; the id follows within microseconds, so an old one is dead.
    qint64 pid = 0;
    QString host;
    QString application;
    if (!locked && file->error() == QLockFile::LockFailedError && !file->getLockInfo(&pid, &host, &application)
        && QFileInfo(path_).lastModified().msecsTo(QDateTime::currentDateTime()) >= kOwnerlessStaleMs) {
        file->removeStaleLockFile();
        locked = file->tryLock(timeoutMs);
    }
    if (!locked) {
        ec = std::make_error_code(file->error() == QLockFile::LockFailedError
                                      ? std::errc::device_or_resource_busy
                                      : std::errc::io_error);
        return false;
    }
    file_ = std::move(file);
    ec.clear();
    return true;
}

bool ArchiveLock::isLocked() const { return file_ && file_->isLocked(); }

void ArchiveLock::unlock()
{
    if (file_)
        file_->unlock();
    file_.reset();
}

}  // namespace core::archive
