#include "platform/PublishFiles.h"

#include "platform/PrivateFolder.h"
#include "platform/ProcessGroups.h"
#include "platform/PublicationTrust.h"
#include "platform/SafeWrite.h"
#include "platform/WriterIdentity.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

const QString kWriterMarkerName = QStringLiteral(".tessaron-writer");
const QString kWriterFoldersName = QStringLiteral(".tessaron-folders");

namespace {

const QString kPublishPrefix = QStringLiteral(".publish-");
// A hidden "<prefix>w<writer>-XXXXXX" folder, shared (a publication): open to those who may search
// `parentFolder`. Empty with the reason in *error when it cannot be made.
QString makeWriterFolder(const QString& parentFolder, const QString& prefix, QString* error, bool shared);
const QString kJournal = QStringLiteral("journal");
const QString kKept = QStringLiteral("kept");
// In a set's commit point: the set is being put back as it was (it cannot be finished there).
const QString kBack = QStringLiteral("back");
const QByteArray kJournalHead2 = "publish 2\n";
// 3: put lines say whether the old file is kept by a link or moved aside; a set over several
// folders has one commit point, the journal of its first folder ("with" names the others, whose
// journals say "commit" and where).
const QByteArray kJournalHead3 = "publish 3\n";
// 4: as 3, and what the writer found when it committed: its folder's owner, group and mode, and
// how the writer could write there ("folder" line), and each file's owner after its identity.
const QByteArray kJournalHead = "publish 4\n";
// A journal of a format this build reads.
bool isJournalHead(const QByteArray& content)
{
    return content.startsWith(kJournalHead) || content.startsWith(kJournalHead3) || content.startsWith(kJournalHead2);
}
constexpr int kReaderWaitMs = 10000;
constexpr int kSayWaitingAfterMs = 2000;

PublishTestHooks& testHooks()
{
    static PublishTestHooks hooks;
    return hooks;
}

int envNumber(const char* name)
{
    bool ok = false;
    const int value = qgetenv(name).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

int pauseMs()
{
    static const int pause = envNumber("TESSARON_PUBLISH_PAUSE_MS");
    return pause;
}

// The kill seam: each step of publishing counts (as each part file made does).
void publishStep()
{
    writeStep();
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
    const bool ok = ::rename(fsName(from).constData(), fsName(to).constData()) == 0;
    if (ok)
        publishStep();
    return ok;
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

// Writes `content` to a new file (never through a link) of `mode`, on disk before it returns when
// `sync`; errno tells what failed.
bool writeNewFile(const QString& path, const QByteArray& content, bool sync = true, mode_t mode = 0600)
{
    const int fd = ::open(fsName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (mode != 0600 && ::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(fsName(path).constData());
        errno = error;
        return false;
    }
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

// Who may search a folder may read what a publication beside its files says about them (names
// and identities they can look up there anyway): readers of other accounts then see an unfinished
// set as such. The publication folder and its journal open to them as far as the folder does.
mode_t sharedMode(const QString& folder, mode_t own, mode_t group, mode_t others)
{
    struct stat st {};
    if (::stat(fsName(folder).constData(), &st) != 0)
        return own;
    return own | ((st.st_mode & S_IXGRP) ? group : 0) | ((st.st_mode & S_IXOTH) ? others : 0);
}

bool writeJournal(const QString& txn, const QByteArray& content)
{
    const QString part = QDir(txn).filePath(kJournal + QStringLiteral(".part"));
    // The rename is the commit: a journal is either absent or whole.
    const bool ok = writeNewFile(part, content, true, sharedMode(txn, 0600, S_IRGRP, S_IROTH))
                    && ::rename(fsName(part).constData(), fsName(QDir(txn).filePath(kJournal)).constData()) == 0
                    && syncPath(txn, true);
    if (ok)
        publishStep();
    return ok;
}

quint64 ownStartTime()
{
    return ownWriterIdentity().start;
}

// The rule's facts for what `st` is, a hidden folder (or a file in one) in `folder`, its journal
// naming no file: whose it is, and how far others may write to it and to its folder.
PublicationFacts factsOf(const struct stat& st, const struct stat& place)
{
    PublicationFacts facts;
    facts.writer = st.st_uid;
    facts.openTo = st.st_mode & (S_IWGRP | S_IWOTH);
    facts.folderOwner = place.st_uid;
    facts.folderGroup = place.st_gid;
    facts.folderMode = place.st_mode;
    facts.reader = ::geteuid();
    return facts;
}

// Made by the running user and settled as it is: ownership, not mode bits, says whose it is (a
// `chmod -R g+w` of the folder `in` does not orphan it). Others' writes are borne only as far as
// `in` is open to them; beyond that it is settled only once closed to them (closeForSettling).
bool ownedByUs(const struct stat& st, const QString& in)
{
    struct stat place {};
    if (st.st_uid != ::geteuid() || ::stat(fsName(in).constData(), &place) != 0)
        return false;
    const PublicationVerdict verdict = publicationVerdict(factsOf(st, place));
    return verdict.role == PublicationVerdict::Role::Settle && !verdict.closeFirst;
}

bool trustedFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(fsName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && ownedByUs(st, QFileInfo(path).absolutePath());
}

bool realFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(fsName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The content of a small regular file, opened without following a link; empty when it is not
// one, or (`ours`) when it is not this user's own (in the folder that holds its hidden folder).
// *openError: why it could not be opened (0 when it was); *opened: what was opened.
QByteArray fileContent(const QString& path, bool ours, int* openError = nullptr, struct stat* opened = nullptr)
{
    const int fd = ::open(fsName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (openError)
        *openError = fd < 0 ? errno : 0;
    if (fd < 0)
        return {};
    QByteArray content;
    struct stat st {};
    constexpr off_t kLargest = 1 << 20;
    const bool known = ::fstat(fd, &st) == 0;
    if (opened)
        *opened = st;
    if (known && S_ISREG(st.st_mode)
        && (!ours || ownedByUs(st, QFileInfo(QFileInfo(path).absolutePath()).absolutePath())) && st.st_size <= kLargest) {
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

// The writer a hidden folder names: by its name, its marker or (a publication's marker is not
// synced) its journal. False when it names none.
bool folderWriter(const QString& folder, bool ours, WriterIdentity* id)
{
    if (writerFromName(QFileInfo(folder).fileName(), id))
        return true;
    if (writerFromMarker(fileContent(QDir(folder).filePath(kWriterMarkerName), ours).trimmed().split(' '), id))
        return true;
    if (!QFileInfo(folder).fileName().startsWith(kPublishPrefix))
        return false;
    const QByteArray journal = fileContent(QDir(folder).filePath(kJournal), ours);
    if (!isJournalHead(journal))
        return false;
    QList<QByteArray> fields = journal.mid(kJournalHead.size()).split('\n').first().split(' ');
    return fields.size() > 1 && fields.takeFirst() == "writer" && writerFromMarker(fields, id);
}

// Whose a hidden folder is: that of a writer of ours that is alive or gone, or unknown (no
// writer named, a foreign or shared folder, a link): an unknown folder is never touched.
bool closeForSettling(const QString& folder);

WriterState writerOf(const QString& folder)
{
    WriterIdentity id;
    if (!trustedFolder(folder)) {
        // One of a writer of ours that has ended, open to others beyond its folder, is settled
        // once closed to them, where the rule lets its writer do so.
        if (!writerFromName(QFileInfo(folder).fileName(), &id) || writerState(id) != WriterState::Gone
            || !closeForSettling(folder))
            return WriterState::Unknown;
    }
    if (!folderWriter(folder, true, &id))
        return WriterState::Unknown;
    return writerState(id);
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

// The identity a journal records (format 4): also the file's owner.
QByteArray recordedIdentityOf(const QString& path)
{
    struct stat st {};
    if (::lstat(fsName(path).constData(), &st) != 0)
        return QByteArrayLiteral("-");
    return identityOf(path) + ':' + QByteArray::number(quint64(st.st_uid));
}

// A recorded identity split into what identityOf says and the owner (-1: not recorded). False
// when a format 4 identity has no owner.
bool splitRecordedIdentity(const QByteArray& recorded, bool withOwner, QByteArray* identity, qint64* owner)
{
    *identity = recorded;
    *owner = -1;
    if (!withOwner || recorded == "-")
        return true;
    const qsizetype colon = recorded.lastIndexOf(':');
    bool ok = false;
    const qint64 uid = colon > 0 ? recorded.mid(colon + 1).toLongLong(&ok) : -1;
    if (!ok || uid < 0)
        return false;
    *identity = recorded.left(colon);
    *owner = uid;
    return true;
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
    qint64 beforeOwner = -1;  // format 4: the old file's owner when the writer committed
    bool modeKnown = false;  // format 3: whether the writer moves the old file aside itself
    bool aside = false;
};

// Its folder as the writer found it when it committed (format 4).
struct FolderRecord {
    bool known = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    // How the writer could write there: 'u' as its owner, 'g' by its group, 'o' as any account,
    // 'r' as root.
    char by = 'o';
};

struct Journal {
    FolderRecord folder;
    std::vector<JournalLine> lines;
    QString commitOf;  // a part of a set whose commit point is that publication folder
    QStringList with;  // the commit point of a set: its parts in other folders
};

// A publication folder named in a journal: an absolute, clean path to a ".publish-" folder.
bool isPublicationPath(const QString& path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path
           && QFileInfo(path).fileName().startsWith(kPublishPrefix);
}

// How a reader of any account finds a publication's journal: one it can read, none (never
// committed, or nothing its folder's account alone wrote), or one it may not look at.
enum class Found { Journal, Nothing, Unreadable };

// The journal of this format (2 or 3), each line naming bare files in its folder; nothing when it
// is anything else. `ours`: only a journal of this user's own; else one of the publication
// folder's account (whatever its mode: a reader only refuses by it), and *found says why there
// is none.
std::optional<Journal> readJournal(const QString& folder, const QString& txn, bool ours = true, Found* found = nullptr)
{
    int openError = 0;
    struct stat file {};
    QByteArray content = fileContent(QDir(txn).filePath(kJournal), ours, &openError, &file);
    if (!ours) {
        struct stat place {};
        const bool ofItsAccount = ::lstat(fsName(txn).constData(), &place) == 0 && S_ISDIR(place.st_mode)
                                  && openError == 0 && file.st_uid == place.st_uid;
        if (!ofItsAccount)
            content.clear();
        if (found)
            *found = openError == EACCES ? Found::Unreadable : content.isEmpty() ? Found::Nothing : Found::Journal;
    }
    const bool four = content.startsWith(kJournalHead);
    const bool three = four || content.startsWith(kJournalHead3);
    if ((!three && !content.startsWith(kJournalHead2)) || !content.endsWith('\n'))
        return std::nullopt;
    QList<QByteArray> text = content.mid(kJournalHead.size()).chopped(1).split('\n');
    if (!text.takeFirst().startsWith("writer "))
        return std::nullopt;
    Journal journal;
    if (four) {
        // The folder as its writer found it comes first.
        const QList<QByteArray> fields = text.isEmpty() ? QList<QByteArray>{} : text.takeFirst().split('\t');
        bool ownerOk = false, groupOk = false, modeOk = false;
        if (fields.size() != 5 || fields[0] != "folder" || fields[4].size() != 1
            || !QByteArrayLiteral("ugor").contains(fields[4][0]))
            return std::nullopt;
        journal.folder.owner = uid_t(fields[1].toUInt(&ownerOk));
        journal.folder.group = gid_t(fields[2].toUInt(&groupOk));
        journal.folder.mode = mode_t(fields[3].toUInt(&modeOk, 8));
        if (!ownerOk || !groupOk || !modeOk)
            return std::nullopt;
        journal.folder.by = fields[4][0];
        journal.folder.known = true;
    }
    for (const QByteArray& line : text) {
        const QList<QByteArray> fields = line.split('\t');
        if (three && fields.size() == 2 && (fields[0] == "commit" || fields[0] == "with")) {
            const QString path = QString::fromUtf8(fields[1]);
            if (!isPublicationPath(path))
                return std::nullopt;
            if (fields[0] == "with")
                journal.with << path;
            else if (journal.commitOf.isEmpty())
                journal.commitOf = path;
            else
                return std::nullopt;
            continue;
        }
        JournalLine entry;
        const int putFields = three ? 6 : 5;
        if (fields.size() == putFields && fields[0] == "put" && isSlotName(fields[1])) {
            entry.put = true;
            entry.slot = QDir(txn).filePath(QString::fromLatin1(fields[1]));
            qint64 stagedOwner = -1;
            if (!splitRecordedIdentity(fields[4], four, &entry.staged, &stagedOwner))
                return std::nullopt;
            if (three) {
                if (fields[5] != "link" && fields[5] != "aside")
                    return std::nullopt;
                entry.modeKnown = true;
                entry.aside = fields[5] == "aside";
            }
        } else if (fields.size() != 4 || fields[0] != "remove" || fields[1] != "-") {
            return std::nullopt;
        }
        const QString name = QString::fromUtf8(fields[2]);
        if (!isBareName(name) || fields[3].isEmpty())
            return std::nullopt;
        entry.target = QDir(folder).filePath(name);
        if (!splitRecordedIdentity(fields[3], four, &entry.before, &entry.beforeOwner))
            return std::nullopt;
        journal.lines.push_back(std::move(entry));
    }
    if (!journal.commitOf.isEmpty() && !journal.with.isEmpty())
        return std::nullopt;
    return journal;
}

// Whether the old file of a line can have been moved aside by its writer (rather than removed by the user).
bool mayBeMovedAside(const JournalLine& line)
{
    return !line.modeKnown || line.aside;
}

// Whether the folder is still as the dead writer left it: every file still waiting is the one it
// staged and its target what it was before the set (or moved aside by the writer itself), every
// file already in place still the one it put there. A target gone where a file was means the user
// changed the folder.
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
        if (now != line.before
            && !(now == "-" && mayBeMovedAside(line) && identityOf(line.slot + QStringLiteral(".old")) == line.before))
            return false;
    }
    return true;
}

// Whether any file of the set still waits to go in (or out).
bool stillWaiting(const std::vector<JournalLine>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const JournalLine& line) {
        return line.put ? exists(line.slot) : identityOf(line.target) == line.before;
    });
}

// The names a publication folder holds that its writer put there.
bool isPublicationName(const QString& name)
{
    if (name == kJournal || name == kJournal + QStringLiteral(".part") || name == kWriterMarkerName || name == kKept
        || name == kBack)
        return true;
    QByteArray text = name.toLatin1();
    if (text.endsWith(".old"))
        text.chop(4);
    if (text.startsWith('r') && name.endsWith(QLatin1String(".old")))
        text.remove(0, 1);
    return isSlotName(text);
}

// Removes the names a writer puts in a publication folder, then the folder if it is empty.
bool removePublicationFolder(const QString& txn)
{
    for (const QString& name : QDir(txn).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (isPublicationName(name))
            ::unlink(fsName(QDir(txn).filePath(name)).constData());
    }
    return ::rmdir(fsName(txn).constData()) == 0;
}

// Removes a writer's record of its subfolders once they are gone, then its marker once its files
// are (regular files of this user only): until then a kill leaves them known as the writer's.
void removeWritersRecord(const QString& folder)
{
    for (const QString& name : {kWriterFoldersName, kWriterMarkerName}) {
        const QByteArray path = fsName(QDir(folder).filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

// Removes a writer's own staging tree: what it holds of this user, links removed, never followed;
// then the folder if it is empty.
bool removeOwnTree(const QString& path)
{
    const QByteArray here = fsName(path);
    for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // The record of its subfolders and its marker go last: a kill part-way leaves what is
        // left still known as the writer's.
        if (name == kWriterFoldersName || name == kWriterMarkerName)
            continue;
        const QString entry = QDir(path).filePath(name);
        struct stat st {};
        if (::lstat(fsName(entry).constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        if (S_ISDIR(st.st_mode)) {
            publishStep();  // a kill point: the subfolder is still recorded as the writer's
            removeOwnTree(entry);
        } else {
            ::unlink(fsName(entry).constData());
        }
    }
    removeWritersRecord(path);
    return ::rmdir(here.constData()) == 0;
}

// Whether a folder named by its writer also carries that writer's marker, as every staging folder
// does from its first step: then each file of this user in it is the writer's staged output. A
// folder a user made under such a name has none.
bool markedByItsWriter(const QString& path)
{
    WriterIdentity named;
    WriterIdentity marked;
    return writerFromName(QFileInfo(path).fileName(), &named)
           && writerFromMarker(fileContent(QDir(path).filePath(kWriterMarkerName), true).trimmed().split(' '), &marked)
           && named.pid == marked.pid && named.start == marked.start;
}

bool isDeadPartFile(const QString& name)
{
    WriterIdentity writer;
    return isPartFileName(name) && writerFromName(name, &writer) && writerState(writer) == WriterState::Gone;
}

// Settles a dead writer's staging folder: the names its writer makes there go (its staged files
// where it is marked as the writer's, part files, its marker and record; links removed, never
// followed), each subfolder it recorded as its own with what it holds of this user, and the
// staging folders of ended writers in it (a writer that stages into its own staging folder),
// settled the same way. Anything else in it is not a writer's: a folder is never entered, a file
// stays. Then the folder, if that left it empty.
bool removeWritersNames(const QString& path)
{
    const bool marked = markedByItsWriter(path);
    QStringList recorded;
    for (const QByteArray& line : fileContent(QDir(path).filePath(kWriterFoldersName), true).split('\n')) {
        const QString name = QString::fromUtf8(line);
        if (isBareName(name))
            recorded << name;
    }
    for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString entry = QDir(path).filePath(name);
        struct stat st {};
        if (::lstat(fsName(entry).constData(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        WriterIdentity inner;
        if (name == kWriterFoldersName || name == kWriterMarkerName)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            if (marked || isDeadPartFile(name))
                ::unlink(fsName(entry).constData());
        } else if (recorded.contains(name)) {
            removeOwnTree(entry);
        } else if (writerFromName(name, &inner) && !isPartFileName(name) && ownedByUs(st, path)
                   && writerState(inner) == WriterState::Gone)
            removeWritersNames(entry);
    }
    removeWritersRecord(path);
    return ::rmdir(fsName(path).constData()) == 0;
}

// Serialises this user's publications into one folder across processes: a lock on a file in a
// folder only this user can enter, keyed by the folder, so that no other account can hold it.
// It dies with its holder. The holder writes its pid and name into it, so that a waiter can say who.
class FolderLocks {
public:
    FolderLocks() = default;
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;
    ~FolderLocks()
    {
        for (const auto& held : m_held)
            ::close(held.second);  // releases the lock
    }

    // Takes the lock of each folder, waiting at most `waitMs` (negative: as long as it takes; the
    // holders are this user's own publications, which end). False with the holder in *holder.
    bool lock(QStringList folders, int waitMs, QString* holder = nullptr)
    {
        folders.sort();  // one order for every writer, so that two never wait on each other
        for (const QString& folder : folders) {
            if (!lockOne(folder, waitMs, holder))
                return false;
        }
        return true;
    }

    bool holds(const QString& folder) const
    {
        const QString key = keyOf(folder);
        return std::any_of(m_held.begin(), m_held.end(), [&](const auto& held) { return held.first == key; });
    }

    // When lock() failed with no holder in the way: the private folder for the lock that could
    // not be used.
    const QString& unusableLockFolder() const { return m_unusable; }

private:
    static QString lockFolder()
    {
        static const QString folder = privateRuntimeFolder(QStringLiteral("tessaron-publish-locks"));
        return folder;
    }

    static QString keyOf(const QString& folder)
    {
        struct stat st {};
        if (::stat(fsName(folder).constData(), &st) != 0)
            return {};
        return QStringLiteral("%1-%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }

    bool lockOne(const QString& folder, int waitMs, QString* holder)
    {
        const QString key = keyOf(folder);
        if (key.isEmpty() || holds(folder))
            return true;  // a folder that is not there holds nothing to publish over
        // Never published unlocked: two writers of one set would leave a mix of both.
        const QString path = lockFolder().isEmpty() ? QString() : QDir(lockFolder()).filePath(key);
        const int fd = path.isEmpty() ? -1 : ::open(fsName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_unusable = path.isEmpty() ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                              .filePath(QStringLiteral("tessaron-publish-locks"))
                                        : path;
            return false;
        }
        const auto holderName = [fd] {
            char text[128] = {};
            const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
            return n > 0 ? QString::fromUtf8(text, int(n)).trimmed() : QString();
        };
        QElapsedTimer waited;
        waited.start();
        bool said = false;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || (waitMs >= 0 && waited.elapsed() > waitMs)) {
                if (holder)
                    *holder = holderName();
                ::close(fd);
                return false;
            }
            // A writer waits as long as the holder takes: it says for whom.
            if (waitMs < 0 && !said && waited.elapsed() > kSayWaitingAfterMs) {
                said = true;
                const QString name = holderName();
                qInfo().noquote() << QStringLiteral("Waiting for %1 to finish publishing files in %2.")
                                         .arg(name.isEmpty() ? QStringLiteral("another of your programs") : name,
                                              QDir::toNativeSeparators(folder));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_held.emplace_back(key, fd);
        // Who holds it, for a reader that gives up waiting.
        static const QByteArray program =
            QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', -1).toUtf8();
        const QByteArray me = "process " + QByteArray::number(qint64(::getpid())) + ", " + program + '\n';
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, me.constData(), size_t(me.size()), 0) != ssize_t(me.size()))
            ::ftruncate(fd, 0);
        return true;
    }

    std::vector<std::pair<QString, int>> m_held;
    QString m_unusable;
};

// The parts of a set whose commit point is `txn` (itself first), with their journals: the
// publication folders its journal names that point back at it. Nothing when a part cannot be
// trusted; a part already gone was finished.
struct SetPart {
    QString folder;
    QString txn;
    Journal journal;
};

// A part of a committed set whose journal is gone, with no file left waiting in it: its writer
// clears the parts' journals only once every file is in place, the commit point's last.
bool finishedPart(const QString& txn)
{
    if (exists(QDir(txn).filePath(kJournal)) || exists(QDir(txn).filePath(kJournal + QStringLiteral(".part")))
        || exists(QDir(txn).filePath(kKept)))
        return false;
    const QStringList names = QDir(txn).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return realFolder(txn) && std::none_of(names.begin(), names.end(), [](const QString& name) {
               return isSlotName(name.toLatin1()) || name.endsWith(QLatin1String(".old"));
           });
}

// For a reader (not `ours`), every part is of the commit point's account, and *unreadable says
// when one could not be looked at.
std::optional<std::vector<SetPart>> readSet(const QString& txn, bool ours = true, bool* unreadable = nullptr)
{
    const QString folder = QFileInfo(txn).absolutePath();
    Found found = Found::Nothing;
    std::optional<Journal> journal = readJournal(folder, txn, ours, &found);
    if (unreadable)
        *unreadable = found == Found::Unreadable;
    if (!journal || !journal->commitOf.isEmpty())
        return std::nullopt;
    struct stat point {};
    if (!ours && ::lstat(fsName(txn).constData(), &point) != 0)
        return std::nullopt;
    std::vector<SetPart> parts{{folder, txn, *journal}};
    for (const QString& other : journal->with) {
        if (!exists(other))
            continue;
        if (ours && !trustedFolder(other))
            return std::nullopt;
        struct stat st {};
        if (!ours && (::lstat(fsName(other).constData(), &st) != 0 || st.st_uid != point.st_uid))
            return std::nullopt;
        const QString otherFolder = QFileInfo(other).absolutePath();
        if (finishedPart(other)) {
            // Its writer was clearing it after the set went in: nothing of it waits.
            Journal cleared;
            cleared.commitOf = txn;
            parts.push_back({otherFolder, other, cleared});
            continue;
        }
        std::optional<Journal> part = readJournal(otherFolder, other, ours, &found);
        if (unreadable)
            *unreadable = found == Found::Unreadable;
        if (!part || part->commitOf != txn)
            return std::nullopt;
        parts.push_back({otherFolder, other, *part});
    }
    return parts;
}

std::vector<JournalLine> linesOf(const std::vector<SetPart>& parts)
{
    std::vector<JournalLine> lines;
    for (const SetPart& part : parts)
        lines.insert(lines.end(), part.journal.lines.begin(), part.journal.lines.end());
    return lines;
}

// The rule's facts for the part `txn` of a set whose journal names `lines` in `folder`.
std::optional<PublicationFacts> partFacts(const QString& txn, const QString& folder, const Journal& journal)
{
    const std::vector<JournalLine>& lines = journal.lines;
    struct stat st {};
    struct stat place {};
    if (::lstat(fsName(txn).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ::stat(fsName(folder).constData(), &place) != 0)
        return std::nullopt;
    PublicationFacts facts = factsOf(st, place);
    // The writer's own files in it say as much as the folder does.
    for (const QString& name : {kJournal, kJournal + QStringLiteral(".part"), kWriterMarkerName, kWriterFoldersName, kKept, kBack}) {
        struct stat file {};
        if (::lstat(fsName(QDir(txn).filePath(name)).constData(), &file) == 0 && file.st_uid == st.st_uid)
            facts.openTo |= file.st_mode & (S_IWGRP | S_IWOTH);
    }
    facts.recorded = journal.folder.known;
    facts.recordedFolderOwner = journal.folder.owner;
    facts.recordedFolderGroup = journal.folder.group;
    facts.recordedFolderMode = journal.folder.mode;
    using WroteAs = PublicationFacts::WroteAs;
    facts.recordedWroteAs = journal.folder.by == 'u'   ? WroteAs::Owner
                            : journal.folder.by == 'g' ? WroteAs::Group
                            : journal.folder.by == 'r' ? WroteAs::Root
                                                       : WroteAs::Others;
    const auto name = [&](const QString& path) {
        struct stat file {};
        if (::lstat(fsName(path).constData(), &file) == 0)
            facts.named.push_back({file.st_uid, file.st_mode});
    };
    for (const JournalLine& line : lines) {
        name(line.target);
        if (!line.put)
            continue;
        name(line.slot);
        // The old file kept there: taken out of its place once its target is gone or holds the
        // staged file. It counts as the file of the account that owned it when the set was
        // committed (an earlier build's journal: of the one that owns it now).
        const QString old = line.slot + QStringLiteral(".old");
        struct stat kept {};
        if (::lstat(fsName(old).constData(), &kept) != 0)
            continue;
        const QByteArray target = identityOf(line.target);
        const bool moved = line.before != "-" && identityOf(old) == line.before && (target == "-" || target == line.staged);
        facts.named.push_back({line.beforeOwner >= 0 ? uid_t(line.beforeOwner) : kept.st_uid, kept.st_mode, moved});
    }
    return facts;
}

// Whether a publication folder still holds a staged file (a slot) of its writer's.
bool holdsSlots(const QString& txn)
{
    const QStringList names = QDir(txn).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return isSlotName(name.toLatin1()); });
}

// The verdict on a set for this account: each part by its own folder; the strictest counts.
// `opened`: others' write the parts had before they were closed.
PublicationVerdict setVerdict(const std::vector<SetPart>& parts, mode_t opened = 0)
{
    PublicationVerdict verdict;
    bool first = true;
    const bool waiting = stillWaiting(linesOf(parts))
                         || std::any_of(parts.begin(), parts.end(), [](const SetPart& part) { return holdsSlots(part.txn); });
    for (const SetPart& part : parts) {
        std::optional<PublicationFacts> facts = partFacts(part.txn, part.folder, part.journal);
        if (!facts)
            continue;  // a part already gone was finished
        facts->openTo |= opened;
        facts->waiting = waiting;
        const PublicationVerdict one = publicationVerdict(*facts);
        if (first) {
            verdict = one;
            first = false;
            continue;
        }
        if (one.role == PublicationVerdict::Role::NoSet
            || (one.role == PublicationVerdict::Role::Refuse && verdict.role == PublicationVerdict::Role::Settle))
            verdict.role = one.role;
        verdict.closeFirst = verdict.closeFirst || one.closeFirst;
        verdict.byHandFirst = verdict.byHandFirst || one.byHandFirst;
        verdict.open = verdict.open || one.open;
    }
    return verdict;
}

// The parts of the set the publication `txn` is part of, as a reader of any account finds them
// (none: not committed, or not to be trusted); *unreadable when a part could not be looked at.
std::optional<std::vector<SetPart>> setOf(const QString& txn, bool* unreadable = nullptr)
{
    Found found = Found::Nothing;
    const std::optional<Journal> journal = readJournal(QFileInfo(txn).absolutePath(), txn, false, &found);
    if (unreadable)
        *unreadable = found == Found::Unreadable;
    if (!journal)
        return std::nullopt;
    const QString point = journal->commitOf.isEmpty() ? txn : journal->commitOf;
    std::optional<std::vector<SetPart>> parts = readSet(point, false, unreadable);
    if (!parts || std::none_of(parts->begin(), parts->end(), [&](const SetPart& part) { return part.txn == txn; }))
        return std::nullopt;
    return parts;
}

// Takes others' write off a hidden folder of ours and off its writer's own files in it (never a
// file of its set); a journal is written anew, so that no one who opened it while they could still
// writes to it. False when it is not ours or stays open.
bool closeToOthers(const QString& folder)
{
    const int fd = ::open(fsName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()
              && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || ::fchmod(fd, st.st_mode & 07755 & ~mode_t(S_IWGRP | S_IWOTH)) == 0);
    for (const QString& name : {kWriterMarkerName, kWriterFoldersName, kKept, kJournal}) {
        if (!ok)
            break;
        const QByteArray leaf = fsName(name);
        const int file = ::openat(fd, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        struct stat seen {};
        if (::fstat(file, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_uid == ::geteuid()
            && (seen.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            const mode_t mode = seen.st_mode & 0755;
            if (name != kJournal) {
                ok = ::fchmod(file, mode) == 0;
            } else {
                const QString path = QDir(folder).filePath(kJournal);
                const QString part = path + QStringLiteral(".part");
                const QByteArray content = fileContent(path, false);
                ::unlink(fsName(part).constData());
                ok = !content.isEmpty() && writeNewFile(part, content, true, mode)
                     && ::rename(fsName(part).constData(), fsName(path).constData()) == 0;
            }
        }
        ::close(file);
    }
    ::close(fd);
    return ok;
}

// A hidden folder of an ended writer of ours that others may write to beyond its folder: closed to
// them, with every part of its set, where the rule says its writer settles it. False when it is not
// to be settled from here.
bool closeForSettling(const QString& folder)
{
    if (!QFileInfo(folder).fileName().startsWith(kPublishPrefix)) {
        struct stat st {};
        struct stat place {};
        if (::lstat(fsName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
            || ::stat(fsName(QFileInfo(folder).absolutePath()).constData(), &place) != 0
            || publicationVerdict(factsOf(st, place)).role != PublicationVerdict::Role::Settle)
            return false;
        return closeToOthers(folder) && trustedFolder(folder);
    }
    // Decided as it is; once closed (no one else can change it then), decided again with what
    // others could write before. A set that no longer passes is opened again as it was.
    const auto partsOf = [&] {
        const std::optional<std::vector<SetPart>> set = setOf(folder);
        // Nothing committed names only the folder itself.
        return set ? *set : std::vector<SetPart>{{QFileInfo(folder).absolutePath(), folder, {}}};
    };
    const std::vector<SetPart> before = partsOf();
    if (setVerdict(before).role != PublicationVerdict::Role::Settle)
        return false;
    mode_t opened = 0;
    std::vector<std::pair<QString, mode_t>> modes;
    const auto close = [&](const std::vector<SetPart>& parts) {
        for (const SetPart& part : parts) {
            const auto known = [&](const auto& seen) { return seen.first == part.txn; };
            if (!exists(part.txn) || std::any_of(modes.begin(), modes.end(), known))
                continue;
            for (const QString& path : {part.txn, QDir(part.txn).filePath(kJournal)}) {
                struct stat st {};
                if (::lstat(fsName(path).constData(), &st) == 0 && st.st_uid == ::geteuid()) {
                    opened |= st.st_mode & (S_IWGRP | S_IWOTH);
                    modes.emplace_back(path, st.st_mode & 07777);
                }
            }
            if (const std::optional<PublicationFacts> facts = partFacts(part.txn, part.folder, Journal{}))
                opened |= facts->openTo;
            if (!closeToOthers(part.txn))
                return false;
        }
        return true;
    };
    bool settled = close(before);
    const std::vector<SetPart> parts = partsOf();
    settled = settled && close(parts) && setVerdict(parts, opened).role == PublicationVerdict::Role::Settle;
    if (!settled) {
        for (const auto& [path, mode] : modes)
            ::chmod(fsName(path).constData(), mode);
        return false;
    }
    return trustedFolder(folder);
}

// Removes the publication folders of a set, its commit point last: until then the set can be replayed.
bool removeSetFolders(const std::vector<SetPart>& parts)
{
    bool ok = true;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        ok = removePublicationFolder(part->txn) && ok;
    return ok;
}

// Whether this account may replace or remove the file at `path` in its folder now: its own, or
// as root or the folder's owner, or in a folder without the sticky bit (the folder writable).
bool mayReplaceNow(const QString& path)
{
    struct stat file {};
    struct stat place {};
    if (::lstat(fsName(path).constData(), &file) != 0)
        return true;
    const uid_t me = ::geteuid();
    return ::stat(fsName(QFileInfo(path).absolutePath()).constData(), &place) == 0
           && (me == 0 || file.st_uid == me || place.st_uid == me || (place.st_mode & S_ISVTX) == 0);
}

// Whether the set can still be rolled forward from here: every file still waiting to go in (or
// out) replaces or removes only what this account may replace there now. A folder made sticky
// after the writer moved others' files lets it put their files back, not finish its set.
bool mayRollForward(const std::vector<JournalLine>& lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const JournalLine& line) {
        if (line.put)
            return !exists(line.slot) || mayReplaceNow(line.target);
        return identityOf(line.target) != line.before || mayReplaceNow(line.target);
    });
}

// Whether a line of a set has moved: its staged file in place, or its old file taken out.
bool movedOut(const JournalLine& line)
{
    if (!line.put)
        return false;  // a file the set removes is removed last
    const QByteArray now = identityOf(line.target);
    if (line.before == "-")
        return now == line.staged;
    return (now == line.staged || now == "-") && identityOf(line.slot + QStringLiteral(".old")) == line.before;
}

// Puts a set that cannot be finished back as it was before: each old file kept goes back over the
// staged file that took its place (or where nothing has), each new file that had no old one goes.
// Only files as the journal recorded them are touched. False when a file could not go back.
bool rollSetBack(const std::vector<JournalLine>& lines)
{
    bool ok = true;
    for (const JournalLine& line : lines) {
        if (!movedOut(line))
            continue;
        const QString old = line.slot + QStringLiteral(".old");
        if (line.before != "-")
            ok = isRegularFile(old) && renameFile(old, line.target) && ok;
        else
            ok = ::unlink(fsName(line.target).constData()) == 0 && ok;
    }
    return ok;
}

// Replays a dead writer's committed set: every slot still waiting goes over its target, every
// removal is done, in every folder of the set. Each step can be repeated, so a replay that is
// itself killed is replayed again. A set whose folders changed since (a later set went in, the
// user removed a file) keeps what they have: the dead set is discarded. A set this account may
// no longer finish there (the folder made sticky over others' files) is put back as it was.
// False when it stays.
bool settleSet(const QString& txn, FolderLocks& locks)
{
    const std::optional<std::vector<SetPart>> parts = readSet(txn);
    if (!parts)
        return false;
    for (const SetPart& part : *parts) {
        // Another folder of the set is settled only while no writer of ours works in it.
        if (!locks.lock({part.folder}, 0))
            return false;
        if (exists(QDir(part.txn).filePath(kKept)))
            return false;
    }
    const std::vector<JournalLine> lines = linesOf(*parts);
    // Begun by a writer killed while it put the set back: it goes on going back.
    const QString back = QDir(txn).filePath(kBack);
    if (exists(back) || (unchangedSince(lines) && !mayRollForward(lines))) {
        bool ok = exists(back) || writeNewFile(back, {}, true);
        ok = ok && syncPath(txn, true) && rollSetBack(lines);
        for (const SetPart& part : *parts)
            ok = syncPath(part.folder, true) && ok;
        return ok && removeSetFolders(*parts);
    }
    if (!unchangedSince(lines)) {
        // An old file the writer had moved aside goes back where nothing has taken its place.
        for (const JournalLine& line : lines) {
            const QString old = line.slot + QStringLiteral(".old");
            if (line.put && mayBeMovedAside(line) && !exists(line.target) && isRegularFile(old)
                && identityOf(old) == line.before)
                renameFile(old, line.target);
        }
        return removeSetFolders(*parts);
    }
    bool ok = true;
    for (const JournalLine& line : lines) {
        if (line.put) {
            if (exists(line.slot) && !renameFile(line.slot, line.target))
                ok = false;
        } else if (identityOf(line.target) == line.before && ::unlink(fsName(line.target).constData()) != 0) {
            ok = false;
        }
    }
    for (const SetPart& part : *parts)
        ok = syncPath(part.folder, true) && ok;
    return ok && removeSetFolders(*parts);  // else kept for a later run rather than losing a file
}

// Settles one hidden folder of a dead writer of ours; false when it stays.
bool settleLeftover(const QString& path, FolderLocks& locks)
{
    if (!QFileInfo(path).fileName().startsWith(kPublishPrefix)) {
        WriterIdentity id;
        if (writerFromName(QFileInfo(path).fileName(), &id))
            return removeWritersNames(path);
        // Known by a marker alone: only the marker is the writer's for sure.
        ::unlink(fsName(QDir(path).filePath(kWriterMarkerName)).constData());
        return ::rmdir(fsName(path).constData()) == 0;
    }
    if (exists(QDir(path).filePath(kKept)))
        return false;
    if (!exists(QDir(path).filePath(kJournal)))
        return removePublicationFolder(path);  // never committed: nothing had moved
    const std::optional<Journal> journal = readJournal(QFileInfo(path).absolutePath(), path);
    if (!journal)
        return false;  // another format: left alone
    if (journal->commitOf.isEmpty())
        return settleSet(path, locks);
    // A part of a set committed, if at all, in another folder.
    const QString point = journal->commitOf;
    if (exists(point)) {
        if (writerOf(point) != WriterState::Gone)
            return false;
        if (exists(QDir(point).filePath(kJournal))) {
            const std::optional<Journal> head = readJournal(QFileInfo(point).absolutePath(), point);
            if (!head || !head->with.contains(path))
                return false;
            return settleSet(point, locks);
        }
    }
    return removePublicationFolder(path);  // the set was never committed: nothing of it moved
}

// One listing of what writers leave in `folder`: the part files of dead single writes go at once;
// the hidden folders are returned to be looked at.
QStringList hiddenFoldersAfterPartFiles(const QString& folder)
{
    QStringList hidden;
    DIR* dir = ::opendir(fsName(folder).constData());
    if (!dir)
        return hidden;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] != '.' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // A folder under a part file's name is no writer's: it is left alone.
        if (mayBePartFileName(name) && (removeIfDeadPartFile(::dirfd(dir), name) || isPartFileName(QFile::decodeName(name))))
            continue;
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)
            hidden << QFile::decodeName(name);
    }
    ::closedir(dir);
    return hidden;
}

// What stays of a set of an ended writer of ours whose publication `txn` is its commit point and
// which its writer's programs may not settle as it is (others may write to it, not to its files):
// where it is and what settles it. Empty for any other hidden folder.
QString leftForTheOwner(const QString& txn)
{
    struct stat st {};
    WriterIdentity id;
    if (!QFileInfo(txn).fileName().startsWith(kPublishPrefix) || ::lstat(fsName(txn).constData(), &st) != 0
        || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || !folderWriter(txn, false, &id)
        || writerState(id) != WriterState::Gone)
        return QString();
    const std::optional<std::vector<SetPart>> parts = setOf(txn);
    if (!parts || parts->front().txn != txn)
        return QString();
    const PublicationVerdict verdict = setVerdict(*parts);
    if (verdict.role != PublicationVerdict::Role::Refuse || !verdict.byHandFirst)
        return QString();
    QStringList files, hidden;
    for (const JournalLine& line : linesOf(*parts))
        files << QDir::toNativeSeparators(line.target);
    for (const SetPart& part : *parts)
        hidden << QDir::toNativeSeparators(part.txn);
    const QString place = QDir::toNativeSeparators(parts->front().folder);
    return QStringLiteral("%1 are a set of files that an interrupted export of this account left half-published, in "
                          "a publication open to others' writes where they may not replace its files (%2): it is not "
                          "finished as it is. If nobody else has written to it, take their write off it (chmod -R go-w "
                          "%2), then run any export into %3 again or open one of its files.")
        .arg(files.join(QStringLiteral(", ")), hidden.join(QLatin1Char(' ')), place);
}

// Whether this process has not yet said what stays of the set of `txn`: a program that publishes
// many sets into one folder says it once.
bool firstWordOn(const QString& txn)
{
    static std::mutex guard;
    static QStringList said;
    const std::lock_guard<std::mutex> lock(guard);
    if (said.contains(txn))
        return false;
    said << txn;
    return true;
}

void removeLeftovers(const QString& folder, FolderLocks& locks)
{
    const QDir folderDir(folder);
    for (const QString& name : hiddenFoldersAfterPartFiles(folder)) {
        const QString path = folderDir.filePath(name);
        if (!exists(path))
            continue;
        if (writerOf(path) == WriterState::Gone)
            settleLeftover(path, locks);
        else if (const QString left = leftForTheOwner(path); !left.isEmpty() && firstWordOn(path))
            qWarning().noquote() << left;  // the writer goes on: what it was asked to write is its own
    }
}

// Needs no lock: a staging folder named by its writer is never a commit point, so a dead
// writer's goes whenever it is found (by a writer that commits by a rename of its own, too).
void removeDeadStagingFolders(const QString& folder)
{
    const QDir folderDir(folder);
    for (const QString& name : hiddenFoldersAfterPartFiles(folder)) {
        WriterIdentity id;
        const QString path = folderDir.filePath(name);
        if (!name.startsWith(kPublishPrefix) && writerFromName(name, &id) && writerState(id) == WriterState::Gone
            && (trustedFolder(path) || closeForSettling(path)))
            removeWritersNames(path);
    }
}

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
        if ((target.exists() || target.isSymLink()) && !target.isFile()) {
            // A FIFO, device or socket says what it is, as every writer says it.
            if (!target.isSymLink() && !target.isDir())
                if (const QString refusal = notRegularFileText(QDir::toNativeSeparators(target.filePath()), FollowLinks::No);
                    !refusal.isEmpty())
                    return refusal;
            return cannotReplace(target.filePath());
        }
        *targets << target.absoluteFilePath();
    }
    return QString();
}

// Each staged file takes the permissions of the file it replaces (a new one keeps the umask's it
// was made with), before it leaves its private staging folder: staged data is never more readable
// than the file it becomes, not even while it waits in a publication folder others may search.
QString keepReplacedModes(const QList<StagedFile>& files, const QStringList& targets)
{
    for (int i = 0; i < files.size(); ++i) {
        struct stat old {};
        struct stat staged {};
        const QByteArray name = fsName(files[i].staged);
        if (::lstat(fsName(targets[i]).constData(), &old) != 0 || !S_ISREG(old.st_mode)
            || ::lstat(name.constData(), &staged) != 0 || !S_ISREG(staged.st_mode))
            continue;
        const mode_t mode = old.st_mode & 0777;
        if ((staged.st_mode & 07777) != mode && ::chmod(name.constData(), mode) != 0)
            return cannotPublish(targets[i]);
    }
    return QString();
}

// Before anything moves: a file of another account in a sticky folder, which this account may
// neither replace nor remove there, refused with whose it is and what works.
QString othersFilesInStickyFolder(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (mayReplaceNow(path))
            continue;
        struct stat file {};
        struct stat place {};
        const QString folder = QFileInfo(path).absolutePath();
        if (::lstat(fsName(path).constData(), &file) != 0 || ::stat(fsName(folder).constData(), &place) != 0)
            continue;
        const QString owner = accountName(file.st_uid);
        return QStringLiteral("Cannot replace %1: it is a file of account %2, and %3 is a sticky folder, where only a "
                              "file's owner, the folder's owner (account %4) or root may replace or remove it. Export "
                              "under another name, or ask the user of account %2 to run this export.")
            .arg(QDir::toNativeSeparators(path), owner, QDir::toNativeSeparators(folder), accountName(place.st_uid));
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
    QString error;
    const QString txn = makeWriterFolder(folder, kPublishPrefix, &error, true);
    if (txn.isEmpty()) {
        *failure = backupFailure(folder, errno);
        return nullptr;
    }
    publications.push_back({folder, txn, {}});
    return &publications.back();
}

// Removes every publication folder that is not kept: the files this run put there by name, then
// the folder; the commit point (the first) last.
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
    for (auto publication = publications.rbegin(); publication != publications.rend(); ++publication) {
        if (publication->keep)
            continue;
        for (const QString& name : {kJournal, kJournal + QStringLiteral(".part")})
            unlink(QDir(publication->txn).filePath(name));
        publishStep();  // a kill point of the clean-up: a part's journal gone, the commit point's not yet
        if (::rmdir(fsName(publication->txn).constData()) != 0)
            removePublicationFolder(publication->txn);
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
        const QByteArray before = recordedIdentityOf(step.target);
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
                                + recordedIdentityOf(step.slot) + (step.moveAside ? "\taside\n" : "\tlink\n");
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
            "remove\t-\t" + QFileInfo(step.target).fileName().toUtf8() + '\t' + recordedIdentityOf(step.target) + '\n';
        steps.push_back(std::move(step));
    }
    return QString();
}

// The journal's record of `folder` as the writer finds it while it holds the folder's lock.
QByteArray folderRecordLine(const QString& folder)
{
    struct stat st {};
    if (::stat(fsName(folder).constData(), &st) != 0)
        st = {};
    const uid_t me = ::geteuid();
    char by = 'o';
    if (me == 0) {
        by = 'r';
    } else if (st.st_uid == me) {
        by = 'u';
    } else if ((st.st_mode & S_IWGRP) && (st.st_gid == ::getegid() || [&] {
                   std::vector<gid_t> groups(size_t(std::max(0, ::getgroups(0, nullptr))));
                   const int n = groups.empty() ? 0 : ::getgroups(int(groups.size()), groups.data());
                   return std::find(groups.begin(), groups.begin() + std::max(0, n), st.st_gid) != groups.begin() + std::max(0, n);
               }())) {
        by = 'g';
    }
    return "folder\t" + QByteArray::number(quint64(st.st_uid)) + '\t' + QByteArray::number(quint64(st.st_gid)) + '\t'
           + QByteArray::number(quint64(st.st_mode & 07777), 8) + '\t' + by + '\n';
}

// From here a run that is killed is rolled forward by the next one: the journals of the other
// folders first, each naming the first folder's publication, whose journal is the one commit
// point of the whole set. What failed, else empty.
QString commitJournals(const std::list<Publication>& publications)
{
    const QByteArray head = kJournalHead + "writer " + writerMarkerContent();
    const Publication& point = publications.front();
    QByteArray with;
    for (auto other = std::next(publications.begin()); other != publications.end(); ++other) {
        if (!writeJournal(other->txn, head + folderRecordLine(other->folder) + "commit\t" + point.txn.toUtf8() + '\n'
                                          + other->journal))
            return backupFailure(other->folder, errno);
        with += "with\t" + other->txn.toUtf8() + '\n';
    }
    if (!writeJournal(point.txn, head + folderRecordLine(point.folder) + with + point.journal))
        return backupFailure(point.folder, errno);
    return QString();
}

// Each step in order: an old file without a link moved aside, the new file renamed over its
// target. Stops at the first failure and says what failed; the steps done are marked.
QString moveIntoPlace(std::vector<Step>& steps)
{
    for (Step& step : steps) {
        if (step.moveAside) {
            if (!renameFile(step.target, step.old)) {
                // A file the set removes that is gone already is as the set wants it.
                if (step.removal && errno == ENOENT && !exists(step.target))
                    continue;
                return cannotReplace(step.target);
            }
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
    setWriteStepHook(hooks.afterStep);
    testHooks() = std::move(hooks);
}

void removePublishLeftovers(const QString& folder)
{
    FolderLocks locks;
    if (locks.lock({folder}, -1))
        removeLeftovers(folder, locks);
}

namespace {

enum class Hold { None, Dead, Live };

// What holds a file a reader opens: a publication, its account, its writer, and whether this
// account could look inside it.
struct Holding {
    Hold hold = Hold::None;
    QString txn;
    uid_t account = 0;
    WriterIdentity writer;
    bool unreadable = false;
    bool open = false;  // the publication or its journal may be written by other accounts
    bool absent = false;  // the file itself waits in the publication, moved aside
    // Its writer may still write to the folder, as far as what it recorded and the folder now say.
    bool writerMayWrite = true;
    uid_t folderOwner = 0;
    PublicationVerdict verdict;
    QStringList parts;  // the publication folders of its set
};

// Whether the publication `txn` holds `target` while a file of its set still waits, and whether
// its writer still runs. Any owner's: only a replay needs ownership. One this account may not
// look into holds every file of its account in its folder.
Holding holdOf(const QString& txn, const QString& target)
{
    Holding held;
    struct stat place {};
    // Its owner's whatever its mode: one that others may write still holds its account's files.
    if (::lstat(fsName(txn).constData(), &place) != 0 || !S_ISDIR(place.st_mode))
        return held;
    held.txn = txn;
    held.account = place.st_uid;
    struct stat journalStat {};
    held.open = ((place.st_mode
                  | (::lstat(fsName(QDir(txn).filePath(kJournal)).constData(), &journalStat) == 0 ? journalStat.st_mode : 0))
                 & (S_IWGRP | S_IWOTH))
                != 0;
    const auto unreadable = [&] {
        struct stat file {};
        if (::lstat(fsName(target).constData(), &file) != 0 || (held.account != 0 && file.st_uid != held.account))
            return held;
        held.unreadable = true;
        const bool named = writerFromName(QFileInfo(txn).fileName(), &held.writer);
        held.hold = named && writerState(held.writer) == WriterState::Alive ? Hold::Live : Hold::Dead;
        return held;
    };
    const QString folder = QFileInfo(txn).absolutePath();
    Found found = Found::Nothing;
    const std::optional<Journal> journal = readJournal(folder, txn, false, &found);
    if (found == Found::Unreadable)
        return unreadable();
    if (!journal)
        return held;  // not committed (nothing moved yet), or no journal its account alone wrote
    const auto holdsTarget = [&](const JournalLine& line) { return line.target == target; };
    if (std::none_of(journal->lines.begin(), journal->lines.end(), holdsTarget))
        return held;
    // A part in another folder counts once its commit point is committed, and only as a part it names.
    bool partUnreadable = false;
    const std::optional<std::vector<SetPart>> parts = setOf(txn, &partUnreadable);
    if (partUnreadable)
        return unreadable();
    if (!parts)
        return held;
    const std::vector<JournalLine> lines = linesOf(*parts);
    held.verdict = setVerdict(*parts);
    // A set its writer was putting back holds its files until every one is back.
    const bool goingBack = exists(QDir(parts->front().txn).filePath(kBack));
    if (held.verdict.role == PublicationVerdict::Role::NoSet
        || (goingBack ? std::none_of(lines.begin(), lines.end(), movedOut) : !unchangedSince(lines) || !stillWaiting(lines)))
        return held;
    for (const SetPart& part : *parts)
        held.parts << part.txn;
    held.absent = !exists(target);
    struct stat now {};
    if (::stat(fsName(folder).constData(), &now) == 0)
        held.folderOwner = now.st_uid;
    // As the rule says of the part in the file's own folder.
    if (const std::optional<PublicationFacts> facts = partFacts(txn, folder, *journal))
        held.writerMayWrite = publicationVerdict(*facts).writerMayWrite;
    const bool named = folderWriter(txn, false, &held.writer);
    held.hold = named && writerState(held.writer) == WriterState::Alive ? Hold::Live : Hold::Dead;
    return held;
}

// Why a reader refuses `target`, whose set `held` holds in `folder`: whose the set is, and what
// finishes it, as the rule says.
QString refusalOf(const Holding& held, const QString& target, const QString& folder, const QString& lockHolder,
                  bool writable)
{
    const QString file = QDir::toNativeSeparators(target);
    const QString place = QDir::toNativeSeparators(folder);
    const QString txn = QDir::toNativeSeparators(held.txn);
    const bool own = held.account == ::geteuid();
    const QString account = accountName(held.account);
    if (held.hold == Hold::Live) {
        QString writer = !lockHolder.isEmpty() ? lockHolder : QStringLiteral("process %1").arg(held.writer.pid);
        if (!own)
            writer += QStringLiteral(" of account %1").arg(account);
        return QStringLiteral("%1 is part of a set of files that a writer still at work (%2) has left "
                              "half-published so far. Open it again once that program has finished.")
            .arg(file, writer);
    }
    if (held.unreadable)
        return QStringLiteral("%1 may be part of a set of files that an export of account %2 left half-published: "
                              "this account cannot read its publication %3. Only account %2 can finish it: ask its "
                              "user to open the file, or to run any export into %4.")
            .arg(file, account, txn, place);
    QStringList parts;
    for (const QString& part : held.parts.isEmpty() ? QStringList{held.txn} : held.parts)
        parts << QDir::toNativeSeparators(part);
    const QString hidden = parts.join(QLatin1Char(' '));
    if (held.verdict.byHandFirst) {
        if (!own)
            return QStringLiteral("%1 is part of a set of files that an interrupted export of account %2 left "
                                  "half-published, in a publication open to others' writes where they may not replace "
                                  "its files (%3): no program finishes it as it is. Only account %2 can: ask its user "
                                  "to take others' write off it (chmod -R go-w %3), then to open the file again.")
                .arg(file, account, hidden);
        return QStringLiteral("%1 is part of a set of files that an interrupted export of this account left "
                              "half-published, in a publication open to others' writes where they may not replace its "
                              "files (%2): it is not finished as it is. If nobody else has written to it, take their "
                              "write off it (chmod -R go-w %2), then open the file again or run any export into %3.")
            .arg(file, hidden, place);
    }
    // The folder changed since so that its writer may not write there: its owner can let it again.
    const QString folderOwner = accountName(held.folderOwner);
    if (!own && !held.writerMayWrite) {
        const QString tail = QStringLiteral(", and account %1 may no longer write to %2, which has changed since. Only "
                                            "account %1 can finish it, once it may write there again: ask the folder's "
                                            "owner (account %3) to let it, then ask its user to open the file, or to run "
                                            "any export into %2.")
                                 .arg(account, place, folderOwner);
        if (held.absent)
            return QStringLiteral("%1 is held by an interrupted export of account %2, which moved it into its "
                                  "publication %3: its set is left half-published")
                       .arg(file, account, txn)
                   + tail;
        return QStringLiteral("%1 is part of a set of files that an interrupted export of account %2 left half-published")
                   .arg(file, account)
               + tail;
    }
    if (own && !writable) {
        const QString tail = QStringLiteral(", and this account may no longer write to %1. Only this account can finish "
                                            "it, once it may write there again: ask the folder's owner (account %2) to "
                                            "let it, then open the file again or run any export into %1.")
                                 .arg(place, folderOwner);
        if (held.absent)
            return QStringLiteral("%1 is held by an interrupted export of this account, which moved it into its "
                                  "publication %2: its set is left half-published")
                       .arg(file, txn)
                   + tail;
        return QStringLiteral("%1 is part of a set of files that an interrupted export of this account left "
                              "half-published")
                   .arg(file)
               + tail;
    }
    if (!own && held.open)
        return QStringLiteral("%1 is part of a set of files that an interrupted export of account %2 left "
                              "half-published, in a publication open to others' writes (%3), which this account "
                              "does not finish. Only account %2 can: ask its user to open the file, or to run any "
                              "export into %4.")
            .arg(file, account, txn, place);
    if (!own && held.absent)
        return QStringLiteral("%1 is held by an interrupted export of account %2, which moved it into its publication "
                              "%3: its set is left half-published. Only account %2 can finish it: ask its user to "
                              "open the file, or to run any export into %4.")
            .arg(file, account, txn, place);
    if (!own)
        return QStringLiteral("%1 is part of a set of files that an interrupted export of account %2 left "
                              "half-published. Only account %2 can finish it: ask its user to open the file, or to "
                              "run any export into %3.")
            .arg(file, account, place);
    if (held.absent)
        return QStringLiteral("%1 is held by an interrupted export of this account, which moved it into its "
                              "publication %2: its set is left half-published. Only this account can finish it: open "
                              "the file again, or run any export into %3, once this account may write there.")
            .arg(file, txn, place);
    return QStringLiteral("%1 is part of a set of files that an interrupted export of this account left "
                          "half-published. Only this account can finish it: open the file again, or run any export "
                          "into %2, once this account may write there.")
        .arg(file, place);
}

QStringList publicationsIn(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({kPublishPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks))
        paths << dir.filePath(name);
    return paths;
}

}  // namespace

bool finishInterruptedPublish(const QString& targetPath, QString* error)
{
    // The file a link names is the one read: its folder holds its set.
    const QFileInfo given(targetPath);
    const QString resolved = given.canonicalFilePath();
    const QString target = resolved.isEmpty() ? given.absoluteFilePath() : resolved;
    const QString folder = QFileInfo(target).absolutePath();
    if (publicationsIn(folder).isEmpty())
        return true;
    // Waits for a writer of ours that is publishing there (no other account can hold this lock).
    QElapsedTimer waited;
    waited.start();
    FolderLocks locks;
    QString holder;
    bool locked = locks.lock({folder}, kReaderWaitMs, &holder);
    const bool writable = ::access(fsName(folder).constData(), W_OK) == 0;
    bool sawLive = false;
    for (;;) {
        if (locked && writable) {
            // Only the set that holds the file is finished.
            for (const QString& txn : publicationsIn(folder)) {
                if (exists(txn) && writerOf(txn) == WriterState::Gone && holdOf(txn, target).hold != Hold::None)
                    settleLeftover(txn, locks);
            }
        }
        Holding held;
        for (const QString& txn : publicationsIn(folder)) {
            const Holding found = holdOf(txn, target);
            if (found.hold == Hold::Dead) {
                held = found;
                break;
            }
            if (found.hold == Hold::Live)
                held = found;
        }
        if (held.hold == Hold::None)
            return true;
        // A writer still at work (another account's, which no lock of ours waits for) is waited
        // for; once it has ended, its set is looked at once more.
        if (held.hold == Hold::Dead && sawLive) {
            sawLive = false;
            if (!locked)
                locked = locks.lock({folder}, 0, &holder);
            continue;
        }
        if (held.hold == Hold::Live && waited.elapsed() < kReaderWaitMs) {
            sawLive = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (error)
            *error = refusalOf(held, target, folder, !locked ? holder : QString(), writable);
        return false;
    }
}

QString interruptedPublishHelp()
{
    return QStringLiteral("An export stopped part-way (killed, or the machine went down) can leave its files "
                          "half-published. Only the account that ran it finishes them: its next export into that "
                          "folder, or opening one of those files from that account, completes the set (or, where it "
                          "may no longer replace the files there, puts the old ones back). Every other account, root "
                          "included, refuses those files and names that account.");
}

bool markStagingFolder(const QString& folder, QString* error)
{
    // makeStagingFolder marks its folders itself.
    if (fileContent(QDir(folder).filePath(kWriterMarkerName), true) == writerMarkerContent())
        return true;
    publishStep();  // a kill point between making a folder and marking it
    // Unsynced, as makeStagingFolder's: after a crash the writer counts as gone by its boot, and
    // a folder whose marker was lost keeps its files.
    if (writeNewFile(QDir(folder).filePath(kWriterMarkerName), writerMarkerContent(), false))
        return true;
    if (error)
        *error = QStringLiteral("Cannot create the staging folder %1: %2.")
                     .arg(QDir::toNativeSeparators(folder), errnoText(errno));
    return false;
}

QString makeStagingFolder(const QString& parentFolder, const QString& prefix, QString* error)
{
    return makeWriterFolder(parentFolder, prefix, error, false);
}

namespace {

QString makeWriterFolder(const QString& parentFolder, const QString& prefix, QString* error, bool shared)
{
    const QString parent = QDir::cleanPath(QFileInfo(parentFolder).absoluteFilePath());
    // The prefix (which may hold a target's name) gives way to the writer where a name is too long.
    const QByteArray tail = fsName(writerNameToken() + QStringLiteral("-XXXXXX"));
    QByteArray name = fsName(prefix);
    constexpr qsizetype kLongestName = 255;
    if (name.size() + tail.size() > kLongestName) {
        name.truncate(std::max<qsizetype>(1, kLongestName - tail.size() - 1));
        name += '-';
    }
    QByteArray pattern = fsName(parent) + '/' + name + tail;
    // A publication settles what is left as it begins; any other writer, what dead ones of its kind left.
    if (prefix != kPublishPrefix)
        removeDeadStagingFolders(parent);
    // The folder (when made) goes again; the reason is kept in errno for the caller.
    const auto refuse = [&](int reason, bool made) {
        if (made)
            ::rmdir(pattern.constData());
        if (error)
            *error = QStringLiteral("Cannot create the staging folder %1: %2.")
                         .arg(QDir::toNativeSeparators(QDir(parent).filePath(prefix)), errnoText(reason));
        errno = reason;
        return QString();
    };
    if (ownStartTime() == 0 || !::mkdtemp(pattern.data()))  // mode 0700
        return refuse(ownStartTime() == 0 ? ESRCH : errno, false);
    // A staging folder is marked as its writer's at once (a kill in between leaves it empty): what
    // it then holds is known for the writer's own, and a folder a user made under such a name is
    // not. Unsynced: after a crash its writer counts as gone, and an unmarked folder keeps its files.
    if (!shared) {
        publishStep();
        if (!writeNewFile(QDir(QFile::decodeName(pattern)).filePath(kWriterMarkerName), writerMarkerContent(), false))
            return refuse(errno, true);
    }
    // A publication is opened to readers before the first step a kill could stop at.
    if (shared) {
        const mode_t mode = sharedMode(parent, S_IRWXU, S_IRGRP | S_IXGRP, S_IROTH | S_IXOTH);
        if (mode != S_IRWXU && ::chmod(pattern.constData(), mode) != 0)
            return refuse(errno, true);
    }
    publishStep();
    return QFile::decodeName(pattern);
}

}  // namespace

bool makeStagingSubfolder(const QString& stagingFolder, const QString& name, QString* error)
{
    const QString path = QDir(stagingFolder).filePath(name);
    int reason = EINVAL;
    if (isBareName(name) && !name.contains(QLatin1Char('\n')) && QDir::isAbsolutePath(stagingFolder)
        && realFolder(stagingFolder)) {
        // Recorded first: a kill between the two leaves a name without a folder, which is no harm.
        const QByteArray line = name.toUtf8() + '\n';
        const int fd = ::open(fsName(QDir(stagingFolder).filePath(kWriterFoldersName)).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool recorded = fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == ssize_t(line.size());
        reason = errno;
        if (fd >= 0)
            ::close(fd);
        if (recorded && (::mkdir(fsName(path).constData(), 0777) == 0 || (errno == EEXIST && realFolder(path))))
            return true;
        if (recorded)
            reason = errno;
    }
    if (error)
        *error = QStringLiteral("Cannot create the staging folder %1: %2.").arg(QDir::toNativeSeparators(path), errnoText(reason));
    return false;
}

bool removeStagingFolder(const QString& stagingFolder)
{
    return removeOwnTree(stagingFolder);
}

StagingFolder::StagingFolder(const QString& parentFolder, const QString& prefix)
{
    m_path = makeStagingFolder(parentFolder, prefix, &m_error);
}

StagingFolder::~StagingFolder()
{
    if (m_autoRemove && !m_path.isEmpty())
        removeOwnTree(m_path);
}

bool StagingFolder::mark(QString* error) const
{
    if (!isValid()) {
        if (error)
            *error = m_error;
        return false;
    }
    return markStagingFolder(m_path, error);
}

QString StagingFolder::filePath(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

QString publishFiles(const QList<StagedFile>& files, const QStringList& alsoRemoved, QStringList* writtenFiles)
{
    QStringList targets;
    if (const QString failure = absoluteTargets(files, &targets); !failure.isEmpty())
        return failure;
    // Only this user's own writers can hold these locks, and they end: wait for them. What the
    // old set still holds is looked at only then, once a dead writer's set is settled.
    FolderLocks locks;
    const QStringList lockedFolders = foldersOf(targets + alsoRemoved);
    if (!locks.lock(lockedFolders, -1)) {
        if (locks.unusableLockFolder().isEmpty())
            return QStringLiteral("Another program is publishing files in %1.")
                .arg(QDir::toNativeSeparators(QFileInfo(targets.value(0, alsoRemoved.value(0))).absolutePath()));
        return QStringLiteral("Cannot publish files: no private folder of this user holds the publish lock (%1 cannot "
                              "be used).")
            .arg(QDir::toNativeSeparators(locks.unusableLockFolder()));
    }
    for (const QString& folder : lockedFolders)
        removeLeftovers(folder, locks);
    const QStringList removals = existingRemovals(alsoRemoved, targets);
    const QStringList folders = foldersOf(targets + removals);
    if (const QString refusal = othersFilesInStickyFolder(targets + removals); !refusal.isEmpty())
        return refusal;
    if (const QString failure = keepReplacedModes(files, targets); !failure.isEmpty())
        return failure;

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
