// The docking workspace around the fixed shell, its layout commands and the layout kept with the
// project.
#include "mainwindow/widgets/WindowWorkspace.h"

#include "core/PerfLog.h"
#include "mainwindow/WindowGeometry.h"
#include "mainwindow/widgets/FixedShell.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/ViewDockWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"

#include <QAction>
#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

QString workspaceText(const char* text)
{
    // The context is fixed to MainWindow, so these strings are looked up among that class's
    // translations although the code sits elsewhere.
    return QCoreApplication::translate("MainWindow", text);
}

// The same number goes to saveState and restoreState of the dock workspace, so a change here also
// concerns the layouts already stored in projects.
constexpr int kWorkspaceStateVersion = 2;
constexpr int kToolDockWidth = 360;
// Map and Grid were floating panels of the workspace before they became view docks of the
// window; stored layouts still name them.
const QStringList kRetiredPanels = {QStringLiteral("WorkspaceMapDock"), QStringLiteral("WorkspaceGridDock")};
// Leads the stored view dock bytes. restoreViewDockState refuses bytes that start with another
// value.
constexpr quint32 kViewDockStateMagic = 0x56445354;
// Version 2 adds each floating window's placement.
constexpr qint32 kViewDockStateVersion = 2;
// Limits the record count read from stored bytes before it drives a loop: 8 passes and 9 is
// refused. setup makes two view docks.
constexpr quint32 kMaxViewDocks = 8;

using mainwindow::windowhelpers::io;

QByteArray projectBytes(const QString& key)
{
    return io().value(settings::Scope::Project, key, QByteArray()).toByteArray();
}

using mainwindow::windowhelpers::setProjectValue;

// Compares the whole text, mnemonic ampersand included, so callers pass the translated string
// exactly as the menu shows it. Submenus are not searched, and null means no match.
QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

namespace mainwindow {

void WindowWorkspace::showTransientStatus(const QString& text, int timeout)
{
    if (QStatusBar* bar = m_window.statusBar())
        bar->showMessage(text, timeout);
}

QList<ui::DockPanel*> WindowWorkspace::workspaceToolDocks() const
{
    QList<ui::DockPanel*> docks;
    for (const ToolDock& tool : m_toolDocks)
        docks.append(tool.dock);
    return docks;
}

void WindowWorkspace::setup(const FixedShell& shell, const Actions& actions)
{
    m_actions = actions;
    // takeCentralWidget releases the old central widget without deleting it. Were it still in
    // place when the manager becomes the central widget below, Qt would delete it together with
    // what it contains.
    QWidget* former = m_window.takeCentralWidget();
    m_manager = new ui::DockWorkspace(&m_window, QStringLiteral("WorkspaceDockManager"));
    m_manager->setRetiredPanelNames(kRetiredPanels);
    QObject::connect(m_manager, &ui::DockWorkspace::dockAreaCreated, &m_window,
                     [this](ui::DockArea* area) { installAdsDockMenu(area); });

    m_workspaceDock = new ui::DockPanel(workspaceText("Workspace"));
    m_workspaceDock->setObjectName(QStringLiteral("QirWorkspaceDock"));
    m_workspaceDock->setClosable(false);
    m_workspaceDock->setWidget(former);
    former->installEventFilter(&m_window);
    m_manager->setCentralPanel(m_workspaceDock);

    const struct {
        QWidget* panel;
        const char* title;
        const char* objectName;
        const char* icon;
        bool right;
    } tools[] = {
        {shell.profileTools, "Profile tools", "WorkspaceProfileTools", ":/app/icons/chart-profile.svg", false},
        {shell.linePlotTools, "Line plot tools", "WorkspaceLinePlotTools", ":/app/icons/chart-spline.svg", false},
        {shell.sectionTools, "Section tools", "WorkspaceSectionTools", ":/app/icons/waves-horizontal-coloured.svg", false},
        {shell.lineContextTools, "Line context tools", "WorkspaceLineContextTools", ":/app/icons/north-arrow.svg", false},
        {shell.profileProperties, "Profile properties", "WorkspaceProfileProperties", ":/app/icons/chart-profile.svg", true},
        {shell.sectionProperties, "Section properties", "WorkspaceSectionProperties",
         ":/app/icons/waves-horizontal-coloured.svg", true},
    };
    for (const auto& tool : tools)
        addToolDock(tool.panel, workspaceText(tool.title), QString::fromLatin1(tool.objectName), QString::fromLatin1(tool.icon),
                    tool.right);
    if (shell.leftControls)
        shell.leftControls->hide();
    if (shell.rightControls)
        shell.rightControls->hide();
    {
        PerfScope scope(QStringLiteral("ui.startup.createMap"), QString());
        // createViewDock uses the view it is given without a null test, so the map and grid
        // windows are both made before their docks.
        m_window.viewFeeds().ensurePlanMapWindow();
    }
    {
        PerfScope scope(QStringLiteral("ui.startup.createGrid"), QString());
        m_window.viewFeeds().ensureTilvaneWindow();
    }
    m_window.setCentralWidget(m_manager);
    // Taken once the tool docks are in place and before a stored layout is applied, because this
    // is what resetWorkspaceLayout returns to. The Map and Grid docks are not part of it; their
    // start places are kept in m_viewDocks.
    m_defaultState = m_manager->saveState(kWorkspaceStateVersion);

    settings::AppSettings& store = settings::AppSettings::instance();
    m_mapDock = createViewDock(workspaceText("Map"), QStringLiteral("WorkspaceMapDock"), m_window.viewFeeds().planMapWindow(),
                               savedPlanMapWindowGeometry(store), savedPlanMapWindowMaximized(store),
                               &savePlanMapWindowGeometry);
    ui::setThemedIconPath(m_mapDock, QStringLiteral(":/app/icons/map-coloured.svg"));
    m_gridDock = createViewDock(workspaceText("Grid"), QStringLiteral("WorkspaceGridDock"), m_window.viewFeeds().tilvaneWindow(),
                                savedGridWindowGeometry(store), savedGridWindowMaximized(store), &saveGridWindowGeometry);
    ui::setThemedIconPath(m_gridDock, QStringLiteral(":/app/icons/grid-3x3-coloured.svg"));
    m_window.shellPanels().syncSidePanelSections();

    // With m_viewDockHooks as the context the connection ends with that object, so a dock hidden
    // later during shutdown cannot reach the captured this. Showing the map renews its viewed
    // ranges and schedules a refresh with no delay; hiding it takes down the busy message.
    QObject::connect(m_mapDock, &QDockWidget::visibilityChanged, &m_viewDockHooks, [this](bool shown) {
        if (shown) {
            m_window.neighbours().sections->refreshViewedRangeOverlays();
            m_window.viewRefresh().scheduleDeferredRefresh(0);
        } else if (m_window.viewFeeds().planMapWindow()) {
            m_window.viewFeeds().planMapWindow()->setBusyMessage(false, QString());
        }
    });
    QObject::connect(m_gridDock, &QDockWidget::visibilityChanged, &m_viewDockHooks, [this](bool shown) {
        if (shown)
            m_window.viewRefresh().refreshGridWindowLines();
    });
    QObject::connect(m_manager, &ui::DockWorkspace::stateRestored, &m_window.shellPanels(), &mainwindow::WindowShellPanels::schedulePanelAlignment);
    // A dock shown or hidden changes which sections are on screen.
    for (ui::DockPanel* dock : m_window.findChildren<ui::DockPanel*>())
        QObject::connect(dock, &ui::DockPanel::viewToggled, &m_window, &MainWindow::dockPanelVisibilityChanged);
    // The loop above reaches DockPanel objects only. Map and Grid are dock widgets of the main
    // window and report through Qt's own signal, which is passed on as the same window signal.
    for (ui::ViewDockWidget* dock : {m_mapDock, m_gridDock})
        QObject::connect(dock, &QDockWidget::visibilityChanged, &m_viewDockHooks,
                         [this] { emit m_window.dockPanelVisibilityChanged(); });

    // The dock's own toggle action is used in the View menu and again in the dock area menu, so
    // both places share one tick, text and shortcut.
    QAction* mapToggle = m_mapDock->toggleViewAction();
    mapToggle->setText(workspaceText("&Map"));
    mapToggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    // The application-wide context lets the key work whichever of the program's windows is active,
    // a floating one included.
    mapToggle->setShortcutContext(Qt::ApplicationShortcut);
    QAction* gridToggle = m_gridDock->toggleViewAction();
    gridToggle->setText(workspaceText("&Grid"));
    gridToggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    gridToggle->setShortcutContext(Qt::ApplicationShortcut);
    gridToggle->setEnabled(m_window.viewFeeds().gridWindowBuilt());

    QMenu* view = nullptr;
    // The menu is recognised by its translated title. If none matches, view stays null and the
    // entries below are left out.
    for (QAction* action : m_window.menuBar()->actions()) {
        if (action->menu() && action->text() == workspaceText("&View"))
            view = action->menu();
    }
    if (view) {
        auto* viewer = new QAction(workspaceText("Open 3D Section Viewer"), &m_window);
        viewer->setObjectName(QStringLiteral("actionOpenSectionViewer3D"));
        viewer->setToolTip(workspaceText("Open a browser-based 3D view of the project's CDI sections at their survey positions."));
        QObject::connect(viewer, &QAction::triggered, &m_window, [this] { m_window.viewer3D().openSectionViewer3D(); });
        // The new entries go in front of Fit All Sections, else in front of Show LHS panel, else
        // at the end. The search has to come before the setText calls further down, which give the
        // left sidebar action a text with another word in it.
        QAction* anchor = findAction(view, workspaceText("Fit All &Sections"));
        if (!anchor)
            anchor = findAction(view, workspaceText("Show &LHS panel"));
        if (anchor) {
            view->insertActions(anchor, {mapToggle, gridToggle, viewer});
            view->insertSeparator(anchor);
        } else {
            view->addActions({mapToggle, gridToggle, viewer});
        }
        view->addSeparator();
        const std::pair<QString, std::function<void()>> commands[] = {
            {workspaceText("Save Layout"), [this] { saveWorkspaceLayout(); }},
            {workspaceText("Restore Saved Layout"), [this] { restoreSavedWorkspaceLayout(); }},
            {workspaceText("Reset Layout"), [this] { resetWorkspaceLayout(); }},
            {workspaceText("Auto-hide All Tools"), [this] { setAllToolsAutoHide(true); }},
            {workspaceText("Pin All Tools"), [this] { setAllToolsAutoHide(false); }}};
        // The connection takes its own copy of run, which is needed because the commands array is
        // gone by the time the user picks an entry.
        for (const auto& [text, run] : commands)
            QObject::connect(view->addAction(text), &QAction::triggered, &m_window, run);
    }
    if (m_actions.showLeftSidebar)
        m_actions.showLeftSidebar->setText(workspaceText("Show &LHS sidebar"));
    if (m_actions.showRightSidebar)
        m_actions.showRightSidebar->setText(workspaceText("Show &RHS sidebar"));
    // The central area existed before the manager, so it gets its menu now.
    installAdsDockMenu(m_manager->centralArea());
}

// Moves an existing panel into a scroll area inside an auto-hide dock of its own. The panel itself
// is reused, so connections made to it stay valid. A null panel gets no dock, so m_toolDocks can
// hold fewer entries than the table in setup.
void WindowWorkspace::addToolDock(QWidget* panel, const QString& title, const QString& objectName,
                                  const QString& iconPath, bool right)
{
    if (!panel)
        return;
    // The old layout lets go of the panel before the new one takes it over; a parent without a
    // layout has nothing to release.
    if (QWidget* parent = panel->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(panel);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    // Without a horizontal bar, content that is too wide would be cut off, hence the minimum
    // width. At 325 pixels the two 8 pixel margins leave the panel 309, less the vertical scroll
    // bar when that shows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(325);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(panel);
    // The stretch takes up spare height, so a short panel stays at the top instead of being spread
    // over the dock.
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
    if (ui::AutoHideContainer* container = m_manager->addAutoHidePanel(dock, side))
        container->setSize(kToolDockWidth);
    m_toolDocks.append({dock, panel, right});
}

void WindowWorkspace::setMapShown(bool shown)
{
    if (m_mapDock)
        m_mapDock->setVisible(shown);
}

// A view dock of the main window, floating in a hidden window of its own at the stored placement;
// docking it puts it in the bottom area until the user chooses another place.
ui::ViewDockWidget* WindowWorkspace::createViewDock(const QString& title, const QString& objectName, ToolPanelView* view,
                                                   const std::optional<QRect>& geometry, bool maximized,
                                                   SavePlacement savePlacement)
{
    auto* dock = new ui::ViewDockWidget(title, &m_window);
    dock->setObjectName(objectName);
    // The view becomes a plain child widget without a maximised or minimised state of its own,
    // since the dock's host window carries that state from here on. Changing the flags also hides
    // the widget.
    view->setWindowState(Qt::WindowNoState);
    view->setWindowFlags(Qt::Widget);
    view->installEventFilter(&m_window);
    dock->setViewWidget(view);

    ui::ViewTitleActions actions;
    actions.leftPanel = new QAction(workspaceText("Show LHS panel"), dock);
    actions.leftPanel->setObjectName(objectName + QStringLiteral("LeftPanelAction"));
    actions.leftPanel->setIcon(QIcon(QStringLiteral(":/app/icons/panel-left.svg")));
    actions.leftPanel->setToolTip(actions.leftPanel->text());
    actions.leftPanel->setCheckable(true);
    actions.leftPanel->setChecked(view->isLeftPanelVisible());
    QPointer<ToolPanelView> target(view);
    // triggered is emitted when the user activates the action but not by setChecked. The
    // connection back from the view below can therefore update the tick without setting the panel
    // again.
    QObject::connect(actions.leftPanel, &QAction::triggered, view, [target](bool checked) {
        if (target)
            target->setLeftPanelVisible(checked);
    });
    QObject::connect(view, &ToolPanelView::leftPanelVisibilityChanged, actions.leftPanel, &QAction::setChecked);
    dock->setTitleActions(actions);

    // Without a stored rectangle the dock starts 80 pixels right of and below the main window's
    // position, at 1000 by 700: a window at (100, 50) gives (180, 130).
    const ViewDock placed{dock, geometry ? *geometry : QRect(m_window.pos() + QPoint(80, 80), QSize(1000, 700)), maximized};
    // Placed before floatingGeometryChanged is connected, so this first placement is not written
    // back to the settings as if the user had moved the window.
    placeViewDockAsAtStart(placed);
    m_viewDocks.append(placed);
    QObject::connect(dock, &ui::ViewDockWidget::floatingGeometryChanged, &m_viewDockHooks,
                     [savePlacement](const QRect& normalGeometry, bool isMaximized) {
                         savePlacement(settings::AppSettings::instance(), normalGeometry, isMaximized);
                     });
    return dock;
}

// Used for a new dock and again on a layout reset, so it cannot assume where the dock is: it may
// be floating, docked, maximised or visible when this starts.
void WindowWorkspace::placeViewDockAsAtStart(const ViewDock& view)
{
    ui::ViewDockWidget* dock = view.dock;
    dock->setVisible(false);
    if (dock->isFloating())
        dock->setViewFloating(false);
    // Gives the dock its bottom area while it is docked; floating it afterwards keeps that area as
    // the place it returns to.
    m_window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->setViewFloating(true);
    // The normal state comes first so that the rectangle is applied to an unmaximised window.
    // Maximising afterwards leaves that rectangle as the size to go back to.
    dock->setHostWindowState(Qt::WindowNoState);
    dock->setHostGeometry(view.startGeometry);
    if (view.startMaximized)
        dock->setHostWindowState(Qt::WindowMaximized);
    // Hidden once more at the end, whatever floating and the state changes did to the visibility.
    dock->setVisible(false);
}

void WindowWorkspace::installAdsDockMenu(ui::DockArea* area)
{
    if (!area || !area->menuButton())
        return;
    auto* menu = new QMenu(area->menuButton());
    menu->setObjectName(QStringLiteral("WorkspaceDockMenu"));
    area->setMenu(menu);
    area->menuButton()->setToolTip(workspaceText("Views and sidebars"));
    QPointer<ui::DockArea> guarded(area);
    // The menu is filled anew at each opening, because the area's open panels, its current panel
    // and the available actions can change in between. The shared toggle actions belong to their
    // docks, so clearing the menu only takes them out of it.
    QObject::connect(menu, &QMenu::aboutToShow, &m_window, [this, menu, guarded] {
        menu->clear();
        if (!guarded)
            return;
        QMenu* views = menu->addMenu(workspaceText("Views"));
        if (m_mapDock)
            views->addAction(m_mapDock->toggleViewAction());
        if (m_gridDock)
            views->addAction(m_gridDock->toggleViewAction());
        if (m_actions.lineContextMap)
            views->addAction(m_actions.lineContextMap);
        menu->addSeparator();
        const QList<ui::DockPanel*> open = guarded->openedPanels();
        ui::DockPanel* current = guarded->currentPanel();
        // With one open panel there is nothing to switch to, so the list appears from two panels
        // on.
        if (open.size() > 1) {
            for (ui::DockPanel* dock : open) {
                QAction* action = menu->addAction(dock->windowTitle());
                action->setCheckable(true);
                action->setChecked(dock == current);
                // The panel can be deleted while its entry still exists, so the entry holds a
                // guarded pointer and does nothing once the panel or the area is gone.
                QPointer<ui::DockPanel> target(dock);
                QObject::connect(action, &QAction::triggered, &m_window, [guarded, target] {
                    if (guarded && target)
                        guarded->setCurrentPanel(target);
                });
            }
            menu->addSeparator();
        }
        // The sidebar entries belong to the workspace panel, so they are offered only while it is
        // the area's current panel.
        if (current == m_workspaceDock) {
            if (m_actions.showLeftSidebar)
                menu->addAction(m_actions.showLeftSidebar);
            if (m_actions.showRightSidebar)
                menu->addAction(m_actions.showRightSidebar);
        }
    });
}

void WindowWorkspace::persistWorkspaceState()
{
    // Before restoreWorkspaceState has run, a write would replace the project's stored layout with
    // the start-up one. While m_restoring is set, panels are still being moved and a write would
    // store a half-finished layout.
    if (!m_manager || !m_stateRestored || m_restoring)
        return;
    setProjectValue(QStringLiteral("workspace/autoHideAdsState"), m_manager->saveState(kWorkspaceStateVersion));
    setProjectValue(QStringLiteral("workspace/viewDocksState"), saveViewDockState());
    if (m_window.viewFeeds().planMapWindow()) {
        setProjectValue(QStringLiteral("workspace/autoHideMapTools"), m_window.viewFeeds().planMapWindow()->saveToolState());
        setProjectValue(QStringLiteral("planMap/leftPanelVisible"), m_window.viewFeeds().planMapWindow()->isLeftPanelVisible());
    }
    if (m_window.viewFeeds().tilvaneWindow())
        m_window.viewFeeds().tilvaneWindow()->saveAutoHideState();
}

// Applies a dock workspace layout and returns whether it was accepted. On failure the user has
// already been told, and the caller decides what follows: the first restore falls back to the
// default layout, the menu commands stop.
bool WindowWorkspace::restoreAdsState(const QByteArray& state)
{
    bool applied = false;
    {
        // Holds back persistWorkspaceState while panels move. The earlier value returns at the end
        // of the block, so a nested use does not lift an outer guard.
        const QScopedValueRollback<bool> guard(m_restoring, true);
        applied = m_manager->restoreState(state, kWorkspaceStateVersion);
        // The workspace panel holds the former central widget and is not closable, so it is opened
        // again even if the stored layout had it closed.
        if (applied)
            m_workspaceDock->toggleView(true);
    }
    if (!applied) {
        qWarning() << "Could not restore ADS workspace layout";
        showTransientStatus(workspaceText("Could not restore dock layout"), 5000);
        return false;
    }
    m_window.shellPanels().syncSidePanelSections();
    for (const ToolDock& tool : m_toolDocks) {
        // Auto-hide tools come back collapsed whatever the layout stored; a tool without an
        // auto-hide container is left as it is.
        if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
            container->collapseView(true);
    }
    return true;
}

QByteArray WindowWorkspace::saveViewDockState() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Writer and reader name the same stream version, so the bytes do not depend on the Qt release
    // that the program runs with.
    out.setVersion(QDataStream::Qt_6_0);
    // The order written here is the format: magic, version, window state, count, then for each
    // dock its name, floating flag, tick, rectangle and maximised flag. restoreViewDockState reads
    // in the same order, so a new field needs a higher version and a branch there.
    out << kViewDockStateMagic << kViewDockStateVersion << m_window.saveState(kViewDockStateVersion);
    out << quint32(m_viewDocks.size());
    // The toggle's tick is the user's choice, also while a floating window is minimised.
    for (const ViewDock& view : m_viewDocks) {
        const ui::ViewDockWidget* dock = view.dock;
        const bool floating = dock->isFloating();
        QWidget* host = dock->hostWindow();
        // normalGeometry is the rectangle of the unmaximised window, so a maximised one keeps both
        // its flag and the size to return to. A docked view stores a null rectangle and false.
        out << dock->objectName() << floating << dock->toggleViewAction()->isChecked()
            << (floating ? host->normalGeometry() : QRect()) << (floating && host->isMaximized());
    }
    return bytes;
}

// All or nothing: damaged bytes or a dock the window does not have change nothing.
bool WindowWorkspace::restoreViewDockState(const QByteArray& state)
{
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    qint32 version = 0;
    QByteArray windowState;
    quint32 count = 0;
    in >> magic >> version >> windowState >> count;
    // Versions 1 and 2 are read; 0 or 3 is refused. The count is also checked here, before the
    // loop relies on it.
    if (in.status() != QDataStream::Ok || magic != kViewDockStateMagic || version < 1
        || version > kViewDockStateVersion || count > kMaxViewDocks)
        return false;
    struct Record {
        ui::ViewDockWidget* dock;
        bool visible;
        QRect placement;
        bool maximized;
    };
    // The records are collected first and applied after the loop, so an unknown name in the second
    // record leaves the first dock untouched.
    QList<Record> records;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        bool floating = false;
        Record record{nullptr, false, QRect(), false};
        in >> name >> floating >> record.visible;
        // A version 1 record ends after the visible flag. Reading on would consume the next
        // record's name, so the placement stays null and maximised stays false.
        if (version >= 2)
            in >> record.placement >> record.maximized;
        for (const ViewDock& view : std::as_const(m_viewDocks)) {
            if (view.dock->objectName() == name)
                record.dock = view.dock;
        }
        if (in.status() != QDataStream::Ok || !record.dock)
            return false;
        records.append(record);
    }
    // Qt's own bytes carry the version they were written with.
    if (!in.atEnd() || !m_window.restoreState(windowState, version))
        return false;
    // Qt docked or floated the docks; showing puts each view where its dock now is. A placement
    // off every screen (a monitor gone) keeps the window where it is.
    for (const Record& record : std::as_const(records)) {
        if (record.dock->isFloating() && isPlacementOnScreen(record.placement)) {
            record.dock->setHostWindowState(Qt::WindowNoState);
            record.dock->setHostGeometry(record.placement);
            if (record.maximized)
                record.dock->setHostWindowState(Qt::WindowMaximized);
        }
        // Set last, after the geometry, so a floating window appears at its final place. It also
        // overrides the visibility that Qt's own state brought, for docked views too.
        record.dock->setVisible(record.visible);
    }
    return true;
}

void WindowWorkspace::restorePlanMapTools(const QByteArray& state, const QString& failureText)
{
    if (!m_window.viewFeeds().planMapWindow() || state.isEmpty())
        return;
    // The left panel's visibility is stored under a key of its own, so the value from before is
    // put back after the tool state has been restored or reset.
    const bool leftOpen = m_window.viewFeeds().planMapWindow()->isLeftPanelVisible();
    if (!m_window.viewFeeds().planMapWindow()->restoreToolState(state)) {
        showTransientStatus(failureText, 5000);
        m_window.viewFeeds().planMapWindow()->restoreDefaultToolState();
    }
    m_window.viewFeeds().planMapWindow()->setLeftPanelVisible(leftOpen);
}

void WindowWorkspace::restoreWorkspaceState()
{
    if (m_stateRestored || !m_manager)
        return;
    // Set before the steps below, because a reset ends in persistWorkspaceState, which writes
    // nothing while this flag is false. It also makes later calls return at once.
    m_stateRestored = true;
    // Read before a damaged layout resets, which persists the default places over them.
    const QByteArray views = projectBytes(QStringLiteral("workspace/viewDocksState"));
    const QByteArray state = projectBytes(QStringLiteral("workspace/autoHideAdsState"));
    if (!state.isEmpty() && !restoreAdsState(state))
        resetWorkspaceLayout();
    // Comes after a possible reset, which moves Map and Grid to their start places; the places
    // read above then take effect over those.
    if (!views.isEmpty() && !restoreViewDockState(views))
        qWarning() << "Could not restore the Map and Grid dock places";
    restorePlanMapTools(projectBytes(QStringLiteral("workspace/autoHideMapTools")), workspaceText("Could not restore Map tool layout"));
    // Queued with no delay, so the views refresh from the event loop after this method has
    // returned and not in the middle of the restore.
    QTimer::singleShot(0, &m_window.viewRefresh(), &mainwindow::WindowViewRefresh::refreshVisibleViews);
}

// Writes to keys of its own, apart from those persistWorkspaceState uses, so later changes to the
// current layout do not alter the one the user saved. A view that does not exist stores empty
// bytes, which the restore treats as nothing to apply.
void WindowWorkspace::saveWorkspaceLayout()
{
    if (!m_manager)
        return;
    setProjectValue(QStringLiteral("workspace/autoHideAdsSavedState"),
                    m_manager->saveState(kWorkspaceStateVersion));
    setProjectValue(QStringLiteral("workspace/viewDocksSavedState"), saveViewDockState());
    setProjectValue(QStringLiteral("workspace/autoHideSavedMapTools"),
                    m_window.viewFeeds().planMapWindow() ? m_window.viewFeeds().planMapWindow()->saveToolState() : QByteArray());
    setProjectValue(QStringLiteral("workspace/autoHideSavedGridTools"),
                    m_window.viewFeeds().tilvaneWindow() ? m_window.viewFeeds().tilvaneWindow()->saveToolState() : QByteArray());
    persistWorkspaceState();
    settings::AppSettings::instance().save();
    showTransientStatus(workspaceText("Layout saved"), 3000);
}

void WindowWorkspace::restoreSavedWorkspaceLayout()
{
    if (!m_manager)
        return;
    const QByteArray state = projectBytes(QStringLiteral("workspace/autoHideAdsSavedState"));
    if (state.isEmpty()) {
        showTransientStatus(workspaceText("No saved layout"), 3000);
        return;
    }
    // restoreAdsState has already shown its message, and the Map and Grid places and tools stay as
    // they were.
    if (!restoreAdsState(state))
        return;
    // Layouts saved before Map and Grid were docks of the window have no places for them.
    const QByteArray views = projectBytes(QStringLiteral("workspace/viewDocksSavedState"));
    const bool viewsOk = views.isEmpty() || restoreViewDockState(views);
    // A view that does not exist and empty bytes both count as success, so only a refused state
    // leads to the error text.
    auto restoreTools = [](ToolPanelView* view, const QByteArray& tools) {
        return !view || tools.isEmpty() || view->restoreToolState(tools);
    };
    const bool mapOk = restoreTools(m_window.viewFeeds().planMapWindow(), projectBytes(QStringLiteral("workspace/autoHideSavedMapTools")));
    const bool gridOk = restoreTools(m_window.viewFeeds().tilvaneWindow(), projectBytes(QStringLiteral("workspace/autoHideSavedGridTools")));
    for (ToolPanelView* view : {static_cast<ToolPanelView*>(m_window.viewFeeds().planMapWindow()),
                                            static_cast<ToolPanelView*>(m_window.viewFeeds().tilvaneWindow())}) {
        if (view)
            view->setLeftPanelVisible(view->isLeftPanelVisible());
    }
    // Makes the restored layout the current one as well, so the project opens with it next time.
    persistWorkspaceState();
    // There is room for one message, and a failure of the dock places is reported ahead of one of
    // the tool layouts.
    if (!viewsOk)
        showTransientStatus(workspaceText("Could not restore dock layout"), 5000);
    else
        showTransientStatus(mapOk && gridOk ? workspaceText("Layout restored") : workspaceText("Could not restore Map or Grid tool layout"), 5000);
}

void WindowWorkspace::resetWorkspaceLayout()
{
    // m_defaultState covers the dock workspace alone. The Map and Grid tools, their docks and the
    // section side panels are therefore put back separately below, and none of that happens if the
    // default state is refused.
    if (!m_manager || !restoreAdsState(m_defaultState))
        return;
    for (ToolPanelView* view : {static_cast<ToolPanelView*>(m_window.viewFeeds().planMapWindow()),
                                            static_cast<ToolPanelView*>(m_window.viewFeeds().tilvaneWindow())}) {
        if (!view)
            continue;
        view->restoreDefaultToolState();
        view->setLeftPanelVisible(true);
    }
    for (const ViewDock& view : std::as_const(m_viewDocks))
        placeViewDockAsAtStart(view);
    m_window.shellPanels().setSectionLeftPanelCollapsed(false);
    m_window.shellPanels().setSectionRightPanelCollapsed(false);
    m_window.shellPanels().syncSidePanelSections();
    persistWorkspaceState();
    showTransientStatus(workspaceText("Default dock layout restored"), 3000);
}

void WindowWorkspace::setAllToolsAutoHide(bool enable)
{
    {
        // While the tools change one after another nothing is stored. The inner block ends before
        // persistWorkspaceState is called, because with the guard still set that call would return
        // without writing.
        const QScopedValueRollback<bool> guard(m_restoring, true);
        for (const ToolDock& tool : m_toolDocks) {
            tool.dock->setAutoHide(enable, tool.right ? ui::RightSide : ui::LeftSide, -1);
            // A pinned tool has no container, so collapsing applies only to tools that are now in
            // auto-hide.
            if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
                container->collapseView(true);
        }
        if (m_window.viewFeeds().planMapWindow())
            m_window.viewFeeds().planMapWindow()->setToolsAutoHide(enable);
        if (m_window.viewFeeds().tilvaneWindow())
            m_window.viewFeeds().tilvaneWindow()->setToolsAutoHide(enable);
    }
    m_window.shellPanels().syncSidePanelSections();
    persistWorkspaceState();
}

}  // namespace mainwindow
