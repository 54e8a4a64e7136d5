#pragma once

#include "core/archive/ArchiveLock.h"
#include "core/ArchiveRecords.h"
#include "core/archive/UnsyncedFiles.h"

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace core::archive {

class ArchiveWriter;
class StagedBlobWriter;
struct LineSummary;

namespace detail {
// writeLine for a blob serialised beforehand (serializeLinePayload with its summary), so
// that a batch can serialise on other threads while this one writes.
bool writeSerializedLine(ArchiveWriter& writer, const QByteArray& blob, const LineSummary& summary,
                         std::error_code& ec);
// Replaces the file at `path` with `blob`, synced (platform::SafeFile).
bool writeBlobFile(const QString& path, const QByteArray& blob, std::error_code& ec);
// Makes `folder` with its missing parents; false with the system's reason in `ec`.
bool makeFolder(const std::filesystem::path& folder, std::error_code& ec);
}  // namespace detail

// Writes line blobs into an archive folder and keeps their manifest entries. The first write
// or save takes the folder's archive lock ("project.archive.lock"), which is held until the
// writer is destroyed, so two programs cannot interleave their manifests. Every file is
// replaced atomically, the blob before the manifest.
class ArchiveWriter {
public:
    explicit ArchiveWriter(std::filesystem::path folder);
    ~ArchiveWriter();  // warns when written entries were never saved
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    Manifest& manifest()
    {
        manifestNamesLoaded_ = false;  // the caller may rename entries; read through the const one
        return manifest_;
    }
    const Manifest& manifest() const { return manifest_; }
    void setManifest(Manifest manifest);

    // When false (a batch that saves once at the end), the caller must also call
    // saveManifest() on its failure path, or the written blobs keep stale entries. With
    // deferred writes in place, the background writer saves the index once per batch.
    bool saveManifestAfterEachLine = true;
    int lockTimeoutMs = ArchiveLock::kDefaultTimeoutMs;

    // Writes "project.archive" in the folder.
    bool saveManifest(std::error_code& ec);

    // Serialises the payload, replaces its blob (keeping the entry's blob name, else choosing
    // a sanitised unique one; deferred in place, or into a blob folder that does not hold the
    // entry's file, always a new one) and refreshes the entry. Empty id or an unserialisable payload:
    // invalid_argument or value_too_large; file failures: io_error; lock busy:
    // device_or_resource_busy. A failed write leaves the old blob and entry unchanged.
    bool writeLine(const LinePayload& payload, std::error_code& ec);

    bool hasUnsavedEntries() const { return unsaved_; }
    // For a caller that drops the entries on purpose (an abandoned replacement).
    void discardUnsavedEntries()
    {
        unsaved_ = false;
        unsynced_.clear();
    }

    // Takes the archive lock (creating the folder) and clears what a dead replacement left;
    // the writes take it on first use.
    bool lock(std::error_code& ec);
    bool isLocked() const { return lock_ && lock_->isLocked(); }

    // Blobs go into this folder instead of the archive folder (a replacement's staging); names
    // are still chosen against the archive folder's files. Nothing names a staged blob before
    // the replacement commits, so each is written without waiting for its sync (a few lines'
    // bytes at most are left being written out) and all are synced together by
    // syncStagedBlobs(), which saveManifest() calls too.
    void setBlobFolder(std::filesystem::path folder) { blobFolder_ = std::move(folder); }
    bool syncStagedBlobs(std::error_code& ec);
    // Blob files are handed to `writer` instead of being written here; entries are made at
    // once, so the caller must wait for the writer before it reads a blob or publishes them.
    void setDeferredBlobWrites(StagedBlobWriter* writer)
    {
        deferred_ = writer;
        deferredIndexKept_ = false;
    }

private:
    friend bool detail::writeSerializedLine(ArchiveWriter&, const QByteArray&, const LineSummary&,
                                            std::error_code&);
    bool writeSerialized(const QByteArray& blob, const LineSummary& summary, std::error_code& ec);
    std::string chooseBlobFilename(std::string_view lineId);

    std::filesystem::path folder_;
    std::filesystem::path blobFolder_;  // empty: folder_
    StagedBlobWriter* deferred_ = nullptr;
    bool writeStagedBlob(const std::string& name, const QByteArray& blob, std::error_code& ec);
    detail::UnsyncedFiles unsynced_;  // staged blobs written since the last sync
    Manifest manifest_;
    bool unsaved_ = false;
    std::unique_ptr<ArchiveLock> lock_;
    bool deferredIndexKept_ = false;
    bool folderNamesLoaded_ = false;
    std::unordered_set<std::string> folderNames_;  // lower-cased names present in the folder or chosen
    bool manifestNamesLoaded_ = false;
    std::unordered_set<std::string> manifestNames_;  // lower-cased names the entries hold
    std::unordered_set<std::string> stagedNames_;    // names written into blobFolder_
};

// The base of a new blob name: characters outside [A-Za-z0-9._-] become "_", leading and
// trailing dots go, at most 100 bytes, "line" when nothing is left, "_" before a Windows
// device name (projects travel).
std::string sanitizedBlobBaseName(std::string_view lineId);

}  // namespace core::archive
