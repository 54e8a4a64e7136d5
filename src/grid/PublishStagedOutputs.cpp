#include "grid/PublishStagedOutputs.h"

#include "grid/PolygonClipRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>
#include <map>
#include <memory>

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
    QList<StagedFile> files;
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files.append({staging.filePath(name), outputFolder.filePath(name)});
    QStringList alsoReplaced;
    for (const QString& side : {outputInfo.fileName() + QStringLiteral(".aux.xml"),
                                outputInfo.fileName() + QStringLiteral(".ovr")})
        alsoReplaced << outputFolder.filePath(side);
    publishStagedFiles(files, alsoReplaced, writtenFiles);
}

void publishStagedFiles(const QList<StagedFile>& files, const QStringList& alsoReplaced, QStringList* writtenFiles)
{
    QStringList targets;
    for (const StagedFile& file : files) {
        const QFileInfo target(file.target);
        if ((target.exists() || target.isSymLink()) && !target.isFile())
            throwMessage(QStringLiteral("Cannot replace existing output (possibly locked): %1")
                             .arg(QDir::toNativeSeparators(target.filePath())));
        targets << QFileInfo(file.target).absoluteFilePath();
    }
    QStringList candidates = targets;
    for (const QString& side : alsoReplaced) {
        const QString path = QFileInfo(side).absoluteFilePath();
        if (!candidates.contains(path))
            candidates << path;
    }

    // One backup folder beside each target folder, so moving aside stays a rename.
    std::map<QString, std::unique_ptr<QTemporaryDir>> backups;
    const auto backupFor = [&](const QString& path) -> QTemporaryDir* {
        const QString folder = QFileInfo(path).absolutePath();
        auto found = backups.find(folder);
        if (found != backups.end())
            return found->second.get();
        auto backup = std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral(".clip-backup-XXXXXX")));
        if ((testHooks().failBackupFolder && testHooks().failBackupFolder()) || !backup->isValid())
            throwMessage(QStringLiteral("Cannot create output backup directory."));
        return backups.emplace(folder, std::move(backup)).first->second.get();
    };
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            backupFor(path);
    }

    QList<std::pair<QString, QString>> movedAside;  // original, kept
    QStringList published;
    QString failure;
    for (const QString& existing : candidates) {
        if (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink())
            continue;
        const QString aside = QDir(backupFor(existing)->path()).filePath(QFileInfo(existing).fileName());
        if (!moveFile(existing, aside)) {
            failure = QStringLiteral("Cannot replace existing output (possibly locked): %1")
                          .arg(QDir::toNativeSeparators(existing));
            break;
        }
        movedAside.append({existing, aside});
    }
    if (failure.isEmpty()) {
        for (const StagedFile& file : files) {
            if (!moveFile(file.staged, file.target)) {
                failure = QStringLiteral("Cannot publish %1.").arg(QDir::toNativeSeparators(file.target));
                break;
            }
            published << file.target;
        }
    }
    if (failure.isEmpty()) {
        if (writtenFiles) {
            for (const QString& target : targets)
                writtenFiles->append(target);
        }
        return;  // the backup folders go with the replaced files
    }

    for (const QString& path : published) {
        if (!QFile::remove(path))
            failure += QStringLiteral("\nCannot remove incomplete output %1.").arg(QDir::toNativeSeparators(path));
    }
    for (const auto& [original, aside] : movedAside) {
        if (!moveFile(aside, original)) {
            backups[QFileInfo(original).absolutePath()]->setAutoRemove(false);
            failure += QStringLiteral("\nPrevious output retained at %1.").arg(QDir::toNativeSeparators(aside));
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
