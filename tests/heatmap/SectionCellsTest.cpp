/*
 * Builds survey lines in memory, turns them into heatmap cells and checks the position, size and
 * value of those cells. Cells come out station by station and, within a station, layer by layer,
 * and the indices used below rely on that order. Widths come from the station spacing unless a
 * section product supplies its own, and values come from the product if there is one, else from
 * the layers. Lines without layers become a thin ribbon, and decimation rebuilds the cells from
 * fewer stations.
 */
#include "core/Line.h"
#include "core/SectionProducts.h"
#include "heatmap/SectionCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using heatmap::buildSectionCells;

namespace {

using core::kNaN;

// Without an easting the station has no usable planar position, so only its station value can give
// a spacing.
core::Station station(double value, double east = kNaN, double north = 0.0, int layers = 1)
{
    core::Station s;
    s.station = value;
    s.easting = east;
    s.northing = north;
    s.rl = 100.0;
    // Layers are 10 thick and stacked downwards from 100. Layer 0 runs from 100 to 90 with value
    // 0.1, layer 1 from 90 to 80 with 0.2. With layers = 0 the station has none.
    for (int j = 0; j < layers; ++j)
        s.layers.append(core::CdiLayer{100.0 - 10 * j, float(90.0 - 10 * j), float(0.1 * (j + 1))});
    return s;
}

// The station value also serves as easting, with northing 0, so planar distances agree with
// station distances. A NaN makes both unusable.
core::Line lineOf(const QList<double>& values, int layers = 1)
{
    core::Line line;
    for (double v : values)
        line.stations.append(station(v, v, 0.0, layers));
    return line;
}

// Samples hold the elevation in x and the value in y. They start at 95 and go down by 10, the
// middles of the layers that station() makes. The cell width is stored only if one is passed, so a
// product without that key can be tested too.
core::StationSeries product(const QString& name, const QString& kind, QList<double> values, QVariant cellWidth = {})
{
    core::StationSeries series;
    series.kind = core::kDerivedSeriesKind;
    series.name = name;
    series.metadata.insert(QStringLiteral("sectionProduct"), kind);
    if (cellWidth.isValid())
        series.metadata.insert(QStringLiteral("cellWidth"), cellWidth);
    double elevation = 95.0;
    for (double v : values) {
        series.samples.append(QPointF(elevation, v));
        elevation -= 10.0;
    }
    return series;
}

QList<double> widths(const heatmap::SectionCells& cells)
{
    QList<double> out;
    for (const heatmap::HeatmapCell& c : cells.cells)
        out.append(c.width);
    return out;
}

}  // namespace

TEST(SectionCellsTest, CellWidthsFollowTheLocalStationSpacing)
{
    struct Case {
        const char* name;
        QList<double> stations;
        QList<double> widths;
    };
    // An inner width is the mean of the two gaps beside it and an end takes its only gap. The gap
    // of 300 counts as the median, 25. After a short first gap the second station keeps 25, not
    // the mean of 10 and 25, which is 17.5.
    const Case cases[] = {
        {"single station", {500}, {10}},
        {"even spacing", {0, 20, 40, 60}, {20, 20, 20, 20}},
        {"a long gap counts as one median gap", {0, 25, 50, 350, 375, 400}, {25, 25, 25, 25, 25, 25}},
        {"short first gap, second station extrapolated", {0, 10, 35, 60, 85}, {10, 25, 25, 25, 25}},
        {"no finite station values: index spacing", {kNaN, kNaN, kNaN}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Line line;
        for (double v : c.stations)
            line.stations.append(station(v, kNaN));
        const heatmap::SectionCells cells = buildSectionCells(line);
        EXPECT_EQ(widths(cells), c.widths);
    }

    // Equal station values fall back to the planar distance, coincident stations to 10.
    core::Line same;
    // The stations are 30 and 40 apart in easting and northing, so the distance is hypot(30, 40) =
    // 50.
    same.stations = {station(5, 1000, 0), station(5, 1030, 40)};
    EXPECT_EQ(widths(buildSectionCells(same)), QList<double>({50, 50}));
    same.stations = {station(5, 1000, 0), station(5, 1000, 0)};
    EXPECT_EQ(widths(buildSectionCells(same)), QList<double>({10, 10}));

    // Non-finite station values place cells at the station index.
    const heatmap::SectionCells byIndex = buildSectionCells(lineOf({kNaN, kNaN}));
    EXPECT_EQ(byIndex.cells[1].x, 1.0);
}

// Each cell reaches halfway to the neighbouring stations, so uneven gaps leave no strip
// between the cells, in either station direction, for layered lines, ribbons and decimated
// sections; a long gap still counts as one median gap and the ends keep their widths.
TEST(SectionCellsTest, NeighbouringCellsMeetHalfway)
{
    struct Case {
        const char* name;
        QList<double> stations;
        int layers;
        int decimation;
        QList<std::pair<double, double>> spans;  // each station's cell, left and right
    };
    // The border between 16.8 and 27.5 is 22.15, and the first cell mirrors its half gap of 8.4
    // outwards. Next to a long gap a cell reaches half the median, so 30 ends at 35 and 300 starts
    // at 295. Ribbon ends stop at the first and last station. Decimating by 2 keeps 0, 22, 48 and
    // 70, with borders at 11, 35 and 59.
    const Case cases[] = {
        {"uneven gaps", {0, 16.8, 27.5, 44.3, 55, 71.8}, 1, 1,
         {{-8.4, 8.4}, {8.4, 22.15}, {22.15, 35.9}, {35.9, 49.65}, {49.65, 63.4}, {63.4, 80.2}}},
        {"descending stations", {71.8, 55, 44.3, 27.5, 16.8, 0}, 1, 1,
         {{63.4, 80.2}, {49.65, 63.4}, {35.9, 49.65}, {22.15, 35.9}, {8.4, 22.15}, {-8.4, 8.4}}},
        {"a long gap counts as one median gap", {0, 10, 20, 30, 300, 310, 320}, 1, 1,
         {{-5, 5}, {5, 15}, {15, 25}, {25, 35}, {295, 305}, {305, 315}, {315, 325}}},
        {"short first gap: the second station keeps its extrapolated width", {0, 10, 35, 60, 85}, 1, 1,
         {{-5, 5}, {-2.5, 22.5}, {22.5, 47.5}, {47.5, 72.5}, {72.5, 97.5}}},
        {"ribbon", {0, 10, 25, 31}, 0, 1, {{0, 5}, {5, 17.5}, {17.5, 28}, {28, 31}}},
        {"decimated", {0, 10, 22, 30, 48, 60, 70}, 1, 2, {{-11, 11}, {11, 35}, {35, 59}, {59, 81}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const core::Line line = lineOf(c.stations, c.layers);
        QList<heatmap::HeatmapCell> cells = buildSectionCells(line).cells;
        // The full cells are built first and then replaced by the decimated ones.
        if (c.decimation > 1) {
            ASSERT_TRUE(heatmap::buildDecimatedSectionCells(line, c.decimation, cells));
        }
        ASSERT_EQ(cells.size(), c.spans.size());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(i);
            // The edges are asked for instead of taken as x plus or minus half the width, because
            // a station need not be in the middle of its cell: the last ribbon cell spans 28 to 31
            // with its station at 31.
            EXPECT_NEAR(heatmap::cellLeft(cells.at(i)), c.spans.at(i).first, 1e-5);
            EXPECT_NEAR(heatmap::cellRight(cells.at(i)), c.spans.at(i).second, 1e-5);
        }
        // The cell stays at its station.
        EXPECT_EQ(cells.first().x, c.stations.first());
    }
}

TEST(SectionCellsTest, CellsCarryLayerGeometryAndValueRange)
{
    // A line without stations gives no cells but still a usable range of 0 to 1.
    EXPECT_TRUE(buildSectionCells(core::Line{}).cells.isEmpty());
    EXPECT_EQ(buildSectionCells(core::Line{}).valueMin, 0.0);
    EXPECT_EQ(buildSectionCells(core::Line{}).valueMax, 1.0);

    core::Line line = lineOf({0, 10}, 3);
    // Top and bottom are both 70, so the thickness is 0. This is cell 5 (station 1, layer 2),
    // which is expected to get a height of 10 around y = 70.
    line.stations[1].layers[2] = core::CdiLayer{70.0, 70.0, 9.0};  // flat layer
    // The NaN layer keeps its cell, so there are still 6, but it must not enter the value range.
    line.stations[0].layers[1].value = kNaN;
    const heatmap::SectionCells cells = buildSectionCells(line);
    ASSERT_EQ(cells.cells.size(), 6);
    EXPECT_EQ(cells.cells[0].y, 95.0);
    EXPECT_EQ(cells.cells[0].height, 10.0);
    EXPECT_EQ(cells.cells[5].height, 10.0);
    EXPECT_EQ(cells.cells[5].y, 70.0);
    EXPECT_FALSE(cells.cells[0].productValue);
    EXPECT_EQ(cells.valueMin, double(0.1f));  // layer values are floats
    EXPECT_DOUBLE_EQ(cells.valueMax, 9.0);
}

TEST(SectionCellsTest, SectionProductsSupplyTheValues)
{
    core::Line line = lineOf({0, 10, 20}, 3);
    // SCT product with fewer points than layers, and no cell width on the second station.
    line.stations[0].series = {product(QStringLiteral("SCT"), QStringLiteral("SCT"), {5, 6}, 12.5)};
    line.stations[1].series = {product(QStringLiteral("SCT"), QStringLiteral("SCT"), {7, 8, 9})};
    // A CDI product; a look-alike with the wrong marker is ignored.
    line.stations[2].series = {product(QStringLiteral("CDI"), QStringLiteral("cdi"), {-1, -1, -1}),
                               product(QStringLiteral("DOI_CDI"), QStringLiteral("CDI"), {1, 2, 3})};
    const heatmap::SectionCells cells = buildSectionCells(line);
    // Three layers a station put station s, layer j at index 3 * s + j, so cell 8 is the last
    // layer of the third station.
    ASSERT_EQ(cells.cells.size(), 9);
    EXPECT_EQ(cells.cells[0].value, 5.0);
    // The product has two samples for three layers. The third cell becomes NaN and does not fall
    // back to the layer's own value.
    EXPECT_TRUE(std::isnan(cells.cells[2].value));
    EXPECT_EQ(cells.cells[0].width, 12.5);
    // An SCT product without a cell width gives width 0, while the CDI product below takes the
    // station spacing of 10.
    EXPECT_EQ(cells.cells[3].width, 0.0);
    EXPECT_EQ(cells.cells[8].value, 3.0);
    EXPECT_EQ(cells.cells[8].width, 10.0);
    for (const heatmap::HeatmapCell& cell : cells.cells)
        EXPECT_TRUE(cell.productValue);
    // The minimum is the first CDI sample. Had the look-alike been read, it would be -1.
    EXPECT_EQ(cells.valueMin, 1.0);
    EXPECT_EQ(cells.valueMax, 9.0);

    // The lookups return pointers into the series of the line itself, so they are compared by
    // address. A station or line without a match gives nullptr.
    EXPECT_EQ(core::findSctSectionProduct(line.stations[1]), &line.stations[1].series[0]);
    EXPECT_EQ(core::findSctSectionProduct(line.stations[2]), nullptr);
    EXPECT_EQ(findDoiCdiLayerSet(line.stations[2]), &line.stations[2].series[1]);
    EXPECT_EQ(findDoiCdiLayerSet(line.stations[0]), nullptr);
    EXPECT_EQ(line.findSctSectionProduct(), &line.stations[0].series[0]);
    EXPECT_EQ(lineOf({1}).findSctSectionProduct(), nullptr);
}

TEST(SectionCellsTest, LinesWithoutLayersGiveARibbonAtStationElevation)
{
    struct Case {
        double rlSpan;
        double height;
    };
    // The height is the elevation span divided by 500, held between 0.25 and 2: 500 gives 1, while
    // 5000 would give 10 and is cut to 2.
    for (const Case c : {Case{0, 0.25}, Case{500, 1.0}, Case{1000, 2.0}, Case{5000, 2.0}}) {
        SCOPED_TRACE(c.rlSpan);
        core::Line line = lineOf({0, 20, 40}, 0);
        line.stations[2].rl = 100.0 + c.rlSpan;
        const heatmap::SectionCells cells = buildSectionCells(line);
        ASSERT_EQ(cells.cells.size(), 3);
        EXPECT_DOUBLE_EQ(cells.cells[0].height, c.height);
        EXPECT_EQ(cells.cells[2].y, 100.0 + c.rlSpan);
        // The end cells reach only inwards, half of the gap of 20, and the middle one reaches 10
        // to both sides.
        EXPECT_EQ(widths(cells), QList<double>({10, 20, 10}));
        EXPECT_EQ(cells.cells[1].value, 0.0);
        EXPECT_EQ(cells.valueMin, 0.0);
        EXPECT_EQ(cells.valueMax, 1.0);
    }
}

TEST(SectionCellsTest, DecimationKeepsEveryNthLayeredStationAndTheLast)
{
    struct Case {
        int stations;
        int factor;
        QList<double> kept;
    };
    // Factor 3 keeps indices 0, 3, 6 and 9. With 10 stations index 9 is already the last and is
    // not added twice. With 11, index 10 is added after it, at a shorter distance.
    const Case cases[] = {
        {10, 3, {0, 30, 60, 90}},
        {11, 3, {0, 30, 60, 90, 100}},
    };
    for (const Case& c : cases) {
        QList<double> values;
        for (int i = 0; i < c.stations; ++i)
            values.append(10.0 * i);
        const core::Line line = lineOf(values, 2);
        QList<double> kept;
        // The list holds pointers to the stations of the line, so the line has to outlive it.
        for (const core::Station* s : heatmap::decimatedLayerStations(line, c.factor))
            kept.append(s->station);
        EXPECT_EQ(kept, c.kept);
        QList<heatmap::HeatmapCell> cells;
        ASSERT_TRUE(heatmap::buildDecimatedSectionCells(line, c.factor, cells));
        ASSERT_EQ(cells.size(), 2 * c.kept.size());
        // With 2 layers a station, cell 2 is the top layer of the second kept station. Its width
        // follows the kept spacing of 30, not the original 10.
        EXPECT_EQ(cells[2].width, 30.0);
    }

    // Holds one cell so that a refused call can be told from one that cleared or filled the list.
    QList<heatmap::HeatmapCell> untouched(1);
    EXPECT_FALSE(heatmap::buildDecimatedSectionCells(lineOf({0, 10, 20}), 1, untouched));
    // A product on a single station is enough to refuse decimation for the whole line. Factor 1
    // and a line without layers are refused as well.
    core::Line sct = lineOf({0, 10, 20, 30});
    sct.stations[3].series = {product(QStringLiteral("SCT"), QStringLiteral("SCT"), {1}, 10.0)};
    EXPECT_FALSE(heatmap::buildDecimatedSectionCells(sct, 2, untouched));
    EXPECT_FALSE(heatmap::buildDecimatedSectionCells(lineOf({0, 10}, 0), 2, untouched));
    EXPECT_EQ(untouched.size(), 1);
}
