/*
 * Carries bytes from one open file to another in chunks, asking the caller before each chunk and
 * reporting its size after. It starts with copy_file_range and falls to reads and writes through a
 * buffer when the kernel declines. Both ways advance the same position, so a switch midway loses
 * and repeats nothing.
 */
#include "packager/FileCopy.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <unistd.h>

namespace ui::packager {

CopyOutcome copyInChunks(QFile& source, QFileDevice& target, const std::function<bool()>& beforeChunk,
                         const std::function<bool(qint64 chunk)>& afterChunk)
{
    const qint64 size = source.size();
    qint64 position = source.pos();
    // The kernel copy writes from offset 0, so a target already positioned further on takes the
    // buffered way.
    bool kernelCopy = source.handle() >= 0 && target.handle() >= 0 && target.pos() == 0 && !source.isSequential();
    loff_t in = position;
    loff_t out = 0;
    while (position < size) {
        if (beforeChunk && !beforeChunk())
            return CopyOutcome::Stopped;
        qint64 chunk = 0;
        if (kernelCopy) {
            const ssize_t copied =
                ::copy_file_range(source.handle(), &in, target.handle(), &out, size_t(qMin(kCopyChunkBytes, size - position)), 0);
            if (copied > 0) {
                chunk = copied;
            } else if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                // Another file system or no kernel support: continue through the buffers.
                kernelCopy = false;
                // copy_file_range moved only in and out, so both files must be placed there first.
                if (!source.seek(position) || !target.seek(out))
                    return CopyOutcome::Failed;
                continue;
            } else {
                // Zero bytes before size also ends here; retrying would loop forever.
                return CopyOutcome::Failed;
            }
        } else {
            const QByteArray bytes = source.read(kCopyChunkBytes);
            if (source.error() != QFileDevice::NoError || bytes.isEmpty() || target.write(bytes) != bytes.size())
                return CopyOutcome::Failed;
            chunk = bytes.size();
            out += chunk;
        }
        position += chunk;
        if (afterChunk && !afterChunk(chunk))
            return CopyOutcome::Stopped;
    }
    if (kernelCopy && (!source.seek(position) || !target.seek(out)))
        return CopyOutcome::Failed;
    return CopyOutcome::Done;
}

}  // namespace ui::packager
