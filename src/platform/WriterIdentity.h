#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace platform {

// Who wrote something a kill may leave behind (a staging folder, a marker, a part file), so that
// the next writer of this user can tell a dead writer's leftover from a live one's. An old marker
// names no boot or namespace (`placed` false).
struct WriterIdentity {
    qint64 pid = 0;
    quint64 start = 0;
    QByteArray boot;  // hex digits of the boot id (the whole id, or its first 12 in a name)
    QByteArray ns;    // the inode of the writer's PID namespace
    bool placed = false;
};

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when
// there is no such process or it is a zombie. With its pid it names one process for good.
quint64 processStartTime(qint64 pid);

// This process (a forked child is another writer than its parent).
WriterIdentity ownWriterIdentity();

// "<pid> <start> <boot> <ns>\n", the content of a writer marker.
QByteArray writerMarkerContent();
// "w<pid>.<start>.<boot12>.<pidns>": the writer in a leftover's name.
QString writerNameToken();
// "<prefix>w<pid>.<start>.<boot12>.<pidns>-XXXXXX" with six random letters and digits: a name
// that carries this writer before anything under it exists (writerFromName reads it back).
QString writerNamedLeaf(const QString& prefix);

// "root", or the number of an account without a name here: how a message names an account.
QString accountName(uint uid);
// The same for a group: its name, or its number.
QString groupName(uint gid);

// The kernel's id of the current boot; empty when unreadable.
QString currentBootId();
// The writer that a name "<.anything>-w<pid>.<start>.<boot12>.<pidns>-XXXXXX" carries; false for
// any other name.
bool writerFromName(const QString& name, WriterIdentity* id);
// A marker's "<pid> <start>" or "<pid> <start> <boot> <ns>"; false for anything else.
bool writerFromMarker(const QList<QByteArray>& fields, WriterIdentity* id);

enum class WriterState { Alive, Gone, Unknown };
// Whether the writer still runs. One of an earlier boot is gone; one in another PID namespace
// cannot be looked up from here and counts as alive; Unknown when this process cannot tell.
WriterState writerState(const WriterIdentity& id);

// The kill seam of writing: each step a writer takes (a staging folder or part file made, a
// journal committed, a file renamed into place, a lock file made or filled) counts;
// TESSARON_PUBLISH_KILL_AT_STEP=N, read once, ends the process with SIGKILL at its N-th step, and
// TESSARON_PUBLISH_STOP_AT_STEP=N stops it there (SIGSTOP), alive with what it holds. `hook`
// (empty: none) sees each step.
void writeStep();
void setWriteStepHook(std::function<void()> hook);

}  // namespace platform
