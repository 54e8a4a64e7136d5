#pragma once

// Band helpers of image rasters and colour composites, and the cached percentile clip ranges.

#include "gridrecord/GridRecord.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

typedef void* GDALDatasetH;

namespace grid {

// Finite values widened to double, without those within max(|nodata| * 1e-6, 1e-9) of a finite
// no-data value.
QList<double> finiteValuesExcluding(const QList<float>& values, double nodata);
// The central ranges for 94, 96, 98, 99, 99.9 and 100 per cent at sorted positions; an entry is
// set only when its ends are finite and increasing.
PercentileRanges computePercentileRanges(const QList<double>& values);

// A band's colour range: the central range for the percentage, or the full range without one,
// of its finite values that are not its no-data value.
std::optional<ClipRange> percentClipRange(const QList<float>& values, double nodata, std::optional<double> percentage);

struct RasterExtent {
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
};
// Bounding box of the raster's corners, a negligible axis widened by 0.5 each way.
RasterExtent rasterExtentFromGeoTransform(int width, int height, const std::optional<std::array<double, 6>>& gt);
// 1-based number of the first band with that colour interpretation (a GDALColorInterp), or -1.
int findBandByColourInterpretation(GDALDatasetH dataset, int colourInterpretation);

// The band's null value; NaN when the record lists none for it.
double bandNullValue(const GridRecord& record, int band);
// Null for a band value: not finite, or within tolerance of the band's finite null value.
bool isBandNodata(const GridRecord& record, int band, double value);
// Rebuilds the composite image from the first three bands with their stretches (equalised when
// the record says so); false (record unchanged) unless the record is a complete composite.
bool rebuildRgbCompositeImage(GridRecord* record);
// A freshly read record after `before`: a manual range chosen before the read wins (missing ends
// from the data), and the kept colour settings are copied over, a composite rebuilt with them.
void keepDisplayStateOnReload(const GridRecord& before, GridRecord* loaded);
// "RGB_<tokens>_<L|H>" from the band names, or "RGB_<L|H>" without distinctive names.
QString exportBandName(const GridRecord& record);

}  // namespace grid
