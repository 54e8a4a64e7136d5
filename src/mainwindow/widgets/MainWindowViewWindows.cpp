// The view windows: created on first use, wired to the shell, given the shell's state.
#include "mainwindow/commands/StationRangeCommands.h"
#include "mainwindow/commands/PlanDataExportCommands.h"
#include "mainwindow/commands/ViewSettingsCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "core/DataModel.h"
#include "mainwindow/WindowGeometry.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/ProfileWindow.h"

#include <QCheckBox>
#include <QLayout>
#include <QStatusBar>
#include <QTimer>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::store;

// Geometry and maximised state from the project, as each view window is created.
void applyPlacement(QWidget* window, const std::optional<QRect>& geometry, bool maximized)
{
    // Without a saved rectangle the window keeps the geometry it was created with.
    if (geometry)
        window->setGeometry(*geometry);
    // Only the maximised bit is set or cleared; other state flags stay. It comes after the
    // geometry, so the saved rectangle is in place before the window is maximised.
    window->setWindowState(maximized ? (window->windowState() | Qt::WindowMaximized)
                                     : (window->windowState() & ~Qt::WindowMaximized));
}

// Finds the content by name: a section called Tools must have a child called ToolsContent. A
// missing section, child or layout gives null, which moveIntoEmptySection treats like an occupied
// container.
QLayout* contentLayout(QWidget* section)
{
    if (!section)
        return nullptr;
    auto* content = section->findChild<QWidget*>(section->objectName() + QStringLiteral("Content"));
    return content ? content->layout() : nullptr;
}

// A taken panel goes only into an empty container; otherwise it stays with its window.
void moveIntoEmptySection(QWidget* section, QWidget* panel, QWidget* owner)
{
    // A view may have no panel to hand over, and then the section stays as it is.
    if (!panel)
        return;
    QLayout* layout = contentLayout(section);
    if (layout && layout->count() == 0) {
        layout->addWidget(panel);
        panel->show();
    } else {
        panel->setParent(owner);
        panel->hide();
    }
}

}  // namespace

// Builds the plan map once; later calls return at once. Settings, panel visibility and view
// rectangle are restored before the signals that report their changes are connected, so restoring
// does not write the values straight back.
void MainWindow::ensurePlanMapWindow()
{
    if (d->m_planMapWindow)
        return;
    d->m_planMapWindow = d->m_neighbours.windows->createPlanMap(this);
    mainwindow::PlanMapView* map = d->m_planMapWindow;
    map->setObjectName(QStringLiteral("PlanMapWindow"));
    map->applySettings(buildPlanMapSettings());
    // The left panel shows unless the project has stored otherwise.
    map->setLeftPanelVisible(
        store().io().value(settings::Scope::Project, QStringLiteral("planMap/leftPanelVisible"), true).toBool());
    connect(map, &mainwindow::PlanMapView::leftPanelVisibilityChanged, this, [](bool visible) {
        store().io().setValue(settings::Scope::Project, QStringLiteral("planMap/leftPanelVisible"), visible);
    });
    // Passes on what the map holds after applying the settings, not the values that were handed to
    // it.
    d->m_viewSettings->planMapCreated(map->currentSettings());
    map->setProjectCoordinateReference(projectCoordinateReference());
    map->restoreViewRect(mainwindow::savedPlanMapViewRect(store()));
    applyPlacement(map, mainwindow::savedPlanMapWindowGeometry(store()), mainwindow::savedPlanMapWindowMaximized(store()));

    connect(map, &mainwindow::PlanMapView::settingsChanged, d->m_viewSettings,
            &mainwindow::ViewSettingsCommands::planMapSettingsChanged);
    // A hidden data display owes its refresh; shown again, it runs it.
    connect(map, &mainwindow::PlanMapView::dataDisplayVisibilityChanged, this, [this](bool visible) {
        // The waiting refresh and its pending line are dropped in both directions, so nothing
        // scheduled earlier runs for a hidden display. Hiding marks a refresh as owed; showing
        // clears the mark and schedules one with no delay.
        d->m_deferredRefresh->stop();
        d->m_deferredRefresh->clearPendingLine();
        d->m_deferredRefresh->setRefreshOwed(!visible);
        if (visible)
            scheduleDeferredRefresh(0);
    });
    connect(map, &mainwindow::PlanMapView::tauSettingsEdited, d->m_viewSettings,
            &mainwindow::ViewSettingsCommands::tauSettingsEdited);
    connect(map, &mainwindow::PlanMapView::viewRectChanged, this, &MainWindow::storePlanMapViewRect);
    connect(map, &mainwindow::PlanMapView::hoverPointChanged, this,
            [this](bool hasPoint, const QPointF& at, const QString& linePath, const QString& lineKey, double station,
                   double rl) { planMapHost().hoverPoint(hasPoint, at, linePath, lineKey, station, rl); });
    connect(map, &mainwindow::PlanMapView::sampleActivated, this,
            [this](const QString& linePath, const QString& lineKey, double station, double rl, const QPointF& at) {
                planMapHost().activateSample(linePath, lineKey, station, rl, at);
            });
    connect(map, &mainwindow::PlanMapView::exportPlanDataRequested, d->m_planDataExportCommands,
            &mainwindow::PlanDataExportCommands::handleExportPlanData);
    // The map is both sender and receiver: the request comes out as a signal and is answered by
    // its own export.
    connect(map, &mainwindow::PlanMapView::exportTerrariumGridRequested, map,
            &mainwindow::PlanMapView::exportTerrariumGrid);
    // The reference was changed inside the map, so the project status and the status bar have to
    // catch up.
    connect(map, &mainwindow::PlanMapView::coordinateReferenceChanged, this, [this] {
        refreshProjectStatus();
        updateCoordinateReferenceStatus();
    });
    // Only the concrete view gives access to its inner map. Any other PlanMapView works without
    // the spatial overlays.
    if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(map))
        ensureSpatialOverlayModel()->attachPlanMap(view->planMap());
    d->m_neighbours.drilling->attachView(*map);
    d->m_neighbours.digitising->refreshAnnotationOverlays(true);
}

void MainWindow::ensureTilvaneWindow()
{
    if (d->m_tilvaneWindow)
        return;
    // The model must exist before the grid is created, because createGrid takes it as an argument.
    // It is the same one the plan map attaches to, so both views share their overlays.
    mainwindow::ProjectSpatialOverlays* overlays = ensureSpatialOverlayModel();
    d->m_tilvaneWindow = d->m_neighbours.windows->createGrid(this, overlays->model(), overlays);
    mainwindow::GridView* grid = d->m_tilvaneWindow;
    grid->setObjectName(QStringLiteral("TilvaneWindow"));
    // Queued, so the refresh runs from the event loop after the grid's emitting code has returned,
    // not in the middle of it.
    connect(grid, &mainwindow::GridView::recordLoadingFinished, this, &MainWindow::refreshVisibleViews,
            Qt::QueuedConnection);
    // Restored before viewRectChanged is connected below, so the saved rectangle is not stored
    // again.
    grid->restoreViewRect(mainwindow::savedGridViewRect(store()));
    d->m_neighbours.drilling->attachView(*grid);
    applyPlacement(grid, mainwindow::savedGridWindowGeometry(store()), mainwindow::savedGridWindowMaximized(store()));
    connect(grid, &mainwindow::GridView::viewRectChanged, this, &MainWindow::storeTilvaneViewRect);
    connect(grid, &mainwindow::GridView::cursorPositionChanged, this,
            [this](double east, double north) { publishGridCursor(east, north); });
    // Samples picked on the grid take the same route as those picked on the plan map.
    connect(grid, &mainwindow::GridView::sampleActivated, this,
            [this](const QString& linePath, const QString& lineKey, double station, double rl, const QPointF& at) {
                planMapHost().activateSample(linePath, lineKey, station, rl, at);
            });
}

bool MainWindow::gridWindowBuilt() const
{
    // Lets callers ask whether the grid exists without causing it to be created.
    return d->m_tilvaneWindow != nullptr;
}

// Creates the profile once, embeds it in the shell and moves its side panels into the dock
// sections. The first feed comes at the end, after the panels are placed and the signals
// connected.
void MainWindow::ensureProfileWindow()
{
    if (d->m_profileWindow)
        return;
    mainwindow::ProfileView* profile = d->m_neighbours.windows->createProfile(this);
    d->m_profileWindow = profile;
    profile->setObjectName(QStringLiteral("ProfileWindow"));
    profile->setLineSelectorVisible(false);
    // Dropping the window flag turns the profile into a plain child widget, which can then sit in
    // the panel's layout instead of floating as a top-level window.
    profile->setWindowFlags((profile->windowFlags() & ~Qt::Window) | Qt::Widget);
    connect(profile, &mainwindow::ProfileView::tauSettingsEdited, d->m_viewSettings,
            &mainwindow::ViewSettingsCommands::tauSettingsEdited);
    applyPlacement(profile, mainwindow::savedProfileWindowGeometry(store()),
                   mainwindow::savedProfileWindowMaximized(store()));
    registerProfileCursorView();
    if (auto* own = qobject_cast<mainwindow::ProfileWindowView*>(profile)) {
        // A station picked on the profile reaches the other views and the station readouts; a
        // cursor controller that shares the cursor over the profile publishes it instead.
        connect(own->profileWindow(), &ProfileWindow::cursorPositionChanged, this,
                [this](double station, double east, double north, double rl) {
                    // Tested at each cursor move, not once at connection time, so a controller
                    // that registers later takes over without any rewiring.
                    if (d->m_neighbours.cursor->hasViewOfKind(int(CursorSource::Profile)))
                        return;
                    CursorPayload payload{int(CursorSource::Profile), QString(), QString(), station, rl, east, north};
                    fillPayloadLinePath(payload, profileLinePath());
                    // Set only while publishCursor runs, so code reached from that call can tell
                    // that the cursor came from the profile. Zero afterwards means no echo is in
                    // progress.
                    d->m_cursorEchoSource = payload.kind;
                    d->m_neighbours.cursor->publishCursor(*this, payload);
                    d->m_cursorEchoSource = 0;
                });
    }
    connect(profile, &mainwindow::ProfileView::statusMessageRequested, this, [this](const QString& text, int timeout) {
        if (QStatusBar* bar = statusBar())
            bar->showMessage(text, timeout);
    });
    // A moved or resized profile is saved and the panels are lined up again; closing it below
    // saves without aligning.
    connect(profile, &mainwindow::ProfileView::geometryChanged, this, [this](const QRect& rect, bool maximized) {
        saveProfileWindowGeometry(rect, maximized);
        schedulePanelAlignment();
    });
    connect(profile, &mainwindow::ProfileView::plotAreaGeometryChanged, this, &MainWindow::schedulePanelAlignment);
    connect(profile, &mainwindow::ProfileView::stationRangeChanged, d->m_stationRanges,
            &mainwindow::StationRangeCommands::profileRangeChanged);
    connect(profile, &mainwindow::ProfileView::windowClosed, this, &MainWindow::saveProfileWindowGeometry);
    // Without a shell panel that has a layout, the profile is not embedded and not shown here.
    if (d->m_shell.profilePanel && d->m_shell.profilePanel->layout()) {
        d->m_shell.profilePanel->layout()->addWidget(profile);
        profile->show();
    }
    const bool decayAvailable =
        store().io().value(settings::Scope::Project, QStringLiteral("profile/rightPanelVisible"), true).toBool();
    // Set before the panels are taken, and repeated with the same value after the move.
    profile->setDecayPlotAvailable(decayAvailable);
    if (auto* own = qobject_cast<mainwindow::ProfileWindowView*>(profile)) {
        // Table shows the station values in the side panel: the panel comes and goes with it,
        // and slides out when it comes.
        if (auto* table = own->profileWindow()->findChild<QCheckBox*>(QStringLiteral("ProfileShowTableCheck")))
            connect(table, &QCheckBox::toggled, this, [this](bool checked) {
                // The sections are brought up to date for both states of the box. Sliding out
                // happens only on checking, and only for a dock that holds the properties panel
                // and is currently auto-hidden.
                syncSidePanelSections();
                for (const mainwindow::WindowWorkspace::ToolDock& tool : d->m_workspace->toolDockRecords())
                    if (checked && tool.panel == d->m_shell.profileProperties && tool.dock->autoHideContainer())
                        tool.dock->autoHideContainer()->collapseView(false);
            });
    }
    // The left panel goes to the tools section and the decay plot to the properties section. The
    // profile stays the owner of a panel that finds no empty place.
    moveIntoEmptySection(d->m_shell.profileTools, profile->takeLeftPanel(), profile);
    moveIntoEmptySection(d->m_shell.profileProperties, profile->takeDecayPlotPanel(), profile);
    // The move shows the panel; the view decides again whether it is wanted.
    profile->setDecayPlotAvailable(decayAvailable);
    syncSidePanelSections();
    // The profile is the context object, so the connection ends with it and the lambda is not
    // called for a destroyed view.
    connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, profile, [this] { feedProfileWindow(true); });
    // The signal reports later changes only; a dataset loaded before the profile existed has to be
    // fed by hand.
    feedProfileWindow();
    updateProfileCdiColourMapping();
    profile->updateStationReadout();
    schedulePanelAlignment();
}

void MainWindow::ensureLinePlotWindow()
{
    // Creation happens once, but the side panel sections are synchronised on each call, even when
    // the plot already exists.
    if (!d->m_linePlotWindow) {
        mainwindow::LinePlotView* plot = d->m_neighbours.windows->createLinePlot(this);
        d->m_linePlotWindow = plot;
        plot->setObjectName(QStringLiteral("LinePlotWindow"));
        // As with the profile, clearing the window flag lets the plot live inside the shell panel.
        plot->setWindowFlags((plot->windowFlags() & ~Qt::Window) | Qt::Widget);
        connect(plot, &mainwindow::LinePlotView::plotAreaGeometryChanged, this, &MainWindow::schedulePanelAlignment);
        connect(plot, &mainwindow::LinePlotView::stationRangeChanged, d->m_stationRanges,
                &mainwindow::StationRangeCommands::linePlotRangeChanged);
        if (d->m_shell.linePlotPanel && d->m_shell.linePlotPanel->layout()) {
            d->m_shell.linePlotPanel->layout()->addWidget(plot);
            plot->show();
        }
        moveIntoEmptySection(d->m_shell.linePlotTools, plot->takeLeftPanel(), plot);
        installLinePlotCurveProvider();
        registerLinePlotCursorView();
        // Dataset changes schedule a refresh. The direct call after it covers data that was loaded
        // before the plot was created.
        connect(d->m_dataModel, &core::DataModel::projectDatasetChanged, plot, [this] { scheduleLinePlotRefresh(); });
        scheduleLinePlotRefresh();
        // Starts the plot on the station range of the first section that has data. Normalising
        // matters for a reversed rectangle: left 500 with width -200 becomes 300 to 500. Empty or
        // infinite ranges are skipped and the plot keeps its own.
        if (const auto slot = d->m_neighbours.sections->firstPopulatedSlot()) {
            const QRectF rect = slot->viewRect.normalized();
            if (rect.isValid() && std::isfinite(rect.left()) && std::isfinite(rect.right()))
                plot->setStationRange(rect.left(), rect.right());
        }
    }
    syncSidePanelSections();
}

mainwindow::PlanMapViewSettings MainWindow::buildPlanMapSettings() const
{
    // Takes the plan map group and also the whole store, for values kept outside that group.
    return mainwindow::buildPlanMapSettings(store().planMapGroup(), store());
}

void MainWindow::storePlanMapViewRect(const QRectF& rect)
{
    // Connected to viewRectChanged, so it runs for each change the map reports, not just at
    // closing.
    mainwindow::storePlanMapViewRect(store(), rect);
}

void MainWindow::storeTilvaneViewRect(const QRectF& rect)
{
    mainwindow::storeGridViewRect(store(), rect);
}

// The grid supplies a position but no line or station, so those fields keep the payload's initial
// values.
void MainWindow::publishGridCursor(double east, double north)
{
    CursorPayload payload;
    payload.kind = int(CursorSource::GridWindow);
    payload.east = east;
    payload.north = north;
    d->m_neighbours.cursor->publishCursor(*this, payload);
}

bool MainWindow::isPlacementOnScreen(const QRect& rect)
{
    // The namespace qualifier is essential: without it the name would resolve to this member,
    // which would call itself without end.
    return mainwindow::isPlacementOnScreen(rect);
}

// Serves both the geometry changes and the closing of the profile, so the two store the same
// values.
void MainWindow::saveProfileWindowGeometry(const QRect& rect, bool maximized)
{
    mainwindow::saveProfileWindowGeometry(store(), rect, maximized);
}
