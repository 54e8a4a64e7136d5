#pragma once

// Numbers read from text: files, cells, settings. Every parser here is locale-free ('.' is
// the only decimal point, there are no group separators), takes ASCII digits only, and gives
// the correctly rounded double (nearest, ties to even), so a text accepted by two of them
// yields the same bits from both. They differ only in what they accept.
//
// parseDouble: the whole text is one number; QString::toDouble's acceptance.
//  - White space around the number is ignored, none inside: ASCII space, \t \n \v \f \r, and
//    the Unicode spaces (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
//    U+205F, U+3000).
//  - One optional sign: '+', '-' or U+2212 MINUS SIGN; the exponent may carry one too.
//  - Digits with an optional '.', at least one digit ("1.", ".5"; not "."), then an optional
//    exponent: 'e' or 'E', a sign, at least one digit. No 'D' exponent, no hex, no "1,000".
//  - "inf" and "nan" in any letter case; inf may be signed, nan may not. "infinity" and
//    "nan(...)" are not numbers.
//  - Out of range is not a number: a magnitude above the largest double, or non-zero digits
//    that round to zero. Subnormals are numbers.
//  - Bytes are UTF-8 (invalid UTF-8 is not a number), or Latin-1: then the only spaces beyond
//    ASCII are U+0085 and U+00A0, and there is no U+2212.
//
// parseDoubleGeneral: the whole text in std::from_chars' general form: an optional '-' (no
//  '+'), the decimal form above, or "inf", "infinity", "nan", "nan(chars)" in any case, each
//  with an optional '-'. No white space. Out of range is not a number.
//
// parseDoubleLikeStrtod: the whole text in strtod's grammar (C locale), ASCII white space
//  around it ignored. Beyond parseDoubleGeneral: a leading '+', hex ("0x10", "0x1.8p3").
//  Out of range gives what strtod gives: +-inf, or zero or the nearest subnormal.
//
// parseLeadingDouble: the number that starts a field (fixed-width and Fortran-written data).
//  - No white space is skipped: trim first.
//  - An optional '+' not followed by another sign, then parseDoubleGeneral's forms.
//  - 'D' and 'd' read as 'e' (Fortran double precision, "1.5D+03").
//  - Whatever follows the number is ignored: "12abc" is 12, "1e" is 1, "1.5e+" is 1.5.
//  - Out of range gives what strtod gives, as above.
//
// Each returns nullopt when the text holds no number by its rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class QStringView;

namespace core {

enum class TextBytes { Utf8, Latin1 };

namespace detail {

inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool isBlankByte(char c)
{
    // One comparison settles the usual byte, which is above the space.
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && (u == ' ' || (u >= '\t' && u <= '\r'));
}

// The usual cell, read in one lean pass: an optional sign, at most 19 digits with an optional
// '.', an optional exponent of at most four digits, nothing else, and a value one IEEE
// operation gives exactly (as in readPlainDecimal). False leaves the text to the careful reader.
[[gnu::always_inline]] inline bool quickDecimal(const char* p, const char* end, double* value)
{
    const auto digitAt = [](const char* q) { return unsigned(static_cast<unsigned char>(*q)) - unsigned('0'); };
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    const char* const integerBegin = p;
    for (unsigned d; p != end && (d = digitAt(p)) < 10; ++p)
        mantissa = mantissa * 10 + d;
    std::ptrdiff_t digits = p - integerBegin;
    std::ptrdiff_t fraction = 0;
    if (p != end && *p == '.') {
        const char* const fractionBegin = ++p;
        for (unsigned d; p != end && (d = digitAt(p)) < 10; ++p)
            mantissa = mantissa * 10 + d;
        fraction = p - fractionBegin;
        digits += fraction;
    }
    if (digits == 0 || digits > 19)
        return false;
    int exponent = 0;
    if (p != end) {
        if ((*p | 0x20) != 'e')
            return false;
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == end || end - p > 5)
            return false;
        for (; p != end; ++p) {
            const unsigned d = digitAt(p);
            if (d >= 10)
                return false;
            exponent = exponent * 10 + int(d);
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (mantissa == 0) {
        *value = negative ? -0.0 : 0.0;
        return true;
    }
    const std::ptrdiff_t scale = exponent - fraction;
    if (mantissa > (std::uint64_t(1) << 53) || scale < -22 || scale > 22)
        return false;
    const double m = double(mantissa);
    const double v = scale < 0 ? m / kExactPowersOfTen[-scale] : m * kExactPowersOfTen[scale];
    *value = negative ? -v : v;
    return true;
}

// parseDouble beyond the usual cell; [begin, end) is `text` without its ASCII blanks.
std::optional<double> parseDoubleCarefully(std::string_view text, const char* begin, const char* end,
                                           TextBytes encoding);

}  // namespace detail

// parseDouble's rules with the value in *value (left as it was when false). For loops over
// millions of cells: an optional returned from a call that is not inlined goes through the
// stack and stalls the caller, which cost as much as reading the usual cell.
[[gnu::always_inline]] inline bool parseDouble(std::string_view text, double* value,
                                               TextBytes encoding = TextBytes::Utf8)
{
    // The usual cell: ASCII blanks around a plain decimal. Anything else (a byte beyond ASCII
    // included, such as a Unicode space) goes the careful way.
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && detail::isBlankByte(*begin))
        ++begin;
    while (end != begin && detail::isBlankByte(end[-1]))
        --end;
    if (detail::quickDecimal(begin, end, value))
        return true;
    const std::optional<double> careful = detail::parseDoubleCarefully(text, begin, end, encoding);
    if (careful)
        *value = *careful;
    return careful.has_value();
}

inline std::optional<double> parseDouble(std::string_view text, TextBytes encoding = TextBytes::Utf8)
{
    if (double value = 0.0; parseDouble(text, &value, encoding))
        return value;
    return std::nullopt;
}
std::optional<double> parseDouble(QStringView text);
// parseDouble's finite numbers; a text with a comma and no point is read again with the comma
// as the decimal point ("1,5" is 1.5). On failure *out is left unchanged.
bool parseFlexibleDouble(QStringView text, double* out);
bool parseFlexibleDouble(std::string_view utf8, double* out);

std::optional<double> parseDoubleGeneral(std::string_view text);
std::optional<double> parseDoubleLikeStrtod(std::string_view text);
std::optional<double> parseLeadingDouble(std::string_view text);

}  // namespace core
