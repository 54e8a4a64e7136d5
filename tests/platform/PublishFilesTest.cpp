#include "platform/PublishFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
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
    ASSERT_TRUE(out.mkdir("stage"));
    writeBytes(out.filePath("a.dat"), "old dat");
    writeBytes(out.filePath("a.dfn"), "old dfn");
    writeBytes(out.filePath("a.idx"), "old idx");
    writeBytes(out.filePath("stage/a.dat"), "new dat");
    writeBytes(out.filePath("stage/a.dfn"), "new dfn");
    QStringList written;
    const QString failure = platform::publishFiles(
        {{out.filePath("stage/a.dat"), out.filePath("a.dat")}, {out.filePath("stage/a.dfn"), out.filePath("a.dfn")}},
        {out.filePath("a.idx"), out.filePath("a.missing")}, &written);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(written, (QStringList{out.filePath("a.dat"), out.filePath("a.dfn")}));
    const std::map<std::string, std::string> expected{{"a.dat", "new dat"}, {"a.dfn", "new dfn"}, {"stage", "<dir>"}};
    EXPECT_EQ(contentOf(out.path()), expected);
}

}  // namespace
