#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// A private temporary folder for one run of a program, "<temp>/<prefix>-XXXXXX" (mode 0700), with
// a marker naming the run (pid, process start time and boot) and made the process's TMPDIR, so
// that every temporary file of the run and of its children lies inside it. It goes with the object;
// a run that was killed leaves it behind for the next run to remove (removeDeadRunFolders).
// Made at start-up on the GUI thread, before any other thread reads the environment.
class RunTemporaryFolder {
public:
    explicit RunTemporaryFolder(const QString& prefix);
    ~RunTemporaryFolder();
    RunTemporaryFolder(const RunTemporaryFolder&) = delete;
    RunTemporaryFolder& operator=(const RunTemporaryFolder&) = delete;

    // Empty when the folder could not be made; TMPDIR is then left as it was.
    QString path() const { return m_path; }

private:
    QString m_path;
    QByteArray m_previousTemp;
    bool m_hadTemp = false;
};

// The marker's name inside a run folder.
inline constexpr const char* kRunFolderMarker = ".run-owner";

// Removes the folders "<tempFolder>/<prefix>-*" of runs that have ended. Only a folder that is
// provably such a run's own is touched: a real folder (no link) owned by this user, without group
// or other access, holding a marker that is a regular file of this user naming a process that no
// longer runs. Links inside are removed, never followed. Returns the folders removed.
QStringList removeDeadRunFolders(const QString& tempFolder, const QString& prefix);

}  // namespace platform
