/*
 * Holds core::appendFixed to the text std::to_chars writes in fixed notation, first on chosen edge
 * values and then on a long run of random ones. Both converters are wrapped to return std::string,
 * so a mismatch prints the two texts side by side.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace appendfixedtest {

std::string exact(double value, int decimals)
{
    // The longest finite double needs a sign, 309 integer digits, a point and at most 6 decimals
    // here, 317 characters in all, so 400 is enough.
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(text, end) : std::string();
}

std::string fast(double value, int decimals)
{
    QByteArray out;
    core::appendFixed(out, value, decimals);
    return out.toStdString();
}

// The quick integer path gives the exact conversion's text, ties and signs included.
TEST(AppendFixed, MatchesTheExactConversion)
{
    const double edges[] = {0.0,    -0.0,   0.125,  -0.125, 2.5,       0.05,     -0.04,   1e-7,   123456.789,
                            1e15,   9e15,   1e20,   -99999, 7000000.5, 0.000005, 0.0000049, 1.0 / 3};
    for (double value : edges)
        for (int decimals : {0, 1, 3, 6})
            EXPECT_EQ(fast(value, decimals), exact(value, decimals)) << value << " " << decimals;
    // The fixed seed makes a failing value come back on the next run.
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> magnitude(-8.0, 8.0);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the exponent rather than the value spreads the samples evenly over magnitudes
        // from 1e-8 to 1e8.
        const double value = (i % 2 ? -1 : 1) * std::pow(10.0, magnitude(random));
        const int decimals = i % 7;
        ASSERT_EQ(fast(value, decimals), exact(value, decimals)) << value << " " << decimals;
    }
    // std::to_chars would write words for these two, so the empty result is spelled out instead of
    // compared with exact().
    EXPECT_EQ(fast(std::numeric_limits<double>::quiet_NaN(), 3), "");
    EXPECT_EQ(fast(std::numeric_limits<double>::infinity(), 3), "");
}

}  // namespace appendfixedtest
