#include "grid/PublishStagedOutputs.h"

#include "grid/PolygonClipRecords.h"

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
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files.append({staging.filePath(name), outputFolder.filePath(name)});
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

}  // namespace processing::polygonclip
