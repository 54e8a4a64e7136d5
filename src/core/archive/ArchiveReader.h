#pragma once

#include "core/Line.h"
#include "core/ArchiveRecords.h"
#include "core/archive/BlobFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

class QFile;

namespace core::archive {

// Reads the 12-byte prefix of a blob. A file is read directly; for a folder, the first regular
// "*.qirline" file in byte-sorted name order. Cannot open or fewer than 12 bytes: io_error;
// wrong magic: invalid_argument; a folder without blobs: no_such_file_or_directory.
bool readLineBlobVersion(const std::filesystem::path& fileOrFolder, std::uint32_t& version,
                         std::error_code& ec);

// True when the folder holds "project.archive" or at least one regular "*.qirline" file.
bool looksLikeArchiveFolder(const std::filesystem::path& folder);

// An opened archive: a folder and its own copy of the manifest.
class ArchiveReader {
public:
    ArchiveReader(std::filesystem::path folder, Manifest manifest);

    const std::filesystem::path& folder() const { return folder_; }
    const Manifest& manifest() const { return manifest_; }

    // No entry or no file: no_such_file_or_directory; cannot open or read: io_error; size
    // differs from a recorded blobSize: invalid_argument; CRC differs from a recorded
    // blobChecksum: io_error; otherwise the parser's code. The entry's id, statistics,
    // azimuths and station definition take precedence over the blob's.
    std::optional<LinePayload> readLineBlob(std::string_view lineId, std::error_code& ec) const;

private:
    std::filesystem::path folder_;
    Manifest manifest_;
};

namespace detail {

// Where a blob read failed; loadLine chooses its message by it.
enum class ReadStage { None, NoEntry, Missing, Open, Size, Checksum, Parse };

// The bytes of a blob file, read whole or mapped when large.
class BlobBytes {
public:
    // A caller reading many blobs passes one buffer for all of them: fresh memory is costly.
    explicit BlobBytes(QByteArray* reuse = nullptr);
    ~BlobBytes();
    BlobBytes(const BlobBytes&) = delete;
    BlobBytes& operator=(const BlobBytes&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Only regular files are read. Missing: no_such_file_or_directory; otherwise io_error.
    // With `expectedSize` given (not 0), a file of another size is refused as SizeMismatch
    // before any of it is read: a damaged or planted file may be far larger than any line.
    bool read(const QString& path, std::error_code& ec, ReadStage& stage, std::uint64_t expectedSize = 0);

private:
    std::unique_ptr<QFile> file_;
    QByteArray buffer_;
    QByteArray* reuse_ = nullptr;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

QString blobPath(const std::filesystem::path& folder, const ManifestLine& entry);

// Names of the regular "*.qirline" files of a folder, byte-sorted.
bool listBlobFiles(const std::filesystem::path& folder, std::vector<std::string>& names,
                   std::error_code& ec);

// Reads the entry's blob and checks its recorded size and CRC. *crcOut is set when the CRC
// was computed (recorded checksum present), so the parser need not compute it again.
bool readCheckedBlob(const std::filesystem::path& folder, const ManifestLine& entry,
                     BlobBytes& bytes, std::optional<std::uint32_t>& crcOut, std::error_code& ec,
                     ReadStage& stage);

// The line of an entry, parsed straight into a core::Line with the entry applied.
std::optional<core::Line> readLine(const std::filesystem::path& folder, const ManifestLine& entry,
                                   std::error_code& ec, ReadStage& stage,
                                   QByteArray* buffer = nullptr);

}  // namespace detail

}  // namespace core::archive
