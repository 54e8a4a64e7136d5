/*
 * Starts programs as leaders of their own process groups, recognises them later and stops them as
 * a group. readProcessIdentity() joins the start time from readStat() with the boot id, and the
 * later checks compare these, so a reused pid is not taken for the old process.
 * startDetachedGroupLeader() forks twice and learns the outcome through two pipes.
 * stopProcessGroup() checks the identity, sends SIGTERM and leaves SIGKILL to a timer, which fires
 * only while the application's event loop runs.
 */
#include "ProcessGroups.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace platform {

namespace {

// The state letter and start time of /proc/<pid>/stat; the command name may hold spaces and
// parentheses, so the fields are counted after its last ')'.
bool readStat(qint64 pid, char* state, quint64* startTime)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // A space follows the ')', so close + 2 is the state letter. For "7 (a) b) S 1 ..." the last
    // ')' is the one before S; field n of the file then sits at index n - 3, which puts field 22
    // at 19.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 3 (state) is the first after the name, field 22 (starttime) the twentieth.
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return false;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    if (!ok)
        return false;
    *state = fields.at(0).at(0);
    *startTime = start;
    return true;
}

// Goes on after a short write or an interrupted call and gives up silently on other errors. It
// calls nothing but write(), so the forked children may use it.
void writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= size_t(written);
    }
}

// End of file before `size` bytes gives false; startDetachedGroupLeader() relies on this to tell a
// closed pipe from a message.
bool readAll(int fd, void* data, size_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

// Signals the group unless its id now names a process that is not the leader.
void signalGroupIfOurs(const ProcessIdentity& leader, int signal)
{
    // An identity that cannot be read does not stop the signal: the leader may be gone or a zombie
    // while other members of its group still run.
    ProcessIdentity now;
    if (readProcessIdentity(leader.pid, &now)
        && (now.startTime != leader.startTime || now.bootId != leader.bootId))
        return;
    ::kill(pid_t(-leader.pid), signal);
}

}  // namespace

bool readProcessIdentity(qint64 pid, ProcessIdentity* identity)
{
    if (pid <= 0)
        return false;
    char state = 0;
    quint64 start = 0;
    // An ended process keeps its stat entry until it is reaped, so the state has to be checked as
    // well. On failure *identity is left untouched.
    if (!readStat(pid, &state, &start) || state == 'Z' || state == 'X')
        return false;
    identity->pid = pid;
    identity->startTime = start;
    identity->bootId = currentBootId();
    return true;
}

bool isSameProcessAlive(const ProcessIdentity& identity)
{
    ProcessIdentity now;
    // A start time of 0 or an empty boot id marks an identity that was never filled in. Without
    // these tests, two unknown boot ids would compare as equal.
    return identity.startTime != 0 && !identity.bootId.isEmpty() && readProcessIdentity(identity.pid, &now)
           && now.startTime == identity.startTime && now.bootId == identity.bootId;
}

void leadOwnGroupAndEndWithParent(qint64 parent)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl() took effect sends no death signal. By then the child has
    // been adopted, so getppid() differs from the pid taken before the fork.
    if (qint64(::getppid()) != parent)
        ::_exit(127);
}

bool processGroupExists(qint64 groupId)
{
    // A negative pid addresses the whole group, while 0 would mean the caller's own group and is
    // ruled out. EPERM shows that there are members this account may not signal.
    return groupId > 0 && (::kill(pid_t(-groupId), 0) == 0 || errno == EPERM);
}

bool processGroupRemains(const ProcessIdentity& leader)
{
    // After a restart the same group id says nothing about the old group, so the boot is compared
    // first.
    if (leader.pid <= 0 || leader.bootId.isEmpty() || leader.bootId != currentBootId())
        return false;
    ProcessIdentity now;
    if (readProcessIdentity(leader.pid, &now) && now.startTime != leader.startTime)
        return false;
    return processGroupExists(leader.pid);
}

bool startDetachedGroupLeader(const QStringList& argv, const QString& folder, qint64* pid, QString* error,
                              int outputFd, int errorFd)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (argv.isEmpty())
        return fail(QStringLiteral("No program to start."));
    // Everything the children use is built before fork: only async-signal-safe calls follow.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(argv.size()));
    for (const QString& argument : argv)
        storage.push_back(QFile::encodeName(argument));
    // These pointers lead into the byte arrays in `storage`, which must therefore be complete
    // first and stay unchanged until after the fork.
    std::vector<char*> arguments;
    for (QByteArray& argument : storage)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(folder);

    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Close-on-exec matters most for execPipe: its closing at execve is the report of success.
    // Copies made by dup2 lose the flag, so the program keeps descriptors 0 to 2.
    int pidPipe[2];
    int execPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        ::close(devNull);
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        ::close(devNull);
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }

    const pid_t child = ::fork();
    if (child == 0) {
        // The intermediate child forks the program and ends, so the program is nobody's child
        // here and is never left a zombie of this process.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            int failure = 0;
            // setsid() makes this process leader of a new session and group whose id is its own
            // pid, which is why the pid reported below also serves as the group id.
            if (::setsid() < 0 || ::chdir(directory.constData()) != 0 || ::dup2(devNull, 0) < 0
                || ::dup2(outputFd >= 0 ? outputFd : devNull, 1) < 0
                || ::dup2(errorFd >= 0 ? errorFd : devNull, 2) < 0) {
                failure = errno;
            } else {
                ::signal(SIGPIPE, SIG_DFL);
                // A signal mask survives both fork and exec. With SIGTERM blocked in the caller,
                // the program would start with it blocked too and stopProcessGroup() would have to
                // wait for SIGKILL.
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::execve(arguments[0], arguments.data(), environ);
                failure = errno;
            }
            writeAll(execPipe[1], &failure, sizeof failure);
            ::_exit(127);
        }
        // A failed fork sends its -1 as it is, and the parent's test for started <= 0 turns that
        // into an error.
        const qint64 reported = grandchild;
        writeAll(pidPipe[1], &reported, sizeof reported);
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(devNull);
    ::close(pidPipe[1]);
    ::close(execPipe[1]);
    if (child < 0) {
        // Saved before the close() calls, which may change errno.
        const int failure = errno;
        ::close(pidPipe[0]);
        ::close(execPipe[0]);
        return fail(QString::fromLocal8Bit(std::strerror(failure)));
    }
    int status = 0;
    // Reaps the intermediate child, which ends as soon as it has written the pid, so the wait does
    // not last as long as the program.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Both reads rely on the parent's own write ends being closed by now; while one stayed open
    // here, end of file would never come.
    qint64 started = -1;
    const bool havePid = readAll(pidPipe[0], &started, sizeof started);
    ::close(pidPipe[0]);
    int failure = 0;
    // The pipe closes without data when execve succeeded.
    const bool execFailed = readAll(execPipe[0], &failure, sizeof failure);
    ::close(execPipe[0]);
    if (!havePid || started <= 0)
        return fail(QStringLiteral("Could not create a process."));
    if (execFailed)
        return fail(QStringLiteral("%1: %2").arg(argv.first(), QString::fromLocal8Bit(std::strerror(failure))));
    *pid = started;
    return true;
}

bool stopProcessGroup(const ProcessIdentity& leader, int graceMs, QString* error)
{
    // The second test covers a leader that has ended while members of its group still run.
    if (!isSameProcessAlive(leader) && !processGroupRemains(leader)) {
        if (error)
            *error = QStringLiteral("process %1 is no longer the Job's process").arg(leader.pid);
        return false;
    }
    ::kill(pid_t(-leader.pid), SIGTERM);
    // A process group id is not given to a new process while any member of the group lives, so
    // what is left of the group afterwards is still the Job's own.
    QTimer::singleShot(graceMs, QCoreApplication::instance(), [leader] {
        if (processGroupExists(leader.pid))
            signalGroupIfOurs(leader, SIGKILL);
    });
    // True means that the stop was begun, not that the group has ended.
    return true;
}

}  // namespace platform
