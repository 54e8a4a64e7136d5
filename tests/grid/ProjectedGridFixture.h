#pragma once

// Small Float32 grids written straight through GDAL, and checks of the reference a file holds.

#include "grid/GridGdal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>

namespace gridfixture {

// `columns` x `rows` cells (value = index % 97) through `driver`; `epsg` 0 leaves it unreferenced.
inline bool writeProjectedGrid(const QString& path, const char* driver, int columns, int rows,
                               std::array<double, 6> geoTransform, int epsg)
{
    initialiseGridGdal();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName(driver), path.toUtf8().constData(), columns, rows, 1, GDT_Float32,
                                 nullptr);
    if (!ds)
        return false;
    GDALSetGeoTransform(ds, geoTransform.data());
    if (epsg > 0) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, epsg);
        GDALSetSpatialRef(ds, srs);
        OSRDestroySpatialReference(srs);
    }
    QList<float> values(qsizetype(columns) * rows);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = float(i % 97);
    const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, columns, rows, values.data(), columns, rows,
                                 GDT_Float32, 0, 0)
                    == CE_None;
    GDALClose(ds);
    return ok;
}

// The WKT describes the EPSG definition of `epsg` (axis order aside).
inline bool wktIsEpsg(const QByteArray& wkt, int epsg)
{
    OGRSpatialReferenceH read = OSRNewSpatialReference(wkt.isEmpty() ? nullptr : wkt.constData());
    OGRSpatialReferenceH want = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(want, epsg);
    const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    const bool same = read && !wkt.isEmpty() && OSRIsSameEx(read, want, options);
    OSRDestroySpatialReference(read);
    OSRDestroySpatialReference(want);
    return same;
}

// The grid file's stored reference is the EPSG definition of `epsg`.
inline bool storedReferenceIs(const QString& path, int epsg)
{
    initialiseGridGdal();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return false;
    const QByteArray wkt(GDALGetProjectionRef(ds));
    GDALClose(ds);
    return wktIsEpsg(wkt, epsg);
}

}  // namespace gridfixture
