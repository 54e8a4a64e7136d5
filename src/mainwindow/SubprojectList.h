#pragma once

#include <QString>
#include <QStringList>

namespace mainwindow {

// A sub-project entry as a folder: relative entries resolve against the parent folder, absolute
// ones stay; both come back absolute and cleaned.
QString resolveSubProjectEntry(const QString& parentFolder, const QString& entry);

// Removes the entries that are blank or name the parent folder itself (compared as this file
// system compares names), keeping the order and text of the rest. Returns how many went.
int dropBlankAndParentEntries(QStringList& entries, const QString& parentFolder);

}  // namespace mainwindow
