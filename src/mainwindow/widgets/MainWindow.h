#pragma once

#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/CursorBridge.h"
#include "mainwindow/LineGeometry.h"
#include "mainwindow/ProjectMemory.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/StationLookup.h"
#include "mainwindow/ViewRefresh.h"
#include "mainwindow/widgets/FixedShell.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/ShellNeighbours.h"
#include "mainwindow/widgets/WindowStatusBar.h"
#include "mainwindow/widgets/WindowTaskbar.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRgb>
#include <QSet>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QAction;
class QColor;
class QComboBox;
class QMenu;
class QMenuBar;
class QTableWidget;
class QUrl;
class QDialog;
class QLabel;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QVBoxLayout;
class AlignmentDiagnosticOverlay;

namespace ui {
struct ProfileSeries;
class CdiDiagnosticsTable;
class StationCdiWidget;
struct ProfileLegendEntry;
class DockArea;
class DockPanel;
class DockWorkspace;
}

namespace mainwindow {
class LineContextMapView;
class TauProductCache;
struct TauProduct;
}

namespace core {
class DataModel;
struct ProjectDataset;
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
struct AnnotationStyle;
struct RightColumn;
struct LeftColumn;
class LineOrder;
class MainWindowProfileFeed;
class PlanMapRefresher;
class WindowPlanMapHost;
class WindowCdiLineSelector;
class WindowWorkspace;
class WindowStationCdi;
class WindowProjectHost;
class MainWindowSectionViewer3D;
class ProjectSpatialOverlays;
class SectionViewer3DController;
class CommandRegistry;
class UtilityCommands;
class LineOrderCommands;
class ClipboardCommands;
class ImportCommands;
class PackagerCommands;
class PlanGridExportCommands;
class ArchiveExportCommands;
class GdfExportCommands;
class PlanDataExportCommands;
class SectionDisplayCommands;
class LineContextCommands;
class ProjectCommands;
class AnnotationCommands;
class ProjectDialogCommands;
class CalculateFieldsCommands;
class TileDiagnosticsCommands;
class AuxiliaryTableCommands;
class SubProjectCommands;
class StationRangeCommands;
class ViewSettingsCommands;
class WindowCommandContext;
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

    int startMode() const { return m_startMode; }
    QString initialPath() const { return m_initialPath; }
    core::DataModel* dataModel() const { return m_dataModel; }
    mainwindow::ShellNeighbours& neighbours() { return m_neighbours; }

    // Project load (first load on a zero-delay timer once the event loop runs).
    void scheduleInitialLoad();
    void loadData(bool keepView);
    void refreshProjectStatus();
    // The project controller: project switch, lines on demand, hydration, index refresh.
    mainwindow::project::ProjectController* projectController() const { return m_projectController; }
    bool ensureLineLoaded(int lineIndex);
    // Every line in memory before a whole-project edit or export, under a progress box with
    // Cancel; false (nothing installed) with the reason in *error.
    bool ensureAllLinesLoaded(const QString& title, QString* error);
    void appendProjectHistory(const QString& action, const QString& details);
    // The display order of the lines, kept with the project.
    mainwindow::LineOrder& lineOrder();
    bool calculatedFieldsInMemory() const { return m_calculatedFieldsInMemory; }
    void setCalculatedFieldsInMemory(bool inMemory) { m_calculatedFieldsInMemory = inMemory; }

    // Line geometry and station lookups.
    void rebuildLineGeometryCache();
    const mainwindow::LineGeometryIndex& lineGeometryIndex() const { return m_lineGeometry.index(); }
    void rebuildStationIndex();
    const LineGeometry* findLineGeometry(const QString& key) const;
    const LineGeometry* findLineGeometryByName(const QString& name) const;
    const LineGeometry* resolveLineGeometry(QString& key, QString& name) const;
    static std::optional<double> stationForMapPoint(const LineGeometry& line, QPointF mapPoint, double tolerance);
    const core::Station* findNearestStation(const QString& lineKey, double station);
    bool lineHasTem(const QString& lineKey) const { return m_stationLookup.hasTem(lineKey); }

    // View settings and refresh scheduling.
    void applyViewSettings();
    void refreshVisibleViews();
    void scheduleVisibleLinesUpdate();
    void scheduleDeferredRefresh(int delayMs);
    // The viewed station ranges drawn anew shortly.
    void scheduleViewedRangeRefresh();
    void scheduleDeferredRefreshForLine(const QString& lineKey, int surfaceNumber, int delayMs);
    void acquireRefreshHold();
    void releaseRefreshHold(bool runOwedRefresh);
    bool applyPendingDigitisedPlanUpdate();
    void refreshGridWindowLines();
    static QList<mainwindow::Polyline> decimatedFlightPaths(const QList<core::Line>& lines, int stride);
    void updateStationCdiColourMapping();
    void updateProfileCdiColourMapping();
    QString resolveViewLineKey(const QString& preferredKey) const;
    static std::optional<double> auxiliaryChannelNullValue(const core::StationSeries& series)
    {
        return mainwindow::auxiliaryChannelNullValue(series);
    }
    // Progress of the plan-map rebuild, per kind of values.
    void reportTauProgress(int done, int total);
    void reportAuxiliaryProgress(int done, int total);
    void reportDigitisedProgress(int done, int total);
    mainwindow::DeferredRefresh* deferredRefresh() const { return m_deferredRefresh; }
    bool startupRefreshPending() const { return m_deferredRefresh->startupRefreshPending(); }

    // Auxiliary channels drawn over the sections, in table order.
    const QList<AuxiliaryRecord>& auxiliaryRecords() const;
    void setAuxiliaryRecords(const QList<AuxiliaryRecord>& records);

    // Section view rectangle.
    void persistSectionViewRect(const QRectF& rect, const std::optional<mainwindow::SectionRasterMetrics>& raster);
    std::optional<QRectF> storedSectionViewRect(const std::optional<mainwindow::SectionRasterMetrics>& raster) const;
    std::optional<QRectF> currentSectionViewRect() const;

    // Fixed shell panels.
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
    void showAllViews() { resetFixedShellPanels(); }
    void setSectionLeftPanelCollapsed(bool collapsed);
    void setSectionRightPanelCollapsed(bool collapsed);
    void restoreSidePanelVisibility();
    void updateSidePanelToggleIcons();
    void applySidePanelToolDocks();
    void syncSidePanelSections();
    void syncViewActionChecks();
    bool leftPanelCollapsed() const { return m_leftPanelCollapsed; }
    bool rightPanelCollapsed() const { return m_rightPanelCollapsed; }
    QSplitter* centerPanelsSplitter() const { return m_shell.centerSplitter; }
    QSplitter* outerSplitter() const { return m_shell.outerSplitter; }
    QWidget* sectionPanel() const { return m_shell.sectionPanel; }

    // Alignment, window events, splitter styling.
    void schedulePanelAlignment();
    void alignSidePanels();
    bool aligningSidePanels() const { return m_aligning; }
    void scheduleLinePlotRefresh();
    void dismissStartupOverlayWhenSettled();
    void applySplitterStyle();
    void positionStartupOverlay();
    QLabel* startupOverlay() const { return m_startupOverlay; }

    // Environment switches and layout diagnostics.
    void logStartupLayoutStage(const QString& stage);
    void installAlignmentDiagnosticOverlay();
    AlignmentDiagnosticOverlay* alignmentOverlay() const { return m_alignmentOverlay; }

    // Status bar, title, coordinate reference, taskbar progress.
    void updateWindowTitle();
    QString projectCoordinateReference() const;
    void updateCoordinateReferenceStatus();
    void chooseProjectCoordinateReference();
    void setDigitisingCursorStatus(const std::optional<QString>& text) { m_statusBar.setCursorStatus(text); }
    mainwindow::WindowTaskbar& taskbar() { return m_taskbar; }

    // View windows, created on first use.
    void ensurePlanMapWindow();
    void ensureTilvaneWindow();
    // The project's spatial overlay list shared by the maps and the 3D view; restored on project loads.
    mainwindow::ProjectSpatialOverlays* ensureSpatialOverlayModel();
    void restoreSpatialOverlays();
    // The grid window is a real one, not the stand-in (its entry and dock are usable).
    bool gridWindowBuilt() const;
    void ensureProfileWindow();
    // Sends the active line's series to the profile window (reloading its settings first when
    // the project folder moved).
    // datasetChangeOnly: called for new data or a new line list; builds nothing when the shown line is unchanged.
    void feedProfileWindow(bool datasetChangeOnly = false);
    // The line's TEM channels from its separate TEM file, once per line (as the profile does).
    bool attachLineTemSeries(const QString& linePath);
    // A line's series as the profile window builds them, on this thread.
    QList<ui::ProfileSeries> buildProfileSeries(const QString& linePath);
    // True while the profile's series are built on a worker.
    bool profileSeriesBuilding() const;
    // The series are built on a worker; only the newest request's reach the window.
    void startProfileSeriesBuild(quint64 generation, const QString& shown, const QString& shownName);
    void finishProfileSeriesBuild(quint64 generation, const QString& shown, const QString& shownName,
                                  const QList<ui::ProfileSeries>& series);
    // Hands the profile window the picked station's values and decays when it shows that line.
    void feedProfileStation();
    void ensureLinePlotWindow();
    // Chooses the line plot's line and hands the window its channel names, title and curves.
    void refreshLinePlotData();
    mainwindow::PlanMapView* planMapWindow() const { return m_planMapWindow; }
    mainwindow::GridView* tilvaneWindow() const { return m_tilvaneWindow; }
    mainwindow::ProfileView* profileWindow() const { return m_profileWindow; }
    mainwindow::LinePlotView* linePlotWindow() const { return m_linePlotWindow; }
    mainwindow::PlanMapViewSettings buildPlanMapSettings() const;
    void storePlanMapViewRect(const QRectF& rect);
    void storeTilvaneViewRect(const QRectF& rect);
    void publishGridCursor(double east, double north);

    // The plan map's samples, and lines and stations picked on the maps (MainWindowPlanMap.cpp).
    void refreshPlanMapData();
    // Drops the built sample lists and the plan map's samples (project memory released).
    void releasePlanMapSamples();
    mainwindow::PlanMapRefresher& planMapRefresher();
    // Hovers and picks on the maps, and a pick waiting for its line (made on first use).
    mainwindow::WindowPlanMapHost& planMapHost();
    mainwindow::WindowPlanMapHost* builtPlanMapHost() const { return m_planMapHost.get(); }
    // The plan-map samples of one line on a digitised surface, with the plan map's auxiliary
    // channel when it shows auxiliary values (MainWindowDigitisedViews.cpp).
    QList<planmap::Sample> buildDigitisedLineSamples(const QString& linePath, int surface) const;
    // The line a payload made over a view belongs to: the given path, else the active line, else
    // the selector's line.
    void fillPayloadLinePath(CursorPayload& payload, const QString& linePath);
    // The line the profile window shows; empty before it shows one.
    QString profileLinePath() const;
    // The station span the profile gave its line; invalid before it shows one.
    QPair<double, double> profileStationSpan() const;
    // The profile and line plot share the cursor; their payloads carry the line each shows.
    void registerProfileCursorView();
    void registerLinePlotCursorView();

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
    QComboBox* cdiLineCombo() const { return m_menuBarLineSelector.lineCombo(); }

    // The section histogram panel (MainWindowSectionHistogram.cpp): the hovered or active line's
    // histogram, or in global mode the project-wide one kept beside the project.
    void refreshSectionHistogramPanel();
    const heatmap::SectionHistogram& globalSectionHistogram(int displayDataType, bool recompute);
    void recalculateSectionHistogram();
    // The line a section hover shows in the histogram; empty for the active line.
    void setHoverLineOverride(const QString& linePath);
    bool allLinesInMemory() const;
    // A section hover over a slot showing the dataset line (negative: no line) and its end; the
    // histogram returns to the active line one event-loop turn after the hover ends.
    void hoverSectionLine(int datasetLine);
    void endSectionHover();
    // Another histogram file: asks for it, then stores it (relative inside the project folder).
    void selectSectionHistogramFile();
    // Stores the chosen file and redraws with it; false when it is the configured one already.
    bool useSectionHistogramFile(const QString& chosenPath);

    // Gives the line context map the active line, the other lines or a message.
    void refreshLineContextMap();

    // Window geometry.
    static bool isPlacementOnScreen(const QRect& rect);
    void saveProfileWindowGeometry(const QRect& rect, bool maximized);

    // Docking workspace (built at the end of construction) and its layout with the fixed shell's.
    mainwindow::WindowWorkspace& workspace() const { return *m_workspace; }
    void restoreDockLayoutState();

    // Shut-down, restart and project memory.
    bool confirmDiscardCalculatedFields(bool switchingProjects);
    void persistWindowState();
    void releaseProjectMemory();
    bool projectMemoryReleased() const { return m_projectMemoryReleased; }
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

    // Cursor bridge.
    const mainwindow::CursorBridgeConfig& cursorBridgeConfig() const { return m_cursorBridgeConfig; }
    bool cursorBridgeEnabled() const { return m_cursorBridgeEnabled; }
    bool cursorBridgePublishWhenActive() const { return m_cursorBridgePublishWhenActive; }
    ui::CursorBridgeServer* cursorBridgeServer() const { return m_cursorBridgeServer; }
    QAction* cursorBridgeAction() const { return m_cursorBridgeAction; }
    mainwindow::CursorBridgeConfig loadCursorBridgeConfig() const;
    bool startCursorBridge(const mainwindow::CursorBridgeConfig& config, QString* error);
    QString cursorBridgeSessionId() const;
    void setCursorBridgeEnabled(bool on);
    void showCursorBridgeSettings();

    // Shared cursor.
    // Every view follows the cursor another view published.
    mainwindow::SharedCursor& sharedCursor() const { return *m_sharedCursor; }
    void setLinkedCursorOnPlots(double station, double east, double north, double rl);
    double elevationAtStation(const LineGeometry& line, double station) const;
    std::optional<QPointF> positionAtStation(const LineGeometry& line, double station) const;
    mainwindow::LineStationMatch nearestLineStation(QPointF mapPoint, double tolerance) const;
    void publishPlanMapCursor(const QString& linePath, const QString& lineName, double station, double rl,
                              const std::optional<QPointF>& mapPoint);
    int lastCursorSource() const { return m_sharedCursor->lastCursorSource(); }
    double linkedCursorStation() const { return m_sharedCursor->linkedCursorStation(); }

    // Left control column: the section tools and the line context tools, built once.
    void buildLeftControlColumn();
    mainwindow::LeftColumn* controlColumn() const { return m_leftColumn.get(); }
    // Every section control shows its stored value again, without a change signal or a write.
    void applySectionSettingsToControls();
    double currentVerticalExaggeration() const;

    // The auxiliary channels' names read again from the dataset; the table and the views list them.
    void refreshAuxChannelNames();

    // The folder whose data is loaded: the parent or one of its sub-projects.
    QString loadedProjectFolder() const;


    // Right control column: annotation, digitising and the picked station's model (MainWindowRightColumn.cpp).
    QWidget* buildRightControlColumn(QWidget* parent);
    mainwindow::RightColumn* rightColumn() const { return m_rightColumn.get(); }
    void populateAnnotationTypeTable();
    void applyAnnotationTypeTablePalette();
    void styleAnnotationTypeTableHeader();
    mainwindow::AnnotationStyle annotationStyle() const;
    void syncAnnotationStyleInputs();
    bool applyAnnotationStyleInputs();
    void syncDigitisingStyleInputs();
    void applyDigitisingStyleInputs();
    void setDigitisingEditMode(bool on);
    bool annotationPointsVisible() const;
    void updateStationDetails(const QString& message);
    ui::StationCdiWidget* stationCdiWidget() const;
    ui::CdiDiagnosticsTable* cdiDiagnosticsTable() const;

    // Project dialogs: the terrain raster, the line details, the sub-project list.
    // Called with each project dialog just before it runs modally; tests replace it.
    using DialogHook = std::function<void(QDialog* dialog)>;
    static void setDialogHook(DialogHook hook);
    int runProjectDialog(QDialog& dialog);

    static void styleTableHeaderItem(QTableWidget* table, int column, const QString& iconPath, const QColor& colour);

    mainwindow::LineContextMapView* lineContextMap() const { return m_lineContextMap; }

    // The 3D section viewer: the viewer command, colour pushes (with the live range while a
    // histogram handle moves) and scene rebuilds after data or basemap changes.
    void openSectionViewer3D();
    void sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range);
    void scheduleSectionViewer3DRefresh();
    mainwindow::SectionViewer3DController* sectionViewer3D() const;
    // The selector right of the menus.
    mainwindow::MenuBarLineSelector& menuBarLineSelector() { return m_menuBarLineSelector; }
    // The project's terrain raster, trimmed; empty when unset.
    QString projectDemPath() const;

    // The command modules.
    mainwindow::UtilityCommands& utilityCommands() const { return *m_utilityCommands; }
    mainwindow::LineOrderCommands& lineOrderCommands() const { return *m_lineOrderCommands; }
    mainwindow::ClipboardCommands& clipboardCommands() const { return *m_clipboardCommands; }
    mainwindow::ImportCommands& importCommands() const { return *m_importCommands; }
    mainwindow::SectionDisplayCommands& sectionDisplayCommands() const { return *m_sectionDisplayCommands; }
    mainwindow::LineContextCommands& lineContextCommands() const { return *m_lineContextCommands; }
    mainwindow::ProjectCommands& projectCommands() const { return *m_projectCommands; }
    mainwindow::AnnotationCommands& annotationCommands() const { return *m_annotationCommands; }
    mainwindow::ProjectDialogCommands& projectDialogCommands() const { return *m_projectDialogCommands; }
    mainwindow::CalculateFieldsCommands& calculateFieldsCommands() const { return *m_calculateFieldsCommands; }
    mainwindow::TileDiagnosticsCommands& tileDiagnosticsCommands() const { return *m_tileDiagnosticsCommands; }
    mainwindow::AuxiliaryTableCommands& auxiliaryTable() const { return *m_auxiliaryTable; }
    mainwindow::SubProjectCommands& subProjects() const { return *m_subProjects; }
    mainwindow::StationRangeCommands& stationRanges() const { return *m_stationRanges; }
    mainwindow::ViewSettingsCommands& viewSettingsCommands() const { return *m_viewSettings; }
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
    void createCommandModules();
    void setupMenuBar();
    void setupCentralPanels();
    void resetCursorForNewDataset();
    void resetCachesForNewDataset();
    void runDeferredRefresh();
    void toggleCenterPanel(QWidget* panel);
    QWidget* sideSectionFor(QWidget* panel) const;
    bool sectionHasContent(QWidget* section) const;
    QString projectFolder() const;
    void setupCursorBridge();
    bool runCloseChecks(bool askAboutSettings);
    class CursorPort;

    Ui::MainWindow* m_ui = nullptr;
    std::unique_ptr<mainwindow::WindowCommandContext> m_commandContext;
    mainwindow::CommandRegistry* m_commands = nullptr;
    mainwindow::UtilityCommands* m_utilityCommands = nullptr;
    mainwindow::LineOrderCommands* m_lineOrderCommands = nullptr;
    mainwindow::ClipboardCommands* m_clipboardCommands = nullptr;
    mainwindow::ImportCommands* m_importCommands = nullptr;
    mainwindow::PackagerCommands* m_packagerCommands = nullptr;
    mainwindow::PlanGridExportCommands* m_planGridExportCommands = nullptr;
    mainwindow::ArchiveExportCommands* m_archiveExportCommands = nullptr;
    mainwindow::GdfExportCommands* m_gdfExportCommands = nullptr;
    mainwindow::PlanDataExportCommands* m_planDataExportCommands = nullptr;
    mainwindow::SectionDisplayCommands* m_sectionDisplayCommands = nullptr;
    mainwindow::LineContextCommands* m_lineContextCommands = nullptr;
    mainwindow::ProjectCommands* m_projectCommands = nullptr;
    mainwindow::AnnotationCommands* m_annotationCommands = nullptr;
    mainwindow::ProjectDialogCommands* m_projectDialogCommands = nullptr;
    mainwindow::CalculateFieldsCommands* m_calculateFieldsCommands = nullptr;
    mainwindow::TileDiagnosticsCommands* m_tileDiagnosticsCommands = nullptr;
    mainwindow::AuxiliaryTableCommands* m_auxiliaryTable = nullptr;
    mainwindow::SubProjectCommands* m_subProjects = nullptr;
    mainwindow::StationRangeCommands* m_stationRanges = nullptr;
    mainwindow::ViewSettingsCommands* m_viewSettings = nullptr;
    int m_startMode = 0;
    QString m_initialPath;
    core::DataModel* m_dataModel = nullptr;
    mainwindow::ShellNeighbours m_neighbours;
    std::unique_ptr<mainwindow::WindowProjectHost> m_projectHost;
    mainwindow::project::ProjectController* m_projectController = nullptr;
    int m_sectionCount = 1;
    QList<QRgb> m_sectionColourTable;
    QLabel* m_startupOverlay = nullptr;
    QAction* m_undoDigitisingAction = nullptr;
    QAction* m_redoDigitisingAction = nullptr;
    QTimer* m_viewRectSaveTimer = nullptr;
    QTimer* m_viewedRangeTimer = nullptr;
    QTimer* m_visibleLinesTimer = nullptr;
    QTimer* m_panelAlignTimerShort = nullptr;
    QTimer* m_panelAlignTimerLong = nullptr;
    QTimer* m_linePlotRefreshTimer = nullptr;
    bool m_initialLoadScheduled = false;
    bool m_startModeActionDone = false;
    bool m_startupLayoutLogging = true;
    int m_startupLayoutStageCount = 0;
    bool m_projectMemoryReleased = false;
    bool m_calculatedFieldsInMemory = false;
    bool m_closingDown = false;
    mainwindow::MainWindowSectionViewer3D* m_sectionViewer3D = nullptr;
    AlignmentDiagnosticOverlay* m_alignmentOverlay = nullptr;

    // Geometry and lookups.
    mainwindow::LineGeometryCache m_lineGeometry;
    mainwindow::StationLookup m_stationLookup;

    // View settings and refreshes.
    mainwindow::DeferredRefresh* m_deferredRefresh = nullptr;
    QList<mainwindow::Polyline> m_flightPathCache;
    bool m_flightPathCacheValid = false;
    int m_flightPathCacheStride = 0;

    // Fixed shell.
    mainwindow::FixedShell m_shell;
    mainwindow::LineContextMapView* m_lineContextMap = nullptr;  // a child of the panel; may be absent
    bool m_leftPanelCollapsed = false;
    bool m_rightPanelCollapsed = false;
    QAction* m_profileAction = nullptr;
    QAction* m_sectionAction = nullptr;
    QAction* m_linePlotAction = nullptr;
    QAction* m_lineContextAction = nullptr;
    QAction* m_showLeftPanelAction = nullptr;
    QAction* m_showRightPanelAction = nullptr;
    QAction* m_panelOrderAction = nullptr;
    QAction* m_cursorBridgeAction = nullptr;
    bool m_cursorBridgeEnabled = false;
    QToolButton* m_menuBarLeftPanels = nullptr;
    QToolButton* m_menuBarRightPanels = nullptr;

    // Alignment and styling.
    bool m_aligning = false;
    bool m_stylingSplitters = false;

    mainwindow::WindowStatusBar m_statusBar{*this};
    mainwindow::WindowTaskbar m_taskbar{*this};

    // View windows.
    mainwindow::PlanMapView* m_planMapWindow = nullptr;
    mainwindow::ProjectSpatialOverlays* m_spatialOverlays = nullptr;
    mainwindow::GridView* m_tilvaneWindow = nullptr;
    QPointer<mainwindow::ProfileView> m_profileWindow;
    std::shared_ptr<mainwindow::MainWindowProfileFeed> m_profileFeed;  // shared: the type stays incomplete here
    QPointer<mainwindow::LinePlotView> m_linePlotWindow;
    QString m_linePlotLinePath;  // the line whose curves the line plot shows
    std::shared_ptr<mainwindow::TauProductCache> m_linePlotTau;  // the line plot's Tau products
    const QList<mainwindow::TauProduct>& linePlotTauProducts(const core::ProjectDataset& dataset);
    void installLinePlotCurveProvider();
    std::shared_ptr<mainwindow::WindowPlanMapHost> m_planMapHost;  // shared: the type stays incomplete here

    // Docking workspace and first show.
    std::unique_ptr<mainwindow::WindowWorkspace> m_workspace;
    bool m_firstShowDone = false;
    bool m_startupSamplesArmed = false;

    // Shut-down: the close checks and the save already ran for a restart.
    bool m_closePrepared = false;

    // Cursor bridge and shared cursor.
    mainwindow::CursorBridgeConfig m_cursorBridgeConfig;
    QPointer<ui::CursorBridgeServer> m_cursorBridgeServer;
    bool m_cursorBridgePublishWhenActive = true;
    QString m_cursorBridgeSessionIdOverride;
    QString m_cursorBridgeSessionToken;  // made when the bridge first starts without tokens; never stored
    QAction* m_cursorBridgeSettingsAction = nullptr;
    std::unique_ptr<CursorPort> m_cursorPort;
    std::unique_ptr<mainwindow::SharedCursor> m_sharedCursor;

    // Left control column: its widgets and the window values behind them.
    std::unique_ptr<mainwindow::LeftColumn> m_leftColumn;
    QAction* m_helpMenuAction = nullptr;
    // The menu-bar line selector: the sub-project choice and the active survey line (filled by
    // the line handling).
    mainwindow::MenuBarLineSelector m_menuBarLineSelector{*this};
    void installRightControlColumn();
    void buildAnnotationPanel(QVBoxLayout* panelsLayout);
    void buildDigitisingPanel(QVBoxLayout* panelsLayout);
    std::shared_ptr<mainwindow::RightColumn> m_rightColumn;  // shared: the type stays incomplete here
    void buildSectionToolsPage(QWidget* page);
    void buildLineContextToolsPage(QWidget* page);
    void setupLineContextMap();
    void connectLineContextFeed();

    // CDI line selector and station CDI panel.
    void buildCdiSelectionWidgets();
    std::unique_ptr<mainwindow::WindowStationCdi> m_stationCdi;
    std::shared_ptr<mainwindow::WindowCdiLineSelector> m_cdiLineSelector;  // shared: the type stays incomplete here
    int m_cursorEchoSource = 0;  // the view publishing the cursor now draws its own cursor
    class HistogramFeed;
    std::shared_ptr<HistogramFeed> m_histogramFeed;
    HistogramFeed& histogramFeed();
};
