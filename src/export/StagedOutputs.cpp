/*
 * Moves the files of a staging folder into a destination folder by renaming them. One pass over
 * the names looks for targets that exist but are not files, and renaming starts only when it finds
 * none.
 */
#include "export/StagedOutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace exporting {

bool publishStagedOutputs(const QString& stagingDir, const QString& folder, QString* message)
{
    const QStringList names = QDir(stagingDir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QFileInfo target(QDir(folder).filePath(name));
        if (target.exists() && !target.isFile()) {
            *message = QStringLiteral("Cannot replace %1").arg(QDir::toNativeSeparators(target.filePath()));
            return false;
        }
    }
    for (const QString& name : names) {
        const QString target = QDir(folder).filePath(name);
        // The C call takes byte strings, so both paths go through Qt's file name encoding.
        if (::rename(QFile::encodeName(QDir(stagingDir).filePath(name)).constData(), QFile::encodeName(target).constData())
            != 0) {
            *message = QStringLiteral("Cannot replace %1").arg(QDir::toNativeSeparators(target));
            return false;
        }
    }
    return true;
}

}  // namespace exporting
