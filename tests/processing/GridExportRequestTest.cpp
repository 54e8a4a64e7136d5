#include "processing/GridExportRequest.h"

#include <gtest/gtest.h>

TEST(GridExportRequest, DefaultsAreTheExportDefaults)
{
    const exporting::GridExportRequest r;
    EXPECT_EQ(r.noData, -99999.0);
    EXPECT_EQ(r.workerThreads, 1);
    EXPECT_EQ(r.format, int(exporting::GridExportFormat::Ers));
    EXPECT_EQ(r.interpolation, int(exporting::GridInterpolation::MinimumCurvature));
    EXPECT_TRUE(r.region.isNull());
    EXPECT_EQ(r.lineSelection.mode, int(exporting::LineSelectionMode::All));
    EXPECT_TRUE(r.lineSelection.selectedLines.isEmpty());
    EXPECT_TRUE(r.filterSuffix.isEmpty());
}
