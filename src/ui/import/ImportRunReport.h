#pragma once

// An import run on the GUI thread behind the import progress dialog, and the boxes that report
// its outcome; the window's import and the new-project start both run and report through these.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qirdata {
struct ImportRunOptions;
struct ImportSummary;
}  // namespace qirdata

namespace ui {

class ImportProgressDialog;

// Shows the dialog application-modal with the status and brings it forward; the event loop
// turns once.
void showImportProgress(ImportProgressDialog& progress, const QString& status);

// The run's events go to the dialog (status texts, lines read, lines written; `onStatus` gets
// each non-blank status text as well) and its cancel check asks the dialog's Cancel. The event
// loop turns once at each call.
void attachImportProgress(qirdata::ImportRunOptions& options, ImportProgressDialog& progress,
                          std::function<void(const QString&)> onStatus = {});

// Runs the import on a worker thread while this thread's event loop keeps turning: the run waits
// on the disk and on its line workers. Its events reach the dialog as attachImportProgress sends
// them, and the dialog's Cancel cancels it. The options' progress and cancel callbacks are replaced.
qirdata::ImportSummary runImportWithProgress(qirdata::ImportRunOptions options, ImportProgressDialog& progress);

// Marks the dialog completed, or failed with the error; the event loop turns once, then it closes.
void finishImportProgress(ImportProgressDialog& progress, const QString& error);

// How the report counts warnings: with the number shown ("100+" from 100 on), or the count alone.
enum class WarningCount { WithShown, CountOnly };

struct ImportWarningNote {
    QString informative;
    QString detail;  // the first ten, one a line, and a closing line when there are more
};
// Both empty without warnings.
ImportWarningNote importWarningNote(const QStringList& warnings, WarningCount style);

// "Import Cancelled" for a cancelled run, else "Import Failed", each with the error; true for
// the cancel.
bool showImportFailure(const QString& error, QWidget* parent);

// "Import Complete" with the run's summary and its warnings: Close, and "Load Now" as the
// default when offered. True when "Load Now" was chosen.
bool showImportComplete(const qirdata::ImportSummary& summary, WarningCount style, bool offerLoadNow,
                        QWidget* parent);

}  // namespace ui
