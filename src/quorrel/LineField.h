#pragma once

#include <QList>
#include <QStringList>

namespace quorrel {

struct LineLabels {
    QStringList labels;  // one per row; empty where X or Y is no number
    qint64 lineCount = 0;
    qint64 invalidCount = 0;
    bool anyValid = false;
};

// Walks the rows in order: a new line starts where the step from the last valid position is
// longer than `separation`; rows without a finite X and Y keep an empty label and break nothing.
LineLabels deriveLineLabels(const QList<double>& x, const QList<double>& y, qsizetype rowCount, double separation,
                            qint64 start, qint64 increment);

}  // namespace quorrel
