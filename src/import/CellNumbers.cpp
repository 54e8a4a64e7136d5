#include "import/CellNumbers.h"

#include "core/Nan.h"
#include "datareaders/Gdf2Definition.h"
#include "datareaders/Gdf2Records.h"
#include "import/RowTokens.h"

#include <cmath>
#include <string_view>

namespace qirdata {

namespace {

using CellKind = SourceRow::CellKind;

// The decoder's value of a fixed-width field (NaN when absent). Its printed token has no
// sign for zero, so neither has the value.
double fixedValue(CellKind kind, QByteArrayView bytes)
{
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    while (begin != end && gdf2::detail::isCSpace(*begin))
        ++begin;
    while (begin != end && gdf2::detail::isCSpace(end[-1]))
        --end;
    const std::string_view chunk(begin, std::size_t(end - begin));
    double value = core::kNaN;
    switch (kind) {
    case CellKind::FixedLogical: {
        const char first = chunk.empty() ? '\0' : chunk.front();
        value = first == '1' || first == 'T' || first == 't' || first == 'Y' || first == 'y' ? 1.0 : 0.0;
        break;
    }
    case CellKind::FixedInteger: {
        const gdf2::Value integer = gdf2::detail::parseIntegerChunk(chunk);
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
    if (value == 0.0)
        value = 0.0;
    return value;
}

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
