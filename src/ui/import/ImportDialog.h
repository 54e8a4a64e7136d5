/*
 * Collects everything an import needs in one dialog and turns it into an ArchiveImportRequest. A
 * source path leads to a preview read on a worker thread, whose result comes back through
 * showSourcePreview(); the field and row members hold that result and the column pickers depend on
 * it. Because the read finishes later, a step that needs the new fields goes through
 * whenPreviewSettled() instead of following reloadPreview() directly. Requests also travel the
 * other way: a configuration file is resolved against the source and then applied to the controls.
 * Geosoft sources add a reader session, which the line summary and the import run can share.
 */
#pragma once

// The dialog that brings a survey file into a new or the open project: source and preview,
// field mapping, CDI/TEM/auxiliary content and the destination; it ends in an import request.

#include "core/StationDefinition.h"
#include "datareaders/DatasetReader.h"
#include "import/ImportRequest.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

// Forward declarations are enough here because these types appear as pointers, references or
// declared return types. Code that calls configUiState() or touches a control still has to include
// the matching Qt header.
class QAbstractButton;
class QJsonObject;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QDialogButtonBox;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace qirdata {
struct PreviewColumns;
}

namespace ui {

struct SourcePreviewRead;

// Appears below as the element of a returned QList. Declaring such a method works with the
// incomplete type, but defining or calling it needs the full definition.
struct ArrayFieldGroup;
class CollapsiblePanel;
class EpsgSelectorWidget;
class FloatInputWidget;
class PlanMapPreviewWidget;

// The suggested output folder for a source: its folder's "Tessaron" sub-folder (or the folder
// itself when it is one), else the base folder's, else the start-up project path's.
QString suggestedOutputFolder(const QString& sourcePath, const QString& baseFolder);

// Whether a source may have a separate header file (not a Geosoft database, not a .tem file).
bool supportsHeaderFile(const QString& path);
// The header beside a source: its complete base name with ".dfn", else that suffix in any case.
QString siblingHeaderPath(const QString& sourcePath);
// The sibling header the dialog pairs with a source on its own: none for a fixed-width DEFN
// beside a .csv or .tsv file.
QString automaticHeaderPath(const QString& sourcePath);

// A scale or factor as text: up to 17 significant digits; "1" for a non-finite value.
QString formatScaleValue(double value);

// The control pointers start as null and are plain, non-owning pointers, so a Qt parent has to
// delete the widgets. The Geosoft reader is different: the dialog owns it through a unique_ptr.
class ImportDialog : public QDialog {
    Q_OBJECT
public:
    // Ties one picker to the role its column fills. Copies share the same combo, so a selection
    // made through one copy is seen by the others, while a changed label or required flag stays in
    // the copy.
    struct FieldRow {
        core::archive::ImportRole role = core::archive::ImportRole::Auxiliary;
        QString label;
        bool required = false;
        QComboBox* combo = nullptr;
    };

    // One TEM component: its controls plus the time lists, which have no editable field of their
    // own here. The widget pointer also serves as the row's identity for the private handlers,
    // since a position in the list can change.
    struct TemComponentRow {
        QWidget* widget = nullptr;
        QComboBox* startCombo = nullptr;
        QComboBox* endCombo = nullptr;
        QLineEdit* idEdit = nullptr;
        QComboBox* signalCombo = nullptr;
        QComboBox* unitsCombo = nullptr;
        QLineEdit* factorEdit = nullptr;
        QToolButton* invertButton = nullptr;
        QToolButton* timesButton = nullptr;
        QToolButton* copyTimesButton = nullptr;
        QToolButton* viewTimesButton = nullptr;
        QToolButton* removeButton = nullptr;
        QList<double> timesMs;
        // May be absent while timesMs is filled, because setComponentTimes() lets a caller leave
        // out both start and end times. Check the sizes before reading the three lists by one
        // index.
        QList<double> startTimesMs;
        QList<double> endTimesMs;
    };

    struct AuxiliaryRow {
        QWidget* widget = nullptr;
        QLineEdit* nameEdit = nullptr;
        QComboBox* columnCombo = nullptr;
        QCheckBox* nullCheck = nullptr;
        // A QDoubleSpinBox clamps to its range and rounds to its decimals. With Qt's defaults of 0
        // to 99.99 and two decimals, setting -9999.5 would store 0, so range and decimals must be
        // set before the value.
        QDoubleSpinBox* nullValueSpin = nullptr;
        QToolButton* removeButton = nullptr;
    };

    // One database line's ends, with the azimuth and straight length between them.
    struct LineRange : qirdata::LineEndpointHint {
        // NaN marks a length that has not been worked out. It compares unequal even to itself, so
        // test it with std::isnan; sorting by length needs a rule for such entries, as a plain
        // less-than gives no valid order with them.
        double length = std::numeric_limits<double>::quiet_NaN();
    };

    explicit ImportDialog(QWidget* parent = nullptr);
    ~ImportDialog() override;

    // Source and preview.
    void setSourcePath(const QString& path);
    // Starts reading the preview on a worker thread; the dialog shows it when it arrives.
    void reloadPreview();
    // Not the opposite of isPreviewLoaded(): both flags start as false, so "not loading" alone
    // does not mean that there are fields to work with.
    bool isPreviewLoading() const { return m_previewLoading; }
    // Runs `step` once the preview being read has been shown, or now when none is being read.
    void whenPreviewSettled(std::function<void()> step);
    // Tests that inspect the preview right after each change read it on the calling thread.
    static void setPreviewReadsInline(bool readInline);
    bool isPreviewLoaded() const { return m_previewLoaded; }
    // Refers to the member itself, whose content a new preview can replace. Take a copy before a
    // step that may reload, and do not keep iterators across it.
    const QStringList& previewFields() const { return m_previewFields; }
    const QList<QStringList>& previewRows() const { return m_previewRows; }
    // When true, the size of previewRows() is not the number of records in the source, so it must
    // not be used as a record count.
    bool isPreviewTruncated() const { return m_previewTruncated; }
    bool isDefnControlled() const { return m_defnControlled; }
    bool isGdbSource() const { return m_gdbSource; }
    const QString& headerMessage() const { return m_headerMessage; }
    const QString& defnRecordType() const { return m_defnRecordType; }
    QStringList fieldKeys() const;
    QString effectiveHeaderPath(const QString& source) const;
    void autoDetectHeaderFile();
    int previewRowLimit() const;
    void updatePreviewSummary();

    // Geosoft databases. Readers come from the factory (the runtime's by default).
    void setGeosoftReaderFactory(datareaders::DatasetReaderFactory factory);
    // The open database session, for the import run to reuse (null without one); valid until
    // the next preview reload.
    datareaders::DatasetReader* gdbPreviewReader() const { return m_gdbPreviewReader.get(); }
    bool ensureGdbPreviewSession(const QString& path, QString* error);
    void closeGdbPreviewSession();
    bool loadGdbPreview(const QString& path);
    const QString& gdbMessage() const { return m_gdbMessage; }
    bool ensureLineSummary(QString* error);
    void autoLoadLineSummary();
    void refreshLineSummaryTable();
    void drawLineSummaryMap();
    // Starts out empty, so an empty list does not by itself mean a database without lines. Ask
    // isLineSummaryLoaded() to tell the two apart.
    const QList<LineRange>& lineRanges() const { return m_lineRanges; }
    bool isLineSummaryLoaded() const { return m_lineSummaryLoaded; }
    bool isMapDrawn() const { return m_mapDrawn; }

    // Destination.
    void setProjectFolder(const QString& folder);
    void configureForCurrentProject(const QString& folder, const QString& label, const QString& coordinateReference,
                                    std::shared_ptr<const core::StationDefinitionSet> definitions);
    // The returned pointer shares ownership, so the set stays alive for the caller even if the
    // dialog later takes another one. Its const element type bars changes through it.
    std::shared_ptr<const core::StationDefinitionSet> stationDefinitions() const;
    bool usesDerivedStation() const;

    // Request.
    std::optional<qirdata::ArchiveImportRequest> buildImportRequest(QString* error) const;
    // Being const protects the members but not the controls behind them: a const method can still
    // call a setter through a stored widget pointer. Keep such calls out, so that checking the
    // inputs does not alter them.
    bool validateInputs(QString* error) const;
    bool buildImportMapping(core::archive::ImportMapping* mapping, QString* error) const;
    // The result can be empty, so test it before use.
    std::optional<qirdata::ArchiveImportRequest> execForRequest();
    bool isVerboseLoggingChecked() const;

    // Configuration files.
    QJsonObject configUiState() const;
    QString defaultConfigPath(const QString& baseName) const;
    QStringList defaultConfigCandidates() const;
    // The file the save command proposes: folder and name from the project, source and label.
    QString proposedConfigPath(const qirdata::ArchiveImportRequest& request) const;
    // Writes the request and the controls' state; false with the message when nothing was written.
    bool saveConfigFile(const QString& chosenPath, QString* error) const;
    // The load command after the file was chosen: false with the message, and nothing changed,
    // when the file cannot be read or does not fit its source.
    bool loadConfigFile(const QString& path, QString* error);
    void applyImportRequest(const qirdata::ArchiveImportRequest& request);
    void tryAutoLoadConfig();
    // Takes no message argument, unlike loadConfigFile(), so a caller learns of a failure from the
    // result alone and has no text to show.
    bool restoreConfigFile(const QString& path);
    bool isAutoConfigLoaded() const { return m_autoConfigLoaded; }
    bool restoreColumnMappings(const qirdata::ArchiveImportRequest& request);
    void applyStationDefinitions(std::shared_ptr<const core::StationDefinitionSet> definitions);
    void setAuxiliaryRowCount(int count);
    void removeAuxiliaryRow(int index);
    void removeTemComponentRow(int index);
    int loadedExpectedColumnCount() const { return m_loadedExpectedColumnCount; }

    // Pickers.
    int selectedColumnIndex(const QComboBox* combo) const;
    QString selectedColumnName(const QComboBox* combo) const;
    void selectColumnByName(QComboBox* combo, const QString& name);
    void selectColumnByIndex(QComboBox* combo, int index);

    // Rows.
    void addTemComponentRow();
    void addAuxiliaryRow();
    void addAllTemComponents();
    void addAllAuxiliaryRows();
    // Takes a reference to a row. If it comes from temComponentRows(), it must not be kept while
    // rows are added or removed, as the list may move its elements.
    int componentChannelCount(const TemComponentRow& row) const;
    QString componentDisplayName(const TemComponentRow& row, int index) const;
    void setTemTimes(const QList<int>& rowIndices);
    void setTimesForAllComponents();
    void copyTemTimes(int rowIndex);
    void showTemTimes(int rowIndex);

    const QList<FieldRow>& requiredFieldRows() const { return m_requiredFieldRows; }
    const QList<FieldRow>& optionalFieldRows() const { return m_optionalFieldRows; }
    // The list is read-only to callers, but its rows hold plain widget pointers, so the controls
    // can still be changed through it. Adding or removing rows inside a loop over this reference
    // invalidates the loop.
    const QList<TemComponentRow>& temComponentRows() const { return m_temComponentRows; }
    const QList<AuxiliaryRow>& auxiliaryRows() const { return m_auxiliaryRows; }
    // Replaces nothing by position in the time lists: the whole lists are passed, and omitted
    // start and end times arrive as empty lists.
    void setComponentTimes(int rowIndex, const QList<double>& times, const QList<double>& startTimes = {},
                           const QList<double>& endTimes = {});

    // State rules of the controls.
    void updateAuxiliaryButtons();
    void updateComponentButtons();
    void updateAuxiliaryVisibility();
    void updateCdiDepthControls();
    void updateCdiDepthSign();
    void updateHeaderRowControls();
    void updateSourceFormatControls();
    void updatePreviewTabsVisibility();
    void updateOutputFolderStatus();
    void applyMapPreviewPalette();
    void updatePreviewTableHeight();
    void schedulePreviewAfterShow();
    void updateStationControls();
    void updateDestinationMode();
    void updateComponentRowsState();
    void buildFieldRows();

    bool isPreviewScheduled() const { return m_previewScheduled; }

protected:
    bool event(QEvent* event) override;
    // Sees events of objects on which the dialog was installed as a filter. Returning true keeps
    // the event from the watched object, so events that are merely observed have to be passed on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void handleBrowseSource();
    void handleBrowseDefn();
    void handleBrowseOutput();
    // QLineEdit emits editingFinished on Return and can emit it again when focus leaves. A handler
    // for it must therefore cope with a second call for an unchanged path.
    void handleSourceEditingFinished();
    void handleSourcePathEdited(const QString& text);
    void handlePreviewRowCountChanged(int value);
    void handleProjectLabelEdited(const QString& text);
    void handleDefnPathEdited(const QString& text);
    void handleDefnEditingFinished();
    void handleOutputEdited(const QString& text);
    void handleDelimiterModeChanged(int index);
    void handleHeaderModeChanged(int index);
    // In an exclusive radio group one click toggles two buttons: moving from plot to formatted
    // sends false from the first and true from the second. Acting on checked == true avoids doing
    // the work twice.
    void handleGdbArrayViewModeChanged(bool checked);
    void handlePreviewTabChanged(int index);
    void handleHeaderRowChanged(int value);
    void handleIgnorePrefixChanged(const QString& text);
    void handleLoadConfig();
    void handleSaveConfig();
    void handleAccept();

private:
    // The control members are null until they are built, so code that reads or fills a control has
    // to come after this step.
    void buildWidgetTree();
    QWidget* buildInputTab();
    QGridLayout* buildSourceFileRows(QWidget* page);
    QHBoxLayout* buildPreviewOptionsRow(QWidget* page);
    QWidget* buildPreviewPage();
    QWidget* buildLineSummaryPage();
    QWidget* buildMapPage();
    void connectInputTab();
    QWidget* buildFieldsTab();
    QWidget* buildFieldsArrayModeRow(QWidget* page);
    QVBoxLayout* buildFieldsScrollArea(QWidget* page, QVBoxLayout* box);
    void buildFieldForms(QVBoxLayout* content);
    void buildCdiPanel();
    void buildCdiValueRow(QWidget* cdiHolder);
    QWidget* buildCdiLayoutRow(QWidget* cdiHolder);
    void buildCdiDepthTypeCombos(QWidget* cdiHolder);
    QWidget* buildCdiDepthRow(QWidget* cdiHolder);
    void buildTemComponentsPanel();
    void buildAuxiliaryPanel();
    QWidget* buildOutputTab();
    FieldRow addFieldRow(QFormLayout* form, const QString& label, core::archive::ImportRole role, bool required);
    // Calling setChecked() on a box whose state differs emits toggled again. Changing the other
    // boxes from here can therefore re-enter this method, unless their signals are blocked.
    void handleStationOptionToggled(QCheckBox* box, bool checked);
    TemComponentRow buildTemComponentRow();
    AuxiliaryRow buildAuxiliaryRow();
    void handleComponentStartChanged(QWidget* rowWidget);
    void syncAuxiliaryName(QWidget* rowWidget);
    // Finds the row's current position from its widget. A number captured when the row was made
    // would go stale: with rows 0, 1 and 2, removing row 1 turns the old row 2 into row 1.
    int componentRowIndex(const QWidget* rowWidget) const;
    int auxiliaryRowIndex(const QWidget* rowWidget) const;
    // The request can come from the remove button inside this same row. Deleting the widget at
    // once would destroy the button while its click is still being delivered, so deletion has to
    // wait, as with deleteLater().
    void removeTemComponentRow(QWidget* rowWidget);
    void removeAuxiliaryRow(QWidget* rowWidget);

    // Pickers.
    QList<std::pair<QString, int>> pickerItems() const;
    QStringList fieldSampleValues() const;
    QString fieldItemLabel(int position, const QString& sample) const;
    // Takes the keys from the caller, so a loop over many fields can fetch them once; fieldKeys()
    // returns its list by value.
    QString fieldItemLabel(int position, const QString& sample, const QStringList& keys) const;
    // Clearing a QComboBox drops its selection, and by default the first item added becomes
    // current. Both changes emit currentIndexChanged, so connected handlers see these passing
    // states unless signals are blocked.
    void refillPicker(QComboBox* combo, const QString& leading, const QList<std::pair<QString, int>>& items) const;
    void refreshFieldPickers();
    void refreshAuxiliaryPickers();
    void refreshComponentPickers();
    bool arraysCollapsed() const;
    QList<ArrayFieldGroup> arrayFieldGroupsOfPreview() const;

    // Preview.
    void resetPreviewState();
    void reloadPreviewNow();
    // The generation tells a current result from a late one. If reads 4 and 5 were started and 4
    // finishes last, m_previewGeneration is 5, so result 4 is dropped and cannot overwrite the
    // newer preview.
    void showSourcePreview(quint64 generation, const SourcePreviewRead& read);
    void runAfterPreview();
    void refreshPreviewTable();
    void setPreviewStatus(const QString& text, bool loading);
    void setLineSummaryStatus(bool busy, const QString& text);
    void setMapStatus(bool busy, const QString& text);
    void postPreviewRefresh();
    void applyPreviewDefaults();
    void applySuggestedGeosoftFields();
    void applySuggestedFieldsByName();
    void selectSuggestedFields(const qirdata::PreviewColumns& suggested);
    // The set of taken columns is const here, so the caller has to add each column it assigns
    // before asking for the next role. The order in which roles are asked can therefore decide
    // which one gets a contested column.
    int suggestedFieldColumn(const qirdata::PreviewColumns& suggested, core::archive::ImportRole role,
                             const QSet<int>& taken) const;
    void clearGdbResults();
    void schedulePreviewRefresh();
    void runDeferredPreview();
    bool previewInputsUnchanged() const;
    std::optional<QChar> selectedDelimiter() const;
    // Has three outcomes: yes, no or no value. A bare if on the result tests whether there is a
    // value, so an explicit "no" would also pass; compare the contained value, or use
    // headerRowPresent() for a plain answer.
    std::optional<bool> selectedHeaderMode() const;
    bool headerRowPresent() const;
    int effectiveHeaderRow() const;
    bool validateInputs(QString* error, core::archive::ImportMapping* scratch) const;
    QString pickedColumnLabel(const QComboBox* combo) const;
    QString columnFieldName(const QComboBox* combo) const;

    // Does the part of a restore that can fail. It is const and returns a new request, so a
    // configuration that does not fit can be refused before the dialog's state is touched.
    std::optional<qirdata::ArchiveImportRequest> resolveMappingsForRestore(
        const qirdata::ArchiveImportRequest& request, std::shared_ptr<const core::StationDefinitionSet> definitions,
        QString* error) const;
    // Returns nothing and so cannot report a refusal; checks that may reject a configuration
    // belong in resolveMappingsForRestore().
    void applyResolvedMappings(const qirdata::ArchiveImportRequest& resolved,
                               const qirdata::ArchiveImportRequest& original);
    // Success and the set come back separately, so a null set need not be read as a failure; look
    // at the result first.
    bool configStationDefinitions(const QJsonObject& config,
                                  std::shared_ptr<const core::StationDefinitionSet>* definitions, QString* reason);
    void restoreSourceFormat(const QJsonObject& config);
    void restoreDestinationOptions(const QJsonObject& config);
    void restoreLineAndStationOptions(const QJsonObject& config,
                                      const std::shared_ptr<const core::StationDefinitionSet>& definitions);
    void restoreCdiValueControls(const QJsonObject& config);
    void restoreCdiDepthSource(const QJsonObject& config);
    void restoreCdiDepthTypeAndLayout(const QJsonObject& config);
    void applyAuxiliaryNullValue(double value);
    QString configDialogFolder() const;

    qirdata::ImportTargetMode selectedTargetMode() const;
    qirdata::AppendSnapMode selectedAppendSnapMode() const;

    // Input tab.
    QLineEdit* sourcePathEdit = nullptr;
    QToolButton* browseSourceButton = nullptr;
    QLineEdit* defnPathEdit = nullptr;
    QToolButton* browseDefnButton = nullptr;
    QSpinBox* previewRowCountSpin = nullptr;
    QComboBox* delimiterCombo = nullptr;
    QComboBox* headerModeCombo = nullptr;
    QLabel* headerRowLabel = nullptr;
    QSpinBox* headerRowSpin = nullptr;
    QLabel* ignorePrefixLabel = nullptr;
    QLineEdit* ignorePrefixEdit = nullptr;
    QLabel* previewStatusLabel = nullptr;
    QTabWidget* previewTabs = nullptr;
    QWidget* previewArrayModeRow = nullptr;
    QButtonGroup* previewArrayModeGroup = nullptr;
    QRadioButton* arrayPlotRadio = nullptr;
    QRadioButton* arrayFormattedRadio = nullptr;
    QRadioButton* arrayFloatRadio = nullptr;
    QLabel* previewLoadingLabel = nullptr;
    QTableWidget* previewTable = nullptr;
    QWidget* previewPage = nullptr;
    QWidget* lineSummaryPage = nullptr;
    QWidget* mapPage = nullptr;
    QLabel* lineSummaryStatusLabel = nullptr;
    QTableWidget* lineSummaryTable = nullptr;
    QLabel* mapStatusLabel = nullptr;
    PlanMapPreviewWidget* mapPreview = nullptr;
    QPushButton* loadConfigButton = nullptr;
    QPushButton* saveConfigButton = nullptr;
    QTabWidget* mainTabs = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    // Fields tab.
    QWidget* fieldsArrayModeRow = nullptr;
    QButtonGroup* fieldsArrayModeGroup = nullptr;
    QRadioButton* collapseArraysRadio = nullptr;
    QRadioButton* expandArraysRadio = nullptr;
    QWidget* fieldsContent = nullptr;
    QFormLayout* requiredFieldsForm = nullptr;
    QFormLayout* optionalFieldsForm = nullptr;
    QFormLayout* cdiForm = nullptr;
    CollapsiblePanel* cdiPanel = nullptr;
    CollapsiblePanel* temComponentsPanel = nullptr;
    CollapsiblePanel* auxiliaryPanel = nullptr;
    QWidget* cdiValueRow = nullptr;
    QComboBox* cdiValueTypeCombo = nullptr;
    // Free text, so a factor such as 0.000001 is not rounded to a fixed number of decimals as in a
    // spin box. In return the text may not be a number and has to be parsed and checked.
    QLineEdit* cdiScaleEdit = nullptr;
    QButtonGroup* cdiLayoutGroup = nullptr;
    QRadioButton* cdiArrayPerRecordRadio = nullptr;
    QRadioButton* cdiSinglePointRadio = nullptr;
    QComboBox* cdiDepthFieldTypeCombo = nullptr;
    QComboBox* cdiDepthSignCombo = nullptr;
    QButtonGroup* cdiDepthSourceGroup = nullptr;
    QRadioButton* cdiDepthFieldRadio = nullptr;
    QRadioButton* cdiDepthConstantRadio = nullptr;
    QRadioButton* cdiDepthValuesRadio = nullptr;
    QComboBox* cdiDepthFieldCombo = nullptr;
    QComboBox* cdiRlFieldCombo = nullptr;
    QLineEdit* cdiConstantThicknessEdit = nullptr;
    QLineEdit* cdiThicknessValuesEdit = nullptr;
    QToolButton* addComponentButton = nullptr;
    QToolButton* addAllComponentsButton = nullptr;
    QToolButton* setTimesButton = nullptr;
    QWidget* componentRowsWidget = nullptr;
    QVBoxLayout* componentRowsLayout = nullptr;
    QLabel* auxiliaryHintLabel = nullptr;
    QToolButton* addAuxiliaryButton = nullptr;
    QToolButton* addAllAuxiliaryButton = nullptr;
    QWidget* auxiliaryRowsWidget = nullptr;
    QVBoxLayout* auxiliaryRowsLayout = nullptr;
    QButtonGroup* lineMatchGroup = nullptr;
    QRadioButton* lineMatchExactRadio = nullptr;
    QRadioButton* lineMatchNumericRadio = nullptr;
    QCheckBox* lineMatchIntCheck = nullptr;
    // The order carries meaning: a box inserted at position 2 would move Auto to 3 and Custom to
    // 4, so code that uses positions must change with it.
    QList<QCheckBox*> stationOptionBoxes;  // Easting, Northing, Auto, Custom, Along line distance
    FloatInputWidget* stationStartInput = nullptr;
    QLabel* perLineStationLabel = nullptr;
    QWidget* stationCustomFields = nullptr;
    QDoubleSpinBox* stationOriginEastSpin = nullptr;
    QDoubleSpinBox* stationOriginNorthSpin = nullptr;
    QDoubleSpinBox* stationAzimuthSpin = nullptr;
    QDoubleSpinBox* stationLocalEastSpin = nullptr;
    QDoubleSpinBox* stationLocalNorthSpin = nullptr;

    // Output tab.
    QLineEdit* projectLabelEdit = nullptr;
    EpsgSelectorWidget* coordinateReferenceSelector = nullptr;
    QLineEdit* outputPathEdit = nullptr;
    QToolButton* browseOutputButton = nullptr;
    QLabel* outputStatusLabel = nullptr;
    // Ids that QButtonGroup assigns itself are negative, starting at -2, and checkedId() is -1
    // when nothing is checked. Comparing an id with a mode value works only if the ids were set
    // explicitly.
    QButtonGroup* targetModeGroup = nullptr;
    QRadioButton* appendRadio = nullptr;
    QRadioButton* updateRadio = nullptr;
    QRadioButton* overwriteRadio = nullptr;
    QRadioButton* extendRadio = nullptr;
    // A group separate from the target mode keeps the two choices independent. Ungrouped radio
    // buttons under one parent exclude each other, so checking a snap option could otherwise
    // uncheck appendRadio.
    QButtonGroup* appendSnapGroup = nullptr;
    QRadioButton* snapNoneRadio = nullptr;
    QRadioButton* snapClosestRadio = nullptr;
    QRadioButton* snapForwardRadio = nullptr;
    QRadioButton* snapBackRadio = nullptr;
    QCheckBox* legacyOutputsCheck = nullptr;
    QCheckBox* verboseCheck = nullptr;
    QPushButton* importButton = nullptr;
    QTimer* outputStatusTimer = nullptr;
    QFormLayout* outputForm = nullptr;

    // Rows are split between this list and m_optionalFieldRows, so a search for a role has to
    // cover both.
    QList<FieldRow> m_requiredFieldRows;
    QList<FieldRow> m_optionalFieldRows;
    // Positions are not stable identifiers: removing an entry moves the later ones down. To remove
    // several by index, go from the highest to the lowest; with A, B and C, removing 0 and then 1
    // takes A and C, not A and B.
    QList<TemComponentRow> m_temComponentRows;
    QList<AuxiliaryRow> m_auxiliaryRows;

    // Preview state.
    bool m_previewLoaded = false;
    bool m_defnControlled = false;
    bool m_gdbSource = false;
    // Always a definite character, whereas selectedDelimiter() may return no value; the comma is
    // the starting value.
    QChar m_previewDelimiter = QLatin1Char(',');
    bool m_previewHasHeader = true;
    QStringList m_previewFields;
    // The types do not tie a row's length to the number of fields. For a column that a short row
    // may lack, value(column) gives an empty string, while at(column) would be out of range.
    QList<QStringList> m_previewRows;
    // Kept apart from the text of the source edit, which can change while the rows of an earlier
    // read are still held.
    QString m_previewSourcePath;
    QString m_previewDefnPath;
    bool m_previewTruncated = false;
    QString m_headerMessage;
    QString m_defnRecordType;
    bool m_headerPathChosen = false;

    // Geosoft preview and its line summary.
    datareaders::DatasetReaderFactory m_gdbReaderFactory;
    // Owns the session; gdbPreviewReader() lends out a plain pointer that callers must not delete.
    // Replacing or resetting this member leaves pointers handed out earlier dangling.
    std::unique_ptr<datareaders::DatasetReader> m_gdbPreviewReader;
    // Together with m_gdbSessionKey, describes the session in m_gdbPreviewReader. Change them
    // along with the reader, or they would describe a session that is no longer open.
    QString m_gdbSessionPath;
    QString m_gdbSessionKey;
    QStringList m_gdbLineNames;
    QString m_gdbMessage;
    QString m_gdbPreviewLine;
    QString m_gdbEastingChannel;
    QString m_gdbNorthingChannel;
    QString m_gdbElevationChannel;
    // Look channels up with value() or contains(). The non-const operator[] inserts a missing key,
    // so merely asking for channel 7 would leave an entry of 0 decimals behind.
    QMap<int, int> m_gdbChannelDecimals;
    QMap<int, QList<double>> m_gdbChannelValues;
    QList<LineRange> m_lineRanges;
    bool m_lineSummaryLoaded = false;
    bool m_lineSummaryLoading = false;
    bool m_mapDrawn = false;
    bool m_reloadAfterScan = false;
    int m_loadedExpectedColumnCount = 0;

    // Starts as null, so check it before use.
    std::shared_ptr<const core::StationDefinitionSet> m_perLineStationDefinitions;
    std::optional<qirdata::ArchiveImportRequest> m_acceptedRequest;
    bool m_previewPending = false;
    bool m_previewScheduled = false;
    // The newest preview read; a read that finishes under an older number is dropped.
    quint64 m_previewGeneration = 0;
    bool m_previewLoading = false;
    // Steps run later, so they must not capture locals by reference. A step may itself call
    // whenPreviewSettled() and append here, which would upset a loop running directly over this
    // list.
    QList<std::function<void()>> m_afterPreview;

    QString m_projectFolder;
    bool m_currentProjectMode = false;
    // QLineEdit emits textEdited for typing but not for setText(), which emits textChanged. A flag
    // driven by textEdited can thus tell a typed folder from one filled in by the program.
    bool m_outputEdited = false;
    bool m_projectLabelEdited = false;
    // Separate from m_autoConfigLoaded so that an attempt that loaded nothing can be told from no
    // attempt: the first is true and false, the second false and false.
    bool m_autoConfigTried = false;
    bool m_autoConfigLoaded = false;
    // Set while a chosen configuration reloads the preview: no default-named file may replace it.
    bool m_loadingChosenConfig = false;
};

}  // namespace ui
