#include "platform/PublishFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <chrono>
#include <list>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// Taken when the library is loaded, i.e. when the process starts.
const QDateTime kProcessStart = QDateTime::currentDateTimeUtc();

const QString kPublishPrefix = QStringLiteral(".publish-");
const QString kJournal = QStringLiteral("journal");
const QString kKept = QStringLiteral("kept");
const QByteArray kJournalHead = "publish 1\n";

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

bool writeJournal(const QString& txn, const QByteArray& content)
{
    const QString part = QDir(txn).filePath(kJournal + QStringLiteral(".part"));
    const int fd = ::open(fsName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool ok = done == content.size() && ::fsync(fd) == 0;
    ::close(fd);
    // The rename is the commit: a journal is either absent or whole.
    return ok && ::rename(fsName(part).constData(), fsName(QDir(txn).filePath(kJournal)).constData()) == 0
           && syncPath(txn, true);
}

bool processAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (pid == qint64(::getpid()))
        return true;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool olderThanProcess(const QFileInfo& info)
{
    return info.lastModified().toUTC() < kProcessStart;
}

// Replays a committed journal: every slot still waiting goes over its target, every removal is
// done. Each step can be repeated, so a replay that is itself killed is replayed again.
bool rollForward(const QString& folder, const QString& txn)
{
    QFile journal(QDir(txn).filePath(kJournal));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = journal.readAll();
    if (!content.startsWith(kJournalHead))
        return false;
    bool ok = true;
    for (const QByteArray& line : content.mid(kJournalHead.size()).split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            return false;
        const QString name = QString::fromUtf8(fields[2]);
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String(".."))
            return false;
        const QString target = QDir(folder).filePath(name);
        const QString slot = QDir(txn).filePath(QString::fromUtf8(fields[1]));
        if (fields[0] == "put") {
            if (exists(slot) && ::rename(fsName(slot).constData(), fsName(target).constData()) != 0)
                ok = false;
        } else if (fields[0] == "remove") {
            if (exists(target) && ::unlink(fsName(target).constData()) != 0)
                ok = false;
        } else {
            return false;
        }
    }
    return ok && syncPath(folder, true);
}

bool isStagingLeftover(const QString& name)
{
    static const QStringList prefixes{QStringLiteral(".clip-backup-"),   QStringLiteral(".packager-zip-"),
                                      QStringLiteral(".packager-"),      QStringLiteral(".tessaron-stage-"),
                                      QStringLiteral(".stage-"),         QStringLiteral(".polygon-clip-"),
                                      QStringLiteral(".crs-export-")};
    for (const QString& prefix : prefixes) {
        // QTemporaryDir fills six characters.
        if (name.startsWith(prefix) && name.size() == prefix.size() + 6)
            return true;
    }
    // The GDF export's, named after its target: ".gdf-export-<name>-XXXXXX".
    return name.startsWith(QLatin1String(".gdf-export-")) && name.size() > 19 && name.at(name.size() - 7) == QLatin1Char('-');
}

// A folder still being filled has something newer than this process in it.
bool wholeFolderOlderThanProcess(const QString& path)
{
    if (!olderThanProcess(QFileInfo(path)))
        return false;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!olderThanProcess(it.fileInfo()))
            return false;
    }
    return true;
}

qint64 publicationPid(const QString& name)
{
    // ".publish-<pid>-XXXXXX"
    const QString rest = name.mid(kPublishPrefix.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash <= 0 || rest.size() != dash + 7)
        return -1;
    bool ok = false;
    const qint64 pid = rest.left(dash).toLongLong(&ok);
    return ok ? pid : -1;
}

struct Publication {
    QString folder;
    QString txn;
    QByteArray journal = kJournalHead;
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

QString backupFailure()
{
    return QStringLiteral("Cannot create output backup directory.");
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

// The files of the old set that are there and that no new file replaces, each once.
QStringList existingRemovals(const QStringList& alsoRemoved, const QStringList& targets)
{
    QStringList removals;
    for (const QString& side : alsoRemoved) {
        const QString path = QFileInfo(side).absoluteFilePath();
        if (!targets.contains(path) && !removals.contains(path) && exists(path))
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
// path's folder, made on first use. Null when it cannot be made.
Publication* publicationFor(std::list<Publication>& publications, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    for (Publication& publication : publications) {
        if (publication.folder == folder)
            return &publication;
    }
    if (testHooks().failBackupFolder && testHooks().failBackupFolder())
        return nullptr;
    QByteArray pattern =
        fsName(QDir(folder).filePath(kPublishPrefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        return nullptr;
    publications.push_back({folder, QFile::decodeName(pattern)});
    return &publications.back();
}

// Removes every publication folder that is not kept.
void discardPublications(std::list<Publication>& publications)
{
    for (Publication& publication : publications) {
        if (!publication.keep)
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
        Publication* publication = publicationFor(publications, targets[i]);
        if (!publication)
            return backupFailure();
        Step step{publication, QDir(publication->txn).filePath(QString::number(i)), {}, targets[i]};
        if (!renameFile(files[i].staged, step.slot))
            return cannotPublish(targets[i]);
        if (exists(step.target)) {
            // A link keeps the old file whole without touching it; a file system without links
            // has it moved aside just before the new one goes in, which the journal covers too.
            step.old = step.slot + QStringLiteral(".old");
            step.moveAside = (testHooks().failLink && testHooks().failLink())
                             || ::link(fsName(step.target).constData(), fsName(step.old).constData()) != 0;
        }
        if (!syncPath(step.slot, false))
            failure = cannotPublish(targets[i]);
        publication->journal += "put\t" + QString::number(i).toUtf8() + '\t'
                                + QFileInfo(step.target).fileName().toUtf8() + '\n';
        steps.push_back(std::move(step));
    }
    return failure;
}

// Each removal given its place in the publication folder and its journal line. What failed, else empty.
QString stageRemovals(const QStringList& removals, std::list<Publication>& publications, std::vector<Step>& steps)
{
    for (int i = 0; i < removals.size(); ++i) {
        Publication* publication = publicationFor(publications, removals[i]);
        if (!publication)
            return backupFailure();
        Step step{publication, {}, QDir(publication->txn).filePath(QStringLiteral("r%1.old").arg(i)), removals[i],
                  true, true};
        publication->journal += "remove\t-\t" + QFileInfo(step.target).fileName().toUtf8() + '\n';
        steps.push_back(std::move(step));
    }
    return QString();
}

// From here a run that is killed is rolled forward by the next one.
bool commitJournals(const std::list<Publication>& publications)
{
    for (const Publication& publication : publications) {
        if (!writeJournal(publication.txn, publication.journal))
            return false;
    }
    return true;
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
        const QFileInfo info(dir.filePath(name));
        if (!info.isDir() || info.isSymLink())
            continue;
        if (name.startsWith(kPublishPrefix)) {
            const qint64 pid = publicationPid(name);
            if (pid < 0 || processAlive(pid) || !olderThanProcess(info) || exists(info.filePath() + "/" + kKept))
                continue;
            if (exists(QDir(info.filePath()).filePath(kJournal)) && !rollForward(folder, info.filePath()))
                continue;  // kept for a later run rather than losing a file
            QDir(info.filePath()).removeRecursively();
        } else if (isStagingLeftover(name) && wholeFolderOlderThanProcess(info.filePath())) {
            QDir(info.filePath()).removeRecursively();
        }
    }
}

QString publishFiles(const QList<StagedFile>& files, const QStringList& alsoRemoved, QStringList* writtenFiles)
{
    QStringList targets;
    if (const QString failure = absoluteTargets(files, &targets); !failure.isEmpty())
        return failure;
    const QStringList removals = existingRemovals(alsoRemoved, targets);
    const QStringList folders = foldersOf(targets + removals);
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
        discardPublications(publications);  // nothing outside the publication folders has changed
        return failure;
    }
    if (!commitJournals(publications)) {
        discardPublications(publications);
        return backupFailure();
    }

    failure = moveIntoPlace(steps);
    syncFolders(folders);
    if (failure.isEmpty()) {
        discardPublications(publications);
        return done();
    }
    failure += rollBack(steps, publications);
    syncFolders(folders);
    discardPublications(publications);
    return failure;
}

}  // namespace platform
