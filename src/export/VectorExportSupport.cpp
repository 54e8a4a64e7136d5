#include "export/VectorExportSupport.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/PublishStagedOutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_core.h>

#include <mutex>

namespace exporting {

namespace {
QString gdalConfigOption(const char* name)
{
    const char* value = CPLGetConfigOption(name, nullptr);
    return value && *value ? QString::fromUtf8(value) : QStringLiteral("<unset>");
}
}  // namespace

void ensureGdalDrivers()
{
    ensureExportGdalDataPaths();
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}

OGRSpatialReferenceH createExportSpatialReference(const FlightPathCoordinateReference& crs, QString* error)
{
    OGRSpatialReferenceH srs = nullptr;
    if (crs.kind == FlightPathCoordinateReference::Epsg) {
        srs = OSRNewSpatialReference(nullptr);
        CPLErrorReset();
        if (OSRImportFromEPSG(srs, crs.epsgCode) != OGRERR_NONE) {
            OSRDestroySpatialReference(srs);
            if (error)
                *error = QStringLiteral("Failed to create spatial reference from EPSG:%1: %2\nPROJ search paths: "
                                        "PROJ_LIB=%3 | PROJ_DATA=%4")
                             .arg(crs.epsgCode)
                             .arg(gdalLastErrorMessage(), gdalConfigOption("PROJ_LIB"), gdalConfigOption("PROJ_DATA"));
            return nullptr;
        }
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    } else if (crs.kind == FlightPathCoordinateReference::LocalMetres) {
        srs = OSRNewSpatialReference(nullptr);
        OSRSetLocalCS(srs, "Local Metres");
        OSRSetLinearUnits(srs, SRS_UL_METER, 1.0);
    }
    return srs;
}

GDALDatasetH createStagedVectorDataset(const char* driverName, const QString& targetPath,
                                       std::unique_ptr<QTemporaryDir>& staging, const QString& stagingTemplate,
                                       QString* stagedPath, QString* error)
{
    auto fail = [&](const QString& text) -> GDALDatasetH {
        if (error)
            *error = text;
        return nullptr;
    };
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (!driver)
        return fail(QStringLiteral("GDAL driver \"%1\" is unavailable: %2")
                        .arg(QString::fromLatin1(driverName), gdalLastErrorMessage()));
    const QFileInfo target(targetPath);
    staging = std::make_unique<QTemporaryDir>(target.absoluteDir().filePath(stagingTemplate));
    if (!staging->isValid())
        return fail(QStringLiteral("Failed to create dataset at %1: %2").arg(target.filePath(), staging->errorString()));
    *stagedPath = QDir(staging->path()).filePath(target.fileName());
    CPLErrorReset();
    GDALDatasetH ds = GDALCreate(driver, stagedPath->toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return fail(QStringLiteral("Failed to create dataset at %1: %2").arg(target.filePath(), gdalLastErrorMessage()));
    return ds;
}

bool publishStagedVectorFile(const QDir& staging, const QString& stagedPath, const QString& targetPath,
                             const QString& suffix, QString* error)
{
    // The TAB driver writes its suffix in lower case; the file keeps the name asked for.
    const QString lowerSuffixed = staging.filePath(QFileInfo(targetPath).completeBaseName() + suffix);
    if (!QFileInfo::exists(stagedPath) && QFileInfo::exists(lowerSuffixed))
        QFile::rename(lowerSuffixed, stagedPath);
    QString message;
    if (!processing::polygonclip::publishStagedOutputs(staging, targetPath, nullptr, &message)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

}  // namespace exporting
