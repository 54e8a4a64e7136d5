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
        if (!row.staysAfter) {
            EXPECT_TRUE(readAll(lockPath).startsWith(QByteArray::number(::getpid()) + '\n')) << "the holder is not named";
        }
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
            // Another account's is named as such: this account may remove it here (no sticky bit).
            EXPECT_EQ(lock.errorText(), QStringLiteral("Not a regular file (%1): %2").arg(kind, lockPath)
                                            + (otherAccount ? QStringLiteral(", of account %1.")
                                                                  .arg(platform::accountName(kOtherAccount))
                                                            : QString()));
        }
    }
}

// Another account squats the lock's name in a folder whose sticky bit keeps this account from
// replacing or removing it (a link, its own 0600 file, a FIFO, a folder): this account's writer
// goes on under its own private lock, on which its writers still take turns, and what stands at
// the name stays. Without the sticky bit a link or file is replaced as before and a FIFO or folder
// is refused naming its account; with no private folder the refusal says only that account or
// root can remove it. (Both accounts are children: root may replace anything.)
TEST(FileLock, ANameAnotherAccountSquatsInAStickyFolderNeverStopsTheWriter)
{
    constexpr uid_t kWriter = kOtherAccount;
    constexpr uid_t kSquatter = kOtherAccount + 1;
    const QString squatter = platform::accountName(kSquatter);
    struct Row {
        const char* what;
        mode_t folderMode;
        bool privateFolder;
        QString said;  // "held", or the refusal (%1 the lock file)
        bool stays;    // what the squatter put there is still there afterwards
    };
    const auto plantFor = [](const std::string& what, const QByteArray& path) {
        if (what.find("link") != std::string::npos)
            (void)!::symlink("nowhere", path.constData());
        else if (what.find("0644 file") != std::string::npos)
            plant(path, "1\nplanted\nhost\n", 0644);
        else if (what.find("file") != std::string::npos)
            plant(path, "1\nplanted\nhost\n", 0600);
        else if (what.find("FIFO") != std::string::npos)
            ::mkfifo(path.constData(), 0600);
        else
            ::mkdir(path.constData(), 0700);
    };
    const QString cannotReplace = QStringLiteral("Cannot replace the lock file %1 of account ") + squatter
                                  + QStringLiteral(": Operation not permitted. Only account ") + squatter
                                  + QStringLiteral(" or root can remove it.");
    const std::vector<Row> rows{
        {"a link, sticky folder", 01777, true, "held", true},
        {"a 0600 file, sticky folder", 01777, true, "held", true},
        {"a FIFO, sticky folder", 01777, true, "held", true},
        {"a folder, sticky folder", 01777, true, "held", true},
        // Its own process holds it, and would for good: in a sticky folder it is never shared.
        {"a 0644 file its live process holds, sticky folder", 01777, true, "held", true},
        {"a link, no sticky bit", 0777, true, "held", false},
        {"a 0600 file, no sticky bit", 0777, true, "held", false},
        {"a FIFO, no sticky bit", 0777, true,
         QStringLiteral("Not a regular file (a FIFO): %1, of account ") + squatter + '.', true},
        {"a folder, no sticky bit", 0777, true,
         QStringLiteral("Not a regular file (a folder): %1, of account ") + squatter + '.', true},
        {"a 0600 file, sticky folder, no private folder", 01777, false, cannotReplace, true},
        {"a link, sticky folder, no private folder", 01777, false, cannotReplace, true},
        {"a FIFO, sticky folder, no private folder", 01777, false,
         QStringLiteral("Not a regular file (a FIFO): %1, of account ") + squatter + QStringLiteral(". Only account ")
             + squatter + QStringLiteral(" or root can remove it."),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        ASSERT_EQ(::chmod(fsName(folder).constData(), row.folderMode), 0);
        const QString lockPath = QDir(folder).filePath(".out.dat.gdf-export.lock");
        const QByteArray runtime = fsName(QDir(folder).filePath("runtime"));
        ASSERT_GT(anotherAccountChild([runtime] { ::mkdir(runtime.constData(), 0700); }, false, kWriter), 0);
        ASSERT_GT(anotherAccountChild([what = std::string(row.what), path = fsName(lockPath), plantFor] { plantFor(what, path); },
                                      false, kSquatter),
                  0);
        pid_t holder = -1;
        if (std::string(row.what).find("live process") != std::string::npos) {
            holder = anotherAccountChild(
                [path = fsName(lockPath)] { ::flock(::open(path.constData(), O_RDONLY | O_NOFOLLOW), LOCK_EX); }, true,
                kSquatter);
            ASSERT_GT(holder, 0);
            ASSERT_TRUE(testsupport::lockHeld(lockPath));
        }
        struct stat before {};
        ASSERT_EQ(::lstat(fsName(lockPath).constData(), &before), 0);
        const testsupport::AccountRun run = testsupport::runAsAccount(
            [&](int said) {
                // Without a private folder: the runtime and cache folders are root's.
                if (row.privateFolder)
                    qputenv("XDG_RUNTIME_DIR", runtime);
                platform::FileLock lock(lockPath);
                QByteArray text = lock.lock(0) ? QByteArray("held") : lock.errorText().toUtf8();
                if (lock.isLocked()) {
                    platform::FileLock second(lockPath);
                    if (second.lock(0) || second.failure() != platform::FileLock::Failure::Busy)
                        text = "a second writer of the account held it too";
                }
                (void)!::write(said, text.constData(), size_t(text.size()));
                return 0;
            },
            kWriter);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.said.toStdString(), (row.said.contains("%1") ? row.said.arg(lockPath) : row.said).toStdString());
        struct stat after {};
        const bool there = ::lstat(fsName(lockPath).constData(), &after) == 0;
        EXPECT_EQ(there && after.st_ino == before.st_ino && after.st_uid == kSquatter, row.stays);
        if (!row.stays) {
            EXPECT_FALSE(there) << "the writer left its lock file";
        }
        testsupport::endChild(holder);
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
