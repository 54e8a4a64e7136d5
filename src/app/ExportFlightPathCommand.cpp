/*
 * Writes the flight paths of an already loaded archive to one file and returns 0 or 1 as exit
 * code. It settles the output path and format from the option, requires a coordinate reference,
 * lets the exporter write, then weighs its warnings against --skip-missing-lines.
 */
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "export/FlightPathExport.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

int runExportFlightPathCli(const CommandLineOptions& options, LoadedCliArchiveContext& context)
{
    attachCliConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // `log.status` is set only at the successful end; the error returns leave it as constructed.
    CliRunLog log(&out, QStringLiteral("export-flight-path"),
                  QStringLiteral("project=%1, output=%2")
                      .arg(QDir::toNativeSeparators(options.projectPath),
                           QDir::toNativeSeparators(options.exportFlightPathOutput)));
    const QString failed = QStringLiteral("Flight path export failed: ");

    QString output = options.exportFlightPathOutput.trimmed();
    if (output.isEmpty()) {
        err << failed << QStringLiteral("output path is required.") << Qt::endl;
        return 1;
    }
    // Relative outputs start at the project folder, not at the folder the command was run from.
    if (QDir::isRelativePath(output))
        output = QDir(options.projectPath).filePath(output);
    output = QDir::cleanPath(output);
    // The ending picks the format: "paths.tab" gives MapInfo TAB, and anything else GeoPackage.
    // "paths" then gets the GeoPackage suffix appended, and a foreign ending is kept in front of
    // it.
    const bool tab = output.endsWith(QLatin1String(".tab"), Qt::CaseInsensitive);
    const exporting::FlightPathFormat format =
        tab ? exporting::FlightPathFormat::MapInfoTab : exporting::FlightPathFormat::GeoPackage;
    const QString suffix = exporting::flightPathFormatSuffix(format);
    if (!output.endsWith(suffix, Qt::CaseInsensitive))
        output += suffix;
    QDir().mkpath(QFileInfo(output).absolutePath());

    const QString crs = context.coordinateReference.trimmed();
    if (crs.isEmpty()) {
        err << failed
            << QStringLiteral("coordinate reference is not set. Use --crs or set a project coordinate reference.")
            << Qt::endl;
        return 1;
    }
    QString error;
    QStringList warnings;
    if (!exporting::exportFlightPaths(*context.lines, crs, output, format, &error, &warnings)) {
        err << failed << (error.isEmpty() ? QStringLiteral("unknown error") : error) << Qt::endl;
        return 1;
    }
    // Printed before the warnings are judged: a run that ends with 1 because of left-out lines has
    // still exported the others.
    out << QStringLiteral("Flight paths exported to ") << QDir::toNativeSeparators(output) << Qt::endl;
    for (const QString& warning : std::as_const(warnings))
        err << QStringLiteral("Warning: ") << warning << Qt::endl;
    // A line left out is work not done: the exit says so unless the user asked to go on.
    if (!warnings.isEmpty() && !options.skipMissingLines) {
        err << QStringLiteral("Flight path export left out %1 line(s). Use --skip-missing-lines to accept the "
                              "export without them.")
                   .arg(warnings.size())
            << Qt::endl;
        return 1;
    }
    log.status = QStringLiteral("ok");
    return 0;
}
