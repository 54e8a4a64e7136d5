// The project dialogs' buttons: choosing the terrain raster and the line details' CSV copies.
#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/panels/PanelTables.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableWidget>

void MainWindow::handleBrowseTerrainRaster(QDialog* dialog, QLineEdit* edit)
{
    if (!edit)
        return;
    const QString chosen = QFileDialog::getOpenFileName(dialog, tr("Choose terrain raster"), edit->text(),
                                                        tr("Raster files (*.tif *.tiff *.grd *.img *.ers);;All files (*)"));
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void MainWindow::handleCopyProjectDetailsCsv(QTableWidget* table)
{
    // The headers as shown: only the exported file normalises them.
    QGuiApplication::clipboard()->setText(mainwindow::tableWidgetToCsv(table, false));
}

void MainWindow::handleExportProjectDetailsCsv()
{
    exportLineSummaryCsv();
}
