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
};

}  // namespace heatmap
