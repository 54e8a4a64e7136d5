#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QIODevice;

namespace quorrel {

class CompactRows;

// Where `QuorrelWindow::exportCsv` reports: each may be left out.
struct CsvExportOutputs {
    QString* writtenPath = nullptr;  // set on success
    QString* errorText = nullptr;    // cleared on success, set on failure
};

// The field quoted when it holds a comma, a quote or a line break; inner quotes doubled.
QString escapeCsvField(const QString& text);
// The same on a cell's UTF-8 bytes, appended to `out`.
void appendEscapedCsvField(QByteArray& out, QByteArrayView utf8);

// `path`, or `base_N.suffix` beside it, naming nothing that exists.
QString uniqueOutputPath(const QString& path);

// Writes the names and every row (short rows padded, long rows cut at the column count) to
// `path` through a save file: the target is replaced only when the whole file is written.
// `progress` (when given) follows the rows written in permille; a raised `cancel` stops the write,
// publishes nothing and fails with csvSaveCancelledText().
bool writeCsvFile(const QStringList& headers, const CompactRows& rows, const QString& path, QString* error = nullptr,
                  std::atomic_int* progress = nullptr, const std::atomic_int* cancel = nullptr);
QString csvSaveCancelledText();

// Test seam: every block of writeCsvFile goes through `write` (bytes written, -1 on failure) in
// place of the save file's own write; an empty function restores it.
void setCsvBlockWriteHook(std::function<qint64(QIODevice& file, const QByteArray& block)> write);

}  // namespace quorrel
