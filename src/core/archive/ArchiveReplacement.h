#pragma once

#include "core/ArchiveRecords.h"

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>

namespace core::archive {

class ArchiveWriter;
class StagedBlobWriter;
struct LineSummary;

// A private folder inside the project where a replacement writes its new blobs, named after its
// writer (".project.archive.staging-w<pid>.<start>.<boot>.<pidns>-XXXXXX") so that the next
// writer knows one that a killed run left from a live one's; the index rebuild and the readers
// look only at the project folder itself.
inline constexpr char kStagingFolderPrefix[] = ".project.archive.staging-";
// The one staging folder of earlier builds: the next writer takes its line files out and then
// removes it if it is empty.
inline constexpr char kStagingFolderName[] = ".project.archive.staging";
// Written just before the staged blobs move into the project folder (or before a batch written
// in place writes its files) and removed once the old blobs are gone: it names what a run that
// dies in between leaves behind.
inline constexpr char kReplacementJournalName[] = "project.archive.replacing";

// Replaces the project in an archive folder as a whole. The new blobs are written into the
// staging folder under names that do not collide with the project's files; on commit they
// move into the project folder, the new index replaces the old one in one atomic step, and
// only then are the replaced blobs removed. No crash at any point changes what the project
// holds: the next writer (under the lock) removes what a dead run left, and the index rebuild
// ignores it. An abandoned (or destroyed) replacement removes its own blobs.
class ArchiveReplacement {
public:
    // `manifest` is the new index's header; its lines are filled by the writes.
    ArchiveReplacement(std::filesystem::path folder, Manifest manifest);
    ~ArchiveReplacement();
    ArchiveReplacement(const ArchiveReplacement&) = delete;
    ArchiveReplacement& operator=(const ArchiveReplacement&) = delete;

    const std::filesystem::path& folder() const;
    // Where the lines written so far are until commit.
    std::filesystem::path blobFolder() const { return staging_; }
    Manifest& manifest();
    const Manifest& manifest() const;

    // Takes the archive lock (creating the folder) and notes the blobs of the index it
    // replaces; read the old index only after this.
    bool begin(std::error_code& ec);
    // Only the archive lock of begin() (its failures concern the lock file, begin's others the
    // project folder).
    bool lock(std::error_code& ec);
    bool writeLine(const LinePayload& payload, std::error_code& ec);
    bool writeSerialized(const QByteArray& blob, const LineSummary& summary, std::error_code& ec);
    // From now on the new blobs are written and synced on a thread of their own, at most
    // `maxQueuedBytes` of them waiting; commit() waits for them.
    void writeInBackground(std::int64_t maxQueuedBytes);
    // Waits until every new blob is written; false with the line whose blob failed (then
    // nothing after it was written and commit() fails). True at once without a background writer.
    bool waitForWrites(std::string& failedLineId, std::error_code& ec);
    // Without waiting: whether a new blob has failed.
    bool writeFailed() const;
    // Carries a line of the old index over unchanged; its blob is kept. A line kept and then
    // written again gets a new file: the kept one goes only once the new index is in place.
    void keepEntry(const ManifestLine& entry);
    // Where the file of the line's current entry is: the staging folder for a line written by
    // this replacement, else the project folder.
    std::filesystem::path folderOfLine(const std::string& lineId) const;
    bool commit(std::error_code& ec);
    void abandon();

private:
    void noteWritten(const std::string& lineId);

    void removeOwnStaging();

    std::filesystem::path staging_;
    std::unique_ptr<ArchiveWriter> writer_;
    std::unique_ptr<StagedBlobWriter> background_;  // after writer_: stops before it goes
    std::set<std::string> previousBlobs_;
    std::map<std::string, std::string> previousBlobOfLine_;
    std::set<std::string> writtenBlobs_;
    bool done_ = false;
};

namespace detail {

// Blob names in the project folder that belong to a replacement that died between moving its
// blobs in and removing the replaced ones: the new blobs while the old index is in place, the
// replaced ones once the new index is. Empty when no such run is pending, or when the index
// cannot be read (then nothing is decided on a guess).
std::set<std::string> interruptedReplacementLeftovers(const std::filesystem::path& folder);

// Writes the journal (synced) naming the blobs a run adds and those it replaces; false with the
// system's reason in `ec`.
bool writeReplacementJournal(const std::filesystem::path& folder, const std::set<std::string>& added,
                             const std::set<std::string>& replaced, std::error_code& ec);

// Makes the renames in `folder` durable; an index must not outlive the files it names.
void syncFolder(const std::filesystem::path& folder);

// Removes what a dead replacement left (the leftovers above, the journal, the staging folders
// of writers that have ended, the line files in an earlier build's). The caller holds the
// archive lock.
void recoverInterruptedReplacement(const std::filesystem::path& folder);

}  // namespace detail

}  // namespace core::archive
