/*
 * Carries a vector export through GDAL, from driver registration to the finished files. The
 * drivers must be registered before createStagedVectorDataset, which looks one up by name and
 * opens a new dataset in a staging folder. The caller fills that dataset, and
 * publishStagedVectorFile then moves the files to the target. Before the move it asks
 * vectorDatasetFiles which existing files belong to the earlier export, so that unrelated
 * neighbours are left alone. Functions with an error pointer accept null for it.
 */
#include "export/VectorExportSupport.h"
#include "platform/PublishFiles.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/PublishStagedOutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_core.h>

#include <mutex>
#include <optional>

namespace exporting {

namespace {
QString gdalConfigOption(const char* name)
{
    // Null and empty are reported alike, so the import message shows when a search path was not
    // configured.
    const char* value = CPLGetConfigOption(name, nullptr);
    return value && *value ? QString::fromUtf8(value) : QStringLiteral("<unset>");
}
}  // namespace

void ensureGdalDrivers()
{
    // The paths are set up before registration and on each call; the flag covers registration
    // alone. A second thread arriving meanwhile waits in call_once until the drivers are there.
    ensureExportGdalDataPaths();
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}

OGRSpatialReferenceH createExportSpatialReference(const FlightPathCoordinateReference& crs, QString* error)
{
    OGRSpatialReferenceH srs = nullptr;
    if (crs.kind == FlightPathCoordinateReference::Epsg) {
        srs = OSRNewSpatialReference(nullptr);
        // Clears what an earlier GDAL call may have left, so it is not reported as the reason for
        // this import.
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
        // Keeps x as longitude or easting. GDAL 3 otherwise follows the authority's axis order,
        // which for EPSG:4326 puts latitude first and would swap the coordinates.
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    } else if (crs.kind == FlightPathCoordinateReference::LocalMetres) {
        srs = OSRNewSpatialReference(nullptr);
        OSRSetLocalCS(srs, "Local Metres");
        OSRSetLinearUnits(srs, SRS_UL_METER, 1.0);
    }
    return srs;
}

GDALDatasetH createStagedVectorDataset(const char* driverName, const QString& targetPath,
                                       std::unique_ptr<platform::StagingFolder>& staging, const QString& stagingTemplate,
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
    QString prefix = stagingTemplate;
    // The folder class is given a bare prefix, so the six placeholder characters are cut off:
    // "track-XXXXXX" becomes "track-".
    if (prefix.endsWith(QLatin1String("XXXXXX")))
        prefix.chop(6);
    // Stored in the caller's pointer because the folder must outlast this call: the dataset has
    // yet to be filled inside it.
    staging = std::make_unique<platform::StagingFolder>(target.absolutePath(), prefix);
    if (!staging->isValid())
        return fail(QStringLiteral("Failed to create dataset at %1: %2").arg(target.filePath(), staging->errorString()));
    *stagedPath = QDir(staging->path()).filePath(target.fileName());
    CPLErrorReset();
    // Zero width, height and bands with an unknown pixel type is GDAL's form for a dataset that
    // holds only vector layers.
    GDALDatasetH ds = GDALCreate(driver, stagedPath->toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return fail(QStringLiteral("Failed to create dataset at %1: %2").arg(target.filePath(), gdalLastErrorMessage()));
    return ds;
}

QStringList vectorDatasetFiles(const QString& path, const char* driverName)
{
    if (!driverName || !QFileInfo(path).isFile())
        return {};
    GDALAllRegister();
    // A list of one driver keeps GDAL from opening the file as some other format.
    const char* const drivers[] = {driverName, nullptr};
    // The file may well not be a dataset, so GDAL's messages are silenced for the attempt. The pop
    // follows directly after the open, ahead of the early return, to keep the handler stack
    // balanced.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset =
        GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset)
        return {};
    QStringList files;
    char** list = GDALGetFileList(dataset);
    for (char** entry = list; entry && *entry; ++entry)
        files << QFileInfo(QFile::decodeName(*entry)).absoluteFilePath();
    // The list belongs to the caller and is freed with CSLDestroy, which also takes null.
    CSLDestroy(list);
    GDALClose(dataset);
    return files;
}

bool publishStagedVectorFile(const QDir& staging, const QString& stagedPath, const QString& targetPath,
                             const QString& suffix, const char* driverName, QString* error)
{
    // The TAB driver writes its suffix in lower case; the file keeps the name asked for.
    const QFileInfo target(targetPath);
    const QString lowerSuffixed = staging.filePath(target.completeBaseName() + suffix);
    // Both tests are needed: where file names ignore case, the staged path is already found under
    // the other spelling and nothing has to be renamed.
    if (!QFileInfo::exists(stagedPath) && QFileInfo::exists(lowerSuffixed))
        QFile::rename(lowerSuffixed, stagedPath);
    // The named file is the user's choice; a companion (a TAB's .dat) may only replace its own
    // earlier part, never another file that happens to share the name.
    QStringList foreign;
    std::optional<QStringList> earlier;
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QFileInfo destination(target.absoluteDir().filePath(name));
        // isSymLink is asked as well because exists follows a link and is false when the link's
        // target is gone.
        if (name == target.fileName() || !(destination.exists() || destination.isSymLink()))
            continue;
        // GDAL opens the old target at most once, and only when a companion's name is already
        // taken. An empty answer, as for a missing target, makes each such file count as foreign.
        if (!earlier)
            earlier = vectorDatasetFiles(target.absoluteFilePath(), driverName);
        if (!earlier->contains(destination.absoluteFilePath()))
            foreign << QDir::toNativeSeparators(destination.absoluteFilePath());
    }
    if (!foreign.isEmpty()) {
        if (error)
            *error = QStringLiteral("Not written: these files are not part of an earlier export to %1: %2")
                         .arg(QDir::toNativeSeparators(target.absoluteFilePath()), foreign.join(QStringLiteral(", ")));
        return false;
    }
    QString message;
    if (!processing::polygonclip::publishStagedOutputs(staging, targetPath, nullptr, &message,
                                                       processing::polygonclip::OutputSides::None)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

}  // namespace exporting
