#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

class MainWindow;
class QAction;
class QRect;
class QString;
class QWidget;

namespace ui {
class DockArea;
class DockPanel;
class DockWorkspace;
}

namespace mainwindow {

struct FixedShell;

// The docking workspace around the fixed shell: the central "Workspace" dock, the side tool docks
// wrapping the shell's side sections, the floating Map and Grid docks, the View menu's layout
// commands and the layout kept with the project.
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
    ui::DockPanel* mapDock() const { return m_mapDock; }
    ui::DockPanel* gridDock() const { return m_gridDock; }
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
    ui::DockPanel* createFloatingViewDock(const QString& title, const QString& objectName, QWidget* view,
                                          const std::optional<QRect>& geometry, bool maximized);
    void installAdsDockMenu(ui::DockArea* area);
    bool restoreAdsState(const QByteArray& state);
    void restorePlanMapTools(const QByteArray& state, const QString& failureText);
    void showTransientStatus(const QString& text, int timeout);

    MainWindow& m_window;
    Actions m_actions;
    ui::DockWorkspace* m_manager = nullptr;
    ui::DockPanel* m_workspaceDock = nullptr;
    ui::DockPanel* m_mapDock = nullptr;
    ui::DockPanel* m_gridDock = nullptr;
    QByteArray m_defaultState;
    QList<ToolDock> m_toolDocks;
    bool m_stateRestored = false;
    bool m_restoring = false;
};

}  // namespace mainwindow
