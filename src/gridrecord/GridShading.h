#pragma once

// The sun-shaded picture of a value grid: colours of its palette blended with hill shading.

#include "gridrecord/GridRecord.h"

#include <QImage>
#include <QList>
#include <QRgb>

#include <optional>

namespace ui {
struct SunShadingSettings;
}

namespace grid {

// Null unless the record is a value grid with a complete raster of at least 2 x 2 cells and the
// table has colours. The record keeps its gradients and their scale for the next call. A
// largest side between 0 and the raster's larger side scales the picture down; 0 is full size.
QImage renderShadedRecordImage(GridRecord* record, const QList<QRgb>& table, const ui::SunShadingSettings& sun,
                               int largestSide);

// What does not change while only the sun moves: each picture pixel's surface-normal length, for
// one picture size, gradient scale and relief. A sun drag's previews reuse it.
struct ShadedNormalCache {
    QList<float> gradientX;  // the gradients it was worked out from, kept so a match is never a reused address
    QSize size;
    double scale = 0.0;
    double relief = 0.0;
    QList<double> lengths;  // per pixel, row by row
};
// The same picture; `cache` (may be null) holds the normal lengths between calls.
QImage renderShadedRecordImage(GridRecord* record, const QList<QRgb>& table, const ui::SunShadingSettings& sun,
                               int largestSide, ShadedNormalCache* cache);

// The picture size for a largest side (0: the raster's own size), at least 1 x 1.
QSize shadedImageSize(int columns, int rows, int largestSide);

// What the shading refresh has to do: cells of the shaded grids, preview work (each grid's cells up
// to its 512-side preview, all cells when grouped; at least 4096) and the number of grids.
struct ShadingWorkload {
    qint64 totalCells = 0;
    qint64 totalWork = 0;
    int records = 0;
    bool grouped = false;
    bool operator==(const ShadingWorkload&) const = default;
};
// Adds one grid of columns x rows to the workload.
void addToShadingWorkload(ShadingWorkload* workload, int columns, int rows);

// How long to wait before shading while the sun controls move: 0 to preview at once; otherwise
// 180..500 ms, longer for large workloads, little free memory or slow previews.
int sunShadingDelayMs(const ShadingWorkload& workload, double observedPreviewMs,
                      std::optional<quint64> availableBytes, int idealThreads);

}  // namespace grid
