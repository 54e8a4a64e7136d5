/*
 * Gives a run a marked temporary folder and deletes those of ended runs. The constructor first
 * sweeps the temp root, then makes its folder, commits the marker and only then points TMPDIR at
 * it; the destructor undoes this in reverse. The marker links the two halves: what markerText
 * writes, parseMarker must accept, or a killed run's folder is never removed.
 */
#include "platform/RunTemporaryFolder.h"

#include "platform/ProcessGroups.h"

#include <QDir>
#include <QFile>
#include "platform/SafeWrite.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// "<pid> <start time> <boot id>"
QByteArray markerText(const ProcessIdentity& identity)
{
    return QByteArray::number(identity.pid) + ' ' + QByteArray::number(identity.startTime) + ' '
           + identity.bootId.toLatin1() + '\n';
}

bool parseMarker(const QByteArray& text, ProcessIdentity* identity)
{
    // Trimming drops the final newline. "4120 88123 ab-cd" gives three fields; a doubled space
    // gives four and is refused, as is empty text, which gives one.
    const QList<QByteArray> fields = text.trimmed().split(' ');
    if (fields.size() != 3)
        return false;
    bool pidOk = false, startOk = false;
    identity->pid = fields.at(0).toLongLong(&pidOk);
    identity->startTime = fields.at(1).toULongLong(&startOk);
    identity->bootId = QString::fromLatin1(fields.at(2));
    return pidOk && startOk && identity->pid > 0 && !identity->bootId.isEmpty();
}

// A real folder of this user that nobody else may enter or write.
bool isOwnPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    // Mode 0700 leaves no bits under the mask; 0750 leaves 050 and is refused.
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The marker's process, read without following a link and without waiting (a FIFO in its place
// would hold up every start); false when it is not a regular file of this user or does not parse.
bool readMarker(const QString& folder, ProcessIdentity* identity)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(kRunFolderMarker)));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    QByteArray text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && st.st_size < 256) {
        text.resize(qsizetype(st.st_size));
        // A short read is dropped whole, since a cut boot id would still parse and name a
        // different process.
        if (::read(fd, text.data(), size_t(text.size())) != ssize_t(text.size()))
            text.clear();
    }
    ::close(fd);
    return parseMarker(text, identity);
}

}  // namespace

RunTemporaryFolder::RunTemporaryFolder(const QString& prefix)
{
    // Read before TMPDIR changes below, so the new folder lies beside those of earlier runs.
    const QString root = QDir::tempPath();
    removeDeadRunFolders(root, prefix);
    ProcessIdentity self;
    // Without a full identity the marker would not parse and no later run could remove the folder,
    // so none is made.
    if (!readProcessIdentity(qint64(::getpid()), &self) || self.bootId.isEmpty())
        return;
    QByteArray pattern = QFile::encodeName(QDir(root).filePath(prefix + QStringLiteral("-XXXXXX")));
    // mkdtemp fills in the X's in place, so from here pattern holds the real path, which TMPDIR
    // gets below.
    if (!::mkdtemp(pattern.data()))  // mode 0700
        return;
    const QString folder = QFile::decodeName(pattern);
    SafeFile marker(QDir(folder).filePath(QLatin1String(kRunFolderMarker)));
    const QByteArray text = markerText(self);
    if (!marker.open(QIODevice::WriteOnly) || marker.write(text) != text.size() || !marker.commit()) {
        QDir(folder).removeRecursively();
        return;
    }
    // Set only once the marker is in place: an empty path tells the destructor that there is
    // nothing to restore or remove.
    m_path = folder;
    // qgetenv returns empty text for both an unset and an empty variable; this flag keeps them
    // apart for the destructor.
    m_hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    m_previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", pattern);
}

RunTemporaryFolder::~RunTemporaryFolder()
{
    if (m_path.isEmpty())
        return;
    if (m_hadTemp)
        qputenv("TMPDIR", m_previousTemp);
    else
        qunsetenv("TMPDIR");
    QDir(m_path).removeRecursively();
}

QStringList removeDeadRunFolders(const QString& tempFolder, const QString& prefix)
{
    QStringList removed;
    const QDir root(tempFolder);
    const QStringList names =
        root.entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        const QString folder = root.filePath(name);
        ProcessIdentity owner;
        // The order matters: owner is filled only when readMarker succeeds. A folder without a
        // readable marker stays, even if its run has ended.
        if (!isOwnPrivateFolder(QFile::encodeName(folder)) || !readMarker(folder, &owner) || isSameProcessAlive(owner))
            continue;
        // A folder that could not be removed completely is not reported; the next sweep tries it
        // again if its marker is still there.
        if (QDir(folder).removeRecursively())
            removed << folder;
    }
    return removed;
}

}  // namespace platform
