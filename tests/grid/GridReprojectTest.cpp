/*
 * Runs reprojectGridFile on small grids in a temporary folder and alignedWarpGeometry on bare
 * numbers. A file test builds its source, asks for a target reference and judges the run by the
 * message and by a full listing of the folder, since a staged file left behind or an earlier
 * output lost shows up there. The zone 55 and 56 references used are both projected, which the
 * reprojection insists on. In the last test the order matters: a counting run tells the cancelled
 * run where to stop, and both failing runs are checked against the same earlier files.
 */
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/GridReproject.h"
#include "grid/PublishStagedOutputs.h"
#include "ProjectedGridFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>

namespace {

// The Geosoft test works its origin out from these sizes, so changing them means changing its
// numbers too.
constexpr int kColumns = 40;
constexpr int kRows = 30;

// A 25 m grid in MGA zone 56 near its western edge; `epsg` 0 leaves it without a reference.
bool writeSourceTiff(const QString& path, int epsg)
{
    // The origin is the outer corner of the north-west cell and the negative step runs south, so
    // the grid spans 250000 to 251000 east and 6249250 to 6250000 north.
    return gridfixture::writeProjectedGrid(path, "GTiff", kColumns, kRows, {250000.0, 25.0, 0.0, 6250000.0, 0.0, -25.0},
                                           epsg);
}

QStringList entries(const QString& folder)
{
    // Hidden entries count, because staging names may begin with a dot. Sorting by name lets the
    // result be compared with a literal list, and an empty folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(GridReproject, WritesEachFormatInTheTargetReferenceLeavingNoStagingBehind)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("in/mag.tif");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("in")));
    ASSERT_TRUE(writeSourceTiff(source, 28356));
    const struct {
        QByteArray driver;
        const char* name;
        // The complete folder listing in name order, so a leftover fails the check just as a
        // missing file does.
        QStringList files;
    } cases[] = {{"ERS", "mag.ers", {"mag", "mag.ers", "mag.ers.aux.xml"}},
                 {"netCDF", "mag.nc", {"mag.nc"}},
                 {"GTiff", "mag.tif", {"mag.tif"}}};
    for (const auto& c : cases) {
        // One folder for each driver keeps the files of one run out of the listing of the next.
        const QString folder = dir.filePath(QString::fromLatin1(c.driver));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString output = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        QString error;
        // The third field, the current reference, is left empty, so the one stored in the source
        // has to be found and used.
        ASSERT_TRUE(reprojectGridFile({source, output, QString(), QStringLiteral("EPSG:28355"), c.driver}, &error))
            << c.driver.constData() << ": " << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_TRUE(gridfixture::storedReferenceIs(output, 28355)) << c.driver.constData();
        EXPECT_EQ(entries(folder), c.files) << c.driver.constData();
    }
    // The GeoTIFF carries the software tag.
    GDALDatasetH tiff = GDALOpen(dir.filePath("GTiff/mag.tif").toUtf8().constData(), GA_ReadOnly);
    ASSERT_TRUE(tiff);
    // The metadata string belongs to the dataset, so it is compared before the dataset is closed.
    EXPECT_EQ(QString::fromUtf8(GDALGetMetadataItem(tiff, "TIFFTAG_SOFTWARE", nullptr)), geoTiffSoftwareTag());
    GDALClose(tiff);
}

TEST(GridReproject, GeosoftGridWithoutReferenceUsesTheGivenOneAndLeavesGridAndPrj)
{
    QTemporaryDir dir;
    GeosoftRaster raster;
    raster.columns = kColumns;
    raster.rows = kRows;
    // Geosoft origins are the centre of the south-west cell: 250000 + 12.5 east, and 6250000 - 30
    // * 25 + 12.5 = 6249262.5 north, which is the same area as the TIFF source.
    raster.originX = 250012.5;
    raster.originY = 6249262.5;
    raster.cellSizeX = raster.cellSizeY = 25.0;
    raster.values = QList<float>(kColumns * kRows, 3.5f);
    // One empty cell, so that the source holds a gap as well as values.
    raster.values[0] = kGeosoftDummy;
    QString error;
    ASSERT_TRUE(writeGeosoftGrid(dir.filePath("a.grd"), raster, &error)) << error.toStdString();
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));

    // A driver of GSBG with a .grd output gives a file that readGeosoftGrid can open, as the read
    // at the end of the test shows.
    GridReprojectRequest request{dir.filePath("a.grd"), out + "/a.grd", QString(), QStringLiteral("EPSG:28355"), "GSBG"};
    EXPECT_FALSE(reprojectGridFile(request, &error));
    EXPECT_EQ(error, "The source grid has no CRS; select its current CRS.");
    EXPECT_TRUE(entries(out).isEmpty());

    // A side file beside the source names its reference; a wrong current one is not used then.
    QFile side(dir.filePath("a.prj"));
    ASSERT_TRUE(side.open(QIODevice::WriteOnly));
    side.write("EPSG:28356");
    side.close();
    // EPSG:4326 is geographic and would be refused as not projected, so the success below proves
    // that the side file won.
    request.sourceCrs = QStringLiteral("EPSG:4326");
    ASSERT_TRUE(reprojectGridFile(request, &error)) << error.toStdString();
    EXPECT_EQ(entries(out), QStringList({"a.grd", "a.prj"}));
    // With the side file gone, the next run depends on the request's own reference again.
    ASSERT_TRUE(side.remove());

    request.sourceCrs = QStringLiteral("EPSG:28356");
    // The output of the run before is still there, so this also covers replacing an existing grid
    // and its side file.
    ASSERT_TRUE(reprojectGridFile(request, &error)) << error.toStdString();
    EXPECT_EQ(entries(out), QStringList({"a.grd", "a.prj"}));
    GeosoftRaster back;
    ASSERT_TRUE(readGeosoftGrid(out + "/a.grd", &back, &error)) << error.toStdString();
    // The warp chooses the size of the output, so no exact column count is expected.
    EXPECT_GT(back.columns, 0);
    QFile prj(out + "/a.prj");
    ASSERT_TRUE(prj.open(QIODevice::ReadOnly));
    EXPECT_TRUE(gridfixture::wktIsEpsg(prj.readAll(), 28355));
}

TEST(GridReproject, RefusesBeforeStagingAnything)
{
    QTemporaryDir dir;
    // a.grd ends up with GeoTIFF content that carries a reference, so the rows using it fail for
    // the rule they name and not for a missing reference. The accepted run at the end shows that
    // the suffix does not stop it being read.
    ASSERT_TRUE(writeSourceTiff(dir.filePath("a.grd.tif"), 28356));
    ASSERT_TRUE(QFile::rename(dir.filePath("a.grd.tif"), dir.filePath("a.grd")));
    ASSERT_TRUE(writeSourceTiff(dir.filePath("bare.tif"), 0));
    // Taken once all inputs exist; each refused run must leave exactly this listing.
    const QStringList before = entries(dir.path());
    // The second row differs from the first in its suffix alone: a.tif still shares the base name
    // a with the source, so their side files would have the same names.
    const struct {
        const char* input;
        const char* output;
        const char* target;
        const char* message;
    } cases[] = {
        {"a.grd", "a.grd", "EPSG:28355", "The output must be a different file from the input."},
        {"a.grd", "a.tif", "EPSG:28355",
         "Use a different output folder or base name to preserve the source grid's sidecar files."},
        {"bare.tif", "b.tif", "EPSG:28355", "The source grid has no CRS; select its current CRS."},
        {"a.grd", "b.tif", "EPSG:4326", "Both coordinate references must be projected CRSs."},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(reprojectGridFile({dir.filePath(c.input), dir.filePath(c.output), QString(), c.target, "GTiff"}, &error));
        EXPECT_EQ(error, QString::fromLatin1(c.message)) << c.output;
        EXPECT_EQ(entries(dir.path()), before) << c.output;
    }
    // Another base name in the same folder is allowed.
    QString error;
    EXPECT_TRUE(reprojectGridFile({dir.filePath("a.grd"), dir.filePath("b.tif"), QString(), "EPSG:28355", "GTiff"}, &error))
        << error.toStdString();
}

TEST(GridReproject, KeepsTheSourceCellUnlessGdalDiffersAndSnapsTheCornerToAMillimetre)
{
    // Just the cell size of 25 counts here; the origin of the result comes from the probe.
    const std::array<double, 6> source = {0.0, 25.0, 0.0, 0.0, 0.0, -25.0};
    // The rows cover both sides of each choice. A probe cell of 25.000000001 is taken as 25, while
    // 25.3 is a real difference and is kept. A corner at 1000.0004 goes to 1000.0 and one at
    // 1000.0006 to 1000.001, the nearest millimetre.
    const struct {
        double probeCell;
        double probeX;
        double cell;
        double xmin;
    } cases[] = {
        {25.000000001, 1000.0, 25.0, 1000.0},
        {25.3, 1000.0, 25.3, 1000.0},
        {25.0, 1000.0004, 25.0, 1000.0},
        {25.0, 1000.0006, 25.0, 1000.001},
    };
    for (const auto& c : cases) {
        const std::array<double, 6> probe = {c.probeX, c.probeCell, 0.0, 5000.0, 0.0, -c.probeCell};
        // In the result, 0 and 1 are the west and south edges, 2 is the east edge, and 4 and 5 are
        // the cell sizes. With a cell of 25.3 the east edge is 1000 + 100 * 25.3 = 3530 and the
        // south edge 5000 - 80 * 25.3 = 2976.
        const std::array<double, 6> g = alignedWarpGeometry(source, probe, 100, 80, 1.0, 1.0);
        // Compared exactly: the cell must be the chosen value itself, not one that is merely close
        // to it.
        EXPECT_EQ(g[4], c.cell) << c.probeCell;
        EXPECT_EQ(g[5], c.cell) << c.probeCell;
        EXPECT_NEAR(g[0], c.xmin, 1e-9) << c.probeX;
        EXPECT_DOUBLE_EQ(g[2], g[0] + 100 * c.cell);
        EXPECT_DOUBLE_EQ(g[1], 5000.0 - 80 * c.cell);
    }
    // Source in feet, target in metres: the source cell is converted first.
    const std::array<double, 6> probe = {0.0, 7.62, 0.0, 0.0, 0.0, -7.62};
    // The last two arguments are metres per unit of the source and of the target, so 25 feet
    // become 25 * 0.3048 = 7.62 metres.
    EXPECT_NEAR(alignedWarpGeometry(source, probe, 10, 10, 0.3048, 1.0)[4], 7.62, 1e-12);
}

TEST(GridReproject, CancelOrAFailedPublishLeavesTheEarlierOutputAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeSourceTiff(dir.filePath("mag.tif"), 28356));
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // Plain text that is no grid, so a file that was replaced cannot pass for the earlier one.
    const QByteArray earlier = "earlier output";
    for (const char* name : {"mag.ers", "mag"}) {
        QFile f(out + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    const GridReprojectRequest request{dir.filePath("mag.tif"), out + "/mag.ers", QString(), "EPSG:28355", "ERS"};
    const auto unchanged = [&] {
        // No mag.ers.aux.xml is among the earlier files, so a side file published by a failed run
        // would show here.
        EXPECT_EQ(entries(out), QStringList({"mag", "mag.ers"}));
        for (const char* name : {"mag.ers", "mag"}) {
            QFile f(out + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), earlier) << name;
        }
    };

    // Stopped at the last question only (the 1.0 calls of a full run counted first): everything
    // was staged, nothing is published.
    QString error;
    int lastCalls = 0;
    int allOnes = 0;
    // Same source, target and driver as the request under test, but written outside the folder
    // being watched, so both runs should ask the same questions.
    ASSERT_TRUE(reprojectGridFile({dir.filePath("mag.tif"), dir.filePath("count.ers"), QString(), "EPSG:28355", "ERS"},
                                  &error, [&](double fraction) {
                                      allOnes += fraction == 1.0;
                                      return true;
                                  }));
    EXPECT_FALSE(reprojectGridFile(request, &error, [&](double fraction) {
        lastCalls += fraction == 1.0;
        // If the counting run saw two calls with 1.0, the first gets true here (1 < 2) and the
        // second false (2 < 2). Calls with smaller fractions do not raise the count.
        return lastCalls < allOnes;
    }));
    EXPECT_EQ(error, "Raster transformation cancelled.");
    unchanged();

    // A rename that fails while publishing puts the earlier files back.
    processing::polygonclip::setPublishTestHooks(
        {{}, [](const QString& from, const QString&) { return from.contains(".crs-export-"); }});
    EXPECT_FALSE(reprojectGridFile(request, &error));
    // The hooks outlive this test unless cleared. They are reset straight after the run, before
    // the checks, so that later publishing works normally.
    processing::polygonclip::setPublishTestHooks({});
    // Only the start is compared, because the reason after the colon comes from the system.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot publish %1: ").arg(QDir::toNativeSeparators(out + "/mag.ers"))))
        << error.toStdString();
    unchanged();
}
