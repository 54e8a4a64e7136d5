#include "app/CalculateFieldsConfig.h"
#include "app/CalculateFieldsEngine.h"
#include "app/CliArchiveContext.h"
#include "app/CliCommands.h"
#include "app/CliConsole.h"
#include "app/CommandLineOptions.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

core::archive::ArchiveMetadata exportMetadata(const LoadedCliArchiveContext& context, const QString& projectPath)
{
    core::archive::ArchiveMetadata metadata;
    metadata.projectLabel = context.manifest.projectLabel.empty()
                                ? QFileInfo(QDir::cleanPath(projectPath)).fileName().toStdString()
                                : context.manifest.projectLabel;
    metadata.coordinateReference = context.coordinateReference.trimmed().isEmpty()
                                       ? context.manifest.coordinateReference
                                       : context.coordinateReference.toStdString();
    metadata.mappingHash = context.manifest.mappingHash;  // the writer falls back to the dataset's
    metadata.importedAt =
        context.manifest.importedAt.value_or(core::archive::ArchiveTime(core::archive::ArchiveTicks(0)));
    return metadata;
}

}  // namespace

int runCalculateFieldsCli(const CommandLineOptions& options, LoadedCliArchiveContext& context)
{
    attachCliConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);
    CliRunLog log(&out, QStringLiteral("calculate-fields"),
                  QStringLiteral("project=%1, config=%2")
                      .arg(QDir::toNativeSeparators(options.projectPath),
                           QDir::toNativeSeparators(options.calculateFieldsPath)));

    QString error;
    const std::optional<CalculateFieldsConfig> config = loadCalculateFieldsConfig(options.calculateFieldsPath, &error);
    if (!config) {
        err << QStringLiteral("Calculate Fields failed: ") << error << Qt::endl;
        return 1;
    }

    QString outputFolder = options.calculateOutput.trimmed();
    if (outputFolder.isEmpty())
        outputFolder = config->outputFolder.trimmed();
    if (outputFolder.isEmpty()) {
        err << QStringLiteral(
                   "Calculate Fields failed: output folder is required via --calculate-output or output_folder in JSON.")
            << Qt::endl;
        return 1;
    }
    if (QDir::isRelativePath(outputFolder))
        outputFolder = QDir(options.projectPath).filePath(outputFolder);
    outputFolder = QDir::cleanPath(outputFolder);
    const QString shownOutput = QDir::toNativeSeparators(outputFolder);

    const bool sameFolder = core::samePath(resolveCliPath(options.projectPath), resolveCliPath(outputFolder));
    if (sameFolder) {
        if (!options.overwrite) {
            err << QStringLiteral("Calculate Fields aborted: output folder is the same as input archive folder.")
                << Qt::endl
                << QStringLiteral("Use --overwrite to allow in-place archive updates.") << Qt::endl;
            return 1;
        }
        out << QStringLiteral("Warning: in-place archive overwrite enabled via --overwrite.") << Qt::endl;
    } else if (!options.overwrite && core::archive::looksLikeArchiveFolder(core::toFsPath(outputFolder))) {
        // Another project's lines must never be merged into the result.
        err << QStringLiteral("Calculate Fields aborted: output folder already holds a project archive: %1")
                   .arg(shownOutput)
            << Qt::endl
            << QStringLiteral("Use --overwrite to replace it.") << Qt::endl;
        return 1;
    }
    if (!QDir().mkpath(outputFolder)) {
        err << QStringLiteral("Calculate Fields failed: unable to create output folder %1").arg(shownOutput)
            << Qt::endl;
        return 1;
    }

    core::ProjectDataset& dataset = context.dataset;
    const FieldReferenceMap map = buildFieldReferenceMap(dataset);
    const QList<int> defaultLines = resolveLineIndices(dataset, config->lineIds, &error);
    if (defaultLines.isEmpty()) {
        err << QStringLiteral("Calculate Fields failed: ") << error << Qt::endl;
        return 1;
    }

    CalculateFieldsStats stats;
    for (int i = 0; i < config->operations.size(); ++i) {
        const CalculateFieldsOperation& operation = config->operations.at(i);
        const int number = i + 1;
        QList<int> lines = defaultLines;
        if (!operation.lineIds.isEmpty()) {
            lines = resolveLineIndices(dataset, operation.lineIds, &error);
            if (lines.isEmpty()) {
                err << QStringLiteral("Calculate Fields operation %1 failed: %2").arg(number).arg(error) << Qt::endl;
                return 1;
            }
        }
        const int modifiedBefore = stats.modified;
        const int skippedBefore = stats.skipped;
        const bool ran = operation.advanced ? applyAdvancedOperation(dataset, operation, lines, map, stats)
                                            : applyBasicOperation(dataset, operation, lines, map, stats);
        if (!ran) {
            err << QStringLiteral("Calculate Fields operation %1 failed.").arg(number) << Qt::endl;
            if (!stats.firstIssue.isEmpty())
                err << QStringLiteral("Reason: ") << stats.firstIssue << Qt::endl;
            return 1;
        }
        out << QStringLiteral("Operation %1 complete: +%2 modified, +%3 skipped")
                   .arg(number)
                   .arg(stats.modified - modifiedBefore)
                   .arg(stats.skipped - skippedBefore)
            << Qt::endl;
    }

    if (stats.modified == 0) {
        err << QStringLiteral("Calculate Fields made no updates.") << Qt::endl;
        if (!stats.firstIssue.isEmpty())
            err << QStringLiteral("First issue: ") << stats.firstIssue << Qt::endl;
        return 2;
    }

    // Every value asked for, or nothing: a result that quietly lacks some is not written unless
    // the user asked to go on.
    if (stats.skipped > 0 && !options.skipMissingLines) {
        err << QStringLiteral("Calculate Fields skipped %1 value(s); nothing was written.").arg(stats.skipped)
            << Qt::endl;
        if (!stats.firstIssue.isEmpty())
            err << QStringLiteral("First skipped reason: ") << stats.firstIssue << Qt::endl;
        err << QStringLiteral("Use --skip-missing-lines to write the result without them.") << Qt::endl;
        return 1;
    }

    const auto progress = [&out](int written, int total) {
        if (total > 0 && (written == total || written % 25 == 0))
            out << QStringLiteral("Archive export progress: %1/%2 lines").arg(written).arg(total) << Qt::endl;
    };
    // Always a whole replacement: the old project, or another one in the folder, stays intact
    // until every line of the new one is written.
    core::archive::DatasetWriteOptions writeOptions;
    writeOptions.replace = true;
    if (sameFolder) {
        // Lines skipped as unreadable go back in unloaded, so the rewrite keeps their files and
        // entries as they were instead of dropping them.
        for (const std::string& id : context.unreadableLineIds) {
            core::Line kept;
            kept.id = QString::fromStdString(id);
            kept.name = kept.id;
            dataset.lines.append(std::move(kept));
            dataset.cdiFiles.append(QString::fromStdString(id));
        }
    }
    std::error_code ec;
    if (!core::archive::writeDatasetArchive(dataset, core::toFsPath(outputFolder),
                                            exportMetadata(context, options.projectPath), ec, progress,
                                            writeOptions)) {
        err << QStringLiteral("Calculate Fields failed while exporting archive: %1 in %2")
                   .arg(QString::fromStdString(ec.message()), shownOutput)
            << Qt::endl;
        return 1;
    }

    out << QStringLiteral("Calculate Fields complete: %1 modified, %2 skipped").arg(stats.modified).arg(stats.skipped)
        << Qt::endl;
    if (!stats.firstIssue.isEmpty())
        err << QStringLiteral("First skipped reason: ") << stats.firstIssue << Qt::endl;
    out << QStringLiteral("Updated archive exported to ") << shownOutput << Qt::endl;
    log.status = QStringLiteral("ok");
    return 0;
}
