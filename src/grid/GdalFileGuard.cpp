#include "grid/GdalFileGuard.h"

#include <QFileInfo>

const char* const* projectRasterDrivers()
{
    static const char* const drivers[] = {"GTiff", "ERS",  "netCDF", "AAIGrid", "HFA", "ENVI", "GSBG",
                                          "GS7BG", "GSAG", "EHdr",   "AIG",     nullptr};
    return drivers;
}

const char* const* polygonVectorDrivers()
{
    static const char* const drivers[] = {"GPKG", "ESRI Shapefile", "MapInfo File", "DXF", nullptr};
    return drivers;
}

bool isOpenableGdalFile(const QString& path, QString* why)
{
    const QString trimmed = path.trimmed();
    QString reason;
    if (trimmed.startsWith(QLatin1String("/vsi"), Qt::CaseInsensitive) || trimmed.contains(QLatin1String("://")))
        reason = QStringLiteral("only local files can be opened");
    else if (!QFileInfo(path).isFile())
        reason = QStringLiteral("not a regular file");
    if (reason.isEmpty())
        return true;
    if (why)
        *why = reason;
    return false;
}
