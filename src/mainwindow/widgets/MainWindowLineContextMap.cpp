// The line context map in its centre panel: made through the view factory, its signals wired to
// the window, its cursor view handed to the cursor controller, and its feed attached.
#include "mainwindow/widgets/MainWindow.h"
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

void MainWindow::setupLineContextMap()
{
    if (!m_shell.lineContextPanel || m_lineContextMap)
        return;
    m_lineContextMap = m_neighbours.windows->createLineContextMap(m_shell.lineContextPanel);
    if (!m_lineContextMap)
        return;
    m_lineContextMap->setObjectName(QStringLiteral("LineContextMap"));
    connect(m_lineContextMap, &mainwindow::LineContextMapView::drillingHoleActivated, this,
            [this](const QString& id) { m_neighbours.drilling->activateDrillingHole(id); });
    // The nearest line and station to a clicked point get selected, as for a plan map pick.
    connect(m_lineContextMap, &mainwindow::LineContextMapView::mapPointActivated, this, [this](const QPointF& point) {
        const double none = std::numeric_limits<double>::quiet_NaN();
        planMapHost().activateSample(QString(), QString(), none, none, point);
    });
    connect(m_lineContextMap, &mainwindow::LineContextMapView::stationRangeChanged, m_stationRanges, &mainwindow::StationRangeCommands::lineContextRangeChanged);
    // A cursor over the map belongs to the active line.
    m_neighbours.cursor->registerCursorView(m_lineContextMap->cursorView(),
                                            [this](CursorPayload& payload) { fillPayloadLinePath(payload, QString()); });
    m_lineContextMap->installEventFilter(this);
    if (auto* placeholder = m_shell.lineContextPanel->findChild<QLabel*>(QStringLiteral("LineContextPanelPlaceholder")))
        placeholder->hide();
    m_shell.lineContextPanel->layout()->addWidget(m_lineContextMap);
}

void MainWindow::connectLineContextFeed()
{
    mainwindow::LineContextHost host;
    host.panel = m_shell.lineContextPanel;
    if (m_leftColumn) {
        host.xyzEnabled = m_leftColumn->xyzEnabled;
        host.server = m_leftColumn->xyzServer;
        host.theme = m_leftColumn->xyzTheme;
        host.opacity = m_leftColumn->xyzOpacity;
        host.status = m_leftColumn->xyzStatus;
        host.terrarium = m_leftColumn->terrarium;
    }
    host.owner = this;
    mainwindow::LineContextCommands* commands = m_lineContextCommands;
    host.serverId = [commands] { return commands->xyzServerId(); };
    host.themeId = [commands] { return commands->xyzThemeId(); };
    host.storeThemeId = [commands](const QString& id) { commands->storeXyzThemeId(id); };
    host.tileOpacity = [commands] { return commands->xyzOpacity(); };
    host.projectCrs = [this] { return projectCoordinateReference(); };
    host.planMapServerId = [this] {
        return m_planMapWindow
            ? mainwindow::windowhelpers::projectValue(QStringLiteral("planMap/xyzServerId"), QString()).toString()
            : QString();
    };
    host.overlays = [this]() -> planmap::SpatialOverlaySource* { return ensureSpatialOverlayModel(); };
    ui::installDropTarget(findChild<ui::SpatialOverlayPanel*>(QStringLiteral("LineContextSpatialOverlayPanel")),
                          m_lineContextMap);
    host.showStatusMessage = [this](const QString& text, int timeout) { statusBar()->showMessage(text, timeout); };
    m_neighbours.maps->attachLineContextMap(m_lineContextMap, host);
}
