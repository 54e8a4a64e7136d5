#pragma once

#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/LineGeometry.h"
#include "mainwindow/StationLookup.h"
#include "mainwindow/ViewRefresh.h"
#include "mainwindow/widgets/ShellNeighbours.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRgb>
#include <QSet>

#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QVBoxLayout;
class AlignmentDiagnosticOverlay;
class TaskbarProgress;

namespace core {
class DataModel;
struct Station;
}

namespace Ui {
struct MainWindow;
}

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

    // Line geometry and station lookups.
    void rebuildLineGeometryCache();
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
    void scheduleDeferredRefreshForLine(const QString& lineKey, int surfaceNumber, int delayMs);
    void acquireRefreshHold();
    void releaseRefreshHold(bool runOwedRefresh);
    bool applyPendingDigitisedPlanUpdate();
    void refreshGridWindowLines();
    static QList<mainwindow::Polyline> decimatedFlightPaths(const QList<core::Line>& lines, int stride);
    void updateStationCdiColourMapping();
    void updateProfileCdiColourMapping();
    void syncProfileWindowLineList();
    QString resolveViewLineKey(const QString& preferredKey) const;
    void handlePlanMapDataDisplayVisibilityChanged(bool visible);
    // Progress of the plan-map rebuild, per kind of values.
    void reportTauProgress(int done, int total);
    void reportAuxiliaryProgress(int done, int total);
    void reportDigitisedProgress(int done, int total);
    mainwindow::DeferredRefresh* deferredRefresh() const { return m_deferredRefresh; }
    bool startupRefreshPending() const { return m_deferredRefresh->startupRefreshPending(); }

    // Auxiliary channels drawn over the sections, in table order.
    const QList<AuxiliaryRecord>& auxiliaryRecords() const { return m_auxiliaryRecords; }
    void setAuxiliaryRecords(const QList<AuxiliaryRecord>& records) { m_auxiliaryRecords = records; }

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
    QSplitter* centerPanelsSplitter() const { return m_centerPanelsSplitter; }
    QSplitter* outerSplitter() const { return m_outerSplitter; }

    // Alignment, window events, splitter styling.
    void schedulePanelAlignment();
    void alignSidePanels();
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
    void setDigitisingCursorStatus(const std::optional<QString>& text);
    void ensureTaskbarProgress();
    void setTaskbarProgressRange(int minimum, int maximum);
    void setTaskbarProgressValue(int value);
    void setTaskbarProgressError();
    void setTaskbarProgressIndeterminate();
    void setTaskbarProgressPaused();
    void clearTaskbarProgress();
    TaskbarProgress* taskbarProgress() const { return m_taskbarProgress; }
    void showTileDiagnostics();

signals:
    void dockPanelVisibilityChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupMenuBar();
    void setupCentralPanels();
    void buildStatusBar();
    void resetCursorForNewDataset();
    void resetCachesForNewDataset();
    void runDeferredRefresh();
    void toggleCenterPanel(QWidget* panel);
    QWidget* sideSectionFor(QWidget* panel) const;
    bool sectionHasContent(QWidget* section) const;
    QString projectFolder() const;

    Ui::MainWindow* m_ui = nullptr;
    int m_startMode = 0;
    QString m_initialPath;
    core::DataModel* m_dataModel = nullptr;
    mainwindow::ShellNeighbours m_neighbours;
    int m_sectionCount = 1;
    QList<QRgb> m_sectionColourTable;
    QList<AuxiliaryRecord> m_auxiliaryRecords;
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
    AlignmentDiagnosticOverlay* m_alignmentOverlay = nullptr;

    // Geometry and lookups.
    mainwindow::LineGeometryCache m_lineGeometry;
    mainwindow::StationLookup m_stationLookup;

    // View settings and refreshes.
    mainwindow::DeferredRefresh* m_deferredRefresh = nullptr;
    QList<mainwindow::Polyline> m_flightPathCache;
    bool m_flightPathCacheValid = false;
    int m_flightPathCacheStride = 0;
    bool m_sectionGridOverlay = false;
    QString m_lineContextXyzServerId;
    QString m_lineContextXyzThemeId;
    double m_lineContextXyzOpacity = 0.0;

    // Fixed shell.
    QWidget* m_shellContainer = nullptr;
    QSplitter* m_outerSplitter = nullptr;
    QSplitter* m_centerPanelsSplitter = nullptr;
    QSplitter* m_leftControls = nullptr;
    QSplitter* m_rightControls = nullptr;
    QWidget* m_profilePanel = nullptr;
    QWidget* m_sectionPanel = nullptr;
    QWidget* m_linePlotPanel = nullptr;
    QWidget* m_lineContextPanel = nullptr;
    QVBoxLayout* m_leftSectionsLayout = nullptr;
    QWidget* m_profileToolsSection = nullptr;
    QWidget* m_sectionToolsSection = nullptr;
    QWidget* m_linePlotToolsSection = nullptr;
    QWidget* m_lineContextToolsSection = nullptr;
    QWidget* m_profilePropertiesSection = nullptr;
    QWidget* m_sectionPropertiesSection = nullptr;
    QSet<QWidget*> m_shownPanels;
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
    QAction* m_tileDiagnosticsAction = nullptr;
    bool m_cursorBridgeEnabled = false;
    QToolButton* m_menuBarLeftPanels = nullptr;
    QToolButton* m_menuBarRightPanels = nullptr;

    // Alignment and styling.
    bool m_aligning = false;
    bool m_stylingSplitters = false;

    // Status bar.
    QLabel* m_archiveSummaryLabel = nullptr;
    QWidget* m_cursorReadoutGroup = nullptr;
    QList<QLabel*> m_cursorReadoutLabels;
    QToolButton* m_crsIconButton = nullptr;
    QToolButton* m_crsTextButton = nullptr;
    QToolButton* m_toggleLeftLeftEdge = nullptr;
    QToolButton* m_toggleRightLeftEdge = nullptr;
    QToolButton* m_toggleLeftRightEdge = nullptr;
    QToolButton* m_toggleRightRightEdge = nullptr;
    QToolButton* m_zoomOutButton = nullptr;
    QToolButton* m_zoomInButton = nullptr;
    QToolButton* m_fitButton = nullptr;
    TaskbarProgress* m_taskbarProgress = nullptr;
    bool m_taskbarProgressInitialised = false;
    QPointer<QDialog> m_tileDiagnosticsDialog;
};
