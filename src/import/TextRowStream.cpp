#include "import/TextRowStream.h"

#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Records.h"
#include "import/TextUnits.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstring>

namespace qirdata {

namespace {

constexpr qsizetype kChunkSize = 256 << 10;  // stays in cache between the copy and the scan

// A line is held as UTF-16 text or, when it is ASCII, as its bytes.
using textunits::isBlankAt;
using textunits::unitAt;

template <typename View>
bool hasNonSpace(View text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBlankAt(text, i))
            return true;
    }
    return false;
}

template <typename View>
qsizetype skipSpaces(View text, qsizetype pos)
{
    while (pos < text.size() && isBlankAt(text, pos))
        ++pos;
    return pos;
}

// The part of a line after its prefix (and, when given, one delimiter), as a view. `prefix`
// is in the line's own form.
template <typename View>
View stripPrefix(View line, View prefix, const QChar* delimiter)
{
    if (prefix.isEmpty())
        return line;
    qsizetype pos = skipSpaces(line, 0);
    if (!line.sliced(pos).startsWith(prefix))
        return line;
    pos = skipSpaces(line, pos + prefix.size());
    if (delimiter && pos < line.size() && unitAt(line, pos) == delimiter->unicode())
        pos = skipSpaces(line, pos + 1);
    return line.sliced(pos);
}

// The cells of an unquoted line, as [begin, end) in the text: runs of non-blanks when the
// delimiter is a space, else the text between delimiters.
template <typename View, typename Cell>
void forEachCell(View text, QChar delimiter, Cell cell)
{
    if (delimiter == u' ') {
        qsizetype i = 0;
        while (i < text.size()) {
            i = skipSpaces(text, i);
            const qsizetype start = i;
            while (i < text.size() && !isBlankAt(text, i))
                ++i;
            if (i > start)
                cell(start, i);
        }
        return;
    }
    const char16_t d = delimiter.unicode();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && unitAt(text, i) != d)
            continue;
        cell(start, i);
        start = i + 1;
    }
}

void assignToken(QStringList& row, qsizetype index, QStringView token)
{
    QString& target = row[index];
    target.resize(token.size());
    if (!token.isEmpty())
        std::memcpy(target.data(), token.data(), size_t(token.size()) * sizeof(QChar));
}

}  // namespace

DelimitedRowStream::DelimitedRowStream() = default;
DelimitedRowStream::~DelimitedRowStream() = default;

bool DelimitedRowStream::open(const QString& path, const Options& options, QString* error)
{
    m_options = options;
    if (m_options.delimiter.isNull())
        m_options.delimiter = QLatin1Char(',');
    if (m_options.headerLine < 1)
        m_options.headerLine = 1;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QCoreApplication::translate("qirdata", "Failed to open %1").arg(path);
        return false;
    }
    m_fileSize = m_file.size();
    m_buffer.reserve(kChunkSize + 4096);
    m_prefixBytes = m_options.linePrefix.toUtf8();

    // A UTF-16 or UTF-32 text goes through Qt's decoder; UTF-8 (with or without its mark) and
    // plain ASCII are decoded here line by line.
    const QByteArray head = m_file.peek(4);
    const bool utf16or32 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")
        || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4));
    if (utf16or32) {
        m_file.close();
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            if (error)
                *error = QCoreApplication::translate("qirdata", "Failed to open %1").arg(path);
            return false;
        }
        m_textStream = std::make_unique<QTextStream>(&m_file);
        m_textStream->setAutoDetectUnicode(true);
    } else if (head.startsWith("\xEF\xBB\xBF")) {
        m_file.read(3);
        m_bytesRead = 3;
    }

    if (m_options.hasHeader) {
        while (!m_headerSeen && m_state != State::Done && nextPhysicalLine()) {
            ++m_lineIndex;
            processLine(false);
        }
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return false;
        }
    }
    return true;
}

bool DelimitedRowStream::nextRow()
{
    while (m_state != State::Done) {
        if (!nextPhysicalLine()) {
            m_state = State::Done;
            break;
        }
        ++m_lineIndex;
        if (processLine(true))
            return true;
    }
    return false;
}

bool DelimitedRowStream::readRow(QStringList& row)
{
    if (!nextRow())
        return false;
    if (m_rowIsBytes) {
        m_line = QString::fromLatin1(m_rowBytes);
        m_rowText = m_line;
    }
    splitInto(m_rowText, row);
    return true;
}

bool DelimitedRowStream::readRow(SourceRow& row)
{
    if (!nextRow())
        return false;
    if (m_rowIsBytes)
        splitInto(m_rowBytes, row);
    else
        splitInto(m_rowText, row);
    return true;
}

bool DelimitedRowStream::nextPhysicalLine()
{
    if (m_textStream) {
        m_lineIsBytes = false;
        if (!m_textStream->readLineInto(&m_line, qint64(gdf2::kMaxTextLineBytes) + 1))
            return false;
        if (m_line.size() <= qsizetype(gdf2::kMaxTextLineBytes))
            return true;
        return lineTooLong();
    }
    // Bytes after m_bufferPos already searched: a long line is scanned once, not once per
    // chunk appended to it.
    qsizetype searched = 0;
    for (;;) {
        const char* data = m_buffer.constData();
        const qsizetype available = m_buffer.size() - m_bufferPos;
        if (available > searched) {
            const void* newline = std::memchr(data + m_bufferPos + searched, '\n', size_t(available - searched));
            if (newline) {
                const qsizetype end = static_cast<const char*>(newline) - data;
                const bool ok = decodeLine(data + m_bufferPos, end - m_bufferPos);
                m_bufferPos = end + 1;
                return ok;
            }
            searched = available;
        }
        if (std::size_t(std::max<qsizetype>(available, 0)) > gdf2::kMaxTextLineBytes)
            return lineTooLong();
        if (m_eof) {
            if (available <= 0)
                return false;
            const bool ok = decodeLine(data + m_bufferPos, available);
            m_bufferPos = m_buffer.size();
            return ok;
        }
        // Keep the incomplete line and append the next chunk behind it.
        if (m_bufferPos > 0) {
            m_buffer.remove(0, m_bufferPos);
            m_bufferPos = 0;
        }
        const qsizetype kept = m_buffer.size();
        m_buffer.resize(kept + kChunkSize);
        const qint64 got = m_file.read(m_buffer.data() + kept, kChunkSize);
        if (got < 0) {
            m_buffer.resize(kept);
            m_error = m_file.errorString();
            return false;
        }
        m_buffer.resize(kept + qsizetype(got));
        m_bytesRead += got;
        if (got == 0)
            m_eof = true;
    }
}

bool DelimitedRowStream::lineTooLong()
{
    m_error = QStringLiteral("%1: %2").arg(m_file.fileName(),
                                           QString::fromStdString(gdf2::lineTooLongText(std::uint64_t(m_lineIndex + 2))));
    return false;
}

bool DelimitedRowStream::decodeLine(const char* data, qsizetype size)
{
    // An ASCII line (one pass the compiler vectorises) stays as it is; a line with other
    // bytes is decoded as UTF-8.
    unsigned char high = 0;
    for (qsizetype i = 0; i < size; ++i)
        high |= static_cast<unsigned char>(data[i]);
    // Text mode drops every carriage return, so CRLF, CR inside lines and LF all read alike.
    const bool carriageReturn = std::memchr(data, '\r', size_t(size)) != nullptr;
    if (!(high & 0x80)) {
        m_lineIsBytes = true;
        if (!carriageReturn) {
            m_lineBytes = QByteArrayView(data, size);
            return true;
        }
        m_lineCopy.resize(size);
        char* out = m_lineCopy.data();
        qsizetype kept = 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] != '\r')
                out[kept++] = data[i];
        }
        m_lineCopy.resize(kept);
        m_lineBytes = m_lineCopy;
        return true;
    }
    m_lineIsBytes = false;
    m_line = QString::fromUtf8(data, size);
    if (carriageReturn)
        m_line.remove(QLatin1Char('\r'));
    return true;
}

void DelimitedRowStream::widenLine()
{
    if (!m_lineIsBytes)
        return;
    m_line = QString::fromLatin1(m_lineBytes);
    m_lineIsBytes = false;
}

// The rows after the header (or the first row) of an ASCII line: the same rules as
// processLine's for them, on the line's bytes.
bool DelimitedRowStream::processAsciiLine(bool wantRow)
{
    if (!wantRow)
        return false;
    const QByteArrayView stripped = stripPrefix(m_lineBytes, QByteArrayView(m_prefixBytes), &m_options.delimiter);
    if (!hasNonSpace(stripped))
        return false;
    m_rowBytes = stripped;
    m_rowIsBytes = true;
    return true;
}

bool DelimitedRowStream::processLine(bool wantRow)
{
    m_rowIsBytes = false;
    if (m_lineIsBytes) {
        if (m_state == State::Main && (m_options.hasHeader ? m_headerSeen : m_firstRowTaken))
            return processAsciiLine(wantRow);
        widenLine();
    }
    const QStringView line(m_line);
    const QStringView prefix(m_options.linePrefix);
    if (m_state == State::FindFirst) {
        if (!hasNonSpace(stripPrefix(line, prefix, nullptr)))
            return false;
        m_state = State::Main;
        m_sawContent = true;
        m_headerIndex = m_lineIndex + m_options.headerLine - 1;
    }
    if (m_state != State::Main)
        return false;
    const QStringView stripped = stripPrefix(line, prefix, &m_options.delimiter);
    const bool blank = !hasNonSpace(stripped);
    if (m_options.hasHeader) {
        if (!m_headerSeen && m_lineIndex > m_headerIndex) {
            // The header line was blank: like the whole-file reader, no header and no rows.
            m_state = State::Done;
            return false;
        }
        if (blank || m_lineIndex < m_headerIndex)
            return false;
        if (m_lineIndex == m_headerIndex) {
            splitInto(stripped, m_headers);
            m_headers.detach();
            m_headerSeen = true;
            return false;
        }
        if (!wantRow)
            return false;
        m_rowText = stripped;
        return true;
    }
    if (!wantRow)
        return false;
    if (!m_firstRowTaken) {
        m_firstRowTaken = true;
        m_rowText = stripped;
        return true;
    }
    if (blank)
        return false;
    m_rowText = stripped;
    return true;
}

void DelimitedRowStream::splitInto(QStringView text, QStringList& row)
{
    if (text.contains(u'"')) {
        row = splitDelimitedLine(text.toString(), m_options.delimiter);
        return;
    }
    qsizetype count = 0;
    forEachCell(text, m_options.delimiter, [&](qsizetype begin, qsizetype end) {
        if (count >= row.size())
            row.resize(count + 1);
        assignToken(row, count++, text.sliced(begin, end - begin));
    });
    row.resize(count);
}

}  // namespace qirdata

namespace qirdata {

void DelimitedRowStream::splitInto(QStringView text, SourceRow& row)
{
    if (text.contains(u'"')) {
        row.assign(splitDelimitedLine(text.toString(), m_options.delimiter));
        return;
    }
    row.clear();
    forEachCell(text, m_options.delimiter,
                [&](qsizetype begin, qsizetype end) { row.appendCell(text.sliced(begin, end - begin)); });
}

void DelimitedRowStream::splitInto(QByteArrayView text, SourceRow& row)
{
    if (text.contains('"')) {
        row.assign(splitDelimitedLine(QString::fromLatin1(text), m_options.delimiter));
        return;
    }
    row.setText(text);
    const char16_t delimiter = m_options.delimiter.unicode();
    if (delimiter == u' ' || delimiter >= 0x80) {
        forEachCell(text, m_options.delimiter, [&](qsizetype begin, qsizetype end) { row.addCell(begin, end); });
        return;
    }
    // The text between delimiters, found with memchr.
    const char* data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (;;) {
        const void* found = std::memchr(data + start, int(delimiter), size_t(size - start));
        if (!found) {
            row.addCell(start, size);
            return;
        }
        const qsizetype end = static_cast<const char*>(found) - data;
        row.addCell(start, end);
        start = end + 1;
    }
}

}  // namespace qirdata
