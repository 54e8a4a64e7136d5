#pragma once

// The ".import.json" configuration file: the writer, and the command line's corrections applied
// to a request read back from such a file.

#include "import/ImportRequest.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qirdata {

// The command line's corrections to a loaded request. Texts apply when not blank after trimming.
struct ImportRequestOverrides {
    QString sourcePath;
    QString outputDirectory;
    QString projectLabel;
    QString coordinateReference;
    std::optional<qint32> targetMode;  // ImportTargetMode code 0 to 3
    std::optional<bool> lineIdAsInteger;
};

// "Resistivity", "LogResistivity", "Conductivity" (also for unknown codes), "LogConductivity".
QString cdiValueTypeName(qint32 type);

// The configuration object of a request; `extraMembers` are merged in last and replace members
// of the same key. Every column mapping whose name does not single out one source column gets its
// column number, so the file read back resolves every mapping.
QJsonObject buildImportConfigJson(const ArchiveImportRequest& request,
                                  const QJsonObject& extraMembers = QJsonObject());

// Applies the overrides to the request (nothing when it is null). `applied`, when given, receives
// the members that were applied, as they would be written to a configuration file.
void applyImportOverrides(ArchiveImportRequest* request, const ImportRequestOverrides& overrides,
                          QJsonObject* applied = nullptr);

// Reads the configuration file (relative paths against its folder) and applies the overrides.
// When the output folder is overridden, an append-points file inside the configured output folder
// moves with it to the same place in the new one. No value on failure, with the reader's message
// in `error`; nothing is overridden then.
std::optional<ArchiveImportRequest> loadImportRequestWithOverrides(const QString& path,
                                                                   const ImportRequestOverrides& overrides,
                                                                   QJsonObject* applied = nullptr,
                                                                   QString* error = nullptr);

}  // namespace qirdata
