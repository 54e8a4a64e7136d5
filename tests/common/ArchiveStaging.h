#pragma once

// The staging folders of project replacements in a project folder: the one a replacement writes
// into while it runs, and any left there.

#include "core/archive/ArchiveReplacement.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace testsupport {

// Names of every staging folder in `folder` (the fixed name of earlier builds included).
inline QStringList archiveStagingNames(const QString& folder)
{
    return QDir(folder).entryList({QString::fromLatin1(core::archive::kStagingFolderName) + QLatin1Char('*')},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The path of the one staging folder in `folder`; empty when there is none or more than one.
inline QString archiveStagingFolder(const QString& folder)
{
    const QStringList names = archiveStagingNames(folder);
    return names.size() == 1 ? QDir(folder).filePath(names.first()) : QString();
}

}  // namespace testsupport
