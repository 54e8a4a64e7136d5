#pragma once

// Small rasters written with GDAL for the loader tests.

#include "grid/GridGdal.h"
#include "heatmap/CellArray.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QtEndian>

#include <gdal.h>

#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace gridtest {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The grey level of a Grayscale8 pixel.
inline int grey(const QImage& image, int x, int y)
{
    return image.constScanLine(y)[x];
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct BandSpec {
    BandSpec(QList<float> v, std::optional<double> n = std::nullopt, GDALColorInterp c = GCI_Undefined,
             QByteArray d = {})
        : values(std::move(v)), nodata(n), colour(c), description(std::move(d))
    {
    }
    QList<float> values;
    std::optional<double> nodata;
    GDALColorInterp colour;
    QByteArray description;
};

// Writes a Float32 raster with the driver (GTiff, ERS, GSBG, netCDF ...); false when GDAL refuses.
inline bool writeRaster(const QString& path, int columns, int rows, const QList<BandSpec>& bands,
                        std::optional<std::array<double, 6>> gt, const char* driverName = "GTiff")
{
    initialiseGridGdal();
    GDALDriverH driver = GDALGetDriverByName(driverName);
    if (!driver)
        return false;
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), columns, rows, int(bands.size()), GDT_Float32,
                                 nullptr);
    if (!ds)
        return false;
    if (gt)
        GDALSetGeoTransform(ds, gt->data());
    bool ok = true;
    for (int b = 0; b < bands.size(); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        const BandSpec& spec = bands[b];
        if (spec.nodata)
            GDALSetRasterNoDataValue(band, *spec.nodata);
        if (spec.colour != GCI_Undefined)
            GDALSetRasterColorInterpretation(band, spec.colour);
        if (!spec.description.isEmpty())
            GDALSetDescription(band, spec.description.constData());
        QList<float> v = spec.values;
        ok = ok && v.size() == qsizetype(columns) * rows
             && GDALRasterIO(band, GF_Write, 0, 0, columns, rows, v.data(), columns, rows, GDT_Float32, 0, 0) == CE_None;
    }
    GDALClose(ds);
    return ok;
}

inline bool writeSingle(const QString& path, int columns, int rows, const QList<float>& values,
                        std::optional<std::array<double, 6>> gt, std::optional<double> nodata = std::nullopt,
                        const char* driverName = "GTiff")
{
    return writeRaster(path, columns, rows, {BandSpec{values, nodata}}, gt, driverName);
}

inline QList<float> ramp(int count, float start = 0.0f, float step = 1.0f)
{
    QList<float> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = start + step * float(i);
    return v;
}

// A north-up lattice of cells `cellWidth` x `cellHeight` whose top-left corner is (cornerX, cornerY).
inline heatmap::CellArray northUpLattice(double cornerX, double cornerY, double cellWidth, double cellHeight,
                                         int columns, int rows, QList<float> values)
{
    heatmap::CellLattice g;
    g.cornerX = cornerX;
    g.cornerY = cornerY;
    g.columnStepX = cellWidth;
    g.rowStepY = -cellHeight;
    g.cellWidth = cellWidth;
    g.cellHeight = cellHeight;
    g.columns = columns;
    g.rows = rows;
    return heatmap::CellArray::fromLattice(g, std::move(values));
}

// A ".con" contour sidecar holding the lines: the 50-byte header, then per line a 38-byte header
// with the point count at +12 and its points (x, y, 0 as floats).
inline QByteArray conSidecarBytes(const QList<QList<QPointF>>& lines)
{
    QByteArray bytes(50, '\0');
    qToLittleEndian<qint32>(22, bytes.data());
    for (const QList<QPointF>& line : lines) {
        QByteArray header(38, '\0');
        qToLittleEndian<qint32>(qint32(line.size()), header.data() + 12);
        bytes += header;
        for (const QPointF& p : line) {
            const float xyz[3] = {float(p.x()), float(p.y()), 0.0f};
            bytes += QByteArray(reinterpret_cast<const char*>(xyz), 12);
        }
    }
    return bytes;
}

}  // namespace gridtest
