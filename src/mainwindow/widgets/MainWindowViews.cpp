// View settings of the project and the scheduling of view refreshes.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "core/DataModel.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::projectValue;
using mainwindow::windowhelpers::store;

}  // namespace

// Does nothing for a dataset without lines, so panels and tile controls keep their state until
// lines are present. The order matters below: the grid overlay and panel visibility are set first,
// because the line context controls and the map refresh read them.
void MainWindow::applyViewSettings()
{
    const core::ProjectDataset& dataset = d->m_dataModel->dataset();
    if (dataset.lines.isEmpty())
        return;
    const mainwindow::DatasetFlags flags = mainwindow::datasetFlags(dataset);

    d->m_neighbours.sections->applySectionGridOverlay(commandModules().sectionDisplayCommands().readStoredGridOverlay());

    auto showPanel = [](QWidget* panel, bool visible) {
        if (panel)
            panel->setVisible(visible);
    };
    // The second argument is the default passed along with each key. It ties the profile panel to
    // flags.tem and the section panel to flags.cdi, shows the line plot panel and keeps the line
    // context panel hidden.
    showPanel(d->m_shell.profilePanel, projectValue(QStringLiteral("fixedShell/profileVisible"), flags.tem).toBool());
    showPanel(d->m_shell.sectionPanel, projectValue(QStringLiteral("fixedShell/sectionVisible"), flags.cdi).toBool());
    showPanel(d->m_shell.linePlotPanel, projectValue(QStringLiteral("fixedShell/linePlotVisible"), true).toBool());
    showPanel(d->m_shell.lineContextPanel, projectValue(QStringLiteral("fixedShell/lineContextVisible"), false).toBool());

    // The line context map and its tile controls come with the map; only the stored choice is
    // kept until then.
    commandModules().lineContextCommands().restoreTileChoice();
    commandModules().lineContextCommands().applyControlStates(commandModules().sectionDisplayCommands().gridOverlayShown());
    d->m_neighbours.maps->populateLineContextXyzServers(*this);
    d->m_neighbours.views->reloadXyzTileSettings();
    // isVisible() is true only when the parents are shown too. Before the main window appears this
    // is therefore skipped even for a panel just switched on, and refreshVisibleViews() refreshes
    // the map later under the same test.
    if (d->m_shell.lineContextPanel && d->m_shell.lineContextPanel->isVisible())
        d->m_neighbours.sections->refreshLineContextMap();

    shellPanels().syncSidePanelSections();
    shellPanels().syncViewActionChecks();
    if (d->m_panelAlignTimerShort && d->m_panelAlignTimerLong) {
        d->m_panelAlignTimerShort->start();
        d->m_panelAlignTimerLong->start();
    }

    // A project opened for the first time gets its panel layout written at once.
    const QString folder = projectFolder().trimmed();
    // QDir of an empty string means the current directory, so this path counts only together with
    // the folder check in the next condition.
    const QString iniPath = QDir(folder).filePath(QStringLiteral("tessaron.ini"));
    // Stations alone are not enough: with flags.stations and flags.cdi set and no file yet, the
    // layout is written, while flags.stations without tem or cdi takes the other branch. Once the
    // file exists, this branch no longer runs, so a stored layout is not overwritten from here.
    if (!folder.isEmpty() && flags.stations && (flags.tem || flags.cdi) && !QFileInfo::exists(iniPath)) {
        // Balancing comes before persisting, so that the state written is the balanced one.
        shellPanels().balanceCenterPanels();
        shellPanels().persistFixedShellState();
        settings::AppSettings& store = settings::AppSettings::instance();
        store.save();
        if (store.io().projectStatus() != QSettings::NoError)
            qDebug() << "Could not save initial project workspace settings to" << iniPath;
    } else {
        // The zero timer balances the panels when control is back in the event loop, after the
        // visibility changes above. With the shell panels object as context, the call is dropped
        // if that object is destroyed first.
        QTimer::singleShot(0, &shellPanels(), &mainwindow::WindowShellPanels::balanceCenterPanels);
    }
}

// Starting a running timer begins its interval again, so a quick series of calls is gathered into
// one refresh after the last of them.
void MainWindow::scheduleViewedRangeRefresh()
{
    if (d->m_viewedRangeTimer)
        d->m_viewedRangeTimer->start();
}

// Carries out the one refresh owed from startup. Each early return before the pending flag is
// cleared leaves it set, so this method can be called repeatedly until the window is shown and
// loading has settled.
void MainWindow::refreshVisibleViews()
{
    dismissStartupOverlayWhenSettled();
    // Docking workspace state counts as restored until the workspace exists.
    if (!d->m_deferredRefresh->startupRefreshPending() || d->m_projectMemoryReleased)
        return;
    const mainwindow::ProjectLoadState load = d->m_neighbours.projectLoad->state();
    if (!isVisible() || !load.firstLoadCompleted || load.loadRunning || load.hydrationRunning || load.lineLoadsPending
        || d->m_visibleLinesTimer->isActive() || d->m_neighbours.sections->renderInFlight())
        return;
    mainwindow::ViewWindowsPort& views = *d->m_neighbours.views;
    // The grid window is initialised before its loading state is asked for. If it is still
    // loading, the startup refresh stays pending.
    if (views.gridWindowVisible()) {
        views.ensureGridWindowInitialised();
        if (views.gridWindowLoading())
            return;
    }
    // Must be cleared before refreshGridWindowLines(), which returns at once while the startup
    // refresh is pending.
    d->m_deferredRefresh->setStartupRefreshPending(false);
    if (views.gridWindowVisible())
        refreshGridWindowLines();
    if (views.planMapExists() && views.planMapVisible()) {
        d->m_neighbours.sections->refreshViewedRangeOverlays();
        scheduleDeferredRefresh(0);
    }
    if (d->m_shell.lineContextPanel && d->m_shell.lineContextPanel->isVisible()) {
        d->m_neighbours.sections->refreshLineContextMap();
        d->m_neighbours.sections->syncStationRangeFromSections();
    }
}

// While this timer is active, refreshVisibleViews() holds back the startup refresh, so the refresh
// does not run ahead of the line update.
void MainWindow::scheduleVisibleLinesUpdate()
{
    if (d->m_visibleLinesTimer)
        d->m_visibleLinesTimer->start();
}

void MainWindow::scheduleDeferredRefresh(int delayMs)
{
    d->m_deferredRefresh->schedule(delayMs);
}

void MainWindow::scheduleDeferredRefreshForLine(const QString& lineKey, int surfaceNumber, int delayMs)
{
    d->m_deferredRefresh->scheduleForLine(lineKey, surfaceNumber, delayMs);
}

void MainWindow::acquireRefreshHold()
{
    d->m_deferredRefresh->acquireHold();
}

void MainWindow::releaseRefreshHold(bool runOwedRefresh)
{
    d->m_deferredRefresh->releaseHold(runOwedRefresh);
}

// Tries the cheaper update of a single line first. The plan map data is refreshed as a whole only
// when that attempt returns false.
void MainWindow::runDeferredRefresh()
{
    if (!applyPendingDigitisedPlanUpdate())
        d->m_neighbours.sections->refreshPlanMapData();
}

// True means that nothing more is to be done now, either because the line was updated or because
// the refresh was noted as owed. False sends runDeferredRefresh() on to the full refresh.
bool MainWindow::applyPendingDigitisedPlanUpdate()
{
    const auto pending = d->m_deferredRefresh->takePendingLine();
    if (!pending)
        return false;
    mainwindow::ViewWindowsPort& views = *d->m_neighbours.views;
    // A hidden or absent map is not updated. Returning true here also keeps the caller from
    // refreshing the data of a map nobody sees.
    if (!views.planMapExists() || !views.planMapVisible()) {
        d->m_deferredRefresh->setRefreshOwed(true);
        return true;
    }
    constexpr int kDigitisedValueSource = 2;
    // A single line can be replaced only on a map that already has samples, shows the digitised
    // value source and displays the same surface. For example, a pending surface 3 while surface 2
    // is active returns false and leads to the full refresh.
    if (!views.planMapHasSamples() || pending->lineKey.isEmpty() || pending->surfaceNumber <= 0
        || pending->surfaceNumber != d->m_neighbours.digitising->activeSurfaceIndex()
        || settings::AppSettings::instance().planMapGroup().valueSource != kDigitisedValueSource)
        return false;
    views.setPlanMapRasterOverlayHidden(false);
    views.updateDigitisedPlanLine(pending->lineKey, pending->surfaceNumber);
    views.setPlanMapBusyMessage(false, QString());
    return true;
}

void MainWindow::refreshGridWindowLines()
{
    mainwindow::ViewWindowsPort& views = *d->m_neighbours.views;
    if (!views.gridWindowVisible() || d->m_deferredRefresh->startupRefreshPending())
        return;
    views.ensureGridWindowInitialised();
    const core::ProjectDataset& dataset = d->m_dataModel->dataset();
    if (!dataset.lines.isEmpty()) {
        const int stride =
            mainwindow::flightPathStride(settings::AppSettings::instance().planMapGroup().basemapSamplingStride);
        // Only the flag and the stride are compared. With a cache built at stride 5, a setting of
        // 5 reuses it and 10 rebuilds it. A change in the lines themselves goes unnoticed here, so
        // code that changes them must clear m_flightPathCacheValid.
        if (!d->m_flightPathCacheValid || d->m_flightPathCacheStride != stride) {
            d->m_flightPathCache = mainwindow::decimatedFlightPaths(dataset.lines, stride);
            d->m_flightPathCacheValid = true;
            d->m_flightPathCacheStride = stride;
        }
        views.setGridFlightPaths(d->m_flightPathCache);
    }
    // Viewed ranges and annotations are refreshed for an empty dataset as well; only the flight
    // paths depend on lines.
    views.setGridViewedRanges();
    d->m_neighbours.digitising->refreshAnnotationOverlays(false);
}

QList<mainwindow::Polyline> MainWindow::decimatedFlightPaths(const QList<core::Line>& lines, int stride)
{
    // The namespace must be spelled out: the bare name would find this member and call itself
    // without end.
    return mainwindow::decimatedFlightPaths(lines, stride);
}

void MainWindow::updateStationCdiColourMapping()
{
    // The station CDI panel draws the same station anew at its next showing.
    d->m_stationCdi->forgetShownStation();
}

void MainWindow::updateProfileCdiColourMapping()
{
    d->m_stationCdi->forgetShownStation();
    if (!d->m_neighbours.views->profileWindowExists())
        return;
    const settings::SectionSettings section = settings::AppSettings::instance().sectionGroup();
    // The last argument tells whether the stored limits form a real range: 1 to 1000 gives true,
    // while equal limits such as 0 and 0 give false.
    d->m_neighbours.views->setProfileCdiColourMapping(d->m_sectionColourTable, int(section.displayDataType), section.dataMin,
                                                   section.dataMax, section.dataMax > section.dataMin);
}

QString MainWindow::resolveViewLineKey(const QString& preferredKey) const
{
    // The candidates are passed in order of preference: the caller's key, the line the sections
    // show, then the stored active line.
    return mainwindow::resolveViewLineKey(d->m_dataModel->dataset(),
                                          {preferredKey, d->m_neighbours.sections->currentLineKey(),
                                           store().activeLine()});
}

namespace {

void reportPlanMapProgress(mainwindow::ViewWindowsPort& views, const char* text, int done, int total)
{
    if (!views.planMapExists())
        return;
    // The text is translated before the numbers go in, so translations must keep both %1 and %2.
    // With done 3 and total 12 the Tau text ends in "(3/12 lines)...".
    views.setPlanMapBusyMessage(true, QCoreApplication::translate("MainWindow", text).arg(done).arg(total));
    // Lets the message be painted during a long computation, for at most about 20 ms. Clicks and
    // keys stay queued, but timers and other events can still run, so callers must expect state to
    // change across this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

}  // namespace

void MainWindow::reportTauProgress(int done, int total)
{
    reportPlanMapProgress(*d->m_neighbours.views, "Computing Tau (%1/%2 lines)...", done, total);
}

void MainWindow::reportAuxiliaryProgress(int done, int total)
{
    reportPlanMapProgress(*d->m_neighbours.views, "Loading auxiliary values (%1/%2 lines)...", done, total);
}

void MainWindow::reportDigitisedProgress(int done, int total)
{
    reportPlanMapProgress(*d->m_neighbours.views, "Building digitised map samples (%1/%2 lines)...", done, total);
}
