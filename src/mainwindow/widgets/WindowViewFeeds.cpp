// The view windows: created on first use, wired to the shell, given the shell's state.
#include "mainwindow/commands/StationRangeCommands.h"
#include "mainwindow/commands/PlanDataExportCommands.h"
#include "mainwindow/commands/ViewSettingsCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"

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
    // The rectangle goes in before the state, so a maximised window has the saved rectangle to
    // return to. Without a saved one the window keeps the geometry it was made with.
    if (geometry)
        window->setGeometry(*geometry);
    // Only the maximised bit is set or cleared; the window's other state bits stay as they are.
    window->setWindowState(maximized ? (window->windowState() | Qt::WindowMaximized)
                                     : (window->windowState() & ~Qt::WindowMaximized));
}

// Finds a section's content by name: a section called "Tools" would need a descendant called
// "ToolsContent". The result is null when the section, that descendant or its layout is missing,
// and the caller treats all three alike.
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
    if (!panel)
        return;
    // A count of 0 is what makes the container free. A second panel for the same section therefore
    // takes the other branch and does not stack under the first.
    QLayout* layout = contentLayout(section);
    if (layout && layout->count() == 0) {
        layout->addWidget(panel);
        panel->show();
    } else {
        // The panel was taken out of its window, so it is given back as that window's child, which
        // keeps it owned; hidden, it does not show over the window's own content.
        panel->setParent(owner);
        panel->hide();
    }
}

}  // namespace

// Builds the map once; later calls return at once. Saved state is loaded before the signals that
// store it are connected, so restoring the panel, the settings and the view rectangle does not
// write them back. Keep that order when adding a saved value.
void mainwindow::WindowViewFeeds::ensurePlanMapWindow()
{
    if (m_planMapWindow)
        return;
    m_planMapWindow = m_window.neighbours().windows->createPlanMap(&m_window);
    mainwindow::PlanMapView* map = m_planMapWindow;
    map->setObjectName(QStringLiteral("PlanMapWindow"));
    map->applySettings(buildPlanMapSettings());
    // A project with no stored value shows the panel.
    map->setLeftPanelVisible(
        store().io().value(settings::Scope::Project, QStringLiteral("planMap/leftPanelVisible"), true).toBool());
    connect(map, &mainwindow::PlanMapView::leftPanelVisibilityChanged, this, [](bool visible) {
        store().io().setValue(settings::Scope::Project, QStringLiteral("planMap/leftPanelVisible"), visible);
    });
    // Comes after applySettings, so the commands start from the settings the map really holds.
    m_window.commandModules().viewSettingsCommands().planMapCreated(map->currentSettings());
    map->setProjectCoordinateReference(m_window.titleStatus().projectCoordinateReference());
    map->restoreViewRect(mainwindow::savedPlanMapViewRect(store()));
    applyPlacement(map, mainwindow::savedPlanMapWindowGeometry(store()), mainwindow::savedPlanMapWindowMaximized(store()));

    connect(map, &mainwindow::PlanMapView::settingsChanged, &m_window.commandModules().viewSettingsCommands(),
            &mainwindow::ViewSettingsCommands::planMapSettingsChanged);
    // A hidden data display owes its refresh; shown again, it runs it.
    connect(map, &mainwindow::PlanMapView::dataDisplayVisibilityChanged, this, [this](bool visible) {
        // Either change of visibility drops the waiting refresh and its line. Hidden, the refresh
        // is marked as owed and nothing is scheduled; shown, the mark is cleared and a refresh is
        // scheduled with a delay of 0.
        m_window.deferredRefresh()->stop();
        m_window.deferredRefresh()->clearPendingLine();
        m_window.deferredRefresh()->setRefreshOwed(!visible);
        if (visible)
            m_window.viewRefresh().scheduleDeferredRefresh(0);
    });
    connect(map, &mainwindow::PlanMapView::tauSettingsEdited, &m_window.commandModules().viewSettingsCommands(),
            &mainwindow::ViewSettingsCommands::tauSettingsEdited);
    connect(map, &mainwindow::PlanMapView::viewRectChanged, this, &mainwindow::WindowViewFeeds::storePlanMapViewRect);
    connect(map, &mainwindow::PlanMapView::hoverPointChanged, this,
            [this](bool hasPoint, const QPointF& at, const QString& linePath, const QString& lineKey, double station,
                   double rl) { m_window.planMapHost().hoverPoint(hasPoint, at, linePath, lineKey, station, rl); });
    connect(map, &mainwindow::PlanMapView::sampleActivated, this,
            [this](const QString& linePath, const QString& lineKey, double station, double rl, const QPointF& at) {
                m_window.planMapHost().activateSample(linePath, lineKey, station, rl, at);
            });
    connect(map, &mainwindow::PlanMapView::exportPlanDataRequested, &m_window.commandModules().planDataExportCommands(),
            &mainwindow::PlanDataExportCommands::handleExportPlanData);
    // The map is both sender and receiver: it carries out its own export request, without the
    // command modules.
    connect(map, &mainwindow::PlanMapView::exportTerrariumGridRequested, map,
            &mainwindow::PlanMapView::exportTerrariumGrid);
    connect(map, &mainwindow::PlanMapView::coordinateReferenceChanged, this, [this] {
        m_window.titleStatus().refreshProjectStatus();
        m_window.titleStatus().updateCoordinateReferenceStatus();
    });
    // planMap() belongs to the concrete window class, so a PlanMapView of another kind is left
    // without the overlays.
    if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(map))
        ensureSpatialOverlayModel()->attachPlanMap(view->planMap());
    m_window.neighbours().drilling->attachView(*map);
    m_window.neighbours().digitising->refreshAnnotationOverlays(true);
}

void mainwindow::WindowViewFeeds::ensureTilvaneWindow()
{
    if (m_tilvaneWindow)
        return;
    // The overlay model has to exist first, as the grid is created with it. If the plan map was
    // opened earlier, both share the same one.
    mainwindow::ProjectSpatialOverlays* overlays = ensureSpatialOverlayModel();
    m_tilvaneWindow = m_window.neighbours().windows->createGrid(&m_window, overlays->model(), overlays);
    mainwindow::GridView* grid = m_tilvaneWindow;
    grid->setObjectName(QStringLiteral("TilvaneWindow"));
    // Queued, so the views refresh from the event loop and not inside the grid's own signal while
    // it is still finishing its load.
    connect(grid, &mainwindow::GridView::recordLoadingFinished, &m_window.viewRefresh(), &mainwindow::WindowViewRefresh::refreshVisibleViews,
            Qt::QueuedConnection);
    // Restored before viewRectChanged is connected below, so the restored rectangle is not stored
    // again.
    grid->restoreViewRect(mainwindow::savedGridViewRect(store()));
    m_window.neighbours().drilling->attachView(*grid);
    applyPlacement(grid, mainwindow::savedGridWindowGeometry(store()), mainwindow::savedGridWindowMaximized(store()));
    connect(grid, &mainwindow::GridView::viewRectChanged, this, &mainwindow::WindowViewFeeds::storeTilvaneViewRect);
    connect(grid, &mainwindow::GridView::cursorPositionChanged, this,
            [this](double east, double north) { publishGridCursor(east, north); });
    // A sample picked on the grid takes the same path as one picked on the plan map, through the
    // plan map host.
    connect(grid, &mainwindow::GridView::sampleActivated, this,
            [this](const QString& linePath, const QString& lineKey, double station, double rl, const QPointF& at) {
                m_window.planMapHost().activateSample(linePath, lineKey, station, rl, at);
            });
}

bool mainwindow::WindowViewFeeds::gridWindowBuilt() const
{
    return m_tilvaneWindow != nullptr;
}

void mainwindow::WindowViewFeeds::ensureProfileWindow()
{
    // A QPointer turns null when its window is destroyed, so a later call would build and wire a
    // new profile.
    if (m_profileWindow)
        return;
    mainwindow::ProfileView* profile = m_window.neighbours().windows->createProfile(&m_window);
    m_profileWindow = profile;
    profile->setObjectName(QStringLiteral("ProfileWindow"));
    profile->setLineSelectorVisible(false);
    // The profile lives inside a panel's layout, so the Window bit that would make it a top-level
    // window is cleared. Qt::Widget is 0 and adds no bit.
    profile->setWindowFlags((profile->windowFlags() & ~Qt::Window) | Qt::Widget);
    connect(profile, &mainwindow::ProfileView::tauSettingsEdited, &m_window.commandModules().viewSettingsCommands(),
            &mainwindow::ViewSettingsCommands::tauSettingsEdited);
    // Placed before geometryChanged is connected, so the saved geometry is not saved again while
    // it is being restored.
    applyPlacement(profile, mainwindow::savedProfileWindowGeometry(store()),
                   mainwindow::savedProfileWindowMaximized(store()));
    registerProfileCursorView();
    if (auto* own = qobject_cast<mainwindow::ProfileWindowView*>(profile)) {
        // A station picked on the profile reaches the other views and the station readouts; a
        // cursor controller that shares the cursor over the profile publishes it instead.
        connect(own->profileWindow(), &ProfileWindow::cursorPositionChanged, this,
                [this](double station, double east, double north, double rl) {
                    // Asked at each cursor move and not once at connection, so a profile view
                    // registered later also stops this path, and the cursor is not published
                    // twice.
                    if (m_window.neighbours().cursor->hasViewOfKind(int(CursorSource::Profile)))
                        return;
                    // The two empty strings are the line's, filled in by the next call from the
                    // line the profile shows.
                    CursorPayload payload{int(CursorSource::Profile), QString(), QString(), station, rl, east, north};
                    m_window.fillPayloadLinePath(payload, profileLinePath());
                    // Set only for the length of publishCursor: a view that reads
                    // cursorEchoSource() during the call sees the profile as the source, and
                    // afterwards 0. A handler that runs later from the event loop would miss it.
                    m_cursorEchoSource = payload.kind;
                    m_window.neighbours().cursor->publishCursor(m_window, payload);
                    m_cursorEchoSource = 0;
                });
    }
    connect(profile, &mainwindow::ProfileView::statusMessageRequested, this, [this](const QString& text, int timeout) {
        if (QStatusBar* bar = m_window.statusBar())
            bar->showMessage(text, timeout);
    });
    connect(profile, &mainwindow::ProfileView::geometryChanged, this, [this](const QRect& rect, bool maximized) {
        saveProfileWindowGeometry(rect, maximized);
        m_window.shellPanels().schedulePanelAlignment();
    });
    connect(profile, &mainwindow::ProfileView::plotAreaGeometryChanged, &m_window.shellPanels(), &mainwindow::WindowShellPanels::schedulePanelAlignment);
    connect(profile, &mainwindow::ProfileView::stationRangeChanged, &m_window.commandModules().stationRanges(),
            &mainwindow::StationRangeCommands::profileRangeChanged);
    connect(profile, &mainwindow::ProfileView::windowClosed, this, &mainwindow::WindowViewFeeds::saveProfileWindowGeometry);
    // Without a profile panel that has a layout, the profile is still built and wired, but not
    // placed or shown here.
    if (m_window.shellPanels().fixedShell().profilePanel && m_window.shellPanels().fixedShell().profilePanel->layout()) {
        m_window.shellPanels().fixedShell().profilePanel->layout()->addWidget(profile);
        profile->show();
    }
    // Kept in a variable because it is applied twice, here and again after the panels have moved.
    // With no stored value the decay plot is available.
    const bool decayAvailable =
        store().io().value(settings::Scope::Project, QStringLiteral("profile/rightPanelVisible"), true).toBool();
    profile->setDecayPlotAvailable(decayAvailable);
    if (auto* own = qobject_cast<mainwindow::ProfileWindowView*>(profile)) {
        // Table shows the station values in the side panel: the panel comes and goes with it,
        // and slides out when it comes.
        if (auto* table = own->profileWindow()->findChild<QCheckBox*>(QStringLiteral("ProfileShowTableCheck")))
            connect(table, &QCheckBox::toggled, this, [this](bool checked) {
                // Runs for both checked and unchecked, and before the loop, so the sections are up
                // to date when the dock slides out. The loop acts only when checked, and only on a
                // dock that has an auto-hide container.
                m_window.shellPanels().syncSidePanelSections();
                for (const mainwindow::WindowWorkspace::ToolDock& tool : m_window.workspace().toolDockRecords())
                    if (checked && tool.panel == m_window.shellPanels().fixedShell().profileProperties && tool.dock->autoHideContainer())
                        tool.dock->autoHideContainer()->collapseView(false);
            });
    }
    moveIntoEmptySection(m_window.shellPanels().fixedShell().profileTools, profile->takeLeftPanel(), profile);
    moveIntoEmptySection(m_window.shellPanels().fixedShell().profileProperties, profile->takeDecayPlotPanel(), profile);
    // The move shows the panel; the view decides again whether it is wanted.
    profile->setDecayPlotAvailable(decayAvailable);
    m_window.shellPanels().syncSidePanelSections();
    // The profile is the connection's context object, so the connection ends with it. The true
    // marks a dataset change, while the first feed below is a full one.
    connect(m_window.dataModel(), &core::DataModel::projectDatasetChanged, profile, [this] { feedProfileWindow(true); });
    feedProfileWindow();
    m_window.viewRefresh().updateProfileCdiColourMapping();
    profile->updateStationReadout();
    m_window.shellPanels().schedulePanelAlignment();
}

void mainwindow::WindowViewFeeds::ensureLinePlotWindow()
{
    // The guard covers only the building; the side panel sections at the end are synchronised on
    // every call, also when the plot already exists.
    if (!m_linePlotWindow) {
        mainwindow::LinePlotView* plot = m_window.neighbours().windows->createLinePlot(&m_window);
        m_linePlotWindow = plot;
        plot->setObjectName(QStringLiteral("LinePlotWindow"));
        // As with the profile, clearing the Window bit lets the plot sit inside its panel's
        // layout.
        plot->setWindowFlags((plot->windowFlags() & ~Qt::Window) | Qt::Widget);
        connect(plot, &mainwindow::LinePlotView::plotAreaGeometryChanged, &m_window.shellPanels(), &mainwindow::WindowShellPanels::schedulePanelAlignment);
        connect(plot, &mainwindow::LinePlotView::stationRangeChanged, &m_window.commandModules().stationRanges(),
                &mainwindow::StationRangeCommands::linePlotRangeChanged);
        if (m_window.shellPanels().fixedShell().linePlotPanel && m_window.shellPanels().fixedShell().linePlotPanel->layout()) {
            m_window.shellPanels().fixedShell().linePlotPanel->layout()->addWidget(plot);
            plot->show();
        }
        moveIntoEmptySection(m_window.shellPanels().fixedShell().linePlotTools, plot->takeLeftPanel(), plot);
        installLinePlotCurveProvider();
        registerLinePlotCursorView();
        connect(m_window.dataModel(), &core::DataModel::projectDatasetChanged, plot, [this] { m_window.viewRefresh().scheduleLinePlotRefresh(); });
        m_window.viewRefresh().scheduleLinePlotRefresh();
        // The plot opens on the stations of the first section that has data; with no such section
        // it keeps its own range.
        if (const auto slot = m_window.neighbours().sections->firstPopulatedSlot()) {
            // Normalising puts the smaller station first: a rectangle with left 1200 and width
            // -400 gives the range 800 to 1200. One with no width or no height is not valid and is
            // skipped, as is one whose ends are infinite or not a number.
            const QRectF rect = slot->viewRect.normalized();
            if (rect.isValid() && std::isfinite(rect.left()) && std::isfinite(rect.right()))
                plot->setStationRange(rect.left(), rect.right());
        }
    }
    m_window.shellPanels().syncSidePanelSections();
}

mainwindow::PlanMapViewSettings mainwindow::WindowViewFeeds::buildPlanMapSettings() const
{
    // The namespace qualifier is needed: the plain name would find this member and not the free
    // function. The same holds for the other members here that share a name with a free function.
    return mainwindow::buildPlanMapSettings(store().planMapGroup(), store());
}

void mainwindow::WindowViewFeeds::storePlanMapViewRect(const QRectF& rect)
{
    mainwindow::storePlanMapViewRect(store(), rect);
}

void mainwindow::WindowViewFeeds::storeTilvaneViewRect(const QRectF& rect)
{
    mainwindow::storeGridViewRect(store(), rect);
}

// Fills in only the kind and the position; line, station and level keep the payload's defaults.
// Unlike the profile's path, it leaves the echo source untouched.
void mainwindow::WindowViewFeeds::publishGridCursor(double east, double north)
{
    CursorPayload payload;
    payload.kind = int(CursorSource::GridWindow);
    payload.east = east;
    payload.north = north;
    m_window.neighbours().cursor->publishCursor(m_window, payload);
}


// Called both on geometry changes and when the profile closes, so the last placement before
// closing is the one stored.
void mainwindow::WindowViewFeeds::saveProfileWindowGeometry(const QRect& rect, bool maximized)
{
    mainwindow::saveProfileWindowGeometry(store(), rect, maximized);
}

// Builds no view; each is made by its ensure method, and until then its accessor returns null.
mainwindow::WindowViewFeeds::WindowViewFeeds(MainWindow& window) : m_window(window)
{
}

mainwindow::WindowViewFeeds::~WindowViewFeeds() = default;
