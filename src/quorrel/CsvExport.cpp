/*
 * Writes a table as comma-separated UTF-8 text and picks free names for such files. writeCsvFile()
 * escapes the headers and then the cells into one large block, which is handed to the save file
 * whenever it fills up. Between blocks it reports progress and looks for a cancel request, and the
 * commit comes last, so a failure or cancel before it publishes nothing. The block write can be
 * redirected through one hook shared by the whole process.
 */
#include "quorrel/CsvExport.h"

#include "quorrel/CompactRows.h"

#include <QDir>
#include <QFileInfo>
#include "platform/SafeWrite.h"

namespace quorrel {

namespace {

// Testing single bytes is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
// above and never equal these four.
bool needsQuotes(QByteArrayView utf8)
{
    for (const char c : utf8) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

// A function-local static holds the hook. No lock guards it, so it is to be changed only while no
// export is running.
std::function<qint64(QIODevice&, const QByteArray&)>& blockWriteHook()
{
    static std::function<qint64(QIODevice&, const QByteArray&)> hook;
    return hook;
}

qint64 writeBlock(QIODevice& file, const QByteArray& block)
{
    return blockWriteHook() ? blockWriteHook()(file, block) : file.write(block);
}

}  // namespace

void setCsvBlockWriteHook(std::function<qint64(QIODevice& file, const QByteArray& block)> write)
{
    blockWriteHook() = std::move(write);
}

// The text 5" pipe becomes "5"" pipe" with its outer quotes. Text without special characters,
// empty text included, is appended unchanged.
void appendEscapedCsvField(QByteArray& out, QByteArrayView utf8)
{
    if (!needsQuotes(utf8)) {
        out.append(utf8);
        return;
    }
    out.append('"');
    for (const char c : utf8) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

QString escapeCsvField(const QString& text)
{
    QByteArray out;
    appendEscapedCsvField(out, text.toUtf8());
    return QString::fromUtf8(out);
}

// Only the last suffix is split off: if a.b.csv exists, the next names tried are a.b_1.csv and
// a.b_2.csv. A path without a suffix gets csv.
QString uniqueOutputPath(const QString& path)
{
    const QFileInfo info(path);
    QString suffix = info.suffix();
    if (suffix.trimmed().isEmpty())
        suffix = QStringLiteral("csv");
    const QString base = info.completeBaseName();
    const QDir folder = info.dir();
    const QString first = folder.filePath(base + QLatin1Char('.') + suffix).trimmed();
    if (!QFileInfo::exists(first))
        return first;
    for (int counter = 1; counter <= 999999; ++counter) {
        const QString candidate = folder.filePath(QStringLiteral("%1_%2.%3").arg(base).arg(counter).arg(suffix));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return folder.filePath(QStringLiteral("%1_overflow.%2").arg(base, suffix));
}

QString csvSaveCancelledText()
{
    return QStringLiteral("Save cancelled; nothing was written.");
}

// On success `error` is left as it was. With no rows the file holds just the header line.
bool writeCsvFile(const QStringList& headers, const CompactRows& rows, const QString& path, QString* error,
                  std::atomic_int* progress, const std::atomic_int* cancel)
{
    const QString native = QDir::toNativeSeparators(path);
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("Unable to write %1").arg(native));

    // Cells go out as the bytes the table holds, in blocks: no per-cell strings.
    constexpr qsizetype kFlushBytes = 4 << 20;
    QByteArray block;
    // The size is tested after each whole row, so a block overshoots by up to one row; the extra
    // 64 KiB takes that without reallocating in the usual case.
    block.reserve(kFlushBytes + (64 << 10));
    const int columns = int(headers.size());
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            block.append(',');
        appendEscapedCsvField(block, headers.at(c).toUtf8());
    }
    block.append('\n');
    bool ok = true;
    for (qsizetype r = 0; r < rows.size() && ok; ++r) {
        // With three headers, a row of two fields is written as a,b, with a closing empty field,
        // and a row of five stops after its third.
        const int present = std::min(rows.fieldCount(r), columns);
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                block.append(',');
            if (c < present)
                appendEscapedCsvField(block, rows.cellUtf8(r, c));
        }
        block.append('\n');
        if (block.size() >= kFlushBytes) {
            // A short write counts as a failure just like -1, and clearing `ok` ends the row loop.
            ok = writeBlock(file, block) == block.size();
            // resize(0) keeps the reserved memory for the next block, where clear() would release
            // it.
            block.resize(0);
            if (progress)
                progress->store(int((r + 1) * 1000 / rows.size()));
            if (cancel && cancel->load() != 0) {
                file.cancelWriting();
                return fail(csvSaveCancelledText());
            }
        }
    }
    if (ok && !block.isEmpty())
        ok = writeBlock(file, block) == block.size();
    // The last chance to stop, since the commit below publishes the file. A table smaller than one
    // block meets its first cancel check here.
    if (cancel && cancel->load() != 0) {
        file.cancelWriting();
        return fail(csvSaveCancelledText());
    }
    // Progress reaches 1000 before the commit, so only the return value tells whether the file was
    // saved.
    if (progress)
        progress->store(1000);
    if (!ok || !file.commit()) {
        file.cancelWriting();
        return fail(QStringLiteral("Failed to save %1").arg(native));
    }
    return true;
}

}  // namespace quorrel
