#pragma once

// A loaded grid record over a generated north-up lattice of 25 m cells with 5 % nulls; `index`
// shifts the pattern and names the record.

#include "common/LatticeCells.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecord.h"
#include "heatmap/HeatmapBuffers.h"

#include <cmath>
#include <limits>

namespace benchsupport {

inline grid::GridRecord generatedGridRecord(int side, int index)
{
    constexpr double cell = 25.0;
    constexpr double cornerX = 500000.0;
    const double cornerY = 7000000.0 + side * cell;
    QList<float> values(qsizetype(side) * side);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = (i % 20 == 7) ? std::numeric_limits<float>::quiet_NaN()
                                  : float(50000.0 + 200.0 * std::sin(double(i % side) * 0.01 + index)
                                                        * std::cos(double(i / side) * 0.013));
    grid::GridRecord r;
    r.rasterCells = northUpLatticeCells(cornerX, cornerY, cell, side, side, std::move(values));
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = side;
    r.rasterRows = r.rows = side;
    r.imageX0 = cornerX;
    r.imageX1 = cornerX + side * cell;
    r.imageY0 = cornerY - side * cell;
    r.imageY1 = cornerY;
    r.dataMin = 49800;
    r.dataMax = 50200;
    r.loaded = true;
    r.visible = true;
    r.name = QStringLiteral("g%1").arg(index);
    r.path = QStringLiteral("/bench/g%1.grd").arg(index);
    return r;
}

// The same with the prepared picture the loader leaves on a grid it read.
inline grid::GridRecord generatedLoadedGridRecord(int side, int index)
{
    grid::GridRecord r = generatedGridRecord(side, index);
    grid::adoptPreview(&r, heatmap::buildHeatmapBuffers(r.cells, r.dataMin, r.dataMax, 0.0));
    return r;
}

}  // namespace benchsupport
