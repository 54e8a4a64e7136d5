#pragma once

#include "processing/TextRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string_view>

namespace gdf2 {
class RecordDecoder;
struct RecordType;
}

namespace processing {

// Sorts the records of a data file into lines that pass through unchanged, the header line and
// data records, and finds a data record's X/Y. Plain ASCII records are read from their bytes;
// others are decoded (by the reader, or as Latin-1 without one) and split as text.
class RecordClassifier {
public:
    enum class Kind { PassThrough, Header, Data };

    // requireWholeFields: a fixed-width record too short for a field has no X/Y (else the
    // characters that are there count).
    RecordClassifier(const TextInputLayout& layout, TextRecordReader* reader, bool requireWholeFields);
    ~RecordClassifier();

    // `number` is the 1-based record number; `bytes` the record without its terminator.
    Kind classify(const char* bytes, qsizetype length, qint64 number);
    // The X/Y of the record last classified as data, by the coordinate value rule.
    bool point(double* x, double* y) const;

private:
    // Blank, comment and header lines; Data for the rest.
    Kind lineKind(bool blank, bool commentLike, qint64 number);
    // A record the definition gives another record type than the data's.
    bool ofAnotherRecordType(std::string_view record) const;

    const TextInputLayout& m_layout;
    std::unique_ptr<gdf2::RecordDecoder> m_records;
    const gdf2::RecordType* m_dataType = nullptr;
    TextRecordReader* m_reader;
    bool m_requireWholeFields;
    int m_headerSkip = 0;
    qint64 m_firstContent = 0;

    // The X/Y texts of the last data record: byte ranges, or texts when decoded.
    bool m_fromText = false;
    const char* m_x[2] = {nullptr, nullptr};
    const char* m_y[2] = {nullptr, nullptr};
    QString m_xText;
    QString m_yText;
    QString m_text;
    QStringList m_parts;
};

}  // namespace processing
