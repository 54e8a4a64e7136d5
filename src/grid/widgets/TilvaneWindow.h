#pragma once

#include "gridrecord/GridRecord.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "grid/IpPresets.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridShading.h"
#include "heatmap/DigitisedOverlay.h"

template <typename T>
class QFutureWatcher;

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlotWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace core {
class SpatialOverlayModel;
}
namespace core::drilling {
struct DrillingOverlay;
}
namespace heatmap {
class PlanMapRasterWidget;
}
namespace planmap {
class DrillingSource;
class SpatialOverlayCache;
class SpatialOverlaySource;
}
namespace ui {
class AutoHidePanels;
class CollapsiblePanel;
class ColourRangeOrchestrator;
struct ColourMappingPanelWidgets;
class SpatialOverlayPanel;
class SunAzimuthSpinBox;
class SunDirectionPadWidget;
struct SunShadingSettings;
}

struct GridProbeState;
class QMouseEvent;

namespace grid {
class DigitisingEditor;
class GridContourPanel;
class GridViewHandlers;
struct SectionSpecExportResult;
}

// The grid window: lists grids, shows the visible ones in an array of map views and hosts the
// grid tools. Docked in Tessaron's main window and the main window of Tilvane; the options tell
// the two apart.
class TilvaneWindow : public QMainWindow {
    Q_OBJECT
public:
    using GridRecord = grid::GridRecord;
    using GrdFlavor = grid::GrdFlavor;

    struct Options {
        bool restoreGridRecords = true;
        bool persistState = true;
        bool persistLayout = false;
        bool openWorkingFolderAtStart = false;
        bool deferInitialisation = false;
        QString workingFolder;
        QString initialGridPath;
        int settingsScope = 0;  // 0 project, 1 application
        bool embedded = false;
        bool showMenuBar = true;
        bool showAddRemoveButtons = false;
        bool acceptFolderDrops = false;
        bool workingFolderMode = false;
        bool digitisingEnabled = true;
        bool digitisingGridEdits = true;
        bool ipRules = true;
        core::SpatialOverlayModel* overlayModel = nullptr;  // shared, not owned
        // Reads the shared model's files in the host's coordinates; not owned. Without one the
        // window reads its model's files as they are.
        planmap::SpatialOverlaySource* overlaySource = nullptr;
    };
    // Tessaron's docked window (the host passes its overlay model).
    static Options dockedOptions(core::SpatialOverlayModel* overlayModel,
                                 planmap::SpatialOverlaySource* overlaySource = nullptr);
    // Tilvane's window; `exportRun` when the command line asks for one of its exports.
    static Options standaloneOptions(const QString& workingFolder, const QString& initialGridPath, bool exportRun);

    explicit TilvaneWindow(const Options& options, QWidget* parent = nullptr);
    ~TilvaneWindow() override;

    const Options& options() const { return m_options; }

    // Window settings in the options' scope.
    QVariant settingValue(const QString& key) const;
    void setSettingValue(const QString& key, const QVariant& value);

    // Records.
    const QList<GridRecord>& records() const { return m_records; }
    int currentIndex() const { return m_currentIndex; }
    // The record at `index` for in-place changes; null when out of range.
    GridRecord* record(int index) { return index >= 0 && index < m_records.size() ? &m_records[index] : nullptr; }
    // Gives the record the next id, keeps its numbers in range and lists it; returns its index.
    int addGridRecord(GridRecord record, bool makeCurrent);
    // Removes the record; the current index stays on its grid or moves to the last one, and the
    // view slots' record indices follow.
    void removeGridRecordAt(int index);
    void setCurrentGridIndex(int index);
    // Shows or hides a record without rendering or saving.
    void setRecordVisible(int index, bool visible);
    void refreshGridTable();
    QStringList gridFilterTerms() const;
    // ".ers" and ".grd" file names named on lines of a text, unique without regard to case.
    static QStringList parseGridFilterList(const QString& text);
    // "Load...": narrows the grid list to the listed grids.
    void loadGridFilterList();
    // "Save...": writes the paths the grid list shows, one a line.
    void saveGridList();
    int recordIdForRow(int row) const;
    int indexOfRecordId(int recordId) const;
    // The record of that file (absolute, case-sensitive on Linux); -1 when none.
    int indexOfGridPath(const QString& path) const;
    QList<int> selectedRecordIndices() const;
    int slotOfRecord(int recordIndex) const;
    void ensureInitialised();
    bool isInitialised() const { return m_initialised; }

    // Files.
    // The grid to show for an input: the file itself, or for a ".con" file the existing grid of the
    // same base name (.grd, .ers, .nc, .tif, .tiff); empty when none.
    static QString gridPathForInput(const QString& path);
    // A grid or ".con" file name: what a drop may carry to the list.
    static bool acceptedDropPaths(const QString& path);
    // Removes every record and shows the empty state.
    void clearGridRecords();
    // "Add": asks for files and adds them.
    void addGridFiles();
    // The chooser's result: adds the grids, selects the last, reports missing ones once.
    void addGridFilePaths(const QStringList& files);
    void openWorkingFolder(const QString& folder, const QString& preferredFile, bool refreshTable);
    void openGridPath(const QString& path);
    void restoreGridRecordsFromSettings();
    const QString& startFolder() const { return m_startFolder; }
    // The folder file dialogs start in: the current grid's folder, the startup folder, the
    // "tilvane/startupPath" setting, else the process's folder. Never empty.
    QString defaultBrowseDirectory() const;
    // "&Refresh" (F5): drops rows of deleted files, adds new grid files and re-reads rewritten
    // ones, keeping their display settings and view. Generated grids are left alone.
    void refreshWorkingFolder();

    // User defaults for new grids and outputs ("tilvane/default*"); absent keys give the built-in
    // values and stepped numbers are snapped on reading and on storing.
    bool defaultGenerateHistogramSidecar() const;
    bool defaultHistogramEqualized() const;
    bool defaultLegendOrientation() const;  // true: horizontal
    double defaultSunShadeAzimuth() const;
    double defaultSunShadeElevation() const;
    bool defaultSunShadeEnabled() const;
    bool defaultSunShadePanelVisible() const;
    double defaultSunShadeSnowCap() const;
    double defaultSunShadeVerticalExaggeration() const;
    void setDefaultGenerateHistogramSidecar(bool on);
    void setDefaultHistogramEqualized(bool on);
    void setDefaultLegendOrientation(bool horizontal);
    void setDefaultSunShadeAzimuth(double degrees);
    void setDefaultSunShadeElevation(double degrees);
    void setDefaultSunShadeEnabled(bool on);
    void setDefaultSunShadePanelVisible(bool visible);
    void setDefaultSunShadeSnowCap(double percent);
    void setDefaultSunShadeVerticalExaggeration(double relief);
    // A key of grid::digitisingSaveTypes; anything else stored reads as "gpkg".
    QString digitisingDefaultSaveType() const;
    void setDigitisingDefaultSaveType(const QString& key);
    // "Defaults…": the "Tilvane defaults" dialog; OK stores them and applies the sun shading.
    void showDefaultsDialog();

    // Background reading.
    struct HydrationResult {
        int recordId = -1;
        bool success = false;
        GridRecord record;
        QString error;
        qint64 loadMs = 0;
    };
    // The file reader the load tasks call; tests put slow or failing readers here.
    using GridLoader = std::function<bool(const QString& path, GridRecord* record, QString* error, GrdFlavor flavor,
                                          const grid::LoadOptions& options)>;
    void setGridLoader(GridLoader loader);
    int hydrationThreadLimitValue() const { return m_maxHydrationThreads; }
    // In-flight limit of one queue pass (lower for large queued files when throttling is on).
    int hydrationCap() const;
    void enqueueHydration(int recordId);
    void queueHydration(const QList<int>& recordIndices);
    void processHydrationQueue();
    bool isHydrationBusy() const { return m_inflightCount > 0 || !m_hydrationQueue.isEmpty(); }
    const QList<int>& hydrationQueue() const { return m_hydrationQueue; }
    int inflightCount() const { return m_inflightCount; }

    // Rendering.
    void renderVisibleGrids();
    void showViewMessage(const QString& text);
    void resetViewToGrids();
    void zoomMainView(double factor);
    const QList<int>& shownRecordIndices() const { return m_shownRecordIndices; }
    // Colours of a scalar record: its palette (or the default), inverted, optionally equalised.
    QList<QRgb> colourTableForRecord(const GridRecord& record, bool withEqualisation) const;
    // Union of the records' extents; none when no record has one.
    std::optional<QRectF> combinedRecordExtent(const QList<int>& recordIndices) const;
    // A view rectangle the host wants once the grids are drawn.
    void requestViewRect(const QRectF& rect);
    // Lines the host draws over every grid: the flight paths and the ranges its sections show.
    void setFlightPathPolylines(const QList<QList<QPointF>>& paths);
    void setViewedRangePolylines(const QList<QList<QPointF>>& ranges);
    // The project's annotation points (non-finite ones dropped with their labels), the lines
    // joining linked ones and their marker style; drawn while "Annotations" is on.
    void setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels);
    void setAnnotationLinks(const QList<QList<QPointF>>& links);
    // A size that is not a positive number is 8; an invalid colour is the palette's text colour.
    void setAnnotationStyle(double size, const QColor& colour);
    const QList<QPointF>& annotationPoints() const { return m_annotationPoints; }
    const QStringList& annotationLabels() const { return m_annotationLabels; }
    double annotationPointSize() const { return m_annotationPointSize; }
    const QColor& annotationColour() const { return m_annotationColour; }
    // A cursor from another view of the program: a marker on every visible view.
    void showLinkedCursor(const std::optional<QPointF>& marker);
    // The percent preset an RGB band of the current composite uses (none: NaN).
    void setRgbBandClipPercent(int band, std::optional<double> percent);
    // Pushes the overlay switches and lines to every shown view and redraws them.
    void syncOverlaysToMapWidgets();
    // Drops a pending save of the records.
    void cancelGridRecordSave();

    // Colour mapping: the controls act on the current grid and, with "Apply to all plots", on
    // every shown grid.
    const ui::ColourMappingPanelWidgets& colourWidgets() const { return *m_colour; }
    QCheckBox* applyToAllPlotsCheck() const { return m_applyToAllPlotsCheck; }
    void applyToShownGridsIfEnabled(const QString& label, const std::function<void(GridRecord&)>& change);
    void applyToShownGrids(const QString& label, const std::function<void(GridRecord&)>& change);
    void handleLutPresetSelectionChanged(int index);
    void handleClearLut();
    void handleBrowseForLut();
    void handleInvertToggled(bool on);
    void handleHistogramMappingToggled(bool on);
    void handleMinValueChanged(double value);
    void handleMaxValueChanged(double value);
    void handleResetRangeToData();
    void applyPercentilePreset(double percent);
    void handleAutoRange();
    void handleHistogramFocus();
    void handleHistogramFocusReset();
    void handleHistogramRangeAdjusting(double low, double high);
    void handleHistogramRangeAdjustFinished(double low, double high);
    // Loads one record now, on this thread, with its automatic clip (a scalar grid's percentile,
    // a composite's per-band stretches); neither renders nor saves. False with the reason.
    bool hydrateGridRecord(int recordIndex, QString* error);
    // Frees a loaded record's cells and images, keeping its display settings for the next load;
    // nothing for a generated record (it has no file to be read again from).
    void releaseGridCells(int recordIndex);
    std::optional<std::pair<double, double>> bandPercentileRange(GridRecord* record, int band, double percent);
    // The six presets are cached on the record; any other percentage is computed each time.
    std::optional<std::pair<double, double>> percentileRange(GridRecord* record, double percent);
    // Finite values of a value grid: every value, or every step-th up to about `budget`.
    QList<double> collectRecordValues(const GridRecord& record, int budget) const;
    // The same restricted to the record's histogram focus when it is on and valid.
    QList<double> histogramValuesForRecord(const GridRecord& record, int budget) const;
    // The histogram panel's sample of the record (about 250,000 values), kept while its cells stay.
    const QList<double>& histogramSampleForRecord(const GridRecord& record) const;
    // RGB composites: one stretch per band, from the band panel under the colour mapping.
    QWidget* rgbBandRangePanel() const { return m_rgbBandRangePanel; }
    QDoubleSpinBox* rgbBandMinSpin(int band) const { return m_rgbBandMinSpins[band]; }
    QDoubleSpinBox* rgbBandMaxSpin(int band) const { return m_rgbBandMaxSpins[band]; }
    // "94%" ... "100%", then "Auto".
    QPushButton* rgbBandButton(int band, int button) const { return m_rgbBandButtons[band][button]; }
    void applyRgbBandRange(int band, double minimum, double maximum);
    void applyRgbBandAutoRange(int band);
    void applyRgbBandPercentClip(int band, double percent);
    void syncRgbBandRangePanel();
    // "Save .hst": the current value grid's histogram over the shown range, 4096 bins.
    void saveHistogramSidecarForCurrent();
    void refreshColourRangeControls();
    void syncPercentileButtons();
    void syncMappingModeControls();
    void updateHistogramPanel();
    void applySpinRangeToCurrentView();

    // Sun shading: the controls of the Sun shading section are its only store; this sets them.
    void setSunShading(const ui::SunShadingSettings& sun);
    const ui::SunShadingSettings& sunShading() const { return *m_sunShading; }
    // The shaded picture of a value grid, null when shading is off or does not apply.
    QImage renderRecordImage(int recordIndex, int largestSide);
    // Milliseconds to wait before a shading preview; 0 to preview at once.
    int sunShadingDelay();
    void setObservedPreviewMs(double ms) { m_observedPreviewMs = ms; }
    // The free-memory reading is shared and refreshed at most once a second; tests shorten that.
    static void setMemoryReadingIntervalForTesting(int ms);

    // Sun-shading controls.
    void handleSunShadingToggled();
    void handleSunAzimuthChanged(double value);
    void handleSunElevationChanged(double value);
    void handleSunShadingParameterChanged();
    void handleSunDirectionPadChanged(int azimuth, int elevation);
    void resetAdvancedSunShading();
    void applySunShadingSettings(const ui::SunShadingSettings& sun);
    // Arms the quick preview and the settle timers while the sun controls move.
    void scheduleSunShadingRefresh();
    // The pad was released: the full refresh runs at once.
    void flushSunShadingRefresh();
    void handleSunShadingPreviewTimeout();
    void handleSunShadingSettleTimeout();
    // Re-shades the shown views in place (largest side `maxSide`, 0 for full size); false when
    // none was refreshed.
    bool refreshShadedViews(int maxSide, bool withVisuals);
    QTimer* sunShadingPreviewTimer() const { return m_sunPreviewTimer; }
    QTimer* sunShadingSettleTimer() const { return m_sunSettleTimer; }

    // Hover readout and the linked cursor.
    void handleGridHover(QWidget* view, QPointF mapPoint);
    // True when a hover over the view is the user's own pointing (pointer over it, or keyboard
    // focus in it while it is the last pressed view or none was pressed).
    bool isHoverSourceActive(const QWidget* view) const;
    void updateProbeReadout(int recordIndex, QPointF mapPoint, QWidget* view, std::optional<double> value);
    void clearCursorReadout();
    QLabel* cursorLabel() const { return m_cursorLabel; }
    // A left press or double click on a view makes its grid current.
    void activateViewGrid(QObject* view);
    // "Details…": the report of every shown grid (loaded on the way) in a modal read-only dialog.
    QString gridDetailsReport();
    void showGridDetails();
    // "Export GeoTIFF…": each shown grid as a coloured GeoTIFF (as displayed) with colour-bar and
    // histogram SVGs in "ColourBar"; a failing grid is listed and the others go on.
    void handleExportGeoTiff();
    // One scalar grid as a coloured GeoTIFF, shaded as shown when sun shading is on.
    bool exportColourMappedGeoTiff(int recordIndex, const QString& path, const QByteArray& wkt, QString* warning,
                                   QString* error);
    // "Save grids to…": grids written as files of one format into one folder, in the background.
    void saveGridsTo();
    // Where exports start: the start folder, else the current grid's folder, else the process's.
    QString exportStartFolder() const;
    // The Clipboard menu: the map view as a bitmap (in the Light theme when asked), the map view
    // on a transparent background, and the histogram or colour bar of the grid to copy as SVG.
    void copyViewToClipboard();
    void copyTransparentViewToClipboard();
    void copyHistogramSvgToClipboard();
    void copyColourBarSvgToClipboard(Qt::Orientation orientation);
    // Viewpoints: the map view rectangle saved to and loaded from ".tvw" files, with a history of
    // the last ten files in the View menu.
    void handleSaveViewpoint();
    void handleLoadViewpoint();
    bool loadViewpointFile(const QString& path, bool showErrors);
    bool writeViewpointFile(const QString& path, QString* error);
    std::optional<QRectF> currentViewBounds() const;
    QString viewpointDialogDirectory() const;
    void rememberViewpoint(const QString& path);
    void refreshRecentViewpoints();
    void buildRecentViewpointsMenu();
    const QStringList& viewpointHistory() const { return m_viewpointHistory; }
    QMenu* recentViewpointsMenu() const { return m_historyMenu; }
    // The current grid when it holds data, else the first visible grid that does, else -1.
    int activeCopyRecordIndex() const;
    // The colour-bar data of a record with its colour table as the record asks (equalised, faded).
    bool collectColourBarData(const GridRecord& record, QList<QRgb>* colours, double* lower, double* upper,
                              QList<double>* sampleValues, QList<double>* tickValues, QString* title) const;
    // "Export .sct for Displayed": a section specification (.sct, .stn) per shown grid in the start
    // folder, a section list and a log. True when a file was written; `result` (may be null) is
    // filled on every path. Messages are shown when asked.
    bool exportSectionSpecs(grid::SectionSpecExportResult* result, bool showMessages);
    void handleExportSectionSpecs();
    // "Show Folder in File Manager": the working folder in the file manager.
    void handleFolderExplorer();
    // Processing -> "&Range Clipping…": grids of the working folder clipped to their central
    // percentile range, one after another off the GUI thread; Cancel stops between grids.
    void handleProcessingRangeClipping();
    // Processing -> "&Clipping…": grids of the working folder clipped by polygon files, the run
    // off the GUI thread behind a progress window that cancels it.
    void handleProcessingPolygonClipping();
    QString workingFolder() const;
    using FolderOpener = std::function<bool(const QString& folder)>;
    static void setFolderOpenerForTesting(FolderOpener opener);
    static void setHoverClockForTesting(std::function<qint64()> clock);

    // Grid transforms: a derivative, gradient or curvature (GMT) or an edge magnitude (Sobel,
    // Scharr, Prewitt) of the current grid becomes a new current grid, held in memory ("[tag]
    // name") or also written as netCDF beside the source. `title` names the run (dialog, boxes,
    // transform log); `outputFileName` is GMT's output name in the private work folder; the new
    // grid is called "<label>: <name>" and its information line starts with `note`; the status
    // bar shows `statusTemplate` with the source's name. Interactive runs show a progress dialog
    // with Cancel and message boxes. A set cancel flag, Cancel or closing the window stops the run
    // silently (false, no error text). True when a grid was added.
    bool runGridTransform(const QString& title, const QString& method, const QString& outputFileName,
                          const QString& tag, const QString& label, const QString& note, const QString& statusTemplate,
                          const std::function<void(const QString&)>& progress, bool interactive,
                          const std::atomic_bool* cancel, bool writeBesideSource, QString* error);
    bool isGridTransformRunning() const { return m_transformCancel != nullptr; }

    // Section export: writes the section files of the displayed grids; false with the reason on
    // failure. The "Export .sct for Displayed" button stays disabled while none is set.
    using SectionExporter = std::function<bool(TilvaneWindow& window, QString* error)>;
    void setSectionExporter(SectionExporter exporter);

    // Navigation and overlay switches.
    bool updatesProfileOnHover() const { return m_updateProfileOnHover; }
    bool showsFlightPathOverlay() const { return m_showFlightPathOverlay; }
    bool showsCurrentViewExtentOverlay() const { return m_showCurrentViewExtentOverlay; }
    bool showsAnnotationsOverlay() const { return m_showAnnotationsOverlay; }
    bool showsAnnotationLabelsOverlay() const { return m_showAnnotationLabelsOverlay; }
    QWidget* drillingPanelHost() const { return m_drillingPanelHost; }
    QWidget* drillingPanel() const { return m_drillingPanel; }

    // Grid list buttons.
    void markAllGridsVisible(bool checked);
    void markAllGridsHidden();
    void selectAdjacentGrid(int direction);
    void removeSelectedGrids();
    void resetGridListFilters();
    // Grids from grids (TilvaneWindowGridTools.cpp): A - B of the two visible grids as a new
    // in-memory grid; grids stacked into one multiband raster (ERS beside the first grid, or in
    // memory); the current multiband grid split into one grid per band.
    void createDifferenceGrid(bool keepOneSided);
    bool combineGridsToMultiband(bool writeBeside, QString* error, const QList<int>* order, const QString& outputPath,
                                 bool prefixOnly, std::optional<int> epsgCode, QString* writtenPath);
    // The same stack beside the first grid, only written: neither loaded nor listed (a batch run
    // that ends with it).
    bool writeCombinedMultibandErs(QString* error, const QList<int>* order, const QString& outputPath, bool prefixOnly,
                                   std::optional<int> epsgCode, QString* writtenPath);
    bool splitMultibandGrid(bool writeBeside, QString* error);
    // The left panel's "Contour" section.
    grid::GridContourPanel* contourPanel() const { return m_contourPanel; }
    // "Transform": the Multi transform dialog; returns when it is closed.
    void handleShowMultiTransformDialog();
    void saveGridRecordsToSettings();
    void flushGridRecordSettings();

    // Map views.
    heatmap::PlanMapRasterWidget* createMapView(QWidget* parent);
    const QList<heatmap::PlanMapRasterWidget*>& mapViews() const { return m_mapViews; }
    const QList<int>& viewRecordIndex() const { return m_viewRecordIndex; }
    // The render's choice of record per view slot.
    void setViewRecordIndex(const QList<int>& indices) { m_viewRecordIndex = indices; }
    int recordIndexForView(const QWidget* view) const;
    void setPanelCount(int count);
    void applyPanelBackgroundForTheme();
    void updatePanelTitles();
    void setCursorMarkerOnViews(const std::optional<QPointF>& marker, const QWidget* source);
    bool isCursorMarkerUpdating() const { return m_cursorMarkerUpdating; }
    void applySpatialOverlaysToView(heatmap::PlanMapRasterWidget* view);
    // Reads the enabled overlay files (each once per modification time) and draws them on every
    // view; a file that fails is reported in the status bar and marked unavailable.
    void applySpatialOverlays();
    // The standalone window keeps its own overlay list in its settings; the docked one shares the host's.
    void restoreSpatialOverlays();
    void saveSpatialOverlays();
    // Project switch: overlay files are read again and an owned list comes back from the settings.
    void reloadSpatialOverlays();
    void refreshDrillingOverlay();
    // The source's plan overlay with the selected planned hole highlighted.
    core::drilling::DrillingOverlay drillingOverlay() const;
    void setDrillingSource(planmap::DrillingSource* source);
    // Planned-hole placement: clicks place, collars drag, on every view.
    void setDesignPlacementMode(bool on);
    // The planned hole the views highlight; empty for none.
    void setSelectedDesignedHole(const QString& id);
    // Switches edit mode without the loaded-polygons question.
    void setDigitisingEditMode(bool on);
    // Where the views' digitising and hover gestures go; the window does not own it.
    void setViewHandlers(grid::GridViewHandlers* handlers);
    void zoomToRect(const QRectF& rect, const QWidget* except, bool emitSignal);
    void emitGeometryChanged();
    QRect normalOrCurrentGeometry() const;
    int layoutMode() const { return m_layoutMode; }
    int layoutCount() const { return m_layoutCount; }
    std::pair<int, int> laidOutShape() const { return {m_laidOutRows, m_laidOutColumns}; }

    // Grid list.
    QTableWidget* gridTable() const { return m_gridTable; }
    QLineEdit* gridFilterEdit() const { return m_gridFilterEdit; }
    void applyVisibleColumnHeaderIcon(QTableWidget* table);
    void setHeaderColumnIcon(QTableWidget* table, int column, const QString& iconPath, const QString& toolTip);
    void toggleSelectedRowsVisibility();
    // The grid list header's menu: "All Visible", "None Visible", "Toggle Visible" over the listed
    // rows. The caller owns it.
    QMenu* buildVisibleColumnMenu();
    void showVisibleColumnMenu(const QPoint& headerPosition);
    // A previous/next step: false while an earlier step still waits for its grid.
    bool beginNavigationStep(int targetRecordId);
    bool isNavigationPending() const { return m_navigationPending; }

    // Layout and panels.
    ui::AutoHidePanels* toolPanels() const { return m_toolPanels; }
    QWidget* leftPanel() const { return m_leftPanel; }
    QWidget* rightPanel() const { return m_rightPanel; }
    QLabel* infoLabel() const { return m_infoLabel; }
    void setLeftPanelVisible(bool visible);
    bool isLeftPanelOpen() const;
    bool isRightPanelOpen() const;
    void toggleLeftPanel();
    // Refits the map views to the part a tool panel slid open over them (null: none) leaves.
    void fitViewsBesideOverlay(QWidget* overlay);
    void toggleRightPanel();
    void resetLayout();
    void autoHideAllTools();
    void pinAllTools();
    void saveLayoutSettings();
    void restoreToolLayout();
    void saveAutoHideState();
    void updatePanelToggleIcons();

    // Theme and small behaviours.
    void setThemeMode(const QString& themeId);
    void syncThemeMenu();
    QMenu* themeMenu() const { return m_themeMenu; }
    QMenu* clipboardMenu() const { return m_clipboardMenu; }
    QAction* lightThemeOnCopyAction() const { return m_lightThemeOnCopyAction; }
    QCheckBox* createGridOverlayCheckBox(QWidget* parent);
    bool showGridOverlay() const { return m_showGridOverlay; }
    QLabel* digitisingSavedLabel() const { return m_digitisingSavedLabel; }

    // Digitising: polygons and open paths drawn over the grids (TilvaneWindowDigitising.cpp).
    grid::DigitisingEditor& digitising() const { return *m_digitising; }
    ui::CollapsiblePanel* buildDigitisingPanel(QWidget* parent);
    ui::CollapsiblePanel* digitisingPanel() const { return m_digitisingPanel; }
    void updateDigitisingControls();
    void applyDigitisingModes();
    void applyDigitisingStyle();
    void rebuildDigitisingOverlay();
    void refreshDigitisingViews();
    // The active path as a ring, for the probe; empty with edit mode off.
    QList<QPointF> activeDigitisingRing() const;
    bool hasDigitisingContent() const;
    void commitPendingPolygon();
    void handleDigitisingMapClick(QPointF point);

    // The grid probe: profiles of every visible grid along the digitised line (TilvaneWindowProbeWindow.cpp).
    void showGridProbeWindow();
    GridProbeState& probe() const { return *m_probe; }
    void setProbeSamplingMode(int mode);
    void setProbeInterpolationMode(int mode);
    void setProbeLineThickness(double value);
    QList<QPointF> probeLineNodes() const;
    void rebuildProbeProfiles();
    void updateProbeDistanceAxis();
    void resetProbeDistanceAxis();
    // Map clicks draw the probe's line while its window shows "Profile mode" and no digitising
    // edit is on; the line is the probe's own, never a digitised path.
    bool probeTakesMapClicks() const;
    // A left click on a map view: a node at the end of the line, or the first of a new line.
    bool addProbeLineNode(QPointF point);
    // A double click: the next click starts a new line.
    bool endProbeLine();
    // Drops the series, their graphs and the value axes they added.
    void clearProbeGraphs();
    // Each series' value axis drawn in its colour.
    void styleProbeAxes();
    // Rebuilds the profiles when the drawn line changed; run by every digitising overlay refresh.
    void refreshProbeFromLine();
    void saveProbeWindowGeometry();
    // The readout and table at a map point; the plot hover marks the line's point on the map.
    void updateGridProbe(QPointF mapPoint);
    void handleProbeTableItemChanged(QTableWidgetItem* item);
    void handleProbePlotMouseMove(QMouseEvent* event);
    void ensureProbeHoverGraphs();
    void clearProbeHoverGraphs();
    void showProbeHoverAt(double distance);
    void clearProbeHoverMarker();
    void saveProbeProfileCsv();
    void copyProbePlotImage(bool white);
    QByteArray renderProbePlotSvg(bool white);
    void copyProbePlotVector();
    void saveProbePlotSvg();
    void copyProbeLegend();
    void handleDigitisingNodeClicked(double x, double y, Qt::KeyboardModifiers modifiers);
    void handleDigitisingDragPreview(double startX, double startY, double previewX, double previewY);
    void handleDigitisingNodeDragged(double startX, double startY, double newX, double newY);
    void cancelDigitisingPreview();
    void handleDigitisingSelectionRect(QRectF rect);
    void handleDigitisingEraserRect(QRectF rect);
    void deleteDigitisingNodes();
    void reverseDigitisingDirection();
    void expandDigitisingPolygonToBounds();
    void undoDigitising();
    void redoDigitising();
    void handleDigitisingEditToggled(bool checked);
    void handleDigitisingEraserToggled(bool checked);
    void handleDigitisingOpenToggled(bool open);
    void unloadDigitisingData();
    // Polygon files (TilvaneWindowDigitisingFiles.cpp): the panel's Save, Load and Reload.
    void handleSaveDigitising();
    void handleLoadDigitising();
    void reloadDigitisingData();
    // Replaces the polygon set with the file's paths; true when at least one was read.
    bool loadDigitisingFile(const QString& path, bool showMessages);
    // Clip grid and Set null inside of every displayed grid (TilvaneWindowGridClip.cpp).
    void handleClipGrids();
    void handleSetNullInside();

    // IP tools (TilvaneWindowIpTools.cpp): presets of styling rules matched to grid file names,
    // kept in the application settings; the panel sits in the standalone window's right panel.
    using IpStretch = grid::IpStretch;
    using IpRule = grid::IpRule;
    using IpPreset = grid::IpPreset;
    const grid::IpToolState& ipTools() const { return m_ipTools; }
    void ensureIpPresets();
    void loadIpToolSettings();
    void saveIpPresets();
    void syncActiveIpRules();
    // The combo's choice: activates, saves and applies silently; nothing for the active or an
    // invalid index.
    void activateIpPreset(int index);
    // Applies the active preset to every grid, or only to the records of `recordIds` (shown,
    // never hidden). With messages (the Auto button) it explains when nothing could be done.
    void applyIpRulesToLoadedGrids(bool showMessages, const std::optional<QSet<int>>& recordIds = std::nullopt);
    void applyIpRulesToGrid(GridRecord* record);
    // Revert: unchecks every grid; the styles stay.
    void revertIpStyling();
    ui::CollapsiblePanel* buildIpToolsPanel(QWidget* parent);
    void refreshIpPresetCombo();
    // "Manage IP Presets": edits a copy of the presets; OK replaces, saves and applies them.
    void showIpPresetManager();
    QComboBox* ipPresetCombo() const { return m_ipPresetCombo; }
    QPushButton* ipAutoButton() const { return m_ipAutoButton; }
    QPushButton* ipRevertButton() const { return m_ipRevertButton; }
    QPushButton* ipManageButton() const { return m_ipManageButton; }
    QLabel* ipRulesSummaryLabel() const { return m_ipRulesSummaryLabel; }
    // The empty-state text in every view.
    void showEmptyViews();

signals:
    void drillingSetupRequested();
    void drillingHoleActivated(QString id);
    void drillingDesignPointActivated(QPointF mapPoint);
    void drillingDesignHoleDragged(QString id, QPointF mapPoint, bool finished);
    void recordLoadingFinished();
    void geometryChanged(QRect rect, bool maximized);
    void windowClosed(QRect rect, bool maximized);
    void viewRectChanged(QRectF rect);
    void cursorPositionChanged(double east, double north, double value, bool hasValue);
    void sampleActivated(QString linePath, QString lineKey, double station, double rl, QPointF mapPosition);

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void updateWindowTitle();
    // The two combines; listResult loads and lists the written stack.
    bool combineGrids(bool writeBeside, QString* error, const QList<int>* order, const QString& outputPath,
                      bool prefixOnly, std::optional<int> epsgCode, QString* writtenPath, bool listResult);
    // The grid probe window's steps, in the order showGridProbeWindow takes them.
    void createProbeWindow();
    void restoreProbeChoices();
    QTableWidget* buildProbeTable();
    QVBoxLayout* buildProbeControls();
    void addProbeModeChecks(QVBoxLayout* column);
    void addProbeSamplingRow(QVBoxLayout* column);
    void addProbeInterpolationRow(QVBoxLayout* column);
    void addProbeThicknessRow(QVBoxLayout* column);
    void addProbeCopyRow(QVBoxLayout* column);
    QPlotWidget* buildProbePlot();
    QHBoxLayout* buildProbeBottomRow();
    void createProbeSpacingTimer();
    std::unique_ptr<grid::GridViewHandlers> makeDigitisingHandlers();
    // The Digitising panel's steps, in the order buildDigitisingPanel takes them.
    void createDigitisingButtons(QWidget* panel);
    QWidget* buildDigitisingEditRow(QWidget* panel);
    QWidget* buildDigitisingClipRow(QWidget* panel);
    QWidget* buildDigitisingOptions(QWidget* panel);
    void connectDigitisingControls();
    void buildMenus();
    void buildToolPanelsAndStatusBar();
    QWidget* buildLeftPanel(QWidget* parent);
    ui::CollapsiblePanel* buildGridFilesPanel(QWidget* parent);
    QWidget* buildGridFilterRow(QWidget* host);
    QTableWidget* buildGridFileTable(QWidget* host);
    QWidget* buildGridVisibilityRow(QWidget* host);
    void addAdjacentGridShortcuts();
    void createNavigationTimer();
    QWidget* buildGridActionRow(QWidget* host);
    void buildDifferenceButton(QWidget* host);
    QWidget* buildAddRemoveGridsRow(QWidget* host);
    ui::CollapsiblePanel* buildLayoutPanel(QWidget* parent);
    ui::CollapsiblePanel* buildShadingSection(QWidget* parent);
    ui::CollapsiblePanel* buildColourMappingSection(QWidget* parent);
    void setupColourControlSetForAllMenus();
    void setupColourRangeOrchestrator();
    void dispatchColourRangeAction(int action, std::optional<double> percent,
                                   std::optional<std::pair<double, double>> range);
    void applyOrchestratorRange(double low, double high, bool automatic);
    void previewRangeOnShownGrids(double low, double high);
    // After a palette, invert or mapping change of the current grid: redraw, store, and carry it
    // to the shown grids when asked.
    void finishColourChange(const QString& label, const std::function<void(GridRecord&)>& change);
    // Colour table, invert, radios, range and histogram follow the current grid.
    void syncColourControlsToCurrent();
    QWidget* buildRgbBandRangePanel(QWidget* parent);
    void handleRgbBandRangeBox(int band);
    void syncLutPresetCombo();
    void updateLutPresetToolTip();
    GridRecord* currentRecord();
    ui::CollapsiblePanel* buildNavigationPanel(QWidget* parent);
    ui::CollapsiblePanel* buildOverlaysPanel(QWidget* parent);
    ui::CollapsiblePanel* buildSectionExportPanel(QWidget* parent);
    void syncSunShadingFromControls();
    // The reader of the window's own overlay model: files read as they are, no target reference.
    planmap::SpatialOverlaySource* createOwnOverlaySource(core::SpatialOverlayModel* model);
    void reshadeOrRender();
    QWidget* buildRightPanel(QWidget* parent);
    QToolButton* makePanelToggle(QWidget* parent, const QString& objectName, bool left);
    void handleLayoutModeToggled(bool checked);
    void handleLayoutCountChanged(int value);
    void handleViewRectChanged(heatmap::PlanMapRasterWidget* view, const QRectF& rect);
    void applyPendingView();
    void applyPendingGridSelection();
    void checkNavigationLock();
    void handleGridItemChanged(QTableWidgetItem* item);
    void handleGridSelectionChanged();
    // Highlights the current grid's row when the highlight shows another grid.
    void highlightCurrentGridRow();
    void showStatus(const QString& text, int timeoutMs);
    // The histogram (no orientation) or the colour bar of the grid to copy, as SVG on the clipboard.
    void copyGridSvgToClipboard(std::optional<Qt::Orientation> colourBar);
    void restoreOrOpenStartFolder();
    bool lightThemeOnCopyEnabled() const;
    bool trySelectRecordFast(int index);
    void rememberStartFolder(const QString& folder);
    void onHydrationFinished(QFutureWatcher<HydrationResult>* watcher);
    void showLoadedRecordInSlot(int index, int slot);
    void applyRecordToView(const GridRecord& record, heatmap::PlanMapRasterWidget* view, bool primary);
    void applyRecordVisuals(const GridRecord& record, heatmap::PlanMapRasterWidget* view);
    // The host's lines, the record's contours (when given) and the digitising overlay.
    QList<heatmap::OverlayPolyline> overlayLinesForRecord(const GridRecord* record) const;
    void syncViewAfterRender(const QList<int>& renderable, const QList<int>& previousSlots,
                             const QList<int>& previousShown, const std::array<int, 3>& previousShape);
    void renderGroupedOverlay(const QList<int>& renderable, int primary, bool loading);
    void updateInfoText(const QList<int>& visible, int failed);
    void updateGridActionStates();
    void updateDifferenceAndTransformButtons();
    // The header menu's choice: 0 all visible, 1 none visible, 2 toggled.
    void applyVisibleColumnChoice(int choice);
    // One perf row (and "tessaron.tilvane.view" info line) when a view first paints a loaded grid.
    void noteFirstGridViewPaint(const QWidget* view);
    // The record's IPD crosses on its view while the active preset shows them, else none.
    void showIpdMarkers(const GridRecord& record, heatmap::PlanMapRasterWidget* view);
    void selectIpPresetByShortcut(int index);
    grid::IpSettingsAccess ipSettingsAccess() const;

    Options m_options;
    // The running transform's own cancel flag (Cancel, closing the window); null when none runs.
    std::shared_ptr<std::atomic_bool> m_transformCancel;
    QList<GridRecord> m_records;
    int m_nextRecordId = 1;
    int m_currentIndex = -1;
    // The record made current while it still loads: renders keep it current once it can be
    // drawn, instead of handing the place to the grid shown before (-1: none).
    int m_wantedCurrentRecordId = -1;
    bool m_initialised = false;
    bool m_clipRunning = false;  // a clipping command is running (no second one)
    QString m_startFolder;
    bool m_deferTableRefresh = false;  // set while many records are added; one rebuild follows

    // Background reading (GUI thread only).
    GridLoader m_gridLoader;
    int m_maxHydrationThreads = 3;
    QList<int> m_hydrationQueue;
    QSet<int> m_queuedRecordIds;
    QSet<int> m_inflightRecordIds;
    int m_inflightCount = 0;
    QList<QFutureWatcher<HydrationResult>*> m_hydrationWatchers;
    int m_hydrationFallbackRecordId = -1;
    bool m_keepOtherSlots = false;
    QList<int> m_shownRecordIndices;
    QList<QList<QPointF>> m_flightPathPolylines;
    QList<QList<QPointF>> m_viewedRangePolylines;
    QList<QPointF> m_annotationPoints;
    QStringList m_annotationLabels;
    QList<QList<QPointF>> m_annotationLinks;
    double m_annotationPointSize = 8.0;
    QColor m_annotationColour;
    std::unique_ptr<ui::SunShadingSettings> m_sunShading;
    double m_observedPreviewMs = 0.0;
    std::array<qint64, 4> m_shadingSignature = {-1, -1, -1, -1};
    std::optional<std::pair<double, double>> m_colourControlRange;
    std::optional<QRectF> m_pendingViewRect;
    bool m_initialFitPending = true;

    // Overlay switches.
    bool m_showCurrentViewExtentOverlay = false;
    bool m_showGridOverlay = false;
    bool m_showFlightPathOverlay = true;
    bool m_showAnnotationsOverlay = true;
    bool m_showAnnotationLabelsOverlay = false;
    QString m_digitisingLastSavedPath;
    QLabel* m_digitisingSavedLabel = nullptr;
    QCheckBox* m_gridOverlayCheck = nullptr;
    bool m_updateProfileOnHover = false;
    QPointer<QWidget> m_lastHoverView;
    qint64 m_lastHoverMs = 0;
    QPointF m_lastHoverPoint;
    bool m_hasHover = false;
    bool m_externalCursorUpdate = false;
    QCheckBox* m_updateProfileOnHoverCheck = nullptr;
    QCheckBox* m_flightPathCheck = nullptr;
    QCheckBox* m_viewedRangesCheck = nullptr;
    QCheckBox* m_annotationsCheck = nullptr;
    QCheckBox* m_annotationLabelsCheck = nullptr;
    ui::SpatialOverlayPanel* m_spatialOverlayPanel = nullptr;
    QWidget* m_drillingPanelHost = nullptr;
    QPointer<QWidget> m_drillingPanel;  // the source's panel in the host
    SectionExporter m_sectionExporter;
    QPushButton* m_exportSectionsButton = nullptr;

    // Sun shading section.
    ui::CollapsiblePanel* m_sunShadePanel = nullptr;
    QCheckBox* m_sunShadeEnableCheck = nullptr;
    ui::SunAzimuthSpinBox* m_sunAzimuthSpin = nullptr;
    QDoubleSpinBox* m_sunElevationSpin = nullptr;
    QDoubleSpinBox* m_sunStrengthSpin = nullptr;
    QDoubleSpinBox* m_sunAmbientSpin = nullptr;
    QDoubleSpinBox* m_sunReliefSpin = nullptr;
    QDoubleSpinBox* m_sunGammaSpin = nullptr;
    QDoubleSpinBox* m_sunVibranceSpin = nullptr;
    QDoubleSpinBox* m_sunSnowCapSpin = nullptr;
    QPushButton* m_resetAdvancedSunShadeButton = nullptr;
    ui::SunDirectionPadWidget* m_sunDirectionPad = nullptr;
    QTimer* m_sunPreviewTimer = nullptr;
    QTimer* m_sunSettleTimer = nullptr;

    core::SpatialOverlayModel* m_spatialOverlayModel = nullptr;
    bool m_ownsSpatialOverlays = false;
    bool m_restoringSpatialOverlays = false;
    planmap::SpatialOverlaySource* m_spatialOverlaySource = nullptr;
    std::unique_ptr<planmap::SpatialOverlayCache> m_spatialOverlayCache;
    struct OverlayLayer {
        QList<QList<QPointF>> polylines;
        QList<QPointF> points;
        QColor colour;
    };
    QList<OverlayLayer> m_spatialOverlayLayers;

    // Timers.
    QTimer* m_hydrationTimer = nullptr;
    QTimer* m_selectionTimer = nullptr;
    QTimer* m_viewSyncTimer = nullptr;
    QTimer* m_recordSaveTimer = nullptr;
    bool m_selectionPending = false;
    int m_pendingSelectionIndex = -1;

    // Views.
    heatmap::PlanMapRasterWidget* m_mapView = nullptr;
    QList<heatmap::PlanMapRasterWidget*> m_mapViews;
    QList<int> m_viewRecordIndex;
    QPointer<heatmap::PlanMapRasterWidget> m_activeView;
    QGridLayout* m_viewGridLayout = nullptr;
    int m_layoutMode = 0;
    int m_layoutCount = 1;
    int m_laidOutCount = 0;
    int m_laidOutRows = 0;
    int m_laidOutColumns = 0;
    bool m_cursorMarkerUpdating = false;
    bool m_firstGridViewPainted = false;
    QRectF m_viewRect;
    QPointer<heatmap::PlanMapRasterWidget> m_viewRectSource;
    bool m_viewRectPending = false;
    int m_viewRectRecordId = -1;
    bool m_syncingViews = false;
    bool m_applyingViewRect = false;
    QPointer<planmap::DrillingSource> m_drillingSource;
    grid::GridViewHandlers* m_viewHandlers = nullptr;
    bool m_designPlacementMode = false;
    QString m_selectedDesignedHole;
    std::unique_ptr<grid::DigitisingEditor> m_digitising;
    std::unique_ptr<GridProbeState> m_probe;
    std::unique_ptr<grid::GridViewHandlers> m_digitisingHandlers;  // the default view handlers
    ui::CollapsiblePanel* m_digitisingPanel = nullptr;
    QList<heatmap::OverlayPolyline> m_digitisingOverlayLines;
    QList<heatmap::DigitisedNode> m_digitisingNodes;
    QToolButton* m_digitisingEditToggle = nullptr;
    QToolButton* m_digitisingEraserToggle = nullptr;
    QToolButton* m_digitisingUndoButton = nullptr;
    QToolButton* m_digitisingRedoButton = nullptr;
    QToolButton* m_digitisingDeleteButton = nullptr;
    QToolButton* m_digitisingReverseButton = nullptr;
    QToolButton* m_digitisingSaveButton = nullptr;
    QToolButton* m_digitisingLoadButton = nullptr;
    QToolButton* m_digitisingReloadButton = nullptr;
    QToolButton* m_digitisingUnloadButton = nullptr;
    QToolButton* m_digitisingClipButton = nullptr;
    QToolButton* m_digitisingSetNullButton = nullptr;
    QToolButton* m_digitisingExpandButton = nullptr;
    QDoubleSpinBox* m_digitisingNodeSizeSpin = nullptr;
    QDoubleSpinBox* m_digitisingStrokeWidthSpin = nullptr;
    QDoubleSpinBox* m_digitisingSnapSpin = nullptr;
    QCheckBox* m_digitisingShowNodesCheck = nullptr;
    QCheckBox* m_digitisingOpenCheck = nullptr;
    bool m_digitisingSelectionMode = false;
    bool m_showDigitiseNodes = true;
    double m_digitiseNodeSize = 8.0;
    double m_digitiseLineWidth = 1.5;

    // Frame.
    QAction* m_refreshAction = nullptr;
    QMenu* m_historyMenu = nullptr;
    QStringList m_viewpointHistory;
    QString m_lastViewpointPath;
    std::optional<QRectF> m_pendingViewpoint;
    QWidget* m_menuBarCorner = nullptr;
    QToolButton* m_menuBarLeftToggle = nullptr;
    QToolButton* m_menuBarRightToggle = nullptr;
    QToolButton* m_clipboardButton = nullptr;
    QMenu* m_clipboardMenu = nullptr;
    QAction* m_lightThemeOnCopyAction = nullptr;
    QToolButton* m_themeButton = nullptr;
    QMenu* m_themeMenu = nullptr;
    QActionGroup* m_themeGroup = nullptr;
    QWidget* m_workspace = nullptr;
    QWidget* m_leftPanel = nullptr;
    QScrollArea* m_leftPanelScroll = nullptr;
    QWidget* m_rightPanel = nullptr;
    QScrollArea* m_rightPanelScroll = nullptr;
    QLabel* m_infoLabel = nullptr;
    QWidget* m_viewArea = nullptr;
    QToolButton* m_viewToggleLeft = nullptr;
    QToolButton* m_viewToggleRight = nullptr;
    ui::AutoHidePanels* m_toolPanels = nullptr;
    QToolButton* m_statusLeftToggleLeftEdge = nullptr;
    QToolButton* m_statusRightToggleLeftEdge = nullptr;
    QToolButton* m_statusLeftToggleRightEdge = nullptr;
    QToolButton* m_statusRightToggleRightEdge = nullptr;
    QLabel* m_cursorLabel = nullptr;

    // Grid files and layout sections.
    QLineEdit* m_gridFilterEdit = nullptr;
    QPushButton* m_loadFilterListButton = nullptr;
    QPushButton* m_saveGridListButton = nullptr;
    QTableWidget* m_gridTable = nullptr;
    QCheckBox* m_applyToAllPlotsCheck = nullptr;  // built with the colour panel
    std::unique_ptr<ui::ColourMappingPanelWidgets> m_colour;
    std::unique_ptr<ui::ColourRangeOrchestrator> m_colourRangeOrchestrator;
    struct HistogramSampleCache {
        int recordId = -1;
        heatmap::CellArray cells;  // holds the sampled storage, so a match is never a reused address
        QList<double> values;
    };
    static constexpr int kHistogramSampleBudget = 250000;
    mutable HistogramSampleCache m_histogramSample;
    // Normal lengths of the shaded previews, by record id, for the records the last preview drew.
    std::unordered_map<int, grid::ShadedNormalCache> m_shadedNormals;
    QString m_currentLutPath;
    bool m_currentAutoRange = true;
    bool m_updatingControls = false;  // set while the window writes its own colour controls
    bool m_bulkApplyActive = false;   // set while a drag is previewed on every shown grid
    QWidget* m_rgbBandRangePanel = nullptr;
    std::array<QWidget*, 3> m_rgbBandRows = {};
    std::array<QLabel*, 3> m_rgbBandLabels = {};
    std::array<QDoubleSpinBox*, 3> m_rgbBandMinSpins = {};
    std::array<QDoubleSpinBox*, 3> m_rgbBandMaxSpins = {};
    std::array<std::array<QPushButton*, 7>, 3> m_rgbBandButtons = {};
    QSet<QString> m_gridNameFilter;                // lower-case file names of a loaded list
    QPushButton* m_allGridsButton = nullptr;
    QPushButton* m_noGridsButton = nullptr;
    QPushButton* m_previousGridButton = nullptr;
    QPushButton* m_nextGridButton = nullptr;
    QTimer* m_navigationTimer = nullptr;
    QToolButton* m_diffButton = nullptr;
    grid::GridContourPanel* m_contourPanel = nullptr;
    QPushButton* m_transformButton = nullptr;
    QPushButton* m_addGridsButton = nullptr;
    QPushButton* m_removeGridsButton = nullptr;
    bool m_navigationPending = false;
    int m_pendingRecordId = -1;
    QRadioButton* m_layoutAutoRadio = nullptr;
    QRadioButton* m_layoutRowRadio = nullptr;
    QRadioButton* m_layoutColumnRadio = nullptr;
    QRadioButton* m_layoutGroupedRadio = nullptr;
    QSpinBox* m_layoutCountSpin = nullptr;

    // IP tools.
    grid::IpToolState m_ipTools;
    // What the grids showed before the first IP apply since the last Revert; Revert puts it back.
    struct IpRevertEntry {
        int recordId = 0;
        bool visible = true;
        bool equalize = false;
        bool invert = false;
        bool autoRange = true;
        double rangeMin = 0.0;
        double rangeMax = 0.0;
        QList<QPointF> ipStationPoints;
    };
    std::optional<QList<IpRevertEntry>> m_ipRevertState;
    QComboBox* m_ipPresetCombo = nullptr;
    QPushButton* m_ipAutoButton = nullptr;
    QPushButton* m_ipRevertButton = nullptr;
    QPushButton* m_ipManageButton = nullptr;
    QLabel* m_ipRulesSummaryLabel = nullptr;
};
