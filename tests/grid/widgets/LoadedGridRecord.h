#pragma once

// A grid file's record loaded as the window would (no histogram sidecar), for the grid window's tests.

#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecord.h"

#include <QString>

#include <gtest/gtest.h>

namespace gridtest {

inline grid::GridRecord loadedGridRecord(const QString& path, bool visible)
{
    grid::GridRecord record = grid::initialiseRecordForPath(path, false);
    QString error;
    grid::LoadOptions options;
    options.generateHistogramSidecar = false;
    EXPECT_TRUE(grid::loadGridFile(path, &record, &error, record.grdFlavor, options)) << error.toStdString();
    record.visible = visible;
    return record;
}

}  // namespace gridtest
