#include "platform/PublishFiles.h"
#include "platform/PublicationTrust.h"

#include "common/WriterProcesses.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <mutex>
#include <thread>
#include <map>
#include <utility>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::journalIdentity;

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

// `chmod -R g+w path`.
void addGroupWrite(const QString& path)
{
    const auto widen = [](const QString& entry) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(entry).constData(), &st), 0) << entry.toStdString();
        if (!S_ISLNK(st.st_mode)) {
            ASSERT_EQ(::chmod(QFile::encodeName(entry).constData(), (st.st_mode & 07777) | S_IWGRP), 0) << entry.toStdString();
        }
    };
    widen(path);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        widen(it.next());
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

// Staging folders are known by the writer their name or marker carries, never by their name's
// prefix or their age; settling one removes only what its writer put there.
TEST(PublishFiles, OnlyStagingFoldersOfWritersThatAreGoneAreRemoved)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const qint64 dead = deadPid();
    const QByteArray ownStart = testsupport::processStartTime(::getpid());
    ASSERT_FALSE(ownStart.isEmpty());
    const auto namedFolder = [&](const QString& name) {
        ASSERT_TRUE(out.mkdir(name));
        ASSERT_TRUE(QFile::setPermissions(out.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    writeBytes(out.filePath("a.dat"), "user dat");
    // Gone: a dead writer's, one whose pid is now this process's (another start time), one of an
    // earlier boot, each named by its writer the instant it was made (nothing else inside).
    const QString deadStage = testsupport::stagingName(".tessaron-stage-", dead, "4242", "000aaa");
    markedFolder(out.filePath(deadStage), dead, "4242");
    writeBytes(out.filePath(deadStage + "/big"), "hidden bytes");
    const QString reusedPid = testsupport::stagingName(".packager-", ::getpid(), QByteArray::number(ownStart.toULongLong() + 1), "Xy12zz");
    namedFolder(reusedPid);
    // Its subfolder recorded as its own, a link in it.
    ASSERT_TRUE(QDir().mkpath(out.filePath(reusedPid + "/sub")));
    writeBytes(out.filePath(reusedPid + "/.tessaron-folders"), "sub\n");
    ASSERT_TRUE(QFile::link(out.filePath("a.dat"), out.filePath(reusedPid + "/sub/link")));
    const QString earlierBoot =
        testsupport::stagingName(".packager-zip-", ::getpid(), ownStart, "Boot00", "0123456789ab0123456789ab01234567");
    namedFolder(earlierBoot);
    // A part file a dead single-file writer left.
    const QString deadPart = testsupport::stagingName(".a.dfn.part-", dead, "4242", "Pa12rt");
    writeBytes(out.filePath(deadPart), "half a dfn");
    // An uncommitted publication of a dead writer: nothing had moved yet.
    markedFolder(out.filePath(QStringLiteral(".publish-%1-ghijkl").arg(dead)), dead, "4242");
    writeBytes(out.filePath(QStringLiteral(".publish-%1-ghijkl/0").arg(dead)), "new a");
    // Kept: a live writer's staging, by marker or by name; a live writer's in another PID
    // namespace, whose pid means nothing here; a user's folders named like staging, old or not;
    // marked folders that are not private to this user.
    markedFolder(out.filePath(".tessaron-stage-live00"), ::getpid(), ownStart);
    writeBytes(out.filePath(".tessaron-stage-live00/part"), "in flight");
    const QString liveNamed = testsupport::stagingName(".gdf-export-a.dat-", ::getpid(), ownStart, "live01");
    namedFolder(liveNamed);
    writeBytes(out.filePath(liveNamed + "/a.dat"), "in flight");
    const QString otherNamespace =
        testsupport::stagingName(".tessaron-stage-", 1, "156163", "sandbx", testsupport::bootIdDigits(), "4026599999");
    namedFolder(otherNamespace);
    writeBytes(out.filePath(otherNamespace + "/a.dat"), "in flight in a sandbox");
    markedFolder(out.filePath(".publish-sandbx"), 1, "156163 " + testsupport::bootIdDigits() + " 4026599999");
    writeBytes(out.filePath(".publish-sandbx/0"), "in flight in a sandbox");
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
    // A user's copy of a killed writer's folder, marker and all: only the marker is a writer's.
    markedFolder(out.filePath(".rescue"), dead, "12345");
    writeBytes(out.filePath(".rescue/thesis.txt"), "thesis");
    std::map<std::string, std::string> expected = contentOf(out.path());
    for (const QString& gone : {deadStage, reusedPid, earlierBoot, deadPart, QStringLiteral(".publish-%1").arg(dead),
                                QStringLiteral(".rescue/") + platform::kWriterMarkerName}) {
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.rfind(gone.toStdString(), 0) == 0 ? expected.erase(it) : std::next(it);
    }

    platform::removePublishLeftovers(out.path());
    EXPECT_EQ(contentOf(out.path()), expected);
    EXPECT_TRUE(QFileInfo(out.filePath("a.dat")).isFile()) << "a link in a staging folder was followed";
}

// Settling a dead writer's staging folder removes only the names such a writer makes there (its
// staged files, its marker, the subfolders it recorded as its own): a folder inside that it did
// not make is never entered, and a folder under a part file's name is no writer's. Both the
// publication's settling and a new staging folder beside them hold to it.
TEST(PublishFiles, SettlingADeadWritersStagingRemovesOnlyWhatItsWriterMade)
{
    for (const bool byPublication : {true, false}) {
        SCOPED_TRACE(byPublication ? "settled by a publication" : "settled by a new staging folder");
        QTemporaryDir root;
        const QDir out(root.path());
        const qint64 dead = deadPid();
        const auto privateFolder = [&](const QString& name) {
            ASSERT_TRUE(out.mkpath(name));
            ASSERT_EQ(::chmod(QFile::encodeName(out.filePath(name)).constData(), 0700), 0);
        };
        // A user's folder named like a dead GDF export's staging (no writer marked it), notes in a
        // folder of their own and files beside it, one of them under the name the export stages;
        // and folders under other such names with the user's files.
        const QString lookAlike = testsupport::stagingName(".gdf-export-out.dat-", dead, "12345", "Sub001");
        privateFolder(lookAlike);
        ASSERT_TRUE(out.mkpath(lookAlike + "/sub"));
        writeBytes(out.filePath(lookAlike + "/sub/notes.txt"), "mine");
        writeBytes(out.filePath(lookAlike + "/top.txt"), "top");
        writeBytes(out.filePath(lookAlike + "/out.dat"), "my dat");
        const QString anyPrefix = testsupport::stagingName(".tilvane-thing-", dead, "12345", "Any003");
        privateFolder(anyPrefix);
        writeBytes(out.filePath(anyPrefix + "/notes.txt"), "notes");
        const QString ownFolder = testsupport::stagingName(".y-", dead, "12345", "Own003");
        privateFolder(ownFolder);
        writeBytes(out.filePath(ownFolder + "/mine.txt"), "mine");
        // A dead GDF export's own staging, marked by it: its staged files and part file go.
        const QString deadExport = testsupport::stagingName(".gdf-export-out.dat-", dead, "12345", "Gdf001");
        privateFolder(deadExport);
        writeBytes(out.filePath(deadExport + "/" + platform::kWriterMarkerName), QByteArray::number(dead) + " 12345\n");
        writeBytes(out.filePath(deadExport + "/out.dat"), "half a dat");
        writeBytes(out.filePath(deadExport + "/out.dfn"), "a dfn");
        writeBytes(out.filePath(deadExport + "/" + testsupport::stagingName(".out.dfn.part-", dead, "12345", "Part01")),
                   "half a dfn");
        // A folder under a part file's name, with what it holds.
        const QString partFolder = testsupport::stagingName(".out.dfn.part-", dead, "12345", "Folder");
        privateFolder(partFolder);
        writeBytes(out.filePath(partFolder + "/notes.txt"), "mine too");
        // A dead writer's staging whose colour-bar folder it recorded, and a folder it did not make.
        const QString staging = testsupport::stagingName(".tessaron-stage-", dead, "12345", "Bars01");
        privateFolder(staging);
        writeBytes(out.filePath(staging + "/.tessaron-folders"), "c0\n");
        ASSERT_TRUE(out.mkpath(staging + "/c0/deeper"));
        writeBytes(out.filePath(staging + "/c0/x_cb.svg"), "bar");
        writeBytes(out.filePath(staging + "/c0/deeper/x_hist.svg"), "histogram");
        writeBytes(out.filePath(staging + "/x.tif"), "half a tif");
        writeBytes(out.filePath(staging + "/" + platform::kWriterMarkerName), QByteArray::number(dead) + " 12345\n");
        ASSERT_TRUE(out.mkpath(staging + "/kept"));
        writeBytes(out.filePath(staging + "/kept/thesis.txt"), "thesis");
        // The writer staged a file of its own in a staging folder inside its own.
        const QString inner = staging + "/" + testsupport::stagingName(".tessaron-stage-", dead, "12345", "Inner1");
        privateFolder(inner);
        writeBytes(out.filePath(inner + "/" + platform::kWriterMarkerName), QByteArray::number(dead) + " 12345\n");
        writeBytes(out.filePath(inner + "/x.tif"), "half a tif");
        // A writer killed right after recording and filling a subfolder of its staging folder.
        const pid_t writer = ::fork();
        if (writer == 0) {
            const QString path = platform::makeStagingFolder(out.path(), QStringLiteral(".drill-design-"));
            QFile file(QDir(path).filePath("c0/design.gpkg"));
            ::_exit(!path.isEmpty() && platform::makeStagingSubfolder(path, "c0") && file.open(QIODevice::WriteOnly)
                            && file.write("half") == 4
                        ? 0
                        : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        const std::map<std::string, std::string> expected{
            {lookAlike.toStdString(), "<dir>"},
            {(lookAlike + "/sub").toStdString(), "<dir>"},
            {(lookAlike + "/sub/notes.txt").toStdString(), "mine"},
            {(lookAlike + "/top.txt").toStdString(), "top"},
            {(lookAlike + "/out.dat").toStdString(), "my dat"},
            {anyPrefix.toStdString(), "<dir>"},
            {(anyPrefix + "/notes.txt").toStdString(), "notes"},
            {ownFolder.toStdString(), "<dir>"},
            {(ownFolder + "/mine.txt").toStdString(), "mine"},
            {partFolder.toStdString(), "<dir>"},
            {(partFolder + "/notes.txt").toStdString(), "mine too"},
            {staging.toStdString(), "<dir>"},
            {(staging + "/kept").toStdString(), "<dir>"},
            {(staging + "/kept/thesis.txt").toStdString(), "thesis"},
        };
        std::map<std::string, std::string> found;
        if (byPublication) {
            platform::removePublishLeftovers(out.path());
            found = contentOf(out.path());
        } else {
            platform::StagingFolder next(out.path(), ".drill-design-");
            ASSERT_TRUE(next.isValid());
            found = contentOf(out.path());
            const std::string own = QFileInfo(next.path()).fileName().toStdString();
            for (auto it = found.begin(); it != found.end();)
                it = it->first.rfind(own, 0) == 0 ? found.erase(it) : std::next(it);
        }
        EXPECT_EQ(found, expected);
    }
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
        // The writer kept it by a link: the user removed it, and it does not come back.
        {"the waiting file's target was removed", [](const QDir& out, const QString&) {
             ASSERT_TRUE(QFile::remove(out.filePath("a.dfn")));
         }, Discarded},
        {"the file already in place was removed", [](const QDir& out, const QString&) {
             ASSERT_TRUE(QFile::remove(out.filePath("a.dat")));
         }, Discarded},
        {"both files removed", [](const QDir& out, const QString&) {
             ASSERT_TRUE(QFile::remove(out.filePath("a.dat")));
             ASSERT_TRUE(QFile::remove(out.filePath("a.dfn")));
         }, Discarded},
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
        {"an earlier journal format", replaceLine("publish 4\n", "publish 1\n"), LeftAlone},
        // The last format, which records neither the folder nor the files' owners, is still replayed.
        {"a journal of the last format", [](const QDir&, const QString& txn) {
             rewriteJournal(txn, [](QByteArray journal) {
                 QString text = QString::fromUtf8(journal);
                 text.replace(QRegularExpression("\nfolder\t[^\n]*"), QString());
                 text.replace(QRegularExpression("(\\d+\\.\\d+):\\d+(?=[\t\n])"), "\\1");
                 EXPECT_TRUE(text.startsWith("publish 4\n")) << journal.toStdString();
                 return text.replace("publish 4\n", "publish 3\n").toUtf8();
             });
         }, RolledForward},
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
        // As a user shares a folder: its own publication in it stays its own.
        {"the folder shared by chmod -R g+w", [](const QDir& out, const QString&) {
             ASSERT_NO_FATAL_FAILURE(addGroupWrite(out.path()));
         }, RolledForward},
        {"a journal others may write", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chmod(QFile::encodeName(txn + "/journal").constData(), 0622), 0);
         }, LeftAlone},
        {"a folder of another user", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chown(QFile::encodeName(txn).constData(), 4321, 4321), 0) << "tests run as root";
         }, LeftAlone},
        {"a journal of another user", [](const QDir&, const QString& txn) {
             ASSERT_EQ(::chown(QFile::encodeName(txn + "/journal").constData(), 4321, 4321), 0) << "tests run as root";
         }, LeftAlone},
        // A folder named the earlier way, its marker lost in a crash: the journal names its writer.
        {"the marker lost in a crash", [](const QDir& out, const QString& txn) {
             ASSERT_TRUE(QDir().rename(txn, out.filePath(QStringLiteral(".publish-%1-oldfmt").arg(deadPid()))));
         }, RolledForward},
        {"no writer named", [](const QDir& out, const QString& txn) {
             rewriteJournal(txn, [](QByteArray journal) {
                 const qsizetype from = journal.indexOf("writer ");
                 return journal.remove(from, journal.indexOf('\n', from) + 1 - from);
             });
             ASSERT_TRUE(QDir().rename(txn, out.filePath(QStringLiteral(".publish-%1-oldfmt").arg(deadPid()))));
         }, LeftAlone},
        {"a marker naming a live writer", [](const QDir& out, const QString& txn) {
             const QString renamed = out.filePath(QStringLiteral(".publish-%1-oldfmt").arg(deadPid()));
             ASSERT_TRUE(QDir().rename(txn, renamed));
             writeBytes(QDir(renamed).filePath(platform::kWriterMarkerName),
                        QByteArray::number(::getpid()) + ' ' + testsupport::processStartTime(::getpid()) + '\n');
         }, LeftAlone},
        // Its pid and start time mean nothing in this namespace: it may be at work.
        {"a writer in another PID namespace", [](const QDir& out, const QString& txn) {
             ASSERT_TRUE(QDir().rename(txn, out.filePath(testsupport::stagingName(".publish-", 1, "156163", "sandbx",
                                                                                 testsupport::bootIdDigits(), "4026599999"))));
         }, LeftAlone},
        {"a marker of a writer in another PID namespace", [](const QDir& out, const QString& txn) {
             const QString renamed = out.filePath(".publish-sandbx");
             ASSERT_TRUE(QDir().rename(txn, renamed));
             writeBytes(QDir(renamed).filePath(platform::kWriterMarkerName),
                        "1 156163 " + testsupport::bootIdDigits() + " 4026599999\n");
         }, LeftAlone},
        {"a writer of an earlier boot", [](const QDir& out, const QString& txn) {
             ASSERT_TRUE(QDir().rename(txn, out.filePath(testsupport::stagingName(
                                                ".publish-", ::getpid(), testsupport::processStartTime(::getpid()), "boot00",
                                                "0123456789ab0123456789ab01234567"))));
         }, RolledForward},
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
        const QString txnNow = publicationFolder(out).isEmpty() ? txn : publicationFolder(out);
        std::map<std::string, std::string> expected = contentOf(root.path());
        if (c.outcome != LeftAlone) {
            const std::string prefix = "out/" + QFileInfo(txnNow).fileName().toStdString();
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
    platform::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }, {}, {}});
    QString error;
    EXPECT_FALSE(platform::finishInterruptedPublish(out.filePath("a.dat"), &error));
    platform::setPublishTestHooks({});
    EXPECT_EQ(error, QStringLiteral("%1 is part of a set of files that an interrupted export of this account left "
                                    "half-published. Only this account can finish it: open the file again, or run any "
                                    "export into %2, once this account may write there.")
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
    platform::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }, {}, {}});
    EXPECT_TRUE(platform::finishInterruptedPublish(again.filePath("a.dat"), &error)) << error.toStdString();
    platform::setPublishTestHooks({});
}

// Of the old set's other files only regular files go: a folder or a link of such a name is not
// the writer's.
TEST(PublishFiles, ASetReplacesOldFilesAndLeavesNoPublicationFolder)
{
    QTemporaryDir root;
    const QDir out(QDir(root.path()).filePath("out"));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    const QList<platform::StagedFile> files = stagedPair(out);
    writeBytes(out.filePath("a.idx"), "old idx");
    ASSERT_TRUE(out.mkpath("a.ovr/sub"));
    writeBytes(out.filePath("a.ovr/sub/thesis.txt"), "thesis");
    writeBytes(QDir(root.path()).filePath("talk.txt"), "talk");
    ASSERT_TRUE(QFile::link(QDir(root.path()).filePath("talk.txt"), out.filePath("a.aux.xml")));
    QStringList written;
    const QString failure = platform::publishFiles(
        files,
        {out.filePath("a.idx"), out.filePath("a.missing"), out.filePath("a.dat"), out.filePath("a.ovr"),
         out.filePath("a.aux.xml")},
        &written);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(written, (QStringList{out.filePath("a.dat"), out.filePath("a.dfn")}));
    const std::map<std::string, std::string> expected{
        {"a.dat", "new dat"}, {"a.dfn", "new dfn"}, {"stage", "<dir>"}, {"a.ovr", "<dir>"}, {"a.ovr/sub", "<dir>"},
        {"a.ovr/sub/thesis.txt", "thesis"}, {"a.aux.xml", "talk"}};
    EXPECT_EQ(contentOf(out.path()), expected);
    EXPECT_TRUE(QFileInfo(out.filePath("a.aux.xml")).isSymLink());
}

// A file of a set keeps the mode of the one it replaces, a new one the mode it was staged with
// (the umask's), and while a set waits in its publication folder, which others may search, no
// staged file there is more readable than the file it will replace.
TEST(PublishFiles, EachFileKeepsTheModeOfTheOneItReplacesAndStagedDataIsNeverMoreReadable)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QString, int>> before;  // the old files and modes, -1: none
    };
    const Case cases[] = {
        {"one private file", {{"a.tif", 0600}}},
        {"a private pair", {{"a.dat", 0600}, {"a.dfn", 0600}}},
        {"a group's pair and a new file", {{"a.dat", 0640}, {"a.dfn", 0664}, {"a.hst", -1}}},
        {"a new file beside a private one", {{"a.dat", 0600}, {"a.dfn", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0755), 0);  // others may search it
        ASSERT_TRUE(out.mkdir("stage"));
        QList<platform::StagedFile> files;
        std::map<QString, mode_t> limit;  // the most a staged file of the target may allow
        for (const auto& [name, mode] : c.before) {
            if (mode >= 0) {
                writeBytes(out.filePath(name), "old");
                ASSERT_EQ(::chmod(QFile::encodeName(out.filePath(name)).constData(), mode_t(mode)), 0);
            }
            const QString staged = out.filePath("stage/" + name);
            writeBytes(staged, "new");
            ASSERT_EQ(::chmod(QFile::encodeName(staged).constData(), 0644), 0);  // as umask 022 makes it
            files.append({staged, out.filePath(name)});
            limit[name] = mode >= 0 ? mode_t(mode) : 0644;
        }
        QStringList tooReadable;
        platform::PublishTestHooks hooks;
        hooks.afterStep = [&] {
            for (const QString& txn : out.entryList({".publish-*"}, QDir::Dirs | QDir::Hidden)) {
                const QDir publication(out.filePath(txn));
                for (const QString& slot : publication.entryList(QDir::Files | QDir::Hidden)) {
                    bool number = false;
                    const int index = slot.toInt(&number);
                    struct stat st {};
                    if (!number || ::stat(QFile::encodeName(publication.filePath(slot)).constData(), &st) != 0)
                        continue;
                    if ((st.st_mode & 0777 & ~limit[c.before[std::size_t(index)].first]) != 0)
                        tooReadable << slot;
                }
            }
        };
        platform::setPublishTestHooks(hooks);
        const QString failure = platform::publishFiles(files, {}, nullptr);
        platform::setPublishTestHooks({});
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(tooReadable.join(' ').toStdString(), "") << "staged data more readable than the file it replaces";
        for (const auto& [name, mode] : c.before) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(out.filePath(name)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode >= 0 ? mode_t(mode) : mode_t(0644)) << name.toStdString();
        }
    }
}

// A set over two folders (an image and its colour bars) has one commit point: killed at any step,
// whichever comes next (a writer of another file into the colour-bar folder, or a reader of the
// image) leaves all three files old or all three new, and nothing hidden stays.
TEST(PublishFiles, ASetOverTwoFoldersIsWholeAfterAKillAtAnyStep)
{
    int steps = 0;
    for (int step = 1; step < 40; ++step) {
        for (const bool readerFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "killed after step " << step << (readerFirst ? ", reader first" : ""));
            QTemporaryDir root;
            const QDir out(QDir(root.path()).filePath("out"));
            const QDir bars(out.filePath("ColourBar"));
            ASSERT_TRUE(QDir().mkpath(bars.path()));
            ASSERT_TRUE(QDir().mkpath(QDir(root.path()).filePath("stage")));
            const QStringList targets{out.filePath("a.tif"), bars.filePath("a_cb.svg"), bars.filePath("a_hist.svg")};
            QList<platform::StagedFile> files;
            for (int i = 0; i < targets.size(); ++i) {
                writeBytes(targets[i], "old");
                const QString staged = QDir(root.path()).filePath(QStringLiteral("stage/%1").arg(i));
                writeBytes(staged, "new");
                files.append({staged, targets[i]});
            }
            if (!testsupport::killedAtStep(files, step)) {
                steps = step;
                break;
            }
            const auto nextWriter = [&] {
                writeBytes(QDir(root.path()).filePath("stage/c"), "c");
                const QString failure =
                    platform::publishFiles({{QDir(root.path()).filePath("stage/c"), bars.filePath("c.svg")}}, {}, nullptr);
                EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            };
            const auto reader = [&] {
                QString error;
                EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.tif"), &error)) << error.toStdString();
            };
            if (readerFirst) {
                reader();
                nextWriter();
            } else {
                nextWriter();
                reader();
            }
            platform::removePublishLeftovers(out.path());
            platform::removePublishLeftovers(bars.path());
            QStringList found;
            for (const QString& target : targets) {
                QFile file(target);
                found << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>"));
            }
            EXPECT_TRUE(found == QStringList(3, "old") || found == QStringList(3, "new")) << found.join(' ').toStdString();
            const QStringList hidden = out.entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                                       + bars.entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
            EXPECT_EQ(hidden.filter(QRegularExpression("^\\.")).join(' ').toStdString(), "") << "left behind";
        }
        if (steps)
            break;
    }
    EXPECT_GT(steps, 6) << "the publication ended before it had begun";
}

// A reader finishes only the set that holds the file it opens, and refuses a file that any
// unfinished publication names: another account's, through a link, or a writer's still at work.
TEST(PublishFiles, AReaderLooksAtTheSetOfTheFileItself)
{
    const QString halfPublished = QStringLiteral("%1 is part of a set of files that an interrupted export of this "
                                                 "account left half-published. Only this account can finish it: open "
                                                 "the file again, or run any export into %2, once this account may "
                                                 "write there.");
    // Two dead sets in one folder: opening a.dat finishes a.*, not b.*.
    {
        QTemporaryDir root;
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        killedPublication(out, 4);
        // The second set is killed in a folder of its own (a writer there would settle the first)
        // and moved in whole.
        const QDir beside(QDir(root.path()).filePath("beside"));
        ASSERT_TRUE(QDir().mkpath(beside.filePath("stage")));
        QList<platform::StagedFile> other;
        for (const QString& name : {QStringLiteral("b.dat"), QStringLiteral("b.dfn")}) {
            writeBytes(beside.filePath(name), "old b");
            writeBytes(beside.filePath("stage/" + name), "new b");
            other.append({beside.filePath("stage/" + name), beside.filePath(name)});
        }
        ASSERT_TRUE(testsupport::killedPublication(other, 4));
        for (const QString& name : beside.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (name != "stage") {
                ASSERT_TRUE(QDir().rename(beside.filePath(name), out.filePath(name)));
            }
        }
        QString error;
        EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.dat"), &error)) << error.toStdString();
        std::map<std::string, std::string> found = contentOf(out.path());
        for (auto it = found.begin(); it != found.end();)
            it = it->first.rfind(".publish-", 0) == 0 ? found.erase(it) : std::next(it);
        const std::map<std::string, std::string> expected{
            {"a.dat", "new dat"}, {"a.dfn", "new dfn"}, {"b.dat", "new b"}, {"b.dfn", "old b"}};
        EXPECT_EQ(found, expected);
        EXPECT_EQ(out.entryList({".publish-*"}, QDir::Dirs | QDir::Hidden).size(), 1) << "b's set was settled too";
    }
    // Another account's dead set, read from an account that may read the folder but not write
    // it: refused, saying whose set it is and what can be done, through a link of its own too;
    // a publication it cannot look into holds every file of its account there.
    {
        QTemporaryDir root;
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        ASSERT_TRUE(QDir(root.path()).mkdir("links"));
        const QString link = QDir(root.path()).filePath("links/survey.dfn");
        ASSERT_TRUE(QFile::link(out.filePath("a.dfn"), link));
        killedPublication(out, 4);
        const QString txn = publicationFolder(out);
        ASSERT_FALSE(txn.isEmpty());
        const auto readAsOther = [](const QString& path) {
            return testsupport::runAsAccount([&](int said) {
                QString error;
                const bool read = platform::finishInterruptedPublish(path, &error);
                const QByteArray text = error.toUtf8();
                (void)!::write(said, text.constData(), size_t(text.size()));
                return read ? 0 : 1;
            });
        };
        const QString native = QDir::toNativeSeparators(out.filePath("a.dfn"));
        for (const QString& path : {out.filePath("a.dfn"), link}) {
            SCOPED_TRACE(path.toStdString());
            const testsupport::AccountRun run = readAsOther(path);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.said.toStdString(),
                      QStringLiteral("%1 is part of a set of files that an interrupted export of account root left "
                                     "half-published. Only account root can finish it: ask its user to open the "
                                     "file, or to run any export into %2.")
                          .arg(native, QDir::toNativeSeparators(out.path())).toStdString());
        }
        // As a writer that keeps its publication to itself.
        ASSERT_EQ(::chmod(QFile::encodeName(txn).constData(), 0700), 0);
        writeBytes(out.filePath("other.txt"), "root's, in no set");
        for (const QString& path : {out.filePath("a.dfn"), out.filePath("other.txt")}) {
            SCOPED_TRACE(path.toStdString());
            const testsupport::AccountRun run = readAsOther(path);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.said.toStdString(),
                      QStringLiteral("%1 may be part of a set of files that an export of account root left "
                                     "half-published: this account cannot read its publication %2. Only account "
                                     "root can finish it: ask its user to open the file, or to run any export into %3.")
                          .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(txn),
                               QDir::toNativeSeparators(out.path())).toStdString());
        }
        QString error;
        EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.dfn"), &error)) << error.toStdString();
        EXPECT_EQ(readAsOther(out.filePath("a.dat")).exitCode, 0) << "the set was finished by its own account";
    }
    // A dead set whose owner then shared its folder as users do (chmod -R g+w): an account of its
    // group and one of no group refuse the files it names, saying that it is open to others' writes
    // and what its owner can do; its owner finishes it whatever its mode, and then all read.
    {
        QTemporaryDir root;
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        killedPublication(out, 4);
        const QString txn = publicationFolder(out);
        ASSERT_FALSE(txn.isEmpty());
        ASSERT_NO_FATAL_FAILURE(addGroupWrite(out.path()));
        const auto readAs = [](const QString& path, gid_t group) {
            return testsupport::runAsAccount([&](int said) {
                QString error;
                const bool read = platform::finishInterruptedPublish(path, &error);
                const QByteArray text = error.toUtf8();
                (void)!::write(said, text.constData(), size_t(text.size()));
                return read ? 0 : 1;
            }, testsupport::kOtherAccount, group);
        };
        for (const char* name : {"a.dat", "a.dfn"}) {
            for (const gid_t group : {::getegid(), testsupport::kOwnGroup}) {
                SCOPED_TRACE(testing::Message() << name << (group == testsupport::kOwnGroup ? ", of no group" : ", of its group"));
                const testsupport::AccountRun run = readAs(out.filePath(name), group);
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.said.toStdString(),
                          QStringLiteral("%1 is part of a set of files that an interrupted export of account root left "
                                         "half-published, in a publication open to others' writes (%2), which this "
                                         "account does not finish. Only account root can: ask its user to open the "
                                         "file, or to run any export into %3.")
                              .arg(QDir::toNativeSeparators(out.filePath(name)), QDir::toNativeSeparators(txn),
                                   QDir::toNativeSeparators(out.path()))
                              .toStdString());
            }
        }
        QString error;
        EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.dfn"), &error)) << error.toStdString();
        const std::map<std::string, std::string> expected{{"a.dat", "new dat"}, {"a.dfn", "new dfn"}};
        EXPECT_EQ(contentOf(out.path()), expected);
        EXPECT_EQ(readAs(out.filePath("a.dat"), ::getegid()).exitCode, 0) << "the set was finished by its owner";
    }
    // Through a link from another folder: the set of the file it names is searched.
    {
        QTemporaryDir root;
        const QDir out(QDir(root.path()).filePath("out"));
        ASSERT_TRUE(QDir().mkpath(out.path()));
        ASSERT_TRUE(QDir(root.path()).mkdir("links"));
        killedPublication(out, 4);
        const QString link = QDir(root.path()).filePath("links/survey.dfn");
        ASSERT_TRUE(QFile::link(out.filePath("a.dfn"), link));
        platform::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }, {}, {}});
        QString error;
        EXPECT_FALSE(platform::finishInterruptedPublish(link, &error));
        platform::setPublishTestHooks({});
        EXPECT_EQ(error, halfPublished.arg(QDir::toNativeSeparators(out.filePath("a.dfn")),
                                           QDir::toNativeSeparators(out.path())));
        EXPECT_TRUE(platform::finishInterruptedPublish(link, &error)) << error.toStdString();
        QFile dfn(out.filePath("a.dfn"));
        ASSERT_TRUE(dfn.open(QIODevice::ReadOnly));
        EXPECT_EQ(dfn.readAll(), QByteArray("new dfn"));
    }
    // A writer still at work past the reader's wait (held after its first file went in).
    {
        QTemporaryDir root;
        const QDir out(root.path());
        const pid_t writer = testsupport::heldPublication(stagedPair(out), 5);
        ASSERT_GT(writer, 0);
        QString error;
        const bool read = platform::finishInterruptedPublish(out.filePath("a.dfn"), &error);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        EXPECT_FALSE(read);
        EXPECT_TRUE(error.startsWith(QStringLiteral("%1 is part of a set of files that a writer still at work (process %2, ")
                                         .arg(QDir::toNativeSeparators(out.filePath("a.dfn")))
                                         .arg(writer)))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(") has left half-published so far. Open it again once that program "
                                                  "has finished.")))
            << error.toStdString();
    }
}

// A journal holds only files its own account could have put there: in a sticky folder two
// accounts may write, one account's forged publication naming the other's files (readable or
// not, its writer dead or a live process of that account) neither makes a reader refuse them nor
// wait, and a writer leaves it alone; a publication an account cannot look into holds that
// account's files. Where the folder lets that account replace them (0777), they are refused.
TEST(PublishFiles, AJournalOfAnotherAccountHoldsOnlyThatAccountsFiles)
{
    QTemporaryDir root;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QDir out(QDir(root.path()).filePath("out"));
    ASSERT_TRUE(QDir().mkpath(out.path()));
    ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 01777), 0);
    constexpr uid_t forger = testsupport::kOtherAccount;
    constexpr uid_t neighbour = testsupport::kOtherAccount + 1;
    writeBytes(out.filePath("a.dat"), "user dat");
    writeBytes(out.filePath("a.dfn"), "user dfn");
    // The neighbour's file and the forger's own, each written from its account.
    for (const auto& [account, name] : {std::pair{neighbour, "n.dat"}, std::pair{forger, "f.dat"}}) {
        const QString path = out.filePath(name);
        ASSERT_EQ(testsupport::runAsAccount([&](int) {
                      QFile file(path);
                      return file.open(QIODevice::WriteOnly) && file.write("theirs") == 6 ? 0 : 1;
                  }, account).exitCode, 0);
    }
    // A live process of the forger's account, held still until the end.
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        if (testsupport::becomeAccount(forger))
            for (;;)
                ::pause();
        ::_exit(1);
    }
    ASSERT_GT(sleeper, 0);
    const QByteArray sleeperStart = testsupport::processStartTime(sleeper);
    ASSERT_FALSE(sleeperStart.isEmpty());
    const qint64 dead = deadPid();
    struct Forged {
        QString name;
        QByteArray writer;
        bool readable;
    };
    const std::vector<Forged> forged{
        {testsupport::stagingName(".publish-", dead, "4242", "Forg02"), QByteArray::number(dead) + " 4242", true},
        {testsupport::stagingName(".publish-", sleeper, sleeperStart, "Forg03"),
         QByteArray::number(sleeper) + ' ' + sleeperStart, true},
        {testsupport::stagingName(".publish-", sleeper, sleeperStart, "Forg04"),
         QByteArray::number(sleeper) + ' ' + sleeperStart, false},
    };
    const QByteArray datIdentity = journalIdentity(out.filePath("a.dat"));
    const QByteArray dfnIdentity = journalIdentity(out.filePath("a.dfn"));
    const QByteArray neighbourIdentity = journalIdentity(out.filePath("n.dat"));
    for (const Forged& f : forged) {
        const QString txn = out.filePath(f.name);
        const testsupport::AccountRun planted = testsupport::runAsAccount([&](int) {
            if (::mkdir(QFile::encodeName(txn).constData(), 0700) != 0)
                return 1;
            QFile slot(txn + "/0");
            if (!slot.open(QIODevice::WriteOnly) || slot.write("forged") != 6)
                return 1;
            slot.close();
            const QByteArray journal = "publish 3\nwriter " + f.writer + "\nremove\t-\ta.dat\t" + datIdentity
                                       + "\nput\t0\ta.dfn\t" + dfnIdentity + '\t' + journalIdentity(txn + "/0")
                                       + "\tlink\nremove\t-\tn.dat\t" + neighbourIdentity + '\n';
            QFile file(txn + "/journal");
            if (!file.open(QIODevice::WriteOnly) || file.write(journal) != journal.size())
                return 1;
            file.close();
            return ::chmod(QFile::encodeName(txn + "/journal").constData(), 0644) == 0
                           && ::chmod(QFile::encodeName(txn).constData(), f.readable ? 0755 : 0700) == 0
                       ? 0
                       : 1;
        }, forger);
        ASSERT_EQ(planted.exitCode, 0) << f.name.toStdString();
    }
    const std::map<std::string, std::string> before = contentOf(out.path());

    for (const char* name : {"a.dat", "a.dfn"}) {
        QString error;
        EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath(name), &error)) << name << ": " << error.toStdString();
    }
    // The neighbour cannot look into the unreadable one: it holds the forger's files only.
    const auto readAs = [&](const char* name, uid_t account) {
        const QString path = out.filePath(name);
        return testsupport::runAsAccount([&](int said) {
            QString error;
            const bool read = platform::finishInterruptedPublish(path, &error);
            const QByteArray text = error.toUtf8();
            (void)!::write(said, text.constData(), size_t(text.size()));
            return read ? 0 : 1;
        }, account);
    };
    const testsupport::AccountRun own = readAs("n.dat", neighbour);
    EXPECT_EQ(own.exitCode, 0) << own.said.toStdString();
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    const testsupport::AccountRun theirs = readAs("f.dat", neighbour);
    EXPECT_EQ(theirs.exitCode, 1);
    EXPECT_EQ(theirs.said.toStdString(),
              QStringLiteral("%1 may be part of a set of files that an export of account %2 left half-published: "
                             "this account cannot read its publication %3. Only account %2 can finish it: ask its "
                             "user to open the file, or to run any export into %4.")
                  .arg(QDir::toNativeSeparators(out.filePath("f.dat")))
                  .arg(forger)
                  .arg(QDir::toNativeSeparators(out.filePath(forged.back().name)), QDir::toNativeSeparators(out.path())).toStdString());

    // A writer of the user's into the folder publishes and leaves the forged folders as they are.
    writeBytes(QDir(root.path()).filePath("c.dat"), "c");
    writeBytes(QDir(root.path()).filePath("c.dfn"), "c");
    const QString failure = platform::publishFiles({{QDir(root.path()).filePath("c.dat"), out.filePath("c.dat")},
                                                    {QDir(root.path()).filePath("c.dfn"), out.filePath("c.dfn")}},
                                                   {}, nullptr);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    std::map<std::string, std::string> expected = before;
    expected["c.dat"] = "c";
    expected["c.dfn"] = "c";
    EXPECT_EQ(contentOf(out.path()), expected);

    // Without the sticky bit that account may replace the files anyway: its publication is its own
    // set, whoever owned the files it names.
    ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
    for (const char* name : {"a.dat", "a.dfn"}) {
        QString error;
        EXPECT_FALSE(platform::finishInterruptedPublish(out.filePath(name), &error)) << name;
        EXPECT_EQ(error.toStdString(),
                  QStringLiteral("%1 is part of a set of files that an interrupted export of account %2 left "
                                 "half-published. Only account %2 can finish it: ask its user to open the file, or to "
                                 "run any export into %3.")
                      .arg(QDir::toNativeSeparators(out.filePath(name)))
                      .arg(forger)
                      .arg(QDir::toNativeSeparators(out.path()))
                      .toStdString());
    }
}

// The one rule of trust, as a table: whose a publication is, who settles it, who refuses the files
// it names, over its writer, the owners and modes of what it names, the folder and the reader.
TEST(PublishFiles, OneRuleSaysWhoseAPublicationIsWhoSettlesItAndWhoRefusesIt)
{
    using Role = platform::PublicationVerdict::Role;
    constexpr uid_t owner = 4242, colleague = 4343, loner = 4444, forger = 54321;
    using File = platform::PublicationFacts::File;
    // Folders: a group share of root's (2775), the same sticky (3775), a scratch folder (1777), a
    // folder anyone may write (0777), the owner's own sticky share; all of the group 4300.
    struct Place {
        uid_t owner;
        mode_t mode;
        gid_t group = 4300;
    };
    const Place share{0, 02775}, stickyShare{0, 03775}, scratch{0, 01777}, open{0, 0777}, ownSticky{owner, 03775};
    // The share after its writer moved the files: closed to the group, handed to the owner.
    const Place closedShare{0, 02755}, ownersShare{owner, 02755};
    // The share handed to another group (chgrp), or to that group and made sticky.
    const Place regroupedShare{0, 02775, 4500}, regroupedSticky{0, 03775, 4500};
    using WroteAs = platform::PublicationFacts::WroteAs;
    const File ownersFile{owner, 0100664}, ownersPrivate{owner, 0100644}, colleaguesFile{colleague, 0100664};
    // The owner's old file, taken out of its place by the writer: it sits where the journal says,
    // and its target holds the staged file or nothing. Once replaced since, it is one no more.
    const File ownersTakenOut{owner, 0100664, true}, ownersPrivateTakenOut{owner, 0100644, true};
    const File forgersTakenOut{forger, 0100644, true};
    struct Row {
        const char* what;
        uid_t writer;
        mode_t openTo;
        Place place;
        std::vector<File> named;
        uid_t reader;
        Role role;
        bool closeFirst, byHandFirst, isOpen;
        // The folder as the writer recorded it when it moved the files (none: an earlier build's
        // journal), and whether a file of its set still waits.
        std::optional<Place> recorded{};
        bool waiting = true;
        // How the writer could write there then (the colleague and the owner: by the group).
        WroteAs wroteAs = WroteAs::Group;
        // Whether its writer may still write to the folder, where a row says.
        std::optional<bool> writerMayWrite{};
    };
    const std::vector<Row> rows{
        // A colleague's export over the owner's set in a group share: the colleague's, whoever
        // owned the files it moved aside; every other account refuses them, the colleague settles.
        {"colleague's set, read by the owner", colleague, 0, share, {ownersFile, colleaguesFile, ownersFile}, owner,
         Role::Refuse, false, false, false},
        {"colleague's set, read by root", colleague, 0, share, {ownersFile, colleaguesFile}, 0, Role::Refuse, false, false, false},
        {"colleague's set, read by an account of no group", colleague, 0, share, {ownersFile}, loner, Role::Refuse, false,
         false, false},
        {"colleague's set, read by the colleague", colleague, 0, share, {ownersFile, colleaguesFile}, colleague,
         Role::Settle, false, false, false},
        {"colleague's set with nothing moved yet", colleague, 0, share, {}, owner, Role::Refuse, false, false, false},
        // Where the writer could not have moved another's file, a journal naming it is no set.
        {"forged in a sticky scratch folder", forger, 0, scratch, {ownersFile}, owner, Role::NoSet, false, false, false},
        {"forged in a sticky share", forger, 0, stickyShare, {ownersPrivate, File{forger, 0100644}}, loner, Role::NoSet,
         false, false, false},
        {"another's file in a folder only its owner writes", colleague, 0, Place{owner, 0755}, {ownersFile}, owner,
         Role::NoSet, false, false, false},
        {"forged where anyone may replace the files", forger, 0, open, {ownersPrivate}, owner, Role::Refuse, false, false,
         false},
        {"the sticky folder's owner over another's file", owner, 0, ownSticky, {colleaguesFile}, colleague, Role::Refuse,
         false, false, false},
        {"root's set over anyone's files", 0, 0, stickyShare, {ownersPrivate, colleaguesFile}, 0, Role::Settle, false,
         false, false},
        {"root's set, read by the owner", 0, 0, stickyShare, {ownersPrivate}, owner, Role::Refuse, false, false, false},
        // The owner's own set after `chmod -R g+w`: in a group share as it is, in a sticky one once
        // closed to the group (every file it names was as open to them), else by hand first.
        {"own, group share widened", owner, S_IWGRP, share, {ownersFile}, owner, Role::Settle, false, false, true},
        {"own, group share widened, read by the colleague", owner, S_IWGRP, share, {ownersFile}, colleague, Role::Refuse,
         false, false, true},
        {"own, sticky share widened", owner, S_IWGRP, stickyShare, {ownersFile, ownersFile}, owner, Role::Settle, true,
         false, true},
        {"own, sticky share widened, read by the colleague", owner, S_IWGRP, stickyShare, {ownersFile}, colleague,
         Role::Refuse, false, false, true},
        {"own, scratch folder widened", owner, S_IWGRP, scratch, {ownersFile}, owner, Role::Settle, true, false, true},
        {"own, opened to all in a scratch folder", owner, S_IWGRP | S_IWOTH, scratch, {ownersFile}, owner, Role::Refuse,
         false, true, true},
        {"own, only the hidden folders widened", owner, S_IWGRP, stickyShare, {ownersPrivate, ownersFile}, owner,
         Role::Refuse, false, true, true},
        {"own, only the hidden folders widened, read by the colleague", owner, S_IWGRP, stickyShare, {ownersPrivate},
         colleague, Role::Refuse, false, true, true},
        {"own staging folder, sticky share widened", owner, S_IWGRP, stickyShare, {}, owner, Role::Settle, true, false, true},
        {"own, private", owner, 0, Place{owner, 0755}, {ownersPrivate}, owner, Role::Settle, false, false, false},
        // The share changed after the colleague's writer moved the owner's files: what it recorded
        // then, and the owner's file it took out, still decide; the folder now only adds refusals.
        {"share made sticky since, read by the owner", colleague, 0, stickyShare, {ownersTakenOut, colleaguesFile, ownersFile},
         owner, Role::Refuse, false, false, false, share},
        {"share made sticky since, read by root", colleague, 0, stickyShare, {ownersPrivateTakenOut, ownersPrivate}, 0,
         Role::Refuse, false, false, false, share},
        {"share made sticky since, read by an account of no group", colleague, 0, stickyShare,
         {colleaguesFile, ownersPrivateTakenOut}, loner, Role::Refuse, false, false, false, share},
        {"share made sticky since, read by the colleague", colleague, 0, stickyShare, {ownersTakenOut, ownersFile}, colleague,
         Role::Settle, false, false, false, share},
        {"share closed to the group since", colleague, 0, closedShare, {ownersTakenOut, ownersFile}, loner, Role::Refuse, false,
         false, false, share},
        {"share closed to the group since, read by the colleague", colleague, 0, closedShare, {ownersTakenOut}, colleague,
         Role::Settle, false, false, false, share},
        {"share handed to the owner since", colleague, 0, ownersShare, {ownersPrivateTakenOut, ownersPrivate}, owner,
         Role::Refuse, false, false, false, share},
        {"an earlier build's journal, share made sticky since", colleague, 0, stickyShare, {ownersTakenOut, ownersFile}, owner,
         Role::Refuse, false, false, false},
        {"recorded sticky, made a group share since", colleague, 0, share, {ownersPrivate}, owner, Role::Refuse, false, false,
         false, stickyShare},
        // Nothing of the owner's taken out (not yet, or what was is replaced since): where the
        // colleague cannot replace the owner's files now, the owner's files are as they were.
        {"share made sticky since, nothing of the owner's taken out", colleague, 0, stickyShare, {ownersFile, colleaguesFile},
         owner, Role::NoSet, false, false, false, share},
        {"share made sticky since, the old file kept replaced since", colleague, 0, stickyShare,
         {ownersPrivate, File{colleague, 0100664}}, loner, Role::NoSet, false, false, false, share},
        {"share as it was, the old file kept replaced since", colleague, 0, share, {ownersPrivate}, owner, Role::Refuse, false,
         false, false, share},
        // What a forger records is no proof: only a file of another account taken out is.
        {"forged record of a share, in a sticky one", forger, 0, stickyShare, {ownersPrivate}, owner, Role::NoSet, false, false,
         false, share},
        {"forged record, its own file taken out", forger, 0, stickyShare, {forgersTakenOut, ownersPrivate}, owner,
         Role::NoSet, false, false, false, share},
        {"an earlier build's journal forged in a sticky share", forger, 0, scratch, {forgersTakenOut, ownersPrivate}, owner,
         Role::NoSet, false, false, false},
        {"recorded sticky, and another's file taken out", colleague, 0, stickyShare, {ownersTakenOut}, owner, Role::NoSet,
         false, false, false, stickyShare},
        // Once nothing of its set waits, others' writes to its hidden folder change none of its
        // files: its owner closes and removes it.
        {"own, only the hidden folders widened, set already whole", owner, S_IWGRP, stickyShare, {ownersPrivate, ownersFile},
         owner, Role::Settle, true, false, true, stickyShare, false},
        {"own, only the hidden folders widened, set already whole, read by the colleague", owner, S_IWGRP, stickyShare,
         {ownersPrivate}, colleague, Role::Refuse, false, false, true, stickyShare, false},
        // Every lock-down that leaves the colleague unable to replace the owner's files ends alike:
        // where nothing of the owner's was taken out, the owner's files are as they were, for
        // every reader; where one was, every reader refuses, and its writer may write there no more.
        {"share closed to the group since, nothing of the owner's taken out", colleague, 0, closedShare,
         {ownersFile, colleaguesFile}, owner, Role::NoSet, false, false, false, share, true, WroteAs::Group, false},
        {"share handed to another group since, nothing of the owner's taken out", colleague, 0, regroupedShare,
         {ownersFile, colleaguesFile}, owner, Role::NoSet, false, false, false, share, true, WroteAs::Group, false},
        {"share handed to another group since, nothing taken out, read by root", colleague, 0, regroupedShare,
         {ownersPrivate, colleaguesFile}, 0, Role::NoSet, false, false, false, share},
        {"share handed to another group since, nothing taken out, read by the colleague", colleague, 0, regroupedShare,
         {ownersFile}, colleague, Role::NoSet, false, false, false, share},
        {"share handed to another group and made sticky since, nothing taken out", colleague, 0, regroupedSticky,
         {ownersFile}, loner, Role::NoSet, false, false, false, share},
        {"share handed to another group since, the owner's file taken out", colleague, 0, regroupedShare,
         {ownersTakenOut, ownersFile}, owner, Role::Refuse, false, false, false, share, true, WroteAs::Group, false},
        {"share handed to another group since, a private file taken out, read by an account of no group", colleague, 0,
         regroupedShare, {ownersPrivateTakenOut, colleaguesFile}, loner, Role::Refuse, false, false, false, share},
        {"share handed to another group since, the owner's file taken out, read by the colleague", colleague, 0,
         regroupedShare, {ownersTakenOut}, colleague, Role::Settle, false, false, false, share, true, WroteAs::Group,
         false},
        {"share handed back to the group it had", colleague, 0, share, {ownersFile}, owner, Role::Refuse, false, false,
         false, share, true, WroteAs::Group, true},
        // A writer that could write as any account may not write where only the group may.
        {"written as any account, now open to the group only", colleague, 0, share, {ownersFile}, owner, Role::NoSet,
         false, false, false, open, true, WroteAs::Others, false},
        {"written as any account, still open to all", colleague, 0, open, {ownersFile}, owner, Role::Refuse, false, false,
         false, open, true, WroteAs::Others, true},
        {"written as root", 0, 0, closedShare, {ownersPrivate}, owner, Role::Refuse, false, false, false, share, true,
         WroteAs::Root, true},
        // An earlier build recorded nothing: the folder's mode alone says.
        {"an earlier build's journal, share closed to the group since", colleague, 0, closedShare, {ownersFile}, owner,
         Role::NoSet, false, false, false, std::nullopt, true, WroteAs::Group, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::PublicationFacts facts;
        facts.writer = row.writer;
        facts.openTo = row.openTo;
        facts.folderOwner = row.place.owner;
        facts.folderGroup = row.place.group;
        facts.folderMode = row.place.mode;
        facts.named = row.named;
        facts.reader = row.reader;
        facts.recorded = row.recorded.has_value();
        if (row.recorded) {
            facts.recordedFolderOwner = row.recorded->owner;
            facts.recordedFolderGroup = row.recorded->group;
            facts.recordedFolderMode = row.recorded->mode;
            facts.recordedWroteAs = row.wroteAs;
        }
        facts.waiting = row.waiting;
        const platform::PublicationVerdict verdict = platform::publicationVerdict(facts);
        EXPECT_EQ(int(verdict.role), int(row.role));
        if (row.writerMayWrite) {
            EXPECT_EQ(verdict.writerMayWrite, *row.writerMayWrite);
        }
        if (row.role == Role::NoSet)
            continue;
        EXPECT_EQ(verdict.closeFirst, row.closeFirst);
        EXPECT_EQ(verdict.byHandFirst, row.byHandFirst);
        EXPECT_EQ(verdict.open, row.isOpen);
        EXPECT_EQ(verdict.finisher, row.writer);
    }
}

// A writer waits for another of this user's that is publishing into the folder as long as it
// takes, and says whom it waits for.
TEST(PublishFiles, AWriterThatWaitsForAnotherSaysWhichProgramItWaitsFor)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const pid_t holder = testsupport::heldPublication(stagedPair(out), 5);
    ASSERT_GT(holder, 0);
    static std::mutex guard;
    static QStringList said;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        const std::lock_guard<std::mutex> lock(guard);
        said << text;
    });
    std::atomic<bool> done{false};
    std::thread writer([&] {
        platform::removePublishLeftovers(out.path());
        done = true;
    });
    const QString expected = QStringLiteral("Waiting for process %1, ").arg(holder);
    const auto heard = [&] {
        const std::lock_guard<std::mutex> lock(guard);
        return std::any_of(said.begin(), said.end(), [&](const QString& text) { return text.startsWith(expected); });
    };
    QElapsedTimer waited;
    waited.start();
    while (!heard() && waited.elapsed() < 60000)
        QThread::msleep(10);
    const bool waitedStill = !done;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    writer.join();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(heard()) << said.join('\n').toStdString();
    EXPECT_TRUE(waitedStill) << "the writer did not wait for the holder";
    const std::lock_guard<std::mutex> lock(guard);
    const auto message = std::find_if(said.begin(), said.end(), [&](const QString& text) { return text.startsWith(expected); });
    if (message != said.end()) {
        EXPECT_TRUE(message->endsWith(QStringLiteral(" to finish publishing files in %1.").arg(out.path())))
            << message->toStdString();
    }
}

// A writer that commits by a rename of its own settles what dead writers of its kind left: making
// a staging folder removes their staging folders and part files, and leaves a publication to the
// writers that take the folder's lock.
TEST(PublishFiles, MakingAStagingFolderRemovesWhatDeadWritersLeftBesideIt)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const qint64 dead = deadPid();
    const QByteArray ownStart = testsupport::processStartTime(::getpid());
    const QString deadStage = testsupport::stagingName(".drill-design-", dead, "4242");
    markedFolder(out.filePath(deadStage), dead, "4242");
    writeBytes(out.filePath(deadStage + "/design.gpkg"), "half a design");
    const QString deadPart = testsupport::stagingName(".notes.txt.part-", dead, "4242");
    writeBytes(out.filePath(deadPart), "half the notes");
    const QString liveStage = testsupport::stagingName(".cdi-zip-", ::getpid(), ownStart);
    ASSERT_TRUE(out.mkdir(liveStage));
    ASSERT_TRUE(QFile::setPermissions(out.filePath(liveStage), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString deadPublication = testsupport::stagingName(".publish-", dead, "4242");
    ASSERT_TRUE(out.mkdir(deadPublication));
    ASSERT_TRUE(QFile::setPermissions(out.filePath(deadPublication), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeBytes(out.filePath(deadPublication + "/0"), "a set's file");

    platform::StagingFolder staging(out.path(), ".drill-design-");
    ASSERT_TRUE(staging.isValid()) << staging.errorString().toStdString();
    QStringList expected{liveStage, deadPublication, QFileInfo(staging.path()).fileName()};
    expected.sort();
    EXPECT_EQ(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
}

// A writer killed and not yet collected by its parent (a zombie) has ended: a reader finishes its set.
TEST(PublishFiles, AReaderFinishesTheSetOfAWriterThatHasJustEnded)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const pid_t writer = testsupport::heldPublication(stagedPair(out), 5);
    ASSERT_GT(writer, 0);
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    const auto zombie = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(writer));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    };
    QElapsedTimer waited;
    waited.start();
    while (!zombie() && waited.elapsed() < 30000)
        QThread::msleep(5);
    ASSERT_TRUE(zombie());
    QString error;
    EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.dat"), &error)) << error.toStdString();
    ::waitpid(writer, nullptr, 0);
    const std::map<std::string, std::string> expected{{"a.dat", "new dat"}, {"a.dfn", "new dfn"}, {"stage", "<dir>"}};
    EXPECT_EQ(contentOf(out.path()), expected);
}

// A staging folder names its writer from the start and goes with its object, links in it
// removed, never followed; one that cannot be made says where.
TEST(PublishFiles, AStagingFolderNamesItsWriterAndGoesWithItsObject)
{
    QTemporaryDir root;
    const QDir out(root.path());
    writeBytes(out.filePath("thesis.txt"), "thesis");
    QString path;
    {
        platform::StagingFolder staging(out.path(), ".tessaron-stage-");
        ASSERT_TRUE(staging.isValid()) << staging.errorString().toStdString();
        path = staging.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(
            testsupport::stagingName(".tessaron-stage-", ::getpid(), testsupport::processStartTime(::getpid()), "")))
            << path.toStdString();
        ASSERT_TRUE(QDir(path).mkpath("c0"));
        writeBytes(staging.filePath("c0/a_cb.svg"), "bar");
        ASSERT_TRUE(QFile::link(out.filePath("thesis.txt"), staging.filePath("link")));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo(out.filePath("thesis.txt")).isFile());

    platform::StagingFolder missing(out.filePath("no/such/folder"), ".tessaron-stage-");
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.errorString(),
              QStringLiteral("Cannot create the staging folder %1: No such file or directory.")
                  .arg(QDir::toNativeSeparators(out.filePath("no/such/folder/.tessaron-stage-"))));
}

// A lock that another account can take on the folder (it can open the folder) neither stops nor
// slows a publication there.
TEST(PublishFiles, AForeignLockOnTheFolderDoesNotStopAWriter)
{
    QTemporaryDir root;
    const QDir out(root.path());
    const QList<platform::StagedFile> files = stagedPair(out);
    const int folder = ::open(QFile::encodeName(out.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    const QString failure = platform::publishFiles(files, {}, nullptr);
    ::close(folder);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    QString error;
    EXPECT_TRUE(platform::finishInterruptedPublish(out.filePath("a.dat"), &error)) << error.toStdString();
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

// What the old set still holds is looked at once a dead writer's set is in: a side file that the
// dead set removed is no obstacle to the next set that removes it too.
TEST(PublishFiles, TheNextSetRemovesWhatIsLeftAfterTheDeadSetWentIn)
{
    QTemporaryDir root;
    const QDir out(root.path());
    writeBytes(out.filePath("a.hst"), "old hst");
    // Killed right after its commit (folder made, two slots filled, journal committed).
    ASSERT_TRUE(testsupport::killedAtStep(stagedPair(out), 4, {out.filePath("a.hst")}));
    ASSERT_TRUE(QFileInfo::exists(out.filePath("a.hst")));
    writeBytes(out.filePath("stage/a.dat"), "newer dat");
    writeBytes(out.filePath("stage/a.dfn"), "newer dfn");
    const QString failure = platform::publishFiles(
        {{out.filePath("stage/a.dat"), out.filePath("a.dat")}, {out.filePath("stage/a.dfn"), out.filePath("a.dfn")}},
        {out.filePath("a.hst")}, nullptr);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    const std::map<std::string, std::string> expected{{"a.dat", "newer dat"}, {"a.dfn", "newer dfn"}, {"stage", "<dir>"}};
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
    writeBytes(QDir(later).filePath(platform::kWriterMarkerName), QByteArray::number(dead) + " 4242\n");
    ASSERT_TRUE(QFile::setPermissions(QDir(later).filePath(platform::kWriterMarkerName),
                                      QFile::ReadOwner | QFile::WriteOwner));
    platform::removePublishLeftovers(out.path());
    QFile kept(QDir(later).filePath(retained.fileName()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old dat"));
}

}  // namespace
