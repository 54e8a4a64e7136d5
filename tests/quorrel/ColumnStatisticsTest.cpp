/*
 * Checks the statistics of one column and the text they are shown as. The computation takes the
 * column's numbers, with NaN where a cell has none, together with the rows, which tell a cell
 * without a number from a row too short to have the cell. Both formatters take the count as well,
 * and print a dash when it is zero.
 */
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
    // Rows c and e both give NaN, but just e has a cell in column 1, so one cell is counted as
    // without a number. The mean is 7 / 3, shown with six significant digits.
    const ColumnStatistics numbers = computeColumnStatistics({1, 2, nan, 4, nan}, rows, 1);
    EXPECT_EQ(numbers.count, 3);
    EXPECT_EQ(formatColumnValue(numbers.min, numbers.count), QStringLiteral("1"));
    EXPECT_EQ(formatColumnValue(numbers.max, numbers.count), QStringLiteral("4"));
    EXPECT_EQ(formatStatistic(numbers.mean, numbers.count), QStringLiteral("2.33333"));
    EXPECT_EQ(numbers.withoutNumber, 1);

    const ColumnStatistics text = computeColumnStatistics({nan, nan, nan, nan, nan}, rows, 0);
    EXPECT_EQ(text.count, 0);
    EXPECT_EQ(text.withoutNumber, 5);
    EXPECT_EQ(formatStatistic(text.mean, text.count), QStringLiteral("-"));
    // A view shorter than the rows counts the rest as cells without numbers.
    EXPECT_EQ(computeColumnStatistics({1e-7}, rows, 1).withoutNumber, 3);
    EXPECT_EQ(formatColumnValue(text.min, text.count), QStringLiteral("-"));
}

TEST(QuorrelColumnStatistics, LargeCoordinatesKeepTheirWholeDigits)
{
    const struct {
        double value;
        const char* mean;    // formatStatistic
        const char* extreme; // formatColumnValue
    } cases[] = {
        {7029290.0, "7029290", "7029290"},
        {7029290.25, "7029290", "7029290.25"},
        {-7035220.25, "-7035220", "-7035220.25"},
        {123456.78, "123457", "123456.78"},
        {1234567890123.4, "1234567890123", "1234567890123.4"},
        {1e20, "1e+20", "1e+20"},
        {0.1, "0.1", "0.1"},
        {1.234567e-7, "1.23457e-07", "1.234567e-07"},
    };
    // Six significant digits would turn 7029290 into 7.02929e+06, so a mean keeps its whole digits
    // and drops the fraction. Extremes keep the fraction too, as they are values from the data. At
    // 1e20 both switch to an exponent.
    for (const auto& c : cases) {
        EXPECT_EQ(formatStatistic(c.value, 1), QLatin1String(c.mean)) << c.value;
        EXPECT_EQ(formatColumnValue(c.value, 1), QLatin1String(c.extreme)) << c.value;
    }
}
