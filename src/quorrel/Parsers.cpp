/*
 * Turns source files and in-memory text into a ParseResult of compact text rows, column headers
 * and the numbers read from the cells. Headers and rows must be in place before the number cache
 * is built, since it is sized by both, and ok is set last, so a result returned early stays marked
 * as failed. finishParseResult is a separate later step that blanks no-data cells and then takes
 * the column ranges. Heavy steps are split into blocks or pieces on the shared work pool, where
 * each job writes its own slots, and are merged on the calling thread.
 */
#include "quorrel/Parsers.h"

#include "maps/OverlayRenderer.h"

#include "core/DataWorkPool.h"
#include "core/NumberParse.h"
#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Header.h"
#include "datareaders/Gdf2Records.h"
#include "datareaders/LineIdMatching.h"
#include "import/DataRecordLayout.h"
#include "import/SourcePreview.h"
#include "maps/overlays/VectorFileReaders.h"
#include "platform/Allocator.h"
#include "platform/PublishFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <istream>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace quorrel {

namespace {

const QString kNoDelimitedRows = QStringLiteral("No delimited rows were found.");
// The least a data file's piece holds when it is decoded on several threads.
constexpr qint64 kDataPieceBytes = 64 << 10;

// The definition a .dat or .gdf file is read by: the .dfn of its name beside it; empty without one.
QString definitionBeside(const QString& path)
{
    // completeBaseName drops just the last suffix, so survey.v2.dat looks for survey.v2.dfn. A
    // path that is itself a .dfn gets an empty result.
    const QFileInfo info(path);
    const QString suffix = info.suffix().trimmed().toLower();
    const QString dfnPath = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".dfn");
    const bool withDfn = (suffix == QLatin1String("dat") || suffix == QLatin1String("gdf")) && QFileInfo::exists(dfnPath);
    return withDfn ? dfnPath : QString();
}

// Expects a line already trimmed: a marker behind leading blanks would not be seen.
bool isCommentLine(QStringView trimmed)
{
    return trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1String("//"))
           || trimmed.startsWith(QLatin1Char('!'));
}

int longestRow(const QList<QStringList>& rows, int atLeast)
{
    qsizetype longest = atLeast;
    for (const QStringList& row : rows)
        longest = std::max(longest, row.size());
    // The longest row is measured in qsizetype and capped here, so that the cast to int cannot
    // overflow.
    return int(std::min<qsizetype>(longest, std::numeric_limits<int>::max()));
}

int rowsToRead(bool headerOnly, int rowLimit)
{
    // A header preview has its own fixed row count and ignores rowLimit. Otherwise zero or a
    // negative limit means no limit.
    if (headerOnly)
        return kHeaderPreviewRows;
    return rowLimit > 0 ? rowLimit : std::numeric_limits<int>::max();
}

qirdata::DelimitedTextOptions readerOptions(std::optional<QChar> delimiter, std::optional<bool> header,
                                            int headerRow, int maxRows)
{
    qirdata::DelimitedTextOptions options;
    options.maxPreviewRows = maxRows;
    options.delimiter = delimiter;
    options.hasHeader = header;
    // The header line is set only when the caller says there is a header; an unset or false choice
    // leaves the option at its default. Rows count from 1, so a headerRow of 0 or less becomes 1.
    if (header.value_or(false))
        options.headerLine = headerRow < 2 ? 1 : headerRow;
    return options;
}

// Rows can arrive in the sample, in laterRows or in both. The sample's come first and the blocks
// follow in vector order, which has to be file order.
ParseResult fromSample(qirdata::DelimitedTextSample&& sample, std::vector<CompactRows>&& laterRows = {})
{
    ParseResult result;
    CompactRows rows = CompactRows::fromRows(std::move(sample.rows));
    for (CompactRows& block : laterRows)
        rows.append(std::move(block));
    // Only a sample without headers and without rows is an error; a file holding just a header
    // line is a valid, empty table.
    if (sample.headers.isEmpty() && rows.isEmpty()) {
        result.errorText = kNoDelimitedRows;
        return result;
    }
    result.delimiter = sample.delimiter;
    result.sourceLineCount = sample.lineCount;
    result.truncated = sample.truncated;
    result.rows = std::move(rows);
    // Wide enough for the longest row, so that no cell lacks a header, and never below 1. With 3
    // headers and a row of 5 cells there are 5 columns, the last two named by
    // normalizeHeaderNames.
    const int columns = std::max<int>(int(sample.headers.size()), std::max(result.rows.longestRow(), 1));
    result.hasHeader = sample.hasHeader && !sample.headers.isEmpty();
    result.headers = normalizeHeaderNames(result.hasHeader ? sample.headers : QStringList(), columns);
    buildNumericColumnCache(result);
    result.ok = true;
    return result;
}

QString exceptionText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// A record of the DFN's data record type as one table row: its tokens, with cells holding a
// column's declared null value left empty.
class RowTaker {
public:
    // recordType and nulls are kept as references, so both must outlive the taker. m_row and
    // m_fields are reused from record to record, which is why each thread needs a taker of its
    // own.
    RowTaker(const qirdata::DataRecordLayout& layout, const std::string& recordType, const QHash<int, double>& nulls)
        : m_tokenizer(layout), m_recordType(recordType), m_nulls(nulls)
    {
    }

    bool takes(const gdf2::Record& record) const
    {
        // A layout without a record type takes just the records whose own type is blank. Otherwise
        // the types are compared without regard to ASCII case.
        return m_recordType.empty() ? gdf2::detail::trim(record.recordType).empty()
                                    : gdf2::detail::equalsIgnoringAsciiCase(record.recordType, m_recordType);
    }

    void append(const gdf2::Record& record, CompactRows& rows)
    {
        m_tokenizer.fill(record, m_row);
        for (auto it = m_nulls.cbegin(); it != m_nulls.cend(); ++it) {
            // A short record may end before a column that has a null value. The cast also turns a
            // negative key into a huge index, which is skipped here too.
            if (std::size_t(it.key()) >= m_row.size())
                continue;
            std::string& token = m_row[std::size_t(it.key())];
            const std::optional<double> value = core::parseDouble(std::string_view(token));
            // Compared as numbers, so a null value written with other digits, such as -99.0 for
            // -99, is still found.
            if (value && qirdata::numericIdMatches(*value, it.value(), 1e-12))
                token.clear();
        }
        // The views are taken after the null tokens are cleared, because a view made earlier would
        // keep the old length. They point into m_row and hold until the next fill.
        m_fields.assign(m_row.cbegin(), m_row.cend());
        rows.append(m_fields.data(), qsizetype(m_fields.size()));
    }

private:
    qirdata::RecordTokenizer m_tokenizer;
    const std::string& m_recordType;
    const QHash<int, double>& m_nulls;
    std::vector<std::string> m_row;
    std::vector<QByteArrayView> m_fields;
};

// Reads bytes of memory as a stream, for the decoder.
class MemoryStreamBuffer : public std::streambuf {
public:
    // The whole range becomes the read area and nothing is copied, so the memory must stay mapped
    // while the stream is in use. Once it is used up, the base class reports the end of the
    // stream.
    MemoryStreamBuffer(const char* begin, const char* end)
    {
        char* first = const_cast<char*>(begin);  // only read
        setg(first, first, const_cast<char*>(end));
    }
};

// The whole file decoded on several threads: pieces split at line ends, each with its own
// decoder, their rows joined in file order. The tokens do not depend on where a piece starts.
// False when the file cannot be mapped or a piece fails; the caller then reads it in one pass,
// which reports the failure with its line.
bool decodeDataInPieces(const QString& path, const gdf2::Definition& definition,
                        const qirdata::DataRecordLayout& layout, const std::string& recordType,
                        const QHash<int, double>& nulls, ParseResult& result)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const qint64 size = file.size();
    const char* data = reinterpret_cast<const char*>(file.map(0, size));
    if (!data)
        return false;
    // About four pieces per thread, so that a slow piece does not leave the other threads idle,
    // but none planned below 64 KiB. With 8 threads, 64 MiB is cut into pieces of about 2 MiB.
    const qint64 pieceBytes =
        std::max<qint64>(kDataPieceBytes, size / std::max(1, 4 * core::dataWorkPool()->maxThreadCount()));
    std::vector<std::pair<qint64, qint64>> pieces;
    for (qint64 begin = 0; begin < size;) {
        qint64 end = std::min(size, begin + pieceBytes);
        if (end < size) {
            // The end moves on to just behind the next line feed, so no line is shared by two
            // pieces. Without another line feed the piece runs to the end of the file.
            const void* newline = std::memchr(data + end, '\n', std::size_t(size - end));
            end = newline ? qint64(static_cast<const char*>(newline) - data) + 1 : size;
        }
        pieces.emplace_back(begin, end);
        begin = end;
    }
    // A single piece gains nothing from threads; false sends the caller to its one-pass read.
    if (pieces.size() < 2)
        return false;
    struct Piece {
        CompactRows rows;
        qint64 records = 0;
        bool failed = false;
    };
    // Sized before the threads start and never resized while they run, so each job can fill its
    // own element without a lock.
    std::vector<Piece> decoded(pieces.size());
    std::vector<int> indexes(pieces.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), indexes, [&](int i) {
        Piece& piece = decoded[std::size_t(i)];
        try {
            // Stream, decoder and taker are made anew for each piece, so that no decoding state is
            // shared between threads.
            MemoryStreamBuffer buffer(data + pieces[std::size_t(i)].first, data + pieces[std::size_t(i)].second);
            std::istream stream(&buffer);
            gdf2::RecordDecoder decoder(definition);
            RowTaker taker(layout, recordType, nulls);
            decoder.readStream(stream, [&](const gdf2::Record& record) {
                // Counted before the type test, so sourceLineCount covers records of other types
                // as well as the rows taken.
                ++piece.records;
                if (taker.takes(record))
                    taker.append(record, piece.rows);
                return true;
            });
            piece.rows.squeeze();
        } catch (const std::exception&) {
            piece.failed = true;
        }
    });
    // Checked before result is touched: one failed piece discards them all, and no partial rows
    // reach the caller.
    if (std::any_of(decoded.cbegin(), decoded.cend(), [](const Piece& piece) { return piece.failed; }))
        return false;
    for (Piece& piece : decoded) {
        result.sourceLineCount += std::int32_t(piece.records);
        result.rows.append(std::move(piece.rows));
    }
    return true;
}

// Reads the definition first, then the data by its layout. An unbounded read tries the threaded
// way and falls back to one pass; a bounded read goes straight to the single pass, which can stop
// at the limit.
bool parseDfnData(const QString& path, const QString& dfnPath, int limit, bool bounded, ParseResult& result)
{
    gdf2::Definition definition;
    std::optional<qirdata::DataRecordLayout> layout;
    try {
        gdf2::readHeader(definition, dfnPath);
        layout = qirdata::dataRecordType(definition);
    } catch (const std::exception& error) {
        result.errorText = QStringLiteral("Failed to parse DFN file %1: %2").arg(dfnPath, exceptionText(error));
        return false;
    }
    if (!layout) {
        result.errorText = QStringLiteral("DFN file %1 has no usable data record definition.").arg(dfnPath);
        return false;
    }

    const std::string recordType = layout->recordType.toStdString();
    const QHash<int, double> nulls = qirdata::sourceNullValues(*layout);
    bool completed = !bounded && decodeDataInPieces(path, definition, *layout, recordType, nulls, result);
    if (!completed) {
        // The one-pass read starts from nothing, so its rows and count cannot add to those of an
        // earlier attempt.
        result.rows.clear();
        result.sourceLineCount = 0;
        RowTaker taker(*layout, recordType, nulls);
        try {
            gdf2::RecordDecoder decoder(definition);
            completed = gdf2::openDataFile(
                decoder, QFile::encodeName(path).toStdString(), [&](const gdf2::Record& record) {
                    ++result.sourceLineCount;
                    if (!taker.takes(record))
                        return true;
                    taker.append(record, result.rows);
                    // Tested after the append, so the table holds exactly limit rows when the read
                    // stops. Returning false ends the read, and truncated tells that stop from a
                    // failure.
                    if (result.rows.size() >= limit) {
                        result.truncated = true;
                        return false;
                    }
                    return true;
                });
        } catch (const std::exception& error) {
            result.errorText = QStringLiteral("Failed to parse GDF2 data file %1: %2").arg(path, exceptionText(error));
            return false;
        }
    }
    // A read stopped at the limit is also not completed, so it is an error only when truncated is
    // unset.
    if (!completed && !result.truncated) {
        result.errorText = QStringLiteral("Failed to complete GDF2 data parsing for %1").arg(path);
        return false;
    }
    // The file may have been read to its end without one record of the wanted type; that counts as
    // a failure, not as an empty table.
    if (result.rows.isEmpty()) {
        result.errorText = QStringLiteral("No data rows matched the DFN record type in %1").arg(path);
        return false;
    }

    const int columns = std::max<int>(int(layout->columns.size()), std::max(result.rows.longestRow(), 1));
    result.headers = normalizeHeaderNames(layout->labels, columns);
    result.hasHeader = true;
    return true;
}

// Reads the lines as whitespace-separated cells when no definition lies beside the file. All
// wanted lines are collected before the result is filled, because the column count depends on the
// longest of them.
bool parseWhitespaceLines(const QString& path, bool bounded, int limit, ParseResult& result)
{
    QFile file(path);
    QString error;
    if (!qirdata::checkRegularFile(path, &error) || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        result.errorText = QStringLiteral("Failed to open %1").arg(path);
        return false;
    }
    QTextStream stream(&file);
    stream.setAutoDetectUnicode(true);

    QList<QStringList> collected;
    bool stoppedEarly = false;
    QString line;
    while (stream.readLineInto(&line)) {
        ++result.sourceLineCount;
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.isEmpty() || isCommentLine(trimmed))
            continue;
        QStringList parts = qirdata::splitAtWhitespace(trimmed);
        if (parts.isEmpty())
            continue;
        collected.append(std::move(parts));
        // Reads one line more than the limit, because the first may turn out to be the header.
        // With limit 10 it stops at 11 lines: a header and 10 rows, or 11 rows of which the loop
        // below keeps 10.
        if (bounded && collected.size() > limit && !stream.atEnd()) {
            stoppedEarly = true;
            break;
        }
    }
    if (collected.isEmpty()) {
        result.errorText = QStringLiteral("No rows were found in the GDF-style file.");
        return false;
    }

    // Nothing states whether there is a header here, so the first row's cells decide it.
    result.hasHeader = looksLikeHeaderRow(collected.first());
    const int columns = longestRow(collected, 1);
    result.headers = normalizeHeaderNames(result.hasHeader ? collected.first() : QStringList(), columns);
    const qsizetype first = result.hasHeader ? 1 : 0;
    for (qsizetype i = first; i < collected.size(); ++i) {
        if (result.rows.size() >= limit) {
            result.truncated = true;
            break;
        }
        result.rows.append(collected.at(i));
        // Lets go of each row's strings once the row is in the compact table, so that the two
        // forms of the data do not stand in memory in full side by side.
        collected[i] = QStringList();
    }
    // Covers the case with a header: the loop above then ends by itself at exactly limit rows,
    // though the file had more lines.
    if (result.rows.size() >= limit && stoppedEarly)
        result.truncated = true;
    return true;
}

}  // namespace

// Gives every column a name and drops none: the result has columnCount entries or more when names
// is longer. The names "X" and "" with a count of 3 become "X", "Column 2" and "Column 3". Equal
// names are left as they are.
QStringList normalizeHeaderNames(const QStringList& names, int columnCount)
{
    const qsizetype count = std::max<qsizetype>(names.size(), columnCount);
    QStringList normalized;
    normalized.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        QString name = i < names.size() ? names.at(i).trimmed() : QString();
        if (name.isEmpty())
            name = QStringLiteral("Column %1").arg(i + 1);
        normalized.append(name);
    }
    return normalized;
}

// Parses every cell under a header into one list per column, all as long as the table. Cells that
// are no number stay NaN, and a column without a single number gets no entry in numericColumns.
void buildNumericColumnCache(ParseResult& result)
{
    result.numericColumns.clear();
    // Set before the early return, because an empty table also counts as scanned.
    result.numbersScanned = true;
    if (result.rows.isEmpty() || result.headers.isEmpty())
        return;
    const int columns = int(result.headers.size());
    const CompactRows& rows = result.rows;
    const qsizetype rowCount = rows.size();
    std::vector<QList<double>> values(static_cast<std::size_t>(columns));
    // Each list is first touched on its own thread.
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), values, [rowCount](QList<double>& list) {
        // reserve gets the memory without writing to it, the advice is given next, and resize then
        // writes the NaNs. The advice has to come before that first write to have an effect on the
        // pages.
        list.reserve(rowCount);
        platform::adviseHugePages(list.data(), std::size_t(rowCount) * sizeof(double));
        list.resize(rowCount, std::numeric_limits<double>::quiet_NaN());
    });
    // Plain pointers let the threads write without going through QList's sharing checks. They stay
    // valid because no list is resized before it is moved into the result.
    std::vector<double*> targets;
    for (QList<double>& list : values)
        targets.push_back(list.data());
    // Blocks of rows, every column of a row at once: the row's bytes are read once, in order.
    constexpr qsizetype kBlock = 4096;
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < rowCount; start += kBlock)
        starts.push_back(start);
    // One set of flags per block, so that threads do not write to shared flags; they are combined
    // after the map. 10000 rows make three blocks, starting at 0, 4096 and 8192.
    std::vector<std::vector<char>> found(starts.size());
    QtConcurrent::blockingMap(core::dataWorkPool(), starts, [&](const qsizetype& start) {
        std::vector<char>& any = found[std::size_t(start / kBlock)];
        any.assign(std::size_t(columns), 0);
        const qsizetype end = std::min(rowCount, start + kBlock);
        for (qsizetype r = start; r < end; ++r) {
            // Cells a short row lacks keep their NaN, and cells beyond the last header are not
            // read.
            const int present = std::min(columns, rows.fieldCount(r));
            for (int c = 0; c < present; ++c) {
                double value = 0.0;
                if (parseFlexibleCell(rows.cellUtf8(r, c), &value)) {
                    targets[std::size_t(c)][r] = value;
                    any[std::size_t(c)] = 1;
                }
            }
        }
    });
    for (int c = 0; c < columns; ++c) {
        const bool any = std::any_of(found.cbegin(), found.cend(),
                                     [c](const std::vector<char>& block) { return block[std::size_t(c)] != 0; });
        if (any)
            result.numericColumns.insert(c, std::move(values[std::size_t(c)]));
    }
}

// Compares the cells that contain a letter with those that parse as a number; a cell can count on
// both sides. "Line", "X", "Y" give 3 against 0, a header; "L100", "5.0", "6.0" give 1 against 2,
// data. A tie counts as data.
bool looksLikeHeaderRow(const QStringList& row)
{
    if (row.isEmpty())
        return false;
    int letters = 0;
    int numbers = 0;
    for (const QString& cell : row) {
        if (std::any_of(cell.cbegin(), cell.cend(), [](QChar c) { return c.isLetter(); }))
            ++letters;
        if (core::parseDouble(QStringView(cell)))
            ++numbers;
    }
    return numbers < letters;
}

ParseResult parseDelimitedFile(const QString& path, std::optional<QChar> delimiter, std::optional<bool> header,
                               int headerRow, bool headerOnly, int rowLimit)
{
    const int maxRows = rowsToRead(headerOnly, rowLimit);
    const bool bounded = headerOnly || rowLimit > 0;
    qirdata::DelimitedTextSample sample;
    QString error;
    // A big file's rows go compact on the reading threads, so their strings never pile up.
    std::vector<CompactRows> blocks;
    qirdata::DelimitedRowSink sink;
    // begin creates the blocks, and the take calls then only index them. The lambdas hold
    // references to blocks, which therefore must not be moved before the read has returned.
    sink.begin = [&blocks](std::size_t count) { blocks.assign(count, CompactRows()); };
    sink.take = [&blocks](std::size_t block, const QStringList& row) { blocks[block].append(row); };
    sink.takeBytes = [&blocks](std::size_t block, const QByteArrayView* fields, qsizetype count) {
        blocks[block].append(fields, count);
    };
    // The reader gets 0 as its limit when the whole file is wanted, not the huge maxRows that
    // rowsToRead returns for that case.
    if (!qirdata::readDelimitedFile(path, readerOptions(delimiter, header, headerRow, maxRows), bounded ? maxRows : 0,
                                    &sample, &error, &sink)) {
        ParseResult result;
        result.errorText = error.isEmpty() ? QStringLiteral("Failed to open %1").arg(path) : error;
        return result;
    }
    // Each block's last chunk gives back its room on its own thread, not one after another.
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), blocks, [](CompactRows& block) { block.squeeze(); });
    // The blocks are passed by index, so the rows keep file order whichever thread finished first.
    return fromSample(std::move(sample), std::move(blocks));
}

ParseResult parseDelimitedText(const QString& text, QChar delimiter, bool header, int headerRow, bool headerOnly,
                               int rowLimit)
{
    const int maxRows = rowsToRead(headerOnly, rowLimit);
    return fromSample(qirdata::parseDelimitedSample(text, readerOptions(delimiter, header, headerRow, maxRows)));
}

// Splits text at runs of whitespace. The header row is counted among the lines that hold cells,
// not among all lines: after a comment line, headerRow 2 means the third line of the text.
ParseResult parseWhitespaceText(const QString& text, bool header, int headerRow, bool headerOnly, int rowLimit)
{
    ParseResult result;
    result.hasHeader = header;
    result.delimiter = QLatin1Char(' ');
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QStringList lines = text.split(lineBreak);
    result.sourceLineCount = std::int32_t(lines.size());

    QList<QStringList> candidates;
    for (const QString& line : lines) {
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.isEmpty() || isCommentLine(trimmed))
            continue;
        QStringList parts = qirdata::splitAtWhitespace(trimmed);
        if (!parts.isEmpty())
            candidates.append(std::move(parts));
    }
    if (candidates.isEmpty()) {
        result.errorText = kNoDelimitedRows;
        return result;
    }
    // Measured over all the lines with cells, including those above the header that do not become
    // rows.
    const int columns = longestRow(candidates, 1);
    qsizetype first = 0;
    if (header) {
        const qsizetype k = headerRow < 2 ? 0 : headerRow - 1;
        if (k >= candidates.size()) {
            result.errorText = QStringLiteral("Header row %1 is out of range for the current text.").arg(headerRow);
            return result;
        }
        result.headers = normalizeHeaderNames(candidates.at(k), columns);
        // Lines before the header row are dropped along with it; data starts on the next one.
        first = k + 1;
    } else {
        result.headers = normalizeHeaderNames({}, columns);
    }
    for (qsizetype i = first; i < candidates.size(); ++i) {
        result.rows.append(candidates.at(i));
        if ((headerOnly && result.rows.size() >= kHeaderPreviewRows)
            || (rowLimit > 0 && result.rows.size() >= rowLimit)) {
            result.truncated = true;
            break;
        }
    }
    result.ok = true;
    return result;
}

// Picks the reading by whether a definition lies beside the file. Both ways fill rows and headers
// and report failure through their return value, so the clean-up and the number cache are done
// once, here.
ParseResult parseGdfLikeFile(const QString& path, bool headerOnly, int rowLimit)
{
    ParseResult result;
    result.hasHeader = false;
    result.delimiter = QLatin1Char(' ');
    const bool bounded = headerOnly || rowLimit > 0;
    const int limit = rowsToRead(headerOnly, rowLimit);

    // Has to succeed before the data file or its definition is looked at.
    if (!platform::finishInterruptedPublish(path, &result.errorText))
        return result;
    const QString dfnPath = definitionBeside(path);
    const bool parsed = !dfnPath.isEmpty() ? parseDfnData(path, dfnPath, limit, bounded, result)
                                : parseWhitespaceLines(path, bounded, limit, result);
    if (!parsed) {
        // A read that fails midway may have left rows behind; the result then keeps its error text
        // but no part of the table.
        result.rows.clear();
        result.headers.clear();
        return result;
    }
    buildNumericColumnCache(result);
    result.ok = true;
    return result;
}

ParseResult parseVectorFile(const QString& path, bool listAllNodes, core::ReadWatch* watch)
{
    ParseResult result;
    core::VectorOverlayData data;
    QString error;
    // Each row goes to the compact table as it is read: a QStringList a feature would take several
    // times the memory of the whole table.
    CompactRows rows;
    // The sink refers to the local table, which is moved into the result only after the read has
    // succeeded, so a failed read returns no rows.
    const core::VectorRowSink sink = [&rows](QStringList&& row) { rows.append(row); };
    if (!core::readVectorOverlayFile(path, &data, listAllNodes, sink, &error, watch)) {
        result.errorText = error;
        return result;
    }
    rows.squeeze();
    result.headers = std::move(data.columns);
    result.rows = std::move(rows);
    result.vectorLines = std::move(data.polylines);
    result.vectorPoints = std::move(data.points);
    result.vectorPointCount = std::int32_t(result.vectorPoints.size());
    // Computed from the lists in result, as those in data have already been moved from.
    result.vectorExtent = maps::overlayExtent(result.vectorLines, result.vectorPoints);
    result.isVector = true;
    result.hasHeader = true;
    result.sourceLineCount = std::int32_t(result.rows.size());
    buildNumericColumnCache(result);
    result.ok = true;
    return result;
}

// Takes table, column roles and channel values from a database preview. The text rows give a first
// set of numbers, which the values of the channels then replace where there are some.
ParseResult parseGeosoftPreview(const QString& path, bool formatChannels, bool loadAllLines,
                                const datareaders::DatasetReaderFactory& factory)
{
    ParseResult result;
    qirdata::GeosoftPreviewOptions options;
    options.rowLimit = -1;
    options.useFirstLine = true;
    options.allLines = loadAllLines;
    options.useChannelDecimals = formatChannels;
    qirdata::GeosoftDatabasePreview preview;
    QString error;
    if (!qirdata::previewGeosoftDatabase(path, options, &preview, &error, factory)) {
        result.errorText = error.isEmpty() ? QStringLiteral("Failed to read Geosoft GDB preview.") : error;
        return result;
    }
    result.headers = preview.columns;
    result.rows = CompactRows::fromRows(std::move(preview.rows));
    result.truncated = preview.truncated;
    result.sourceLineCount = std::int32_t(result.rows.size());
    if (result.headers.isEmpty()) {
        result.errorText = QStringLiteral("Geosoft GDB preview returned no columns.");
        result.rows.clear();
        return result;
    }

    const qirdata::PreviewColumns named = qirdata::resolvePreviewColumns(
        result.headers, preview.eastingChannel, preview.northingChannel, preview.elevationChannel);
    // Finds the first header equal to the name without regard to case. An empty name gives -1, so
    // a column that was not resolved cannot match a header that happens to be blank.
    auto indexOf = [&](const QString& name) {
        if (name.isEmpty())
            return -1;
        for (qsizetype i = 0; i < result.headers.size(); ++i) {
            if (result.headers.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    };
    result.lineColumn = indexOf(named.line);
    result.xColumn = indexOf(named.easting);
    result.yColumn = indexOf(named.northing);

    // Must run before the loop below: it clears numericColumns and would wipe out the channel
    // values.
    buildNumericColumnCache(result);
    const qsizetype rowCount = result.rows.size();
    // Starts at 1, so column 0 keeps the numbers parsed from its text. For the others the
    // preview's values win over the cells, which may show fewer decimals.
    for (qsizetype c = 1; c < result.headers.size(); ++c) {
        const auto found = preview.channelValues.constFind(result.headers.at(c));
        if (found == preview.channelValues.cend())
            continue;
        QList<double> values = found.value();
        // A channel shorter than the table has no values for the last rows: they are missing, not 0.
        values.resize(rowCount, std::numeric_limits<double>::quiet_NaN());
        result.numericColumns.insert(int(c), std::move(values));
    }
    result.ok = true;
    return result;
}

void finishParseResult(ParseResult& result, const QString& noDataText)
{
    // Comes before the ranges, so that the no-data value cannot widen them: with -99999 blanked, a
    // column of 10, -99999 and 20 ranges from 10 to 20.
    blankNoDataValues(result, noDataText);
    std::vector<int> columns;
    for (auto it = result.numericColumns.cbegin(); it != result.numericColumns.cend(); ++it)
        columns.push_back(it.key());
    std::vector<std::optional<std::pair<double, double>>> ranges(columns.size());
    // A const reference, so that lookups from several threads cannot make the map detach.
    const QMap<int, QList<double>>& lists = result.numericColumns;
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), columns, [&](const int& column) {
        // The job gets a reference to an element of columns, so its address gives the index. This
        // holds only while columns is mapped in place and not copied.
        std::optional<std::pair<double, double>>& range = ranges[std::size_t(&column - columns.data())];
        for (const double v : lists.find(column).value()) {
            if (!std::isfinite(v))
                continue;
            range = range ? std::pair{std::min(range->first, v), std::max(range->second, v)} : std::pair{v, v};
        }
    });
    result.numericRanges.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A column whose values are all NaN or infinite gets no range, even though its list
        // remains.
        if (ranges[i])
            result.numericRanges.insert(columns[i], *ranges[i]);
    }
}

// Empties the cells that hold the no-data value, sets their parsed numbers to NaN and counts them
// per column. Text that is no number blanks nothing; it is still stored, with all counts at zero.
void blankNoDataValues(ParseResult& result, const QString& noDataText)
{
    const int columns = int(result.headers.size());
    result.noDataText = noDataText.trimmed();
    result.noDataCounts = QList<int>(columns, 0);
    double noData = 0.0;
    if (!core::parseFlexibleDouble(QStringView(result.noDataText), &noData))
        return;
    // Relative for large values and absolute near zero: for -99999 it is about 0.0001, so
    // -99999.00005 matches and -99999.001 does not; for 0 it is 1e-9.
    const double tolerance = std::max(std::abs(noData), 1.0) * 1e-9;
    auto matches = [&](double value) { return std::abs(value - noData) <= tolerance; };
    // Blocks of rows: a row's cells are written by one thread only.
    constexpr qsizetype kBlock = 4096;
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < result.rows.size(); start += kBlock)
        starts.push_back(start);
    std::vector<std::vector<int>> counts(starts.size(), std::vector<int>(std::size_t(columns), 0));
    std::vector<QList<double>*> parsed(std::size_t(columns), nullptr);
    for (auto it = result.numericColumns.begin(); it != result.numericColumns.end(); ++it) {
        if (it.key() >= 0 && it.key() < columns) {
            // Detached here, on one thread, so that the writes in the jobs below find each list
            // unshared and do not copy it while others write.
            it.value().detach();
            parsed[std::size_t(it.key())] = &it.value();
        }
    }
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    QtConcurrent::blockingMap(core::dataWorkPool(), starts, [&](const qsizetype& start) {
        std::vector<int>& blockCounts = counts[std::size_t(start / kBlock)];
        const qsizetype end = std::min(start + kBlock, result.rows.size());
        for (qsizetype r = start; r < end; ++r) {
            const int fields = result.rows.fieldCount(r);
            for (int c = 0; c < columns; ++c) {
                QList<double>* values = parsed[std::size_t(c)];
                double value = 0.0;
                bool match = c < fields && parseFlexibleCell(result.rows.cellUtf8(r, c), &value) && matches(value);
                // The stored number can match where the text does not, for instance when the cell
                // shows a rounded channel value. A cell that matches both ways is still counted
                // once.
                if (!match && values && r < values->size()) {
                    const double v = values->at(r);
                    match = std::isfinite(v) && matches(v);
                }
                if (!match)
                    continue;
                ++blockCounts[std::size_t(c)];
                if (c < fields)
                    result.rows.clearCell(r, c);
                if (values && r < values->size())
                    (*values)[r] = std::numeric_limits<double>::quiet_NaN();
            }
        }
    });
    for (const std::vector<int>& block : counts) {
        for (int c = 0; c < columns; ++c)
            result.noDataCounts[c] += block[std::size_t(c)];
    }
}

bool isGdfLikeSuffix(const QString& suffix)
{
    const QString s = suffix.trimmed().toLower();
    return s == QLatin1String("dat") || s == QLatin1String("dfn") || s == QLatin1String("gdf");
}

// Looks for a comma, tab, semicolon or bar in the first 32 lines that hold data. The first one
// found decides for delimited; a file that cannot be opened counts as not delimited.
bool fileLooksDelimited(const QString& path)
{
    QFile file(path);
    if (!qirdata::checkRegularFile(path, nullptr) || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Records the definition beside gives another type than the data's (comments) say nothing
    // of the data's layout.
    gdf2::Definition definition;
    std::optional<gdf2::RecordDecoder> records;
    const gdf2::RecordType* data = nullptr;
    if (const QString dfnPath = definitionBeside(path); !dfnPath.isEmpty()) {
        try {
            gdf2::readHeader(definition, dfnPath);
            if (const std::optional<qirdata::DataRecordLayout> layout = qirdata::dataRecordType(definition)) {
                // The pointer refers into definition, which is why that is declared outside the
                // try block and lives as long as the comparison below.
                data = definition.findRecordType(layout->recordType.toStdString());
                records.emplace(definition);
            }
        } catch (const std::exception&) {
            records.reset();  // the load itself reports a definition it cannot read
        }
    }
    QTextStream stream(&file);
    stream.setAutoDetectUnicode(true);
    int plain = 0;
    QString line;
    // The length cap keeps a file without line ends from being read whole into one string. A
    // longer line comes in parts, each counted as a line.
    while (plain < 32 && stream.readLineInto(&line, qint64(gdf2::kMaxTextLineBytes))) {
        const QStringView trimmed = QStringView(line).trimmed();
        if (trimmed.isEmpty() || isCommentLine(trimmed))
            continue;
        // Without a readable definition, records is empty and every line is examined.
        if (records && records->detectRecordType(line.toStdString()) != data)
            continue;
        for (const QChar c : trimmed) {
            if (c == QLatin1Char(',') || c == QLatin1Char('\t') || c == QLatin1Char(';') || c == QLatin1Char('|'))
                return true;
        }
        ++plain;
    }
    return false;
}

// Picks the most frequent of the four characters over the whole text. Equal counts go to the one
// tested first, in the order tab, comma, semicolon, bar, so "a|b;c" gives a semicolon. A space is
// returned when none occurs.
QChar detectTextDelimiter(const QString& text)
{
    const qsizetype tabs = text.count(QLatin1Char('\t'));
    const qsizetype commas = text.count(QLatin1Char(','));
    const qsizetype semicolons = text.count(QLatin1Char(';'));
    const qsizetype pipes = text.count(QLatin1Char('|'));
    if (tabs > 0 && tabs >= commas && tabs >= semicolons && tabs >= pipes)
        return QLatin1Char('\t');
    if (commas > 0 && commas >= semicolons && commas >= pipes)
        return QLatin1Char(',');
    if (semicolons > 0 && semicolons >= pipes)
        return QLatin1Char(';');
    if (pipes > 0)
        return QLatin1Char('|');
    return QLatin1Char(' ');
}

QString formatFileSize(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("n/a");
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    // At least 1024 bytes get here, so the loop runs once or more and unit is a valid index after
    // it. It stops at TB, however large the value.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // Keeps about three digits: 1536 bytes give "1.50 kB", 15360 give "15.0 kB" and 153600 give
    // "150 kB".
    const int decimals = value >= 100.0 ? 0 : (value >= 10.0 ? 1 : 2);
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', decimals), QLatin1String(units[unit]));
}

}  // namespace quorrel
