#pragma once

// Whole text data files processed record by record: the streaming reader, outputs that replace
// their targets only when a run succeeds, the run log, and the coordinate value rule. Failures
// are thrown as std::runtime_error with UTF-8 text.

#include <QByteArray>
#include "platform/PublishFiles.h"
#include <QChar>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QIODevice;
class QTemporaryDir;

namespace gdf2 {
class Definition;
}

namespace processing {

inline constexpr qint64 kMaxPendingRecordBytes = 16 * 1024 * 1024;

// Reads records in any of the Unicode encodings a byte-order mark declares (UTF-8 without one).
// Every record comes twice: its raw bytes with the terminator, for copying, and its text without.
class TextRecordReader {
public:
    // lineFeedOnly: only LF ends a record (a CR stays in it).
    explicit TextRecordReader(QIODevice* device, bool lineFeedOnly = false);
    TextRecordReader(const TextRecordReader&) = delete;
    TextRecordReader& operator=(const TextRecordReader&) = delete;

    // False when the file holds no further record.
    bool readRecord(QByteArray& rawRecord, QString& text);
    // The same without decoding: the raw record and the length of its content (terminator excluded).
    bool readRawRecord(QByteArray& rawRecord, qsizetype* contentLength);
    void decode(const char* bytes, qsizetype size, QString& text);

    const QByteArray& byteOrderMark() const { return m_byteOrderMark; }
    QStringConverter::Encoding encoding() const { return m_encoding; }
    int unitWidth() const { return m_unitWidth; }

private:
    bool fillBlock();
    unsigned unitAt(qsizetype offset) const;

    QIODevice* m_device = nullptr;
    QByteArray m_byteOrderMark;
    QStringConverter::Encoding m_encoding = QStringConverter::Utf8;
    QStringDecoder m_decoder;
    QByteArray m_pending;
    qsizetype m_head = 0;  // bytes of m_pending already returned
    int m_unitWidth = 1;
    bool m_bigEndian = false;
    bool m_lineFeedOnly = false;
};

// Outputs written beside their targets and published together: nothing replaces a target until
// commit, and a failure while publishing puts every earlier file back.
class StagedOutputSet {
public:
    StagedOutputSet();
    ~StagedOutputSet();
    StagedOutputSet(const StagedOutputSet&) = delete;
    StagedOutputSet& operator=(const StagedOutputSet&) = delete;

    // Makes the target's folder and opens a staged file for it; owned by the set.
    QIODevice* create(const QString& outputPath);
    // Closes and publishes every file in creation order; appends the published paths.
    void commit(QStringList* writtenFiles);
    bool isEmpty() const { return m_files.empty(); }

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> m_files;
    QMap<QString, std::shared_ptr<platform::StagingFolder>> m_stagingFolders;
};

QString deviceErrorText(const QIODevice* device);
void writeAllOrThrow(QIODevice* device, const QByteArray& bytes);
void writeAllOrThrow(QIODevice* device, const char* bytes, qsizetype size);
void ensureDeviceOk(bool ok, const QIODevice* device);
// "[local time with milliseconds] message", flushed at once.
void appendRunLogLine(QFile& log, const QString& message);

// 'D'/'d' exponents read as 'E'; the whole trimmed text must be a finite number other than the
// null values present (equal within max(|null|, 1) * 1e-12).
bool parseCoordinateValue(QString text, double& value, std::optional<double> nullA, std::optional<double> nullB);
bool parseCoordinateValue(const char* begin, const char* end, double& value, std::optional<double> nullA,
                          std::optional<double> nullB);
QJsonObject fixedFieldJson(int offset, int width);

struct FixedField {
    int offset = 0;
    int width = 0;
};

// Where the X and Y values lie in every record of a text data file.
struct TextInputLayout {
    int xColumn = -1;
    int yColumn = -1;
    QString xName;
    QString yName;
    QChar delimiter = QLatin1Char(',');
    bool whitespaceSeparated = false;
    bool hasHeader = false;
    int headerRow = 1;
    bool fixedWidth = false;
    FixedField xField;
    FixedField yField;
    QString recordType;
    // A fixed-width file's definition: its data records are those the GDF reader takes as of
    // recordType, every other record passes through.
    std::shared_ptr<const gdf2::Definition> definition;
    QString definitionFile;
    std::optional<double> noData;
    std::optional<double> xNull;
    std::optional<double> yNull;
};

struct CoordinateTextRequest {
    QString inputPath;
    QString outputPath;
    QString sourceCrs;
    QString targetCrs;
    TextInputLayout layout;
    int recordWidth = 0;
    QString newFieldRecordType;
    QString eastName;
    QString northName;
    std::atomic_int* progress = nullptr;
    std::atomic_int* cancelRequested = nullptr;
};

// Whether a record of a whitespace or fixed-width file is a comment ('#', '!' or "//").
bool isCommentText(QStringView trimmed);

}  // namespace processing
