#pragma once

// Follows one import that runs on the GUI thread: status, progress, counts, an optional line log
// and a Cancel button that becomes Close once the import has ended. The dialog only records a
// cancel request; the import's cancel check asks for it.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace ui {

class ImportProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportProgressDialog(bool showLineLog, QWidget* parent = nullptr);

    void setStatusText(const QString& text);
    void setTotalLines(int count);
    void reportLineProcessed(const QString& lineName);
    void reportLineCommitted(const QString& lineName, int stations);
    void setCompleted();
    void setFailed(const QString& message);
    bool isCancelRequested() const { return cancelRequested; }
    bool isFinished() const { return finished; }

    QString statusText() const;
    QString summaryText() const;

public slots:
    // Escape and programmatic rejects during a run are cancel requests too: the window must stay
    // until the import has ended, or the user loses the only way to follow and stop it.
    void reject() override;

private slots:
    void handleCancelClicked();
    void handleCloseClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshSummary();
    int shownLines() const;
    void finish(int barValue, const QString& status);

    bool showLineLog = false;
    bool cancelRequested = false;
    bool finished = false;
    int processedLines = 0;
    int committedLines = 0;
    int stationTotal = 0;
    int totalLines = 0;
    QLabel* statusLabel = nullptr;
    QLabel* summaryLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPlainTextEdit* lineLog = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* closeButton = nullptr;
};

}  // namespace ui
