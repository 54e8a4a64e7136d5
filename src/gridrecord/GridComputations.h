#pragma once

// Self-contained computations over grid records: load notes, the sidecar histogram, cell
// previews, cached statistics and fitting a window onto the screens.

#include "gridrecord/GridRecord.h"
#include "gridrecord/HistogramSidecar.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace grid {

// Runs body(firstRow, endRow) over bands of rows on the available cores.
template <typename Body>
void forRowBands(int rows, qsizetype cellsPerRow, Body body)
{
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const int bands = qsizetype(rows) * cellsPerRow < 262144 ? 1 : int(std::min<unsigned>(cores, unsigned(rows)));
    if (bands <= 1) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    for (int b = 1; b < bands; ++b)
        workers.emplace_back(body, int(qint64(rows) * b / bands), int(qint64(rows) * (b + 1) / bands));
    body(0, rows / bands);
    for (std::thread& t : workers)
        t.join();
}

// The tolerance within which a value equals a null value n: max(|n| * 1e-6, 1e-9).
inline double nullTolerance(double n)
{
    return std::max(std::abs(n) * 1e-6, 1e-9);
}
// Two range ends or bounds that are one for display: |a - b| * 1e12 <= min(|a|, |b|).
inline bool boundsCoincide(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}
// True when a finite entry of nulls lies within its tolerance of v.
bool matchesNullValue(double v, const QList<double>& nulls);

// Appends a trimmed note after "; "; blank notes are skipped, blank notes text is replaced.
void appendRecordNote(QString* notes, const QString& note);

// The 4096-bin sidecar histogram of the counted values (finite, not null, not masked out): the
// range from a sample of at most about 300000 of them, every counted value binned. Invalid (valid
// false) when nothing gives a range or nothing falls into it.
HistogramSidecar buildSidecarHistogram(const QList<float>& values, const QByteArray& mask, bool useMask,
                                       const std::function<bool(double)>& isNull);
// Its pieces, for values read in blocks: the sample takes every step-th of `count` values (by
// position in the whole raster), the range comes from the sample, and binning adds the values of
// a block in [lo, hi] that `counted` (by position in the block; none: every finite one) lets in
// to the 4096 counts, returning how many it added.
qsizetype sidecarSampleStep(qsizetype count);
std::optional<std::pair<double, double>> sidecarRangeOfSample(const QList<double>& sample);
qint64 binSidecarValues(const float* values, qsizetype count, double lo, double hi,
                        const std::function<bool(qsizetype)>& counted, QList<qint32>* counts);

struct CellPreview {
    bool valid = false;
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    QImage image;  // Grayscale8
    QImage mask;   // Alpha8
    QList<float> values;
};
// A nearest-cell preview of at most 4096 x 4096 pixels of a complete raster of cells, grey
// levels over [valueMin, valueMax], and the bounds of the cells. False (outputs reset) when the
// raster is incomplete or no cell has a usable size.
bool buildCellPreview(const heatmap::CellArray& cells, int columns, int rows, double valueMin, double valueMax,
                      CellPreview* out);

// One pass over the cells: extent, count, range, mean and squared deviations (Welford), and the
// median and outliers beyond three standard deviations when asked.
GridStatistics computeGridStatistics(const heatmap::CellArray& cells, const GridStatisticsOptions& options);

// The record's cached statistics under its own null rules, recomputed when missing, lacking the
// median or outliers asked for, or computed with other null rules. A shared default for null.
const GridStatistics& recordStatistics(GridRecord* record, const GridStatisticsOptions& options);
// The statistics' min and max under the record's null rules (infinite ends when nothing counts),
// from the cache when it holds them, else in one pass on the cores.
std::pair<double, double> recordValueBounds(const GridRecord& record);

// The rectangle at least 360 x 280, shrunk to and moved onto the screen it overlaps most.
QRect fitRectToScreens(const QRect& rect);

}  // namespace grid
