/*
 * Renders records of one record type as fixed-width text lines and writes them, and the matching
 * DEFN lines, through platform::SafeFile. A record goes from the caller's values through
 * RecordFormatter::append, which formats each value and sets it in its field, then through
 * DatWriter's writeText to the file, which is committed in finish(). Values too wide for a numeric
 * field are replaced and noted as misfits, which DatWriter turns into one warning per field. The
 * first error stored in a DatWriter stays: later writes and finish() return false, so nothing is
 * committed after it.
 */
#include "datareaders/Gdf2Writer.h"

#include "core/NumberText.h"

#include <QFile>
#include "platform/SafeWrite.h"
#include "platform/WriteBehind.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace gdf2 {

namespace {

constexpr const char* kLineEnd = "\r\n";

// Paths arrive as bytes in the platform's file-name encoding, which decodeName expects;
// QString::fromStdString would read them as UTF-8.
QString toQtPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool holdsAny(const std::string& text, const char* characters)
{
    return text.find_first_of(characters) != std::string::npos;
}

std::string quoted(const std::string& text, bool needed)
{
    return needed ? "\"" + text + "\"" : text;
}


// The value written where the caller gave none: the field's null value, else zero or empty.
Value defaultValue(const Field& field)
{
    // A null value that is present but empty counts as none.
    const bool hasNull = field.nullValue.has_value() && !field.nullValue->empty();
    switch (field.type) {
    case FormatType::I: {
        if (!hasNull)
            return std::int64_t{0};
        // The parser gives an integer or, for text without a number, a real NaN; asking for the
        // integer alternative tells them apart, so "-99999" gives -99999 and "none" ends at zero.
        const Value parsed = detail::parseIntegerChunk(detail::trim(*field.nullValue));
        if (const auto* integer = std::get_if<std::int64_t>(&parsed))
            return *integer;
        return std::int64_t{0};
    }
    case FormatType::F:
    case FormatType::E:
    case FormatType::D: {
        if (!hasNull)
            return 0.0;
        const double value = detail::parseRealChunk(detail::trim(*field.nullValue));
        // NaN from unreadable text and infinities both become zero, so the fallback of a real
        // field is finite.
        return std::isfinite(value) ? value : 0.0;
    }
    case FormatType::L: return false;
    default: return hasNull ? *field.nullValue : std::string();
    }
}

// Room for a value's text: a fixed double of the largest decimals a field may ask.
constexpr std::size_t kValueRoom = 1400;

// A single-precision value's own decimal (core::singlePrecisionDecimal) in scientific form with
// `precision` digits after the point, into `out` (kValueRoom chars), from the float's shortest text
// when that text has no more digits: up to 15 significant digits the decimal's nearest double
// cannot round to any other text, so std::to_chars would give these very bytes, at a fraction of
// the cost. Its length, or 0 when this does not apply; the caller then converts.
std::size_t singlePrecisionScientific(double value, int precision, char* out)
{
    // One digit before the point and 14 after make the 15 significant digits up to which the
    // shortcut holds.
    if (precision > 14)
        return 0;
    char text[core::kSinglePrecisionTextRoom];
    const std::size_t length = core::singlePrecisionShortest(value, text);
    if (length == 0)
        return 0;
    const char* const end = text + length;
    // The text's significant digits and decimal exponent: "-0.0123", "233805472", "1.5e-07".
    const char* at = text;
    const bool negative = *at == '-';
    at += negative ? 1 : 0;
    char digits[32];
    int count = 0;
    // Starts at -1 so that the first digit before the point brings it to 0. "233805472" has nine
    // digits and ends at 8; "-0.0123" skips its first zero, drops to -2 at the zero after the
    // point and keeps -2 with digits 123, giving -1.23e-02.
    int exponent = -1;  // of the first significant digit, before the text's own exponent
    bool point = false;
    for (; at != end && *at != 'e'; ++at) {
        if (*at == '.') {
            point = true;
        } else if (count > 0 || *at != '0') {
            digits[count++] = *at;
            exponent += point ? 0 : 1;
        } else if (point) {
            --exponent;
        }
    }
    if (at != end) {
        int written = 0;
        // from_chars accepts a minus but no plus sign, so a plus is stepped over. For "1.5e-07" it
        // reads -7, which is added to the 0 found from the digits.
        if (std::from_chars(at + (at[1] == '+' ? 2 : 1), end, written).ec != std::errc())
            return 0;
        exponent += written;
    }
    // Zero has no significant digit, so the loop leaves the count at 0 and the exponent without
    // meaning; both are set here, and precision 3 gives 0.000e+00.
    if (count == 0) {
        digits[count++] = '0';
        exponent = 0;
    }
    // Trailing zeros carry no information and must not count against the precision: "1200" is held
    // as 12 with exponent 3.
    while (count > 1 && digits[count - 1] == '0')
        --count;
    // More digits than the field shows would need rounding, which is left to the caller's
    // std::to_chars.
    if (count > precision + 1)
        return 0;
    char* o = out;
    if (negative)
        *o++ = '-';
    *o++ = digits[0];
    if (precision > 0) {
        *o++ = '.';
        o = std::copy(digits + 1, digits + count, o);
        // Fills up to the asked precision: digits 123 at precision 4 give 1.2300.
        o = std::fill_n(o, precision - (count - 1), '0');
    }
    *o++ = 'e';
    *o++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    // std::to_chars writes at least two exponent digits, and this text must match it byte for
    // byte.
    if (magnitude < 10)
        *o++ = '0';
    o = std::to_chars(o, out + kValueRoom, magnitude).ptr;
    return std::size_t(o - out);
}

// Formats a number or flag as the field's type writes it, into `out` (kValueRoom chars): its
// length, or 0 when the text cannot be produced.
std::size_t formatNumber(const Field& field, const Value& value, char* out)
{
    if (const auto* flag = std::get_if<bool>(&value)) {
        // A flag in a field of another type is written as 1 or 0.
        out[0] = field.type == FormatType::L ? (*flag ? 'T' : 'F') : (*flag ? '1' : '0');
        return 1;
    }
    // Integers are written without a point whatever the field's type, so 5 in an F10.2 field is
    // the text 5.
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return std::size_t(std::to_chars(out, out + kValueRoom, *integer).ptr - out);
    // The value must not be a string here, or std::get throws; both callers deal with strings
    // first.
    const double real = std::get<double>(value);
    const bool exponent = field.type == FormatType::E || field.type == FormatType::D;
    // Exponent fields get one digit more after the point than their decimals: 123.4 with 3
    // decimals is 1.2340e+02. The limit of 1000 keeps the longest fixed text, a sign, 309 integer
    // digits, a point and 1000 decimals, at 1311 characters, within kValueRoom.
    const int precision = exponent ? std::max(1, std::min(field.decimals, 1000) + 1)
                                   : std::max(0, std::min(field.decimals, 1000));
    // Exponent fields hold more digits than a float: a single-precision value is written as the
    // decimal it stands for, not its widened noise.
    std::size_t length = exponent ? singlePrecisionScientific(real, precision, out) : 0;
    if (length == 0) {
        const auto result = std::to_chars(out, out + kValueRoom, exponent ? core::singlePrecisionDecimal(real) : real,
                                          exponent ? std::chars_format::scientific : std::chars_format::fixed,
                                          precision);
        if (result.ec != std::errc())
            return 0;
        length = std::size_t(result.ptr - out);
    }
    // Only D fields change the exponent letter: 1.5e+02 becomes 1.5D+02.
    if (field.type == FormatType::D)
        std::replace(out, out + length, 'e', 'D');
    return length;
}

// Formats one value as the field's type writes it; false only when the text cannot be produced.
bool formatValue(const Field& field, const Value& value, std::string& out)
{
    // Text is taken as it stands, whatever the field's type.
    if (const auto* text = std::get_if<std::string>(&value)) {
        out = *text;
        return true;
    }
    char buffer[kValueRoom];
    const std::size_t length = formatNumber(field, value, buffer);
    out.assign(buffer, length);
    return length > 0;
}

// Appends the value's text in its field: numbers to the right, text to the left, cut to the width.
void pad(const Field& field, std::string_view text, std::string& line)
{
    const auto width = static_cast<std::size_t>(std::max(field.width, 0));
    // A field without a width takes the whole text; otherwise text that fills or exceeds the field
    // is cut at its right end.
    if (field.width <= 0 || text.size() >= width) {
        line.append(text, 0, field.width <= 0 ? text.size() : width);
        return;
    }
    if (field.type == FormatType::A) {
        line.append(text);
        line.append(width - text.size(), ' ');
    } else {
        line.append(width - text.size(), ' ');
        line.append(text);
    }
}

// As pad, into a field of the record's spaces at `at`; the field's end.
char* place(const Field& field, std::string_view text, char* at)
{
    // Needs a positive width, which append ensures by using this only when m_recordWidth is set.
    // The field already holds spaces, so only the text is copied: a number of 4 characters in a
    // width of 8 starts at offset 4.
    const auto width = static_cast<std::size_t>(field.width);
    const std::size_t shown = std::min(text.size(), width);
    std::memcpy(at + (field.type == FormatType::A ? 0 : width - shown), text.data(), shown);
    return at + width;
}

}  // namespace

std::string formatText(const Field& field)
{
    return formatText(field.format());
}

std::string fieldDefinitionText(const Field& field)
{
    std::string text = field.name;
    if (field.count > 1) {
        text.push_back('*');
        text.append(std::to_string(field.count));
    }
    text.push_back(':');
    text.append(formatText(field));
    // The first optional part after the format is set off by a colon and later ones by commas, so
    // a field with only a unit and a null value ends in ":UNIT=pV,NULL=-99999".
    char separator = ':';
    if (field.description.has_value() && !field.description->empty()) {
        // Quoted so that a ";", "," or "=" in the text cannot split the field or make a key.
        text.append(" : ");
        text.append(quoted(*field.description, holdsAny(*field.description, ";,=")));
        separator = ',';
    }
    if (field.unit.has_value() && !field.unit->empty()) {
        text.push_back(separator);
        text.append("UNIT=");
        text.append(quoted(*field.unit, holdsAny(*field.unit, " \t,;")));
        separator = ',';
    }
    if (field.nullValue.has_value() && !field.nullValue->empty()) {
        text.push_back(separator);
        text.append("NULL=");
        text.append(quoted(*field.nullValue, holdsAny(*field.nullValue, " \t,;")));
        separator = ',';
    }
    if (field.attributes.has_value() && !field.attributes->empty()) {
        text.push_back(separator);
        // Attributes are appended unquoted, so they must already be in the form the definition
        // line takes.
        text.append(*field.attributes);
    }
    return text;
}

bool writeDefinitionFile(const std::string& path, const RecordType& type, std::string* error)
{
    platform::SafeFile file(toQtPath(path));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr)
            *error = "Failed to open DFN file for writing: " + path + ": " + file.errorString().toStdString();
        return false;
    }
    bool good = true;
    int number = 0;
    for (const Field& field : type.fields) {
        // Numbering starts at 1 and follows the order of the fields, X fields included.
        const std::string line = "DEFN " + std::to_string(++number) + " ST=RECD,RT=; "
            + fieldDefinitionText(field) + kLineEnd;
        if (file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size())) {
            good = false;
            break;
        }
    }
    // The short circuit skips the commit after a failed write, so an incomplete definition never
    // takes the file's name.
    if (!good || !file.commit()) {
        if (error != nullptr)
            *error = "Failed while writing DFN file: " + path + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}

// Keeps the pointer, not a copy, so the type must outlive the formatter. A null type is allowed;
// its records are bare line ends.
RecordFormatter::RecordFormatter(const RecordType* type) : m_type(type)
{
    buildPlans();
}

// Works out once per field what append needs for each record. It also runs again when the number
// of fields no longer matches the plans; fresh plans have their misfit flags cleared, while
// misfits already noted stay.
void RecordFormatter::buildPlans()
{
    m_plans.clear();
    m_recordWidth = 0;
    if (m_type == nullptr)
        return;
    bool fixed = true;
    for (const Field& field : m_type->fields) {
        // One field without a width makes the record's width unknown, and the sum is then dropped
        // below. Fields of width 10 and of three repetitions of width 16 give 10 + 48 = 58.
        fixed = fixed && field.width > 0;
        if (fixed)
            m_recordWidth += std::size_t(field.width) * std::size_t(std::max(field.repeat, 1));
        FieldPlan plan;
        plan.fallback = defaultValue(field);
        const auto width = static_cast<std::size_t>(std::max(field.width, 0));
        std::string nullText;
        const bool hasNull = field.nullValue.has_value() && !field.nullValue->empty();
        // The null value serves as replacement only if its own formatted text fits. With
        // NULL=-99999 the text is -99999.00, 9 characters: it fits F10.2, but F8.2 gets eight
        // asterisks.
        if (hasNull && formatValue(field, plan.fallback, nullText) && nullText.size() <= width) {
            plan.replacement = nullText;
            plan.replacementName = "the null value " + *field.nullValue;
        } else {
            // Fortran's mark of a number that does not fit its field.
            plan.replacement.assign(width, '*');
            plan.replacementName = "asterisks";
        }
        m_plans.push_back(std::move(plan));
    }
    if (!fixed)
        m_recordWidth = 0;
}

bool RecordFormatter::append(const ValueMap& values, std::string& text)
{
    // Must come before the lookup, which indexes the type's fields by the number of plans.
    if (m_type != nullptr && m_plans.size() != m_type->fields.size())
        buildPlans();
    // The pointers refer into the caller's map and are good only during this call; the member
    // merely saves allocating the list for each record.
    m_byField.assign(m_plans.size(), nullptr);
    for (std::size_t f = 0; f < m_plans.size(); ++f) {
        const auto found = values.find(m_type->fields[f].name);
        if (found != values.end())
            m_byField[f] = &found->second;
    }
    return append(m_byField, text);
}

// Does the rendering for both overloads. When it returns false, text is left with an unfinished
// line at its end, which the caller must discard.
bool RecordFormatter::append(const std::vector<const std::vector<Value>*>& fieldValues, std::string& text)
{
    if (m_type != nullptr && m_plans.size() != m_type->fields.size())
        buildPlans();
    if (m_type != nullptr) {
        // Every field of a known width: the record's spaces at once, each value copied into its field.
        const std::size_t start = text.size();
        if (m_recordWidth > 0)
            text.append(m_recordWidth, ' ');
        // Points into text's own buffer, so nothing may be appended to text until all fields are
        // placed; growing it could move the buffer. Null means fields are appended one after
        // another by pad.
        char* at = m_recordWidth > 0 ? text.data() + start : nullptr;
        char number[kValueRoom];
        for (std::size_t f = 0; f < m_plans.size(); ++f) {
            const Field& field = m_type->fields[f];
            FieldPlan& plan = m_plans[f];
            const int repeat = std::max(field.repeat, 1);
            if (field.type == FormatType::X) {
                // X fields take no value. In a record of known width their spaces are already
                // there and are only stepped over.
                const std::size_t spaces =
                    static_cast<std::size_t>(std::max(field.width, 0)) * static_cast<std::size_t>(repeat);
                if (at != nullptr)
                    at += spaces;
                else
                    text.append(spaces, ' ');
                continue;
            }
            const std::vector<Value>* given = f < fieldValues.size() ? fieldValues[f] : nullptr;
            for (int i = 0; i < repeat; ++i) {
                // Repetitions the caller left out take the fallback: with a repeat of 3 and two
                // values given, the third position gets it. Surplus values are ignored.
                const Value& value = given != nullptr && static_cast<std::size_t>(i) < given->size()
                    ? (*given)[static_cast<std::size_t>(i)]
                    : plan.fallback;
                // Views either the caller's string or the number buffer, so it must be used before
                // the next value overwrites that buffer.
                std::string_view shown;
                const auto* string = std::get_if<std::string>(&value);
                if (string != nullptr) {
                    shown = *string;
                } else {
                    const std::size_t length = formatNumber(field, value, number);
                    if (length == 0)
                        return false;
                    shown = std::string_view(number, length);
                }
                // Text too long for an A field is simply cut, "ABCDEFG" in A5 becoming ABCDE, and
                // is no misfit. Text too long for a numeric field is replaced like a number.
                const bool textInTextField = field.type == FormatType::A && string != nullptr;
                // For example 123456.789 in F8.2 gives 123456.79, 9 characters for 8 places.
                if (field.width > 0 && shown.size() > static_cast<std::size_t>(field.width) && !textInTextField) {
                    // A number cut to its field would be a different number.
                    if (!plan.misfit) {
                        // The flag limits the notes, not the replacing: later misfits of the field
                        // are replaced too, but only the first is kept, as a copy because shown
                        // may view the buffer.
                        plan.misfit = true;
                        m_misfits.push_back({f, std::string(shown)});
                    }
                    shown = plan.replacement;
                }
                if (at != nullptr)
                    at = place(field, shown, at);
                else
                    pad(field, shown, text);
            }
        }
    }
    text += kLineEnd;
    return true;
}

std::vector<RecordFormatter::Misfit> RecordFormatter::takeMisfits()
{
    // Flags and list must be reset together; a flag left set would keep the field's next misfit
    // from being noted.
    for (FieldPlan& plan : m_plans)
        plan.misfit = false;
    return std::exchange(m_misfits, {});
}

// Held by pointer, so a moved DatWriter hands over the open file and leaves a null state behind,
// which the public methods check for.
struct DatWriter::State {
    platform::SafeFile file;
    const RecordType* type = nullptr;
    std::string error;
    std::vector<std::string> warnings;
    // Lasts as long as the writer, unlike a formatter's flags: several formatters may each report
    // the same field, and it still gets one warning.
    std::vector<bool> warned;  // per field
    RecordFormatter formatter;
    std::string line;
    bool finished = false;
    qint64 written = 0;
    // The data file goes to the disk while it is written.
    platform::WriteBehind behind;

    void writeBack()
    {
        // Flushes first, so that advance works on the handle after the buffered bytes have gone
        // out. A failed flush skips the advance and sets no error here.
        if (behind.due(written) && file.flush())
            behind.advance(file.handle(), written);
    }

    State(const std::string& path, const RecordType* recordType)
        : file(toQtPath(path)), type(recordType), formatter(recordType)
    {
    }
};

DatWriter::DatWriter(const std::string& path, const RecordType* type)
    : m_state(std::make_unique<State>(path, type))
{
    // A failure to open is stored, not thrown: callers see it through isOpen() and errorText().
    State& state = *m_state;
    if (!state.file.open(QIODevice::WriteOnly)) {
        state.error = "Failed to open DAT file for writing: " + path + ": " + state.file.errorString().toStdString();
        return;
    }
}

// Defaulted here rather than in the header because unique_ptr needs the complete State to delete
// it.
DatWriter::~DatWriter() = default;
DatWriter::DatWriter(DatWriter&& other) noexcept = default;
DatWriter& DatWriter::operator=(DatWriter&& other) noexcept = default;

bool DatWriter::isOpen() const
{
    return m_state != nullptr && m_state->file.isOpen() && m_state->error.empty();
}

const std::string& DatWriter::errorText() const
{
    static const std::string empty;
    return m_state != nullptr ? m_state->error : empty;
}

const std::vector<std::string>& DatWriter::warnings() const
{
    static const std::vector<std::string> none;
    return m_state != nullptr ? m_state->warnings : none;
}

RecordFormatter DatWriter::formatter() const
{
    // Starts with no misfits and shares only the type with the writer, so each thread can have its
    // own.
    return RecordFormatter(m_state != nullptr ? m_state->type : nullptr);
}

void DatWriter::failRendering()
{
    // Keeps an earlier error, which is the one that explains the failure.
    if (m_state != nullptr && m_state->error.empty())
        m_state->error = "Failed to render DAT record.";
}

void DatWriter::warnOfMisfits(const std::vector<RecordFormatter::Misfit>& misfits)
{
    State& state = *m_state;
    for (const RecordFormatter::Misfit& misfit : misfits) {
        if (state.type == nullptr || misfit.field >= state.type->fields.size())
            continue;
        if (state.warned.size() < state.type->fields.size())
            state.warned.resize(state.type->fields.size(), false);
        if (state.warned[misfit.field])
            continue;
        // The replacement's name is read from the writer's own formatter, which may not have
        // rendered these records, so its plans are brought up to the type's field count first.
        if (state.formatter.m_plans.size() != state.type->fields.size())
            state.formatter.buildPlans();
        state.warned[misfit.field] = true;
        const Field& field = state.type->fields[misfit.field];
        state.warnings.push_back("Value " + misfit.value + " does not fit field " + field.name + " ("
                                 + formatText(field) + "); values that do not fit are written as "
                                 + state.formatter.m_plans[misfit.field].replacementName + ".");
    }
}

bool DatWriter::writeText(const std::string& text)
{
    State& state = *m_state;
    if (state.file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        state.error = "Failed while writing DAT file " + state.file.fileName().toStdString() + ": "
                      + state.file.errorString().toStdString();
        return false;
    }
    // Counts only bytes accepted in full, since writeBack uses the total to decide what is due.
    state.written += qint64(text.size());
    state.writeBack();
    return true;
}

bool DatWriter::writeRecord(const ValueMap& values)
{
    if (m_state == nullptr || !m_state->error.empty())
        return false;
    State& state = *m_state;
    if (!state.file.isOpen() || !state.file.isWritable() || state.finished) {
        state.error = "DAT file stream is not writable.";
        return false;
    }
    state.line.clear();
    // The writer's own list is never emptied, so a changed size means this record added a misfit.
    // The whole list is then passed on, and the warned flags drop the fields already reported.
    const std::size_t misfitsBefore = state.formatter.m_misfits.size();
    if (!state.formatter.append(values, state.line)) {
        failRendering();
        return false;
    }
    if (state.formatter.m_misfits.size() != misfitsBefore)
        warnOfMisfits(state.formatter.m_misfits);
    return writeText(state.line);
}

// Text lands in the file in the order of the calls, so runs rendered by several threads must be
// handed over one at a time and in record order.
bool DatWriter::writeFormatted(const std::string& text, const std::vector<RecordFormatter::Misfit>& misfits)
{
    if (m_state == nullptr || !m_state->error.empty())
        return false;
    State& state = *m_state;
    if (!state.file.isOpen() || !state.file.isWritable() || state.finished) {
        state.error = "DAT file stream is not writable.";
        return false;
    }
    // Warns before writing, so the warnings are there even if the write fails.
    warnOfMisfits(misfits);
    return writeText(text);
}

bool DatWriter::finish()
{
    if (m_state == nullptr || !m_state->error.empty())
        return false;
    State& state = *m_state;
    // A repeated call after success returns true without committing again.
    if (state.finished)
        return true;
    if (!state.file.isOpen()) {
        state.error = "Failed while writing DAT file.";
        return false;
    }
    if (!state.file.commit()) {
        state.error = "Failed while finalising DAT file " + state.file.fileName().toStdString() + ": "
                      + state.file.errorString().toStdString();
        return false;
    }
    // Set only after a successful commit; from then on a write is refused and stored as an error.
    state.finished = true;
    return true;
}

}  // namespace gdf2
