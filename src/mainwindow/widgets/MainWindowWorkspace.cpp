// The docking workspace around the fixed shell, the first show and the layout commands.
#include "mainwindow/widgets/MainWindow.h"

#include "core/PerfLog.h"
#include "mainwindow/WindowGeometry.h"
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/WheelInputGuard.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"
#include "ui/dock/FloatingDockWindow.h"

#include <QAction>
#include <QDebug>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

constexpr int kWorkspaceStateVersion = 2;
constexpr int kToolDockWidth = 360;

using mainwindow::windowhelpers::io;

QByteArray projectBytes(const QString& key)
{
    return io().value(settings::Scope::Project, key, QByteArray()).toByteArray();
}

using mainwindow::windowhelpers::setProjectValue;

// Sets a flag for a scope and puts the previous value back on every way out.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

void MainWindow::showTransientStatus(const QString& text, int timeout)
{
    if (QStatusBar* bar = statusBar())
        bar->showMessage(text, timeout);
}

QList<ui::DockPanel*> MainWindow::workspaceToolDocks() const
{
    QList<ui::DockPanel*> docks;
    for (const WorkspaceToolDock& tool : m_workspaceToolDocks)
        docks.append(tool.dock);
    return docks;
}

void MainWindow::setupAdsWorkspace()
{
    QWidget* former = takeCentralWidget();
    m_workspaceDockManager = new ui::DockWorkspace(this, QStringLiteral("WorkspaceDockManager"));
    connect(m_workspaceDockManager, &ui::DockWorkspace::dockAreaCreated, this, &MainWindow::installAdsDockMenu);

    m_workspaceDock = new ui::DockPanel(tr("Workspace"));
    m_workspaceDock->setObjectName(QStringLiteral("QirWorkspaceDock"));
    m_workspaceDock->setClosable(false);
    m_workspaceDock->setWidget(former);
    former->installEventFilter(this);
    m_workspaceDockManager->setCentralPanel(m_workspaceDock);

    createWorkspaceToolDocks();
    {
        PerfScope scope(QStringLiteral("ui.startup.createMap"), QString());
        ensurePlanMapWindow();
    }
    {
        PerfScope scope(QStringLiteral("ui.startup.createGrid"), QString());
        ensureTilvaneWindow();
    }
    settings::AppSettings& store = settings::AppSettings::instance();
    m_mapDock = createFloatingViewDock(tr("Map"), QStringLiteral("WorkspaceMapDock"), m_planMapWindow,
                                       mainwindow::savedPlanMapWindowGeometry(store),
                                       mainwindow::savedPlanMapWindowMaximized(store));
    ui::setThemedIconPath(m_mapDock, QStringLiteral(":/app/icons/map-coloured.svg"));
    m_gridDock = createFloatingViewDock(tr("Grid"), QStringLiteral("WorkspaceGridDock"), m_tilvaneWindow,
                                        mainwindow::savedGridWindowGeometry(store),
                                        mainwindow::savedGridWindowMaximized(store));
    ui::setThemedIconPath(m_gridDock, QStringLiteral(":/app/icons/grid-3x3-coloured.svg"));
    m_mapDock->toggleView(false);
    m_gridDock->toggleView(false);

    setCentralWidget(m_workspaceDockManager);
    m_defaultWorkspaceState = m_workspaceDockManager->saveState(kWorkspaceStateVersion);
    syncSidePanelSections();

    connect(m_mapDock, &ui::DockPanel::viewToggled, this, [this](bool shown) {
        if (shown) {
            m_neighbours.sections->refreshViewedRangeOverlays();
            scheduleDeferredRefresh(0);
        } else if (m_planMapWindow) {
            m_planMapWindow->setBusyMessage(false, QString());
        }
    });
    connect(m_gridDock, &ui::DockPanel::viewToggled, this, [this](bool shown) {
        if (shown)
            refreshGridWindowLines();
    });
    connect(m_workspaceDockManager, &ui::DockWorkspace::stateRestored, this, &MainWindow::schedulePanelAlignment);
    // A dock shown or hidden changes which sections are on screen.
    for (ui::DockPanel* dock : findChildren<ui::DockPanel*>())
        connect(dock, &ui::DockPanel::viewToggled, this, &MainWindow::dockPanelVisibilityChanged);

    QAction* mapToggle = m_mapDock->toggleViewAction();
    mapToggle->setText(tr("&Map"));
    mapToggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    mapToggle->setShortcutContext(Qt::ApplicationShortcut);
    QAction* gridToggle = m_gridDock->toggleViewAction();
    gridToggle->setText(tr("&Grid"));
    gridToggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    gridToggle->setShortcutContext(Qt::ApplicationShortcut);
    gridToggle->setEnabled(gridWindowBuilt());

    QMenu* view = nullptr;
    for (QAction* action : menuBar()->actions()) {
        if (action->menu() && action->text() == tr("&View"))
            view = action->menu();
    }
    if (view) {
        auto* viewer = new QAction(tr("Open 3D Section Viewer"), this);
        viewer->setObjectName(QStringLiteral("actionOpenSectionViewer3D"));
        viewer->setToolTip(tr("Open a browser-based 3D view of the project's CDI sections at their survey positions."));
        connect(viewer, &QAction::triggered, this, &MainWindow::openSectionViewer3D);
        QAction* anchor = findAction(view, tr("Fit All &Sections"));
        if (!anchor)
            anchor = findAction(view, tr("Show &LHS panel"));
        if (anchor) {
            view->insertActions(anchor, {mapToggle, gridToggle, viewer});
            view->insertSeparator(anchor);
        } else {
            view->addActions({mapToggle, gridToggle, viewer});
        }
        view->addSeparator();
        connect(view->addAction(tr("Save Layout")), &QAction::triggered, this, &MainWindow::saveWorkspaceLayout);
        connect(view->addAction(tr("Restore Saved Layout")), &QAction::triggered, this,
                &MainWindow::restoreSavedWorkspaceLayout);
        connect(view->addAction(tr("Reset Layout")), &QAction::triggered, this, &MainWindow::resetWorkspaceLayout);
        connect(view->addAction(tr("Auto-hide All Tools")), &QAction::triggered, this,
                [this] { setAllToolsAutoHide(true); });
        connect(view->addAction(tr("Pin All Tools")), &QAction::triggered, this, [this] { setAllToolsAutoHide(false); });
    }
    if (m_showLeftPanelAction)
        m_showLeftPanelAction->setText(tr("Show &LHS sidebar"));
    if (m_showRightPanelAction)
        m_showRightPanelAction->setText(tr("Show &RHS sidebar"));
    // The central area existed before the manager, so it gets its menu now.
    installAdsDockMenu(m_workspaceDockManager->centralArea());
}

void MainWindow::createWorkspaceToolDocks()
{
    addWorkspaceToolDock(m_profileToolsSection, tr("Profile tools"), QStringLiteral("WorkspaceProfileTools"),
                         QStringLiteral(":/app/icons/chart-profile.svg"), false);
    addWorkspaceToolDock(m_linePlotToolsSection, tr("Line plot tools"), QStringLiteral("WorkspaceLinePlotTools"),
                         QStringLiteral(":/app/icons/chart-spline.svg"), false);
    addWorkspaceToolDock(m_sectionToolsSection, tr("Section tools"), QStringLiteral("WorkspaceSectionTools"),
                         QStringLiteral(":/app/icons/waves-horizontal-coloured.svg"), false);
    addWorkspaceToolDock(m_lineContextToolsSection, tr("Line context tools"), QStringLiteral("WorkspaceLineContextTools"),
                         QStringLiteral(":/app/icons/north-arrow.svg"), false);
    addWorkspaceToolDock(m_profilePropertiesSection, tr("Profile properties"), QStringLiteral("WorkspaceProfileProperties"),
                         QStringLiteral(":/app/icons/chart-profile.svg"), true);
    addWorkspaceToolDock(m_sectionPropertiesSection, tr("Section properties"), QStringLiteral("WorkspaceSectionProperties"),
                         QStringLiteral(":/app/icons/waves-horizontal-coloured.svg"), true);
    if (m_leftControls)
        m_leftControls->hide();
    if (m_rightControls)
        m_rightControls->hide();
}

void MainWindow::addWorkspaceToolDock(QWidget* panel, const QString& title, const QString& objectName,
                                      const QString& iconPath, bool right)
{
    if (!panel)
        return;
    if (QWidget* parent = panel->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(panel);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(325);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(panel);
    layout->addStretch(1);
    scroll->setWidget(content);
    // On the left even a focused spin or combo box leaves the wheel to the scroll area.
    content->setProperty("tessaron.wheelGuardDisableFocusedWheel", !right);
    installWheelInputGuard(content);

    auto* dock = new ui::DockPanel(title);
    dock->setObjectName(objectName);
    ui::setThemedIconPath(dock, iconPath);
    dock->setClosable(false);
    dock->setWidget(scroll);
    const ui::DockSide side = right ? ui::RightSide : ui::LeftSide;
    dock->setPreferredSide(side);
    if (ui::AutoHideContainer* container = m_workspaceDockManager->addAutoHidePanel(dock, side))
        container->setSize(kToolDockWidth);
    m_workspaceToolDocks.append({dock, panel, right});
}

ui::DockPanel* MainWindow::createFloatingViewDock(const QString& title, const QString& objectName, QWidget* view,
                                                 const std::optional<QRect>& geometry, bool maximized)
{
    auto* dock = new ui::DockPanel(title);
    dock->setObjectName(objectName);
    view->setWindowState(Qt::WindowNoState);
    view->setWindowFlags(Qt::Widget);
    view->installEventFilter(this);
    dock->setWidget(view);
    ui::FloatingDockWindow* window = m_workspaceDockManager->addPanelFloating(dock);
    if (window) {
        if (geometry) {
            window->setGeometry(*geometry);
        } else {
            window->resize(1000, 700);
            window->move(pos() + QPoint(80, 80));
        }
        if (maximized)
            window->setWindowState(Qt::WindowMaximized);
    }
    return dock;
}

void MainWindow::installAdsDockMenu(ui::DockArea* area)
{
    if (!area || !area->menuButton())
        return;
    auto* menu = new QMenu(area->menuButton());
    menu->setObjectName(QStringLiteral("WorkspaceDockMenu"));
    area->setMenu(menu);
    area->menuButton()->setToolTip(tr("Views and sidebars"));
    QPointer<ui::DockArea> guarded(area);
    connect(menu, &QMenu::aboutToShow, this, [this, menu, guarded] {
        menu->clear();
        if (!guarded)
            return;
        QMenu* views = menu->addMenu(tr("Views"));
        if (m_mapDock)
            views->addAction(m_mapDock->toggleViewAction());
        if (m_gridDock)
            views->addAction(m_gridDock->toggleViewAction());
        if (m_lineContextAction)
            views->addAction(m_lineContextAction);
        menu->addSeparator();
        const QList<ui::DockPanel*> open = guarded->openedPanels();
        ui::DockPanel* current = guarded->currentPanel();
        if (open.size() > 1) {
            for (ui::DockPanel* dock : open) {
                QAction* action = menu->addAction(dock->windowTitle());
                action->setCheckable(true);
                action->setChecked(dock == current);
                QPointer<ui::DockPanel> target(dock);
                connect(action, &QAction::triggered, this, [guarded, target] {
                    if (guarded && target)
                        guarded->setCurrentPanel(target);
                });
            }
            menu->addSeparator();
        }
        auto leftPanelToggle = [this, menu](mainwindow::ToolPanelView* view) {
            QAction* action = menu->addAction(tr("Show LHS panel"));
            action->setCheckable(true);
            action->setChecked(view->isLeftPanelVisible());
            QPointer<mainwindow::ToolPanelView> target(view);
            connect(action, &QAction::toggled, this, [target](bool checked) {
                if (target)
                    target->setLeftPanelVisible(checked);
            });
        };
        if (current == m_workspaceDock) {
            if (m_showLeftPanelAction)
                menu->addAction(m_showLeftPanelAction);
            if (m_showRightPanelAction)
                menu->addAction(m_showRightPanelAction);
        } else if (current == m_mapDock && m_planMapWindow) {
            leftPanelToggle(m_planMapWindow);
        } else if (current == m_gridDock && m_tilvaneWindow) {
            leftPanelToggle(m_tilvaneWindow);
        }
    });
}

void MainWindow::persistWorkspaceState()
{
    if (!m_workspaceDockManager || !m_workspaceStateRestored || m_restoringWorkspace)
        return;
    setProjectValue(QStringLiteral("workspace/autoHideAdsState"), m_workspaceDockManager->saveState(kWorkspaceStateVersion));
    if (m_planMapWindow) {
        setProjectValue(QStringLiteral("workspace/autoHideMapTools"), m_planMapWindow->saveToolState());
        setProjectValue(QStringLiteral("planMap/leftPanelVisible"), m_planMapWindow->isLeftPanelVisible());
    }
    if (m_tilvaneWindow)
        m_tilvaneWindow->saveAutoHideState();
}

bool MainWindow::restoreAdsState(const QByteArray& state)
{
    bool applied = false;
    {
        FlagScope guard(m_restoringWorkspace);
        applied = m_workspaceDockManager->restoreState(state, kWorkspaceStateVersion);
        if (applied)
            m_workspaceDock->toggleView(true);
        // A stored layout may show the grid dock; without a grid window it would stay empty.
        if (applied && !gridWindowBuilt())
            m_gridDock->toggleView(false);
    }
    if (!applied) {
        qWarning() << "Could not restore ADS workspace layout";
        showTransientStatus(tr("Could not restore dock layout"), 5000);
        return false;
    }
    syncSidePanelSections();
    for (const WorkspaceToolDock& tool : m_workspaceToolDocks) {
        if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
            container->collapseView(true);
    }
    return true;
}

void MainWindow::restorePlanMapTools(const QByteArray& state, const QString& failureText)
{
    if (!m_planMapWindow || state.isEmpty())
        return;
    const bool leftOpen = m_planMapWindow->isLeftPanelVisible();
    if (!m_planMapWindow->restoreToolState(state)) {
        showTransientStatus(failureText, 5000);
        m_planMapWindow->restoreDefaultToolState();
    }
    m_planMapWindow->setLeftPanelVisible(leftOpen);
}

void MainWindow::restoreWorkspaceState()
{
    if (m_workspaceStateRestored || !m_workspaceDockManager)
        return;
    m_workspaceStateRestored = true;
    const QByteArray state = projectBytes(QStringLiteral("workspace/autoHideAdsState"));
    if (!state.isEmpty() && !restoreAdsState(state))
        resetWorkspaceLayout();
    restorePlanMapTools(projectBytes(QStringLiteral("workspace/autoHideMapTools")), tr("Could not restore Map tool layout"));
    QTimer::singleShot(0, this, &MainWindow::refreshVisibleViews);
}

void MainWindow::restoreDockLayoutState()
{
    restoreFixedShellState();
    restoreWorkspaceState();
}

void MainWindow::saveWorkspaceLayout()
{
    if (!m_workspaceDockManager)
        return;
    setProjectValue(QStringLiteral("workspace/autoHideAdsSavedState"),
                    m_workspaceDockManager->saveState(kWorkspaceStateVersion));
    setProjectValue(QStringLiteral("workspace/autoHideSavedMapTools"),
                    m_planMapWindow ? m_planMapWindow->saveToolState() : QByteArray());
    setProjectValue(QStringLiteral("workspace/autoHideSavedGridTools"),
                    m_tilvaneWindow ? m_tilvaneWindow->saveToolState() : QByteArray());
    persistWorkspaceState();
    settings::AppSettings::instance().save();
    showTransientStatus(tr("Layout saved"), 3000);
}

void MainWindow::restoreSavedWorkspaceLayout()
{
    if (!m_workspaceDockManager)
        return;
    const QByteArray state = projectBytes(QStringLiteral("workspace/autoHideAdsSavedState"));
    if (state.isEmpty()) {
        showTransientStatus(tr("No saved layout"), 3000);
        return;
    }
    if (!restoreAdsState(state))
        return;
    auto restoreTools = [](mainwindow::ToolPanelView* view, const QByteArray& tools) {
        return !view || tools.isEmpty() || view->restoreToolState(tools);
    };
    const bool mapOk = restoreTools(m_planMapWindow, projectBytes(QStringLiteral("workspace/autoHideSavedMapTools")));
    const bool gridOk = restoreTools(m_tilvaneWindow, projectBytes(QStringLiteral("workspace/autoHideSavedGridTools")));
    for (mainwindow::ToolPanelView* view : {static_cast<mainwindow::ToolPanelView*>(m_planMapWindow),
                                            static_cast<mainwindow::ToolPanelView*>(m_tilvaneWindow)}) {
        if (view)
            view->setLeftPanelVisible(view->isLeftPanelVisible());
    }
    persistWorkspaceState();
    showTransientStatus(mapOk && gridOk ? tr("Layout restored") : tr("Could not restore Map or Grid tool layout"), 5000);
}

void MainWindow::resetWorkspaceLayout()
{
    if (!m_workspaceDockManager || !restoreAdsState(m_defaultWorkspaceState))
        return;
    for (mainwindow::ToolPanelView* view : {static_cast<mainwindow::ToolPanelView*>(m_planMapWindow),
                                            static_cast<mainwindow::ToolPanelView*>(m_tilvaneWindow)}) {
        if (!view)
            continue;
        view->restoreDefaultToolState();
        view->setLeftPanelVisible(true);
    }
    setSectionLeftPanelCollapsed(false);
    setSectionRightPanelCollapsed(false);
    syncSidePanelSections();
    persistWorkspaceState();
    showTransientStatus(tr("Default dock layout restored"), 3000);
}

void MainWindow::setAllToolsAutoHide(bool enable)
{
    {
        FlagScope guard(m_restoringWorkspace);
        for (const WorkspaceToolDock& tool : m_workspaceToolDocks) {
            tool.dock->setAutoHide(enable, tool.right ? ui::RightSide : ui::LeftSide, -1);
            if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
                container->collapseView(true);
        }
        if (m_planMapWindow)
            m_planMapWindow->setToolsAutoHide(enable);
        if (m_tilvaneWindow)
            m_tilvaneWindow->setToolsAutoHide(enable);
    }
    syncSidePanelSections();
    persistWorkspaceState();
}

void MainWindow::showEvent(QShowEvent* event)
{
    logStartupLayoutStage(QStringLiteral("showEvent.begin"));
    if (!m_firstShowDone) {
        m_firstShowDone = true;
        {
            PerfScope scope(QStringLiteral("ui.startup.restoreWindowPlacement"), QString());
            const settings::ProjectSettings project = settings::AppSettings::instance().projectGroup();
            const QRect rect(project.windowX, project.windowY, project.windowWidth, project.windowHeight);
            const bool usable = isPlacementOnScreen(rect);
            const bool maximize = project.windowMaximized || !usable;
            if (usable)
                setGeometry(rect);
            setWindowState(maximize ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));

        }
        PerfScope scope(QStringLiteral("ui.startup.restoreDockLayout"), QString());
        restoreDockLayoutState();
    }
    QMainWindow::showEvent(event);
    if (m_alignmentOverlay) {
        m_alignmentOverlay->setGeometry(rect());
        m_alignmentOverlay->raise();
    }
    logStartupLayoutStage(QStringLiteral("showEvent.afterBase"));
    if (!property("dockLayoutPostShowRestoreDone").toBool()) {
        setProperty("dockLayoutPostShowRestoreDone", true);
        QTimer::singleShot(0, this, [this] {
            restoreDockLayoutState();
            logStartupLayoutStage(QStringLiteral("showEvent.postShowRestore"));
        });
    }
    if (!m_startupSamplesArmed && m_startupLayoutLogging) {
        m_startupSamplesArmed = true;
        for (const int delay : {0, 40, 120, 260, 520, 1000, 2000, 4000}) {
            QTimer::singleShot(delay, this, [this, delay] {
                if (!m_startupLayoutLogging)
                    return;
                logStartupLayoutStage(QStringLiteral("showEvent.sample+%1ms").arg(delay));
                if (delay == 4000)
                    m_startupLayoutLogging = false;
            });
        }
    }
    m_taskbar.ensure();
    if ((m_startMode == 1 || m_startMode == 2) && !m_startModeActionDone) {
        m_startModeActionDone = true;
        QTimer::singleShot(0, this, &MainWindow::runStartModeAction);
    }
}
