#pragma once

#include <QList>
#include <QString>

namespace quorrel {

class CompactRows;

// One line of the STATS tab.
struct ColumnStatistics {
    qsizetype count = 0;
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    qsizetype withoutNumber = 0;  // cells reached by rows that hold no finite value
};

// Over the rows that reach `column`: finite values of `values` (one per row) count, the rest
// are cells without a number.
ColumnStatistics computeColumnStatistics(const QList<double>& values, const CompactRows& rows, int column);

// The mean: 6 significant digits, or as many as its whole part has up to 17, in the shorter of
// fixed and exponent form; "-" when `count` is 0.
QString formatStatistic(double value, qsizetype count);

// A column's own value (its minimum or maximum) with every digit it holds; "-" when `count` is 0.
QString formatColumnValue(double value, qsizetype count);

}  // namespace quorrel
