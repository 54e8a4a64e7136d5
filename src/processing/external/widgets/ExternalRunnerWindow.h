#pragma once

// Fenwright's window: one saved source project, the Job setup of a Playbook (mappings, lines
// and stations, export options, variations), and the Jobs it prepares, runs and imports through
// its Job controller.

#include "processing/external/Outcome.h"
#include "processing/external/PlaybookLibrary.h"
#include "processing/external/PlaybookLibraryWatcher.h"
#include "processing/external/RunInput.h"
#include "processing/external/widgets/RunnerVariations.h"
#include "ui/common/widgets/LineSelectionWidget.h"

#include "core/ProjectDataset.h"

#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace processing::external {
class Zeziri;
}

namespace ui {

// The places where the window reaches outside itself; each member left empty uses the real one.
// Message boxes, the folder chooser, modal dialogs and menus go through playbookDialogHooks().
struct RunnerWindowHooks {
    std::function<processing::external::Zeziri*(const QString& projectFolder, QObject* parent)> makeZeziri;
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<QString(const QStringList& recentFolders)> chooseProject;
};

RunnerWindowHooks& runnerWindowHooks();

class ExternalRunnerWindow : public QDialog {
    Q_OBJECT
public:
    ExternalRunnerWindow(const core::ProjectDataset& dataset, const QString& projectFolder, QWidget* parent = nullptr);
    ~ExternalRunnerWindow() override;

    processing::external::Zeziri* zeziri() const { return m_zeziri; }
    const QJsonObject& currentJob() const { return m_job; }
    const QString& currentPlaybookFolder() const { return m_playbookFolder; }
    const QString& jobFilePath() const { return m_jobFilePath; }

    // Job setup
    bool buildJob(QJsonObject* job);
    void applyJob(const QJsonObject& job);
    static QJsonObject mergePlaybookAndJob(const QJsonObject& playbook, const QJsonObject& savedJob);
    bool writeDefaultJob(const QJsonObject& job);
    void restoreSavedJob();
    void choosePlaybook(int index);
    void configureLibraries();
    void openDefaultsFromJob();
    void selectFullDataset();
    void openProjectInMainProgram();
    void appendLog(const QString& text);
    static QString comboValue(const QComboBox* box);

    // Playbook choices, summaries, defaults, project switch
    void reloadPlaybookChoices();
    // Makes the playbook list show the Job's playbook (none when it has none); its index or -1.
    int selectCurrentPlaybookChoice();
    // The Job's playbook as a choice of its own, for one no configured Library holds; its index.
    int addPlaybookChoiceOutsideLibraries();
    // Lists the playbooks again when the Libraries changed on disk, by this program or another,
    // keeping the Job's playbook shown.
    void followLibraryChanges();
    void refreshSummaries();
    void handleSaveDefaults();
    void saveJobDefaultsQuietly();
    void handleSelectProject();
    void requestProjectChange(const QString& folder);
    void reject() override;

    // Mappings table
    void rebuildMappingsTable();
    void refreshFieldPreview();
    void showParameterOccurrence(int row, int column);
    QString sourceItemLabel(const QString& name) const;
    QString sourceItemToolTip(const QString& name) const;
    static QString formatSampleNumber(double value);

    // Preparing, running, importing
    void prepareJob();
    void handleRun();
    bool importResults(bool batch);
    bool openJob(const QString& runFolder);
    void openSelectedJob();
    void importSelectedResults();
    void openResultProject();
    void updateElapsed();
    void refreshRunsTable();
    QString selectedRunFolder() const;
    static QString elapsedText(qint64 milliseconds);

    // Variations
    bool validateVariations(QList<VariationSpec>* specs, bool* active, int* jobCount);
    bool prepareVariationJobs(const QJsonObject& job, const processing::external::Selection& selection,
                              const QList<VariationSpec>& specs, int expectedCount);
    void refreshVariationParameterChoices();
    void refreshVariationStatus();
    void setBusy(bool busy);
    void showError(const QString& text);

signals:
    void projectChangeRequested(const QString& projectFolder);

private:
    struct MappingRowWidgets;

    QWidget* buildSetupPage();
    QWidget* buildRunPage();
    QWidget* buildResultPage();
    QWidget* buildLinesTab();
    QWidget* buildParametersTab();
    QWidget* buildVariationsTab();
    QList<LineSelectionEntry> lineEntries() const;
    QString lineIdentifier(int index) const;
    QString jobFileFor(const QString& playbookFolder) const;
    void readFieldPreview();
    void relabelSourceChoices();
    void updateVariationsTab();
    void fillVariationParameterCombo(QComboBox* box, const QString& text);
    void showVariationParameter(const QJsonObject& pair, QComboBox* parameter, QPlainTextEdit* values);
    static QJsonObject readVariationParameter(const QComboBox* parameter, const QPlainTextEdit* values);
    bool startDetached(const QString& program, const QStringList& arguments);

    void onPrepared(const processing::external::Outcome& outcome);
    void onOperationFailed(const QString& error);
    void onSolverSucceeded(bool hasOutputSpecification);
    void onImported(const processing::external::Outcome& outcome);
    void onBusyChanged(bool busy);
    void onJobEnded(const QString& status, int exitCode);
    void handleViewData();
    void handleViewLog();
    // The trust question before a run; true when the Job may start.
    bool confirmTrustedRun(const QString& title, QString text);
    void prepareNextBatchJob();
    void runNextBatchJob();
    void recordBatchFailure(const QString& text);
    void finishBatchPreparation();
    void finishBatchRun();

    core::ProjectDataset m_dataset;
    QString m_projectFolder;
    QString m_jobFilePath;
    QString m_playbookFolder;
    QJsonObject m_job;
    QList<processing::external::PlaybookEntry> m_playbooks;
    processing::external::PlaybookLibraryWatcher* m_libraryWatcher = nullptr;
    processing::external::Zeziri* m_zeziri = nullptr;
    QTabWidget* m_pages = nullptr;
    QTabWidget* m_setupTabs = nullptr;
    int m_variationsTabIndex = -1;
    bool m_busy = false;
    bool m_populating = false;
    bool m_variationRefreshSuspended = false;
    bool m_quiet = false;
    QTimer* m_elapsedTimer = nullptr;
    qint64 m_elapsedStartMs = 0;  // the watched Job's start, kept for its final figure once it ends
    QList<LineSelectionEntry> m_lineEntries;

    // Field preview of the first record of the selected line
    QHash<QString, QString> m_previewValues;
    QHash<QString, QString> m_previewToolTips;
    QString m_previewHeader;
    QStringList m_parameterNames;

    // What the mappings rows offer, read again on each rebuild; the rows' handlers look here so
    // that a rebuild can keep the rows' widgets.
    QStringList m_mappingFieldNames;
    QStringList m_mappingParameterNames;
    QStringList m_mappingValuePlaceholders;
    QSet<QString> m_multiChannelFields;
    QHash<QString, int> m_fieldChannelCounts;

    // Variations and batches
    enum BatchMode { kNoBatch = 0, kPreparingBatch = 1, kRunningBatch = 2 };
    int m_batchMode = kNoBatch;
    bool m_hasVariations = false;
    bool m_variationsInvalid = false;
    QString m_variationError;
    QList<QJsonObject> m_variationJobs;
    QStringList m_preparedRunFolders;
    int m_batchIndex = 0;
    int m_batchSucceeded = 0;
    int m_batchFailed = 0;
    QStringList m_batchFailures;
    processing::external::Selection m_batchSelection;
    QString m_batchResultMode;
    // Set while a batch step waits inside a controller call: a refusal it reports through a
    // signal is counted by the step, not again by the signal's handler.
    bool m_batchStepping = false;
    // A launched batch Job whose success has not been reported yet.
    bool m_batchJobActive = false;

    // Setup page
    QLineEdit* m_projectPath = nullptr;
    QComboBox* m_playbookCombo = nullptr;
    QLabel* m_libraryStatus = nullptr;
    QLabel* m_inputSummary = nullptr;
    QLineEdit* m_jobLabel = nullptr;
    QLineEdit* m_resultName = nullptr;
    QComboBox* m_resultMode = nullptr;
    QCheckBox* m_skipNullRecords = nullptr;
    QCheckBox* m_numericLineNumbers = nullptr;
    QCheckBox* m_openWhenComplete = nullptr;
    QPushButton* m_saveDefaults = nullptr;
    QPushButton* m_openDefaults = nullptr;
    LineSelectionWidget* m_lineSelection = nullptr;
    QLineEdit* m_firstStation = nullptr;
    QLineEdit* m_lastStation = nullptr;
    QSpinBox* m_everyNth = nullptr;
    QLineEdit* m_firstKilometres = nullptr;
    QTableWidget* m_mappings = nullptr;
    QComboBox* m_variationParameter = nullptr;
    QComboBox* m_variationParameter2 = nullptr;
    QPlainTextEdit* m_variationValues = nullptr;
    QPlainTextEdit* m_variationValues2 = nullptr;
    QLabel* m_variationAppendSummary = nullptr;
    QLabel* m_variationValidation = nullptr;
    // Run page
    QLabel* m_runStatus = nullptr;
    QLabel* m_elapsed = nullptr;
    QPushButton* m_prepare = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_cancel = nullptr;
    QPlainTextEdit* m_log = nullptr;
    // Result page
    QTableWidget* m_runsTable = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_openResult = nullptr;
    QLabel* m_resultSummary = nullptr;
};

}  // namespace ui
