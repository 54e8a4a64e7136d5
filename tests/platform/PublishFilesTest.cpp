#include "platform/PublishFiles.h"

#include "common/WriterProcesses.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::map<std::string, std::string> contentOf(const QString& folder)
{
    std::map<std::string, std::string> content;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        content[QDir(folder).relativeFilePath(path).toStdString()] =
            file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<dir>";
    }
    return content;
}

// Leftovers are only those of earlier processes: date a tree back by a day.
void age(const QString& path)
{
    const auto setBack = [](const QString& entry) {
        const timeval day[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(entry).constData(), day), 0) << entry.toStdString();
    };
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        setBack(it.next());
    setBack(path);
}

qint64 deadPid()
{
    return testsupport::endedProcessId();
}

// out/a.dat and out/a.dfn holding "old dat" and "old dfn", and their "new ..." files staged in out/stage.
QList<platform::StagedFile> stagedPair(const QDir& out)
{
    EXPECT_TRUE(out.mkdir("stage"));
    QList<platform::StagedFile> files;
    for (const QString& name : {QStringLiteral("a.dat"), QStringLiteral("a.dfn")}) {
        const QString kind = name.mid(2);
        writeBytes(out.filePath(name), "old " + kind.toUtf8());
        writeBytes(out.filePath("stage/" + name), "new " + kind.toUtf8());
        files.append({out.filePath("stage/" + name), out.filePath(name)});
    }
    return files;
}

// A hidden folder carrying the writer marker of the process `pid` started at `start`.
void markedFolder(const QString& path, qint64 pid, const QByteArray& start)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeBytes(QDir(path).filePath(platform::kWriterMarkerName), QByteArray::number(pid) + ' ' + start + '\n');
    ASSERT_TRUE(QFile::setPermissions(QDir(path).filePath(platform::kWriterMarkerName),
                                      QFile::ReadOwner | QFile::WriteOwner));
}

// Staging folders are known by their writer's marker, never by their name or age.
TEST(PublishFiles, OnlyStagingFoldersOfWritersThatAreGoneAreRemoved)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const qint64 dead = deadPid();
    const QByteArray ownStart = testsupport::processStartTime(::getpid());
    ASSERT_FALSE(ownStart.isEmpty());
    writeBytes(out.filePath("a.dat"), "user dat");
    // Gone: a dead writer's, and one whose pid is now this process's (another start time).
    markedFolder(out.filePath(".tessaron-stage-000aaa"), dead, "4242");
    writeBytes(out.filePath(".tessaron-stage-000aaa/big"), "hidden bytes");
    markedFolder(out.filePath(".packager-Xy12zz"), ::getpid(), QByteArray::number(ownStart.toULongLong() + 1));
    ASSERT_TRUE(QDir().mkpath(out.filePath(".packager-Xy12zz/sub")));
    // An uncommitted publication of a dead writer: nothing had moved yet.
    markedFolder(out.filePath(QStringLiteral(".publish-%1-ghijkl").arg(dead)), dead, "4242");
    writeBytes(out.filePath(QStringLiteral(".publish-%1-ghijkl/0").arg(dead)), "new a");
    // Kept: a live writer's staging, a user's folders named like staging, old or not, and marked
    // folders that are not private to this user.
    markedFolder(out.filePath(".tessaron-stage-live00"), ::getpid(), ownStart);
    writeBytes(out.filePath(".tessaron-stage-live00/part"), "in flight");
    for (const char* name : {".stage-backup", ".packager-drafts", ".gdf-export-my-notes-2024ab", ".clip-backup-AB12cd"}) {
        ASSERT_TRUE(QDir().mkpath(out.filePath(name) + "/sub"));
        writeBytes(out.filePath(name) + "/sub/thesis.txt", "user bytes");
        age(out.filePath(name));
    }
    markedFolder(out.filePath(".shared-stage"), dead, "4242");
    ASSERT_TRUE(QFile::setPermissions(out.filePath(".shared-stage"), QFile::ReadOwner | QFile::WriteOwner
                                                                         | QFile::ExeOwner | QFile::WriteGroup
                                                                         | QFile::ReadGroup | QFile::ExeGroup));
    markedFolder(out.filePath(".linked-target"), dead, "4242");
    ASSERT_TRUE(QFile::link(out.filePath(".linked-target"), out.filePath(".linked-stage")));
    ASSERT_TRUE(QFile::setPermissions(out.filePath(".linked-target/" + platform::kWriterMarkerName),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther));
    std::map<std::string, std::string> expected = contentOf(out.path());
    for (const auto& gone : {".tessaron-stage-000aaa", ".packager-Xy12zz", ".publish-"}) {
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.rfind(gone, 0) == 0 ? expected.erase(it) : std::next(it);
    }

    platform::removePublishLeftovers(out.path());
    EXPECT_EQ(contentOf(out.path()), expected);
}

// A writer killed at the `killAt`-th rename of publishing out/a.dat and out/a.dfn ("new ...")
// over "old ..." (two moves into the publication folder, then one into place per file).
void killedPublication(const QDir& out, int killAt)
{
    ASSERT_TRUE(testsupport::killedPublication(stagedPair(out), killAt)) << "the writer was not stopped";
    QDir(out.filePath("stage")).removeRecursively();
}

QString publicationFolder(const QDir& out)
{
    const QStringList found = out.entryList({".publish-*"}, QDir::Dirs | QDir::Hidden);
    return found.size() == 1 ? out.filePath(found.first()) : QString();
}

void rewriteJournal(const QString& txn, const std::function<QByteArray(QByteArray)>& change)
{
    QFile journal(QDir(txn).filePath("journal"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray changed = change(journal.readAll());
    journal.close();
    ASSERT_TRUE(journal.remove());
    writeBytes(journal.fileName(), changed);
    ASSERT_TRUE(QFile::setPermissions(journal.fileName(), QFile::ReadOwner | QFile::WriteOwner));
}

// What a dead writer left is replayed only when it is wholly its own and the folder is still as
// it left it; the next publication into the folder settles it first.
TEST(PublishFiles, ADeadWritersJournalIsReplayedOnlyWhenItIsItsOwnAndStillTrue)
{
    enum Outcome { RolledForward, Discarded, LeftAlone };
    struct Case {
        const char* what;
        std::function<void(const QDir& out, const QString& txn)> tamper;
        Outcome outcome;
    };
    const auto replaceLine = [](const char* from, const char* to) {
        return [=](const QDir&, const QString& txn) {
            rewriteJournal(txn, [=](QByteArray journal) {
                EXPECT_TRUE(journal.contains(from)) << journal.toStdString();
                return journal.replace(from, to);
            });
        };
    };
    const Case cases[] = {
        {"as the writer left it", [](const QDir&, const QString&) {}, RolledForward},
        {"a later set went in", [](const QDir& out, const QString&) {
             writeBytes(out.filePath("later"), "later dat");
             ASSERT_EQ(::rename(QFile::encodeName(out.filePath("later")).constData(),
                                QFile::encodeName(out.filePath("a.dat")).constData()), 0);
             writeBytes(out.filePath("later"), "later dfn");
             ASSERT_EQ(::rename(QFile::encodeName(out.filePath("later")).constData(),
                                QFile::encodeName(out.filePath("a.dfn")).constData()), 0);
         }, Discarded},
        {"the waiting file's target was replaced", [](const QDir& out, const QString&) {
             ASSERT_TRUE(QFile::remove(out.filePath("a.dfn")));
             writeBytes(out.filePath("a.dfn"), "user dfn");
         }, Discarded},
        // As when the writer had moved the old file aside itself (a file system without links).
        {"the waiting file's target was moved aside", [](const QDir& out, const QString&) {
             ASSERT_TRUE(QFile::remove(out.filePath("a.dfn")));
         }, RolledForward},
        {"a slot outside the folder", replaceLine("put\t1\t", "put\t../../outside.txt\t"), LeftAlone},
        {"a slot ..", replaceLine("put\t1\t", "put\t..\t"), LeftAlone},
        {"a name with a folder part", [=](const QDir& out, const QString& txn) {
             ASSERT_TRUE(out.mkdir("sub"));
             replaceLine("\ta.dfn\t", "\tsub/a.dfn\t")(out, txn);
         }, LeftAlone},
        {"a name ..", replaceLine("\ta.dfn\t", "\t..\t"), LeftAlone},
        {"a removal of a user's file", [](const QDir& out, const QString& txn) {
             writeBytes(out.filePath("notes.txt"), "user notes");
             rewriteJournal(txn, [](QByteArray journal) { return journal + "remove\t-\tnotes.txt\t-\n"; });
         }, Discarded},
        {"an earlier journal format", replaceLine("publish 2\n", "publish 1\n"), LeftAlone},
        {"a slot that is another file", [](const QDir& out, const QString& txn) {
             ASSERT_TRUE(QFile::remove(txn + "/1"));
             ASSERT_EQ(::link(QFile::encodeName(out.filePath("../outside.txt")).constData(),
                              QFile::encodeName(txn + "/1").constData()), 0);
         }, Discarded},
        {"a journal that is a link", [](const QDir& out, const QString& txn) {
             ASSERT_TRUE(QFile::rename(txn + "/journal", out.filePath("../journal")));
             ASSERT_TRUE(QFile::link(out.filePath("../journal"), txn + "/journal"));
         }, LeftAlone},
        {"a publication folder that is a link", [](const QDir& out, const QString& txn) {
             ASSERT_TRUE(QFile::rename(txn, out.filePath("../elsewhere")));
             ASSERT_TRUE(QFile::link(out.filePath("../elsewhere"), txn));
         }, LeftAlone},
        {"a folder others may write", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chmod(QFile::encodeName(txn).constData(), 0770), 0);
         }, LeftAlone},
        {"a journal others may write", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chmod(QFile::encodeName(txn + "/journal").constData(), 0622), 0);
         }, LeftAlone},
        {"a folder of another user", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chown(QFile::encodeName(txn).constData(), 4321, 4321), 0) << "tests run as root";
         }, LeftAlone},
        {"a journal of another user", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chown(QFile::encodeName(txn + "/journal").constData(), 4321, 4321), 0) << "tests run as root";
         }, LeftAlone},
        // The journal names its writer too.
        {"the marker lost in a crash", [](const QDir&, const QString& txn) {
             ASSERT_TRUE(QFile::remove(QDir(txn).filePath(platform::kWriterMarkerName)));
         }, RolledForward},
        {"no writer named", [](const QDir&, const QString& txn) {
             ASSERT_TRUE(QFile::remove(QDir(txn).filePath(platform::kWriterMarkerName)));
             rewriteJournal(txn, [](QByteArray journal) {
                 const qsizetype from = journal.indexOf("writer ");
                 return journal.remove(from, journal.indexOf('\n', from) + 1 - from);
             });
         }, LeftAlone},
        {"a marker naming a live writer", [](const QDir&, const QString& txn) {
             ASSERT_TRUE(QFile::remove(QDir(txn).filePath(platform::kWriterMarkerName)));
             writeBytes(QDir(txn).filePath(platform::kWriterMarkerName),
                        QByteArray::number(::getpid()) + ' ' + testsupport::processStartTime(::getpid()) + '\n');
         }, LeftAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        writeBytes(out.filePath("../outside.txt"), "outside secret");
        killedPublication(out, 4);
        const QString txn = publicationFolder(out);
        ASSERT_FALSE(txn.isEmpty());
        {
            QFile dat(out.filePath("a.dat"));
            ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
            ASSERT_EQ(dat.readAll(), QByteArray("new dat")) << "killed after the first file went in";
        }
        c.tamper(out, txn);
        std::map<std::string, std::string> expected = contentOf(root.path());
        if (c.outcome != LeftAlone) {
            const std::string prefix = "out/" + QFileInfo(txn).fileName().toStdString();
            for (auto it = expected.begin(); it != expected.end();)
                it = it->first.rfind(prefix, 0) == 0 ? expected.erase(it) : std::next(it);
        }
        if (c.outcome == RolledForward)
            expected["out/a.dfn"] = "new dfn";
        // The next writer into the folder, of another file.
        writeBytes(QDir(root.path()).filePath("c.dat"), "c");
        const QString failure =
            platform::publishFiles({{QDir(root.path()).filePath("c.dat"), out.filePath("c.dat")}}, {}, nullptr);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        expected.erase("c.dat");
        expected["out/c.dat"] = "c";
        EXPECT_EQ(contentOf(root.path()), expected);
    }
}

// Without hard links the writer moves an old file aside just before the new one goes in; a dead
// set that is discarded puts such a file back rather than leaving its place empty.
TEST(PublishFiles, ADiscardedSetPutsBackAnOldFileItHadMovedAside)
{
    QTemporaryDir root;
    const QDir out(root.path());
    // Stopped with the old DAT moved aside and the new one not yet in.
    ASSERT_TRUE(testsupport::killedPublication(stagedPair(out), 4, true));
    ASSERT_FALSE(QFileInfo::exists(out.filePath("a.dat")));
    ASSERT_TRUE(QFile::remove(out.filePath("a.dfn")));
    writeBytes(out.filePath("a.dfn"), "later dfn");
    QDir(out.filePath("stage")).removeRecursively();
    platform::removePublishLeftovers(out.path());
    const std::map<std::string, std::string> expected{{"a.dat", "old dat"}, {"a.dfn", "later dfn"}};
    EXPECT_EQ(contentOf(out.path()), expected);
}

// A reader of a half-published set finishes it when it can write to the folder, else refuses
// naming the file; a whole set, or one that a later set has replaced, is read as it is.
TEST(PublishFiles, AReaderFinishesAHalfPublishedSetOrRefusesIt)
{
    QTemporaryDir root;
    const QDir out(root.path());
    killedPublication(out, 4);
    const QString txn = publicationFolder(out);
    ASSERT_FALSE(txn.isEmpty());

    // The folder cannot be written: every rename fails.
    platform::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }, {}});
    QString error;
    EXPECT_FALSE(platform::finishInterruptedPublish(out.filePath("a.dat"), &error));
    platform::setPublishTestHooks({});
    EXPECT_EQ(error, QStringLiteral("%1 is part of a set of files that an interrupted export left half-published. "
                                    "Open it from an account that may write to %2, or run any export into that "
                                    "folder, to finish the export.")
                         .arg(QDir::toNativeSeparators(out.filePath("a.dat")), QDir::toNativeSeparators(out.path())));
    error.clear();
    writeBytes(out.filePath("other.txt"), "not in the set");
    EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("other.txt"), &error)) << error.toStdString();

    EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.dfn"), &error)) << error.toStdString();
    const std::map<std::string, std::string> expected{
        {"a.dat", "new dat"}, {"a.dfn", "new dfn"}, {"other.txt", "not in the set"}};
    EXPECT_EQ(contentOf(out.path()), expected);

    // A set replaced since is whole as it is: the dead publication is dropped.
    QTemporaryDir later;
    const QDir again(later.path());
    killedPublication(again, 4);
    writeBytes(again.filePath("a.dfn.new"), "later dfn");
    ASSERT_TRUE(QFile::remove(again.filePath("a.dfn")));
    ASSERT_TRUE(QFile::rename(again.filePath("a.dfn.new"), again.filePath("a.dfn")));
    platform::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }, {}});
    EXPECT_TRUE(platform::finishInterruptedPublish(again.filePath("a.dat"), &error)) << error.toStdString();
    platform::setPublishTestHooks({});
}

TEST(PublishFiles, ASetReplacesOldFilesAndLeavesNoPublicationFolder)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const QList<platform::StagedFile> files = stagedPair(out);
    writeBytes(out.filePath("a.idx"), "old idx");
    QStringList written;
    const QString failure = platform::publishFiles(
        files, {out.filePath("a.idx"), out.filePath("a.missing"), out.filePath("a.dat")}, &written);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(written, (QStringList{out.filePath("a.dat"), out.filePath("a.dfn")}));
    const std::map<std::string, std::string> expected{{"a.dat", "new dat"}, {"a.dfn", "new dfn"}, {"stage", "<dir>"}};
    EXPECT_EQ(contentOf(out.path()), expected);
}

// Whatever fails, every target holds what it held before, no publication folder stays behind
// and the text says what failed.
TEST(PublishFiles, AFailureLeavesEveryTargetAsItWas)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> before;  // under out/, "<dir>" for a folder
        std::vector<std::pair<std::string, std::string>> staged;  // target under out/, new content
        QStringList alsoRemoved;
        std::function<bool(int renames, const QString& to)> failRename;
        std::function<bool(int folders)> failBackupFolder;
        QString failure;  // %1: the native path of out/
    };
    const Case cases[] = {
        {"one file that cannot go in", {{"a.dat", "old"}}, {{"a.dat", "new"}}, {},
         [](int, const QString&) { return true; }, {}, "Cannot publish %1a.dat."},
        // Nothing was there: the file already in place is taken out again.
        {"new files, the second cannot go in", {}, {{"a.dat", "new dat"}, {"a.dfn", "new dfn"}}, {},
         [](int renames, const QString&) { return renames == 4; }, {}, "Cannot publish %1a.dfn."},
        // The old file already replaced goes back.
        {"old files, the second cannot go in", {{"a.dat", "old dat"}, {"a.dfn", "old dfn"}},
         {{"a.dat", "new dat"}, {"a.dfn", "new dfn"}}, {}, [](int renames, const QString&) { return renames == 4; },
         {}, "Cannot publish %1a.dfn."},
        {"a removal without a backup folder", {{"a.aux", "old aux"}}, {}, {"a.aux"}, {},
         [](int) { return true; }, "Cannot create the publication folder in %2: No space left on device."},
        {"the second folder without a backup folder", {{"a.dat", "old"}, {"sub", "<dir>"}, {"sub/b.dat", "old b"}},
         {{"a.dat", "new"}, {"sub/b.dat", "new b"}}, {}, {}, [](int folders) { return folders == 2; },
         "Cannot create the publication folder in %2sub: No space left on device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        ASSERT_TRUE(QDir().mkpath(QDir(root.path()).filePath("stage")));
        for (const auto& [name, content] : c.before) {
            if (content == "<dir>")
                ASSERT_TRUE(out.mkpath(QString::fromStdString(name)));
            else
                writeBytes(out.filePath(QString::fromStdString(name)), QByteArray::fromStdString(content));
        }
        QList<platform::StagedFile> files;
        for (std::size_t i = 0; i < c.staged.size(); ++i) {
            const QString staged = QDir(root.path()).filePath(QStringLiteral("stage/%1").arg(i));
            writeBytes(staged, QByteArray::fromStdString(c.staged[i].second));
            files.append({staged, out.filePath(QString::fromStdString(c.staged[i].first))});
        }
        QStringList removed;
        for (const QString& name : c.alsoRemoved)
            removed << out.filePath(name);
        int renames = 0;
        int folders = 0;
        platform::PublishTestHooks hooks;
        if (c.failRename)
            hooks.failRename = [&](const QString&, const QString& to) { return c.failRename(++renames, to); };
        if (c.failBackupFolder)
            hooks.failBackupFolder = [&] { return c.failBackupFolder(++folders); };
        platform::setPublishTestHooks(hooks);
        QStringList written;
        const QString failure = platform::publishFiles(files, removed, &written);
        platform::setPublishTestHooks({});
        EXPECT_EQ(failure, QString(c.failure)
                               .replace("%1", QDir::toNativeSeparators(out.path() + "/"))
                               .replace("%2sub", QDir::toNativeSeparators(out.filePath("sub")))
                               .replace("%2", QDir::toNativeSeparators(out.path())));
        EXPECT_TRUE(written.isEmpty());
        EXPECT_EQ(contentOf(out.path()), c.before);
    }
}

// A set that a dead writer had committed goes in before the next publication into any of its
// folders, so that it can never be replayed over the newer files later.
TEST(PublishFiles, ADeadWritersCommittedSetGoesInBeforeTheNextOne)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const QDir sub(out.filePath("sub"));
    ASSERT_TRUE(out.mkdir("sub"));
    killedPublication(sub, 3);  // the journal committed, nothing in place yet
    ASSERT_FALSE(publicationFolder(sub).isEmpty());
    ASSERT_TRUE(out.mkdir("stage"));
    writeBytes(out.filePath("stage/b.dat"), "new b");
    writeBytes(out.filePath("stage/a.dfn"), "newer dfn");
    const QString failure = platform::publishFiles(
        {{out.filePath("stage/b.dat"), out.filePath("b.dat")}, {out.filePath("stage/a.dfn"), sub.filePath("a.dfn")}},
        {}, nullptr);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    platform::removePublishLeftovers(sub.path());
    const std::map<std::string, std::string> expected{{"b.dat", "new b"},       {"stage", "<dir>"},
                                                      {"sub", "<dir>"},         {"sub/a.dat", "new dat"},
                                                      {"sub/a.dfn", "newer dfn"}};
    EXPECT_EQ(contentOf(out.path()), expected);
}

// An old file that could not be put back stays where the text says, also for later runs.
TEST(PublishFiles, AnOldFileThatCannotGoBackIsKeptForLaterRuns)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const QList<platform::StagedFile> files = stagedPair(out);
    int renames = 0;
    // Two moves into the publication folder, the first file in place; the second and the restore fail.
    platform::setPublishTestHooks({{}, [&](const QString&, const QString&) { return ++renames >= 4; }, {}});
    const QString failure = platform::publishFiles(files, {}, nullptr);
    platform::setPublishTestHooks({});
    const QString retainedText = QStringLiteral("\nPrevious output retained at ");
    const qsizetype at = failure.indexOf(retainedText);
    ASSERT_GE(at, 0) << failure.toStdString();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot publish %1.").arg(QDir::toNativeSeparators(out.filePath("a.dfn")))))
        << failure.toStdString();
    const QFileInfo retained(QDir::fromNativeSeparators(failure.mid(at + retainedText.size()).chopped(1)));
    ASSERT_TRUE(retained.isFile()) << retained.filePath().toStdString();

    // A later run finds the publication of a writer that has gone.
    const qint64 dead = deadPid();
    const QString later = out.filePath(QStringLiteral(".publish-%1-kept00").arg(dead));
    ASSERT_TRUE(QDir().rename(retained.absolutePath(), later));
    ASSERT_TRUE(QFile::remove(QDir(later).filePath(platform::kWriterMarkerName)));
    writeBytes(QDir(later).filePath(platform::kWriterMarkerName), QByteArray::number(dead) + " 4242\n");
    ASSERT_TRUE(QFile::setPermissions(QDir(later).filePath(platform::kWriterMarkerName),
                                      QFile::ReadOwner | QFile::WriteOwner));
    platform::removePublishLeftovers(out.path());
    QFile kept(QDir(later).filePath(retained.fileName()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old dat"));
}

}  // namespace
