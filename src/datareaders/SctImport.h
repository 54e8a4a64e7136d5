#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qirdata {

// Writes the selected SCT sections as a new project archive at a destination that is new or
// empty. The archive is built beside it and moved into place only when complete, never over
// anything that appeared there meanwhile. Empty on success, else the message. Never throws.
QString importSctSections(const QStringList& sctPaths, const QString& destination,
                          const QString& coordinateReference);

// True when the folder lists no entry at all (hidden ones included); a folder that cannot be
// listed is not empty.
bool isFolderEmpty(const QString& path);

// Test seam: called with the staging folder before the archive is written, and again once it
// is complete, before the destination is checked a second time.
enum class SctImportStage { BeforeWrite, BeforeMove };
void setSctImportTestHook(std::function<void(SctImportStage, const QString& staging)> hook);

}  // namespace qirdata
