/*
 * Lets the user set up field calculations, preview them on a line, run them over the selected
 * project lines and save them as JSON. The window owns a CalculateFieldsHost and goes through it
 * for the dataset, line loading, helper threads and the final install. One Calculate run hands the
 * same CalculationRun from step to step, working on a copy of the project that reaches the real
 * dataset at the install step. Choices meant for the next opening live in
 * CalculateFieldsSessionState, outside the window, because the window is deleted on close.
 */
#pragma once

#include "export/CalculatedFieldPipeline.h"

#include <QDialog>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class CalculateFieldsHost;
struct CalculateFieldsOperation;
struct CalculateFieldsStats;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QSvgWidget;
class QTabWidget;
class QTextBrowser;
class QPlotWidget;

namespace core {
struct ProjectDataset;
}
namespace ui {
class LineSelectionWidget;
}

// What the window remembers between openings for the life of the process.
struct CalculateFieldsSessionState {
    QString lastFieldA;
    QString lastFieldB;
    int lastOperator = 0;
    bool lastRhsIsConstant = false;
    QString lastConstantText = QStringLiteral("1.0");
    int lastTabIndex = 0;
    int lastAlgorithm = 0;
    QString lastInputA;
    QString lastInputB;
    QString lastInputC;
    QList<QJsonObject> executedOperations;
    QList<bool> executedChecked;
    bool includeDraft = false;
};

// Hands out a reference, not a copy, so what one window writes through it is what the next opening
// reads.
CalculateFieldsSessionState& calculateFieldsSessionState();

class CalculateFieldsDialog : public QDialog {
    Q_OBJECT
public:
    // Checks the project (information boxes over the host window when it cannot be used) and
    // shows the tool window; null when it could not open. The window deletes itself on close.
    static CalculateFieldsDialog* open(std::unique_ptr<CalculateFieldsHost> host);
    // Declared here and defined in the source file because CalculateFieldsHost is only
    // forward-declared in this header, and the unique_ptr in m_host needs the complete type to
    // delete it.
    ~CalculateFieldsDialog() override;

    CalculatedFieldDraft draft() const;
    QPair<QString, QString> resolveOutputField() const;
    QList<int> selectedLineIndices() const;
    bool running() const { return m_running; }

    void previewCalculateFieldsOperation();
    void applyCalculateFieldsOperations();
    void saveCalculateFieldsJson();
    // Entry index under plot coordinate x, or -1.
    static int previewHoverIndex(double x, int inputSize, int outputSize);

    // QDialog routes both Escape and the window's close button through reject(), so this one
    // override covers each way of dismissing the window, also while m_running is set.
    void reject() override;

private:
    // Private, so a window can be created only through open(), after its checks. The dataset is a
    // reference that no member keeps: later work has to ask m_host->projectDataset() again and
    // allow for null, since the project may have been closed or replaced meanwhile.
    CalculateFieldsDialog(std::unique_ptr<CalculateFieldsHost> host, const core::ProjectDataset& dataset,
                          const QList<QPair<QString, QString>>& fields);
    void buildWidgets(const core::ProjectDataset& dataset);
    void buildLineSelection(const core::ProjectDataset& dataset);
    QWidget* buildBasicPage();
    QWidget* buildAdvancedPage();
    void buildPreviewPage(QTabWidget* resultTabs);
    void buildJsonPage(QTabWidget* resultTabs);
    void nameWidgets(QTabWidget* resultTabs);
    void restoreSession();
    void connectSignals();
    void fillFieldCombo(QComboBox* combo, const QString& previousId, bool withNone);
    // Fills the field pickers from m_fields, keeping each picker's choice.
    void refreshFieldPickers();
    // Runs `job` once on a helper thread of the host while `turn` keeps the GUI thread's event loop
    // going (on the GUI thread itself when the host starts no helper).
    void runBesideEventLoop(qint64 stations, const std::function<void()>& job, const std::function<void()>& turn);
    void buildFieldLabelLookup();
    void updateDefaultOutputNames();
    void updateRightHandSideState();
    void configureAdvancedInputs();
    void updateEquationAndHelp();
    void markPreviewStale();
    void rebuildExecutedOperationsList();
    void refreshPipelineJsonView();
    void applyPreviewColours();
    void copyJson();
    void updatePreviewPlot(const QList<double>& input, const QList<double>& output, const QString& inputName,
                           const QString& outputName, const QString& lineName, bool vector);
    void showPreviewHoverTip(QMouseEvent* event);
    int choosePreviewLine(const core::ProjectDataset& dataset) const;
    QString validationFailure(const QPair<QString, QString>& output) const;
    void setRunning(bool running);
    void recordAppliedOperation(const CalculatedFieldDraft& draft);

    // The steps of one Calculate run, in order; each returning false has ended the run.
    struct CalculationRun;
    void rememberDraft(const CalculatedFieldDraft& d);
    bool runOperation(const CalculatedFieldDraft& d, const QString& targetField, CalculateFieldsOperation* operation);
    // Goes first because the later steps need the lines in memory. The host's loadLines() can fail
    // or be cancelled, so the result must be checked before going on.
    bool loadRunLines(CalculationRun& run);
    // The host gives out its dataset as const and shared, so results are computed into this
    // separate, writable copy. The open project stays as it is until installRunLines().
    bool copyRunProject(CalculationRun& run, core::ProjectDataset& copy);
    void showRunProgress(CalculationRun& run, QProgressDialog& progress);
    // False when the window went during the pass; `cancelled` when the user stopped it.
    bool computeRunLines(CalculationRun& run, core::ProjectDataset& copy, const CalculateFieldsOperation& operation,
                         QProgressDialog& progress, CalculateFieldsStats& stats, bool& cancelled);
    // Takes the copy as const: by now the computing is done. The host refuses the install,
    // changing nothing, when the project generation differs from the one it is given, so a reload
    // during the run cannot receive results of the old project.
    bool installRunLines(CalculationRun& run, const core::ProjectDataset& copy, QProgressDialog& progress);
    bool refreshAfterRun(CalculationRun& run, const CalculatedFieldDraft& d, QProgressDialog& progress);
    void showRunStep(QProgressDialog& progress, int value, int maximum, const QString& label);
    void closeRunProgress(CalculationRun& run, QProgressDialog& progress);
    void finishRun(CalculationRun& run);
    static QString unchangedText(const CalculateFieldsStats& stats);
    static QString appliedText(const CalculateFieldsStats& stats);
    void information(const QString& text);

    std::unique_ptr<CalculateFieldsHost> m_host;
    QList<QPair<QString, QString>> m_fields;
    QSet<QString> m_existingFieldLabels;
    QHash<QString, QString> m_fieldIdByLabel;
    QHash<QString, int> m_lineIndexByKey;
    bool m_basicNameEdited = false;
    bool m_advancedNameEdited = false;
    QString m_previousBasicDefault;
    QString m_previousAdvancedDefault;
    bool m_rebuildingList = false;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_closeAfterRun = false;
    QList<double> m_previewInput;
    QList<double> m_previewOutput;
    bool m_previewVector = false;

    // The widget pointers from here on start as null, so the build methods have to run before any
    // method that reads them.
    ui::LineSelectionWidget* m_lines = nullptr;
    QTabWidget* m_operationTabs = nullptr;
    QLineEdit* m_basicOutput = nullptr;
    QComboBox* m_fieldA = nullptr;
    QComboBox* m_operator = nullptr;
    QComboBox* m_rhsKind = nullptr;
    QComboBox* m_fieldB = nullptr;
    QLineEdit* m_constant = nullptr;
    QTextBrowser* m_equation = nullptr;
    QComboBox* m_algorithm = nullptr;
    QLineEdit* m_advancedOutput = nullptr;
    // Three slots, index 0 to 2, for the inputs and likewise for the parameters; the empty braces
    // set every pointer to null.
    QLabel* m_inputLabels[3] = {};
    QComboBox* m_inputs[3] = {};
    QLabel* m_parameterLabels[3] = {};
    QDoubleSpinBox* m_parameters[3] = {};
    QLabel* m_description = nullptr;
    QSvgWidget* m_diagram = nullptr;
    QLabel* m_inputLegend = nullptr;
    QLabel* m_outputLegend = nullptr;
    QPushButton* m_previewButton = nullptr;
    QSpinBox* m_samples = nullptr;
    QPlotWidget* m_plot = nullptr;
    QLabel* m_status = nullptr;
    QListWidget* m_executed = nullptr;
    QPushButton* m_checkAll = nullptr;
    QPushButton* m_clear = nullptr;
    QCheckBox* m_includeDraft = nullptr;
    QPushButton* m_copyJson = nullptr;
    QPushButton* m_saveJson = nullptr;
    QTextBrowser* m_json = nullptr;
    QPushButton* m_calculate = nullptr;
    // A QPointer turns null by itself once the progress dialog is deleted, so test it before use.
    // The run steps take a plain reference instead and rely on the dialog outliving the call.
    QPointer<QProgressDialog> m_progress;
};
