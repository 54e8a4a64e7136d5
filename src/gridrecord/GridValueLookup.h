#pragma once

// Which cell of a grid record lies under a map point, and its value: for the hover readout, the
// grid probe and the grid difference. Read-only.

#include <QList>
#include <QPointF>

#include <optional>

namespace heatmap {
class CellArray;
}

namespace grid {

struct GridRecord;

// The cell index under `point`: the regular raster lattice first, then the image raster of a
// composite or image grid, then a search of the cell list. None when the point is not finite.
std::optional<qsizetype> cellIndexAt(const GridRecord& record, QPointF point);
// The finite value under `point`.
std::optional<double> sampleGridValueAt(const GridRecord& record, QPointF point);
// One entry per band of a multiband grid, none for a band without a finite, non-null value;
// empty for other grids or when no cell is under the point.
QList<std::optional<double>> sampleBandValuesAt(const GridRecord& record, QPointF point);

// The inverse of the raster lattice's affine cell placement, for many look-ups in a row.
struct GridCellLattice {
    bool valid = false;
    int columns = 0;
    int rows = 0;
    const heatmap::CellArray* cells = nullptr;  // the record's raster cells; the record outlives this
    double x0 = 0.0;
    double y0 = 0.0;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    std::optional<qsizetype> cellIndexAt(QPointF point) const;
    // The finite value of the cell under the point.
    std::optional<double> valueAt(double x, double y) const;
};
GridCellLattice makeGridCellLattice(const GridRecord& record);

}  // namespace grid
