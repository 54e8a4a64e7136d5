/*
 * Writes the loaded archive as GDF2 and saves the configuration used beside it. Settings come from
 * an optional JSON file, with the command-line output path and null value taking precedence. The
 * steps run from configuration to request to export to saved configuration, and exit code 2 marks
 * an export that was written without its configuration.
 */
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "core/Paths.h"
#include "export/GdfExport.h"
#include "export/GdfExportConfig.h"

#include <QDir>
#include <QLocale>
#include <QTextStream>

#include <cmath>
#include <cstdio>

int runExportGdfCli(const CommandLineOptions& options, LoadedCliArchiveContext& context)
{
    attachCliConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliRunLog log(&out, QStringLiteral("export-gdf"),
                  QStringLiteral("project=%1, output=%2, json=%3")
                      .arg(QDir::toNativeSeparators(options.projectPath),
                           QDir::toNativeSeparators(options.exportGdfOutput),
                           QDir::toNativeSeparators(options.exportGdfJsonPath)));
    const QString failed = QStringLiteral("GDF export failed: ");
    // Returns the exit code as well, so a caller can report and leave in one statement. The
    // fallback is used only when the message is empty.
    auto failWith = [&](const QString& message, const char* fallback) {
        err << failed << (message.isEmpty() ? QString::fromLatin1(fallback) : message) << Qt::endl;
        return 1;
    };

    // Without a JSON file the export runs on this default configuration.
    exporting::GdfExportConfig config;
    if (!options.exportGdfJsonPath.trimmed().isEmpty()) {
        QString error;
        std::optional<exporting::GdfExportConfig> loaded = exporting::loadGdfExportConfig(options.exportGdfJsonPath, &error);
        if (!loaded)
            return failWith(error, "unable to load export JSON config");
        config = *loaded;
    }
    QString output = options.exportGdfOutput.trimmed();
    if (output.isEmpty())
        output = config.outputPath.trimmed();
    if (output.isEmpty())
        return failWith(QStringLiteral("output path is required (from --export-gdf or export JSON)."), "");
    if (QDir::isRelativePath(output))
        output = QDir(options.projectPath).filePath(output);
    output = QDir::cleanPath(output);
    // Stored before the request is resolved, so that both the request and the configuration saved
    // later carry the full path instead of the relative text.
    config.outputPath = output;
    QString folderError;
    if (!core::ensureParentDirectory(output, &folderError))
        return failWith(folderError, "unknown error");

    exporting::GdfExportRequest request;
    QString message;
    // `message` has two roles: the reason when this returns false, and a warning when it returns
    // true.
    if (!exporting::resolveGdfExportRequest(context.dataset, config, &request, &message))
        return failWith(message, "invalid export config");
    if (!message.trimmed().isEmpty())
        err << QStringLiteral("Warning: ") << message << Qt::endl;

    // The option first, then the configuration's value; without either the writer falls back to
    // the environment. The value travels in the request: the environment is left alone.
    QString nullText = options.exportGdfNull;
    // The JSON value is turned into text so that both sources pass the same parsing and finite
    // check below.
    if (nullText.isEmpty() && config.nullValue)
        nullText = QString::number(*config.nullValue, 'g', 16);
    if (!nullText.isEmpty()) {
        bool ok = false;
        // The C locale keeps the decimal point independent of the user's settings. Texts such as
        // "nan" and "inf" can parse as numbers, which is why the finite test is needed too.
        const double value = QLocale::c().toDouble(nullText.trimmed(), &ok);
        if (!ok || !std::isfinite(value))
            return failWith(QStringLiteral("--export-gdf-null must be a finite numeric value."), "");
        // Written back so that the saved configuration records the null value given on the command
        // line.
        config.nullValue = value;
    }
    request.nullValue = config.nullValue;

    exporting::GdfExportResult result;
    QString error;
    if (!exporting::writeGdfExport(*context.lines, request, &result, &error))
        return failWith(error, "unknown error");

    // Saved only for an export that was written, so no configuration stands for a failed run.
    const QString configPath = exporting::defaultGdfExportConfigPath(output);
    QString saveError;
    const bool saved = exporting::saveGdfExportConfig(configPath, config, &saveError);
    // The configuration is one of the files the command writes: without it the run is incomplete.
    if (!saved)
        err << QStringLiteral("GDF export incomplete: unable to save export config JSON: ")
            << (saveError.isEmpty() ? QDir::toNativeSeparators(configPath) : saveError) << Qt::endl;
    out << QStringLiteral("GDF2 DAT written to ") << result.datPath << Qt::endl;
    out << QStringLiteral("GDF2 DFN written to ") << result.dfnPath << Qt::endl;
    if (saved)
        out << QStringLiteral("GDF export config written to ") << QDir::toNativeSeparators(configPath) << Qt::endl;
    out << QStringLiteral("Records exported: ") << result.recordsExported << Qt::endl;
    for (const QString& warning : std::as_const(result.warnings))
        err << QStringLiteral("Warning: ") << warning << Qt::endl;
    // The data files exist at this point and were listed above, so the code is 2 rather than the 1
    // used when the export itself failed.
    if (!saved) {
        log.status = QStringLiteral("error");
        return 2;
    }
    log.status = QStringLiteral("ok");
    return 0;
}
