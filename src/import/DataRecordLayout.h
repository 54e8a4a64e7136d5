#pragma once

// The columns of one GDF2 data record type, as the import sees them.

#include "datareaders/Gdf2Definition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace qirdata {

struct RecordColumn {
    qint32 kind = 0;                      // 0 record-type column, 1 field value
    const gdf2::Field* field = nullptr;   // not owned; null for the record-type column
    std::string valueKey;                 // key of the field's values in a decoded record
    quint32 element = 0;                  // index within the field's values
    QString label;
};

struct DataRecordLayout {
    QString recordType;
    QList<RecordColumn> columns;
    QStringList labels;      // unique within the layout (case-sensitive)
    QStringList fieldNames;  // not made unique
    QList<qint32> arrayEnds;
};

// Lives as long as the definition the record types belong to.
std::optional<DataRecordLayout> buildDataRecordLayout(const gdf2::RecordType& recordType,
                                                      const gdf2::RecordType* following = nullptr);
void appendFieldColumns(DataRecordLayout& layout, const gdf2::RecordType& recordType);

// The layout of the record type that holds the data: "DATA", then "DATA" in any case, then
// the unnamed type with fields, then the first type with fields.
std::optional<DataRecordLayout> dataRecordType(const gdf2::Definition& definition);

}  // namespace qirdata
