#include "grid/PublishStagedOutputs.h"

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

void publishStagedFiles(const QList<StagedFile>& files, const QStringList& alsoReplaced, QStringList* writtenFiles)
{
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
    // Staged in a folder that names its writer, so that a kill leaves nothing the next writer cannot settle.
    QString error;
    const QString staging = platform::makeStagingFolder(target.absolutePath(), QStringLiteral(".tessaron-stage-"), &error);
    if (staging.isEmpty())
        return QStringLiteral("Cannot write %1: %2").arg(nativePath, QString::fromLocal8Bit(std::strerror(errno)));
    const QString staged = QDir(staging).filePath(QStringLiteral("f"));
    const QByteArray stagedName = QFile::encodeName(staged);
    const int fd = ::open(stagedName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::rmdir(QFile::encodeName(staging).constData());
        return QStringLiteral("Cannot write %1: %2").arg(nativePath, reason);
    }
    QFile file;
    bool ok = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && file.write(bytes) == bytes.size()
              && file.flush() && ::fsync(fd) == 0;
    const QString writeError = file.errorString();
    file.close();
    QString failure;
    if (!ok)
        failure = QStringLiteral("Cannot write %1: %2").arg(nativePath, writeError);
    else
        failure = platform::publishFiles({{staged, target.absoluteFilePath()}}, {}, nullptr);
    ::unlink(stagedName.constData());
    ::rmdir(QFile::encodeName(staging).constData());
    return failure;
}

OutputSetStage::OutputSetStage(const QString& outputPath, OutputSides sides)
    : m_outputPath(QFileInfo(outputPath).absoluteFilePath()),
      m_sides(sides),
      m_dir(std::make_unique<platform::StagingFolder>(QFileInfo(m_outputPath).absolutePath(),
                                                      QStringLiteral(".tessaron-stage-")))
{
    if (!m_dir->isValid())
        m_failure = QStringLiteral("Unable to stage %1: %2")
                        .arg(QDir::toNativeSeparators(m_outputPath), m_dir->errorString());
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
    return platform::publishFiles(files, replacedSideFiles(m_outputPath, m_sides), nullptr);
}

}  // namespace processing::polygonclip
