/*
 * Checks the tick values of a colour bar, spaced evenly between the limits or placed at quantiles
 * of the data, by comparing whole lists to within 1e-12.
 */
#include "export/ColourBarTicks.h"

#include <gtest/gtest.h>

#include <limits>

using exporting::computeColourBarTickValues;

namespace {

void expectTicks(const QList<double>& got, const QList<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(ColourBarTicks, EvenSpacingAndFallbacks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A range that is empty, reversed or has a NaN limit is replaced by 0 to 100, and a count
    // below 2 still gives both ends, so count 0 yields {0, 10}.
    struct Case {
        QList<double> values;
        double lo, hi;
        bool quantile;
        int count;
        QList<double> want;
    } cases[] = {
        {{}, 0, 10, false, 5, {0, 2.5, 5, 7.5, 10}},
        {{}, 5, 5, false, 5, {0, 25, 50, 75, 100}},
        {{}, 10, 0, false, 3, {0, 50, 100}},
        {{}, nan, 10, false, 3, {0, 50, 100}},
        {{1, 2}, 0, 10, false, 0, {0, 10}},
        {{1, 2}, 0, 10, false, 1, {0, 10}},
        // Data is ignored unless quantiles are asked for.
        {{1, 2, 3, 4}, 0, 10, false, 5, {0, 2.5, 5, 7.5, 10}},
        // Quantiles without a finite value fall back to even spacing.
        {{nan}, 0, 10, true, 3, {0, 5, 10}},
    };
    for (const Case& c : cases)
        expectTicks(computeColourBarTickValues(c.values, c.lo, c.hi, c.quantile, c.count), c.want);
}

TEST(ColourBarTicks, QuantilesInterpolateClampedOrderStatistics)
{
    // The data need not be sorted. Quantile 0.25 of four values falls at position 0.25 * 3 = 0.75,
    // giving 1.75.
    expectTicks(computeColourBarTickValues({4, 1, 3, 2}, 0, 10, true, 5), {1, 1.75, 2.5, 3.25, 4});
    // 20 counts as 10, -5 as 0; NaN is dropped.
    expectTicks(computeColourBarTickValues({20, -5, std::numeric_limits<double>::quiet_NaN()}, 0, 10, true, 3),
                {0, 5, 10});
    expectTicks(computeColourBarTickValues({7}, 0, 10, true, 3), {7, 7, 7});
}

}  // namespace
