#pragma once

#include "datareaders/DatasetReader.h"
#include "heatmap/ColourTable.h"
#include "quorrel/CsvExport.h"
#include "quorrel/ParseResult.h"
#include "processing/GridExportRequest.h"
#include "quorrel/XyColouring.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMessageBox>
#include <QMap>
#include <QPolygonF>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QLineEdit;
class QMenu;
class QListWidget;
class QProgressBar;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;
class QPlotWidget;

namespace core {
class ReadWatch;
}
class QCPGraph;
class QSlider;

namespace ui {
struct ColourMappingPanelWidgets;
class GridExportDialog;
}  // namespace ui

namespace processing {
struct LineCatalogEntry;
namespace plangrid {
struct PlanMapSampleSet;
struct PlanGridExportRunnerResult;
}
}  // namespace processing

namespace core {
class SpatialOverlayModel;
struct ProjectDataset;
}

namespace processing {
struct CoordinateTextRequest;
}

namespace quorrel {

class QuorrelGridModelImpl;
class RowOrderProxyModel;
class QuorrelMapWidget;
class QuorrelXyPlotWidget;

// One overlay file's geometry as last read, with the file's modification time then.
struct OverlayCacheEntry {
    QList<QPolygonF> lines;
    QList<QPointF> points;
    QDateTime modified;
    std::optional<QRectF> extent;  // measured where read
};

// One row filter of the XY plot.
struct XyFilter {
    bool enabled = true;
    int mode = 0;  // 0 Range, 1 Values
    int column = -1;
    QString field;
    double min = 0.0;
    double max = 0.0;
    QSet<QString> values;
    QStringList valueList;
    QString criteria;
};

// Remembered colour settings of one colour column.
struct XyColourColumnState {
    bool rangeValid = false;
    double min = 0.0;
    double max = 0.0;
    bool focusActive = false;
    double focusMin = 0.0;
    double focusMax = 0.0;
    bool invert = false;
    bool histogram = false;
};

// Quorrel's one main window: one dataset at a time, loaded in the background and shown as a
// table whose columns take the Line, X, Y and Colour roles.
class QuorrelWindow : public QMainWindow {
    Q_OBJECT
public:
    using ParseResult = quorrel::ParseResult;
    // Runs one parse; the window hands it to the thread pool. Tests replace it.
    using ParseTask = std::function<ParseResult()>;
    enum class TableDisplayMode { Plot = 0, Formatted = 1, Float = 2 };
    enum Role { LineRole = 0, XRole = 1, YRole = 2, ColourRole = 3 };

    explicit QuorrelWindow(QWidget* parent = nullptr, bool headless = false);
    ~QuorrelWindow() override;

    bool openPath(const QString& path, bool headerOnly);
    bool loadFromClipboard();
    bool parseTextMemoWithDelimiter(QChar delimiter, bool whitespace);
    bool pasteIntoTextTab();
    bool reloadLastFile();
    // Loads on the calling thread; with `waiting`, the read runs on a worker instead and `waiting`
    // is called about every 250 ms with how far a vector read is until it ends.
    bool loadPathBlocking(const QString& path, bool headerOnly, QString* error, bool formatChannels,
                          const std::function<void(const core::ReadWatch&)>& waiting = {});
    // Stops the vector file read under way between two features (the load fails as cancelled).
    void cancelLoad();
    bool isCurrentFileGeosoftGdb() const;
    bool isParsing() const;
    // A started load whose result has not been handled yet.
    bool loadInFlight() const { return m_pendingStartMs != 0; }
    // Cells the window read for numbers itself, on its own thread; a load's parse reads them on a
    // worker.
    qint64 cellsReadForNumbers() const { return m_cellsReadForNumbers; }

    QStringList loadRecentFiles() const;
    void addRecentFile(const QString& path);
    void refreshRecentFilesMenu();

    // Dataset, read by the table, plots and summaries.
    const QString& currentFile() const { return m_currentFile; }
    const QStringList& headers() const { return m_headers; }
    const CompactRows& rows() const { return m_rows; }
    const QMap<int, QList<double>>& parsedNumericColumns() const { return m_parsedNumericColumns; }
    const QList<int>& noDataCounts() const { return m_noDataCounts; }
    bool datasetTruncated() const { return m_datasetTruncated; }
    bool isVectorDataset() const { return m_isVectorDataset; }
    QList<int> roleColumns() const { return m_roleColumns; }
    const QList<double>& numericColumnValues(int column);
    std::optional<std::pair<double, double>> numericRange(int column) const;

    void setRoleColumn(int role, int column);
    // Every XY point coloured by the selected cell's text instead of the Colour column.
    void useSelectedCellAsFixedColour();
    void clearFixedColourValue();
    bool fixedColourActive() const { return m_fixedColourActive; }
    const QString& fixedColourValue() const { return m_fixedColourValue; }
    // The view is told of the first `firstRows` rows (all when negative); see announceTableRows.
    void refreshTable(qsizetype firstRows = -1);
    // Tells the table of its next rows, and asks for the same again while rows are left.
    void announceTableRows();
    bool copySelectionToClipboard();
    QList<int> selectedTableColumns() const;
    QList<int> selectedTableRows() const;
    void updateSelectionSummary();
    void updateCoordinateBoundsSummary();
    void updateLoadSummary();
    void updateStatusLabel();
    void updateArrayControlsVisibility();
    void setBusyProgress(const QString& text, bool busy);
    void reportBusyProgress(int percent, const QString& text);
    void hideBusyProgress();
    QString selectionSummaryText() const { return m_selectionSummaryText; }

    // XY plot.
    void scheduleXyReplot();
    bool updateXyDotStyleInPlace();
    void applyXyAspectLock();
    void resetXyView();
    void setXyDotWidth(int value);
    void setXyDotHeight(int value);
    void setXyDotSizeLock(bool checked);
    void setRoleFromSelectedColumn(int role);
    void showTableContextMenu(const QPoint& pos);
    void showHeaderContextMenu(const QPoint& pos);
    int currentSelectedColumn() const;
    bool updateXyColoursInPlace();
    void updateColourLegend(const QList<double>& values, const QStringList& labels, bool numeric, double lo, double hi,
                            bool histogram);
    void showCategoricalLegend(const QMap<QString, int>& counts, const QString& message);
    void reloadXyLut();
    void onXyLutChanged(int index);
    void resetColourRangeToData();
    void applyColourPercentile(double percent);
    void applyAutoColourRange();
    void setColourFocus();
    void clearColourFocus();
    void followColourRange();
    void storeXyColourState();
    void restoreXyColourState(int column);
    bool rowPassesXyFilters(qsizetype row);
    void refreshXyFilterFields();
    void refreshXyFilterValues();
    void refreshXyFilterTable();
    void addXyFilter();
    const QList<XyFilter>& xyFilters() const { return m_xyFilters; }
    bool xyRebuildActive() const { return m_xyRebuildActive; }
    const QList<int>& xyPlottedRows() const { return m_xyPlottedRows; }
    const QList<double>& xyColourValues() const { return m_xyColourValues; }
    bool xyNumericColouring() const { return m_xyNumericColouring; }
    QuorrelXyPlotWidget* xyPlot() const { return m_xyPlot; }
    const ColourLegendCache& colourLegendCache() const { return m_colourLegendCache; }

    // Line plot and the plots' read-outs.
    void scheduleLinePlot();
    // Lays both channel lists out in n (1..5) columns of three rows.
    void setChannelListColumns(int n);
    int channelListColumns() const { return m_channelListColumns; }
    void showChannelListContextMenu(const QPoint& pos);
    void updateLinePlotHover(QMouseEvent* event);
    void updateXyHover(QMouseEvent* event);
    QPlotWidget* linePlot() const { return m_linePlot; }
    const QString& linePlotStatusText() const { return m_linePlotStatusText; }
    const QString& xyStatusText() const { return m_xyStatusText; }

    // Window shell: theme, view copy, reloads.
    void setThemeMode(const QString& mode);
    void syncThemeMenu();
    void copyViewToClipboard(QWidget* widget, const QString& success, const QString& failure);
    void reloadFile(bool showTable);
    void commitNoDataValue();

    // XY auto rules: the SETTINGS tab's table, stored under "Quorrel/xyAutoRules".
    void loadXyAutoRules();
    void saveXyAutoRules();
    void addXyAutoRule();
    void removeSelectedXyAutoRule();
    bool applyXyAutoRule(const QString& path, int preferredX, int preferredY);

    // Overlays on the map and the XY plot.
    bool addOverlayFile(const QString& path);
    void loadOverlayFiles();
    core::SpatialOverlayModel* overlayModel() const { return m_overlayModel; }
    QuorrelMapWidget* mapWidget() const { return m_mapWidget; }
    const QMap<QString, OverlayCacheEntry>& overlayCache() const { return m_overlayCache; }

    void setParseTaskHook(std::function<ParseTask(const ParseTask&)> hook) { m_parseTaskHook = std::move(hook); }
    // Message boxes go here when set (tests); else they are shown.
    void setMessageHook(std::function<void(const QString& title, const QString& text)> hook)
    {
        m_messageHook = std::move(hook);
    }
    // Where X and Y lie in every record of the current file, for the whole-file commands.
    bool configureTextFileRequest(processing::CoordinateTextRequest& request, QString* error) const;
    // Test seam: runs on the worker before a whole-file job starts.
    void setTextFileTaskGate(std::function<void()> gate) { m_textFileTaskGate = std::move(gate); }
    // Save-file dialogs ask this when set (tests): title, suggested path, filters and the selected
    // filter (first preselected, may be changed); empty cancels.
    using SaveFileHook = std::function<QString(const QString&, const QString&, const QString&, QString*)>;
    void setSaveFileHook(SaveFileHook hook) { m_saveFileHook = std::move(hook); }
    // The output coordinate reference question when set (tests): title and starting text; no
    // answer cancels, else the reference text ("EPSG:n", "Local metres" or empty).
    using CoordinateReferenceHook = std::function<std::optional<QString>(const QString&, const QString&)>;
    void setCoordinateReferenceHook(CoordinateReferenceHook hook) { m_crsHook = std::move(hook); }
    // Open-file dialogs ask this when set (tests): title, folder, filters; empty cancels.
    using OpenFileHook = std::function<QString(const QString&, const QString&, const QString&)>;
    void setOpenFileHook(OpenFileHook hook) { m_openFileHook = std::move(hook); }
    // The plan-grid dialog, set up, is handed here instead of being run when set (tests).
    using GridDialogHook = std::function<std::optional<exporting::GridExportRequest>(ui::GridExportDialog&)>;
    void setGridDialogHook(GridDialogHook hook) { m_gridDialogHook = std::move(hook); }
    // The overwrite question when set (tests): 0 Yes, 1 No, 2 Yes to All, 3 No to All.
    void setOverwriteHook(std::function<int(const QString&)> hook) { m_overwriteHook = std::move(hook); }

    // Plan grids of the table's numeric columns.
    bool buildGridExportDataset(core::ProjectDataset& dataset, processing::plangrid::PlanMapSampleSet& channels,
                                QString* note) const;
    bool runPlanGridExport(exporting::GridExportRequest request, const QString& coordinateReference,
                           const core::ProjectDataset& dataset, const processing::plangrid::PlanMapSampleSet& channels,
                           const QList<processing::LineCatalogEntry>& lines, bool interactive, QString* error);
    bool exportPlanGridsFromConfig(const QString& configPath, QString* error);

    // Appends PltPt, N, PseudoDepth and Sense from the four electrode columns.
    void applyIpTools(int c1, int c2, int p1, int p2, const QStringList& fieldNames);

    // CSV export of the whole table.
    bool exportCsv(const QString& requestedPath, const CsvExportOutputs& outputs);
    QString defaultCsvExportPath() const;
    // The path exportCsv writes for `requestedPath`; false with the refusal in *error.
    bool resolveCsvExportPath(const QString& requestedPath, QString* path, QString* error) const;

    void setGeosoftReaderFactory(datareaders::DatasetReaderFactory factory) { m_geosoftFactory = std::move(factory); }

public slots:
    void applyPlot();
    void applyLinePlot();
    void openFileDialog();
    void reloadCurrentFile();
    void openRecentFileAction();
    void openCurrentFileInFolderExplorer();
    void exportPolygonClip();
    void transformCoordinates();
    void saveToFile();
    void exportPoints();
    void exportFlightPath();
    void exportPlanGrids();
    void sampleGrid();
    void addLineFieldFromXySeparation();
    void openIpToolsDialog();
    void refreshColumnStatistics();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct LoadOptions {
        bool headerOnly = false;
        int rowLimit = 0;
        std::optional<QChar> delimiter;
        std::optional<bool> header;
        int headerRow = 1;
        bool listAllNodes = false;
        bool loadAllLines = false;
    };

    void setupMenus();
    void setupCornerMenus(QToolButton* clipboard, QToolButton* theme);
    // The copy key: the table selection from anywhere on the DATA tab, elsewhere only from the table.
    void copyTableSelectionFromShortcut();
    void setupUi();
    QWidget* buildDataTab();
    // The rows of the DATA tab, top to bottom.
    QHBoxLayout* buildDataFileRow(QWidget* page);
    QHBoxLayout* buildDataParseRow(QWidget* page);
    QHBoxLayout* buildDataLimitRow(QWidget* page);
    QHBoxLayout* buildDataRoleRow(QWidget* page);
    QWidget* buildArrayControls(QWidget* page);
    QTableView* buildDataTable(QWidget* page);
    // Widens the table's columns to their longest texts, measured on a worker after a bind.
    void fitColumnWidths();
    void applyColumnWidths(const QStringList& widest);
    QWidget* buildTextTab();
    QWidget* buildXyTab();
    QWidget* buildXyViewPanel(QWidget* parent);
    QWidget* buildXyColourPanel(QWidget* parent);
    QWidget* buildXyFilterPanel(QWidget* parent);
    // The steps of applyPlot.
    struct XyColumns;
    struct XyExtents;
    XyExtents lockedXyExtents() const;
    bool startXyProgress(qsizetype rowCount);
    void clearXyPlotted();
    XyColumns xyColumns() const;
    // Fills the plotted rows and points and each point's colour number; true when any is a number.
    bool scanXyPoints(const XyColumns& columns, bool progress, QList<double>& numbers);
    QStringList xyColourLabels(const XyColumns& columns, bool anyNumber) const;
    void addXyGroup(const QList<double>& xs, const QList<double>& ys, const QColor& colour);
    // Each returns the number of graphs it added.
    int addNumericXyGroups(const QList<double>& numbers, bool histogram, double& lo, double& hi);
    int addCategoryXyGroups(const QStringList& labels);
    void fitXyRanges(const XyExtents& locked);
    void clearXyPlot(const QString& histogramMessage);
    void addXyPointLabels();
    void styleXyGraph(::QCPGraph* graph, const QColor& colour) const;
    int xyDotWidth() const;
    int xyDotHeight() const;
    int xyDotShape() const;
    void setColourSpinBoxes(double lo, double hi);
    void applyXyDotSize(QSlider* moved, QLabel* label, QSlider* other, int value);
    QList<double> focusedColourValues() const;
    void recolourXy();
    QWidget* buildLinePlotTab();
    // A plot's "Zoom in", "Zoom out" or "Reset view" button with its icon; the XY and line plots share them.
    static QToolButton* navigationButton(QWidget* parent, const QString& text);
    void wireLinePlot(QWidget* zoomIn, QWidget* zoomOut, QWidget* reset);
    struct LinePlotSeries;
    struct LinePlotGroup;
    // The lines the plot draws one trace each for, in order of first appearance.
    QList<LinePlotGroup> linePlotGroups();
    int addLinePlotSeries(int column, int axis, int sequence, int xColumn, const LinePlotGroup& group);
    void rescaleLinePlotAxes();
    void thinLinePlotScatters();
    void resetLinePlotView();
    QWidget* buildOverlaysPanel(QWidget* parent, bool xyTab);
    QWidget* buildMapTab();
    QWidget* buildStatsTab();
    QWidget* buildSettingsTab();
    void setupXyAutoRulesTable(QTableWidget* table, QAbstractButton* add, QAbstractButton* remove);
    // The application's default colour table; the XY plot follows it while no palette of its own is stored.
    void setupDefaultLutCombo(QComboBox* combo);
    // The XY palette selector filled afresh, on the stored "Quorrel/xyLut" or the default entry.
    void refreshLutCombos();
    void restoreGeometryFromSettings();

    LoadOptions readLoadOptions(bool headerOnly) const;
    ParseTask fileParser(const QString& absolutePath, const LoadOptions& options, bool formatChannels,
                         std::shared_ptr<core::ReadWatch> watch = {}) const;
    void showLoadProgress();
    void startParse(ParseTask task, const QString& label, const QString& path, bool fromClipboard,
                    const QString& clipboardText, bool rememberFile);
    void handleParseFinished();
    // The whole result at once, as blocking loads apply it.
    bool applyParseResult(ParseResult result, const QString& label, const QString& path);
    // The dataset taken and the table bound: the first step of applying a result.
    // Stepwise, the table is told of its rows over the turns that follow (announceTableRows).
    bool bindParseResult(ParseResult result, const QString& label, const QString& path, bool stepwise = false);
    void runNextApplyStep();
    void hideBusyBar();
    // Runs the steps still waiting at once.
    void finishApplySteps();
    void endLoad(const QString& path, qint64 start, bool remember);
    void applyNoDataValue(ParseResult& result);
    void rebuildArrayColumnMaps();
    void clearDerivedColumnCaches();
    enum class ApplyPart { Columns, Summaries };
    void finishDatasetLoad(ApplyPart part);
    void switchToLoadedDataTab();
    void rememberLoadedFile(const QString& path);
    // The recent files with `path` first, as many as the menu holds.
    QStringList recentFilesWith(const QString& path) const;
    void showRecentFiles(const QStringList& list);
    void populateColumnChoices();
    void syncRoleCombos();
    void refreshRoleIndicators();
    void onRoleComboChanged(int role, QComboBox* combo);
    void updateWindowTitle();
    void showStatus(const QString& text, int timeoutMs = 0);
    // Plot summaries and progress: shown unless an action's timed message is still up.
    void showRoutineStatus(const QString& text);
    void showBusyStatus(const QString& text);
    void warn(const QString& title, const QString& text);
    void showBoundedBox(QMessageBox::Icon icon, const QString& title, const QString& text);
    bool startTextFileCommand();
    std::shared_ptr<processing::CoordinateTextRequest> textFileRequest(const QString& title);
    bool textFileJobMayReport();
    void inform(const QString& title, const QString& text);
    void critical(const QString& title, const QString& text);
    QString askSaveFileName(const QString& title, const QString& suggested, const QString& filters,
                            QString* selectedFilter = nullptr);
    std::optional<QString> askOutputCoordinateReference(const QString& title);
    void informWithFolder(const QString& title, const QString& text, const QString& path);
    void connectToolActions(QMenu* processing, QMenu* exporting);
    // The STATS tab follows table changes while it shows and catches up when it is shown.
    void refreshColumnStatisticsIfShown();
    QString askOpenFileName(const QString& title, const QString& folder, const QString& filters);
    // Writes column `column` (a new one at the end when it equals the column count) named `name`
    // with the cells `cellOf(row)` gives, then refreshes the views that show columns.
    void writeTableColumn(int column, const QString& name, const std::function<QByteArray(qsizetype)>& cellOf);
    // The same with the rows already written (tableWithColumn, on a worker).
    void applyTableColumn(int column, const QString& name, CompactRows rows);
    // The steps of runPlanGridExport. Each error is the message the export fails with, empty when none.
    QString choosePlanGridChannels(const exporting::GridExportRequest& request,
                                   const processing::plangrid::PlanMapSampleSet& channels, bool interactive,
                                   QStringList& toRun, int& userSkipped);
    int askOverwriteGrid(const QString& output);
    QString writePlanGridRecord(const exporting::GridExportRequest& request, const QString& coordinateReference,
                                const QString& folder) const;
    bool reportPlanGridExport(const QString& title, const processing::plangrid::PlanGridExportRunnerResult& result,
                              int userSkipped, bool interactive, const QString& folder, QString* error);
    bool askVectorOutput(const QString& title, const QString& baseSuffix, QString* path, bool* geoPackage,
                         QString* crs);

    bool m_headless = false;
    // A whole-file command is running: no second one starts; closing the window cancels it.
    bool m_textFileJobRunning = false;
    bool m_textFileJobClosing = false;
    std::function<void()> m_cancelTextFileJob;
    std::function<void()> m_textFileTaskGate;

    // Dataset.
    QString m_currentFile;
    // The file of the last load that failed or was cancelled, until a load succeeds.
    QString m_unfinishedFile;
    QChar m_datasetDelimiter = QLatin1Char(',');
    bool m_datasetHasHeader = true;
    bool m_datasetTruncated = false;
    int m_datasetRowLimit = 0;
    int m_datasetSourceLines = 0;
    QStringList m_headers;
    CompactRows m_rows;
    QMap<int, QList<double>> m_parsedNumericColumns;
    QMap<int, std::pair<double, double>> m_parsedNumericRanges;
    // Columns the parse found no number in: their numbers are none, never read again here.
    QSet<int> m_columnsWithoutNumbers;
    qint64 m_cellsReadForNumbers = 0;
    int m_vectorPointCount = 0;
    bool m_isVectorDataset = false;
    QString m_noDataText;
    QList<int> m_noDataCounts;
    QList<int> m_roleColumns{-1, -1, -1, -1};
    bool m_fixedColourActive = false;
    QString m_fixedColourValue;
    QMap<int, int> m_arrayLeaderOfColumn;
    QMap<int, QList<int>> m_arrayMembersOfLeader;
    QMap<int, QList<double>> m_numericValuesCache;
    QMap<int, std::pair<double, double>> m_numericRanges;
    TableDisplayMode m_tableDisplayMode = TableDisplayMode::Plot;
    QWidget* m_tabAfterLoad = nullptr;
    bool m_showTableAfterLoad = false;
    bool m_syncingRoleCombos = false;
    QString m_selectionSummaryText;

    // The load in flight.
    QFutureWatcher<ParseResult>* m_parseWatcher = nullptr;
    QString m_pendingSourceLabel;
    QString m_pendingSourcePath;
    qint64 m_pendingStartMs = 0;
    bool m_pendingFromClipboard = false;
    QString m_pendingClipboardText;
    bool m_pendingRememberFile = false;
    // What is left of applying a finished load, one step per event-loop turn.
    QList<std::function<void()>> m_applySteps;
    std::function<ParseTask(const ParseTask&)> m_parseTaskHook;
    datareaders::DatasetReaderFactory m_geosoftFactory;
    std::function<void(const QString&, const QString&)> m_messageHook;
    SaveFileHook m_saveFileHook;
    CoordinateReferenceHook m_crsHook;
    GridDialogHook m_gridDialogHook;
    OpenFileHook m_openFileHook;
    std::function<int(const QString&)> m_overwriteHook;

    // Widgets.
    QTabWidget* m_tabs = nullptr;
    QWidget* m_dataTab = nullptr;
    QWidget* m_textTab = nullptr;
    QWidget* m_xyTab = nullptr;
    QWidget* m_linePlotTab = nullptr;
    QWidget* m_mapTab = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QComboBox* m_delimiterCombo = nullptr;
    QComboBox* m_headerCombo = nullptr;
    QSpinBox* m_headerRowSpin = nullptr;
    QCheckBox* m_headerOnlyCheck = nullptr;
    QCheckBox* m_limitRowsCheck = nullptr;
    QSpinBox* m_rowLimitSpin = nullptr;
    QLineEdit* m_noDataEdit = nullptr;
    QCheckBox* m_listAllNodesCheck = nullptr;
    QCheckBox* m_loadAllGdbLinesCheck = nullptr;
    QList<QComboBox*> m_dataRoleCombos;  // Line, X, Y, Colour
    QList<QComboBox*> m_xyRoleCombos;    // Line, X, Y, Colour
    QComboBox* m_lineXCombo = nullptr;
    QListWidget* m_leftYList = nullptr;
    QListWidget* m_rightYList = nullptr;
    QWidget* m_arrayControls = nullptr;
    QButtonGroup* m_arrayModeGroup = nullptr;
    QTableView* m_table = nullptr;
    RowOrderProxyModel* m_proxy = nullptr;
    QString m_sortedStatusText;  // shown once the sort asked for is in place
    quint64 m_columnWidthsGeneration = 0;  // a measurement of an earlier bind is dropped
    QHash<int, int> m_userColumnWidths;    // widths the user gave columns of this dataset
    bool m_sizingColumns = false;          // the window itself resizes or hides columns
    QuorrelGridModelImpl* m_model = nullptr;
    QLabel* m_loadSummaryLabel = nullptr;
    QTextEdit* m_textMemo = nullptr;
    QuorrelXyPlotWidget* m_xyPlot = nullptr;
    QCheckBox* m_xyLabelCheck = nullptr;
    QCheckBox* m_xyInvertXCheck = nullptr;
    QCheckBox* m_xyInvertYCheck = nullptr;
    QSlider* m_dotWidthSlider = nullptr;
    QSlider* m_dotHeightSlider = nullptr;
    QLabel* m_dotWidthLabel = nullptr;
    QLabel* m_dotHeightLabel = nullptr;
    QCheckBox* m_dotLockCheck = nullptr;
    QComboBox* m_dotShapeCombo = nullptr;
    QCheckBox* m_aspectCheck = nullptr;
    QCheckBox* m_optimiseCheck = nullptr;
    QCheckBox* m_lockExtentsCheck = nullptr;
    std::unique_ptr<ui::ColourMappingPanelWidgets> m_colourWidgets;
    QComboBox* m_filterFieldCombo = nullptr;
    QComboBox* m_filterModeCombo = nullptr;
    QDoubleSpinBox* m_filterMinSpin = nullptr;
    QDoubleSpinBox* m_filterMaxSpin = nullptr;
    QListWidget* m_filterValuesList = nullptr;
    QTableWidget* m_filterTable = nullptr;
    QList<XyFilter> m_xyFilters;

    // XY plot state.
    QTimer* m_xyReplotTimer = nullptr;
    QTimer* m_xyColourUpdateTimer = nullptr;
    bool m_xyRebuildActive = false;
    bool m_xyAspectLockApplying = false;
    bool m_xyDotSyncing = false;
    bool m_updatingColourRange = false;
    QList<int> m_xyPlottedRows;
    QList<double> m_xyPlottedX;
    QList<double> m_xyPlottedY;
    // The plotted points by X: colour groups taken in this order need no sort.
    XyKeyOrder m_xyKeyOrder;
    QList<double> m_xyColourValues;
    bool m_xyNumericColouring = false;
    int m_xyColourColumnUsed = -1;
    double m_xyDataMin = 0.0;
    double m_xyDataMax = 0.0;
    bool m_xyDataRangeValid = false;
    LutColourTable m_xyLut;
    bool m_xyFocusActive = false;
    double m_xyFocusMin = 0.0;
    double m_xyFocusMax = 0.0;
    int m_xyColourStateColumn = -1;
    QMap<int, XyColourColumnState> m_xyColourStates;
    ColourLegendCache m_colourLegendCache;
    QPlotWidget* m_linePlot = nullptr;
    QTimer* m_linePlotTimer = nullptr;
    int m_channelListColumns = 3;
    // The plotted series with their points (shared with the graphs) and rows, for the read-outs;
    // kept between rebuilds so that their memory is reused.
    std::shared_ptr<LinePlotSeries> m_linePlotSeries;
    QString m_linePlotStatusText;
    QString m_xyStatusText;
    // The last timed message and when it ends.
    QString m_heldStatus;
    QDeadlineTimer m_heldStatusUntil;
    QString m_busyStatusText;  // the last progress text the busy bar put in the status bar
    QuorrelMapWidget* m_mapWidget = nullptr;
    QMap<QString, OverlayCacheEntry> m_overlayCache;
    bool m_overlayRefreshActive = false;
    QLabel* m_mapSummaryLabel = nullptr;
    QTableWidget* m_statsTable = nullptr;
    QTableWidget* m_rulesTable = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_busyBar = nullptr;
    // The vector read in flight, its Cancel and its progress refresh.
    std::shared_ptr<core::ReadWatch> m_loadWatch;
    QToolButton* m_loadCancelButton = nullptr;
    QTimer* m_loadProgressTimer = nullptr;
    core::SpatialOverlayModel* m_overlayModel = nullptr;
    QList<QAction*> m_recentActions;
    QList<QAction*> m_themeActions;
    QAction* m_reloadAction = nullptr;
    QAction* m_saveAction = nullptr;
};

}  // namespace quorrel
