#include "grid/PublishStagedOutputs.h"

#include "grid/ErsPamReference.h"
#include "grid/GridFileSets.h"
#include "grid/PolygonClipRecords.h"
#include "platform/PublishFiles.h"
#include "platform/SafeWrite.h"
#include "platform/WriterIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>
#include <climits>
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

// Why a companion folder may not receive this user's files, else empty. It is trusted as much as
// the output folder: whoever's it is (a colleague's in a group share), this account must be able
// to write there, and no account outside its group may replace what is published there unless a
// sticky bit keeps each to its own names. A refusal says what would make it work, never to remove
// anyone's files.
QString companionFolderRefusal(const QString& folder)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(folder);
    const QString shown = QDir::toNativeSeparators(folder);
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder of its own (a link?); nothing is written through it.").arg(shown);
    const bool own = st.st_uid == ::geteuid();
    if (::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return QStringLiteral("%1 is a folder of account %2 that you may not write to; nothing is written into it. "
                              "Ask its owner to let your group write there (chmod g+w), or export into another "
                              "folder.")
            .arg(shown, platform::accountName(st.st_uid));
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)
        return own ? QStringLiteral("%1 is not a folder of your own (open to others' writes); nothing is written into "
                                    "it. Take away others' write permission (chmod o-w) or set its sticky bit "
                                    "(chmod +t), then export again.")
                         .arg(shown)
                   : QStringLiteral("%1, a folder of account %2, is open to others' writes; nothing is written into "
                                    "it. Ask its owner to take away others' write permission (chmod o-w) or to set "
                                    "its sticky bit (chmod +t), or export into another folder.")
                         .arg(shown, platform::accountName(st.st_uid));
    return {};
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
            return grid::strayGridFileRefusal(target);
        }
        files->append({file.staged + QStringLiteral(".aux.xml"), target});
    }
    return {};
}

}  // namespace

QString nameTooLongRefusal(const QString& path)
{
    const qsizetype length = QFile::encodeName(QFileInfo(path).fileName()).size();
    if (length <= NAME_MAX)
        return {};
    return QStringLiteral("Cannot write %1: its name is %2 bytes long, longer than the %3 a file name may have.")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()))
        .arg(length)
        .arg(NAME_MAX);
}

QString makeCompanionFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    bool there = ::lstat(name.constData(), &st) == 0;
    if (!there) {
        // Made as the output folder and every file in it are, with the user's umask (a group
        // share's colleagues may then write there too), but never open to all without a sticky bit,
        // which the stage would refuse.
        const bool made = QDir().mkpath(QFileInfo(folder).absolutePath()) && ::mkdir(name.constData(), 0777) == 0;
        there = made || errno == EEXIST;
        if (made && ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) != 0
            && (st.st_mode & S_ISVTX) == 0)
            ::chmod(name.constData(), st.st_mode & 07777 & ~S_IWOTH);
    }
    // Whose the folder is, and whether it is a link, the stage judges for each set.
    if (!there || !QFileInfo(folder).isDir())
        return QStringLiteral("Failed to create colour-bar folder %1").arg(QDir::toNativeSeparators(folder));
    return {};
}

RunCompanionFolder::RunCompanionFolder(const QString& folder) : m_folder(folder)
{
    struct stat st {};
    const bool there = ::lstat(QFile::encodeName(folder).constData(), &st) == 0;
    m_refusal = makeCompanionFolder(folder);
    m_made = !there && m_refusal.isEmpty();
}

RunCompanionFolder::~RunCompanionFolder()
{
    // rmdir takes only an empty folder: whatever reached it since stays, and so does the folder.
    if (m_made)
        ::rmdir(QFile::encodeName(m_folder).constData());
}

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
        if (name != platform::kWriterMarkerName && name != platform::kWriterFoldersName)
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
    if (const QString tooLong = nameTooLongRefusal(target.absoluteFilePath()); !tooLong.isEmpty())
        return tooLong;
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
        platform::removeStagingFolder(staging);
        return QStringLiteral("Cannot write %1: %2").arg(nativePath, reason);
    }
    QFile file;
    const bool opened = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    bool ok = opened && file.write(bytes) == bytes.size() && file.flush();
    // A write the disk took only in part comes with no reason from Qt: the system's is asked for.
    QString writeError = opened && !ok ? platform::writeErrorText(file) : file.errorString();
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        writeError = QString::fromLocal8Bit(std::strerror(errno));
    }
    file.close();
    QString failure;
    if (!ok)
        failure = QStringLiteral("Cannot write %1: %2").arg(nativePath, writeError);
    else
        failure = platform::publishFiles({{staged, target.absoluteFilePath()}}, {}, nullptr);
    ::unlink(stagedName.constData());
    platform::removeStagingFolder(staging);
    return failure;
}

OutputSetStage::OutputSetStage(const QString& outputPath, OutputSides sides)
    : m_outputPath(QFileInfo(outputPath).absoluteFilePath()),
      m_sides(sides),
      m_dir(std::make_unique<platform::StagingFolder>(QFileInfo(m_outputPath).absolutePath(),
                                                      QStringLiteral(".tessaron-stage-")))
{
    if (const QString tooLong = nameTooLongRefusal(m_outputPath); !tooLong.isEmpty())
        m_failure = tooLong;
    else if (!m_dir->isValid())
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
    if (const QString tooLong = nameTooLongRefusal(target); !tooLong.isEmpty()) {
        if (m_failure.isEmpty())
            m_failure = tooLong;
        return {};
    }
    qsizetype index = m_companionFolders.indexOf(folder);
    if (index < 0) {
        // A folder that is a link would put the files wherever it points.
        if (!isRealFolder(folder)) {
            m_failure = QStringLiteral("%1 is not a folder of its own (a link?); nothing is written through it.")
                            .arg(QDir::toNativeSeparators(folder));
            return {};
        }
        // The output's own folder is the one the user chose; a companion folder below it has a
        // fixed name that anyone who may write there could have taken first.
        if (folder != QFileInfo(m_outputPath).absolutePath()) {
            if (const QString refusal = companionFolderRefusal(folder); !refusal.isEmpty()) {
                m_failure = refusal;
                return {};
            }
        }
        index = m_companionFolders.size();
        m_companionFolders << folder;
        platform::makeStagingSubfolder(m_dir->path(), QStringLiteral("c%1").arg(index));
    }
    const QString staged = m_dir->filePath(QStringLiteral("c%1/%2").arg(index).arg(info.fileName()));
    m_companions.append({staged, info.absoluteFilePath()});
    return staged;
}

QString OutputSetStage::targetsNamed(QString text) const
{
    for (const StagedFile& companion : m_companions)
        text.replace(QDir::toNativeSeparators(companion.staged), QDir::toNativeSeparators(companion.target));
    return text.replace(QDir::toNativeSeparators(stagedOutput()), QDir::toNativeSeparators(m_outputPath));
}

QString OutputSetStage::publish(QStringList* /*warnings*/)
{
    if (!m_failure.isEmpty())
        return m_failure;
    const QDir staging(m_dir->path());
    const QDir outputFolder(QFileInfo(m_outputPath).absolutePath());
    QList<StagedFile> files;
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name != platform::kWriterMarkerName && name != platform::kWriterFoldersName)
            files.append({staging.filePath(name), outputFolder.filePath(name)});
    }
    for (const StagedFile& companion : std::as_const(m_companions)) {
        if (!QFileInfo(companion.staged).isFile())
            continue;
        // A set goes out whole or not at all: nothing is published without its companion.
        if (isRealFolder(companion.target))
            return QStringLiteral("Cannot write %1: a folder is in its place; nothing of the set is written.")
                .arg(QDir::toNativeSeparators(companion.target));
        files.append(companion);
    }
    if (const QString refused = addErsReferences(&files); !refused.isEmpty())
        return refused;
    return platform::publishFiles(files, replacedSideFiles(m_outputPath, m_sides), nullptr);
}

}  // namespace processing::polygonclip
