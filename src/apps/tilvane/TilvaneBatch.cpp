// The start-up's batch operations, in their order, with their console lines and exit codes.

#include "apps/tilvane/TilvaneBatch.h"

#include "apps/tilvane/TilvaneRecentGrids.h"
#include "apps/tilvane/cli/TilvaneInfo.h"
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "grid/widgets/SectionSpecExport.h"
#include "grid/widgets/TilvaneWindow.h"
#include "settings/AppSettings.h"

#include <QDir>

namespace tilvane {

namespace {

// Prints the callee's own message when there is one, else the fallback, and gives exit code 1 for
// every batch failure that passes through it.
int failBatch(const QString& error, const QString& fallback)
{
    writeConsoleLine(stderr, error.isEmpty() ? fallback : error);
    return 1;
}

// Reached once a combine without export, a GeoTIFF export or a section export has run, whether or
// not the export succeeded. A failure in selection, display options, combine or preset leaves
// without saving.
void saveSettings()
{
    settings::AppSettings::instance().save();
}

int exportSectionSpecsFromCommandLine(TilvaneWindow& window, const QList<int>& chosen)
{
    // The export takes the displayed grids, and a start shows only the first one: the grids named
    // on the command line are the ones asked for, so they are displayed as well.
    for (int index : chosen) {
        // Grids that are already visible stay visible, so the export can cover more than the named
        // ones. With no named grids the loop does nothing and the displayed grids are exported as
        // they stand.
        if (grid::GridRecord* r = window.record(index))
            r->visible = true;
    }
    grid::SectionSpecExportResult result;
    bool ok = window.exportSectionSpecs(&result, false);
    if (ok) {
        writeConsoleLine(stdout, QStringLiteral("Exported %1 displayed grid(s) to .sct in %2")
                                     .arg(result.exportedCount)
                                     .arg(QDir::toNativeSeparators(result.outputFolder)));
        if (!result.sectionListPath.isEmpty())
            writeConsoleLine(stdout,
                             QStringLiteral("Section list: %1").arg(QDir::toNativeSeparators(result.sectionListPath)));
        if (!result.logPath.isEmpty())
            writeConsoleLine(stdout, QStringLiteral("Log: %1").arg(QDir::toNativeSeparators(result.logPath)));
        for (const QString& warning : result.warnings)
            writeConsoleLine(stdout, QStringLiteral("Warning: %1").arg(warning));
        // A displayed grid without its section is work not done (its warning says why).
        if (result.exportedCount < result.displayedGridCount) {
            // With 5 displayed and 3 exported this prints "2 of 5", and the run ends with 1
            // although the success line has already gone to stdout.
            writeConsoleLine(stderr, QStringLiteral("%1 of %2 displayed grid(s) could not be exported")
                                         .arg(result.displayedGridCount - result.exportedCount)
                                         .arg(result.displayedGridCount));
            ok = false;
        }
    } else {
        writeConsoleLine(stderr, result.message.isEmpty()
                                     ? QStringLiteral("Export failed: no section specification files exported")
                                     : QStringLiteral("Export failed: %1").arg(result.message));
        if (!result.logPath.isEmpty())
            writeConsoleLine(stderr, QStringLiteral("Log: %1").arg(QDir::toNativeSeparators(result.logPath)));
        for (const QString& warning : result.warnings)
            writeConsoleLine(stderr, QStringLiteral("Warning: %1").arg(warning));
    }
    saveSettings();
    return ok ? 0 : 1;
}

}  // namespace

// The first failing step ends the run with 1. The order matters: later steps work on the grids
// selected and the display settings made by the earlier ones.
std::optional<int> runBatchOperations(TilvaneWindow& window, const TilvaneCommandLineOptions& options)
{
    // Stays empty when no inputs are given; the exports then fall back on the selected or visible
    // grids and the combine on the visible ones.
    QList<int> chosen;
    if (!options.inputs.isEmpty()) {
        QString error;
        QStringList loaded;
        // A partly found list also stops the run here, although the grids that were found are
        // selected by then.
        if (!selectRequestedGrids(window, options.inputs, &chosen, &error, &loaded))
            return failBatch(error, QStringLiteral("Failed to select requested grids"));
        if (options.inputsFromCommandLine)
            addGridsToRecentDocuments(loaded);
    }
    if (options.advancedLoaded || options.histogramStretch || options.invert || options.percent) {
        // A copy is changed so that the options stay as parsed. The separate options win over the
        // display block: a block percent of 98 with a separate percent of 95 applies 95.
        GridDisplayOptions display = options.display;
        if (options.histogramStretch)
            display.histogram = options.histogramStretch;
        if (options.invert)
            display.invert = options.invert;
        if (options.percent)
            display.percent = options.percent;
        QString error;
        if (!applyDisplayOptions(window, display, &error))
            return failBatch(error, QStringLiteral("Failed to apply display options"));
    }
    if (options.combineMultiband) {
        QString written;
        QString error;
        // Only an export that follows looks at the stack in the window.
        const bool exportFollows = options.exportGeoTiff || options.exportSct;
        if (!combineMultibandErs(window, chosen, options.combineName, options.stripPrefix, options.epsg, &written,
                                 &error, exportFollows)) {
            if (written.isEmpty())
                return failBatch(error, QStringLiteral("Failed to combine multiband output"));
            // Written whole, only not shown: the output is what was asked for and stays.
            writeConsoleLine(stderr, QStringLiteral("Warning: %1").arg(error));
        }
        writeConsoleLine(stdout,
                         QStringLiteral("Combined multiband ERS written to %1").arg(QDir::toNativeSeparators(written)));
        // A combine without an export ends the run here, before the preset step.
        if (!options.exportGeoTiff && !options.exportSct) {
            saveSettings();
            return 0;
        }
    }
    if (options.exportGeoTiff) {
        QString summary;
        QString error;
        const bool ok = exportDisplayedGeoTiffs(window, options.geoTiffName, options.epsg, &summary, &error,
                                                options.writeProcessingSidecar, chosen);
        // Printed before the result is tested, because a partial export returns false and still
        // fills the summary. If 3 of 4 grids are written, stdout lists the 3 files and the
        // failure, the error stays empty, and stderr gets the fallback text with exit code 1.
        if (!summary.trimmed().isEmpty())
            writeConsoleLine(stdout, summary);
        saveSettings();
        if (!ok)
            return failBatch(error, QStringLiteral("GeoTIFF export failed"));
        // This branch returns in every case, so the preset and section steps below run only
        // without a GeoTIFF export.
        return 0;
    }
    // The index is optional, so index 0 counts as a choice; when both are given, the index wins
    // over the name.
    if (options.ipPresetIndex) {
        QString error;
        if (!selectIpPresetByIndex(window, *options.ipPresetIndex, &error))
            return failBatch(error, QStringLiteral("Failed to select IP preset index"));
    } else if (!options.ipPresetName.isEmpty()) {
        QString error;
        if (!selectIpPresetByName(window, options.ipPresetName, &error))
            return failBatch(error, QStringLiteral("Failed to select IP preset name"));
    }
    if (options.exportSct)
        return exportSectionSpecsFromCommandLine(window, chosen);
    // Nothing has ended the run: selection, display settings and preset stay in the window that is
    // about to be shown.
    return std::nullopt;
}

}  // namespace tilvane
