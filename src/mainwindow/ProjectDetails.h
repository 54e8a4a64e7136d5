#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace core {
struct Line;
struct ProjectDataset;
namespace archive {
struct Manifest;
struct ManifestLine;
}
}

namespace mainwindow {

// "min to max" in the current locale; "N/A" when either end is not finite.
QString formatValueRange(double minimum, double maximum, int decimals, bool omitGroupSeparators);
// The values in the current locale with six decimals, joined by ", "; "N/A" for none.
QString formatNumberList(const QList<double>& values);

// The manifest entry of a dataset line: by its source path, the path's base or file name, or the
// line name, looked up in the lower-cased id index when given, else by exact id; then any id
// equal to a candidate without regard to case. Null when none matches.
const core::archive::ManifestLine* findManifestLineForDatasetLine(
    const core::archive::Manifest& manifest, const core::Line& line, const QString& sourcePath,
    const QHash<QString, const core::archive::ManifestLine*>* index);

// One row of the project's line table: the label and the numbers of the columns after it (an
// absent number is an empty cell), then the sorted auxiliary names.
struct ProjectDetailsRow {
    static constexpr int kNumberColumns = 15;
    QString label;
    std::array<std::optional<double>, kNumberColumns> numbers;
    QString auxNames;
    bool scannedContent = false;  // the loaded line's content was read for its channel names
};

// The line table and the project summary of the details dialog, one row at a time so that a
// caller can report progress between rows.
class ProjectDetails {
public:
    static const QStringList& columnHeaders();

    // The manifest may be null; the folder is the loaded project's, where the blobs are.
    ProjectDetails(const core::ProjectDataset& dataset, const core::archive::Manifest* manifest,
                   const QString& projectFolder);

    int rowCount() const;
    QString headerText() const;
    ProjectDetailsRow row(int index) const;
    QString summaryText() const;

private:
    const core::ProjectDataset& m_dataset;
    const core::archive::Manifest* m_manifest;
    QString m_folder;
    bool m_archiveMode = false;
    QHash<QString, const core::archive::ManifestLine*> m_manifestIndex;
    QHash<QString, const core::Line*> m_lineIndex;
};

}  // namespace mainwindow
