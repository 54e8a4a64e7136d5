#pragma once

namespace processing::plangrid {

// Geometry of a cell-registered grid: outer edges, square cell, columns and rows. Row 0 is the
// northern row; values are stored row by row, each row west to east.
struct GridRegion {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
    double cellSize = 1.0;
    int nx = 0;
    int ny = 0;
};

}  // namespace processing::plangrid
