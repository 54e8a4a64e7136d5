/*
 * Declares a Qt dialog whose form is turned into an exporting::GridExportRequest. A caller
 * describes the survey through setExportContext() and can attach a settings store and an accept
 * check. It then either hands over a processor, which takes a request and returns one status per
 * channel, or calls execForRequest() and gets the request back. The widgets, the survey context
 * and the callbacks are all held as members of the one class, while the naming and filter helpers
 * are static and depend on their arguments alone.
 */
#pragma once

#include "processing/GridExportRequest.h"
#include "processing/LineCatalog.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <optional>

// Forward declarations are enough because the class holds these types only by pointer; a source
// file that calls into a widget has to include its header.
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace settings {
class SettingsIO;
}

namespace ui {

// Declared inside ui, since a declaration outside the namespace would name a different, unrelated
// type.
class ChannelSelectionWidget;
class FloatInputWidget;

// "Grid Export": prepares a plan-grid export of survey channels and shows, per channel, the file it
// will write and what the last run did with it.
class GridExportDialog : public QDialog {
    Q_OBJECT
public:
    // Refers to its channel by name, not by list position. A status whose success is never set
    // counts as failed.
    struct ChannelProcessStatus {
        QString channel;
        bool success = false;
        QString message;  // shown instead of "Success" or "Failed" when not empty
    };
    using ProcessorCallback = std::function<QList<ChannelProcessStatus>(const exporting::GridExportRequest&)>;
    // Asked before the dialog closes with a request: false keeps it open with every choice in
    // it (the check has told the user why).
    using AcceptCheck = std::function<bool(const exporting::GridExportRequest&)>;

    explicit GridExportDialog(QWidget* parent = nullptr);

    void setSettingsStore(settings::SettingsIO* store, int scope, const QString& prefix);
    void setExportContext(const QString& defaultOutputPath, const QStringList& channelNames,
                          const QHash<QString, int>& channelCategories, const QRectF& projectArea,
                          const std::optional<QRectF>& unusedArea, double stationSpacing, double cellSizeEstimate,
                          const QList<processing::LineCatalogEntry>& lineCatalog);
    void execWithProcessor(ProcessorCallback callback);
    void setAcceptCheck(AcceptCheck check) { acceptCheck = std::move(check); }
    // The result is optional, so test it before reading the request.
    std::optional<exporting::GridExportRequest> execForRequest();

    // The const on these methods does not protect the form: it makes the widget pointers const,
    // not the widgets they point to.
    bool buildRequest(QString* error, exporting::GridExportRequest* request) const;
    QStringList resolveLines(QString* error) const;
    QRectF selectedLinesBounds(QString* error) const;
    QStringList selectedChannels() const;
    void showChannelStatuses(const QList<ChannelProcessStatus>& statuses);
    QString displayPath(const QString& path) const;
    QString projectFolder() const;
    QString resolveOutputFolder(const QString& text) const;
    // Returns 0.0 until a spacing has been stored, so check the value before dividing by it.
    double stationSpacingEstimate() const { return m_stationSpacing; }
    double cellSizeEstimateValue() const { return m_cellSizeEstimate; }

    static QString stripGridExtension(const QString& name);
    static QString gridFormatExtension(int format);
    static QString gridOutputPath(const QString& folder, const QString& baseName, int format);
    static QString fileSafeChannelName(const QString& channelName);
    static QRegularExpression lineFilterExpression(const QString& pattern);
    static QString cleanFilterSuffix(const QString& text);

    // QDialog::accept() and reject() both end in done(), so this override sees either outcome. The
    // accept() override runs only on acceptance, and can keep the dialog open by not calling the
    // base version.
    void done(int result) override;
    void accept() override;

public slots:
    void handleBrowse();
    void handleInputChanged();
    void handleCellSizeChanged();
    void handleAddChannels();
    void handleRemoveChannels();
    void handleAddAllChannels();
    void handleClearSelectedChannels();
    void handleAvailableDoubleClicked();
    void handleSelectedDoubleClicked();
    void handleFormatChanged();
    void handleProcess();
    void handleChannelFilterChanged();
    void handleFilterOptionsChanged();
    void handleLineSelectionModeChanged();
    void handleChooseLines();

private:
    void buildUi();
    void addOutputRows(QFormLayout* form);
    void addGriddingRows(QFormLayout* form);
    void addAreaRows(QFormLayout* form);
    void addLineSelectionRows(QFormLayout* form);
    void addChannelsAndButtons(QVBoxLayout* outer);
    void connectInputs();
    void resetToDefaults();
    void loadSettings();
    void saveSettings();
    void saveSettingsIfEnabled();
    void updateOutputNames();
    void updateSummary();
    void updateLinesLabel();
    void resizeJobColumns();
    void setStatusMessage(const QString& text);
    void updateBlockSpacingToolTip();
    void snapRegionToProjectArea();
    void fitRegionToSelectedLines();
    void snapRegion(const QRectF& area);
    double regionStep() const;
    bool widgetsReady() const;
    settings::SettingsIO& store() const;

    // Every widget pointer from here on starts as nullptr, so code that may run before the form is
    // built must test a pointer before using it.
    QLineEdit* outputFolderEdit = nullptr;
    QLineEdit* baseNameEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QComboBox* formatCombo = nullptr;
    QRadioButton* minimumCurvatureRadio = nullptr;
    QRadioButton* nearestNeighbourRadio = nullptr;
    QSpinBox* workerThreadsSpin = nullptr;
    FloatInputWidget* cellSizeInput = nullptr;
    QCheckBox* directionalCheck = nullptr;
    FloatInputWidget* cellSizeXInput = nullptr;
    FloatInputWidget* cellSizeYInput = nullptr;
    FloatInputWidget* azimuthInput = nullptr;
    FloatInputWidget* searchRadiusInput = nullptr;
    FloatInputWidget* noDataInput = nullptr;
    QCheckBox* exportFilteredCheck = nullptr;
    FloatInputWidget* blockSpacingInput = nullptr;
    QLineEdit* filterSuffixEdit = nullptr;
    FloatInputWidget* regionXMinInput = nullptr;
    FloatInputWidget* regionXMaxInput = nullptr;
    FloatInputWidget* regionYMinInput = nullptr;
    FloatInputWidget* regionYMaxInput = nullptr;
    QLabel* projectAreaLabel = nullptr;
    QRadioButton* allLinesRadio = nullptr;
    QRadioButton* selectionLinesRadio = nullptr;
    QRadioButton* filteredLinesRadio = nullptr;
    QPushButton* chooseLinesButton = nullptr;
    QLineEdit* lineFilterEdit = nullptr;
    QLabel* linesLabel = nullptr;
    ChannelSelectionWidget* channelSelection = nullptr;
    QTableWidget* selectedTable = nullptr;
    QPushButton* processButton = nullptr;
    QLabel* estimateLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    // Both callbacks start empty, and calling an empty std::function throws
    // std::bad_function_call, so test them before each call.
    ProcessorCallback processor;
    AcceptCheck acceptCheck;
    QString defaultOutputPath;
    QString settingsPrefix = QStringLiteral("gridExport/tessaron/");
    int settingsScope = 0;
    // A plain pointer: it neither keeps the store alive nor turns null when the store is deleted.
    settings::SettingsIO* settingsStore = nullptr;
    QStringList channelNames;
    // Keyed by channel name and without a fixed order, so the order of channels can only come from
    // channelNames. QHash::value() gives 0 for an absent name, which looks the same as category 0.
    QHash<QString, int> channelCategories;
    // Both areas start as null rectangles of zero width and height.
    QRectF projectArea;
    QRectF wholeProjectArea;
    QList<processing::LineCatalogEntry> lineCatalog;
    QStringList selectedLineIds;
    double m_stationSpacing = 0.0;
    double m_cellSizeEstimate = 0.0;
    bool loadingSettings = false;
    bool settingsEnabled = false;
};

}  // namespace ui
