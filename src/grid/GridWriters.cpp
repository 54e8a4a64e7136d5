#include "grid/GridWriters.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/GeosoftGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <mutex>

namespace {

constexpr const char* kDictionaryFolder = "/vsimem/tessaron_ermapper";

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray wktOf(int epsg)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    QByteArray out;
    if (OSRImportFromEPSG(srs, epsg) == OGRERR_NONE) {
        char* wkt = nullptr;
        if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
            out = wkt;
        CPLFree(wkt);
    }
    OSRDestroySpatialReference(srs);
    return out;
}

// A projected WKT1 without its GEOGCS node: the dictionary joins the datum entry in its place.
QByteArray withoutGeogcs(const QByteArray& wkt)
{
    const qsizetype start = wkt.indexOf(",GEOGCS[");
    if (start < 0)
        return {};
    int depth = 0;
    for (qsizetype i = start + 1; i < wkt.size(); ++i) {
        if (wkt[i] == '[')
            ++depth;
        else if (wkt[i] == ']' && --depth == 0)
            return wkt.left(start) + wkt.mid(i + 1);
    }
    return {};
}

// Moves every file of the staging folder into `folder`, the grid's main file last.
bool publishStaged(const QString& stagingDir, const QString& folder, const QString& mainName, QString* error)
{
    QStringList names = QDir(stagingDir).entryList(QDir::Files);
    names.removeAll(mainName);
    names.append(mainName);
    // Checked first, so a target that cannot be replaced stops the move before any file moved.
    for (const QString& name : std::as_const(names)) {
        const QFileInfo target(QDir(folder).filePath(name));
        if (target.exists() && !target.isFile()) {
            setError(error, QStringLiteral("Failed to replace %1").arg(nativePath(target.filePath())));
            return false;
        }
    }
    for (const QString& name : std::as_const(names)) {
        const QString target = QDir(folder).filePath(name);
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            setError(error, QStringLiteral("Failed to replace %1").arg(nativePath(target)));
            return false;
        }
        if (!QFile::rename(QDir(stagingDir).filePath(name), target)) {
            setError(error, QStringLiteral("Failed to move the grid into %1").arg(nativePath(target)));
            return false;
        }
    }
    return true;
}

}  // namespace

QByteArray erMapperDictionary()
{
    static const QByteArray text = [] {
        QByteArray out("# ER Mapper coordinate names, written from the EPSG definitions.\n");
        out += "GDA94," + wktOf(4283) + '\n';
        out += "WGS84," + wktOf(4326) + '\n';
        for (int zone = 48; zone <= 58; ++zone)
            out += QByteArray("MGA") + QByteArray::number(zone) + ',' + withoutGeogcs(wktOf(28300 + zone)) + '\n';
        for (int zone = 1; zone <= 60; ++zone) {
            const QByteArray z = QByteArray::number(zone).rightJustified(2, '0');
            out += "NUTM" + z + ',' + withoutGeogcs(wktOf(32600 + zone)) + '\n';
            out += "SUTM" + z + ',' + withoutGeogcs(wktOf(32700 + zone)) + '\n';
        }
        return out;
    }();
    return text;
}

void ensureGridGdalDataPaths()
{
    ensureGdalRuntimeDataPaths();
    static std::once_flag dictionaryOnce;
    std::call_once(dictionaryOnce, [] {
        const QByteArray& text = erMapperDictionary();
        const QByteArray path = QByteArray(kDictionaryFolder) + "/ecw_cs.wkt";
        // The in-memory file borrows the static dictionary for the life of the process.
        VSILFILE* file = VSIFileFromMemBuffer(path.constData(),
                                              reinterpret_cast<GByte*>(const_cast<char*>(text.constData())),
                                              vsi_l_offset(text.size()), FALSE);
        if (file)
            VSIFCloseL(file);
    });
    // GDAL keeps its file-finder locations per thread.
    thread_local bool pushed = false;
    if (!pushed) {
        CPLPushFinderLocation(kDictionaryFolder);
        pushed = true;
    }
}

void initialiseGridGdal()
{
    ensureGridGdalDataPaths();
    GDALAllRegister();
}

bool exportGridWithEpsg(const GridWriteRequest& request, QString* error)
{
    const processing::plangrid::GridRegion& g = request.region;
    if (!request.values || g.nx <= 0 || g.ny <= 0 || !(g.xmin < g.xmax) || !(g.ymax > g.ymin) || !(g.cellSize > 0)) {
        setError(error, QStringLiteral("Invalid raster data request."));
        return false;
    }
    if (qint64(request.values->size()) != qint64(g.nx) * qint64(g.ny)) {
        setError(error, QStringLiteral("Grid dimensions and value count do not match."));
        return false;
    }
    const QFileInfo target(request.outputPath);
    if (request.format == 2) {
        GeosoftRaster raster;
        raster.columns = g.nx;
        raster.rows = g.ny;
        raster.originX = g.xmin + g.cellSize / 2;
        raster.originY = g.ymin + g.cellSize / 2;
        raster.cellSizeX = g.cellSize;
        raster.cellSizeY = g.cellSize;
        raster.noDataValue = float(request.noData);
        raster.values = *request.values;
        const bool ok = writeGeosoftGrid(request.outputPath, raster, error);
        if (ok && error)
            error->clear();
        return ok;
    }
    if (request.epsg <= 0) {
        setError(error, QStringLiteral("A valid EPSG code is required for grid export."));
        return false;
    }
    initialiseGridGdal();
    const bool ers = request.format == 0;
    GDALDriverH driver = GDALGetDriverByName(ers ? "ERS" : "netCDF");
    if (!driver) {
        setError(error, ers ? QStringLiteral("GDAL ERS driver is unavailable.")
                            : QStringLiteral("GDAL netCDF driver is unavailable for GRD export."));
        return false;
    }
    QTemporaryDir staging(target.absoluteDir().filePath(QStringLiteral(".grid-XXXXXX")));
    if (!staging.isValid()) {
        setError(error, QStringLiteral("Failed to create %1: %2")
                            .arg(nativePath(request.outputPath), staging.errorString()));
        return false;
    }
    const QString stagedPath = QDir(staging.path()).filePath(target.fileName());
    char** options = nullptr;
    if (!ers)
        options = CSLSetNameValue(options, "FORMAT", "NC4");
    CPLErrorReset();
    GDALDatasetH ds = GDALCreate(driver, stagedPath.toUtf8().constData(), g.nx, g.ny, 1, GDT_Float32, options);
    CSLDestroy(options);
    if (!ds) {
        setError(error, QStringLiteral("Failed to create %1: %2").arg(nativePath(request.outputPath), gdalLastErrorMessage()));
        return false;
    }
    auto fail = [&](const QString& text) {
        GDALClose(ds);
        setError(error, text);
        return false;
    };
    double transform[6] = {g.xmin, g.cellSize, 0.0, g.ymax, 0.0, -g.cellSize};
    if (GDALSetGeoTransform(ds, transform) != CE_None)
        return fail(QStringLiteral("Failed to set geotransform: %1").arg(gdalLastErrorMessage()));
    const QByteArray wkt = wktOf(request.epsg);
    if (wkt.isEmpty()) {
        OGRSpatialReferenceH probe = OSRNewSpatialReference(nullptr);
        const bool imported = OSRImportFromEPSG(probe, request.epsg) == OGRERR_NONE;
        OSRDestroySpatialReference(probe);
        return fail(imported ? QStringLiteral("Failed to export CRS WKT.")
                             : QStringLiteral("Failed to import EPSG:%1").arg(request.epsg));
    }
    if (GDALSetProjection(ds, wkt.constData()) != CE_None)
        return fail(QStringLiteral("Failed to set projection: %1").arg(gdalLastErrorMessage()));
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (!band)
        return fail(QStringLiteral("Failed to access raster band."));
    if (GDALSetRasterNoDataValue(band, request.noData) != CE_None)
        return fail(QStringLiteral("Failed to set NODATA: %1").arg(gdalLastErrorMessage()));
    if (GDALRasterIO(band, GF_Write, 0, 0, g.nx, g.ny, const_cast<float*>(request.values->constData()), g.nx, g.ny,
                     GDT_Float32, 0, 0)
        != CE_None)
        return fail(QStringLiteral("Failed to write raster values: %1").arg(gdalLastErrorMessage()));
    GDALFlushCache(ds);
    if (CPLGetLastErrorType() == CE_Failure)
        return fail(QStringLiteral("Failed to finalize output: %1").arg(gdalLastErrorMessage()));
    GDALClose(ds);
    if (CPLGetLastErrorType() == CE_Failure) {
        setError(error, QStringLiteral("Failed to finalize output: %1").arg(gdalLastErrorMessage()));
        return false;
    }
    if (!publishStaged(staging.path(), target.absolutePath(), target.fileName(), error))
        return false;
    if (error)
        error->clear();
    return true;
}
