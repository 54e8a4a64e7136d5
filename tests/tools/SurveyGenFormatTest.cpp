#include "survey-gen/DetMath.h"
#include "survey-gen/NumberFormat.h"
#include "survey-gen/Random.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

using namespace surveygen;

namespace {

std::string fast(Number number, NumberStyle style, int decimals)
{
    char buffer[40];
    return std::string(buffer, formatNumber(buffer, number, style, decimals));
}

// Integer style falls into the fixed branch here. to_chars writes no terminating null, so the end
// pointer it returns bounds the string.
std::string library(double value, NumberStyle style, int decimals)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                      style == NumberStyle::Scientific ? std::chars_format::scientific
                                                                       : std::chars_format::fixed,
                                      decimals);
    return std::string(buffer, result.ptr);
}

}  // namespace

// The DAT must be what the project's GDF2 writer (which uses the C library conversions) would
// write for the same values, so the fast formatter has to agree digit for digit.
TEST(SurveyGenNumbers, FastFormatterMatchesLibraryConversion)
{
    struct Case {
        double value;
        NumberStyle style;
        int decimals;
        const char* text;
    };
    // The table holds rounding edges. 9.999996 at five decimals rounds up to 10.00000, so the
    // mantissa has to fall back to 1.00000 and the exponent rise to 01.
    const Case cases[] = {
        {0.0, NumberStyle::Fixed, 2, "0.00"},
        {-0.004, NumberStyle::Fixed, 2, "0.00"},  // no "-0.00"
        {-1.5, NumberStyle::Fixed, 1, "-1.5"},
        {7373144.386, NumberStyle::Fixed, 2, "7373144.39"},
        {-99999.0, NumberStyle::Fixed, 3, "-99999.000"},
        {0.0, NumberStyle::Scientific, 5, "0.00000e+00"},
        {9.999996, NumberStyle::Scientific, 5, "1.00000e+01"},
        {-1.5e-3, NumberStyle::Scientific, 5, "-1.50000e-03"},
        {123456789.0, NumberStyle::Scientific, 5, "1.23457e+08"},
        {0.007115, NumberStyle::Scientific, 3, "7.115e-03"},
    };
    for (const Case& c : cases) {
        const Number number = c.style == NumberStyle::Scientific ? quantizeScientific(c.value, c.decimals)
                                                                 : quantizeFixed(c.value, c.decimals);
        EXPECT_EQ(fast(number, c.style, c.decimals), c.text) << c.value;
        // The library gets the quantized value, not the raw one: -0.004 passed directly would
        // print as "-0.00".
        EXPECT_EQ(library(toDouble(number, c.style, c.decimals), c.style, c.decimals), c.text) << c.value;
    }
    EXPECT_EQ(fast(Number{-800010, 0}, NumberStyle::Integer, 0), "-800010");

    Rng rng(42);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the exponent spreads the values evenly over 21 decades; drawing the value itself
        // up to 1e9 would almost never give one below 1.
        const double magnitude = pow10Det(rng.uniform(-12.0, 9.0));
        const double value = rng.uniform() < 0.3 ? -magnitude : magnitude;
        const Number sci = quantizeScientific(value, 5);
        ASSERT_EQ(fast(sci, NumberStyle::Scientific, 5), library(toDouble(sci, NumberStyle::Scientific, 5), NumberStyle::Scientific, 5))
            << value;
        const double small = rng.uniform(-1e7, 1e7);
        for (int decimals : {0, 1, 2, 4}) {
            const Number fixed = quantizeFixed(small, decimals);
            ASSERT_EQ(fast(fixed, NumberStyle::Fixed, decimals), library(toDouble(fixed, NumberStyle::Fixed, decimals), NumberStyle::Fixed, decimals))
                << small;
        }
    }
}

TEST(SurveyGenNumbers, OwnPowersAreAccurate)
{
    for (double x = -60.0; x <= 60.0; x += 0.0137) {
        // Powers are compared as ratios, so the tolerance is relative at every size. The logarithm
        // below passes through zero, so it gets an absolute tolerance.
        EXPECT_NEAR(exp2Det(x) / std::exp2(x), 1.0, 1e-14) << x;
        EXPECT_NEAR(pow10Det(x / 4.0) / std::pow(10.0, x / 4.0), 1.0, 1e-13) << x;
        const double y = std::exp2(x);
        EXPECT_NEAR(log2Det(y), std::log2(y), 1e-13) << x;
    }
    // 2^-2000 lies far below the smallest subnormal double, 2^-1074, and must underflow to exactly
    // zero. A whole exponent must give an exact power.
    EXPECT_EQ(exp2Det(-2000.0), 0.0);
    EXPECT_EQ(exp2Det(3.0), 8.0);
}

TEST(SurveyGenNumbers, GeneratorIsFixedBySeed)
{
    // Pinned values: a change here changes every generated survey.
    Rng rng(1);
    EXPECT_EQ(rng.next(), 0xb3f2af6d0fc710c5ull);
    std::uint64_t state = 0;
    EXPECT_EQ(splitmix64(state), 0xe220a8397b1dcdafull);
    Rng a(99);
    Rng b(99);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.next(), b.next());
    double sum = 0.0;
    double squares = 0.0;
    Rng n(7);
    for (int i = 0; i < 100000; ++i) {
        const double v = n.normal();
        sum += v;
        squares += v * v;
    }
    // With 100000 draws the standard error is about 0.003 for the mean and 0.0045 for the mean
    // square, so 0.02 is a wide margin for a standard normal distribution.
    EXPECT_NEAR(sum / 100000, 0.0, 0.02);
    EXPECT_NEAR(squares / 100000, 1.0, 0.02);
}
