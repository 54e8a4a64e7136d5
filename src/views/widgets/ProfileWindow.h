/*
 * Declares a plotting window that turns one survey line's series and one station's decays into
 * stacked profile plots, decay plots and a values table. The owner pushes data in through the
 * setters, and user edits, hovering and range changes go back out as signals, so the window needs
 * no pointer to its owner. Per-row settings live in a list of records, with a second set of
 * members holding the current control state, and the row helpers move values between the two.
 * Guard flags and the last emitted range are shared by the handlers, because setting a control or
 * an axis in code can raise the same signal as a user edit.
 */
#pragma once

#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QRgb>

#include <limits>
#include <memory>
#include <tuple>

// Forward declarations are enough for these types because the header uses them only as pointers,
// references or template arguments. Holding one by value or calling into it from an inline method
// here would need its full header.
class QCheckBox;
class QComboBox;
class QCPAbstractItem;
class QCPAbstractLegendItem;
class QCPAxis;
class QCPGraph;
class QCPItemLine;
class QCPItemTracer;
class QCPLayer;
class QCPLegend;
class QCPMarginGroup;
class QCPRange;
class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QMouseEvent;
class QPlotWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace processing {
struct DecayFitResult;
}

namespace ui {
class CollapsiblePanel;
class FloatInputWidget;
struct ProfileLegendEntry;
}

// The picked station's readout, handed over by the main window.
struct ProfileStationData {
    QString lineName;
    // NaN marks a number that has not been set, since 0.0 is a real station, coordinate or level.
    // Test it with std::isnan: NaN compares unequal to everything, itself included, so an == check
    // never matches.
    double station = std::numeric_limits<double>::quiet_NaN();
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    // Empty by default, so a default-constructed record means no station position and no decays.
    QList<ui::StationTemDecay> decays;
};

// The station values table as tab-separated lines, the header line first; empty without columns.
QString stationTableText(const QTableWidget* table);

// The TEM channels (and RL) of the active line against station in one to eight stacked rows,
// each with its own channels, scale, colours, ranges and component styles, kept per project.
class ProfileWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ProfileWindow(QWidget* parent = nullptr);
    ~ProfileWindow() override;

    void setSeries(const QList<ui::ProfileSeries>& series);
    void setLineChoices(const QStringList& names, const QStringList& paths, const QString& currentPath);
    void setLineSelectorVisible(bool visible);
    void setStationRange(double a, double b);
    // While held, the plots change their data, ranges and layout but draw no curves; the release
    // draws them once.
    void setRedrawsHeld(bool held);
    // Reports just the flag, not whether a redraw is waiting.
    bool redrawsHeld() const { return m_redrawsHeld; }
    void setDecayPlotAvailable(bool allowed);
    void setSectionColourScale(const QList<QRgb>& colours, int displayDataType, double dataMin, double dataMax,
                               bool rangeSet);
    void setStationData(const ProfileStationData& data);
    void updateStationReadout();
    ui::WorkspaceCursorView cursorView();
    QRectF plotAreaGlobalRect() const;
    QWidget* takeLeftPanel();
    QWidget* takeDecayPanel();
    void setLeftPanelVisible(bool visible);
    bool isLeftPanelVisible() const;
    bool isDecayPanelVisible() const;
    void refreshPlots();
    // Restores the "profile/" keys again: the main window calls it when the settings store moves
    // to another project folder, before it sends that project's series.
    void reloadSettings();

    // The row records as the section-map report reads them (Tau and analysis switches filled).
    QList<ProfileRowSettings> reportRowSettings();
    // The active row's named, visible curves, then the analysis entry while Analysis is on.
    QList<ui::ProfileLegendEntry> legendEntries() const;
    bool isLegendShown() const;
    // The distinct series names (one per component key), sorted case-insensitively.
    QStringList seriesNames() const;
    // The distinct component names of the shown series, in series order.
    QStringList componentNames() const;

    // The nearest point of a row's shown series to (station, value) in data units.
    struct SeriesHit {
        // Check this first: on a miss the doubles stay at 0.0, which could be mistaken for a real
        // point at station 0.
        bool found = false;
        double station = 0.0;
        double value = 0.0;
        double displayValue = 0.0;
        // The default of -1 is not a valid list index, so neither this nor seriesIndex may be used
        // for a lookup until a hit has filled them.
        int gateIndex = -1;
        int seriesIndex = -1;
        QString label;
        bool isTem = false;
    };
    SeriesHit findNearestSeriesPoint(int row, double station, double value) const;
    // Static, so the text depends on the arguments alone and can be built or tested without a
    // window. The caller supplies the units and the gate time, which SeriesHit does not carry.
    static QString formatHoverText(int gateIndex, const QString& label, double timeMs, double value,
                                   const QString& units, bool found, bool isTem);

signals:
    void cursorPositionChanged(double station, double east, double north, double rl);
    void hoverStatusChanged(const QString& text);
    void statusMessageRequested(const QString& text, int timeout);
    void stationRangeChanged(double stationMin, double stationMax);
    void lineSelectionRequested(const QString& linePath);
    // The rectangle and the maximized flag travel together because a maximized window's current
    // size is not the size to go back to when it is restored.
    void geometryChanged(const QRect& rect, bool maximized);
    void tauSettingsEdited();
    void plotAreaGeometryChanged();
    void windowClosed(const QRect& rect, bool maximized);

public slots:
    void setLinkedCursor(double station, double east, double north, double rl);
    // Re-runs the analysis shading and the decay plots after the analysis settings changed.
    void handleDecayAnalysisPreviewChanged();

private slots:
    void handleMouseEvent(QMouseEvent* event);
    void handleSpreadChannelsClicked();
    void handleRemoveRowClicked();
    void handleShowTauToggled(bool checked);
    void handleEditTauRangesClicked();
    void handleShowAnalysisToggled(bool checked);
    void handleEditDecayAnalysisClicked();
    void handleStackedRowsSpinChanged(int value);
    void applyPendingStackedRowsChange();

protected:
    bool event(QEvent* event) override;
    // Sees events only of objects on which this window was installed as a filter. Returning true
    // stops the event there, so events that the watched widget still needs must pass through with
    // false.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Gives the test class access to the private members, so renaming or retyping one of them can
    // break the tests even when the public interface is unchanged.
    friend class ProfileWindowProbe;  // tests

    // Ties one component's key to the widgets of its line in the panel. The pointers do not own
    // the widgets and are not cleared when Qt deletes them, so an entry must be dropped together
    // with its row widget.
    struct ComponentEntry {
        QString key;
        QWidget* row = nullptr;
        QCheckBox* check = nullptr;
        QComboBox* style = nullptr;
    };

    // Shell
    void buildUi();
    void showDemoSeries();
    void rebuildChannelList();
    void rebuildTemComponentList();
    QRect reportedGeometry() const;

    // Settings
    void restoreSettings();
    void saveSettings();

    // Left panel
    QWidget* buildLeftPanel(QWidget* parent);
    ui::CollapsiblePanel* buildSelectionPanel(QWidget* panel);
    ui::CollapsiblePanel* buildRowSettingsPanel(QWidget* panel);
    QWidget* buildAxisRangeSection(QWidget* parent);
    QWidget* buildChannelSection(QWidget* parent);
    QWidget* buildNavigationSection(QWidget* parent);
    QWidget* buildStyleSection(QWidget* parent);
    QWidget* buildTemComponentSection(QWidget* parent);
    void handleStartChannelChanged(int index);
    void handleEndChannelChanged(int index);
    // The flag tells which end the user moved, so that end can be kept and the other adjusted.
    // With a range of 5 to 10, moving the start to 12 leaves 12 to 10, which needs the end changed
    // rather than the start.
    void keepChannelRangeOrdered(bool startChanged);
    void handleAutoRangeToggled();
    void handleRangeInputChanged();
    void handleLegendToggled();
    void handleLegendClick(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* event);
    void zoomIn();
    void zoomOut();
    void zoomBy(double factor);
    void resetView();
    void updateAmplitudeLabels();
    QString amplitudeLabel(const QString& units) const;

    // Appearance and components
    void handleScaleModeToggled();
    void handleLinearLimitChanged(double value);
    void handleLineWidthChanged(double value);
    void handleLutComboChanged(int index);
    void rebuildComponentControls();
    void clearComponentControls();
    void refreshLutCombo();
    void updateStyleControlsEnabled();

    // Rows
    void setStackedRowCount(int count);
    void selectEditingRow(int index, bool load);
    void ensureRowCount(int count);
    // Returns a reference into the rows list, so it must not be kept across a call that can grow
    // or replace that list, such as ensureRowCount. Use rowSettingsAt where a copy will do.
    ProfileRowSettings& rowAt(int index);
    ProfileRowSettings rowFromCurrentState() const;
    // Takes no index, so the target follows from the editing state at the time of the call. Store
    // the controls before switching to another row, or the old row's values could end up in the
    // new one.
    void storeControlsInRows();
    void loadActiveRowIntoControls();
    void refreshRowSelector();
    void updateRowEditingTitle();
    void updateRowEditingEnabled();

    // Plots
    void replotProfiles();
    void plotRow(QCustomPlot* plot, QList<QCPGraph*>& graphs, int rowIndex);
    void rebuildStackedPlots();
    void applyPlotPalette();
    void applyRowValueAxis(QCustomPlot* plot, int rowIndex, bool temData);
    void updateLegendVisibility();
    void ensureMainGraphCount(int n);
    QString rowUnits(int row);
    QColor channelLutColour(int gateIndex, const ProfileRowSettings& row);
    QList<QRgb> lutColours(const QString& lutPath);
    Qt::PenStyle componentPenStyle(const QString& component, const ProfileRowSettings& row) const;
    // Expects a key that is already normalised, unlike componentPenStyle, which takes the
    // component name along with the row's settings.
    Qt::PenStyle defaultComponentPenStyle(const QString& normalisedKey) const;
    static bool isEmphasisedChannel(int gateIndex, const ProfileRowSettings& row);
    void emitStationRangeIfChanged(double a, double b);
    void clearAnalysisPreviewItems();
    QCustomPlot* plotOfRow(int row) const;
    int rowOfPlot(const QCustomPlot* plot) const;
    void queueReplotAll();
    // Redraws only the cursor line and hover markers (see cursorLayer).
    void replotCursors();
    // QCustomPlot can repaint a buffered layer by itself, which spares redrawing the curves each
    // time the mouse moves. Items that follow the cursor have to sit on this layer, or a
    // cursor-only repaint leaves them at their old place.
    static QCPLayer* cursorLayer(QCustomPlot* plot);

    // Ranges
    void applyAxisRanges();
    void captureAxisRangesFromPlot(QCustomPlot* plot);
    void updateCursorLineSpans();
    void updateHighlightSpans(QCustomPlot* plot, int row);
    void updateAllHighlightSpans();
    void handleKeyRangeChanged(QCustomPlot* plot);
    void handleValueRangeChanged(QCustomPlot* plot, const QCPRange& range);

    // Tau overlay
    QList<QPair<QString, QString>> visibleTauComponents() const;
    // The reason is an optional output: callers that need just the yes or no pass nothing, so the
    // pointer must be tested before it is written.
    bool isTauAvailable(QString* reason = nullptr) const;
    void plotTauSection(QCustomPlot* plot, QList<QCPGraph*>* tauGraphs, const ProfileRowSettings& row);

    // Cursor
    void showCursorAtStation(double station);
    void hideCursor();
    void hideHoverMarkers();
    void showMainHoverMarker(double x, double y);
    bool isDecayPlotShown() const;
    ProfileRowSettings rowSettingsAt(int row) const;

    // Decay plots, station values table and analysis shading
    struct DecayRow;
    // The context is passed by non-const reference from row to row, so what one decay row changes
    // in it is visible to the rows drawn after it.
    struct DecayContext;
    void buildDecayPanels(QSplitter* splitter, QWidget* parent);
    void syncDecayRowPlots(int decayRowCount);
    void plotDecayRow(QCustomPlot* plot, const DecayRow& decayRow, DecayContext& context, bool showTimeTickLabels);
    // The steps of plotDecayRow; each draws into the row's plot and widens its extent.
    struct DecayRowScale;
    struct DecayExtent;
    void plotDecayCurve(QCustomPlot* plot, const DecayRow& decayRow, DecayContext& context, const DecayRowScale& row,
                        const ui::StationTemDecay& curve, DecayExtent& extent);
    static void shadeStrongNegativeGates(QCustomPlot* plot, const QVector<double>& keys,
                                         const QList<std::tuple<double, double, double>>& shown,
                                         const DecayRowScale& row);
    void plotDecayTauFits(QCustomPlot* plot, const ProfileRowSettings& settings, const DecayRowScale& row,
                          const ui::StationTemDecay& curve, DecayExtent& extent);
    static void addDecayFitGraph(QCustomPlot* plot, const processing::DecayFitResult& fit, double sign,
                                 const QColor& colour, const DecayRowScale& row, DecayExtent& extent);
    // Takes the extent as const, unlike the curve and fit steps that widen it, so it has to run
    // after them. Set any earlier, the ranges would not take in the later curves.
    void setDecayRowRanges(QCustomPlot* plot, const DecayRow& decayRow, const DecayContext& context,
                           const DecayRowScale& row, const DecayExtent& extent);
    QCPItemTracer* makeDecayTracer(QCustomPlot* plot);
    void refreshStationTable();
    bool copyStationTable();
    void showStationTableMenu(const QPoint& pos);
    void refreshDecayPlots();
    void updateDecayPlotToolTip();
    void updateStationPanelVisibility();
    void refreshAnalysisHighlights();
    void updateTauControls();
    void clearDecayHover();
    void updateDecayHover(QCustomPlot* plot, const QPoint& pos);

    // Widgets
    QWidget* centralWidget_ = nullptr;
    QWidget* leftPanel = nullptr;
    QScrollArea* leftPanelScroll = nullptr;
    QWidget* plotContainer = nullptr;
    QVBoxLayout* plotLayout = nullptr;
    QPlotWidget* mainPlot = nullptr;
    // QCustomPlot owns its graphs and items and deletes them with the plot. The graph, cursor line
    // and tracer lists hold plain pointers to them, so removing a plot from this list means
    // dropping its entries there too.
    QList<QCustomPlot*> stackedPlots;
    QList<QCPGraph*> mainGraphs;
    QList<QList<QCPGraph*>> stackedGraphs;
    QList<QCPGraph*> mainTauGraphs;
    QList<QList<QCPGraph*>> stackedTauGraphs;
    // A QPointer turns null when the margin group is destroyed, so it can be tested before use.
    // The plain widget pointers around it give no such signal.
    QPointer<QCPMarginGroup> marginGroup;
    QCPItemTracer* mainTracer = nullptr;
    QCPItemLine* mainCursorLine = nullptr;
    QList<QCPItemLine*> stackedCursorLines;
    QList<QCPItemTracer*> stackedTracers;

    QWidget* lineRow = nullptr;
    QComboBox* lineCombo = nullptr;
    QCheckBox* tauCheck = nullptr;
    QToolButton* tauRangesButton = nullptr;
    QCheckBox* tableCheck = nullptr;
    QCheckBox* legendCheck = nullptr;
    QCheckBox* decayCheck = nullptr;
    QCheckBox* individualDecayCheck = nullptr;
    QCheckBox* analysisCheck = nullptr;
    QToolButton* decayAnalysisButton = nullptr;
    QWidget* axisRangeSection = nullptr;
    QCheckBox* stationAutoCheck = nullptr;
    ui::FloatInputWidget* stationMinInput = nullptr;
    ui::FloatInputWidget* stationMaxInput = nullptr;
    QCheckBox* amplitudeAutoCheck = nullptr;
    ui::FloatInputWidget* amplitudeMinInput = nullptr;
    ui::FloatInputWidget* amplitudeMaxInput = nullptr;
    QSpinBox* stackedRowsSpin = nullptr;
    QComboBox* rowSelector = nullptr;
    QPushButton* removeRowButton = nullptr;
    QWidget* channelSection = nullptr;
    QComboBox* fromCombo = nullptr;
    QComboBox* toCombo = nullptr;

    QWidget* styleSection = nullptr;
    QRadioButton* scaleLogLinearRadio = nullptr;
    QRadioButton* scaleLogRadio = nullptr;
    QRadioButton* scaleLinearRadio = nullptr;
    ui::FloatInputWidget* linearLimitInput = nullptr;
    QRadioButton* colourMonoRadio = nullptr;
    QRadioButton* colourLutRadio = nullptr;
    QComboBox* lutCombo = nullptr;
    QComboBox* emphasisCombo = nullptr;
    QDoubleSpinBox* lineWidthSpin = nullptr;
    QWidget* temComponentSection = nullptr;
    QWidget* componentContainer = nullptr;
    QVBoxLayout* componentLayout = nullptr;
    QList<ComponentEntry> componentEntries;

    QWidget* decayPanel = nullptr;
    bool decayPanelAllowed = true;
    QWidget* decayPlotContainer = nullptr;
    QVBoxLayout* decayPlotLayout = nullptr;
    QPlotWidget* decayPlot = nullptr;
    QList<QCustomPlot*> decayRowPlots;
    QCPItemTracer* decayTracer = nullptr;
    QList<QCPItemTracer*> decayRowTracers;
    QWidget* stationValuesPanel = nullptr;
    QLabel* stationValuesLabel = nullptr;
    QPushButton* stationValuesCopyButton = nullptr;
    QTableWidget* stationTable = nullptr;

    // State
    QList<ui::ProfileSeries> series;
    bool hasTemSeries = false;
    bool hasSavedRowStates = false;
    QList<QPair<QString, QString>> temComponents;
    // QHash::value returns false for a missing key, so a lookup without an explicit default cannot
    // tell a hidden component from one that was never recorded. The style hash has the same trait,
    // with 0 as the result.
    QHash<QString, bool> componentVisibility;
    QHash<QString, int> componentStyles;
    QList<bool> seriesVisible;
    QList<int> channels;
    QList<ProfileRowSettings> rows;
    int activeRow = 0;
    bool editAllRows = false;
    // With the extreme int values as defaults the range leaves out no channel: gate 7 passes both
    // 7 >= min and 7 <= max. Do not do arithmetic such as endChannel + 1 on these defaults,
    // because it overflows.
    int startChannel = std::numeric_limits<int>::min();
    int endChannel = std::numeric_limits<int>::max();
    // Scale and colour modes are kept as plain ints that hold enum values, so the compiler does
    // not reject a number outside the enum.
    int scaleMode = ProfileScaleLogLinear;
    int colourMode = ProfileColourLut;
    QString lineColourLutPath;
    // Palettes keyed by string, so a palette file need not be read again for each curve. A cached
    // entry does not follow later changes to the file.
    QHash<QString, QList<QRgb>> lutCache;
    // The section palette (inversion applied) the main window last handed over; rows without a
    // palette of their own draw with it. Empty until one is handed over.
    QList<QRgb> sectionPalette;
    int stackedRowCount = 1;
    // Zero is the default and cannot be used as a divisor, so it has to be tested before any
    // gateIndex % n check.
    int emphasiseEveryNthChannel = 0;
    double lineStrokeWidth = 2.0;
    double linearLimit = 1.0;
    double linkedEast = std::numeric_limits<double>::quiet_NaN();
    bool workspaceOverlayActive = false;
    double linkedNorth = std::numeric_limits<double>::quiet_NaN();
    double cursorStation = std::numeric_limits<double>::quiet_NaN();
    // The defaults of 0 to 1 give the axes a range of non-zero width before any data arrives. On a
    // logarithmic axis a lower bound of 0 cannot be shown, so there the amplitude pair needs a
    // positive minimum.
    double dataStationMin = 0.0;
    double dataStationMax = 1.0;
    double dataAmplitudeMin = 0.0;
    double dataAmplitudeMax = 1.0;
    // QCustomPlot emits its range signals for ranges set in code as well as for dragging. This
    // flag lets handlers tell the two apart; it must be reset on each way out, or later user edits
    // would be taken for the window's own.
    bool updatingRanges = false;
    bool m_redrawsHeld = false;
    bool updatingChannelCombos = false;
    bool updatingLinearLimit = false;
    bool updatingLineCombo = false;
    bool restoringSettings = false;
    bool stationSelected = false;
    ProfileStationData stationData;
    bool showTau = false;
    bool showIndividualDecay = true;
    bool showDecayAnalysis = false;
    QString decayAnalysisStatus;
    bool decayHoverActive = false;
    double decayHoverTimeMs = std::numeric_limits<double>::quiet_NaN();
    double decayHoverAmplitude = std::numeric_limits<double>::quiet_NaN();
    QString decayHoverLabel;
    bool suppressStationRangeSignal = false;
    // NaN equals no number, so the first range compared with this pair counts as changed. Later
    // equal ranges can then be dropped, which keeps linked views from sending the same range back
    // and forth.
    double lastEmittedStationMin = std::numeric_limits<double>::quiet_NaN();
    double lastEmittedStationMax = std::numeric_limits<double>::quiet_NaN();
    // The outer list goes by row and the inner one holds that row's shading items, with the
    // station intervals kept alongside in the same layout. Change both together, or a span update
    // would pair an item with the wrong interval.
    QList<QList<QCPAbstractItem*>> analysisPreviewItems;
    QList<QList<QPair<double, double>>> analysisPreviewIntervals;
    // Holds the requested row count apart from stackedRowCount until the change is applied.
    // Stepping the spin box from 1 to 4 passes through 2 and 3, and the delay avoids rebuilding
    // the plots for each of them.
    int pendingStackedRowCount = 1;
    struct TauPass;
    // A shared_ptr may be declared with an incomplete type because its deleter is stored when the
    // object is created. The type has to be complete at that point.
    std::shared_ptr<TauPass> tauPass;  // the Tau inputs of the running re-plot
    QTimer* stackedRowsTimer = nullptr;
};
