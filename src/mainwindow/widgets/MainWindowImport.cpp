// Importing survey data into the open project: the import dialog, then the import run on the
// GUI thread behind a progress box with Cancel, then the report and a reload.
#include "mainwindow/widgets/MainWindow.h"

#include "core/DataModel.h"
#include "import/ImportRunDriver.h"
#include "settings/AppSettings.h"
#include "ui/import/ImportDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>

void MainWindow::handleImportData()
{
    handleImportDataWithSourcePath(QString(), true);
}

void MainWindow::handleImportDataWithSourcePath(const QString& sourcePath, bool intoCurrentProject)
{
    const QString folder = projectFolder().trimmed();
    if (intoCurrentProject && (folder.isEmpty() || !m_dataModel->hasManifest())) {
        QMessageBox::information(this, tr("Import Data into Current Project"),
                                 tr("Open a saved project archive before importing data into the current project."));
        return;
    }

    ui::ImportDialog dialog(this);
    if (intoCurrentProject) {
        QString label = QString::fromStdString(m_dataModel->manifest()->projectLabel).trimmed();
        if (label.isEmpty())
            label = QFileInfo(folder).fileName();
        dialog.configureForCurrentProject(folder, label, projectCoordinateReference(), nullptr);
    } else {
        dialog.setProjectFolder(folder);
    }
    dialog.setSourcePath(sourcePath);
    const std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
    if (!request)
        return;

    if (intoCurrentProject && m_calculatedFieldsInMemory) {
        const auto answer = QMessageBox::warning(
            this, tr("Calculated Fields Are Not Saved"),
            tr("Reloading the project after import will discard calculated auxiliary channels that exist only in "
               "memory.\n\nExport the project archive first to keep them. Continue with the import?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return;
    }

    QProgressDialog progress(tr("Preparing import..."), tr("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("ImportProgressDialog"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    setTaskbarProgressIndeterminate();
    progress.show();
    progress.raise();
    QCoreApplication::processEvents();

    qirdata::ImportRunOptions options;
    options.request = *request;
    options.invocation = QStringLiteral("GUI");
    options.invocationParameters = QJsonObject{{QStringLiteral("verboseLogging"), dialog.isVerboseLoggingChecked()},
                                               {QStringLiteral("performImport"), true}};
    options.executablePath = QCoreApplication::applicationFilePath();
    options.writeLog = true;
    int committed = 0;
    options.onProgress = [&progress, &committed](const qirdata::ImportProgressEvent& event) {
        if (event.kind == qint32(qirdata::ImportProgressKind::Message))
            progress.setLabelText(event.message);
        else if (event.kind == qint32(qirdata::ImportProgressKind::LineCommitted))
            progress.setLabelText(tr("Imported %1 lines...").arg(++committed));
        QCoreApplication::processEvents();
    };
    options.isCancelled = [&progress] {
        QCoreApplication::processEvents();
        return progress.wasCanceled();
    };
    progress.setLabelText(tr("Reading source and preparing archive..."));
    QCoreApplication::processEvents();
    settings::AppSettings::instance().save();
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    const QString error = summary.error.trimmed();
    if (error.isEmpty())
        clearTaskbarProgress();
    else if (error == QLatin1String("Import cancelled"))
        setTaskbarProgressPaused();
    else
        setTaskbarProgressError();
    progress.close();

    if (!error.isEmpty()) {
        statusBar()->showMessage(error, 7000);
        if (error == QLatin1String("Import cancelled"))
            QMessageBox::information(this, tr("Import Cancelled"), error);
        else
            QMessageBox::critical(this, tr("Import Failed"), error);
        return;
    }

    const QString output = QDir::toNativeSeparators(qirdata::resolveOutputDirectory(request->outputDirectory));
    QMessageBox box(QMessageBox::Information, tr("Import Complete"), qirdata::formatImportSummary(summary),
                    QMessageBox::Close, this);
    box.setObjectName(QStringLiteral("ImportCompleteBox"));
    if (const qsizetype count = summary.warnings.size(); count > 0) {
        box.setIcon(QMessageBox::Warning);
        const qsizetype shown = std::min<qsizetype>(count, 10);
        box.setInformativeText(tr("%1 warnings were recorded during import (showing first %2).")
                                   .arg(count >= 100 ? QStringLiteral("100+") : QString::number(count))
                                   .arg(shown));
        QStringList details = summary.warnings.mid(0, shown);
        if (count > 10)
            details.append(tr("...additional warnings not shown."));
        box.setDetailedText(details.join(u'\n'));
    }
    QPushButton* loadNow = nullptr;
    if (!intoCurrentProject && summary.linesImported > 0) {
        loadNow = box.addButton(tr("Load Now"), QMessageBox::YesRole);
        box.setDefaultButton(loadNow);
    }
    box.exec();
    statusBar()->showMessage(
        tr("Imported %1 stations (%2 lines) into %3").arg(summary.stations).arg(summary.linesImported).arg(output), 6000);

    if (intoCurrentProject) {
        loadData(false);
    } else if (loadNow && box.clickedButton() == loadNow) {
        if (!restartApplication(this, request->outputDirectory, true, QString()))
            loadData(false);
    }
}
