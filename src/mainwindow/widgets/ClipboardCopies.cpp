// The Folder Explorer command and the header styling of the side-panel tables.
#include "mainwindow/widgets/MainWindow.h"

#include "platform/DesktopLaunchers.h"
#include "ui/common/widgets/ThemedIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableWidget>

void MainWindow::openProjectFolderInExplorer()
{
    const QString folder = projectFolder().trimmed();
    if (folder.isEmpty()) {
        QMessageBox::information(this, tr("Folder Explorer"), tr("No project folder is open. Open a project first."));
        return;
    }
    if (QFileInfo(folder).isDir()) {
        showInExplorer(folder);
        return;
    }
    QMessageBox::warning(this, tr("Folder Explorer"),
                         tr("The project folder no longer exists:\n%1\n\nIt may have been moved or deleted. Use "
                            "Project > Open Project... to choose its new location.")
                             .arg(QDir::toNativeSeparators(folder)));
}

void MainWindow::styleTableHeaderItem(QTableWidget* table, int column, const QString& iconPath, const QColor& colour)
{
    if (!table)
        return;
    QTableWidgetItem* header = table->horizontalHeaderItem(column);
    if (!header)
        return;
    header->setData(Qt::DecorationRole, ui::ThemedIcons::instance().icon(iconPath, 0));
    header->setForeground(QBrush(colour));
}
