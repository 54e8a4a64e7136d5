/*
 * Pins the values a fresh export request starts with and the rule that fits a base output path to
 * its format, so a change to either shows up here.
 */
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

TEST(GridExportRequest, BaseOutputIsNamedForItsFormat)
{
    using exporting::GridExportFormat;
    // A suffix that already suits the format stays as typed, capitals included, and .grd also
    // counts as a netCDF suffix. The suffix of another grid format is replaced. An unknown one
    // such as .2024 belongs to the name and gets the new suffix after it, and a dot in a folder
    // name is no suffix.
    const struct {
        const char* base;
        GridExportFormat format;
        const char* expected;
    } cases[] = {
        {"/out/plan.ers", GridExportFormat::Ers, "/out/plan.ers"},
        {"/out/plan.ERS", GridExportFormat::Ers, "/out/plan.ERS"},
        {"/out/plan.ers", GridExportFormat::Geosoft, "/out/plan.grd"},
        {"/out/plan.grd", GridExportFormat::Ers, "/out/plan.ers"},
        {"/out/plan", GridExportFormat::NetCdf, "/out/plan.nc"},
        {"/out/plan.grd", GridExportFormat::NetCdf, "/out/plan.grd"},
        {"/out/plan.NC", GridExportFormat::Geosoft, "/out/plan.grd"},
        {"/out/survey.2024", GridExportFormat::Ers, "/out/survey.2024.ers"},
        {"/out.d/plan", GridExportFormat::Geosoft, "/out.d/plan.grd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(exporting::baseOutputForFormat(QString::fromUtf8(c.base), int(c.format)), QString::fromUtf8(c.expected));
    }
}
