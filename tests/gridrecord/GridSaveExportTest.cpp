#include "grid/GridGdal.h"
#include "grid/PublishStagedOutputs.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridSaveExport.h"
#include "GridFixtures.h"
#include "../grid/ProjectedGridFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

namespace {

// A record held only in memory: 3 x 2 cells of 100 m in MGA zone 56.
grid::GridRecord memoryRecord(const QString& path)
{
    grid::GridRecord r;
    r.path = path;
    r.name = QFileInfo(path).completeBaseName();
    r.generated = true;
    r.rasterCells = gridtest::northUpLattice(350000.0, 6200000.0, 100.0, 100.0, 3, 2, {1, 2, 3, 4, 5, 6});
    r.cells = r.rasterCells.validCells();
    r.rasterColumns = r.columns = 3;
    r.rasterRows = r.rows = 2;
    r.loaded = true;
    return r;
}

}  // namespace

TEST(GridSaveExport, AFailedPublishKeepsTheEarlierOutputAndTheNextGridFollows)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("a.tif");
    ASSERT_TRUE(gridfixture::writeProjectedGrid(source, "GTiff", 3, 2, {0, 10, 0, 20, 0, -10}, 0));
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    QFile earlier(out + "/a.nc");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();

    grid::GridSavePlan plan;
    plan.targetFolder = out;
    plan.suffix = ".nc";
    plan.driver = "netCDF";
    plan.snapshot << grid::initialiseRecordForPath(source, false) << memoryRecord(dir.filePath("b.ers"));
    processing::polygonclip::setPublishTestHooks(
        {{}, [](const QString& from, const QString&) { return from.endsWith("/a.nc") && from.contains(".tessaron-stage-"); }});
    grid::runGridSaveExport(plan);
    processing::polygonclip::setPublishTestHooks({});

    EXPECT_EQ(plan.saved, 1);
    ASSERT_EQ(plan.failures.size(), 1);
    EXPECT_TRUE(plan.failures[0].startsWith("a.tif: Export failed (")) << plan.failures[0].toStdString();
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"a.nc", "b.nc"}));
}

TEST(GridSaveExport, MemoryGridsAreReprojectedFromTheCurrentReference)
{
    QTemporaryDir dir;
    grid::GridSavePlan plan;
    plan.targetFolder = dir.path();
    plan.suffix = ".ers";
    plan.driver = "ERS";
    plan.reproject = true;
    plan.targetCrs = "EPSG:28355";
    plan.snapshot << memoryRecord(dir.filePath("nowhere/mem.ers"));
    grid::runGridSaveExport(plan);
    EXPECT_EQ(plan.saved, 0);
    EXPECT_EQ(plan.failures, QStringList({"mem.ers: The source grid has no CRS; select its current CRS."}));

    plan.failures.clear();
    plan.sourceCrs = "EPSG:28356";
    grid::runGridSaveExport(plan);
    EXPECT_EQ(plan.saved, 1) << plan.failures.join('\n').toStdString();
    EXPECT_TRUE(gridfixture::storedReferenceIs(dir.filePath("mem.ers"), 28355));
}

TEST(GridSaveExport, SummaryCountsSavedFailedAndUnsavedGrids)
{
    const struct {
        int saved;
        int failed;
        bool cancelled;
        const char* text;
        bool folder;
    } cases[] = {
        {3, 0, false, "Saved 3 grid(s) to /t", true},
        {1, 1, false, "Saved 1 grid(s). 1 failed.\n\ng0: x", true},
        {1, 1, true, "Saved 1 grid(s). 1 failed.\nExport cancelled. 3 grid(s) not saved.\n\ng0: x", true},
        {0, 0, true, "Saved 0 grid(s). 0 failed.\nExport cancelled. 5 grid(s) not saved.", false},
    };
    for (const auto& c : cases) {
        grid::GridSavePlan plan;
        plan.targetFolder = "/t";
        plan.snapshot = QList<grid::GridRecord>(5);
        plan.saved = c.saved;
        for (int i = 0; i < c.failed; ++i)
            plan.failures << QStringLiteral("g%1: x").arg(i);
        plan.cancelled = c.cancelled;
        bool folder = !c.folder;
        EXPECT_EQ(grid::gridSaveSummary(plan, &folder), QString::fromLatin1(c.text));
        EXPECT_EQ(folder, c.folder) << c.text;
    }
}
