#pragma once

// The grid window's "Contour" section: contour levels for the current grid (from its ".cnt"
// sidecar or its value range), saving them, and running the outside `wdcontour` program that
// writes the ".con" lines the grid then draws.

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include "platform/ProcessGroups.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProcess;
#include <QProgressDialog>
class QPushButton;
class QWidget;
class TilvaneWindow;

namespace ui {
class CollapsiblePanel;
}

namespace grid {

// The full path of "wdcontour" on PATH; empty when there is none.
QString findContourProgram();

class GridContourPanel : public QObject {
    Q_OBJECT
public:
    explicit GridContourPanel(TilvaneWindow& window);
    ~GridContourPanel() override;

    // Builds the section once.
    ui::CollapsiblePanel* build(QWidget* parent);

    bool showsContours() const;
    // The current grid changed (or finished loading): prefill from its sidecar, else its range.
    // A grid still loading in the background is prefilled when it arrives, not read here.
    void currentGridChanged();
    void suggestContourInterval(bool preferSidecar);
    bool writeContourLevelSidecar(QString* writtenPath, int* levelCount, QString* error);
    void saveContourLevels();
    void generateContours();
    void updateContourCount();
    void updateContourControls();
    bool isRunning() const { return m_process != nullptr; }
    // Cancel of the running program: its whole process group is stopped.
    void cancelRun();

    QCheckBox* showContoursBox() const { return m_show; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* statusLabel() const { return m_status; }
    QWidget* editor() const { return m_editor; }
    QDoubleSpinBox* startBox() const { return m_start; }
    QDoubleSpinBox* stopBox() const { return m_stop; }
    QDoubleSpinBox* intervalBox() const { return m_interval; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* statsButton() const { return m_stats; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* generateButton() const { return m_generate; }
    QProgressDialog* progressDialog() const { return m_progress; }

private:
    void finishRun(int exitCode, bool crashed);
    void setEditorEnabled(bool enabled);

    TilvaneWindow& m_window;
    int m_shownRecordId = -2;
    bool m_shownLoaded = false;
    bool m_refreshing = false;
    QCheckBox* m_show = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_editor = nullptr;
    QDoubleSpinBox* m_start = nullptr;
    QDoubleSpinBox* m_stop = nullptr;
    QDoubleSpinBox* m_interval = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_stats = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_generate = nullptr;

    // The running program.
    QProcess* m_process = nullptr;
    QPointer<QProgressDialog> m_progress;
    platform::ProcessIdentity m_processIdentity;
    bool m_cancelled = false;
    int m_runRecordId = -1;
    QString m_runGrid;
    QString m_runCon;
    bool m_conExisted = false;
    QDateTime m_conModified;
    qint64 m_conSize = -1;
};

}  // namespace grid
