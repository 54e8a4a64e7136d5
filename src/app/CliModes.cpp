/*
 * Picks and runs one command-line mode from the parsed options. Import goes first, then rebuild,
 * then the archive commands, so with several requested the earlier group wins. Import points the
 * settings store at the project before it starts, while the archive commands share one loaded
 * context. The returned int is the exit code, 1 for failures found here.
 */
#include "app/CliModes.h"

#include "app/CliApplication.h"
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "app/RuntimeDataPaths.h"
#include "import/ImportLogging.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

bool importRequested(const CommandLineOptions& o)
{
    return o.importJson || !o.importRunFolder.isEmpty();
}

bool archiveCommandRequested(const CommandLineOptions& o)
{
    return o.calculateFields || o.exportPlanGrids || o.exportFlightPath || o.exportGdf;
}

int runImportMode(const CommandLineOptions& options)
{
    const bool runFolder = !options.importRunFolder.isEmpty();
    if (runFolder) {
        QString error;
        if (!bindCliConsoleOutput(&error)) {
            qCritical("%s", error.toLocal8Bit().constData());
            return 1;
        }
    }
    // A mistyped project path must fail before the settings store is pointed at it.
    if (!options.projectPath.isEmpty() && !QFileInfo::exists(options.projectPath)) {
        attachCliConsole();
        QTextStream err(stderr);
        err << QStringLiteral("Import failed: project folder not found: %1")
                   .arg(QDir::toNativeSeparators(options.projectPath))
            << Qt::endl;
        return 1;
    }
    // An empty path activates the stored start-up project.
    settings::AppSettings::instance().setProjectFolder(options.projectPath);
    // Asked only after setProjectFolder, which selects the project the refusal concerns; returning
    // here keeps the import from starting on it.
    if (const QString refusal = settings::AppSettings::instance().io().projectFileRefusal(); !refusal.isEmpty()) {
        attachCliConsole();
        QTextStream(stderr) << QStringLiteral("Import failed: %1").arg(refusal) << Qt::endl;
        return 1;
    }
    applyGeosoftBinPathFromSettings();
    qirdata::configureImportLogging(options.verbosity >= 2);
    if (runFolder)
        return runImportRunCli(options);
    // The program's own path, not argv[0]: started through PATH, argv[0] is a bare name.
    return runImportCli(options, QCoreApplication::applicationFilePath());
}

int runArchiveCommands(const CommandLineOptions& options)
{
    LoadedCliArchiveContext context;
    QString error;
    if (!options.loadCliArchiveContext(&context, &error)) {
        attachCliConsole();
        QTextStream err(stderr);
        err << error << Qt::endl;
        return 1;
    }
    // Printed once, ahead of the commands, because they share this context.
    if (!context.skippedLineWarnings.isEmpty()) {
        attachCliConsole();
        QTextStream err(stderr);
        for (const QString& warning : std::as_const(context.skippedLineWarnings))
            err << warning << Qt::endl;
    }
    if (options.calculateFields)
        return runCalculateFieldsCli(options, context);

    // Every requested export runs; the first failure decides the code.
    int code = 0;
    // With results 0, 2 and 1 the code becomes 2: neither a later success nor a different failure
    // replaces it.
    const auto keepFirstFailure = [&code](int result) {
        if (code == 0)
            code = result;
    };
    if (options.exportPlanGrids)
        keepFirstFailure(runExportPlanGridsCli(options, context));
    if (options.exportFlightPath)
        keepFirstFailure(runExportFlightPathCli(options, context));
    if (options.exportGdf)
        keepFirstFailure(runExportGdfCli(options, context));
    return code;
}

}  // namespace

bool commandLineModeRequested(const CommandLineOptions& o)
{
    // Tests the same conditions as runCommandLineMode, so true here means one of its branches is
    // taken; a new mode has to be added to both.
    return importRequested(o) || o.rebuild || o.rebuildFull || archiveCommandRequested(o);
}

int runCommandLineMode(const CommandLineOptions& options, int& argc, char** argv)
{
    // Must stay alive until the mode returns: runImportMode asks QCoreApplication for the
    // program's path, which needs an application object. The pointer is null when one already
    // existed, and that object then serves.
    const auto application = createCliCoreApplication(argc, argv);
    if (importRequested(options))
        return runImportMode(options);
    // Setting rebuildFull alone is enough, and when both are set the full rebuild runs.
    if (options.rebuild || options.rebuildFull)
        return runRebuildCli(options, options.rebuildFull);
    if (archiveCommandRequested(options))
        return runArchiveCommands(options);
    return 1;
}
