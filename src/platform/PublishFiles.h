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

// Rolls forward or back the publications of writers that died in `folder`, and removes staging
// folders that writers left there (".clip-backup-*", ".packager-*", ".packager-zip-*",
// ".tessaron-stage-*" and the like) when they and everything in them are older than this process.
void removePublishLeftovers(const QString& folder);

// Test seams: make the named step fail. "backup": creating the publication folder; "rename":
// every rename, given source and destination; "link": keeping an old file by a hard link (as on a
// file system without links). Empty hooks restore normal work.
// The environment variable TESSARON_PUBLISH_PAUSE_MS, read once, pauses before each rename into
// place so that tests can stop a writer in the middle of a publication.
struct PublishTestHooks {
    std::function<bool()> failBackupFolder;
    std::function<bool(const QString& from, const QString& to)> failRename;
    std::function<bool()> failLink;
};
void setPublishTestHooks(PublishTestHooks hooks);

}  // namespace platform
