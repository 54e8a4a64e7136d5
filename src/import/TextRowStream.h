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

    const QString& errorString() const { return m_error; }
    qint64 bytesRead() const { return m_bytesRead; }
    qint64 fileSize() const { return m_fileSize; }

private:
    enum class State { FindFirst, Main, Done };

    bool nextPhysicalLine();
    bool decodeLine(const char* data, qsizetype size);
    bool lineTooLong();
    // Handles the current physical line; true when it produced a row in `row`.
    bool processLine(bool wantRow);
    bool processAsciiLine(bool wantRow);
    void widenLine();
    bool nextRow();  // true when m_rowText (or m_rowBytes) holds the next row's text
    void splitInto(QStringView text, QStringList& row);
    void splitInto(QStringView text, SourceRow& row);
    void splitInto(QByteArrayView text, SourceRow& row);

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

}  // namespace qirdata
