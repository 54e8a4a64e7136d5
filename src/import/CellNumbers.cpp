/*
 * Reads numbers from the cells of a source row, whose kind decides the path. Text cells go to the
 * token parsers; fixed-width cells go through fixedValue(), which tries a quick exact reading of
 * plain reals first and falls back to the gdf2 parsers. Inside this code NaN stands for an absent
 * fixed-width number, and the public functions turn it into an empty optional, an unchanged list
 * or a plain NaN.
 */
#include "import/CellNumbers.h"

#include "core/Nan.h"
#include "datareaders/Gdf2Definition.h"
#include "datareaders/Gdf2Records.h"
#include "import/RowTokens.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace qirdata {

namespace {

using CellKind = SourceRow::CellKind;

// Powers of ten up to 1e22 are exactly representable as doubles; 1e23 is not. The table's length
// therefore sets the scale limit of 22 in readPlainFixedReal().
constexpr double kFixedExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

[[gnu::always_inline]] inline bool isFixedDigit(char c)
{
    // Characters below '0' give a negative difference that wraps to a large unsigned number, so
    // one comparison covers both ends.
    return unsigned(c - '0') < 10u;
}

// A real field as written fixed-width: blanks, an optional sign, digits with an optional point,
// an optional exponent (E or D, sign, at most three digits), blanks. With at most 19 digits, a
// mantissa within 2^53 and a decimal scale within 22 the value is one exact IEEE operation, the
// very one the decoder's number reader does for such text, so the bits are the same. Anything
// else returns false and takes the decoder's own reading.
[[gnu::always_inline]] inline bool readPlainFixedReal(const char* p, const char* end, double& value)
{
    while (p != end && *p == ' ')
        ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    const char* const digitsBegin = p;
    while (p != end && isFixedDigit(*p))
        mantissa = mantissa * 10 + unsigned(*p++ - '0');
    int digits = int(p - digitsBegin);
    int fraction = 0;
    if (p != end && *p == '.') {
        const char* const fractionBegin = ++p;
        while (p != end && isFixedDigit(*p))
            mantissa = mantissa * 10 + unsigned(*p++ - '0');
        fraction = int(p - fractionBegin);
        digits += fraction;
    }
    // Leading and trailing zeros count as digits too. Nineteen digits fit in 64 bits; a longer run
    // may have wrapped the mantissa, which does no harm because it is discarded here.
    if (digits == 0 || digits > 19)
        return false;
    int exponent = 0;
    // Setting bit 0x20 folds upper case to lower, so E, e, D and d are all accepted.
    if (p != end && ((*p | 0x20) == 'e' || (*p | 0x20) == 'd')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        const char* const exponentBegin = p;
        while (p != end && isFixedDigit(*p))
            exponent = exponent * 10 + (*p++ - '0');
        if (p == exponentBegin || p - exponentBegin > 3)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    while (p != end && gdf2::detail::isCSpace(*p))
        ++p;
    if (p != end)
        return false;
    // Zero is settled before the scale check, so "0.0E+99" is accepted whatever its exponent, and
    // "-0.0" gives a zero without a sign.
    if (mantissa == 0) {
        value = 0.0;
        return true;
    }
    // Each fraction digit lowers the scale by one: "-12.50E1" has mantissa 1250, fraction 2 and
    // exponent 1, hence scale -1 and the value -(1250 / 10) = -125.
    const int scale = exponent - fraction;
    if (mantissa > (std::uint64_t(1) << 53) || scale < -22 || scale > 22)
        return false;
    const double m = double(mantissa);
    // Negative scales divide because 1e-4, unlike 1e4, has no exact double; multiplying by it
    // would round twice. "1.5D-3" is computed as 15 / 10000.
    const double magnitude = scale < 0 ? m / kFixedExactPowersOfTen[-scale] : m * kFixedExactPowersOfTen[scale];
    value = negative ? -magnitude : magnitude;
    return true;
}

// The decoder's value of a fixed-width field (NaN when absent). Its printed token has no
// sign for zero, so neither has the value.
double fixedValue(CellKind kind, QByteArrayView bytes)
{
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    double value = core::kNaN;
    // A failed quick reading leaves the value untouched, so it is still NaN when the slower path
    // begins.
    if (kind == CellKind::FixedReal && readPlainFixedReal(begin, end, value))
        return value == 0.0 ? 0.0 : value;
    while (begin != end && gdf2::detail::isCSpace(*begin))
        ++begin;
    while (begin != end && gdf2::detail::isCSpace(end[-1]))
        --end;
    const std::string_view chunk(begin, std::size_t(end - begin));
    switch (kind) {
    case CellKind::FixedLogical: {
        // Only the first character counts, and a blank logical reads as 0, not as absent.
        const char first = chunk.empty() ? '\0' : chunk.front();
        value = first == '1' || first == 'T' || first == 't' || first == 'Y' || first == 'y' ? 1.0 : 0.0;
        break;
    }
    case CellKind::FixedInteger: {
        const gdf2::Value integer = gdf2::detail::parseIntegerChunk(chunk);
        // If the parser returns something other than an integer, the value stays NaN.
        if (const auto* number = std::get_if<std::int64_t>(&integer))
            value = double(*number);
        break;
    }
    case CellKind::FixedReal:
        if (!chunk.empty())
            value = gdf2::detail::parseRealChunk(chunk);
        break;
    case CellKind::Text:
        break;
    }
    // Negative zero compares equal to 0.0 and is replaced by the unsigned one; NaN compares
    // unequal and passes through.
    if (value == 0.0)
        value = 0.0;
    return value;
}

// A fixed-width cell holds at most one number, while a text cell may hold a list. An absent
// fixed-width number appends nothing and still returns true, so callers that need a value must
// check the list's size.
template <typename List>
bool appendCellList(const SourceRow& row, qsizetype column, List& out)
{
    using T = typename List::value_type;
    const CellKind kind = row.kindAt(column);
    if (kind != CellKind::Text) {
        const double value = fixedValue(kind, row.at(column));
        if (!std::isnan(value))
            out.push_back(static_cast<T>(value));
        return true;
    }
    if constexpr (std::is_same_v<T, float>)
        return appendFloatList(row.at(column), out);
    else
        return appendDoubleList(row.at(column), out);
}

}  // namespace

std::optional<double> cellNumber(const SourceRow& row, qsizetype column)
{
    const CellKind kind = row.kindAt(column);
    if (kind == CellKind::Text)
        return parseNumberToken(row.at(column));
    const double value = fixedValue(kind, row.at(column));
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

// A text cell yields NaN here, whatever it contains; cellNumber() is the one that parses both
// kinds.
double fixedCellValue(const SourceRow& row, qsizetype column)
{
    return fixedValue(row.kindAt(column), row.at(column));
}

bool appendCellValues(const SourceRow& row, qsizetype column, QList<float>& out)
{
    return appendCellList(row, column, out);
}

bool appendCellValues(const SourceRow& row, qsizetype column, QList<double>& out)
{
    return appendCellList(row, column, out);
}

bool appendCellValues(const SourceRow& row, qsizetype column, std::vector<float>& out)
{
    return appendCellList(row, column, out);
}

bool appendCellValues(const SourceRow& row, qsizetype column, std::vector<double>& out)
{
    return appendCellList(row, column, out);
}

}  // namespace qirdata
