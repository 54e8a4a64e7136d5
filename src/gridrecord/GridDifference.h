#pragma once

// The difference of two grids over their overlap, sampled at the finer of their cell sizes.

#include <QList>
#include <QRectF>

#include <functional>
#include <optional>
#include <utility>

namespace grid {

struct GridRecord;

// Union of the cells with finite centre and positive finite size (raster cells when the record
// has any, else its cells); none when nothing qualifies.
std::optional<QRectF> gridCellBounds(const GridRecord& record);
// The smallest positive finite cell width and height, each `fallback` when there is none.
std::pair<double, double> smallestCellSize(const GridRecord& record, double fallback);

struct DifferencePlan {
    QRectF overlap;
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    qint64 columns = 0;
    qint64 rows = 0;
    qint64 cells() const { return columns * rows; }
};

enum class DifferencePlanError { None, NoBounds, NoOverlap };
DifferencePlanError planGridDifference(const GridRecord& a, const GridRecord& b, DifferencePlan* plan);

struct DifferenceSamples {
    QList<float> values;  // columns x rows from the overlap's top-left, NaN where no difference exists
    double minimum = 0.0;
    double maximum = 0.0;
    bool hasFinite = false;
};
// A - B at every cell centre of the plan; with keepOneSided a point covered by one grid only takes
// that grid's value as it is. `beforeRow` runs before each row (may be empty). The records are
// read through their own (shared) copies, so the caller's list may change meanwhile.
DifferenceSamples sampleGridDifference(GridRecord a, GridRecord b, const DifferencePlan& plan, bool keepOneSided,
                                       const std::function<void()>& beforeRow);
// The in-memory record of a difference: raster cells, cells, range and preview.
GridRecord differenceGridRecord(const DifferencePlan& plan, DifferenceSamples samples);

}  // namespace grid
