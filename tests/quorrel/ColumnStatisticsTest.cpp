#include "quorrel/ColumnStatistics.h"
#include "quorrel/CompactRows.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorrel;

TEST(QuorrelColumnStatistics, CountsRangeMeanAndCellsWithoutNumbers)
{
    CompactRows rows;
    rows.append(QStringList{"a", "1"});
    rows.append(QStringList{"b", "2"});
    rows.append(QStringList{"c"});  // does not reach column 1
    rows.append(QStringList{"d", "4"});
    rows.append(QStringList{"e", ""});
    const double nan = std::nan("");
    const ColumnStatistics numbers = computeColumnStatistics({1, 2, nan, 4, nan}, rows, 1);
    EXPECT_EQ(numbers.count, 3);
    EXPECT_EQ(formatStatistic(numbers.min, numbers.count), QStringLiteral("1"));
    EXPECT_EQ(formatStatistic(numbers.max, numbers.count), QStringLiteral("4"));
    EXPECT_EQ(formatStatistic(numbers.mean, numbers.count), QStringLiteral("2.33333"));
    EXPECT_EQ(numbers.withoutNumber, 1);

    const ColumnStatistics text = computeColumnStatistics({nan, nan, nan, nan, nan}, rows, 0);
    EXPECT_EQ(text.count, 0);
    EXPECT_EQ(text.withoutNumber, 5);
    EXPECT_EQ(formatStatistic(text.mean, text.count), QStringLiteral("-"));
    // A view shorter than the rows counts the rest as cells without numbers.
    EXPECT_EQ(computeColumnStatistics({1e-7}, rows, 1).withoutNumber, 3);
    EXPECT_EQ(formatStatistic(1.234567e-7, 1), QStringLiteral("1.23457e-07"));
}
