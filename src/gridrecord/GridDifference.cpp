/*
 * Subtracts one grid from another by looking both up at common points. planGridDifference finds
 * the overlap of the two cell bounds and picks the smaller cell size, sampleGridDifference visits
 * the centre of each planned cell, and differenceGridRecord wraps the samples as a generated
 * record. The plan must have returned None, and the same plan must go to both later steps so that
 * the number of values matches columns times rows. Rectangles are built with the smallest y as
 * top(), so bottom() is the largest y, where row 0 starts.
 */
#include "gridrecord/GridDifference.h"

#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridValueLookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace grid {

namespace {

// The raster cells come first because record.cells may lack the empty ones, as it does in the
// records made by differenceGridRecord.
const heatmap::CellArray& boundsCells(const GridRecord& record)
{
    return record.rasterCells.isEmpty() ? record.cells : record.rasterCells;
}

bool usableCell(const heatmap::HeatmapCell& c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.width) && std::isfinite(c.height)
           && c.width > 0.0 && c.height > 0.0;
}

double positiveOrFallback(double value, double fallback)
{
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

}  // namespace

std::optional<QRectF> gridCellBounds(const GridRecord& record)
{
    // Starting from an inverted, infinite box lets the first usable cell set every edge. If no
    // cell is usable, x1 stays below x0 and the test at the end returns nullopt.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    const heatmap::CellArray& cells = boundsCells(record);
    // The shortcut needs steps along the axes and a cell at every lattice position. A rotated
    // lattice or a valid-only array is walked instead, because its first and last cells need not
    // be the extremes.
    if (const heatmap::CellLattice* l = cells.isLattice() ? cells.lattice() : nullptr;
        l && l->columnStepY == 0.0 && l->rowStepX == 0.0 && !cells.isValidOnly()) {
        // Every cell of an axis-aligned lattice has the same size: its corners give the union.
        const heatmap::HeatmapCell first = cells.first();
        const heatmap::HeatmapCell last = cells.last();
        if (usableCell(first) && usableCell(last)) {
            // Steps may be negative, so either end can hold the smaller centre. Centres 0 and 90
            // with width 10 give -5 to 95.
            x0 = std::min(first.x, last.x) - first.width / 2;
            x1 = std::max(first.x, last.x) + first.width / 2;
            y0 = std::min(first.y, last.y) - first.height / 2;
            y1 = std::max(first.y, last.y) + first.height / 2;
        }
    } else {
        cells.forEach([&](const heatmap::HeatmapCell& c) {
            if (!usableCell(c))
                return;
            x0 = std::min(x0, c.x - c.width / 2);
            x1 = std::max(x1, c.x + c.width / 2);
            y0 = std::min(y0, c.y - c.height / 2);
            y1 = std::max(y1, c.y + c.height / 2);
        });
    }
    // The negated comparisons reject NaN as well as an empty box.
    if (!(x1 > x0) || !(y1 > y0))
        return std::nullopt;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Width and height are minimised separately, so in an uneven grid they may come from different
// cells.
std::pair<double, double> smallestCellSize(const GridRecord& record, double fallback)
{
    double w = std::numeric_limits<double>::infinity(), h = w;
    const heatmap::CellArray& cells = boundsCells(record);
    if (cells.isLattice() && !cells.isValidOnly() && !cells.isEmpty()) {
        const heatmap::HeatmapCell c = cells.first();
        if (usableCell(c)) {
            w = c.width;
            h = c.height;
        }
    } else {
        cells.forEach([&](const heatmap::HeatmapCell& c) {
            if (!usableCell(c))
                return;
            w = std::min(w, c.width);
            h = std::min(h, c.height);
        });
    }
    return {std::isfinite(w) ? w : fallback, std::isfinite(h) ? h : fallback};
}

// plan must not be null. It is written only on success and keeps its former content after an
// error.
DifferencePlanError planGridDifference(const GridRecord& a, const GridRecord& b, DifferencePlan* plan)
{
    const std::optional<QRectF> ba = gridCellBounds(a);
    const std::optional<QRectF> bb = gridCellBounds(b);
    if (!ba || !bb)
        return DifferencePlanError::NoBounds;
    const QRectF overlap = ba->intersected(*bb);
    // Grids that merely touch along an edge share no area and count as NoOverlap.
    if (overlap.isEmpty() || !(overlap.width() > 0.0) || !(overlap.height() > 0.0))
        return DifferencePlanError::NoOverlap;
    const auto [aw, ah] = smallestCellSize(a, 1.0);
    const auto [bw, bh] = smallestCellSize(b, 1.0);
    plan->overlap = overlap;
    plan->cellWidth = positiveOrFallback(std::min(aw, bw), 1.0);
    plan->cellHeight = positiveOrFallback(std::min(ah, bh), 1.0);
    // The count is rounded down to whole cells: an overlap 105 wide with cells of 10 gives 10
    // columns and leaves the last 5 units unsampled. For rows the leftover lies at the smallest y,
    // since sampling starts at the largest.
    plan->columns = std::max<qint64>(1, qint64(std::floor(overlap.width() / plan->cellWidth)));
    plan->rows = std::max<qint64>(1, qint64(std::floor(overlap.height() / plan->cellHeight)));
    return DifferencePlanError::None;
}

namespace {

// Values of one grid along a row of sample points: the lattice inverse stepped along the row
// (no per-sample matrix product), else the general look-up.
class RowSampler {
public:
    // Keeps a reference to the record and a raw pointer into its values, so the record must
    // outlive the sampler and stay unchanged. m_values is set only when the array has a value for
    // every column and row, which is what lets at() index it directly.
    RowSampler(const GridRecord& record) : m_record(record), m_lattice(makeGridCellLattice(record))
    {
        const heatmap::CellArray* cells = m_lattice.cells;
        if (m_lattice.valid && cells->isLattice() && !cells->isValidOnly()
            && cells->size() == qsizetype(m_lattice.columns) * m_lattice.rows)
            m_values = cells->latticeValues().constData();
    }
    std::optional<double> at(double x, double y) const
    {
        if (!m_values)
            return m_lattice.valid ? m_lattice.valueAt(x, y) : sampleGridValueAt(m_record, QPointF(x, y));
        const double dx = x - m_lattice.x0;
        const double dy = y - m_lattice.y0;
        // Adding 0.5 before floor picks the nearest centre, with x0, y0 as the centre of the first
        // cell: a column position of 1.4 gives 1, 1.5 gives 2, and -0.6 gives -1, which is
        // outside.
        const double column = std::floor(dx * m_lattice.a + dy * m_lattice.b + 0.5);
        const double row = std::floor(dx * m_lattice.c + dy * m_lattice.d + 0.5);
        // Tested as doubles, before the conversion to an integer, so a huge position cannot
        // overflow; the negated form also rejects NaN.
        if (!(column >= 0 && row >= 0 && column < m_lattice.columns && row < m_lattice.rows))
            return std::nullopt;
        const float v = m_values[qsizetype(row) * m_lattice.columns + qsizetype(column)];
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }

private:
    const GridRecord& m_record;
    GridCellLattice m_lattice;
    const float* m_values = nullptr;
};

}  // namespace

DifferenceSamples sampleGridDifference(GridRecord a, GridRecord b, const DifferencePlan& plan, bool keepOneSided,
                                       const std::function<void()>& beforeRow)
{
    DifferenceSamples out;
    // The samplers point into a and b, which are this function's own parameters and so live until
    // it returns.
    const RowSampler sa(a);
    const RowSampler sb(b);
    out.values.resize(plan.cells());
    float* v = out.values.data();
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const double left = plan.overlap.left();
    const double top = plan.overlap.bottom();  // the largest y
    for (qint64 r = 0; r < plan.rows; ++r) {
        if (beforeRow)
            beforeRow();
        // With y from 0 to 30 and cells 10 high, row 0 is sampled at 25 and row 2 at 5.
        const double y = top - (double(r) + 0.5) * plan.cellHeight;
        for (qint64 c = 0; c < plan.columns; ++c) {
            const double x = left + (double(c) + 0.5) * plan.cellWidth;
            const std::optional<double> va = sa.at(x, y);
            const std::optional<double> vb = sb.at(x, y);
            double d = std::numeric_limits<double>::quiet_NaN();
            // A = 5 and B = 3 give 2. Where only B has a value, a one-sided result is 3 and not
            // -3.
            if (va && vb)
                d = *va - *vb;
            else if (keepOneSided && (va || vb))
                d = va ? *va : *vb;
            const float f = float(d);
            *v++ = f;
            if (std::isfinite(f)) {
                // The range is taken from the stored float, not the double, so it matches the
                // values exactly, and a difference that became infinite as a float is left out.
                lo = std::min(lo, double(f));
                hi = std::max(hi, double(f));
            }
        }
    }
    // Without a finite sample, minimum stays at plus infinity and maximum at minus infinity, so
    // hasFinite has to be checked before either is used.
    out.hasFinite = std::isfinite(lo) && std::isfinite(hi);
    out.minimum = lo;
    out.maximum = hi;
    return out;
}

GridRecord differenceGridRecord(const DifferencePlan& plan, DifferenceSamples samples)
{
    GridRecord r;
    double lo = samples.minimum;
    double hi = samples.maximum;
    // A flat difference would leave a range of no width, so its top is raised: 5 to 5 becomes 5 to
    // 6. The test is relative in order to catch ends that differ by rounding only. The samples
    // themselves are not touched.
    if (std::abs(lo - hi) * 1e12 <= std::min(std::abs(lo), std::abs(hi)))
        hi = lo + 1.0;
    heatmap::CellLattice lattice;
    lattice.cornerX = plan.overlap.left();
    lattice.cornerY = plan.overlap.bottom();
    lattice.columnStepX = plan.cellWidth;
    // Negative because the samples start at the largest y and go down.
    lattice.rowStepY = -plan.cellHeight;
    lattice.cellWidth = plan.cellWidth;
    lattice.cellHeight = plan.cellHeight;
    lattice.columns = int(plan.columns);
    lattice.rows = int(plan.rows);
    r.rasterCells = heatmap::CellArray::fromLattice(lattice, std::move(samples.values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = lattice.columns;
    r.rasterRows = r.rows = lattice.rows;
    r.hasGeoTransform = true;
    r.geoTransform = {lattice.cornerX, plan.cellWidth, 0.0, lattice.cornerY, 0.0, -plan.cellHeight};
    r.imageX0 = plan.overlap.left();
    // Computed from the cell count and not copied from the overlap, because rounding down to whole
    // cells can leave the raster narrower than the overlap.
    r.imageX1 = plan.overlap.left() + plan.columns * plan.cellWidth;
    r.imageY1 = plan.overlap.bottom();
    r.imageY0 = plan.overlap.bottom() - plan.rows * plan.cellHeight;
    r.dataMin = r.rangeMin = lo;
    r.dataMax = r.rangeMax = hi;
    r.loaded = true;
    r.visible = true;
    r.generated = true;
    r.loadError.clear();
    applyCellPreview(&r);
    return r;
}

}  // namespace grid
