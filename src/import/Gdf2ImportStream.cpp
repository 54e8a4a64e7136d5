/*
 * Turns the lines of a GDF2 data file into rows for an import sink, as token lists or as rows
 * whose numbers stay byte spans of the record. A reader works out once where each column sits in a
 * line, then classifies and counts each line and fills the row from those positions; records they
 * do not fit go through the general decoder. The streaming functions run a reader directly or
 * behind a prefetcher, then look for a cut last record, flush and report how the run ended. The
 * reader's counters number the rows and are complete only after a full pass.
 */
#include "import/Gdf2ImportStream.h"

#include "import/ImportLogging.h"
#include "import/RowPrefetch.h"
#include "import/SourceColumns.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace qirdata {

namespace {

using gdf2::detail::isCSpace;

// True for an empty text too, so an empty line is no record and an empty type name counts as
// unnamed.
bool isBlank(std::string_view text)
{
    for (const char c : text) {
        if (!isCSpace(c))
            return false;
    }
    return true;
}

// The result is a view into the caller's text and lasts only as long as that text. An all-blank
// chunk gives an empty view.
std::string_view trimChunk(std::string_view text)
{
    while (!text.empty() && isCSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isCSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The most significant digits a plain decimal token may carry: up to 15 every decimal text
// has its own double, so the text below is exactly the one the decoded value gives.
constexpr int kMaxPlainDigits = 15;
// This also bounds the output: a sign, "0." and 17 decimals make 20 characters, the longest token
// plainRealToken writes, against the 48 bytes fillToken provides.
constexpr int kMaxPlainDecimals = 17;

// The token of a real number chunk when it is a plain number the value's own text would repeat:
// sign, digits, point, exponent (E or D) and nothing else. Writes the canonical decimal (no
// plus sign, no leading or trailing zeros, no exponent) and returns its length; 0 when the
// chunk needs the decoder's reading.
std::size_t plainRealToken(std::string_view chunk, char* out)
{
    const char* c = chunk.data();
    const std::size_t n = chunk.size();
    std::size_t i = 0;
    bool negative = false;
    if (i < n && (c[i] == '+' || c[i] == '-')) {
        // The sign is only remembered here and written once the value is known not to be zero, so
        // "-0.00" gives "0".
        negative = c[i] == '-';
        ++i;
    }
    char digits[kMaxPlainDigits + 1];
    int count = 0;     // significant digits kept, up to the last non-zero one
    int zeros = 0;     // zeros after it, kept only when another non-zero digit follows
    int position = 0;  // decimal exponent: value = 0.digits * 10^position
    bool anyDigit = false;
    for (; i < n && isDigit(c[i]); ++i) {
        anyDigit = true;
        if (count == 0 && c[i] == '0')
            continue;
        // Every integer digit from the first non-zero one moves the point, held-back zeros
        // included: "1200" ends with digits "12", zeros 2 and position 4, which is 0.12 * 10^4.
        ++position;
        if (c[i] == '0') {
            ++zeros;
            continue;
        }
        // Held-back zeros become significant once another non-zero digit follows, so they count
        // against the limit before they are written. The test also keeps the writes inside
        // `digits`.
        if (count + zeros >= kMaxPlainDigits)
            return 0;
        for (; zeros > 0; --zeros)
            digits[count++] = '0';
        digits[count++] = c[i];
    }
    if (i < n && c[i] == '.') {
        ++i;
        for (; i < n && isDigit(c[i]); ++i) {
            anyDigit = true;
            if (count == 0 && c[i] == '0') {
                // A zero between the point and the first non-zero digit lowers the exponent:
                // "0.00123" ends with digits "123" and position -2.
                --position;
                continue;
            }
            if (c[i] == '0') {
                ++zeros;
                continue;
            }
            if (count + zeros >= kMaxPlainDigits)
                return 0;
            for (; zeros > 0; --zeros)
                digits[count++] = '0';
            digits[count++] = c[i];
        }
    }
    // Refuses an empty chunk, a lone sign and a lone point; ".5" and "5." both pass.
    if (!anyDigit)
        return 0;
    if (i < n) {
        // Any other character here, such as a blank inside the number, leaves the whole chunk to
        // the decoder.
        if (c[i] != 'e' && c[i] != 'E' && c[i] != 'd' && c[i] != 'D')
            return 0;
        ++i;
        bool negativeExponent = false;
        if (i < n && (c[i] == '+' || c[i] == '-')) {
            negativeExponent = c[i] == '-';
            ++i;
        }
        // With at most four characters left, `exponent` cannot exceed 9999 and cannot overflow. An
        // exponent letter without digits is refused as well.
        if (i == n || n - i > 4)
            return 0;
        int exponent = 0;
        for (; i < n; ++i) {
            if (!isDigit(c[i]))
                return 0;
            exponent = exponent * 10 + (c[i] - '0');
        }
        // The exponent only shifts the point: "1.5D+03" has digits "15" and position 1, then
        // position 4, and is written as "1500".
        position += negativeExponent ? -exponent : exponent;
    }
    std::size_t length = 0;
    if (count == 0) {
        out[length++] = '0';
        return length;
    }
    // Trailing zeros of the integer part count for the position only.
    const int decimals = std::max(count - position, 0);
    // Zeros that would be filled in count as digits too: "1E14" has position 15 and is written
    // out, while "1E15" has position 16 and goes to the decoder.
    if (decimals > kMaxPlainDecimals || std::max(count, position) > kMaxPlainDigits)
        return 0;
    if (negative)
        out[length++] = '-';
    // A value below one: digits "123" with position -2 give "0.", two zeros and "123".
    if (position <= 0) {
        out[length++] = '0';
        out[length++] = '.';
        for (int z = 0; z < -position; ++z)
            out[length++] = '0';
        std::copy(digits, digits + count, out + length);
        return length + std::size_t(count);
    }
    // The point falls inside the digits: "-012.50" has digits "125" and position 2 and gives
    // "-12.5", since its last zero was never copied.
    if (position < count) {
        std::copy(digits, digits + position, out + length);
        length += std::size_t(position);
        out[length++] = '.';
        std::copy(digits + position, digits + count, out + length);
        return length + std::size_t(count - position);
    }
    std::copy(digits, digits + count, out + length);
    length += std::size_t(count);
    for (int z = count; z < position; ++z)
        out[length++] = '0';
    return length;
}

// The token of an integer chunk of sign and digits only, in canonical form; 0 when the chunk
// needs the decoder's reading.
std::size_t plainIntegerToken(std::string_view chunk, char* out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < chunk.size() && (chunk[i] == '+' || chunk[i] == '-')) {
        negative = chunk[i] == '-';
        ++i;
    }
    if (i == chunk.size())
        return 0;
    // Stops before the last character, so "000" keeps one zero and "+007" becomes "7".
    while (i + 1 < chunk.size() && chunk[i] == '0')
        ++i;
    const std::size_t digits = chunk.size() - i;
    // Any 18-digit number fits in a signed 64-bit integer; longer chunks are left to the decoder's
    // parser.
    if (digits > 18)
        return 0;
    for (std::size_t k = i; k < chunk.size(); ++k) {
        if (!isDigit(chunk[k]))
            return 0;
    }
    std::size_t length = 0;
    // "-0" is written as "0", the same form plainRealToken gives a zero.
    if (negative && !(digits == 1 && chunk[i] == '0'))
        out[length++] = '-';
    std::copy(chunk.begin() + std::ptrdiff_t(i), chunk.end(), out + length);
    return length + digits;
}

}  // namespace

// Where each column of the layout sits in a line of the layout's own record type.
namespace {

// "64924XXXX": a number the format's reading takes, with characters it drops.
bool hasTextAfterInteger(std::string_view chunk)
{
    std::size_t i = 0;
    if (i < chunk.size() && (chunk[i] == '+' || chunk[i] == '-'))
        ++i;
    const std::size_t digits = i;
    while (i < chunk.size() && chunk[i] >= '0' && chunk[i] <= '9')
        ++i;
    // Needs at least one digit and something left over: "64924XXXX" and "12.5" give true, "XXXX"
    // and "123" give false.
    return i > digits && i < chunk.size();
}

}  // namespace

// The order matters: Plan::isNumberCell takes every kind from Logical on as a number, so a kind
// that is delivered as a token has to stand before Logical.
enum class Gdf2CellKind : std::uint8_t { RecordType, Text, Logical, Integer, Real };

// One column's place in a line, in bytes from the line's start. Cell i belongs to column i of the
// layout. `trailingText` grows while lines are read; the other members describe the layout.
struct Gdf2RowReader::Cell {
    Gdf2CellKind kind;
    std::size_t offset;
    std::size_t width;
    int decimalsHint;
    qint64 trailingText = 0;  // values read from the number before other characters
    bool keepText = false;    // a number cell that keeps its token
};

// Built for a single record type and used only for records whose detected type is that same
// object. `cells` is the source; the members after it are derived from it by layOutRuns.
struct Gdf2RowReader::Plan {
    using Kind = Gdf2CellKind;
    using Cell = Gdf2RowReader::Cell;
    const gdf2::RecordType* type = nullptr;
    std::vector<Cell> cells;

    // A row of a line that holds every number cell whole: its number cells are those of
    // `numberCells` (spans of the record), taken in runs; the other cells are tokens.
    struct Run {
        qsizetype first;
        qsizetype count;  // 0: the one token cell `first`
    };
    // Holds an entry for every column, with an empty placeholder for each token cell, so that a
    // column index taken from a run is also an index into this row.
    SourceRow numberCells;
    std::vector<Run> runs;
    // The end of the furthest number cell. Token cells do not count, because fillToken copes with
    // short lines by itself.
    std::size_t wholeWidth = 0;
    std::vector<std::size_t> integerCells;  // number cells whose trailing characters are counted

    static bool isNumberCell(const Cell& cell) { return cell.kind >= Kind::Logical && !cell.keepText; }

    // Has to run again after any change to a cell's kind, position or keepText. Cells of the kinds
    // RecordType, Real, Real, Text, Integer give the runs {0,0}, {1,2}, {3,0} and {4,1}.
    void layOutRuns()
    {
        numberCells.clear();
        runs.clear();
        integerCells.clear();
        wholeWidth = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            if (!isNumberCell(cell)) {
                numberCells.addCell(0, 0, SourceRow::CellKind::Text);
                runs.push_back(Run{qsizetype(i), 0});
                continue;
            }
            const SourceRow::CellKind kind = cell.kind == Kind::Logical ? SourceRow::CellKind::FixedLogical
                : cell.kind == Kind::Integer                            ? SourceRow::CellKind::FixedInteger
                                                                        : SourceRow::CellKind::FixedReal;
            numberCells.addCell(qsizetype(cell.offset), qsizetype(cell.offset + cell.width), kind);
            wholeWidth = std::max(wholeWidth, cell.offset + cell.width);
            if (cell.kind == Kind::Integer)
                integerCells.push_back(i);
            // A token cell's run has count 0 and is never extended, so the next number cell opens
            // a run of its own.
            if (!runs.empty() && runs.back().count > 0)
                ++runs.back().count;
            else
                runs.push_back(Run{qsizetype(i), 1});
        }
    }
};

Gdf2RowReader::Gdf2RowReader(const gdf2::Definition& definition, const DataRecordLayout& layout)
    : m_definition(definition), m_layout(layout), m_decoder(definition), m_recordType(layout.recordType.toStdString())
{
    // The fields of a line as the decoder lays them out: the type's own, then those of the
    // default type for a named type.
    const gdf2::RecordType* type = definition.findRecordType(m_recordType);
    if (!type)
        return;
    std::vector<const gdf2::Field*> fields;
    for (const gdf2::Field& field : type->fields)
        fields.push_back(&field);
    if (!type->name.empty()) {
        if (const gdf2::RecordType* common = definition.defaultRecordType()) {
            for (const gdf2::Field& field : common->fields)
                fields.push_back(&field);
        }
    }
    // Keyed by the field's address, not its name, so the layout's columns must point at the field
    // objects of this same definition. Fields of 5 bytes once and 8 bytes three times start at 0
    // and 5, and the next one at 29.
    std::unordered_map<const gdf2::Field*, std::size_t> starts;
    std::size_t position = 0;
    for (const gdf2::Field* field : fields) {
        // The decoder refuses such a type; its records take the decoder's way to say so.
        if (field->width <= 0 || field->repeat <= 0)
            return;
        starts.emplace(field, position);
        position += std::size_t(field->width) * std::size_t(field->repeat);
    }
    // Filled as a local and stored only at the end, so an early return never leaves a partly built
    // plan behind.
    auto plan = std::make_unique<Plan>();
    plan->type = type;
    for (const RecordColumn& column : layout.columns) {
        Plan::Cell cell{Plan::Kind::RecordType, 0, 0, -1};
        if (column.kind == 1) {
            const auto start = column.field ? starts.find(column.field) : starts.end();
            if (start == starts.end())
                return;
            const gdf2::Field& field = *column.field;
            // Element 2 of an 8-byte field that starts at 10 lies at 10 + 8 * 2 = 26.
            cell.offset = start->second + std::size_t(field.width) * column.element;
            cell.width = std::size_t(field.width);
            cell.decimalsHint = std::clamp(int(field.decimals), 0, kMaxPlainDecimals);
            switch (field.type) {
            case gdf2::FormatType::A: cell.kind = Plan::Kind::Text; break;
            case gdf2::FormatType::L: cell.kind = Plan::Kind::Logical; break;
            case gdf2::FormatType::I: cell.kind = Plan::Kind::Integer; break;
            case gdf2::FormatType::X: return;
            default: cell.kind = Plan::Kind::Real; break;
            }
        }
        plan->cells.push_back(cell);
    }
    plan->layOutRuns();
    m_plan = std::move(plan);
}

// Defined here because destroying the unique_ptr needs the complete Plan, which the header only
// declares.
Gdf2RowReader::~Gdf2RowReader() = default;

// Counts only values read through the plan; records that went through the decoder add nothing.
QStringList Gdf2RowReader::trailingTextWarnings() const
{
    QStringList warnings;
    if (!m_plan)
        return warnings;
    // One warning per field, its elements counted together.
    QList<std::pair<QString, qint64>> counts;
    for (std::size_t i = 0; i < m_plan->cells.size(); ++i) {
        if (m_plan->cells[i].trailingText == 0)
            continue;
        const QString field = m_layout.fieldNames.value(qsizetype(i));
        // Comparing with the last entry is enough when a field's elements are neighbouring
        // columns. Elements without a count are skipped, so counts of 2, 0 and 3 give one warning
        // for 5 values.
        if (!counts.isEmpty() && counts.last().first == field)
            counts.last().second += m_plan->cells[i].trailingText;
        else
            counts.append({field, m_plan->cells[i].trailingText});
    }
    for (const auto& [field, count] : counts)
        warnings.append(QStringLiteral("Field %1: %2 values have characters after their number; the leading "
                                       "number was imported")
                            .arg(field)
                            .arg(count));
    return warnings;
}

// Call it after a full pass over the same file, because the line number it returns is the reader's
// count of lines. It changes no counter itself.
std::optional<Gdf2RowReader::CutRecord> Gdf2RowReader::cutLastRecord(const std::string& nativePath) const
{
    // A record's length: its type's fields, then those of the default type for a named type.
    const auto recordLength = [this](const gdf2::RecordType& type) {
        std::size_t length = 0;
        const auto add = [&length](const gdf2::RecordType& fields) {
            // Negative sizes count as zero; converted directly to size_t they would become huge
            // lengths.
            for (const gdf2::Field& field : fields.fields)
                length += std::size_t(std::max(field.width, 0)) * std::size_t(std::max(field.repeat, 0));
        };
        add(type);
        if (const gdf2::RecordType* common = m_definition.defaultRecordTypeFor(&type))
            add(*common);
        return length;
    };
    const gdf2::RecordType* wanted = m_definition.findRecordType(m_recordType);
    const std::size_t length = wanted ? recordLength(*wanted) : 0;
    std::ifstream stream(nativePath, std::ios::in | std::ios::binary);
    if (length == 0 || !stream.is_open())
        return std::nullopt;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size <= 0)
        return std::nullopt;
    // A last line shorter than the record fits in the tail with the break before it.
    const std::streamoff tailSize = std::min<std::streamoff>(size, std::streamoff(length) + 1);
    std::string tail(std::size_t(tailSize), '\0');
    stream.seekg(size - tailSize);
    // A final line break means the last line was ended, however short it is.
    if (!stream.read(tail.data(), tailSize) || tail.back() == '\n')
        return std::nullopt;
    const std::size_t lastBreak = tail.rfind('\n');
    // For an 80-byte record the last 81 bytes are read. With no break among them, in a longer
    // file, the last line has at least 81 bytes and is not short.
    if (lastBreak == std::string::npos && tailSize < size)
        return std::nullopt;
    const std::string_view line = std::string_view(tail).substr(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    if (isBlank(line))
        return std::nullopt;
    // An unknown type simply gives no cut record here, whereas matchLine throws for it.
    const gdf2::RecordType* type = m_decoder.detectRecordType(line);
    const bool data = type
        && (m_recordType.empty() ? isBlank(type->name) : gdf2::detail::equalsIgnoringAsciiCase(type->name, m_recordType));
    if (!data || line.size() >= recordLength(*type))
        return std::nullopt;
    return CutRecord{decodedTokens(*type, line), m_linesSeen};
}

// Also shortens the caller's `line` by a trailing carriage return, so the cells that follow are
// cut from the record alone.
const gdf2::RecordType* Gdf2RowReader::matchLine(std::string_view& line, bool& matched)
{
    // Counted before the blank test, so that the count stays the line's number in the file.
    ++m_linesSeen;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    matched = false;
    if (isBlank(line))
        return nullptr;
    const gdf2::RecordType* type = m_decoder.detectRecordType(line);
    if (type == nullptr)
        throw std::runtime_error("Unable to detect record type for line: " + std::string(line));
    // Records of other types count as well. A data record, a blank line, another type's record and
    // a data record give the rows 1 and 3.
    ++m_recordsSeen;
    matched = m_recordType.empty() ? isBlank(type->name)
                                   : gdf2::detail::equalsIgnoringAsciiCase(type->name, m_recordType);
    if (matched)
        ++m_recordsMatched;
    return type;
}

// The slow way for one record: the type is copied and the default type's fields are appended,
// because decodeLine takes a single type holding all fields of the line.
QStringList Gdf2RowReader::decodedTokens(const gdf2::RecordType& type, std::string_view line) const
{
    gdf2::RecordType combined = type;
    if (const gdf2::RecordType* common = m_definition.defaultRecordTypeFor(&type))
        combined.fields.insert(combined.fields.end(), common->fields.begin(), common->fields.end());
    return recordTokens(m_decoder.decodeLine(combined, line), m_layout);
}

bool Gdf2RowReader::readLine(std::string_view line, bool& matched, QStringList& tokens)
{
    const gdf2::RecordType* type = matchLine(line, matched);
    if (type == nullptr)
        return false;
    if (!matched)
        return true;
    if (!m_plan || type != m_plan->type) {
        // Another type of the same name, or a layout the plan cannot place: the decoder reads it.
        tokens = decodedTokens(*type, line);
        return true;
    }

    const qsizetype count = qsizetype(m_plan->cells.size());
    // Resized only when the count differs, so the strings of the previous record can be filled
    // again.
    if (tokens.size() != count)
        tokens.resize(count);
    for (qsizetype i = 0; i < count; ++i)
        fillToken(m_plan->cells[std::size_t(i)], *type, line, tokens[i]);
    return true;
}

// Expects a line that matchLine has shortened and a record of the plan's type. Both readLine
// variants use it, and it counts trailing characters for the integer cells it handles.
void Gdf2RowReader::fillToken(Cell& cell, const gdf2::RecordType& type, std::string_view line, QString& token)
{
    if (cell.kind == Plan::Kind::RecordType) {
        detail::assignTextToken(token, type.name);
        return;
    }
    // This test also keeps substr from throwing for a start beyond the line. A cell that is only
    // partly there is cut: offset 20 and width 10 in a 25-byte line give 5 bytes.
    if (cell.offset >= line.size()) {
        // Past the end of a short line: nothing was written for this value.
        detail::assignAsciiToken(token, "0", cell.kind == Plan::Kind::Logical ? 1 : 0);
        return;
    }
    char buffer[48];
    const std::string_view chunk = trimChunk(line.substr(cell.offset, cell.width));
    switch (cell.kind) {
    case Plan::Kind::Text:
        detail::assignTextToken(token, chunk);
        break;
    case Plan::Kind::Logical: {
        const char first = chunk.empty() ? '\0' : chunk.front();
        const bool set = first == '1' || first == 'T' || first == 't' || first == 'Y' || first == 'y';
        detail::assignAsciiToken(token, set ? "1" : "0", 1);
        break;
    }
    case Plan::Kind::Integer:
        // Length 0 means the chunk is not plain, never that the token is empty. A blank integer
        // takes the parser's way too, unlike a blank real, which becomes an empty token.
        if (const std::size_t length = plainIntegerToken(chunk, buffer)) {
            detail::assignAsciiToken(token, buffer, length);
        } else {
            detail::assignValueToken(token, gdf2::detail::parseIntegerChunk(chunk), cell.decimalsHint);
            if (hasTextAfterInteger(chunk))
                ++cell.trailingText;
        }
        break;
    case Plan::Kind::Real:
        if (chunk.empty())
            detail::assignAsciiToken(token, "", 0);
        else if (const std::size_t length = plainRealToken(chunk, buffer))
            detail::assignAsciiToken(token, buffer, length);
        else
            detail::assignValueToken(token, gdf2::detail::parseRealChunk(chunk), cell.decimalsHint);
        break;
    case Plan::Kind::RecordType:
        break;
    }
}

// Takes column indexes of the layout and replaces any earlier choice. Without a plan it does
// nothing, since the decoder's rows consist of tokens anyway.
void Gdf2RowReader::setTextColumns(const std::vector<int>& textColumns)
{
    if (!m_plan)
        return;
    for (std::size_t i = 0; i < m_plan->cells.size(); ++i)
        m_plan->cells[i].keepText = std::find(textColumns.begin(), textColumns.end(), int(i)) != textColumns.end();
    m_plan->layOutRuns();
}

bool Gdf2RowReader::readLine(std::string_view line, bool& matched, SourceRow& row)
{
    const gdf2::RecordType* type = matchLine(line, matched);
    if (type == nullptr)
        return false;
    if (!matched)
        return true;
    if (!m_plan || type != m_plan->type) {
        row.assign(decodedTokens(*type, line));
        return true;
    }
    // The row's text is the record; number cells are spans of it, read when asked for. Other
    // cells' tokens follow the record.
    row.reserve(qsizetype(m_plan->cells.size()), qsizetype(line.size()) + 64);
    // The record has to come first in the row's text, because the number cells' offsets count from
    // its start.
    row.setText(QByteArrayView(line.data(), qsizetype(line.size())));
    const std::size_t size = line.size();
    // With number cells ending at byte 30, a line of 30 bytes or more can take its spans unchanged
    // from the plan; a shorter one needs each span cut to its length.
    if (size >= m_plan->wholeWidth) {
        for (const Plan::Run& run : m_plan->runs) {
            if (run.count > 0) {
                row.appendCells(m_plan->numberCells, run.first, run.count);
                continue;
            }
            fillToken(m_plan->cells[std::size_t(run.first)], *type, line, m_token);
            row.appendCell(m_token);
        }
        // Cells appended in runs are not looked at one by one, so their trailing characters are
        // counted here. Integer cells kept as text were counted in fillToken, so no value counts
        // twice.
        for (const std::size_t i : m_plan->integerCells) {
            Cell& cell = m_plan->cells[i];
            if (hasTextAfterInteger(trimChunk(line.substr(cell.offset, cell.width))))
                ++cell.trailingText;
        }
        return true;
    }
    for (Cell& cell : m_plan->cells) {
        SourceRow::CellKind kind = SourceRow::CellKind::Text;
        switch (cell.kind) {
        case Plan::Kind::Logical: kind = SourceRow::CellKind::FixedLogical; break;
        case Plan::Kind::Integer: kind = SourceRow::CellKind::FixedInteger; break;
        case Plan::Kind::Real: kind = SourceRow::CellKind::FixedReal; break;
        default: break;
        }
        if (kind == SourceRow::CellKind::Text || cell.keepText) {
            fillToken(cell, *type, line, m_token);
            row.appendCell(m_token);
            continue;
        }
        // In a 25-byte line a cell at 20 to 30 becomes 20 to 25, and one at 30 to 40 becomes the
        // empty span 25 to 25.
        const std::size_t begin = std::min(cell.offset, size);
        const std::size_t end = std::min(cell.offset + cell.width, size);
        if (cell.kind == Plan::Kind::Integer && begin < end
            && hasTextAfterInteger(trimChunk(line.substr(begin, end - begin))))
            ++cell.trailingText;
        row.addCell(qsizetype(begin), qsizetype(end), kind);
    }
    return true;
}

// A single row object is filled again for every record, so a sink must not keep a reference to it
// after returning.
template <typename Row, typename Sink>
bool Gdf2RowReader::readRows(const std::string& nativePath, const Sink& sink)
{
    std::ifstream stream(nativePath, std::ios::in | std::ios::binary);
    if (!stream.is_open())
        throw std::runtime_error("Failed to open data file: " + nativePath);
    Row row;
    const auto handle = [&](std::string_view line) {
        bool matched = false;
        // Blank lines and records of other types are passed over without stopping; only the sink's
        // answer can end the reading.
        if (!readLine(line, matched, row) || !matched)
            return true;
        return sink(row, int(m_recordsSeen));
    };
    return gdf2::visitStreamLines(stream, handle);
}

bool Gdf2RowReader::read(const std::string& nativePath, const ImportRowSink& sink)
{
    return readRows<QStringList>(nativePath, sink);
}

bool Gdf2RowReader::read(const std::string& nativePath, const ImportSourceRowSink& sink)
{
    return readRows<SourceRow>(nativePath, sink);
}

namespace {

// The stream of rows as `readRows(reader, path, goOn)` reads them (true when every record was
// read), with the run's result, messages and final flush.
template <typename ReadRows>
Gdf2StreamResult streamRows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                            const QString& sourcePath, const std::function<bool()>& flush, const ReadRows& readRows)
{
    Gdf2StreamResult result;
    bool goOn = true;
    bool completed = false;
    try {
        Gdf2RowReader reader(definition, layout);
        completed = readRows(reader, toNativeFilePath(sourcePath), goOn);
        result.recordsSeen = reader.recordsSeen();
        result.warnings = reader.trailingTextWarnings();
        result.recordsMatched = reader.recordsMatched();
        // Only a full pass has counted all lines, which the cut record's line number depends on.
        if (completed && goOn)
            result.cutRecord = reader.cutLastRecord(toNativeFilePath(sourcePath));
    } catch (const std::exception& e) {
        // After an exception the run ends at once, without calling `flush`.
        result.end = Gdf2StreamResult::End::Failed;
        result.error = QStringLiteral("Failed to parse data file %1: %2").arg(sourcePath, QString::fromUtf8(e.what()));
        return result;
    }
    // Tested before `completed`, because a sink that stops also leaves the reading incomplete, and
    // that must be reported as Stopped rather than Failed.
    if (!goOn) {
        result.end = Gdf2StreamResult::End::Stopped;
        return result;
    }
    // An empty function counts as nothing to flush. A refusal here ends the run as Stopped and
    // skips the log entry.
    if (flush && !flush()) {
        result.end = Gdf2StreamResult::End::Stopped;
        return result;
    }
    if (!completed) {
        result.end = Gdf2StreamResult::End::Failed;
        result.error = QStringLiteral("Import halted before completing data stream");
        return result;
    }
    logImportInfo(QStringLiteral("Processed %1 GDF2 records (%2 matched target type)")
                      .arg(result.recordsSeen)
                      .arg(result.recordsMatched));
    return result;
}

}  // namespace

Gdf2StreamResult streamGdf2Rows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                const QString& sourcePath, const ImportRowSink& sink,
                                const std::function<bool()>& flush, bool readAhead)
{
    return streamRows(definition, layout, sourcePath, flush, [&](Gdf2RowReader& reader, const std::string& path, bool& goOn) {
        if (!readAhead) {
            return reader.read(path, [&](const QStringList& tokens, int rowNumber) {
                goOn = sink(tokens, rowNumber);
                return goOn;
            });
        }
        // Records are decoded into rows on the prefetcher's thread.
        bool completed = false;
        // The reader is used by the producer while the sink runs on the calling thread. A false
        // answer from `put` ends the reading just as a refusing sink would.
        RowPrefetcher rows([&](RowPrefetcher::Output& out) {
            completed = reader.read(path, [&out](const QStringList& tokens, int rowNumber) {
                return out.put(tokens, rowNumber);
            });
        });
        int rowNumber = 0;
        while (const QStringList* row = rows.next(rowNumber)) {
            // `goOn` belongs to streamRows; setting it to false there gives Stopped, whatever
            // `completed` holds.
            goOn = sink(*row, rowNumber);
            if (!goOn)
                break;
        }
        return completed;
    });
}

Gdf2StreamResult streamGdf2Rows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                const QString& sourcePath, const std::vector<int>& textColumns,
                                const ImportSourceRowSink& sink, const std::function<bool()>& flush,
                                bool readAhead)
{
    return streamRows(definition, layout, sourcePath, flush, [&](Gdf2RowReader& reader, const std::string& path, bool& goOn) {
        // Has to come before the first line and before the producer starts, since it rebuilds the
        // runs that readLine walks through.
        reader.setTextColumns(textColumns);
        if (!readAhead) {
            return reader.read(path, [&](SourceRow& row, int rowNumber) {
                goOn = sink(row, rowNumber);
                return goOn;
            });
        }
        // Records are decoded into rows on the prefetcher's thread, straight into its slots.
        bool completed = false;
        SourceRowPrefetcher rows([&](SourceRowPrefetcher::Output& out) {
            std::ifstream stream(path, std::ios::in | std::ios::binary);
            if (!stream.is_open())
                throw std::runtime_error("Failed to open data file: " + path);
            completed = gdf2::visitStreamLines(stream, [&](std::string_view line) {
                bool matched = false;
                SourceRow& slot = out.slot();
                // Only a matched record is committed; the slot of a blank line or of another
                // type's record is not handed on.
                if (!reader.readLine(line, matched, slot) || !matched)
                    return true;
                // Taken right after readLine, so the count is still this record's own number even
                // when the sink lags behind.
                return out.commit(int(reader.recordsSeen()));
            });
        });
        int rowNumber = 0;
        while (SourceRow* row = rows.next(rowNumber)) {
            goOn = sink(*row, rowNumber);
            if (!goOn)
                break;
        }
        return completed;
    });
}

}  // namespace qirdata
