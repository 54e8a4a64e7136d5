#pragma once

#include <QList>
#include <QString>

// A Geosoft grid in memory: values row by row, the top (northern) row first, each row west to
// east. Cell (r, c) lies at x = originX + c * cellSizeX, y = originY + (rows - 1 - r) * cellSizeY.
struct GeosoftRaster {
    qint32 columns = 0;
    qint32 rows = 0;
    double originX = 0.0;  // centre of the first column
    double originY = 0.0;  // centre of the bottom row
    double cellSizeX = 1.0;
    double cellSizeY = 1.0;
    float noDataValue = -1.0e32f;
    QList<float> values;
};

// The format's dummy value.
inline constexpr float kGeosoftDummy = -1.0e32f;

// Reads a .grd: the uncompressed 32-bit float form natively, every other form through the GX
// runtime (absent here, so those fail with the runtime check's message). Empty cells come back
// as -1e32. On failure the raster is unchanged and the error holds the message.
bool readGeosoftGrid(const QString& path, GeosoftRaster* raster, QString* error);

// Writes the uncompressed 32-bit float form, the bottom row first. Non-finite values and values
// equal to the raster's no-data value become -1e32. The file is replaced only when complete.
bool writeGeosoftGrid(const QString& path, const GeosoftRaster& raster, QString* error);

// The GX runtime road; used by readGeosoftGrid only.
bool readGeosoftGridWithGx(const QString& path, qint32 orientation, GeosoftRaster* raster, QString* error);

// Single-precision closeness used for dummy tests: false for infinite or NaN input.
bool isNearlyEqual(float a, float b);
