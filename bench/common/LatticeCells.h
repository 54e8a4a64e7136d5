#pragma once

// Generated grids for the benchmarks: north-up lattices of square cells.

#include "heatmap/CellArray.h"

#include <QList>

namespace benchsupport {

// `columns` x `rows` cells of `cell` metres, (cornerX, cornerY) the top-left corner, `values` row
// by row from the top.
inline heatmap::CellArray northUpLatticeCells(double cornerX, double cornerY, double cell, int columns, int rows,
                                              QList<float> values)
{
    heatmap::CellLattice g;
    g.cornerX = cornerX;
    g.cornerY = cornerY;
    g.columnStepX = cell;
    g.rowStepY = -cell;
    g.cellWidth = cell;
    g.cellHeight = cell;
    g.columns = columns;
    g.rows = rows;
    return heatmap::CellArray::fromLattice(g, std::move(values));
}

}  // namespace benchsupport
