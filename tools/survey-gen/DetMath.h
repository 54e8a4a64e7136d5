#pragma once

#include <cmath>

namespace surveygen {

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
    return std::ldexp(sum, static_cast<int>(n));
}

// log2 by the atanh series on the mantissa: plain arithmetic, error below 1e-15.
inline double log2Det(double x)
{
    if (!(x > 0.0))
        return -1e300;
    int exponent = 0;
    double m = std::frexp(x, &exponent);  // m in [0.5, 1)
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
