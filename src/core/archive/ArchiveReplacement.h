#pragma once

#include "core/archive/ArchiveRecords.h"

#include <QByteArray>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

namespace core::archive {

class ArchiveWriter;
struct LineSummary;

// Replaces the project in an archive folder as a whole. The new blobs are written beside the
// old ones under names that do not collide, the new index replaces the old one in one atomic
// step on commit, and only then are the replaced blobs removed. Until commit the old project
// stays exactly as it was; an abandoned (or destroyed) replacement removes its own blobs.
class ArchiveReplacement {
public:
    // `manifest` is the new index's header; its lines are filled by the writes.
    ArchiveReplacement(std::filesystem::path folder, Manifest manifest);
    ~ArchiveReplacement();
    ArchiveReplacement(const ArchiveReplacement&) = delete;
    ArchiveReplacement& operator=(const ArchiveReplacement&) = delete;

    const std::filesystem::path& folder() const;
    Manifest& manifest();
    const Manifest& manifest() const;

    // Takes the archive lock, creating the folder.
    bool begin(std::error_code& ec);
    bool writeLine(const LinePayload& payload, std::error_code& ec);
    bool writeSerialized(const QByteArray& blob, const LineSummary& summary, std::error_code& ec);
    // Carries a line of the old index over unchanged; its blob is kept.
    void keepEntry(const ManifestLine& entry);
    bool commit(std::error_code& ec);
    void abandon();

private:
    void noteWritten(const std::string& lineId);

    std::unique_ptr<ArchiveWriter> writer_;
    std::set<std::string> previousBlobs_;
    std::set<std::string> writtenBlobs_;
    bool done_ = false;
};

}  // namespace core::archive
