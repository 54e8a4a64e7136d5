// Increasing ranges, focus filtering, quantiles, central percentile clips, the automatic clip
// choice and the equalisation index.
#include "ui/common/ColourRangeMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

// The loop includes last, so ramp(1000) holds 1001 sorted values and each value equals its own
// position. Expected clip ends can therefore be read as indices.
QList<double> ramp(int last)
{
    QList<double> v;
    for (int i = 0; i <= last; ++i)
        v.append(i);
    return v;
}

}  // namespace

TEST(ColourRangeMath, IncreasingRangesFilteringAndQuantiles)
{
    // The literal 5.000000000000001 is the next double above 5. Equal or reversed ends keep the
    // first value and move the second up by that single step, so the result always has a positive
    // width.
    EXPECT_EQ(ui::makeIncreasingRange(5, 5), std::make_pair(5.0, 5.000000000000001));
    EXPECT_EQ(ui::makeIncreasingRange(5, 3), std::make_pair(5.0, 5.000000000000001));
    EXPECT_EQ(ui::makeIncreasingRange(1, 2), std::make_pair(1.0, 2.0));

    // With filtering on, both bounds are inclusive and the infinity falls outside them. With
    // filtering off, a bound missing or a range of no width, the list comes back untouched,
    // infinity included.
    const QList<double> values = {1, 2, std::numeric_limits<double>::infinity(), 3, 4, 5};
    EXPECT_EQ(ui::filterValuesToRange(values, true, 2.0, 4.0), (QList<double>{2, 3, 4}));
    EXPECT_EQ(ui::filterValuesToRange(values, false, 2.0, 4.0), values);
    EXPECT_EQ(ui::filterValuesToRange(values, true, std::nullopt, 4.0), values);
    EXPECT_EQ(ui::filterValuesToRange(values, true, 2.0, 2.0), values);

    EXPECT_EQ(ui::computeValueRange({3, 1, 2}), std::make_pair(1.0, 3.0));
    EXPECT_FALSE(ui::computeValueRange({}));
    EXPECT_FALSE(ui::computeValueRange({4, 4}));

    // The position is the fraction times (size - 1), interpolated between neighbours: 0.5 * 3 =
    // 1.5 lies halfway between 2 and 3. Fractions below 0 or above 1 clamp to the end values.
    EXPECT_DOUBLE_EQ(ui::sortedQuantile({0, 10}, 0.25), 2.5);
    EXPECT_DOUBLE_EQ(ui::sortedQuantile({1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(ui::sortedQuantile({1, 2, 3, 4}, -1), 1);
    EXPECT_DOUBLE_EQ(ui::sortedQuantile({1, 2, 3, 4}, 2), 4);
    EXPECT_TRUE(std::isnan(ui::sortedQuantile({}, 0.5)));
}

TEST(ColourRangeMath, CentralPercentileRangeTakesSortedPositions)
{
    struct Case {
        QList<double> values;
        double percentage;
        std::optional<ui::ValueRange> expected;
    };
    // At 99 percent each tail is 0.005, so 1001 values give positions 5 and 995. The 1 percent row
    // expects 490 to 510, the span that 2 percent would give, not 495 to 505. Lists without two
    // different values have no range.
    const Case cases[] = {
        {ramp(1000), 99, ui::ValueRange{5, 995}},
        {ramp(1000), 100, ui::ValueRange{0, 1000}},
        {ramp(1000), 1, ui::ValueRange{490, 510}},
        // Interpolation would give 4.5 and 95.5 here.
        {ramp(99), 90, ui::ValueRange{4, 95}},
        {{1, 2}, 99, ui::ValueRange{1, 2}},
        {{7}, 99, std::nullopt},
        {{3, 3, 3}, 99, std::nullopt},
        {{}, 99, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::computeCentralPercentileRange(c.values, c.percentage), c.expected)
            << c.values.size() << " values at " << c.percentage;
}

TEST(ColourRangeMath, LargeListsGiveTheSortedPositionsOfEveryShape)
{
    // Large enough for the binned selection; each shape against a full sort.
    const qsizetype n = 200003;
    // The expected values come from sorting the same list, so no result depends on the exact
    // numbers drawn. The lambdas hold the generator by reference, and later shapes continue its
    // sequence.
    std::mt19937 random(7);
    std::normal_distribution<double> normal(50000.0, 40.0);
    const std::function<double(qsizetype)> shapes[] = {
        [&](qsizetype) { return normal(random); },
        [](qsizetype i) { return double(i % 17) - 8.0; },                        // ties across bins
        [&](qsizetype i) { return i == 5 ? 1e12 : normal(random); },             // one far outlier
        [&](qsizetype i) { return i % 1000 == 0 ? -1e9 : std::exp(normal(random) / 8000.0); },
    };
    for (const auto& shape : shapes) {
        QList<double> values(n);
        for (qsizetype i = 0; i < n; ++i)
            values[i] = shape(i);
        // Sorting a copy leaves the function under test with the unsorted order.
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (const double percent : {98.0, 99.9, 50.0, 100.0}) {
            // Positions round outwards. For 98 percent, t is 0.01 and n - 1 is 200002, so low is
            // floor(2000.02) = 2000 and high is ceil(198001.98) = 198002.
            const double t = (100.0 - percent) / 200.0;
            const auto low = qsizetype(std::floor(t * double(n - 1)));
            const auto high = qsizetype(std::ceil((1.0 - t) * double(n - 1)));
            const auto range = ui::computeCentralPercentileRange(values, percent);
            ASSERT_TRUE(range) << percent;
            EXPECT_EQ(range->first, sorted[low]) << percent;
            EXPECT_EQ(range->second, sorted[high]) << percent;
        }
    }
}

TEST(ColourRangeMath, AutoPercentileFollowsTheDistributionShape)
{
    EXPECT_EQ(ui::chooseAutoPercentile({1, 2, 3}), 100.0);
    EXPECT_EQ(ui::chooseAutoPercentile(ramp(999)), 100.0);
    // One far value after 0 to 999 is enough to lower the choice from 100 to 96. A constant list,
    // or one that holds a NaN, gives no choice at all.
    QList<double> spike = ramp(999);
    spike.append(1000000.0);
    EXPECT_EQ(ui::chooseAutoPercentile(spike), 96.0);
    EXPECT_FALSE(ui::chooseAutoPercentile(QList<double>(32, 2.0)));
    QList<double> withNaN = ramp(99);
    withNaN.append(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(ui::chooseAutoPercentile(withNaN));
}

TEST(ColourRangeMath, EqualisationIndex)
{
    // With equal counts the cumulative share at bin k is (k + 1) / 4096, which gives index k + 1.
    // Valid indices thus start at 1, and the zeros expected below for a wrong length or an empty
    // histogram cannot be mistaken for them.
    const QList<qint32> ones(4096, 1);
    const QList<qint32> index = ui::histogramEqualisationIndex(ones);
    ASSERT_EQ(index.size(), 4096);
    for (int k = 0; k < 4096; ++k)
        ASSERT_EQ(index[k], k + 1);
    EXPECT_EQ(ui::histogramEqualisationIndex(QList<qint32>(4095, 1)), QList<qint32>(4096, 0));
    EXPECT_EQ(ui::histogramEqualisationIndex(QList<qint32>(4096, 0)), QList<qint32>(4096, 0));

    QList<qint32> one(4096, 0);
    one[100] = 7;
    one[5] = -3;  // a negative count counts as nothing
    const QList<qint32> peak = ui::histogramEqualisationIndex(one);
    // Nothing has been counted before bin 100, yet the index is still 1, the lowest valid one.
    // From bin 100 on the share is 7 / 7, hence 4096.
    EXPECT_EQ(peak[99], 1);
    EXPECT_EQ(peak[100], 4096);
    EXPECT_EQ(peak[4095], 4096);
}
