/*
 * Checks the arithmetic behind grid lines, from a single number up to a whole grid. Rounding a raw
 * step to a nice one and counting its lines come first, since choosing the steps for two axes
 * builds on both ideas. Unusable input gives a defined result instead of an error.
 */
#include "heatmap/GridSteps.h"

#include <gtest/gtest.h>

#include <limits>

TEST(GridSteps, FormatsValuesWithoutTrailingZeros)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // A negative value that rounds to zero loses its sign, and 1/3 asked for with 9 decimals is
    // written with six.
    const Case cases[] = {{2.5, 3, "2.5"}, {1200.0, 0, "1200"}, {1200.0, 2, "1200"}, {-0.0001, 2, "0"},
                          {-0.0, 0, "0"},  {0.125, 3, "0.125"}, {-12.5, 9, "-12.5"}, {1.0 / 3.0, 9, "0.333333"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(heatmap::formatGridValue(c.value, c.decimals), QString::fromLatin1(c.text));
    }
}

TEST(GridSteps, DecimalsFollowTheStep)
{
    struct Case {
        double step;
        int decimals;
    };
    const Case cases[] = {{250.0, 0}, {2.5, 1}, {0.125, 3}, {1.2345678, 6}, {0.0, 0}, {-1.0, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(heatmap::stepDecimals(c.step), c.decimals);
    }
}

TEST(GridSteps, NiceStepsAndLineCounts)
{
    struct Case {
        double span, raw;
        int minimum;
        double step;
    };
    // A raw step goes up to the next nice one while enough lines remain. Over a span of 7, raw 3
    // becomes 5, with lines at 0 and 5, which meets the minimum of 2.
    const Case cases[] = {
        {1000.0, 250.0, 4, 250.0},  // targets 5 and 3 over a span of 1000
        {1000.0, 1000.0 / 2.0, 2, 500.0},
        {1000.0, 300.0, 2, 500.0},
        {1000.0, 300.0, 4, 250.0},   // 500 leaves 3 lines: rounded down instead
        {100.0, 0.0, 2, 1.0},        // unusable raw step becomes 1
        {0.0, 7.0, 2, 7.0},          // unusable span: raw step unchanged
        {7.0, 3.0, 2, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " " << c.raw << " " << c.minimum);
        EXPECT_DOUBLE_EQ(heatmap::niceGridStep(c.span, c.raw, c.minimum), c.step);
    }
    // Both ends count: 1000 / 250 is 4 intervals and so 5 lines. Large counts stop at 1000, but a
    // zero step or a quotient that overflows to infinity gives 0.
    EXPECT_EQ(heatmap::gridLineCount(1000.0, 250.0), 5);
    EXPECT_EQ(heatmap::gridLineCount(1e9, 1.0), 1000);
    EXPECT_EQ(heatmap::gridLineCount(1.0, 0.0), 0);
    EXPECT_EQ(heatmap::gridLineCount(1e300, 1e-300), 0);
}

TEST(GridSteps, ChoosesStepsPerAxisAndDropsCrowdedGrids)
{
    heatmap::GridStepPair steps;
    // Five lines over 1000 leave 4 intervals of 250, and three over 500 leave 2 of 250.
    ASSERT_TRUE(heatmap::chooseGridSteps(1000.0, 500.0, 5, 3, 4, 2, false, &steps));
    EXPECT_DOUBLE_EQ(steps.x, 250.0);
    EXPECT_DOUBLE_EQ(steps.y, 250.0);
    ASSERT_TRUE(heatmap::chooseGridSteps(1000.0, 100.0, 5, 5, 2, 2, true, &steps));
    EXPECT_DOUBLE_EQ(steps.x, 250.0);  // equal spacing takes the larger step
    EXPECT_DOUBLE_EQ(steps.y, 250.0);
    // 100 lines each way: above 180 in total, no grid at all.
    EXPECT_FALSE(heatmap::chooseGridSteps(1000.0, 1000.0, 101, 101, 100, 100, false, &steps));
    // 41 lines are 40 intervals of 25, and 82 lines in total stay under the limit.
    EXPECT_TRUE(heatmap::chooseGridSteps(1000.0, 1000.0, 41, 41, 41, 41, false, &steps));
    // One axis without a span is enough to refuse both steps.
    EXPECT_FALSE(heatmap::chooseGridSteps(0.0, 1.0, 5, 3, 4, 2, false, &steps));
}
