#pragma once

#include <QString>

namespace datareaders {

// Per-user folder of the Geosoft runtime logs: "Tessaron/Diagnostics" under the generic data
// location. Not created here.
QString geosoftDiagnosticsFolder();

// This process's log file, named once per process.
QString geosoftDiagnosticsLogPath();

// Appends one line ("<UTC time> pid=<pid> <message>"), whatever the diagnostics setting says.
// A log above 2 MiB is first moved to "<log>.previous". Failures only warn.
void appendGeosoftDiagnosticsLog(const QString& message);

// Appends the message only while "application/geosoftRuntimeDiagnostics" is on.
void logGeosoftDiagnostic(const QString& message);

}  // namespace datareaders
