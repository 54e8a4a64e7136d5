/*
 * Finds blob files in an archive folder, reads them whole or mapped, and checks them against their
 * manifest entry before parsing. A read goes from the entry through readCheckedBlob() and
 * BlobBytes to a parser, and the entry's values are applied last so that they win over the blob's.
 * Two paths share this: readLine() yields a core::Line and reports the failing stage, while
 * readLineBlob() yields a payload. A CRC computed during the check is handed to the parser. The
 * bytes belong to the BlobBytes object, which must outlive the parsing.
 */
#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ErrorGuard.h"

#include "core/Paths.h"
#include "core/archive/BlobParser.h"
#include "core/archive/LineConversion.h"
#include "core/archive/Limits.h"
#include "core/archive/Manifest.h"

#include <QFile>
#include <QFileInfo>

#include <new>

#include <algorithm>
#include <cstring>
#include <new>

namespace core::archive {

namespace fs = std::filesystem;

namespace {

// Large blobs are mapped rather than copied.
constexpr qint64 kMapThreshold = 64ll * 1024 * 1024;

// The name must be longer than the extension, so a file called just the extension is no blob.
bool hasBlobExtension(const std::string& name)
{
    constexpr std::string_view ext = kBlobExtension;
    return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

namespace detail {

bool listBlobFiles(const fs::path& folder, std::vector<std::string>& names, std::error_code& ec)
{
    names.clear();
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    // A failed increment(ec) leaves the iterator at the end, so the loop stops without reaching
    // its inner test; the check after the loop catches that error.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().native();
        // Kept apart from ec, so an entry whose type cannot be read is skipped and the listing
        // goes on.
        std::error_code typeError;
        if (hasBlobExtension(name) && it->is_regular_file(typeError))
            names.push_back(name);
    }
    if (ec)
        return false;
    // Directory order is unspecified; sorting makes the first name, which readLineBlobVersion()
    // uses, the same on every run.
    std::sort(names.begin(), names.end());
    return true;
}

BlobBytes::BlobBytes(QByteArray* reuse) : reuse_(reuse) {}
BlobBytes::~BlobBytes() = default;

// On success data_ points into the mapping, the caller's reuse buffer or buffer_. With a shared
// reuse buffer, the next read overwrites the bytes of the previous one, so finish with those
// first. The size tests come before any allocation or mapping.
bool BlobBytes::read(const QString& path, std::error_code& ec, ReadStage& stage, std::uint64_t expectedSize)
{
    auto fail = [&](std::error_code e, ReadStage s) {
        ec = e;
        stage = s;
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(ArchiveErrc::NotFound, ReadStage::Missing);
    if (!info.isFile())
        return fail(ArchiveErrc::ReadFailed, ReadStage::Open);
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::ReadOnly))
        return fail(readFailure(path), ReadStage::Open);
    const qint64 size = file_->size();
    // Zero stands for a size that was not recorded and turns this comparison off.
    if (expectedSize != 0 && std::uint64_t(size) != expectedSize)
        return fail(ArchiveErrc::SizeMismatch, ReadStage::Size);
    if (std::uint64_t(size) > limits::kMaxBlobBytes)
        return fail(ArchiveErrc::TooLarge, ReadStage::Parse);
    size_ = std::size_t(size);
    if (size >= kMapThreshold) {
        // The mapping lasts as long as the QFile, which is why file_ is a member and stays open
        // here. When mapping fails, control falls through to the ordinary read.
        if (uchar* mapped = file_->map(0, size)) {
            data_ = reinterpret_cast<const char*>(mapped);
            ec.clear();
            return true;
        }
    }
    QByteArray& buffer = reuse_ ? *reuse_ : buffer_;
    try {
        buffer.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        return fail(std::make_error_code(std::errc::not_enough_memory), ReadStage::Open);
    }
    qint64 done = 0;
    // read() may return fewer bytes than asked for, so it repeats until the buffer is full. A
    // result of 0 means the file ended before its reported size and fails like a read error.
    while (done < size) {
        const qint64 n = file_->read(buffer.data() + done, size - done);
        if (n <= 0)
            return fail(ArchiveErrc::ReadFailed, ReadStage::Open);
        done += n;
    }
    file_->close();
    data_ = buffer.constData();
    ec.clear();
    return true;
}

QString blobPath(const fs::path& folder, const ManifestLine& entry)
{
    return core::fromFsPath(folder / entry.blobFilename);
}

bool readCheckedBlob(const fs::path& folder, const ManifestLine& entry, BlobBytes& bytes,
                     std::optional<std::uint32_t>& crcOut, std::error_code& ec, ReadStage& stage)
{
    crcOut.reset();
    // Tested first, since joining an empty name to the folder would give the folder itself.
    if (entry.blobFilename.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        stage = ReadStage::Missing;
        return false;
    }
    if (!isBareBlobFilename(entry.blobFilename)) {
        // Never follow a name that leads out of the archive folder.
        ec = std::make_error_code(std::errc::invalid_argument);
        stage = ReadStage::Parse;
        return false;
    }
    if (!bytes.read(blobPath(folder, entry), ec, stage, entry.blobSize))
        return false;
    // The length test keeps the subtraction below from wrapping on a very short file. Such a file
    // passes here with crcOut empty and is left to the parser.
    if (entry.blobChecksum != 0 && bytes.size() >= kMinBlobSize) {
        const std::uint32_t crc = blobCrc32(bytes.data(), bytes.size() - kBlobTrailerSize);
        if (crc != entry.blobChecksum) {
            ec = ArchiveErrc::ChecksumMismatch;
            stage = ReadStage::Checksum;
            return false;
        }
        // Set only after a match, so a value in crcOut also tells the caller that the recorded
        // checksum was confirmed.
        crcOut = crc;
    }
    stage = ReadStage::None;
    return true;
}

// Failures come back as ec plus stage, including exhausted memory and filesystem exceptions, which
// are both reported as Open. A caller looping over many lines can pass one buffer; the returned
// line is built before the next call reuses it.
std::optional<core::Line> readLine(const fs::path& folder, const ManifestLine& entry,
                                   std::error_code& ec, ReadStage& stage, QByteArray* buffer)
{
    try {
        BlobBytes bytes(buffer);
        std::optional<std::uint32_t> crc;
        if (!readCheckedBlob(folder, entry, bytes, crc, ec, stage))
            return std::nullopt;
        core::Line line;
        if (!parseLineBlobToLine(bytes.data(), bytes.size(), line, ec, nullptr,
                                 crc ? &*crc : nullptr)) {
            stage = ReadStage::Parse;
            return std::nullopt;
        }
        applyEntry(entry, line);
        stage = ReadStage::None;
        return line;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        stage = ReadStage::Open;
        return std::nullopt;
    } catch (const fs::filesystem_error&) {
        ec = std::make_error_code(std::errc::io_error);
        stage = ReadStage::Open;
        return std::nullopt;
    }
}

}  // namespace detail

bool readLineBlobVersion(const fs::path& fileOrFolder, std::uint32_t& version, std::error_code& ec)
{
    return guardArchiveCall(ec, [&]() -> bool {
        fs::path file = fileOrFolder;
        std::error_code statError;
        // A path that does not exist is simply not a directory; it is then treated as a file and
        // fails to open, giving io_error.
        if (fs::is_directory(fileOrFolder, statError)) {
            std::vector<std::string> names;
            if (!detail::listBlobFiles(fileOrFolder, names, ec)) {
                ec = std::make_error_code(std::errc::io_error);
                return false;
            }
            if (names.empty()) {
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
                return false;
            }
            file = fileOrFolder / names.front();
        }
        QFile f(core::fromFsPath(file));
        // Only the prefix is read, so a version is reported even for a blob whose later bytes are
        // damaged.
        char prefix[kBlobVersionPrefixSize];
        if (!f.open(QIODevice::ReadOnly)
            || f.read(prefix, sizeof prefix) != qint64(sizeof prefix)) {
            ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        if (std::memcmp(prefix, kBlobMagic, sizeof kBlobMagic) != 0) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        // The version takes bytes 8 to 11, after the magic. memcpy is used because the char array
        // need not be aligned for a 32-bit read.
        std::memcpy(&version, prefix + 8, 4);
        ec.clear();
        return true;
    });
}

// An index counts by existence alone, even if it cannot be parsed. Errors and exceptions give
// false, so the caller cannot tell them from an ordinary folder.
bool looksLikeArchiveFolder(const fs::path& folder)
{
    try {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return false;
        if (fs::exists(folder / kManifestFileName, ec))
            return true;
        std::vector<std::string> names;
        return detail::listBlobFiles(folder, names, ec) && !names.empty();
    } catch (...) {
        return false;
    }
}

ArchiveReader::ArchiveReader(fs::path folder, Manifest manifest)
    : folder_(std::move(folder)), manifest_(std::move(manifest))
{
}

std::optional<LinePayload> ArchiveReader::readLineBlob(std::string_view lineId,
                                                       std::error_code& ec) const
{
    try {
        // Points into this reader's own manifest_, so the entry stays valid for the whole call.
        const ManifestLine* entry = findLine(manifest_, lineId);
        if (!entry) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return std::nullopt;
        }
        detail::BlobBytes bytes;
        std::optional<std::uint32_t> crc;
        detail::ReadStage stage;
        if (!detail::readCheckedBlob(folder_, *entry, bytes, crc, ec, stage))
            return std::nullopt;
        LinePayload payload;
        // The CRC pointer is null when none was computed, as when the entry records no checksum.
        if (!detail::parsePayload(bytes.data(), bytes.size(), payload, ec, crc ? &*crc : nullptr))
            return std::nullopt;
        detail::applyEntry(*entry, payload);
        return payload;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return std::nullopt;
    } catch (const fs::filesystem_error&) {
        ec = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
}

}  // namespace core::archive
