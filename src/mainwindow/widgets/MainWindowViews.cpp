// View settings of the project and the scheduling of view refreshes.
#include "mainwindow/widgets/MainWindow.h"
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

void MainWindow::applyViewSettings()
{
    const core::ProjectDataset& dataset = m_dataModel->dataset();
    if (dataset.lines.isEmpty())
        return;
    const mainwindow::DatasetFlags flags = mainwindow::datasetFlags(dataset);

    m_neighbours.sections->applySectionGridOverlay(m_sectionDisplayCommands->readStoredGridOverlay());

    auto showPanel = [](QWidget* panel, bool visible) {
        if (panel)
            panel->setVisible(visible);
    };
    showPanel(m_shell.profilePanel, projectValue(QStringLiteral("fixedShell/profileVisible"), flags.tem).toBool());
    showPanel(m_shell.sectionPanel, projectValue(QStringLiteral("fixedShell/sectionVisible"), flags.cdi).toBool());
    showPanel(m_shell.linePlotPanel, projectValue(QStringLiteral("fixedShell/linePlotVisible"), true).toBool());
    showPanel(m_shell.lineContextPanel, projectValue(QStringLiteral("fixedShell/lineContextVisible"), false).toBool());

    // The line context map and its tile controls come with the map; only the stored choice is
    // kept until then.
    m_lineContextCommands->restoreTileChoice();
    m_lineContextCommands->applyControlStates(m_sectionDisplayCommands->gridOverlayShown());
    m_neighbours.maps->populateLineContextXyzServers(*this);
    m_neighbours.views->reloadXyzTileSettings();
    if (m_shell.lineContextPanel && m_shell.lineContextPanel->isVisible())
        m_neighbours.sections->refreshLineContextMap();

    syncSidePanelSections();
    syncViewActionChecks();
    if (m_panelAlignTimerShort && m_panelAlignTimerLong) {
        m_panelAlignTimerShort->start();
        m_panelAlignTimerLong->start();
    }

    // A project opened for the first time gets its panel layout written at once.
    const QString folder = projectFolder().trimmed();
    const QString iniPath = QDir(folder).filePath(QStringLiteral("tessaron.ini"));
    if (!folder.isEmpty() && flags.stations && (flags.tem || flags.cdi) && !QFileInfo::exists(iniPath)) {
        balanceCenterPanels();
        persistFixedShellState();
        settings::AppSettings& store = settings::AppSettings::instance();
        store.save();
        if (store.io().projectStatus() != QSettings::NoError)
            qDebug() << "Could not save initial project workspace settings to" << iniPath;
    } else {
        QTimer::singleShot(0, this, &MainWindow::balanceCenterPanels);
    }
}

void MainWindow::scheduleViewedRangeRefresh()
{
    if (m_viewedRangeTimer)
        m_viewedRangeTimer->start();
}

void MainWindow::refreshVisibleViews()
{
    dismissStartupOverlayWhenSettled();
    // Docking workspace state counts as restored until the workspace exists.
    if (!m_deferredRefresh->startupRefreshPending() || m_projectMemoryReleased)
        return;
    const mainwindow::ProjectLoadState load = m_neighbours.projectLoad->state();
    if (!isVisible() || !load.firstLoadCompleted || load.loadRunning || load.hydrationRunning || load.lineLoadsPending
        || m_visibleLinesTimer->isActive() || m_neighbours.sections->renderInFlight())
        return;
    mainwindow::ViewWindowsPort& views = *m_neighbours.views;
    if (views.gridWindowVisible()) {
        views.ensureGridWindowInitialised();
        if (views.gridWindowLoading())
            return;
    }
    m_deferredRefresh->setStartupRefreshPending(false);
    if (views.gridWindowVisible())
        refreshGridWindowLines();
    if (views.planMapExists() && views.planMapVisible()) {
        m_neighbours.sections->refreshViewedRangeOverlays();
        scheduleDeferredRefresh(0);
    }
    if (m_shell.lineContextPanel && m_shell.lineContextPanel->isVisible()) {
        m_neighbours.sections->refreshLineContextMap();
        m_neighbours.sections->syncStationRangeFromSections();
    }
}

void MainWindow::scheduleVisibleLinesUpdate()
{
    if (m_visibleLinesTimer)
        m_visibleLinesTimer->start();
}

void MainWindow::scheduleDeferredRefresh(int delayMs)
{
    m_deferredRefresh->schedule(delayMs);
}

void MainWindow::scheduleDeferredRefreshForLine(const QString& lineKey, int surfaceNumber, int delayMs)
{
    m_deferredRefresh->scheduleForLine(lineKey, surfaceNumber, delayMs);
}

void MainWindow::acquireRefreshHold()
{
    m_deferredRefresh->acquireHold();
}

void MainWindow::releaseRefreshHold(bool runOwedRefresh)
{
    m_deferredRefresh->releaseHold(runOwedRefresh);
}

void MainWindow::runDeferredRefresh()
{
    if (!applyPendingDigitisedPlanUpdate())
        m_neighbours.sections->refreshPlanMapData();
}

bool MainWindow::applyPendingDigitisedPlanUpdate()
{
    const auto pending = m_deferredRefresh->takePendingLine();
    if (!pending)
        return false;
    mainwindow::ViewWindowsPort& views = *m_neighbours.views;
    if (!views.planMapExists() || !views.planMapVisible()) {
        m_deferredRefresh->setRefreshOwed(true);
        return true;
    }
    constexpr int kDigitisedValueSource = 2;
    if (!views.planMapHasSamples() || pending->lineKey.isEmpty() || pending->surfaceNumber <= 0
        || pending->surfaceNumber != m_neighbours.digitising->activeSurfaceIndex()
        || settings::AppSettings::instance().planMapGroup().valueSource != kDigitisedValueSource)
        return false;
    views.setPlanMapRasterOverlayHidden(false);
    views.updateDigitisedPlanLine(pending->lineKey, pending->surfaceNumber);
    views.setPlanMapBusyMessage(false, QString());
    return true;
}

void MainWindow::refreshGridWindowLines()
{
    mainwindow::ViewWindowsPort& views = *m_neighbours.views;
    if (!views.gridWindowVisible() || m_deferredRefresh->startupRefreshPending())
        return;
    views.ensureGridWindowInitialised();
    const core::ProjectDataset& dataset = m_dataModel->dataset();
    if (!dataset.lines.isEmpty()) {
        const int stride =
            mainwindow::flightPathStride(settings::AppSettings::instance().planMapGroup().basemapSamplingStride);
        if (!m_flightPathCacheValid || m_flightPathCacheStride != stride) {
            m_flightPathCache = mainwindow::decimatedFlightPaths(dataset.lines, stride);
            m_flightPathCacheValid = true;
            m_flightPathCacheStride = stride;
        }
        views.setGridFlightPaths(m_flightPathCache);
    }
    views.setGridViewedRanges();
    m_neighbours.digitising->refreshAnnotationOverlays(false);
}

QList<mainwindow::Polyline> MainWindow::decimatedFlightPaths(const QList<core::Line>& lines, int stride)
{
    return mainwindow::decimatedFlightPaths(lines, stride);
}

void MainWindow::updateStationCdiColourMapping()
{
    // The station CDI panel draws the same station anew at its next showing.
    m_stationCdi->forgetShownStation();
}

void MainWindow::updateProfileCdiColourMapping()
{
    m_stationCdi->forgetShownStation();
    if (!m_neighbours.views->profileWindowExists())
        return;
    const settings::SectionSettings section = settings::AppSettings::instance().sectionGroup();
    m_neighbours.views->setProfileCdiColourMapping(m_sectionColourTable, int(section.displayDataType), section.dataMin,
                                                   section.dataMax, section.dataMax > section.dataMin);
}

QString MainWindow::resolveViewLineKey(const QString& preferredKey) const
{
    return mainwindow::resolveViewLineKey(m_dataModel->dataset(),
                                          {preferredKey, m_neighbours.sections->currentLineKey(),
                                           store().activeLine()});
}

namespace {

void reportPlanMapProgress(mainwindow::ViewWindowsPort& views, const char* text, int done, int total)
{
    if (!views.planMapExists())
        return;
    views.setPlanMapBusyMessage(true, QCoreApplication::translate("MainWindow", text).arg(done).arg(total));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

}  // namespace

void MainWindow::reportTauProgress(int done, int total)
{
    reportPlanMapProgress(*m_neighbours.views, "Computing Tau (%1/%2 lines)...", done, total);
}

void MainWindow::reportAuxiliaryProgress(int done, int total)
{
    reportPlanMapProgress(*m_neighbours.views, "Loading auxiliary values (%1/%2 lines)...", done, total);
}

void MainWindow::reportDigitisedProgress(int done, int total)
{
    reportPlanMapProgress(*m_neighbours.views, "Building digitised map samples (%1/%2 lines)...", done, total);
}
