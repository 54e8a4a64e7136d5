#pragma once

// The import's diagnostics category ("tessaron.import") and its per-run switches.

#include <QLoggingCategory>
#include <QString>

namespace qirdata {

const QLoggingCategory& importLoggingCategory();

// Installs the user's QT_LOGGING_RULES followed by the import info rule for this run.
void configureImportLogging(bool enable);
// The rules text configureImportLogging installs for `enable`.
QString importLoggingRules(bool enable);

// Writes one info message when the category's info level is on.
void logImportInfo(const QString& text);
bool importInfoEnabled();

// TESSARON_IMPORT_PERF read once per process (C integer notation; non-zero is on).
bool importPerfEnabled();
// The same reading of the environment, uncached.
bool importPerfFromEnvironment();

}  // namespace qirdata
