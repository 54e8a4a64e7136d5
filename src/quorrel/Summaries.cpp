/*
 * Builds display strings from plain values: statistics of selected cells, bounds of paired
 * coordinates and a line about a load. The functions keep no state and do not depend on each
 * other. Input that is not a usable number is left out of the calculations, and a fixed text is
 * returned when nothing remains to describe.
 */
#include "quorrel/Summaries.h"

#include "core/NumberParse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorrel {

namespace {
QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

// Takes zero-based bounds and prints them one-based: 2 and 2 give "Col 3", 2 and 4 give "Cols 3 to
// 5".
QString span(const char* one, const char* many, int low, int high)
{
    if (low == high)
        return QStringLiteral("%1 %2").arg(QLatin1String(one)).arg(low + 1);
    return QStringLiteral("%1 %2 to %3").arg(QLatin1String(many)).arg(low + 1).arg(high + 1);
}
}  // namespace

QString selectionSummaryText(const QList<SelectedCell>& cells)
{
    if (cells.isEmpty())
        return QStringLiteral("Selection: none");
    // Seeded with the opposite extremes so that the first cell replaces all four; the early return
    // guarantees there is one. The result is a bounding range, so gaps in the selection do not
    // show.
    int minRow = std::numeric_limits<int>::max();
    int maxRow = std::numeric_limits<int>::min();
    int minColumn = minRow;
    int maxColumn = maxRow;
    std::vector<double> values;
    values.reserve(std::size_t(cells.size()));
    qsizetype nulls = 0;
    double sum = 0.0;
    for (const SelectedCell& cell : cells) {
        minRow = std::min(minRow, cell.row);
        maxRow = std::max(maxRow, cell.row);
        minColumn = std::min(minColumn, cell.column);
        maxColumn = std::max(maxColumn, cell.column);
        const QStringView text = QStringView(cell.text).trimmed();
        // Blank cells count as nulls, but text that does not parse is in neither figure, so Count
        // plus Nulls can be less than Selected Cells.
        if (text.isEmpty()) {
            ++nulls;
            continue;
        }
        double value = 0.0;
        if (!core::parseFlexibleDouble(text, &value))
            continue;
        values.push_back(value);
        sum += value;
    }
    QString mean = QStringLiteral("n/a");
    QString median = mean;
    QString low = mean;
    QString high = mean;
    if (!values.empty()) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        // The values must be sorted by now: {1, 2, 10} gives 2, and {1, 2, 4, 10} gives (2 + 4) *
        // 0.5 = 3.
        const double middle = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
        mean = fixed3(sum / double(n));
        median = fixed3(middle);
        low = fixed3(values.front());
        high = fixed3(values.back());
    }
    // The first arg() fills nine markers in one pass and leaves %10 for the second. Without
    // numbers the sum reads 0.000 while the other statistics read n/a.
    return QStringLiteral("Mean: %1,   Median: %2,   Count: %3,   Nulls: %4,   Min: %5,   Max: %6,   Sum: %7,   "
                          "%8,   %9,   Selected Cells: %10")
        .arg(mean, median, QString::number(values.size()), QString::number(nulls), low, high,
             fixed3(values.empty() ? 0.0 : sum), span("Col", "Cols", minColumn, maxColumn),
             span("Row", "Rows", minRow, maxRow))
        .arg(cells.size());
}

QString coordinateBoundsText(const QList<double>& x, const QList<double>& y)
{
    // Values pair up by position, so the tail of the longer list is ignored.
    const qsizetype n = std::min(x.size(), y.size());
    qsizetype count = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double xv = x.at(i);
        const double yv = y.at(i);
        // One bad half drops the whole pair: x {1, NaN, 3} with y {5, 6, 2} gives X 1 to 3, Y 2 to
        // 5 and 2 points.
        if (!std::isfinite(xv) || !std::isfinite(yv))
            continue;
        // The first usable pair sets the bounds; otherwise the initial zeros would widen them.
        if (count == 0) {
            minX = maxX = xv;
            minY = maxY = yv;
        } else {
            minX = std::min(minX, xv);
            maxX = std::max(maxX, xv);
            minY = std::min(minY, yv);
            maxY = std::max(maxY, yv);
        }
        ++count;
    }
    if (count == 0)
        return QStringLiteral("Selected X/Y columns do not contain numeric coordinates.");
    // Six significant digits, so 1234567 is shown as 1.23457e+06.
    auto g = [](double v) { return QString::asprintf("%.6g", v); };
    return QStringLiteral("Coordinate bounds\nX: %1 to %2\nY: %3 to %4\nPoints: %5")
        .arg(g(minX), g(maxX), g(minY), g(maxY))
        .arg(count);
}

QString loadSummaryText(qsizetype rows, qsizetype columns, QChar delimiter, bool hasHeader, bool truncated,
                        int rowLimit)
{
    QString name;
    // Tab and space are spelled out because they would be invisible in the line.
    if (delimiter == QLatin1Char('\t'))
        name = QStringLiteral("tab");
    else if (delimiter == QLatin1Char(' '))
        name = QStringLiteral("space");
    else
        name = QString(delimiter);
    QString text = QStringLiteral("Rows loaded: %1  Columns: %2  Delimiter: %3  Header: %4")
                       .arg(rows)
                       .arg(columns)
                       .arg(name, hasHeader ? QStringLiteral("yes") : QStringLiteral("no"));
    if (truncated) {
        // A limit below 1 is no row count to report, so the general wording is used.
        text += rowLimit < 1 ? QStringLiteral("  (preview truncated)")
                             : QStringLiteral("  (limited to %1 rows)").arg(rowLimit);
    }
    return text;
}

}  // namespace quorrel
