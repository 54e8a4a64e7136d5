#include "platform/PublishFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

const QString kWriterMarkerName = QStringLiteral(".tessaron-writer");

namespace {

const QString kPublishPrefix = QStringLiteral(".publish-");
const QString kJournal = QStringLiteral("journal");
const QString kKept = QStringLiteral("kept");
const QByteArray kJournalHead = "publish 2\n";
constexpr int kFolderLockWaitMs = 10000;

PublishTestHooks& testHooks()
{
    static PublishTestHooks hooks;
    return hooks;
}

int pauseMs()
{
    static const int pause = [] {
        const QByteArray value = qgetenv("TESSARON_PUBLISH_PAUSE_MS");
        bool ok = false;
        const int ms = value.toInt(&ok);
        return ok && ms > 0 ? ms : 0;
    }();
    return pause;
}

QByteArray fsName(const QString& path)
{
    return QFile::encodeName(path);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(fsName(path).constData(), &st) == 0;
}

bool renameFile(const QString& from, const QString& to)
{
    if (testHooks().failRename && testHooks().failRename(from, to))
        return false;
    return ::rename(fsName(from).constData(), fsName(to).constData()) == 0;
}

bool syncPath(const QString& path, bool folder)
{
    const int fd = ::open(fsName(path).constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes `content` to a new file (never through a link), on disk before it returns when `sync`;
// errno tells what failed.
bool writeNewFile(const QString& path, const QByteArray& content, bool sync = true)
{
    const int fd = ::open(fsName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            break;
        }
        done += n;
    }
    bool ok = done == content.size() && (!sync || ::fsync(fd) == 0);
    const int error = errno;
    ::close(fd);
    if (!ok)
        ::unlink(fsName(path).constData());
    errno = error;
    return ok;
}

bool writeJournal(const QString& txn, const QByteArray& content)
{
    const QString part = QDir(txn).filePath(kJournal + QStringLiteral(".part"));
    // The rename is the commit: a journal is either absent or whole.
    return writeNewFile(part, content)
           && ::rename(fsName(part).constData(), fsName(QDir(txn).filePath(kJournal)).constData()) == 0
           && syncPath(txn, true);
}

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when
// there is no such process. With its pid it names one process for good: a pid can be reused.
quint64 processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold spaces and parentheses: fields after it follow the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    return fields.size() > kStartTimeAfterName ? fields[kStartTimeAfterName].toULongLong() : 0;
}

quint64 ownStartTime()
{
    static const quint64 start = processStartTime(::getpid());
    return start;
}

QByteArray markerContent()
{
    return QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(ownStartTime()) + '\n';
}

// Owned by the running user and writable by nobody else.
bool privateToUs(const struct stat& st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool trustedFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(fsName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && privateToUs(st);
}

// The content of a small regular file of ours, opened without following a link; empty when it is not one.
QByteArray trustedFileContent(const QString& path)
{
    const int fd = ::open(fsName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    struct stat st {};
    constexpr off_t kLargest = 1 << 20;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && privateToUs(st) && st.st_size <= kLargest) {
        content.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, size_t(content.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        content.truncate(done);
    }
    ::close(fd);
    return content;
}

enum class Writer { Alive, Gone, Unknown };

// Whose a hidden folder is: that of a writer of ours that is alive or gone, or unknown (no
// marker, a foreign or shared folder, a link): an unknown folder is never touched.
Writer writerOf(const QString& folder)
{
    if (!trustedFolder(folder) || ownStartTime() == 0)
        return Writer::Unknown;
    QList<QByteArray> fields = trustedFileContent(QDir(folder).filePath(kWriterMarkerName)).trimmed().split(' ');
    if (fields.size() != 2) {
        // A publication's marker is not synced: after a crash its journal, which is, names the writer.
        if (!QFileInfo(folder).fileName().startsWith(kPublishPrefix))
            return Writer::Unknown;
        const QByteArray journal = trustedFileContent(QDir(folder).filePath(kJournal));
        const QByteArray writer = journal.startsWith(kJournalHead) ? journal.mid(kJournalHead.size()).split('\n').first()
                                                                  : QByteArray();
        fields = writer.split(' ');
        if (fields.size() != 3 || fields.takeFirst() != "writer")
            return Writer::Unknown;
    }
    bool pidOk = false;
    bool startOk = false;
    const qint64 pid = fields[0].toLongLong(&pidOk);
    const quint64 start = fields[1].toULongLong(&startOk);
    if (!pidOk || !startOk || pid <= 0 || start == 0)
        return Writer::Unknown;
    return processStartTime(pid) == start ? Writer::Alive : Writer::Gone;
}

// What a file is: absent, or its device, inode, size and modification time.
QByteArray identityOf(const QString& path)
{
    struct stat st {};
    if (::lstat(fsName(path).constData(), &st) != 0)
        return QByteArrayLiteral("-");
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
           + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(fsName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isBareName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

// A slot is the decimal place of its file in the set, as the writer named it.
bool isSlotName(const QByteArray& slot)
{
    if (slot.isEmpty() || slot.size() > 9)
        return false;
    for (const char c : slot) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

struct JournalLine {
    bool put = false;
    QString slot;    // put: the staged file in the publication folder
    QString target;  // in the folder
    QByteArray before;
    QByteArray staged;
};

// The lines of a journal of this format, each naming bare files in its folders; nothing when it
// is anything else.
std::optional<std::vector<JournalLine>> readJournal(const QString& folder, const QString& txn)
{
    const QByteArray content = trustedFileContent(QDir(txn).filePath(kJournal));
    if (!content.startsWith(kJournalHead) || !content.endsWith('\n'))
        return std::nullopt;
    QList<QByteArray> text = content.mid(kJournalHead.size()).chopped(1).split('\n');
    if (!text.takeFirst().startsWith("writer "))
        return std::nullopt;
    std::vector<JournalLine> lines;
    for (const QByteArray& line : text) {
        const QList<QByteArray> fields = line.split('\t');
        JournalLine entry;
        if (fields.size() == 5 && fields[0] == "put" && isSlotName(fields[1])) {
            entry.put = true;
            entry.slot = QDir(txn).filePath(QString::fromLatin1(fields[1]));
            entry.staged = fields[4];
        } else if (fields.size() != 4 || fields[0] != "remove" || fields[1] != "-") {
            return std::nullopt;
        }
        const QString name = QString::fromUtf8(fields[2]);
        if (!isBareName(name) || fields[3].isEmpty())
            return std::nullopt;
        entry.target = QDir(folder).filePath(name);
        entry.before = fields[3];
        lines.push_back(std::move(entry));
    }
    return lines;
}

// Whether the folder is still as the dead writer left it: every file still waiting is the one it
// staged and its target what it was before the set (or moved aside by the writer itself), every
// file already in place still the one it put there.
bool unchangedSince(const std::vector<JournalLine>& lines)
{
    for (const JournalLine& line : lines) {
        const QByteArray now = identityOf(line.target);
        if (!line.put) {
            if (now != line.before && now != "-")
                return false;
            continue;
        }
        if (!exists(line.slot)) {
            if (now != line.staged)
                return false;
            continue;
        }
        if (!isRegularFile(line.slot) || identityOf(line.slot) != line.staged)
            return false;
        if (now != line.before && !(now == "-" && identityOf(line.slot + QStringLiteral(".old")) == line.before))
            return false;
    }
    return true;
}

enum class Replay { Done, Discarded, Failed, Unknown };

// Replays a dead writer's committed journal: every slot still waiting goes over its target, every
// removal is done. Each step can be repeated, so a replay that is itself killed is replayed again.
// A folder changed since (a later set went in) keeps what it has: the dead set is discarded.
Replay rollForward(const QString& folder, const QString& txn)
{
    const std::optional<std::vector<JournalLine>> lines = readJournal(folder, txn);
    if (!lines)
        return Replay::Unknown;
    if (!unchangedSince(*lines)) {
        // An old file the writer had moved aside goes back where nothing has taken its place.
        for (const JournalLine& line : *lines) {
            const QString old = line.slot + QStringLiteral(".old");
            if (line.put && !exists(line.target) && isRegularFile(old) && identityOf(old) == line.before)
                renameFile(old, line.target);
        }
        return Replay::Discarded;
    }
    bool ok = true;
    for (const JournalLine& line : *lines) {
        if (line.put) {
            if (exists(line.slot) && !renameFile(line.slot, line.target))
                ok = false;
        } else if (identityOf(line.target) == line.before && ::unlink(fsName(line.target).constData()) != 0) {
            ok = false;
        }
    }
    return ok && syncPath(folder, true) ? Replay::Done : Replay::Failed;
}

// Settles one hidden folder of a dead writer of ours; false when it stays.
bool settleLeftover(const QString& folder, const QString& path)
{
    if (exists(QDir(path).filePath(kKept)))
        return false;
    if (exists(QDir(path).filePath(kJournal))) {
        const Replay replay = rollForward(folder, path);
        if (replay == Replay::Unknown || replay == Replay::Failed)
            return false;  // kept for a later run rather than losing a file
    }
    return QDir(path).removeRecursively();
}

// Serialises publications into one folder across processes: a lock on the folder itself, which
// dies with its holder and adds no file. Waits a bounded time.
class FolderLocks {
public:
    FolderLocks() = default;
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;
    ~FolderLocks()
    {
        for (const int fd : m_fds)
            ::close(fd);  // releases the lock
    }

    // What failed, else empty.
    QString lock(QStringList folders)
    {
        folders.sort();  // one order for every writer, so that two never wait on each other
        for (const QString& folder : folders) {
            const int fd = ::open(fsName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return QStringLiteral("Cannot open output folder %1: %2")
                    .arg(QDir::toNativeSeparators(folder), errnoText(errno));
            m_fds.push_back(fd);
            QElapsedTimer waited;
            waited.start();
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > kFolderLockWaitMs)
                    return QStringLiteral("Another program is publishing files in %1.")
                        .arg(QDir::toNativeSeparators(folder));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return QString();
    }

private:
    std::vector<int> m_fds;
};

struct Publication {
    QString folder;
    QString txn;
    QByteArray journal;
    bool keep = false;
};

struct Step {
    Publication* publication = nullptr;
    QString slot;     // the new file, waiting in the publication folder
    QString old;      // where the file it replaces is kept, when there was one
    QString target;
    bool removal = false;
    bool moveAside = false;  // no hard link to the old file: it is moved to `old` in its turn
    bool movedAside = false;
    bool done = false;
};

QString cannotPublish(const QString& target)
{
    return QStringLiteral("Cannot publish %1.").arg(QDir::toNativeSeparators(target));
}

QString cannotReplace(const QString& target)
{
    return QStringLiteral("Cannot replace existing output (possibly locked): %1").arg(QDir::toNativeSeparators(target));
}

// The publication folder beside `folder` could not be made or filled (a full disk, a read-only folder).
QString backupFailure(const QString& folder, int error)
{
    return QStringLiteral("Cannot create the publication folder in %1: %2.")
        .arg(QDir::toNativeSeparators(folder), errnoText(error));
}

void pauseBeforeRename()
{
    if (pauseMs() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs()));
}

void syncFolders(const QStringList& folders)
{
    for (const QString& folder : folders)
        syncPath(folder, true);
}

// The absolute target of each file, in order; a failure when one is something other than a file.
QString absoluteTargets(const QList<StagedFile>& files, QStringList* targets)
{
    for (const StagedFile& file : files) {
        const QFileInfo target(file.target);
        if ((target.exists() || target.isSymLink()) && !target.isFile())
            return cannotReplace(target.filePath());
        *targets << target.absoluteFilePath();
    }
    return QString();
}

// The files of the old set that are there and that no new file replaces, each once. Only files
// go: a folder or link of that name is not the writer's.
QStringList existingRemovals(const QStringList& alsoRemoved, const QStringList& targets)
{
    QStringList removals;
    for (const QString& side : alsoRemoved) {
        const QString path = QFileInfo(side).absoluteFilePath();
        if (!targets.contains(path) && !removals.contains(path) && isRegularFile(path))
            removals << path;
    }
    return removals;
}

QStringList foldersOf(const QStringList& paths)
{
    QStringList folders;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

// One publication folder beside each target folder, so every move stays a rename: the one of
// path's folder, made on first use and marked as this writer's. Null with *failure when it
// cannot be made.
Publication* publicationFor(std::list<Publication>& publications, const QString& path, QString* failure)
{
    const QString folder = QFileInfo(path).absolutePath();
    for (Publication& publication : publications) {
        if (publication.folder == folder)
            return &publication;
    }
    if (testHooks().failBackupFolder && testHooks().failBackupFolder()) {
        *failure = backupFailure(folder, ENOSPC);
        return nullptr;
    }
    QByteArray pattern =
        fsName(QDir(folder).filePath(kPublishPrefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        *failure = backupFailure(folder, errno);
        return nullptr;
    }
    publications.push_back({folder, QFile::decodeName(pattern), kJournalHead + "writer " + markerContent()});
    // Not synced: until the journal is committed (with the writer's name in it) nothing has moved.
    if (!writeNewFile(QDir(publications.back().txn).filePath(kWriterMarkerName), markerContent(), false)) {
        *failure = backupFailure(folder, errno);
        return nullptr;
    }
    return &publications.back();
}

// Removes every publication folder that is not kept: the files this run put there by name, then
// the folder (whatever else is in it, should there be anything, goes too).
void discardPublications(std::list<Publication>& publications, const std::vector<Step>& steps)
{
    const auto unlink = [](const QString& path) { ::unlink(fsName(path).constData()); };
    for (const Step& step : steps) {
        if (step.publication->keep)
            continue;
        if (!step.slot.isEmpty())
            unlink(step.slot);
        if (!step.old.isEmpty())
            unlink(step.old);
    }
    for (Publication& publication : publications) {
        if (publication.keep)
            continue;
        for (const QString& name : {kJournal, kJournal + QStringLiteral(".part"), kWriterMarkerName})
            unlink(QDir(publication.txn).filePath(name));
        if (::rmdir(fsName(publication.txn).constData()) != 0)
            QDir(publication.txn).removeRecursively();
    }
}

// Each staged file moved into its slot in the publication folder beside its target, the old file
// kept there by a link where it can be, and its journal line written. What failed, else empty.
QString stageFiles(const QList<StagedFile>& files, const QStringList& targets, std::list<Publication>& publications,
                   std::vector<Step>& steps)
{
    QString failure;
    for (int i = 0; i < files.size() && failure.isEmpty(); ++i) {
        Publication* publication = publicationFor(publications, targets[i], &failure);
        if (!publication)
            return failure;
        Step step{publication, QDir(publication->txn).filePath(QString::number(i)), {}, targets[i]};
        if (!renameFile(files[i].staged, step.slot))
            return cannotPublish(targets[i]);
        const QByteArray before = identityOf(step.target);
        if (before != "-") {
            // A link keeps the old file whole without touching it; a file system without links
            // has it moved aside just before the new one goes in, which the journal covers too.
            step.old = step.slot + QStringLiteral(".old");
            step.moveAside = (testHooks().failLink && testHooks().failLink())
                             || ::link(fsName(step.target).constData(), fsName(step.old).constData()) != 0;
        }
        if (!syncPath(step.slot, false))
            failure = cannotPublish(targets[i]);
        publication->journal += "put\t" + QString::number(i).toUtf8() + '\t'
                                + QFileInfo(step.target).fileName().toUtf8() + '\t' + before + '\t'
                                + identityOf(step.slot) + '\n';
        steps.push_back(std::move(step));
    }
    return failure;
}

// Each removal given its place in the publication folder and its journal line. What failed, else empty.
QString stageRemovals(const QStringList& removals, std::list<Publication>& publications, std::vector<Step>& steps)
{
    for (int i = 0; i < removals.size(); ++i) {
        QString failure;
        Publication* publication = publicationFor(publications, removals[i], &failure);
        if (!publication)
            return failure;
        Step step{publication, {}, QDir(publication->txn).filePath(QStringLiteral("r%1.old").arg(i)), removals[i],
                  true, true};
        publication->journal +=
            "remove\t-\t" + QFileInfo(step.target).fileName().toUtf8() + '\t' + identityOf(step.target) + '\n';
        steps.push_back(std::move(step));
    }
    return QString();
}

// From here a run that is killed is rolled forward by the next one. What failed, else empty.
QString commitJournals(const std::list<Publication>& publications)
{
    for (const Publication& publication : publications) {
        if (!writeJournal(publication.txn, publication.journal))
            return backupFailure(publication.folder, errno);
    }
    return QString();
}

// Each step in order: an old file without a link moved aside, the new file renamed over its
// target. Stops at the first failure and says what failed; the steps done are marked.
QString moveIntoPlace(std::vector<Step>& steps)
{
    for (Step& step : steps) {
        if (step.moveAside) {
            if (!renameFile(step.target, step.old))
                return cannotReplace(step.target);
            step.movedAside = true;
        }
        if (!step.removal) {
            pauseBeforeRename();
            if (!renameFile(step.slot, step.target))
                return cannotPublish(step.target);
        }
        step.done = true;
    }
    return QString();
}

// Undoes the steps done, in reverse; the journal goes first so that no later run replays this
// publication. A publication holding an old file that could not go back is marked kept. Returns
// what could not be undone, one line each.
QString rollBack(std::vector<Step>& steps, std::list<Publication>& publications)
{
    QString failure;
    for (Publication& publication : publications)
        ::unlink(fsName(QDir(publication.txn).filePath(kJournal)).constData());
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!step->done && !step->movedAside)
            continue;
        if (!step->old.isEmpty()) {
            if (!renameFile(step->old, step->target)) {
                step->publication->keep = true;
                failure += QStringLiteral("\nPrevious output retained at %1.").arg(QDir::toNativeSeparators(step->old));
            }
        } else if (::unlink(fsName(step->target).constData()) != 0) {
            failure += QStringLiteral("\nCannot remove incomplete output %1.").arg(QDir::toNativeSeparators(step->target));
        }
    }
    for (Publication& publication : publications) {
        if (publication.keep) {
            QFile marker(QDir(publication.txn).filePath(kKept));
            marker.open(QIODevice::WriteOnly);
        }
    }
    return failure;
}

}  // namespace

void setPublishTestHooks(PublishTestHooks hooks)
{
    testHooks() = std::move(hooks);
}

void removePublishLeftovers(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (name.startsWith(QLatin1Char('.')) && writerOf(path) == Writer::Gone)
            settleLeftover(folder, path);
    }
}

bool finishInterruptedPublish(const QString& targetPath, QString* error)
{
    const QFileInfo target(targetPath);
    const QString folder = target.absolutePath();
    const QDir dir(folder);
    const QStringList names = dir.entryList({kPublishPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden);
    if (names.isEmpty())
        return true;
    // Taking the folder's lock waits for a live writer's publication to end.
    FolderLocks locks;
    if (locks.lock({folder}).isEmpty() && ::access(fsName(folder).constData(), W_OK) == 0)
        removePublishLeftovers(folder);
    for (const QString& name : names) {
        const QString txn = dir.filePath(name);
        if (!exists(txn) || writerOf(txn) != Writer::Gone)
            continue;
        const std::optional<std::vector<JournalLine>> lines = readJournal(folder, txn);
        const auto holdsTarget = [&](const JournalLine& line) { return line.target == target.absoluteFilePath(); };
        const auto waiting = [](const JournalLine& line) {
            return line.put ? exists(line.slot) : identityOf(line.target) == line.before;
        };
        if (lines && unchangedSince(*lines) && std::any_of(lines->begin(), lines->end(), holdsTarget)
            && std::any_of(lines->begin(), lines->end(), waiting)) {
            if (error)
                *error = QStringLiteral("%1 is part of a set of files that an interrupted export left half-published. "
                                        "Open it from an account that may write to %2, or run any export into that "
                                        "folder, to finish the export.")
                             .arg(QDir::toNativeSeparators(target.absoluteFilePath()), QDir::toNativeSeparators(folder));
            return false;
        }
    }
    return true;
}

QString interruptedPublishHelp()
{
    return QStringLiteral("An export stopped part-way (killed, or the machine went down) leaves its files to be "
                          "finished: the next export into that folder, or opening one of its files from an account "
                          "that may write there, completes it.");
}

bool markStagingFolder(const QString& folder, QString* error)
{
    if (writeNewFile(QDir(folder).filePath(kWriterMarkerName), markerContent()))
        return true;
    if (error)
        *error = QStringLiteral("Cannot create the staging folder %1: %2.")
                     .arg(QDir::toNativeSeparators(folder), errnoText(errno));
    return false;
}

QString publishFiles(const QList<StagedFile>& files, const QStringList& alsoRemoved, QStringList* writtenFiles)
{
    QStringList targets;
    if (const QString failure = absoluteTargets(files, &targets); !failure.isEmpty())
        return failure;
    const QStringList removals = existingRemovals(alsoRemoved, targets);
    const QStringList folders = foldersOf(targets + removals);
    FolderLocks locks;
    if (const QString failure = locks.lock(folders); !failure.isEmpty())
        return failure;
    for (const QString& folder : folders)
        removePublishLeftovers(folder);

    const auto done = [&] {
        if (writtenFiles)
            writtenFiles->append(targets);
        return QString();
    };

    if (files.isEmpty() && removals.isEmpty())
        return done();
    if (files.size() == 1 && removals.isEmpty()) {
        pauseBeforeRename();
        if (!renameFile(files.first().staged, targets.first()))
            return cannotPublish(targets.first());
        syncPath(folders.first(), true);
        return done();
    }

    std::list<Publication> publications;
    std::vector<Step> steps;
    QString failure = stageFiles(files, targets, publications, steps);
    if (failure.isEmpty())
        failure = stageRemovals(removals, publications, steps);
    if (!failure.isEmpty()) {
        discardPublications(publications, steps);  // nothing outside the publication folders has changed
        return failure;
    }
    failure = commitJournals(publications);
    if (!failure.isEmpty()) {
        discardPublications(publications, steps);
        return failure;
    }

    failure = moveIntoPlace(steps);
    syncFolders(folders);
    if (failure.isEmpty()) {
        discardPublications(publications, steps);
        return done();
    }
    failure += rollBack(steps, publications);
    syncFolders(folders);
    discardPublications(publications, steps);
    return failure;
}

}  // namespace platform
