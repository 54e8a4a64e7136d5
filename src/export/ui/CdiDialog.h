#pragma once

// The DOI Analysis dialog: lists the subprojects to compare with their conductivity arrays and
// reference conductivities, picks the retained model and the output name, and validates and runs
// the calculation in one background task at a time.

#include "export/DoiCalculation.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ui {

// The calculation behind the dialog's tasks; tests put fakes in for timing cases.
struct CdiDialogEngine {
    std::function<QStringList(const QString& folder, const exporting::DoiTaskHooks& hooks)> loadArrays =
        exporting::loadDoiConductivityInputs;
    std::function<exporting::DoiMatchStatistics(const std::vector<exporting::DoiInput>&, std::uint64_t,
                                                exporting::DoiOptions, const exporting::DoiTaskHooks&)>
        validate = exporting::validateDoiCalculation;
    std::function<exporting::DoiRunResult(const std::vector<exporting::DoiInput>&, std::uint64_t, exporting::DoiOptions,
                                          const QString&, const exporting::DoiTaskHooks&)>
        run = exporting::runDoiCalculation;
};

class CdiDialog : public QDialog {
    Q_OBJECT
public:
    CdiDialog(const QString& projectFolder, const QStringList& subprojects, QWidget* parent = nullptr);
    ~CdiDialog() override;

    // The folder a successful Run published; empty otherwise.
    QString outputSubproject() const { return m_outputSubproject; }
    // Replaces the calculation before the first task runs.
    void setEngine(CdiDialogEngine engine) { m_engine = std::move(engine); }
    bool isBusy() const { return m_busy; }

    void reject() override;

private:
    struct TaskOutcome;
    struct TaskState;

    void addInputRow(const QString& folder);
    std::vector<exporting::DoiInput> collectInputs() const;
    void markInputsChanged();
    void loadNextPendingSubproject();
    void setBusy(bool busy);
    void startTask(bool run, const QString& loadFolder);
    void handleTaskFinished(const TaskOutcome& outcome, bool run, const std::vector<exporting::DoiInput>& inputs,
                            std::int64_t retained, exporting::DoiOptions options, const QString& loadFolder);
    void handleAddSubproject();
    void handleRemoveSubproject();
    QString cleanedFolder(const QString& entry) const;

    QString m_projectFolder;
    QStringList m_configuredSubprojects;
    QStringList m_pendingSubprojects;
    QString m_outputSubproject;
    CdiDialogEngine m_engine;

    QTableWidget* m_table = nullptr;
    QButtonGroup* m_retained = nullptr;
    QCheckBox* m_range = nullptr;
    QCheckBox* m_regression = nullptr;
    QCheckBox* m_strict = nullptr;
    QLineEdit* m_outputName = nullptr;
    QLabel* m_validation = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_validate = nullptr;
    QPushButton* m_run = nullptr;

    bool m_busy = false;
    bool m_validated = false;
    std::shared_ptr<std::atomic_bool> m_cancelFlag;
};

}  // namespace ui
