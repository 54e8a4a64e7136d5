/*
 * Writes and recognises the software tag that marks a GeoTIFF as made by this program. The tag is
 * a fixed program name plus a version; stamping writes both, while recognition compares the name
 * alone, so files stamped by other versions still match. The file variant opens the dataset,
 * stamps it through the dataset variant and flushes it before closing.
 */
#include "grid/GeoTiffSoftwareTag.h"
#include "gdalenv/GdalDataPaths.h"

#include "grid/GridGdal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cpl_error.h>
#include <gdal.h>

#ifndef TESSARON_FULL_VERSION
#define TESSARON_FULL_VERSION "0.0.0.0"
#endif

namespace {
// What every tag we write begins with, whatever the version after it.
const char kTagProgram[] = "Tessaron ";

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
}  // namespace

QString geoTiffSoftwareTag()
{
    return QString::fromLatin1(kTagProgram) + QString::fromLatin1(TESSARON_FULL_VERSION);
}

bool stampGeoTiffSoftwareTag(GDALDatasetH dataset, QString* error)
{
    setError(error, QString());
    if (!dataset) {
        setError(error, QStringLiteral("Invalid GeoTIFF dataset."));
        return false;
    }
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    // Another format is no error: callers may pass any dataset, and only a null one fails.
    if (!driver || qstrcmp(GDALGetDriverShortName(driver), "GTiff") != 0)
        return true;
    CPLErrorReset();
    if (GDALSetMetadataItem(dataset, "TIFFTAG_SOFTWARE", geoTiffSoftwareTag().toUtf8().constData(), nullptr)
        != CE_None) {
        setError(error, gdalMessageText(CPLGetLastErrorMsg()));
        return false;
    }
    return true;
}

bool stampGeoTiffSoftwareTagOnFile(const QString& path, QString* error)
{
    setError(error, QString());
    ensureGridGdalDataPaths();
    GDALAllRegister();
    CPLErrorReset();
    const char* const gtiffOnly[] = {"GTiff", nullptr};
    GDALDatasetH dataset = GDALOpenEx(QDir::toNativeSeparators(path).toUtf8().constData(),
                                      GDAL_OF_RASTER | GDAL_OF_UPDATE | GDAL_OF_VERBOSE_ERROR, gtiffOnly, nullptr, nullptr);
    if (!dataset) {
        setError(error, gdalMessageText(CPLGetLastErrorMsg()));
        return false;
    }
    QString stampError;
    bool ok = stampGeoTiffSoftwareTag(dataset, &stampError);
    if (ok) {
        // The flush writes the tag out, and its failure is read from GDAL's last-error state,
        // hence the reset first. Warnings do not count as failure.
        CPLErrorReset();
        GDALFlushCache(dataset);
        if (CPLGetLastErrorType() >= CE_Failure) {
            stampError = gdalMessageText(CPLGetLastErrorMsg());
            ok = false;
        }
    }
    GDALClose(dataset);
    if (!ok)
        setError(error, stampError);
    return ok;
}

bool isGeoTiffWithSoftwareTag(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    ensureGridGdalDataPaths();
    GDALAllRegister();
    const char* const gtiffOnly[] = {"GTiff", nullptr};
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                      gtiffOnly, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset)
        return false;
    // The text belongs to the dataset, so it is copied before the close. A missing tag gives an
    // empty string, which does not match.
    const QString tag = QString::fromUtf8(GDALGetMetadataItem(dataset, "TIFFTAG_SOFTWARE", nullptr));
    GDALClose(dataset);
    return tag.startsWith(QLatin1String(kTagProgram));
}
