// Compact cell storage reads like the list of cells it stands for.
#include "heatmap/CellArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The steps (8, 6) and (-6, 8) are both 10 long and at right angles, so 10 x 10 cells meet edge to
// edge on a lattice turned away from the axes.
heatmap::CellLattice rotatedLattice(int columns, int rows)
{
    heatmap::CellLattice g;
    g.cornerX = 500;
    g.cornerY = 900;
    g.columnStepX = 8;
    g.columnStepY = 6;
    g.rowStepX = -6;
    g.rowStepY = 8;
    g.cellWidth = 10;
    g.cellHeight = 10;
    g.columns = columns;
    g.rows = rows;
    return g;
}

}  // namespace

TEST(CellArray, LatticeAndValidViewMatchTheCellList)
{
    const int columns = 50;
    const int rows = 60;
    QList<float> values(columns * rows);
    // Multiples of 7 give scattered holes. Indices 1101 to 2299 give a run of 1199 missing values,
    // so finding the n-th valid cell has to pass a block that holds none.
    for (int i = 0; i < values.size(); ++i)
        values[i] = (i % 7 == 0 || (i > 1100 && i < 2300)) ? kNaNf : float(i);  // a gap wider than a block
    const heatmap::CellLattice g = rotatedLattice(columns, rows);
    const heatmap::CellArray all = heatmap::CellArray::fromLattice(g, values);
    const heatmap::CellArray valid = all.validCells();
    ASSERT_EQ(all.size(), columns * rows);

    QList<heatmap::HeatmapCell> expectedValid;
    // Values run row by row: index 51 is row 1, column 1, with its centre at x = 500 + 1.5 * 8 -
    // 1.5 * 6 = 503 and y = 900 + 1.5 * 6 + 1.5 * 8 = 921. The half steps move from the cell's
    // corner to its centre. These numbers are exact in a double, so positions are compared without
    // a tolerance.
    for (int i = 0; i < values.size(); ++i) {
        const int r = i / columns;
        const int c = i % columns;
        heatmap::HeatmapCell want;
        want.x = g.cornerX + (c + 0.5) * g.columnStepX + (r + 0.5) * g.rowStepX;
        want.y = g.cornerY + (c + 0.5) * g.columnStepY + (r + 0.5) * g.rowStepY;
        want.width = 10;
        want.height = 10;
        want.value = values[i];
        const heatmap::HeatmapCell got = all.at(i);
        ASSERT_EQ(got.x, want.x);
        ASSERT_EQ(got.y, want.y);
        ASSERT_EQ(got.width, 10);
        // NaN is not equal to itself, so only the NaN state is compared here. The values are
        // compared below, through the valid view.
        ASSERT_EQ(std::isnan(got.value), std::isnan(want.value));
        if (std::isfinite(want.value))
            expectedValid.append(want);
    }
    ASSERT_EQ(valid.size(), expectedValid.size());
    for (qsizetype i = 0; i < valid.size(); ++i) {
        ASSERT_EQ(valid.at(i).x, expectedValid[i].x) << i;
        ASSERT_EQ(valid.at(i).value, expectedValid[i].value) << i;
    }
    // Index access, iterators and forEach must give the valid cells in the same order; n also
    // shows that the loop ran to the end.
    qsizetype n = 0;
    for (const heatmap::HeatmapCell& c : valid)
        ASSERT_EQ(c.value, expectedValid[n++].value);
    EXPECT_EQ(n, expectedValid.size());
    n = 0;
    // A failed ASSERT returns from the lambda only, so the walk goes on to the next cell.
    valid.forEach([&](const heatmap::HeatmapCell& c) { ASSERT_EQ(c.y, expectedValid[n++].y); });
    EXPECT_EQ(valid.toList().size(), expectedValid.size());
    EXPECT_TRUE(valid.sharesStorageWith(all));
    EXPECT_EQ(valid.first().value, expectedValid.first().value);
    EXPECT_EQ(valid.last().value, expectedValid.last().value);
}

TEST(CellArray, ListStorageAndRefusedLattices)
{
    heatmap::HeatmapCell a;
    a.x = 1;
    a.value = 2;
    heatmap::HeatmapCell b = a;
    b.value = std::numeric_limits<double>::quiet_NaN();
    const heatmap::CellArray list(QList<heatmap::HeatmapCell>{a, b, a});
    EXPECT_FALSE(list.isLattice());
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.validCells().size(), 2);
    // A 3 x 2 lattice needs 6 values. With 5 the result is an empty array, not a partly filled
    // one.
    EXPECT_TRUE(heatmap::CellArray::fromLattice(rotatedLattice(3, 2), QList<float>(5, 1.0f)).isEmpty());
    EXPECT_TRUE(heatmap::CellArray().validCells().isEmpty());
    EXPECT_EQ(heatmap::CellArray().begin(), heatmap::CellArray().end());
    // A lattice without a finite value still has storage, but its valid view must be empty and its
    // begin must already equal its end.
    const heatmap::CellArray none = heatmap::CellArray::fromLattice(rotatedLattice(2, 1), {kNaNf, kNaNf}).validCells();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.begin(), none.end());
}

// Valid counts handed over with the values serve the valid view; counts that do not fit the
// values are not trusted, the view counts for itself.
TEST(CellArray, ValidCountsHandedOverOrCountedAgain)
{
    QList<float> values(2500, 1.0f);
    for (int i = 0; i < values.size(); i += 3)
        values[i] = kNaNf;
    const heatmap::CellLattice g = rotatedLattice(50, 50);
    const heatmap::CellArray counted = heatmap::CellArray::fromLattice(g, values).validCells();
    // The multiples of 3 from 0 to 2499 number 834, which leaves 1666 valid cells.
    ASSERT_EQ(counted.size(), 2500 - 834);
    QList<qint64> before;
    qint64 valid = 0;
    for (int i = 0; i < values.size(); ++i) {
        // Each entry is the number of valid values before its block, so it is appended before the
        // current value is counted. The first entry is therefore 0.
        if (i % heatmap::CellArray::kValidBlock == 0)
            before.append(valid);
        valid += std::isfinite(values[i]) ? 1 : 0;
    }
    const heatmap::CellArray handed = heatmap::CellArray::fromLattice(g, values, before, valid).validCells();
    ASSERT_EQ(handed.size(), counted.size());
    for (qsizetype k = 0; k < counted.size(); k += 37)
        EXPECT_EQ(handed.at(k).x, counted.at(k).x) << k;
    // The first pair has the right total but one entry, too few blocks for 2500 values. The second
    // has the right entries but a total of 2501, more than there are values.
    for (const auto& [wrongBefore, wrongValid] :
         {std::pair{QList<qint64>{0}, valid}, std::pair{before, qint64(values.size() + 1)}}) {
        const heatmap::CellArray refused = heatmap::CellArray::fromLattice(g, values, wrongBefore, wrongValid).validCells();
        EXPECT_EQ(refused.size(), counted.size());
        // The last valid cell lies behind the counts of the earlier blocks, so a wrong count would
        // show here.
        EXPECT_EQ(refused.at(counted.size() - 1).x, counted.at(counted.size() - 1).x);
    }
}
