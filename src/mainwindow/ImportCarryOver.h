#pragma once

// What an import into the open project takes from it and gives back: the station definitions
// the project's lines were imported with, and the auxiliary channels' null values the import
// declared, carried into the window's auxiliary records.

#include "core/StationDefinition.h"
#include "mainwindow/AuxiliaryRecord.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace core::archive {
struct Manifest;
}
namespace qirdata {
struct ArchiveImportRequest;
}

namespace mainwindow {

// Each line's stored definition under its trimmed line id, and under the empty key the one the
// import dialog offers for the whole project: auto with defaults when the lines disagree, unless
// a custom definition was the starting point.
core::StationDefinitionSet importStationDefinitions(const core::archive::Manifest& manifest);

// Auxiliary channel name -> null value, in the order the request names the channels.
QList<QPair<QString, double>> importedAuxiliaryNulls(const qirdata::ArchiveImportRequest& request);

// Switches each named record's null on with the value (a record already holding it, within a
// relative 1e-6, stays as it is) and appends a record for a name without one. True when a
// record changed or was added.
bool mergeAuxiliaryNulls(QList<AuxiliaryRecord>& records, const QList<QPair<QString, double>>& nulls,
                         const QColor& newRecordColour);

}  // namespace mainwindow
