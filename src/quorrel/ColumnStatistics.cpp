#include "quorrel/ColumnStatistics.h"

#include "quorrel/CompactRows.h"

#include <cmath>

namespace quorrel {

ColumnStatistics computeColumnStatistics(const QList<double>& values, const CompactRows& rows, int column)
{
    ColumnStatistics out;
    double sum = 0.0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows.fieldCount(r) <= column)
            continue;
        const double v = r < values.size() ? values.at(r) : std::nan("");
        if (!std::isfinite(v)) {
            ++out.withoutNumber;
            continue;
        }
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
    return count > 0 ? QString::number(value, 'g', 6) : QStringLiteral("-");
}

}  // namespace quorrel
