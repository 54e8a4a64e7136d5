/*
 * Checks nearest-key lookup in a sorted pair list, fixed-point text without trailing zeros, and
 * CSV quoting.
 */
#include "core/PairLookup.h"

#include "core/Nan.h"
#include "core/NumberText.h"
#include "core/QuotedText.h"

#include <gtest/gtest.h>

namespace {

using core::kNaN;

TEST(PairLookup, NearestPairValue)
{
    // Keys outside the list take the end value, and a tie goes to the lower key: 5 lies midway
    // between 0 and 10 and gives 10.
    const QList<std::pair<double, double>> pairs{{0, 10}, {10, 20}, {20, 30}};
    struct Case {
        double key;
        double value;
    } cases[] = {{-5, 10}, {0, 10}, {4, 10}, {5, 10}, {6, 20}, {10, 20}, {15, 20}, {19, 30}, {20, 30}, {99, 30}};
    for (const Case& c : cases)
        EXPECT_EQ(core::nearestPairValue(pairs, c.key), c.value) << c.key;
    EXPECT_FALSE(core::nearestPairValue(pairs, kNaN));
    EXPECT_FALSE(core::nearestPairValue({}, 1.0));
}

TEST(NumberText, FixedTrimmedAndCsvFields)
{
    EXPECT_EQ(core::formatFixedTrimmed(2.5, 3), QStringLiteral("2.5"));
    EXPECT_EQ(core::formatFixedTrimmed(10.0, 3), QStringLiteral("10"));
    // With no decimals the zeros belong to the integer and must survive the trimming.
    EXPECT_EQ(core::formatFixedTrimmed(1000000.0, 0), QStringLiteral("1000000"));
    EXPECT_EQ(core::formatFixedTrimmed(0.12345, 2), QStringLiteral("0.12"));
    EXPECT_EQ(core::quoteCsvField(QStringLiteral("a \"b\", c")), QStringLiteral("\"a \"\"b\"\", c\""));
    EXPECT_EQ(core::quoteCsvField(QStringLiteral("plain")), QStringLiteral("plain"));
}

}  // namespace
