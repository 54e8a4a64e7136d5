#include "platform/PublishFiles.h"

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
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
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

TEST(PublishFiles, LeftoversOfADeadWriterAreRolledForwardOrBackAndStagingIsRemoved)
{
    QTemporaryDir root;
    const QDir out(root.path());
    writeBytes(out.filePath("a.dat"), "new dat");  // moved in before the kill
    writeBytes(out.filePath("a.dfn"), "old dfn");
    writeBytes(out.filePath("a.dat.aux.xml"), "old aux");
    writeBytes(out.filePath("b.dat"), "old b");
    const qint64 dead = deadPid();

    // Committed: the DFN still waits and the aux file was to go.
    const QString committed = out.filePath(QStringLiteral(".publish-%1-abcdef").arg(dead));
    ASSERT_TRUE(QDir().mkpath(committed));
    writeBytes(committed + "/1", "new dfn");
    writeBytes(committed + "/0.old", "old dat");
    writeBytes(committed + "/journal", "publish 1\nput\t0\ta.dat\nput\t1\ta.dfn\nremove\t-\ta.dat.aux.xml\n");
    // Not committed: nothing had moved yet.
    const QString uncommitted = out.filePath(QStringLiteral(".publish-%1-ghijkl").arg(dead));
    ASSERT_TRUE(QDir().mkpath(uncommitted));
    writeBytes(uncommitted + "/0", "new b");
    // A live writer's publication, staging of earlier runs, a fresh staging folder and a user's folder.
    const QString live = out.filePath(QStringLiteral(".publish-%1-mnopqr").arg(::getpid()));
    ASSERT_TRUE(QDir().mkpath(live));
    writeBytes(live + "/0", "in flight");
    writeBytes(live + "/journal", "publish 1\nput\t0\tb.dat\n");
    for (const char* name : {".clip-backup-AB12cd", ".packager-Xy12zz", ".packager-zip-Qq11ww", ".tessaron-stage-000aaa"}) {
        ASSERT_TRUE(QDir().mkpath(out.filePath(name) + "/sub"));
        writeBytes(out.filePath(name) + "/sub/big", "hidden bytes");
    }
    ASSERT_TRUE(QDir().mkpath(out.filePath(".clip-backup-fresh1")));
    writeBytes(out.filePath(".clip-backup-fresh1/x"), "x");
    ASSERT_TRUE(QDir().mkpath(out.filePath(".clip-backup-user-notes")));
    for (const QString& name : out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name != ".clip-backup-fresh1")
            age(out.filePath(name));
    // A staging folder of an earlier run that a running writer still fills.
    ASSERT_TRUE(QDir().mkpath(out.filePath(".packager-filled")));
    writeBytes(out.filePath(".packager-filled/part"), "old");
    age(out.filePath(".packager-filled"));
    writeBytes(out.filePath(".packager-filled/growing"), "new");

    platform::removePublishLeftovers(out.path());
    const std::string livePrefix = QFileInfo(live).fileName().toStdString();

    const std::map<std::string, std::string> expected{
        {"a.dat", "new dat"},
        {"a.dfn", "new dfn"},
        {"b.dat", "old b"},
        {livePrefix, "<dir>"},
        {livePrefix + "/0", "in flight"},
        {livePrefix + "/journal", "publish 1\nput\t0\tb.dat\n"},
        {".clip-backup-fresh1", "<dir>"},
        {".clip-backup-fresh1/x", "x"},
        {".clip-backup-user-notes", "<dir>"},
        {".packager-filled", "<dir>"},
        {".packager-filled/part", "old"},
        {".packager-filled/growing", "new"},
    };
    EXPECT_EQ(contentOf(out.path()), expected);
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
        {"a removal without a backup folder", {{"a.aux", "old aux"}}, {}, {"a.aux"}, {},
         [](int) { return true; }, "Cannot create output backup directory."},
        {"the second folder without a backup folder", {{"a.dat", "old"}, {"sub", "<dir>"}, {"sub/b.dat", "old b"}},
         {{"a.dat", "new"}, {"sub/b.dat", "new b"}}, {}, {}, [](int folders) { return folders == 2; },
         "Cannot create output backup directory."},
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
        EXPECT_EQ(failure, QString(c.failure).replace("%1", QDir::toNativeSeparators(out.path() + "/")));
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
    ASSERT_TRUE(out.mkdir("stage"));
    ASSERT_TRUE(out.mkdir("sub"));
    writeBytes(out.filePath("sub/b.dat"), "old b");
    const QString committed = out.filePath(QStringLiteral("sub/.publish-%1-abcdef").arg(deadPid()));
    ASSERT_TRUE(QDir().mkpath(committed));
    writeBytes(committed + "/0", "interrupted b");
    writeBytes(committed + "/journal", "publish 1\nput\t0\tb.dat\n");
    age(committed);
    writeBytes(out.filePath("stage/a.dat"), "new a");
    writeBytes(out.filePath("stage/b.dat"), "new b");
    const QString failure = platform::publishFiles(
        {{out.filePath("stage/a.dat"), out.filePath("a.dat")}, {out.filePath("stage/b.dat"), out.filePath("sub/b.dat")}},
        {}, nullptr);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    platform::removePublishLeftovers(out.filePath("sub"));
    const std::map<std::string, std::string> expected{
        {"a.dat", "new a"}, {"stage", "<dir>"}, {"sub", "<dir>"}, {"sub/b.dat", "new b"}};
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
    const QString later = out.filePath(QStringLiteral(".publish-%1-kept00").arg(deadPid()));
    ASSERT_TRUE(QDir().rename(retained.absolutePath(), later));
    age(later);
    platform::removePublishLeftovers(out.path());
    QFile kept(QDir(later).filePath(retained.fileName()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old dat"));
}

}  // namespace
