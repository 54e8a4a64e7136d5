/*
 * Connects the project code with the main window in both directions. WindowProjectHost takes
 * requests from the project side and passes them to the part of the window that does the work,
 * such as the section pipeline, the digitising port or the shell panels; it also holds the line
 * order and the busy dialog. ControllerProjectLoad goes the other way: the window asks it about
 * loading, and it forwards to the project controller or gives a neutral answer when there is none.
 * Saving of section view rectangles is suppressed by one call and resumed by another, so those two
 * belong together.
 */
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "core/ProjectHistory.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/ProjectMessageBox.h"
#include "mainwindow/widgets/ReorderLinesMenu.h"
#include "mainwindow/widgets/WindowCdiLineSelector.h"
#include "mainwindow/widgets/WindowProjectHost.h"
#include "settings/AppSettings.h"
#include "views/lineplot/widgets/LinePlotWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QCursor>
#include <QProgressDialog>
#include <QStatusBar>

namespace mainwindow {

// The line order receives this host while the host is still being constructed, so it must not call
// back into it from its own constructor.
WindowProjectHost::WindowProjectHost(MainWindow& window)
    : m_window(window), m_lineOrder(*this, settings::AppSettings::instance())
{
}

// Asked of the window on each call, so no model pointer is kept here that could go stale.
core::DataModel* WindowProjectHost::dataModel()
{
    return m_window.dataModel();
}

const core::DataModel* WindowProjectHost::dataModel() const
{
    return m_window.dataModel();
}

void WindowProjectHost::continuePendingReorder(int lineIndex, bool loaded)
{
    // Both outcomes are passed on, unlike in lineLoadSettled(), which ignores a failed load: a
    // reorder waiting for this line has to learn of the failure too.
    m_lineOrder.continuePendingReorder(lineIndex, loaded);
}

void WindowProjectHost::applyStoredLineOrder(bool selectFirst)
{
    // The flag is passed inverted. Position 0 is set only after the rebuild, because positions
    // count within the new order.
    m_lineOrder.rebuildLineOrder(!selectFirst);
    if (selectFirst)
        m_lineOrder.setCurrentPosition(0);
}

bool WindowProjectHost::lineLoadFailed(int lineIndex) const
{
    // Looks in the controller's record of failed loads and starts no load itself. The controller
    // must exist when this is called.
    return m_window.projectController()->failedLineLoads().contains(lineIndex);
}

bool WindowProjectHost::ensureLineLoaded(int lineIndex)
{
    return m_window.project().ensureLineLoaded(lineIndex);
}

const LineGeometry* WindowProjectHost::findLineGeometry(const QString& key) const
{
    return m_window.lineGeometry().findLineGeometry(key);
}

void WindowProjectHost::appendProjectHistory(const QString& action, const QString& details)
{
    m_window.project().appendProjectHistory(action, details);
}

QString WindowProjectHost::activeLinePath() const
{
    // This is the stored active line, which need not be the line in the profile; profileLinePath()
    // answers for that one.
    return settings::AppSettings::instance().activeLine();
}

void WindowProjectHost::refreshLineOrderViews()
{
    // The selector lists the new order; it also schedules the visible sections.
    m_window.cdiLineSelector().refresh(true);
    m_window.neighbours().sections->refreshPlanMapData();
}

std::optional<LineReorderChoice> WindowProjectHost::chooseLineReorder()
{
    // The menu opens wherever the mouse pointer is at the time of the call, not at a fixed place
    // in the window.
    return execReorderLinesMenu(&m_window, QCursor::pos());
}

int WindowProjectHost::runMessageBox(const project::MessageBoxContent& box)
{
    return runProjectMessageBox(box, &m_window);
}

void WindowProjectHost::showStatusMessage(const QString& text, int timeoutMs)
{
    // A timeout of 0 keeps the text until it is cleared or replaced.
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
    return m_window.commandModules().subProjects().enabledFolders();
}

void WindowProjectHost::refreshSubprojectSelector()
{
    m_window.commandModules().subProjects().refreshSelector();
}

void WindowProjectHost::refreshAuxChannelNames()
{
    m_window.refreshAuxChannelNames();
}

bool WindowProjectHost::calculatedFieldsInMemory() const
{
    return m_window.project().calculatedFieldsInMemory();
}

void WindowProjectHost::setCalculatedFieldsInMemory(bool inMemory)
{
    m_window.project().setCalculatedFieldsInMemory(inMemory);
}

bool WindowProjectHost::confirmDiscardCalculatedFields()
{
    return m_window.shutdown().confirmDiscardCalculatedFields(true);
}

void WindowProjectHost::projectFolderChanged(const QString& folder)
{
    // The drilling setup is loaded for the new folder whether or not a line plot window exists;
    // only the rows below depend on one.
    m_window.neighbours().drilling->loadDrillingSetup(folder);
    // The line plot's rows are kept per project: the new project's rows before anything is saved.
    if (auto* view = qobject_cast<LinePlotWindowView*>(m_window.viewFeeds().linePlotWindow()))
        view->linePlotWindow()->reloadConfiguration();
}

void WindowProjectHost::updateWindowTitle()
{
    m_window.titleStatus().updateWindowTitle();
}

void WindowProjectHost::rememberRecentProject(const QString& path)
{
    // The window's recent list feeds Open Project; it also passes the entry to the jump list.
    m_window.shutdown().rememberRecentProject(path);
}

void WindowProjectHost::setWindowEnabled(bool enabled)
{
    m_window.setEnabled(enabled);
}

void WindowProjectHost::arrangeDocksForData(bool, bool)
{
    // The shell's panels are fixed; their stored state is all there is to restore.
    m_window.shellPanels().restoreFixedShellState();
}

void WindowProjectHost::restoreSidePanelVisibility()
{
    m_window.shellPanels().restoreSidePanelVisibility();
}

void WindowProjectHost::setSectionCount(int count)
{
    m_window.neighbours().sections->syncSectionSlotCount(count);
}

void WindowProjectHost::showBusyProgress(const QString& title, const QString& label)
{
    // One dialog serves successive calls: the fixed properties are set when it is created, the
    // title and label every time, so a later step can change the text without a second dialog.
    if (!m_busy) {
        m_busy = new QProgressDialog(&m_window);
        // Without the button the user has no cancel control, which fits because nothing here
        // listens for a cancel.
        m_busy->setCancelButton(nullptr);
        // By default a progress dialog waits a few seconds before it appears; zero removes that
        // delay.
        m_busy->setMinimumDuration(0);
        // Equal minimum and maximum turn the bar into a busy indicator, since no step count is
        // known.
        m_busy->setRange(0, 0);
        // Blocks input to all of the program's windows while the dialog is up, not just to its
        // parent.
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
        // The deletion waits for the event loop, so this can be called while one of the dialog's
        // own events is still being handled.
        m_busy->deleteLater();
    }
}

void WindowProjectHost::clearSectionCaches()
{
    m_window.neighbours().sections->clearSectionCaches();
}

void WindowProjectHost::setPlanMapBusyMessage(bool visible, const QString& text)
{
    m_window.neighbours().views->setPlanMapBusyMessage(visible, text);
}

void WindowProjectHost::scheduleVisibleLinesUpdate()
{
    m_window.viewRefresh().scheduleVisibleLinesUpdate();
}

void WindowProjectHost::refreshPlanMapData()
{
    m_window.neighbours().sections->refreshPlanMapData();
}

void WindowProjectHost::refreshVisibleViews()
{
    m_window.viewRefresh().refreshVisibleViews();
}

void WindowProjectHost::cancelDeferredRefresh()
{
    // The pending line and the owed refresh are cleared as well as the timer stopped; otherwise a
    // later start could still act on the old request.
    DeferredRefresh* refresh = m_window.deferredRefresh();
    refresh->clearPendingLine();
    refresh->setRefreshOwed(false);
    refresh->stop();
    // The busy message belongs to the refresh just cancelled, so nothing else would take it down.
    // It is touched only if a plan map exists.
    if (m_window.neighbours().views->planMapExists())
        m_window.neighbours().views->setPlanMapBusyMessage(false, QString());
}

void WindowProjectHost::refreshAnnotationOverlays()
{
    m_window.neighbours().digitising->refreshAnnotationOverlays(true);
}

void WindowProjectHost::resetSectionViews(const QString& title)
{
    m_window.neighbours().sections->resetSectionViews(title);
}

void WindowProjectHost::refreshStationCdiView()
{
    m_window.stationCdi().refresh();
}

void WindowProjectHost::resetLinkedCursor()
{
    m_window.resetLinkedCursor();
}

QString WindowProjectHost::profileLinePath() const
{
    // Asked separately from activeLinePath() because the two can differ: feedProfileWindow() shows
    // the first line when the active one is not in the dataset.
    return m_window.viewFeeds().profileLinePath();
}

void WindowProjectHost::resetAnnotationRuntime(bool subprojectSwitch)
{
    m_window.neighbours().digitising->resetAnnotationRuntime(subprojectSwitch);
}

bool WindowProjectHost::switchDigitisingProject(const QString& folder, bool keepInMemory)
{
    return m_window.neighbours().digitising->switchProject(folder, keepInMemory);
}

bool WindowProjectHost::digitisingEditMode() const
{
    return m_window.neighbours().digitising->digitisingEditMode();
}

bool WindowProjectHost::hasDigitisingService() const
{
    return m_window.neighbours().digitising->hasService();
}

void WindowProjectHost::setDigitisingEditMode(bool on)
{
    // The switch goes through the right control column, while digitisingEditMode() reads the state
    // from the digitising port, so the two must stay in step.
    m_window.controlColumns().right().setDigitisingEditMode(on);
}

void WindowProjectHost::stopSectionViewPersistence()
{
    // Stays in force until persistPendingSectionViewRect() lifts it; every use needs that call
    // afterwards or view rectangles go on being held back.
    m_window.neighbours().sections->setViewRectSavesSuppressed(true);
}

void WindowProjectHost::persistPendingSectionViewRect()
{
    SectionPipelinePort& sections = *m_window.neighbours().sections;
    // Suppression is lifted before the flush, so that the pending rectangle is not flushed while
    // saves are still held back.
    sections.setViewRectSavesSuppressed(false);
    sections.flushPendingViewRectSave();
}

void WindowProjectHost::dropPendingSectionRenders()
{
    m_window.neighbours().sections->cancelSectionRenders();
}

std::shared_ptr<void> WindowProjectHost::sectionCaches() const
{
    // The caller gets an opaque handle: the type is hidden, but the shared pointer keeps the
    // caches alive until they are given back to restoreSectionCaches() or dropped.
    return m_window.neighbours().sections->sectionCachesSnapshot();
}

void WindowProjectHost::restoreSectionCaches(const std::shared_ptr<void>& caches, bool withHistograms)
{
    // The histograms are read again from the project's histogram file; only the renders return.
    (void)withHistograms;
    m_window.neighbours().sections->restoreSectionCaches(caches);
}

void WindowProjectHost::setReorderLinesEnabled(bool /*enabled*/)
{
    // The entry's rule reads the line order itself.
    m_window.refreshCommandStates();
}

void ControllerProjectLoad::loadData(MainWindow& window, bool keepView)
{
    (void)window;
    // Without a controller the request is dropped silently; the caller gets no sign that nothing
    // was loaded.
    if (m_controller)
        m_controller->loadData(keepView);
}

ProjectLoadState ControllerProjectLoad::state() const
{
    ProjectLoadState state;
    // With no controller the default state is returned as it stands.
    if (!m_controller)
        return state;
    state.firstLoadCompleted = m_controller->firstLoadCompleted();
    state.loadRunning = m_controller->projectLoadInProgress();
    state.hydrationRunning = m_controller->hydrationRunning();
    // A load counts as pending for as long as its watcher is in the controller's collection.
    state.lineLoadsPending = !m_controller->lineLoadWatchers().isEmpty();
    return state;
}

QString ControllerProjectLoad::loadedProjectFolder() const
{
    // Empty when there is no controller; MainWindow::loadedProjectFolder() then falls back to the
    // window's own project folder.
    return m_controller ? m_controller->projectFolder() : QString();
}

bool ControllerProjectLoad::restoringSnapshot() const
{
    return m_controller && m_controller->restoringFromMemory();
}

// A section asks for its line through the controller, which reads it off the GUI thread.
bool ControllerProjectLoad::ensureLineLoaded(MainWindow& window, int lineIndex)
{
    // With no controller nothing can be read in, so the answer is simply whether the line is
    // already in memory.
    if (!m_controller)
        return lineInMemory(window, lineIndex);
    return m_controller->ensureLineLoaded(lineIndex);
}

QString ControllerProjectLoad::lineDisplayName(const MainWindow& window, int lineIndex) const
{
    // The name comes from the window's dataset rather than the controller, so it is available
    // without one.
    return datasetLineName(window, lineIndex);
}

void ControllerProjectLoad::releaseProjectCaches()
{
    if (m_controller)
        m_controller->releaseProjectCaches();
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

mainwindow::LineOrder& MainWindow::lineOrder()
{
    // The order lives in the project host, which must have been created before the first call.
    return d->m_projectHost->lineOrder();
}
