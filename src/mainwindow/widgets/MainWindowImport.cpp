// Importing survey data into the open project: the import dialog, then the import run on the
// GUI thread behind the import progress window with Cancel, then the report, the auxiliary
// channels' null values carried into the records, and a reload.
#include "mainwindow/widgets/MainWindow.h"

#include "core/DataModel.h"
#include "import/ImportLogging.h"
#include "import/ImportRunDriver.h"
#include "mainwindow/ImportCarryOver.h"
#include "mainwindow/widgets/ImportProgressSteps.h"
#include "settings/AppSettings.h"
#include "settings/ProjectValues.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

// Takes one survey data import from the first checks to the closing report. The parameterless
// method forwards to the second one with no source path and the open project as target; the second
// also serves imports outside the open project. Control passes from the dialog's request into the
// run options, and the returned summary decides the rest. Any error text ends the method before
// settings, records or data are touched again. After a success the null values are saved before
// the data is loaded, and the report is shown in between.
void MainWindow::handleImportData()
{
    handleImportDataWithSourcePath(QString(), true);
}

void MainWindow::handleImportDataWithSourcePath(const QString& sourcePath, bool intoCurrentProject)
{
    const QString folder = projectFolder().trimmed();
    // Both conditions are needed: the folder is handed to the dialog, and the manifest is
    // dereferenced below for the label and the station definitions.
    if (intoCurrentProject && (folder.isEmpty() || !m_dataModel->hasManifest())) {
        QMessageBox::information(this, tr("Import Data into Current Project"),
                                 tr("Open a saved project archive before importing data into the current project."));
        return;
    }

    // With a source already named, the direct CSV load gets the first try, and success skips the
    // dialog. On false the method goes on to the dialog, after showing the reason for 7 seconds if
    // there is one.
    if (!intoCurrentProject && !sourcePath.trimmed().isEmpty()) {
        QString reason;
        if (tryDirectCsvLoadFromSourcePath(sourcePath, &reason))
            return;
        if (!reason.trimmed().isEmpty())
            statusBar()->showMessage(tr("Direct CSV load needs field mapping: %1").arg(reason), 7000);
    }

    ui::ImportDialog dialog(this);
    if (intoCurrentProject) {
        // A blank project label falls back to the last part of the folder path, so "/data/North"
        // gives "North".
        QString label = QString::fromStdString(m_dataModel->manifest()->projectLabel).trimmed();
        if (label.isEmpty())
            label = QFileInfo(folder).fileName();
        // The lines keep the station definitions they were imported with.
        dialog.configureForCurrentProject(
            folder, label, projectCoordinateReference(),
            std::make_shared<const core::StationDefinitionSet>(mainwindow::importStationDefinitions(*m_dataModel->manifest())));
    } else {
        dialog.setProjectFolder(folder);
    }
    dialog.setSourcePath(sourcePath);
    const std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
    if (!request)
        return;

    // Asked only for the open project, which is always reloaded at the end, and before the run
    // starts, so declining imports nothing. Cancel is the default button, so a stray Enter keeps
    // the fields.
    if (intoCurrentProject && m_calculatedFieldsInMemory) {
        const auto answer = QMessageBox::warning(
            this, tr("Calculated Fields Are Not Saved"),
            tr("Reloading the project after import will discard calculated auxiliary channels that exist only in "
               "memory.\n\nExport the project archive first to keep them. Continue with the import?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return;
    }

    const bool verbose = dialog.isVerboseLoggingChecked();
    qirdata::configureImportLogging(verbose);
    ui::ImportProgressDialog progress(verbose, this);
    progress.setObjectName(QStringLiteral("ImportProgressDialog"));
    // An empty line selection gives no count to show, so the total is then left unset.
    if (!request->selectedLines.isEmpty())
        progress.setTotalLines(int(request->selectedLines.size()));
    setTaskbarProgressIndeterminate();
    mainwindow::showImportProgress(progress, tr("Preparing import..."));

    qirdata::ImportRunOptions options;
    options.request = *request;
    options.invocation = QStringLiteral("GUI");
    options.invocationParameters = QJsonObject{{QStringLiteral("verboseLogging"), verbose},
                                               {QStringLiteral("performImport"), true}};
    options.executablePath = QCoreApplication::applicationFilePath();
    options.writeLog = true;
    options.storeProjectSettings = settings::storeProjectValues;
    options.reader = dialog.gdbPreviewReader();
    // Both callbacks hold the progress window by reference. That works because the run is called
    // synchronously below and the window, declared before the options, outlives them.
    options.onProgress = [&progress](const qirdata::ImportProgressEvent& event) {
        mainwindow::reportImportProgress(progress, event);
    };
    options.isCancelled = [&progress] { return mainwindow::importCancelRequested(progress); };
    // The run occupies the GUI thread, so the text is painted and waiting events are handled
    // first; otherwise the window could stay blank until the first progress event.
    progress.setStatusText(tr("Reading source and preparing archive..."));
    progress.repaint();
    QCoreApplication::processEvents();
    settings::AppSettings::instance().save();
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    // The trimmed error text is the only success test: empty means the run succeeded, whatever the
    // warnings say.
    const QString error = summary.error.trimmed();
    if (error.isEmpty()) {
        progress.setCompleted();
        clearTaskbarProgress();
    } else {
        progress.setFailed(error);
        // Cancellation is recognised by this exact, untranslated text. If the run's wording
        // changed, a cancelled import would be reported as a failure here and in the message box
        // below.
        if (error == QLatin1String("Import cancelled"))
            setTaskbarProgressPaused();
        else
            setTaskbarProgressError();
    }
    QCoreApplication::processEvents();
    progress.close();

    if (!error.isEmpty()) {
        statusBar()->showMessage(error, 7000);
        if (error == QLatin1String("Import cancelled"))
            QMessageBox::information(this, tr("Import Cancelled"), error);
        else
            QMessageBox::critical(this, tr("Import Failed"), error);
        return;
    }

    // An import with CDI data rewrote the project's CDI settings: digitising reads them from now on.
    if (intoCurrentProject && summary.hasCdi) {
        settings::AppSettings::instance().io().flush();
        const settings::CdiDataSettings cdi = settings::AppSettings::instance().cdiDataGroup();
        m_neighbours.digitising->setCdiDataType(int(cdi.dataType), cdi.sensorHeight);
    }

    // The channels' null values go into the auxiliary records, so the curves skip them at once.
    // Only for the open project: the records in the settings belong to it, not to a new one.
    if (const auto nulls = intoCurrentProject ? mainwindow::importedAuxiliaryNulls(*request)
                                              : QList<QPair<QString, double>>{};
        !nulls.isEmpty()) {
        // The records are read again first, so the nulls are merged into the stored state and not
        // into an older list. Saving and redrawing happen only when the merge returns true.
        reloadAuxiliaryRecords();
        QList<AuxiliaryRecord> records = auxiliaryRecords();
        if (mainwindow::mergeAuxiliaryNulls(records, nulls, palette().color(QPalette::Highlight))) {
            setAuxiliaryRecords(records);
            saveAuxiliaryRecords();
            rebuildAuxiliaryTable();
            refreshDigitisingOverlays();
        }
    }

    const QString output = QDir::toNativeSeparators(qirdata::resolveOutputDirectory(request->outputDirectory));
    // A log that could not be saved does not undo the import. This message shows while the report
    // box is open and is then replaced by the station count.
    if (options.writeLog && !summary.logSaved)
        statusBar()->showMessage(tr("Unable to save import log; see application output for details."), 6000);
    QMessageBox box(QMessageBox::Information, tr("Import Complete"), qirdata::formatImportSummary(summary),
                    QMessageBox::Close, this);
    box.setObjectName(QStringLiteral("ImportCompleteBox"));
    if (!summary.warnings.isEmpty()) {
        const mainwindow::ImportWarningReport report = mainwindow::importWarningReport(summary.warnings);
        box.setIcon(QMessageBox::Warning);
        box.setInformativeText(report.informative);
        box.setDetailedText(report.detail);
    }
    // Stays null for the open project and when no line was imported; the box then offers only
    // Close.
    QPushButton* loadNow = nullptr;
    if (!intoCurrentProject && summary.linesImported > 0) {
        loadNow = box.addButton(tr("Load Now"), QMessageBox::YesRole);
        box.setDefaultButton(loadNow);
    }
    box.exec();
    statusBar()->showMessage(
        tr("Imported %1 stations (%2 lines) into %3").arg(summary.stations).arg(summary.linesImported).arg(output), 6000);

    // The open project is reloaded whichever way the box was closed. Otherwise the null test comes
    // before the comparison, so that a missing button can't match a null clicked button.
    if (intoCurrentProject) {
        loadData(false);
    } else if (loadNow && box.clickedButton() == loadNow) {
        // The restart gets the directory as requested; the resolved path above serves only the
        // status message. If the restart returns false, this window loads data itself.
        if (!restartApplication(this, request->outputDirectory, true, QString()))
            loadData(false);
    }
}
