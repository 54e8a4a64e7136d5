// The line context map in its centre panel: made through the view factory, its signals wired to
// the window, its cursor view handed to the cursor controller, and its feed attached.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/StationRangeCommands.h"
#include "mainwindow/widgets/LineContextMapServices.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "mainwindow/widgets/WindowHelpers.h"

#include "settings/SettingsKeys.h"
#include "views/widgets/TerrariumDisplayPanel.h"
#include "views/widgets/WorkspaceCursorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSlider>
#include <QStatusBar>

#include <limits>

// Creates the line context map once and then supplies what its feed needs from the window. The
// setup must come before the feed connection, which passes the finished map on and uses it as a
// drop target. The host structure carries plain widget pointers, read at once, and callbacks,
// which look up the server, theme, projection and overlays each time they run.
void MainWindow::setupLineContextMap()
{
    // A second call returns here, so no signal is connected twice.
    if (!d->m_shell.lineContextPanel || d->m_lineContextMap)
        return;
    d->m_lineContextMap = d->m_neighbours.windows->createLineContextMap(d->m_shell.lineContextPanel);
    // The factory may return null. The member then stays null, and a later call tries again.
    if (!d->m_lineContextMap)
        return;
    d->m_lineContextMap->setObjectName(QStringLiteral("LineContextMap"));
    connect(d->m_lineContextMap, &mainwindow::LineContextMapView::drillingHoleActivated, this,
            [this](const QString& id) { d->m_neighbours.drilling->activateDrillingHole(id); });
    // The nearest line and station to a clicked point get selected, as for a plan map pick.
    connect(d->m_lineContextMap, &mainwindow::LineContextMapView::mapPointActivated, this, [this](const QPointF& point) {
        // Only the clicked point is known, so both strings go in empty and both numbers as NaN; a
        // zero would pass for a real value.
        const double none = std::numeric_limits<double>::quiet_NaN();
        planMapHost().activateSample(QString(), QString(), none, none, point);
    });
    connect(d->m_lineContextMap, &mainwindow::LineContextMapView::stationRangeChanged, &commandModules().stationRanges(), &mainwindow::StationRangeCommands::lineContextRangeChanged);
    // A cursor over the map belongs to the active line.
    d->m_neighbours.cursor->registerCursorView(d->m_lineContextMap->cursorView(),
                                            [this](CursorPayload& payload) { fillPayloadLinePath(payload, QString()); });
    d->m_lineContextMap->installEventFilter(this);
    // The placeholder is hidden rather than deleted, and a hidden widget takes no room in a
    // layout. The panel must already have its layout here, as the next step uses it unchecked.
    if (auto* placeholder = d->m_shell.lineContextPanel->findChild<QLabel*>(QStringLiteral("LineContextPanelPlaceholder")))
        placeholder->hide();
    d->m_shell.lineContextPanel->layout()->addWidget(d->m_lineContextMap);
}

void MainWindow::connectLineContextFeed()
{
    mainwindow::LineContextHost host;
    host.panel = d->m_shell.lineContextPanel;
    // Without a left column these fields keep their initial values, while the callbacks below are
    // still set.
    if (d->m_leftColumn) {
        host.xyzEnabled = d->m_leftColumn->xyzEnabled;
        host.server = d->m_leftColumn->xyzServer;
        host.theme = d->m_leftColumn->xyzTheme;
        host.opacity = d->m_leftColumn->xyzOpacity;
        host.status = d->m_leftColumn->xyzStatus;
        host.terrarium = d->m_leftColumn->terrarium;
    }
    host.owner = this;
    mainwindow::LineContextCommands* commands = &commandModules().lineContextCommands();
    host.serverId = [commands] { return commands->xyzServerId(); };
    host.themeId = [commands] { return commands->xyzThemeId(); };
    host.storeThemeId = [commands](const QString& id) { commands->storeXyzThemeId(id); };
    host.tileOpacity = [commands] { return commands->xyzOpacity(); };
    host.projectCrs = [this] { return projectCoordinateReference(); };
    // The plan map window is looked up at call time, so the answer follows it: the stored server
    // id while the window exists, an empty string otherwise.
    host.planMapServerId = [this] {
        return viewFeeds().planMapWindow()
            ? mainwindow::windowhelpers::projectValue(QStringLiteral("planMap/xyzServerId"), QString()).toString()
            : QString();
    };
    host.overlays = [this]() -> planmap::SpatialOverlaySource* { return viewFeeds().ensureSpatialOverlayModel(); };
    // The panel is searched by name at this moment, so it has to exist before this method runs.
    ui::installDropTarget(findChild<ui::SpatialOverlayPanel*>(QStringLiteral("LineContextSpatialOverlayPanel")),
                          d->m_lineContextMap);
    host.showStatusMessage = [this](const QString& text, int timeout) { statusBar()->showMessage(text, timeout); };
    // The host is a local object, so it is handed over last, once every field and callback is in
    // place.
    d->m_neighbours.maps->attachLineContextMap(d->m_lineContextMap, host);
}
