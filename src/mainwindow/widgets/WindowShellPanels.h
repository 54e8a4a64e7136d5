#pragma once

#include "mainwindow/widgets/FixedShell.h"

#include <QObject>
#include <QStringList>

class MainWindow;
class QAction;
class QTimer;
class QToolButton;
class QWidget;

namespace mainwindow {

// The View menu's panel entries, the menu bar's side-panel buttons (both made with the menus)
// and the alignment timers the window made.
struct ShellActions {
    QAction* profile = nullptr;
    QAction* section = nullptr;
    QAction* linePlot = nullptr;
    QAction* lineContext = nullptr;
    QAction* showLeftPanel = nullptr;
    QAction* showRightPanel = nullptr;
    QAction* panelOrder = nullptr;
    QToolButton* menuBarLeftPanels = nullptr;
    QToolButton* menuBarRightPanels = nullptr;
    QTimer* alignShort = nullptr;
    QTimer* alignLong = nullptr;
};

// The fixed shell's behaviour: the centre panels' order, sizes and toggles, the side columns
// and their sections, the side-panel corner buttons, the view actions' checks, the alignment of
// the stacked views, and the "fixedShell/..." keys that keep all of it with the project.
class WindowShellPanels : public QObject {
public:
    explicit WindowShellPanels(MainWindow& window);
    ~WindowShellPanels() override;

    // Builds the centre panels, their splitter and the side columns with their six sections.
    void setupCentralPanels();
    // The shell's panels, splitters and side sections (null until built).
    FixedShell& fixedShell() { return m_shell; }
    const FixedShell& fixedShell() const { return m_shell; }
    ShellActions& actions() { return m_actions; }

    void persistFixedShellState();
    void restoreFixedShellState();
    QStringList fixedShellPanelOrder() const;
    QWidget* fixedShellPanelByName(const QString& name) const;
    void balanceCenterPanels();
    void ensurePanelHeight(QWidget* panel);
    void queueEnsurePanelHeight(QWidget* panel);
    void showPanelOrderDialog();
    void toggleProfilePanel();
    void toggleSectionPanel();
    void toggleLinePlotPanel();
    void toggleLineContextPanel();
    void resetFixedShellPanels();
    void setSectionLeftPanelCollapsed(bool collapsed);
    void setSectionRightPanelCollapsed(bool collapsed);
    void restoreSidePanelVisibility();
    void updateSidePanelToggleIcons();
    void applySidePanelToolDocks();
    void syncSidePanelSections();
    void syncViewActionChecks();
    bool leftPanelCollapsed() const { return m_leftPanelCollapsed; }
    bool rightPanelCollapsed() const { return m_rightPanelCollapsed; }

    // The profile, section and line plot lined up over one another, shortly after a change.
    void schedulePanelAlignment();
    void alignSidePanels();
    bool aligningSidePanels() const { return m_aligning; }

private:
    void toggleCenterPanel(QWidget* panel);
    QWidget* sideSectionFor(QWidget* panel) const;
    bool sectionHasContent(QWidget* section) const;

    MainWindow& m_window;
    FixedShell m_shell;
    ShellActions m_actions;
    bool m_leftPanelCollapsed = false;
    bool m_rightPanelCollapsed = false;
    bool m_aligning = false;
};

}  // namespace mainwindow
