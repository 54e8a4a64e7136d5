/*
 * Sorts the lines of a text data file into header, data and pass-through lines, and finds the X
 * and Y fields of the data lines. classify() has to see the lines in file order, because the first
 * line with content fixes where the header lies. It works on the raw bytes where that is exact and
 * on decoded text otherwise, and m_fromText tells point() which of the two holds the fields. On
 * the byte path only pointers into the caller's buffer are kept, so call point() right after a
 * Data result, with that buffer unchanged.
 */
#include "processing/TextRecordFields.h"

#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Records.h"

#include <cstring>

namespace processing {

namespace {

bool isSpaceByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Narrows the range in place. A range of nothing but white space ends up empty, which classify()
// takes as a blank line.
void trimBytes(const char*& begin, const char*& end)
{
    while (begin < end && isSpaceByte(*begin))
        ++begin;
    while (end > begin && isSpaceByte(end[-1]))
        --end;
}

bool startsAsComment(const char* begin, const char* end)
{
    return begin < end && (*begin == '#' || *begin == '!' || (end - begin >= 2 && begin[0] == '/' && begin[1] == '/'));
}

// The field at `index` of a split at runs of white space (empty fields dropped).
bool whitespaceField(const char* begin, const char* end, int index, const char** from, const char** to)
{
    // In " 12  34 " index 1 gives "34". When there is no such field, from and to are left alone,
    // so the caller's null pointers stay null.
    int field = 0;
    const char* p = begin;
    while (p < end) {
        while (p < end && isSpaceByte(*p))
            ++p;
        if (p == end)
            break;
        const char* start = p;
        while (p < end && !isSpaceByte(*p))
            ++p;
        if (field++ == index) {
            *from = start;
            *to = p;
            return true;
        }
    }
    return false;
}

// Keeps empty fields: in "1,,3" index 1 is an empty range and index 3 is not found. The end of the
// line closes the last field. Quotes have no meaning here, so classify() sends quoted lines down
// the text path.
bool delimitedField(const char* begin, const char* end, char delimiter, int index, const char** from, const char** to)
{
    int field = 0;
    const char* start = begin;
    for (const char* p = begin;; ++p) {
        if (p == end || *p == delimiter) {
            if (field++ == index) {
                *from = start;
                *to = p;
                return true;
            }
            if (p == end)
                return false;
            start = p + 1;
        }
    }
}

QString fieldText(const QStringList& parts, int index)
{
    return index >= 0 && index < parts.size() ? parts[index] : QString();
}

}  // namespace

// The header row counts from the first content line: 3 gives a skip of 2, while 0 and 1 both give
// 0. Record types are told apart only for fixed-width data with a definition.
RecordClassifier::RecordClassifier(const TextInputLayout& layout, TextRecordReader* reader, bool requireWholeFields)
    : m_layout(layout)
    , m_reader(reader)
    , m_requireWholeFields(requireWholeFields)
    , m_headerSkip(layout.headerRow >= 2 ? layout.headerRow - 1 : 0)
{
    if (layout.fixedWidth && layout.definition) {
        m_records = std::make_unique<gdf2::RecordDecoder>(*layout.definition);
        m_dataType = layout.definition->findRecordType(layout.recordType.toStdString());
    }
}

RecordClassifier::~RecordClassifier() = default;

bool RecordClassifier::ofAnotherRecordType(std::string_view record) const
{
    if (!m_records)
        return false;
    if (!record.empty() && record.back() == '\r')
        record.remove_suffix(1);
    return m_records->detectRecordType(record) != m_dataType;
}

RecordClassifier::Kind RecordClassifier::lineKind(bool blank, bool commentLike, qint64 number)
{
    // Comments exist only in whitespace-separated and fixed-width files.
    if (blank || (commentLike && (m_layout.whitespaceSeparated || m_layout.fixedWidth)))
        return Kind::PassThrough;
    if (m_firstContent == 0)
        m_firstContent = number;
    if (m_layout.hasHeader && !m_layout.fixedWidth && number <= m_firstContent + m_headerSkip)
        return number == m_firstContent + m_headerSkip ? Kind::Header : Kind::PassThrough;
    return Kind::Data;
}

RecordClassifier::Kind RecordClassifier::classify(const char* bytes, qsizetype length, qint64 number)
{
    const bool singleByte = !m_reader || m_reader->unitWidth() == 1;
    // Fixed-width fields are byte ranges, so single-byte input stays on the byte path even with
    // non-ASCII bytes in the line.
    bool byteMode = singleByte && m_layout.fixedWidth;
    if (singleByte && !byteMode) {
        bool ascii = true;
        for (qsizetype i = 0; i < length && ascii; ++i)
            ascii = static_cast<unsigned char>(bytes[i]) < 0x80;
        const bool quoted = std::memchr(bytes, '"', size_t(length)) != nullptr;
        // Other lines are split as bytes only if they are pure ASCII, have no quotes that could
        // enclose a delimiter, and use a delimiter that fits in one ASCII char.
        byteMode = ascii && (m_layout.whitespaceSeparated || !quoted) && m_layout.delimiter.unicode() < 0x80;
    }
    if (!byteMode) {
        m_fromText = true;
        if (m_reader)
            m_reader->decode(bytes, length, m_text);
        else
            m_text = QString::fromLatin1(bytes, length);
        const QString trimmed = m_text.trimmed();
        const Kind line = lineKind(trimmed.isEmpty(), isCommentText(trimmed), number);
        if (line != Kind::Data)
            return line;
        if (m_records && ofAnotherRecordType(m_text.toStdString()))
            return Kind::PassThrough;
        if (m_layout.fixedWidth) {
            // If whole fields are required, a line that ends inside either one leaves both texts
            // empty.
            const bool whole = m_text.size() >= m_layout.xField.offset + m_layout.xField.width
                && m_text.size() >= m_layout.yField.offset + m_layout.yField.width;
            const bool take = whole || !m_requireWholeFields;
            m_xText = take ? m_text.mid(m_layout.xField.offset, m_layout.xField.width) : QString();
            m_yText = take ? m_text.mid(m_layout.yField.offset, m_layout.yField.width) : QString();
        } else {
            // Delimited lines are split untrimmed, since a leading tab stands for an empty first
            // field.
            m_parts = m_layout.whitespaceSeparated ? qirdata::splitAtWhitespace(trimmed)
                                                   : qirdata::splitDelimitedLine(m_text, m_layout.delimiter);
            m_xText = fieldText(m_parts, m_layout.xColumn);
            m_yText = fieldText(m_parts, m_layout.yColumn);
        }
        return Kind::Data;
    }

    m_fromText = false;
    const char* begin = bytes;
    const char* end = bytes + length;
    trimBytes(begin, end);
    const Kind line = lineKind(begin == end, startsAsComment(begin, end), number);
    if (line != Kind::Data)
        return line;
    if (ofAnotherRecordType(std::string_view(bytes, std::size_t(length))))
        return Kind::PassThrough;
    // A column that is not found leaves its pointers null, which point() reports as no point.
    // Without the reset, those of an earlier line would remain.
    m_x[0] = m_x[1] = m_y[0] = m_y[1] = nullptr;
    if (m_layout.fixedWidth) {
        // Cuts the field at the end of the line: offset 20 and width 10 on a 25-byte line give
        // bytes 20 to 25, and an offset past the end gives an empty range.
        const auto range = [&](const FixedField& field, const char** out) {
            const qsizetype from = std::min<qsizetype>(field.offset, length);
            const qsizetype to = std::min<qsizetype>(qsizetype(field.offset) + field.width, length);
            out[0] = bytes + from;
            out[1] = bytes + to;
        };
        const bool whole = length >= qsizetype(m_layout.xField.offset) + m_layout.xField.width
            && length >= qsizetype(m_layout.yField.offset) + m_layout.yField.width;
        if (whole || !m_requireWholeFields) {
            range(m_layout.xField, m_x);
            range(m_layout.yField, m_y);
        }
    } else if (m_layout.whitespaceSeparated || m_layout.delimiter == QLatin1Char(' ')) {
        whitespaceField(begin, end, m_layout.xColumn, &m_x[0], &m_x[1]);
        whitespaceField(begin, end, m_layout.yColumn, &m_y[0], &m_y[1]);
    } else {
        const char delimiter = char(m_layout.delimiter.unicode());
        delimitedField(bytes, bytes + length, delimiter, m_layout.xColumn, &m_x[0], &m_x[1]);
        delimitedField(bytes, bytes + length, delimiter, m_layout.yColumn, &m_y[0], &m_y[1]);
    }
    return Kind::Data;
}

// Both values must parse for a true result; use x and y only then. The null and no-data settings
// of the layout are applied on either path.
bool RecordClassifier::point(double* x, double* y) const
{
    if (m_fromText)
        return parseCoordinateValue(m_xText, *x, m_layout.xNull, m_layout.noData)
            && parseCoordinateValue(m_yText, *y, m_layout.yNull, m_layout.noData);
    return m_x[0] && m_y[0] && parseCoordinateValue(m_x[0], m_x[1], *x, m_layout.xNull, m_layout.noData)
        && parseCoordinateValue(m_y[0], m_y[1], *y, m_layout.yNull, m_layout.noData);
}

}  // namespace processing
