#include "app/CliArchiveContext.h"

#include "app/CommandLineOptions.h"
#include "app/RuntimeDataPaths.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "settings/AppSettings.h"

#include <QDir>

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
    applyGeosoftBinPathFromSettings();
    configureGdalRuntimeDataPaths();
    GDALAllRegister();

    core::archive::ArchiveLoadOptions loadOptions;
    loadOptions.readLineData = true;
    std::error_code ec;
    QStringList warnings;  // the commands do not report load warnings
    if (!core::archive::openArchiveDataset(fsFolder, context->dataset, context->manifest, warnings, ec,
                                           loadOptions)) {
        return fail(QStringLiteral("Export failed: unable to load archive (%1)")
                        .arg(QString::fromStdString(ec.message())));
    }

    context->coordinateReference = coordinateReference.trimmed();
    if (context->coordinateReference.isEmpty())
        context->coordinateReference = appSettings.coordinateReference().trimmed();
    if (context->coordinateReference.isEmpty())
        context->coordinateReference = QString::fromStdString(context->manifest.coordinateReference).trimmed();
    return true;
}
