/*
 * Exercises polygon clipping of raster grids end to end: a test writes a small grid into a
 * temporary folder, loads polygons from a GeoPackage made on the spot, runs the clip and inspects
 * the returned counts, the files on disk or the error text. The fixture's polygons() has to run
 * before clip(), because it records the polygon path that clip() puts into the pair. Cell values
 * encode their source row and column, so a single value read back shows which source cell landed
 * where. The publish hooks are shared beyond one fixture object and are therefore reset after
 * every test.
 */
#include "ClipFixtures.h"

#include "grid/ClipPolygons.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipGrid.h"
#include "grid/PublishStagedOutputs.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

using namespace processing::polygonclip;
using clipfixtures::GridFixture;
using clipfixtures::Layer;

namespace {

// The fixture grid: 10 x 10 unit cells, north edge y = 10, so cell (row, column) has its centre
// at (column + 0.5, 9.5 - row) and the value row * 100 + column.
class PolygonClipGridTest : public ::testing::Test {
protected:
    // Runs once, before the first test, because the tests call GDAL directly as well as through
    // the clip code.
    static void SetUpTestSuite() { initialiseGridGdal(); }
    // The hooks are set through a free function and would outlive the fixture object, so a forced
    // publish failure from one test would otherwise reach the next.
    void TearDown() override { setPublishTestHooks({}); }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Writes the outlines as layer "areas" of a new file (p1.gpkg, p2.gpkg and so on) and loads
    // them back. An epsg of 0 leaves the set without a coordinate reference. Only the latest path
    // is remembered, so a test that loads several sets and compares an error text must use the set
    // loaded last.
    PolygonSet polygons(const QStringList& wkts, int epsg = 0)
    {
        const QString file = path(QStringLiteral("p%1.gpkg").arg(++polygonFiles));
        clipfixtures::writeGpkg(file, {Layer{"areas", wkts}}, epsg);
        polygonPath = file;
        return loadClipPolygons(file, {});
    }

    // Runs one grid against one polygon set with default hooks, as pair 0 of 1. When the set is
    // built inside the argument list, polygons() has already finished before this body reads
    // polygonPath.
    RasterClipOutput clip(const QString& input, const QString& output, const PolygonSet& set, QStringList* written = nullptr)
    {
        RasterClipSource source;
        source.inputPath = input;
        RasterClipPair pair;
        pair.polygonPath = polygonPath;
        pair.outputPath = output;
        QStringList local;
        return clipGridByPolygons(source, pair, set, {}, 0, 1, written ? written : &local);
    }

    // Returns the message of the failure, or an empty string when the clip succeeds. Other
    // exception types are not caught and fail the test through the framework.
    std::string clipError(const QString& input, const QString& output, const PolygonSet& set)
    {
        try {
            clip(input, output, set);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    // Hidden entries are included so that leftover staging or backup files with a leading dot show
    // up too. A folder that does not exist also gives an empty list, so a test for an empty folder
    // must check separately that the folder is there.
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Removed with all its contents when the fixture object goes, which happens after each test.
    QTemporaryDir dir;
    QString polygonPath;
    int polygonFiles = 0;
};

const QString kSquareWithHole = QStringLiteral(
    "POLYGON ((2.5 2.5, 6.5 2.5, 6.5 6.5, 2.5 6.5, 2.5 2.5), (3.8 3.8, 5.2 3.8, 5.2 5.2, 3.8 5.2, 3.8 3.8))");

// Pins the full result for one GeoTIFF: counts, listed files, position, values, no-data, reference
// and software tag. The folder "out" does not exist beforehand, so the clip has to create it.
TEST_F(PolygonClipGridTest, GeoTiffKeepsEdgeCellsDropsTheHoleAndCropsOnTheSourceLattice)
{
    GridFixture grid;
    grid.epsg = 28355;
    clipfixtures::writeGrid(path("survey.tif"), grid);
    const PolygonSet set = polygons({kSquareWithHole}, 28355);
    QStringList written;
    const RasterClipOutput result = clip(path("survey.tif"), path("out/clip.tif"), set, &written);

    EXPECT_EQ(result.status, QStringLiteral("written"));
    EXPECT_EQ(result.sourceColumns, 10);
    EXPECT_EQ(result.sourceRows, 10);
    EXPECT_EQ(result.columns, 5);
    EXPECT_EQ(result.rows, 5);
    // 25 cells in the window less the one in the hole. Centres lying on the outer edge must count
    // as inside; if they did not, only the inner 3 x 3 block could remain.
    EXPECT_EQ(result.insideCells, 24);
    EXPECT_EQ(result.outsideCells, 1);
    EXPECT_EQ(written, QStringList{path("out/clip.tif")});
    // Compares the whole folder, so any staging file or side file left behind fails here.
    EXPECT_EQ(entries(path("out")), QStringList{QStringLiteral("clip.tif")});

    const clipfixtures::ReadGrid out = clipfixtures::readGrid(path("out/clip.tif"));
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.driver, QByteArray("GTiff"));
    EXPECT_EQ(out.type, GDT_Float32);
    // The window starts at column 2 and row 3, so its left edge is x = 2 and its top edge is y =
    // 10 - 3 = 7. The origin stays on a source cell boundary and does not move to the polygon edge
    // at 2.5.
    EXPECT_EQ(out.transform, (std::array<double, 6>{2, 1, 0, 7, 0, -1}));
    ASSERT_TRUE(out.noData[0].has_value());
    EXPECT_TRUE(std::isnan(*out.noData[0]));
    for (int r = 0; r < 5; ++r) {
        // Output cell (r, c) comes from source cell (r + 3, c + 2); for example (0, 0) holds 3 *
        // 100 + 2 = 302. NaN is unequal to itself, so the hole needs its own check.
        for (int c = 0; c < 5; ++c) {
            if (r == 2 && c == 2)
                EXPECT_TRUE(std::isnan(out.at(1, r, c)));
            else
                EXPECT_EQ(out.at(1, r, c), (r + 3) * 100.0 + (c + 2)) << r << "," << c;
        }
    }
    // The references are compared as parsed objects, because the WKT text of one and the same
    // reference can differ after a round trip through a file.
    OGRSpatialReference expected;
    expected.importFromEPSG(28355);
    OGRSpatialReference actual;
    actual.importFromWkt(out.projection.constData());
    EXPECT_TRUE(actual.IsSame(&expected));
    EXPECT_EQ(QString::fromUtf8(out.software), geoTiffSoftwareTag());
    // Equality with geoTiffSoftwareTag() alone would also pass if both were empty, so the form is
    // checked as well: a name followed by four numbers separated by dots.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tessaron \\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(QString::fromUtf8(out.software))
                    .hasMatch())
        << out.software.constData();
}

// Checks the rule for the output type: a band type and no-data value that can mark dropped cells
// are kept, otherwise the output changes to a type that can hold NaN.
TEST_F(PolygonClipGridTest, OutputTypeAndNoDataFollowTheSourceBands)
{
    struct Case {
        const char* what;
        GDALDataType type;
        const char* driver;
        int bands;
        std::vector<std::optional<double>> noData;
        GDALDataType expectedType;
        double expectedNoData;  // NaN for NaN
    };
    const double nan = std::nan("");
    // Int16 has no NaN and the source names no marker, so the result becomes Float64. Float32 can
    // hold NaN and stays as it is. Three byte bands that agree on 0 keep Byte and 0, while bands
    // marked 0, 0 and 255 share no single value and go to Float64 with NaN.
    const Case cases[] = {
        {"integer without no-data", GDT_Int16, "GTiff", 1, {}, GDT_Float64, nan},
        {"float without no-data", GDT_Float32, "GTiff", 1, {}, GDT_Float32, nan},
        {"float with no-data", GDT_Float32, "GTiff", 1, {-9999.0}, GDT_Float32, -9999.0},
        {"bytes with one no-data", GDT_Byte, "GTiff", 3, {0.0, 0.0, 0.0}, GDT_Byte, 0.0},
        // Erdas Imagine keeps one no-data value per band.
        {"bytes with no-data 0, 0, 255", GDT_Byte, "HFA", 3, {0.0, 0.0, 255.0}, GDT_Float64, nan},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridFixture grid;
        grid.type = c.type;
        grid.bands = c.bands;
        grid.driver = c.driver;
        // The ordinary values run from 2 (band 1, cell (0, 0)) to 103 (band 3, cell (9, 9)). They
        // fit a byte and never equal 0, 255 or -9999, so a kept cell cannot be mistaken for
        // no-data.
        grid.noData = c.noData;
        // Cell (3, 3) holds the no-data value where there is one, and stays no-data in the output.
        grid.value = [&c](int band, int row, int column) {
            if (row == 3 && column == 3 && size_t(band - 1) < c.noData.size())
                return *c.noData[size_t(band - 1)];
            return double((row * 10 + column + band) % 200 + 1);
        };
        const QString suffix = QString::fromLatin1(c.driver) == QLatin1String("HFA") ? QStringLiteral("img")
                                                                                        : QStringLiteral("tif");
        const QString input = path(QStringLiteral("in%1.%2").arg(index).arg(suffix));
        // The increment sits in the second name so that input and output of one case share a
        // number and the next case gets fresh files.
        const QString output = path(QStringLiteral("out%1.%2").arg(index++).arg(suffix));
        clipfixtures::writeGrid(input, grid);
        const RasterClipOutput result = clip(input, output, polygons({kSquareWithHole}));
        // Stays 24 with three bands and with a no-data cell inside the square: cells are counted
        // once by position, not per band or by their content.
        EXPECT_EQ(result.insideCells, 24);
        const clipfixtures::ReadGrid out = clipfixtures::readGrid(output);
        ASSERT_EQ(out.bands, c.bands);
        EXPECT_EQ(out.type, c.expectedType);
        for (int b = 1; b <= c.bands; ++b) {
            ASSERT_TRUE(out.noData[size_t(b - 1)].has_value());
            const double noData = *out.noData[size_t(b - 1)];
            if (std::isnan(c.expectedNoData))
                EXPECT_TRUE(std::isnan(noData));
            else
                EXPECT_EQ(noData, c.expectedNoData);
            auto isNoData = [&](double v) { return std::isnan(noData) ? std::isnan(v) : v == noData; };
            EXPECT_TRUE(isNoData(out.at(b, 2, 2))) << "hole";
            // Source cell (3, 3) moves to output cell (0, 1). It must be no-data exactly when the
            // source band had a no-data value; in the cases without one it keeps its ordinary
            // number.
            EXPECT_EQ(isNoData(out.at(b, 0, 1)), size_t(b - 1) < c.noData.size()) << "source no-data cell";
            // Source cell (4, 3) moves to (1, 1); in band 1 it holds 43 + 1 + 1 = 45, also after a
            // change of type.
            EXPECT_EQ(out.at(b, 1, 1), grid.value(b, 4, 3));
        }
    }
}

// The two kinds of skip differ in what they leave on disk: without overlap not even the output
// folder is made, while a window without any inside centre is found later, when the folder already
// exists.
TEST_F(PolygonClipGridTest, SkippedPairsMakeNoOutput)
{
    clipfixtures::writeGrid(path("survey.tif"), GridFixture{});
    const RasterClipOutput away =
        clip(path("survey.tif"), path("far/clip.tif"), polygons({QStringLiteral("POLYGON ((50 50, 60 50, 60 60, 50 50))")}));
    EXPECT_EQ(away.status, QStringLiteral("skipped: no overlap"));
    EXPECT_EQ(away.columns, 0);
    EXPECT_EQ(away.rows, 0);
    EXPECT_FALSE(QFileInfo::exists(path("far")));

    // The strip from x = 3.6 to 3.9 falls between the centres 3.5 and 4.5. It still touches column
    // 3 over all ten rows, so the window has 10 cells and all of them are outside.
    const RasterClipOutput sliver = clip(path("survey.tif"), path("near/clip.tif"),
                                         polygons({QStringLiteral("POLYGON ((3.6 0, 3.9 0, 3.9 10, 3.6 10, 3.6 0))")}));
    EXPECT_EQ(sliver.status, QStringLiteral("skipped: no cell centres inside polygons"));
    EXPECT_EQ(sliver.insideCells, 0);
    EXPECT_EQ(sliver.outsideCells, 10);
    EXPECT_TRUE(QFileInfo(path("near")).isDir());
    EXPECT_TRUE(entries(path("near")).isEmpty());
}

// Covers the smallest possible result and a polygon that reaches far beyond the grid, where the
// window must be cut to the cells that exist.
TEST_F(PolygonClipGridTest, SingleKeptCellAndPolygonsPastTheGridEdge)
{
    clipfixtures::writeGrid(path("survey.tif"), GridFixture{});
    const RasterClipOutput one = clip(path("survey.tif"), path("one.tif"),
                                      polygons({QStringLiteral("POLYGON ((4.4 4.4, 4.6 4.4, 4.6 4.6, 4.4 4.6, 4.4 4.4))")}));
    EXPECT_EQ(one.columns, 1);
    EXPECT_EQ(one.rows, 1);
    const clipfixtures::ReadGrid cell = clipfixtures::readGrid(path("one.tif"));
    // The kept centre (4.5, 4.5) belongs to column 4 and row 5, so the left edge is 4, the top
    // edge is 10 - 5 = 5 and the value is 504.
    EXPECT_EQ(cell.transform, (std::array<double, 6>{4, 1, 0, 5, 0, -1}));
    EXPECT_EQ(cell.at(1, 0, 0), 504.0);

    const RasterClipOutput wide = clip(path("survey.tif"), path("wide.tif"),
                                       polygons({QStringLiteral("POLYGON ((-50 -50, 8 -50, 8 50, -50 50, -50 -50))")}));
    // The east edge x = 8 is the boundary between columns 7 and 8, so columns 0 to 7 remain: 8 x
    // 10 = 80 cells. Column 8 must not enter the window, as its cells would be counted as outside.
    EXPECT_EQ(wide.insideCells, 80);
    EXPECT_EQ(wide.outsideCells, 0);
    EXPECT_EQ(wide.columns, 8);
    EXPECT_EQ(wide.rows, 10);
}

// An ER Mapper grid is a header plus a data file named like the header without ".ers". Both must
// be reported as written, or a caller would miss half of the output.
TEST_F(PolygonClipGridTest, ErMapperOutputCarriesItsDataFileAndReference)
{
    GridFixture grid;
    grid.driver = "ERS";
    grid.epsg = 32755;
    grid.noData = {-99999.0};
    clipfixtures::writeGrid(path("survey.ers"), grid);
    QStringList written;
    clip(path("survey.ers"), path("out/Block_7_survey.ers"), polygons({kSquareWithHole}, 32755), &written);
    EXPECT_TRUE(written.contains(path("out/Block_7_survey.ers")));
    EXPECT_TRUE(written.contains(path("out/Block_7_survey")));
    const clipfixtures::ReadGrid out = clipfixtures::readGrid(path("out/Block_7_survey.ers"));
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.driver, QByteArray("ERS"));
    EXPECT_EQ(out.columns, 5);
    EXPECT_EQ(out.transform, (std::array<double, 6>{2, 1, 0, 7, 0, -1}));
    EXPECT_EQ(out.at(1, 0, 0), 302.0);
    EXPECT_EQ(out.at(1, 2, 2), -99999.0);
    OGRSpatialReference expected;
    expected.importFromEPSG(32755);
    OGRSpatialReference actual;
    actual.importFromWkt(out.projection.constData());
    EXPECT_TRUE(actual.IsSame(&expected)) << out.projection.constData();
}

TEST_F(PolygonClipGridTest, CopyOnlyFormatIsWrittenThroughACopyWithProgress)
{
    // ASCII grids can only be copied; made from a GeoTIFF because their driver cannot create.
    clipfixtures::writeGrid(path("survey.tif"), GridFixture{});
    // The copy is closed before its source so that GDAL flushes it to disk while the source is
    // still open.
    GDALDatasetH tiff = GDALOpen(path("survey.tif").toUtf8().constData(), GA_ReadOnly);
    GDALClose(GDALCreateCopy(GDALGetDriverByName("AAIGrid"), path("survey.asc").toUtf8().constData(), tiff, FALSE,
                             nullptr, nullptr, nullptr));
    GDALClose(tiff);
    RasterClipSource source;
    source.inputPath = path("survey.asc");
    RasterClipPair pair;
    // No file of this name is created here; the outlines reach the clip through the loaded set.
    pair.polygonPath = path("p.gpkg");
    pair.outputPath = path("out/clip.asc");
    const PolygonSet set = polygons({kSquareWithHole});
    QList<double> fractions;
    RasterRunHooks hooks;
    hooks.progress = [&](int, int, double fraction) { fractions << fraction; };
    QStringList written;
    clipGridByPolygons(source, pair, set, hooks, 0, 1, &written);
    EXPECT_TRUE(written.contains(path("out/clip.asc")));
    const clipfixtures::ReadGrid out = clipfixtures::readGrid(path("out/clip.asc"));
    EXPECT_EQ(out.driver, QByteArray("AAIGrid"));
    EXPECT_EQ(out.columns, 5);
    EXPECT_EQ(out.at(1, 0, 0), 302.0);
    ASSERT_FALSE(fractions.isEmpty());
    // Progress must end at exactly 1 and never run backwards, even though the work passes through
    // more than one stage.
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // Cancelling while the copy runs stops it with the copy's failure.
    hooks.cancelRequested = [&] { return fractions.size() > 2 && fractions.last() >= 0.8; };
    // Without this the final 1.0 of the first run would satisfy the cancel condition at once, and
    // the clip would stop before the copy.
    fractions.clear();
    const QStringList before = entries(path("out"));
    const QByteArray earlier = clipfixtures::fileBytes(path("out/clip.asc"));
    try {
        clipGridByPolygons(source, pair, set, hooks, 0, 1, &written);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the reason after the prefix is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Saving clipped grid: ", 0), 0u) << e.what();
    }
    // The second run aimed at the output of the first. Its cancellation must leave that output
    // byte for byte and add no other file.
    EXPECT_EQ(entries(path("out")), before);
    EXPECT_EQ(clipfixtures::fileBytes(path("out/clip.asc")), earlier);
}

// A plain open of a netCDF file with several variables gives a dataset without bands, because the
// variables appear as subdatasets. The clip has to ask for them as bands, and so does the reader
// of the result.
TEST_F(PolygonClipGridTest, MultiVariableNetCdfIsReadWithVariablesAsBands)
{
    GridFixture grid;
    grid.driver = "netCDF";
    grid.bands = 2;
    clipfixtures::writeGrid(path("survey.nc"), grid);
    {
        GDALDatasetH plain = GDALOpenEx(path("survey.nc").toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr);
        ASSERT_NE(plain, nullptr);
        ASSERT_EQ(GDALGetRasterCount(plain), 0) << "the fixture must hold several variables";
        GDALClose(plain);
    }
    const RasterClipOutput result = clip(path("survey.nc"), path("clip.nc"), polygons({kSquareWithHole}));
    EXPECT_EQ(result.status, QStringLiteral("written"));
    const char* const variables[] = {"VARIABLES_AS_BANDS=YES", nullptr};
    const clipfixtures::ReadGrid out = clipfixtures::readGrid(path("clip.nc"), variables);
    ASSERT_EQ(out.bands, 2);
    EXPECT_EQ(out.columns, 5);
    EXPECT_EQ(out.at(2, 0, 0), 302.0);
}

// Uses the Geosoft reader and writer directly, and an upper-case extension must lead to them as
// well.
TEST_F(PolygonClipGridTest, UpperCaseGeosoftGridIsClippedNatively)
{
    GeosoftRaster raster;
    raster.columns = 10;
    raster.rows = 10;
    // The origin is the centre of the south-west cell while the values start with the northern
    // row.
    raster.originX = 0.5;
    raster.originY = 0.5;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            raster.values.append(float(r * 100 + c));
    QString error;
    ASSERT_TRUE(writeGeosoftGrid(path("survey.GRD"), raster, &error)) << error.toStdString();
    const RasterClipOutput result = clip(path("survey.GRD"), path("clip.GRD"), polygons({kSquareWithHole}));
    EXPECT_EQ(result.status, QStringLiteral("written"));
    GeosoftRaster out;
    ASSERT_TRUE(readGeosoftGrid(path("clip.GRD"), &out, &error)) << error.toStdString();
    EXPECT_EQ(out.columns, 5);
    EXPECT_EQ(out.rows, 5);
    EXPECT_DOUBLE_EQ(out.originX, 2.5);
    // Rows 3 to 7 are kept, and the centre of row 7 lies at y = 9.5 - 7 = 2.5. The first value,
    // 302, belongs to the north-west cell instead.
    EXPECT_DOUBLE_EQ(out.originY, 2.5);
    EXPECT_EQ(out.values[0], 302.0f);
    EXPECT_EQ(out.values[2 * 5 + 2], kGeosoftDummy);
}

// The source must have been read completely before it is replaced, and no helper file with ".clip"
// in its name may remain beside it.
TEST_F(PolygonClipGridTest, OutputOverItsOwnSourceReplacesItThroughTheBackup)
{
    clipfixtures::writeGrid(path("survey.tif"), GridFixture{});
    clip(path("survey.tif"), path("survey.tif"), polygons({kSquareWithHole}));
    const clipfixtures::ReadGrid out = clipfixtures::readGrid(path("survey.tif"));
    EXPECT_EQ(out.columns, 5);
    EXPECT_EQ(out.at(1, 0, 0), 302.0);
    EXPECT_EQ(entries(dir.path()).filter(QStringLiteral(".clip")).size(), 0);
}

TEST_F(PolygonClipGridTest, FailedPublishKeepsTheEarlierOutputAndCleansUp)
{
    clipfixtures::writeGrid(path("survey.tif"), GridFixture{});
    ASSERT_TRUE(QDir().mkpath(path("out")));
    clipfixtures::writeBytes(path("out/clip.tif"), "earlier output");
    clipfixtures::writeBytes(path("out/clip.tif.aux.xml"), "earlier aux");
    // Answers true for each move whose starting path contains "publish", which makes that move
    // fail; other moves, such as those putting a backup back, go through.
    setPublishTestHooks({{}, [](const QString& from, const QString&) { return from.contains(QStringLiteral("publish")); }});
    const std::string error = clipError(path("survey.tif"), path("out/clip.tif"), polygons({kSquareWithHole}));
    EXPECT_EQ(error, QStringLiteral("Cannot publish %1.").arg(path("out/clip.tif")).toStdString());
    // The earlier output and its side file are restored as a pair, and the exact listing shows
    // that no staged file or backup is left.
    EXPECT_EQ(entries(path("out")), (QStringList{QStringLiteral("clip.tif"), QStringLiteral("clip.tif.aux.xml")}));
    EXPECT_EQ(clipfixtures::fileBytes(path("out/clip.tif")), QByteArray("earlier output"));
    EXPECT_EQ(clipfixtures::fileBytes(path("out/clip.tif.aux.xml")), QByteArray("earlier aux"));
}

// Two known references that differ are refused before the output folder is made. If the grid or
// the polygons carry none, there is nothing to compare and the clip goes ahead.
TEST_F(PolygonClipGridTest, DifferentReferencesFailBeforeAnyOutputAndAMissingOnePasses)
{
    GridFixture grid;
    grid.epsg = 4326;
    clipfixtures::writeGrid(path("geographic.tif"), grid);
    const PolygonSet projected = polygons({kSquareWithHole}, 28355);
    EXPECT_EQ(clipError(path("geographic.tif"), path("out/a.tif"), projected),
              QStringLiteral("Polygon file %1 and grid %2 use different coordinate references.")
                  .arg(polygonPath, path("geographic.tif"))
                  .toStdString());
    EXPECT_FALSE(QFileInfo::exists(path("out")));

    clipfixtures::writeGrid(path("plain.tif"), GridFixture{});
    EXPECT_EQ(clip(path("plain.tif"), path("out/b.tif"), projected).status, QStringLiteral("written"));
    grid.epsg = 28355;
    clipfixtures::writeGrid(path("same.tif"), grid);
    EXPECT_EQ(clip(path("same.tif"), path("out/c.tif"), projected).status, QStringLiteral("written"));
    const PolygonSet unreferenced = polygons({kSquareWithHole});
    EXPECT_TRUE(unreferenced.crsWkt.isEmpty()) << unreferenced.crsWkt.constData();
    EXPECT_EQ(clip(path("same.tif"), path("out/d.tif"), unreferenced).status, QStringLiteral("written"));
}

TEST_F(PolygonClipGridTest, OnlyLocalRegularGridFilesOfGridDriversOpen)
{
    clipfixtures::writeGrid(path("survey.tif"), GridFixture{});
    const PolygonSet set = polygons({kSquareWithHole});
    // Opening a pipe for reading blocks until a writer appears, so the clip has to reject it
    // before opening; otherwise this test would hang.
    ASSERT_EQ(mkfifo(path("pipe.tif").toUtf8().constData(), 0600), 0);
    GDALDatasetH source = GDALOpen(path("survey.tif").toUtf8().constData(), GA_ReadOnly);
    GDALClose(GDALCreateCopy(GDALGetDriverByName("VRT"), path("indirect.vrt").toUtf8().constData(), source, FALSE,
                             nullptr, nullptr, nullptr));
    GDALClose(source);
    // In order: a path into GDAL's network file system, a pipe, a virtual dataset that points to
    // another file, and a file that does not exist. The message must quote the input as given; the
    // reason after the colon varies and is not compared.
    const QString inputs[] = {QStringLiteral("/vsicurl/http://127.0.0.1:9/survey.tif"), path("pipe.tif"),
                              path("indirect.vrt"), path("missing.tif")};
    for (const QString& input : inputs) {
        const std::string error = clipError(input, path("out/x.tif"), set);
        EXPECT_EQ(error.rfind(QStringLiteral("Cannot open grid %1: ").arg(input).toStdString(), 0), 0u)
            << input.toStdString() << " -> " << error;
    }
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

}  // namespace
