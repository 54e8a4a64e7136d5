#pragma once

#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/CursorBridge.h"
#include "mainwindow/LineGeometry.h"
#include "mainwindow/ProjectMemory.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/ViewRefresh.h"
#include "mainwindow/widgets/ShellNeighbours.h"

#include <QList>
#include <QMainWindow>
#include <QRgb>

#include <functional>
#include <memory>
#include <optional>

class QColor;
class QComboBox;
class QTableWidget;
class QDialog;
class QLabel;
class QSplitter;
class AlignmentDiagnosticOverlay;

namespace core {
class DataModel;
struct Station;
struct StationSeries;
}

namespace Ui {
struct MainWindow;
}

namespace heatmap {
struct SectionHistogram;
}

namespace planmap {
struct Sample;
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
class SectionViewer3DController;
namespace project {
class ProjectController;
}
}  // namespace mainwindow

// Tessaron's main window: the fixed shell of centre and side panels, the status bar, title and
// taskbar progress, and the per-project view state and refresh scheduling around them.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    using LineGeometryPoint = mainwindow::LineGeometryPoint;
    using LineGeometrySegment = mainwindow::LineGeometrySegment;
    using LineGeometry = mainwindow::LineGeometry;
    using AuxiliaryRecord = mainwindow::AuxiliaryRecord;

    Q_INVOKABLE explicit MainWindow(int startMode = 0, const QString& initialPath = QString(),
                                    QWidget* parent = nullptr);
    ~MainWindow() override;

    int startMode() const;
    QString initialPath() const;
    core::DataModel* dataModel() const;
    mainwindow::ShellNeighbours& neighbours();

    // Project load (first load on a zero-delay timer once the event loop runs).
    void scheduleInitialLoad();
    void loadData(bool keepView);
    void refreshProjectStatus();
    // The project controller: project switch, lines on demand, hydration, index refresh.
    mainwindow::project::ProjectController* projectController() const;
    bool ensureLineLoaded(int lineIndex);
    // Every line in memory before a whole-project edit or export, under a progress box with
    // Cancel; false (nothing installed) with the reason in *error.
    bool ensureAllLinesLoaded(const QString& title, QString* error);
    void appendProjectHistory(const QString& action, const QString& details);
    // The display order of the lines, kept with the project.
    mainwindow::LineOrder& lineOrder();
    bool calculatedFieldsInMemory() const;
    void setCalculatedFieldsInMemory(bool inMemory);

    // Line geometry and station lookups.
    void rebuildLineGeometryCache();
    const mainwindow::LineGeometryIndex& lineGeometryIndex() const;
    void rebuildStationIndex();
    const LineGeometry* findLineGeometry(const QString& key) const;
    const LineGeometry* findLineGeometryByName(const QString& name) const;
    const LineGeometry* resolveLineGeometry(QString& key, QString& name) const;
    const core::Station* findNearestStation(const QString& lineKey, double station);
    bool lineHasTem(const QString& lineKey) const;

    // View settings and refresh scheduling.
    mainwindow::WindowViewRefresh& viewRefresh() const;
    mainwindow::DeferredRefresh* deferredRefresh() const;
    bool startupRefreshPending() const;

    // Auxiliary channels drawn over the sections, in table order.
    const QList<AuxiliaryRecord>& auxiliaryRecords() const;
    void setAuxiliaryRecords(const QList<AuxiliaryRecord>& records);

    // Section view rectangle.
    void persistSectionViewRect(const QRectF& rect, const std::optional<mainwindow::SectionRasterMetrics>& raster);
    std::optional<QRectF> storedSectionViewRect(const std::optional<mainwindow::SectionRasterMetrics>& raster) const;
    std::optional<QRectF> currentSectionViewRect() const;

    // The fixed shell's behaviour: panel order, toggles, side columns, alignment.
    mainwindow::WindowShellPanels& shellPanels() const;
    QSplitter* centerPanelsSplitter() const;
    QSplitter* outerSplitter() const;
    QWidget* sectionPanel() const;

    // Window events, splitter styling.
    void scheduleLinePlotRefresh();
    void dismissStartupOverlayWhenSettled();
    void applySplitterStyle();
    void positionStartupOverlay();
    QLabel* startupOverlay() const;

    // Environment switches and layout diagnostics.
    void logStartupLayoutStage(const QString& stage);
    void installAlignmentDiagnosticOverlay();
    AlignmentDiagnosticOverlay* alignmentOverlay() const;

    // Status bar, title, coordinate reference, taskbar progress.
    void updateWindowTitle();
    QString projectCoordinateReference() const;
    void updateCoordinateReferenceStatus();
    void chooseProjectCoordinateReference();
    void setDigitisingCursorStatus(const std::optional<QString>& text);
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
    QList<planmap::Sample> buildDigitisedLineSamples(const QString& linePath, int surface) const;
    // The line a payload made over a view belongs to: the given path, else the active line, else
    // the selector's line.
    void fillPayloadLinePath(CursorPayload& payload, const QString& linePath);

    // The CDI line selector and the station CDI panel (MainWindowCdiSelection.cpp). The selector
    // lists the line order; its current entry is the active line ("project/activeLine").
    mainwindow::WindowCdiLineSelector& cdiLineSelector();
    void showStationCdi(const QString& linePath, double station);
    // The cursor's station moves to the given one and the station CDI panel shows it.
    void showCursorStationCdi(const QString& linePath, double station);
    // The station the cursor last picked or hovered; NaN when none.
    double cursorStation() const;
    // Refills the station CDI panel and the section histogram for the selected line and station.
    void refreshStationCdiView();
    // A project switch: no view keeps the old project's cursor.
    void resetLinkedCursor();
    QComboBox* cdiLineCombo() const;

    // The section histogram panel.
    mainwindow::WindowSectionHistogram& sectionHistogram() const;

    // Gives the line context map the active line, the other lines or a message.
    void refreshLineContextMap();

    // Docking workspace (built at the end of construction) and its layout with the fixed shell's.
    mainwindow::WindowWorkspace& workspace() const;
    void restoreDockLayoutState();

    // Shut-down, restart and project memory.
    bool confirmDiscardCalculatedFields(bool switchingProjects);
    void persistWindowState();
    void releaseProjectMemory();
    bool projectMemoryReleased() const;
    // Without close checks the restart neither asks nor saves, and the quit writes nothing.
    // beforeLaunch runs after the checks and the save; false from it stops the restart, and once
    // it succeeded nothing of this instance writes the project settings again.
    static bool restartApplication(QWidget* parent, const QString& folder, bool showError, const QString& message,
                                   bool runCloseChecks = true, const std::function<bool()>& beforeLaunch = {});
    // After packaging in place: nothing may write project files while the program ends.
    void quiesceForPackagerRestart();
    void quitWithoutSaving();
    // Starts a program detached; tests replace it. The default is QProcess::startDetached.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    static void setLauncher(Launcher launcher);
    static bool startDetached(const QString& program, const QStringList& arguments);
    void rememberRecentProject(QWidget* parent, const QString& path);
    void runStartModeAction();

    // The cursor bridge shared with external programs.
    mainwindow::WindowCursorBridge& cursorBridge() const;

    // Shared cursor.
    // Every view follows the cursor another view published.
    mainwindow::SharedCursor& sharedCursor() const;
    void setLinkedCursorOnPlots(double station, double east, double north, double rl);
    double elevationAtStation(const LineGeometry& line, double station) const;
    std::optional<QPointF> positionAtStation(const LineGeometry& line, double station) const;
    mainwindow::LineStationMatch nearestLineStation(QPointF mapPoint, double tolerance) const;
    void publishPlanMapCursor(const QString& linePath, const QString& lineName, double station, double rl,
                              const std::optional<QPointF>& mapPoint);

    // The side columns' controls and the line context map.
    mainwindow::WindowControlColumns& controlColumns() const;

    // The auxiliary channels' names read again from the dataset; the table and the views list them.
    void refreshAuxChannelNames();

    // The folder whose data is loaded: the parent or one of its sub-projects.
    QString loadedProjectFolder() const;



    // Project dialogs: the terrain raster, the line details, the sub-project list.
    // Called with each project dialog just before it runs modally; tests replace it.
    using DialogHook = std::function<void(QDialog* dialog)>;
    static void setDialogHook(DialogHook hook);
    int runProjectDialog(QDialog& dialog);

    static void styleTableHeaderItem(QTableWidget* table, int column, const QString& iconPath, const QColor& colour);


    // The 3D section viewer: the viewer command, colour pushes (with the live range while a
    // histogram handle moves) and scene rebuilds after data or basemap changes.
    void openSectionViewer3D();
    void sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range);
    void scheduleSectionViewer3DRefresh();
    mainwindow::SectionViewer3DController* sectionViewer3D() const;
    // The selector right of the menus.
    mainwindow::MenuBarLineSelector& menuBarLineSelector();
    // The project's terrain raster, trimmed; empty when unset.
    QString projectDemPath() const;

    // The command modules, their context and registry.
    mainwindow::WindowCommandModules& commandModules() const;
    // Every module's entries enabled from the window's state now.
    void refreshCommandStates();

signals:
    void dockPanelVisibilityChanged();

public slots:
    void openSettings();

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
    bool runCloseChecks(bool askAboutSettings);
    class CursorPort;
    void buildCdiSelectionWidgets();
    friend class mainwindow::WindowViewFeeds;
    friend class mainwindow::WindowViewRefresh;
    friend class mainwindow::WindowSectionHistogram;
    friend class mainwindow::WindowControlColumns;
    friend class mainwindow::WindowCursorBridge;
    friend class mainwindow::WindowCommandModules;
    friend class mainwindow::WindowShellPanels;
    struct State;
    std::unique_ptr<State> d;
};
