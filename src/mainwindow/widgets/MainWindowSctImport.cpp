// Project > Import SCT Sections to New Project: the SCT dialog converts the sections into a new
// project folder; the window then offers to open it.
#include "mainwindow/widgets/MainWindow.h"

#include "ui/import/SctImportDialog.h"

#include <QDir>
#include <QMessageBox>

void MainWindow::handleImportSctSections()
{
    ui::SctImportDialog dialog(this);
    if (runProjectDialog(dialog) != QDialog::Accepted)
        return;
    const QString created = QDir::toNativeSeparators(dialog.destinationFolder());
    const auto answer = QMessageBox::question(this, tr("SCT Project Created"),
                                              tr("Created %1.\n\nOpen the new project now?").arg(created),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (!restartApplication(this, dialog.destinationFolder(), true, QString()))
        QMessageBox::warning(this, tr("Open SCT Project"),
                             tr("The project was created, but could not be opened automatically. Use Project > Open "
                                "Project to open %1.")
                                 .arg(created));
}
