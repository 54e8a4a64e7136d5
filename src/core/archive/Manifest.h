#pragma once

// The archive index "project.archive": JSON with "magic" "QIRARCH", format version 2.

#include "core/ArchiveRecords.h"

#include <QJsonObject>
#include <QStringList>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace core::archive {

inline constexpr char kManifestFileName[] = "project.archive";
inline constexpr char kManifestLockFileName[] = "project.archive.lock";
inline constexpr char kManifestMagic[] = "QIRARCH";
inline constexpr qint32 kManifestFormatVersion = 2;

// Reads a manifest. Failures return an empty Manifest with ec set: missing file
// no_such_file_or_directory; unreadable io_error; not JSON, not an object, wrong magic, a newer
// format version or an invalid line entry invalid_argument; over the size limits
// value_too_large.
Manifest loadManifest(const std::filesystem::path& file, std::error_code& ec);

// Writes the manifest atomically (platform::SafeFile) under the archive lock, creating the folder
// first and stamping the current format version. A manifest that could not be read back
// (duplicate ids or blob names, a blob name that is not a bare local name) is refused with
// invalid_argument before anything is written; other failures are io_error, or
// device_or_resource_busy when another writer holds the lock.
bool saveManifest(const Manifest& manifest, const std::filesystem::path& file, std::error_code& ec);

const ManifestLine* findLine(const Manifest& manifest, std::string_view lineId);
ManifestLine* findLine(Manifest& manifest, std::string_view lineId);

LineStatistics lineStatisticsFromManifest(const ManifestLine& entry);

// A blob file name must stay inside the archive folder: no separators, drive colons or NUL,
// not "." or "..", and ending in ".qirline".
bool isBareBlobFilename(std::string_view name);

// Duplicate line ids (byte-exact), duplicate blob names (ignoring ASCII case), empty ids and
// blob names that are not bare give invalid_argument.
bool validateManifest(const Manifest& manifest, std::error_code& ec);

bool manifestFromJson(const QJsonObject& json, Manifest& out, std::error_code& ec,
                      QStringList* warnings = nullptr);

// Ticks <-> JSON integers; 0 reads as unset.
std::optional<ArchiveTime> archiveTimeFromTicks(qint64 ticks);
ArchiveTime archiveTimeNow();

namespace detail {

enum class ManifestFailure { None, Missing, Unreadable, Invalid, Newer, TooLarge };

// loadManifest with the reason kept apart from the error code and the load warnings.
Manifest loadManifest(const std::filesystem::path& file, std::error_code& ec,
                      ManifestFailure& failure, QStringList* warnings);

// The text saveManifest writes: the JSON that manifestFromJson reads, keys sorted, indented.
QByteArray manifestJsonText(const Manifest& manifest);

// saveManifest for a caller that already holds the archive lock.
bool saveManifestLocked(const Manifest& manifest, const std::filesystem::path& file,
                        std::error_code& ec);

}  // namespace detail

}  // namespace core::archive
