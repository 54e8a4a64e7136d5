/*
 * Checks the code that derives new grids and side products from existing GridRecord objects:
 * output names, multiband bands, contour levels with their sidecars, and A minus B differences.
 * Two helpers build records in memory, one from an explicit cell list and one from a north-up
 * lattice, so a file is written only where file handling itself is under test, in a QTemporaryDir.
 * The difference calls depend on each other: planGridDifference fills a plan, sampleGridDifference
 * needs that plan, and differenceGridRecord needs both the plan and the samples.
 */
#include "GridFixtures.h"

#include "gridrecord/ContourLevels.h"
#include "gridrecord/GridDifference.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/MultibandBand.h"
#include "gridrecord/MultibandNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cmath>

namespace {

using grid::GridRecord;

// The record has a cell list and no raster lattice. The shape is passed apart from the cells, so a
// test can claim a shape the list does not fill, such as one cell for 2 x 2.
GridRecord listRecord(const QList<heatmap::HeatmapCell>& cells, int columns, int rows)
{
    GridRecord r;
    r.cells = heatmap::CellArray(cells);
    r.columns = columns;
    r.rows = rows;
    r.generated = true;
    r.name = QStringLiteral("memory");
    // A bracketed label in place of a file path. ExtractionSources depends on it to see the band
    // named after the display name "memory".
    r.path = QStringLiteral("[Diff] a - b");
    return r;
}

heatmap::HeatmapCell cell(double x, double y, double w, double h, double v)
{
    heatmap::HeatmapCell c;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.value = v;
    return c;
}

// The corner is the top-left outer edge, not a cell centre: corner (0, 200) with size 25 and 8 x 8
// cells covers 0..200 both ways.
GridRecord latticeRecord(double cornerX, double cornerY, double size, int columns, int rows,
                         const std::function<float(int, int)>& value)
{
    QList<float> values;
    // Rows run outermost, so the value of (c, r) lands at index r * columns + c. The callback
    // takes the column first.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values << value(c, r);
    GridRecord rec;
    rec.rasterCells = gridtest::northUpLattice(cornerX, cornerY, size, size, columns, rows, values);
    // Derived from the lattice, so rasterCells must be filled before this.
    rec.cells = rec.rasterCells.validCells();
    rec.rasterColumns = rec.columns = columns;
    rec.rasterRows = rec.rows = rows;
    rec.loaded = true;
    return rec;
}

// The two cleaners differ on purpose. For a file name the bracketed tag and a "combined
// multiband:" prefix in any case are dropped, while dots and hyphens stay: "x.y-z". A band
// description keeps the words and turns those characters into underscores: "x_y_z". A label that
// is nothing but a tag leaves an empty file name, which callers have to expect.
TEST(GridsFromGridsNames, CleansLabelsAndBandDescriptions)
{
    const struct {
        const char* in;
        const char* file;
        const char* band;
    } rows[] = {
        {"[Combined] Combined multiband: Survey A", "Survey_A", "Combined_Combined_multiband_Survey_A"},
        {"  [1VD] a  b ", "a_b", "1VD_a_b"},
        {"[Split:Red]", "", "Split_Red"},
        {"__Band 3 (mag)__", "Band_3_mag", "Band_3_mag"},
        {"combined MULTIBAND :x.y-z", "x.y-z", "combined_MULTIBAND_x_y_z"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(grid::cleanGridLabelForFileName(QString::fromUtf8(row.in)), QString::fromUtf8(row.file)) << row.in;
        EXPECT_EQ(grid::sanitizeBandDescription(QString::fromUtf8(row.band == nullptr ? "" : row.in)),
                  QString::fromUtf8(row.band))
            << row.in;
    }
}

TEST(GridsFromGridsNames, BaseAndDistinctNames)
{
    using L = QStringList;
    // The shared start and shared end are joined: "line" and "_mag" give "line_mag". With nothing
    // in common the first name is used, and an empty list gives a fixed word, so the result can
    // serve as a file name in each case here.
    EXPECT_EQ(grid::commonMultibandBaseName({"line1_mag", "line2_mag"}), "line_mag");
    EXPECT_EQ(grid::commonMultibandBaseName({"A", "B"}), "A");
    EXPECT_EQ(grid::commonMultibandBaseName({"_single."}), "single");
    EXPECT_EQ(grid::commonMultibandBaseName({}), "multiband");
    // The flag decides whether the shared ending stays on: false gives "1" and "2", true gives
    // "1_mag" and "2_mag".
    EXPECT_EQ(grid::distinctBandNames({"run1_mag", "run2_mag"}, false), (L{"1", "2"}));
    EXPECT_EQ(grid::distinctBandNames({"run1_mag", "run2_mag"}, true), (L{"1_mag", "2_mag"}));
    // The separators before "mag" differ, yet neither is left hanging on the result.
    EXPECT_EQ(grid::distinctBandNames({"a_mag", "b-mag"}, false), (L{"a", "b"}));
    // Identical names have nothing to tell them apart, so both come back empty. The list still
    // holds one entry per input.
    EXPECT_EQ(grid::distinctBandNames({"same", "same"}, false), (L{"", ""}));
    EXPECT_EQ(grid::distinctBandNames({"line1_mag", "line2_mag"}, false), (L{"1", "2"}));
    EXPECT_TRUE(grid::distinctBandNames({}, false).isEmpty());
}

// The plain name is tried first and numbering starts at 2. Here the file takes x.ers and the
// folder takes x_2.ers, which leaves x_3.ers.
TEST(GridsFromGridsNames, NumberedPathSkipsExistingFilesAndFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(grid::uniqueNumberedFilePath(dir.path(), "x", ".ers"), dir.filePath("x.ers"));
    gridtest::writeFile(dir.filePath("x.ers"), "h");
    // A folder blocks a name as well. A check for regular files alone would hand back x_2.ers.
    QDir(dir.path()).mkdir("x_2.ers");
    EXPECT_EQ(grid::uniqueNumberedFilePath(dir.path(), "x", ".ers"), dir.filePath("x_3.ers"));
}

TEST(GridsFromGridsBands, GeoTransformFromCellTables)
{
    // 3 x 2 table, centres from (5, 95), 10 along x and -10 between rows.
    QList<heatmap::HeatmapCell> cells;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            cells << cell(5 + 10 * c, 95 - 10 * r, 10, 10, r * 3 + c);
    std::array<double, 6> gt{};
    ASSERT_TRUE(grid::geoTransformFromCells(listRecord(cells, 3, 2), &gt));
    // Cell tables hold centres, a geotransform holds the outer corner: 5 - 10/2 = 0 and 95 + 10/2
    // = 100. The row step is negative because y falls from row to row.
    EXPECT_EQ(gt, (std::array<double, 6>{0, 10, 0, 100, 0, -10}));

    // A single cell has no neighbour to measure a step from, so its own size counts: left edge 2 -
    // 4/2 = 0, top edge 1 + 2/2 = 2.
    ASSERT_TRUE(grid::geoTransformFromCells(listRecord({cell(2, 1, 4, 2, 7)}, 1, 1), &gt));
    EXPECT_EQ(gt, (std::array<double, 6>{0, 4, 0, 2, 0, -2}));

    const double inf = std::numeric_limits<double>::infinity();
    // An infinite or NaN size falls back to 1, so the transform stays finite.
    ASSERT_TRUE(grid::geoTransformFromCells(listRecord({cell(0.5, -0.5, inf, gridtest::kNaN, 7)}, 1, 1), &gt));
    EXPECT_EQ(gt[1], 1.0);
    EXPECT_EQ(gt[5], -1.0);

    // Five cells cannot fill 3 x 2; the count has to agree with columns times rows.
    EXPECT_FALSE(grid::geoTransformFromCells(listRecord(cells.mid(0, 5), 3, 2), &gt));
}

// Bottom-up and right-to-left tables: every pixel of the band, placed through its geotransform,
// lands on the cell it came from.
TEST(GridsFromGridsBands, CellBandsAreTrueAtEveryPixel)
{
    // The pair flips each axis on its own, so both directions are covered for columns and for
    // rows.
    for (const auto& [xBack, yUp] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        QList<heatmap::HeatmapCell> cells;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                // Both directions visit the same centres: 35 - 10 * 3 = 5 at the far end, so the
                // extent is equal in all four runs.
                const double x = xBack ? 35 - 10 * c : 5 + 10 * c;
                const double y = yUp ? 5 + 10 * r : 25 - 10 * r;
                // The value encodes the position, for example 15025 for (15, 25). A flipped or
                // transposed band therefore shows up as a wrong value at the pixel.
                cells << cell(x, y, 10, 10, x * 1000 + y);
            }
        grid::MultibandBand band;
        ASSERT_TRUE(grid::bandFromRecordCells(listRecord(cells, 4, 3), &band));
        ASSERT_TRUE(band.hasGeoTransform);
        const auto& g = band.geoTransform;
        for (int py = 0; py < band.height; ++py)
            for (int px = 0; px < band.width; ++px) {
                // Adding 0.5 moves from the pixel's corner to its centre. The whole affine formula
                // is used, so the check holds whatever signs the band chose for its steps.
                const double x = g[0] + (px + 0.5) * g[1] + (py + 0.5) * g[2];
                const double y = g[3] + (px + 0.5) * g[4] + (py + 0.5) * g[5];
                EXPECT_FLOAT_EQ(band.values[py * band.width + px], float(x * 1000 + y))
                    << xBack << yUp << " pixel " << px << "," << py;
            }
    }
}

TEST(GridsFromGridsBands, ExtractionSources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A GeoTIFF with nodata -9999 and a coordinate system; one with NaN as nodata.
    const QString tif = dir.filePath("mag.tif");
    const std::array<double, 6> gt{500000, 25, 0, 6960100, 0, -25};
    ASSERT_TRUE(gridtest::writeRaster(tif, 2, 2, {gridtest::BandSpec({1, 2, -9999, 4}, -9999.0)}, gt));
    {
        // The raster is reopened in update mode only to add the coordinate system.
        GDALDatasetH ds = GDALOpen(tif.toUtf8().constData(), GA_Update);
        ASSERT_TRUE(ds);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 28356);
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        GDALSetProjection(ds, wkt);
        // GDAL allocated this string, so it has to be released with CPLFree and not with free or
        // delete.
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
        // Closing flushes the projection to disk. It must come before the extraction, which opens
        // the same path.
        GDALClose(ds);
    }
    // Only path and name are set. With no cells in memory, the band has to come from the file.
    GridRecord r;
    r.path = tif;
    r.name = QStringLiteral("mag");
    grid::MultibandBand band;
    ASSERT_TRUE(grid::extractMultibandBand(r, &band));
    EXPECT_EQ(band.noData, -9999.0);
    EXPECT_EQ(band.geoTransform, gt);
    EXPECT_TRUE(band.projectionWkt.contains("28356"));
    // The nodata sample stays in the values as -9999; it is not turned into NaN.
    EXPECT_EQ(band.values, (QList<float>{1, 2, -9999, 4}));
    EXPECT_EQ(band.name, "mag");

    const QString nanTif = dir.filePath("nan.tif");
    ASSERT_TRUE(gridtest::writeRaster(nanTif, 1, 1, {gridtest::BandSpec({1}, gridtest::kNaN)}, gt));
    r.path = nanTif;
    ASSERT_TRUE(grid::extractMultibandBand(r, &band));
    // A NaN nodata value is replaced by a finite one. The long constant is -1e32 rounded to float
    // and widened back to double, which lets the comparison be exact.
    EXPECT_EQ(band.noData, -1.0000000331813535e32);

    // Incomplete cells: a multiband record falls back to its first band, any other grid fails.
    GridRecord incomplete = listRecord({cell(0, 0, 1, 1, 1)}, 2, 2);
    EXPECT_FALSE(grid::extractMultibandBand(incomplete, &band));
    // The band count is what opens the fallback. The raster shape is 2 x 1, which matches the two
    // values in each band, while the cell table still claims 2 x 2.
    incomplete.rasterBandCount = 2;
    incomplete.rasterColumns = 2;
    incomplete.rasterRows = 1;
    incomplete.bandValues = {{5, 6}, {7, 8}};
    incomplete.bandNullValues = {-5.0, 0.0};
    ASSERT_TRUE(grid::extractMultibandBand(incomplete, &band));
    EXPECT_EQ(band.values, (QList<float>{5, 6}));
    EXPECT_EQ(band.noData, -5.0);
    EXPECT_EQ(band.name, "memory");  // a bracketed path label gives way to the display name
}

TEST(GridsFromGridsContours, LevelsAndFormats)
{
    using D = QList<double>;
    // Both ends belong to the list: 10 / 2.5 = 4 steps make 5 levels.
    EXPECT_EQ(grid::contourLevels(0, 10, 2.5), (D{0, 2.5, 5, 7.5, 10}));
    // The stop lies 3.99999996 steps from the start. A plain floor would lose the last level; the
    // tolerance keeps it, and it comes out as exactly 10.
    EXPECT_EQ(grid::contourLevels(0, 9.9999999, 2.5).last(), 10.0);
    // A reversed range, a zero interval and a NaN bound give an empty list instead of an endless
    // loop.
    EXPECT_TRUE(grid::contourLevels(5, 0, 1).isEmpty());
    EXPECT_TRUE(grid::contourLevels(0, 1, 0).isEmpty());
    EXPECT_TRUE(grid::contourLevels(0, gridtest::kNaN, 1).isEmpty());
    bool overflow = false;
    // 0 to 99999 in steps of 1 makes exactly 100000 levels, the largest accepted count.
    EXPECT_EQ(grid::contourLevels(0, 99999, 1, &overflow).size(), 100000);
    EXPECT_FALSE(overflow);
    // One level too many is reported, never cut short.
    EXPECT_TRUE(grid::contourLevels(0, 100000, 1, &overflow).isEmpty());
    EXPECT_TRUE(overflow);
    // About 2e21 steps, more than a 64-bit integer can hold, so the limit has to be tested before
    // the count is converted to an integer.
    EXPECT_TRUE(grid::contourLevels(-1e12, 1e12, 1e-9, &overflow).isEmpty());
    EXPECT_TRUE(overflow);

    // Trailing zeros go, a value that rounds to zero loses its minus sign (-0.0001 at 2 decimals
    // gives "0"), and negative decimals count as 0.
    const struct {
        double value;
        int decimals;
        const char* text;
    } formats[] = {{2.50, 3, "2.5"}, {-0.0001, 2, "0"}, {12, 0, "12"}, {1234567.125, 12, "1234567.125"},
                   {-3.5, -1, "-4"}, {0.1 + 0.2, 8, "0.3"}};
    for (const auto& f : formats)
        EXPECT_EQ(grid::formatContourLevel(f.value, f.decimals), QString::fromUtf8(f.text)) << f.value;
    // Gives the fewest decimals that show the interval, stopping at 8 for one such as 1/3 that has
    // no finite decimal form. A negative interval gives 0.
    EXPECT_EQ(grid::contourIntervalDecimals(0.25), 2);
    EXPECT_EQ(grid::contourIntervalDecimals(0.1), 1);
    EXPECT_EQ(grid::contourIntervalDecimals(1.0 / 3.0), 8);
    EXPECT_EQ(grid::contourIntervalDecimals(5), 0);
    EXPECT_EQ(grid::contourIntervalDecimals(-1), 0);
    // The count comes first, then one level per line, with as many decimals as the interval needs.
    EXPECT_EQ(grid::contourLevelSidecarText({0, 0.25, 0.5}, 0.25), QByteArray("3\n0\n0.25\n0.5\n"));
    // Only the last suffix is replaced, so "area.tmi" keeps its dot.
    EXPECT_EQ(grid::contourLevelSidecarPath("/d/area.tmi.ers"), "/d/area.tmi.cnt");
    EXPECT_EQ(grid::contourLineSidecarPath("/d/area.tmi.ers"), "/d/area.tmi.con");
}

TEST(GridsFromGridsContours, LevelSidecarReading)
{
    // The text is a count followed by levels, split at any white space. At least two levels with
    // equal, non-zero steps are needed, and tokens beyond the count are ignored, so "3 0 0.5 1
    // extra tokens" is still valid.
    const struct {
        const char* text;
        bool valid;
        double start, stop, interval;
        int count;
    } rows[] = {
        {"2\n10\n20\n", true, 10, 20, 10, 2},
        {"  5 0 1 2\n", true, 0, 2, 1, 3},  // count above the values: lowered
        {"3\n0\n1\n3\n", false, 0, 0, 0, 0},  // unequal steps
        {"3\n0\nx\n2\n", false, 0, 0, 0, 0},
        {"1\n0\n1\n", false, 0, 0, 0, 0},
        {"3\n0\n0\n0\n", false, 0, 0, 0, 0},
        {"2\n0\n", false, 0, 0, 0, 0},
        {"3 0 0.5 1 extra tokens", true, 0, 1, 0.5, 3},
        {"2 0 inf", false, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        const grid::ContourLevelRange r = grid::parseContourLevelSidecar(row.text);
        EXPECT_EQ(r.valid, row.valid) << row.text;
        // The ranges are compared only when both sides are valid, so a wrong verdict is reported
        // once and not again for each field.
        if (r.valid && row.valid) {
            EXPECT_EQ(r.start, row.start) << row.text;
            EXPECT_EQ(r.stop, row.stop) << row.text;
            EXPECT_EQ(r.interval, row.interval) << row.text;
            EXPECT_EQ(r.count, row.count) << row.text;
        }
    }
    // A file that cannot be opened yields an invalid range, the same as bad content.
    EXPECT_FALSE(grid::readContourLevelSidecar("/nonexistent/x.cnt").valid);
}

TEST(GridsFromGridsContours, Suggestions)
{
    const grid::ContourLevelRange r = grid::suggestContourLevels(0, 100);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.interval, 10);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.stop, 100);
    // (100 - 0) / 10 steps plus the starting level.
    EXPECT_EQ(r.count, 11);
    // A flat grid has no span to divide, so the range is opened by at least 5 on each side of 50.
    const grid::ContourLevelRange flat = grid::suggestContourLevels(50, 50);
    ASSERT_TRUE(flat.valid);
    EXPECT_LE(flat.start, 45);
    EXPECT_GE(flat.stop, 55);
    // Reversed limits are swapped here, whereas contourLevels returns nothing for them.
    const grid::ContourLevelRange swapped = grid::suggestContourLevels(100, 0);
    EXPECT_EQ(swapped.count, 11);
    EXPECT_FALSE(grid::suggestContourLevels(gridtest::kNaN, 1).valid);
    // The step is rounded up to 1, 2, 2.5, 5 or 10 times a power of ten: 2.2 becomes 2.5 and 0.03
    // becomes 0.05. Zero and negative input give 1.
    for (const auto& [x, step] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {0.7, 1.0}, {1.5, 2.0}, {2.2, 2.5}, {4.0, 5.0},
                                  {7.0, 10.0}, {0.03, 0.05}})
        EXPECT_DOUBLE_EQ(grid::niceContourStep(x), step) << x;
}

// The difference samples the finer grid over the overlap; A - B, or one side's value as it is.
TEST(GridsFromGridsDifference, FinerResolutionAndOneSidedValues)
{
    // A: 25 m cells over x 0..200, value 100. B: 50 m cells over x 100..300, value 30.
    const GridRecord a = latticeRecord(0, 200, 25, 8, 8, [](int, int) { return 100.0f; });
    const GridRecord b = latticeRecord(100, 200, 50, 4, 4, [](int, int) { return 30.0f; });
    grid::DifferencePlan plan;
    ASSERT_EQ(grid::planGridDifference(a, b, &plan), grid::DifferencePlanError::None);
    // The finer grid sets the cell size. The overlap is x 100..200 and y 0..200, hence 100 / 25 =
    // 4 columns and 200 / 25 = 8 rows.
    EXPECT_EQ(plan.cellWidth, 25);
    EXPECT_EQ(plan.columns, 4);
    EXPECT_EQ(plan.rows, 8);
    const grid::DifferenceSamples s = grid::sampleGridDifference(a, b, plan, false, {});
    EXPECT_EQ(s.values.size(), 32);
    EXPECT_TRUE(std::all_of(s.values.begin(), s.values.end(), [](float v) { return v == 70.0f; }));
    const GridRecord d = grid::differenceGridRecord(plan, s);
    EXPECT_EQ(d.rangeMin, 70);
    EXPECT_EQ(d.rangeMax, 71);  // constant difference: widened by one
    // The origin is the top-left corner of the overlap, not that of either input.
    EXPECT_EQ(d.geoTransform, (std::array<double, 6>{100, 25, 0, 200, 0, -25}));

    // B with a hole: "Diff" leaves NaN there, "Diff alt" takes B's own (not negated) value where
    // A is empty.
    GridRecord holeA = latticeRecord(0, 100, 50, 2, 2, [](int c, int r) { return c == 0 && r == 0 ? gridtest::kNaNf : 5.0f; });
    GridRecord fullB = latticeRecord(0, 100, 50, 2, 2, [](int, int) { return 8.0f; });
    ASSERT_EQ(grid::planGridDifference(holeA, fullB, &plan), grid::DifferencePlanError::None);
    const grid::DifferenceSamples plain = grid::sampleGridDifference(holeA, fullB, plan, false, {});
    EXPECT_TRUE(std::isnan(plain.values[0]));
    // 5 - 8 where both sides have a value.
    EXPECT_EQ(plain.values[1], -3.0f);
    // The fourth argument turns the one-sided values on; plan and grids are unchanged from the
    // plain run.
    const grid::DifferenceSamples alt = grid::sampleGridDifference(holeA, fullB, plan, true, {});
    EXPECT_EQ(alt.values[0], 8.0f);

    GridRecord far = latticeRecord(1000, 1000, 50, 2, 2, [](int, int) { return 1.0f; });
    // Two failures are kept apart: grids that lie away from each other, and a record without
    // cells, which has no extent at all.
    EXPECT_EQ(grid::planGridDifference(holeA, far, &plan), grid::DifferencePlanError::NoOverlap);
    EXPECT_EQ(grid::planGridDifference(holeA, GridRecord{}, &plan), grid::DifferencePlanError::NoBounds);
}

TEST(GridsFromGridsDifference, PlanCountsCellsOfLargeOverlaps)
{
    // 10 000 m by 8 000 m at 2 m: 5000 x 4000 cells (only the plan; nothing is sampled).
    GridRecord a = listRecord({cell(5000, 4000, 10000, 8000, 1), cell(1, 1, 2, 2, 1)}, 2, 1);
    GridRecord b = listRecord({cell(5000, 4000, 10000, 8000, 1)}, 1, 1);
    grid::DifferencePlan plan;
    ASSERT_EQ(grid::planGridDifference(a, b, &plan), grid::DifferencePlanError::None);
    EXPECT_EQ(plan.columns, 5000);
    EXPECT_EQ(plan.rows, 4000);
    EXPECT_EQ(plan.cells(), 20000000);
}

}  // namespace
