/*
 * Turns archive failures into std::error_code values through two categories: one with a fixed text
 * per code, and one whose values also carry a serial number that finds a text composed at run
 * time. Both take their generic std::errc condition from the same switch, so a caller can test a
 * condition whichever category made the code. The free functions at the end choose a code from a
 * failed read, a failed write or a parser's generic error. Run-time texts sit in one process-wide
 * store guarded by a mutex.
 */
#include "core/archive/ArchiveError.h"

#include "core/Paths.h"
#include "platform/SafeWrite.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace core::archive {

namespace {

class ArchiveCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "archive"; }

    std::string message(int value) const override
    {
        switch (ArchiveErrc(value)) {
        case ArchiveErrc::ChecksumMismatch:
            return "checksum mismatch";
        case ArchiveErrc::Truncated:
            return "file is truncated";
        case ArchiveErrc::SizeMismatch:
            return "size differs from the project index";
        case ArchiveErrc::Corrupt:
            return "file is damaged or not an archive file";
        case ArchiveErrc::NewerVersion:
            return "written by a newer version";
        case ArchiveErrc::TooLarge:
            return "file is too large";
        case ArchiveErrc::NotFound:
            return "file not found";
        case ArchiveErrc::PermissionDenied:
            return "permission denied";
        case ArchiveErrc::ReadFailed:
            return "read failed";
        case ArchiveErrc::WriteFailed:
            return "write failed";
        case ArchiveErrc::Busy:
            return "project is locked by another writer";
        case ArchiveErrc::NotRegularFile:
            return "not a regular file";
        }
        return "archive error";
    }

    // Makes `ec == std::errc::io_error` hold for ChecksumMismatch and the other codes that break
    // out to the last return. The switch has no default label, so a compiler can warn when a new
    // enumerator is not placed here.
    std::error_condition default_error_condition(int value) const noexcept override
    {
        switch (ArchiveErrc(value)) {
        case ArchiveErrc::Corrupt:
        case ArchiveErrc::SizeMismatch:
        case ArchiveErrc::NewerVersion:
            return std::errc::invalid_argument;
        case ArchiveErrc::TooLarge:
            return std::errc::value_too_large;
        case ArchiveErrc::NotFound:
            return std::errc::no_such_file_or_directory;
        case ArchiveErrc::PermissionDenied:
            return std::errc::permission_denied;
        case ArchiveErrc::Busy:
            return std::errc::device_or_resource_busy;
        case ArchiveErrc::ChecksumMismatch:
        case ArchiveErrc::Truncated:
        case ArchiveErrc::ReadFailed:
        case ArchiveErrc::WriteFailed:
        case ArchiveErrc::NotRegularFile:
            break;
        }
        return std::errc::io_error;
    }
};

// Failures with their own texts: a value carries its code in the low bits and a serial number
// above; the last texts are kept, an older value falls back to its code's text.
class DescribedCategory final : public std::error_category {
public:
    // Six bits hold codes up to 63; a larger ArchiveErrc would run into the serial number.
    static constexpr int kCodeBits = 6;
    static constexpr std::size_t kKept = 256;

    const char* name() const noexcept override { return "archive"; }

    // Serial 3 with Busy (11) gives 3 * 64 + 11 = 203, stored in slot 3. Serial 259 falls into
    // slot 3 too and replaces that text.
    int add(ArchiveErrc code, std::string text)
    {
        const std::lock_guard<std::mutex> lock(m_guard);
        // 24 serial bits and 6 code bits make 30, so the packed value stays a positive int even
        // after the serial wraps.
        const int serial = int(++m_serial & 0xffffff);
        const int value = (serial << kCodeBits) | int(code);
        m_texts[std::size_t(serial) % kKept] = {value, std::move(text)};
        return value;
    }

    std::string message(int value) const override
    {
        {
            // The text is copied out under the lock, because an add() on another thread may
            // overwrite the slot at any moment.
            const std::lock_guard<std::mutex> lock(m_guard);
            const auto& kept = m_texts[std::size_t(value >> kCodeBits) % kKept];
            // Comparing the whole value, not just the slot, shows whether a later serial has taken
            // it over.
            if (kept.first == value)
                return kept.second;
        }
        return archiveCategory().message(codeOf(value));
    }

    std::error_condition default_error_condition(int value) const noexcept override
    {
        // Needs only the code bits, so it takes no lock and gives the same answer after the text
        // has been dropped.
        return archiveCategory().default_error_condition(codeOf(value));
    }

private:
    // Masks off the serial: 203 & 63 = 11, which is Busy again.
    static int codeOf(int value) { return value & ((1 << kCodeBits) - 1); }

    mutable std::mutex m_guard;
    unsigned m_serial = 0;
    std::array<std::pair<int, std::string>, kKept> m_texts{};
};

DescribedCategory& describedCategory()
{
    // Error codes compare their categories by address, so every described error has to refer to
    // this one instance.
    static DescribedCategory category;
    return category;
}

}  // namespace

std::error_code describedError(ArchiveErrc code, const QString& text)
{
    // The result matches conditions such as device_or_resource_busy, but is not equal to a plain
    // ArchiveErrc::Busy, whose category differs. Test it by condition.
    return {describedCategory().add(code, text.toStdString()), describedCategory()};
}

const std::error_category& archiveCategory()
{
    static const ArchiveCategory category;
    return category;
}

std::error_code make_error_code(ArchiveErrc e) { return {int(e), archiveCategory()}; }

std::error_code readFailure(const QString& path)
{
    // errno is read straight after each access() call, before anything can change it. A file in a
    // folder that may not be searched fails both calls with EACCES and becomes PermissionDenied;
    // ENOTDIR matches neither test and ends as ReadFailed.
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), F_OK) != 0 && errno == ENOENT)
        return ArchiveErrc::NotFound;
    if (::access(native.constData(), R_OK) != 0 && errno == EACCES)
        return ArchiveErrc::PermissionDenied;
    return ArchiveErrc::ReadFailed;
}

std::error_code writeFailure(const QString& path, int error)
{
    // The failing call's own reason: guessing it afterwards from what stands at the name would
    // call a full disk under a folder "not a regular file". A folder at the name is refused as any
    // other thing that is no file.
    if (error != 0 && error != EISDIR)
        return {error, std::generic_category()};
    if (const QString kind = platform::nonRegularFileKind(path, platform::FollowLinks::No);
        !kind.isEmpty() && kind != QLatin1String("a link"))
        return ArchiveErrc::NotRegularFile;
    return ArchiveErrc::WriteFailed;
}

// Callers see the condition of the new code, not the one passed in: bad_message becomes
// ChecksumMismatch, which compares as io_error, and protocol_not_supported becomes NewerVersion,
// which compares as invalid_argument. Unlisted values, such as not_enough_memory, pass through
// unchanged.
std::error_code archiveErrorOf(std::errc e)
{
    switch (e) {
    case std::errc::io_error:
        return ArchiveErrc::Truncated;
    case std::errc::bad_message:
        return ArchiveErrc::ChecksumMismatch;
    case std::errc::invalid_argument:
        return ArchiveErrc::Corrupt;
    case std::errc::protocol_not_supported:
        return ArchiveErrc::NewerVersion;
    case std::errc::value_too_large:
        return ArchiveErrc::TooLarge;
    default:
        return std::make_error_code(e);
    }
}

QString archiveErrorText(const std::filesystem::path& file, const std::error_code& ec)
{
    // Both arguments go in with one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(core::fromFsPath(file)),
                                         QString::fromStdString(ec.message()));
}

}  // namespace core::archive
