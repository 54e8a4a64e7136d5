#pragma once

// The import run's side of the archive writer. In place mode the committed lines are written
// as they come and the manifest naming them is saved once per batch of lines; every line stays
// valid at any moment, as it was or as committed. In replacement mode (every import: Overwrite,
// and Append, Update and Extend with the lines they leave alone carried over) the new lines are
// written beside the old ones under names that do not collide, the new index replaces the old
// one in one atomic step when the run succeeds, and only then are the old blobs removed; an
// abandoned or killed run leaves the old project as it was.

#include "core/ArchiveRecords.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>

namespace core::archive {
struct LineSummary;
class ArchiveReplacement;
class ArchiveWriter;
class StagedBlobWriter;
}

namespace qirdata {

class ArchiveSink {
public:
    enum class Mode { InPlace, Replacement };

    ArchiveSink(const QString& folder, core::archive::Manifest manifest, Mode mode);
    ~ArchiveSink();
    ArchiveSink(const ArchiveSink&) = delete;
    ArchiveSink& operator=(const ArchiveSink&) = delete;

    Mode mode() const { return m_mode; }
    const QString& folder() const { return m_folder; }
    // Where the blobs of the run's manifest entries are (a replacement stages them apart).
    std::filesystem::path blobFolderPath() const;
    // Where the file of a line's current entry is: a replacement's staging folder for a line
    // the run wrote, the project folder for one it carried over.
    std::filesystem::path blobFolderOf(const std::string& lineId) const;
    const core::archive::Manifest& manifest() const;

    // Takes the archive lock; read the existing index only after this, so no other writer
    // changes it between the read and this run's saves.
    bool lock(std::error_code& ec);
    // The manifest to start from; a replacement carries its lines over (keepEntry).
    void setManifest(core::archive::Manifest manifest);
    // In place: saves the manifest now. Replacement: makes sure the folder exists and can take
    // files; the index itself is written by finish().
    bool prepare(std::error_code& ec);
    // Writes a line's blob, serialised beforehand, with its summary. `lineKey` names the line in
    // the message of a failed background write.
    bool writeSerialized(const QByteArray& blob, const core::archive::LineSummary& summary, const QString& lineKey,
                         std::error_code& ec);
    // Final save; in replacement mode the swap and the removal of the replaced blobs.
    bool finish(std::error_code& ec);
    // Replacement mode: removes the blobs this run wrote. In place mode nothing is undone.
    void abandon();

    // From now on the line files are written and synced on a thread of their own, so the caller
    // goes on while they reach the disk. In place, that thread saves the index once per batch of
    // lines, in commit order, never naming a file before it is synced; a line written before is
    // read back only after waitForWrites().
    void writeInBackground();
    // Without waiting: whether a line file written in the background has failed.
    bool writeFailed() const;
    // Waits for the line files still being written: the failure message of the one that
    // failed, else empty.
    QString waitForWrites();

private:
    QString m_folder;
    Mode m_mode;
    std::unique_ptr<core::archive::ArchiveWriter> m_writer;            // in place
    std::unique_ptr<core::archive::ArchiveReplacement> m_replacement;  // replacement
    std::unique_ptr<core::archive::StagedBlobWriter> m_background;     // in place, after m_writer: goes first
    std::unordered_map<std::string, QString> m_lineKeys;              // line id -> source line key
    bool m_finished = false;
};

// "Failed to write archive line <key>: <what went wrong in folder>", folder being the project's.
QString lineWriteFailure(const QString& lineKey, const std::filesystem::path& folder, const std::error_code& ec);

}  // namespace qirdata
