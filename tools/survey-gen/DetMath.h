#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace surveygen {

// frexp for positive finite values, without a library call for normal numbers.
inline double frexpDet(double x, int* exponent)
{
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff)
        return std::frexp(x, exponent);
    *exponent = biased - 1022;
    return std::bit_cast<double>((bits & ~(std::uint64_t(0x7ff) << 52)) | (std::uint64_t(1022) << 52));
}

// Powers computed with plain IEEE arithmetic (no libm transcendental), so that the same seed
// gives the same digits whatever C library the generator is built against.
inline double exp2Det(double x)
{
    if (!(x > -1000.0))
        return 0.0;
    if (x > 1000.0)
        x = 1000.0;
    const double n = std::floor(x + 0.5);
    const double y = (x - n) * 0.69314718055994530942;  // |y| <= ln2 / 2
    // Taylor series of e^y to degree 13: error below 1e-17 on this range.
    double sum = 1.0 / 6227020800.0;
    static constexpr double kInverseFactorials[] = {
        1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
        1.0 / 5040.0,      1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,     1.0 / 6.0,
        1.0 / 2.0,         1.0,              1.0};
    for (double c : kInverseFactorials)
        sum = sum * y + c;
    // 2^n built from its bits (n stays within the normal range here).
    const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(n) + 1023) << 52;
    return sum * std::bit_cast<double>(bits);
}

// log2 by the atanh series on the mantissa: plain arithmetic, error below 1e-15.
inline double log2Det(double x)
{
    if (!(x > 0.0))
        return -1e300;
    int exponent = 0;
    double m = frexpDet(x, &exponent);  // m in [0.5, 1)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --exponent;
    }
    const double s = (m - 1.0) / (m + 1.0);  // |s| < 0.172
    const double s2 = s * s;
    double sum = 0.0;
    for (int k = 23; k >= 1; k -= 2)
        sum = sum * s2 + 1.0 / k;
    return exponent + 2.0 * s * sum * 1.44269504088896340736;
}

inline double pow10Det(double x)
{
    return exp2Det(x * 3.32192809488736234787);
}

// Quintic fade of value noise: smooth first and second derivatives at the lattice.
inline double fade(double t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

}  // namespace surveygen
