#pragma once

#include <limits>

namespace heatmap {

// One rectangle of a section image: centre (x = station, y = RL), size and value.
// productValue marks a value that is already in display units (a section product),
// so CDI conversions pass it through unchanged.
struct HeatmapCell {
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
    double width = 0.0;
    double height = 0.0;
    double value = std::numeric_limits<double>::quiet_NaN();
    bool productValue = false;
    // The cell's span is centred on x + spanOffset: a section cell reaches halfway to each
    // neighbour, so between uneven gaps it is not centred on its station. (A float fits the
    // padding after productValue, so the cell stays 48 bytes.)
    float spanOffset = 0.0f;
};

// The cell's extent along x.
inline double cellLeft(const HeatmapCell& cell) { return cell.x + double(cell.spanOffset) - cell.width / 2.0; }
inline double cellRight(const HeatmapCell& cell) { return cell.x + double(cell.spanOffset) + cell.width / 2.0; }
inline double cellCentreX(const HeatmapCell& cell) { return cell.x + double(cell.spanOffset); }

static_assert(sizeof(HeatmapCell) == 6 * sizeof(double), "a section holds millions of cells");

}  // namespace heatmap
