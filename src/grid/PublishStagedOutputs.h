#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/PublishFiles.h"

#include <QTemporaryDir>

#include <memory>

class QDir;

namespace processing::polygonclip {

// What else of the output's earlier set a publication replaces.
enum class OutputSides {
    None,    // a table, a vector set, a text: nothing beside the named files is the output's
    Raster,  // the raster's .aux.xml and .ovr
    Grid,    // those and the grid's .hst histogram, which describes the cells being replaced
};

// The side files of the raster at `outputPath` that a new one replaces: only when the output is
// there as a regular file, and each only when it is a regular file itself (never a link or a
// folder, which are not the writer's).
QStringList replacedSideFiles(const QString& outputPath, OutputSides sides);

// Moves the files of a staging folder into the output's folder as one publication
// (platform::publishFiles), with the side files of `sides` going with the old set. A staged ER
// Mapper header gets its reference written into its PAM "<header>.aux.xml" as well, published in
// the same set (grid::writeErsPamReference); an existing one at the target that is not beside an
// earlier header of that name is refused. A target that
// exists but is not a file (a folder) stops the publication before anything moves.
// Appends the published paths to writtenFiles (may be null). Throws std::runtime_error after
// putting every earlier file back.
void publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          OutputSides sides);

// The same for files staged anywhere on the targets' file system, each published under its own
// target path; `alsoReplaced` are further files of the old set that are removed with it.
using StagedFile = platform::StagedFile;
void publishStagedFiles(const QList<StagedFile>& files, const QStringList& alsoReplaced, QStringList* writtenFiles);

// The same for writers that report failures as values: false with the message in *message.
bool publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          QString* message, OutputSides sides);

// A small file (a legend, a sidecar, a list) written whole beside `path` and put in place by one
// rename: a link at `path` is replaced, never written through. Empty on success, else what failed.
QString publishFileBytes(const QString& path, const QByteArray& bytes);

// Makes a companion folder (ColourBar) below an output's folder when it is missing, with the
// user's umask (never open to all). Empty when a folder is there, else "Failed to create colour-bar
// folder %1"; whether it may receive files (not a link, one this account may write, not open to
// all without the sticky bit) OutputSetStage judges.
QString makeCompanionFolder(const QString& folder);
// A companion folder for one run: made (makeCompanionFolder) when missing, and removed again
// when the run ends if this run made it and nothing is in it, so a run that wrote nothing leaves
// no empty folder behind.
class RunCompanionFolder {
public:
    explicit RunCompanionFolder(const QString& folder);
    ~RunCompanionFolder();
    RunCompanionFolder(const RunCompanionFolder&) = delete;
    RunCompanionFolder& operator=(const RunCompanionFolder&) = delete;
    // Empty when the folder is there, else makeCompanionFolder's refusal.
    QString refusal() const { return m_refusal; }
    QString path() const { return m_folder; }

private:
    QString m_folder;
    QString m_refusal;
    bool m_made = false;
};
// "Cannot write <path>: its name is N bytes long, ..." when the file name does not fit the file
// system's limit (NAME_MAX), else empty.
QString nameTooLongRefusal(const QString& path);

// One output and its companions staged in a folder beside the output and published as one set
// (a GeoTIFF with its colour bars and sidecar, a section with its station file). Nothing reaches
// a final path before publish(), and a link in a file's place is replaced by the rename, never
// written through; a companion folder (ColourBar) that is a link, one this account may not write
// or one open to every account's writes without the sticky bit is refused (a colleague's that
// the group may write takes the set).
class OutputSetStage {
public:
    OutputSetStage(const QString& outputPath, OutputSides sides);
    // Empty while the stage can be used, else why not.
    QString failure() const { return m_failure; }
    // Where to write the output itself (its writer may put side files beside it).
    QString stagedOutput() const;
    // Where to write the companion that is to end up at `target`, under the same file name.
    QString stagedCompanion(const QString& target);
    // `text` (a writer's message) with every staged path in it named by its target instead.
    QString targetsNamed(QString text) const;
    // Puts every staged file that was written in place, with the replaced output's side files;
    // empty on success, else what failed (nothing changed). A companion whose place is taken by
    // a folder refuses the whole set.
    QString publish(QStringList* warnings);

private:
    QString m_outputPath;
    OutputSides m_sides;
    std::unique_ptr<platform::StagingFolder> m_dir;
    QStringList m_companionFolders;
    QList<StagedFile> m_companions;
    QString m_failure;
};

using PublishTestHooks = platform::PublishTestHooks;
using platform::setPublishTestHooks;

}  // namespace processing::polygonclip
