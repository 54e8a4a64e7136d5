/*
 * Works out how a complete raster has to be turned so that columns run towards larger x and rows
 * towards smaller y, and the geotransform that goes with it. The signs of the first steps decide
 * the flips, the flips choose the cell that becomes the output's first, and steps measured from
 * that cell fill the transform. out is written only when true is returned.
 */
#include "gridrecord/GridExportGeometry.h"

#include "gridrecord/GridRecord.h"

#include <cmath>

namespace grid {

namespace {

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

bool negligible(double a, double b)
{
    const auto small = [](double v) { return !std::isfinite(v) || std::abs(v) <= 1e-12; };
    return small(a) && small(b);
}

}  // namespace

bool computeExportGeometry(const GridRecord& record, GridExportGeometry* out, QString* error)
{
    if (error)
        error->clear();
    if (!out) {
        if (error)
            *error = QStringLiteral("Internal error: missing export geometry output.");
        return false;
    }
    const int c = record.rasterColumns;
    const int r = record.rasterRows;
    const heatmap::CellArray& cells = record.rasterCells;
    if (c <= 0 || r <= 0 || cells.size() != qsizetype(c) * r) {
        if (error)
            *error = QStringLiteral("Grid does not have a complete sampled raster.");
        return false;
    }
    const heatmap::HeatmapCell first = cells.at(0);
    const double dx = c > 1 ? cells.at(1).x - first.x : finiteOr(first.width, 1.0);
    const double dy = r > 1 ? cells.at(c).y - first.y : finiteOr(first.height, 1.0);
    const bool flipColumns = std::isfinite(dx) && dx < 0;
    const bool flipRows = std::isfinite(dy) && dy > 0;
    const qsizetype originColumn = flipColumns ? c - 1 : 0;
    const qsizetype originRow = flipRows ? r - 1 : 0;
    // Example: x runs 10, 20, 30 and the two rows lie at y = 0 and 10. Rows are flipped, the
    // origin is (10, 10), a = 10 and e = -10.
    const heatmap::HeatmapCell origin = cells.at(originColumn + qsizetype(c) * originRow);
    double a = 0.0, d = 0.0, b = 0.0, e = 0.0;
    if (c > 1) {
        const heatmap::HeatmapCell next = cells.at(originColumn + (flipColumns ? -1 : 1) + qsizetype(c) * originRow);
        a = next.x - origin.x;
        d = next.y - origin.y;
    } else {
        a = finiteOr(origin.width, 1.0);
    }
    if (r > 1) {
        const heatmap::HeatmapCell next = cells.at(originColumn + qsizetype(c) * (originRow + (flipRows ? -1 : 1)));
        b = next.x - origin.x;
        e = next.y - origin.y;
    } else {
        e = -finiteOr(origin.height, 1.0);
    }
    // A step without usable length would make the transform impossible to invert, so a unit step
    // replaces it.
    if (negligible(a, d)) {
        a = 1.0;
        d = 0.0;
    }
    if (negligible(b, e)) {
        b = 0.0;
        e = -1.0;
    }
    out->columns = c;
    out->rows = r;
    out->flipColumns = flipColumns;
    out->flipRows = flipRows;
    // Moves from the origin cell's centre to its outer corner: the example above gives 5 and 15.
    out->geoTransform = {origin.x - (a + b) / 2, a, b, origin.y - (d + e) / 2, d, e};
    return true;
}

}  // namespace grid
