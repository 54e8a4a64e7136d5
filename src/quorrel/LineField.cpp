/*
 * Numbers survey lines from positions alone, in one pass that compares each valid row with the
 * valid row before it.
 */
#include "quorrel/LineField.h"

#include <cmath>

namespace quorrel {

LineLabels deriveLineLabels(const QList<double>& x, const QList<double>& y, qsizetype rowCount, double separation,
                            qint64 start, qint64 increment)
{
    LineLabels out;
    out.labels.reserve(rowCount);
    out.lineCount = 1;
    qint64 number = start;
    QString label = QString::number(start);
    double lastX = 0.0;
    double lastY = 0.0;
    for (qsizetype r = 0; r < rowCount; ++r) {
        const double px = r < x.size() ? x.at(r) : std::nan("");
        const double py = r < y.size() ? y.at(r) : std::nan("");
        if (!std::isfinite(px) || !std::isfinite(py)) {
            ++out.invalidCount;
            out.labels.append(QString());
            continue;
        }
        if (out.anyValid && std::hypot(px - lastX, py - lastY) > separation) {
            ++out.lineCount;
            number += increment;
            label = QString::number(number);
        }
        out.labels.append(label);
        // Updated on every valid row, so the step counts and not the distance from the line's
        // start: with separation 100, x of 0, 60, 120, 400 starts just one new line, at 400.
        lastX = px;
        lastY = py;
        out.anyValid = true;
    }
    return out;
}

}  // namespace quorrel
