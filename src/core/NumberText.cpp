/*
 * Turns doubles into text at a fixed number of decimals or in the shortest form that reads back as
 * the same value. appendFixed has a fast integer path and falls back to std::to_chars;
 * singlePrecisionDecimal reads back the text that singlePrecisionShortest writes.
 */
#include "core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace core {

QString formatFixedTrimmed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Without a point the zeros belong to the integer: 100 at 0 decimals must not become 1.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

void appendFixed(QByteArray& out, double value, int decimals)
{
    if (!std::isfinite(value))
        return;
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scaled = std::abs(value) * kScale[std::clamp(decimals, 0, 9)];
    const double whole = std::floor(scaled);
    // Integer digits unless the value is huge or close to a rounding tie, where the product's
    // own rounding could decide; those take the exact conversion.
    if (decimals >= 0 && decimals <= 9 && scaled < 9e15 && std::abs(scaled - whole - 0.5) > 1e-6) {
        // -1.256 at 2 decimals scales to 125.6 and rounds to 126; the characters go in from the
        // right as 6, 2, '.', 1 and then '-'.
        auto digits = static_cast<unsigned long long>(whole) + (scaled - whole > 0.5 ? 1 : 0);
        char text[32];
        char* end = text + sizeof text;
        char* at = end;
        for (int d = 0; d < decimals; ++d) {
            *--at = char('0' + digits % 10);
            digits /= 10;
        }
        if (decimals > 0)
            *--at = '.';
        do {
            *--at = char('0' + digits % 10);
            digits /= 10;
        } while (digits);
        if (std::signbit(value))
            *--at = '-';
        out.append(at, end - at);
        return;
    }
    // The largest double takes 309 integer digits, so sign and point leave 39 decimals; a longer
    // text appends nothing.
    char text[350];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (error == std::errc())
        out.append(text, end - text);
}

void appendShortest(std::string& out, double value)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error == std::errc())
        out.append(text, std::size_t(end - text));
}

QString shortestText(double value)
{
    std::string text;
    appendShortest(text, value);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::size_t singlePrecisionShortest(double value, char* text)
{
    // The range test comes first because converting a double beyond float's range is undefined.
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<float>::max()))
        return 0;
    const float single = float(value);
    if (double(single) != value)
        return 0;
    const auto [end, error] = std::to_chars(text, text + kSinglePrecisionTextRoom, single);
    return error == std::errc() ? std::size_t(end - text) : 0;
}

// 0.1f widened to double, about 0.1000000015, is written as "0.1" and comes back as 0.1; a value
// that is not exactly a float returns unchanged.
double singlePrecisionDecimal(double value)
{
    char text[kSinglePrecisionTextRoom];
    const std::size_t length = singlePrecisionShortest(value, text);
    double decimal = value;
    if (length == 0 || std::from_chars(text, text + length, decimal).ec != std::errc())
        return value;
    return decimal;
}

}  // namespace core
