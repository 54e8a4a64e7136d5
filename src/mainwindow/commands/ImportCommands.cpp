/*
 * Runs the import commands: a source taken through the import dialog, a CSV file loaded straight
 * into memory, and a new project made from SCT sections. For a new project with a source path,
 * handleImportDataWithSourcePath first tries tryDirectCsvLoadFromSourcePath and opens the dialog
 * when that returns false. Both routes end in qirdata::executeImportRun, which does its work
 * inside the call, so progress window and taskbar are set up before it. An import into the open
 * project holds the archive reads from just before the run until a failure resumes them or the
 * project is reloaded.
 */
#include "mainwindow/commands/ImportCommands.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"
#include "import/ImportLogging.h"
#include "import/ImportRunDriver.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/DirectCsvImport.h"
#include "mainwindow/ImportCarryOver.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ImportPort.h"
#include "platform/TaskbarProgress.h"
#include "settings/AppSettings.h"
#include "settings/ProjectValues.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"
#include "ui/import/ImportRunReport.h"
#include "ui/import/SctImportDialog.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

namespace mainwindow {

namespace {

// A cancelled run is told from a failed one by comparing ImportSummary::error with this text. It
// stays untranslated, since a translated string would no longer match.
const QString kImportCancelled = QStringLiteral("Import cancelled");

// Undoes what a direct load set up for its run, whichever way it ends.
class DirectCsvRunScope {
public:
    // Must be declared after the progress dialog it refers to: it is then destroyed first, and the
    // dialog still exists when the destructor hides it.
    DirectCsvRunScope(ImportPort& port, ui::ImportProgressDialog& progress) : m_port(port), m_progress(progress) {}
    ~DirectCsvRunScope()
    {
        // Hidden rather than closed: the dialog takes a close before the run ended as a cancel.
        m_progress.hide();
        // Qt keeps override cursors on a stack, so restoring without a matching set would take
        // away a cursor that other code put there.
        if (m_cursorSet)
            QApplication::restoreOverrideCursor();
        m_port.setTaskbarProgress(TaskbarProgressState::NoProgress);
        // A load that ends early, for example because the columns were not recognised, has not
        // touched the map's busy text and leaves it alone.
        if (m_mapBusy)
            m_port.setPlanMapBusy(QString());
    }
    void setWaitCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    // May be called again with a new text, as the load does between its steps; one clearing call
    // at the end is still enough.
    void setMapBusy(const QString& text)
    {
        m_port.setPlanMapBusy(text);
        m_mapBusy = true;
    }

private:
    ImportPort& m_port;
    ui::ImportProgressDialog& m_progress;
    bool m_cursorSet = false;
    bool m_mapBusy = false;
};

// Returns false in every case, so a caller can give the reason and leave in one statement. With a
// null reason the text is dropped.
bool refuse(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

}  // namespace

ImportCommands::ImportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void ImportCommands::addProjectMenuEntries(QMenu* menu)
{
    // Enabled without a project: the command itself says that a saved archive must be open.
    m_registry.add(menu, tr("Import..."), {}, Needs::Nothing, [this] { handleImportData(); });
    QAction* sct = m_registry.add(menu, tr("Import SCT Sections to New Project..."), {}, Needs::Nothing,
                                  [this] { handleImportSctSections(); });
    // The object name identifies the action whatever language its text is shown in.
    sct->setObjectName(QStringLiteral("actionImportSctSections"));
}

// The empty path opens the dialog without a source, and true rules out the direct CSV attempt.
void ImportCommands::handleImportData()
{
    handleImportDataWithSourcePath(QString(), true);
}

void ImportCommands::handleImportDataWithSourcePath(const QString& sourcePath, bool intoCurrentProject)
{
    ImportPort& port = m_context.imports();
    QWidget* parent = m_context.dialogParent();
    const core::DataModel* model = m_context.dataModel();
    // Into the open project: the folder the window loaded, which is a subproject's when one is
    // selected, not the parent folder the settings stay on.
    const QString folder = (intoCurrentProject ? m_context.loadedProjectFolder() : m_context.projectFolder()).trimmed();
    // This check also covers the later uses of model->manifest(), which are reached only with
    // intoCurrentProject set. A new-project import may run with no model at all.
    if (intoCurrentProject && (folder.isEmpty() || !model || !model->hasManifest())) {
        QMessageBox::information(parent, tr("Import Data into Current Project"),
                                 tr("Open a saved project archive before importing data into the current project."));
        return;
    }

    // True means the file was loaded or the user cancelled, and in both cases no dialog may
    // follow. On false the dialog opens with the same path; the status line explains why only if a
    // reason came back, so a file that is not CSV goes on silently.
    if (!intoCurrentProject && !sourcePath.trimmed().isEmpty()) {
        QString reason;
        if (tryDirectCsvLoadFromSourcePath(sourcePath, &reason))
            return;
        if (!reason.trimmed().isEmpty())
            m_context.showStatus(tr("Direct CSV load needs field mapping: %1").arg(reason), 7000);
    }

    ui::ImportDialog dialog(parent);
    if (intoCurrentProject) {
        // A blank label falls back to the folder's own name: for /data/NorthBlock the dialog shows
        // NorthBlock.
        QString label = QString::fromStdString(model->manifest()->projectLabel).trimmed();
        if (label.isEmpty())
            label = QFileInfo(folder).fileName();
        // The lines keep the station definitions they were imported with.
        dialog.configureForCurrentProject(folder, label, port.projectCoordinateReference(),
                                          std::make_shared<const core::StationDefinitionSet>(
                                              importStationDefinitions(*model->manifest())));
    } else {
        dialog.setProjectFolder(folder);
    }
    dialog.setSourcePath(sourcePath);
    const std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
    if (!request)
        return;

    // Asked before the archive reads are held and before any progress is shown, so a Cancel here
    // has nothing to undo.
    if (intoCurrentProject && port.calculatedFieldsInMemory()) {
        const auto answer = QMessageBox::warning(
            parent, tr("Calculated Fields Are Not Saved"),
            tr("Reloading the project after import will discard calculated auxiliary channels that exist only in "
               "memory.\n\nExport the project archive first to keep them. Continue with the import?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes)
            return;
    }

    // The run rewrites the archive the open project reads its lines from.
    if (intoCurrentProject)
        port.holdArchiveReads();
    const bool verbose = dialog.isVerboseLoggingChecked();
    qirdata::configureImportLogging(verbose);
    ui::ImportProgressDialog progress(verbose, parent);
    progress.setObjectName(QStringLiteral("ImportProgressDialog"));
    // With no lines selected in the request the total is unknown here, and the dialog is not given
    // a total of zero.
    if (!request->selectedLines.isEmpty())
        progress.setTotalLines(int(request->selectedLines.size()));
    port.setTaskbarProgress(TaskbarProgressState::Indeterminate);
    ui::showImportProgress(progress, tr("Preparing import..."));

    qirdata::ImportRunOptions options;
    options.request = *request;
    options.invocation = QStringLiteral("GUI");
    options.invocationParameters = QJsonObject{{QStringLiteral("verboseLogging"), verbose},
                                               {QStringLiteral("performImport"), true}};
    options.executablePath = QCoreApplication::applicationFilePath();
    options.writeLog = true;
    // The run gets the settings access as functions, so it can store and load project values
    // without this class in between.
    options.storeProjectSettings = settings::storeProjectValues;
    options.loadProjectCdiEncoding = settings::loadProjectCdiEncoding;
    options.reader = dialog.gdbPreviewReader();
    ui::attachImportProgress(options, progress);
    progress.setStatusText(tr("Reading source and preparing archive..."));
    // The run blocks this function until it ends, so the dialog is painted and waiting events are
    // handled first; otherwise it could stay blank at the start.
    progress.repaint();
    QCoreApplication::processEvents();
    // Saved before the run, which may write project values of its own through the functions passed
    // above.
    m_context.settings().save();
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    const QString error = summary.error.trimmed();
    // Three outcomes show on the taskbar: cleared on success, paused after a cancel, error for any
    // other text.
    if (error.isEmpty())
        port.setTaskbarProgress(TaskbarProgressState::NoProgress);
    else
        port.setTaskbarProgress(error == kImportCancelled ? TaskbarProgressState::Paused : TaskbarProgressState::Error);
    ui::finishImportProgress(progress, error);

    // Success has no resume call, because the reload at the end of this function ends the hold. A
    // failure skips that reload, so the reads must be resumed here.
    if (!error.isEmpty()) {
        if (intoCurrentProject)
            port.resumeArchiveReads();
        m_context.showStatus(error, 7000);
        ui::showImportFailure(error, parent);
        return;
    }

    // An import with CDI data rewrote the CDI settings of the project it went into, a loaded
    // subproject's own and not the parent's the settings store stays on: digitising reads them.
    if (intoCurrentProject && summary.hasCdi) {
        // Flushed before the encoding is read back from the folder. The folder is the loaded one
        // chosen at the top, so a subproject's values are the ones handed to digitising.
        m_context.settings().io().flush();
        const auto [dataType, dataScalar] = settings::loadProjectCdiEncoding(folder);
        port.setDigitisingCdi(dataType, dataScalar);
    }

    // The channels' null values go into the auxiliary records, so the curves skip them at once.
    // Only for the open project: the records in the settings belong to it, not to a new one.
    if (const auto nulls = intoCurrentProject ? importedAuxiliaryNulls(*request) : QList<QPair<QString, double>>{};
        !nulls.isEmpty()) {
        // The stored records are fetched afresh and merged, and applied only if the merge reports
        // true. The highlight colour is passed along for the merge to use.
        QList<AuxiliaryRecord> records = port.reloadAuxiliaryRecords();
        if (mergeAuxiliaryNulls(records, nulls, parent->palette().color(QPalette::Highlight)))
            port.applyAuxiliaryRecords(records);
    }

    const QString output = QDir::toNativeSeparators(qirdata::resolveOutputDirectory(request->outputDirectory));
    if (options.writeLog && !summary.logSaved)
        m_context.showStatus(tr("Unable to save import log; see application output for details."), 6000);
    // The offer to load the result is made only for a new project that received at least one line;
    // an import into the open project is reloaded without asking.
    const bool loadNow = ui::showImportComplete(summary, ui::WarningCount::WithShown,
                                                !intoCurrentProject && summary.linesImported > 0, parent);
    m_context.showStatus(
        tr("Imported %1 stations (%2 lines) into %3").arg(summary.stations).arg(summary.linesImported).arg(output), 6000);

    // Comes last, after the CDI values and auxiliary records are in place. For a new project, a
    // restart that fails falls back to a reload in this window.
    if (intoCurrentProject) {
        port.reloadProject();
    } else if (loadNow) {
        if (!port.restartOnProject(request->outputDirectory))
            port.reloadProject();
    }
}

// By the time the dialog is accepted the project exists on disk, so answering No, or a failed
// restart, leaves it there to be opened later.
void ImportCommands::handleImportSctSections()
{
    ImportPort& port = m_context.imports();
    QWidget* parent = m_context.dialogParent();
    ui::SctImportDialog dialog(parent);
    if (port.runDialog(dialog) != QDialog::Accepted)
        return;
    // Native separators are for the messages only; restartOnProject gets the folder as the dialog
    // returned it.
    const QString created = QDir::toNativeSeparators(dialog.destinationFolder());
    const auto answer = QMessageBox::question(parent, tr("SCT Project Created"),
                                              tr("Created %1.\n\nOpen the new project now?").arg(created),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (!port.restartOnProject(dialog.destinationFolder()))
        QMessageBox::warning(parent, tr("Open SCT Project"),
                             tr("The project was created, but could not be opened automatically. Use Project > Open "
                                "Project to open %1.")
                                 .arg(created));
}

// Imports the file into a project folder of the plan, reads that archive back into memory, removes
// the folder and installs the dataset. The open project is replaced only at the last step, but the
// section views are reset before the run.
bool ImportCommands::tryDirectCsvLoadFromSourcePath(const QString& sourcePath, QString* reason)
{
    if (reason)
        reason->clear();
    const QFileInfo source(sourcePath.trimmed());
    // Leaves before any window appears, and the cleared reason tells the caller that this was no
    // CSV file. Case does not matter: survey.CSV passes as well as survey.csv.
    if (!source.exists() || !source.isFile() || source.suffix().trimmed().toLower() != QLatin1String("csv"))
        return false;

    ImportPort& port = m_context.imports();
    ui::ImportProgressDialog progress(false, m_context.dialogParent());
    progress.setObjectName(QStringLiteral("DirectCsvProgressDialog"));
    port.setTaskbarProgress(TaskbarProgressState::Indeterminate);
    ui::showImportProgress(progress, tr("Analysing CSV columns..."));
    DirectCsvRunScope scope(port, progress);

    DirectCsvImportPlan plan;
    QString detectError;
    // Column detection comes before the views are touched, so an unrecognised file leaves them as
    // they were.
    if (!autoDetectCsvImport(source.absoluteFilePath(), plan, &detectError))
        return refuse(reason, detectError);

    const QString importing = tr("Importing CSV data...");
    progress.setStatusText(tr("Preparing direct CSV import..."));
    QCoreApplication::processEvents();
    port.resetSectionViews(importing);
    port.showPlanMapDock();
    scope.setMapBusy(importing);
    m_context.showStatus(importing, 0);
    // Lets the map and its busy text paint while clicks and key presses stay queued, so no command
    // starts in the middle of the setup.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    scope.setWaitCursor();
    qirdata::configureImportLogging(false);

    qirdata::ImportRunOptions options = directCsvRunOptions(plan);
    ui::attachImportProgress(options, progress, [&port](const QString& status) { port.setPlanMapBusy(status); });
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    // A run without an error but with zero lines also counts as refused, and gets a text of its
    // own. A cancel returns true instead, which keeps the caller from opening the import dialog.
    if (!summary.error.isEmpty() || summary.linesImported <= 0) {
        if (summary.error == kImportCancelled) {
            m_context.showStatus(summary.error, 5000);
            return true;
        }
        return refuse(reason, summary.error.isEmpty() ? tr("No lines were loaded from the CSV file.") : summary.error);
    }

    const QString preparing = tr("Preparing map view...");
    progress.setStatusText(preparing);
    scope.setMapBusy(preparing);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    core::ProjectDataset dataset;
    core::archive::Manifest manifest;
    std::error_code readError;
    const bool readBack =
        core::archive::loadArchiveDataset(core::toFsPath(plan.request.outputDirectory), dataset, manifest, readError);
    // Read whole into memory: the project needs its folder no more.
    plan.projectFolder->remove();
    // Tested after the folder is removed, so a failed read leaves no folder behind either.
    if (!readBack) {
        return refuse(reason, tr("Direct CSV load failed while preparing the in-memory dataset: %1")
                                  .arg(QString::fromStdString(readError.message())));
    }

    // The dataset is moved from here and must not be used below; the counts in the final message
    // come from the run's summary.
    port.installDetachedDataset(std::move(dataset));
    port.showPlanMapDock();
    port.setPlanMapBusy(QString());

    progress.setCompleted();
    QCoreApplication::processEvents();
    m_context.showStatus(tr("Loaded CSV directly (%1 lines, %2 stations). Use Export Project Archive to "
                            "persist if needed.")
                             .arg(summary.linesImported)
                             .arg(summary.stations),
                         8000);
    return true;
}

}  // namespace mainwindow
