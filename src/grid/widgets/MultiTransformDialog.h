#pragma once

// "Multi transform": several derived-grid transforms of the current grid in one run, optionally
// after splitting the current multiband grid and combining grids into a multiband raster.

#include <QDialog>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TilvaneWindow;

namespace grid {

struct GridTransformDefinition {
    QString label;
    QString operation;
    QString workFileName;
    QString tag;
    QString displayTag;
    QString description;
    QString createdMessage;
};
// The seven transforms, in the dialog's order.
QList<GridTransformDefinition> gridTransformDefinitions();

// The transform call of a run; tests record the calls here. Arguments as
// TilvaneWindow::runGridTransform takes them after the definition.
using GridTransformRunner = std::function<bool(TilvaneWindow& window, const GridTransformDefinition& definition,
                                               const std::function<void(const QString&)>& progress,
                                               const std::atomic_bool* cancel, bool writeBeside, QString* error)>;
void setGridTransformRunnerForTests(GridTransformRunner runner);

// "Specify Multiband order": the candidates (grid-list indices) in the order the user leaves them;
// none when cancelled.
std::optional<QList<int>> askMultibandOrder(QWidget* parent, const TilvaneWindow& window, const QList<int>& candidates);

class MultiTransformDialog : public QDialog {
    Q_OBJECT
public:
    explicit MultiTransformDialog(TilvaneWindow& window);

    bool isRunning() const { return m_running; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    const QList<QCheckBox*>& transformBoxes() const { return m_boxes; }
    QCheckBox* splitBox() const { return m_split; }
    QCheckBox* combineBox() const { return m_combine; }
    QCheckBox* orderBox() const { return m_order; }
    QRadioButton* besideButton() const { return m_beside; }
    QPushButton* processButton() const { return m_process; }
    QPushButton* cancelButton() const { return m_cancel; }

    void process();
    void handleCancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setStatus(const QString& text);
    void setControlsEnabled(bool enabled);
    // The bar at the current grid with `stagesDone` of its stages behind it.
    void showProgress(int stagesDone);
    bool runStep(const QString& name, const std::function<bool(QString*)>& step);
    void reportFailure(const QString& message);
    static void breathe();

    TilvaneWindow& m_window;
    QList<GridTransformDefinition> m_definitions;
    QList<QCheckBox*> m_boxes;
    QRadioButton* m_memory = nullptr;
    QRadioButton* m_beside = nullptr;
    QCheckBox* m_split = nullptr;
    QCheckBox* m_combine = nullptr;
    QCheckBox* m_order = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_process = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_running = false;
    std::atomic_bool m_cancelRequested{false};
    int m_completed = 0;
    int m_total = 0;
    bool m_failed = false;
};

}  // namespace grid
