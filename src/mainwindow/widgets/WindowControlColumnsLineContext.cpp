// The line context map in its centre panel: made through the view factory, its signals wired to
// the window, its cursor view handed to the cursor controller, and its feed attached.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/StationRangeCommands.h"
#include "mainwindow/widgets/LineContextMapServices.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "mainwindow/widgets/WindowHelpers.h"

#include "settings/SettingsKeys.h"
#include "views/widgets/TerrariumDisplayPanel.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSlider>
#include <QStatusBar>

#include <limits>

// Fills the centre panel with the map and runs at most once with effect: without a panel, or with
// a map already made, it returns at once. Call it before connectLineContextFeed, which passes the
// map pointer on as it finds it.
void mainwindow::WindowControlColumns::setupLineContextMap()
{
    if (!m_window.shellPanels().fixedShell().lineContextPanel || m_lineContextMap)
        return;
    m_lineContextMap = m_window.neighbours().windows->createLineContextMap(m_window.shellPanels().fixedShell().lineContextPanel);
    // A factory that gives no map leaves the member null, so the placeholder stays visible and a
    // later call may try again.
    if (!m_lineContextMap)
        return;
    m_lineContextMap->setObjectName(QStringLiteral("LineContextMap"));
    connect(m_lineContextMap, &mainwindow::LineContextMapView::drillingHoleActivated, this,
            [this](const QString& id) { m_window.neighbours().drilling->activateDrillingHole(id); });
    // The nearest line and station to a clicked point get selected, as for a plan map pick.
    connect(m_lineContextMap, &mainwindow::LineContextMapView::mapPointActivated, this, [this](const QPointF& point) {
        // A click carries only a position, so both strings go in empty and both numbers as NaN;
        // the point is the one argument with content.
        const double none = std::numeric_limits<double>::quiet_NaN();
        m_window.planMapHost().activateSample(QString(), QString(), none, none, point);
    });
    connect(m_lineContextMap, &mainwindow::LineContextMapView::stationRangeChanged, &m_window.commandModules().stationRanges(), &mainwindow::StationRangeCommands::lineContextRangeChanged);
    // A cursor over the map belongs to the active line.
    m_window.neighbours().cursor->registerCursorView(m_lineContextMap->cursorView(),
                                            [this](CursorPayload& payload) { m_window.fillPayloadLinePath(payload, QString()); });
    // The main window sees the map's events before the map does.
    m_lineContextMap->installEventFilter(&m_window);
    // The placeholder goes only once a map exists to take its place in the panel's layout, which
    // must already be set on the panel.
    if (auto* placeholder = m_window.shellPanels().fixedShell().lineContextPanel->findChild<QLabel*>(QStringLiteral("LineContextPanelPlaceholder")))
        placeholder->hide();
    m_window.shellPanels().fixedShell().lineContextPanel->layout()->addWidget(m_lineContextMap);
}

// Gathers what the map needs into one host record and attaches it as the last step, when every
// field is filled. The tile controls are copied only if the left column is built, so build that
// column first if the map is to have them.
void mainwindow::WindowControlColumns::connectLineContextFeed()
{
    mainwindow::LineContextHost host;
    host.panel = m_window.shellPanels().fixedShell().lineContextPanel;
    if (m_leftColumn) {
        host.xyzEnabled = m_leftColumn->xyzEnabled;
        host.server = m_leftColumn->xyzServer;
        host.theme = m_leftColumn->xyzTheme;
        host.opacity = m_leftColumn->xyzOpacity;
        host.status = m_leftColumn->xyzStatus;
        host.terrarium = m_leftColumn->terrarium;
    }
    host.owner = &m_window;
    // The callbacks below keep this raw pointer and read through it on each call, so they see the
    // current server, theme and opacity, not those at wiring time. The commands object must
    // outlive them.
    mainwindow::LineContextCommands* commands = &m_window.commandModules().lineContextCommands();
    host.serverId = [commands] { return commands->xyzServerId(); };
    host.themeId = [commands] { return commands->xyzThemeId(); };
    host.storeThemeId = [commands](const QString& id) { commands->storeXyzThemeId(id); };
    host.tileOpacity = [commands] { return commands->xyzOpacity(); };
    host.projectCrs = [this] { return m_window.titleStatus().projectCoordinateReference(); };
    // Gives an empty string while there is no plan map window, even if the project holds a stored
    // server id.
    host.planMapServerId = [this] {
        return m_window.viewFeeds().planMapWindow()
            ? mainwindow::windowhelpers::projectValue(QStringLiteral("planMap/xyzServerId"), QString()).toString()
            : QString();
    };
    // The overlay model is asked for when the callback runs, not during wiring. The written return
    // type turns the model pointer into the interface pointer the host expects.
    host.overlays = [this]() -> planmap::SpatialOverlaySource* { return m_window.viewFeeds().ensureSpatialOverlayModel(); };
    ui::installDropTarget(m_window.findChild<ui::SpatialOverlayPanel*>(QStringLiteral("LineContextSpatialOverlayPanel")),
                          m_lineContextMap);
    host.showStatusMessage = [this](const QString& text, int timeout) { m_window.statusBar()->showMessage(text, timeout); };
    m_window.neighbours().maps->attachLineContextMap(m_lineContextMap, host);
}
