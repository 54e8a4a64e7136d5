/*
 * Turns a list of SCT sections into one project archive and puts it in place with a single rename.
 * importSctSections checks the destination, builds the dataset in memory, writes it into a staging
 * folder and checks the destination again before the move. A failure on the way returns a message
 * and leaves the staging folder to its owner object. The test hook is shared by the whole process
 * under a mutex.
 */
#include "datareaders/SctImport.h"
#include "platform/PublishFiles.h"

#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "datareaders/SctSection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace qirdata {

namespace {

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

using TestHook = std::function<void(SctImportStage, const QString&)>;

TestHook& testHook()
{
    static TestHook hook;
    return hook;
}

void runTestHook(SctImportStage stage, const QString& staging)
{
    // The hook is copied under the lock and called after its release, so a hook may call
    // setSctImportTestHook itself without blocking on the non-recursive mutex.
    TestHook hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = testHook();
    }
    if (hook)
        hook(stage, staging);
}

// rename(2) would replace an empty folder that appeared at the destination; this never does.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallback. EEXIST for an occupied target, for example, ends
    // here, so the plain rename is not tried.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: look first (a small window remains).
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as occupied too; only ENOENT lets the
    // rename go ahead.
    if (::lstat(target.constData(), &info) == 0 || errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

}  // namespace

void setSctImportTestHook(std::function<void(SctImportStage, const QString&)> hook)
{
    QMutexLocker lock(&hookMutex());
    testHook() = std::move(hook);
}

bool isFolderEmpty(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (dir == nullptr)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Only "." and ".." are passed over; names such as ".git" or "..a" count as entries.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

QString importSctSections(const QStringList& sctPaths, const QString& destination, const QString& coordinateReference)
{
    if (sctPaths.isEmpty())
        return QStringLiteral("No SCT sections were selected.");

    const QString chooseAnother = QStringLiteral("Choose a new or empty destination folder.");
    if (destination.trimmed().isEmpty())
        return chooseAnother;
    // "out/" names the folder "out": its name labels the project.
    const QFileInfo target(QDir::cleanPath(destination));
    // Tested before exists(), which follows links and would report a dangling link as absent.
    if (target.isSymLink())
        return chooseAnother;
    const bool existed = target.exists();
    if (existed && (!target.isDir() || !isFolderEmpty(destination)))
        return chooseAnother;
    const QString absoluteTarget = target.absoluteFilePath();
    const QString parent = QFileInfo(absoluteTarget).absolutePath();
    if (!QFileInfo(parent).isDir())
        return QStringLiteral("The destination parent folder does not exist.");

    // Staging in the target's own parent keeps the final rename within one file system, which
    // rename needs.
    platform::StagingFolder staging(parent, QStringLiteral(".sct-import-"));
    if (!staging.isValid())
        return QStringLiteral("Unable to create the temporary import folder.");

    core::ProjectDataset dataset;
    dataset.timestamp = QDateTime::currentDateTimeUtc();
    dataset.mappingHash = QStringLiteral("sct-archive-v1");
    for (qsizetype i = 0; i < sctPaths.size(); ++i) {
        const QString& path = sctPaths.at(i);
        // A read error needs no test of its own, since buildSctLine hands back the section's
        // error. One bad section ends the whole import before the archive is written.
        LineLoadResult result = buildSctLine(readSctSection(path));
        if (!result.ok())
            return QStringLiteral("%1: %2").arg(path, result.error);
        core::Line& line = *result.line;
        // The 1-based position keeps ids distinct when files share a base name: two files named
        // a.sct become 1_a and 2_a. Stations carry a copy of the line id, so they must change with
        // it.
        line.id = QStringLiteral("%1_%2").arg(i + 1).arg(line.id);
        for (core::Station& station : line.stations)
            station.lineId = line.id;
        dataset.lines.append(std::move(line));
    }

    core::archive::ArchiveMetadata metadata;
    metadata.projectLabel = target.fileName().toStdString();
    metadata.coordinateReference = coordinateReference.toStdString();
    runTestHook(SctImportStage::BeforeWrite, staging.path());
    std::error_code ec;
    if (!core::archive::writeDatasetArchive(dataset, QFile::encodeName(staging.path()).toStdString(), metadata, ec))
        return QStringLiteral("Unable to write section archive: %1").arg(QString::fromStdString(ec.message()));

    runTestHook(SctImportStage::BeforeMove, staging.path());

    // An empty folder has to go first, because renameNoReplace refuses a target that exists.
    if (existed) {
        // rmdir never removes a folder that gained an entry meanwhile.
        if (!isFolderEmpty(absoluteTarget) || ::rmdir(QFile::encodeName(absoluteTarget).constData()) != 0)
            return QStringLiteral("The destination folder is no longer empty or cannot be replaced.");
    }
    // The folder becomes the project: its writer's marker stays behind.
    ::unlink(QFile::encodeName(staging.filePath(platform::kWriterMarkerName)).constData());
    if (!renameNoReplace(staging.path(), absoluteTarget))
        return QStringLiteral("Unable to move the completed archive to %1.").arg(destination);
    // The staging folder now is the project under its new name, so automatic removal must not run.
    staging.setAutoRemove(false);
    return QString();
}

}  // namespace qirdata
