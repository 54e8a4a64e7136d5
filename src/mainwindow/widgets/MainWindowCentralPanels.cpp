// The shell's small helpers: storing the layout when a splitter is dragged, and giving the
// auxiliary table the current palette again after a theme change.
#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/widgets/MainWindowLeftColumn.h"

#include <QHeaderView>
#include <QPalette>
#include <QTableWidget>

void MainWindow::handleShellSplitterMoved()
{
    persistFixedShellState();
}

void MainWindow::resetAuxiliaryTablePalette()
{
    QTableWidget* table = m_leftColumn ? m_leftColumn->auxiliaryTable : nullptr;
    if (!table)
        return;
    // A default palette is the application's current one: the table drops colours it took
    // under the previous theme.
    table->setPalette(QPalette());
    if (QWidget* viewport = table->viewport()) {
        viewport->setPalette(QPalette());
        viewport->setAutoFillBackground(true);
    }
    if (QHeaderView* header = table->horizontalHeader()) {
        header->setPalette(QPalette());
        header->setAutoFillBackground(true);
    }
}
