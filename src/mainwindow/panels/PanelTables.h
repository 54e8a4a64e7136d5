#pragma once

#include "core/QuotedText.h"

#include <QTableWidgetItem>

class QAbstractItemView;
class QGridLayout;
class QLineEdit;
class QString;
class QTableWidget;
class QWidget;

namespace mainwindow {

using core::quoteCsvField;

// The table as CSV: a header line, then one line per row; LF between lines, none after the last.
// With normaliseHeaders each title is trimmed and each run of white space becomes "_".
QString tableWidgetToCsv(const QTableWidget* table, bool normaliseHeaders);

// The height a table needs to show the rows with its frame, margins and header.
int tableHeightForRows(const QAbstractItemView* view, int rows);

// A label and a line edit on the next row of a two-column grid; the edit ignores its width hint.
void addReadOnlyFormRow(QGridLayout* grid, QWidget* parent, int& row, const QString& label, QLineEdit*& editOut,
                        bool readOnly);

}  // namespace mainwindow

// Orders by the number in Qt::UserRole; a number sorts before text, two texts by their text.
class SortableTableWidgetItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override;
};
