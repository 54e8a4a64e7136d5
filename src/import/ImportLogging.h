#pragma once

// The import's diagnostics category ("tessaron.import") and its per-run switches.

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace qirdata {

const QLoggingCategory& importLoggingCategory();

// Installs the user's QT_LOGGING_RULES followed by the import info rule for this run.
void configureImportLogging(bool enable);
// The rules text configureImportLogging installs for `enable`.
QString importLoggingRules(bool enable);

// Writes one trace message when the category's info level is on (off unless a rule turns it on).
void logImportInfo(const QString& text);
// A warning about one source row: to the ImportLogCapture while one exists, else as a trace message.
void logImportRowWarning(const QString& text);

// Takes the import's row warnings, every one (the summary keeps the first 100), from any thread,
// for as long as it lives: the runner shows them in its own log. One capture at a time.
class ImportLogCapture {
public:
    explicit ImportLogCapture(std::function<void(const QString&)> sink);
    ~ImportLogCapture();
    ImportLogCapture(const ImportLogCapture&) = delete;
    ImportLogCapture& operator=(const ImportLogCapture&) = delete;
};
bool importInfoEnabled();

// TESSARON_IMPORT_PERF read once per process (C integer notation; non-zero is on).
bool importPerfEnabled();
// The same reading of the environment, uncached.
bool importPerfFromEnvironment();

}  // namespace qirdata
