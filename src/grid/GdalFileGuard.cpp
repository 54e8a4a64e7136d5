#include "grid/GdalFileGuard.h"

#include "grid/GridGdal.h"

#include <QFileInfo>

#include <cpl_error.h>
#include <gdal.h>

const char* const* projectRasterDrivers()
{
    static const char* const drivers[] = {"GTiff", "ERS",  "netCDF", "AAIGrid", "HFA", "ENVI", "GSBG",
                                          "GS7BG", "GSAG", "EHdr",   "AIG",     "GMT", nullptr};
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

GDALDatasetH openGdalRasterWithFallbackDrivers(const QByteArray& utf8Path)
{
    initialiseGridGdal();
    CPLErrorReset();
    QString refused;
    const bool openable = isOpenableGdalFile(QString::fromUtf8(utf8Path), &refused);
    // Errors stay in GDAL's last-error state for the caller's message, not on the console.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = nullptr;
    if (openable)
        dataset = GDALOpenEx(utf8Path.constData(), GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR, projectRasterDrivers(),
                             nullptr, nullptr);
    else
        CPLError(CE_Failure, CPLE_OpenFailed, "%s", refused.toUtf8().constData());
    CPLPopErrorHandler();
    return dataset;
}
