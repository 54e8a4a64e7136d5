#pragma once

// What the batch operations share: their failure form and the folder relative names go to.

#include "grid/widgets/TilvaneWindow.h"

#include <QDir>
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

}  // namespace tilvane::batch
