#pragma once

// The archive's own failures. Each compares equal to the generic condition callers tested
// before (a checksum mismatch or a truncated file is still `std::errc::io_error`), so checks
// against the generic codes keep working while messages say what went wrong.

#include <QString>

#include <filesystem>
#include <system_error>

namespace core::archive {

enum class ArchiveErrc {
    ChecksumMismatch = 1,
    Truncated,
    SizeMismatch,
    Corrupt,
    NewerVersion,
    TooLarge,
    NotFound,
    PermissionDenied,
    ReadFailed,
    WriteFailed,
    Busy,
    NotRegularFile,  // a FIFO, device, socket or folder stands at the name: never written through
};

const std::error_category& archiveCategory();
std::error_code make_error_code(ArchiveErrc e);

// Why `path` could not be opened for reading: not found, permission denied or read failure.
std::error_code readFailure(const QString& path);
// Why `path` could not be written, from `error`, the system's error number of the call that failed
// (its message is the system's reason: "No space left on device", "Permission denied"). Without
// one (0: a refusal of the write primitive), something other than a file or a link at the name is
// NotRegularFile, anything else WriteFailed.
std::error_code writeFailure(const QString& path, int error);
// An archive failure that says more than its code (who holds a lock, what stands at a name): its
// message is `text`, and it compares with conditions as `code` does.
std::error_code describedError(ArchiveErrc code, const QString& text);
// The archive code for a generic one the blob and index parsers use internally.
std::error_code archiveErrorOf(std::errc e);

// "<file> (<cause>)": the message of an archive failure, naming the file it concerns.
QString archiveErrorText(const std::filesystem::path& file, const std::error_code& ec);

}  // namespace core::archive

template <>
struct std::is_error_code_enum<core::archive::ArchiveErrc> : std::true_type {};
