#pragma once

#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/WindowTaskbar.h"

#include <QPointer>

class QAction;
class QTimer;

namespace mainwindow {
class WindowProjectHost;
class WindowStationCdi;
}

// The window's own data, kept out of its header.
struct MainWindow::State {
    State(MainWindow& owner, int startMode, const QString& initialPath);
    ~State();

    MainWindow& window;

    Ui::MainWindow* m_ui;
    std::unique_ptr<mainwindow::WindowCommandModules> m_modules;
    int m_startMode;
    QString m_initialPath;
    core::DataModel* m_dataModel = nullptr;
    mainwindow::ShellNeighbours m_neighbours;
    std::unique_ptr<mainwindow::WindowProjectHost> m_projectHost;
    mainwindow::project::ProjectController* m_projectController = nullptr;
    QAction* m_undoDigitisingAction = nullptr;
    QAction* m_redoDigitisingAction = nullptr;
    QTimer* m_viewRectSaveTimer = nullptr;
    bool m_startModeActionDone = false;
    mainwindow::WindowViewer3D m_viewer3D{window};

    // Geometry and lookups.
    mainwindow::WindowLineGeometry m_lineGeometry{window};
    mainwindow::WindowProjectLoad m_projectLoad{window};

    // View settings and refreshes.
    mainwindow::DeferredRefresh* m_deferredRefresh = nullptr;

    // Alignment and styling.
    bool m_stylingSplitters = false;

    mainwindow::WindowTitleStatus m_titleStatus{window};
    mainwindow::WindowTaskbar m_taskbar{window};

    // View windows.
    std::unique_ptr<mainwindow::WindowViewFeeds> m_viewFeeds;
    std::unique_ptr<mainwindow::WindowViewRefresh> m_viewRefresh;
    std::unique_ptr<mainwindow::WindowShellPanels> m_shellPanels;
    std::unique_ptr<mainwindow::WindowCursorBridge> m_cursorBridge;
    std::unique_ptr<mainwindow::WindowControlColumns> m_columns;
    std::unique_ptr<mainwindow::WindowSectionHistogram> m_sectionHistogram;
    std::shared_ptr<mainwindow::WindowPlanMapHost> m_planMapHost;  // shared: the type stays incomplete here

    // Docking workspace and first show.
    std::unique_ptr<mainwindow::WindowWorkspace> m_workspace;
    bool m_firstShowDone = false;

    // Shut-down and restart, start-up overlay.
    std::unique_ptr<mainwindow::WindowShutdown> m_shutdown;
    std::unique_ptr<mainwindow::WindowStartupOverlay> m_startup;

    // Cursor bridge and shared cursor.
    QAction* m_cursorBridgeSettingsAction = nullptr;
    std::unique_ptr<CursorPort> m_cursorPort;
    std::unique_ptr<mainwindow::SharedCursor> m_sharedCursor;

    // Left control column: its widgets and the window values behind them.
    QAction* m_helpMenuAction = nullptr;
    // The menu-bar line selector: the sub-project choice and the active survey line (filled by
    // the line handling).
    mainwindow::MenuBarLineSelector m_menuBarLineSelector{window};

    // CDI line selector and station CDI panel.
    std::unique_ptr<mainwindow::WindowStationCdi> m_stationCdi;
    std::shared_ptr<mainwindow::WindowCdiLineSelector> m_cdiLineSelector;  // shared: the type stays incomplete here
};
