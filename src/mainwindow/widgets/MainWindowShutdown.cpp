// Closing the window, releasing the project, restarting on another project, the recent list.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "mainwindow/commands/ProjectCommands.h"

#include "app/ui/JumpListManager.h"
#include "app/ui/ProjectSelection.h"
#include "core/DataModel.h"
#include "core/EnvFlag.h"
#include "core/PerfLog.h"
#include "mainwindow/commands/ArchiveExportCommands.h"
#include "mainwindow/commands/GdfExportCommands.h"
#include "mainwindow/commands/ImportCommands.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::store;

// The function-local static is built on first use and shared by the whole process, so a launcher
// set through one window serves the restarts of all.
MainWindow::Launcher& launcher()
{
    static MainWindow::Launcher instance;
    return instance;
}

bool launchDetached(const QString& program, const QStringList& arguments)
{
    // An empty launcher tests false and lets the real process start run. A launcher that is set
    // replaces it completely, and its result is returned as the outcome.
    if (launcher())
        return launcher()(program, arguments);
    // The empty working directory makes the new process inherit this one's. The result tells
    // whether the process started, not whether it went on to open its project.
    return QProcess::startDetached(program, arguments, QString());
}

}  // namespace

// Takes effect for later launches, both from startDetached and from restartApplication. Passing an
// empty launcher brings QProcess back.
void MainWindow::setLauncher(Launcher launch)
{
    launcher() = std::move(launch);
}

bool MainWindow::startDetached(const QString& program, const QStringList& arguments)
{
    return launchDetached(program, arguments);
}

// Returns true when the caller may go on: at once if no calculated fields are in memory, otherwise
// only after the user presses Discard. The flag changes the wording, not the outcome.
bool MainWindow::confirmDiscardCalculatedFields(bool switchingProjects)
{
    if (!d->m_calculatedFieldsInMemory)
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Discard Calculated Fields?"),
                    switchingProjects
                        ? tr("Calculated auxiliary channels are currently in memory and will be lost if you switch projects.")
                        : tr("Calculated auxiliary channels are currently in memory and will be lost if you exit."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("DiscardCalculatedFieldsBox"));
    box.setInformativeText(tr("To keep the calculated fields, use Project > Export Project Archive... before continuing."));
    QPushButton* discard = box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Enter and Escape, so losing the fields takes a deliberate click.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == discard;
}

void MainWindow::persistWindowState()
{
    d->m_workspace->persistWorkspaceState();
    d->m_neighbours.sections->flushPendingViewRectSave();
    // Writes the rectangle only if it has a real area. With no populated slot or an empty
    // rectangle, this step leaves the stored view alone.
    if (const auto slot = d->m_neighbours.sections->firstPopulatedSlot();
        slot && slot->viewRect.isValid() && slot->viewRect.width() > 0 && slot->viewRect.height() > 0)
        persistSectionViewRect(slot->viewRect, slot->metrics);
    // A maximised window stores its outer frame rectangle, any other its client rectangle. If the
    // chosen one is empty, the frame rectangle stands in for it.
    const bool maximized = isMaximized();
    QRect rect = maximized ? frameGeometry() : geometry();
    if (!rect.isValid() || rect.width() <= 0 || rect.height() <= 0)
        rect = frameGeometry();
    {
        // The guard spans the five window values and goes out of scope before the shell state is
        // written.
        settings::AppSettings::UpdateGuard batch(store());
        store().setWindowMaximized(maximized);
        store().setWindowX(rect.x());
        store().setWindowY(rect.y());
        store().setWindowWidth(rect.width());
        store().setWindowHeight(rect.height());
    }
    shellPanels().persistFixedShellState();
}

// The checks and the save that must pass before the window may go; false keeps it open.
bool MainWindow::runCloseChecks(bool askAboutSettings)
{
    // Edits and the discard question come before anything is persisted, so refusing at either
    // returns with the window state unsaved.
    if (!d->m_neighbours.digitising->applyAnnotationEdits())
        return false;
    if (!confirmDiscardCalculatedFields(false))
        return false;
    perf::logProcessSnapshot(QStringLiteral("app.memory.close.before"), QString());
    persistWindowState();
    store().save();
    // The status is read after save() and so covers that write. Without askAboutSettings a failed
    // save does not stop the close.
    if (!askAboutSettings || store().io().projectStatus() == QSettings::NoError)
        return true;
    QMessageBox box(QMessageBox::Warning, tr("Project Settings"),
                    tr("Unable to save project settings in %1.")
                        .arg(QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini"))),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ProjectSettingsCloseBox"));
    box.setInformativeText(tr("The project folder or settings file may be read-only or unavailable. Close without "
                              "saving the unsaved project settings, or cancel to keep the application open."));
    QPushButton* close = box.addButton(tr("Close Without Saving"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // True here means closing although the settings were not written. Cancel or Escape gives false
    // and the window stays.
    return box.clickedButton() == close;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A restart has already run the checks and saved; its close neither asks nor writes again.
    const bool prepared = d->m_closePrepared;
    if (!prepared && !runCloseChecks(true)) {
        event->ignore();
        return;
    }
    // Set after the checks have passed, so a close the user cancels leaves the window in its
    // normal state.
    d->m_closingDown = true;
    // An export being written finishes first: the exit below would cut it off.
    commandModules().archiveExportCommands().waitForExport();
    // A GDF export still writing is cancelled, and ends before the data it reads goes.
    if (commandModules().gdfExportCommands())
        commandModules().gdfExportCommands()->cancelAndWait();
    d->m_neighbours.projectLoad->cancelBackgroundWork();
    QString flushError;
    // The close can no longer be refused here, so a failed flush is reported and shutdown
    // continues. It has to run before the annotation store is closed on the next step.
    if (!d->m_neighbours.digitising->flushAll(&flushError))
        QMessageBox::warning(this, tr("Digitising"), tr("Some digitised surfaces could not be saved:\n%1").arg(flushError));
    d->m_neighbours.digitising->closeAnnotationStore();

    // Fast shutdown is the default; the environment flag has to turn it off for the full release
    // below to run.
    if (envFlag("TESSARON_FAST_SHUTDOWN", true)) {
        perf::logEvent(QStringLiteral("app.shutdown.fast"), QString());
        if (!prepared)
            store().save();
        perf::logProcessSnapshot(QStringLiteral("app.memory.close.fast_exit"), QString());
        QWidget::closeEvent(event);
        // _Exit runs no destructors or exit handlers and need not flush C streams, so buffered
        // output is written out here first. Anything that must reach the disk has to be done above
        // this point.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    d->m_neighbours.digitising->resetAnnotationRuntime(false);
    releaseProjectMemory();
    perf::logProcessSnapshot(QStringLiteral("app.memory.close.after"), QString());
    QWidget::closeEvent(event);
}

void MainWindow::releaseProjectMemory()
{
    // The flag makes a second call do nothing, so the caches are not cleared and the model is not
    // emptied twice.
    if (d->m_projectMemoryReleased)
        return;
    d->m_projectMemoryReleased = true;
    statusBar()->showMessage(tr("Releasing project memory..."));
    // View windows are created on first use, so each one may be missing and is tested before it is
    // touched.
    if (viewFeeds().planMapWindow())
        viewFeeds().planMapWindow()->setBusyMessage(false, QString());
    if (viewFeeds().profileWindow())
        viewFeeds().profileWindow()->updateStationReadout();
    if (viewFeeds().tilvaneWindow())
        viewFeeds().tilvaneWindow()->showLinkedCursor(std::nullopt);
    d->m_neighbours.projectLoad->releaseProjectCaches();
    d->m_neighbours.sections->clearSectionCaches();
    d->m_flightPathCache.clear();
    d->m_flightPathCacheValid = false;
    releasePlanMapSamples();
    d->m_lineGeometry.clear();
    d->m_stationLookup.clearSortedStations();
    QString flushError;
    // Surfaces are flushed while digitising is still attached to the project and the model still
    // holds its data. A failure goes to the log instead of a message box.
    if (!d->m_neighbours.digitising->flushAll(&flushError))
        qWarning().noquote() << "Digitised surfaces not saved:" << flushError;
    d->m_neighbours.digitising->detachFromProject();
    {
        // With the model's signals blocked, emptying it does not set off the slots on
        // projectDatasetChanged, which would feed the profile and line plot again during the
        // release.
        const QSignalBlocker blocker(d->m_dataModel);
        d->m_dataModel->setManifest(std::nullopt);
        d->m_dataModel->setDataset(core::ProjectDataset());
    }
    // Lets pending events such as repaints run for up to 25 ms. User input is held back so that no
    // click reaches a window whose project is half gone.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 25);
}

// Returns true once the new process has started and this one is due to quit. On false no quit is
// scheduled and this process keeps running.
bool MainWindow::restartApplication(QWidget* parent, const QString& folder, bool showError, const QString& message,
                                    bool runCloseChecks, const std::function<bool()>& beforeLaunch)
{
    const QString target = mainwindow::normalizedProjectFolderPath(folder);
    // The parent may be any widget inside the window. If its top-level widget is not a MainWindow
    // there are no checks to run, and the settings are simply saved.
    auto* window = parent ? qobject_cast<MainWindow*>(parent->window()) : nullptr;
    // The old process must know it may close before a new one starts on the same project.
    if (!runCloseChecks) {
        if (window)
            window->d->m_closePrepared = true;
    } else if (window) {
        if (!window->runCloseChecks(true))
            return false;
    } else {
        store().save();
    }
    // Read before the project folder can be cleared below, because both the arguments and the
    // recovery after a failed launch need it.
    const QString settingsFolder = store().projectFolder();
    const QStringList arguments = mainwindow::restartArguments(target, settingsFolder, QCoreApplication::arguments());
    if (beforeLaunch) {
        if (!beforeLaunch())
            return false;
        // The step has written the project settings: this instance only reads them from here on.
        store().io().setProjectFolder(QString());
    }
    // If the launch fails, the project folder cleared after beforeLaunch is put back, so this
    // instance is tied to its settings again.
    if (!launchDetached(QCoreApplication::applicationFilePath(), arguments)) {
        if (beforeLaunch)
            store().io().setProjectFolder(settingsFolder);
        if (showError) {
            const QString text = message.trimmed().isEmpty()
                ? tr("Unable to restart Tessaron automatically. Please relaunch it manually.")
                : message;
            QMessageBox::warning(parent, tr("Restart failed"), text, QMessageBox::Ok);
        }
        return false;
    }
    // Tells closeEvent that the checks and the save are done, so the close that follows does not
    // ask a second time.
    if (window)
        window->d->m_closePrepared = true;
    // The zero timer puts the quit off until control is back in the event loop, so the caller can
    // finish first. With a parent as context, the quit is dropped if that widget is destroyed
    // before then.
    QTimer::singleShot(0, parent ? static_cast<QObject*>(parent) : qApp, [] { QCoreApplication::quit(); });
    return true;
}

void MainWindow::runStartModeAction()
{
    // Mode 2 opens a project; any other value reaching this point starts an import from the
    // trimmed initial path.
    if (d->m_startMode == 2) {
        commandModules().projectCommands().openProject();
        return;
    }
    commandModules().importCommands().handleImportDataWithSourcePath(d->m_initialPath.trimmed(), false);
}

void MainWindow::rememberRecentProject(QWidget* parent, const QString& path)
{
    (void)parent;
    // An empty result means there is nothing to store, and the jump list is left alone too.
    // Otherwise the front entry is the one passed on, so a returned list must not be empty.
    const auto list = mainwindow::withRecentProject(store().recentProjectFolders(), path);
    if (!list)
        return;
    store().setRecentProjectFolders(*list);
    if (JumpListManager* jumpList = JumpListManager::instance())
        jumpList->addRecentFolder(list->front());
}
