// The project dialogs' buttons: choosing the terrain raster and the line details' CSV copies.
#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/panels/PanelTables.h"
#include "settings/AppSettings.h"

#include <QClipboard>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QTableWidget>

void MainWindow::handleBrowseTerrainRaster(QDialog* dialog, QLineEdit* edit)
{
    // Without a field to receive the path the dialog would be pointless, so it is not opened.
    if (!edit)
        return;
    const QString chosen = QFileDialog::getOpenFileName(dialog, tr("Choose terrain raster"), edit->text(),
                                                        tr("Raster files (*.tif *.tiff *.grd *.img *.ers);;All files (*)"));
    // Cancelling returns an empty string, and the path already in the field is kept.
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

void MainWindow::exportLineSummaryCsv()
{
    // Found by object name among the window's descendants, so renaming the table or giving it a
    // parent outside the window silently disables the export.
    const auto* table = findChild<QTableWidget*>(QStringLiteral("LineDetailsTable"));
    if (!table)
        return;
    // Tries the project folder, then the startup project, then the working directory. Trimming
    // makes a path of blanks count as empty.
    QString folder = projectFolder().trimmed();
    if (folder.isEmpty())
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export Line Summary CSV"), QDir(folder).filePath(QStringLiteral("line_summary.csv")),
                                     tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    // Written whole or not at all: an earlier file stays as it was when anything fails.
    QSaveFile file(path);
    // Encoded first so that bytes are compared with bytes: an "é" is one character in the string
    // but two bytes in the file.
    const QByteArray bytes = mainwindow::tableWidgetToCsv(table, true).toUtf8();
    // The conditions stop at the first failure, so commit(), which puts the new file in place of
    // the old one, is reached only after every byte was accepted.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written) {
        file.cancelWriting();
        QMessageBox::warning(this, tr("Export Line Summary CSV"), tr("Could not write file:\n%1").arg(path), QMessageBox::Ok);
    }
}
