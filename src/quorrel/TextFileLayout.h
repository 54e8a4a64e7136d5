#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace processing {
struct CoordinateTextRequest;
}

namespace quorrel {

// What the window knows of the loaded file for whole-file processing.
struct TextFileSource {
    QString path;
    int xColumn = -1;
    int yColumn = -1;
    QStringList headers;
    QChar delimiter = QLatin1Char(',');
    bool hasHeader = false;
    int headerRow = 1;  // already 1 unless the header selector says "Header: Yes"
    QString noDataText;
};

// Fills inputPath, layout, recordWidth and newFieldRecordType: where X and Y lie in every record
// and which records are data, from the DFN beside a fixed-width GDF-style file. False with the
// reason.
bool resolveTextFileLayout(const TextFileSource& source, processing::CoordinateTextRequest& request, QString* error);

}  // namespace quorrel
