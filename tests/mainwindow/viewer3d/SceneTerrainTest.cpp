/*
 * Tests the terrain under the 3D scene, which is sampled from a DEM when one can be used and
 * otherwise interpolated from station elevations. Small GeoTIFFs are written to a temporary folder
 * with heights given by a formula, so that a sampled vertex can be traced back to its raster row
 * and column. The direct sampling tests cover gaps and the vertex budget, while the scene tests
 * cover the padded extent, the fallback with its warnings and the clamped basemap opacity.
 */
#include "SceneFixtures.h"

#include "common/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <vector>

using namespace mainwindow;
using scene3dtest::makeLine;
using scene3dtest::makeRequest;

namespace {

// A north-up Float32 GeoTIFF whose pixel (column, row) holds value(column, row).
template <typename Fn>
QString writeDem(const QString& path, int width, int height, double west, double north, double pixel, Fn value,
                 std::optional<double> noData = std::nullopt, bool maskRightHalf = false)
{
    // Drivers have to be registered before the lookup by name; repeating the call for each raster
    // does no harm.
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), width, height, 1, GDT_Float32, nullptr);
    // The origin is the outer corner of the north-west pixel and the row step is negative, so row
    // 0 is the northernmost and y grows southwards.
    double gt[6] = {west, pixel, 0.0, north, 0.0, -pixel};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (noData)
        GDALSetRasterNoDataValue(band, *noData);
    // Sizes are widened before multiplying, so the product is not computed in int.
    std::vector<float> data(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data[size_t(y) * width + x] = float(value(x, y));
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, data.data(), width, height, GDT_Float32, 0, 0),
              CE_None);
    if (maskRightHalf) {
        // A per-dataset mask marks pixels as valid (255) or not (0) without touching their values,
        // so the right half still holds ordinary heights that only the mask rules out.
        GDALCreateMaskBand(band, GMF_PER_DATASET);
        GDALRasterBandH mask = GDALGetMaskBand(band);
        std::vector<uchar> bytes(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes[size_t(y) * width + x] = x < width / 2 ? 255 : 0;
        EXPECT_EQ(GDALRasterIO(mask, GF_Write, 0, 0, width, height, bytes.data(), width, height, GDT_Byte, 0, 0), CE_None);
    }
    // Closing flushes the raster to disk. The tests open the file again by its path, so this has
    // to come before the return.
    GDALClose(ds);
    return path;
}

// Two lines spanning 1000..2000 east, 5000..5400 north: padded to 850..2150 by 4850..5550.
SectionViewer3DSceneRequest surveyRequest()
{
    // 51 stations at 20 units reach 1000 units east of the start. The differing elevations, 100
    // and 140, let a test tell which line a terrain height came from.
    return makeRequest({makeLine(QStringLiteral("A"), 51, 3, 1000.0, 5000.0, 100.0, 20.0),
                        makeLine(QStringLiteral("B"), 51, 3, 1000.0, 5400.0, 140.0, 20.0)});
}

// Looks for the text inside each message, whereas contains() on the message list would need a
// whole message to match.
bool hasMessageContaining(const testsupport::MessageCapture& log, const QString& text)
{
    for (const QString& m : log.messages())
        if (m.contains(text))
            return true;
    return false;
}

}  // namespace

TEST(SceneTerrain3D, DemHeightsWithNoDataAndMaskAsNulls)
{
    QTemporaryDir dir;
    // 1 unit pixels over the padded extent; the west third is no-data, the east half masked.
    const double nd = -9999.0;
    // The raster covers 800..2200 east and 4800..5600 north, more than the sampled extent on every
    // side. Columns below 400 are no-data, which ends at 1200 east, and the height depends on the
    // row alone.
    const QString nodataPath = writeDem(dir.filePath(QStringLiteral("nodata.tif")), 1400, 800, 800.0, 5600.0, 1.0,
                                        [&](int x, int y) { return x < 400 ? nd : 300.0 + y * 0.01; }, nd);
    // Both counts are passed in as a starting size and come back as the size of the grid that was
    // really sampled, so the indices below must use the returned values.
    int columns = 48, rows = 48;
    QJsonArray heights;
    ASSERT_TRUE(sampleDemTerrain(nodataPath, 850.0, 2150.0, 4850.0, 5550.0, columns, rows, heights));
    // 1301 x 701 native vertices are reduced to the budget.
    EXPECT_LE(columns * rows, 262144);
    ASSERT_EQ(heights.size(), columns * rows);
    // Heights run row by row from the north, west to east within a row: index 0 is the north-west
    // corner and columns - 1 the north-east one.
    EXPECT_TRUE(heights.at(0).isNull());                 // north-west: no-data
    // The north edge at 5550 is 50 pixels below the raster's top at 5600, so 300 + 50 * 0.01 =
    // 300.5. The south edge at 4850 is row 750, hence 307.5 below.
    EXPECT_NEAR(heights.at(columns - 1).toDouble(), 300.5, 0.02);  // north-east: row 50 of the raster
    EXPECT_NEAR(heights.at((rows - 1) * columns + columns - 1).toDouble(), 307.5, 0.02);

    const QString maskPath = writeDem(dir.filePath(QStringLiteral("mask.tif")), 1400, 800, 800.0, 5600.0, 1.0,
                                      [](int, int) { return 50.0; }, std::nullopt, true);
    QJsonArray masked;
    // The counts are set back to 48 within the call, because the previous sampling overwrote them.
    // The mask cuts in at column 700, which is 1500 east.
    ASSERT_TRUE(sampleDemTerrain(maskPath, 850.0, 2150.0, 4850.0, 5550.0, columns = 48, rows = 48, masked));
    EXPECT_DOUBLE_EQ(masked.at(0).toDouble(), 50.0);  // west: valid
    EXPECT_TRUE(masked.at(columns - 1).isNull());     // east: masked

    // The scene takes them with the DEM's name.
    SectionViewer3DSceneRequest request = surveyRequest();
    // The path is padded with spaces to show that it is trimmed before use; the scene then reports
    // the bare file name.
    request.demPath = QStringLiteral("  %1 ").arg(maskPath);
    // Above the range on purpose: the scene has to hold it at 1.0.
    request.basemapOpacity = 3.0;
    ui::SectionViewer3DService::Scene scene;
    buildSectionViewer3DTerrain(request, scene);
    EXPECT_EQ(scene.demName, QStringLiteral("mask.tif"));
    // Padded by 15 % of the span, at least 100 units.
    EXPECT_DOUBLE_EQ(scene.topoMinEast, 850.0);
    EXPECT_DOUBLE_EQ(scene.topoMaxEast, 2150.0);
    EXPECT_DOUBLE_EQ(scene.topoMinNorth, 4900.0);
    EXPECT_DOUBLE_EQ(scene.topoMaxNorth, 5500.0);
    QJsonArray expected;
    // The expected grid is sampled again from the same starting size over the scene's own extent,
    // which is narrower to the north and south than the one sampled above.
    columns = rows = 48;
    ASSERT_TRUE(sampleDemTerrain(maskPath, 850.0, 2150.0, 4900.0, 5500.0, columns, rows, expected));
    EXPECT_EQ(scene.topoWidth, columns);
    EXPECT_EQ(scene.topoHeight, rows);
    EXPECT_TRUE(scene.topoRls == expected);
    EXPECT_DOUBLE_EQ(scene.basemapOpacity, 1.0);
}

TEST(SceneTerrain3D, AFineDemIsReducedToTheVertexBudgetAndSaysSo)
{
    QTemporaryDir dir;
    // 1999 pixels over 1300 units: 2000 vertices a side at the DEM's own spacing. The raster only
    // needs to cover a corner for usable triangles.
    const double pixel = 1300.0 / 1999.0;
    // The raster covers only about 130 units in the north-west corner of the 1300 unit square; the
    // vertices outside it have no height.
    const QString path = writeDem(dir.filePath(QStringLiteral("fine.tif")), 200, 200, 850.0, 5550.0, pixel,
                                  [](int, int) { return 10.0; });
    testsupport::MessageCapture log;
    int columns = 48, rows = 48;
    QJsonArray heights;
    ASSERT_TRUE(sampleDemTerrain(path, 850.0, 2150.0, 4250.0, 5550.0, columns, rows, heights));
    // 512 x 512 is 262144, the whole budget. Spread over 1300 units, 511 intervals give the
    // spacing of 2.54403 in the message.
    EXPECT_EQ(columns, 512);
    EXPECT_EQ(rows, 512);
    EXPECT_EQ(heights.size(), 512 * 512);
    EXPECT_TRUE(log.messages().contains(
        path + QStringLiteral(" : 3D DEM mesh reduced to 512 x 512 vertices to stay within the terrain budget; "
                              "spacing 2.54403 x 2.54403 project units.")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(SceneTerrain3D, StationTerrainWhenTheDemGivesNothing)
{
    QTemporaryDir dir;
    // A valid raster that lies far away from the survey: it opens, but no vertex of the extent
    // falls on it.
    const QString far = writeDem(dir.filePath(QStringLiteral("far.tif")), 50, 50, 90000.0, 90000.0, 1.0,
                                 [](int, int) { return 1.0; });
    QFile vrt(dir.filePath(QStringLiteral("dem.vrt")));
    ASSERT_TRUE(vrt.open(QIODevice::WriteOnly));
    vrt.write("<VRTDataset rasterXSize=\"1\" rasterYSize=\"1\"></VRTDataset>");
    vrt.close();
    // A folder with a raster's suffix exists on disk, so checking for existence alone would let it
    // through.
    QDir(dir.path()).mkdir(QStringLiteral("folder.tif"));

    struct Case {
        QString dem;
        QString warning;  // empty: silent
    };
    // No DEM, a blank path and a missing file fall back silently. A DEM that is there but cannot
    // be used, or a path that is not a plain local file, has to give a reason.
    const QList<Case> cases{
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {dir.filePath(QStringLiteral("missing.tif")), QString()},
        {far, QStringLiteral("DEM has no usable terrain triangles in the project extent")},
        {dir.filePath(QStringLiteral("dem.vrt")), QStringLiteral("DEM could not be opened")},
        {dir.filePath(QStringLiteral("folder.tif")), QStringLiteral("DEM refused")},
        {QStringLiteral("/vsizip/") + dir.filePath(QStringLiteral("dem.zip/dem.tif")), QStringLiteral("DEM refused")},
        {QStringLiteral("/vsicurl/https://example.com/dem.tif"), QStringLiteral("DEM refused")},
        {QStringLiteral("https://example.com/dem.tif"), QStringLiteral("DEM refused")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dem.toStdString());
        SectionViewer3DSceneRequest request = surveyRequest();
        request.demPath = c.dem;
        ui::SectionViewer3DService::Scene scene;
        // Created anew for each case, so a warning from one case cannot satisfy or upset the check
        // of the next.
        testsupport::MessageCapture log;
        buildSectionViewer3DTerrain(request, scene);
        // The fallback grid has a fixed 48 x 48 vertices, and it is built for every case, whatever
        // went wrong with the DEM.
        EXPECT_EQ(scene.topoWidth, 48);
        EXPECT_EQ(scene.topoHeight, 48);
        EXPECT_EQ(scene.topoRls.size(), 48 * 48);
        EXPECT_TRUE(scene.demName.isEmpty());
        // The window says what the log says: the scene is without the DEM, and why.
        EXPECT_EQ(scene.demRefusal.isEmpty(), c.warning.isEmpty()) << scene.demRefusal.toStdString();
        EXPECT_TRUE(scene.demRefusal.contains(c.warning)) << scene.demRefusal.toStdString();
        if (c.warning.isEmpty())
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(hasMessageContaining(log, c.warning)) << log.messages().join(QLatin1Char('\n')).toStdString();
    }
}

TEST(SceneTerrain3D, StationHeightsAreInverseDistanceWeighted)
{
    SectionViewer3DSceneRequest request = surveyRequest();
    request.basemapOpacity = -0.5;
    // One station without elevation takes its first layer's top instead.
    request.dataset.lines[0].stations[3].rl = std::nan("");
    request.dataset.lines[0].stations[3].layers[0].top = 100.0;
    ui::SectionViewer3DService::Scene scene;
    buildSectionViewer3DTerrain(request, scene);
    ASSERT_EQ(scene.topoRls.size(), 48 * 48);
    // Near line A (rl 100) in the south and line B (rl 140) in the north.
    const double northEdge = scene.topoRls.at(24).toDouble();
    const double southEdge = scene.topoRls.at(47 * 48 + 24).toDouble();
    EXPECT_GT(northEdge, 120.0);
    EXPECT_LT(southEdge, 120.0);
    for (const QJsonValue& v : scene.topoRls) {
        // A weighted mean with positive weights cannot leave the range of its inputs; the small
        // margin is for rounding.
        ASSERT_GE(v.toDouble(), 100.0 - 1e-9);
        ASSERT_LE(v.toDouble(), 140.0 + 1e-9);
    }
    EXPECT_DOUBLE_EQ(scene.basemapOpacity, 0.0);
}

TEST(SceneTerrain3D, StationsAtOnePointGiveNoTerrain)
{
    // A spacing of 0 puts all five stations at (10, 20), so there is no span to lay a grid over.
    SectionViewer3DSceneRequest request = makeRequest({makeLine(QStringLiteral("A"), 5, 2, 10.0, 20.0, 5.0, 0.0)});
    request.basemapOpacity = 0.3;
    ui::SectionViewer3DService::Scene scene;
    buildSectionViewer3DTerrain(request, scene);
    EXPECT_EQ(scene.topoWidth, 0);
    EXPECT_TRUE(scene.topoRls.isEmpty());
    // The requested 0.3 is not taken over, since the build leaves the scene alone when it has no
    // terrain to give.
    EXPECT_DOUBLE_EQ(scene.basemapOpacity, 1.0);  // left as it was
}
