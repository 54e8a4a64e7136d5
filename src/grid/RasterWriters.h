#pragma once

// Raster files written from grids held in memory and from open GDAL datasets.

#include <QByteArray>
#include <QString>

struct GeosoftRaster;
typedef void* GDALDatasetH;

// The single-precision value nearest to -1e32 that the record writers put in empty cells.
inline constexpr float kRasterEmptyValue = -1.0e32f;

// The output driver of a file suffix (trimmed, any case): "ers" ERS, "grd" GEOSOFT (the project's
// Geosoft grid writer), "nc" netCDF, "tif"/"tiff" GTiff; empty for any other suffix.
QByteArray gridFormatLabel(const QString& suffix);

// A raster of the Geosoft grid reader written through the named GDAL driver ("GSBG" falls back to
// "GS7BG"), or through the project's Geosoft writer for "GEOSOFT". Staged beside the target and
// published whole.
bool writeLegacyGeosoftRaster(const GeosoftRaster& raster, const QString& outputPath, const QByteArray& driver,
                              const QByteArray& wkt, QString* error);

// Band 1 of an open dataset as a Geosoft grid; the caller keeps the dataset.
bool writeDatasetAsGeosoftGrid(GDALDatasetH source, const QString& outputPath, QString* error);

// A GeoTIFF copy whose cells are square: a dimension along the longer cell side is multiplied by
// the integer ratio of the sides (nearest neighbour, no interpolation). When that is not possible
// the cells stay as they are and `note` says why. Staged beside the target and published whole.
bool exportSquareCellGeoTiff(GDALDatasetH source, const QString& outputPath, QString* note, QString* error);
