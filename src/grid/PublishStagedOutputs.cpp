#include "grid/PublishStagedOutputs.h"

#include "grid/ErsPamReference.h"
#include "grid/PolygonClipRecords.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace processing::polygonclip {

namespace {

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isRealFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every staged ER Mapper header also carries its reference in its PAM side file, which goes out
// in the same set: a GDAL without our coordinate dictionary reads the EPSG code from it. A side
// file at the target belongs to the earlier grid only when that grid's header is there too.
QString addErsReferences(QList<StagedFile>* files)
{
    const qsizetype count = files->size();
    for (qsizetype i = 0; i < count; ++i) {
        const StagedFile file = files->at(i);
        if (!file.staged.endsWith(QLatin1String(".ers"), Qt::CaseInsensitive) || !isRegularFile(file.staged))
            continue;
        bool created = false;
        if (const QString failure = grid::writeErsPamReference(file.staged, &created); !failure.isEmpty())
            return failure;
        if (!created)
            continue;
        const QString target = file.target + QStringLiteral(".aux.xml");
        struct stat st {};
        const bool taken = ::lstat(QFile::encodeName(target).constData(), &st) == 0;
        if (taken && !isRegularFile(file.target)) {
            QFile::remove(file.staged + QStringLiteral(".aux.xml"));
            return QStringLiteral("%1 already exists and is not part of an earlier grid of that name.")
                .arg(QDir::toNativeSeparators(target));
        }
        files->append({file.staged + QStringLiteral(".aux.xml"), target});
    }
    return {};
}

}  // namespace

QStringList replacedSideFiles(const QString& outputPath, OutputSides sides)
{
    if (sides == OutputSides::None)
        return {};
    const QFileInfo output(outputPath);
    if (!isRegularFile(output.absoluteFilePath()))
        return {};
    QStringList names{output.fileName() + QStringLiteral(".aux.xml"), output.fileName() + QStringLiteral(".ovr")};
    if (sides == OutputSides::Grid && !output.completeBaseName().isEmpty())
        names << output.completeBaseName() + QStringLiteral(".hst");
    QStringList replaced;
    for (const QString& name : names) {
        const QString path = output.absoluteDir().filePath(name);
        if (isRegularFile(path))
            replaced << path;
    }
    return replaced;
}

void publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles, OutputSides sides)
{
    const QFileInfo outputInfo(outputPath);
    const QDir outputFolder(outputInfo.absolutePath());
    QList<StagedFile> files;
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name != platform::kWriterMarkerName)
            files.append({staging.filePath(name), outputFolder.filePath(name)});
    }
    publishStagedFiles(files, replacedSideFiles(outputPath, sides), writtenFiles);
}

void publishStagedFiles(const QList<StagedFile>& staged, const QStringList& alsoReplaced, QStringList* writtenFiles)
{
    QList<StagedFile> files = staged;
    if (const QString refused = addErsReferences(&files); !refused.isEmpty())
        throwMessage(refused);
    const QString failure = platform::publishFiles(files, alsoReplaced, writtenFiles);
    if (!failure.isEmpty())
        throwMessage(failure);
}

bool publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          QString* message, OutputSides sides)
{
    try {
        publishStagedOutputs(staging, outputPath, writtenFiles, sides);
    } catch (const std::exception& failure) {
        if (message)
            *message = QString::fromStdString(failure.what());
        return false;
    }
    return true;
}

QString publishFileBytes(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    const QString nativePath = QDir::toNativeSeparators(target.absoluteFilePath());
    QByteArray pattern = QFile::encodeName(
        target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".part-XXXXXX")));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return QStringLiteral("Cannot write %1: %2").arg(nativePath, QString::fromLocal8Bit(std::strerror(errno)));
    // mkstemp makes the file for its owner only; the published file has the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QFile staged;
    bool ok = staged.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && staged.write(bytes) == bytes.size()
              && staged.flush() && ::fchmod(fd, 0666 & ~mask) == 0 && ::fsync(fd) == 0;
    const QString writeError = staged.errorString();
    staged.close();
    if (!ok) {
        ::unlink(pattern.constData());
        return QStringLiteral("Cannot write %1: %2").arg(nativePath, writeError);
    }
    const QString failure = platform::publishFiles({{QFile::decodeName(pattern), target.absoluteFilePath()}}, {}, nullptr);
    if (!failure.isEmpty())
        ::unlink(pattern.constData());
    return failure;
}

OutputSetStage::OutputSetStage(const QString& outputPath, OutputSides sides)
    : m_outputPath(QFileInfo(outputPath).absoluteFilePath()),
      m_sides(sides),
      m_dir(std::make_unique<QTemporaryDir>(QFileInfo(m_outputPath).absolutePath()
                                            + QStringLiteral("/.tessaron-stage-XXXXXX")))
{
    QString markError;
    if (!m_dir->isValid())
        m_failure = QStringLiteral("Unable to stage %1: %2")
                        .arg(QDir::toNativeSeparators(m_outputPath), m_dir->errorString());
    else if (!platform::markStagingFolder(m_dir->path(), &markError))
        m_failure = QStringLiteral("Unable to stage %1: %2").arg(QDir::toNativeSeparators(m_outputPath), markError);
}

QString OutputSetStage::stagedOutput() const
{
    return m_dir->filePath(QFileInfo(m_outputPath).fileName());
}

QString OutputSetStage::stagedCompanion(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    qsizetype index = m_companionFolders.indexOf(folder);
    if (index < 0) {
        // A folder that is a link would put the files wherever it points.
        if (!isRealFolder(folder)) {
            m_failure = QStringLiteral("%1 is not a folder of its own (a link?); nothing is written through it.")
                            .arg(QDir::toNativeSeparators(folder));
            return {};
        }
        index = m_companionFolders.size();
        m_companionFolders << folder;
        QDir(m_dir->path()).mkdir(QStringLiteral("c%1").arg(index));
    }
    const QString staged = m_dir->filePath(QStringLiteral("c%1/%2").arg(index).arg(info.fileName()));
    m_companions.append({staged, info.absoluteFilePath()});
    return staged;
}

QString OutputSetStage::publish(QStringList* warnings)
{
    if (!m_failure.isEmpty())
        return m_failure;
    const QDir staging(m_dir->path());
    const QDir outputFolder(QFileInfo(m_outputPath).absolutePath());
    QList<StagedFile> files;
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name != platform::kWriterMarkerName)
            files.append({staging.filePath(name), outputFolder.filePath(name)});
    }
    for (const StagedFile& companion : std::as_const(m_companions)) {
        if (!QFileInfo(companion.staged).isFile())
            continue;
        if (isRealFolder(companion.target)) {
            warnings->append(QStringLiteral("%1: %2 is a folder")
                                 .arg(QFileInfo(companion.target).fileName(), QDir::toNativeSeparators(companion.target)));
            continue;
        }
        files.append(companion);
    }
    if (const QString refused = addErsReferences(&files); !refused.isEmpty())
        return refused;
    return platform::publishFiles(files, replacedSideFiles(m_outputPath, m_sides), nullptr);
}

}  // namespace processing::polygonclip
