#pragma once

// The import run's stream of a GDF2 source: each record of the data record type becomes one
// row for the run's row sink, numbered by its position among all records of the data file.

#include "datareaders/Gdf2Definition.h"
#include "import/DataRecordLayout.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qirdata {

// Takes one row and its 1-based row number; false stops the run (the sink has reported why).
using ImportRowSink = std::function<bool(const QStringList& tokens, int rowNumber)>;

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
};

// Reads the data file at `sourcePath` with the definition the layout was built from. `flush`
// runs once after the last record, for rows the sink still holds back. A completed stream
// logs "Processed %1 GDF2 records (%2 matched target type)" to the import log.
Gdf2StreamResult streamGdf2Rows(const gdf2::Definition& definition, const DataRecordLayout& layout,
                                const QString& sourcePath, const ImportRowSink& sink,
                                const std::function<bool()>& flush);

}  // namespace qirdata
