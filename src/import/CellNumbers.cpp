#include "import/CellNumbers.h"

#include "import/RowTokens.h"

#include <cmath>

namespace qirdata {

std::optional<double> cellNumber(const SourceRow& row, qsizetype column)
{
    if (const double* number = row.numberAt(column)) {
        if (std::isnan(*number))
            return std::nullopt;
        return *number;
    }
    return parseNumberToken(row.at(column));
}

namespace {

template <typename T>
bool appendCellList(const SourceRow& row, qsizetype column, QList<T>& out)
{
    if (const double* number = row.numberAt(column)) {
        if (!std::isnan(*number))
            out.append(static_cast<T>(*number));
        return true;
    }
    if constexpr (std::is_same_v<T, float>)
        return appendFloatList(row.at(column), out);
    else
        return appendDoubleList(row.at(column), out);
}

}  // namespace

bool appendCellValues(const SourceRow& row, qsizetype column, QList<float>& out)
{
    return appendCellList(row, column, out);
}

bool appendCellValues(const SourceRow& row, qsizetype column, QList<double>& out)
{
    return appendCellList(row, column, out);
}

}  // namespace qirdata
