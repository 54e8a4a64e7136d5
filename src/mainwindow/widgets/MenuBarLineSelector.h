#pragma once

class QAction;
class QComboBox;
class QEvent;
class QMainWindow;
class QMenuBar;
class QObject;
class QTimer;
class QWidget;

namespace mainwindow {

class SubProjectCommands;

// The line selector inside the menu bar, right of the last menu: the sub-project choice (shown
// only while the project lists sub-projects) and the active survey line.
class MenuBarLineSelector {
public:
    explicit MenuBarLineSelector(QMainWindow& window) : m_window(window) {}

    // Built right of the last menu's entry; the window filters the bar's events.
    void build(QMenuBar* bar, QAction* lastMenu, SubProjectCommands& subProjects);
    // Placed and sized for the room left before the corner buttons; hidden when too narrow.
    void layout();
    // Geometry changes of the bar or its corner buttons lay the selector out once per loop turn.
    void filterGeometryEvent(QObject* watched, const QEvent* event);

    QWidget* widget() const { return m_selector; }
    QComboBox* lineCombo() const { return m_lineCombo; }
    // How many times the selector was laid out.
    int layoutCount() const { return m_layouts; }

private:
    QMainWindow& m_window;
    QAction* m_lastMenu = nullptr;
    SubProjectCommands* m_subProjects = nullptr;
    QWidget* m_selector = nullptr;
    QComboBox* m_lineCombo = nullptr;
    QTimer* m_layoutTimer = nullptr;
    int m_layouts = 0;
};

}  // namespace mainwindow
