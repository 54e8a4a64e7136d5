#pragma once

// Whole-project operations on an archive folder: save a dataset, open it (with placeholders
// or full lines), load one line for the views, rebuild the index from the blobs.

#include "core/LineLoadResult.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/ArchiveRecords.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace core::archive {

// The archive key of line `index` (0-based): the trimmed id, else the trimmed name, else
// "line_%1" with the 1-based position.
std::string datasetLineKey(const core::Line& line, int index);

// Writes the manifest first, then every line in dataset order, saving the manifest every 50
// lines or 2 s, at the end and on failure; progress gets (0, n) before and (i, n) after line i. Into a folder that already holds
// an archive the existing entries are kept and updated one by one, so the index is valid
// after every save; a line without stations whose blob exists keeps it; entries of lines not
// in the dataset are dropped at the end (their blobs stay). Duplicate keys are refused with
// invalid_argument before anything is written. Stops at the first failing line; files
// already written stay.
//
// With `replace`, the folder's project is replaced as a whole instead (ArchiveReplacement): the
// new blobs go beside the old ones, the index is swapped in one step once every line is
// written, then the replaced blobs are removed. A failure leaves the old project as it was.
// Entries of unloaded lines (no stations) whose blob exists are carried over unchanged.
// `cancelled`, asked before each line of a replacement, abandons it (operation_canceled).
struct DatasetWriteOptions {
    bool replace = false;
    std::function<bool()> cancelled{};
};
bool writeDatasetArchive(const core::ProjectDataset& dataset, const std::filesystem::path& folder,
                         const ArchiveMetadata& metadata, std::error_code& ec,
                         const std::function<void(int, int)>& progress = {},
                         const DatasetWriteOptions& options = {});
bool writeDatasetArchive(const core::ProjectDataset& dataset, const std::filesystem::path& folder,
                         const ArchiveMetadata& metadata, std::error_code* ec,
                         const std::function<void(int, int)>& progress = {},
                         const DatasetWriteOptions& options = {});

class LineSequence;

// A whole replacement of the folder's project, as writeDatasetArchive with `replace`, from lines
// visited one at a time: each is copied, given to `change` (false abandons the replacement with
// operation_canceled) and written before later lines are held. Then the entries of
// `keptLineIds` in the folder's index are carried over unchanged. The index header is made
// from `metadata` and `headerOf`'s hash and time. `cancelled` is asked before each line and
// before the swap. Progress gets (0, n) first and (i, n) after the i-th line or kept entry.
using LineChange = std::function<bool(int index, core::Line& line)>;
bool replaceArchiveFromLines(const LineSequence& lines, const LineChange& change,
                             const std::vector<std::string>& keptLineIds, const core::ProjectDataset& headerOf,
                             const std::filesystem::path& folder, const ArchiveMetadata& metadata,
                             std::error_code& ec, const std::function<void(int, int)>& progress = {},
                             const std::function<bool()>& cancelled = {});

// Reads "project.archive" (rebuilding it in memory from the blobs when it is missing, or
// unreadable while blobs exist; never when it comes from a newer build), drops entries whose
// blob is gone, then reads the dataset. On success ec is cleared.
bool openArchiveDataset(const std::filesystem::path& folder, core::ProjectDataset& out,
                        Manifest& manifest, std::error_code& ec,
                        const ArchiveLoadOptions& options = {}, ArchiveOpenReport* report = nullptr);
bool openArchiveDataset(const std::filesystem::path& folder, core::ProjectDataset& out,
                        Manifest& manifest, QStringList& warnings, std::error_code& ec,
                        const ArchiveLoadOptions& options);
bool openArchiveDataset(const std::filesystem::path& folder, core::ProjectDataset& out,
                        Manifest& manifest, ArchiveOpenReport& report, std::error_code& ec);

// The manifest and every blob (filtered by options.lineIds), without reconciling or
// rebuilding; for reading back what was just written.
bool loadArchiveDataset(const std::filesystem::path& folder, core::ProjectDataset& out,
                        Manifest& manifest, std::error_code& ec,
                        const ArchiveLoadOptions& options = {});

// Appends the manifest's lines (filtered by options.lineIds) in manifest order: the line id to
// the line paths and either the full line or a placeholder (name and id = line id, no
// stations, the entry's azimuths, other statistics NaN). Sets the timestamp from importedAt in
// local time. Every line that cannot be read is added to `unreadable`; then, unless
// options.skipUnreadableLines leaves them out, the lines and paths are emptied and ec is the
// first one's error.
bool readProjectDataset(const ArchiveReader& reader, core::ProjectDataset& out,
                        std::error_code& ec, const ArchiveLoadOptions& options = {},
                        std::vector<UnreadableLine>* unreadable = nullptr);

// One line with all its stations. No entry: no_such_file_or_directory; otherwise as the reader.
std::optional<core::Line> readArchiveLine(const std::filesystem::path& folder,
                                          const Manifest& manifest, std::string_view lineId,
                                          std::error_code& ec);

// The line for the views, with the user's message on failure. Safe on worker threads.
qirdata::LineLoadResult loadLine(const QString& folder, std::shared_ptr<const Manifest> manifest,
                                 const QString& lineId);

// Builds a manifest from the folder's "*.qirline" files in byte-sorted order. Fast mode reads
// each blob's header and summary only; full mode parses each blob (checking its CRC) and
// recomputes the entry. Lines found again keep the old index's acquisition azimuth (also as
// their azimuth) and station definition; in fast mode an unchanged blob (same size and
// checksum) keeps its whole old entry. Metadata come from `header`, else the old index; an
// empty label becomes the folder's name. Missing folder: no_such_file_or_directory; cannot
// scan: io_error; full mode: the first failing blob's code. With `failedFile` (the rebuild
// command), a line file that cannot be read fails the rebuild in fast mode too, and its path is
// given there; without, fast mode leaves it out with a warning. Blobs a replacement that died
// half-way left behind are not taken.
bool rebuildManifestFromBlobs(const std::filesystem::path& folder, Manifest& out,
                              std::error_code& ec, const ArchiveMetadata* header, bool full,
                              QString* failedFile = nullptr);
// The same, but every line file that cannot be read (to the depth of the mode) is left out and
// listed in `unreadable`, each with a warning; the caller decides whether that is a failure.
bool rebuildManifestFromBlobs(const std::filesystem::path& folder, Manifest& out,
                              std::error_code& ec, const ArchiveMetadata* header, bool full,
                              std::vector<UnreadableLine>& unreadable, QStringList* warnings = nullptr);

namespace detail {

// With `skipUnreadable` (an open without an index), a line file that cannot be read is left
// out with a warning instead of failing. Either way each one is added to `unreadable`.
bool rebuildManifestFromBlobs(const std::filesystem::path& folder, Manifest& out,
                              std::error_code& ec, const ArchiveMetadata* header, bool full,
                              QStringList* warnings, bool skipUnreadable,
                              std::vector<UnreadableLine>* unreadable);

}  // namespace detail

}  // namespace core::archive
