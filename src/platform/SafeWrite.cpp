#include "platform/SafeWrite.h"

#include "platform/WriterIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray encodedName(const QString& path)
{
    return QFile::encodeName(path);
}

QString osErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

QString refusalText(const QString& kind, const QString& path)
{
    return QStringLiteral("Not a regular file (%1): %2").arg(kind, path);
}

const QString kPartMark = QStringLiteral(".part-");

// The hidden name the content is written under before it takes the name's place:
// ".<name>.part-<writer>-XXXXXX", the writer named so that what a kill leaves is known for a dead
// writer's (removeDeadPartFiles). A long name is cut so that the hidden one still fits the file
// system's 255 bytes.
QString stagedName(const QString& target)
{
    const QFileInfo info(target);
    QString base = QStringLiteral(".") + info.fileName();
    while (encodedName(base).size() > 180) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return info.dir().filePath(writerNamedLeaf(base + kPartMark));
}

// Whether `folder` is due a look for what killed writers left: at most once a second in a
// process, so that many files written into one large folder do not list it each time.
bool dueForSweep(const QString& folder)
{
    struct stat st {};
    if (::stat(encodedName(folder).constData(), &st) != 0)
        return false;
    using Clock = std::chrono::steady_clock;
    using Key = std::tuple<dev_t, ino_t, QString>;
    static std::mutex guard;
    static std::map<Key, Clock::time_point> swept;
    const Clock::time_point now = Clock::now();
    const std::lock_guard<std::mutex> lock(guard);
    if (swept.size() > 256)
        std::erase_if(swept, [&](const auto& entry) { return now - entry.second > std::chrono::seconds(1); });
    auto [at, added] = swept.try_emplace(Key{st.st_dev, st.st_ino, folder}, now);
    if (!added && now - at->second <= std::chrono::seconds(1))
        return false;
    at->second = now;
    return true;
}

std::atomic<qint64> writeSpace{-1};

// Qt's text for a failure it knows no reason for.
bool isGenericError(const QString& text)
{
    static const QString generic = QFile().errorString();
    return text.isEmpty() || text == generic;
}

// What the file system still takes of `length` bytes (all of them without the seam).
qint64 spaceFor(qint64 length)
{
    for (qint64 left = writeSpace.load(); left >= 0;) {
        const qint64 taken = std::min(left, length);
        if (writeSpace.compare_exchange_weak(left, left - taken))
            return taken;
    }
    return length;
}

// The system's reason a write to `fd` came out short: one more byte to the file (which is discarded
// anyway) fails with it, where Qt reports none for a partial write.
int shortWriteError(int fd)
{
    const char byte = 0;
    if (writeSpace.load() == 0)
        return ENOSPC;
    if (fd >= 0 && ::write(fd, &byte, 1) < 0)
        return errno;
    return EIO;
}

}  // namespace

void setWriteSpaceForTesting(qint64 bytes)
{
    writeSpace = bytes;
}

QString nonRegularFileKind(const QString& path, FollowLinks follow)
{
    struct stat st {};
    const QByteArray name = encodedName(path);
    if (path.isEmpty() || (follow == FollowLinks::Yes ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return QString();
    return kindOf(st.st_mode);
}

QString notRegularFileText(const QString& path, FollowLinks follow)
{
    const QString kind = nonRegularFileKind(path, follow);
    return kind.isEmpty() ? QString() : refusalText(kind, path);
}

SafeFile::SafeFile(const QString& name, QObject* parent) : QFile(parent), m_target(name) {}

SafeFile::SafeFile(QObject* parent) : QFile(parent) {}

SafeFile::~SafeFile()
{
    discard();
}

QString SafeFile::fileName() const
{
    return m_target;
}

void SafeFile::setFileName(const QString& name)
{
    if (!isOpen())
        m_target = name;
}

bool SafeFile::open(OpenMode mode)
{
    if (isOpen())
        return false;
    m_failed = false;
    m_cancelled = false;
    m_errno = 0;
    if (!(mode & WriteOnly) || (mode & (ReadOnly | Append | NewOnly | ExistingOnly))) {
        setErrorString(QStringLiteral("Unsupported open mode for %1").arg(m_target));
        return false;
    }
    if (m_target.isEmpty()) {
        setErrorString(QStringLiteral("No file name given"));
        return false;
    }
    struct stat st {};
    const bool there = ::lstat(encodedName(m_target).constData(), &st) == 0;
    if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        setErrorString(refusalText(kindOf(st.st_mode), m_target));
        return false;
    }
    const QString absolute = QFileInfo(m_target).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    // What killed writers left is settled by the next one.
    if (dueForSweep(folder))
        removeDeadPartFiles(folder);
    int fd = -1;
    // A file replacing one is made private and only then given that file's mode: nobody may open
    // it for reading in between who could not read the file it replaces.
    const mode_t made = there && S_ISREG(st.st_mode) ? 0600 : 0666;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        m_staged = stagedName(absolute);
        // Made new and never through a link: nothing planted at the hidden name is written to.
        fd = ::open(encodedName(m_staged).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_errno = errno;
        setErrorString(osErrorText(m_errno));
        m_staged.clear();
        return false;
    }
    // A replaced file keeps its mode; a link's target is none of ours to copy from.
    if (there && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
    QFile::setFileName(m_staged);
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        m_errno = errno;
        ::close(fd);
        ::unlink(encodedName(m_staged).constData());
        m_staged.clear();
        return false;
    }
    writeStep();  // a kill point: the part file exists
    return true;
}

qint64 SafeFile::writeData(const char* data, qint64 length)
{
    const qint64 written = QFile::writeData(data, spaceFor(length));
    if (written != length) {
        const int writeError = errno;
        m_failed = true;
        // A short write (a full disk) comes with no reason of its own: the system's is asked for.
        if (written >= 0 || isGenericError(errorString()))
            setErrorString(writeFailureText());
        else if (m_errno == 0)
            m_errno = writeError;
    }
    return written;
}

// Why a write came out short: one more byte to the file (which is discarded anyway) fails with the
// system's reason, where Qt reports none for a partial write.
QString SafeFile::writeFailureText()
{
    m_errno = shortWriteError(handle());
    return osErrorText(m_errno);
}

bool SafeFile::commit()
{
    if (!isOpen())
        return false;
    QString failure;
    if (m_cancelled)
        failure = QStringLiteral("Writing canceled by the application");
    else if (m_failed)
        failure = errorString();
    else if (!QFile::flush() || error() != NoError) {
        const int flushError = errno;
        failure = isGenericError(errorString()) ? writeFailureText() : errorString();
        if (m_errno == 0)
            m_errno = flushError;
    } else if (::fsync(handle()) != 0)
        failure = osErrorText(m_errno = errno);
    QFile::close();
    if (failure.isEmpty() && error() != NoError)
        failure = errorString();
    if (failure.isEmpty()) {
        // Something put in the way while this was written is refused as it would have been at open.
        struct stat st {};
        if (::lstat(encodedName(m_target).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            failure = refusalText(kindOf(st.st_mode), m_target);
        else if (::rename(encodedName(m_staged).constData(), encodedName(m_target).constData()) != 0)
            failure = osErrorText(m_errno = errno);
    }
    if (!failure.isEmpty())
        ::unlink(encodedName(m_staged).constData());
    m_staged.clear();
    if (!failure.isEmpty())
        setErrorString(failure);
    return failure.isEmpty();
}

void SafeFile::cancelWriting()
{
    if (isOpen())
        m_cancelled = true;
}

void SafeFile::close()
{
    discard();
}

void SafeFile::discard()
{
    if (isOpen())
        QFile::close();
    if (!m_staged.isEmpty())
        ::unlink(encodedName(m_staged).constData());
    m_staged.clear();
}

bool mayBePartFileName(const char* name)
{
    // Most names are a project's own files: they are passed over without a copy.
    return name[0] == '.' && std::strstr(name, ".part-w") != nullptr;
}

namespace {

bool partFileWriter(const QString& text, WriterIdentity* writer)
{
    const qsizetype at = text.lastIndexOf(kPartMark);
    return at >= 1 && writerFromName(text, writer) && text.indexOf(QLatin1String("-w"), at) == at + kPartMark.size() - 1;
}

}  // namespace

bool isPartFileName(const QString& name)
{
    WriterIdentity writer;
    return partFileWriter(name, &writer);
}

bool removeIfDeadPartFile(int folderFd, const char* name)
{
    if (!mayBePartFileName(name))
        return false;
    WriterIdentity writer;
    if (!partFileWriter(QFile::decodeName(name), &writer))
        return false;
    // Only a regular file of this user's (never a link or a folder), whose writer has ended.
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || writerState(writer) != WriterState::Gone)
        return false;
    return ::unlinkat(folderFd, name, 0) == 0;
}

int removeDeadPartFiles(const QString& folder)
{
    DIR* dir = ::opendir(encodedName(folder).constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (mayBePartFileName(entry->d_name) && removeIfDeadPartFile(::dirfd(dir), entry->d_name))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

QString writeErrorText(QFileDevice& file)
{
    return isGenericError(file.errorString()) ? osErrorText(shortWriteError(file.handle())) : file.errorString();
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    SafeFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error) {
        const QString refusal = notRegularFileText(path, FollowLinks::No);
        *error = !refusal.isEmpty() && nonRegularFileKind(path, FollowLinks::No) != QLatin1String("a link")
                     ? refusal
                     : QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    }
    return false;
}

unsigned hardLinkCount(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(encodedName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_nlink);
}

bool unshareHardLinkedFile(const QString& path, QString* error)
{
    // Read without following a link and without blocking on a FIFO.
    const int source = ::open(encodedName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) {
        if (errno == ENOENT)
            return true;
        const int openError = errno;
        const QString refusal = notRegularFileText(path, FollowLinks::No);
        if (error)
            *error = !refusal.isEmpty() ? refusal : QStringLiteral("Cannot read %1: %2").arg(path, osErrorText(openError));
        return false;
    }
    struct stat st {};
    QString failure;
    if (::fstat(source, &st) != 0)
        failure = QStringLiteral("Cannot read %1: %2").arg(path, osErrorText(errno));
    else if (!S_ISREG(st.st_mode))
        failure = refusalText(kindOf(st.st_mode), path);
    if (failure.isEmpty() && st.st_nlink > 1) {
        SafeFile copy(path);
        char buffer[1 << 16];
        bool copied = copy.open(QIODevice::WriteOnly);
        while (copied) {
            const ssize_t got = ::read(source, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failure = QStringLiteral("Cannot read %1: %2").arg(path, osErrorText(errno));
                copied = false;
            } else if (got == 0) {
                break;
            } else if (copy.write(buffer, got) != got) {
                copied = false;
            }
        }
        if (!copied || !copy.commit()) {
            if (failure.isEmpty())
                failure = QStringLiteral("Cannot copy %1 apart from its other hard links: %2").arg(path, copy.errorString());
        }
    }
    ::close(source);
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty();
}

bool openAppendFile(QFile& file, const QString& path, QString* error, QIODevice::OpenMode extra, unsigned createMode)
{
    int fd = -1;
    struct stat st {};
    QString failure;
    // A name that shares its file with another (a hard link out of the folder) gets a copy of its
    // own first: the line goes to this name only. Tried twice, in case a link is made meanwhile.
    for (int attempt = 0; attempt < 2 && failure.isEmpty(); ++attempt) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
            if (!unshareHardLinkedFile(path, &failure))
                break;
        }
        // No link followed, and a FIFO without a reader fails at once instead of blocking the open.
        fd = ::open(encodedName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(createMode));
        const int openError = errno;
        if (fd < 0) {
            const QString refusal = notRegularFileText(path, FollowLinks::No);
            failure = !refusal.isEmpty() ? refusal : QStringLiteral("Cannot append to %1: %2").arg(path, osErrorText(openError));
        } else if (::fstat(fd, &st) != 0) {
            failure = QStringLiteral("Cannot append to %1: %2").arg(path, osErrorText(errno));
        } else if (!S_ISREG(st.st_mode)) {
            failure = refusalText(kindOf(st.st_mode), path);
        } else if (st.st_nlink <= 1) {
            break;
        }
    }
    if (failure.isEmpty() && st.st_nlink > 1)
        failure = QStringLiteral("Cannot append to %1: it keeps another hard link").arg(path);
    if (failure.isEmpty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        failure = QStringLiteral("Cannot append to %1: %2").arg(path, osErrorText(errno));
    if (failure.isEmpty()) {
        file.setFileName(path);
        if (file.open(fd, QIODevice::WriteOnly | QIODevice::Append | extra, QFileDevice::AutoCloseHandle))
            return true;
        failure = QStringLiteral("Cannot append to %1: %2").arg(path, file.errorString());
    }
    if (fd >= 0)
        ::close(fd);
    if (error)
        *error = failure;
    return false;
}

}  // namespace platform
