#pragma once

#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/CursorBridge.h"
#include "mainwindow/ProjectMemory.h"
#include "mainwindow/ViewRefresh.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QSplitter;

namespace core {
class DataModel;
}

namespace Ui {
struct MainWindow;
}

namespace planmap {
struct Sample;
class SampleList;
}

namespace mainwindow {
class LineOrder;
class PlanMapRefresher;
class WindowPlanMapHost;
class WindowCdiLineSelector;
class WindowWorkspace;
class MenuBarLineSelector;
class WindowTaskbar;
class WindowViewFeeds;
class WindowViewRefresh;
class WindowSectionHistogram;
class WindowControlColumns;
class WindowCursorBridge;
class WindowCommandModules;
class WindowShellPanels;
class SharedCursor;
class WindowLineGeometry;
class WindowProjectLoad;
class WindowTitleStatus;
class WindowShutdown;
class WindowStartupOverlay;
class WindowViewer3D;
class WindowStationCdi;
namespace project {
class ProjectController;
}
}  // namespace mainwindow

// Tessaron's main window: the shell (frame, fixed panels, docking workspace, menu bar) and the
// rooms holding its parts, each reached through one accessor and using only public calls.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using AuxiliaryRecord = mainwindow::AuxiliaryRecord;

    Q_INVOKABLE explicit MainWindow(int startMode = 0, const QString& initialPath = QString(),
                                    QWidget* parent = nullptr);
    ~MainWindow() override;

    int startMode() const;
    QString initialPath() const;
    core::DataModel* dataModel() const;
    mainwindow::ShellNeighbours& neighbours();

    // Project load, lines on demand, the project history and paths.
    mainwindow::WindowProjectLoad& project() const;
    // The project controller: project switch, lines on demand, hydration, index refresh.
    mainwindow::project::ProjectController* projectController() const;
    // The display order of the lines, kept with the project.
    mainwindow::LineOrder& lineOrder();

    // Line geometry and station lookups.
    mainwindow::WindowLineGeometry& lineGeometry() const;

    // View settings and refresh scheduling.
    mainwindow::WindowViewRefresh& viewRefresh() const;
    mainwindow::DeferredRefresh* deferredRefresh() const;
    bool startupRefreshPending() const;

    // Auxiliary channels drawn over the sections, in table order.
    const QList<AuxiliaryRecord>& auxiliaryRecords() const;
    void setAuxiliaryRecords(const QList<AuxiliaryRecord>& records);

    // The section view rectangle shown now, else the stored one for a slot's raster, else the data.
    std::optional<QRectF> currentSectionViewRect() const;

    // The fixed shell's behaviour: panel order, toggles, side columns, alignment.
    mainwindow::WindowShellPanels& shellPanels() const;
    QSplitter* centerPanelsSplitter() const;
    QSplitter* outerSplitter() const;
    QWidget* sectionPanel() const;

    void applySplitterStyle();
    // The start-up overlay, the start-up layout log and the alignment grid.
    mainwindow::WindowStartupOverlay& startup() const;

    // Title and status bar; taskbar progress.
    mainwindow::WindowTitleStatus& titleStatus() const;
    mainwindow::WindowTaskbar& taskbar();

    // The view windows (plan map, grid, profile, line plot), made on first use and fed.
    mainwindow::WindowViewFeeds& viewFeeds() const;

    // The plan map's samples, and lines and stations picked on the maps (MainWindowPlanMap.cpp).
    void refreshPlanMapData();
    // Drops the built sample lists and the plan map's samples (project memory released).
    void releasePlanMapSamples();
    mainwindow::PlanMapRefresher& planMapRefresher();
    // Hovers and picks on the maps, and a pick waiting for its line (made on first use).
    mainwindow::WindowPlanMapHost& planMapHost();
    mainwindow::WindowPlanMapHost* builtPlanMapHost() const;
    // The plan-map samples of one line on a digitised surface, with the plan map's auxiliary
    // channel when it shows auxiliary values (MainWindowDigitisedViews.cpp).
    planmap::SampleList buildDigitisedLineSamples(const QString& linePath, int surface) const;
    // The line a payload made over a view belongs to: the given path, else the active line, else
    // the selector's line.
    void fillPayloadLinePath(CursorPayload& payload, const QString& linePath);

    // The CDI line selector and the station CDI panel (MainWindowCdiSelection.cpp). The selector
    // lists the line order; its current entry is the active line ("project/activeLine").
    mainwindow::WindowCdiLineSelector& cdiLineSelector();
    mainwindow::WindowStationCdi& stationCdi() const;
    // A project switch: no view keeps the old project's cursor.
    void resetLinkedCursor();

    // The section histogram panel.
    mainwindow::WindowSectionHistogram& sectionHistogram() const;

    // Gives the line context map the active line, the other lines or a message.
    void refreshLineContextMap();

    // Docking workspace (built at the end of construction) and its layout with the fixed shell's.
    mainwindow::WindowWorkspace& workspace() const;
    void restoreDockLayoutState();

    // Shut-down, restart, project memory, the recent list and the start mode's first action.
    mainwindow::WindowShutdown& shutdown() const;

    // The cursor bridge shared with external programs.
    mainwindow::WindowCursorBridge& cursorBridge() const;

    // Shared cursor: every view follows the cursor another view published.
    mainwindow::SharedCursor& sharedCursor() const;
    void setLinkedCursorOnPlots(double station, double east, double north, double rl);
    void publishPlanMapCursor(const QString& linePath, const QString& lineName, double station, double rl,
                              const std::optional<QPointF>& mapPoint);

    // The side columns' controls and the line context map.
    mainwindow::WindowControlColumns& controlColumns() const;

    // The auxiliary channels' names read again from the dataset; the table and the views list them.
    void refreshAuxChannelNames();

    // The 3D section viewer, made on first open.
    mainwindow::WindowViewer3D& viewer3D() const;
    // The selector right of the menus.
    mainwindow::MenuBarLineSelector& menuBarLineSelector();

    // The command modules, their context and registry.
    mainwindow::WindowCommandModules& commandModules() const;
    // Every module's entries enabled from the window's state now.
    void refreshCommandStates();

signals:
    void dockPanelVisibilityChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupMenuBar();
    void resetCursorForNewDataset();
    void resetCachesForNewDataset();
    QString projectFolder() const;
    class CursorPort;
    void buildCdiSelectionWidgets();
    struct State;
    std::unique_ptr<State> d;
};
