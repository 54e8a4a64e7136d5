#include "platform/FileLock.h"

#include "platform/PrivateFolder.h"
#include "platform/SafeWrite.h"
#include "platform/WriterIdentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kLongestPauseMs = 20;

QByteArray lockFsName(const QString& path) { return QFile::encodeName(path); }

QString lockErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int openNoFollow(const QString& path, int flags)
{
    int fd;
    do
        fd = ::open(lockFsName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

QString programName()
{
    static const QString name = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
    return name;
}

// "<pid>\n<program>\n<host>\n<uid> <start>\n": the first three lines as Qt's lock files have them.
QByteArray holderContent()
{
    static const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const WriterIdentity self = ownWriterIdentity();
    return QByteArray::number(self.pid) + '\n' + programName().toUtf8() + '\n' + host + '\n'
           + QByteArray::number(quint64(::geteuid())) + ' ' + QByteArray::number(self.start) + '\n';
}

QString describe(uid_t uid, qint64 pid, const QString& program)
{
    QString text = QStringLiteral("account %1, process %2").arg(accountName(uid)).arg(pid);
    if (!program.isEmpty())
        text += QStringLiteral(", ") + program;
    return text;
}

QByteArray readSmallFile(const QByteArray& path, int fd = -1)
{
    const int own = fd >= 0 ? -1 : ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int from = fd >= 0 ? fd : own;
    QByteArray text;
    if (from < 0)
        return text;
    char block[4096];
    for (off_t at = 0;;) {
        const ssize_t n = fd >= 0 ? ::pread(from, block, sizeof(block), at) : ::read(from, block, sizeof(block));
        if (n <= 0)
            break;
        text.append(block, n);
        at += n;
        if (text.size() > (fd >= 0 ? 4096 : 4 << 20))
            break;
    }
    if (own >= 0)
        ::close(own);
    return text;
}

// The process that holds a flock on the file (device, inode), as /proc/locks shows it; 0 when
// none is shown (no lock, or a holder in a PID namespace this one cannot see).
qint64 flockHolder(unsigned long long dev, unsigned long long ino)
{
    const QByteArray table = readSmallFile("/proc/locks");
    qint64 byInode = 0;
    for (const QByteArray& line : table.split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF"; a waiter's line has "->" after the number.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[3] != "WRITE")
            continue;
        const QList<QByteArray> place = fields[5].split(':');
        if (place.size() != 3 || place[2].toULongLong() != ino)
            continue;
        const qint64 pid = fields[4].toLongLong();
        if (pid <= 0)
            continue;
        bool ok = false;
        const unsigned major = place[0].toUInt(&ok, 16);
        const unsigned minor = place[1].toUInt(nullptr, 16);
        if (ok && major == ::major(dev_t(dev)) && minor == ::minor(dev_t(dev)))
            return pid;
        byInode = pid;  // some file systems show another device number than stat gives
    }
    return byInode;
}

uid_t processAccount(qint64 pid, bool* known)
{
    struct stat st {};
    *known = ::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &st) == 0;
    return st.st_uid;
}

QString processProgram(qint64 pid)
{
    return QString::fromUtf8(readSmallFile("/proc/" + QByteArray::number(pid) + "/comm").trimmed());
}

struct Content {
    qint64 pid = 0;
    QString program;
    bool hasAccount = false;
    uid_t uid = 0;
    quint64 start = 0;
};

Content parseContent(const QByteArray& text)
{
    Content content;
    const QList<QByteArray> lines = text.split('\n');
    content.pid = lines.value(0).trimmed().toLongLong();
    content.program = QString::fromUtf8(lines.value(1).trimmed()).left(64);
    const QList<QByteArray> tail = lines.value(3).simplified().split(' ');
    if (tail.size() == 2) {
        bool uidOk = false;
        bool startOk = false;
        const quint64 uid = tail[0].toULongLong(&uidOk);
        content.start = tail[1].toULongLong(&startOk);
        content.hasAccount = uidOk && startOk;
        content.uid = uid_t(uid);
    }
    return content;
}

// Where this user's own lock for the lock file `lockPath` lives: in a folder only this user can
// enter, keyed by the lock's folder and name. Empty when there is no such folder.
QString privateLockPath(const QString& lockPath)
{
    // Looked up each time: a forked child may be another account.
    const QString folder = privateRuntimeFolder(QStringLiteral("tessaron-lock-guards"));
    struct stat parent {};
    const QFileInfo info(lockPath);
    if (folder.isEmpty() || ::stat(lockFsName(info.absolutePath()).constData(), &parent) != 0)
        return {};
    const QByteArray name = QCryptographicHash::hash(lockFsName(info.fileName()), QCryptographicHash::Sha1).toHex();
    return QDir(folder).filePath(QStringLiteral("%1-%2-%3")
                                     .arg(quint64(parent.st_dev))
                                     .arg(quint64(parent.st_ino))
                                     .arg(QString::fromLatin1(name)));
}

// Whether what stands at `path` (`seen`) is another account's in a folder whose sticky bit keeps
// each account to its own names (and this account is not the folder's owner, nor root).
bool othersNameInStickyFolder(const QString& path, const struct stat& seen)
{
    struct stat place {};
    return seen.st_uid != ::geteuid() && ::geteuid() != 0
           && ::stat(lockFsName(QFileInfo(path).absolutePath()).constData(), &place) == 0
           && (place.st_mode & S_ISVTX) != 0 && place.st_uid != ::geteuid();
}

// Whether this account may not remove what stands at `path` (`seen`): another account's, in a
// sticky folder, or in one this account cannot write.
bool mayNotRemove(const QString& path, const struct stat& seen)
{
    if (seen.st_uid == ::geteuid())
        return false;
    const QByteArray folder = lockFsName(QFileInfo(path).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0
           || othersNameInStickyFolder(path, seen);
}

}  // namespace

FileLock::FileLock(QString path) : m_path(QFileInfo(path).absoluteFilePath()) {}

FileLock::~FileLock() { unlock(); }

bool FileLock::lock(int timeoutMs)
{
    if (isLocked())
        return true;
    m_failure = Failure::None;
    m_holder.clear();
    m_error.clear();
    m_errno = 0;
    m_privateKnown = false;
    QElapsedTimer waited;
    waited.start();
    int pauseMs = 1;
    int again = 0;
    for (;;) {
        const Attempt result = attempt();
        if (result == Attempt::Held) {
            m_held = true;
            return true;
        }
        if (result == Attempt::Refused) {
            releasePrivate();
            return false;
        }
        const qint64 left = timeoutMs < 0 ? kLongestPauseMs : qint64(timeoutMs) - waited.elapsed();
        if (left <= 0) {
            m_failure = Failure::Busy;
            m_holder = busyHolder();
            releasePrivate();
            return false;
        }
        if (result == Attempt::Busy || ++again > 100) {
            // A holder that is killed is gone at once: the next look finds the lock free.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(pauseMs, left)));
            pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
            again = 0;
        }
    }
}

FileLock::Attempt FileLock::refuse(Failure failure, int error, const QString& text)
{
    m_failure = failure;
    m_errno = error;
    m_error = text;
    return Attempt::Refused;
}

// This user's own lock for the name, taken first by every holder: Held also when this user has
// no private folder (the lock at the name alone then serialises).
FileLock::Attempt FileLock::attemptPrivate()
{
    if (!m_privateKnown) {
        m_privateKnown = true;
        m_privatePath = privateLockPath(m_path);
    }
    if (m_privateFd >= 0 || m_privatePath.isEmpty())
        return Attempt::Held;
    const int fd = openNoFollow(m_privatePath, O_RDWR | O_CREAT);
    if (fd < 0) {
        m_privatePath.clear();
        return Attempt::Held;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    const int error = result != 0 ? errno : 0;
    struct stat opened {};
    const bool known = ::fstat(fd, &opened) == 0;
    if (result != 0) {
        ::close(fd);
        if (error != EWOULDBLOCK || !known) {
            m_privatePath.clear();
            return Attempt::Held;
        }
        m_busyPath = m_privatePath;
        m_busyDev = opened.st_dev;
        m_busyIno = opened.st_ino;
        m_busyOwner = opened.st_uid;
        return Attempt::Busy;
    }
    // A holder that let go removed it: only the file still at the name counts.
    struct stat now {};
    if (!known || ::lstat(lockFsName(m_privatePath).constData(), &now) != 0 || !sameFile(opened, now)) {
        ::close(fd);
        return Attempt::Again;
    }
    const QByteArray content = holderContent();
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, content.constData(), size_t(content.size()), 0);
    m_privateFd = fd;
    return Attempt::Held;
}

void FileLock::releasePrivate()
{
    if (m_privateFd < 0)
        return;
    struct stat held {};
    struct stat now {};
    if (::fstat(m_privateFd, &held) == 0 && ::lstat(lockFsName(m_privatePath).constData(), &now) == 0
        && sameFile(held, now))
        ::unlink(lockFsName(m_privatePath).constData());
    ::close(m_privateFd);
    m_privateFd = -1;
}

// Another account's thing at the name that this account may not replace or remove: this user's
// own lock serves alone. Refused, naming the account, only when this user has none.
FileLock::Attempt FileLock::squatted(const struct stat& seen, Failure failure, int error, const QString& text)
{
    if (m_privateFd >= 0) {
        m_fd = -1;
        m_own = false;
        return Attempt::Held;
    }
    return refuse(failure, error,
                  text + QStringLiteral(" Only account %1 or root can remove it.").arg(accountName(seen.st_uid)));
}

FileLock::Attempt FileLock::attempt()
{
    if (const Attempt own = attemptPrivate(); own != Attempt::Held)
        return own;
    const QByteArray name = lockFsName(m_path);
    struct stat seen {};
    int fd = -1;
    bool writable = false;
    if (::lstat(name.constData(), &seen) == 0) {
        if (S_ISLNK(seen.st_mode))
            return replace(seen);  // a link in the way is replaced, never followed
        if (!S_ISREG(seen.st_mode)) {
            const QString kind = notRegularFileText(m_path, FollowLinks::No);
            if (seen.st_uid == ::geteuid())
                return refuse(Failure::NotRegular, 0, kind);
            const QString text = kind + QStringLiteral(", of account %1.").arg(accountName(seen.st_uid));
            if (mayNotRemove(m_path, seen))
                return squatted(seen, Failure::NotRegular, 0, text);
            return refuse(Failure::NotRegular, 0, text);
        }
        // In a sticky folder another account's file, which this one may not replace, is never
        // shared: its live process could hold it for good. This user's own lock serves alone
        // (writers of several accounts there rely on the publish step's ownership rules).
        if (m_privateFd >= 0 && othersNameInStickyFolder(m_path, seen))
            return squatted(seen, Failure::Foreign, EPERM, QString());
        // A lock needs only a read: another account's file that this one can read is shared.
        writable = seen.st_uid == ::geteuid();
        fd = openNoFollow(m_path, writable ? O_RDWR : O_RDONLY);
        if (fd < 0 && writable && errno == EACCES) {
            writable = false;
            fd = openNoFollow(m_path, O_RDONLY);
        }
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT)
                return Attempt::Again;
            if (error == ELOOP || ((error == EACCES || error == EPERM) && seen.st_uid != ::geteuid()))
                return replace(seen);
            return refuse(Failure::Unusable, error, QStringLiteral("Cannot open the lock file %1: %2.")
                                                        .arg(QDir::toNativeSeparators(m_path), lockErrnoText(error)));
        }
    } else if (errno == ENOENT) {
        fd = openNoFollow(m_path, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST)
                return Attempt::Again;
            return refuse(Failure::Unusable, error, QStringLiteral("Cannot create the lock file %1: %2.")
                                                        .arg(QDir::toNativeSeparators(m_path), lockErrnoText(error)));
        }
        writable = true;
        writeStep();  // a kill point: the lock file is there, empty, and held by nobody
    } else {
        const int error = errno;
        return refuse(Failure::Unusable, error, QStringLiteral("Cannot open the lock file %1: %2.")
                                                    .arg(QDir::toNativeSeparators(m_path), lockErrnoText(error)));
    }

    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        const QString kind = notRegularFileText(m_path, FollowLinks::No);
        if (kind.isEmpty())
            return Attempt::Again;  // changed under us
        return refuse(Failure::NotRegular, 0, kind);
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return refuse(Failure::Unusable, error, QStringLiteral("Cannot lock %1: %2.")
                                                        .arg(QDir::toNativeSeparators(m_path), lockErrnoText(error)));
        m_busyPath = m_path;
        m_busyDev = opened.st_dev;
        m_busyIno = opened.st_ino;
        m_busyOwner = opened.st_uid;
        return Attempt::Busy;
    }
    return claim(fd, writable) ? Attempt::Held : Attempt::Again;
}

// Holds the lock on `fd` once it is the file at the name: a holder that let go may have removed
// it, or another writer may have replaced it, between the open and the lock.
bool FileLock::claim(int fd, bool writable)
{
    struct stat opened {};
    struct stat now {};
    if (::fstat(fd, &opened) != 0 || ::lstat(lockFsName(m_path).constData(), &now) != 0 || !sameFile(opened, now)) {
        ::close(fd);
        return false;
    }
    m_own = opened.st_uid == ::geteuid();
    if (writable && m_own) {
        const QByteArray content = holderContent();
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, content.constData(), size_t(content.size()), 0);
        writeStep();  // a kill point: the lock file names its holder
    }
    m_fd = fd;
    return true;
}

// Puts a file of this user's at the name in place of a link or of another account's file that
// this account cannot open; the new file is locked before it is there.
FileLock::Attempt FileLock::replace(const struct stat& seen)
{
    const QString account = S_ISLNK(seen.st_mode) && seen.st_uid == ::geteuid() ? QString() : accountName(seen.st_uid);
    const auto cannot = [&](int error, const QString& reason) {
        return refuse(Failure::Foreign, error,
                      account.isEmpty()
                          ? QStringLiteral("Cannot replace the link at the lock file %1: %2.")
                                .arg(QDir::toNativeSeparators(m_path), reason)
                          : QStringLiteral("Cannot replace the lock file %1 of account %2: %3.")
                                .arg(QDir::toNativeSeparators(m_path), account, reason));
    };
    // Where this account may not replace it (another account's name in a sticky folder).
    const auto cannotHere = [&](int error) {
        if ((error == EPERM || error == EACCES) && !account.isEmpty())
            return squatted(seen, Failure::Foreign, error,
                            QStringLiteral("Cannot replace the lock file %1 of account %2: %3.")
                                .arg(QDir::toNativeSeparators(m_path), account, lockErrnoText(error)));
        return cannot(error, lockErrnoText(error));
    };
    // This user's own lock for the name guards the replacement: two of its writers never replace
    // one after the other's check.
    if (m_privateFd < 0) {
        if (!account.isEmpty() && mayNotRemove(m_path, seen))
            return cannotHere(EPERM);
        return cannot(EACCES, QStringLiteral("there is no private folder of this user to guard the replacement"));
    }
    struct stat now {};
    if (::lstat(lockFsName(m_path).constData(), &now) != 0 || !sameFile(now, seen) || now.st_mode != seen.st_mode)
        return Attempt::Again;  // another writer of ours replaced it first
    // A file one of our writers holds is never replaced, even if it has become unreadable.
    if (S_ISREG(seen.st_mode)) {
        if (const qint64 pid = flockHolder(seen.st_dev, seen.st_ino); pid > 0) {
            bool known = false;
            if (processAccount(pid, &known) == ::geteuid() || !known) {
                m_busyPath = m_path;
                m_busyDev = seen.st_dev;
                m_busyIno = seen.st_ino;
                m_busyOwner = seen.st_uid;
                return Attempt::Busy;
            }
        }
    }
    const QFileInfo info(m_path);
    const QString staged = info.absoluteDir().filePath(writerNamedLeaf(QLatin1Char('.') + info.fileName() + QStringLiteral(".part-")));
    const int fd = openNoFollow(staged, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0)
        return cannotHere(errno);
    writeStep();  // a kill point: a part file of a dead writer, which the next write removes
    const QByteArray content = holderContent();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0
        || ::pwrite(fd, content.constData(), size_t(content.size()), 0) != ssize_t(content.size())) {
        const int error = errno;
        ::unlink(lockFsName(staged).constData());
        ::close(fd);
        return cannot(error, lockErrnoText(error));
    }
    writeStep();
    if (::rename(lockFsName(staged).constData(), lockFsName(m_path).constData()) != 0) {
        const int error = errno;
        ::unlink(lockFsName(staged).constData());
        ::close(fd);
        return cannotHere(error);
    }
    m_own = true;
    m_fd = fd;
    return Attempt::Held;
}

QString FileLock::busyHolder() const
{
    if (m_busyIno == 0)
        return {};
    const Content content = parseContent(readSmallFile(lockFsName(m_busyPath)));
    if (const qint64 pid = flockHolder(m_busyDev, m_busyIno); pid > 0) {
        bool known = false;
        const uid_t uid = processAccount(pid, &known);
        if (!known)
            return {};
        const QString program = content.pid == pid && content.hasAccount && content.uid == uid
                                        && processStartTime(pid) == content.start
                                    ? content.program
                                    : processProgram(pid);
        return describe(uid, pid, program);
    }
    // A holder this process cannot see (another PID namespace): what its file says, when it names
    // a process of the file's own account that still runs.
    if (content.hasAccount && content.uid == uid_t(m_busyOwner) && content.start != 0
        && processStartTime(content.pid) == content.start)
        return describe(content.uid, content.pid, content.program);
    return {};
}

void FileLock::unlock()
{
    if (!m_held)
        return;
    m_held = false;
    // Removed while still held, so that a waiter who then gets the lock on it sees it gone and
    // looks again. The private lock goes last: this user's next writer then finds the name free.
    struct stat held {};
    struct stat now {};
    if (m_fd >= 0) {
        if (m_own && ::fstat(m_fd, &held) == 0 && ::lstat(lockFsName(m_path).constData(), &now) == 0
            && sameFile(held, now))
            ::unlink(lockFsName(m_path).constData());
        ::close(m_fd);
    }
    m_fd = -1;
    m_own = false;
    releasePrivate();
}

bool FileLock::removeIfFree(const QString& path)
{
    const QByteArray name = lockFsName(path);
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0)
        return errno == ENOENT;
    if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
        return false;
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat now {};
    bool gone = false;
    if (::fstat(fd, &opened) == 0 && sameFile(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::lstat(name.constData(), &now) == 0 && sameFile(now, opened))
        gone = ::unlink(name.constData()) == 0;
    ::close(fd);
    return gone;
}

}  // namespace platform
