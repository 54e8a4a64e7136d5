#include "app/CliArchiveContext.h"

#include "app/CommandLineOptions.h"
#include "app/RuntimeDataPaths.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFileInfo>

#include <gdal.h>

#include <system_error>

bool CommandLineOptions::loadCliArchiveContext(LoadedCliArchiveContext* context, QString* errorText) const
{
    const auto fail = [errorText](const QString& text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    if (!context)
        return fail(QStringLiteral("Internal error: missing archive load context."));
    const QString folder = projectPath.trimmed();
    if (folder.isEmpty())
        return fail(QStringLiteral("Export requires a positional project folder path."));

    // Looked at before the settings are pointed at the folder, so a mistyped path creates nothing.
    const std::filesystem::path fsFolder = core::toFsPath(folder);
    if (!core::archive::looksLikeArchiveFolder(fsFolder)) {
        return fail(QStringLiteral("Export failed: project archive not found in %1")
                        .arg(QDir::toNativeSeparators(folder)));
    }

    settings::AppSettings& appSettings = settings::AppSettings::instance();
    appSettings.setProjectFolder(folder);
    if (const QString refusal = appSettings.io().projectFileRefusal(); !refusal.isEmpty())
        return fail(refusal);
    applyGeosoftBinPathFromSettings();
    configureGdalRuntimeDataPaths();
    GDALAllRegister();

    core::archive::ArchiveLoadOptions loadOptions;
    // The commands go through the lines one at a time: the index's lines without stations here.
    loadOptions.readLineData = false;
    loadOptions.checkLineFiles = true;
    loadOptions.skipUnreadableLines = skipMissingLines;
    std::error_code ec;
    core::archive::ArchiveOpenReport report;
    const bool opened = core::archive::openArchiveDataset(fsFolder, context->dataset, context->manifest, ec,
                                                          loadOptions, &report);
    // An index that is there but unreadable is never replaced here by every line file of the
    // folder: the commands would work on lines it did not list. Rebuilding it is the user's call.
    const std::filesystem::path indexPath = fsFolder / core::archive::kManifestFileName;
    if (opened && report.manifestRebuilt && QFileInfo::exists(core::fromFsPath(indexPath))) {
        std::error_code indexError;
        core::archive::loadManifest(indexPath, indexError);
        return fail(QStringLiteral("Export failed: unable to load archive (project.archive cannot be read: %1)\n"
                                   "Rebuild the index from the line files with --rebuild first.")
                        .arg(QString::fromStdString(indexError ? indexError.message() : std::string("damaged"))));
    }
    // A line the commands cannot see must never vanish from an export or a rewritten index
    // unnoticed: each is named, and without --skip-missing-lines the run stops here.
    const QStringList unusable = describeUnusableLineFiles(folder, report);
    if (!unusable.isEmpty() && !skipMissingLines) {
        QStringList lines;
        lines << QStringLiteral("Export failed: unable to load archive (%1 of its line files missing or unreadable)")
                     .arg(unusable.size());
        lines << unusable;
        lines << QStringLiteral("Use --skip-missing-lines to go on without these lines.");
        return fail(lines.join(QLatin1Char('\n')));
    }
    if (!opened) {
        return fail(QStringLiteral("Export failed: unable to load archive (%1)")
                        .arg(QString::fromStdString(ec.message())));
    }
    for (const QString& text : unusable)
        context->skippedLineWarnings << QStringLiteral("Warning: skipped %1").arg(text);
    // Only entries of the index on disk can be carried over unchanged; without one an in-place
    // rewrite leaves the unreadable files where they are, unindexed.
    for (const core::archive::UnreadableLine& line : report.unreadableLines) {
        if (!line.lineId.empty() && !report.manifestRebuilt)
            context->unreadableLineIds.push_back(line.lineId);
    }

    std::vector<std::string> ids;
    ids.reserve(std::size_t(context->dataset.cdiFiles.size()));
    for (const QString& id : std::as_const(context->dataset.cdiFiles))
        ids.push_back(id.toStdString());
    context->lines = std::make_unique<core::archive::ArchiveLineSequence>(fsFolder, context->manifest, ids);

    context->coordinateReference = coordinateReference.trimmed();
    if (context->coordinateReference.isEmpty())
        context->coordinateReference = appSettings.coordinateReference().trimmed();
    if (context->coordinateReference.isEmpty())
        context->coordinateReference = QString::fromStdString(context->manifest.coordinateReference).trimmed();
    return true;
}

QStringList describeUnusableLineFiles(const QString& folder, const core::archive::ArchiveOpenReport& report)
{
    const QDir dir(folder);
    const auto shown = [&dir](const std::string& file) {
        return QDir::toNativeSeparators(dir.filePath(QString::fromStdString(file)));
    };
    QStringList texts;
    for (std::size_t i = 0; i < report.missingManifestEntries.size(); ++i) {
        const std::string file = i < report.missingBlobFilenames.size() ? report.missingBlobFilenames[i] : std::string();
        const QString id = QString::fromStdString(report.missingManifestEntries[i]);
        // A FIFO, folder or device at the name is there, only not a file that can be read.
        const QString refusal = file.empty() ? QString() : core::notRegularFileText(dir.filePath(QString::fromStdString(file)));
        if (!refusal.isEmpty())
            texts << QStringLiteral("line %1: line file %2 cannot be read (%3)").arg(id, shown(file), refusal);
        else
            texts << QStringLiteral("line %1: line file %2 is missing")
                         .arg(id, file.empty() ? QStringLiteral("(none recorded)") : shown(file));
    }
    for (const core::archive::UnreadableLine& line : report.unreadableLines) {
        const QString cause = QString::fromStdString(line.error.message());
        if (line.lineId.empty())
            texts << QStringLiteral("line file %1 cannot be read (%2)").arg(shown(line.blobFilename), cause);
        else
            texts << QStringLiteral("line %1: line file %2 cannot be read (%3)")
                         .arg(QString::fromStdString(line.lineId), shown(line.blobFilename), cause);
    }
    return texts;
}
