/*
 * Reads doubles from text in several grammars that share a few inner readers. A fast pass,
 * readPlainDecimal, settles short decimals with one multiplication or division; what it can't
 * decide goes to std::from_chars, and range errors or hex go to strtod in a fixed C locale where
 * the grammar allows them. The parseDouble forms trim spaces and narrow the text to ASCII before
 * the shared grammar in parseTrimmedAscii. The flexible parsers sit on top and retry with a comma
 * as the decimal point.
 */
#include "core/NumberParse.h"

#include "core/AsciiText.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace core {

namespace {

constexpr std::size_t kStackDigits = 64;

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Matches when text and word end together. The word must be lowercase letters: setting bit 0x20
// folds 'A'..'Z' onto them, and no other byte folds onto a lowercase letter.
bool equalsIgnoringCase(std::string_view text, const char* word)
{
    for (char c : text) {
        if (*word == '\0' || (c | 0x20) != *word)
            return false;
        ++word;
    }
    return *word == '\0';
}

// Length of the UTF-8 encoded Unicode space (beyond ASCII) that starts `text`, or 0.
std::size_t utf8SpaceAtFront(std::string_view t)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
    if (t.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0))
        return 2;
    if (t.size() < 3)
        return 0;
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80)  // U+1680
        return 3;
    if (b(0) == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F)  // U+205F
        return 3;
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80)  // U+3000
        return 3;
    return 0;
}

// Tests the last two bytes, then the last three, with the front matcher. The returned length must
// equal the length cut off, so that a shorter space inside the tail isn't mistaken for one that
// ends the text.
std::size_t utf8SpaceAtBack(std::string_view t)
{
    if (t.size() >= 2 && utf8SpaceAtFront(t.substr(t.size() - 2)) == 2)
        return 2;
    if (t.size() >= 3 && utf8SpaceAtFront(t.substr(t.size() - 3)) == 3)
        return 3;
    return 0;
}

bool isLatin1Space(unsigned char c)
{
    return c == 0x85 || c == 0xA0;
}

// The length of the space that starts (or ends) the text beyond ASCII, or 0.
std::size_t wideSpaceAt(std::string_view text, TextBytes encoding, bool atBack)
{
    if (encoding == TextBytes::Latin1)
        return isLatin1Space(static_cast<unsigned char>(atBack ? text.back() : text.front())) ? 1 : 0;
    return atBack ? utf8SpaceAtBack(text) : utf8SpaceAtFront(text);
}

std::string_view trimSpace(std::string_view text, TextBytes encoding)
{
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        // ASCII bytes are settled here, so wideSpaceAt sees only bytes from 0x80 up and never an
        // empty text.
        const std::size_t n = c < 0x80 ? (isAsciiSpace(char(c)) ? 1 : 0) : wideSpaceAt(text, encoding, false);
        if (n == 0)
            break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        const std::size_t n = c < 0x80 ? (isAsciiSpace(char(c)) ? 1 : 0) : wideSpaceAt(text, encoding, true);
        if (n == 0)
            break;
        text.remove_suffix(n);
    }
    return text;
}

using detail::kExactPowersOfTen;

// A plain decimal read in one pass: an optional sign (when allowed), digits with an optional
// '.', an optional exponent. `end` is where the reading stopped; `exact` tells whether `value`
// is already the correctly rounded double: at most 19 significant digits, a mantissa within
// 2^53 and a decimal scale within 22, so one IEEE multiplication or division of two exact
// values gives it. Anything else leaves the decision to the careful readers.
template <typename Char>
struct PlainDecimal {
    const Char* end = nullptr;
    double value = 0.0;
    bool exact = false;
};

// One unsigned comparison covers both ends: a character below '0' wraps to a huge number.
inline bool isDigitChar(unsigned c)
{
    return c - '0' < 10u;
}

// `fortranExponent` also takes 'D'/'d' as the exponent mark; an exponent mark without digits
// then ends the number before the mark, as the leading-number rules read "1e" as 1.
template <bool fortranExponent, typename Char>
[[gnu::always_inline]] inline PlainDecimal<Char> readPlainDecimal(const Char* p, const Char* end)
{
    PlainDecimal<Char> r;
    r.end = p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    const Char* const digitsBegin = p;
    while (p != end && isDigitChar(unsigned(*p))) {
        mantissa = mantissa * 10 + unsigned(*p - '0');
        ++p;
    }
    std::ptrdiff_t digitCount = p - digitsBegin;
    bool anyDigit = digitCount != 0;
    int fraction = 0;
    if (p != end && *p == '.') {
        const Char* const fractionBegin = ++p;
        while (p != end && isDigitChar(unsigned(*p))) {
            mantissa = mantissa * 10 + unsigned(*p - '0');
            ++p;
        }
        anyDigit = anyDigit || p != fractionBegin;
        // The result still has end at the start and exact false here, which sends the text to the
        // slower readers. The limit also keeps the fraction count within an int.
        if (p - fractionBegin > 1000)
            return r;
        fraction = int(p - fractionBegin);
        digitCount += fraction;
    }
    // Leading zeros add nothing to the mantissa, so only the digits from the first non-zero
    // one count; beyond 19 of those the mantissa may have wrapped.
    std::ptrdiff_t significantDigits = digitCount;
    // "0." followed by 20 zeros and 12 has 23 digits, of which 21 are leading zeros, so 2 count
    // and the mantissa is 12.
    if (digitCount > 19)
        for (const Char* q = digitsBegin; q != p && (*q == '0' || *q == '.'); ++q)
            significantDigits -= *q == '0';
    if (!anyDigit || significantDigits > 19)
        return r;
    int exponent = 0;
    if (p != end && ((*p | 0x20) == 'e' || (fortranExponent && (*p | 0x20) == 'd'))) {
        const Char* q = p + 1;
        bool negativeExponent = false;
        if (q != end && (*q == '-' || *q == '+')) {
            negativeExponent = *q == '-';
            ++q;
        }
        if (q != end && isDigitChar(unsigned(*q))) {
            // Digits beyond the cap are skipped but still consumed, so the exponent stays below a
            // million and can't overflow, yet r.end lands after the whole number.
            for (; q != end && isDigitChar(unsigned(*q)); ++q)
                if (exponent < 100000)
                    exponent = exponent * 10 + int(*q - '0');
            if (negativeExponent)
                exponent = -exponent;
            p = q;
        } else if constexpr (!fortranExponent) {
            // "1e" is refused by the whole-text form, while the Fortran form keeps p at the mark
            // and goes on with 1.
            return r;
        }
    }
    r.end = p;
    // Zero needs no scaling, so "0e500" is exact whatever its exponent, and "-0" keeps its sign.
    if (mantissa == 0) {
        r.value = negative ? -0.0 : 0.0;
        r.exact = true;
        return r;
    }
    // "12.50e3" gives mantissa 1250, fraction 2 and exponent 3, so scale is 1 and the value 1250 *
    // 10 = 12500.
    const int scale = exponent - fraction;
    if (mantissa > (std::uint64_t(1) << 53) || scale < -22 || scale > 22)
        return r;
    const double m = double(mantissa);
    const double value = scale < 0 ? m / kExactPowersOfTen[-scale] : m * kExactPowersOfTen[scale];
    r.value = negative ? -value : value;
    r.exact = true;
    return r;
}

// Whether the whole text is one plain decimal read exactly (then in `value`).
template <typename Char>
[[gnu::always_inline]] inline bool wholePlainDecimal(const Char* begin, const Char* end, double* value)
{
    const PlainDecimal<Char> r = readPlainDecimal<false>(begin, end);
    *value = r.value;
    return r.exact && r.end == end;
}

// The number grammar of parseDouble on trimmed ASCII text (U+2212 already written as '-').
std::optional<double> parseTrimmedAscii(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    const char* begin = s.data();
    const char* end = begin + s.size();
    const bool hasSign = *begin == '+' || *begin == '-';
    const bool negative = *begin == '-';
    const char* rest = hasSign ? begin + 1 : begin;
    // Refuses a bare sign and doubled signs. Without this "+-5" would pass, because the '+' is
    // dropped before std::from_chars reads "-5".
    if (rest == end || *rest == '+' || *rest == '-')
        return std::nullopt;
    // Words are decided before std::from_chars sees them, since it would also take "infinity" and
    // "nan(chars)".
    if (isLetter(*rest)) {
        const std::string_view word(rest, static_cast<std::size_t>(end - rest));
        if (equalsIgnoringCase(word, "inf"))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        if (!hasSign && equalsIgnoringCase(word, "nan"))
            return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    double value = 0.0;
    // std::from_chars takes a '-' but no '+', so reading starts at the minus or after the plus.
    // Trailing characters and out-of-range values end as nullopt.
    const auto result = std::from_chars(negative ? begin : rest, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// Text narrowed to ASCII for the grammar; on the stack for the usual short numbers.
class AsciiBuffer {
public:
    // The capacity must cover every later push, which checks nothing. Callers pass the input
    // length, and each input unit yields at most one character.
    explicit AsciiBuffer(std::size_t capacity)
    {
        if (capacity > kStackDigits) {
            m_heap.resize(capacity);
            m_data = m_heap.data();
        }
    }
    void push(char c) { m_data[m_size++] = c; }
    std::string_view view() const { return {m_data, m_size}; }

private:
    char m_stack[kStackDigits];
    std::string m_heap;
    // Points at this object's own storage, so use the buffer in place, without copying it, and
    // drop its views before it goes.
    char* m_data = m_stack;
    std::size_t m_size = 0;
};

std::optional<double> strtodInCLocale(const char* begin, const char* end, bool wholeText)
{
    // Created once on first use and kept, so the process locale can't change the decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(begin, end);
    char* stop = nullptr;
    const double value = strtod_l(copy.c_str(), &stop, cLocale);
    // A stop at the start means no number was found; for the whole-text form a stop before the end
    // is a failure too.
    if (stop == copy.c_str() || (wholeText && stop != copy.c_str() + copy.size()))
        return std::nullopt;
    return value;
}

std::optional<double> parseLeadingRange(const char* begin, const char* end)
{
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec == std::errc())
        return value;
    // std::from_chars leaves value alone when out of range, so strtod supplies the result: "1e999"
    // becomes infinity.
    if (result.ec == std::errc::result_out_of_range)
        return strtodInCLocale(begin, end, false);
    return std::nullopt;
}

}  // namespace

namespace detail {

std::optional<double> parseDoubleCarefully(std::string_view text, const char* begin, const char* end,
                                           TextBytes encoding)
{
    // Reached when the inline fast reader gave up. This one leaves leading zeros out of its digit
    // count, so it still settles some longer texts.
    if (double value = 0.0; wholePlainDecimal(begin, end, &value))
        return value;
    // Trims the original text, because begin and end had just ASCII blanks removed and a Unicode
    // space may have more blanks behind it.
    const std::string_view trimmed = trimSpace(text, encoding);
    bool plain = true;
    for (char c : trimmed) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain)
        return parseTrimmedAscii(trimmed);
    if (encoding == TextBytes::Latin1)
        return std::nullopt;
    // Only U+2212 MINUS SIGN (E2 88 92) is a character of a number beyond ASCII.
    AsciiBuffer ascii(trimmed.size());
    // Each three-byte minus shrinks to one '-'; testing i + 2 against the size guards against a
    // sequence cut off at the end.
    for (std::size_t i = 0; i < trimmed.size();) {
        const auto u = static_cast<unsigned char>(trimmed[i]);
        if (u < 0x80) {
            ascii.push(static_cast<char>(u));
            ++i;
        } else if (u == 0xE2 && i + 2 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) == 0x88
                   && static_cast<unsigned char>(trimmed[i + 2]) == 0x92) {
            ascii.push('-');
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return parseTrimmedAscii(ascii.view());
}

}  // namespace detail

std::optional<double> parseDouble(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        // The common forms straight from the UTF-16 text, without narrowing it first.
        const char16_t* begin = trimmed.utf16();
        if (double value = 0.0; wholePlainDecimal(begin, begin + trimmed.size(), &value))
            return value;
    }
    // Holds one character per UTF-16 unit, as U+2212 is a single unit here. Empty text reaches
    // parseTrimmedAscii and gives nullopt.
    AsciiBuffer ascii(static_cast<std::size_t>(trimmed.size()));
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            ascii.push(static_cast<char>(u));
        else if (u == u'\u2212')
            ascii.push('-');
        else
            return std::nullopt;
    }
    return parseTrimmedAscii(ascii.view());
}

std::optional<double> parseDoubleGeneral(std::string_view text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> parseDoubleLikeStrtod(std::string_view text)
{
    text = trimAsciiSpace(text);
    if (text.empty())
        return std::nullopt;
    // The strict reader goes first; strtod handles what it refuses. "0x10" becomes 16, and "1e999"
    // infinity.
    if (const std::optional<double> value = parseDoubleGeneral(text))
        return value;
    return strtodInCLocale(text.data(), text.data() + text.size(), true);
}

std::optional<double> parseLeadingDouble(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars knows no '+', so it is skipped here; the next character may not be another
    // sign, or "+-5" would read as -5.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-')
            return std::nullopt;
    }
    // A plain decimal, the usual field, in one pass.
    if (const PlainDecimal<char> plain = readPlainDecimal<true>(begin, end); plain.exact)
        return plain.value;
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (std::memchr(begin, 'D', length) == nullptr && std::memchr(begin, 'd', length) == nullptr)
        return parseLeadingRange(begin, end);
    char stack[kStackDigits];
    std::string heap;
    char* copy = stack;
    // The input is read-only, so the marks are replaced in a copy, on the stack up to 64 bytes.
    if (length > sizeof(stack)) {
        heap.assign(begin, end);
        copy = heap.data();
    } else {
        std::memcpy(stack, begin, length);
    }
    for (std::size_t i = 0; i < length; ++i)
        if (copy[i] == 'D' || copy[i] == 'd')
            copy[i] = 'e';
    return parseLeadingRange(copy, copy + length);
}

bool parseFlexibleDouble(std::string_view utf8, double* out)
{
    if (!out)
        return false;
    std::optional<double> value = parseDouble(utf8);
    // A point rules out the retry, so "1,234.5" fails, while "1,234" reads as 1.234. Two commas
    // become two points and fail.
    if (!value && utf8.find(',') != std::string_view::npos && utf8.find('.') == std::string_view::npos) {
        std::string copy(utf8);
        std::replace(copy.begin(), copy.end(), ',', '.');
        value = parseDouble(std::string_view(copy));
    }
    // Infinity and NaN parse but are refused here, before out is touched.
    if (!value || !std::isfinite(*value))
        return false;
    *out = *value;
    return true;
}

bool parseFlexibleDouble(QStringView text, double* out)
{
    if (!out)
        return false;
    std::optional<double> value = parseDouble(text);
    if (!value && text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('.'))) {
        QString copy = text.toString();
        copy.replace(QLatin1Char(','), QLatin1Char('.'));
        value = parseDouble(QStringView(copy));
    }
    if (!value || !std::isfinite(*value))
        return false;
    *out = *value;
    return true;
}

}  // namespace core
