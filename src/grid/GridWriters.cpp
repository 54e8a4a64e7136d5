#include "grid/GridWriters.h"

#include "grid/GeosoftGrid.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

QString gdalMessage()
{
    const char* text = CPLGetLastErrorMsg();
    return text && *text ? QString::fromUtf8(text).trimmed() : QStringLiteral("Unknown GDAL error");
}

QString number(double v)
{
    return QLocale::c().toString(v, 'g', 17);
}

QByteArray geogcsWkt(int epsg)
{
    OGRSpatialReference srs;
    if (srs.importFromEPSG(epsg) != OGRERR_NONE)
        return {};
    char* wkt = nullptr;
    const char* options[] = {"FORMAT=WKT1", "MULTILINE=NO", nullptr};
    if (srs.exportToWkt(&wkt, options) != OGRERR_NONE || !wkt)
        return {};
    QByteArray text(wkt);
    CPLFree(wkt);
    return text;
}

// The projection part of an ER Mapper dictionary entry: GDAL inserts the datum's GEOGCS itself.
QByteArray transverseMercatorEntry(const char* name, int epsg)
{
    OGRSpatialReference srs;
    if (srs.importFromEPSG(epsg) != OGRERR_NONE)
        return {};
    const auto parm = [&](const char* key) { return number(srs.GetNormProjParm(key, 0.0)).toLatin1(); };
    return QByteArray("PROJCS[\"") + name + "\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\","
           + parm(SRS_PP_LATITUDE_OF_ORIGIN) + "],PARAMETER[\"central_meridian\"," + parm(SRS_PP_CENTRAL_MERIDIAN)
           + "],PARAMETER[\"scale_factor\"," + parm(SRS_PP_SCALE_FACTOR) + "],PARAMETER[\"false_easting\","
           + parm(SRS_PP_FALSE_EASTING) + "],PARAMETER[\"false_northing\"," + parm(SRS_PP_FALSE_NORTHING)
           + "],UNIT[\"Metre\",1.0]]";
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// "<dir>/<stem>.partXXXXXXXX<suffix>" beside the target.
QString temporarySibling(const QFileInfo& target, const QString& suffix)
{
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return target.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + target.completeBaseName() + QStringLiteral(".part")
           + tag + suffix;
}

// rename(2) replaces the target in one step: readers see the old file or the new one.
bool replaceFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

struct DatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(GDALDataset::ToHandle(d)); }
};

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

void ensureErMapperDictionary()
{
    static std::once_flag once;
    static QByteArray location;
    std::call_once(once, [] {
        static QTemporaryDir folder;
        if (!folder.isValid())
            return;
        // Zones EPSG does not define are skipped without noise.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        QByteArray dictionary = "# ER Mapper coordinate names written by Tessaron from the EPSG definitions\n";
        const struct {
            const char* name;
            int epsg;
        } datums[] = {{"GDA94", 4283}, {"WGS84", 4326}, {"AGD66", 4202}, {"AGD84", 4203}};
        for (const auto& d : datums) {
            const QByteArray wkt = geogcsWkt(d.epsg);
            if (!wkt.isEmpty())
                dictionary += QByteArray(d.name) + ',' + wkt + '\n';
        }
        for (int zone = 1; zone <= 60; ++zone) {
            const QByteArray z = QByteArray::number(zone).rightJustified(2, '0');
            dictionary += "NUTM" + z + ',' + transverseMercatorEntry(("NUTM" + z).constData(), 32600 + zone) + '\n';
            dictionary += "SUTM" + z + ',' + transverseMercatorEntry(("SUTM" + z).constData(), 32700 + zone) + '\n';
        }
        for (int zone = 46; zone <= 59; ++zone) {
            const QByteArray z = QByteArray::number(zone);
            const QByteArray entry = transverseMercatorEntry(("MGA" + z).constData(), 28300 + zone);
            if (!entry.isEmpty())
                dictionary += "MGA" + z + ',' + entry + '\n';
        }
        CPLPopErrorHandler();
        QSaveFile file(folder.filePath(QStringLiteral("ecw_cs.wkt")));
        if (file.open(QIODevice::WriteOnly) && file.write(dictionary) == dictionary.size() && file.commit())
            location = QFile::encodeName(folder.path());
    });
    // GDAL keeps its file-finder locations per thread: every thread that reads grids needs its own.
    thread_local bool pushed = false;
    if (!pushed && !location.isEmpty()) {
        CPLPushFinderLocation(location.constData());
        pushed = true;
    }
}

bool exportGridWithEpsg(const GridWriteRequest& request, QString* error)
{
    const processing::plangrid::GridRegion& r = request.region;
    if (!request.values || r.nx <= 0 || r.ny <= 0 || !(r.xmin < r.xmax) || !(r.ymax > r.ymin) || !(r.cellSize > 0))
        return fail(error, QStringLiteral("Invalid raster data request."));
    if (qint64(request.values->size()) != qint64(r.nx) * qint64(r.ny))
        return fail(error, QStringLiteral("Grid dimensions and value count do not match."));

    if (request.format == 2) {
        GeosoftRaster raster;
        raster.columns = r.nx;
        raster.rows = r.ny;
        raster.originX = r.xmin + r.cellSize / 2.0;
        raster.originY = r.ymin + r.cellSize / 2.0;
        raster.cellSizeX = r.cellSize;
        raster.cellSizeY = r.cellSize;
        raster.noDataValue = float(request.noData);
        raster.values = *request.values;
        QString message;
        const bool ok = writeGeosoftGrid(request.outputPath, raster, &message);
        if (error)
            *error = ok ? QString() : message;
        return ok;
    }
    if (request.epsg <= 0)
        return fail(error, QStringLiteral("A valid EPSG code is required for grid export."));

    GDALAllRegister();
    const bool ers = request.format == 0;
    if (ers)
        ensureErMapperDictionary();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(ers ? "ERS" : "netCDF");
    if (!driver)
        return fail(error, ers ? QStringLiteral("GDAL ERS driver is unavailable.")
                               : QStringLiteral("GDAL netCDF driver is unavailable for GRD export."));
    char** options = ers ? nullptr : CSLSetNameValue(nullptr, "FORMAT", "NC4");

    const QFileInfo target(request.outputPath);
    // An ER Mapper grid is a header "<name>.ers" and a data file "<name>" beside it; GDAL adds
    // ".ers" to a header name without it.
    const bool ersSuffix = target.suffix().compare(QLatin1String("ers"), Qt::CaseInsensitive) == 0;
    const QString headerTarget = ers && !ersSuffix ? target.absoluteFilePath() + QStringLiteral(".ers")
                                                   : target.absoluteFilePath();
    const QString dataTarget = !ers ? QString()
                               : ersSuffix ? target.absolutePath() + QLatin1Char('/') + target.completeBaseName()
                                           : target.absoluteFilePath();
    const QString temporaryBase = temporarySibling(target, QString());
    const QString temporary = ers ? temporaryBase + QStringLiteral(".ers") : temporaryBase;
    const auto removeTemporary = [&] {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral(".aux.xml"));
        if (ers)
            QFile::remove(temporaryBase);
    };

    CPLErrorReset();
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(
        driver->Create(QFile::encodeName(nativePath(temporary)).constData(), r.nx, r.ny, 1, GDT_Float32, options));
    CSLDestroy(options);
    if (!dataset) {
        removeTemporary();
        return fail(error, QStringLiteral("Failed to create %1: %2").arg(nativePath(request.outputPath), gdalMessage()));
    }
    const auto failOpen = [&](const QString& text) {
        dataset.reset();
        removeTemporary();
        return fail(error, text);
    };
    double transform[6] = {r.xmin, r.cellSize, 0.0, r.ymax, 0.0, -r.cellSize};
    if (dataset->SetGeoTransform(transform) != CE_None)
        return failOpen(QStringLiteral("Failed to set geotransform: %1").arg(gdalMessage()));
    OGRSpatialReference srs;
    if (srs.importFromEPSG(request.epsg) != OGRERR_NONE)
        return failOpen(QStringLiteral("Failed to import EPSG:%1").arg(request.epsg));
    char* wkt = nullptr;
    if (srs.exportToWkt(&wkt) != OGRERR_NONE || !wkt || !*wkt) {
        CPLFree(wkt);
        return failOpen(QStringLiteral("Failed to export CRS WKT."));
    }
    const CPLErr projection = dataset->SetProjection(wkt);
    CPLFree(wkt);
    if (projection != CE_None)
        return failOpen(QStringLiteral("Failed to set projection: %1").arg(gdalMessage()));
    GDALRasterBand* band = dataset->GetRasterBand(1);
    if (!band)
        return failOpen(QStringLiteral("Failed to access raster band."));
    if (band->SetNoDataValue(request.noData) != CE_None)
        return failOpen(QStringLiteral("Failed to set NODATA: %1").arg(gdalMessage()));
    if (band->RasterIO(GF_Write, 0, 0, r.nx, r.ny, const_cast<float*>(request.values->constData()), r.nx, r.ny,
                       GDT_Float32, 0, 0)
        != CE_None)
        return failOpen(QStringLiteral("Failed to write raster values: %1").arg(gdalMessage()));
    CPLErrorReset();
    dataset->FlushCache();
    if (CPLGetLastErrorType() >= CE_Failure)
        return failOpen(QStringLiteral("Failed to finalize output: %1").arg(gdalMessage()));
    dataset.reset();

    QFile::remove(temporary + QStringLiteral(".aux.xml"));
    if (ers) {
        // The header names its own file: give it the final name before it moves into place.
        QFile header(temporary);
        if (header.open(QIODevice::ReadOnly)) {
            QByteArray text = header.readAll();
            header.close();
            const QByteArray from = "\"" + QFileInfo(temporary).fileName().toUtf8() + "\"";
            text.replace(from, "\"" + QFileInfo(headerTarget).fileName().toUtf8() + "\"");
            QSaveFile rewrite(temporary);
            if (rewrite.open(QIODevice::WriteOnly) && rewrite.write(text) == text.size())
                rewrite.commit();
        }
    }
    // The data file first: a reader opens the header, which appears last.
    if ((ers && !replaceFile(temporaryBase, dataTarget)) || !replaceFile(temporary, headerTarget)) {
        removeTemporary();
        return fail(error, QStringLiteral("Failed to finalize output: could not move the grid into %1")
                               .arg(nativePath(request.outputPath)));
    }
    if (error)
        error->clear();
    return true;
}
