/*
 * Turns a delimited text into rows, line by line on one thread or block by block on several. Each
 * pull goes from buffered file bytes to a physical line, through the prefix and header rules, and
 * then to cells. ASCII lines stay bytes once the header or first row is past; other lines become
 * UTF-16. Line and row views point into the read buffer or a scratch member, so they last only
 * until the next line is fetched. open() must come first, and block reading may take over only
 * after the header or first row.
 */
#include "import/TextRowStream.h"

#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Records.h"
#include "import/TextUnits.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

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
    // With prefix "#" and delimiter ",", the line " # , 12,7" becomes "12,7"; if the delimiter
    // stayed, the row would start with an extra empty cell.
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
    // Tabs and other blanks separate too, and no cell is empty: "  1   2 " gives just "1" and "2".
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
    // Running to i == size closes the last cell, so "1,,3" gives [0, 1), [2, 2) and [3, 4), and an
    // empty text gives one empty cell.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && unitAt(text, i) != d)
            continue;
        cell(start, i);
        start = i + 1;
    }
}

// Whether a line is ASCII and holds carriage returns (which text mode drops, so that CRLF, CR
// inside lines and LF all read alike).
struct LineBytes {
    bool ascii = true;
    bool carriageReturn = false;
};

LineBytes lineBytesOf(const char* data, qsizetype size)
{
    // One pass the compiler vectorises.
    unsigned char high = 0;
    for (qsizetype i = 0; i < size; ++i)
        high |= static_cast<unsigned char>(data[i]);
    return {!(high & 0x80), std::memchr(data, '\r', size_t(size)) != nullptr};
}

// An ASCII line without its carriage returns, copied into `copy`.
QByteArrayView dropCarriageReturns(const char* data, qsizetype size, QByteArray& copy)
{
    // The returned view points into `copy` and lasts until that array next changes; "a\rb\r"
    // shrinks from 4 bytes to "ab".
    copy.resize(size);
    char* out = copy.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != '\r')
            out[kept++] = data[i];
    }
    copy.resize(kept);
    return copy;
}

// The cells of a line between single-byte delimiters, as spans of `row`'s text (a copy of
// `data`). False, the row unfinished, when the line holds a quote.
bool addCellsBetween(const char* data, qsizetype size, char delimiter, SourceRow& row)
{
    // The check comes before any cell is added, so on false the caller can still hand the whole
    // line to the quote-aware splitter.
    if (std::memchr(data, '"', size_t(size)) != nullptr)
        return false;
    const char* const end = data + size;
    const char* start = data;
    for (;;) {
        const char* const stop = std::find(start, end, delimiter);
        row.addCell(start - data, stop - data);
        // A delimiter at the end leaves one more pass, which adds an empty last cell: "7," gives
        // [0, 1) and [2, 2).
        if (stop == end)
            return true;
        start = stop + 1;
    }
}

// Overwrites a string already in the list so that its storage can be reused; `index` must be below
// row.size().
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

// Builds on the members' initial values and does not reset position, state or headers, so one
// object serves one file.
bool DelimitedRowStream::open(const QString& path, const Options& options, QString* error)
{
    m_options = options;
    if (m_options.delimiter.isNull())
        m_options.delimiter = QLatin1Char(',');
    if (m_options.headerLine < 1)
        m_options.headerLine = 1;
    m_file.setFileName(path);
    if (!checkRegularFile(path, error))
        return false;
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
    if (startsWithWideUnicodeMark(head)) {
        // peek() consumed nothing and reopening starts at byte 0, so the text stream sees the mark
        // it detects the encoding from.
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
        // Stops at the header, after a blank header line (Done) or at the end of the text; the end
        // alone is no error, so an empty file opens with no headers.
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
        // False stands for the end as well as for a failure; Done makes either final, and m_error
        // tells them apart.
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
        // One unit more than the bound is asked for, so a line of exactly the bound passes and a
        // longer one shows by its size.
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
        // Fetched anew each round, as readNextChunk() may move the buffer; `searched` stays right
        // because it counts from m_bufferPos.
        const char* data = m_buffer.constData();
        const qsizetype available = m_buffer.size() - m_bufferPos;
        if (available > searched) {
            const void* newline = std::memchr(data + m_bufferPos + searched, '\n', size_t(available - searched));
            if (newline) {
                const qsizetype end = static_cast<const char*>(newline) - data;
                const bool ok = decodeLine(data + m_bufferPos, end - m_bufferPos);
                // The line's view stays good, since the bytes themselves move only when a later
                // call reads on.
                m_bufferPos = end + 1;
                return ok;
            }
            searched = available;
        }
        if (std::size_t(std::max<qsizetype>(available, 0)) > gdf2::kMaxTextLineBytes)
            return lineTooLong();
        if (m_eof) {
            // At the end of the file, bytes without a line feed form the last line; with none
            // left, the text is over.
            if (available <= 0)
                return false;
            const bool ok = decodeLine(data + m_bufferPos, available);
            m_bufferPos = m_buffer.size();
            return ok;
        }
        if (!readNextChunk())
            return false;
    }
}

// Keeps the incomplete line and appends the next chunk behind it.
bool DelimitedRowStream::readNextChunk()
{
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
    // An empty read only sets the flag and returns true, so that the caller's next round still
    // delivers a last line without line feed.
    if (got == 0)
        m_eof = true;
    return true;
}

bool DelimitedRowStream::lineTooLong()
{
    // m_lineIndex is the last finished line counted from 0, so the failing one is + 2 counted from
    // 1: with -1 before the first line, the message says 1.
    m_error = QStringLiteral("%1: %2").arg(m_file.fileName(),
                                           QString::fromStdString(gdf2::lineTooLongText(std::uint64_t(m_lineIndex + 2))));
    return false;
}

bool DelimitedRowStream::decodeLine(const char* data, qsizetype size)
{
    // An ASCII line stays as it is; a line with other bytes is decoded as UTF-8.
    const LineBytes kind = lineBytesOf(data, size);
    if (kind.ascii) {
        m_lineIsBytes = true;
        m_lineBytes = kind.carriageReturn ? dropCarriageReturns(data, size, m_lineCopy) : QByteArrayView(data, size);
        return true;
    }
    m_lineIsBytes = false;
    m_line = QString::fromUtf8(data, size);
    if (kind.carriageReturn)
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
        // Earlier lines need the header and first-row rules, which are written for UTF-16 text
        // only, so they are widened.
        if (m_state == State::Main && (m_options.hasHeader ? m_headerSeen : m_firstRowTaken))
            return processAsciiLine(wantRow);
        widenLine();
    }
    const QStringView line(m_line);
    const QStringView prefix(m_options.linePrefix);
    if (m_state == State::FindFirst) {
        // The delimiter is not stripped in this test: with prefix "#", a line "#," still counts as
        // the first content.
        if (!hasNonSpace(stripPrefix(line, prefix, nullptr)))
            return false;
        m_state = State::Main;
        m_sawContent = true;
        // Blank lines count from here on: first content at index 2 with headerLine 2 puts the
        // header at index 3.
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
    // The first content line is a row even if stripping leaves it blank: "#," with prefix "#" and
    // delimiter "," gives one empty cell.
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

void DelimitedRowStream::splitInto(QStringView text, QStringList& row) const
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
    // Drops what an earlier, longer row left: 5 strings reused for 3 cells end as 3.
    row.resize(count);
}

}  // namespace qirdata

namespace qirdata {

void DelimitedRowStream::splitInto(QStringView text, SourceRow& row) const
{
    if (text.contains(u'"')) {
        row.assign(splitDelimitedLine(text.toString(), m_options.delimiter));
        return;
    }
    row.clear();
    forEachCell(text, m_options.delimiter,
                [&](qsizetype begin, qsizetype end) { row.appendCell(text.sliced(begin, end - begin)); });
}

void DelimitedRowStream::splitInto(QByteArrayView text, SourceRow& row) const
{
    const char16_t delimiter = m_options.delimiter.unicode();
    // Only an ASCII delimiter survives the cast to char: U+012C would become 0x2C, a comma, and
    // split lines that do not contain it. A space needs forEachCell()'s runs of blanks instead.
    if (delimiter != u' ' && delimiter < 0x80 && delimiter != u'"') {
        row.setText(text);
        if (addCellsBetween(text.data(), text.size(), char(delimiter), row))
            return;
    } else if (!text.contains('"')) {
        row.setText(text);
        forEachCell(text, m_options.delimiter, [&](qsizetype begin, qsizetype end) { row.addCell(begin, end); });
        return;
    }
    row.assign(splitDelimitedLine(QString::fromLatin1(text), m_options.delimiter));
}

}  // namespace qirdata

namespace qirdata {

// Without a header this stays false until readRow() has delivered the first row; for a wide-text
// stream or a finished one it stays false for good.
bool DelimitedRowStream::canSplitInBlocks() const
{
    return !m_textStream && m_state == State::Main && (m_options.hasHeader ? m_headerSeen : m_firstRowTaken);
}

bool DelimitedRowStream::readLines(QByteArray& block, qsizetype& begin, qsizetype& end, qsizetype maxBytes)
{
    // As nextPhysicalLine(): the same reads, so a line over the bound fails where it did.
    qsizetype searched = 0;
    for (;;) {
        const char* data = m_buffer.constData();
        const qsizetype available = m_buffer.size() - m_bufferPos;
        if (available > searched) {
            const char* from = data + m_bufferPos;
            // With 256 KiB buffered and maxBytes 128 KiB, memrchr takes the last line feed of the
            // first 128 KiB; if that part holds none, the first one after it ends the block, so a
            // long line stays whole.
            const qsizetype window = std::clamp(maxBytes, searched, available);
            const void* newline = window > searched ? memrchr(from + searched, '\n', size_t(window - searched)) : nullptr;
            if (!newline && available > window)
                newline = std::memchr(from + window, '\n', size_t(available - window));
            if (newline) {
                const qsizetype stop = static_cast<const char*>(newline) - data + 1;
                // Jumps from line feed to line feed to keep m_lineIndex exact, as lineTooLong()
                // builds its line number from it.
                for (const char* line = from; line < data + stop; ++m_lineIndex)
                    line = static_cast<const char*>(std::memchr(line, '\n', size_t(data + stop - line))) + 1;
                // The block takes the buffer; the buffer keeps the rest, in the block's old storage.
                std::swap(block, m_buffer);
                m_buffer.resize(block.size() - stop);
                if (!m_buffer.isEmpty())
                    std::memcpy(m_buffer.data(), block.constData() + stop, size_t(m_buffer.size()));
                begin = m_bufferPos;
                end = stop;
                m_bufferPos = 0;
                return true;
            }
            searched = available;
        }
        if (std::size_t(std::max<qsizetype>(available, 0)) > gdf2::kMaxTextLineBytes)
            return lineTooLong();
        if (m_eof) {
            if (available <= 0)
                return false;
            // No line feed is left in the buffer at this point, so the rest is exactly one line.
            ++m_lineIndex;
            std::swap(block, m_buffer);
            begin = m_bufferPos;
            end = block.size();
            m_buffer.resize(0);
            m_bufferPos = 0;
            return true;
        }
        if (!readNextChunk())
            return false;
    }
}

bool DelimitedRowStream::splitLine(QByteArrayView line, SourceRow& row, LineScratch& scratch) const
{
    // processLine()'s rules for the lines after the header (or the first row).
    const LineBytes kind = lineBytesOf(line.data(), line.size());
    if (kind.ascii) {
        const QByteArrayView bytes =
            kind.carriageReturn ? dropCarriageReturns(line.data(), line.size(), scratch.bytes) : line;
        const QByteArrayView stripped = stripPrefix(bytes, QByteArrayView(m_prefixBytes), &m_options.delimiter);
        if (!hasNonSpace(stripped))
            return false;
        splitInto(stripped, row);
        return true;
    }
    scratch.text = QString::fromUtf8(line);
    if (kind.carriageReturn)
        scratch.text.remove(QLatin1Char('\r'));
    const QStringView stripped =
        stripPrefix(QStringView(scratch.text), QStringView(m_options.linePrefix), &m_options.delimiter);
    if (!hasNonSpace(stripped))
        return false;
    splitInto(stripped, row);
    return true;
}

namespace {

// Bytes of lines read at a time: enough rows per hand-off to keep its cost small, little enough
// that a few blocks waiting hold little memory even when the lines are short.
constexpr qsizetype kSplitBlockBytes = 128 << 10;
// Both the ring's size and the limit on unreleased blocks; if the limit were larger, a thread
// could overwrite a slot the consumer still reads.
constexpr std::uint64_t kSplitBlocksAhead = 8;
// The largest value, so that `released >= blockCount` stays false until reading has ended.
constexpr std::uint64_t kNoBlockCount = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Two locks split the work: readMutex covers the stream and nextBlock, mutex covers the ready
// flags, released, blockCount, readFailure and stop. A thread that needs both takes readMutex
// first, and the consumer takes mutex alone. While not ready, a slot belongs to the thread that
// read into it; once ready, to the consumer, which uses its rows without a lock.
struct SplitRowReader::Shared {
    struct Slot {
        QByteArray block;
        std::vector<SourceRow> rows;
        // Rows in use; `rows` itself never shrinks, so entries past this count are leftovers.
        std::size_t count = 0;
        bool ready = false;
        std::exception_ptr failure;
    };

    explicit Shared(DelimitedRowStream& source) : stream(source) {}

    void work();
    void split(Slot& slot, qsizetype begin, qsizetype end, DelimitedRowStream::LineScratch& scratch) const;

    DelimitedRowStream& stream;
    std::mutex readMutex;  // one thread reads the source at a time, in block order
    std::uint64_t nextBlock = 0;  // under readMutex

    std::mutex mutex;
    std::condition_variable slotFree;   // for the threads
    std::condition_variable slotReady;  // for the consumer
    Slot ring[kSplitBlocksAhead];
    std::uint64_t released = 0;  // blocks the consumer is done with
    std::uint64_t blockCount = kNoBlockCount;  // known once reading ended
    std::exception_ptr readFailure;
    bool stop = false;

    Slot* current = nullptr;  // the consumer's
    std::size_t position = 0;
    std::vector<std::thread> threads;
};

void SplitRowReader::Shared::split(Slot& slot, qsizetype begin, qsizetype end,
                                   DelimitedRowStream::LineScratch& scratch) const
{
    // The rows before a line that throws stay counted.
    const char* data = slot.block.constData();
    slot.count = 0;
    for (qsizetype start = begin; start < end;) {
        const void* newline = std::memchr(data + start, '\n', size_t(end - start));
        const qsizetype stop = newline ? static_cast<const char*>(newline) - data : end;
        if (slot.count == slot.rows.size())
            slot.rows.emplace_back();
        // A line that gives no row leaves the count alone, and the next line reuses that entry.
        if (stream.splitLine(QByteArrayView(data + start, stop - start), slot.rows[slot.count], scratch))
            ++slot.count;
        start = stop + 1;
    }
}

void SplitRowReader::Shared::work()
{
    DelimitedRowStream::LineScratch scratch;
    for (;;) {
        // Held while waiting for a free slot and while reading, so block numbers follow file
        // order; the other threads queue here.
        std::unique_lock read(readMutex);
        {
            std::unique_lock lock(mutex);
            // With nothing released, blocks 0 to 7 may be read; block 8 would land on slot 0 again
            // and waits until block 0 is released.
            slotFree.wait(lock, [&] {
                return stop || blockCount != kNoBlockCount || nextBlock < released + kSplitBlocksAhead;
            });
            if (stop || blockCount != kNoBlockCount)
                return;
        }
        const std::uint64_t index = nextBlock;
        Slot& slot = ring[index % kSplitBlocksAhead];
        qsizetype begin = 0;
        qsizetype end = 0;
        bool more = false;
        std::exception_ptr failure;
        try {
            more = stream.readLines(slot.block, begin, end, kSplitBlockBytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!more) {
            {
                std::lock_guard lock(mutex);
                // Blocks 0 to index - 1 are the valid ones, and the consumer still gets those
                // being split; reading does not resume after a failure.
                blockCount = index;
                readFailure = failure;
            }
            slotFree.notify_all();
            slotReady.notify_all();
            return;
        }
        ++nextBlock;
        // Splitting happens outside readMutex, which lets the next thread read meanwhile.
        read.unlock();
        try {
            split(slot, begin, end, scratch);
        } catch (...) {
            // Kept for the consumer's thread, because an exception leaving a std::thread function
            // ends the program.
            slot.failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            // Set after a failure too, or next() would wait for this block forever.
            slot.ready = true;
        }
        slotReady.notify_all();
    }
}

SplitRowReader::SplitRowReader(DelimitedRowStream& stream, int threads) : m_shared(std::make_unique<Shared>(stream))
{
    // The threads start reading at once, so from here the stream belongs to them and must outlive
    // the reader; a count of 0 or less gives one thread.
    for (int i = 0; i < std::max(1, threads); ++i)
        m_shared->threads.emplace_back([shared = m_shared.get()] { shared->work(); });
}

SplitRowReader::~SplitRowReader()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Set under the mutex so that a thread about to wait cannot miss it. Blocks being split
        // are finished before join() returns, and only then may m_shared go.
        m_shared->stop = true;
    }
    m_shared->slotFree.notify_all();
    for (std::thread& thread : m_shared->threads)
        thread.join();
}

// Meant for a single consumer thread, as current and position are used without a lock.
SourceRow* SplitRowReader::next()
{
    Shared& s = *m_shared;
    for (;;) {
        if (s.current && s.position < s.current->count)
            return &s.current->rows[s.position++];
        // The rows before the failing line have been returned by now; a further call goes on with
        // the next block.
        if (s.current && s.current->failure)
            std::rethrow_exception(std::exchange(s.current->failure, nullptr));
        std::unique_lock lock(s.mutex);
        if (s.current) {
            // From here a worker may refill the slot, so the row returned last is no longer valid.
            s.current->ready = false;
            s.current = nullptr;
            ++s.released;
            s.slotFree.notify_all();
        }
        // Blocks are taken by number, so block 3 waits its turn even if it is ready before block
        // 2.
        Shared::Slot& slot = s.ring[s.released % kSplitBlocksAhead];
        s.slotReady.wait(lock, [&] { return slot.ready || s.released >= s.blockCount; });
        if (!slot.ready) {
            if (s.readFailure)
                std::rethrow_exception(std::exchange(s.readFailure, nullptr));
            return nullptr;
        }
        // A block of blank lines has count 0, and the loop goes straight on to the next.
        s.current = &slot;
        s.position = 0;
    }
}

}  // namespace qirdata
