// The header styling of the side-panel tables.
#include "mainwindow/widgets/MainWindow.h"

#include "platform/DesktopLaunchers.h"
#include "ui/common/widgets/ThemedIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableWidget>

void MainWindow::styleTableHeaderItem(QTableWidget* table, int column, const QString& iconPath, const QColor& colour)
{
    if (!table)
        return;
    QTableWidgetItem* header = table->horizontalHeaderItem(column);
    // horizontalHeaderItem gives null for a column out of range or one that never received a
    // header item; such a column keeps its look, as no item is created here.
    if (!header)
        return;
    header->setData(Qt::DecorationRole, ui::ThemedIcons::instance().icon(iconPath, 0));
    header->setForeground(QBrush(colour));
}
