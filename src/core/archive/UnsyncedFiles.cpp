#include "core/archive/UnsyncedFiles.h"

#include "core/Paths.h"
#include "core/WorkerThreads.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace core::archive::detail {

namespace fs = std::filesystem;

namespace {

// Files being written out beyond this wait for the oldest: the disk keeps busy, and a
// slow one does not pile up the page cache (where every other file sync would wait behind it).
constexpr std::size_t kBytesWritingOut = std::size_t(16) << 20;

// Writes `blob` to `path` and starts its writeback without waiting for it. False with the system's
// error number of the call that failed in `error` (0 where the name is no regular file).
bool writeUnsynced(const QByteArray& path, const QByteArray& blob, std::optional<mode_t> mode, int& error)
{
    error = 0;
    // Never through a link, and only into a regular file: a FIFO or device at the name is refused
    // before anything is cut or written.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0
        || (mode && ::fchmod(fd, *mode) != 0) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = S_ISREG(st.st_mode) ? errno : 0;
        ::close(fd);
        return false;
    }
    bool ok = true;
    const char* data = blob.constData();
    std::size_t left = std::size_t(blob.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    if (ok)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok)
        ::unlink(path.constData());
    return ok;
}

// Waits until the file's pages are written out (its sync then only has the disk's cache to
// flush); a failure shows in that sync.
void waitForWriteOut(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    ::close(fd);
}

// 0, else the system's error number of the call that failed.
int syncFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int synced = ::fdatasync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

}  // namespace


bool UnsyncedFiles::write(const fs::path& file, const QByteArray& blob, std::optional<mode_t> mode)
{
    if (files_.size() == files_.capacity())  // a written file is never left unlisted
        files_.reserve(std::max<std::size_t>(64, 2 * files_.size()));
    if (!writeUnsynced(QFile::encodeName(core::fromFsPath(file)), blob, mode, error_))
        return false;
    files_.push_back({file, std::size_t(blob.size())});
    bytesWritingOut_ += std::size_t(blob.size());
    while (bytesWritingOut_ > kBytesWritingOut && writtenOut_ + 1 < files_.size()) {
        waitForWriteOut(files_[writtenOut_].path);
        bytesWritingOut_ -= files_[writtenOut_++].bytes;
    }
    return true;
}

std::size_t UnsyncedFiles::syncAll() const
{
    if (files_.empty())
        return 0;
    // Syncs side by side share the file system's journal commits and the disk's flushes; the
    // threads mostly wait.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailed{files_.size()};
    std::vector<int> errors(files_.size(), 0);
    core::runOnWorkerThreads(core::workerThreadsFor(qint64(files_.size()), 8), [&](int) {
        for (std::size_t i = next++; i < files_.size(); i = next++) {
            errors[i] = syncFile(files_[i].path);
            if (errors[i] == 0)
                continue;
            std::size_t seen = firstFailed.load();
            while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
            }
        }
    });
    const std::size_t failed = firstFailed.load();
    if (failed < files_.size())
        error_ = errors[failed];
    return failed;
}

void UnsyncedFiles::clear()
{
    files_.clear();
    writtenOut_ = 0;
    bytesWritingOut_ = 0;
}


}  // namespace core::archive::detail
