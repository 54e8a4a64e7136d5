// The writers' lock: only a live holder's kernel lock holds; what stands at the name is refused,
// replaced or shared as the account that put it there allows; two writers of one account never
// both hold it, even while they replace another account's file.

#include "platform/FileLock.h"

#include "common/LockHolders.h"
#include "common/WriterProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::anotherAccountChild;
using testsupport::kOtherAccount;

QByteArray fsName(const QString& path) { return QFile::encodeName(path); }

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A system-call-only write, for children of another account.
void plant(const QByteArray& path, const QByteArray& content, mode_t mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
    if (fd >= 0) {
        (void)!::write(fd, content.constData(), size_t(content.size()));
        ::fchmod(fd, mode);
        ::close(fd);
    }
}

// A folder every account may write in, as a group folder on a shared drive (no sticky bit).
struct SharedFolder {
    SharedFolder()
    {
        path = QFileInfo(dir.path()).canonicalFilePath();
        ::chmod(fsName(path).constData(), 0777);
    }
    QString file(const QString& name) const { return QDir(path).filePath(name); }
    QTemporaryDir dir;
    QString path;
};

TEST(FileLock, WhatStandsAtTheNameNeverHoldsAWriter)
{
    const qint64 dead = testsupport::endedProcessId();
    struct Row {
        const char* what;
        std::function<void(const SharedFolder&, const QString& lock)> plant;
        bool staysAfter;  // another account's file: locked as it is, never removed
    };
    pid_t sleeper = -1;
    const std::vector<Row> rows{
        {"nothing", [](const SharedFolder&, const QString&) {}, false},
        {"an empty file a kill at its creation left",
         [](const SharedFolder&, const QString& lock) { plant(fsName(lock), {}, 0644); }, false},
        {"a dead writer's file",
         [&](const SharedFolder&, const QString& lock) { plant(fsName(lock), QByteArray::number(dead) + "\ntessaron\nhost\n", 0644); },
         false},
        {"another account's file naming pid 1",
         [](const SharedFolder&, const QString& lock) {
             ASSERT_GT(anotherAccountChild([path = fsName(lock)] { plant(path, "1\ntessaron\nhost\n", 0644); }, false), 0);
         },
         true},
        {"another account's file naming a live process of its own",
         [&](const SharedFolder&, const QString& lock) {
             sleeper = anotherAccountChild([] {}, true);
             ASSERT_GT(sleeper, 0);
             const QByteArray content = QByteArray::number(sleeper) + "\nsleep\nhost\n";
             ASSERT_GT(anotherAccountChild([path = fsName(lock), content] { plant(path, content, 0644); }, false), 0);
         },
         true},
        {"a link to a file outside",
         [](const SharedFolder& folder, const QString& lock) {
             plant(fsName(folder.file("outside.txt")), "the user's", 0644);
             ASSERT_EQ(::symlink("outside.txt", fsName(lock).constData()), 0);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SharedFolder folder;
        const QString lockPath = folder.file("project.archive.lock");
        ASSERT_NO_FATAL_FAILURE(row.plant(folder, lockPath));
        platform::FileLock lock(lockPath);
        ASSERT_TRUE(lock.lock(0)) << lock.errorText().toStdString();  // no wait at all
        EXPECT_TRUE(testsupport::lockHeld(lockPath));
        struct stat st {};
        ASSERT_EQ(::lstat(fsName(lockPath).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a link stayed at the name";
        if (!row.staysAfter)
            EXPECT_TRUE(readAll(lockPath).startsWith(QByteArray::number(::getpid()) + '\n')) << "the holder is not named";
        EXPECT_EQ(readAll(folder.file("outside.txt")), QFile::exists(folder.file("outside.txt")) ? "the user's" : "<missing>");
        lock.unlock();
        EXPECT_EQ(QFileInfo::exists(lockPath), row.staysAfter);
        testsupport::endChild(sleeper);
        sleeper = -1;
    }
}

// Something other than a file at the name is refused at once, by name: a FIFO never blocks.
TEST(FileLock, AFifoOrFolderAtTheNameIsRefusedAtOnce)
{
    for (const bool otherAccount : {false, true}) {
        for (const char* kind : {"a FIFO", "a folder"}) {
            SCOPED_TRACE(std::string(kind) + (otherAccount ? " of another account" : ""));
            const SharedFolder folder;
            const QString lockPath = folder.file(".out.dat.gdf-export.lock");
            const auto make = [path = fsName(lockPath), fifo = std::string(kind) == "a FIFO"] {
                fifo ? ::mkfifo(path.constData(), 0666) : ::mkdir(path.constData(), 0777);
            };
            if (otherAccount)
                ASSERT_GT(anotherAccountChild(make, false), 0);
            else
                make();
            platform::FileLock lock(lockPath);
            EXPECT_FALSE(lock.lock(-1));
            EXPECT_EQ(lock.failure(), platform::FileLock::Failure::NotRegular);
            EXPECT_EQ(lock.errorText(), QStringLiteral("Not a regular file (%1): %2").arg(kind, lockPath));
        }
    }
}

// A live holder is named (account, process, program) and its kill frees the lock at once; one of
// another account in a group folder holds it as well, as a colleague's writer.
TEST(FileLock, ALiveHolderIsNamedAndItsKillFreesTheLockAtOnce)
{
    for (const bool otherAccount : {false, true}) {
        SCOPED_TRACE(otherAccount ? "another account's holder" : "this account's holder");
        const SharedFolder folder;
        const QString lockPath = folder.file("project.log.lock");
        const auto hold = [lockPath] {
            static platform::FileLock* held = nullptr;
            held = new platform::FileLock(lockPath);
            if (!held->lock(0))
                ::_exit(4);
        };
        pid_t holder = -1;
        if (otherAccount) {
            holder = anotherAccountChild(hold, true);
        } else {
            holder = anotherAccountChild(hold, true, ::geteuid());
        }
        ASSERT_GT(holder, 0);
        platform::FileLock lock(lockPath);
        EXPECT_FALSE(lock.lock(0));
        EXPECT_EQ(lock.failure(), platform::FileLock::Failure::Busy);
        EXPECT_EQ(lock.holder(), testsupport::lockHolderText(holder, testsupport::thisProgram(),
                                                             otherAccount ? kOtherAccount : ::geteuid()));
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        EXPECT_TRUE(lock.lock(0)) << lock.errorText().toStdString();
    }
}

// Another account's file that this account cannot open (mode 0600) is replaced by one of its own.
// Writers of this account race to replace it, again and again: never are two inside at once.
TEST(FileLock, TwoWritersNeverBothHoldAReplacedLock)
{
    constexpr int kRounds = 25;
    constexpr int kWriters = 4;
    const SharedFolder folder;
    const QString lockPath = folder.file("project.archive.lock");
    const QByteArray inside = fsName(folder.file("inside"));
    const QByteArray broken = fsName(folder.file("broken"));
    // The writers' own runtime folder (their account has no home).
    const QByteArray runtime = fsName(folder.file("runtime"));
    ASSERT_GT(anotherAccountChild([runtime] { ::mkdir(runtime.constData(), 0700); }, false), 0);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_GT(anotherAccountChild([path = fsName(lockPath)] { plant(path, "1\nplanted\nhost\n", 0600); }, false,
                                      kOtherAccount + 1),
                  0);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                if (!testsupport::becomeAccount(kOtherAccount))
                    ::_exit(3);
                qputenv("XDG_RUNTIME_DIR", runtime);
                char byte;
                (void)!::read(go[0], &byte, 1);  // all start together
                platform::FileLock lock(lockPath);
                if (!lock.lock(30000)) {
                    const QByteArray why = lock.errorText().toLocal8Bit() + '\n';
                    (void)!::write(2, why.constData(), size_t(why.size()));
                    ::_exit(5);
                }
                const int mark = ::open(inside.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (mark < 0)
                    ::close(::open(broken.constData(), O_WRONLY | O_CREAT, 0644));
                ::usleep(2000);  // widens the window a second holder would need
                ::close(mark);
                ::unlink(inside.constData());
                lock.unlock();
                ::_exit(0);
            }
            writers.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);  // everyone's read returns
        for (const pid_t child : writers) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        ASSERT_FALSE(QFileInfo::exists(QFile::decodeName(broken))) << "two writers held the lock at once";
        ::unlink(fsName(lockPath).constData());
    }
}

// What a killed holder left is removed by the next writer that looks; a held lock and another
// account's file stay.
TEST(FileLock, OnlyAFreeLockFileOfThisUserIsRemoved)
{
    const SharedFolder folder;
    plant(fsName(folder.file("dead.lock")), "1\n", 0644);
    platform::FileLock live(folder.file("live.lock"));
    ASSERT_TRUE(live.lock(0));
    ASSERT_GT(anotherAccountChild([path = fsName(folder.file("theirs.lock"))] { plant(path, {}, 0644); }, false), 0);
    EXPECT_TRUE(platform::FileLock::removeIfFree(folder.file("dead.lock")));
    EXPECT_FALSE(platform::FileLock::removeIfFree(folder.file("live.lock")));
    EXPECT_FALSE(platform::FileLock::removeIfFree(folder.file("theirs.lock")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("dead.lock")));
    EXPECT_TRUE(QFileInfo::exists(folder.file("live.lock")));
    EXPECT_TRUE(QFileInfo::exists(folder.file("theirs.lock")));
}

}  // namespace
