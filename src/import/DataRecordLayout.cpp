/*
 * Lays out the fields of a GDF2 record type as a flat list of columns and turns decoded records
 * into one text token per column. dataRecordType picks the record type and buildDataRecordLayout
 * expands its fields, with array fields giving one column per element. RecordTokenizer then looks
 * up each column's values once and reuses those pointers for the following records. Layouts point
 * into the definition and tokenizers into the layout and the record, so the definition must
 * outlive the layout, and the layout the tokenizer.
 */
#include "import/DataRecordLayout.h"

#include "import/TextHelpers.h"

#include "datareaders/LineIdMatching.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qirdata {

namespace {

// Occurrences of each raw field name, shared by the record types of one layout.
using OccurrenceCounts = QHash<QString, int>;

// Keeps columns, labels, fieldNames and arrayEnds parallel: each element appends one entry to all
// four. Labels are made unique across the layout, while field names may repeat.
void appendColumns(DataRecordLayout& layout, const gdf2::RecordType& recordType, OccurrenceCounts& counts)
{
    // A set, not a scan of the list per column: wide array fields give layouts of millions.
    QSet<QString> taken(layout.labels.cbegin(), layout.labels.cend());
    for (const gdf2::Field& field : recordType.fields) {
        // X fields yield no column and are not counted as an occurrence of their name.
        if (field.type == gdf2::FormatType::X)
            continue;
        // A repeat or first number below 1 is taken as 1, so a plain field still gives one column.
        const int elements = std::max(field.repeat, 1);
        const int firstNumber = std::max(field.count, 1);
        const QString rawName = QString::fromStdString(field.name);
        QString base = stripEnclosingQuotes(rawName);
        if (base.isEmpty() && field.description)
            base = stripEnclosingQuotes(QString::fromStdString(*field.description));
        if (base.isEmpty())
            base = QStringLiteral("Field");
        // Occurrences are counted by the raw name, quotes included, because the key into the
        // record's values is built from that same name. A second field "A" reads its values under
        // "A__2".
        const int occurrence = ++counts[rawName];
        const std::string valueKey =
            occurrence >= 2 ? field.name + "__" + std::to_string(occurrence) : field.name;
        // Checked before the elements are appended, so an oversized repeat throws before it takes
        // up memory.
        if (layout.columns.size() + elements > kMaxLayoutColumns)
            throw std::length_error("Record type \"" + recordType.name + "\" has more than "
                                    + std::to_string(kMaxLayoutColumns) + " columns");
        const qint32 firstColumn = static_cast<qint32>(layout.columns.size());
        for (int e = 0; e < elements; ++e) {
            const int number = firstNumber + e;
            QString label;
            QString fieldName;
            // An array named EM with three elements and first number 5 gives EM_5, EM_6 and EM_7.
            // A single field met for the second time is labelled EM_2 but keeps EM as its field
            // name.
            if (elements >= 2) {
                label = QStringLiteral("%1_%2").arg(base).arg(number);
                fieldName = label;
            } else {
                label = occurrence >= 2 ? QStringLiteral("%1_%2").arg(base).arg(occurrence) : base;
                fieldName = base;
            }
            const QString first = label;
            // If "A_2" is already taken, the next tries are "A_2_2" and "A_2_3". The suffix is
            // added to the first label each time, so suffixes do not pile up.
            for (int counter = 2; taken.contains(label); ++counter)
                label = QStringLiteral("%1_%2").arg(first).arg(counter);
            taken.insert(label);
            RecordColumn column;
            column.kind = 1;
            // Points into the record type passed in, which therefore must not be moved or
            // destroyed while the layout is in use.
            column.field = &field;
            column.valueKey = valueKey;
            column.element = static_cast<quint32>(e);
            column.label = label;
            const qint32 index = static_cast<qint32>(layout.columns.size());
            layout.columns.append(column);
            layout.labels.append(label);
            layout.fieldNames.append(fieldName);
            // Every element stores the last column of its array: three elements from column 4 on
            // all store 6. A repeated single field ends at itself, and -1 means that no end is
            // known.
            if (elements >= 2)
                layout.arrayEnds.append(firstColumn + elements - 1);
            else
                layout.arrayEnds.append(occurrence >= 2 ? index : -1);
        }
    }
}

// Writes ASCII text into a token, reusing its storage.
void assignAscii(QString& token, const char* data, std::size_t size)
{
    token.resize(qsizetype(size));
    char16_t* out = reinterpret_cast<char16_t*>(token.data());
    // Widening byte by byte is right only for ASCII, so callers must not pass bytes of 0x80 or
    // above.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(data[i]);
}

// The same token as UTF-8 bytes.
void assignAscii(std::string& token, const char* data, std::size_t size)
{
    token.assign(data, size);
}

void assignDecoded(QString& token, std::string_view text)
{
    token = QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Through the decoder, so that bytes that are no UTF-8 become what the string token holds.
void assignDecoded(std::string& token, std::string_view text)
{
    token = QString::fromUtf8(text.data(), qsizetype(text.size())).toStdString();
}

// Pure ASCII text takes the cheap copy. The first byte of 0x80 or above sends the whole text
// through the UTF-8 decoder.
template <typename Token>
void assignText(Token& token, std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            assignDecoded(token, text);
            return;
        }
    }
    assignAscii(token, text.data(), text.size());
}

// Powers of ten up to 1e22 are exact as doubles, which exactDecimalText relies on for its
// division.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxDecimals = 17;

// Writes `number` as a plain decimal with `decimals` digits after the point (trailing zeros
// dropped) when that text reads back as exactly `number`; returns its length, or 0.
// The scaled integer stays below 2^53 and the power of ten is exact, so the division is the
// correctly rounded value of the text: equal to `number` exactly when the text round-trips.
std::size_t exactDecimalText(double number, int decimals, char* out)
{
    const double scale = kPowersOfTen[decimals];
    const double scaled = number * scale;
    // Written as a negated comparison so that NaN is turned away too.
    if (!(std::fabs(scaled) < 9007199254740992.0))
        return 0;
    const double rounded = std::nearbyint(scaled);
    // For 0.1 with two decimals the scaled value rounds to 10, and 10 / 100 gives 0.1 again, so
    // the text is accepted.
    if (rounded / scale != number)
        return 0;
    std::size_t length = 0;
    if (rounded < 0)
        out[length++] = '-';
    // Negative zero ends here as well and is written as "0", without a sign.
    if (rounded == 0.0) {
        out[length++] = '0';
        return length;
    }
    char digits[24];
    const std::uint64_t magnitude = static_cast<std::uint64_t>(std::fabs(rounded));
    int count = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    int fraction = decimals;
    // Only zeros after the point are dropped. 1200 with two decimals starts as "120000" and stops
    // at "1200", because fraction has reached 0.
    while (fraction > 0 && digits[count - 1] == '0') {
        --count;
        --fraction;
    }
    // Here the value is below 1 and needs zeros after the point: 0.05 with two decimals has the
    // single digit "5" and becomes "0.05".
    if (count <= fraction) {
        out[length++] = '0';
        out[length++] = '.';
        for (int i = count; i < fraction; ++i)
            out[length++] = '0';
        std::memcpy(out + length, digits, std::size_t(count));
        return length + std::size_t(count);
    }
    const int whole = count - fraction;
    std::memcpy(out + length, digits, std::size_t(whole));
    length += std::size_t(whole);
    if (fraction > 0) {
        out[length++] = '.';
        std::memcpy(out + length, digits + whole, std::size_t(fraction));
        length += std::size_t(fraction);
    }
    return length;
}

// Digits of a plain decimal text without sign, point and leading zeros.
int significantDigits(const char* text, std::size_t length)
{
    int digits = 0;
    bool leading = true;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9' || (leading && text[i] == '0'))
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

// The decimals a value needs: first the hint (what the column needed last time), then the
// counts around its decimal exponent. A hinted text is kept only with at most 15 significant
// digits, where no other such text reads back as the same number: the text then never depends
// on the rows before, so pieces of a file can be read apart.
std::size_t shortDecimalText(double number, int& hint, char* out)
{
    if (hint >= 0) {
        if (const std::size_t length = exactDecimalText(number, hint, out);
            length > 0 && significantDigits(out, length) <= 15)
            return length;
    }
    if (number == 0.0) {
        out[0] = '0';
        return 1;
    }
    const int exponent = std::ilogb(number);  // binary; the decimal one is about 0.30103 times it
    // The search starts at or near the first decimal place that can hold a digit. For 0.012 the
    // binary exponent is -7, which gives low = 1; one and two decimals fail, and three give
    // "0.012".
    const int low = std::clamp(-((exponent * 30103) / 100000) - 1, 0, kMaxDecimals);
    for (int decimals = low; decimals <= std::min(low + 16, kMaxDecimals); ++decimals) {
        if (const std::size_t length = exactDecimalText(number, decimals, out)) {
            // The hint changes only when the search succeeds, so a column with a steady number of
            // decimals hits it at once from then on.
            hint = decimals;
            return length;
        }
    }
    // No plain decimal fits. 0.30000000000000004 would need 17 decimals, where the scaled value
    // passes 2^53, so the caller uses the shortest round-trip form.
    return 0;
}

template <typename Token>
void assignNumber(Token& token, double number, int& hint)
{
    // NaN stands for an absent value and becomes an empty token. Infinities skip the decimal
    // search and are written by to_chars.
    if (std::isnan(number)) {
        token.resize(0);
        return;
    }
    char buffer[40];
    std::size_t length = std::isfinite(number) ? shortDecimalText(number, hint, buffer) : 0;
    if (length == 0) {
        // Shortest round-trip form: a value read from the file keeps every digit it had.
        length = std::size_t(std::to_chars(buffer, buffer + sizeof buffer, number).ptr - buffer);
    }
    assignAscii(token, buffer, length);
}

template <typename Token>
void assignValue(Token& token, const gdf2::Value& value, int& hint)
{
    char buffer[32];
    // The case numbers follow the order of the alternatives in gdf2::Value: text, integer, double,
    // bool. Reordering them without changing this switch would make std::get throw.
    switch (value.index()) {
    case 0:
        assignText(token, std::get<std::string>(value));
        return;
    case 1: {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<std::int64_t>(value));
        assignAscii(token, buffer, std::size_t(result.ptr - buffer));
        return;
    }
    case 2:
        assignNumber(token, std::get<double>(value), hint);
        return;
    case 3:
        assignAscii(token, std::get<bool>(value) ? "1" : "0", 1);
        return;
    default:
        token.resize(0);
        return;
    }
}

bool hasRtField(const gdf2::RecordType& type)
{
    for (const gdf2::Field& field : type.fields) {
        if (QString::fromStdString(field.name).trimmed().compare(QLatin1String("RT"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Rebuilds the occurrence counts from the columns already present, so that repeated names go on
// numbering. Only element 0 is counted, since an array of many columns is still one field.
void appendFieldColumns(DataRecordLayout& layout, const gdf2::RecordType& recordType)
{
    OccurrenceCounts counts;
    for (const RecordColumn& column : layout.columns) {
        if (column.field && column.element == 0)
            ++counts[QString::fromStdString(column.field->name)];
    }
    appendColumns(layout, recordType, counts);
}

std::optional<DataRecordLayout> buildDataRecordLayout(const gdf2::RecordType& recordType,
                                                      const gdf2::RecordType* following)
{
    DataRecordLayout layout;
    layout.recordType = QString::fromStdString(recordType.name);
    // The record type becomes a column of its own only when the records carry a key and no RT
    // field already supplies it.
    if (recordType.keyWidth > 0 && !hasRtField(recordType)) {
        RecordColumn column;
        column.kind = 0;
        column.label = QStringLiteral("Record type");
        layout.columns.append(column);
        layout.labels.append(column.label);
        layout.fieldNames.append(column.label);
        layout.arrayEnds.append(-1);
    }
    // Both record types share the counts, so a name found in both gets the second occurrence's key
    // and label in the following type.
    OccurrenceCounts counts;
    appendColumns(layout, recordType, counts);
    if (following && !following->fields.empty())
        appendColumns(layout, *following, counts);
    if (layout.columns.isEmpty())
        return std::nullopt;
    return layout;
}

// Tries the exact name DATA, then DATA in any letter case, then the unnamed type if it has fields,
// then the first type with fields. The fields of the unnamed type are appended to a chosen type
// that has a name.
std::optional<DataRecordLayout> dataRecordType(const gdf2::Definition& definition)
{
    const gdf2::RecordType* chosen = definition.findRecordType("DATA");
    if (!chosen) {
        for (const gdf2::RecordType& type : definition) {
            if (QString::fromStdString(type.name).compare(QLatin1String("DATA"), Qt::CaseInsensitive) == 0) {
                chosen = &type;
                break;
            }
        }
    }
    if (!chosen) {
        const gdf2::RecordType* unnamed = definition.findRecordType(std::string());
        if (unnamed && !unnamed->fields.empty())
            chosen = unnamed;
    }
    if (!chosen) {
        for (const gdf2::RecordType& type : definition) {
            if (!type.fields.empty()) {
                chosen = &type;
                break;
            }
        }
    }
    if (!chosen)
        return std::nullopt;
    const gdf2::RecordType* following = nullptr;
    // An unnamed choice must not be given itself as the following type, or its fields would appear
    // twice.
    if (!chosen->name.empty()) {
        const gdf2::RecordType* unnamed = definition.findRecordType(std::string());
        if (unnamed && !unnamed->fields.empty())
            following = unnamed;
    }
    return buildDataRecordLayout(*chosen, following);
}

QString fieldValueText(const gdf2::Value& value)
{
    QString text;
    int hint = -1;
    assignValue(text, value, hint);
    return text;
}

// Builds and binds a tokenizer on each call; loops over many records should keep one
// RecordTokenizer instead.
QStringList recordTokens(const gdf2::Record& record, const DataRecordLayout& layout)
{
    QStringList tokens;
    RecordTokenizer(layout).fill(record, tokens);
    return tokens;
}

RecordTokenizer::RecordTokenizer(const DataRecordLayout& layout)
    : m_layout(&layout)
{
}

// Columns whose key is missing from the record keep a null pointer and yield empty tokens. The
// decimals hint starts at the field's declared decimals, clamped to the range the powers table is
// used for.
void RecordTokenizer::bind(const gdf2::Record& record)
{
    m_bound = &record;
    m_boundKeys = record.values.size();
    m_values.assign(std::size_t(m_layout->columns.size()), nullptr);
    m_decimals.assign(std::size_t(m_layout->columns.size()), -1);
    for (qsizetype i = 0; i < m_layout->columns.size(); ++i) {
        const RecordColumn& column = m_layout->columns[i];
        if (column.kind != 1 || !column.field)
            continue;
        const std::string& key = column.valueKey.empty() ? column.field->name : column.valueKey;
        const auto found = record.values.find(key);
        if (found != record.values.end())
            m_values[std::size_t(i)] = &found->second;
        m_decimals[std::size_t(i)] = std::clamp(int(column.field->decimals), 0, kMaxDecimals);
    }
}

void RecordTokenizer::fill(const gdf2::Record& record, QStringList& tokens)
{
    fillTokens(record, tokens);
}

void RecordTokenizer::fill(const gdf2::Record& record, std::vector<std::string>& tokens)
{
    fillTokens(record, tokens);
}

template <typename Tokens>
void RecordTokenizer::fillTokens(const gdf2::Record& record, Tokens& tokens)
{
    // The cached pointers are reused while the same Record object comes back with the same number
    // of keys. A caller that refills one Record must therefore keep its set of keys unchanged
    // between calls.
    if (&record != m_bound || record.values.size() != m_boundKeys)
        bind(record);
    const qsizetype count = m_layout->columns.size();
    if (qsizetype(tokens.size()) != count)
        tokens.resize(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        auto& token = tokens[std::size_t(i)];
        const RecordColumn& column = m_layout->columns[i];
        if (column.kind == 0) {
            assignText(token, record.recordType);
            continue;
        }
        const std::vector<gdf2::Value>* values = m_values[std::size_t(i)];
        // A record may hold fewer elements than the field declares; the missing ones become empty
        // tokens.
        if (!values || column.element >= values->size()) {
            token.resize(0);
            continue;
        }
        // The hint is passed by reference, so what one record teaches about a column's decimals
        // speeds up the next.
        assignValue(token, (*values)[column.element], m_decimals[std::size_t(i)]);
    }
}

namespace detail {

void assignAsciiToken(QString& token, const char* data, std::size_t size)
{
    assignAscii(token, data, size);
}

void assignTextToken(QString& token, std::string_view text)
{
    assignText(token, text);
}

void assignValueToken(QString& token, const gdf2::Value& value, int& decimalsHint)
{
    assignValue(token, value, decimalsHint);
}

}  // namespace detail

// Keyed by column index, with every element of an array sharing its field's null value. Columns
// without a field, or whose null text is not a finite number, have no entry.
QHash<int, double> sourceNullValues(const DataRecordLayout& layout)
{
    QHash<int, double> nulls;
    for (qsizetype i = 0; i < layout.columns.size(); ++i) {
        const gdf2::Field* field = layout.columns[i].field;
        if (!field)
            continue;
        if (const std::optional<double> value = parseFiniteNumber(field->nullValue))
            nulls.insert(int(i), *value);
    }
    return nulls;
}

}  // namespace qirdata
