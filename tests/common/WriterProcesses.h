#pragma once

// The processes a writer marker ("<pid> <start time>") can name in tests: one that has ended,
// and when a process started.

#include "platform/PublishFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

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
    platform::setPublishTestHooks(hooks);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::publishFiles(files, {}, nullptr);
        ::_exit(1);
    }
    platform::setPublishTestHooks({});
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
