#pragma once

// What the packager does with a plan: rewriting references, thinning staged stations, copying
// linked files into the project, and the portable ZIP.

#include "packager/PackagePlan.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

namespace core::archive {
struct LinePayload;
}

namespace ui::packager {

struct Result {
    QString error;
    QString backupFolder;
    QMap<QString, QString> relocations;
};

// (work done, total work, current file); false asks the operation to stop.
using ProgressCallback = std::function<bool(qint64 done, qint64 total, const QString& currentFile)>;

bool isReferenceDocument(const QString& path);
QByteArray rewriteDocument(const Document& document, const QString& stagedPath, const QMap<QString, QString>& relocations,
                           const QSet<QString>& unavailable, const QString& scratchIniPath, QString* error);
QByteArray rewriteDatasetDocument(const QByteArray& content, const QString& sourcePath, const QString& stagedPath,
                                  const QMap<QString, QString>& relocations, QString* error);

bool subsampleArchive(const QString& manifestPath, int step, QString* error);
void refreshLineStatistics(core::archive::LinePayload& payload);

bool checkPlanUnchanged(const Plan& plan, QString* error);
bool checkArchivePlanUnchanged(const ArchivePlan& plan, QString* error);
Result packageInPlace(const Plan& plan, const ProgressCallback& progress);
Result exportZip(const ArchivePlan& plan, const QString& zipFilename, const ProgressCallback& progress);
// "Cannot save ZIP: Not a regular file (a FIFO): <path>" when a FIFO, device or socket stands at
// the ZIP's name (a link there is replaced); empty otherwise. Asked before anything is staged.
QString zipTargetRefusal(const QString& zipPath);

}  // namespace ui::packager
