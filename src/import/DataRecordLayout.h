#pragma once

// The columns of one GDF2 data record type, as the import sees them.

#include "datareaders/Gdf2Definition.h"
#include "datareaders/Gdf2Records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Columns one layout may have: array fields within their own limits can still add up to a
// layout too large to import.
inline constexpr qsizetype kMaxLayoutColumns = 100000;

// Lives as long as the definition the record types belong to. Throws std::length_error when
// the layout would have more than kMaxLayoutColumns columns.
std::optional<DataRecordLayout> buildDataRecordLayout(const gdf2::RecordType& recordType,
                                                      const gdf2::RecordType* following = nullptr);
void appendFieldColumns(DataRecordLayout& layout, const gdf2::RecordType& recordType);

// The layout of the record type that holds the data: "DATA", then "DATA" in any case, then
// the unnamed type with fields, then the first type with fields.
std::optional<DataRecordLayout> dataRecordType(const gdf2::Definition& definition);

// The text of one decoded value. Numbers keep their full precision: the text reads back as the
// same double (a plain decimal where one does, else the shortest round-trip form); an absent
// number (NaN) is an empty text.
QString fieldValueText(const gdf2::Value& value);

// One token per column of the layout; empty where the record holds no such value.
QStringList recordTokens(const gdf2::Record& record, const DataRecordLayout& layout);

// recordTokens for a whole stream: the tokens' strings and the value lookups are reused from
// record to record. Value lists are looked up once per record object, so one tokenizer serves
// the records of one decoder (which reuses its records line after line).
class RecordTokenizer {
public:
    explicit RecordTokenizer(const DataRecordLayout& layout);
    void fill(const gdf2::Record& record, QStringList& tokens);
    // The same tokens as UTF-8 bytes.
    void fill(const gdf2::Record& record, std::vector<std::string>& tokens);

private:
    void bind(const gdf2::Record& record);
    template <typename Tokens>
    void fillTokens(const gdf2::Record& record, Tokens& tokens);

    const DataRecordLayout* m_layout;
    const gdf2::Record* m_bound = nullptr;
    std::size_t m_boundKeys = 0;
    std::vector<const std::vector<gdf2::Value>*> m_values;  // per column; null: no values
    std::vector<int> m_decimals;  // per column: the decimals its last number needed
};

// The null value each column's field declares, where it is a finite number.
QHash<int, double> sourceNullValues(const DataRecordLayout& layout);

namespace detail {
// Token writers that reuse the token's storage, shared with the GDF2 row reader: ASCII text,
// UTF-8 text, and a decoded value (`decimalsHint`: the decimals the column's last number
// needed, -1 for none; updated).
void assignAsciiToken(QString& token, const char* data, std::size_t size);
void assignTextToken(QString& token, std::string_view text);
void assignValueToken(QString& token, const gdf2::Value& value, int& decimalsHint);
}  // namespace detail

}  // namespace qirdata
