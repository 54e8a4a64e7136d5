#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>

#include <optional>

class MainWindow;
class QAction;
class QString;
class QWidget;

namespace settings {
class AppSettings;
}

namespace ui {
class DockArea;
class DockPanel;
class DockWorkspace;
class ViewDockWidget;
}

namespace mainwindow {

struct FixedShell;
class ToolPanelView;

// The docking workspace around the fixed shell: the central "Workspace" dock, the side tool docks
// wrapping the shell's side sections, the Map and Grid view docks of the main window (floating in
// windows of their own at first), the View menu's layout commands and the layout kept with the
// project.
class WindowWorkspace {
public:
    // The window's actions the workspace renames and lists in its dock menus.
    struct Actions {
        QAction* showLeftSidebar = nullptr;
        QAction* showRightSidebar = nullptr;
        QAction* lineContextMap = nullptr;
    };
    struct ToolDock {
        ui::DockPanel* dock = nullptr;
        QWidget* panel = nullptr;
        bool right = false;
    };

    explicit WindowWorkspace(MainWindow& window) : m_window(window) {}

    // Wraps the shell's side sections into tool docks and hides its side columns.
    void setup(const FixedShell& shell, const Actions& actions);

    ui::DockWorkspace* workspaceDockManager() const { return m_manager; }
    ui::ViewDockWidget* mapDock() const { return m_mapDock; }
    ui::ViewDockWidget* gridDock() const { return m_gridDock; }
    // Shows or hides the Map where it is, floating or docked.
    void setMapShown(bool shown);
    QList<ui::DockPanel*> workspaceToolDocks() const;
    const QList<ToolDock>& toolDockRecords() const { return m_toolDocks; }
    // True while a stored state is applied or all tools change mode: nothing is persisted then.
    bool restoring() const { return m_restoring; }

    void persistWorkspaceState();
    void restoreWorkspaceState();
    void saveWorkspaceLayout();
    void restoreSavedWorkspaceLayout();
    void resetWorkspaceLayout();
    void setAllToolsAutoHide(bool enable);

private:
    void addToolDock(QWidget* panel, const QString& title, const QString& objectName, const QString& iconPath,
                     bool right);
    using SavePlacement = void (*)(settings::AppSettings& store, const QRect& rect, bool maximized);
    // A view dock and the floating placement it got when the window was built.
    struct ViewDock {
        ui::ViewDockWidget* dock = nullptr;
        QRect startGeometry;
        bool startMaximized = false;
    };
    ui::ViewDockWidget* createViewDock(const QString& title, const QString& objectName, ToolPanelView* view,
                                       const std::optional<QRect>& geometry, bool maximized,
                                       SavePlacement savePlacement);
    // Floating and hidden at its start placement; docked again, it goes to the bottom area.
    void placeViewDockAsAtStart(const ViewDock& view);
    void installAdsDockMenu(ui::DockArea* area);
    bool restoreAdsState(const QByteArray& state);
    // Where the view docks are (docked area, tabs and sizes, or floating) and whether each is shown.
    QByteArray saveViewDockState() const;
    bool restoreViewDockState(const QByteArray& state);
    void restorePlanMapTools(const QByteArray& state, const QString& failureText);
    void showTransientStatus(const QString& text, int timeout);

    MainWindow& m_window;
    Actions m_actions;
    ui::DockWorkspace* m_manager = nullptr;
    ui::DockPanel* m_workspaceDock = nullptr;
    ui::ViewDockWidget* m_mapDock = nullptr;
    ui::ViewDockWidget* m_gridDock = nullptr;
    QList<ViewDock> m_viewDocks;
    QByteArray m_defaultState;
    QList<ToolDock> m_toolDocks;
    // Context of the view docks' hooks into the window: gone with the workspace, before the
    // window's base destructor hides (and so signals) the docks.
    QObject m_viewDockHooks;
    bool m_stateRestored = false;
    bool m_restoring = false;
};

}  // namespace mainwindow
