#pragma once

// The import's reading of GDF2 data: each record of the data record type becomes one row of
// tokens, numbered by its position among all records of the data file.

#include "datareaders/Gdf2Definition.h"
#include "datareaders/Gdf2Records.h"
#include "import/DataRecordLayout.h"
#include "import/SourceRow.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirdata {

// Takes one row and its 1-based row number; false stops the reading.
using ImportRowSink = std::function<bool(const QStringList& tokens, int rowNumber)>;
// The same for rows whose numeric fields are number cells. The sink may swap the row's storage
// with its own.
using ImportSourceRowSink = std::function<bool(SourceRow& row, int rowNumber)>;

// Reads data lines as the GDF2 record decoder does (the same record types, values and failures)
// and gives the tokens recordTokens would give, but takes numbers that are already plain
// decimal texts straight from the line instead of converting them twice.
class Gdf2RowReader {
public:
    // Both must outlive the reader.
    Gdf2RowReader(const gdf2::Definition& definition, const DataRecordLayout& layout);
    ~Gdf2RowReader();
    Gdf2RowReader(const Gdf2RowReader&) = delete;
    Gdf2RowReader& operator=(const Gdf2RowReader&) = delete;

    // Streams the file's rows to `sink`. True after the last record, false when the sink
    // stopped it. Throws std::runtime_error with the data reader's messages ("Failed to open
    // data file: ", "Unable to detect record type for line: ", a missing format).
    bool read(const std::string& nativePath, const ImportRowSink& sink);

    // One data line (without its line end): false for a blank line, which is no record;
    // `matched` tells whether the record is of the data record type, and only then are the
    // tokens filled.
    bool readLine(std::string_view line, bool& matched, QStringList& tokens);

    // Rows without number texts: a numeric field's cell is its bytes in the record, read by
    // CellNumbers as the decoder reads them, except in `textColumns`, whose cells are the
    // tokens. Text fields and the record type are their tokens.
    void setTextColumns(const std::vector<int>& textColumns);
    bool readLine(std::string_view line, bool& matched, SourceRow& row);
    bool read(const std::string& nativePath, const ImportSourceRowSink& sink);

    qint64 recordsSeen() const { return m_recordsSeen; }
    qint64 recordsMatched() const { return m_recordsMatched; }

    // The file's last record when the file ends inside it: a data record shorter than its
    // type's definition with no line break after it. Read from the file's tail once the
    // stream is done; `fileLine` is its line number in the file.
    struct CutRecord {
        QStringList tokens;
        qint64 fileLine = 0;
    };
    std::optional<CutRecord> cutLastRecord(const std::string& nativePath) const;
    // One warning per integer field with values that had characters after their number.
    QStringList trailingTextWarnings() const;

private:
    struct Plan;
    struct Cell;
    // The record type of a data line; null for a blank line. Counts the records.
    const gdf2::RecordType* matchLine(std::string_view& line, bool& matched);
    QStringList decodedTokens(const gdf2::RecordType& type, std::string_view line) const;
    void fillToken(Cell& cell, const gdf2::RecordType& type, std::string_view line, QString& token);
    template <typename Row, typename Sink>
    bool readRows(const std::string& nativePath, const Sink& sink);

    const gdf2::Definition& m_definition;
    const DataRecordLayout& m_layout;
    gdf2::RecordDecoder m_decoder;
    std::string m_recordType;
    std::unique_ptr<Plan> m_plan;  // null: every record goes through the decoder
    qint64 m_recordsSeen = 0;
    qint64 m_recordsMatched = 0;
    qint64 m_linesSeen = 0;
    QString m_token;  // a number cell's token, reused
};

struct Gdf2StreamResult {
    enum class End {
        Completed,  // every record was read and the held-back rows handed on
        Stopped,    // the sink or the final flush refused; the run ends without a new message
        Failed,     // the data could not be read; `error` is the run's abort message
    };
    End end = End::Completed;
    QString error;
    qint64 recordsSeen = 0;
    qint64 recordsMatched = 0;
    QStringList warnings;  // one per field whose numbers had characters after them
    std::optional<Gdf2RowReader::CutRecord> cutRecord;  // the file ends inside its last record
};

// The import run's GDF2 stream: reads the data file at `sourcePath` with the definition the
// layout was built from. `flush` runs once after the last record, for rows the sink still
// holds back. A completed stream logs "Processed %1 GDF2 records (%2 matched target type)" to
// the import log. With `readAhead` the records are decoded on a thread of their own, ahead of
// the sink; the rows, their order and the result are the same.
Gdf2StreamResult streamGdf2Rows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                const QString& sourcePath, const ImportRowSink& sink,
                                const std::function<bool()>& flush, bool readAhead = false);
// The same with rows as numbers (Gdf2RowReader::setTextColumns).
Gdf2StreamResult streamGdf2Rows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                const QString& sourcePath, const std::vector<int>& textColumns,
                                const ImportSourceRowSink& sink, const std::function<bool()>& flush,
                                bool readAhead = false);

}  // namespace qirdata
