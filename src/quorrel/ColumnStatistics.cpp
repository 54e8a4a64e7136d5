/*
 * Computes a column's count, minimum, maximum and mean in one pass and formats them for display.
 * The count goes along to the formatters, since the zeros left by an empty column must show as
 * "-".
 */
#include "quorrel/ColumnStatistics.h"

#include "quorrel/CompactRows.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quorrel {

ColumnStatistics computeColumnStatistics(const QList<double>& values, const CompactRows& rows, int column)
{
    ColumnStatistics out;
    double sum = 0.0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows.fieldCount(r) <= column)
            continue;
        // A values list shorter than the rows reads as NaN, so those cells count as without a
        // number.
        const double v = r < values.size() ? values.at(r) : std::nan("");
        if (!std::isfinite(v)) {
            ++out.withoutNumber;
            continue;
        }
        // The first finite value seeds both bounds; the initial 0.0 would otherwise win over an
        // all-positive minimum.
        out.min = out.count == 0 ? v : std::min(out.min, v);
        out.max = out.count == 0 ? v : std::max(out.max, v);
        sum += v;
        ++out.count;
    }
    if (out.count > 0)
        out.mean = sum / double(out.count);
    return out;
}

QString formatStatistic(double value, qsizetype count)
{
    if (count <= 0)
        return QStringLiteral("-");
    // Six significant digits, but never fewer than the whole part has: a northing of 7029290
    // must not read as 7.02929e+06.
    int digits = 6;
    // 7029290 has a logarithm of about 6.85, hence 7 digits.
    if (std::isfinite(value) && std::fabs(value) >= 1e6)
        digits = std::min(17, int(std::floor(std::log10(std::fabs(value)))) + 1);
    return QString::number(value, 'g', digits);
}

QString formatColumnValue(double value, qsizetype count)
{
    return count > 0 ? QString::number(value, 'g', QLocale::FloatingPointShortest) : QStringLiteral("-");
}

}  // namespace quorrel
