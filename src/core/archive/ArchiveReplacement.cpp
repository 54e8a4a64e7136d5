#include "core/archive/ArchiveReplacement.h"

#include "core/Paths.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"

#include <QFile>

namespace core::archive {

namespace fs = std::filesystem;

ArchiveReplacement::ArchiveReplacement(fs::path folder, Manifest manifest)
    : writer_(std::make_unique<ArchiveWriter>(std::move(folder)))
{
    manifest.lines.clear();
    writer_->saveManifestAfterEachLine = false;
    writer_->setManifest(std::move(manifest));
}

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
    return writer_->manifest();
}

bool ArchiveReplacement::begin(std::error_code& ec)
{
    if (!writer_->lock(ec))
        return false;
    // Only blobs named by a readable index are ever removed, so nothing of an unknown
    // project goes.
    std::error_code readError;
    const Manifest previous = loadManifest(writer_->folder() / kManifestFileName, readError);
    previousBlobs_.clear();
    if (!readError) {
        for (const ManifestLine& line : previous.lines) {
            if (isBareBlobFilename(line.blobFilename))
                previousBlobs_.insert(line.blobFilename);
        }
    }
    return true;
}

void ArchiveReplacement::noteWritten(const std::string& lineId)
{
    if (const ManifestLine* entry = findLine(writer_->manifest(), lineId))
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

void ArchiveReplacement::keepEntry(const ManifestLine& entry)
{
    writer_->manifest().lines.push_back(entry);
}

bool ArchiveReplacement::commit(std::error_code& ec)
{
    if (!writer_->saveManifest(ec))
        return false;
    done_ = true;
    std::set<std::string> kept;
    for (const ManifestLine& line : writer_->manifest().lines)
        kept.insert(line.blobFilename);
    for (const std::string& name : previousBlobs_) {
        if (!kept.count(name))
            QFile::remove(core::fromFsPath(writer_->folder() / name));
    }
    return true;
}

void ArchiveReplacement::abandon()
{
    for (const std::string& name : writtenBlobs_) {
        if (!previousBlobs_.count(name))
            QFile::remove(core::fromFsPath(writer_->folder() / name));
    }
    writtenBlobs_.clear();
    writer_->discardUnsavedEntries();
    done_ = true;
}

}  // namespace core::archive
