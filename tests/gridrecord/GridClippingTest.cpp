// Percentile and polygon clipping of grid files, through GDAL and the Geosoft fallback.
#include "gridrecord/GridClipping.h"
#include "ui/common/ColourRangeMath.h"

#include "grid/GeosoftGrid.h"
#include "grid/PublishStagedOutputs.h"
#include "gridrecord/DisplayedGridClip.h"
#include "gridrecord/GridUtilities.h"

#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <functional>
#include <string>

namespace {

using gridtest::BandSpec;
using gridtest::writeRaster;
using gridtest::writeFile;
using gridtest::writeSingle;

// Clips small grids written into a temporary folder and compares the results cell by cell,
// covering percentile clips, polygon clips, null-inside and the separate path for Geosoft grids. A
// typical test writes a source, calls a clip function with an output path and an error string, and
// opens the output again through GDAL to check size, driver, geotransform, null value and cells.
// The sources hold running numbers, so a cell's value tells where it came from. Further tests
// compare the fast row and threshold code with the general functions, and cover output names and
// whole runs over several grids.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ReadBack {
    int width = 0;
    int height = 0;
    int bands = 0;
    QByteArray driver;
    std::array<double, 6> gt{};
    std::vector<std::vector<float>> values;
    std::vector<double> noData;
};

// A file that cannot be opened gives zero bands and no value lists. A band that cannot be read
// keeps its place with an empty list, so values and noData stay in step with the band order.
ReadBack readBack(const QString& path)
{
    ReadBack r;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return r;
    r.width = GDALGetRasterXSize(ds);
    r.height = GDALGetRasterYSize(ds);
    r.bands = GDALGetRasterCount(ds);
    r.driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
    GDALGetGeoTransform(ds, r.gt.data());
    // GDAL counts bands from 1 while the vectors count from 0, so band k lands at index k - 1.
    for (int k = 1; k <= r.bands; ++k) {
        std::vector<float> v(size_t(r.width) * r.height);
        if (GDALRasterIO(GDALGetRasterBand(ds, k), GF_Read, 0, 0, r.width, r.height, v.data(), r.width, r.height,
                         GDT_Float32, 0, 0)
            != CE_None)
            v.clear();
        r.values.push_back(std::move(v));
        r.noData.push_back(GDALGetRasterNoDataValue(GDALGetRasterBand(ds, k), nullptr));
    }
    GDALClose(ds);
    return r;
}

// Smallest and largest value not equal to the declared no-data.
std::pair<float, float> validExtremes(const ReadBack& r, int band = 0)
{
    // Starting from the infinities lets the first valid cell set both ends. A band with no valid
    // cell returns them unchanged, with the low end above the high one.
    float lo = INFINITY, hi = -INFINITY;
    // The declared null is a double and the cells are floats, so it is narrowed before comparing;
    // -1.0e32 has no exact float and would otherwise match no cell.
    for (float v : r.values[size_t(band)])
        if (v != float(r.noData[size_t(band)])) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    return {lo, hi};
}

// Both ends are included, so the list has last + 1 values and each value equals its index.
QList<float> values0to(int last)
{
    QList<float> v;
    for (int i = 0; i <= last; ++i)
        v << float(i);
    return v;
}

// North-up cells of 10 units with the top left corner at (1000, 5000). The centre of column c and
// row r is (1005 + 10c, 4995 - 10r), which the polygon tests rely on.
const std::array<double, 6> kGt{1000.0, 10.0, 0.0, 5000.0, 0.0, -10.0};

}  // namespace

// Each test gets its own temporary folder, removed with the fixture, so file names may repeat
// between tests and a count of the folder's entries sees that test's files only.
class GridClipping : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST(GridClipNames, TokensAndOutputNames)
{
    const struct {
        double percent;
        const char* token;
    } tokens[] = {{99, "99"}, {99.5, "99_5"}, {10, "10"}, {0.001, "0_001"}, {99.999, "99_999"}};
    // The token goes into a file name, so the decimal point turns into an underscore and whole
    // percentages carry no decimals.
    for (const auto& t : tokens)
        EXPECT_EQ(grid::percentToken(t.percent), QLatin1String(t.token)) << t.percent;
    EXPECT_EQ(grid::clipOutputFileName(QStringLiteral("/d/mag.grd"), 99), QStringLiteral("mag_clip99.grd"));
    // Only the last extension is split off; the earlier dot stays in the stem.
    EXPECT_EQ(grid::clipOutputFileName(QStringLiteral("/d/lines.east.tif"), 99.5),
              QStringLiteral("lines.east_clip99_5.tif"));
    EXPECT_EQ(grid::clipOutputFileName(QStringLiteral("/d/plain"), 90), QStringLiteral("plain_clip90"));
}

TEST_F(GridClipping, PercentileKeepsTheCentralRanksAndBlanksEveryBand)
{
    // 1,001 distinct values at 99 %: ranks 5 and 995 are the thresholds and stay.
    const QString src = path(QStringLiteral("ramp.tif"));
    // A constant second band has no percentile range of its own, so cells blanked in it can only
    // come from the first band's thresholds.
    QList<float> second(1001, 7.0f);
    ASSERT_TRUE(writeRaster(src, 1001, 1, {BandSpec{values0to(1000)}, BandSpec{second}}, kGt));
    const QString out = path(QStringLiteral("ramp_clip99.tif"));
    QString error;
    ASSERT_TRUE(grid::clipGridToCentralPercentile(src, out, 99.0, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const ReadBack r = readBack(out);
    ASSERT_EQ(r.bands, 2);
    EXPECT_EQ(r.width, 1001);
    EXPECT_EQ(r.driver, "GTiff");
    EXPECT_FLOAT_EQ(r.noData[0], -1.0e32f);
    // 99 % leaves 0.5 % at each end: 1000 * 0.005 = 5 and 1000 - 5 = 995. Values equal their ranks
    // here, so the extremes read back are the thresholds themselves.
    EXPECT_EQ(validExtremes(r), std::make_pair(5.0f, 995.0f));
    // Band 2 is blanked where band 1 is out of range, whatever its own value.
    EXPECT_EQ(r.values[1][4], -1.0e32f);
    EXPECT_EQ(r.values[1][5], 7.0f);
    EXPECT_EQ(r.values[1][996], -1.0e32f);
    EXPECT_EQ(r.gt, kGt);
}

// The clip finds its thresholds without a copy of every value; the cells it keeps must be exactly
// those within the range the general percentile function gives for the same values: spread and
// clustered values (many in one narrow band of magnitudes), signs and zeros of both signs, ties,
// and a no-data value among them.
TEST_F(GridClipping, PercentileThresholdsMatchTheGeneralRangeFunction)
{
    // The fixed seed makes a run repeatable, so a cell reported as wrong can be looked at again.
    std::mt19937_64 engine(0x2545F4914F6CDD1DULL);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto random = [&] { return unit(engine); };
    const struct {
        const char* name;
        std::function<float(int)> value;
    } sets[] = {
        {"spread", [&](int) { return float((random() - 0.5) * 1e6); }},
        {"clustered", [&](int i) { return i % 50 == 0 ? float(random() * -1e5) : float(1.0 + random() * 1e-3); }},
        {"signs and zeros", [&](int i) { return i % 7 == 0 ? (i % 2 ? -0.0f : 0.0f) : float(int(random() * 41) - 20); }},
        {"with no-data", [&](int i) { return i % 9 == 0 ? -1.0e32f : float(std::exp(random() * 20.0)); }},
    };
    const int columns = 120, rows = 90;
    for (const auto& set : sets) {
        QList<float> values;
        for (int i = 0; i < columns * rows; ++i)
            values << set.value(i);
        // The set's name doubles as the file name, with its spaces replaced.
        const QString src = path(QStringLiteral("%1.tif").arg(QLatin1String(set.name)).replace(' ', '_'));
        ASSERT_TRUE(writeRaster(src, columns, rows, {BandSpec{values}}, kGt));
        // The general function knows nothing of nulls, so they are taken out here; left in, the
        // -1.0e32 cells would shift every rank.
        QList<double> counted;
        for (float v : values)
            if (v != -1.0e32f)
                counted << double(v);
        for (double percentage : {99.0, 95.5, 50.0, 2.0}) {
            SCOPED_TRACE(std::string(set.name) + " " + std::to_string(percentage));
            // No range comes back when both ends meet on one value. The set of whole numbers from
            // -20 to 20 with extra zeros can do this at 2 %, where the middle ranks may all be
            // zeros; the clip must then refuse too.
            const auto expected = ui::computeCentralPercentileRange(counted, percentage);
            const QString out = path(QStringLiteral("out.tif"));
            QString error;
            const bool clipped = grid::clipGridToCentralPercentile(src, out, percentage, &error);
            if (!expected) {  // both ends on one value
                EXPECT_FALSE(clipped);
                EXPECT_EQ(error, QStringLiteral("Unable to determine percentile clip range."));
                continue;
            }
            ASSERT_TRUE(clipped) << error.toStdString();
            const ReadBack r = readBack(out);
            ASSERT_EQ(r.values.size(), 1u);
            for (qsizetype i = 0; i < values.size(); ++i) {
                const float v = values[i];
                // Both thresholds belong to the kept range. A cell that was null in the source and
                // one blanked by the clip both read -1.0e32f, so neither counts as kept.
                const bool kept = v != -1.0e32f && double(v) >= expected->first && double(v) <= expected->second;
                ASSERT_EQ(r.values[0][size_t(i)] != -1.0e32f, kept) << "cell " << i << " value " << v;
            }
        }
    }
}

TEST_F(GridClipping, PercentileFailuresAndKeptFillValues)
{
    QString error;
    const QString flat = path(QStringLiteral("flat.tif"));
    // With 16 equal cells the lower and upper thresholds are the same value, which leaves no range
    // to clip to.
    ASSERT_TRUE(writeSingle(flat, 4, 4, QList<float>(16, 3.0f), kGt));
    EXPECT_FALSE(grid::clipGridToCentralPercentile(flat, path(QStringLiteral("o.tif")), 99, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to determine percentile clip range."));

    // A fill value named only in metadata takes no part and keeps its stored value, while the
    // output declares the default no-data value.
    const QString fill = path(QStringLiteral("fill.tif"));
    QList<float> values = values0to(199);
    // Cell 10 now holds the fill, which leaves 199 values to rank. At 90 % the lower threshold
    // lies near rank 198 * 0.05 = 9.9, so cell 0 falls below it and is blanked. Were the fill
    // counted, it would take the lowest rank.
    values[10] = -9999.0f;
    ASSERT_TRUE(writeSingle(fill, 200, 1, values, kGt));
    GDALDatasetH ds = GDALOpen(fill.toUtf8().constData(), GA_Update);
    // The spaces around the number are deliberate: the fill has to be recognised from text that is
    // not trimmed.
    GDALSetMetadataItem(GDALGetRasterBand(ds, 1), "_FillValue", " -9999 ", nullptr);
    // Closing writes the metadata to disk, which must happen before the clip opens the file by its
    // path.
    GDALClose(ds);
    const QString out = path(QStringLiteral("fill_clip90.tif"));
    ASSERT_TRUE(grid::clipGridToCentralPercentile(fill, out, 90, &error)) << error.toStdString();
    const ReadBack r = readBack(out);
    EXPECT_EQ(r.values[0][10], -9999.0f);
    EXPECT_FLOAT_EQ(r.noData[0], -1.0e32f);
    EXPECT_EQ(r.values[0][0], -1.0e32f);

    // Sources opened only as local files through the allowed drivers.
    EXPECT_FALSE(grid::clipGridToCentralPercentile(QStringLiteral("/vsicurl/http://127.0.0.1:9/g.tif"),
                                                   path(QStringLiteral("v.tif")), 99, &error));
    // The refusal has to be reported and must not leave an output file behind.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("v.tif"))));
}

TEST_F(GridClipping, OutputsNeverReplaceTheSourceAndReplaceEarlierOutputsWhole)
{
    const QString src = path(QStringLiteral("g.tif"));
    ASSERT_TRUE(writeSingle(src, 100, 1, values0to(99), kGt));
    const QByteArray before = readAll(src);
    // The square covers the whole grid, so the polygon clip has cells to keep and can only fail
    // because of the output path.
    const grid::ClipPolygons square{{{0, 0}, {1e6, 0}, {1e6, 1e6}, {0, 1e6}}};
    QString error;
    // The second spelling reaches the same file through a "./" step, so comparing the two paths as
    // plain text would miss it.
    for (const QString& same : {src, dir.path() + QStringLiteral("/./g.tif")}) {
        EXPECT_FALSE(grid::clipGridToCentralPercentile(src, same, 99, &error));
        EXPECT_EQ(error, QStringLiteral("Output path would overwrite input"));
        EXPECT_FALSE(grid::clipGridToPolygons(src, same, square, &error));
        EXPECT_EQ(error, QStringLiteral("Output path would overwrite input"));
    }
    EXPECT_EQ(readAll(src), before);

    // A failed publication leaves the earlier output byte for byte.
    const QString out = path(QStringLiteral("g_clip99.tif"));
    ASSERT_TRUE(writeFile(out, QByteArray("earlier output")));
    // The second hook answers true, which makes the publishing step fail after the clip itself has
    // been worked out.
    processing::polygonclip::setPublishTestHooks({{}, [](const QString&, const QString&) { return true; }});
    EXPECT_FALSE(grid::clipGridToCentralPercentile(src, out, 99, &error));
    // The hooks have to be cleared before the complete run below, which needs publishing to
    // succeed.
    processing::polygonclip::setPublishTestHooks({});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(out), QByteArray("earlier output"));
    // Two entries are the source and the earlier output. Hidden files and folders are counted as
    // well, so a staged file left behind by the failed run would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    // Then a complete run replaces it.
    ASSERT_TRUE(grid::clipGridToCentralPercentile(src, out, 99, &error)) << error.toStdString();
    // The earlier output was plain text and no grid, so a width of 100 can only come from the new
    // file.
    EXPECT_EQ(readBack(out).width, 100);
}

TEST_F(GridClipping, CopyOnlyAndErMapperSourcesKeepTheirFormat)
{
    // AAIGrid has no Create: the output is made in memory and copied by the driver.
    const QString asc = path(QStringLiteral("g.asc"));
    // The values run from 0 to 19, so 80 % puts the lower threshold near rank 19 * 0.1 = 1.9. Cell
    // 0 is blanked with the null value the source declares, not the default one, and cell 5 stays.
    ASSERT_TRUE(writeFile(asc, "ncols 10\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                               "0 1 2 3 4 5 6 7 8 9\n10 11 12 13 14 15 16 17 18 19\n"));
    QString error;
    const QString out = path(QStringLiteral("g_clip80.asc"));
    ASSERT_TRUE(grid::clipGridToCentralPercentile(asc, out, 80, &error)) << error.toStdString();
    const ReadBack a = readBack(out);
    EXPECT_EQ(a.driver, "AAIGrid");
    EXPECT_EQ(a.values[0][0], -9999.0f);
    EXPECT_EQ(a.values[0][5], 5.0f);

    const QString ers = path(QStringLiteral("e.ers"));
    ASSERT_TRUE(writeSingle(ers, 10, 2, values0to(19), kGt, std::nullopt, "ERS"));
    const QString ersOut = path(QStringLiteral("out/e_clip80.ers"));
    // The output folder has to exist before the clip writes into it.
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    ASSERT_TRUE(grid::clipGridToCentralPercentile(ers, ersOut, 80, &error)) << error.toStdString();
    EXPECT_EQ(readBack(ersOut).driver, "ERS");
    // An ERS grid is a header plus a data file of the same name without the extension. Both have
    // to arrive under the output's name.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out/e_clip80"))));
}

TEST_F(GridClipping, PolygonsKeepSmallGridsWholeAndCropLargerOnes)
{
    QString error;
    // 3 x 3 stays 3 x 3 with cells outside blanked.
    const QString small = path(QStringLiteral("s.tif"));
    ASSERT_TRUE(writeSingle(small, 3, 3, values0to(8), kGt));
    // This covers only the top left cell, whose centre is (1005, 4995).
    const grid::ClipPolygons firstCell{{{1000, 5000}, {1010, 5000}, {1010, 4990}, {1000, 4990}}};
    ASSERT_TRUE(grid::clipGridToPolygons(small, path(QStringLiteral("s_out.tif")), firstCell, &error));
    ReadBack r = readBack(path(QStringLiteral("s_out.tif")));
    EXPECT_EQ(std::make_pair(r.width, r.height), std::make_pair(3, 3));
    EXPECT_EQ(r.values[0][0], 0.0f);
    EXPECT_EQ(r.values[0][1], -1.0e32f);

    // 4 x 4 is cropped to the kept cells, origin on the lattice.
    const QString big = path(QStringLiteral("b.tif"));
    ASSERT_TRUE(writeSingle(big, 4, 4, values0to(15), kGt));
    // The edges cut through cells, and the centres decide: 1015 and 1025 lie inside across, 4985
    // and 4975 down. That keeps columns and rows 1 and 2, with values 5, 6, 9 and 10, and the new
    // origin is the corner of cell (1, 1), not of the polygon.
    const grid::ClipPolygons middle{{{1012, 4988}, {1028, 4988}, {1028, 4972}, {1012, 4972}}};
    ASSERT_TRUE(grid::clipGridToPolygons(big, path(QStringLiteral("b_out.tif")), middle, &error));
    r = readBack(path(QStringLiteral("b_out.tif")));
    EXPECT_EQ(std::make_pair(r.width, r.height), std::make_pair(2, 2));
    EXPECT_EQ(r.gt, (std::array<double, 6>{1010, 10, 0, 4990, 0, -10}));
    EXPECT_EQ(r.values[0], (std::vector<float>{5, 6, 9, 10}));

    // Null inside keeps the outside at full size here (the kept ring spans the grid).
    ASSERT_TRUE(grid::setGridNullInsidePolygons(big, path(QStringLiteral("n_out.tif")), middle, &error));
    // Cell 5 has its centre inside the polygon and is blanked, while the corner cell 0 keeps its
    // value.
    r = readBack(path(QStringLiteral("n_out.tif")));
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.values[0][5], -1.0e32f);
    EXPECT_EQ(r.values[0][0], 0.0f);

    // Polygons of two vertices hold nothing.
    const grid::ClipPolygons line{{{0, 0}, {1e6, 1e6}}};
    // The same empty area means opposite things: a clip has nothing to keep and fails, while
    // null-inside has nothing to blank and writes the grid unchanged.
    EXPECT_FALSE(grid::clipGridToPolygons(big, path(QStringLiteral("l.tif")), line, &error));
    EXPECT_EQ(error, QStringLiteral("No valid data found inside the selected polygon."));
    ASSERT_TRUE(grid::setGridNullInsidePolygons(big, path(QStringLiteral("l.tif")), line, &error));
    const QList<float> all = values0to(15);
    EXPECT_EQ(readBack(path(QStringLiteral("l.tif"))).values[0], std::vector<float>(all.begin(), all.end()));
    // An empty polygon list is told apart from polygons that hold no cell by its own message.
    EXPECT_FALSE(grid::clipGridToPolygons(big, path(QStringLiteral("e.tif")), {}, &error));
    EXPECT_EQ(error, QStringLiteral("No polygons available for clipping."));
}

TEST_F(GridClipping, PolygonsWithoutGeotransformUsePixelUnits)
{
    const QString src = path(QStringLiteral("px.tif"));
    ASSERT_TRUE(writeSingle(src, 5, 5, values0to(24), std::nullopt));
    const grid::ClipPolygons box{{{1, 2}, {3, 2}, {3, 4}, {1, 4}}};  // centres x 1.5..2.5, y 2.5..3.5
    QString error;
    ASSERT_TRUE(grid::clipGridToPolygons(src, path(QStringLiteral("px_out.tif")), box, &error)) << error.toStdString();
    const ReadBack r = readBack(path(QStringLiteral("px_out.tif")));
    EXPECT_EQ(std::make_pair(r.width, r.height), std::make_pair(2, 2));
    // The output gets a geotransform although the source has none. Its origin is the crop's offset
    // in cells, column 1 and row 2, so the first value kept is 2 * 5 + 1 = 11.
    EXPECT_EQ(r.gt, (std::array<double, 6>{1, 1, 0, 2, 0, -1}));
    EXPECT_EQ(r.values[0], (std::vector<float>{11, 12, 16, 17}));
}

TEST_F(GridClipping, GeosoftGridsGoThroughTheFallback)
{
    GeosoftRaster g;
    g.columns = 4;
    g.rows = 4;
    // The origin is the centre of the lower left cell, while the values start with the top row.
    // The bottom row at y = 200 therefore holds 12 to 15.
    g.originX = 100;
    g.originY = 200;
    g.cellSizeX = 10;
    g.cellSizeY = 10;
    for (int i = 0; i < 16; ++i)
        g.values << float(i);
    g.values[0] = -1.0e31f;  // below -1e30: outside the statistics and kept
    const QString src = path(QStringLiteral("mag.grd"));
    QString error;
    ASSERT_TRUE(writeGeosoftGrid(src, g, &error)) << error.toStdString();

    // Polygon clips stay on the Geosoft path and write .grd only.
    const grid::ClipPolygons lowerLeft{{{95, 195}, {115, 195}, {115, 215}, {95, 215}}};
    // The edges run halfway between centres and take in x = 100 and 110, y = 200 and 210, which
    // are the first two cells of the lower two rows. The extension is what gets this first call
    // refused.
    EXPECT_FALSE(grid::clipGridToPolygons(src, path(QStringLiteral("mag_poly.tif")), lowerLeft, &error));
    EXPECT_EQ(error, QStringLiteral("Legacy grid clipping fallback supports .grd output only."));
    ASSERT_TRUE(grid::clipGridToPolygons(src, path(QStringLiteral("mag_poly.grd")), lowerLeft, &error))
        << error.toStdString();
    GeosoftRaster out;
    ASSERT_TRUE(readGeosoftGrid(path(QStringLiteral("mag_poly.grd")), &out, &error));
    EXPECT_EQ(std::make_pair(out.columns, out.rows), std::make_pair(2, 2));
    EXPECT_DOUBLE_EQ(out.originX, 100);
    EXPECT_DOUBLE_EQ(out.originY, 200);
    EXPECT_EQ(out.values, (QList<float>{8, 9, 12, 13}));

    // Percentile clip of the Geosoft grid through its own path to a GeoTIFF, and to .grd.
    ASSERT_TRUE(grid::clipGeosoftGridToCentralPercentile(src, path(QStringLiteral("mag_clip.tif")), 80, &error))
        << error.toStdString();
    const ReadBack tif = readBack(path(QStringLiteral("mag_clip.tif")));
    EXPECT_EQ(tif.driver, "GTiff");
    // Without the null cell, 1 to 15 are ranked. At 80 % the ends lie at 14 * 0.1 = 1.4 and 12.6,
    // rounded to ranks 1 and 13, which hold 2 and 14. So 1 and 15 are blanked and both thresholds
    // stay.
    ASSERT_TRUE(grid::clipGeosoftGridToCentralPercentile(src, path(QStringLiteral("mag_clip.grd")), 80, &error));
    ASSERT_TRUE(readGeosoftGrid(path(QStringLiteral("mag_clip.grd")), &out, &error));
    EXPECT_EQ(out.values[0], -1.0e31f);
    EXPECT_EQ(out.values[1], -1.0e32f);
    EXPECT_EQ(out.values[2], 2.0f);
    EXPECT_EQ(out.values[14], 14.0f);
    EXPECT_EQ(out.values[15], -1.0e32f);
    EXPECT_FALSE(grid::clipGeosoftGridToCentralPercentile(src, src, 80, &error));
    EXPECT_EQ(error, QStringLiteral("Output path would overwrite input"));
    // The output format follows from the extension, and one that names no known grid format is an
    // error.
    EXPECT_FALSE(grid::clipGeosoftGridToCentralPercentile(src, path(QStringLiteral("x.xyz")), 80, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to resolve output format for clipped grid."));
}

TEST(GridClipRows, RowTestAgreesWithThePointTestCellForCell)
{
    // A star with many vertices, a polygon whose edges pass through cell centres, a two-vertex
    // line and a hole-like inner ring (even-odd per polygon).
    QList<QPointF> star;
    // Radii of 45 and 20 alternate, so a row crosses many edges and switches between inside and
    // outside often.
    for (int i = 0; i < 1000; ++i) {
        const double angle = i * 2.0 * M_PI / 1000.0;
        const double radius = (i % 2) ? 20.0 : 45.0;
        star << QPointF(50.0 + radius * std::cos(angle), 50.0 + radius * std::sin(angle));
    }
    const grid::ClipPolygons polygons{star,
                                      {{10.5, 10.5}, {30.5, 10.5}, {30.5, 30.5}, {10.5, 30.5}},
                                      {{0, 0}, {100, 100}},
                                      {{60, 60}, {90, 60}, {90, 90}, {60, 90}, {60, 60}, {70, 70}, {80, 70}, {80, 80}}};
    // Each entry is the left edge of cell 0 and the step to the next cell. The set covers centres
    // exactly on polygon edges (0.5, 1.5 and so on), a step with no exact binary form, and a row
    // that runs from right to left.
    const struct {
        double x0, dx;
    } rows[] = {{0.0, 1.0}, {-3.25, 0.7}, {100.0, -1.0}, {10.0, 0.5}};
    for (const auto& row : rows) {
        for (int r = 0; r < 220; ++r) {
            const double y = r * 0.5 + 0.5;
            // The fill of 7 is neither 0 nor 1. A cell that the row function leaves unwritten
            // reads as inside and fails wherever the point test says outside.
            std::vector<unsigned char> inside(200, 7);
            grid::pointInPolygonsRow(y, row.x0, row.dx, 200, polygons, inside.data());
            // The two tests must agree on edges as well as inside, so the centre is worked out
            // here as x0 + (c + 0.5) * dx.
            for (int c = 0; c < 200; ++c)
                ASSERT_EQ(inside[size_t(c)] != 0, grid::pointInPolygons(row.x0 + (c + 0.5) * row.dx, y, polygons))
                    << "row " << r << " cell " << c << " dx " << row.dx;
        }
    }
}

// Clip grid and Set null inside of the Digitising panel, without the window.
TEST(DisplayedGridClipNames, AutomaticAndCustomNamesAndSuffixChecks)
{
    const struct {
        const char* source;
        const char* suffix;
        bool automatic;
        const char* name;
    } names[] = {{"/s/Block7/zip_a.GRD", "C", true, "zip_a7C.grd"},
                 {"/s/L100N/logres.ers", "Cin", true, "logres100NCin.ers"},
                 {"/s/survey/grid.tif", "C", true, "gridC.tif"},
                 {"/s/a12b3x/m.v1.nc", "C", true, "m.v13xC.nc"},
                 {"/s/survey/grid", "Cin", true, "gridCin"},
                 {"/s/Block7/grid.tif", " _cut ", false, "grid_cut.tif"}};
    for (const auto& n : names) {
        const QString source = QLatin1String(n.source);
        const QString suffix = QLatin1String(n.suffix);
        // L100N gives 100N, the digits and the letters after them, which goes between stem and
        // suffix: logres100NCin.ers. The extension is written in lower case, so .GRD comes out as
        // .grd.
        EXPECT_EQ(n.automatic ? grid::autoClipOutputName(source, suffix) : grid::customClipOutputName(source, suffix),
                  QLatin1String(n.name))
            << n.source;
    }
    // The check looks past surrounding spaces, since " .. " is refused like a bare "..", while
    // "..x" is an ordinary name part and passes.
    for (const char* bad : {"a/b", "..\\x", ".", " .. ", "tab\there"})
        EXPECT_FALSE(grid::isSafeClipSuffix(QLatin1String(bad))) << bad;
    for (const char* good : {"_cut", "..x", "-v2.final"})
        EXPECT_TRUE(grid::isSafeClipSuffix(QLatin1String(good))) << good;
}

TEST(DisplayedGridClip, ClipsEachSourceBesideItAndReportsFailuresPerGrid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Block7")));
    const QString folder = dir.filePath(QStringLiteral("Block7"));
    const QString tif = folder + QStringLiteral("/mag.tif");
    const std::array<double, 6> gt{1000, 10, 0, 2000, 0, -10};
    ASSERT_TRUE(gridtest::writeSingle(tif, 8, 8, gridtest::ramp(64, 1.0f), gt, -9999.0));
    const QString con = folder + QStringLiteral("/lonely.con");
    gridtest::writeFile(con, "contours");

    grid::DisplayedGridClipRequest request;
    // Each source is a pair of paths. The contour file has only the first one, and its failure
    // message is built from that.
    request.sources = {{tif, tif}, {con, QString()}, {folder + QStringLiteral("/gone.tif"), folder + "/gone.tif"}};
    // A square over columns 2..5 and rows 2..5 (cell centres 1025..1055, 1975..1945).
    request.polygons = {{{1020, 1980}, {1060, 1980}, {1060, 1940}, {1020, 1940}}};
    for (const bool nullInside : {false, true}) {
        SCOPED_TRACE(nullInside);
        request.nullInside = nullInside;
        for (int run = 0; run < 2; ++run) {  // the second run replaces the first one's output
            const grid::DisplayedGridClipResult result = grid::clipDisplayedGrids(request);
            const QString expected = folder + (nullInside ? QStringLiteral("/mag7Cin.tif") : QStringLiteral("/mag7C.tif"));
            ASSERT_EQ(result.outputs, QStringList{expected});
            // Two failures beside one output show that a source which cannot be clipped is noted
            // and the run goes on to the next.
            ASSERT_EQ(result.failures.size(), 2);
            EXPECT_EQ(result.failures[0],
                      QStringLiteral("%1: Unable to open source grid for clipping.").arg(QDir::toNativeSeparators(con)));
            EXPECT_TRUE(result.failures[1].startsWith(QDir::toNativeSeparators(folder + "/gone.tif") + ": "));
            const ReadBack out = readBack(expected);
            ASSERT_EQ(out.values.size(), 1u);
            ASSERT_FALSE(out.values[0].empty());
            // The null value declared by the source is carried over; the default of -1.0e32 is for
            // sources that declare none.
            EXPECT_DOUBLE_EQ(out.noData[0], -9999.0);
            EXPECT_DOUBLE_EQ(out.gt[1], 10);
            EXPECT_DOUBLE_EQ(out.gt[5], -10);
            // Cell (row 3, column 3) holds 1 + 3 * 8 + 3 = 28 in the source.
            const double x = 1035;
            const double y = 1965;
            // Row and column are taken from the output's geotransform, so the check holds for a
            // cropped clip and for a full-size null-inside result alike.
            const int c = int((x - out.gt[0]) / out.gt[1]);
            const int r = int((y - out.gt[3]) / out.gt[5]);
            ASSERT_TRUE(c >= 0 && c < out.width && r >= 0 && r < out.height);
            const float inside = out.values[0][size_t(r) * out.width + c];
            if (nullInside)
                EXPECT_EQ(inside, -9999.0f);
            else
                EXPECT_EQ(inside, 28.0f);
        }
    }

    // A step that says stop ends the run before the next grid.
    request.nullInside = false;
    int asked = 0;
    // The count of finished grids is 0 at the first call and 1 at the second, where the answer
    // turns false. The run returns what it has by then, and the sources not reached are not listed
    // as failures.
    const grid::DisplayedGridClipResult stopped = grid::clipDisplayedGrids(request, [&](int done, int) {
        ++asked;
        return done < 1;
    });
    EXPECT_EQ(stopped.outputs.size(), 1);
    EXPECT_TRUE(stopped.failures.isEmpty());
    EXPECT_EQ(asked, 2);
}
