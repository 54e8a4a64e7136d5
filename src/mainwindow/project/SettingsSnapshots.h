#pragma once

// Named copies of a project's "tessaron.ini" kept beside it: name checks, the listing and the
// copy that never leaves a half-written file.

#include <QList>
#include <QString>

namespace mainwindow {

enum class SnapshotNameCheck {
    Valid,
    Invalid,   // blank, holds one of \/:*?"<>| or ends with a blank or a full stop
    Reserved,  // would be "tessaron.ini" in some letter case
};

// The name as typed; it is trimmed first.
SnapshotNameCheck checkSnapshotName(const QString& name);

struct SnapshotFile {
    QString name;  // complete base name
    QString path;  // absolute
};

// Readable "*.ini" files of the folder without "tessaron.ini" (any case), by name ignoring case.
QList<SnapshotFile> listSnapshotFiles(const QString& folder);

// Writes the source's bytes onto the target through platform::SafeFile: a failure keeps the old target.
bool copyFileBytesSafely(const QString& source, const QString& target, QString* error = nullptr);

}  // namespace mainwindow
