#include "import/DataRecordLayout.h"

#include "import/TextHelpers.h"

#include <QHash>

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

}  // namespace qirdata
