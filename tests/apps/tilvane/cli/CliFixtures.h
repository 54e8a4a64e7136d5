#pragma once

// Small rasters made with GDAL and .hst sidecars written byte by byte, for the analysis tests.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QList>
#include <QString>

#include <gdal.h>

#include <optional>

namespace tilvanetest {

// A one-band Float64 raster of `values` (row by row) written by `driver` through a copy.
inline bool writeRaster(const QString& path, const char* driver, int width, int height, const QList<double>& values,
                        std::optional<double> noData = std::nullopt, GDALDataType type = GDT_Float32)
{
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH source = GDALCreate(mem, "", width, height, 1, type, nullptr);
    if (!source)
        return false;
    const double transform[6] = {1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0};
    GDALSetGeoTransform(source, const_cast<double*>(transform));
    GDALRasterBandH band = GDALGetRasterBand(source, 1);
    if (noData)
        GDALSetRasterNoDataValue(band, *noData);
    QList<double> copy = values;
    bool ok = GDALRasterIO(band, GF_Write, 0, 0, width, height, copy.data(), width, height, GDT_Float64, 0, 0)
              == CE_None;
    GDALDatasetH written =
        ok ? GDALCreateCopy(GDALGetDriverByName(driver), path.toUtf8().constData(), source, FALSE, nullptr, nullptr,
                            nullptr)
           : nullptr;
    ok = written != nullptr;
    if (written)
        GDALClose(written);
    GDALClose(source);
    return ok;
}

// A sidecar: header, minimum and maximum as floats, 4096 indices, then 4096 counts when given.
inline bool writeSidecarBytes(const QString& path, qint16 header, float minimum, float maximum,
                              const QList<qint32>& indices, const QList<qint32>& counts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << header << minimum << maximum;
    for (qint32 v : indices)
        out << v;
    for (qint32 v : counts)
        out << v;
    return out.status() == QDataStream::Ok;
}

inline QList<qint32> ascendingIndices()
{
    QList<qint32> indices(4096);
    for (int i = 0; i < 4096; ++i)
        indices[i] = i + 1;
    return indices;
}

inline QList<qint32> flatCounts(qint32 each = 1)
{
    return QList<qint32>(4096, each);
}

}  // namespace tilvanetest
