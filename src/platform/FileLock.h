#pragma once

#include <QString>

struct stat;

namespace platform {

// The one lock that serialises writers of a project or output folder across processes: a kernel
// lock (flock) on a regular file at `path`, opened without following links and never blocking
// on the open. It dies with its holder, so a kill leaves nothing that holds anyone; what a file
// at the name says counts for nothing, only the kernel's lock does. The holder writes who it is
// into a file of its own ("<pid>\n<program>\n<host>\n<uid> <start>\n"), for the waiters' message.
// A FIFO, device, socket or folder at the name is refused at once. A link there, or another
// account's file this account cannot open, is replaced by a file of this user's (never while one
// of this user's writers may hold it). Another account's file it can read is locked as it is,
// so that writers of several accounts in a group folder still take turns. On release the holder
// removes its own file.
// Every holder also holds a lock of this user's own for the name, in a folder only this user can
// enter (keyed by the folder and the name): this user's writers take turns on it whatever stands
// at the name, so that where another account squats the name and this account may not replace or
// remove it (a sticky folder), the private lock alone serves and the writer goes on; there
// another account's file is never shared either (its process could hold it for good).
class FileLock {
public:
    enum class Failure {
        None,
        Busy,        // another process holds it: holder() says who
        NotRegular,  // a FIFO, device, socket or folder at the name: errorText()
        Unusable,    // it could not be made or opened: errorText(), errorNumber()
        Foreign,     // a link or another account's file there could not be replaced: errorText()
    };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits at most `timeoutMs` for a holder to let go (0: one try; negative: without bound).
    // Only Busy is waited on; a refusal returns at once.
    bool lock(int timeoutMs);
    bool isLocked() const { return m_held; }
    void unlock();

    const QString& path() const { return m_path; }
    Failure failure() const { return m_failure; }
    // After Busy: "account alice, process 1234, tessaron", as far as this process can tell;
    // empty when it cannot.
    const QString& holder() const { return m_holder; }
    // After NotRegular, Unusable or Foreign: the refusal ("Not a regular file (a FIFO): <path>", or the
    // lock file and why it could not be used).
    const QString& errorText() const { return m_error; }
    int errorNumber() const { return m_errno; }

    // Removes the lock file at `path` when it is this user's regular file and nobody holds it (what
    // a killed holder left). True when it is gone.
    static bool removeIfFree(const QString& path);

private:
    enum class Attempt { Held, Busy, Refused, Again };
    Attempt attempt();
    Attempt attemptPrivate();
    Attempt replace(const struct stat& seen);
    Attempt squatted(const struct stat& seen, Failure failure, int error, const QString& text);
    Attempt refuse(Failure failure, int error, const QString& text);
    bool claim(int fd, bool writable);
    void releasePrivate();
    QString busyHolder() const;

    QString m_path;
    int m_fd = -1;
    int m_privateFd = -1;       // this user's own lock for the name
    bool m_privateKnown = false;  // m_privatePath looked up for this lock()
    QString m_privatePath;      // empty: this user has no private folder
    bool m_held = false;
    bool m_own = false;  // the file at the name is this user's: removed on release
    Failure m_failure = Failure::None;
    QString m_holder;
    QString m_error;
    int m_errno = 0;
    QString m_busyPath;
    unsigned long long m_busyDev = 0;
    unsigned long long m_busyIno = 0;
    unsigned m_busyOwner = 0;
};

}  // namespace platform
