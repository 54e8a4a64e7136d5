#pragma once

// Writes a dataset (or a polygon or data-field subset of it) into a folder as a project archive
// or as TEM files. Runs on any thread: what it needs of the window is handed to it as a record
// taken on the GUI thread.

#include "core/ArchiveRecords.h"
#include "gridrecord/SubsetPolygons.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace core {
struct ProjectDataset;
struct StationSeries;
}  // namespace core

namespace mainwindow {

// The window's state the writer reads, copied on the GUI thread before the write starts.
struct ArchiveExportState {
    bool dataModelPresent = true;
    QString projectFolder;
    // The data model's archive manifest header, when it holds one.
    std::optional<core::archive::ArchiveMetadata> manifestHeader;
    // The "project/coordinateReference" setting.
    QString coordinateReference;
};

struct SubsetExportStats {
    bool applied = false;
    int totalLines = 0;
    int retainedLines = 0;
    qint64 totalStations = 0;
    qint64 retainedStations = 0;
};

// "tem:" or "aux:" and the simplified name (else source, else "Unnamed"), lower-cased.
QString exportDataFieldKey(const core::StationSeries& series);
// "TEM component: %1" or "Aux field: %1" with the trimmed name.
QString exportDataFieldLabel(const core::StationSeries& series);

// Every distinct data field of the dataset: labels sorted, each mapped to its key (a key keeps
// the label of its first occurrence).
struct ExportDataFields {
    QStringList labels;
    QHash<QString, QString> keyByLabel;
};
ExportDataFields collectExportDataFields(const core::ProjectDataset& dataset);

// The stations inside any of the clean polygons; lines left without stations are dropped, the
// others keep their direction and get their section cells anew. Without `sectionCells` their
// cell cache is left empty (built on demand): the archive writer does not store cells.
core::ProjectDataset subsetDatasetByPolygons(const core::ProjectDataset& dataset, const QList<SubsetPolygon>& polygons,
                                             SubsetExportStats* stats = nullptr, bool sectionCells = true);

// True when everything asked for was written. A blank destination means the project folder. An
// archive is written whole or not at all: a failure or `cancelled` returning true (checked
// before each line) leaves the destination as it was. `errorText` and `summaryText` may be null.
bool saveDatasetToArchive(const ArchiveExportState& state, const core::ProjectDataset& dataset, QString* errorText,
                          QString* summaryText, const QString& destination,
                          const std::optional<QList<SubsetPolygon>>& polygons,
                          const std::optional<QSet<QString>>& dataFieldKeys,
                          const std::function<void(int, int)>& progress, bool temFiles,
                          const std::function<bool()>& cancelled = {});

// Test seam: called on the writing thread before each line is written (and once more before the
// output moves in) with the step's number and the export's cancel check. Empty by default.
using ArchiveExportStepHook = std::function<void(int step, const std::function<bool()>& cancelled)>;
void setArchiveExportStepHookForTests(ArchiveExportStepHook hook);

}  // namespace mainwindow
