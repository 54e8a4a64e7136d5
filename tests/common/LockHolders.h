#pragma once

// What a lock's message says of its holder, and processes of another account for tests of locks
// in folders others can write (CI runs as root: the other account is a child that switches uid).

#include "common/WriterProcesses.h"
#include "platform/WriterIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The program this process runs, as a lock names it.
inline QString thisProgram()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', -1);
}

// "account root, process 1234, tessaron": a lock held by the process `pid` of `uid` running `program`.
inline QString lockHolderText(qint64 pid, const QString& program, uid_t uid = ::geteuid())
{
    return QStringLiteral("account %1, process %2, %3").arg(platform::accountName(uid)).arg(pid).arg(program);
}

// A child of another account (uid and gid `id`, no other groups) that runs `work` (system calls
// only: the parent has threads) and then ends, or with `stay` waits until it is killed. Returns
// once `work` is done; -1 when the child could not become that account.
inline pid_t anotherAccountChild(const std::function<void()>& work, bool stay, uid_t id = kOtherAccount)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        if (!becomeAccount(id))
            ::_exit(3);
        work();
        (void)!::write(ready[1], "x", 1);
        if (stay) {
            for (;;)
                ::pause();
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool done = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!done) {
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Whether any process holds a kernel lock on the file at `path` (nothing is changed).
inline bool lockHeld(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A process stopped by a signal ('T' in /proc/<pid>/stat).
inline bool processStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
}

inline void endChild(pid_t child)
{
    if (child <= 0)
        return;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace testsupport
