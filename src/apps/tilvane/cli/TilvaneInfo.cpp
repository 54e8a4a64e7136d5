/*
 * Supplies the text that the command line prints: the version, the usage help and a JSON
 * description of the options for the QGIS plugin. The text is built as a QString or as JSON bytes
 * and leaves through writeConsoleLine, which other console code such as the .hst analysis also
 * uses. The JSON combines fixed descriptions of the accepted options with live values: the
 * executable path, the version and the LUT choices in the application settings.
 */
#include "apps/tilvane/cli/TilvaneInfo.h"

#include "app/BuildIdentity.h"
#include "settings/AppSettings.h"
#include "ui/common/LutPalettes.h"
#include "platform/PublishFiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tilvane {

// The single source of the version for both the help heading and the plugin JSON, so the two
// agree.
QString applicationVersionText()
{
    return buildIdentity().version;
}

// Writes the text as UTF-8 whatever the console's locale, and adds the final newline itself, so
// callers leave it off. The explicit length means that no terminator is relied on. Flushing each
// time keeps lines sent to standard output and standard error in the order of the calls, and gets
// them out before the process ends.
void writeConsoleLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The lines are decoded as Latin-1 below, so they should stay plain ASCII; a UTF-8 character typed
// here would come out garbled.
void printTilvaneUsage()
{
    static const char* const lines[] = {
        "Tilvane standalone",
        "Usage:",
        "  tilvane --help",
        "  tilvane [grid-file-or-folder]",
        "  tilvane [grid1 grid2 ...] [--linear|--histogram] [--invert] [--percent N]",
        "  tilvane [grid1 grid2 ...] --combine-multiband [name] [--epsg CODE] [--strip-prefix]",
        "  tilvane [grid1 grid2 ...] --export-geotiff [name] [--epsg CODE]",
        "  tilvane --export-sct [grid-file-or-folder] [--ip-preset-index N]",
        "  tilvane --export-sct [grid-file-or-folder] [--ip-preset NAME]",
        "  tilvane --analyze-hst [grid-file-or-folder ...] [--analysis-out DIR]",
        "  tilvane --qgis-plugin-info",
        "  tilvane --version",
        "",
        "Options:",
        "  -h, --help       Show this help text",
        "  -V, --version    Show version",
        "  --linear         Use linear stretch for selected grids",
        "  --histogram      Use histogram stretch for selected grids",
        "  --invert         Invert colour mapping for selected grids",
        "  --percent N      Percentile clip keep percentage (default 100)",
        "  --advanced FILE  Read display, sun shading and operation options from JSON;",
        "                   explicit CLI options override JSON values",
        "  --epsg CODE      EPSG code for export/combine projection",
        "  --combine-multiband [name]  Write combined multiband ERS (input order = band order)",
        "  --strip-prefix   For combine, strip only the shared prefix from band labels",
        "  --export-geotiff [name]     Export selected grids to GeoTIFF and exit",
        "  --export-sct     Export section specifications (.sct) of the shown grids and exit;",
        "                   a folder opens with its first grid, so it exports the grid shown first",
        "  --analyze-hst   Batch-analyze .grd/.ers files and optional .hst sidecars",
        "  --qgis-plugin-info  Print machine-readable LUT and advanced-options discovery JSON",
        "  --analysis-out DIR  Output folder (writes files directly there; default: "
        "<scan-root>/_grid-analysis/run_<timestamp>)",
    };
    QString text = QStringLiteral("Tilvane %1\n").arg(applicationVersionText());
    for (const char* line : lines)
        text += QString::fromLatin1(line) + QLatin1Char('\n');
    // The help on interrupted publishing comes from the platform code and follows after a blank
    // line. Everything is gathered first and written in one call.
    text += QLatin1Char('\n') + platform::interruptedPublishHelp();
    writeConsoleLine(stdout, text);
}

QString lutDisplayName(const QString& path)
{
    QString slashed = path.trimmed();
    // Outside Windows, QFileInfo does not treat a backslash as a separator, so a Windows path kept
    // in the settings would otherwise come back with its folders still in the name.
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (slashed.isEmpty())
        return {};
    return QFileInfo(slashed).completeBaseName();
}

// Needs a live QCoreApplication, since the executable path is taken from it. The settings are read
// on each call, so the result reflects their values at that moment.
QByteArray qgisPluginInfoJson()
{
    const settings::SettingsIO& io = settings::AppSettings::instance().io();
    const QString defaultLut = io.value(settings::Scope::Application, QStringLiteral("application/defaultSectionLut"))
                                   .toString()
                                   .trimmed();
    // An array keeps the favourites in the order the settings give them. Only display names go
    // out, so two files of the same name in different folders look alike here.
    QJsonArray favourites;
    for (const QString& path : favouriteLutPaths(io))
        favourites.append(lutDisplayName(path));

    // The values in this and the next objects are descriptions of type and range for a reader, not
    // current settings. Nothing here enforces them, so a changed limit in the option parser has to
    // be repeated by hand in this text.
    const QJsonObject display{
        {QStringLiteral("lut"), QStringLiteral("string: LUT name, CSV/LUT path or Qt resource path")},
        {QStringLiteral("histogram"), QStringLiteral("boolean")},
        {QStringLiteral("invert"), QStringLiteral("boolean")},
        {QStringLiteral("percent"), QStringLiteral("number in (0, 100]")},
        {QStringLiteral("range"), QStringLiteral("array [minimum, maximum]")},
        {QStringLiteral("focusRange"), QStringLiteral("array [minimum, maximum]")},
    };
    const QJsonObject sunShade{
        {QStringLiteral("enabled"), QStringLiteral("boolean")},
        {QStringLiteral("azimuth"), QStringLiteral("integer degrees, multiple of 5")},
        {QStringLiteral("elevation"), QStringLiteral("integer degrees, multiple of 5")},
        {QStringLiteral("strength"), QStringLiteral("number [0, 1], max 2 decimals")},
        {QStringLiteral("ambient"), QStringLiteral("number [0, 1], max 2 decimals")},
        {QStringLiteral("relief"), QStringLiteral("integer [1, 100]")},
        {QStringLiteral("gamma"), QStringLiteral("number [0.6, 1.2], max 2 decimals")},
        {QStringLiteral("vibrance"), QStringLiteral("number [0, 0.6], max 2 decimals")},
        {QStringLiteral("snowCap"), QStringLiteral("integer [0, 100]")},
    };
    // Mirrors the nesting of the options: display and sunShade are objects, the export entries sit
    // beside them.
    const QJsonObject advanced{
        {QStringLiteral("display"), display},
        {QStringLiteral("sunShade"), sunShade},
        {QStringLiteral("exportGeoTiff"), QStringLiteral("string: output path, or empty for default naming")},
        {QStringLiteral("writeProcessingSidecar"), QStringLiteral("boolean: write GeoTIFF processing metadata")},
    };
    // Fixed text describing the naming scheme; the angle brackets are placeholders that this
    // function does not fill in.
    const QJsonObject naming{
        {QStringLiteral("directory"), QStringLiteral("source-directory")},
        {QStringLiteral("defaultTemplate"), QStringLiteral("<source-base>_<H|L>.tif")},
        {QStringLiteral("rgbTemplate"), QStringLiteral("<source-base>_<RGB stretch>.tif")},
        {QStringLiteral("rerun"), QStringLiteral("reuse-the-same-deterministic-output-name")},
    };
    // QJsonObject keeps its keys sorted, so the order written here is not the order in the output;
    // a consumer must look entries up by key. With no default LUT set, defaultLut is still
    // present, as an empty string.
    const QJsonObject info{
        {QStringLiteral("format"), QStringLiteral("tessaron-tilvane-qgis-v1")},
        {QStringLiteral("tilvaneExecutable"), QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath()},
        {QStringLiteral("version"), applicationVersionText()},
        {QStringLiteral("defaultLut"), lutDisplayName(defaultLut)},
        {QStringLiteral("favoriteLuts"), favourites},
        {QStringLiteral("advancedOptions"), advanced},
        {QStringLiteral("exportNaming"), naming},
    };
    // The compact form has no line breaks, so the whole document fits on one console line.
    return QJsonDocument(info).toJson(QJsonDocument::Compact);
}

// toJson() produces UTF-8, so decoding it here and encoding it again in writeConsoleLine loses
// nothing.
void printQgisPluginInfo()
{
    writeConsoleLine(stdout, QString::fromUtf8(qgisPluginInfoJson()));
}

}  // namespace tilvane
