#pragma once

#include <QByteArray>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace core::archive::detail {

// New files written without waiting for their sync: each one's writeback starts as it is
// written, and beyond a few lines' bytes being written out the oldest is waited for, so the
// disk keeps busy and a slow one does not pile up the page cache. syncAll() then syncs them side
// by side, where one at a time would leave each sync waiting for the one before.
class UnsyncedFiles {
public:
    // Writes `blob` to `file` (created or truncated); on failure nothing is left there. With
    // `mode` (that of the file it supersedes) the file is private until it is given that mode,
    // before any byte is written; else it takes the umask.
    bool write(const std::filesystem::path& file, const QByteArray& blob, std::optional<mode_t> mode = std::nullopt);
    // Syncs every file written since the last clear(): the position of the first that failed (in
    // the order written), else size().
    std::size_t syncAll() const;
    // The system's error number of the last write() or syncAll() that failed.
    int error() const { return error_; }
    std::size_t size() const { return files_.size(); }
    const std::filesystem::path& file(std::size_t i) const { return files_[i].path; }
    void clear();

private:
    struct File {
        std::filesystem::path path;
        std::size_t bytes = 0;
    };
    std::vector<File> files_;
    std::size_t writtenOut_ = 0;       // the first of them whose writeback was not waited for
    std::size_t bytesWritingOut_ = 0;  // the bytes from there on
    mutable int error_ = 0;
};

}  // namespace core::archive::detail
