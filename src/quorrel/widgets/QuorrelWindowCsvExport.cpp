// The table written out as CSV: "Save to file..." and the command line's --export-csv.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/Paths.h"
#include "quorrel/widgets/TextFileJob.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QStatusBar>

namespace quorrel {

QString QuorrelWindow::defaultCsvExportPath() const
{
    if (m_currentFile.trimmed().isEmpty())
        return QDir::current().absoluteFilePath(QStringLiteral("quorrel_export.csv"));
    const QFileInfo info(m_currentFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
}

bool QuorrelWindow::resolveCsvExportPath(const QString& requestedPath, QString* path, QString* error) const
{
    if (m_headers.isEmpty()) {
        *error = QStringLiteral("Load data before exporting CSV.");
        return false;
    }
    QString resolved = requestedPath.trimmed();
    const bool defaulted = resolved.isEmpty();
    if (defaulted)
        resolved = defaultCsvExportPath();
    resolved = QDir::current().absoluteFilePath(resolved);
    if (!resolved.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        resolved += QStringLiteral(".csv");
    if (defaulted)
        resolved = uniqueOutputPath(resolved);
    // Writing over the loaded file would replace the source with its blanked, re-written table.
    if (!m_currentFile.trimmed().isEmpty() && core::samePath(resolved, m_currentFile)) {
        *error = QStringLiteral("The output must be a different file from the input.");
        return false;
    }
    *path = resolved;
    return true;
}

bool QuorrelWindow::exportCsv(const QString& requestedPath, const CsvExportOutputs& outputs)
{
    QString path;
    QString error;
    if (resolveCsvExportPath(requestedPath, &path, &error) && writeCsvFile(m_headers, m_rows, path, &error)) {
        if (outputs.writtenPath)
            *outputs.writtenPath = path;
        if (outputs.errorText)
            outputs.errorText->clear();
        return true;
    }
    if (outputs.errorText)
        *outputs.errorText = error;
    return false;
}

void QuorrelWindow::saveToFile()
{
    const QString title = QStringLiteral("Save to file");
    if (m_headers.isEmpty()) {
        inform(title, QStringLiteral("Load data before saving to CSV."));
        return;
    }
    if (!startTextFileCommand())
        return;
    const auto finished = qScopeGuard([this] { m_textFileJobRunning = false; });
    QString suggested = QDir::current().absoluteFilePath(QStringLiteral("quorrel_export.csv"));
    if (!m_currentFile.trimmed().isEmpty()) {
        const QFileInfo info(m_currentFile);
        suggested = info.dir().filePath(info.completeBaseName() + QStringLiteral("_data.csv"));
    }
    QPointer<QuorrelWindow> self(this);
    const QString chosen = askSaveFileName(title, suggested, QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!self || chosen.isEmpty())
        return;
    QString path;
    QString error;
    if (!resolveCsvExportPath(chosen, &path, &error)) {
        critical(title, error);
        return;
    }
    // Written on a data worker from copies of the table (they share its storage), behind a
    // progress dialog whose Cancel publishes nothing and leaves an earlier file as it was.
    struct Outcome {
        bool ok = false;
        QString error;
    };
    TextFileJob<Outcome> job(this, title, QStringLiteral("Writing CSV..."));
    m_cancelTextFileJob = [&job] { emit job.dialog()->canceled(); };
    const Outcome outcome = job.run(
        [headers = m_headers, rows = m_rows, path, progress = &job.progress, cancel = &job.cancel,
         gate = m_textFileTaskGate] {
            if (gate)
                gate();
            Outcome result;
            result.ok = writeCsvFile(headers, rows, path, &result.error, progress, cancel);
            return result;
        },
        [&job] {
            job.dialog()->setLabelText(QStringLiteral("Cancelling; discarding the staged file..."));
            job.dialog()->setCancelButton(nullptr);
            job.dialog()->show();
        },
        [&job] { job.dialog()->setValue(job.progress.load()); });
    if (!self || !textFileJobMayReport())
        return;
    if (!outcome.ok && job.cancel.load() != 0) {
        showStatus(csvSaveCancelledText(), 5000);
        return;
    }
    if (!outcome.ok) {
        critical(title, outcome.error.isEmpty() ? QStringLiteral("Failed to save %1").arg(QDir::toNativeSeparators(chosen))
                                                : outcome.error);
        return;
    }
    showStatus(QStringLiteral("Saved CSV to %1").arg(QDir::toNativeSeparators(path)), 5000);
}

QString QuorrelWindow::askSaveFileName(const QString& title, const QString& suggested, const QString& filters,
                                       QString* selectedFilter)
{
    QString selected = filters.section(QStringLiteral(";;"), 0, 0);
    QString chosen;
    if (m_saveFileHook)
        chosen = m_saveFileHook(title, suggested, filters, &selected);
    else if (!m_headless)
        chosen = QFileDialog::getSaveFileName(this, title, suggested, filters, &selected);
    if (selectedFilter)
        *selectedFilter = selected;
    return chosen;
}

void QuorrelWindow::critical(const QString& title, const QString& text)
{
    if (m_messageHook)
        m_messageHook(title, text);
    else if (!m_headless)
        showBoundedBox(QMessageBox::Critical, title, text);
}

}  // namespace quorrel
