#include "import/DataRecordLayout.h"

#include "import/TextHelpers.h"

#include "datareaders/LineIdMatching.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <cstring>

namespace qirdata {

namespace {

// Occurrences of each raw field name, shared by the record types of one layout.
using OccurrenceCounts = QHash<QString, int>;

void appendColumns(DataRecordLayout& layout, const gdf2::RecordType& recordType, OccurrenceCounts& counts)
{
    for (const gdf2::Field& field : recordType.fields) {
        if (field.type == gdf2::FormatType::X)
            continue;
        const int elements = std::max(field.repeat, 1);
        const int firstNumber = std::max(field.count, 1);
        const QString rawName = QString::fromStdString(field.name);
        QString base = stripEnclosingQuotes(rawName);
        if (base.isEmpty() && field.description)
            base = stripEnclosingQuotes(QString::fromStdString(*field.description));
        if (base.isEmpty())
            base = QStringLiteral("Field");
        const int occurrence = ++counts[rawName];
        const std::string valueKey =
            occurrence >= 2 ? field.name + "__" + std::to_string(occurrence) : field.name;
        const qint32 firstColumn = static_cast<qint32>(layout.columns.size());
        for (int e = 0; e < elements; ++e) {
            const int number = firstNumber + e;
            QString label;
            QString fieldName;
            if (elements >= 2) {
                label = QStringLiteral("%1_%2").arg(base).arg(number);
                fieldName = label;
            } else {
                label = occurrence >= 2 ? QStringLiteral("%1_%2").arg(base).arg(occurrence) : base;
                fieldName = base;
            }
            const QString first = label;
            for (int counter = 2; layout.labels.contains(label); ++counter)
                label = QStringLiteral("%1_%2").arg(first).arg(counter);
            RecordColumn column;
            column.kind = 1;
            column.field = &field;
            column.valueKey = valueKey;
            column.element = static_cast<quint32>(e);
            column.label = label;
            const qint32 index = static_cast<qint32>(layout.columns.size());
            layout.columns.append(column);
            layout.labels.append(label);
            layout.fieldNames.append(fieldName);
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
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(data[i]);
}

void assignText(QString& token, const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            token = QString::fromUtf8(text.data(), qsizetype(text.size()));
            return;
        }
    }
    assignAscii(token, text.data(), text.size());
}

void assignValue(QString& token, const gdf2::Value& value)
{
    char buffer[32];
    switch (value.index()) {
    case 0:
        assignText(token, std::get<std::string>(value));
        return;
    case 1: {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<std::int64_t>(value));
        assignAscii(token, buffer, std::size_t(result.ptr - buffer));
        return;
    }
    case 2: {
        const double number = std::get<double>(value);
        if (std::isnan(number)) {
            token.resize(0);
            return;
        }
        // Shortest round-trip form: a value read from the file keeps every digit it had.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        assignAscii(token, buffer, std::size_t(result.ptr - buffer));
        return;
    }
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
    if (recordType.keyWidth > 0 && !hasRtField(recordType)) {
        RecordColumn column;
        column.kind = 0;
        column.label = QStringLiteral("Record type");
        layout.columns.append(column);
        layout.labels.append(column.label);
        layout.fieldNames.append(column.label);
        layout.arrayEnds.append(-1);
    }
    OccurrenceCounts counts;
    appendColumns(layout, recordType, counts);
    if (following && !following->fields.empty())
        appendColumns(layout, *following, counts);
    if (layout.columns.isEmpty())
        return std::nullopt;
    return layout;
}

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
    assignValue(text, value);
    return text;
}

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

void RecordTokenizer::bind(const gdf2::Record& record)
{
    m_bound = &record;
    m_boundKeys = record.values.size();
    m_values.assign(std::size_t(m_layout->columns.size()), nullptr);
    for (qsizetype i = 0; i < m_layout->columns.size(); ++i) {
        const RecordColumn& column = m_layout->columns[i];
        if (column.kind != 1 || !column.field)
            continue;
        const std::string& key = column.valueKey.empty() ? column.field->name : column.valueKey;
        const auto found = record.values.find(key);
        if (found != record.values.end())
            m_values[std::size_t(i)] = &found->second;
    }
}

void RecordTokenizer::fill(const gdf2::Record& record, QStringList& tokens)
{
    if (&record != m_bound || record.values.size() != m_boundKeys)
        bind(record);
    const qsizetype count = m_layout->columns.size();
    if (tokens.size() != count)
        tokens.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        QString& token = tokens[i];
        const RecordColumn& column = m_layout->columns[i];
        if (column.kind == 0) {
            assignText(token, record.recordType);
            continue;
        }
        const std::vector<gdf2::Value>* values = m_values[std::size_t(i)];
        if (!values || column.element >= values->size()) {
            token.resize(0);
            continue;
        }
        assignValue(token, (*values)[column.element]);
    }
}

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
