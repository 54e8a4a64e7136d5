/*
 * Finds the cell under a map point and reads its value. The free cellIndexAt works from the record
 * on each call, trying the raster lattice, then the image raster, then the cell list; the two
 * samplers build on it. makeGridCellLattice instead inverts the cell placement once, and the
 * resulting GridCellLattice answers repeated look-ups without touching the record's other fields.
 * Raster indices are row-major, column + row * columns, in both routes. Points outside and
 * non-finite values come back as nullopt, not as errors.
 */
#include "gridrecord/GridValueLookup.h"

#include "gridrecord/GridRecord.h"

#include <algorithm>
#include <cmath>

namespace grid {

namespace {

// The product is widened to qsizetype before multiplying, so a large raster does not overflow int.
// A cell list with gaps fails the count and is not indexed by row and column.
bool isLattice(const GridRecord& r)
{
    return r.rasterColumns > 0 && r.rasterRows > 0
           && qsizetype(r.rasterColumns) * r.rasterRows == r.rasterCells.size();
}

std::optional<qsizetype> insideRaster(double column, double row, int width, int height)
{
    // The range is checked while the numbers are still doubles, because converting NaN or an
    // oversized double to an integer is undefined. A column equal to width is already outside.
    if (!std::isfinite(column) || !std::isfinite(row) || column < 0 || row < 0 || column >= width || row >= height)
        return std::nullopt;
    return qsizetype(column) + qsizetype(width) * qsizetype(row);
}

// Bands hold floats, so a null value given as double may differ from the stored one by rounding.
// The tolerance is relative with a small floor: for -99999 it is about 0.1. A NaN null value
// matches nothing.
bool nearNoData(double value, double noData)
{
    return std::isfinite(noData) && std::abs(value - noData) <= std::max(std::abs(noData) * 1e-6, 1e-9);
}

}  // namespace

std::optional<qsizetype> cellIndexAt(const GridRecord& r, QPointF p)
{
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    if (isLattice(r)) {
        const int columns = r.rasterColumns;
        const heatmap::HeatmapCell c0 = r.rasterCells.at(0);
        // The steps are signed distances between neighbouring cell centres. A single column or row
        // has no neighbour, so the cell's own size stands in, with rows taken to run downwards in
        // y.
        const double stepX = columns >= 2 ? r.rasterCells.at(1).x - c0.x : c0.width;
        const double stepY = r.rasterRows >= 2 ? r.rasterCells.at(columns).y - c0.y : -c0.height;
        if (std::isfinite(stepX) && std::isfinite(stepY) && std::abs(stepX) > 1e-9 && std::abs(stepY) > 1e-9) {
            // c0 is a cell centre, so the half shifts the boundary to the cell's edge. With c0.x =
            // 100 and a step of 10, x = 114 gives floor(1.9) = 1 and x = 115 gives 2.
            const double column = std::floor((p.x() - c0.x) / stepX + 0.5);
            const double row = std::floor((p.y() - c0.y) / stepY + 0.5);
            if (column >= 0 && column < columns && row >= 0 && row < r.rasterRows)
                return qsizetype(column) + qsizetype(row) * columns;
        }
    }
    if ((r.imageRaster || !r.bandValues.isEmpty()) && r.columns > 0 && r.rows > 0) {
        const auto& gt = r.geoTransform;
        const double det = gt[5] * gt[1] - gt[4] * gt[2];
        if (r.hasGeoTransform && std::isfinite(det) && std::abs(det) > 1e-15) {
            const double dx = p.x() - gt[0];
            const double dy = p.y() - gt[3];
            // Inverts the affine transform, whose origin is the raster's corner, so no half cell
            // is added. With gt = {100, 10, 0, 500, 0, -10}, the point (125, 485) has det = -100
            // and gives 2.5 and 1.5, hence column 2, row 1.
            if (auto index = insideRaster(std::floor((dx * gt[5] - dy * gt[2]) / det),
                                          std::floor((gt[1] * dy - gt[4] * dx) / det), r.columns, r.rows))
                return index;
        } else {
            // The image corners may come in either order; an empty extent is skipped, which also
            // avoids dividing by zero.
            const double minX = std::min(r.imageX0, r.imageX1), maxX = std::max(r.imageX0, r.imageX1);
            const double minY = std::min(r.imageY0, r.imageY1), maxY = std::max(r.imageY0, r.imageY1);
            if (minX < maxX && minY < maxY) {
                if (auto index = insideRaster(std::floor((p.x() - minX) / (maxX - minX) * r.columns),
                                              std::floor((p.y() - minY) / (maxY - minY) * r.rows), r.columns, r.rows))
                    return index;
            }
        }
    }
    // The last resort is linear in the number of cells. Edges are inclusive, so a point on a
    // shared edge goes to the cell that comes first in the list.
    for (qsizetype i = 0; i < r.cells.size(); ++i) {
        const heatmap::HeatmapCell c = r.cells.at(i);
        if (std::abs(p.x() - c.x) <= c.width / 2 && std::abs(p.y() - c.y) <= c.height / 2)
            return i;
    }
    return std::nullopt;
}

std::optional<double> sampleGridValueAt(const GridRecord& r, QPointF p)
{
    const std::optional<qsizetype> index = cellIndexAt(r, p);
    const heatmap::CellArray& list = isLattice(r) ? r.rasterCells : r.cells;
    // The index can come from the image raster, whose size need not equal that of the list, so it
    // is checked before use.
    if (!index || *index < 0 || *index >= list.size())
        return std::nullopt;
    const double v = list.at(*index).value;
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QList<std::optional<double>> sampleBandValuesAt(const GridRecord& r, QPointF p)
{
    QList<std::optional<double>> out;
    if (!r.rgbComposite || r.bandValues.isEmpty())
        return out;
    const std::optional<qsizetype> index = cellIndexAt(r, p);
    if (!index)
        return out;
    for (qsizetype b = 0; b < r.bandValues.size(); ++b) {
        const QList<float>& band = r.bandValues[b];
        // Without a null value for this band NaN is used, which turns the null test off. Each band
        // appends exactly one entry, so positions in the result remain band numbers.
        const double noData = b < r.bandNullValues.size() ? r.bandNullValues[b] : std::nan("");
        if (*index >= 0 && *index < band.size() && std::isfinite(band[*index]) && !nearNoData(band[*index], noData))
            out.append(double(band[*index]));
        else
            out.append(std::nullopt);
    }
    return out;
}

GridCellLattice makeGridCellLattice(const GridRecord& r)
{
    GridCellLattice l;
    if (!isLattice(r))
        return l;
    const int columns = r.rasterColumns;
    const heatmap::HeatmapCell c0 = r.rasterCells.at(0);
    // (ux, uy) is the step to the next column and (vx, vy) to the next row. Keeping both
    // components of each lets rotated or sheared rasters be inverted too.
    double ux = c0.width, uy = 0.0, vx = 0.0, vy = -c0.height;
    if (columns >= 2) {
        const heatmap::HeatmapCell c1 = r.rasterCells.at(1);
        ux = c1.x - c0.x;
        uy = c1.y - c0.y;
    }
    if (r.rasterRows >= 2) {
        const heatmap::HeatmapCell cr = r.rasterCells.at(columns);
        vx = cr.x - c0.x;
        vy = cr.y - c0.y;
    }
    // A determinant near zero means that a step is zero or the two are parallel, so no inverse
    // exists and the lattice stays invalid.
    const double det = vy * ux - vx * uy;
    if (!std::isfinite(det) || std::abs(det) <= 1e-12)
        return l;
    l.valid = true;
    l.columns = columns;
    l.rows = r.rasterRows;
    l.cells = &r.rasterCells;
    l.x0 = c0.x;
    l.y0 = c0.y;
    // The inverse of the 2 x 2 step matrix. With ux = 10 and vy = -10, det is -100, a is 0.1 and d
    // is -0.1, so an offset of (20, -30) from the first centre gives column 2, row 3.
    l.a = vy / det;
    l.b = -vx / det;
    l.c = -uy / det;
    l.d = ux / det;
    return l;
}

std::optional<qsizetype> GridCellLattice::cellIndexAt(QPointF p) const
{
    if (!valid || !cells)
        return std::nullopt;
    const double dx = p.x() - x0;
    const double dy = p.y() - y0;
    const double u = dx * a + dy * b;
    const double v = dx * c + dy * d;
    if (!std::isfinite(u) || !std::isfinite(v))
        return std::nullopt;
    // u and v are whole numbers at cell centres, so adding a half before the floor picks the
    // nearest centre.
    const double column = std::floor(u + 0.5);
    const double row = std::floor(v + 0.5);
    if (column < 0 || row < 0 || column >= columns || row >= rows)
        return std::nullopt;
    const qsizetype index = qsizetype(column) + qsizetype(row) * columns;
    return index < cells->size() ? std::optional<qsizetype>(index) : std::nullopt;
}

std::optional<double> GridCellLattice::valueAt(double x, double y) const
{
    const std::optional<qsizetype> index = cellIndexAt(QPointF(x, y));
    if (!index)
        return std::nullopt;
    const double v = cells->isLattice() && !cells->isValidOnly() ? double(cells->latticeValues()[*index])
                                                                  : cells->at(*index).value;
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace grid
