#pragma once

// One grid of the grid window: its file, how the raster was read, the values prepared for
// display, the user's display settings and the caches behind repainting, statistics and clips.
// A plain value: copies share cell data and images.

#include "heatmap/CellArray.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace grid {

enum class GrdFlavor : int { Undetermined = 0, ErMapper = 1, NetCdf = 2, Geosoft = 3 };

struct GridStatistics {
    int cellCount = 0;
    int validCount = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    double mean = 0.0;
    double sumSquaredDeviations = 0.0;
    double median = std::numeric_limits<double>::quiet_NaN();
    unsigned int outlierCount = 0;
    bool hasExtent = false;
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    // Sample standard deviation; 0 below two values.
    double standardDeviation() const;
    // Per cent of |mean|; NaN for a mean at or near 0, 0 below two values.
    double coefficientOfVariation() const;
    double range() const;
    int nullCount() const;
};

struct GridStatisticsOptions {
    bool computeMedian = false;
    bool computeOutliers = false;
    QList<double> nullValues;
    bool nullBelowEnabled = false;
    double nullBelowThreshold = 0.0;
};

using ClipRange = std::pair<double, double>;
// Ranges for the preset percentages 94, 96, 98, 99, 99.9 and 100, in that order.
using PercentileRanges = std::array<std::optional<ClipRange>, 6>;
inline constexpr std::array<double, 6> kStandardClipPercents = {94.0, 96.0, 98.0, 99.0, 99.9, 100.0};

struct GridRecord {
    int recordId = 0;
    QString path;
    bool loaded = false;
    QHash<QString, QDateTime> fileStamps;
    QHash<QString, QDateTime> pendingFileStamps;
    QString loadError;
    GrdFlavor grdFlavor = GrdFlavor::Undetermined;
    bool equalize = false;
    QString name;
    QString loadNote;
    int columns = 0;
    int rows = 0;
    bool hasGeoTransform = false;
    std::array<double, 6> geoTransform = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    int renderStride = 1;
    double dataMin = 0.0;
    double dataMax = 1.0;
    double rotationDegrees = 0.0;
    bool visible = true;
    bool generated = false;
    // A generated grid has no file to ask: the reference of the grid it was made from (WKT).
    QByteArray referenceWkt;
    double transparency = 1.0;
    QString lutPath;
    bool invert = false;
    QString histogramSidecarPath;
    bool autoRange = true;
    double rangeMin = 0.0;
    double rangeMax = 1.0;
    bool keepDisplaySettings = false;
    bool keepViewOnReload = false;
    std::optional<double> clipPercent;
    PercentileRanges percentClipCache;
    bool focusRangeEnabled = false;
    double focusMin = std::numeric_limits<double>::quiet_NaN();
    double focusMax = std::numeric_limits<double>::quiet_NaN();
    bool viewStateValid = false;
    QRectF viewRect;
    heatmap::CellArray cells;        // finite, non-null cells only
    heatmap::CellArray rasterCells;  // the whole raster row-major, NaN where null
    bool imageRaster = false;
    bool rgbComposite = false;
    int rasterBandCount = 1;
    QStringList bandNames;
    QList<QList<float>> bandValues;
    QList<double> bandNullValues;
    QList<double> bandRangeMin;
    QList<double> bandRangeMax;
    QList<double> bandClipPercent;
    QList<PercentileRanges> bandPercentClipCache;
    QImage rasterImage;
    QList<QList<QPointF>> contourStrips;
    QList<QPointF> ipStationPoints;
    int rasterColumns = 0;
    int rasterRows = 0;
    bool gradientsValid = false;
    QList<float> gradientX;
    QList<float> gradientY;
    QByteArray gradientMask;
    std::optional<double> gradientScale;
    bool previewValid = false;
    double imageX0 = 0.0;
    double imageX1 = 0.0;
    double imageY0 = 0.0;
    double imageY1 = 0.0;
    QImage previewImage;
    QImage previewMask;
    QList<float> previewValues;
    QList<double> nullValues;
    bool nullBelowEnabled = false;
    double nullBelowThreshold = 0.0;
    bool statisticsValid = false;
    GridStatistics statistics;
    bool statisticsHaveMedian = false;
    bool statisticsHaveOutliers = false;
    QList<double> statisticsNullValues;
    bool statisticsNullBelowEnabled = false;
    double statisticsNullBelowThreshold = 0.0;

    // An image raster with an image, or a value grid with at least one cell.
    bool hasRenderableData() const;
    // The colour settings the user chose, onto another record; nothing for null.
    void copyColourSettingsTo(GridRecord* other) const;
};

// What a record being added to the window is held to: transparency within [0, 1], a non-finite
// display range end replaced by the data range's.
void normaliseAddedRecord(GridRecord* record);

// The values a record keeps in the window's settings, by key ("path", "visible", "lutPath",
// "viewMinX", ...); empty for a generated record, which is never stored.
QVariantMap storedRecordValues(const GridRecord& record);
// A record for a stored entry: the stored display settings and view, not the transparency.
GridRecord restoredRecord(const QVariantMap& values);

}  // namespace grid
