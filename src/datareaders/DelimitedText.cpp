/*
 * Turns delimited text into a DelimitedTextSample of headers and rows, either from a string, from
 * the first lines of a file or from a whole file. The readers that take lines in order skip to the
 * first line with content, then feed a RowCollector one line at a time; it settles the delimiter,
 * decides on the header and stores the rows. A big file read without a row limit is mapped
 * instead: its head goes through the collector, and once that is settled the rest is split in
 * parallel blocks. The collector's finish() comes after the last row, because it may still add
 * rows or empty the sample.
 */
#include "datareaders/DelimitedText.h"

#include "core/DataWorkPool.h"
#include "core/NumberParse.h"
#include "datareaders/Gdf2Records.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qirdata {

namespace {

std::int32_t rowLimit(const DelimitedTextOptions& options)
{
    // Zero and negative limits fall back to 50 here, so a preview is never unlimited. The
    // whole-file readers don't use this function: there a limit below 1 means no limit.
    return options.maxPreviewRows < 1 ? 50 : options.maxPreviewRows;
}

std::int32_t headerLineNumber(const DelimitedTextOptions& options)
{
    return options.headerLine.has_value() && *options.headerLine >= 1 ? *options.headerLine : 1;
}

bool checkOutput(const DelimitedTextSample* out, QString* error)
{
    if (out != nullptr)
        return true;
    if (error != nullptr)
        *error = QStringLiteral("Output pointer was null.");
    return false;
}

bool openText(QFile& file, QString* error)
{
    // The check comes before the open, so a path it rejects is never opened. It gets the error
    // pointer and so reports its own reason.
    if (!checkRegularFile(file.fileName(), error))
        return false;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    if (error != nullptr)
        *error = QCoreApplication::translate("qirdata", "Failed to open %1").arg(file.fileName());
    return false;
}

bool isContent(const QString& line, const QString& prefix)
{
    // A line that holds nothing but the prefix and white space counts as blank. No delimiter is
    // passed because none may be known yet at this point.
    return !stripLinePrefix(line, prefix, std::nullopt).trimmed().isEmpty();
}

// The delimiter a line shows; none for a single field.
std::optional<QChar> delimiterShownBy(const QString& line)
{
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char('|')};
    QChar best = candidates[0];
    qsizetype bestCount = 0;
    for (const QChar candidate : candidates) {
        const qsizetype count = line.count(candidate);
        // The strict comparison settles ties by the order of the candidates: "a,b;c" has one comma
        // and one semicolon, and the comma wins. Delimiters inside quotes are counted too.
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    if (bestCount > 0)
        return best;
    // The blank is tried only when no other candidate occurs, since those rows may hold blanks
    // inside their fields. Splitting instead of counting keeps leading blanks and quoted text from
    // misleading it: "Line no" in quotes is one field, so no delimiter is shown.
    if (splitDelimitedLine(line, QLatin1Char(' ')).size() >= 2)
        return QLatin1Char(' ');
    return std::nullopt;
}

// The rows of a text once its first content line is known, shared by the sample parser and the
// whole-file reader. Lines arrive one at a time so that a file need not be held as text.
class RowCollector {
public:
    RowCollector(const DelimitedTextOptions& options, DelimitedTextSample& sample, std::int32_t limit)
        : m_options(options), m_sample(sample), m_limit(limit)
    {
    }

    // The first content line, at index `index` among all lines.
    void start(qsizetype index)
    {
        // Only an explicit true forces the header. With hasHeader absent or false the header line
        // number plays no part, and the first two content lines take the other path in addSplit.
        m_headerForced = m_options.hasHeader.has_value() && *m_options.hasHeader;
        m_headerIndex = index + headerLineNumber(m_options) - 1;
        m_delimiterKnown = m_options.delimiter.has_value();
        if (m_delimiterKnown)
            m_sample.delimiter = *m_options.delimiter;
    }

    qsizetype headerIndex() const { return m_headerIndex; }
    // Settled past a forced header line that was blank: finish() will empty the sample.
    bool dropsRows() const { return m_headerForced && !m_headerSeen; }
    // From line `nextIndex` on, every line with content is simply a row.
    bool settled(qsizetype nextIndex) const
    {
        // With a limit, add() may still stop the reading, so such a collector never settles.
        // Without a forced header the second content line must be in as well, because the choice
        // between header and row depends on it.
        return m_limit <= 0 && m_delimiterKnown && (m_headerForced ? nextIndex > m_headerIndex : m_secondTaken);
    }
    QChar delimiter() const { return m_sample.delimiter; }
    // Brings a header line set beyond the end back to the last line: with 5 lines and the header
    // wanted at index 9, index 4 is used.
    void clampHeaderIndex(qsizetype last) { m_headerIndex = std::min(m_headerIndex, last); }

    // Returns false once the row limit stops the reading.
    bool add(const QString& line, qsizetype index)
    {
        // Until the delimiter is known no line can be split, so lines pass through
        // settleDelimiter, which calls addSplit itself once it has decided.
        if (!m_delimiterKnown)
            return settleDelimiter(line, index);
        return addSplit(line, index);
    }

    void finish()
    {
        // The text ended while a single-field line was still waiting for the row after it. It is
        // split with the sample's default comma and so becomes a header or a row instead of being
        // lost.
        if (!m_delimiterKnown && m_pendingIndex >= 0) {
            m_delimiterKnown = true;
            addSplit(m_pendingLine, m_pendingIndex);
        }
        finishSplit();
    }

private:
    // The delimiter comes from the header row (or the first row), and from the row after it when
    // that line is a single field; lines above a set header row are skipped and never decide it.
    bool settleDelimiter(const QString& line, qsizetype index)
    {
        if (m_headerForced && index < m_headerIndex)
            return true;
        // The prefix is stripped without a delimiter, since the delimiter is what is being looked
        // for.
        const QString bare = stripLinePrefix(line, m_options.linePrefix, std::nullopt);
        if (bare.trimmed().isEmpty())
            return true;
        const std::optional<QChar> shown = delimiterShownBy(bare);
        // Only one line is ever held back. For "Line" followed by "10,20" the first shows no
        // delimiter and waits, then the second shows a comma that serves both. If the second is a
        // single field too, the comma is taken by default.
        if (!shown && m_pendingIndex < 0) {
            m_pendingLine = line;
            m_pendingIndex = index;
            return true;
        }
        m_sample.delimiter = shown.value_or(QLatin1Char(','));
        m_delimiterKnown = true;
        // The held line goes in before the current one to keep the order of the file, and with its
        // own index, which addSplit compares with the header index.
        if (m_pendingIndex >= 0 && !addSplit(m_pendingLine, m_pendingIndex))
            return false;
        m_pendingLine.clear();
        return addSplit(line, index);
    }

    bool addSplit(const QString& line, qsizetype index)
    {
        const QString stripped = stripLinePrefix(line, m_options.linePrefix, m_sample.delimiter);
        if (m_headerForced) {
            // Lines above the forced header are dropped here as well, for the case where the
            // delimiter was given and settleDelimiter never ran. A blank line at the header index
            // also leaves here, so m_headerSeen stays false and finishSplit empties the sample.
            if (stripped.trimmed().isEmpty() || index < m_headerIndex)
                return true;
            if (index == m_headerIndex) {
                m_sample.headers = splitDelimitedLine(stripped, m_sample.delimiter);
                m_headerSeen = true;
                return true;
            }
            m_sample.rows.append(splitDelimitedLine(stripped, m_sample.delimiter));
            if (m_limit > 0 && m_sample.rows.size() >= m_limit) {
                m_sample.truncated = true;
                return false;
            }
            return true;
        }
        // The first two content lines are kept aside as fields, not stored at once, because
        // looksLikeHeaderRow compares them to tell a header from data.
        if (!m_firstTaken) {
            m_first = splitDelimitedLine(stripped, m_sample.delimiter);
            m_firstTaken = true;
            return true;
        }
        if (!m_secondTaken) {
            if (stripped.trimmed().isEmpty())
                return true;
            m_second = splitDelimitedLine(stripped, m_sample.delimiter);
            m_secondTaken = true;
            placeFirstRows();
            return true;
        }
        // The limit is tested before the line is stored, so reading stops at the line after the
        // last row that fits.
        if (m_limit > 0 && m_sample.rows.size() >= m_limit) {
            m_sample.truncated = true;
            return false;
        }
        if (!stripped.trimmed().isEmpty())
            m_sample.rows.append(splitDelimitedLine(stripped, m_sample.delimiter));
        return true;
    }

    void finishSplit()
    {
        if (m_headerForced) {
            m_sample.hasHeader = m_headerSeen;
            // The rows collected after a blank header line are thrown away, so a forced header
            // that was never found gives an empty sample with hasHeader false.
            if (!m_headerSeen) {
                m_sample.headers.clear();
                m_sample.rows.clear();
            }
            return;
        }
        // A text with a single content line never reached placeFirstRows, so that line is placed
        // now, with an empty second row to compare with.
        if (m_firstTaken && !m_secondTaken)
            placeFirstRows();
    }

    void placeFirstRows()
    {
        // The first line becomes either the headers or the first row, never both. An explicit
        // hasHeader of false arrives here too and makes looksLikeHeaderRow answer false at once.
        m_sample.hasHeader = looksLikeHeaderRow(m_first, m_second, m_options.hasHeader);
        if (m_sample.hasHeader)
            m_sample.headers = m_first;
        else
            m_sample.rows.append(m_first);
        if (m_secondTaken)
            m_sample.rows.append(m_second);
    }

    // Options and sample are held by reference, so both have to outlive the collector. Rows are
    // written straight into the caller's sample.
    const DelimitedTextOptions& m_options;
    DelimitedTextSample& m_sample;
    // Zero or below means no limit; add() then returns true for every line.
    std::int32_t m_limit;
    bool m_headerForced = false;
    bool m_headerSeen = false;
    qsizetype m_headerIndex = 0;
    bool m_firstTaken = false;
    bool m_secondTaken = false;
    bool m_delimiterKnown = false;
    QString m_pendingLine;  // a single-field header (or first) row waiting for the row after it
    // Index of the held line, or -1 while none has been held. It is not reset once the line is
    // used; m_delimiterKnown keeps finish() from adding the line twice.
    qsizetype m_pendingIndex = -1;
    QStringList m_first;
    QStringList m_second;
};

}  // namespace

QStringList splitAtWhitespace(QStringView line)
{
    QStringList fields;
    const qsizetype size = line.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && line.at(i).isSpace())
            ++i;
        const qsizetype start = i;
        while (i < size && !line.at(i).isSpace())
            ++i;
        // Only runs of at least one character are stored, so leading and trailing white space give
        // no empty fields and a blank line gives an empty list.
        if (i > start)
            fields.append(line.mid(start, i - start).toString());
    }
    return fields;
}

QStringList splitDelimitedLine(const QString& line, QChar delimiter)
{
    const bool blank = delimiter == QLatin1Char(' ');
    if (!line.contains(QLatin1Char('"'))) {
        // Most survey rows hold no quotes: cut them without copying character by character.
        if (!blank)
            return line.split(delimiter, Qt::KeepEmptyParts);
        return splitAtWhitespace(line);
    }

    QStringList fields;
    QString current;
    bool inQuotes = false;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote inside quotes stands for one quote, and the second is skipped. The
            // line a,"b,""c""",d gives the three fields a, then b,"c" and then d: the comma after
            // b is kept because the quotes are open there.
            if (inQuotes && i + 1 < size && line.at(i + 1) == QLatin1Char('"')) {
                current.append(c);
                ++i;
            } else {
                // A single quote opens or closes a group anywhere in a field and is not stored
                // itself. If a group is never closed, the rest of the line goes into the current
                // field, delimiters included.
                inQuotes = !inQuotes;
            }
            continue;
        }
        if (inQuotes) {
            current.append(c);
            continue;
        }
        if (blank) {
            if (c.isSpace()) {
                // A run of white space ends a field only once, as current is empty from its second
                // character on. A quoted empty text is dropped in the same way.
                if (!current.isEmpty()) {
                    fields.append(current);
                    current.clear();
                }
            } else {
                current.append(c);
            }
        } else if (c == delimiter) {
            fields.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // With a real delimiter the last field counts even when empty, so "a," gives two fields, the
    // same as the split() used for lines without quotes.
    if (!blank || !current.isEmpty())
        fields.append(current);
    return fields;
}

QString stripLinePrefix(const QString& line, const QString& prefix, std::optional<QChar> delimiter)
{
    if (prefix.isEmpty())
        return line;
    qsizetype pos = 0;
    while (pos < line.size() && line.at(pos).isSpace())
        ++pos;
    // The prefix may be indented, but a line without it comes back whole, with its leading white
    // space.
    if (!QStringView(line).mid(pos).startsWith(prefix))
        return line;
    pos += prefix.size();
    while (pos < line.size() && line.at(pos).isSpace())
        ++pos;
    // One delimiter right after the prefix belongs to the prefix, otherwise each marked line would
    // start with an empty field. With the prefix "/" and a comma, "/ ,10,20" becomes "10,20". Only
    // one is skipped, so a second comma still marks an empty field.
    if (delimiter.has_value() && pos < line.size() && line.at(pos) == *delimiter) {
        ++pos;
        while (pos < line.size() && line.at(pos).isSpace())
            ++pos;
    }
    return line.mid(pos);
}

QChar detectDelimiter(const QString& line, std::optional<QChar> delimiter)
{
    if (delimiter.has_value())
        return *delimiter;
    return delimiterShownBy(line).value_or(QLatin1Char(','));
}

bool looksLikeHeaderRow(const QStringList& first, const QStringList& second, std::optional<bool> hasHeader)
{
    if (hasHeader.has_value())
        return *hasHeader;
    if (first.isEmpty())
        return false;
    auto countNumeric = [](const QStringList& fields) {
        qsizetype count = 0;
        for (const QString& field : fields) {
            if (core::parseDouble(QStringView(field)))
                ++count;
        }
        return count;
    };
    // A field can count on both sides, as a number written with an exponent holds a letter as
    // well. Fields with neither letters nor a number, such as empty ones, count on neither side.
    qsizetype withLetters = 0;
    for (const QString& field : first) {
        if (std::any_of(field.begin(), field.end(), [](QChar c) { return c.isLetter(); }))
            ++withLetters;
    }
    const qsizetype firstNumeric = countNumeric(first);
    // More fields with letters than numbers settles it without the second row: "X,Y,100" has 2
    // against 1 and is a header.
    if (withLetters > firstNumeric)
        return true;
    if (second.isEmpty() || withLetters == 0)
        return false;
    // An undecided first row is a header when the second row has at least as many numbers.
    // "Line,100" over "10,200" stands at 1 against 1, and the second row's 2 numbers make it a
    // header.
    return countNumeric(second) >= firstNumeric;
}

DelimitedTextSample parseDelimitedSample(const QString& text, const DelimitedTextOptions& options)
{
    DelimitedTextSample sample;
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    const QStringList pieces = text.split(lineBreak);
    // Counts pieces, not line ends: a text that ends in a line break has an empty last piece, so
    // "a\nb\n" counts as 3.
    sample.lineCount = static_cast<std::int32_t>(pieces.size());

    qsizetype first = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (isContent(pieces.at(i), options.linePrefix)) {
            first = i;
            break;
        }
    }
    // Without any content there are no rows to judge, so hasHeader only repeats what was asked for
    // and is otherwise false.
    if (first < 0) {
        sample.hasHeader = options.hasHeader.value_or(false);
        return sample;
    }

    RowCollector collector(options, sample, rowLimit(options));
    collector.start(first);
    collector.clampHeaderIndex(pieces.size() - 1);
    for (qsizetype i = first; i < pieces.size(); ++i) {
        if (!collector.add(pieces.at(i), i))
            break;
    }
    // Also needed after an early stop, since it sets hasHeader for a forced header.
    collector.finish();
    return sample;
}

namespace {

// Characters, not bytes, in the decoded readers: the bound only has to stop a runaway line.
constexpr qint64 kMaxLineChars = qint64(gdf2::kMaxTextLineBytes);

bool lineTooLong(const QString& path, qint64 lineNumber, QString* error)
{
    // The line number is 1-based, so callers add 1 to their count of lines before it. The result
    // is false in each case, which lets a caller return this call directly.
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(gdf2::lineTooLongText(std::uint64_t(lineNumber))));
    return false;
}

}  // namespace

bool startsWithWideUnicodeMark(const QByteArray& head)
{
    // The UTF-32 little-endian mark starts with the same two bytes as the UTF-16 one, so the first
    // test covers both. The big-endian UTF-32 mark begins with zero bytes and needs its length
    // given, or the literal would end at the first of them.
    return head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")
        || head.startsWith(QByteArray("\x00\x00\xFE\xFF", 4));
}

namespace {

// The first lines of a UTF-8 or ASCII file, split as bytes. Qt's text stream grows its buffer
// in small steps, so a runaway line cost many seconds before the bound could stop it.
bool sniffUtf8Lines(QFile& file, std::int64_t wanted, QString& text, std::int64_t& read, bool& more,
                    QString* error)
{
    // The byte order mark is skipped by hand, since this reader decodes line by line and the mark
    // would otherwise become part of the first field.
    if (file.peek(3) == "\xEF\xBB\xBF")
        file.read(3);
    QByteArray pending;  // the start of a line that runs past the block
    QByteArray block(1 << 20, Qt::Uninitialized);
    const auto take = [&](QByteArrayView line) {
        // The bound is checked on bytes before decoding, so an overlong line is never turned into
        // text.
        if (line.size() > kMaxLineChars)
            return lineTooLong(file.fileName(), read + 1, error);
        text.append(QString::fromUtf8(line));
        text.append(QLatin1Char('\n'));
        ++read;
        return true;
    };
    while (read < wanted) {
        const qint64 got = file.read(block.data(), block.size());
        // End of file and a read error both end the loop here; what was read up to then is kept.
        if (got <= 0)
            break;
        const char* p = block.constData();
        const char* const end = p + got;
        while (p < end && read < wanted) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (newline == nullptr) {
                // One more byte than the bound: a CR may still turn out to end the line.
                if (pending.size() + (end - p) > kMaxLineChars + 1)
                    return lineTooLong(file.fileName(), read + 1, error);
                pending.append(p, end - p);
                p = end;
                break;
            }
            QByteArrayView line(p, newline - p);
            if (!pending.isEmpty()) {
                pending.append(p, newline - p);
                // The line is now a view into pending, so pending may only be cleared after take()
                // has copied the text.
                line = pending;
            }
            if (line.endsWith('\r'))
                line.chop(1);
            if (!take(line))
                return false;
            pending.clear();
            p = newline + 1;
        }
        if (read >= wanted) {
            // Anything left in the block or in the file means the sample doesn't cover the whole
            // text.
            more = p < end || !file.atEnd();
            return true;
        }
    }
    // The last line of the file may have no line end; it is still in pending and counts like the
    // others.
    if (!pending.isEmpty() && read < wanted && !take(pending))
        return false;
    more = !file.atEnd();
    return true;
}

}  // namespace

bool sniffDelimitedText(const QString& path, const DelimitedTextOptions& options,
                        DelimitedTextSample* out, QString* error)
{
    QFile file(path);
    if (!checkOutput(out, error) || !openText(file, error))
        return false;

    const std::int64_t wanted = std::max<std::int64_t>(
        2000, (static_cast<std::int64_t>(rowLimit(options)) + 1) * 20 + headerLineNumber(options));
    QString text;
    text.reserve(262144);
    std::int64_t read = 0;
    bool more = false;
    // peek() leaves the mark in the file, so whichever decoder follows still finds it at the
    // start.
    if (!startsWithWideUnicodeMark(file.peek(4))) {
        if (!sniffUtf8Lines(file, wanted, text, read, more, error))
            return false;
    } else {
        QTextStream stream(&file);
        stream.setAutoDetectUnicode(true);
        QString line;
        // One character more than the bound is asked for, so an overlong line shows itself by its
        // size instead of being cut quietly into two.
        while (read < wanted && stream.readLineInto(&line, kMaxLineChars + 1)) {
            if (line.size() > kMaxLineChars)
                return lineTooLong(path, read + 1, error);
            text.append(line);
            text.append(QLatin1Char('\n'));
            ++read;
        }
        more = !stream.atEnd();
    }
    *out = parseDelimitedSample(text, options);
    // The parser only knows the lines it was given, so the unread rest of the file is noted here.
    // The flag is only ever raised, which keeps a true set by the row limit.
    if (more)
        out->truncated = true;
    return true;
}

namespace {
// The sequential reader over an open file.
bool readDelimitedLines(QFile& file, const DelimitedTextOptions& options, std::int32_t rowLimit,
                        DelimitedTextSample* out, QString* error);
}  // namespace

bool readDelimitedText(const QString& path, const DelimitedTextOptions& options,
                       DelimitedTextSample* out, QString* error)
{
    QFile file(path);
    if (!checkOutput(out, error) || !openText(file, error))
        return false;
    return readDelimitedLines(file, options, 0, out, error);
}

namespace {

// A line of mapped UTF-8 bytes as text, without its line end.
QString decodeLine(const char* begin, const char* end)
{
    // The mapping shows the raw bytes of the file, without the line end translation of the Text
    // open mode, so the CR is removed here.
    if (end > begin && end[-1] == '\r')
        --end;
    return QString::fromUtf8(begin, end - begin);
}

// Read pages of a mapped block leave the process's resident memory; they stay in the page cache.
void releaseMappedPages(const char* begin, const char* end)
{
#if defined(Q_OS_UNIX)
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounds inwards to whole pages, so a page shared with a neighbouring block that may still be
    // read stays. With 4096-byte pages, a block from 5000 to 20000 releases 8192 to 16384. Less
    // than one whole page releases nothing.
    const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) / page * page;
    const std::uintptr_t last = std::uintptr_t(end) / page * page;
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    Q_UNUSED(begin);
    Q_UNUSED(end);
#endif
}

bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Cuts a plain ASCII line into the fields splitDelimitedLine gives for its decoded text, as views
// of the bytes. False when the line needs the decoded path (a byte above ASCII or a quote); an
// empty `fields` then means a blank line.
bool splitAsciiLine(const char* begin, const char* end, char delimiter, std::vector<QByteArrayView>& fields)
{
    fields.clear();
    bool blank = true;
    if (delimiter == ' ') {
        const char* start = nullptr;
        for (const char* p = begin; p < end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x80 || c == '"')
                return false;
            if (isAsciiSpace(c)) {
                if (start) {
                    fields.emplace_back(start, p - start);
                    start = nullptr;
                }
            } else if (!start) {
                start = p;
            }
        }
        if (start)
            fields.emplace_back(start, end - start);
        return true;
    }
    const char* start = begin;
    for (const char* p = begin; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80 || c == '"')
            return false;
        // Blankness is tracked apart from the cutting because a tab delimiter is white space
        // itself: a line of two tabs has three empty fields, yet the decoded path skips it as
        // blank.
        blank = blank && isAsciiSpace(c);
        if (c == static_cast<unsigned char>(delimiter)) {
            fields.emplace_back(start, p - start);
            start = p + 1;
        }
    }
    if (blank)
        fields.clear();
    else
        fields.emplace_back(start, end - start);
    return true;
}

// One stretch of the mapped file, from the start of a line to just past a line end or the end of
// the file. A single worker fills it, so its members need no lock.
struct TailBlock {
    const char* begin = nullptr;
    const char* end = nullptr;
    QList<QStringList> rows;
    // Counts blank lines too, since the line numbers of the later blocks are built on it.
    qsizetype lines = 0;
    qsizetype firstLongLine = -1;  // index within the block
};

// Big UTF-8 files read whole: the first lines go through the collector as in the sequential
// reader, and once it is settled the remaining lines are split on every core. False when the
// file does not suit (small, not mappable, another encoding, or not settled early): the caller
// then reads it sequentially.
bool readMappedInParallel(QFile& file, const DelimitedTextOptions& options, DelimitedTextSample& sample,
                          QString* error, bool* failed, const DelimitedRowSink* sink)
{
    // A false result has two meanings, told apart by *failed: unset means the file should be read
    // sequentially, set means an error has been reported.
    constexpr qint64 kMinimumBytes = 2 << 20;
    constexpr qint64 kHeadBytes = 256 << 10;
    const qint64 size = file.size();
    if (size < kMinimumBytes)
        return false;
    // The mapping lasts as long as the QFile, so field views given to a sink must not be used
    // after the read has returned.
    const uchar* mapped = file.map(0, size);
    if (!mapped)
        return false;
    const char* data = reinterpret_cast<const char*>(mapped);
    const char* const fileEnd = data + size;
    if ((uchar(data[0]) == 0xFF && uchar(data[1]) == 0xFE) || (uchar(data[0]) == 0xFE && uchar(data[1]) == 0xFF))
        return false;
    if (uchar(data[0]) == 0xEF && uchar(data[1]) == 0xBB && uchar(data[2]) == 0xBF)
        data += 3;

    std::optional<RowCollector> collector;
    qsizetype index = 0;
    const char* cursor = data;
    while (cursor < fileEnd) {
        const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', std::size_t(fileEnd - cursor)));
        const char* lineEnd = newline ? newline : fileEnd;
        const QString line = decodeLine(cursor, lineEnd);
        if (line.size() > kMaxLineChars) {
            *failed = true;
            return lineTooLong(file.fileName(), index + 1, error);
        }
        cursor = newline ? newline + 1 : fileEnd;
        if (!collector.has_value()) {
            if (isContent(line, options.linePrefix)) {
                collector.emplace(options, sample, 0);
                collector->start(index);
            }
        }
        // The result can be ignored: the collector was made with limit 0, so add() never asks to
        // stop.
        if (collector.has_value())
            collector->add(line, index);
        ++index;
        // The head runs on to 256 KiB even if the collector settles sooner. If it is still
        // unsettled past 16 times that, 4 MiB, the caller falls back to sequential reading, for
        // example when the forced header lies very deep.
        if (collector.has_value() && collector->settled(index) && cursor - data >= kHeadBytes)
            break;
        if (cursor - data > 16 * kHeadBytes)
            return false;
    }
    if (!collector.has_value() || !collector->settled(index)) {
        if (cursor < fileEnd)
            return false;
    }

    // The rest in blocks that end at line ends.
    std::vector<TailBlock> blocks;
    // Four blocks per core even out blocks that take longer than others. The step is at least 1
    // byte, so the loop below moves on even when little is left.
    const int parts = std::max(1, QThread::idealThreadCount()) * 4;
    const qint64 step = std::max<qint64>((fileEnd - cursor) / parts, 1);
    for (const char* begin = cursor; begin < fileEnd;) {
        const char* end = begin + std::min<qint64>(step, fileEnd - begin);
        if (end < fileEnd) {
            // Each block is stretched to the next line end, so no line is split between two
            // workers.
            const char* newline = static_cast<const char*>(std::memchr(end, '\n', std::size_t(fileEnd - end)));
            end = newline ? newline + 1 : fileEnd;
        }
        blocks.push_back(TailBlock{begin, end, {}, 0, -1});
        begin = end;
    }
    const QString prefix = options.linePrefix;
    const QChar delimiter = sample.delimiter;
    // A forced header line that was blank empties the sample: its rows are not handed on.
    const bool keepRows = !collector.has_value() || !collector->dropsRows();
    // Called once on this thread before any worker starts, so the sink can set up a slot for each
    // block. Nothing after this point falls back to sequential reading, so a sink never gets the
    // same rows twice.
    if (sink && keepRows)
        sink->begin(blocks.size());
    // Cutting raw bytes needs a delimiter of one ASCII byte and no prefix to strip. A quote as
    // delimiter is left to splitDelimitedLine, which treats quotes as grouping first.
    const bool bytesPath = sink && keepRows && sink->takeBytes && prefix.isEmpty() && delimiter.unicode() < 0x80
                           && delimiter != QLatin1Char('"');
    const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
    // Rows of one block arrive in order, but different blocks run at the same time, so a sink is
    // called from several threads at once with different block numbers.
    QtConcurrent::blockingMap(core::dataWorkPool(), blocks, [&prefix, delimiter, sink, keepRows, bytesPath,
                                       first = blocks.data()](TailBlock& block) {
        std::vector<QByteArrayView> fields;
        const std::size_t blockIndex = std::size_t(&block - first);
        for (const char* at = block.begin; at < block.end;) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', std::size_t(block.end - at)));
            const char* lineEnd = newline ? newline : block.end;
            if (bytesPath) {
                const char* textEnd = lineEnd > at && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
                // A false result leaves `at` where it was, and just this line goes on to the
                // decoded path below.
                if (splitAsciiLine(at, textEnd, char(delimiter.unicode()), fields)) {
                    // A worker doesn't know how many lines come before its block, so it only notes
                    // the position and carries on; the error is raised after all blocks are done.
                    // A sink may therefore have taken rows of a file that then fails.
                    if (textEnd - at > kMaxLineChars && block.firstLongLine < 0)
                        block.firstLongLine = block.lines;
                    ++block.lines;
                    at = newline ? newline + 1 : block.end;
                    if (!fields.empty())
                        sink->takeBytes(blockIndex, fields.data(), qsizetype(fields.size()));
                    continue;
                }
            }
            const QString line = decodeLine(at, lineEnd);
            at = newline ? newline + 1 : block.end;
            if (line.size() > kMaxLineChars && block.firstLongLine < 0)
                block.firstLongLine = block.lines;
            ++block.lines;
            const QString stripped = stripLinePrefix(line, prefix, delimiter);
            if (QStringView(stripped).trimmed().isEmpty())
                continue;
            if (!sink)
                block.rows.append(splitDelimitedLine(stripped, delimiter));
            else if (keepRows)
                sink->take(blockIndex, splitDelimitedLine(stripped, delimiter));
        }
        if (sink)
            releaseMappedPages(block.begin, block.end);
    });
    qsizetype total = sample.rows.size();
    for (const TailBlock& block : blocks) {
        if (block.firstLongLine >= 0) {
            *failed = true;
            return lineTooLong(file.fileName(), index + block.firstLongLine + 1, error);
        }
        index += block.lines;
        total += block.rows.size();
    }
    sample.rows.reserve(total);
    for (TailBlock& block : blocks) {
        for (QStringList& row : block.rows)
            sample.rows.append(std::move(row));
        block.rows.clear();
    }
    // Has to follow the appending: when the forced header was blank, finish() clears all rows, and
    // rows added later would survive.
    if (collector.has_value())
        collector->finish();
    sample.lineCount = static_cast<std::int32_t>(index);
    return true;
}

}  // namespace

bool readDelimitedFile(const QString& path, const DelimitedTextOptions& options, std::int32_t rowLimit,
                       DelimitedTextSample* out, QString* error, const DelimitedRowSink* sink)
{
    QFile file(path);
    if (!checkOutput(out, error) || !openText(file, error))
        return false;
    if (rowLimit <= 0) {
        // A separate sample takes the attempt, because the mapped reader may give up after storing
        // some rows. The sequential reader then starts with a fresh one, and *out changes only on
        // success.
        DelimitedTextSample sample;
        sample.hasHeader = options.hasHeader.value_or(false);
        bool failed = false;
        if (readMappedInParallel(file, options, sample, error, &failed, sink)) {
            *out = std::move(sample);
            return true;
        }
        // When the file merely didn't suit, the sink has not been called and all rows end up in
        // the sample. A caller with a sink has to handle both outcomes.
        if (failed)
            return false;
    }
    return readDelimitedLines(file, options, rowLimit, out, error);
}

namespace {
bool readDelimitedLines(QFile& file, const DelimitedTextOptions& options, std::int32_t rowLimit,
                        DelimitedTextSample* out, QString* error)
{
    const QString path = file.fileName();
    QTextStream stream(&file);
    stream.setAutoDetectUnicode(true);

    DelimitedTextSample sample;
    sample.hasHeader = options.hasHeader.value_or(false);
    qsizetype index = 0;
    QString line;
    std::optional<RowCollector> collector;
    while (stream.readLineInto(&line, kMaxLineChars + 1)) {
        if (line.size() > kMaxLineChars)
            return lineTooLong(path, index + 1, error);
        if (!collector.has_value()) {
            if (!isContent(line, options.linePrefix)) {
                ++index;
                continue;
            }
            // A negative limit becomes 0, which the collector takes as no limit.
            collector.emplace(options, sample, std::max<std::int32_t>(rowLimit, 0));
            collector->start(index);
        }
        if (!collector->add(line, index)) {
            // The line that stopped the reading was consumed too, so lineCount is the number of
            // lines read, not the length of the file.
            ++index;
            break;
        }
        ++index;
    }
    if (collector.has_value())
        collector->finish();
    sample.lineCount = static_cast<std::int32_t>(index);
    *out = std::move(sample);
    return true;
}
}  // namespace

}  // namespace qirdata
