#pragma once

// A loaded, visible grid record over a north-up lattice, for the grid window's tests.

#include "../../gridrecord/GridFixtures.h"

#include "gridrecord/GridRecord.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace gridtest {

// `values` row by row from the top; (cornerX, cornerY) is the lattice's top-left corner.
inline grid::GridRecord latticeGridRecord(const QString& name, double cornerX, double cornerY, double cell,
                                          int columns, int rows, const QList<float>& values)
{
    grid::GridRecord r;
    r.name = name;
    r.path = QStringLiteral("/data/%1.grd").arg(name);
    r.rasterCells = northUpLattice(cornerX, cornerY, cell, cell, columns, rows, values);
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = columns;
    r.rasterRows = rows;
    r.columns = columns;
    r.rows = rows;
    r.imageX0 = cornerX;
    r.imageX1 = cornerX + columns * cell;
    r.imageY0 = cornerY - rows * cell;
    r.imageY1 = cornerY;
    r.dataMin = std::numeric_limits<double>::infinity();
    r.dataMax = -std::numeric_limits<double>::infinity();
    for (float v : values) {
        if (std::isfinite(v)) {
            r.dataMin = std::min(r.dataMin, double(v));
            r.dataMax = std::max(r.dataMax, double(v));
        }
    }
    r.loaded = true;
    r.visible = true;
    return r;
}

}  // namespace gridtest
