#pragma once

// Coloured GeoTIFFs of the grid window's shown grids: names, pixels and the written file.

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

class QImage;

namespace grid {

struct GridRecord;
struct GridExportGeometry;

// "_Az%03dEl%02d" of the rounded sun direction (azimuth wrapped to 0..359, elevation clamped to
// 0..90), "_wet" from straight overhead, empty without shading.
QString geoTiffShadingSuffix(bool shading, double azimuth, double elevation);
// `name`, or name_2, name_3 ... until its lower-cased form is not in `used`; the result is added.
QString uniqueExportName(const QString& name, QSet<QString>* used);

// The record's cells coloured through `colours` over lo..hi (RGBA8888, geometry's size and
// orientation); empty cells (not finite, at or below the enabled threshold, or exactly a finite
// null value) stay transparent white.
QImage colourMappedExportImage(const GridRecord& record, const GridExportGeometry& geometry,
                               const QList<QRgb>& colours, double lo, double hi);
// A shown (shaded) image laid onto the geometry's pixels; false when its size differs.
bool orientShadedExportImage(const QImage& shaded, const GridExportGeometry& geometry, QImage* out);

// Four byte bands (red, green, blue, alpha) of `rgba` as a square-cell GeoTIFF, with the
// geotransform when given and the projection when `wkt` is not blank. `warning` gets the writer's
// note. Staged and published whole.
bool writeRgbaGeoTiff(const QImage& rgba, const std::array<double, 6>* geoTransform, const QByteArray& wkt,
                      const QString& path, QString* warning, QString* error);
// A loaded RGB composite in the colours it is shown in (its image rebuilt from the bands'
// stretches, equalised when the record says so) through writeRgbaGeoTiff. False with "Grid does
// not have an RGB composite image." when the record holds no complete composite.
bool writeRgbCompositeGeoTiff(GridRecord& record, const QByteArray& wkt, const QString& path, QString* warning,
                              QString* error);

// The projection stored with a grid file (trimmed WKT); empty when none or unreadable.
QByteArray storedGridProjection(const QString& path);
// The reference a grid carries: its file's for a grid read from a file, else the one it was made
// with (`referenceWkt`); empty when it has none.
QByteArray recordReferenceWkt(const GridRecord& record);
// WKT of an EPSG code, or of a local frame "Local Metres" in metres without a code. None with
// "Unable to use the selected CRS." for a code that is not positive or does not import, or with
// "Failed to export CRS WKT.".
std::optional<QByteArray> exportReferenceWkt(std::optional<int> epsgCode, QString* error);

}  // namespace grid
