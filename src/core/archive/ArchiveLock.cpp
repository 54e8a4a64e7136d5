/*
 * Wraps a platform file lock and translates its failure kinds into archive error codes, adding the
 * holder or the lock's own text where there is one. The details given by holder() and refusal()
 * come from that same lock object, so ask for them after the failed lock() and before another
 * attempt.
 */
#include "core/archive/ArchiveLock.h"
#include "core/archive/ArchiveError.h"

#include "platform/FileLock.h"

#include <cerrno>

namespace core::archive {

// file_ is built from path_, so path_ has to stay declared first in the class.
ArchiveLock::ArchiveLock(QString lockFilePath)
    : path_(std::move(lockFilePath)), file_(std::make_unique<platform::FileLock>(path_))
{
}

// Defined here because the header only forward-declares FileLock, and unique_ptr needs the
// complete type to delete it.
ArchiveLock::~ArchiveLock() = default;

bool ArchiveLock::lock(int timeoutMs, std::error_code& ec)
{
    if (file_->lock(timeoutMs)) {
        ec.clear();
        return true;
    }
    switch (file_->failure()) {
    case platform::FileLock::Failure::Busy: {
        const QString holder = file_->holder();
        ec = holder.isEmpty() ? std::error_code(ArchiveErrc::Busy)
                              : describedError(ArchiveErrc::Busy, QStringLiteral("project is locked by another writer: %1").arg(holder));
        break;
    }
    case platform::FileLock::Failure::NotRegular:
        ec = describedError(ArchiveErrc::NotRegularFile, file_->errorText());
        break;
    case platform::FileLock::Failure::Foreign:
        ec = describedError(ArchiveErrc::PermissionDenied, file_->errorText());
        break;
    default:
        // A read-only folder or a full disk, as for any file the archive writes.
        ec = writeFailure(path_, file_->errorNumber());
        // Set after writeFailure(), whose own calls may change errno.
        errno = file_->errorNumber();
        break;
    }
    return false;
}

bool ArchiveLock::isLocked() const { return file_->isLocked(); }

void ArchiveLock::unlock() { file_->unlock(); }

QString ArchiveLock::holder() const { return file_->holder(); }

QString ArchiveLock::refusal() const { return file_->errorText(); }

}  // namespace core::archive
