// Copy linked files into the project and point its references at the copies.
#include "packager/PackageOperations.h"

#include "packager/DatasetDependencies.h"
#include "packager/FileCopy.h"
#include "platform/PublishFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include "platform/SafeWrite.h"
#include <QTemporaryDir>
#include <QUuid>

#include <map>
#include <memory>

namespace ui::packager {

namespace {

const QString kCancelled = QStringLiteral("Packaging cancelled. Project references are unchanged.");

// Compares size and modification time, not content, so a check costs no read of a large file. A
// path that is gone or has become a folder counts as changed.
bool unchanged(const Entry& entry, const QFileInfo& info)
{
    return info.isFile() && info.size() == entry.size
        && info.fileTime(QFileDevice::FileModificationTime) == entry.modified;
}

bool checkEntries(const Plan& plan, QString* error)
{
    for (const Entry& entry : plan.entries) {
        if (!entry.ready)
            continue;
        // Asked before size and time, because SQLite in WAL mode can hold new rows in the -wal
        // file while the main file looks untouched.
        if (!checkGeoPackageClosed(entry.path, error))
            return false;
        if (!unchanged(entry, QFileInfo(entry.path))) {
            if (error)
                *error = QStringLiteral("File changed since preview: %1").arg(entry.path);
            return false;
        }
    }
    return true;
}

// The documents as read now equal those of the preview; otherwise the message with the path.
bool documentsUnchanged(const Plan& plan, const QString& changedText, QString* error)
{
    // Compared byte by byte, since the rewrites are built from the previewed bytes. error is
    // written without a null test here, so callers must pass a real string.
    for (const Document& document : plan.documents) {
        QByteArray now;
        if (!readWholeFile(document.path, now, error))
            return false;
        if (now != document.bytes) {
            *error = changedText.arg(document.path);
            return false;
        }
    }
    return true;
}

}  // namespace

bool checkPlanUnchanged(const Plan& plan, QString* error)
{
    return checkEntries(plan, error);
}

bool checkArchivePlanUnchanged(const ArchivePlan& plan, QString* error)
{
    if (!checkEntries(plan.plan, error))
        return false;
    // A local string takes the message because the caller's error may be null.
    QString problem;
    if (!documentsUnchanged(plan.plan, QStringLiteral("Settings changed since preview: %1"), &problem)) {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

namespace {

// What the preview showed must still hold before anything is staged.
bool checkPlanReady(const Plan& plan, QString& error)
{
    if (!plan.errors.isEmpty()) {
        error = plan.errors.join(QLatin1Char('\n'));
        return false;
    }
    // A plan with nothing to copy still runs when some groups are unavailable, as their references
    // are then removed.
    if (plan.filesToCopy == 0 && plan.unavailableGroups == 0) {
        error = QStringLiteral("No files to copy or references to remove.");
        return false;
    }
    // The package folder arrives by a rename onto this path, so nothing may stand there.
    if (QFileInfo::exists(plan.destination)) {
        error = QStringLiteral("Destination already exists: %1").arg(plan.destination);
        return false;
    }
    if (!documentsUnchanged(plan, QStringLiteral("Settings changed since preview. Reopen Packager: %1"), &error))
        return false;
    return checkPlanUnchanged(plan, &error);
}

// Mirrors the destination tree inside the payload: with destination /p/pkg, an entry bound for
// /p/pkg/dem/a.tif is staged at payload/dem/a.tif. Renaming payload to the destination then puts
// each file in its planned place.
QString stagedPathOf(const QString& payload, const QDir& destinationDir, const Entry& entry)
{
    return QDir(payload).filePath(destinationDir.relativeFilePath(entry.destination));
}

bool copyExternalFiles(const Plan& plan, const QString& payload, const QDir& destinationDir,
                       const ProgressCallback& progress, QString& error)
{
    // Runs on across all entries, so progress is measured against the whole plan: after a first
    // file of 3000 bytes, the second one starts at 3000.
    qint64 copied = 0;
    for (const Entry& entry : plan.entries) {
        // Entries that are not external stay where they are; at most their text is rewritten
        // later.
        if (!entry.external || !entry.ready)
            continue;
        const QString staged = stagedPathOf(payload, destinationDir, entry);
        if (!QDir().mkpath(QFileInfo(staged).absolutePath())) {
            error = QStringLiteral("Cannot create folder for %1").arg(staged);
            return false;
        }
        QFile source(entry.path);
        platform::SafeFile target(staged);
        const bool sourceOpen = source.open(QIODevice::ReadOnly);
        const bool targetOpen = target.open(QIODevice::WriteOnly);
        if (!sourceOpen || !targetOpen) {
            error = QStringLiteral("Cannot copy %1: %2 %3").arg(entry.path, source.errorString(), target.errorString());
            return false;
        }
        // Checked again with the source open, because earlier entries may have taken long to copy
        // since the plan was checked.
        if (source.size() != entry.size
            || QFileInfo(entry.path).fileTime(QFileDevice::FileModificationTime) != entry.modified) {
            error = QStringLiteral("File changed since preview: %1").arg(entry.path);
            return false;
        }
        // Progress is reported before each chunk with the bytes done so far, and a false answer
        // cancels. An empty file has no chunks and so makes no call.
        const CopyOutcome outcome = copyInChunks(
            source, target, [&] { return !progress || progress(copied, plan.bytesToCopy, entry.path); },
            [&](qint64 chunk) {
                copied += chunk;
                return true;
            });
        if (outcome == CopyOutcome::Stopped) {
            error = kCancelled;
            return false;
        }
        if (outcome == CopyOutcome::Failed) {
            error = QStringLiteral("Copy failed for %1: %2 %3").arg(entry.path, source.errorString(), target.errorString());
            return false;
        }
        // A source written to during the copy could leave a mix of old and new bytes, so this test
        // comes before the commit.
        if (!unchanged(entry, QFileInfo(entry.path))) {
            error = QStringLiteral("File changed during copying: %1").arg(entry.path);
            return false;
        }
        if (!target.commit()) {
            error = QStringLiteral("Cannot finish copying %1: %2").arg(entry.path, target.errorString());
            return false;
        }
    }
    return true;
}

// The documents whose references change, with their new bytes; copied dataset documents are
// rewritten in the staged package instead.
bool collectRewrites(const Plan& plan, const QMap<QString, QString>& relocations, const QString& scratch,
                     const QString& payload, const QDir& destinationDir, QList<QPair<QString, QByteArray>>& pending,
                     QString& error)
{
    // Keyed by pathKey, like the relocations, so that both are looked up by the same form of path.
    QSet<QString> removed;
    for (const Group& group : plan.groups)
        if (!group.notes.isEmpty())
            removed.insert(pathKey(group.path));

    for (const Document& document : plan.documents) {
        // Failure is told by a non-empty error, not by the returned bytes, so error must be empty
        // on entry.
        const QByteArray bytes = rewriteDocument(document, document.path, relocations, removed, scratch, &error);
        if (!error.isEmpty())
            return false;
        // Documents that come out the same are left out, so they are neither backed up nor
        // replaced.
        if (bytes != document.bytes)
            pending.append({document.path, bytes});
    }
    // Needs the payload already filled, as copied documents are overwritten there.
    for (const Entry& entry : plan.entries) {
        if (!entry.ready || !isReferenceDocument(entry.path))
            continue;
        QByteArray original;
        if (!readWholeFile(entry.path, original, &error))
            return false;
        const QByteArray bytes = rewriteDatasetDocument(original, entry.path, entry.destination, relocations, &error);
        if (!error.isEmpty())
            return false;
        // A copied document changes only in the package and its source outside keeps its text. One
        // that stays in place joins pending, and so gets a backup and is published with the
        // settings.
        if (entry.external) {
            if (!writeWholeFile(stagedPathOf(payload, destinationDir, entry), bytes, &error))
                return false;
        } else if (bytes != original) {
            pending.append({entry.path, bytes});
        }
    }
    return true;
}

// Saves the present bytes of each pending document before any is replaced. The folder name joins
// the UTC time to the millisecond with eight random hex digits, so two runs do not share a folder.
bool writeBackups(const Plan& plan, const QList<QPair<QString, QByteArray>>& pending, Result& result)
{
    QString& error = result.error;
    const QString backupName = QStringLiteral("packager-backup-%1-%2")
                                   .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")),
                                        QUuid::createUuid().toString(QUuid::Id128).left(8));
    result.backupFolder = QDir(plan.projectFolder).filePath(backupName);
    if (!QDir().mkpath(result.backupFolder)) {
        error = QStringLiteral("Cannot create backup folder: %1").arg(result.backupFolder);
        return false;
    }
    QJsonArray manifest;
    for (int j = 0; j < pending.size(); ++j) {
        QByteArray current;
        if (!readWholeFile(pending[j].first, current, &error))
            return false;
        // The number keeps equal file names from different folders apart: two files called a.vrt
        // become 1-a.vrt and 2-a.vrt.
        const QString name = QStringLiteral("%1-%2").arg(j + 1).arg(QFileInfo(pending[j].first).fileName());
        if (!writeWholeFile(QDir(result.backupFolder).filePath(name), current, &error))
            return false;
        QJsonObject item;
        item.insert(QStringLiteral("original"), pending[j].first);
        item.insert(QStringLiteral("backup"), name);
        manifest.append(item);
    }
    // Written last, so a manifest lists only backups that were written. It pairs each backup name
    // with the full path it came from.
    return writeWholeFile(QDir(result.backupFolder).filePath(QStringLiteral("manifest.json")),
                          QJsonDocument(manifest).toJson(QJsonDocument::Indented), &error);
}

bool publishPackageFolder(const Plan& plan, const QString& payload, QString& error)
{
    // Only the parent is created, since the rename itself brings the destination into being. The
    // package thus appears in one step and not file by file.
    if (!QDir().mkpath(QFileInfo(plan.destination).absolutePath()) || !QDir().rename(payload, plan.destination)) {
        error = QStringLiteral("Cannot publish package folder: %1").arg(plan.destination);
        return false;
    }
    // Datasets are opened again at their final place because rewritten references lead there, not
    // into the staging folder. Only the problem text matters and the file list is dropped. On
    // failure the folder stays, and the message says where.
    for (const Entry& entry : plan.entries) {
        if (!entry.external || !entry.ready || !isDatasetFile(entry.path))
            continue;
        QString problem;
        datasetDependencies(entry.destination, &problem);
        if (!problem.isEmpty()) {
            error = QStringLiteral("Copied dataset validation failed. Settings are unchanged.\n%1\nCopied files retained at: %2")
                        .arg(problem, plan.destination);
            return false;
        }
    }
    return true;
}

// The rewritten documents are staged beside them and published together, so a failure or a
// kill leaves them all old or all new.
void publishRewrites(const Plan& plan, const QList<QPair<QString, QByteArray>>& pending, Result& result)
{
    QString& error = result.error;
    // One staging folder for each directory that holds a pending document. The map owns them until
    // this function returns, so the staged files outlast the publishFiles call below.
    std::map<QString, std::unique_ptr<platform::StagingFolder>> stagingFolders;
    QList<platform::StagedFile> staged;
    const QString kept = QStringLiteral("\nBackups: %1\nCopied files retained at: %2").arg(result.backupFolder, plan.destination);
    for (int k = 0; k < pending.size(); ++k) {
        const QFileInfo target(pending[k].first);
        auto& folder = stagingFolders[target.absolutePath()];
        if (!folder)
            folder = std::make_unique<platform::StagingFolder>(target.absolutePath(), QStringLiteral(".packager-"));
        // Named by index, so documents sharing a staging folder cannot collide.
        const QString stagedPath = QDir(folder->path()).filePath(QString::number(k));
        if (!folder->isValid() || !stageWholeFile(pending[k].first, stagedPath, pending[k].second, &error)) {
            // With an invalid folder stageWholeFile is not run and error is still empty, so the
            // folder's own message is used.
            if (error.isEmpty())
                error = QStringLiteral("%1: %2").arg(pending[k].first, folder->errorString());
            error += kept;
            return;
        }
        staged.append({stagedPath, target.absoluteFilePath()});
    }
    // An empty string means success. Any other text is extended with the places of the backups and
    // the copied files.
    const QString publishFailure = platform::publishFiles(staged, {}, nullptr);
    if (!publishFailure.isEmpty())
        error = publishFailure + kept;
}

}  // namespace

// Runs in stages, each returning early with result.error set; an empty error means success. Files
// are copied and rewritten in a staging folder first, then the plan is checked again, backups are
// written, the package folder is renamed into place, and last the project's documents are
// replaced. That order matters: a failure before the last stage leaves the project's references as
// they were, and the references never change before the files they point to exist.
Result packageInPlace(const Plan& plan, const ProgressCallback& progress)
{
    Result result;
    QString& error = result.error;
    if (!checkPlanReady(plan, error))
        return result;

    // Made inside the project folder, so that for a destination on the same file system the
    // payload can be moved by a rename.
    platform::StagingFolder staging(plan.projectFolder, QStringLiteral(".packager-"));
    if (!staging.isValid()) {
        error = staging.errorString();
        return result;
    }
    const QString payload = staging.filePath(QStringLiteral("payload"));
    if (!platform::makeStagingSubfolder(staging.path(), QStringLiteral("payload"))) {
        error = QStringLiteral("Cannot create package staging folder.");
        return result;
    }
    // Holds every ready entry, external or not, and must be full before collectRewrites, since one
    // document may refer to any of them.
    for (const Entry& entry : plan.entries)
        if (entry.ready)
            result.relocations.insert(pathKey(entry.path), entry.destination);

    const QDir destinationDir(plan.destination);
    if (!copyExternalFiles(plan, payload, destinationDir, progress, error))
        return result;

    QList<QPair<QString, QByteArray>> pending;
    const QString scratch = staging.filePath(QStringLiteral("updated.ini"));
    if (!collectRewrites(plan, result.relocations, scratch, payload, destinationDir, pending, error))
        return result;
    // The last chance to cancel, reported as complete with an empty path. It also runs when there
    // was nothing to copy.
    if (progress && !progress(plan.bytesToCopy, plan.bytesToCopy, QString())) {
        error = kCancelled;
        return result;
    }
    // From here on the run is not cancelled.
    if (!checkPlanUnchanged(plan, &error))
        return result;
    // An edit saved during the copy would be overwritten by rewrites made from the older bytes, so
    // the run stops here instead.
    if (!documentsUnchanged(plan, QStringLiteral("Settings changed while copying. Reopen Packager: %1"), &error))
        return result;

    // The backups come first: if they fail, the package folder is not published and no document is
    // touched.
    if (!writeBackups(plan, pending, result) || !publishPackageFolder(plan, payload, error))
        return result;
    publishRewrites(plan, pending, result);
    return result;
}

}  // namespace ui::packager
