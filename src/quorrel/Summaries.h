#pragma once

// The short texts the window derives from its table.

#include <QList>
#include <QString>

namespace quorrel {

struct SelectedCell {
    int row = 0;     // view row
    int column = 0;  // view column
    QString text;    // display text
};

// "Selection: none" for no cell, else the statistics line of the selected cells.
QString selectionSummaryText(const QList<SelectedCell>& cells);
// The MAP tab's bounds over the rows where both columns hold finite numbers.
QString coordinateBoundsText(const QList<double>& x, const QList<double>& y);
QString loadSummaryText(qsizetype rows, qsizetype columns, QChar delimiter, bool hasHeader, bool truncated,
                        int rowLimit);

}  // namespace quorrel
