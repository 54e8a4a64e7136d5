/*
 * Tells by the file name's suffix alone whether a path is one of four spatial formats; the file is
 * not opened.
 */
#include "core/SpatialFiles.h"

#include <QFileInfo>

namespace core {
bool isSupportedSpatialFile(const QString& path)
{
    // Only the text after the last dot counts: "Roads.SHP" passes, "roads.shp.zip" does not.
    const QString suffix = QFileInfo(path).suffix().trimmed().toLower();
    return suffix == QLatin1String("gpkg") || suffix == QLatin1String("tab") || suffix == QLatin1String("dxf")
        || suffix == QLatin1String("shp");
}

bool hasSpatialFileSuffix(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().trimmed().toCaseFolded();
    return suffix == QLatin1String("gpkg") || suffix == QLatin1String("shp") || suffix == QLatin1String("tab")
        || suffix == QLatin1String("dxf");
}
}  // namespace core
