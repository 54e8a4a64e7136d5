// The table written out as CSV: "Save to file..." and the command line's --export-csv.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/Paths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

namespace quorrel {

QString QuorrelWindow::defaultCsvExportPath() const
{
    if (m_currentFile.trimmed().isEmpty())
        return QDir::current().absoluteFilePath(QStringLiteral("quorrel_export.csv"));
    const QFileInfo info(m_currentFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
}

bool QuorrelWindow::exportCsv(const QString& requestedPath, const CsvExportOutputs& outputs)
{
    auto fail = [&](const QString& text) {
        if (outputs.errorText)
            *outputs.errorText = text;
        return false;
    };
    if (m_headers.isEmpty())
        return fail(QStringLiteral("Load data before exporting CSV."));
    QString path = requestedPath.trimmed();
    const bool defaulted = path.isEmpty();
    if (defaulted)
        path = defaultCsvExportPath();
    path = QDir::current().absoluteFilePath(path);
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");
    if (defaulted)
        path = uniqueOutputPath(path);
    // Writing over the loaded file would replace the source with its blanked, re-written table.
    if (!m_currentFile.trimmed().isEmpty() && core::samePath(path, m_currentFile))
        return fail(QStringLiteral("The output must be a different file from the input."));
    QString error;
    if (!writeCsvFile(m_headers, m_rows, path, &error))
        return fail(error);
    if (outputs.writtenPath)
        *outputs.writtenPath = path;
    if (outputs.errorText)
        outputs.errorText->clear();
    return true;
}

void QuorrelWindow::saveToFile()
{
    const QString title = QStringLiteral("Save to file");
    if (m_headers.isEmpty()) {
        inform(title, QStringLiteral("Load data before saving to CSV."));
        return;
    }
    QString suggested = QDir::current().absoluteFilePath(QStringLiteral("quorrel_export.csv"));
    if (!m_currentFile.trimmed().isEmpty()) {
        const QFileInfo info(m_currentFile);
        suggested = info.dir().filePath(info.completeBaseName() + QStringLiteral("_data.csv"));
    }
    const QString chosen = askSaveFileName(title, suggested, QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (chosen.isEmpty())
        return;
    QString written;
    QString error;
    if (exportCsv(chosen, {&written, &error})) {
        showStatus(QStringLiteral("Saved CSV to %1").arg(QDir::toNativeSeparators(written)), 5000);
        return;
    }
    critical(title, error.isEmpty() ? QStringLiteral("Failed to save %1").arg(QDir::toNativeSeparators(chosen)) : error);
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
