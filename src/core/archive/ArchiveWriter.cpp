/*
 * Stores lines as blob files in an archive folder and keeps the index that names them in step,
 * under the archive lock. writeLine() serializes a payload and passes it to writeSerialized(),
 * which picks a file name, writes or queues the blob and updates the line's entry. Blobs go
 * straight into the project folder, or into a staging folder where they are synced together later;
 * a background writer, if set, does the writing instead. saveManifest() waits for queued blobs and
 * syncs staged ones before it saves the index. Writes and saves take the lock themselves, and
 * taking it also clears up after a dead run.
 */
#include "core/archive/ArchiveWriter.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/ErrorGuard.h"
#include "core/archive/StagedBlobWriter.h"
#include "core/archive/UnsyncedFiles.h"

#include "core/Paths.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include "platform/SafeWrite.h"
#include <QtDebug>

#include <cstring>
#include <new>
#include "core/AsciiText.h"

namespace core::archive {

namespace fs = std::filesystem;

namespace detail {

bool writeSerializedLine(ArchiveWriter& writer, const QByteArray& blob, const LineSummary& summary,
                         std::error_code& ec)
{
    return writer.writeSerialized(blob, summary, ec);
}

bool writeBlobFile(const QString& path, const QByteArray& blob, std::error_code& ec)
{
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(blob) != blob.size() || !file.commit()) {
        file.cancelWriting();
        ec = writeFailure(file.fileName(), file.errorNumber());
        return false;
    }
    return true;
}

// An empty path means the current folder and needs no work. A folder that already exists is no
// error, so this may run before each write; ec is touched only on failure.
bool makeFolder(const fs::path& folder, std::error_code& ec)
{
    if (folder.empty())
        return true;
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        ec = writeFailure(core::fromFsPath(folder), made.value());
        return false;
    }
    return true;
}

}  // namespace detail

namespace {

using core::asciiLower;

// Windows reserves these names with an extension too, so only the part before the first dot
// counts: "Con.txt" and "COM1.a" match, "com0" and "com10" do not.
bool isWindowsDeviceName(std::string_view base)
{
    const std::string lower = asciiLower(base.substr(0, base.find('.')));
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul")
        return true;
    return lower.size() == 4 && (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0)
           && lower[3] >= '1' && lower[3] <= '9';
}

// Strips dots and spaces from both ends, so "..a.b." becomes "a.b". A leading dot would hide the
// file on Unix, and Windows drops trailing ones. Text of nothing else becomes empty, which the
// caller must handle.
void trimDots(std::string& s)
{
    const auto first = s.find_first_not_of(". ");
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(0, first);
    s.erase(s.find_last_not_of(". ") + 1);
}

}  // namespace

// Example: "Zoé 2" becomes "Zo__2", one underscore for the two bytes of "é" and one for the space.
// Different ids can give the same result, as "a/b" and "a b" do; chooseBlobFilename() tells them
// apart with a suffix.
std::string sanitizedBlobBaseName(std::string_view lineId)
{
    std::string out;
    out.reserve(lineId.size());
    for (unsigned char c : lineId) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                             || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (allowed)
            out.push_back(char(c));
        else if ((c & 0xC0) != 0x80)  // one "_" per character, not per UTF-8 byte
            out.push_back('_');
    }
    trimDots(out);
    // Only ASCII is left here, so the cut cannot split a character, but it can leave a dot at the
    // end, hence the second trim.
    if (out.size() > 100) {
        out.resize(100);
        trimDots(out);
    }
    if (out.empty())
        out = "line";
    // Checked last, on the final text. The underscore can bring the result to 101 characters, for
    // an id such as "con." followed by 96 letters.
    if (isWindowsDeviceName(out))
        out = std::string("_") + out;
    return out;
}

ArchiveWriter::ArchiveWriter(fs::path folder) : folder_(std::move(folder)) {}

ArchiveWriter::~ArchiveWriter()
{
    if (unsaved_)
        qWarning().noquote() << "Archive writer for" << core::fromFsPath(folder_)
                             << "closed with line entries that were never saved to the manifest.";
}

void ArchiveWriter::setManifest(Manifest manifest)
{
    manifest_ = std::move(manifest);
    // The cached names belong to the old manifest and are rebuilt on next use. The cached folder
    // names stay valid, as the folder has not changed.
    manifestNamesLoaded_ = false;
}

bool ArchiveWriter::lock(std::error_code& ec)
{
    return guardArchiveCall(ec, [&]() -> bool {
        // Returning early matters for more than speed: the recovery below must not run again while
        // the lock is held. commit() saves its index while its own journal is on disk, and a
        // second recovery there would delete the blobs just moved in.
        if (lock_ && lock_->isLocked()) {
            ec.clear();
            return true;
        }
        const QString folder = core::fromFsPath(folder_);
        if (!detail::makeFolder(folder_, ec))
            return false;
        // Held in a local until it is locked, so a timeout leaves lock_ as it was.
        auto lock = std::make_unique<ArchiveLock>(QDir(folder).filePath(QLatin1String(kManifestLockFileName)));
        if (!lock->lock(lockTimeoutMs, ec))
            return false;
        lock_ = std::move(lock);
        detail::recoverInterruptedReplacement(folder_);
        return true;
    });
}

bool ArchiveWriter::saveManifest(std::error_code& ec)
{
    // Never name a file that is not on disk.
    StagedBlobWriter::Failure failure;
    if (deferred_ && !deferred_->wait(&failure)) {
        ec = failure.ec;
        return false;
    }
    if (!syncStagedBlobs(ec) || !lock(ec))
        return false;
    if (!detail::saveManifestLocked(manifest_, folder_ / kManifestFileName, ec))
        return false;
    // Updated only after the save succeeded; on failure unsaved_ also stays set, and the
    // destructor warns about it.
    manifest_.formatVersion = kManifestFormatVersion;
    unsaved_ = false;
    return true;
}

// Writes without waiting for the disk. The file stays listed in unsynced_ until syncStagedBlobs()
// flushes the whole group, so no index may name it before then.
bool ArchiveWriter::writeStagedBlob(const std::string& name, const QByteArray& blob, std::error_code& ec)
{
    const fs::path file = blobFolder_ / name;
    if (!unsynced_.write(file, blob)) {
        ec = writeFailure(core::fromFsPath(file), unsynced_.error());
        return false;
    }
    return true;
}

bool ArchiveWriter::syncStagedBlobs(std::error_code& ec)
{
    // syncAll() returns the position of a file that failed, or the number of files if all went
    // well: with three files, 3 is success and 1 means the second one failed. The error text needs
    // the list, so it is built before clear().
    const std::size_t failed = unsynced_.syncAll();
    const bool synced = failed == unsynced_.size();
    if (!synced)
        ec = writeFailure(core::fromFsPath(unsynced_.file(failed)), unsynced_.error());
    unsynced_.clear();
    return synced;
}

// Names are compared in lower case, because on a file system that ignores case "S1" and "s1" are
// one file. If "S1" is taken, the line "s1" gets "s1_2", then "s1_3", each with the blob
// extension.
std::string ArchiveWriter::chooseBlobFilename(std::string_view lineId)
{
    if (!folderNamesLoaded_) {
        // Lists the project folder even when blobs go to staging, so that a staged file does not
        // overwrite anything when it is moved in. Folders, hidden entries and dangling links take
        // up a name too. Read once; writeSerialized() adds the later names.
        const QStringList names = QDir(core::fromFsPath(folder_)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& n : names)
            folderNames_.insert(asciiLower(QFile::encodeName(n).toStdString()));
        folderNamesLoaded_ = true;
    }
    if (!manifestNamesLoaded_) {
        manifestNames_.clear();
        // A name in the index stays reserved even if its file is missing from the folder.
        for (const ManifestLine& e : manifest_.lines)
            if (!e.blobFilename.empty())
                manifestNames_.insert(asciiLower(e.blobFilename));
        manifestNamesLoaded_ = true;
    }
    const std::string base = sanitizedBlobBaseName(lineId);
    std::string name = base + kBlobExtension;
    for (int suffix = 2;; ++suffix) {
        const std::string lower = asciiLower(name);
        if (!manifestNames_.count(lower) && !folderNames_.count(lower))
            break;
        name = base + "_" + std::to_string(suffix) + kBlobExtension;
    }
    return name;
}

bool ArchiveWriter::writeLine(const LinePayload& payload, std::error_code& ec)
{
    // Serializing happens before writeSerialized() enters its guard, so running out of memory is
    // caught here and reported as an error code.
    try {
        if (payload.lineId.empty()) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        QByteArray blob;
        LineSummary summary;
        if (!serializeLinePayload(payload, blob, ec, &summary))
            return false;
        return writeSerialized(blob, summary, ec);
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

bool ArchiveWriter::writeSerialized(const QByteArray& blob, const LineSummary& summary,
                                    std::error_code& ec)
{
    return guardArchiveCall(ec, [&]() -> bool {
        const std::string& lineId = summary.lineId;
        // The length check also protects the checksum copy further down, which reads from the end
        // of the blob.
        if (lineId.empty() || blob.size() < qsizetype(kBlobHeaderSize + kBlobTrailerSize)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        if (!lock(ec))
            return false;

        // In place through the background writer, the index is saved once per batch: a line that
        // has a file gets a new one, so the index on disk stays valid until it names the new one.
        const bool batched = deferred_ && saveManifestAfterEachLine;
        // Done once, before the first entry of the batch changes, so the background writer starts
        // from the index as it was before any of these lines.
        if (batched && !deferredIndexKept_) {
            deferred_->keepIndex(manifest_, folder_);
            deferredIndexKept_ = true;
        }
        const ManifestLine* existing = findLine(manifest_, lineId);
        const bool hasFile = existing && !existing->blobFilename.empty();
        // The name may come from an index file, so it is checked before being joined to a folder
        // path.
        if (hasFile && !isBareBlobFilename(existing->blobFilename)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        // A copy, since the entry's own name is overwritten below. It is filled only for a batch,
        // where the old file must outlive the index that names it.
        const std::string superseded = hasFile && batched ? existing->blobFilename : std::string();
        // Into a staging folder only a file staged there is rewritten: a line carried over from the
        // index being replaced gets a new name, so that its file in the project stays until the swap.
        const bool reuse = hasFile && !batched && (blobFolder_.empty() || stagedNames_.count(existing->blobFilename));
        // Written in place without a batch, a line keeps its file name. In staging, a carried-over
        // line gets a new name on its first write and reuses that one on the next, because
        // stagedNames_ then holds it.
        const std::string name = reuse ? existing->blobFilename : chooseBlobFilename(lineId);
        if (!isBareBlobFilename(name)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        const fs::path& blobFolder = blobFolder_.empty() ? folder_ : blobFolder_;
        if (!blobFolder_.empty() && !detail::makeFolder(blobFolder_, ec))
            return false;
        // Without a background writer the file is written before the entry changes, so a failure
        // leaves the manifest as it was. With one, the write comes later and its failure shows up
        // in wait().
        if (!deferred_) {
            const bool written = blobFolder_.empty()
                                     ? detail::writeBlobFile(core::fromFsPath(blobFolder / name), blob, ec)
                                     : writeStagedBlob(name, blob, ec);
            if (!written)
                return false;
        }
        // Recorded even if the blob is merely queued, so that the next line cannot be given the
        // same name.
        folderNames_.insert(asciiLower(name));
        if (!blobFolder_.empty())
            stagedNames_.insert(name);

        // Looked up again to get an entry that can be changed. Adding one may move the whole
        // vector, so the earlier pointer must not be used from here on.
        ManifestLine* entry = findLine(manifest_, lineId);
        if (!entry) {
            manifest_.lines.emplace_back();
            entry = &manifest_.lines.back();
            entry->lineId = lineId;
        }
        applyLineSummary(summary, *entry);
        entry->blobFilename = name;
        entry->blobSize = std::uint64_t(blob.size());
        // Takes the checksum from the first four bytes of the blob's own trailer instead of
        // computing it again.
        std::memcpy(&entry->blobChecksum, blob.constData() + blob.size() - kBlobTrailerSize, 4);
        entry->lastModified = archiveTimeNow();
        unsaved_ = true;
        if (batched) {
            // The background writer saves the index naming this file once the file is synced.
            manifest_.formatVersion = kManifestFormatVersion;
            // Saving is now up to the background writer, which gets a copy of the entry's data
            // through the call below, so the destructor has nothing to warn about.
            unsaved_ = false;
            deferred_->enqueue(blobFolder / name, blob, lineId, *entry, superseded);
            ec.clear();
            return true;
        }
        // Queued for staging without an entry: the index is saved later by saveManifest(), which
        // waits for this blob first, and unsaved_ stays set until then.
        if (deferred_) {
            deferred_->enqueue(blobFolder / name, blob, lineId);
            ec.clear();
            return true;
        }
        if (saveManifestAfterEachLine)
            return saveManifest(ec);
        ec.clear();
        return true;
    });
}

}  // namespace core::archive
