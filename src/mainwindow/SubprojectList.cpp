/*
 * Turns sub-project entries into absolute cleaned paths and uses that same resolution to spot
 * entries that lead back to the parent folder.
 */
#include "mainwindow/SubprojectList.h"

#include "core/Paths.h"

#include <QDir>

namespace mainwindow {

QString resolveSubProjectEntry(const QString& parentFolder, const QString& entry)
{
    const QDir parent(QDir(parentFolder).absolutePath());
    return QDir::cleanPath(parent.absoluteFilePath(entry));
}

int dropBlankAndParentEntries(QStringList& entries, const QString& parentFolder)
{
    const QString parent = resolveSubProjectEntry(parentFolder, QStringLiteral("."));
    const qsizetype before = entries.size();
    entries.removeIf([&](const QString& entry) {
        // With parent /a/b, the entries ".", "../b" and "/a/b" all resolve to /a/b and go.
        return entry.trimmed().isEmpty() || core::samePath(resolveSubProjectEntry(parentFolder, entry), parent);
    });
    return int(before - entries.size());
}

}  // namespace mainwindow
