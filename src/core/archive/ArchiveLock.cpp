#include "core/archive/ArchiveLock.h"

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
    if (!file->tryLock(timeoutMs)) {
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
