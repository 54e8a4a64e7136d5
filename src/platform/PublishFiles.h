#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// A finished file waiting beside its target (same file system) to take the target's place.
struct StagedFile {
    QString staged;
    QString target;
};

// Puts staged files in place so that every target is whole-old or whole-new.
// One file: one rename() over the old one. A set: the staged files move into a hidden
// ".publish-<pid>-XXXXXX" folder beside the targets together with hard links to the old files,
// a journal is committed there, then each file is renamed over its target. A failure puts every
// old file back; a run killed after the commit is rolled forward by the next publish into that
// folder, one killed before it is rolled back (nothing had moved).
// `alsoRemoved` are further files of the old set that the new set replaces by leaving them out.
// Before anything moves, leftovers of killed writers in each target folder are cleaned up
// (removePublishLeftovers). Returns an empty text on success, else what failed.
QString publishFiles(const QList<StagedFile>& files, const QStringList& alsoRemoved, QStringList* writtenFiles);

// Rolls forward or discards the publications of writers that died in `folder`, and removes the
// staging folders they left there. Only what this user's writers made is touched: a real folder
// (no link) of the running user, without group or other write, carrying a writer marker whose
// process (pid and start time) is gone. A publication is rolled forward only while every target
// is still what its journal recorded; else the dead set is discarded and the folder kept as it is.
// Anything else (a foreign folder, a journal of another format or with a name that is not a bare
// file name) is left alone.
void removePublishLeftovers(const QString& folder);

// Before a reader opens `targetPath`: a set that a killed writer left half-published in its
// folder and that holds `targetPath` is finished first. False, with the text in *error, when it
// cannot be finished here (the folder cannot be written).
bool finishInterruptedPublish(const QString& targetPath, QString* error);

// How an interrupted export is completed, for the programs' help texts.
QString interruptedPublishHelp();

// The file that marks a folder as this process's: "<pid> <process start time> <boot id> <PID
// namespace>" (earlier writers wrote the first two only). It is never published.
extern const QString kWriterMarkerName;
// The record of the subfolders a writer made in its staging folder (makeStagingSubfolder); like
// the marker, never published.
extern const QString kWriterFoldersName;
// Writes the marker into `folder`; false with the reason in *error (may be null).
bool markStagingFolder(const QString& folder, QString* error = nullptr);

// Makes a private hidden staging folder "<parentFolder>/<prefix>w<pid>.<start>.<boot>.<pidns>-XXXXXX"
// with one mkdir: its name carries the writer from the instant it exists, so that a writer killed
// at any point leaves only what the next writer of this user settles: making one removes the
// staging folders and part files that ended writers left in `parentFolder` (publications are left
// to removePublishLeftovers, under the folder's lock): the names such a writer makes there and the
// subfolders it recorded (makeStagingSubfolder), never another folder, nor one under a part
// file's name.
// Returns its path; empty with the reason in *error (may be null).
QString makeStagingFolder(const QString& parentFolder, const QString& prefix, QString* error = nullptr);

// Removes a staging folder made by makeStagingFolder with what its writer left in it (as a
// StagingFolder does when it goes). False when it stays.
bool removeStagingFolder(const QString& stagingFolder);

// Makes the folder `name` (a bare name) in a staging folder made by makeStagingFolder, recorded
// there as its writer's own: what a kill leaves in it is settled with the staging folder, while a
// folder the writer did not record is never entered. False with the reason in *error (may be null).
bool makeStagingSubfolder(const QString& stagingFolder, const QString& name, QString* error = nullptr);

// A staging folder made by makeStagingFolder that goes with the object: its writer's own tree,
// links in it removed, never followed.
class StagingFolder {
public:
    StagingFolder(const QString& parentFolder, const QString& prefix);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const;
    QString errorString() const { return m_error; }
    // Marks the folder as this writer's (markStagingFolder); false with why it could not be made
    // or marked in *error.
    bool mark(QString* error) const;
    // False: the folder stays (it was renamed into place, say).
    void setAutoRemove(bool remove) { m_autoRemove = remove; }

private:
    QString m_path;
    QString m_error;
    bool m_autoRemove = true;
};

// Test seams: make the named step fail. "backup": creating the publication folder; "rename":
// every rename, given source and destination; "link": keeping an old file by a hard link (as on a
// file system without links); "afterStep" sees each step done. Empty hooks restore normal work.
// The environment variable TESSARON_PUBLISH_PAUSE_MS, read once, pauses before each rename into
// place so that tests can stop a writer in the middle of a publication. TESSARON_PUBLISH_KILL_AT_STEP=N,
// read once, kills the process (SIGKILL) at its N-th kill point of publishing: right after making
// a staging or publication folder, committing a journal or renaming a file, and just before
// marking a folder.
struct PublishTestHooks {
    std::function<bool()> failBackupFolder;
    std::function<bool(const QString& from, const QString& to)> failRename{};
    std::function<bool()> failLink{};
    // Called after each step of publishing (as TESSARON_PUBLISH_KILL_AT_STEP counts them).
    std::function<void()> afterStep{};
};
void setPublishTestHooks(PublishTestHooks hooks);

}  // namespace platform
