/*
 * Creates the raster through GDAL's C API and fills it from one reused row buffer, so the buffer
 * grows with the side and not with the cell count.
 */
#pragma once

// A single-band Float32 GeoTIFF of side x side cells, written row by row from value(row, column).

#include <QFile>
#include <QString>

#include <gdal.h>

#include <array>
#include <vector>

namespace benchsupport {

template <typename Value>
bool writeFloatGeoTiff(const QString& path, int side, std::array<double, 6> geoTransform, Value value)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = driver ? GDALCreate(driver, QFile::encodeName(path).constData(), side, side, 1, GDT_Float32,
                                          nullptr)
                             : nullptr;
    if (!ds)
        return false;
    GDALSetGeoTransform(ds, geoTransform.data());
    std::vector<float> row(static_cast<std::size_t>(side));
    bool ok = true;
    // The first failed row ends the loop, and its result is what the caller gets.
    for (int r = 0; r < side && ok; ++r) {
        for (int c = 0; c < side; ++c)
            row[std::size_t(c)] = value(r, c);
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_Float32, 0, 0)
             == CE_None;
    }
    // Reached after a failed row too: closing releases the dataset and flushes what was written.
    GDALClose(ds);
    return ok;
}

}  // namespace benchsupport
