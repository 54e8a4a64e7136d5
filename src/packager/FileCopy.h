#pragma once

// The packager's one copy loop: 1 MiB chunks, so no file is held whole and a run can stop
// between chunks. Within one file system the kernel copies each chunk (copy_file_range).

#include <QtGlobal>

#include <functional>

class QFile;
class QFileDevice;

namespace ui::packager {

inline constexpr qint64 kCopyChunkBytes = 1048576;

enum class CopyOutcome { Done, Stopped, Failed };

// Copies source from its position to its end into target. beforeChunk runs before each chunk and
// afterChunk (with the chunk's size) after it; either returning false stops the copy. An empty
// source runs neither.
CopyOutcome copyInChunks(QFile& source, QFileDevice& target, const std::function<bool()>& beforeChunk,
                         const std::function<bool(qint64 chunk)>& afterChunk);

}  // namespace ui::packager
