#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QTextStream;
struct CommandLineOptions;
struct LoadedCliArchiveContext;

// The commands of the command-line modes. Each writes its own messages and returns the process
// exit code.
int runImportCli(const CommandLineOptions& options, const QString& programPath);
int runImportRunCli(const CommandLineOptions& options);
// The same with the step that opens the imported project given (tests pass a failing one).
using ImportedProjectOpener = std::function<bool(const QString& target, QTextStream& out, QTextStream& err)>;
int runImportRunCli(const CommandLineOptions& options, const ImportedProjectOpener& open);
// Starts Tessaron detached on the imported project; false (with the message on `err`) when it
// cannot be started.
bool openImportedProject(const QString& target, QTextStream& out, QTextStream& err);
int runRebuildCli(const CommandLineOptions& options, bool full);
int runCalculateFieldsCli(const CommandLineOptions& options, LoadedCliArchiveContext& context);
int runExportPlanGridsCli(const CommandLineOptions& options, LoadedCliArchiveContext& context);
int runExportFlightPathCli(const CommandLineOptions& options, LoadedCliArchiveContext& context);
int runExportGdfCli(const CommandLineOptions& options, LoadedCliArchiveContext& context);
