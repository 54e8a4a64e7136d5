/*
 * Exports the sections of loaded lines as grids, coloured GeoTIFFs or CSV files. The command
 * handler finds the lines that have cells, asks for the options and fills a job on the GUI thread;
 * a background run works from a copy of that job and answers with an outcome, which the handler
 * turns into messages. The run writes each line's files into a staging folder and publishes them
 * to the output folder in one last step. A line that cannot be exported adds a warning and the run
 * goes on to the next.
 */
#include "mainwindow/commands/SectionGridCommands.h"
#include "platform/PublishFiles.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "export/ui/ExportSectionGridsDialog.h"
#include "grid/GridFileSets.h"
#include "grid/PublishStagedOutputs.h"
#include "core/HeatmapCell.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/DoiChannel.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ImportPort.h"
#include "mainwindow/commands/SectionExportLines.h"
#include "processing/LegendFiles.h"
#include "processing/SectionFiles.h"
#include "processing/SectionGeometry.h"
#include "processing/SectionRaster.h"
#include "processing/SectionRasterWriters.h"
#include "settings/AppSettings.h"
#include "settings/DisplayDataType.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSet>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>

namespace mainwindow {

namespace {

using Dialog = ui::ExportSectionGridsDialog;

QString trGrid(const char* text)
{
    return QCoreApplication::translate("SectionGridCommands", text);
}

QString sectionsTitle()
{
    return trGrid("Export Sections");
}

using ColourMapping = SectionColourMapping;

// All that the run needs, handed over by value. The shared pointer keeps the dataset alive for the
// whole run, even if the model lets go of it meanwhile. The two mapping lists are indexed by
// position in lines, not by the line's index in the dataset.
struct GridJob {
    std::shared_ptr<const core::ProjectDataset> dataset;
    QList<int> lines;
    std::optional<SectionColourInputs> colours;     // GeoTIFF only: what the run colours its lines from
    QList<std::optional<ColourMapping>> mappings;  // GeoTIFF only, per line, made by the run
    QStringList mappingErrors;
    std::optional<DoiChannelSettings> doi;  // only with the DOI cut-out
    Dialog::Request request;
    double maxDepth = 0.0;
    // The kind the values are stored in, passed to the raster and CSV builders together with
    // scalar and the kind to export.
    int storageKind = 2;
    int geoTiffKind = 1;
    double scalar = 1.0;
    QString kindName;
    // The handler sets this from the settings; the run may still turn it on once it has given the
    // lines a common range, but does not turn it off.
    bool sharedLegend = false;
    QString coordinateReference;  // the project's, for the control points
    QString staging;
    // The final folder. The run needs it for the paths in the list file, for the check on an
    // existing ERMapper data file and for publishing.
    QString outputFolder;
};

// One written .sct file. The sequence is the line's position in the job and settles the order of
// entries with the same line number.
struct ListEntry {
    int lineNumber = 0;
    int sequence = 0;
    QString fileName;
};

// The names in written are bare file names, relative to the staging folder. The exported count is
// of lines, not files, and failure is set only when publishing fails; problems with single lines
// go to warnings.
struct GridOutcome {
    QStringList written;
    QStringList warnings;
    int exported = 0;
    QString combinedCsv;
    QString listFile;
    QString failure;
    bool cancelled = false;
    bool sharedLegend = false;
};

QString formatExtension(Dialog::Format format)
{
    switch (format) {
    case Dialog::Geosoft: return QStringLiteral(".grd");
    case Dialog::GeoTiff: return QStringLiteral(".tif");
    case Dialog::Csv: return QStringLiteral(".csv");
    // A format without its own case counts as ERMapper, which matches the default branch of the
    // writer switch in exportGridLine.
    default: return QStringLiteral(".ers");
    }
}

QString formatReportName(Dialog::Format format)
{
    switch (format) {
    case Dialog::Geosoft: return QStringLiteral("Geosoft");
    case Dialog::GeoTiff: return QStringLiteral("GeoTIFF");
    case Dialog::Csv: return QStringLiteral("CSV");
    default: return QStringLiteral("ERMapper");
    }
}

// Log types are drawn with scale code 1, linear ones with 2; resistivities carry the flag.
std::pair<int, bool> scaleCodeAndResistivity(int kind)
{
    switch (kind) {
    case 0: return {2, true};
    case 1: return {1, true};
    case 2: return {2, false};
    // Any kind outside 0 to 2 lands here as well, as a log type without the resistivity flag.
    default: return {1, false};
    }
}

// What the lines of one run hand on to later lines and to the closing steps. It is a local of
// runGridExport, which exports the lines one after another, so it needs no lock.
struct LineState {
    QSet<QString> usedNames;
    QList<processing::SectionCsvRecord> combined;
    QList<ListEntry> list;
    // Set after each GeoTIFF that was saved; the shared legend is drawn from it.
    std::optional<ColourMapping> lastMapping;
};

// The line's file name base, made unique among the files of this export.
QString uniqueGridBase(const core::Line& original, int k, int kind, LineState& state)
{
    const QString base0 = QStringLiteral("Line_%1_%2").arg(processing::sectionLineFileToken(original, k),
                                                           processing::sectionValueKindToken(kind));
    QString base = base0;
    // A second line with base B becomes B_2 and a third B_3. The number is added to base0, not to
    // the last attempt, so suffixes do not pile up.
    for (int n = 2; state.usedNames.contains(base); ++n)
        base = QStringLiteral("%1_%2").arg(base0).arg(n);
    // The name is reserved before the line is known to be exportable, so a line that is skipped
    // later still holds its base.
    state.usedNames.insert(base);
    return base;
}

// One line as CSV records: its own file, or kept for the single combined file.
void exportCsvLine(const GridJob& job, int k, const QString& base, int kind, const QList<heatmap::HeatmapCell>& cells,
                   const processing::DoiLimit* limit, GridOutcome& out, LineState& state)
{
    const Dialog::Request& request = job.request;
    const core::Line& original = job.dataset->lines[k];
    const QString number = QString::number(k + 1);
    const QDir staging(job.staging);
    QString error;
    QList<processing::SectionCsvRecord> records;
    // A non-null limit carries the DOI line into the records; without the cut-out the pointer is
    // null.
    if (!processing::buildSectionCsvRecords(original, k, cells, job.storageKind, kind, &records, &error, limit,
                                            job.scalar)) {
        out.warnings << trGrid("Skipped line %1: %2")
                            .arg(number, error.isEmpty() ? trGrid("unable to build CSV records") : error);
        return;
    }
    if (records.isEmpty()) {
        out.warnings << trGrid("Skipped line %1: no valid non-null cells are available for CSV export.").arg(number);
        return;
    }
    // No file is written for a single line here. The line is counted as exported at once, and
    // runGridExport sets the count back to 0 if the combined file cannot be written.
    if (request.singleCsvFile) {
        state.combined.append(records);
        ++out.exported;
        return;
    }
    const QString name = base + QStringLiteral(".csv");
    if (!processing::writeSectionCsv(staging.filePath(name), records, kind, &error)) {
        out.warnings << trGrid("Failed to export line %1 CSV: %2")
                            .arg(number, error.isEmpty() ? trGrid("unknown export error") : error);
        return;
    }
    // A name enters the list only after its file was written; runGridExport takes an empty list to
    // mean there is nothing to publish.
    out.written << name;
    ++out.exported;
}

// The line's coloured GeoTIFF and, without a shared legend, its own legend; none when the line
// has no colour mapping (the warning says why).
std::optional<bool> writeGeoTiffLine(const GridJob& job, int position, const QString& base, const QString& gridName,
                                     const processing::SectionRaster& raster, const processing::SectionEndpoints& ends,
                                     const QList<QPointF>& doi, GridOutcome& out, LineState& state, QString* error)
{
    const Dialog::Request& request = job.request;
    const QString number = QString::number(job.lines[position] + 1);
    const QDir staging(job.staging);
    const std::optional<ColourMapping>& mapping = job.mappings[position];
    if (!mapping) {
        out.warnings << trGrid("Skipped line %1: %2").arg(number, job.mappingErrors[position]);
        // An empty result tells the caller that the warning has already been made. A result of
        // false means that the save failed and leaves it to the caller to report the error text.
        return std::nullopt;
    }
    processing::SectionTiffOptions options;
    options.useGcps = request.writeGcps;
    options.belowDoiMode = int(request.belowDoiMode);
    processing::SectionGcpParameters gcps;
    if (request.writeGcps) {
        if (ends.valid) {
            // The last two heights are the raster's upper and lower edge: with originY 100 and 20
            // rows of height 5, the lower edge is 0.
            gcps = {raster.columns, raster.rows, ends.startEast, ends.startNorth, ends.endEast, ends.endNorth,
                    raster.originY, raster.originY - raster.rows * raster.cellHeight, true,
                    job.coordinateReference};
        } else {
            out.warnings << trGrid("GeoTIFF for line %1: no valid station XY available for section "
                                   "georeference GCPs.")
                                .arg(number);
            // The image is still written, only without control points.
            options.useGcps = false;
        }
    }
    // The DOI line goes to the TIFF writer because exportGridLine leaves a GeoTIFF raster
    // unmasked; belowDoiMode is passed along with it in the options.
    const QList<QPointF>* doiLine = request.useDoiCutout && !doi.isEmpty() ? &doi : nullptr;
    const bool written = processing::saveSectionTiff(staging.filePath(gridName), raster, mapping->colours, mapping->minimum,
                                          mapping->maximum, options, gcps, error, doiLine);
    if (written) {
        // Kept only after a successful save, so the shared legend describes an image that was
        // really written.
        state.lastMapping = mapping;
        // With a shared legend, runGridExport writes one file at the end instead. A legend that
        // fails here is only a warning and leaves the result of the image as it is.
        if (!job.sharedLegend) {
            const QString legend = base + QStringLiteral("_legend.svg");
            QString legendError;
            if (processing::writeLegendSvg(staging.filePath(legend), mapping->colours, mapping->minimum,
                                           mapping->maximum, QString(), 0, {}, &legendError, job.kindName,
                                           processing::sectionValueKindUnits(job.geoTiffKind)))
                out.written << legend;
            else
                out.warnings << trGrid("Line %1 legend: %2").arg(number, legendError);
        }
    }
    return written;
}

// The station and section files beside a written grid; a failure of either is a warning.
void writeSectionSideFiles(const GridJob& job, int position, int kind, const QString& gridName,
                           const QString& stationName, const QString& sectionName,
                           const processing::SectionRaster& raster, const core::Line& line,
                           const processing::SectionEndpoints& ends, GridOutcome& out, LineState& state)
{
    const int k = job.lines[position];
    // The line passed in may be the copy in local coordinates. Names, title and line number are
    // taken from the dataset's own line, while the station data comes from the one passed in.
    const core::Line& original = job.dataset->lines[k];
    const QString number = QString::number(k + 1);
    const QDir staging(job.staging);
    QString error;
    error.clear();
    if (processing::writeSectionStationFile(staging.filePath(stationName), line, &error))
        out.written << stationName;
    else
        out.warnings << trGrid("Grid exported for line %1, but .stn failed: %2")
                            .arg(number, error.isEmpty() ? trGrid("unknown file write error") : error);
    error.clear();
    const auto [scale, resistivity] = scaleCodeAndResistivity(kind);
    const QString title = QStringLiteral("%1 %2").arg(processing::sectionFileStem(original, k),
                                                      processing::sectionValueKindLabel(kind).toLower());
    if (processing::writeSectionGridSpecifications(staging.filePath(sectionName), title, gridName, stationName, raster,
                                                   line, ends, scale, resistivity, &error)) {
        out.written << sectionName;
        // Only an .sct file that was written enters the list, so the list file does not name one
        // that failed.
        state.list.append({processing::sectionLineNumber(original, k), position, sectionName});
    } else {
        out.warnings << trGrid("Grid exported for line %1, but .sct failed: %2")
                            .arg(number, error.isEmpty() ? trGrid("unknown file write error") : error);
    }
}

// Takes one line from its cells to finished files in staging: DOI line, file name, cells, depth
// clip, then either CSV records or a raster with its grid and side files. The position indexes
// job.lines and the mapping lists, while k indexes the dataset. Each early return for a line that
// was not exported comes after a warning, so the report accounts for it.
void exportGridLine(const GridJob& job, int position, GridOutcome& out, LineState& state)
{
    const Dialog::Request& request = job.request;
    const int k = job.lines[position];
    const core::Line& original = job.dataset->lines[k];
    const QString number = QString::number(k + 1);
    const QDir staging(job.staging);

    QList<QPointF> doi;
    if (job.doi) {
        doi = lineDoiElevations(original, *job.doi);
        // Fewer than two points make no line to cut along. Clearing the list turns limit into a
        // null pointer further down, and the line is exported without the cut-out.
        if (doi.size() < 2)
            doi.clear();
    }
    // GeoTIFF images show the kind the section display uses; the other formats export the kind
    // chosen in the dialog.
    const int kind = request.format == Dialog::GeoTiff ? job.geoTiffKind : request.outputDataType;
    const QString base = uniqueGridBase(original, k, kind, state);

    // Cells already in the cache are used first, and building them is the fallback when that gives
    // none.
    QList<heatmap::HeatmapCell> cells = heatmap::cachedSectionCells(original);
    if (cells.isEmpty())
        cells = heatmap::buildSectionCells(original).cells;
    // A line without CDI layers is drawn as a ribbon at its elevations: that is no section to export.
    const bool layered = std::any_of(original.stations.cbegin(), original.stations.cend(),
                                     [](const core::Station& station) { return !station.layers.isEmpty(); });
    if (!layered || std::none_of(cells.cbegin(), cells.cend(),
                                 [](const heatmap::HeatmapCell& cell) { return std::isfinite(cell.value); })) {
        out.warnings << trGrid("Skipped line %1: it has no CDI values.").arg(number);
        return;
    }
    // A negative depth setting is passed on as 0.
    processing::clipSectionCellsToDepthLimit(cells, original, std::max(job.maxDepth, 0.0));
    if (cells.isEmpty()) {
        out.warnings << trGrid("Skipped line %1: no cells remain after clipping.").arg(number);
        return;
    }
    const processing::DoiLimit* limit = doi.isEmpty() ? nullptr : &doi;
    QString error;

    if (request.format == Dialog::Csv) {
        exportCsvLine(job, k, base, kind, cells, limit, out, state);
        return;
    }

    processing::SectionRaster raster;
    // Grids of values are cut at the DOI line while they are rasterised. A GeoTIFF keeps the
    // values below it, because the TIFF writer gets the line itself and can fade those pixels or
    // make them transparent.
    const bool masked = request.format != Dialog::GeoTiff;
    if (!processing::rasteriseSectionCells(cells, request.horizontalCellSize, request.verticalCellSize, -99999.9f,
                                           job.storageKind, kind, &raster, &error, masked ? limit : nullptr,
                                           job.scalar)) {
        // One line that cannot be gridded does not stop the others.
        out.warnings << trGrid("Skipped line %1: %2")
                            .arg(number, error.isEmpty() ? trGrid("unable to build section grid") : error);
        return;
    }
    const QString gridName = base + formatExtension(request.format);
    const QString stationName = base + QStringLiteral(".stn");
    const QString sectionName = base + QStringLiteral(".sct");

    // Declared outside the block below because line may point to it until the side files are
    // written.
    core::Line local;
    const core::Line* line = &original;
    if (request.useLocalStation) {
        if (!processing::makeLocalCoordinateLine(original, &local, &error)) {
            out.warnings << trGrid("Skipped line %1: %2").arg(number, error);
            return;
        }
        line = &local;
    }
    // The section runs from the raster's left edge to its right edge: originX 0 with 50 columns of
    // width 10 gives the end points at 0 and 500. They are taken on the chosen line, so local
    // coordinates carry through to the control points and the .sct file.
    const processing::SectionEndpoints ends = processing::sectionEndpoints(
        *line, raster.originX, raster.originX + raster.columns * raster.cellWidth);

    bool written = false;
    error.clear();
    switch (request.format) {
    case Dialog::Geosoft:
        written = processing::writeSectionGridGeosoft(staging.filePath(gridName), raster, &error);
        break;
    case Dialog::GeoTiff: {
        const std::optional<bool> saved =
            writeGeoTiffLine(job, position, base, gridName, raster, ends, doi, out, state, &error);
        // The warning for a missing mapping is already made, so the general failure message below
        // must not follow it.
        if (!saved)
            return;
        written = *saved;
        break;
    }
    default: {
        // The grid's data file has no suffix: it may replace only a part of the earlier grid of
        // that name, never another file that happens to share the line's name.
        const QFileInfo data(QDir(job.outputFolder).filePath(base));
        // The test looks in the output folder, not in staging, since that is where publishing
        // would replace the file. QFileInfo::exists follows links and is false for a link whose
        // target is gone, so links are tested separately.
        if ((data.exists() || data.isSymLink())
            && !grid::isFileOfErsGrid(QDir(job.outputFolder).filePath(gridName), data.absoluteFilePath())) {
            out.warnings << trGrid("Failed to export line %1 grid: %2")
                                .arg(number, grid::strayGridFileRefusal(data.absoluteFilePath()));
            return;
        }
        written = processing::writeSectionErMapperGrid(staging.filePath(gridName), raster, &error);
        break;
    }
    }
    if (!written) {
        out.warnings << trGrid("Failed to export line %1 grid: %2")
                            .arg(number, error.isEmpty() ? trGrid("unknown export error") : error);
        return;
    }
    // The side files come after the grid because they belong to it and the .sct file names it. If
    // one of them fails, the grid still counts as exported and the warning tells of the gap.
    writeSectionSideFiles(job, position, kind, gridName, stationName, sectionName, raster, *line, ends, out, state);
    out.written << gridName;
    ++out.exported;
}

// Each line's colours, worked out with the run: a histogram stretch of every line costs a
// moment a line, which the window must not wait for.
void prepareGeoTiffColours(GridJob& job)
{
    // Only a GeoTIFF job carries colour inputs; for the other formats the handler has already
    // filled the mapping lists with empty entries.
    if (!job.colours)
        return;
    job.mappings = sectionColourMappings(*job.colours, *job.dataset, job.lines, &job.mappingErrors);
    // A linear stretch of each line's own range would colour one value differently on each
    // section: the lines share the range of them all, and one legend states it.
    if (!job.colours->section.histogramEqualized && shareSectionColourRange(&job.mappings))
        job.sharedLegend = true;
}

// Works through the lines in order and then writes the files that cover the whole run. The job is
// a copy because the colour step fills in its mappings; what the handler has to know of those
// changes goes back in the outcome.
GridOutcome runGridExport(GridJob job, const std::atomic_bool& cancel, const ExportProgress& progress)
{
    GridOutcome out;
    LineState state;
    const int count = int(job.lines.size());
    if (job.colours) {
        progress(trGrid("Preparing section colours..."), 0);
        prepareGeoTiffColours(job);
    }
    // Copied after the colour step, which may have switched the shared legend on.
    out.sharedLegend = job.sharedLegend;
    for (int p = 0; p < count; ++p) {
        // Cancelling is looked at between lines, so a line once begun is finished. Nothing has
        // been published at this point, and the files made so far exist only in staging.
        if (cancel) {
            out.cancelled = true;
            return out;
        }
        // The text counts the line now being worked on while the progress value counts those
        // before it: the third of 8 lines shows 38% (37.5 rounded) with the value 2.
        const int percent = int(std::lround((p + 1) * 100.0 / std::max(count, 1)));
        progress(trGrid("Exporting line %1 of %2 (%3%)").arg(p + 1).arg(count).arg(percent), p);
        exportGridLine(job, p, out, state);
    }
    progress(trGrid("Finalising export..."), count);
    const Dialog::Request& request = job.request;
    const int runKind = request.format == Dialog::GeoTiff ? job.geoTiffKind : request.outputDataType;
    const QDir staging(job.staging);
    QString error;
    if (request.format == Dialog::Csv && request.singleCsvFile && !state.combined.isEmpty()) {
        const QString name =
            QStringLiteral("section_grids_%1.csv").arg(processing::sectionValueKindToken(request.outputDataType));
        if (processing::writeSectionCsv(staging.filePath(name), state.combined, request.outputDataType, &error)) {
            out.written << name;
            out.combinedCsv = name;
        } else {
            out.warnings << trGrid("Failed to write combined CSV export: %1")
                                .arg(error.isEmpty() ? trGrid("unknown file write error") : error);
            // The lines were counted when their records were collected, but no file holds them
            // now. The empty list also ends the run at the next check, before anything is
            // published.
            out.written.clear();
            out.exported = 0;
        }
    }
    // Leaves without publishing; the handler shows the collected warnings instead of a report.
    if (out.written.isEmpty())
        return out;
    // Entries come only from .sct files, so a CSV run has none and writes no list.
    if (!state.list.isEmpty()) {
        // Sorted by line number, then by position in the export: (20, 0), (10, 1), (10, 2) becomes
        // (10, 1), (10, 2), (20, 0).
        std::stable_sort(state.list.begin(), state.list.end(), [](const ListEntry& a, const ListEntry& b) {
            return a.lineNumber != b.lineNumber ? a.lineNumber < b.lineNumber : a.sequence < b.sequence;
        });
        // The list names the files where they will be once published.
        QStringList paths;
        for (const ListEntry& entry : state.list)
            paths << QDir(job.outputFolder).absoluteFilePath(entry.fileName);
        const QString name = QStringLiteral("section_grids_%1.lst").arg(processing::sectionValueKindToken(runKind));
        error.clear();
        if (processing::writeSectionBaselineList(staging.filePath(name), paths, &error)) {
            out.written << name;
            out.listFile = name;
        } else {
            out.warnings << trGrid("Failed to write section list file: %1")
                                .arg(error.isEmpty() ? trGrid("unknown file write error") : error);
        }
    }
    // One legend stands for all images, drawn from the mapping of the last one saved.
    if (request.format == Dialog::GeoTiff && job.sharedLegend && state.lastMapping) {
        error.clear();
        const ColourMapping& mapping = *state.lastMapping;
        if (processing::writeLegendSvg(staging.filePath(QStringLiteral("cdi_legend.svg")), mapping.colours,
                                       mapping.minimum, mapping.maximum, QString(), 0, {}, &error, job.kindName,
                                       processing::sectionValueKindUnits(job.geoTiffKind))) {
            out.written << QStringLiteral("cdi_legend.svg");
            // A legend that was written may still come with a message, which is passed on as a
            // warning.
            if (!error.isEmpty())
                out.warnings << error;
        } else {
            out.warnings << (error.isEmpty() ? trGrid("Failed to write cdi_legend.svg") : error);
        }
    }
    // The last look at the flag in this function: once publishing starts, the run no longer reacts
    // to a cancel.
    if (cancel) {
        out.cancelled = true;
        return out;
    }
    error.clear();
    // Taking the first name relies on the check above that written is not empty. CSV files are
    // published without companion files, the other formats as grids with theirs.
    if (!processing::polygonclip::publishStagedOutputs(staging, QDir(job.outputFolder).filePath(out.written.first()),
                                                       nullptr, &error,
                                                       request.format == Dialog::Csv
                                                           ? processing::polygonclip::OutputSides::None
                                                           : processing::polygonclip::OutputSides::Grid))
        out.failure = error;
    return out;
}

}  // namespace

SectionGridCommands::SectionGridCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

// The action is registered without needs, so the handler itself checks that a project is loaded.
QAction* SectionGridCommands::addEntry(QMenu* menu)
{
    QAction* action =
        m_registry.add(menu, tr("Sections..."), {}, Needs::Nothing, [this] { handleExportSectionGrids(); });
    action->setObjectName(QStringLiteral("actionExportSectionGrids"));
    return action;
}

void SectionGridCommands::handleExportSectionGrids()
{
    // The search for lines and the export both keep processing events, so the command could be
    // triggered again before the first call has returned.
    if (m_running)
        return;
    QWidget* parent = m_context.dialogParent();
    core::DataModel* model = m_context.dataModel();
    std::shared_ptr<const core::ProjectDataset> dataset = model ? model->sharedDataset() : nullptr;
    if (!model || model->lineCount() == 0 || !dataset) {
        QMessageBox::information(parent, sectionsTitle(), tr("Load a project before exporting sections."));
        return;
    }
    const QList<int> loaded = loadedLinesInWindowOrder(m_context, model->lineCount());
    // Taken again after the loading calls, so the search reads the dataset the model shares now
    // and not the one from before them.
    dataset = model->sharedDataset();
    QList<int> candidates;
    {
        // Whether a line has cells is known only by building them, a millisecond or more a line:
        // workers look at the lines while the window keeps turning.
        m_running = true;
        // Clears the flag however this block is left; the export sets it again for its own run.
        const auto done = qScopeGuard([this] { m_running = false; });
        QFuture<bool> found = QtConcurrent::mapped(loaded, std::function<bool(int)>([dataset](int k) {
            return dataset && k < dataset->lines.size() && !heatmap::cachedSectionCells(dataset->lines[k]).isEmpty();
        }));
        QFutureWatcher<bool> watcher;
        QEventLoop loop;
        // Connected before the future is set, so a search that ends quickly cannot send its signal
        // unheard. The isFinished test then avoids entering a loop that nothing would end, and
        // user input is held back while the loop runs.
        connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(found);
        if (!watcher.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        found.waitForFinished();
        const QList<bool> has = found.results();
        // The results come in the order of the input, whichever worker finishes first, so the
        // candidates keep the window's line order.
        for (qsizetype i = 0; i < loaded.size() && i < has.size(); ++i)
            if (has[i])
                candidates << loaded[i];
    }
    // The window may have moved to another project meanwhile.
    if (m_context.dataModel() != model || model->lineCount() != dataset->lines.size())
        return;
    if (candidates.isEmpty()) {
        QMessageBox::information(parent, sectionsTitle(), tr("No loaded lines with CDI cells are available to export."));
        return;
    }

    // Only a starting value for the dialog, rounded there; the run uses the cell sizes of the
    // request.
    const std::pair<double, double> typicalCell = firstTypicalSectionCellSize(*dataset, candidates);
    const double horizontal = typicalCell.first;
    const double vertical = typicalCell.second;
    const QString folder = m_context.projectFolder().trimmed();
    // Without a project folder the default is a relative path, which absoluteFilePath resolves
    // against the working directory once the dialog is accepted.
    const QString defaultFolder =
        folder.isEmpty() ? QStringLiteral("section_grids") : QDir(folder).filePath(QStringLiteral("section_grids"));
    const std::optional<DoiChannelSettings> doi =
        sectionDoiChannel(m_context.imports().reloadAuxiliaryRecords(), *dataset);
    settings::AppSettings& store = m_context.settings();
    const settings::CdiDataSettings cdiData = store.cdiDataGroup();

    // Cleaning the path makes spellings such as a/b/ and a/b share one dialog. Without a project
    // folder the key is empty.
    const QString key = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    // One dialog is kept per project folder, and its defaults are set only when it is made, so a
    // later call does not reset it here. The QPointer turns null when the dialog is destroyed, for
    // example with its parent, and a new one is then created.
    QPointer<Dialog>& dialog = m_dialogs[key];
    if (!dialog) {
        dialog = new Dialog(parent);
        dialog->setDefaults(processing::roundSectionCellSize(horizontal), processing::roundSectionCellSize(vertical),
                            defaultFolder, Dialog::ErMapper, int(cdiData.dataType),
                            processing::normaliseSectionValueKind(int(store.sectionGroup().displayDataType)),
                            doi.has_value(), true);
    }
    // Local coordinates are offered only when every candidate has its own station definition; one
    // line without it turns the option off. This is worked out on each call, since the candidates
    // can differ while the dialog is reused.
    bool allLocal = true;
    for (int k : candidates)
        allLocal = allLocal && processing::lineHasCustomStationDefinition(dataset->lines[k]);
    dialog->setLocalStationAvailable(allLocal);
    const std::optional<Dialog::Request> chosen = dialog->execForRequest();
    if (!chosen)
        return;
    const Dialog::Request request = *chosen;

    const QString output = QFileInfo(request.outputFolder).absoluteFilePath();
    // mkpath creates missing parent folders and also succeeds when the folder is already there.
    if (!QDir().mkpath(output) || !QFileInfo(output).isDir()) {
        QMessageBox::critical(parent, sectionsTitle(),
                              tr("Failed to create output folder %1").arg(QDir::toNativeSeparators(output)));
        return;
    }
    // Files are made complete beside the output and moved in together.
    platform::StagingFolder staging(output, QStringLiteral(".section-grids-"));
    // The staging object is a local of this handler and has to live until the run has returned,
    // because the run writes to its path and publishes from it.
    if (!staging.isValid()) {
        QMessageBox::critical(parent, sectionsTitle(),
                              tr("Failed to create output folder %1").arg(QDir::toNativeSeparators(output)));
        return;
    }

    const settings::SectionSettings section = store.sectionGroup();
    GridJob job;
    job.dataset = model->sharedDataset();
    job.lines = candidates;
    job.request = request;
    job.maxDepth = store.projectGroup().maxSectionDepth;
    job.storageKind = int(cdiData.dataType);
    job.scalar = cdiData.dataScalar;
    job.geoTiffKind = processing::normaliseSectionValueKind(int(section.displayDataType));
    job.kindName = settings::section::displayDataTypeName(int(section.displayDataType));
    // A fixed range such as 0 to 100 without equalisation means one legend. With both limits at 0
    // this starts as false, and the run can still turn it on by sharing the range of the lines.
    job.sharedLegend = section.histogramGlobal || (!section.histogramEqualized && section.dataMax > section.dataMin);
    // Without the cut-out the job has no DOI settings, so exportGridLine works out no DOI line and
    // passes no limit.
    if (request.useDoiCutout)
        job.doi = doi;
    job.staging = staging.path();
    job.outputFolder = output;
    // Only GeoTIFF images are coloured; the others write values.
    job.coordinateReference = m_context.projectCoordinateReference();
    if (request.format == Dialog::GeoTiff) {
        // Taken here because it comes from the window; the run then colours from the copy in the
        // job.
        job.colours = m_context.sections().sectionColourInputs();
    } else {
        // One empty entry per line keeps both lists as long as the line list. For GeoTIFF they
        // stay empty until the run fills them.
        for (int i = 0; i < candidates.size(); ++i) {
            job.mappings << std::nullopt;
            job.mappingErrors << QString();
        }
    }

    const int count = int(candidates.size());
    QProgressDialog progress(tr("Preparing section grid export..."), tr("Cancel"), 0, count, parent);
    showExportProgress(progress, sectionsTitle());
    m_context.setTaskbarProgress(0, count);
    m_running = true;
    // The lambda holds its own copy of the job, so the mappings and the legend flag the run
    // changes do not show in the job here. The call returns with the finished outcome, and the
    // flag and the progress displays are reset after it.
    const GridOutcome outcome = runExportInBackground(
        this, progress, [this, count](int value) { m_context.setTaskbarProgress(value, count); },
        [job](const std::atomic_bool& cancel, const ExportProgress& report) { return runGridExport(job, cancel, report); });
    m_context.clearTaskbarProgress();
    progress.close();
    m_running = false;

    // Cancelling is tested first because a cancelled outcome can still list files, which were
    // written to staging and not published.
    if (outcome.cancelled) {
        m_context.showStatus(tr("Section export cancelled."), 5000);
        return;
    }
    if (outcome.written.isEmpty()) {
        QString text = tr("No sections were exported.");
        if (!outcome.warnings.isEmpty())
            text += tr("\n\nDetails:\n%1").arg(outcome.warnings.join(QLatin1Char('\n')));
        QMessageBox::warning(parent, sectionsTitle(), text);
        return;
    }
    // A publishing failure can only follow a run that wrote files, so this test comes after the
    // one for an empty list.
    if (!outcome.failure.isEmpty()) {
        QMessageBox::critical(parent, sectionsTitle(), outcome.failure);
        return;
    }
    // The same choice of kind as in the run, so the report names the kind that was exported.
    const int runKind = request.format == Dialog::GeoTiff ? job.geoTiffKind : request.outputDataType;
    const QDir out(output);
    QString report = tr("Exported %1 %2 sections (%3) to %4")
                         .arg(outcome.exported)
                         .arg(formatReportName(request.format), processing::sectionValueKindLabel(runKind),
                              QDir::toNativeSeparators(output));
    if (request.format == Dialog::Csv) {
        // An empty name means that no combined file was asked for: had writing one failed, the
        // list would be empty and the handler would have returned above.
        report += outcome.combinedCsv.isEmpty()
            ? tr("\nOne CSV file was written for each exported line.")
            : tr("\nCombined CSV: %1").arg(QDir::toNativeSeparators(out.filePath(outcome.combinedCsv)));
    } else {
        report += tr("\nCompanion .stn and .sct files were written for each exported line.");
    }
    if (request.format == Dialog::GeoTiff) {
        // Read from the outcome, not from the job, because the run may have switched to a shared
        // legend after the job was filled.
        report += outcome.sharedLegend ? tr("\nColour legend: cdi_legend.svg") : tr("\nColour legends: one *_legend.svg per line.");
        if (request.useDoiCutout)
            report += request.belowDoiMode == Dialog::TransparentNoData ? tr("\nBelow DOI: transparent/no-data pixels.")
                                                                       : tr("\nBelow DOI: faded colours.");
        report += request.writeGcps ? tr("\nGeoTIFF georeference: 3 control points (GCPs) defining a 3D section plane.")
                                    : tr("\nGeoTIFF registration: section-local affine geotransform.");
    }
    if (!outcome.listFile.isEmpty())
        report += tr("\nSection list: %1").arg(QDir::toNativeSeparators(out.filePath(outcome.listFile)));
    // Lines that were skipped and side files that failed are listed here, beside the count of
    // those exported.
    if (!outcome.warnings.isEmpty())
        report += tr("\n\nWarnings:\n%1").arg(outcome.warnings.join(QLatin1Char('\n')));
    ui::showInformationWithExplorerButton(parent, sectionsTitle(), report, output);
    m_context.showStatus(tr("Exported %1 sections").arg(outcome.exported), 5000);
}

}  // namespace mainwindow
