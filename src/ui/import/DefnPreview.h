#pragma once

// Rows of a GDF2 data file for the import dialog's preview, read through its DEFN header.

#include "import/DataRecordLayout.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace ui {

struct DefnPreviewTable {
    QList<QStringList> rows;
    int matchedRows = 0;  // records of the record type met, including the first past the limit
    bool truncated = false;
    QString recordType;
};

// The preview's record type with its columns, or nothing with the reason in *error.
std::optional<qirdata::DataRecordLayout> selectPreviewRecordType(const gdf2::Definition& definition, QString* error);

// One cell: texts as written, integers in decimal, reals with 12 significant digits, logicals
// as 1 or 0; empty for a missing value and for the field's NULL value.
QString defnCellText(const gdf2::Value& value, const gdf2::Field& field);

DefnPreviewTable buildDefnPreviewTable(const qirdata::DataRecordLayout& layout, const std::vector<gdf2::Record>& records,
                                       int rowLimit);

struct DefnRecordSample {
    std::vector<gdf2::Record> records;
    bool stoppedEarly = false;  // more data followed what was read
};

// Decodes records from the start of the file until `rowLimit` + 1 records of `recordType`
// (trimmed, case ignored; empty: any) are held or `byteLimit` bytes are read, so a huge file
// or one led by other records costs one short read. Throws std::runtime_error on bad data.
DefnRecordSample readDefnPreviewRecords(gdf2::RecordDecoder& decoder, const QString& path, const QString& recordType,
                                        int rowLimit, std::int64_t byteLimit);

inline constexpr std::int64_t kDefnPreviewByteLimit = 4 * 1024 * 1024;

}  // namespace ui
