#pragma once

// The exported survey data of a Run Package: which stations of the selected lines are written,
// the text of each value, input.dat's layout and input.dfn.

#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
struct Line;
struct Station;
struct ProjectDataset;
namespace archive {
struct Manifest;
}
}  // namespace core

namespace processing::external {

// The line's name as a Job shows and exports it: its archive id when it has no name of its own.
QString lineName(const core::Line& line);

// The lines and stations a Job exports.
struct Selection {
    QSet<int> lineIndices;
    double firstStation = 0;
    double lastStation = 0;
    int everyNth = 1;
    double firstKilometres = 0;  // 0: no limit
    bool skipNullRecords = false;
    bool numericLineNumbers = false;
};

inline constexpr char kInputDataFileName[] = "input.dat";
inline constexpr char kInputDefinitionFileName[] = "input.dfn";
inline constexpr char kExportNull[] = "-99999";

// The source project's archive, its manifest read once on first need.
class SourceArchive {
public:
    explicit SourceArchive(QString projectFolder);
    ~SourceArchive();
    const core::archive::Manifest* manifest(QString* error);
    // The line with its stations read from the archive, under its id (its name when the id is
    // empty). The error is the manifest's or the line's.
    std::optional<core::Line> readLine(const core::Line& line, QString* error);

private:
    QString m_folder;
    std::unique_ptr<core::archive::Manifest> m_manifest;
    QString m_manifestError;
};

bool exportFieldValues(const core::Line& line, const core::Station& station, const QString& source, int count,
                       int first, int record, double scale, bool numericLineNumbers, QStringList& values, bool& null,
                       QString& error);

QStringList bindingSourceNames(const core::ProjectDataset& dataset);

// The values of every exported station, back to back, with the run record's list.
struct InputTable {
    int columns = 0;
    std::string cells;
    std::vector<quint32> ends;  // end offset in `cells` of each value, row by row
    QJsonArray records;
    int skippedNullRecords = 0;
    QStringList warnings;
    qsizetype rowCount() const { return columns > 0 ? qsizetype(ends.size()) / columns : records.size(); }
};

bool exportRunInput(const core::ProjectDataset& dataset, const Selection& selection, const QJsonArray& fields,
                    SourceArchive& archive, InputTable* table, QString* error);
// Column widths in bytes: the longest value, at least 24.
std::vector<int> inputColumnWidths(const InputTable& table);
QByteArray inputDataText(const InputTable& table, const std::vector<int>& widths);
bool writeInputDefinition(const QString& path, const QJsonArray& fields, const std::vector<int>& widths,
                          bool numericLineNumbers, QString* error);

}  // namespace processing::external
