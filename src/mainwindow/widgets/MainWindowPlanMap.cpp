// The plan map fed from the loaded project, and the lines and stations picked on the maps.
#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"

#include "core/DataModel.h"
#include "core/DataWorkPool.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/WindowProjectHost.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "mainwindow/widgets/WindowViewWindows.h"
#include "settings/AppSettings.h"
#include "views/widgets/PlanMapWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QComboBox>
#include <QSignalBlocker>
#include <QStatusBar>

#include <cmath>

mainwindow::WindowPlanMapHost& MainWindow::planMapHost()
{
    // Built on first use. Clean-up code tests the pointer or calls builtPlanMapHost() instead, so
    // that dropping state does not build a host just to empty it.
    if (!d->m_planMapHost)
        d->m_planMapHost = std::make_shared<mainwindow::WindowPlanMapHost>(*this);
    return *d->m_planMapHost;
}

mainwindow::PlanMapRefresher& MainWindow::planMapRefresher()
{
    return planMapHost().refresher();
}

void MainWindow::releasePlanMapSamples()
{
    if (!d->m_planMapHost)
        return;
    d->m_planMapHost->refresher().clearSampleCache();
    d->m_planMapHost->refresher().invalidateFlightPaths();
    d->m_planMapHost->dropPendingFocus();
    // The cast gives null when there is no plan map window or the view is of another kind; the
    // caches above are dropped either way.
    if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(viewFeeds().planMapWindow()))
        view->planMap()->clearSamples();
    // Comes last because the caches and the map have let go of their samples by now, so there is
    // freed memory to hand back.
    core::returnFreeHeapSoon();
}

void MainWindow::refreshPlanMapData()
{
    mainwindow::WindowPlanMapHost& host = planMapHost();
    // Stale samples go before the refresh, which could otherwise draw the map from them.
    host.forgetStaleSamples();
    host.refresher().refresh();
}

namespace mainwindow {

void WindowProjectHost::clearPlanMapSamples()
{
    m_window.releasePlanMapSamples();
}

void WindowProjectHost::dropPendingPlanFocus()
{
    if (WindowPlanMapHost* host = m_window.builtPlanMapHost())
        host->dropPendingFocus();
}

void WindowProjectHost::lineLoadSettled(int lineIndex, bool loaded)
{
    (void)lineIndex;
    // A failed load leaves the pending focus as it is; only a line that arrived gives the map
    // something to focus on.
    if (!loaded)
        return;
    if (WindowPlanMapHost* host = m_window.builtPlanMapHost())
        host->applyPendingFocus();
}

void WindowProjectHost::reloadSpatialOverlays()
{
    // The feeds restore their overlays with or without a plan map window; the map and the line
    // context overlays follow.
    m_window.viewFeeds().restoreSpatialOverlays();
    if (auto* view = qobject_cast<PlanMapWindowView*>(m_window.viewFeeds().planMapWindow()))
        view->planMap()->reloadSpatialOverlays();
    m_window.neighbours().maps->refreshLineContextOverlays();
}

}  // namespace mainwindow
