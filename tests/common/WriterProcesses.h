#pragma once

// The processes a writer marker ("<pid> <start time>") can name in tests: one that has ended,
// and when a process started.

#include "platform/PublishFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A file's identity as a publication journal records it: device, inode, size and modification
// time; "-" when there is no such file.
inline QByteArray journalIdentity(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "-";
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
           + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
           + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// The id of a child process that has already ended.
inline qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Field 22 of /proc/<pid>/stat: when the process started; empty when there is no such process.
inline QByteArray processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ').value(19);
}

// This boot's id, hex digits only, and this process's PID namespace: what a writer's name and
// marker carry besides its pid and start time.
inline QByteArray bootIdDigits()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().replace('-', QByteArray()) : QByteArray();
}

inline QByteArray pidNamespace()
{
    char text[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", text, sizeof(text) - 1);
    const QByteArray link(text, n > 0 ? n : 0);  // "pid:[4026531836]"
    return link.mid(link.indexOf('[') + 1).chopped(1);
}

// The name a writer gives a staging folder: "<prefix>w<pid>.<start>.<boot>.<pidns>-<random>".
inline QString stagingName(const QString& prefix, qint64 pid, const QByteArray& start, const QString& random = "Ab12Cd",
                           const QByteArray& boot = bootIdDigits(), const QByteArray& ns = pidNamespace())
{
    return QStringLiteral("%1w%2.%3.%4.%5-%6")
        .arg(prefix)
        .arg(pid)
        .arg(QString::fromLatin1(start), QString::fromLatin1(boot.left(12)), QString::fromLatin1(ns), random);
}

// A child process publishing `files` with `hooks` in place; it leaves by _exit(1) at the end.
inline pid_t publishingChild(const QList<platform::StagedFile>& files, const platform::PublishTestHooks& hooks,
                             const QStringList& alsoRemoved = {})
{
    platform::setPublishTestHooks(hooks);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::publishFiles(files, alsoRemoved, nullptr);
        ::_exit(1);
    }
    platform::setPublishTestHooks({});
    return child;
}

// Publishes `files` in a child process with `hooks` in place; true when the child left by
// _exit(0) from a hook (a writer killed there), false when the publication ran to its end.
inline bool publishedInChild(const QList<platform::StagedFile>& files, const platform::PublishTestHooks& hooks,
                             const QStringList& alsoRemoved = {})
{
    const pid_t child = publishingChild(files, hooks, alsoRemoved);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Publishes `files` in a child process that stops dead at its `killAt`-th rename, as a writer
// killed there, on a file system with hard links or (`withoutLinks`) as one without. True when it
// stopped there.
inline bool killedPublication(const QList<platform::StagedFile>& files, int killAt, bool withoutLinks = false)
{
    int renames = 0;
    platform::PublishTestHooks hooks;
    hooks.failRename = [&](const QString&, const QString&) {
        if (++renames == killAt)
            ::_exit(0);
        return false;
    };
    if (withoutLinks)
        hooks.failLink = [] { return true; };
    return publishedInChild(files, hooks);
}

// The same, stopped right after its `step`-th kill point of publishing (a folder made, a journal
// committed, a rename); false when the publication ended before.
inline bool killedAtStep(const QList<platform::StagedFile>& files, int step, const QStringList& alsoRemoved = {})
{
    int steps = 0;
    platform::PublishTestHooks hooks;
    hooks.afterStep = [&] {
        if (++steps == step)
            ::_exit(0);
    };
    return publishedInChild(files, hooks, alsoRemoved);
}

// A child process publishing `files` that holds still (alive, its folders locked) right after its
// `step`-th step, until it is killed; `ready` is a pipe's read end that says so. Its pid.
inline pid_t heldPublication(const QList<platform::StagedFile>& files, int step)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    int steps = 0;
    platform::PublishTestHooks hooks;
    hooks.afterStep = [&] {
        if (++steps == step) {
            (void)!::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
    };
    const pid_t child = publishingChild(files, hooks);
    ::close(ready[1]);
    char byte = 0;
    const bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!held) {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Another account than the tests' own (no such account needs to exist).
constexpr uid_t kOtherAccount = 54321;

// No group given: the account's own (its number), which no other account shares.
constexpr gid_t kOwnGroup = gid_t(-1);

// Makes the calling process (a child just forked) the account `account` with the group `group`
// (accounts of one group share it) and no others; false when it cannot.
inline bool becomeAccount(uid_t account, gid_t group = kOwnGroup)
{
    const gid_t gid = group == kOwnGroup ? gid_t(account) : group;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(account, account, account) == 0;
}

// What a child of another account did: its exit code (-1 when it did not end normally, 126 when it
// could not become that account) and what it wrote to its pipe.
struct AccountRun {
    int exitCode = -1;
    QByteArray said;
};

// Runs `body` in a child process of `account`; `body` gets a descriptor to write what it has to
// say and returns the child's exit code.
inline AccountRun runAsAccount(const std::function<int(int said)>& body, uid_t account = kOtherAccount,
                               gid_t group = kOwnGroup)
{
    AccountRun run;
    int pipe[2];
    if (::pipe(pipe) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::_exit(becomeAccount(account, group) ? body(pipe[1]) : 126);
    }
    ::close(pipe[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof(buffer))) > 0;)
        run.said.append(buffer, qsizetype(n));
    ::close(pipe[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace testsupport
