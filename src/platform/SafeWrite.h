#pragma once

#include <QFile>
#include <QString>

namespace platform {

// What the name itself is when it is no regular file: "a folder", "a FIFO", "a socket", "a
// device", or "a link" when links are not followed; empty for a regular file and for a name that
// does not exist.
enum class FollowLinks { No, Yes };
QString nonRegularFileKind(const QString& path, FollowLinks follow);
// "Not a regular file (<kind>): <path>" for such a name; empty otherwise.
QString notRegularFileText(const QString& path, FollowLinks follow);

// The one way a program writes a file, in place of QSaveFile: the content goes into a hidden
// file beside the name (".<name>.part-w<pid>.<start>.<boot>.<pidns>-XXXXXX", made new, never
// through a link), is synced, and commit() renames it over the name. A write first removes what
// killed writers of this user left in the folder (removeDeadPartFiles; at most once a second).
// A link in the way is replaced, never followed; a folder, device, FIFO or socket in the way is
// refused ("Not a regular file (a FIFO): <path>"). An existing file's permission bits are kept.
// Destroyed or cancelled before commit(), the name is left as it was.
class SafeFile : public QFile {
public:
    explicit SafeFile(const QString& name, QObject* parent = nullptr);
    explicit SafeFile(QObject* parent = nullptr);
    ~SafeFile() override;

    // The name written, not the hidden file.
    QString fileName() const override;
    void setFileName(const QString& name);

    // WriteOnly (with Text or Truncate, which change nothing); Append and ReadOnly are refused.
    bool open(OpenMode mode) override;
    // Puts the written content in place; false (the name kept as it was) after any write error,
    // after cancelWriting(), or when the rename fails.
    bool commit();
    void cancelWriting();
    // After a failed open(), write or commit(): the system's error number of the call that failed
    // (ENOSPC, EACCES, ...); 0 for a refusal (something not a file at the name) or a cancel.
    int errorNumber() const { return m_errno; }

protected:
    qint64 writeData(const char* data, qint64 length) override;

private:
    void close() override;
    void discard();
    QString writeFailureText();

    QString m_target;
    QString m_staged;
    bool m_failed = false;
    bool m_cancelled = false;
    int m_errno = 0;
};

// Removes the part files of SafeFile writers that have ended (killed before commit) from `folder`:
// regular files of the running user whose name carries a writer that is gone. Returns how many.
int removeDeadPartFiles(const QString& folder);
// The same for one name of a folder open as `folderFd`: true when it was such a file and is gone.
// mayBePartFileName() is the cheap first look, for a caller that lists the folder itself.
bool mayBePartFileName(const char* name);
// Whether `name` has the form of a SafeFile part file (".<name>.part-w<writer>-XXXXXX").
bool isPartFileName(const QString& name);
bool removeIfDeadPartFile(int folderFd, const char* name);

// Test seam: SafeFile writes take `bytes` more bytes in this process, then fail as on a full file
// system (ENOSPC); negative: no limit.
void setWriteSpaceForTesting(qint64 bytes);

// Why a write to `file` (open for writing) failed: its error text, or where Qt has none of its own
// (a short write on a full disk) the system's reason, asked by one more byte written to it.
QString writeErrorText(QFileDevice& file);

// Writes `bytes` whole to `path` through SafeFile. False with the reason in *error (may be null).
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// How many names the file at `path` has (the link itself is not followed); 0 when nothing is there.
unsigned hardLinkCount(const QString& path);

// Before an append or an update in place: a regular file at `path` with more than one name (a hard
// link, as `cp -al` leaves) is replaced by a copy of its own, written beside it and renamed over
// the name (mode kept), so that the change stays with this name. True when nothing needed doing
// or the copy is in place; false with the reason (a folder, FIFO or other kind of file at the name
// is refused as SafeFile refuses it).
bool unshareHardLinkedFile(const QString& path, QString* error = nullptr);

// Opens `path` for appending (made when missing) only when it is a regular file reached without
// a link: a link, folder, device, FIFO or socket there is refused with "Not a regular file (…):
// <path>"; a FIFO never blocks the open. A file with other hard links is first made this name's
// own (unshareHardLinkedFile). `file` then holds the descriptor (its fileName() is empty: keep
// the path). `extra` may add Text; a file made new gets `createMode` (less the umask).
bool openAppendFile(QFile& file, const QString& path, QString* error = nullptr,
                    QIODevice::OpenMode extra = QIODevice::NotOpen, unsigned createMode = 0666);

}  // namespace platform
