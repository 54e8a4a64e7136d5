// The portable ZIP: ready files staged in a private folder beside the ZIP, settings and dataset
// headers rewritten there, the ZIP built with GDAL's writer and published in one commit.
#include "packager/PackageOperations.h"

#include "packager/DatasetDependencies.h"
#include "packager/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>

namespace ui::packager {

namespace {

const QString kZipCancelled = QStringLiteral("ZIP export cancelled. The project is unchanged.");

bool escapes(const QString& relative)
{
    return relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative);
}

QString gdalMessage()
{
    return QString::fromUtf8(CPLGetLastErrorMsg());
}

// Closes the ZIP handle on every way out.
struct ZipHandle {
    void* handle = nullptr;
    bool fileOpen = false;
    ~ZipHandle()
    {
        if (fileOpen)
            CPLCloseFileInZip(handle);
        if (handle)
            CPLCloseZip(handle);
    }
};

}  // namespace

Result exportZip(const ArchivePlan& archive, const QString& zipFilename, const ProgressCallback& progress)
{
    Result result;
    QString& error = result.error;
    const Plan& plan = archive.plan;
    if (archive.subsample < 1 || archive.subsample > 100) {
        error = QStringLiteral("Sub-sample must be between 1 and 100.");
        return result;
    }
    if (!plan.errors.isEmpty()) {
        error = plan.errors.join(QLatin1Char('\n'));
        return result;
    }
    const QString zipPath = canonicalPath(zipFilename.trimmed(), plan.projectFolder);
    const QFileInfo zipInfo(zipPath);
    if (zipFilename.trimmed().isEmpty() || zipInfo.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0
        || !QFileInfo(zipInfo.absolutePath()).isDir()) {
        error = QStringLiteral("Choose a ZIP filename in an existing folder.");
        return result;
    }
    for (const Entry& entry : plan.entries) {
        if (pathKey(entry.path).compare(pathKey(zipPath), Qt::CaseInsensitive) == 0) {
            error = QStringLiteral("The ZIP output cannot replace a project input file.");
            return result;
        }
    }
    QTemporaryDir staging(QDir(zipInfo.absolutePath()).filePath(QStringLiteral(".packager-XXXXXX")));
    QTemporaryDir zipFolder(QDir(zipInfo.absolutePath()).filePath(QStringLiteral(".packager-zip-XXXXXX")));
    if (!staging.isValid() || !zipFolder.isValid()) {
        error = QStringLiteral("Cannot create archive staging folders: %1 %2").arg(staging.errorString(), zipFolder.errorString());
        return result;
    }
    if (!checkArchivePlanUnchanged(archive, &error))
        return result;

    const qint64 total = 3 * plan.bytesToCopy;
    qint64 done = 0;
    const auto report = [&](const QString& file) {
        if (progress && !progress(done, total, file)) {
            error = kZipCancelled;
            return false;
        }
        return true;
    };

    const QDir root(plan.projectFolder);
    QHash<QString, QString> namesTaken;  // case-folded ZIP name -> name
    QList<int> readyIndices;
    QHash<int, QString> zipNames;
    const QString stagedRoot = staging.filePath(QStringLiteral("project"));
    for (int i = 0; i < plan.entries.size(); ++i) {
        const Entry& entry = plan.entries[i];
        if (!entry.ready)
            continue;
        const QString name = root.relativeFilePath(entry.destination);
        if (escapes(name)) {
            error = QStringLiteral("Archive destination escapes the project: %1").arg(entry.destination);
            return result;
        }
        // The ZIP may be unpacked where names differ only in case.
        const QString folded = name.toCaseFolded();
        if (namesTaken.contains(folded)) {
            error = QStringLiteral("Conflicting archive destination: %1").arg(name);
            return result;
        }
        namesTaken.insert(folded, name);
        readyIndices << i;
        zipNames.insert(i, name);
        result.relocations.insert(pathKey(entry.path), stagedRoot + QLatin1Char('/') + name);
    }

    for (int i : readyIndices) {
        const Entry& entry = plan.entries[i];
        const QString staged = result.relocations.value(pathKey(entry.path));
        if (!QDir().mkpath(QFileInfo(staged).absolutePath())) {
            error = QStringLiteral("Cannot create archive folder for %1").arg(staged);
            return result;
        }
        QFile source(entry.path);
        QFile copy(staged);
        const bool sourceOpen = source.open(QIODevice::ReadOnly);
        const bool copyOpen = copy.open(QIODevice::WriteOnly);
        if (!sourceOpen || !copyOpen) {
            error = QStringLiteral("Cannot stage %1: %2 %3").arg(entry.path, source.errorString(), copy.errorString());
            return result;
        }
        if (!report(entry.path))
            return result;
        const CopyOutcome outcome = copyInChunks(source, copy, {}, [&](qint64 chunk) {
            done += chunk;
            return report(entry.path);
        });
        if (outcome == CopyOutcome::Stopped)
            return result;
        if (outcome == CopyOutcome::Failed) {
            error = QStringLiteral("Cannot stage %1: %2 %3").arg(entry.path, source.errorString(), copy.errorString());
            return result;
        }
        if (!copy.flush()) {
            error = QStringLiteral("Cannot flush %1: %2").arg(staged, copy.errorString());
            return result;
        }
    }

    if (archive.subsample > 1) {
        for (int i : readyIndices) {
            if (QFileInfo(plan.entries[i].path).fileName().compare(QLatin1String("project.archive"), Qt::CaseInsensitive) != 0)
                continue;
            if (!subsampleArchive(result.relocations.value(pathKey(plan.entries[i].path)), archive.subsample, &error))
                return result;
        }
    }

    QSet<QString> unavailable;
    for (const Group& group : plan.groups)
        if (!group.notes.isEmpty())
            unavailable.insert(pathKey(group.path));
    const QString scratch = staging.filePath(QStringLiteral("updated.ini"));
    for (const Document& document : plan.documents) {
        const QString staged = result.relocations.value(pathKey(document.path));
        if (staged.isEmpty()) {
            error = QStringLiteral("Settings are outside the archive inventory: %1").arg(document.path);
            return result;
        }
        const QByteArray bytes = rewriteDocument(document, staged, result.relocations, unavailable, scratch, &error);
        if (!error.isEmpty() || !writeWholeFile(staged, bytes, &error))
            return result;
    }
    for (int i : readyIndices) {
        const Entry& entry = plan.entries[i];
        if (!isReferenceDocument(entry.path))
            continue;
        QByteArray content;
        if (!readWholeFile(entry.path, content, &error))
            return result;
        const QString staged = result.relocations.value(pathKey(entry.path));
        const QByteArray bytes = rewriteDatasetDocument(content, entry.path, staged, result.relocations, &error);
        if (!error.isEmpty() || !writeWholeFile(staged, bytes, &error))
            return result;
    }
    if (!checkArchivePlanUnchanged(archive, &error) || !report(QString()))
        return result;

    for (const Group& group : plan.groups) {
        if (!group.notes.isEmpty() || !isDatasetFile(group.path))
            continue;
        const QString staged = result.relocations.value(pathKey(group.path));
        if (staged.isEmpty())
            continue;
        QString problem;
        datasetDependencies(staged, &problem);
        if (!problem.isEmpty()) {
            error = QStringLiteral("Archived dataset validation failed:\n%1").arg(problem);
            return result;
        }
    }

    const QString builtZip = zipFolder.filePath(QStringLiteral("project.zip"));
    {
        ZipHandle zip;
        zip.handle = CPLCreateZip(builtZip.toUtf8().constData(), nullptr);
        if (!zip.handle) {
            error = QStringLiteral("Cannot create ZIP: %1").arg(gdalMessage());
            return result;
        }
        for (const QString& folder : archive.folders) {
            const QString relative = root.relativeFilePath(folder);
            if (relative == QLatin1String("."))
                continue;
            if (escapes(relative)) {
                error = QStringLiteral("Archive folder escapes the project: %1").arg(folder);
                return result;
            }
            if (!report(folder))
                return result;
            if (CPLCreateFileInZip(zip.handle, (relative + QLatin1Char('/')).toUtf8().constData(), nullptr) != CE_None
                || CPLCloseFileInZip(zip.handle) != CE_None) {
                error = QStringLiteral("Cannot add ZIP folder %1: %2").arg(relative, gdalMessage());
                return result;
            }
        }
        for (int i : readyIndices) {
            const QString& name = zipNames[i];
            const QString staged = result.relocations.value(pathKey(plan.entries[i].path));
            QFile file(staged);
            if (!file.open(QIODevice::ReadOnly)) {
                error = QStringLiteral("Cannot read staged file %1: %2").arg(staged, file.errorString());
                return result;
            }
            if (CPLCreateFileInZip(zip.handle, name.toUtf8().constData(), nullptr) != CE_None) {
                error = QStringLiteral("Cannot add %1 to ZIP: %2").arg(name, gdalMessage());
                return result;
            }
            zip.fileOpen = true;
            while (!file.atEnd()) {
                const QByteArray chunk = file.read(kCopyChunkBytes);
                if (file.error() != QFileDevice::NoError
                    || CPLWriteFileInZip(zip.handle, chunk.constData(), int(chunk.size())) != CE_None) {
                    error = QStringLiteral("Cannot write ZIP entry %1: %2").arg(name, gdalMessage());
                    return result;
                }
                done += chunk.size();
                if (!report(plan.entries[i].path))
                    return result;
            }
            zip.fileOpen = false;
            if (CPLCloseFileInZip(zip.handle) != CE_None) {
                error = QStringLiteral("Cannot finish ZIP entry: %1").arg(name);
                return result;
            }
        }
        void* handle = zip.handle;
        zip.handle = nullptr;
        if (CPLCloseZip(handle) != CE_None) {
            error = QStringLiteral("Cannot finish ZIP: %1").arg(gdalMessage());
            return result;
        }
    }
    if (!checkArchivePlanUnchanged(archive, &error))
        return result;

    QFile built(builtZip);
    QSaveFile target(zipPath);
    const bool builtOpen = built.open(QIODevice::ReadOnly);
    const bool targetOpen = target.open(QIODevice::WriteOnly);
    if (!builtOpen || !targetOpen) {
        error = QStringLiteral("Cannot publish ZIP: %1 %2").arg(built.errorString(), target.errorString());
        return result;
    }
    const CopyOutcome published = copyInChunks(built, target, {}, [&](qint64 chunk) {
        done += chunk;
        return report(zipPath);
    });
    if (published == CopyOutcome::Stopped)
        return result;
    if (published == CopyOutcome::Failed) {
        error = QStringLiteral("Cannot publish ZIP: %1 %2").arg(built.errorString(), target.errorString());
        return result;
    }
    if (!report(zipPath))
        return result;
    if (!target.commit()) {
        error = QStringLiteral("Cannot save ZIP: %1").arg(target.errorString());
        return result;
    }
    result.relocations.clear();
    return result;
}

}  // namespace ui::packager
