#pragma once

#include "grid/PolygonClipPlan.h"
#include "grid/PolygonClipRecords.h"

#include <QStringList>

#include <array>
#include <memory>

typedef void* GDALDatasetH;

namespace processing::polygonclip {

struct PolygonSet;

struct GdalDatasetCloser {
    void operator()(void* dataset) const;
};
using OwnedGdalDataset = std::unique_ptr<void, GdalDatasetCloser>;

struct CellWindow {
    qint32 columnOffset = 0;
    qint32 rowOffset = 0;
    qint32 columns = 0;
    qint32 rows = 0;
};

// Opens a source grid through the raster allow-list; a Geosoft grid GDAL cannot read comes from
// the native reader as an in-memory dataset, and then *native is set. Throws on failure.
OwnedGdalDataset openClipSource(const QString& path, bool* native);

// The block of source cells that the polygon set's bounds can touch, clamped to the grid.
CellWindow polygonWindowOnGrid(const PolygonSet& polygons, const std::array<double, 6>& geoTransform,
                               qint32 columns, qint32 rows);

// GDAL progress callback; userData is a ClipCopyProgress.
struct ClipCopyProgress {
    const RasterRunHooks* hooks = nullptr;
    int pairIndex = 0;
    int pairCount = 0;
};
int createCopyProgress(double done, const char* message, void* userData);

// Clips one source grid by one polygon set and publishes the output next to pair.outputPath.
RasterClipOutput clipGridByPolygons(const RasterClipSource& source, const RasterClipPair& pair,
                                    const PolygonSet& polygons, const RasterRunHooks& hooks, int pairIndex,
                                    int pairCount, QStringList* writtenFiles);

}  // namespace processing::polygonclip
