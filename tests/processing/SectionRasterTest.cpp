/*
 * Checks the path from section cells to a grid: converting a stored value, finding the bounds,
 * filling columns and rows, masking below a depth limit and clipping at a depth under the ground.
 * The same cells are also turned into CSV records, which follow different rules for missing
 * values. Cells are given by centre and size, while the grid is stored row by row from the top
 * left. Refused input must leave the caller's raster unchanged and set a message, so the tests
 * check both.
 */
#include "processing/SectionRaster.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "core/HeatmapCell.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using heatmap::HeatmapCell;
using namespace processing;

// Grid values are floats, so the marker is one too and can be compared exactly.
constexpr float kNull = -99999.9f;

// x and y are the centre of the cell, so cell(100, 50, 10, 5) spans 95 to 105 across and 47.5 to
// 52.5 up.
HeatmapCell cell(double x, double y, double w, double h, double value = 10.0)
{
    HeatmapCell c;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.value = value;
    return c;
}

// For input that must succeed. A refusal fails the test with its message, but the check is not
// fatal, so the caller still gets an empty raster back. Refusals are tested by calling
// rasteriseSectionCells directly.
SectionRaster rasterise(const QList<HeatmapCell>& cells, double cw, double ch, int valueKind = 0,
                        const DoiLimit* doi = nullptr, QString* error = nullptr)
{
    SectionRaster raster;
    QString message;
    EXPECT_TRUE(rasteriseSectionCells(cells, cw, ch, kNull, 0, valueKind, &raster, &message, doi, 1.0)) << message.toStdString();
    if (error)
        *error = message;
    return raster;
}

TEST(SectionRaster, ValueKindsLabelsAndTokens)
{
    struct Case {
        int kind;
        double value;
        const char* label;
        const char* token;
    } cases[] = {
        {0, 100.0, "Resistivity", "res"},
        {1, 2.0, "Log Resistivity", "logRes"},
        {2, 0.01, "Conductivity", "cond"},
        {3, -2.0, "Log Conductivity", "logCond"},
    };
    // A resistivity of 100 gives log10(100) = 2, 1 / 100 = 0.01 and log10(0.01) = -2.
    for (const Case& c : cases) {
        EXPECT_NEAR(sectionCellValue(100.0, 0, c.kind, 1.0), c.value, 1e-12) << c.kind;
        EXPECT_EQ(sectionValueKindLabel(c.kind), QString::fromUtf8(c.label));
        EXPECT_EQ(sectionValueKindToken(c.kind), QString::fromUtf8(c.token));
    }
    // An unknown kind still gets a label and a token, those of conductivity, but its value is NaN.
    // Code that calls these functions cannot tell from the label that the kind was invalid.
    EXPECT_EQ(sectionValueKindLabel(7), QStringLiteral("Conductivity"));
    EXPECT_EQ(sectionValueKindToken(-1), QStringLiteral("cond"));
    EXPECT_TRUE(std::isnan(sectionCellValue(100.0, 0, 7, 1.0)));
    EXPECT_TRUE(std::isnan(sectionCellValue(kNaN, 0, 0, 1.0)));
    // A zero resistivity is floored rather than dividing by zero.
    EXPECT_DOUBLE_EQ(sectionCellValue(0.0, 0, 2, 1.0), 1e12);
}

TEST(SectionRaster, SingleCellAndColumnBoundaries)
{
    const SectionRaster one = rasterise({cell(100, 50, 10, 5)}, 10, 5);
    EXPECT_EQ(one.columns, 1);
    EXPECT_EQ(one.rows, 1);
    // The origin is the upper left corner: 100 - 10 / 2 = 95 and 50 + 5 / 2 = 52.5.
    EXPECT_DOUBLE_EQ(one.originX, 95);
    EXPECT_DOUBLE_EQ(one.originY, 52.5);
    EXPECT_EQ(one.values, QList<float>{10.0f});

    // Cells 0..10 and 10..20 at 5 wide: the first covers columns 0-1 only, the second 2-3.
    const SectionRaster two = rasterise({cell(5, 0, 10, 2, 1.0), cell(15, 0, 10, 2, 2.0)}, 5, 2);
    ASSERT_EQ(two.columns, 4);
    EXPECT_EQ(two.values, (QList<float>{1, 1, 2, 2}));

    // A later cell wins where two overlap; uncovered cells keep the null value.
    const SectionRaster overlap = rasterise({cell(10, 10, 20, 20, 1.0), cell(15, 15, 10, 10, 2.0), cell(40, 10, 20, 20, kNaN)}, 10, 10);
    // The third cell has no value but still counts for the bounds. It reaches from 30 to 50, so
    // the grid has five columns of 10 although the last three stay null. Row 0 is the top row,
    // which is why the second cell, spanning 10 to 20 in both directions, shows up there.
    ASSERT_EQ(overlap.columns, 5);
    ASSERT_EQ(overlap.rows, 2);
    EXPECT_EQ(overlap.values, (QList<float>{1, 2, kNull, kNull, kNull, 1, 1, kNull, kNull, kNull}));

    // A cell size wider than the section gives one column.
    EXPECT_EQ(rasterise({cell(100, 50, 10, 5)}, 500, 5).columns, 1);
}

TEST(SectionRaster, RefusalsLeaveTheOutputAlone)
{
    SectionRaster raster;
    // A marker value: if a refused call touched the raster, the 7 would be gone.
    raster.columns = 7;
    QString error;
    struct Case {
        QList<HeatmapCell> cells;
        double cw;
        double ch;
        const char* message;
    } cases[] = {
        {{cell(0, 0, 10, 10)}, 0.0, 1.0, "Invalid section grid cell size."},
        {{cell(0, 0, 10, 10)}, 1.0, kNaN, "Invalid section grid cell size."},
        {{}, 1.0, 1.0, "Invalid section bounds."},
        {{cell(kNaN, 0, 10, 10)}, 1.0, 1.0, "Invalid section bounds."},
        {{cell(0, 0, 0, 10)}, 1.0, 1.0, "Invalid section bounds."},
        // 1000 units at 0.01 would need 100000 columns: refused instead of cut to 12000.
        {{cell(500, 0, 1000, 10)}, 0.01, 1.0, "Section grid exceeds 12000 x 12000 cells at this cell size."},
        {{cell(0, 0, 10, 1e6)}, 1.0, 1e-300, "Section grid exceeds 12000 x 12000 cells at this cell size."},
    };
    // The last case asks for 1e6 / 1e-300 = 1e306 rows, far more than an integer can hold, and
    // must get the same refusal as 100000 columns. The limit itself is allowed: 1500 / 0.125 is
    // exactly 12000.
    for (const Case& c : cases) {
        EXPECT_FALSE(rasteriseSectionCells(c.cells, c.cw, c.ch, kNull, 0, 0, &raster, &error, nullptr, 1.0));
        EXPECT_EQ(error, QString::fromUtf8(c.message));
        EXPECT_EQ(raster.columns, 7);
    }
    EXPECT_FALSE(rasteriseSectionCells({cell(0, 0, 1, 1)}, 1, 1, kNull, 0, 0, nullptr, &error, nullptr, 1.0));
    EXPECT_EQ(error, QStringLiteral("Internal error: raster output is null."));
    // Exactly 12000 columns still fits.
    EXPECT_EQ(rasterise({cell(750, 0, 1500, 10)}, 0.125, 10).columns, 12000);
}

TEST(SectionRaster, DoiLimitMasksCellsBelowIt)
{
    // A limit needs two points to form a line, so this one masks nothing.
    const DoiLimit single{{0, 100}};
    EXPECT_FALSE(doiLimitAtStation(&single, 0));
    EXPECT_FALSE(doiLimitAtStation(nullptr, 0));
    // The points are out of order and one has no station, so the lookup must sort them and drop
    // the bad one. From (0, 20) to (20, 0) the limit at 5 is 15. Outside the points the nearest
    // end holds: 20 on the left and 0 on the right.
    const DoiLimit sloping{{20, 0}, {0, 20}, {kNaN, 5}};
    EXPECT_DOUBLE_EQ(*doiLimitAtStation(&sloping, 5), 15);
    EXPECT_DOUBLE_EQ(*doiLimitAtStation(&sloping, -5), 20);
    EXPECT_DOUBLE_EQ(*doiLimitAtStation(&sloping, 50), 0);
    EXPECT_FALSE(doiLimitAtStation(&sloping, kNaN));

    // Two columns of two cells; the limit at RL 10 masks the lower cell of each.
    const QList<HeatmapCell> cells{cell(5, 15, 10, 10, 1), cell(5, 5, 10, 10, 2), cell(15, 15, 10, 10, 3), cell(15, 5, 10, 10, 4)};
    const DoiLimit flat{{0, 10}, {20, 10}};
    EXPECT_EQ(rasterise(cells, 10, 10, 0, &flat).values, (QList<float>{1, 3, kNull, kNull}));
    // A one-point limit is no limit at all.
    EXPECT_EQ(rasterise(cells, 10, 10, 0, &single).values, (QList<float>{1, 3, 2, 4}));
    // Kind 7 has no values: every cell stays null.
    EXPECT_EQ(rasterise(cells, 10, 10, 7).values, QList<float>(4, kNull));
}

// Four cells go in and three records come out. A cell without a station position is dropped,
// because it cannot be placed on the map. A cell below the limit or without a stored value stays,
// with NaN as its value.
TEST(SectionRaster, CsvRecordsKeepMaskedAndValuelessCells)
{
    core::Line line;
    line.id = QStringLiteral("L1");
    core::Station a;
    a.station = 0;
    a.easting = 1000;
    a.northing = 5000;
    core::Station b = a;
    b.station = 100;
    b.easting = 1100;
    line.stations = {a, b};
    core::StationDefinition definition;
    definition.mode = core::StationDefinition::ModeCustom;
    definition.originEast = 1000;
    definition.originNorth = 5000;
    definition.azimuthDegrees = 90;
    line.stationDefinition = definition;

    const DoiLimit doi{{0, 0}, {100, 0}};
    const QList<HeatmapCell> cells{cell(50, 10, 10, 10, 100), cell(50, -10, 10, 10, 100), cell(kNaN, 0, 1, 1, 1),
                                   cell(60, 10, 10, 10, kNaN)};
    QList<SectionCsvRecord> records;
    QString error = QStringLiteral("old");
    ASSERT_TRUE(buildSectionCsvRecords(line, 0, cells, 0, 1, &records, &error, &doi, 1.0));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].line, QStringLiteral("L1"));
    // Station 50 is halfway along the line, so east is halfway from 1000 to 1100. Local east is
    // then 1050 - 1000 = 50.
    EXPECT_DOUBLE_EQ(records[0].east, 1050);
    EXPECT_DOUBLE_EQ(records[0].north, 5000);
    EXPECT_DOUBLE_EQ(records[0].localEast, 50);
    EXPECT_DOUBLE_EQ(records[0].rl, 10);
    EXPECT_NEAR(records[0].localNorth, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(records[0].value, 2.0);
    EXPECT_TRUE(std::isnan(records[1].value));  // below the DOI limit
    EXPECT_TRUE(std::isnan(records[2].value));  // no stored value
    // Without a custom definition there are no local coordinates, but the records are still built.
    // The old list is replaced, not extended, or record 0 would keep its local north of 0. With no
    // limit passed, record 1 gets its value back.
    line.stationDefinition.reset();
    ASSERT_TRUE(buildSectionCsvRecords(line, 0, cells, 0, 1, &records, &error, nullptr, 1.0));
    EXPECT_TRUE(std::isnan(records[0].localNorth));
    EXPECT_DOUBLE_EQ(records[1].value, 2.0);

    EXPECT_FALSE(buildSectionCsvRecords(line, 0, cells, 0, 1, nullptr, &error, nullptr, 1.0));
    EXPECT_EQ(error, QStringLiteral("Internal error: CSV record output is null."));
}

TEST(SectionRaster, ClipAtDepthBelowTheNearestStation)
{
    core::Line line;
    core::Station s;
    s.station = 0;
    s.rl = 300;
    core::Station far = s;
    far.station = 1000;
    far.rl = 500;
    line.stations = {s, far};
    QList<HeatmapCell> cells{cell(10, 250, 10, 20, 1), cell(10, 205, 10, 20, 2), cell(10, 150, 10, 20, 3),
                             cell(10, 260, 10, 0, 4), cell(kNaN, 150, 10, 20, 5)};
    // The cells at 10 belong to the station at 0, so the floor is 300 - 100 = 200. It is not
    // interpolated towards 500, which would give 202. The second cell spans 195 to 215 and is cut
    // to 200 to 215, with centre 207.5 and height 15. The third ends at 160 and goes, as does the
    // cell of zero height.
    clipSectionCellsToDepthLimit(cells, line, 100);
    ASSERT_EQ(cells.size(), 3);
    EXPECT_DOUBLE_EQ(cells[0].y, 250);
    EXPECT_DOUBLE_EQ(cells[0].height, 20);
    EXPECT_DOUBLE_EQ(cells[1].y, 207.5);
    EXPECT_DOUBLE_EQ(cells[1].height, 15);
    EXPECT_DOUBLE_EQ(cells[2].value, 5);  // no station value to clip against

    // No depth, or no station with a ground elevation: nothing changes, not even zero heights.
    QList<HeatmapCell> kept{cell(10, 150, 10, 0, 1)};
    clipSectionCellsToDepthLimit(kept, line, 0);
    EXPECT_EQ(kept.size(), 1);
    core::Line bare;
    bare.stations = {core::Station{}};
    clipSectionCellsToDepthLimit(kept, bare, 100);
    EXPECT_EQ(kept.size(), 1);
}

TEST(SectionRaster, TypicalCellSizeCompactNumbersAndMutedColours)
{
    core::Line line;
    line.cells = {cell(0, 0, 10, 4), cell(10, 0, -12, 6), cell(20, 0, 14, 0)};
    // The zero height is left out, so 4 and 6 give 5, and the negative width does not drag the
    // result below 12.
    const auto [width, height] = typicalSectionCellSize(line);
    EXPECT_DOUBLE_EQ(width, 12);
    EXPECT_DOUBLE_EQ(height, 5);
    // The fallback of 1 by 1 keeps the size usable as a divisor when a line has no cells.
    EXPECT_EQ(typicalSectionCellSize(core::Line{}), std::make_pair(1.0, 1.0));

    struct Case {
        double value;
        const char* text;
    } numbers[] = {{0.0004, "0"}, {-1.25, "-1.25"}, {12.0001, "12"}, {2.5, "2.5"}, {3.0, "3"}, {kNaN, "NA"}};
    for (const Case& c : numbers)
        EXPECT_EQ(formatCompactNumber(c.value), QString::fromUtf8(c.text)) << c.value;

    // Pure red (hue 0, saturation 255, lightness 128) becomes saturation 102, lightness 204.
    const QColor pale = mutedColour(QColor(255, 0, 0, 200));
    EXPECT_EQ(pale.hslHue(), 0);
    EXPECT_EQ(pale.hslSaturation(), 102);
    EXPECT_EQ(pale.lightness(), 204);
    EXPECT_EQ(pale.alpha(), 200);
    EXPECT_NEAR(pale.red(), 224, 1);
    EXPECT_NEAR(pale.green(), 184, 1);
    // Grey keeps no hue; black fades to a light grey.
    EXPECT_EQ(mutedColour(QColor(0, 0, 0)).rgb(), qRgb(153, 153, 153));
}

}  // namespace
