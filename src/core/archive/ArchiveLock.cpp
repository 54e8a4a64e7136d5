#include "core/archive/ArchiveLock.h"
#include "core/archive/ArchiveError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace core::archive {

namespace {

constexpr int kMaxGuardDepth = 8;

bool isOwnerlessAndOld(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    return !QLockFile(path).getLockInfo(&pid, &host, &application)
           && info.lastModified().msecsTo(QDateTime::currentDateTime()) >= ArchiveLock::kOwnerlessStaleMs;
}

}  // namespace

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
    // A writer killed between creating a lock file and writing its process id into it leaves
    // a file no process owns; the id follows within microseconds, so an old one is dead. This
    // holds for the project lock and for the guards a writer takes while it removes a dead
    // owner's lock ("<lock>.rmlock", and "<lock>.rmlock.rmlock" while it removes a dead
    // guard, ...): one empty file anywhere in that chain would keep the project locked.
    if (!locked && file->error() == QLockFile::LockFailedError) {
        bool cleared = false;
        if (isOwnerlessAndOld(path_))
            cleared = file->removeStaleLockFile();
        QString guard = path_;
        for (int depth = 0; depth < kMaxGuardDepth; ++depth) {
            guard += QLatin1String(".rmlock");
            if (!QFileInfo::exists(guard))
                break;
            if (isOwnerlessAndOld(guard))
                cleared = QFile::remove(guard) || cleared;
        }
        if (cleared)
            locked = file->tryLock(timeoutMs);
    }
    if (!locked) {
        ec = file->error() == QLockFile::LockFailedError ? std::error_code(ArchiveErrc::Busy) : writeFailure(path_);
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
