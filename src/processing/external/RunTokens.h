#pragma once

// The token table of a run: a binding Job's bindings turned into fields and parameters, and the
// values filled in once the run folder exists.

#include <QJsonObject>
#include <QString>

namespace core {
struct ProjectDataset;
struct StationSeries;
}  // namespace core

namespace processing::external {

class SourceArchive;
struct Selection;

inline constexpr char kAutoPathMarker[] = "__AUTO_PATH__";
inline constexpr char kProjectValueMarker[] = "__PROJECT_VALUE__";

// The first series of that name: lines, then stations, then series, in stored order.
const core::StationSeries* findDatasetComponent(const core::ProjectDataset& dataset, const QString& name);

bool applyComponentBindings(const QJsonObject& job, const core::ProjectDataset& dataset, QJsonObject* output,
                            QString* error);

// A plain Job's "COL_<label>" tokens: each field's first column in input.dat.
void addColumnTokens(const QJsonObject& job, QJsonObject& tokens);

// A binding Job's project values and output folders (the folders are created).
bool completeBindingTokens(const QJsonObject& job, const core::ProjectDataset& dataset, const Selection& selection,
                           const QString& projectFolder, const QString& runFolder, SourceArchive& archive,
                           QJsonObject& tokens, QString* error);

}  // namespace processing::external
