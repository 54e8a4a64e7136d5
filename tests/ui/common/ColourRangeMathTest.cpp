// Increasing ranges, focus filtering, central percentile clips and the suggested clip.
#include "ui/common/ColourRangeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ColourRangeMath, RangesPercentilesAndSuggestions)
{
    const auto r = ui::makeIncreasingRange(5, 5);
    EXPECT_EQ(r.first, 5);
    EXPECT_GT(r.second, 5);
    EXPECT_EQ(ui::makeIncreasingRange(7, 3).second, std::nextafter(7.0, 8.0));
    EXPECT_EQ(ui::makeIncreasingRange(1, 2), std::make_pair(1.0, 2.0));

    const QList<double> values = {1, 2, 3, 4, 5};
    EXPECT_EQ(ui::filterValuesToRange(values, true, 2.0, 4.0), (QList<double>{2, 3, 4}));
    EXPECT_EQ(ui::filterValuesToRange(values, false, 2.0, 4.0), values);
    EXPECT_EQ(ui::filterValuesToRange(values, true, std::nullopt, 4.0), values);

    QList<double> ramp;
    for (int i = 0; i <= 100; ++i)
        ramp.append(i);
    EXPECT_EQ(ui::computeCentralPercentileRange(ramp, 100), std::make_pair(0.0, 100.0));
    EXPECT_EQ(ui::computeCentralPercentileRange(ramp, 90), std::make_pair(5.0, 95.0));
    EXPECT_FALSE(ui::computeCentralPercentileRange({3, 3, 3}, 99));
    EXPECT_FALSE(ui::computeCentralPercentileRange({}, 99));

    EXPECT_EQ(ui::suggestClipPercentile({1, 2, 3}), 100.0);
    EXPECT_EQ(ui::suggestClipPercentile(ramp), 100.0);
    QList<double> spiky = ramp;
    spiky.append(10000.0);
    spiky.append(-10000.0);
    const std::optional<double> clip = ui::suggestClipPercentile(spiky);
    ASSERT_TRUE(clip);
    EXPECT_LT(*clip, 100.0);
    QList<double> flat(40, 2.0);
    EXPECT_FALSE(ui::suggestClipPercentile(flat));
    QList<double> withNaN = ramp;
    withNaN.append(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(ui::suggestClipPercentile(withNaN));
}
