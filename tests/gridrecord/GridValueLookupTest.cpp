#include "GridFixtures.h"

#include "gridrecord/GridRecord.h"
#include "gridrecord/GridValueLookup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A raster lattice of `columns` x `rows` cells of 10 m whose top-left cell centre is (105, 295);
// cell i holds the value i, and cell 1 has no value.
grid::GridRecord latticeRecord(int columns, int rows)
{
    grid::GridRecord r;
    QList<float> values(columns * rows);
    for (int i = 0; i < values.size(); ++i)
        values[i] = float(i);
    if (values.size() > 1)
        values[1] = std::nanf("");
    r.rasterCells = gridtest::northUpLattice(100.0, 300.0, 10.0, 10.0, columns, rows, values);
    r.rasterColumns = columns;
    r.rasterRows = rows;
    r.cells = r.rasterCells.validCells();
    return r;
}

TEST(GridValueLookup, LatticePointsAndTheirValues)
{
    const grid::GridRecord r = latticeRecord(4, 3);
    ASSERT_TRUE(r.rasterCells.at(0).x == 105.0 && r.rasterCells.at(0).y == 295.0);
    const grid::GridCellLattice lattice = grid::makeGridCellLattice(r);
    ASSERT_TRUE(lattice.valid);
    const struct {
        QPointF point;
        std::optional<qsizetype> index;
        std::optional<double> value;
    } cases[] = {
        {{105, 295}, 0, 0.0},         {{109.9, 290.1}, 0, 0.0},     {{115, 295}, 1, std::nullopt},
        {{135, 275}, 11, 11.0},       {{126, 284}, 6, 6.0},         {{99, 295}, std::nullopt, std::nullopt},
        {{105, 301}, std::nullopt, std::nullopt}, {{std::nan(""), 295}, std::nullopt, std::nullopt},
        {{105, std::numeric_limits<double>::infinity()}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grid::cellIndexAt(r, c.point), c.index) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(lattice.cellIndexAt(c.point), c.index) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(grid::sampleGridValueAt(r, c.point), c.value) << c.point.x() << "," << c.point.y();
    }
}

TEST(GridValueLookup, SingleRowAndColumnUseTheCellSize)
{
    const grid::GridRecord column = latticeRecord(1, 3);
    const grid::GridRecord row = latticeRecord(4, 1);
    for (const grid::GridRecord* r : {&column, &row}) {
        const grid::GridCellLattice lattice = grid::makeGridCellLattice(*r);
        ASSERT_TRUE(lattice.valid);
        EXPECT_EQ(grid::cellIndexAt(*r, {105, 295}), 0);
        EXPECT_EQ(lattice.cellIndexAt({105, 295}), 0);
    }
    EXPECT_EQ(grid::cellIndexAt(column, {105, 276}), 2);
    EXPECT_EQ(grid::cellIndexAt(column, {115, 295}), std::nullopt);
    EXPECT_EQ(grid::cellIndexAt(row, {134, 291}), 3);
    EXPECT_EQ(grid::makeGridCellLattice(row).cellIndexAt({134, 291}), 3);
}

TEST(GridValueLookup, BrokenLatticeFallsBackToTheRasterAndTheCells)
{
    grid::GridRecord r = latticeRecord(4, 3);
    r.rasterColumns = 5;  // 5 x 3 is not the cell count
    EXPECT_FALSE(grid::makeGridCellLattice(r).valid);
    // No raster: the cell search (index into the list of valid cells, cell 1 has none).
    EXPECT_EQ(grid::cellIndexAt(r, {135, 275}), 10);
    EXPECT_EQ(grid::sampleGridValueAt(r, {135, 275}), 11.0);

    // A composite's raster by its geotransform.
    r.rgbComposite = true;
    r.columns = 4;
    r.rows = 3;
    r.hasGeoTransform = true;
    r.geoTransform = {100.0, 10.0, 0.0, 300.0, 0.0, -10.0};
    r.bandValues = {QList<float>(12, 1.0f), QList<float>(12, -99999.05f), QList<float>(12, 3.0f)};
    r.bandValues[2][11] = std::nanf("");
    r.bandNullValues = {std::nan(""), -99999.0, 0.0};
    EXPECT_EQ(grid::cellIndexAt(r, {135, 275}), 11);
    EXPECT_EQ(grid::sampleBandValuesAt(r, {135, 275}),
              (QList<std::optional<double>>{1.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(grid::sampleBandValuesAt(r, {105, 295}), (QList<std::optional<double>>{1.0, std::nullopt, 3.0}));
    EXPECT_TRUE(grid::sampleBandValuesAt(r, {0, 0}).isEmpty());
    r.rgbComposite = false;
    EXPECT_TRUE(grid::sampleBandValuesAt(r, {105, 295}).isEmpty());
}

}  // namespace
