#pragma once

// A grid-window record written as a raster file.

#include <QByteArray>
#include <QString>

namespace grid {

struct GridRecord;

// Writes an RGB composite's bands (as many as its file had), else the complete cell grid as one
// 32-bit float band laid out north-up by the export geometry; empty cells hold kRasterEmptyValue.
// Drivers: "GEOSOFT" (the project's Geosoft grid writer, one band only), "GTiff" (square cells
// when `warning` is given, which then receives what could not be made square), or any GDAL
// driver name. `wkt` may be empty. Staged beside the target and published whole.
bool writeGridRecordRaster(const GridRecord& record, const QString& outputPath, const QByteArray& driver,
                           const QByteArray& wkt, QString* error, QString* warning = nullptr);

}  // namespace grid
