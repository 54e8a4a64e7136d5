#pragma once

#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QMainWindow;
class QString;
class QToolButton;
class QWidget;

namespace ui {
class StatusBarMessages;
}

namespace mainwindow {

// The window's status bar: section navigation and sidebar toggles, the archive summary, the
// cursor readout and the project's coordinate reference.
class WindowStatusBar {
public:
    // What the bar's buttons run; the window supplies each.
    struct Actions {
        std::function<void()> toggleLeftSidebar;
        std::function<void()> toggleRightSidebar;
        std::function<void(double factor)> zoomSections;
        std::function<void()> fitSections;
        std::function<void()> chooseCoordinateReference;
    };

    explicit WindowStatusBar(QMainWindow& window) : m_window(window) {}

    void build(const Actions& actions);
    // The cursor readout shows while there is a text; before the bar is built the text goes to
    // the message area.
    void setCursorStatus(const std::optional<QString>& text);
    // The coordinate reference button: the EPSG code with its catalogue name, or "CRS unset";
    // false before the bar is built.
    bool showCoordinateReference(const QString& text);
    void clearArchiveSummary();
    void setSidebarIcons(const QString& leftIcon, const QString& rightIcon);

private:
    QMainWindow& m_window;
    QLabel* m_archiveSummary = nullptr;
    QWidget* m_cursorReadout = nullptr;
    ui::StatusBarMessages* m_messages = nullptr;
    QToolButton* m_crsIcon = nullptr;
    QToolButton* m_crsText = nullptr;
    QList<QToolButton*> m_leftToggles;
    QList<QToolButton*> m_rightToggles;
};

}  // namespace mainwindow
