#pragma once

// What the batch operations share: their failure form and the folder relative names go to.

#include "grid/widgets/TilvaneWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace tilvane::batch {

inline bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The window's start folder, else the current folder.
inline QString baseFolder(const TilvaneWindow& window)
{
    const QString start = window.startFolder().trimmed();
    return start.isEmpty() ? QDir::currentPath() : start;
}

// A named output may sit in a folder that does not exist yet: the folder of `outputPath` is made
// with its parents. Empty when it is there, else "unable to create folder <folder>".
inline QString makeOutputFolder(const QString& outputPath)
{
    const QString folder = QFileInfo(outputPath).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return QStringLiteral("unable to create folder %1").arg(QDir::toNativeSeparators(folder));
    return QString();
}

}  // namespace tilvane::batch
