#include "grid/PublishStagedOutputs.h"

#include "grid/PolygonClipRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>

namespace processing::polygonclip {

namespace {
PublishTestHooks& testHooks()
{
    static PublishTestHooks hooks;
    return hooks;
}

bool moveFile(const QString& from, const QString& to)
{
    if (testHooks().failRename && testHooks().failRename(from, to))
        return false;
    return QFile::rename(from, to);
}
}  // namespace

void setPublishTestHooks(PublishTestHooks hooks)
{
    testHooks() = std::move(hooks);
}

void publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles)
{
    const QFileInfo outputInfo(outputPath);
    const QDir outputFolder(outputInfo.absolutePath());
    const QStringList staged = staging.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : staged) {
        const QFileInfo target(outputFolder.filePath(name));
        if ((target.exists() || target.isSymLink()) && !target.isFile())
            throwMessage(QStringLiteral("Cannot replace existing output (possibly locked): %1")
                             .arg(QDir::toNativeSeparators(target.filePath())));
    }
    QTemporaryDir backup(outputFolder.filePath(QStringLiteral(".clip-backup-XXXXXX")));
    if ((testHooks().failBackupFolder && testHooks().failBackupFolder()) || !backup.isValid())
        throwMessage(QStringLiteral("Cannot create output backup directory."));
    const QDir backupFolder(backup.path());

    QStringList candidates = staged;
    for (const QString& side : {outputInfo.fileName() + QStringLiteral(".aux.xml"),
                                outputInfo.fileName() + QStringLiteral(".ovr")}) {
        if (!staged.contains(side))
            candidates << side;
    }

    QStringList movedAside;
    QStringList published;
    QString failure;
    for (const QString& name : candidates) {
        const QString existing = outputFolder.filePath(name);
        if (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink())
            continue;
        if (!moveFile(existing, backupFolder.filePath(name))) {
            failure = QStringLiteral("Cannot replace existing output (possibly locked): %1")
                          .arg(QDir::toNativeSeparators(existing));
            break;
        }
        movedAside << name;
    }
    if (failure.isEmpty()) {
        for (const QString& name : staged) {
            const QString destination = outputFolder.filePath(name);
            if (!moveFile(staging.filePath(name), destination)) {
                failure = QStringLiteral("Cannot publish %1.").arg(QDir::toNativeSeparators(destination));
                break;
            }
            published << name;
        }
    }
    if (failure.isEmpty()) {
        for (const QString& name : staged) {
            if (writtenFiles)
                writtenFiles->append(outputFolder.filePath(name));
        }
        return;  // the backup folder goes with the replaced files
    }

    for (const QString& name : published) {
        const QString path = outputFolder.filePath(name);
        if (!QFile::remove(path))
            failure += QStringLiteral("\nCannot remove incomplete output %1.").arg(QDir::toNativeSeparators(path));
    }
    for (const QString& name : movedAside) {
        const QString kept = backupFolder.filePath(name);
        if (!moveFile(kept, outputFolder.filePath(name))) {
            backup.setAutoRemove(false);
            failure += QStringLiteral("\nPrevious output retained at %1.").arg(QDir::toNativeSeparators(kept));
        }
    }
    throwMessage(failure);
}

bool publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          QString* message)
{
    try {
        publishStagedOutputs(staging, outputPath, writtenFiles);
    } catch (const std::exception& failure) {
        if (message)
            *message = QString::fromStdString(failure.what());
        return false;
    }
    return true;
}

}  // namespace processing::polygonclip
