/*
 * Takes one import from a source path to an exit code without a main window. The dialog yields a
 * request, the request and the dialog's choices become the run options, and the run's summary then
 * decides what is shown and whether the program is started again on the new archive folder.
 * runNewProjectImport passes its summary to reportNewProjectImport, which needs nothing else from
 * the run. The launcher slot is the shared state: while it holds a callable, that callable
 * replaces QProcess.
 */
#include "app/ui/NewProjectImport.h"

#include "app/CommandLineOptions.h"

#include "import/ImportLogging.h"
#include "import/ImportRunDriver.h"
#include "settings/ProjectValues.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"
#include "ui/import/ImportRunReport.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>

namespace {

DetachedLauncher& launcherSlot()
{
    static DetachedLauncher launcher;
    return launcher;
}

bool launchDetached(const QString& program, const QStringList& arguments)
{
    // An empty std::function tests false, so the untouched slot falls through to QProcess.
    if (const DetachedLauncher& launcher = launcherSlot())
        return launcher(program, arguments);
    return QProcess::startDetached(program, arguments, QString());
}

QString trNewProjectImport(const char* text) { return QCoreApplication::translate("NewProjectImport", text); }

}  // namespace

void setNewProjectLauncher(DetachedLauncher launcher) { launcherSlot() = std::move(launcher); }

int reportNewProjectImport(const qirdata::ImportSummary& summary)
{
    // A failed run does not always end in 2: a true result from showImportFailure gives 0.
    if (!summary.error.isEmpty())
        return ui::showImportFailure(summary.error, nullptr) ? 0 : 2;
    // A run that wrote no line still gets the completion box, with loadable false.
    const bool loadable = summary.linesWritten >= 1;
    if (!ui::showImportComplete(summary, ui::WarningCount::CountOnly, loadable, nullptr))
        return 0;
    if (!launchDetached(QCoreApplication::applicationFilePath(), QStringList{summary.archiveFolder} + carriedRunOptions())) {
        QMessageBox::critical(nullptr, trNewProjectImport("Unable to Open Project"),
                              trNewProjectImport("The imported project was created, but Tessaron could not be restarted to load it."),
                              QMessageBox::Ok);
        return 5;
    }
    return 0;
}

int runNewProjectImport(const QString& inputPath)
{
    ui::ImportDialog dialog;
    dialog.setSourcePath(inputPath);
    std::optional<qirdata::ArchiveImportRequest> request = dialog.execForRequest();
    if (!request)
        return 0;
    const bool verbose = dialog.isVerboseLoggingChecked();
    qirdata::configureImportLogging(verbose);

    ui::ImportProgressDialog progress(verbose);
    // An empty selection leaves the progress dialog's total unset.
    if (!request->selectedLines.isEmpty())
        progress.setTotalLines(int(request->selectedLines.size()));
    ui::showImportProgress(progress, trNewProjectImport("Preparing import..."));

    qirdata::ImportRunOptions options;
    // The request is moved from here on, so its selected lines had to be read above.
    options.request = std::move(*request);
    options.reader = dialog.gdbPreviewReader();
    options.invocation = QStringLiteral("GUI.NewProject");
    options.invocationParameters.insert(QStringLiteral("verboseLogging"), verbose);
    // Nothing here sets performImport, so the recorded value is the default of the options.
    options.invocationParameters.insert(QStringLiteral("performImport"), options.performImport);
    options.writeLog = true;
    options.executablePath = QCoreApplication::applicationFilePath();
    options.storeProjectSettings = settings::storeProjectValues;
    options.loadProjectCdiEncoding = settings::loadProjectCdiEncoding;

    // A new project's files wait on the disk's syncs: the window stays live meanwhile.
    const qirdata::ImportSummary summary = ui::runImportWithProgress(std::move(options), progress);
    ui::finishImportProgress(progress, summary.error);
    return reportNewProjectImport(summary);
}
