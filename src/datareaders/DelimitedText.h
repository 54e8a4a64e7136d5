#pragma once

#include "core/Paths.h"

#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace qirdata {

struct DelimitedTextOptions {
    std::int32_t maxPreviewRows = 50;     // below 1 means 50
    std::optional<QChar> delimiter;       // absent: detect it
    std::optional<bool> hasHeader;        // absent: detect it
    std::optional<std::int32_t> headerLine;  // 1-based from the first line with content
    QString linePrefix;                   // marks lines whose content follows it
};

struct DelimitedTextSample {
    QChar delimiter = QLatin1Char(',');
    bool hasHeader = true;
    QStringList headers;
    QList<QStringList> rows;
    bool truncated = false;
    std::int32_t lineCount = 0;
};

using core::checkRegularFile;

// True for a text that starts with a UTF-16 or UTF-32 byte order mark: those go through Qt's
// decoder, everything else is read as UTF-8.
bool startsWithWideUnicodeMark(const QByteArray& head);

// Reads the beginning of a file (a bounded number of lines) as a sample.
bool sniffDelimitedText(const QString& path, const DelimitedTextOptions& options,
                        DelimitedTextSample* out, QString* error);
// Reads a whole file; every row is kept in memory.
bool readDelimitedText(const QString& path, const DelimitedTextOptions& options,
                       DelimitedTextSample* out, QString* error);
// readDelimitedText that stops after `rowLimit` rows (below 1: no limit), marking the sample
// truncated when the limit stopped it.
// Takes the rows of a big file's later lines on the reading threads, so the caller can keep them
// in its own form: `begin(n)` comes before blocks 0..n-1 are read, `take(block, row)` for each
// row of a block in order. The sample's rows then hold only the rows before all blocks.
struct DelimitedRowSink {
    std::function<void(std::size_t)> begin;
    std::function<void(std::size_t, const QStringList&)> take;
    // When set, a plain ASCII row (no quotes, no line prefix) comes here instead, as views of its
    // fields into the file's bytes: the same fields `take` would get, without making strings.
    std::function<void(std::size_t, const QByteArrayView*, qsizetype)> takeBytes;
};
bool readDelimitedFile(const QString& path, const DelimitedTextOptions& options, std::int32_t rowLimit,
                       DelimitedTextSample* out, QString* error, const DelimitedRowSink* sink = nullptr);
DelimitedTextSample parseDelimitedSample(const QString& text, const DelimitedTextOptions& options);

// Double quotes group (a doubled quote inside quotes is one quote); the blank delimiter splits
// at runs of whitespace and drops empty fields, any other delimiter keeps empty fields.
QStringList splitDelimitedLine(const QString& line, QChar delimiter);
// The parts between runs of white space; quotes are ordinary characters.
QStringList splitAtWhitespace(QStringView line);
QChar detectDelimiter(const QString& line, std::optional<QChar> delimiter);
bool looksLikeHeaderRow(const QStringList& first, const QStringList& second,
                        std::optional<bool> hasHeader);
QString stripLinePrefix(const QString& line, const QString& prefix, std::optional<QChar> delimiter);

}  // namespace qirdata
