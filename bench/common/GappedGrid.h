#pragma once

// The grid of the transform benchmarks: side x side Float32 cells of 25 m around 56,000 nT with
// empty gaps of gapColumns x gapRows cells (250 x 100 unless asked) repeating every 4 x 5 gaps
// (5 % empty), as flight-line gaps leave them, written once as netCDF.

#include "common/LatticeCells.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridRecordRaster.h"

#include <QString>

#include <cmath>
#include <limits>

namespace benchsupport {

inline grid::GridRecord gappedGridRecord(int side, int gapColumns = 250, int gapRows = 100)
{
    QList<float> values(qsizetype(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const bool gap = (c + 3 * gapColumns / 2) % (4 * gapColumns) < gapColumns
                             && (r + 2 * gapRows) % (5 * gapRows) < gapRows;
            values[qsizetype(r) * side + c] = gap ? std::numeric_limits<float>::quiet_NaN()
                                                  : float(56000.0 + std::sin(c * 0.01) * std::cos(r * 0.013) * 100.0);
        }
    grid::GridRecord record;
    record.rasterCells = northUpLatticeCells(500000.0, 7000000.0, 25.0, side, side, std::move(values));
    record.cells = record.rasterCells.validCells();
    record.rasterColumns = record.columns = side;
    record.rasterRows = record.rows = side;
    record.loaded = true;
    return record;
}

// Writes the grid as netCDF to `path`; false when the writer fails.
inline bool writeGappedGrid(int side, const QString& path, int gapColumns = 250, int gapRows = 100)
{
    QString error;
    return grid::writeGridRecordRaster(gappedGridRecord(side, gapColumns, gapRows), path, "netCDF", {}, &error);
}

}  // namespace benchsupport
