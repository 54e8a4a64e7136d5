#pragma once

// --analyze-hst: grids against their .hst sidecars, into a summary CSV and a JSON-lines file.

#include <QString>

#include <functional>

namespace tilvane {

struct TilvaneCommandLineOptions;

// True when both reports were written whole; messages go to standard error, the summary to
// standard output (and into `summary`).
bool runHstAnalysis(const TilvaneCommandLineOptions& options, QString* summary = nullptr);

// Test seam: the file each report is actually written to, given its intended path.
void setHstReportPathMapForTests(std::function<QString(const QString&)> map);

}  // namespace tilvane
