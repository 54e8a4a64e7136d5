/*
 * Connects an import run to its progress dialog and turns the outcome into message boxes. There
 * are two ways to run: attachImportProgress() installs callbacks that touch the dialog directly
 * and pump events, for a run on the GUI thread, while runImportWithProgress() moves the run to a
 * worker and posts its events back. Both pass events through showProgressEvent(). Afterwards
 * finishImportProgress() ends the dialog, and showImportFailure() or showImportComplete() reports
 * the result, the latter using importWarningNote() to condense the warnings.
 */
#include "ui/import/ImportRunReport.h"

#include <QHash>

#include "import/ImportRequest.h"
#include "import/ImportRunDriver.h"
#include "ui/import/ImportProgressDialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace ui {

namespace {

// Free functions have no tr() of their own, so the translation context is named explicitly here.
QString trReport(const char* text)
{
    return QCoreApplication::translate("ImportRunReport", text);
}

// Limits both the number quoted in the text and the count of distinct warnings listed in the
// detail.
constexpr qsizetype kShownWarnings = 10;

}  // namespace

void showImportProgress(ImportProgressDialog& progress, const QString& status)
{
    // Modality has to be set before show(), because changing it on a visible window has no effect.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setStatusText(status);
    progress.show();
    progress.raise();
    progress.activateWindow();
    // Paints at once, so the dialog is not blank if the caller goes straight into work that blocks
    // the GUI thread.
    progress.repaint();
    QCoreApplication::processEvents();
}

namespace {

void showProgressEvent(ImportProgressDialog& progress, const qirdata::ImportProgressEvent& event,
                       const std::function<void(const QString&)>& onStatus)
{
    // An event of a kind not listed here is ignored.
    switch (static_cast<qirdata::ImportProgressKind>(event.kind)) {
    case qirdata::ImportProgressKind::Message:
        progress.setStatusText(event.message);
        if (onStatus && !event.message.trimmed().isEmpty())
            onStatus(event.message);
        break;
    case qirdata::ImportProgressKind::LineProcessed:
        progress.reportLineProcessed(event.lineId);
        break;
    case qirdata::ImportProgressKind::LineCommitted:
        progress.reportLineCommitted(event.lineId, event.stationCount);
        break;
    }
}

}  // namespace

void attachImportProgress(qirdata::ImportRunOptions& options, ImportProgressDialog& progress,
                          std::function<void(const QString&)> onStatus)
{
    // The dialog is captured by reference, so it must outlive every use of these options.
    options.onProgress = [&progress, onStatus = std::move(onStatus)](const qirdata::ImportProgressEvent& event) {
        showProgressEvent(progress, event, onStatus);
        QCoreApplication::processEvents();
    };
    options.isCancelled = [&progress] {
        // Events are processed before the flag is read; otherwise a click on Cancel would still be
        // waiting in the queue of the blocked thread.
        QCoreApplication::processEvents();
        return progress.isCancelRequested();
    };
}

qirdata::ImportSummary runImportWithProgress(qirdata::ImportRunOptions options, ImportProgressDialog& progress)
{
    // Queued events may run after the dialog is gone; the guarded pointer is then null and they do
    // nothing.
    const QPointer<ImportProgressDialog> dialog(&progress);
    options.onProgress = [dialog](const qirdata::ImportProgressEvent& event) {
        // Widgets belong to the GUI thread, so the worker posts a copy of the event instead of
        // calling the dialog.
        QMetaObject::invokeMethod(
            qApp, [dialog, event] {
                if (dialog)
                    showProgressEvent(*dialog, event, {});
            },
            Qt::QueuedConnection);
    };
    // The worker reads this flag rather than the dialog. The timer below copies the request into
    // it, so a cancel arrives within about 50 ms; a deleted dialog counts as a cancel too.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    options.isCancelled = [cancelled] { return cancelled->load(); };
    QTimer cancelCheck;
    cancelCheck.setInterval(50);
    QObject::connect(&cancelCheck, &QTimer::timeout, &cancelCheck, [dialog, cancelled] {
        if (!dialog || dialog->isCancelRequested())
            cancelled->store(true);
    });
    cancelCheck.start();

    QEventLoop loop;
    qirdata::ImportSummary summary;
    // Posted after the run's last progress event, so the dialog has them all when the loop ends.
    std::thread worker([&] {
        summary = qirdata::executeImportRun(options);
        // The quit is queued, so a run that ends before loop.exec() starts still stops the loop; a
        // direct call would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker writes the local summary by reference, so it must have ended before the value is
    // returned.
    worker.join();
    return summary;
}

// The dialog has to be marked finished before close(), since it treats closing during a run as a
// cancel request.
void finishImportProgress(ImportProgressDialog& progress, const QString& error)
{
    if (error.isEmpty())
        progress.setCompleted();
    else
        progress.setFailed(error);
    QCoreApplication::processEvents();
    progress.close();
}

ImportWarningNote importWarningNote(const QStringList& warnings, WarningCount style)
{
    ImportWarningNote note;
    const qsizetype count = warnings.size();
    if (count == 0)
        return note;
    const qsizetype shown = std::min(count, kShownWarnings);  // as counted in the text
    if (style == WarningCount::WithShown)
        note.informative = trReport("%1 warnings were recorded during import (showing first %2).")
                               .arg(count >= 100 ? QStringLiteral("100+") : QString::number(count))
                               .arg(shown);
    else
        note.informative = trReport("%1 warnings were recorded during import.").arg(count);
    // A warning every row repeats is one line with its count, in the order first seen.
    QStringList distinct;
    QHash<QString, qsizetype> repeats;
    for (const QString& warning : warnings) {
        // The first lookup inserts 0, so a text is appended once: A, B, A gives the lines "A (2
        // times)" and "B".
        if (repeats[warning]++ == 0)
            distinct.append(warning);
    }
    QStringList lines;
    for (qsizetype i = 0; i < std::min(distinct.size(), kShownWarnings); ++i) {
        const qsizetype times = repeats.value(distinct.at(i));
        lines.append(times > 1 ? trReport("%1 (%2 times)").arg(distinct.at(i)).arg(times) : distinct.at(i));
    }
    if (distinct.size() > kShownWarnings)
        lines.append(trReport("...additional warnings not shown."));
    note.detail = lines.join(u'\n');
    return note;
}

bool showImportFailure(const QString& error, QWidget* parent)
{
    // The match is exact and untranslated, so the run's cancel text and this literal must stay
    // identical.
    if (error == QLatin1String("Import cancelled")) {
        QMessageBox::information(parent, trReport("Import Cancelled"), error, QMessageBox::Ok);
        return true;
    }
    QMessageBox::critical(parent, trReport("Import Failed"), error, QMessageBox::Ok);
    return false;
}

bool showImportComplete(const qirdata::ImportSummary& summary, WarningCount style, bool offerLoadNow,
                        QWidget* parent)
{
    QMessageBox box(summary.warnings.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    trReport("Import Complete"), qirdata::formatImportSummary(summary), QMessageBox::Close, parent);
    box.setObjectName(QStringLiteral("ImportCompleteBox"));
    if (!summary.warnings.isEmpty()) {
        const ImportWarningNote note = importWarningNote(summary.warnings, style);
        box.setInformativeText(note.informative);
        box.setDetailedText(note.detail);
    }
    QPushButton* loadNow = nullptr;
    if (offerLoadNow) {
        loadNow = box.addButton(trReport("Load Now"), QMessageBox::YesRole);
        box.setDefaultButton(loadNow);
    } else {
        box.setDefaultButton(QMessageBox::Close);
    }
    box.exec();
    // The pointer stays null when loading was not offered, so the answer is then false whichever
    // button closed the box.
    return loadNow && box.clickedButton() == loadNow;
}

}  // namespace ui
