#include "mainwindow/widgets/MainWindow.h"

#include "app/ui/JumpListManager.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/ProjectMessageBox.h"
#include "mainwindow/widgets/WindowProjectHost.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStatusBar>

namespace mainwindow {

core::DataModel* WindowProjectHost::dataModel()
{
    return m_window.dataModel();
}

int WindowProjectHost::runMessageBox(const project::MessageBoxSpec& box)
{
    return runProjectMessageBox(box, &m_window);
}

void WindowProjectHost::showStatusMessage(const QString& text, int timeoutMs)
{
    if (QStatusBar* bar = m_window.statusBar())
        bar->showMessage(text, timeoutMs);
}

void WindowProjectHost::clearStatusMessage()
{
    if (QStatusBar* bar = m_window.statusBar())
        bar->clearMessage();
}

bool WindowProjectHost::hasStatusBar() const
{
    return m_window.statusBar() != nullptr;
}

int WindowProjectHost::startupMode() const
{
    return m_window.startMode();
}

QStringList WindowProjectHost::enabledSubProjects() const
{
    const settings::AppSettings& store = settings::AppSettings::instance();
    return store.subProjectsDisabled() ? QStringList() : store.subProjects();
}

bool WindowProjectHost::calculatedFieldsInMemory() const
{
    return m_window.calculatedFieldsInMemory();
}

void WindowProjectHost::setCalculatedFieldsInMemory(bool inMemory)
{
    m_window.setCalculatedFieldsInMemory(inMemory);
}

void WindowProjectHost::projectFolderChanged(const QString& folder)
{
    m_window.neighbours().maps->setOverlayProjectFolder(folder);
}

void WindowProjectHost::updateWindowTitle()
{
    m_window.updateWindowTitle();
}

void WindowProjectHost::rememberRecentProject(const QString& path)
{
    if (JumpListManager* jumpList = JumpListManager::instance()) {
        const QFileInfo info(path);
        jumpList->addRecentFolder(info.isFile() ? info.absolutePath() : path);
    }
}

void WindowProjectHost::setWindowEnabled(bool enabled)
{
    m_window.setEnabled(enabled);
}

void WindowProjectHost::arrangeDocksForData(bool, bool)
{
    // The shell's panels are fixed; their stored state is all there is to restore.
    m_window.restoreFixedShellState();
}

void WindowProjectHost::restoreSidePanelVisibility()
{
    m_window.restoreSidePanelVisibility();
}

void WindowProjectHost::setSectionCount(int count)
{
    m_window.neighbours().sections->syncSectionSlotCount(count);
}

void WindowProjectHost::showBusyProgress(const QString& title, const QString& label)
{
    if (!m_busy) {
        m_busy = new QProgressDialog(&m_window);
        m_busy->setCancelButton(nullptr);
        m_busy->setMinimumDuration(0);
        m_busy->setRange(0, 0);
        m_busy->setWindowModality(Qt::ApplicationModal);
    }
    m_busy->setWindowTitle(title);
    m_busy->setLabelText(label);
    m_busy->show();
}

void WindowProjectHost::hideBusyProgress()
{
    if (m_busy) {
        m_busy->hide();
        m_busy->deleteLater();
    }
}

void WindowProjectHost::clearSectionCaches()
{
    m_window.neighbours().projectLoad->clearSectionCaches();
}

void WindowProjectHost::setPlanMapBusyMessage(bool visible, const QString& text)
{
    m_window.neighbours().views->setPlanMapBusyMessage(visible, text);
}

void WindowProjectHost::scheduleVisibleLinesUpdate()
{
    m_window.scheduleVisibleLinesUpdate();
}

void WindowProjectHost::refreshPlanMapData()
{
    m_window.neighbours().sections->refreshPlanMapData();
}

void WindowProjectHost::refreshVisibleViews()
{
    m_window.refreshVisibleViews();
}

void WindowProjectHost::cancelDeferredRefresh()
{
    DeferredRefresh* refresh = m_window.deferredRefresh();
    refresh->clearPendingLine();
    refresh->setRefreshOwed(false);
    refresh->stop();
    if (m_window.neighbours().views->planMapExists())
        m_window.neighbours().views->setPlanMapBusyMessage(false, QString());
}

void WindowProjectHost::refreshAnnotationOverlays()
{
    m_window.neighbours().digitising->refreshAnnotationOverlays(true);
}

void ControllerProjectLoad::loadData(MainWindow& window, bool keepView)
{
    (void)window;
    if (m_controller)
        m_controller->loadData(keepView);
}

ProjectLoadState ControllerProjectLoad::state() const
{
    ProjectLoadState state;
    if (!m_controller)
        return state;
    state.firstLoadCompleted = m_controller->firstLoadCompleted();
    state.loadRunning = m_controller->projectLoadInProgress();
    state.hydrationRunning = m_controller->hydrationRunning();
    state.lineLoadsPending = !m_controller->lineLoadWatchers().isEmpty();
    return state;
}

bool ControllerProjectLoad::restoringSnapshot() const
{
    return m_controller && m_controller->restoringFromMemory();
}

// A section asks for its line through the controller, which reads it off the GUI thread.
bool ControllerProjectLoad::ensureLineLoaded(MainWindow& window, int lineIndex)
{
    if (!m_controller)
        return ProjectLoadPort::ensureLineLoaded(window, lineIndex);
    return m_controller->ensureLineLoaded(lineIndex);
}

// Closing stops line loads and hydration so no result arrives for a window being torn down.
void ControllerProjectLoad::cancelBackgroundWork()
{
    if (!m_controller)
        return;
    m_controller->cancelArchiveHydration();
    m_controller->cancelLineLoads();
}

}  // namespace mainwindow

bool MainWindow::ensureLineLoaded(int lineIndex)
{
    return m_projectController->ensureLineLoaded(lineIndex);
}

void MainWindow::appendProjectHistory(const QString& action, const QString& details)
{
    m_projectController->appendProjectHistory(action, details);
}

void MainWindow::handleRefreshProjectIndex()
{
    m_projectController->handleRefreshProjectIndex();
}
