/*
 * Builds the default table and checks its colours at both ends and beside the joints at 85 and
 * 170, then that its entries are opaque.
 */
#include "heatmap/ColourTable.h"

#include <gtest/gtest.h>

TEST(DefaultColourTable, RampsBlueCyanYellowRed)
{
    const LutColourTable table = heatmap::buildDefaultColourTable();
    ASSERT_EQ(table.size(), 256);

    struct Row {
        int index;
        int r, g, b;
    };
    // The rising channel gains 3 an index: green is 84 * 3 = 252 at 84.
    const Row rows[] = {
        {0, 0, 0, 255},     {84, 0, 252, 255},  {85, 0, 255, 255},  {86, 3, 255, 253},
        {169, 252, 255, 4}, {170, 255, 255, 0}, {171, 255, 253, 0}, {255, 255, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const QRgb c = table.at(row.index);
        EXPECT_EQ(qRed(c), row.r);
        EXPECT_EQ(qGreen(c), row.g);
        EXPECT_EQ(qBlue(c), row.b);
    }
    for (QRgb c : table)
        EXPECT_EQ(qAlpha(c), 255);
}
