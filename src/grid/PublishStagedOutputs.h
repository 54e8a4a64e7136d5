#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QDir;

namespace processing::polygonclip {

// Moves the files of a staging folder into the output's folder as one step: existing files of
// the same names (and the output's .aux.xml and .ovr) wait in a ".clip-backup-*" folder there
// until the new files are all in; on failure the new files are removed and the old ones put back.
// A target that exists but is not a file (a folder) stops the publication before anything moves.
// Appends the published paths to writtenFiles (may be null). Throws std::runtime_error after
// rolling back.
void publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles);

// The same for files staged anywhere, each published under its own target path, in list order;
// `alsoReplaced` are further files that are moved aside with the targets and not put back.
struct StagedFile {
    QString staged;
    QString target;
};
void publishStagedFiles(const QList<StagedFile>& files, const QStringList& alsoReplaced, QStringList* writtenFiles);

// The same for writers that report failures as values: false with the message in *message.
bool publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          QString* message);

// Test seams: a hook that makes the named step fail. Steps: "backup" (creating the backup
// folder) and "rename" (each rename, given source and destination). Empty hooks restore normal work.
struct PublishTestHooks {
    std::function<bool()> failBackupFolder;
    std::function<bool(const QString& from, const QString& to)> failRename;
};
void setPublishTestHooks(PublishTestHooks hooks);

}  // namespace processing::polygonclip
