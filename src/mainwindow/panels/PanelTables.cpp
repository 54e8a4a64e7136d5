/*
 * Helpers for tables and small forms in the side panels: CSV export, a height estimate and a form
 * row, plus the comparison that lets a table sort numbers by value. They keep no state between
 * calls, and a null table, view or grid is tolerated.
 */
#include "mainwindow/panels/PanelTables.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTableWidget>

namespace mainwindow {

QString tableWidgetToCsv(const QTableWidget* table, bool normaliseHeaders)
{
    if (!table)
        return {};
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList lines;
    lines.reserve(table->rowCount() + 1);
    QStringList fields;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* header = table->horizontalHeaderItem(column);
        QString text = header ? header->text() : QString();
        // A title of " Line  name " becomes "Line_name".
        if (normaliseHeaders)
            text = text.trimmed().replace(whiteSpace, QStringLiteral("_"));
        fields.append(quoteCsvField(text));
    }
    lines.append(fields.join(u','));
    for (int row = 0; row < table->rowCount(); ++row) {
        fields.clear();
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            // A cell without an item still gives an empty field, so each line has as many fields
            // as the header.
            fields.append(quoteCsvField(item ? item->text() : QString()));
        }
        lines.append(fields.join(u','));
    }
    return lines.join(u'\n');
}

int tableHeightForRows(const QAbstractItemView* view, int rows)
{
    if (!view)
        return 0;
    int header = 0;
    int rowHeight = QFontMetrics(view->font()).height() + 8;
    if (const auto* table = qobject_cast<const QTableView*>(view)) {
        if (table->horizontalHeader())
            header = table->horizontalHeader()->sizeHint().height();
        // Uses the default row height, not that of rows resized one by one. Three rows of 24 with
        // a header of 22, a frame of 1 and no margins give 2 + 72 + 22 = 96.
        if (table->verticalHeader())
            rowHeight = table->verticalHeader()->defaultSectionSize();
    }
    const QMargins margins = view->contentsMargins();
    return 2 * view->frameWidth() + (rows < 1 ? 0 : rows * std::max(rowHeight, 1)) + margins.top() + margins.bottom()
        + header;
}

void addReadOnlyFormRow(QGridLayout* grid, QWidget* parent, int& row, const QString& label, QLineEdit*& editOut,
                        bool readOnly)
{
    auto* text = new QLabel(label, parent);
    auto* edit = new QLineEdit(parent);
    edit->setMinimumWidth(0);
    edit->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    edit->setReadOnly(readOnly);
    text->setBuddy(edit);
    // Without a grid the two widgets are still created under the parent and the row number still
    // advances.
    if (grid) {
        grid->addWidget(text, row, 0);
        grid->addWidget(edit, row, 1);
    }
    ++row;
    editOut = edit;
}

}  // namespace mainwindow

bool SortableTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    bool leftIsNumber = false;
    bool rightIsNumber = false;
    const double left = data(Qt::UserRole).toDouble(&leftIsNumber);
    const double right = other.data(Qt::UserRole).toDouble(&rightIsNumber);
    // Mixed pairs are decided by the last line: the number is the smaller one. This keeps the
    // order consistent for sorting; a descending sort reverses it and puts the empty cells first.
    if (leftIsNumber && rightIsNumber)
        return left < right;
    if (!leftIsNumber && !rightIsNumber)
        return QTableWidgetItem::operator<(other);
    return leftIsNumber;
}
