#pragma once

#include "processing/GridExportRequest.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace core {
struct ProjectDataset;
}
namespace processing::plangrid {
struct PlanMapSampleSet;
}

namespace quorrel {

class CompactRows;

// A plan-grid export configuration file as Quorrel reads it for --export-plan-grids.
struct GridExportConfig {
    exporting::GridExportRequest request;
    QString coordinateReference;
    QString inputFile;
    QString xColumn;
    QString yColumn;
    QString lineColumn;
};

// Reads and checks the file; on failure `config` is left as it was and `error` says why.
bool readGridExportConfig(const QString& path, GridExportConfig* config, QString* error = nullptr);

// "gridExport/quorrel/<sha256 of the folded canonical path>/"; empty for an empty path.
QString gridExportSettingsPrefix(const QString& filePath);

// The table as a survey: a line per distinct Line text (else the file's base name, else "Data"),
// a station per row with numeric X and Y; every other column is a channel of `samples` (the set
// the plan-grid sample collector gives for stations carrying them). `note` gets the reason on
// failure, the skipped-rows count otherwise (or is cleared).
bool buildGridExportDataset(const QStringList& headers, const CompactRows& rows, int lineColumn, int xColumn,
                            int yColumn, const QString& currentFile, core::ProjectDataset& dataset,
                            processing::plangrid::PlanMapSampleSet& samples, QString* note);

}  // namespace quorrel
