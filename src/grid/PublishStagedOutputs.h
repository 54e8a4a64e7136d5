#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/PublishFiles.h"

class QDir;

namespace processing::polygonclip {

// Moves the files of a staging folder into the output's folder as one publication
// (platform::publishFiles): the output's old .aux.xml and .ovr go with the old set. A target that
// exists but is not a file (a folder) stops the publication before anything moves.
// Appends the published paths to writtenFiles (may be null). Throws std::runtime_error after
// putting every earlier file back.
void publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles);

// The same for files staged anywhere on the targets' file system, each published under its own
// target path; `alsoReplaced` are further files of the old set that are removed with it.
using StagedFile = platform::StagedFile;
void publishStagedFiles(const QList<StagedFile>& files, const QStringList& alsoReplaced, QStringList* writtenFiles);

// The same for writers that report failures as values: false with the message in *message.
bool publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          QString* message);

using PublishTestHooks = platform::PublishTestHooks;
using platform::setPublishTestHooks;

}  // namespace processing::polygonclip
