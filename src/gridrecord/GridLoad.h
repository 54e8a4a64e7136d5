#pragma once

// The one loader of grid files: a single-band raster or a colour composite through GDAL, or a
// Geosoft grid through the native reader, into a fresh record that replaces the caller's only on
// success. Reads no window state; safe on any thread.

#include "gridrecord/GridRecord.h"
#include "heatmap/HeatmapBuffers.h"

#include <QString>

#include <optional>

typedef void* GDALMajorObjectH;

namespace grid {

struct LoadOptions {
    // Write a ".hst" sidecar beside a grid that has none ("tilvane/defaultGenerateHistogramSidecar").
    bool generateHistogramSidecar = true;
    // Compute the shading gradients now (sun shading is on) rather than at the first shaded render.
    bool computeGradients = false;
};

bool loadGridFile(const QString& path, GridRecord* record, QString* error, GrdFlavor flavor,
                  const LoadOptions& options = {});

// What loading a grid GDAL reads as one band checks and leaves beside it, without holding its
// cells: the values are read in blocks of rows, the loader's message returned when the grid has
// no value to show, and the ".hst" sidecar the loader would write is written.
bool checkSingleBandGridInBlocks(const QString& path, const LoadOptions& options, QString* error);

// A record for a file that is queued for reading: identity, flavour from the suffix and the
// file's first bytes, hidden, automatic range 0 to 1, nothing read.
GridRecord initialiseRecordForPath(const QString& path, bool equalize);

// The record's nearest-cell preview of its complete raster over [dataMin, dataMax]; cleared when
// the raster has none.
void applyCellPreview(GridRecord* record);

// The record's display picture from rasterised cells (nothing when they have no picture), and
// back as buffers a view shows without rasterising again.
void adoptPreview(GridRecord* record, const heatmap::HeatmapBuffers& buffers);
heatmap::HeatmapBuffers previewBuffers(const GridRecord& record);

// A finite number from the item's default-domain metadata, trimmed; none otherwise.
std::optional<double> readMetadataNumber(GDALMajorObjectH object, const char* key);

struct SidecarRange {
    QString path;  // cleaned
    double minimum = 0.0;
    double maximum = 0.0;
};
// The range of the grid's readable ".hst" sidecar when finite and increasing.
std::optional<SidecarRange> loadHistogramSidecarRange(const QString& gridPath);

// Shading gradients of a complete value raster (nothing for image rasters or fewer than 2 x 2
// cells): per cell the plan gradient from its row and column neighbours, 0 where there is none.
void computeGradientField(bool imageRaster, int columns, int rows, const heatmap::CellArray& cells, bool* valid,
                          QList<float>* gradientX, QList<float>* gradientY, QByteArray* mask);

}  // namespace grid
