/*
 * Drives the window that accompanies an import, moving from running to finished. While it runs,
 * line reports raise the counters, and refreshSummary() rebuilds the summary from them. Button
 * clicks, Escape and window closing all lead to handleCancelClicked(), which sets a flag and
 * leaves the window open. setCompleted() and setFailed() both end in finish(), which sets the
 * finished flag; from then on line reports are ignored and the window can be closed.
 */
#include "ui/import/ImportProgressDialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

ImportProgressDialog::ImportProgressDialog(bool showLog, QWidget* parent) : QDialog(parent), showLineLog(showLog)
{
    // Closing must not delete the dialog, because callers hold it by reference and may still read
    // its state afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("Importing Data"));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    statusLabel = new QLabel(tr("Preparing import..."), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    // An empty range of 0 to 0 makes the bar a busy indicator until setTotalLines() supplies a
    // positive total.
    progressBar->setRange(0, 0);
    progressBar->setTextVisible(false);
    layout->addWidget(progressBar);

    summaryLabel = new QLabel(tr("No lines processed yet."), this);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    layout->addWidget(summaryLabel);

    lineLog = new QPlainTextEdit(this);
    lineLog->setObjectName(QStringLiteral("lineLog"));
    lineLog->setReadOnly(true);
    lineLog->setMinimumHeight(180);
    lineLog->setVisible(showLineLog);
    layout->addWidget(lineLog, 1);

    auto* buttons = new QDialogButtonBox(this);
    cancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    closeButton = buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setVisible(false);
    layout->addWidget(buttons);
    // The clicks are connected directly and the button box's own accepted and rejected signals
    // stay unconnected, so the handlers decide whether the window may close.
    connect(cancelButton, &QPushButton::clicked, this, &ImportProgressDialog::handleCancelClicked);
    connect(closeButton, &QPushButton::clicked, this, &ImportProgressDialog::handleCloseClicked);

    resize(460, showLineLog ? 360 : 220);
}

QString ImportProgressDialog::statusText() const { return statusLabel->text(); }

QString ImportProgressDialog::summaryText() const { return summaryLabel->text(); }

// Takes the larger counter, so a run that reports commits ahead of reads still counts them: 2
// processed and 3 committed give 3.
int ImportProgressDialog::shownLines() const { return std::max(processedLines, committedLines); }

void ImportProgressDialog::setStatusText(const QString& text)
{
    if (!text.trimmed().isEmpty())
        statusLabel->setText(text);
}

void ImportProgressDialog::setTotalLines(int count)
{
    // Zero or a negative count means the total is unknown; it is stored as 0, which the other
    // methods test for.
    totalLines = std::max(count, 0);
    if (count <= 0) {
        progressBar->setRange(0, 0);
        progressBar->setTextVisible(false);
    } else {
        progressBar->setRange(0, totalLines);
        // Lines may have been reported before the total arrived, so the bar catches up here,
        // capped at the total: 7 lines against a total of 5 set it to 5.
        progressBar->setValue(std::min(totalLines, shownLines()));
        progressBar->setTextVisible(true);
    }
    if (!finished)
        refreshSummary();
}

void ImportProgressDialog::reportLineProcessed(const QString& lineName)
{
    if (finished)
        return;
    ++processedLines;
    if (totalLines > 0) {
        progressBar->setRange(0, totalLines);
        progressBar->setValue(std::min(totalLines, shownLines()));
        statusLabel->setText(tr("Processed line %1 (%2 of %3)").arg(lineName).arg(shownLines()).arg(totalLines));
    } else {
        statusLabel->setText(tr("Processed line %1").arg(lineName));
    }
    refreshSummary();
}

void ImportProgressDialog::reportLineCommitted(const QString& lineName, int stations)
{
    if (finished)
        return;
    ++committedLines;
    // A zero or negative station count adds nothing to the total, and the log shows it as 0.
    if (stations > 0)
        stationTotal += stations;
    refreshSummary();
    if (showLineLog) {
        const QString name = lineName.isEmpty() ? tr("(unnamed line)") : lineName;
        lineLog->appendPlainText(tr("Line %1: (stations %2)").arg(name).arg(std::max(stations, 0)));
        QScrollBar* bar = lineLog->verticalScrollBar();
        // Scrolls to the end so the newest line stays in view.
        bar->setValue(bar->maximum());
    }
}

void ImportProgressDialog::finish(int barValue, const QString& status)
{
    // Set first, since the close and cancel handlers go by this flag.
    finished = true;
    // A range of one step leaves the bar either full (1, completed) or empty (0, failed), whatever
    // the line counts were.
    progressBar->setRange(0, 1);
    progressBar->setValue(barValue);
    statusLabel->setText(status);
    refreshSummary();
    cancelButton->setVisible(false);
    closeButton->setVisible(true);
    closeButton->setEnabled(true);
    closeButton->setDefault(true);
}

void ImportProgressDialog::setCompleted() { finish(1, tr("Import completed.")); }

void ImportProgressDialog::setFailed(const QString& message) { finish(0, message); }

// Safe to reach repeatedly: after the first request, or once the run has finished, it does
// nothing.
void ImportProgressDialog::handleCancelClicked()
{
    if (finished || cancelRequested)
        return;
    cancelRequested = true;
    cancelButton->setEnabled(false);
    statusLabel->setText(tr("Cancelling import..."));
}

void ImportProgressDialog::handleCloseClicked()
{
    if (finished)
        accept();
}

void ImportProgressDialog::reject()
{
    if (finished) {
        QDialog::reject();
        return;
    }
    handleCancelClicked();
}

void ImportProgressDialog::closeEvent(QCloseEvent* event)
{
    if (finished) {
        // The base handler calls reject(), which by now passes on to QDialog and hides the window.
        QDialog::closeEvent(event);
        return;
    }
    // Without ignoring the event the window would close while the import is still running.
    event->ignore();
    handleCancelClicked();
}

void ImportProgressDialog::refreshSummary()
{
    const int shown = shownLines();
    // With 3 shown of 10, 2 committed and 140 stations the text is "3 of 10 lines processed (2
    // committed) (140 stations)"; with no total and one line it is "1 line processed".
    QString text = totalLines > 0 ? tr("%1 of %2 lines processed").arg(shown).arg(totalLines)
                                  : tr("%1 line%2 processed").arg(shown).arg(shown == 1 ? QString() : QStringLiteral("s"));
    if (committedLines > 0)
        text += tr(" (%1 committed)").arg(committedLines);
    if (stationTotal > 0)
        text += tr(" (%1 stations)").arg(stationTotal);
    summaryLabel->setText(text);
}

}  // namespace ui
