// The data table's context menus: copying, whole rows or columns, sorting and roles.

#include "quorrel/widgets/QuorrelWindow.h"

#include "quorrel/RowOrderProxyModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

namespace quorrel {

// Builds the context menus of the data cells and of the column header, waits for a choice and
// carries it out. Both menus compare the returned action with the ones just created, and both turn
// a role entry into a role number by its position in a list. The cell menu works on the table's
// selection, the header menu on the column under the pointer. Setting or clearing the fixed colour
// ends in a scheduled replot, as does clearing a column's roles.
void QuorrelWindow::showTableContextMenu(const QPoint& pos)
{
    if (!m_table || !m_table->selectionModel())
        return;
    QItemSelectionModel* selection = m_table->selectionModel();
    const QModelIndex at = m_table->indexAt(pos);
    // With nothing selected, the clicked cell becomes the selection so that the entries have
    // something to act on. An existing selection stays, even when the click lands outside it.
    if (at.isValid() && !selection->hasSelection()) {
        selection->clearSelection();
        selection->select(at, QItemSelectionModel::Select);
        // NoUpdate moves the current index without changing the selection.
        // useSelectedCellAsFixedColour prefers the current cell, so it has to follow the click.
        selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    }
    // Both flags are read after the clicked cell may have been selected; read earlier, they would
    // leave entries disabled on a first right-click.
    const bool any = selection->hasSelection();
    const bool column = currentSelectedColumn() >= 0;
    QMenu menu(m_table);
    QAction* copy = menu.addAction(QStringLiteral("Copy selection"));
    menu.addSeparator();
    QAction* rows = menu.addAction(QStringLiteral("Select entire row(s)"));
    QAction* columns = menu.addAction(QStringLiteral("Select entire column(s)"));
    menu.addSeparator();
    // The position in this list is passed on as the role number, so the order of the names must
    // match the roles: "Y" stands third and gives role 2.
    QList<QAction*> roles;
    for (const char* name : {"Line", "X", "Y", "Colour"}) {
        roles.append(menu.addAction(QStringLiteral("Set selected column as %1").arg(QLatin1String(name))));
        roles.last()->setEnabled(column);
    }
    QAction* useFixed = menu.addAction(QStringLiteral("Use selected cell as Colour value"));
    QAction* clearFixed = menu.addAction(QStringLiteral("Clear fixed Colour value"));
    // Depends on the fixed value alone, so it can be cleared with no cell selected.
    clearFixed->setEnabled(m_fixedColourActive);
    for (QAction* action : {copy, rows, columns, useFixed})
        action->setEnabled(any);
    QAction* chosen = menu.exec(m_table->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    QAbstractItemModel* model = m_table->model();
    if (chosen == copy) {
        copySelectionToClipboard();
    } else if (chosen == useFixed) {
        useSelectedCellAsFixedColour();
    } else if (chosen == clearFixed) {
        clearFixedColourValue();
    } else if (chosen == rows && model->rowCount() > 0) {
        // Taken before clearSelection, so the loop below still has the rows to select again in
        // full.
        const QList<int> selected = selectedTableRows();
        if (selected.isEmpty())
            return;
        selection->clearSelection();
        for (int r : selected)
            selection->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } else if (chosen == columns && model->rowCount() > 0) {
        const QList<int> selected = selectedTableColumns();
        if (selected.isEmpty())
            return;
        selection->clearSelection();
        for (int c : selected)
            selection->select(model->index(0, c), QItemSelectionModel::Select | QItemSelectionModel::Columns);
    } else if (const qsizetype role = roles.indexOf(chosen); role >= 0) {
        setRoleFromSelectedColumn(int(role));
    }
}

void QuorrelWindow::showHeaderContextMenu(const QPoint& pos)
{
    if (!m_table)
        return;
    QHeaderView* header = m_table->horizontalHeader();
    const int c = header->logicalIndexAt(pos);
    // logicalIndexAt gives -1 where the header has no section. The upper bound keeps m_headers and
    // the role columns from being given a column the dataset lacks.
    if (c < 0 || c >= m_headers.size())
        return;
    QMenu menu(this);
    QAction* ascending = menu.addAction(QStringLiteral("Sort ascending"));
    QAction* descending = menu.addAction(QStringLiteral("Sort descending"));
    menu.addSeparator();
    QList<QAction*> roles;
    for (const char* name : {"Line", "X", "Y", "Colour"})
        roles.append(menu.addAction(QStringLiteral("Set as %1").arg(QLatin1String(name))));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("Clear roles from this column"));
    QAction* chosen = menu.exec(header->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == ascending || chosen == descending) {
        const bool up = chosen == ascending;
        const QString direction = up ? QStringLiteral("ascending") : QStringLiteral("descending");
        showStatus(QStringLiteral("Sorting column %1 %2...").arg(m_headers.value(c), direction));
        // Stored before sort() is called, so whatever runs during the sort already finds the text
        // for this column and direction.
        m_sortedStatusText = QStringLiteral("Sorted column %1 %2.").arg(m_headers.value(c), direction);
        m_proxy->sort(c, up ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else if (const qsizetype role = roles.indexOf(chosen); role >= 0) {
        setRoleColumn(int(role), c);
    } else if (chosen == clear) {
        bool changed = false;
        // One column may hold several roles, so the loop does not stop at the first match:
        // clearing column 3 turns 0, 3, 4, 3 into 0, -1, 4, -1.
        for (int& column : m_roleColumns) {
            if (column == c) {
                column = -1;
                changed = true;
            }
        }
        // Without a change the plot and the bounds are still right, so the replot is spared.
        if (!changed)
            return;
        syncRoleCombos();
        refreshRoleIndicators();
        scheduleXyReplot();
        updateCoordinateBoundsSummary();
    }
}

// Takes the current cell if it is itself selected, otherwise the topmost selected cell and, within
// that row, the leftmost.
void QuorrelWindow::useSelectedCellAsFixedColour()
{
    QItemSelectionModel* selection = m_table ? m_table->selectionModel() : nullptr;
    QModelIndex cell;
    if (selection) {
        const QModelIndex current = selection->currentIndex();
        if (current.isValid() && selection->isSelected(current)) {
            cell = current;
        } else {
            for (const QModelIndex& index : selection->selectedIndexes()) {
                // Selected indexes come in no promised order, hence the comparison: row 2, column
                // 5 beats row 4, column 0, and row 2, column 1 beats both.
                if (index.isValid()
                    && (!cell.isValid() || index.row() < cell.row()
                        || (index.row() == cell.row() && index.column() < cell.column())))
                    cell = index;
            }
        }
    }
    if (!cell.isValid()) {
        showStatus(QStringLiteral("Select a table cell first."), 3000);
        return;
    }
    const QString text = cell.data(Qt::DisplayRole).toString();
    m_fixedColourActive = true;
    // A null value would mean "no fixed value": an empty cell still fixes the colour.
    m_fixedColourValue = text.isNull() ? QStringLiteral("") : text;
    scheduleXyReplot();
    // Blanks are trimmed for this test alone; a cell of spaces is reported as "(blank)" but stored
    // with its spaces.
    showStatus(QStringLiteral("Using fixed colour value from selected cell: %1")
                   .arg(text.trimmed().isEmpty() ? QStringLiteral("(blank)") : text),
               5000);
}

void QuorrelWindow::clearFixedColourValue()
{
    m_fixedColourActive = false;
    m_fixedColourValue.clear();
    scheduleXyReplot();
    showStatus(QStringLiteral("Cleared fixed colour value."), 3000);
}

}  // namespace quorrel
