/*
 * Swaps the content of an archive folder for a new set of blobs and a new index, so that a failure
 * part way leaves the old project in place. begin() takes the lock, makes the staging folder and
 * records which blobs the old index names; writes then go to staging while kept entries stay where
 * they are. commit() compares the recorded, written and indexed names, journals the difference,
 * moves the new blobs in, saves the index and last removes the old ones. The recovery code at the
 * end reads that journal and is run by ArchiveWriter::lock(), so the next writer finishes what a
 * dead run began.
 */
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/ArchiveError.h"

#include "core/Paths.h"
#include "core/WorkerThreads.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/ErrorGuard.h"
#include "core/archive/Manifest.h"
#include "core/archive/StagedBlobWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/PublishFiles.h"
#include "platform/SafeWrite.h"
#include "platform/WriterIdentity.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <utility>
#include <vector>

namespace core::archive {

namespace fs = std::filesystem;

namespace {

// These keys are an on-disk format: one run writes them and a later one reads them, so renaming a
// key would hide the names in a journal that is already there.
constexpr char kAddedKey[] = "added";
constexpr char kReplacedKey[] = "replaced";

QString pathText(const fs::path& path) { return core::fromFsPath(path); }

// The staging folder of an earlier build has a fixed name: only the line files a writer put
// there are taken out, then the folder goes if nothing else is in it. A link there goes.
void settleEarlierStagingFolder(const fs::path& folder)
{
    const QString path = pathText(folder / kStagingFolderName);
    const QFileInfo info(path);
    // Tested before isDir(), which follows links: a link to a folder would otherwise have files in
    // its target deleted. QFile::remove() takes the link itself.
    if (info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    if (!info.isDir())
        return;
    const QDir dir(path);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (isBareBlobFilename(name.toStdString()))
            QFile::remove(dir.filePath(name));
    }
    // rmdir() refuses a folder that is not empty, so a file that failed the name check above keeps
    // the folder in place.
    QDir(pathText(folder)).rmdir(QLatin1String(kStagingFolderName));
}

// Named after this writer before it exists.
fs::path stagingFolderFor(const fs::path& folder)
{
    return folder / core::toFsPath(platform::writerNamedLeaf(QLatin1String(kStagingFolderPrefix)));
}

// Freeing a project's worth of blobs is a good share of a rewrite (the file system discards
// their blocks): they are removed on a few threads.
void removeBlobs(const fs::path& folder, const std::set<std::string>& names)
{
    const std::vector<std::string> list(names.begin(), names.end());
    std::atomic<std::size_t> next{0};
    core::runOnWorkerThreads(core::workerThreadsFor(qint64(list.size()), 250), [&](int) {
        // The shared counter hands each index to one thread. With three names and two threads, one
        // takes 0, the other 1, whichever is free first takes 2, and the values 3 and 4 end the
        // loops.
        for (std::size_t i = next++; i < list.size(); i = next++)
            QFile::remove(pathText(folder / list[i]));
    });
}

QJsonArray namesArray(const std::set<std::string>& names)
{
    QJsonArray out;
    for (const std::string& name : names)
        out.append(QString::fromStdString(name));
    return out;
}

// The journal's names, each checked to be a bare blob name: it is read from the folder.
bool readJournal(const fs::path& folder, std::set<std::string>& added, std::set<std::string>& replaced)
{
    QFile file(pathText(folder / kReplacementJournalName));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // At most 64 MiB is read. A journal cut short or damaged does not parse, gives a document that
    // is no object and counts as no journal.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(64 * 1024 * 1024));
    if (!doc.isObject())
        return false;
    auto collect = [&doc](const char* key, std::set<std::string>& out) {
        // A missing key yields an empty array, so its set stays empty and the journal still counts
        // as read.
        for (const QJsonValue& v : doc.object().value(QLatin1String(key)).toArray()) {
            const std::string name = v.toString().toStdString();
            if (isBareBlobFilename(name))
                out.insert(name);
        }
    };
    collect(kAddedKey, added);
    collect(kReplacedKey, replaced);
    return true;
}

}  // namespace

ArchiveReplacement::ArchiveReplacement(fs::path folder, Manifest manifest)
    : staging_(stagingFolderFor(folder)), writer_(std::make_unique<ArchiveWriter>(folder))
{
    // Only the header is taken over: entries come from the writes and from keepEntry(). With
    // saving after each line turned off, the old index stays on disk until commit() saves the new
    // one.
    manifest.lines.clear();
    writer_->saveManifestAfterEachLine = false;
    writer_->setManifest(std::move(manifest));
    writer_->setBlobFolder(staging_);
}

// Leaving scope without a successful commit() counts as giving up; done_ keeps a finished or
// already abandoned replacement from being abandoned again.
ArchiveReplacement::~ArchiveReplacement()
{
    if (!done_)
        abandon();
}

const fs::path& ArchiveReplacement::folder() const
{
    return writer_->folder();
}

Manifest& ArchiveReplacement::manifest()
{
    return writer_->manifest();
}

const Manifest& ArchiveReplacement::manifest() const
{
    return std::as_const(*writer_).manifest();
}

bool ArchiveReplacement::lock(std::error_code& ec)
{
    return writer_->lock(ec);
}

bool ArchiveReplacement::begin(std::error_code& ec)
{
    // The lock comes first because it also creates the project folder, and mkdir() makes just one
    // level. A staging folder that already exists is accepted, so calling begin() again does not
    // fail on it.
    if (!writer_->lock(ec))
        return false;
    // Private, so that the next writer may settle it once this one has ended.
    if (::mkdir(staging_.c_str(), 0700) != 0 && !(errno == EEXIST && QFileInfo(pathText(staging_)).isDir())) {
        ec = writeFailure(pathText(staging_), errno);
        return false;
    }
    // Marked as this writer's, so that what a kill leaves in it is known for its own.
    if (!platform::markStagingFolder(pathText(staging_))) {
        ec = writeFailure(pathText(staging_), errno);
        return false;
    }
    // Only blobs named by a readable index are ever removed, so nothing of an unknown
    // project goes.
    std::error_code readError;
    const Manifest previous = loadManifest(writer_->folder() / kManifestFileName, readError);
    // Cleared first, so that a repeated begin() holds the names of the index as it is now. If that
    // index cannot be read both stay empty, and commit() then finds nothing to replace.
    previousBlobs_.clear();
    previousBlobOfLine_.clear();
    if (!readError) {
        for (const ManifestLine& line : previous.lines) {
            if (isBareBlobFilename(line.blobFilename)) {
                previousBlobs_.insert(line.blobFilename);
                // emplace() keeps the first blob if a line id occurs twice, while previousBlobs_
                // gets both names, so both can be cleared away by commit().
                previousBlobOfLine_.emplace(line.lineId, line.blobFilename);
            }
        }
    }
    return true;
}

// The writer chooses the file name, so it is looked up in the entry after the write. Writing a
// line again under its staged name adds nothing new to the set.
void ArchiveReplacement::noteWritten(const std::string& lineId)
{
    if (const ManifestLine* entry = findLine(std::as_const(*writer_).manifest(), lineId))
        writtenBlobs_.insert(entry->blobFilename);
}

bool ArchiveReplacement::writeLine(const LinePayload& payload, std::error_code& ec)
{
    if (!writer_->writeLine(payload, ec))
        return false;
    noteWritten(payload.lineId);
    return true;
}

bool ArchiveReplacement::writeSerialized(const QByteArray& blob, const LineSummary& summary, std::error_code& ec)
{
    if (!detail::writeSerializedLine(*writer_, blob, summary, ec))
        return false;
    noteWritten(summary.lineId);
    return true;
}

void ArchiveReplacement::writeInBackground(std::int64_t maxQueuedBytes)
{
    // A second call changes nothing: the first background writer stays, with its own byte limit.
    if (background_)
        return;
    background_ = std::make_unique<StagedBlobWriter>(maxQueuedBytes);
    writer_->setDeferredBlobWrites(background_.get());
}

bool ArchiveReplacement::waitForWrites(std::string& failedLineId, std::error_code& ec)
{
    // Both outputs are set only on failure; on success the caller's values are left as they were.
    StagedBlobWriter::Failure failure;
    if (!background_ || background_->wait(&failure))
        return true;
    failedLineId = failure.lineId;
    ec = failure.ec;
    return false;
}

bool ArchiveReplacement::writeFailed() const
{
    return background_ && background_->failed();
}

// The entry is not noted as written, so commit() sees its blob as kept, neither moves nor removes
// it, and folderOfLine() points to the project folder.
void ArchiveReplacement::keepEntry(const ManifestLine& entry)
{
    writer_->manifest().lines.push_back(entry);
}

fs::path ArchiveReplacement::folderOfLine(const std::string& lineId) const
{
    // An unknown line gives the project folder. So does every line after a commit, since
    // writtenBlobs_ is emptied once the files have moved.
    const ManifestLine* entry = findLine(std::as_const(*writer_).manifest(), lineId);
    return entry && writtenBlobs_.count(entry->blobFilename) ? staging_ : writer_->folder();
}

bool ArchiveReplacement::commit(std::error_code& ec)
{
    return guardArchiveCall(ec, [&]() -> bool {
        const fs::path& folder = writer_->folder();
        const fs::path& staging = staging_;
        // Every new blob is on disk, synced, before anything names it.
        std::string failedLine;
        if (!waitForWrites(failedLine, ec) || !writer_->syncStagedBlobs(ec))
            return false;
        // lock() returns at once while the lock from begin() is held. The new index is checked
        // here, before the project folder is touched, so an invalid one costs nothing but the
        // staged files.
        if (!writer_->lock(ec) || !validateManifest(std::as_const(*writer_).manifest(), ec))
            return false;
        // Example: the old index names a and b, the new one keeps a and adds the written c. Then
        // kept is {a, c}, added is {c} and replaced is {b}.
        std::set<std::string> kept;
        for (const ManifestLine& line : std::as_const(*writer_).manifest().lines)
            kept.insert(line.blobFilename);
        std::set<std::string> added;
        // A blob whose entry has since been dropped from the index is not moved; it goes with the
        // staging folder.
        for (const std::string& name : writtenBlobs_)
            if (kept.count(name))
                added.insert(name);
        std::set<std::string> replaced;
        for (const std::string& name : previousBlobs_)
            if (!kept.count(name))
                replaced.insert(name);

        // The journal must exist before the first rename. A run killed between here and the save
        // of the index leaves blobs in the project folder that no index names, and the journal is
        // what identifies them.
        if (!detail::writeReplacementJournal(folder, added, replaced, ec))
            return false;
        // A line's new file is as readable as the one it replaces, no more (a new line's keeps the umask).
        for (const ManifestLine& line : std::as_const(*writer_).manifest().lines) {
            const auto previousBlob = previousBlobOfLine_.find(line.lineId);
            if (!added.count(line.blobFilename) || previousBlob == previousBlobOfLine_.end())
                continue;
            // Only the nine permission bits are carried over, so a mode of 0100640 gives 0640.
            // lstat() does not follow links, and a missing or non-regular old file is passed over.
            // This happens in staging, so the blob never appears in the project with other
            // permissions.
            struct stat old {};
            if (::lstat((folder / previousBlob->second).c_str(), &old) == 0 && S_ISREG(old.st_mode)
                && ::chmod((staging / line.blobFilename).c_str(), old.st_mode & 0777) != 0) {
                ec = writeFailure(pathText(staging / line.blobFilename), errno);
                return false;
            }
        }
        std::vector<std::string> moved;
        // Moved blobs are deleted, not put back, so a commit() that fails after a move cannot
        // simply be called again. The removal stands before "&& clean" so that one failure does
        // not skip the rest; the false result lets callers write "return undo()".
        auto undo = [&] {
            bool clean = true;
            for (const std::string& name : moved)
                clean = QFile::remove(pathText(folder / name)) && clean;
            // A journal that still names blobs lets the next writer finish the undo.
            if (clean)
                QFile::remove(pathText(folder / kReplacementJournalName));
            return false;
        };
        for (const std::string& name : added) {
            std::error_code renameError;
            // Staging lies inside the project folder, so this is normally a rename within one file
            // system and copies no data.
            fs::rename(staging / name, folder / name, renameError);
            if (renameError) {
                ec = renameError;
                return undo();
            }
            moved.push_back(name);
        }
        // The moves are flushed before the index is saved, or a power cut could leave a new index
        // whose files are not in the folder.
        detail::syncFolder(folder);
        // This save is the turning point: up to it a failure is undone and the old index stands,
        // after it the new index is in force and nothing below returns false.
        if (!writer_->saveManifest(ec))
            return undo();
        // Set before the clean-up, so that the destructor does not abandon a replacement whose
        // index is already saved.
        done_ = true;
        removeBlobs(folder, replaced);
        detail::syncFolder(folder);
        // The journal goes only after the removals have been flushed; until then a killed run's
        // successor can still read which old blobs to take out.
        QFile::remove(pathText(folder / kReplacementJournalName));
        removeOwnStaging();
        writtenBlobs_.clear();
        return true;
    });
}

void ArchiveReplacement::abandon()
{
    if (background_)
        background_->cancel();  // nothing may write into the staging folder once it is gone
    removeOwnStaging();
    writtenBlobs_.clear();
    writer_->discardUnsavedEntries();
    done_ = true;
}

// Only blobs of this writer are in it.
void ArchiveReplacement::removeOwnStaging()
{
    QDir(pathText(staging_)).removeRecursively();
}

namespace detail {

bool writeReplacementJournal(const fs::path& folder, const std::set<std::string>& added,
                             const std::set<std::string>& replaced, std::error_code& ec)
{
    QJsonObject root;
    root.insert(QLatin1String(kAddedKey), namesArray(added));
    root.insert(QLatin1String(kReplacedKey), namesArray(replaced));
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    platform::SafeFile file(pathText(folder / kReplacementJournalName));
    // A short write, as on a full disk, counts as a failure just like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        file.cancelWriting();
        ec = writeFailure(file.fileName(), file.errorNumber());
        return false;
    }
    return true;
}

// Renames are durable only once their folder is flushed.
void syncFolder(const fs::path& folder)
{
    // A folder that cannot be opened is passed over without an error, so callers go on in either
    // case.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Example: the journal has c as added and b as replaced. If the index still names a and b, the
// result is {c}; if it names a and c, it is {b}; if there is no index, it is {c}, as b may be all
// that is left of the old project.
std::set<std::string> interruptedReplacementLeftovers(const fs::path& folder)
{
    std::set<std::string> added;
    std::set<std::string> replaced;
    if (!readJournal(folder, added, replaced))
        return {};
    ManifestFailure failure = ManifestFailure::None;
    std::error_code ec;
    const Manifest current = loadManifest(folder / kManifestFileName, ec, failure, nullptr);
    if (failure != ManifestFailure::None && failure != ManifestFailure::Missing)
        return {};
    std::set<std::string> referenced;
    for (const ManifestLine& line : current.lines)
        referenced.insert(line.blobFilename);
    // Without an index the run cannot have committed: only its own blobs go.
    std::set<std::string> leftovers;
    for (const std::string& name : added)
        if (!referenced.count(name))
            leftovers.insert(name);
    if (failure == ManifestFailure::None) {
        for (const std::string& name : replaced)
            if (!referenced.count(name))
                leftovers.insert(name);
    }
    return leftovers;
}

// Runs from ArchiveWriter::lock() right after the lock is taken, when no other holder of the lock
// can be in the middle of a replacement.
void recoverInterruptedReplacement(const fs::path& folder)
{
    const QString journal = pathText(folder / kReplacementJournalName);
    if (QFileInfo::exists(journal)) {
        bool clean = true;
        for (const std::string& name : interruptedReplacementLeftovers(folder)) {
            const QString path = pathText(folder / name);
            // A name without a file is no failure: that blob may not have been moved yet, or an
            // earlier pass may have removed it.
            if (QFileInfo(path).isFile())
                clean = QFile::remove(path) && clean;
        }
        // If a file could not be removed the journal stays, so the next writer tries again.
        if (clean)
            QFile::remove(journal);
    }
    // Done without a journal as well, since a run that died before writing one can still have left
    // a staging folder.
    settleEarlierStagingFolder(folder);
    platform::removePublishLeftovers(pathText(folder));
}

}  // namespace detail

}  // namespace core::archive
