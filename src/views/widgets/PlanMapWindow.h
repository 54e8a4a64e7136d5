#pragma once

#include "maps/MapTiles.h"
#include "views/PlanMapData.h"
#include "views/widgets/PlanMapSpatialOverlays.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QButtonGroup;
class QRadioButton;
class QSlider;
class QScrollArea;
class QTimer;
class QToolButton;

namespace heatmap {
class PlanMapRasterWidget;
}
namespace ui {
class AutoHidePanels;
class TerrariumDisplayPanel;
class XyzTileService;
struct XyzTileServer;
class ColourRangeOrchestrator;
class HistogramWidget;
struct ColourMappingPanelWidgets;
}  // namespace ui

namespace planmap {

class DrillingSource;
struct HeatmapBuild;
class SpatialOverlaySource;

// Where dropped spatial files go: the project's spatial overlay list.
class SpatialFileSink {
public:
    virtual ~SpatialFileSink() = default;
    virtual bool isDroppable(const QString& path) const = 0;
    // False with the reason in *error when the file is refused.
    virtual bool addEntry(const QString& path, QString* error) = 0;
};

}  // namespace planmap

// The plan map: every sample of the survey as a colour-mapped footprint in easting and northing,
// a left panel of display controls and a readout under the mouse. GUI thread only.
class PlanMapWindow : public QMainWindow {
    Q_OBJECT
public:
    using PlanMapSample = planmap::Sample;
    using FieldColourSettings = planmap::FieldColourSettings;
    using Settings = planmap::Settings;
    using Polyline = QList<QPointF>;

    explicit PlanMapWindow(QWidget* parent = nullptr);
    ~PlanMapWindow() override;

    // The summary, when given, must be that of the samples (it spares a walk over them here).
    void setSamples(planmap::SampleList samples, std::shared_ptr<const planmap::SampleSummary> summary = {});
    void clearSamples();
    const planmap::SampleList& samples() const { return m_samples; }
    void replaceLineSamples(const QString& linePath, const planmap::SampleList& samples);
    std::optional<QPointF> mapPositionForStation(const QString& linePath, const QString& lineKey,
                                                 double station) const;

    void setBusyMessage(bool show, const QString& text);
    void setRasterOverlayHidden(bool hidden);
    void setLinkedCursorPosition(const std::optional<QPointF>& point);
    void setViewedRanges(const QList<Polyline>& ranges);
    const QList<Polyline>& viewedRanges() const { return m_viewedRanges; }
    void setFlightPaths(const QList<Polyline>& paths);
    // Annotation points with their labels (a missing label is empty), the lines linking them, and
    // their marker style; stored while "Annotations" is off and drawn when it is switched on.
    void setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels);
    void setAnnotationLinks(const QList<Polyline>& links);
    void setAnnotationStyle(double markerSize, const QColor& colour);
    const QList<QPointF>& annotationPoints() const { return m_annotationPoints; }
    const QStringList& annotationLabels() const { return m_annotationLabels; }
    double annotationMarkerSize() const { return m_annotationMarkerSize; }
    QColor annotationColour() const { return m_annotationColour; }
    void setAuxChannelNames(const QStringList& names);
    void setTauChannels(const QStringList& channelNames, int maxGateCount, const QStringList& componentNames);
    void setSpatialFileSink(planmap::SpatialFileSink* sink) { m_spatialSink = sink; }
    void setDrillingDesignEnabled(bool enabled);
    bool isDrillingDesignEnabled() const { return m_drillingDesignEnabled; }
    void setDrillingDesignPath(const QString& path);
    QString drillingDesignPath() const { return m_drillingDesignPath; }
    // The project's spatial overlay list (never owned; null draws none). Files are read while the
    // window is visible, once per modification time.
    void setSpatialOverlaySource(planmap::SpatialOverlaySource* source);
    // A project is being loaded: forget every parsed file and read the list again.
    void reloadSpatialOverlays();
    // Puts the editor of the overlay list into the Overlays section (the window owns it after).
    void addSpatialOverlayPanel(QWidget* panel);
    // Attaches a drilling model (never owned; null detaches). Its destruction detaches it.
    void setDrillingModel(planmap::DrillingSource* model);

    Settings currentSettings() const;
    void applySettings(const Settings& settings);
    void setLeftPanelVisible(bool visible);
    bool isLeftPanelVisible() const;
    ui::AutoHidePanels* toolPanels() const { return m_toolPanels; }
    void setPendingViewRect(const std::optional<QRectF>& rect);

    // Map tiles under the samples, from the tile server chosen in the left panel.
    void applyXyzSettings();
    void reloadXyzServers();
    void setProjectCoordinateReference(const QString& text);
    void scheduleXyzRefresh();
    void refreshXyzTiles();
    // The Terrarium relief controls of the selected elevation server.
    ui::TerrariumDisplayPanel* terrariumPanel() const { return m_terrariumPanel; }
    bool renderTerrariumTiles(QList<ui::MapTile>& tiles, QString* error);
    // Writes the elevations behind the current view, decoded from the loaded tiles, to a grid.
    void exportTerrariumGrid();
    void clearTerrariumValues();

    bool colourBarData(QList<QRgb>* colours, double* min, double* max, QList<double>* ticks, QString* label);

    // Hit test on the current samples and footprint rotation; -1 without samples.
    int sampleIndexAt(const QPointF& mapPoint) const;
    void zoomBy(double factor);
    void resetView();

    heatmap::PlanMapRasterWidget* rasterWidget() const { return m_raster; }
    // Range of central values of the active field (both ends inside the focus when it is on).
    planmap::Range percentileClipRange(double percentage) const;
    QList<double> fieldValues(int field) const;
    int activeField() const { return m_activeField; }
    // From this many samples the map's cells are built on a worker; the picture shows when it is done.
    void setHeatmapWorkerThreshold(qsizetype samples);
    bool heatmapBuildPending() const { return m_installedHeatmapGeneration != m_heatmapGeneration; }
    // Builds shown so far; a build superseded before it finished is never shown.
    int heatmapInstallCount() const { return m_heatmapInstalls; }
    int valueSource() const { return m_valueSource; }
    const FieldColourSettings& activeColourSettings() const;

signals:
    void leftPanelVisibilityChanged(bool visible);
    void geometryChanged(QRect rect, bool maximized);
    void windowClosed(QRect rect, bool maximized);
    void settingsChanged(const PlanMapWindow::Settings& settings);
    void viewRectChanged(QRectF rect);
    void hoverPointChanged(bool hasPoint, QPointF position, QString linePath, QString lineKey, double station,
                           double rl);
    void sampleActivated(QString linePath, QString lineKey, double station, double rl, QPointF mapPosition);
    void coordinateReferenceChanged(QString coordinateReference);
    void exportPlanDataRequested();
    void exportTerrariumGridRequested();
    void tauSettingsEdited();
    void dataDisplayVisibilityChanged(bool visible);
    void xyzSelectionChanged();
    void drillingSetupRequested();
    void drillingHoleActivated(QString id);
    void drillingDesignPointActivated(QPointF mapPoint);
    void drillingDesignHoleDragged(QString id, QPointF mapPoint, bool finished);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shell
    void buildLayout();
    void applyPaletteColours();
    void updateLeftPanelIcons();
    void handleHover(const QPointF& point);
    bool handleDoubleClick(QMouseEvent* event);
    void emitSettingsChanged();
    QRect reportedGeometry() const;

    // Left panel
    QWidget* buildLeftPanel(QWidget* parent);
    QWidget* buildDataDisplaySection(QWidget* parent);
    QWidget* buildColourMappingSection(QWidget* parent);
    QWidget* buildFootprintSection(QWidget* parent);
    QWidget* buildNavigationSection(QWidget* parent);
    QWidget* buildOverlaysSection(QWidget* parent);
    void handleDataDisplayToggled(bool visible);
    void handleTauSettingsClicked();
    void handleSourceRadio(int source, bool tau);
    void handleValueComboChanged(int index);
    void handleAuxComboChanged(int index);
    void applyFootprintEdit(bool width);
    void setFootprintRotation(double angle);
    void rotateBy(double step);
    void handleOverlayToggled(QCheckBox* box, bool* field);
    FieldColourSettings& colourSettingsFor(int field);
    const FieldColourSettings& colourSettingsLookup(int field) const;
    void setLutPath(const QString& path);
    void setInvert(bool invert);
    void setHistogramEqualized(bool on);
    void handleRangeSpinChanged();
    void normaliseRangeSpinBoxes();
    void setColourRange(double min, double max, bool autoRange);
    void reloadColourList();
    void applyColourMapping();
    void applyValueRange();
    // The key sampleValue looks up (core field or channel), trimmed and lower-cased once per pass.
    QString foldedValueKey() const;
    planmap::Range activeDataRange() const;
    std::pair<double, double> fieldStats(int field) const;

    // Colour mapping
    void setupColourRangeOrchestrator();
    void refreshLutCombo();
    void updatePaletteToolTip();
    void chooseColourTableFile();
    void orchestrate(int action, std::optional<double> percentage = std::nullopt,
                     planmap::Range range = std::nullopt);

    // Samples
    void rebuildCoreFieldNames();
    void rebuildAuxChannels();
    void recomputeSurfaceFieldRanges();
    void recomputeCoreStats();
    void recomputeAuxStats();
    void rebuildHeatmap();
    void installHeatmap(planmap::HeatmapBuild build);
    void restoreSavedView();
    void refreshAnnotationLayers();
    void refreshDrillingOverlay();
    void refreshSpatialOverlays();

    // Map tiles
    QWidget* buildXyzTilesSection(QWidget* parent);
    void ensureXyzTileService();
    bool ensureProjectCoordinateReference();
    bool xyzServiceReady() const;
    void handleXyzTilesToggled(bool on);
    void handleXyzThemeToggled(int id, bool checked);
    void handleXyzServerChanged();
    void handleEditXyzServers();
    void handleRefreshXyzTiles();
    void populateXyzServerCombo();
    void rebuildXyzThemeChoices();
    std::optional<ui::XyzTileServer> selectedXyzServer() const;
    void applySelectedXyzServer();
    void setXyzOpacity(double opacity);
    void dropCachedElevationTiles();
    QWidget* buildTerrariumControls(QWidget* parent);
    void saveTerrariumDisplayState();
    void restoreTerrariumDisplay(const QString& serverId);
    void restoreTerrariumDisplayForSelection();

    // Value modes
    void setValueField(int requested, bool notify);
    void setTauMode(bool on);
    void updateValueSourceControls();
    void syncValueSourceButtons();
    void populateValueCombo();
    void selectValueComboEntry();
    QString valueLabel(int field) const;
    void updateExportButton();
    void syncRangeSpinBoxes();
    void updateClipButtons();
    void refreshHistogram();
    void updateCursorReadout();
    void refreshAfterFieldChange();

    // Layout widgets
    QWidget* m_workspace = nullptr;
    QWidget* m_leftPanel = nullptr;
    QScrollArea* m_leftScroll = nullptr;
    ui::AutoHidePanels* m_toolPanels = nullptr;
    heatmap::PlanMapRasterWidget* m_raster = nullptr;
    QWidget* m_loadingOverlay = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_cursorLabel = nullptr;
    QToolButton* m_statusLeftToggle = nullptr;
    QToolButton* m_statusRightToggle = nullptr;

    // Left panel controls
    QPushButton* m_exportButton = nullptr;
    QCheckBox* m_dataDisplayCheck = nullptr;
    QRadioButton* m_coreRadio = nullptr;
    QRadioButton* m_auxRadio = nullptr;
    QRadioButton* m_digitisedRadio = nullptr;
    QRadioButton* m_tauRadio = nullptr;
    QLabel* m_valueLabel = nullptr;
    QWidget* m_valueRow = nullptr;
    QComboBox* m_valueCombo = nullptr;
    QWidget* m_auxRow = nullptr;
    QLabel* m_auxLabel = nullptr;
    QComboBox* m_auxCombo = nullptr;
    QToolButton* m_tauSettingsButton = nullptr;
    std::unique_ptr<ui::ColourMappingPanelWidgets> m_colourWidgets;
    QLineEdit* m_widthEdit = nullptr;
    QLineEdit* m_heightEdit = nullptr;
    QTimer* m_widthTimer = nullptr;
    QTimer* m_heightTimer = nullptr;
    QDoubleSpinBox* m_rotationSpin = nullptr;
    QCheckBox* m_updateProfileCheck = nullptr;
    QCheckBox* m_flightPathCheck = nullptr;
    QCheckBox* m_viewExtentCheck = nullptr;
    QCheckBox* m_annotationsCheck = nullptr;
    QCheckBox* m_annotationLabelsCheck = nullptr;
    QCheckBox* m_gridCheck = nullptr;
    QWidget* m_drillingContainer = nullptr;

    planmap::SpatialFileSink* m_spatialSink = nullptr;

    // Map tiles
    QCheckBox* m_xyzCheck = nullptr;
    QCheckBox* m_xyzWhiteCheck = nullptr;
    QSlider* m_xyzOpacitySlider = nullptr;
    QLabel* m_xyzOpacityLabel = nullptr;
    QComboBox* m_xyzServerCombo = nullptr;
    QWidget* m_xyzThemesContainer = nullptr;
    QWidget* m_xyzThemeChoices = nullptr;
    QButtonGroup* m_xyzThemeGroup = nullptr;
    QLabel* m_xyzStatusLabel = nullptr;
    ui::XyzTileService* m_xyzService = nullptr;
    QTimer* m_xyzTimer = nullptr;
    double m_xyzOpacity = 1.0;
    // The last complete elevation set and the view it was complete for.
    QList<ui::MapTile> m_cachedElevationTiles;
    QRectF m_cachedElevationRect;
    QWidget* m_terrariumControls = nullptr;
    ui::TerrariumDisplayPanel* m_terrariumPanel = nullptr;

    // Value mode
    int m_valueSource = planmap::DigitisedSource;
    int m_lastSurfaceField = 0;
    int m_activeField = 0;
    bool m_tau = false;
    QString m_coreField;
    QString m_activeChannel;
    QString m_rememberedAux;
    QString m_rememberedTau;
    QStringList m_coreFieldNames;
    QStringList m_auxChannels;
    QStringList m_configuredAuxNames;
    QStringList m_tauLabels;
    int m_tauMaxGateCount = 0;
    QStringList m_tauComponents;

    Settings m_settings;
    QHash<QString, FieldColourSettings> m_channelColours;
    // RL, Depth, LogRes, Conductance, core, auxiliary
    std::array<std::pair<double, double>, 6> m_ranges;

    planmap::SampleList m_samples;
    std::shared_ptr<const planmap::SampleSummary> m_summary = std::make_shared<const planmap::SampleSummary>();
    qsizetype m_heatmapWorkerThreshold = 50000;
    quint64 m_heatmapGeneration = 0;
    quint64 m_installedHeatmapGeneration = 0;
    int m_heatmapInstalls = 0;
    // The newest build's generation, read by workers to stop a superseded build early.
    std::shared_ptr<std::atomic<quint64>> m_latestHeatmap = std::make_shared<std::atomic<quint64>>(0);
    bool m_samplesReceived = false;
    QList<Polyline> m_flightPaths;
    QList<Polyline> m_viewedRanges;
    QList<QPointF> m_annotationPoints;
    QStringList m_annotationLabels;
    QList<Polyline> m_annotationLinks;
    double m_annotationMarkerSize = 8.0;
    QColor m_annotationColour;

    QList<QRgb> m_colours;
    QList<QRgb> m_invertedColours;
    QString m_resolvedLutPath;

    bool m_dataDisplayVisible = true;
    bool m_rasterOverlayHidden = false;
    bool m_drillingDesignEnabled = false;
    QString m_drillingDesignPath;
    QPointer<planmap::DrillingSource> m_drillingModel;
    QPointer<planmap::SpatialOverlaySource> m_spatialOverlays;
    planmap::SpatialOverlayCache m_spatialOverlayCache;
    QWidget* m_drillingPanel = nullptr;
    std::optional<QPointF> m_linkedCursor;

    QRectF m_savedViewRect;
    bool m_savedViewPending = false;

    QPointF m_hoverPoint;
    bool m_hoverValid = false;
    bool m_readoutDirty = true;

    bool m_applyingSettings = false;
    std::unique_ptr<ui::ColourRangeOrchestrator> m_orchestrator;
};
Q_DECLARE_METATYPE(PlanMapWindow::Settings)
