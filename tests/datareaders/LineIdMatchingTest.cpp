/*
 * Checks the rules for matching a stored id against an optional target text. The table runs
 * lineIdMatches on integer, floating, text and boolean values, and the second test calls the
 * numeric comparison and the number parser directly. Numbers compare within a tolerance, while
 * text must agree exactly once blanks around the target are gone.
 */
#include "datareaders/LineIdMatching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using gdf2::Value;
using qirdata::lineIdMatches;
using qirdata::numericIdMatches;

TEST(LineIdMatching, Table)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Value value;
        std::optional<std::string> target;
        bool expected;
    };
    // 1001.0000000001 is off by 1e-10, more than 1e-12 but less than 1e-12 x 1001, so the
    // tolerance has to grow with the id. NaN matches even a target that is no number.
    const Case cases[] = {
        {std::int64_t{1001}, "1001", true},
        {std::int64_t{1001}, " 1001.0 ", true},
        {std::int64_t{1001}, "1001.", true},
        {1001.0000000001, "1001", true},
        {std::int64_t{1001}, "1002", false},
        {0.0, "5e-13", true},  // near zero the tolerance is absolute
        {0.0, "5e-12", false},
        {nan, "1001", true},
        {nan, "not a number", true},
        {1001.0, "L1001", false},
        {1001.0, "", false},
        {1001.0, std::nullopt, false},
        {std::string("1001"), " 1001 ", true},
        {std::string("1001"), "1001.0", false},
        {std::string("L10"), "l10", false},
        {std::string(""), "", false},
        {true, "1", false},
        {std::int64_t{1001}, "1001abc", true},  // the leading number counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineIdMatches(&c.value, c.target, 1e-12), c.expected) << c.target.value_or("<none>");
    // A null value is refused, whereas NaN is accepted above.
    EXPECT_FALSE(lineIdMatches(nullptr, std::string("1001"), 1e-12));
}

TEST(LineIdMatching, NumericComparison)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A non-finite value matches even without a target; the finite 1.0 is refused both without one
    // and against infinity.
    EXPECT_TRUE(numericIdMatches(inf, std::nullopt, 1e-12));
    EXPECT_FALSE(numericIdMatches(1.0, std::nullopt, 1e-12));
    EXPECT_FALSE(numericIdMatches(1.0, inf, 1e-12));
    EXPECT_TRUE(numericIdMatches(-99999.0, -99999.0, -1.0));  // equal values need no tolerance
    EXPECT_FALSE(numericIdMatches(1.0, 1.0 + 1e-15, -1.0));  // a negative tolerance counts as 0
    // The allowance is 1e-9 x 1e6 = 1e-3, so a gap of 1e-4 fits and the 1e-2 of the next line does
    // not.
    EXPECT_TRUE(numericIdMatches(1e6, 1e6 + 1e-4, 1e-9));
    EXPECT_FALSE(numericIdMatches(1e6, 1e6 + 1e-2, 1e-9));

    // Leading blanks are skipped and the trailing x is ignored, which leaves -9.5e2 = -950.
    EXPECT_EQ(qirdata::parseFiniteNumber(std::string("  -9.5e2x ")), -950.0);
    EXPECT_EQ(qirdata::parseFiniteNumber(std::string("+7")), 7.0);
    EXPECT_FALSE(qirdata::parseFiniteNumber(std::string("inf")).has_value());
    EXPECT_FALSE(qirdata::parseFiniteNumber(std::string("  ")).has_value());
    EXPECT_FALSE(qirdata::parseFiniteNumber(std::nullopt).has_value());
}
