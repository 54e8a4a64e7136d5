/*
 * Turns a grid record into one band of 32-bit floats with its name, size, georeferencing and
 * no-data value. Extraction tries the first band of the source file, then the record's cell table,
 * then its stored band arrays, and stops at the first that works. A lighter route describes the
 * file's band without reading its values. A missing transform can be worked out from the centres
 * of neighbouring cells, and a cell table stored bottom-up or right-to-left is then turned to
 * match it.
 */
#include "gridrecord/MultibandBand.h"

#include "grid/GdalFileGuard.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/MultibandNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>

#include <cmath>
#include <tuple>

namespace grid {

namespace {

// The display cell table: the whole raster when complete, else the listed cells.
struct CellTable {
    const heatmap::CellArray* cells = nullptr;
    int columns = 0;
    int rows = 0;
};

CellTable cellTable(const GridRecord& record)
{
    // The product is widened first, as 50000 x 50000 cells overflow an int. The fallback table may
    // be incomplete, so callers check complete() before indexing.
    if (record.rasterColumns > 0 && record.rasterRows > 0
        && record.rasterCells.size() == qsizetype(record.rasterColumns) * record.rasterRows)
        return {&record.rasterCells, record.rasterColumns, record.rasterRows};
    return {&record.cells, record.columns, record.rows};
}

bool complete(const CellTable& t)
{
    return t.columns > 0 && t.rows > 0 && t.cells->size() == qsizetype(t.columns) * t.rows;
}

struct CellOrigin {
    bool xBackwards = false;
    bool yUpwards = false;
};

// Reads cells 0, 1 and t.columns, so the table must be complete. Row centres at y = 5 and then 15
// mean yUpwards; a single row or column falls back on the cell's height or width.
CellOrigin cellOrigin(const CellTable& t)
{
    const heatmap::CellArray& cells = *t.cells;
    const heatmap::HeatmapCell c0 = cells.at(0);
    const double along = t.columns >= 2 ? cells.at(1).x - c0.x : (std::isfinite(c0.width) ? c0.width : 1.0);
    const double across = t.rows >= 2 ? cells.at(t.columns).y - c0.y : (std::isfinite(c0.height) ? c0.height : 1.0);
    return {std::isfinite(along) && along < 0.0, std::isfinite(across) && across > 0.0};
}

bool significant(double v)
{
    return std::isfinite(v) && std::abs(v) > 1e-12;
}

}  // namespace

std::pair<int, int> recordRasterSize(const GridRecord& record)
{
    if (record.rasterColumns > 0 && record.rasterRows > 0)
        return {record.rasterColumns, record.rasterRows};
    return {record.columns, record.rows};
}

// Cell centres become a corner-based transform. Three columns at x = 5, 15, 25 and two rows at y =
// 5, 15 start from the cell at (5, 15): the steps are l = 10 and u = -10, and half a step back
// from that centre gives the origin (0, 20).
bool geoTransformFromCells(const GridRecord& record, std::array<double, 6>* geoTransform)
{
    const CellTable t = cellTable(record);
    if (!complete(t))
        return false;
    const heatmap::CellArray& cells = *t.cells;
    const int C = t.columns;
    const int R = t.rows;
    const CellOrigin o = cellOrigin(t);
    const int qc = o.xBackwards ? C - 1 : 0;
    const int qr = o.yUpwards ? R - 1 : 0;
    const heatmap::HeatmapCell q = cells.at(qsizetype(qr) * C + qc);
    double l = 1.0, h = 0.0, tx = 0.0, u = -1.0;
    if (C == 1) {
        l = std::isfinite(q.width) ? q.width : 1.0;
    } else {
        const heatmap::HeatmapCell n = cells.at(qsizetype(qr) * C + (o.xBackwards ? C - 2 : 1));
        l = n.x - q.x;
        h = n.y - q.y;
    }
    if (R == 1) {
        u = std::isfinite(q.height) ? -q.height : -1.0;
    } else {
        const heatmap::HeatmapCell m = cells.at(qsizetype(o.yUpwards ? R - 2 : 1) * C + qc);
        tx = m.x - q.x;
        u = m.y - q.y;
    }
    // A step counts as missing when both its parts are tiny or not finite. One significant part is
    // enough, since a grid turned by 90 degrees has l = 0 with a real h.
    if (!significant(l) && !significant(h)) {
        l = 1.0;
        h = 0.0;
    }
    if (!significant(tx) && !significant(u)) {
        tx = 0.0;
        u = -1.0;
    }
    *geoTransform = {q.x - (tx + l) * 0.5, l, tx, q.y - (u + h) * 0.5, h, u};
    return true;
}

bool bandFromRecordCells(const GridRecord& record, MultibandBand* band)
{
    const CellTable t = cellTable(record);
    if (!complete(t))
        return false;
    band->width = t.columns;
    band->height = t.rows;
    // With georeferencing of its own the table is in raster order already; a derived one starts at
    // the origin cell, so bottom-up or right-to-left tables are turned round to match it.
    CellOrigin flip;
    if (record.hasGeoTransform) {
        band->hasGeoTransform = true;
        band->geoTransform = record.geoTransform;
    } else if (geoTransformFromCells(record, &band->geoTransform)) {
        band->hasGeoTransform = true;
        flip = cellOrigin(t);
    } else {
        band->hasGeoTransform = false;
    }
    const heatmap::CellArray& cells = *t.cells;
    const bool latticeValues = cells.isLattice() && !cells.isValidOnly();
    band->values.resize(qsizetype(t.columns) * t.rows);
    float* out = band->values.data();
    for (int r = 0; r < t.rows; ++r) {
        // The values must follow the same turn as the transform: in a bottom-up table of 100 rows,
        // output row 0 is source row 99.
        const int sr = flip.yUpwards ? t.rows - 1 - r : r;
        for (int c = 0; c < t.columns; ++c) {
            const int sc = flip.xBackwards ? t.columns - 1 - c : c;
            const qsizetype i = qsizetype(sr) * t.columns + sc;
            const double v = latticeValues ? double(cells.latticeValues()[i]) : cells.at(i).value;
            *out++ = std::isfinite(v) ? float(v) : -1.0e32f;
        }
    }
    return true;
}

// Must run before the band is filled, because it clears it. A blank base name, or one opening with
// a bracket, gives way to the record's own name, and a name that cleans down to nothing ends as
// "Band".
static void nameMultibandBand(const GridRecord& record, MultibandBand* band)
{
    *band = MultibandBand{};
    band->sourcePath = record.path;
    QString base = QFileInfo(record.path).completeBaseName();
    if (base.trimmed().isEmpty() || base.trimmed().startsWith(QLatin1Char('[')))
        base = record.name;
    band->name = cleanGridLabelForFileName(base);
    if (band->name.trimmed().isEmpty())
        band->name = cleanGridLabelForFileName(record.name);
    if (band->name.trimmed().isEmpty())
        band->name = QStringLiteral("Band");
}

bool describeMultibandBandInFile(const GridRecord& record, MultibandBand* band)
{
    nameMultibandBand(record, band);
    if (record.generated || !QFileInfo(record.path).isFile())
        return false;
    GDALDatasetH ds = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(record.path).toUtf8());
    if (!ds)
        return false;
    GDALRasterBandH rb = GDALGetRasterCount(ds) >= 1 ? GDALGetRasterBand(ds, 1) : nullptr;
    band->width = rb ? GDALGetRasterBandXSize(rb) : 0;
    band->height = rb ? GDALGetRasterBandYSize(rb) : 0;
    // A file without georeferencing is not described, even when it can be read; extraction can
    // still derive a transform from the cells. Width and height may be set on failure, so callers
    // must go by the result.
    bool described = band->width >= 1 && band->height >= 1 && GDALGetGeoTransform(ds, band->geoTransform.data()) == CE_None;
    if (described) {
        band->hasGeoTransform = true;
        band->valuesInFile = true;
        int has = 0;
        const double nd = GDALGetRasterNoDataValue(rb, &has);
        if (has && std::isfinite(nd))
            band->noData = nd;
        // The projection text belongs to the dataset, so it is copied before the close.
        band->projectionWkt = QString::fromUtf8(GDALGetProjectionRef(ds)).trimmed();
    }
    GDALClose(ds);
    return described;
}

bool extractMultibandBand(const GridRecord& record, MultibandBand* band)
{
    nameMultibandBand(record, band);
    if (!record.generated && QFileInfo(record.path).isFile()) {
        if (GDALDatasetH ds = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(record.path).toUtf8())) {
            GDALRasterBandH rb = GDALGetRasterCount(ds) >= 1 ? GDALGetRasterBand(ds, 1) : nullptr;
            const int w = rb ? GDALGetRasterBandXSize(rb) : 0;
            const int h = rb ? GDALGetRasterBandYSize(rb) : 0;
            if (w >= 1 && h >= 1) {
                QList<float> values(qsizetype(w) * h);
                if (GDALRasterIO(rb, GF_Read, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0) == CE_None) {
                    band->width = w;
                    band->height = h;
                    // The band takes the values after a successful read, so a failed one leaves it
                    // just named and ready for the fallbacks below.
                    band->values = std::move(values);
                    int has = 0;
                    const double nd = GDALGetRasterNoDataValue(rb, &has);
                    if (has && std::isfinite(nd))
                        band->noData = nd;
                    if (GDALGetGeoTransform(ds, band->geoTransform.data()) == CE_None)
                        band->hasGeoTransform = true;
                    else
                        band->hasGeoTransform = geoTransformFromCells(record, &band->geoTransform);
                    band->projectionWkt = QString::fromUtf8(GDALGetProjectionRef(ds)).trimmed();
                    GDALClose(ds);
                    return true;
                }
            }
            GDALClose(ds);
        }
    }
    if (bandFromRecordCells(record, band))
        return true;
    // Last resort for a multi-band record without a complete cell table: the first stored band is
    // used.
    if (record.rasterBandCount > 1 && !record.bandValues.isEmpty()) {
        std::tie(band->width, band->height) = recordRasterSize(record);
        band->values = record.bandValues.first();
        band->noData = !record.bandNullValues.isEmpty() && std::isfinite(record.bandNullValues.first())
                           ? record.bandNullValues.first()
                           : kMultibandEmptyValue;
        band->hasGeoTransform = record.hasGeoTransform;
        if (record.hasGeoTransform)
            band->geoTransform = record.geoTransform;
        // Stored values that do not fill the raster exactly are refused. The band's fields are
        // already filled by then, so the result decides whether they may be used.
        return qsizetype(band->width) * band->height == band->values.size();
    }
    return false;
}

}  // namespace grid
