#pragma once

// The import run's side of the archive writer. Every import (Overwrite, and Append, Update and
// Extend with the lines they leave alone carried over) replaces the project as a whole: the new
// lines are written beside the old ones under names that do not collide, the new index replaces
// the old one in one atomic step when the run succeeds, and only then are the old blobs removed;
// an abandoned or killed run leaves the old project as it was.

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
}

namespace qirdata {

class ArchiveSink {
public:
    // `manifest` as setManifest() takes it.
    ArchiveSink(const QString& folder, core::archive::Manifest manifest);
    ~ArchiveSink();
    ArchiveSink(const ArchiveSink&) = delete;
    ArchiveSink& operator=(const ArchiveSink&) = delete;

    const QString& folder() const { return m_folder; }
    // Where the file of a line's current entry is: the staging folder for a line the run wrote,
    // the project folder for one it carried over.
    std::filesystem::path blobFolderOf(const std::string& lineId) const;
    const core::archive::Manifest& manifest() const;

    // Takes the archive lock; read the existing index only after this, so no other writer
    // changes it between the read and this run's saves.
    bool lock(std::error_code& ec);
    // The manifest to start from; its lines are carried over (keepEntry) unless the run writes them.
    void setManifest(core::archive::Manifest manifest);
    // Makes sure the folder exists and can take files; the index itself is written by finish().
    bool prepare(std::error_code& ec);
    // Writes a line's blob, serialised beforehand, with its summary. `lineKey` names the line in
    // the message of a failed background write.
    bool writeSerialized(const QByteArray& blob, const core::archive::LineSummary& summary, const QString& lineKey,
                         std::error_code& ec);
    // The swap of the index and the removal of the replaced blobs.
    bool finish(std::error_code& ec);
    // Removes the blobs this run wrote.
    void abandon();

    // From now on the line files are written and synced on a thread of their own, so the caller
    // goes on while they reach the disk; a line written before is read back only after
    // waitForWrites().
    void writeInBackground();
    // Without waiting: whether a line file written in the background has failed.
    bool writeFailed() const;
    // Waits for the line files still being written: the failure message of the one that
    // failed, else empty.
    QString waitForWrites();

private:
    QString m_folder;
    std::unique_ptr<core::archive::ArchiveReplacement> m_replacement;
    std::unordered_map<std::string, QString> m_lineKeys;  // line id -> source line key
    bool m_finished = false;
};

// "Failed to write archive line <key>: <what went wrong in folder>", folder being the project's.
QString lineWriteFailure(const QString& lineKey, const std::filesystem::path& folder, const std::error_code& ec);

}  // namespace qirdata
