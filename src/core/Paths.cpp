/*
 * Brings paths into a form that can be compared or passed to the system, and checks files before a
 * reader opens them. The text helpers return an empty string for "no objection"; the bool checks
 * build on them and fill an optional error. No state is kept, so an answer describes the file
 * system at the moment of the call only.
 */
#include "core/Paths.h"

#include "platform/SafeWrite.h"
#include "platform/WriterIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

std::filesystem::path toFsPath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), size_t(encoded.size())));
}

QString fromFsPath(const std::filesystem::path& path)
{
    const std::string& native = path.native();
    return QFile::decodeName(QByteArray(native.data(), qsizetype(native.size())));
}

QString resolvedAbsolutePath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QFileInfo info(trimmed);
    // canonicalFilePath gives an empty string for a path that does not exist, which is what
    // selects the fallback below.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return QDir::cleanPath(canonical);
    // Not there (yet): the folder's links still count, so that a file named through a linked
    // folder compares equal to the same file named directly.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // With /data linking to /mnt/d, a missing /data/new.txt becomes /mnt/d/new.txt.
    return QDir::cleanPath(folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName()));
}

bool samePath(const QString& a, const QString& b)
{
    return resolvedAbsolutePath(a) == resolvedAbsolutePath(b);
}

bool isSafeArchiveEntryName(const QString& name)
{
    if (name.isEmpty() || name.contains(u'\\') || name.startsWith(u'/'))
        return false;
    // Catches "C:x" as well as "C:/x".
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        return false;
    // Whole elements are compared, so "a..b/c" passes while "a/../c" does not.
    for (const QStringView element : QStringView(name).split(u'/')) {
        if (element == u"..")
            return false;
    }
    return true;
}

bool ensureParentDirectory(const QString& filePath, QString* error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    std::error_code made;
    // The return value is also false when nothing had to be created, so success is read from the
    // error code; this overload reports a system failure there instead of throwing.
    std::filesystem::create_directories(toFsPath(folder), made);
    if (!made)
        return true;
    if (error)
        *error = QStringLiteral("Unable to create directory: %1 (%2)")
                     .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(made.value())));
    return false;
}

QString nonRegularFileKind(const QString& path)
{
    return platform::nonRegularFileKind(path, platform::FollowLinks::Yes);
}

bool checkRegularFile(const QString& path, QString* error)
{
    return checkRegularFile(path, error, QStringLiteral("Failed to open %1: not a regular file").arg(path));
}

QString notRegularFileText(const QString& path)
{
    return platform::notRegularFileText(path, platform::FollowLinks::Yes);
}

bool checkRegularFile(const QString& path, QString* error, const QString& refusal)
{
    if (nonRegularFileKind(path).isEmpty())
        return true;
    if (error != nullptr)
        *error = refusal;
    return false;
}

bool checkProjectFile(const QString& path, QString* error)
{
    // The kind is tested before the size, because the size check has no objection to anything but
    // a regular file.
    if (!checkRegularFile(path, error, notRegularFileText(path)))
        return false;
    const QString tooLarge = projectFileTooLargeText(path);
    if (tooLarge.isEmpty())
        return true;
    if (error != nullptr)
        *error = tooLarge;
    return false;
}

QString unsearchableFolderText(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    // errno means something only after a failed stat, hence the order of the two tests. Any
    // outcome but EACCES is not about folder permissions and gets no text.
    if (::stat(QFile::encodeName(absolute).constData(), &st) == 0 || errno != EACCES)
        return QString();
    // The first folder on the way, from the root down, that this account may not search.
    const QStringList names = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder;
    // The last name is left out, since only the folders leading to it must be searchable:
    // /a/b/c.txt tests /a and /a/b.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        folder += QLatin1Char('/') + names[i];
        const QByteArray name = QFile::encodeName(folder);
        // AT_EACCESS asks for the effective account, the one the system uses when opening files;
        // without it the real account would be tested.
        if (::faccessat(AT_FDCWD, name.constData(), X_OK, AT_EACCESS) == 0 || errno != EACCES)
            continue;
        struct stat place {};
        if (::stat(name.constData(), &place) != 0 || !S_ISDIR(place.st_mode))
            return QString();
        const QString owner = platform::accountName(place.st_uid);
        const QString group = platform::groupName(place.st_gid);
        // %4 stands twice and both places receive the owner. Passing the strings in one arg call
        // keeps a "%1" inside a path from being taken as a marker.
        QString text = QStringLiteral("Cannot open %1: this account may not search the folder %2 (mode %3, account %4, "
                                      "group %5). Ask the folder's owner (account %4) to let this account in")
                           .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(folder),
                                QString::number(place.st_mode & 07777, 8), owner, group);
        // Group membership is suggested only when the mode lets the group search the folder.
        if (place.st_mode & S_IXGRP)
            text += QStringLiteral(", or open the file from an account of group %1").arg(group);
        return text + QLatin1Char('.');
    }
    return QString();
}

QString projectFileRefusalText(const QString& path)
{
    QString refusal;
    return checkProjectFile(path, &refusal) ? QString() : refusal;
}

QString projectFileTooLargeText(const QString& path)
{
    struct stat st {};
    // A file of exactly 268435456 bytes still passes; one byte more is refused, and the shift
    // below prints that bound as 256.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_size <= kProjectFileMaxBytes)
        return QString();
    return QStringLiteral("Cannot read project file: %1 (larger than %2 MB)").arg(path).arg(kProjectFileMaxBytes >> 20);
}

}  // namespace core
