#pragma once

// Streams the rows of a delimited text source one at a time, with the same rows, header and
// prefix rules as reading the whole file, but holding only the current line in memory.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "import/SourceRow.h"

#include <memory>

class QTextStream;

namespace qirdata {

class DelimitedRowStream {
public:
    struct Options {
        QChar delimiter = QLatin1Char(',');
        bool hasHeader = true;
        int headerLine = 1;  // 1-based from the first line with content
        QString linePrefix;
    };

    DelimitedRowStream();
    ~DelimitedRowStream();
    DelimitedRowStream(const DelimitedRowStream&) = delete;
    DelimitedRowStream& operator=(const DelimitedRowStream&) = delete;

    // Opens the file and, when a header is expected, reads up to it.
    bool open(const QString& path, const Options& options, QString* error);

    // As the whole-file reader: a text without any content line keeps the header option.
    bool headerUsed() const { return m_headerSeen || (m_options.hasHeader && !m_sawContent); }
    const QStringList& headers() const { return m_headers; }

    // Fills `row` with the next row's fields; false at the end of the rows or on a read error
    // (errorString() is then not empty). The strings of `row` are reused from call to call, so
    // rows kept by the caller are copies (Qt's implicit sharing detaches them).
    bool readRow(QStringList& row);
    // The same rows as spans of one text (the cells are never copied one by one).
    bool readRow(SourceRow& row);

    // Past the header (and the first row) each line of an 8-bit text gives at most one row of
    // its own, whatever the lines around it: whole lines can then be read in blocks and split
    // into rows elsewhere (SplitRowReader). UTF-16 and UTF-32 texts keep reading row by row.
    bool canSplitInBlocks() const;
    // The next whole lines as they are in the file, block[begin, end): the lines that end in the
    // first `maxBytes` read (at least one line). The block takes the read buffer's storage and
    // leaves its own for the next reads. False at the end of the text, on a read error or on a
    // line over the bound (errorString() then says which).
    bool readLines(QByteArray& block, qsizetype& begin, qsizetype& end, qsizetype maxBytes);
    // What splitLine() reuses from line to line.
    struct LineScratch {
        QByteArray bytes;
        QString text;
    };
    // The row of one line read with readLines() (without its line end), as readRow() gives it;
    // false when the line gives none. Reads only the options, so threads may call it at once.
    bool splitLine(QByteArrayView line, SourceRow& row, LineScratch& scratch) const;

    const QString& errorString() const { return m_error; }
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 fileSize() const { return m_fileSize; }

private:
    enum class State { FindFirst, Main, Done };

    bool nextPhysicalLine();
    bool decodeLine(const char* data, qsizetype size);
    bool lineTooLong();
    bool readNextChunk();
    // Handles the current physical line; true when it produced a row in `row`.
    bool processLine(bool wantRow);
    bool processAsciiLine(bool wantRow);
    void widenLine();
    bool nextRow();  // true when m_rowText (or m_rowBytes) holds the next row's text
    void splitInto(QStringView text, QStringList& row) const;
    void splitInto(QStringView text, SourceRow& row) const;
    void splitInto(QByteArrayView text, SourceRow& row) const;

    Options m_options;
    QFile m_file;
    std::unique_ptr<QTextStream> m_textStream;  // fallback for UTF-16/32 files
    QByteArray m_buffer;
    qsizetype m_bufferPos = 0;
    bool m_eof = false;
    qint64 m_bytesRead = 0;
    qint64 m_fileSize = 0;

    QString m_line;       // the current physical line, decoded
    // An ASCII line stays bytes (m_lineBytes, in the read buffer or in m_lineCopy); its rows
    // are split there and their cells never become strings.
    bool m_lineIsBytes = false;
    QByteArrayView m_lineBytes;
    QByteArray m_lineCopy;
    QByteArray m_prefixBytes;
    bool m_rowIsBytes = false;
    QByteArrayView m_rowBytes;
    QString m_stripped;   // scratch for prefix stripping
    QStringView m_rowText;  // the text of the row found by processLine
    qint64 m_lineIndex = -1;
    State m_state = State::FindFirst;
    qint64 m_headerIndex = 0;
    bool m_headerSeen = false;
    bool m_firstRowTaken = false;
    bool m_sawContent = false;
    QStringList m_headers;
    QString m_error;
};

// The rows of a text stream past its header, read in blocks of whole lines by the first of
// `threads` threads free, split into rows on that thread, and handed out in source order. At
// most a few blocks wait; rows keep their storage from block to block, and the consumer may
// swap a row's storage with its own.
class SplitRowReader {
public:
    SplitRowReader(DelimitedRowStream& stream, int threads);
    ~SplitRowReader();
    SplitRowReader(const SplitRowReader&) = delete;
    SplitRowReader& operator=(const SplitRowReader&) = delete;

    // The next row, valid until the following call; null after the last one (the stream's
    // errorString() then tells why reading stopped early). Rethrows what splitting threw, after
    // the rows before it.
    SourceRow* next();

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

}  // namespace qirdata
