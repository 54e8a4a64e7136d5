#pragma once

#include "survey-gen/DetMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace surveygen {

enum class NumberStyle { Integer, Fixed, Scientific };

// A value as it is written: Integer is the mantissa; Fixed is mantissa × 10^-decimals;
// Scientific is mantissa × 10^(exponent - decimals) with decimals + 1 mantissa digits (or 0).
// Values are quantised once, so the CSV and the GDF2 text of a value are the same digits.
struct Number {
    std::int64_t mantissa = 0;
    std::int32_t exponent = 0;
};

inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::int64_t kIntPow10[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000};

// Largest decimals that any style accepts; keeps every mantissa and power exact.
inline constexpr int kMaxDecimals = 9;

// Nearest integer, halves to even: plain arithmetic, much cheaper than a library call.
inline std::int64_t roundToInteger(double x)
{
    constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52
    if (std::fabs(x) < 0x1.0p51)
        return static_cast<std::int64_t>((x + kMagic) - kMagic);
    return std::llround(x);
}

inline Number quantizeFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return {};
    return {roundToInteger(value * kPow10[decimals]), 0};
}

inline Number quantizeScientific(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0.0)
        return {};
    const double magnitude = std::fabs(value);
    int exponent = 0;
    frexpDet(magnitude, &exponent);
    // A first guess of floor(log10), corrected by the mantissa range below.
    int e = static_cast<int>(std::floor((exponent - 1) * 0.30102999566398120));
    const std::int64_t low = kIntPow10[decimals];
    const std::int64_t high = kIntPow10[decimals + 1];
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int shift = decimals - e;
        if (shift > 22 || shift < -22)
            return {};  // outside what the survey writes; treated as zero
        const double scaled = shift >= 0 ? magnitude * kPow10[shift] : magnitude / kPow10[-shift];
        const std::int64_t m = roundToInteger(scaled);
        if (m >= high) {
            ++e;
            continue;
        }
        if (m < low) {
            --e;
            continue;
        }
        return {value < 0 ? -m : m, e};
    }
    return {};
}

// The nearest double to the written decimal (one correctly rounded operation).
inline double toDouble(Number number, NumberStyle style, int decimals)
{
    const double m = static_cast<double>(number.mantissa);
    switch (style) {
    case NumberStyle::Integer: return m;
    case NumberStyle::Fixed: return decimals > 0 ? m / kPow10[decimals] : m;
    case NumberStyle::Scientific: {
        if (number.mantissa == 0)
            return 0.0;
        const int shift = number.exponent - decimals;
        return shift >= 0 ? m * kPow10[shift] : m / kPow10[-shift];
    }
    }
    return m;
}

namespace detail {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "80818283848586878889909192939495969798990";

// Writes exactly `digits` digits of value (zero-padded) ending at end; returns the start.
inline char* writeDigitsBackwards(char* end, std::uint64_t value, int digits)
{
    char* p = end;
    while (digits >= 2) {
        const unsigned pair = static_cast<unsigned>(value % 100);
        value /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * pair, 2);
        digits -= 2;
    }
    if (digits == 1)
        *--p = static_cast<char>('0' + value % 10);
    return p;
}

inline int digitCount(std::uint64_t value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

inline char* writeUnsigned(char* out, std::uint64_t value)
{
    const int digits = digitCount(value);
    writeDigitsBackwards(out + digits, value, digits);
    return out + digits;
}

}  // namespace detail

// Writes the text of a number (at most 32 characters) and returns the end. The text is what
// the C library's fixed or exponent conversion writes for the same value and precision.
inline char* formatNumber(char* out, Number number, NumberStyle style, int decimals)
{
    const bool negative = number.mantissa < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(number.mantissa)
                                             : static_cast<std::uint64_t>(number.mantissa);
    if (negative)
        *out++ = '-';
    switch (style) {
    case NumberStyle::Integer: return detail::writeUnsigned(out, magnitude);
    case NumberStyle::Fixed: {
        if (decimals <= 0)
            return detail::writeUnsigned(out, magnitude);
        const auto unit = static_cast<std::uint64_t>(kIntPow10[decimals]);
        out = detail::writeUnsigned(out, magnitude / unit);
        *out++ = '.';
        detail::writeDigitsBackwards(out + decimals, magnitude % unit, decimals);
        return out + decimals;
    }
    case NumberStyle::Scientific: {
        const auto unit = static_cast<std::uint64_t>(kIntPow10[decimals]);
        *out++ = static_cast<char>('0' + magnitude / unit);
        if (decimals > 0) {
            *out++ = '.';
            detail::writeDigitsBackwards(out + decimals, magnitude % unit, decimals);
            out += decimals;
        }
        *out++ = 'e';
        int exponent = magnitude == 0 ? 0 : number.exponent;
        *out++ = exponent < 0 ? '-' : '+';
        if (exponent < 0)
            exponent = -exponent;
        const int digits = exponent >= 100 ? 3 : 2;
        detail::writeDigitsBackwards(out + digits, static_cast<std::uint64_t>(exponent), digits);
        return out + digits;
    }
    }
    return out;
}

}  // namespace surveygen
