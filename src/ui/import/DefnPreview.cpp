/*
 * Turns the start of a GDF2 data file into a small table of cell texts. selectPreviewRecordType
 * picks the layout or explains why there is none, readDefnPreviewRecords decodes a bounded run of
 * records through the caller's decoder, and buildDefnPreviewTable keeps those of the layout's
 * record type and formats the cells with defnCellText. Reader and table builder share
 * recordTypeMatches and work to a row limit, so the one extra match the reader keeps lets the
 * builder report truncation.
 */
#include "ui/import/DefnPreview.h"

#include "datareaders/LineIdMatching.h"
#include "import/SourceColumns.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <streambuf>

namespace ui {

namespace {

// Only recordType is trimmed here, so callers must pass wanted already trimmed; an empty wanted
// accepts every record.
bool recordTypeMatches(const std::string& recordType, const QString& wanted)
{
    if (wanted.isEmpty())
        return true;
    return QString::fromStdString(recordType).trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
}

// A read-only stream over bytes already in memory.
class MemoryBuffer : public std::streambuf {
public:
    // The get area points straight at the caller's bytes, which must outlive the stream; past end
    // the base class reports end of file.
    MemoryBuffer(char* begin, char* end) { setg(begin, begin, end); }
};

}  // namespace

std::optional<qirdata::DataRecordLayout> selectPreviewRecordType(const gdf2::Definition& definition, QString* error)
{
    std::optional<qirdata::DataRecordLayout> layout = qirdata::dataRecordType(definition);
    if (layout)
        return layout;
    // Reached only without a layout: the first type that has fields is looked up just to name it
    // in the message.
    const gdf2::RecordType* withFields = nullptr;
    for (const gdf2::RecordType& type : definition) {
        if (!type.fields.empty()) {
            withFields = &type;
            break;
        }
    }
    if (error) {
        if (!withFields) {
            *error = QStringLiteral("DFN file has no usable record types");
        } else {
            const QString name = QString::fromStdString(withFields->name).trimmed();
            *error = name.isEmpty() ? QStringLiteral("DEFN default record has no usable fields")
                                    : QStringLiteral("DEFN record type %1 has no usable fields").arg(name);
        }
    }
    return std::nullopt;
}

QString defnCellText(const gdf2::Value& value, const gdf2::Field& field)
{
    // Tested before the type, so a NULL value gives an empty cell whatever its type.
    if (field.nullValue && qirdata::lineIdMatches(&value, field.nullValue, 1e-12))
        return QString();
    if (const auto* text = std::get_if<std::string>(&value))
        return QString::fromUtf8(text->data(), qsizetype(text->size())).trimmed();
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return QString::number(*integer);
    // Infinity and NaN give an empty cell; 123456.789012345 gives 123456.789012.
    if (const auto* real = std::get_if<double>(&value))
        return std::isfinite(*real) ? QString::number(*real, 'g', 12) : QString();
    return std::get<bool>(value) ? QStringLiteral("1") : QStringLiteral("0");
}

DefnPreviewTable buildDefnPreviewTable(const qirdata::DataRecordLayout& layout, const std::vector<gdf2::Record>& records,
                                       int rowLimit)
{
    DefnPreviewTable table;
    table.recordType = layout.recordType.trimmed();
    table.rows.reserve(rowLimit);
    for (const gdf2::Record& record : records) {
        if (!recordTypeMatches(record.recordType, table.recordType))
            continue;
        // Counted before the test: with a limit of 20, the 21st match sets truncated and adds no
        // row, leaving matchedRows at 21.
        if (++table.matchedRows > rowLimit) {
            table.truncated = true;
            break;
        }
        QStringList row;
        row.reserve(layout.columns.size());
        for (const qirdata::RecordColumn& column : layout.columns) {
            if (column.kind == 0) {
                const QString own = QString::fromStdString(record.recordType).trimmed();
                row.append(own.isEmpty() ? table.recordType : own);
                continue;
            }
            const auto found = record.values.find(column.valueKey);
            // An absent value still adds an empty cell, so each row keeps one cell per layout
            // column.
            if (found == record.values.end() || column.element >= found->second.size() || !column.field) {
                row.append(QString());
                continue;
            }
            row.append(defnCellText(found->second[column.element], *column.field));
        }
        table.rows.append(row);
    }
    return table;
}

DefnRecordSample readDefnPreviewRecords(gdf2::RecordDecoder& decoder, const QString& path, const QString& recordType,
                                        int rowLimit, std::int64_t byteLimit)
{
    std::ifstream file(qirdata::toNativeFilePath(path), std::ios::binary);
    if (!file)
        throw std::runtime_error("Failed to open data file: " + path.toStdString());
    // One byte past the limit tells whether more data follows.
    std::vector<char> bytes(std::size_t(byteLimit) + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    std::size_t size = std::size_t(file.gcount());
    DefnRecordSample sample;
    if (size > std::size_t(byteLimit)) {
        sample.stoppedEarly = true;
        size = std::size_t(byteLimit);
        // Only whole lines: a cut line would decode as a record of missing values.
        for (std::size_t i = size; i > 0; --i) {
            if (bytes[i - 1] == '\n') {
                size = i;
                break;
            }
        }
    }
    MemoryBuffer buffer(bytes.data(), bytes.data() + size);
    std::istream stream(&buffer);
    const QString wanted = recordType.trimmed();
    int matched = 0;
    const bool complete = decoder.readStream(stream, [&](const gdf2::Record& record) {
        sample.records.push_back(record);
        // The record is stored before this test, so with a limit of 20 the 21st match is kept and
        // then stops the decoder.
        if (recordTypeMatches(record.recordType, wanted) && ++matched > rowLimit)
            return false;
        return true;
    });
    if (!complete)
        sample.stoppedEarly = true;
    return sample;
}

}  // namespace ui
