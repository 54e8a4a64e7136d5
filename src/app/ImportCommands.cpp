// The --import-json command: one import from a saved configuration, with the command line's
// overrides, through the logged run driver.

#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "app/RuntimeDataPaths.h"
#include "core/PerfLog.h"
#include "import/EpsgCode.h"
#include "import/ImportConfigFile.h"
#include "import/ImportRunDriver.h"
#include "settings/ProjectValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

bool openImportedProject(const QString& target, QTextStream& out, QTextStream& err)
{
    const QString folder = resolveCliPath(target);
    // The window program is this program.
    if (folder.isEmpty()
        || !QProcess::startDetached(QCoreApplication::applicationFilePath(), {folder}, QString())) {
        err << QStringLiteral("Import completed but could not open target project in Tessaron: ")
            << QDir::toNativeSeparators(target) << Qt::endl;
        return false;
    }
    out << QStringLiteral("Opening imported project in Tessaron: ") << QDir::toNativeSeparators(folder) << Qt::endl;
    return true;
}

int runImportCli(const CommandLineOptions& options, const QString& programPath)
{
    attachCliConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliRunLog runLog(&out, QStringLiteral("import-json"),
                     QStringLiteral("config=%1").arg(QDir::toNativeSeparators(options.importJsonPath)));

    QElapsedTimer timer;
    timer.start();
    perf::logEvent(QStringLiteral("cli.import.start"), QStringLiteral("import_json=%1").arg(options.importJsonPath));

    qirdata::ImportRequestOverrides overrides;
    overrides.sourcePath = options.sourcePath;
    overrides.outputDirectory = options.outputDirectory;
    overrides.projectLabel = options.projectLabel;
    overrides.coordinateReference = options.coordinateReference;
    overrides.targetMode = options.targetMode;
    overrides.lineIdAsInteger = options.lineIdAsInteger;

    QJsonObject appliedOverrides;
    QString loadError;
    std::optional<qirdata::ArchiveImportRequest> request =
        qirdata::loadImportRequestWithOverrides(options.importJsonPath, overrides, &appliedOverrides, &loadError);
    if (!request) {
        err << QStringLiteral("Import failed: ") << loadError << Qt::endl;
        return 1;
    }
    if (!options.filterLines.isEmpty())
        request->selectedLines = options.filterLines;
    // A reference the exports cannot resolve is refused now, not stored to fail at a later export.
    if (const QString crs = request->coordinateReference.trimmed(); !crs.isEmpty()) {
        configureGdalRuntimeDataPaths();
        if (!qirdata::resolveEpsgCode(crs)) {
            err << QStringLiteral("Import failed: the coordinate reference \"%1\" cannot be resolved to an EPSG "
                                  "coordinate system.")
                       .arg(crs)
                << Qt::endl;
            return 1;
        }
    }

    qirdata::ImportRunOptions run;
    run.request = std::move(*request);

    const int verbosity = options.verbosity;
    qint64 linesDone = 0;
    qint64 stationsDone = 0;
    run.onProgress = [&out, &linesDone, &stationsDone, verbosity](const qirdata::ImportProgressEvent& event) {
        if (event.kind != static_cast<qint32>(qirdata::ImportProgressKind::LineCommitted) || verbosity < 1)
            return;
        ++linesDone;
        stationsDone += std::max<qint32>(event.stationCount, 0);
        const QString name = event.lineId.isEmpty() ? QStringLiteral("(unnamed line)") : event.lineId;
        out << QStringLiteral("Line: %1 (%2 stations) | Total: %3 lines, %4 stations")
                   .arg(name)
                   .arg(event.stationCount)
                   .arg(linesDone)
                   .arg(stationsDone)
            << Qt::endl;
    };
    if (verbosity == 2)
        run.onInfo = [&out](const QString& message) { out << message << Qt::endl; };
    // Each warning is printed when the next one comes or the run ends, so that a run's failure,
    // which the driver also passes as its last warning, is printed once, as "Import failed".
    std::optional<QString> heldWarning;
    run.onWarning = [&err, &heldWarning](const QString& message) {
        if (heldWarning)
            err << *heldWarning << Qt::endl;
        heldWarning = message;
    };
    run.invocation = QStringLiteral("CLI");

    QJsonObject parameters;
    parameters.insert(QStringLiteral("verboseLevel"), verbosity);
    if (!appliedOverrides.isEmpty())
        parameters.insert(QStringLiteral("requestOverrides"), appliedOverrides);
    if (!options.filterLines.isEmpty())
        parameters.insert(QStringLiteral("filterLines"), QJsonArray::fromStringList(options.filterLines));
    parameters.insert(QStringLiteral("importJsonPath"), options.importJsonPath);
    run.invocationParameters = parameters;

    run.overwriteArtifacts = false;
    run.writeConfig = true;
    run.writeBatch = true;
    run.writeLog = true;
    run.executablePath = programPath;
    run.storeProjectSettings = settings::storeProjectValues;
    run.loadProjectCdiEncoding = settings::loadProjectCdiEncoding;
    run.extraConfigMembers.insert(QStringLiteral("delimiterComboIndex"), 0);
    run.extraConfigMembers.insert(QStringLiteral("headerComboIndex"), 0);

    const qirdata::ImportSummary summary = qirdata::executeImportRun(run);

    // A run's failure and what it could not write are printed once, below.
    if (heldWarning && *heldWarning != summary.error && !summary.unwritten.contains(*heldWarning))
        err << *heldWarning << Qt::endl;

    QString failure = summary.error;
    // A run that brought in no line has not done what the command was asked to do.
    if (failure.isEmpty() && summary.linesImported <= 0)
        failure = QStringLiteral("no lines were imported.");
    if (!failure.isEmpty()) {
        perf::logEvent(QStringLiteral("cli.import.end"),
                       QStringLiteral("status=error | elapsed_ms=%1").arg(timer.elapsed()));
        err << QStringLiteral("Import failed: ") << failure << Qt::endl;
        return run.writeConfig && !summary.configSaved ? 3 : 2;
    }

    out << qirdata::formatImportSummary(summary) << Qt::endl;
    if (!summary.unwritten.isEmpty()) {
        // Each says that the lines are imported and what was not written after them; the exit
        // stays non-zero, since not all that was asked was written.
        for (const QString& message : summary.unwritten)
            err << message << Qt::endl;
        perf::logEvent(QStringLiteral("cli.import.end"),
                       QStringLiteral("status=error | elapsed_ms=%1").arg(timer.elapsed()));
        return 2;
    }
    runLog.status = QStringLiteral("ok");
    perf::logEvent(QStringLiteral("cli.import.end"), QStringLiteral("status=ok | elapsed_ms=%1").arg(timer.elapsed()));
    if (options.openOnImport && !openImportedProject(summary.archiveFolder, out, err)) {
        runLog.status = QStringLiteral("open-failed");
        return 5;
    }
    return 0;
}
