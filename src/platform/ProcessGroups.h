#pragma once

// Detached programs that lead a process group of their own, recognised again later by pid,
// start time and boot, and stopped as a whole group.

#include "platform/WriterIdentity.h"  // currentBootId

#include <QString>
#include <QStringList>

namespace platform {

// Who a process is: a pid alone may be reused after the process ends.
struct ProcessIdentity {
    qint64 pid = 0;
    // Start time in clock ticks after boot, from /proc/<pid>/stat.
    quint64 startTime = 0;
    QString bootId;
};

// The identity of a running process; false when it is gone or a zombie.
bool readProcessIdentity(qint64 pid, ProcessIdentity* identity);
// True while the very process of `identity` still runs (not a zombie, same start, same boot).
bool isSameProcessAlive(const ProcessIdentity& identity);
// True while any process of the group `groupId` exists.
bool processGroupExists(qint64 groupId);
// True while the group `leader` led still has members, the leader gone or not: a group id is not
// given to a new process while the group lives, so the group is the leader's unless a new process
// holds the leader's pid or the machine has restarted since.
bool processGroupRemains(const ProcessIdentity& leader);

// For a QProcess child modifier (between fork and exec, async-signal-safe): the child leads a
// process group of its own and is killed when the thread that started it ends, as when the parent
// is killed; a parent already gone by then ends it at once. `parent` is the starter's pid, taken
// before the fork.
void leadOwnGroupAndEndWithParent(qint64 parent);

// Runs argv[0] with the rest as its arguments in `folder`, detached: a new session and process
// group whose id is the returned pid, standard input on /dev/null, standard output and error on
// `outputFd` and `errorFd` (open descriptors of the caller's, which keeps them) or on /dev/null
// when -1. No shell is involved.
bool startDetachedGroupLeader(const QStringList& argv, const QString& folder, qint64* pid, QString* error,
                              int outputFd = -1, int errorFd = -1);

// Sends SIGTERM to the group `leader` leads and, `graceMs` later, SIGKILL to whatever of the
// group is left. Nothing is signalled when the leader's pid now belongs to another process.
// Returns false, with a message, when neither the leader nor anything of its group is left.
bool stopProcessGroup(const ProcessIdentity& leader, int graceMs, QString* error);

}  // namespace platform
