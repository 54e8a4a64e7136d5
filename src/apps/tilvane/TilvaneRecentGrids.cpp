/*
 * Narrows a list of paths to existing grid files, judging them by suffix and not by content.
 */
#include "apps/tilvane/TilvaneRecentGrids.h"

#include <QDir>
#include <QFileInfo>

namespace tilvane {

bool isRecentGridFile(const QString& fileName)
{
    // The suffix is what follows the last dot, so "a.grd.xml" gives "xml" and is no grid.
    const QString suffix = QFileInfo(fileName).suffix().trimmed().toLower();
    return suffix == QLatin1String("grd") || suffix == QLatin1String("ers") || suffix == QLatin1String("nc")
           || suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

QStringList addGridsToRecentDocuments(const QStringList& paths)
{
    bool ok = false;
    // An unset or non-numeric value converts to 0, so filtering goes ahead.
    if (qEnvironmentVariableIntValue("TESSARON_DISABLE_JUMP_LIST", &ok) == 1 && ok)
        return {};
    QStringList published;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile() && isRecentGridFile(info.fileName()))
            published.append(QDir::toNativeSeparators(info.absoluteFilePath()));
    }
    return published;
}

}  // namespace tilvane
