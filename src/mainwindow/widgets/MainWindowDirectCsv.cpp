// Opening a plain CSV file without the import dialog: the columns are recognised from the header,
// the file is imported into a private folder under the user's cache folder, read back and
// installed as a project that lives in memory only; the folder goes once it has been read.
#include "mainwindow/widgets/MainWindow.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"
#include "import/ImportLogging.h"
#include "import/ImportRunDriver.h"
#include "mainwindow/DirectCsvImport.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/ImportProgressSteps.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/FloatingDockWindow.h"
#include "ui/import/ImportProgressDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>

namespace {

// Undoes what a direct load set up for its run, whichever way it ends.
class DirectCsvRunScope {
public:
    // Changes nothing itself; the setters below record what the destructor has to undo.
    DirectCsvRunScope(MainWindow& window, ui::ImportProgressDialog& progress)
        : m_window(window), m_progress(progress)
    {
    }
    ~DirectCsvRunScope()
    {
        // Hidden rather than closed: the dialog takes a close before the run ended as a cancel.
        m_progress.hide();
        if (m_cursorSet)
            QApplication::restoreOverrideCursor();
        m_window.clearTaskbarProgress();
        // The map is looked up again, since it may have been created or removed since the busy
        // message was set.
        if (m_mapBusy && m_window.planMapWindow())
            m_window.planMapWindow()->setBusyMessage(false, QString());
    }
    // Call at most once per scope: Qt stacks override cursors and the destructor takes off just
    // one.
    void setWaitCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    void setMapBusy(const QString& text)
    {
        if (m_window.planMapWindow())
            m_window.planMapWindow()->setBusyMessage(true, text);
        // Set even when there was no map yet, so a map created later is still released from its
        // busy state.
        m_mapBusy = true;
    }

private:
    MainWindow& m_window;
    ui::ImportProgressDialog& m_progress;
    bool m_cursorSet = false;
    bool m_mapBusy = false;
};

// Always returns false, so a failing step can give its reason and leave in one statement. The
// reason pointer may be null.
bool refuseDirectCsv(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

}  // namespace

// Returns true when the request has been dealt with, which includes an import the user cancelled.
// A path that is not an existing .csv file gives false with the reason left empty; later failures
// give false and pass on a reason text.
bool MainWindow::tryDirectCsvLoadFromSourcePath(const QString& sourcePath, QString* reason)
{
    if (reason)
        reason->clear();
    const QFileInfo source(sourcePath.trimmed());
    // Only the last suffix counts and case is ignored: "DATA.CSV" is accepted, "data.csv.gz" is
    // not.
    if (!source.exists() || !source.isFile() || source.suffix().trimmed().toLower() != QLatin1String("csv"))
        return false;

    ui::ImportProgressDialog progress(false, this);
    progress.setObjectName(QStringLiteral("DirectCsvProgressDialog"));
    setTaskbarProgressIndeterminate();
    mainwindow::showImportProgress(progress, tr("Analysing CSV columns..."));
    // Declared after the dialog so that it is destroyed first; its destructor still hides the
    // dialog.
    DirectCsvRunScope scope(*this, progress);

    mainwindow::DirectCsvImportPlan plan;
    QString detectError;
    // Detection comes before any view is reset, so a file whose columns are not recognised leaves
    // the current views as they were.
    if (!mainwindow::autoDetectCsvImport(source.absoluteFilePath(), plan, &detectError))
        return refuseDirectCsv(reason, detectError);

    // The lines appear on the plan map: its dock is shown and brought forward.
    const auto showMapDock = [this] {
        if (!m_mapDock)
            return;
        m_mapDock->toggleView(true);
        if (QWidget* host = m_mapDock->floatingWindow())
            host->raise();
    };
    const QString importing = tr("Importing CSV data...");
    progress.setStatusText(tr("Preparing direct CSV import..."));
    QCoreApplication::processEvents();
    m_projectController->resetSectionViews(importing);
    // The window must exist before setMapBusy, or the first busy message would have nowhere to
    // appear.
    ensurePlanMapWindow();
    scope.setMapBusy(importing);
    showMapDock();
    statusBar()->showMessage(importing);
    // Lets the window repaint before the long run while clicks and keys wait, so the user cannot
    // start another command in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    scope.setWaitCursor();
    qirdata::configureImportLogging(false);

    qirdata::ImportRunOptions options;
    options.request = plan.request;
    options.invocation = QStringLiteral("GUI.DirectCsv");
    options.executablePath = QCoreApplication::applicationFilePath();
    options.overwriteArtifacts = true;
    options.writeConfig = false;
    options.writeBatch = false;
    options.writeLog = false;
    // Only non-blank message events reach the map's busy text, while every event goes to the
    // progress dialog. The dialog is captured by reference, which holds because the options are
    // destroyed before it.
    options.onProgress = [this, &progress](const qirdata::ImportProgressEvent& event) {
        if (event.kind == qint32(qirdata::ImportProgressKind::Message) && !event.message.trimmed().isEmpty()
            && m_planMapWindow)
            m_planMapWindow->setBusyMessage(true, event.message);
        mainwindow::reportImportProgress(progress, event);
    };
    options.isCancelled = [&progress] { return mainwindow::importCancelRequested(progress); };
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    // A run without an error but with no imported lines also counts as failed.
    if (!summary.error.isEmpty() || summary.linesImported <= 0) {
        // A cancel is recognised by its exact text, so this string must stay the same as the one
        // the import reports. Otherwise a cancel would be handed to the caller as a failure.
        if (summary.error == QLatin1String("Import cancelled")) {
            statusBar()->showMessage(summary.error, 5000);
            return true;
        }
        return refuseDirectCsv(reason, summary.error.isEmpty() ? tr("No lines were loaded from the CSV file.")
                                                               : summary.error);
    }

    const QString preparing = tr("Preparing map view...");
    progress.setStatusText(preparing);
    scope.setMapBusy(preparing);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The archive is read into local objects, so nothing is installed until the whole read has
    // succeeded.
    core::ProjectDataset dataset;
    core::archive::Manifest manifest;
    std::error_code readError;
    const bool readBack =
        core::archive::loadArchiveDataset(core::toFsPath(plan.request.outputDirectory), dataset, manifest, readError);
    // Removed before the result is checked, so the folder goes after a failed read too. From here
    // on the dataset must not depend on its files.
    plan.projectFolder->remove();
    if (!readBack) {
        return refuseDirectCsv(
            reason, tr("Direct CSV load failed while preparing the in-memory dataset: %1")
                        .arg(QString::fromStdString(readError.message())));
    }

    // The dataset is moved away and must not be used afterwards; the closing message takes its
    // counts from the import summary.
    m_projectController->installDetachedDataset(std::move(dataset));
    showMapDock();
    // Cleared now so the map is free before the last events are processed; the scope repeats this
    // on exit.
    if (m_planMapWindow)
        m_planMapWindow->setBusyMessage(false, QString());

    progress.setCompleted();
    QCoreApplication::processEvents();
    // The counts fill %1 and %2 in order, so 3 lines with 450 stations read "3 lines, 450
    // stations". The text stays for 8 seconds.
    statusBar()->showMessage(tr("Loaded CSV directly (%1 lines, %2 stations). Use Export Project Archive to "
                                "persist if needed.")
                                 .arg(summary.linesImported)
                                 .arg(summary.stations),
                             8000);
    return true;
}
