#pragma once

#include <QString>

// The dock diagnostics log, switched on by TESSARON_DOCK_DIAG (read once per process).
bool dockDiagnosticsEnabled();
// "dock_diagnostics.log" in the per-user application data folder (created when missing), or in
// the temporary folder when that location is unknown.
QString dockDiagnosticsLogPath();
// Appends "<local ISO time with ms> [tid=<thread>] <text>" when the log is on; a file that cannot
// be opened drops the line.
void logDockDiagnostic(const QString& text);
