#pragma once

// Import configuration files (".import.json"): the JSON description of one import, read into
// a request. Relative paths in a configuration are relative to the configuration's folder.

#include "import/ImportRequest.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace qirdata {

// Reads and parses the file; no request (with the message in *error) on failure. A non-blank
// outputOverride replaces the file's "outputDirectory". Without an "appendPointLogPath" key
// the CSV is named after the configuration file, in the output folder.
std::optional<ArchiveImportRequest> loadImportConfigFile(const QString& path, const QString& outputOverride,
                                                         QString* error = nullptr);

// The keys of a parsed configuration; baseFolder is the absolute folder of the configuration.
// The first problem met, in key order, is the one reported. A configured "appendPointLogPath"
// must lie inside the output folder.
std::optional<ArchiveImportRequest> parseImportConfig(const QJsonObject& config, const QString& baseFolder,
                                                      const QString& outputOverride, QString* error = nullptr);

// A clean absolute path (canonical when it exists), relative ones joined to baseFolder; empty
// for a blank text.
QString resolveConfigPath(const QString& path, const QString& baseFolder);

// Loads the configuration and runs the import with it; a configuration that cannot be read
// gives a default summary with the loader's message, and nothing is written.
ImportSummary importFromConfigFile(const QString& path, const QString& outputOverride, QString* error = nullptr);

}  // namespace qirdata
