/*
 * Exports chosen lines as section TIFFs with legends and a line order file, into a folder or a
 * ZIP. The GUI thread collects the lines, dialog options, coordinate reference and settings into
 * one job, and a worker thread works from its own copy of it. The worker makes the files in a
 * staging folder and delivers them at the end, so a cancelled run delivers nothing. Problems with
 * single lines are gathered as warnings, and the GUI thread shows them once the run is over. The
 * staging folder has to stay in place until the worker has returned.
 */
#include "mainwindow/commands/CdiSectionViewCommands.h"
#include "platform/PublishFiles.h"

#include "core/DataModel.h"
#include "core/LineAzimuth.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "core/HeatmapCell.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/DoiChannel.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/CoordinateReferencePrompt.h"
#include "mainwindow/commands/SectionExportLines.h"
#include "mainwindow/commands/ImportPort.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "processing/CdiSectionView.h"
#include "processing/LegendFiles.h"
#include "processing/SectionRaster.h"
#include "processing/SectionRasterWriters.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/PublishStagedOutputs.h"
#include "settings/AppSettings.h"
#include "settings/DisplayDataType.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

namespace mainwindow {

namespace {

QString cdiViewTitle()
{
    return QCoreApplication::translate("CdiSectionViewCommands", "Export CDI Section View");
}

QString trCdi(const char* text)
{
    return QCoreApplication::translate("CdiSectionViewCommands", text);
}

using ColourMapping = SectionColourMapping;

// Everything a run needs, taken on the GUI thread before the work starts.
struct ExportJob {
    // The shared pointer keeps these lines alive for the worker even if the window moves on to
    // another dataset during the run.
    std::shared_ptr<const core::ProjectDataset> dataset;
    QList<int> lines;
    SectionColourInputs colours;                   // what the run colours its lines from
    QList<std::optional<ColourMapping>> mappings;  // per chosen line, made by the run
    // Indexed by position like the mappings; read where a position has no mapping, to say why.
    QStringList mappingErrors;
    std::optional<DoiChannelSettings> doi;  // only with the DOI cut-out
    ui::CdiPlanExportOptions options;
    double exaggeration = 1.0;
    // A negative value is treated as 0 when the cells are clipped.
    double maxDepth = 0.0;
    int storageKind = 0;
    int displayKind = 1;
    double scalar = 1.0;
    QString kindName;
    // Set: one legend for the whole export. Clear: a legend beside each TIFF.
    bool sharedLegend = false;
    QString crs;
    QString staging;         // where the files are made
    QString reportedFolder;  // where the files end up, for messages
    QString zipPath;         // empty: publish into the output folder
};

// The exported list holds TIFF names only, so legends and the order file do not add to the
// reported count. It can be filled although delivery failed, so check the failure text before
// reporting success.
struct ExportOutcome {
    QStringList exported;
    QStringList warnings;
    QString failure;  // packaging or publication failed; nothing was delivered
    bool cancelled = false;
};

// Takes one line from its cells to a finished TIFF in the staging folder. An early return drops
// this line with a warning and lets the run go on. The written list collects the file names a ZIP
// will hold, and the last mapping is kept for the shared legend.
void exportLine(const ExportJob& job, int position, ExportOutcome& out, QStringList& written,
                std::optional<ColourMapping>& last)
{
    const int k = job.lines[position];
    const core::Line& line = job.dataset->lines[k];
    const QString number = QString::number(k + 1);
    const QList<QPointF> doi = job.doi ? lineDoiElevations(line, *job.doi) : QList<QPointF>();

    QList<heatmap::HeatmapCell> cells = heatmap::cachedSectionCells(line);
    // The clip works on this function's own list, so the cached cells stay whole for other users.
    processing::clipSectionCellsToDepthLimit(cells, line, std::max(job.maxDepth, 0.0));
    if (cells.isEmpty()) {
        out.warnings << trCdi("Skipped line %1: no cells remain after clipping.").arg(number);
        return;
    }
    const QRectF bounds = processing::sectionCellBounds(cells);
    // Written as a negated comparison so that a NaN width or height is refused too; a test for <=
    // 0 would let it through.
    if (bounds.isNull() || !(bounds.width() > 0.0) || !(bounds.height() > 0.0)) {
        out.warnings << trCdi("Skipped line %1: invalid section bounds.").arg(number);
        return;
    }
    const QSize size = processing::sectionPictureSize(bounds, job.options.horizontalCellSize,
                                                      job.options.verticalCellSize, job.exaggeration);
    // Looked up by position, not by dataset index; the run fills this list before the first line
    // is exported.
    const std::optional<ColourMapping>& mapping = job.mappings[position];
    if (!mapping) {
        out.warnings << trCdi("Skipped line %1: %2").arg(number, job.mappingErrors[position]);
        return;
    }
    processing::SectionPicture picture =
        processing::paintSectionPicture(cells, bounds, size, mapping->colours, mapping->minimum, mapping->maximum,
                                        job.storageKind, job.displayKind, job.scalar);
    // Fewer than two points make no line to cut along, so the picture then keeps its full colours.
    // The conversion to pixels must use the same bounds and size as the painting, or the cut would
    // be shifted against the cells.
    if (doi.size() >= 2) {
        const QList<QPointF> pixels = processing::doiLineInPicture(doi, bounds, size);
        processing::applyBelowDoiTreatment(&picture, pixels, job.options.belowDoiMode);
    }

    const QString name = processing::cdiSectionTiffName(job.lines.size(), position, processing::sectionFileStem(line, k));
    const QDir staging(job.staging);
    const QString path = staging.filePath(name);
    // Messages name the place where the file ends up, because the staging folder has been let go
    // by the time the user reads them.
    const QString shownPath = QDir::toNativeSeparators(QDir(job.reportedFolder).filePath(name));
    if (!processing::writeRgbaTiff(path, picture.rgba, picture.columns, picture.rows)) {
        // A partly written file must not stay behind: publishing into a folder is handed the
        // staging folder, not the list of written names.
        QFile::remove(path);
        out.warnings << trCdi("Failed to save %1").arg(shownPath);
        return;
    }
    QString error;
    if (!stampGeoTiffSoftwareTagOnFile(path, &error)) {
        // An uncounted picture is not delivered either.
        QFile::remove(path);
        out.warnings << trCdi("Failed to write software metadata for %1: %2").arg(shownPath, error);
        return;
    }
    // Set only once the picture is saved and stamped, so the shared legend shows the colours of a
    // line that was really exported.
    last = mapping;
    written << name;
    if (!job.sharedLegend) {
        // The TIFF's name without its last suffix: a.b.tif gets a.b_legend.svg. A legend that
        // fails costs a warning, and the TIFF is still exported.
        const QString legend = QFileInfo(name).completeBaseName() + QStringLiteral("_legend.svg");
        if (processing::writeLegendSvg(staging.filePath(legend), mapping->colours, mapping->minimum, mapping->maximum,
                                       QString(), job.options.legendOrientation, {}, &error, job.kindName,
                                       QStringLiteral("[Units]")))
            written << legend;
        else
            out.warnings << trCdi("Line %1 legend: %2").arg(number, error);
    }
    QString problem;
    const auto transform = processing::sectionPictureGeoTransform(line, bounds, size, job.exaggeration, &problem);
    // A picture that cannot be placed on the map is still delivered and counted, with the problem
    // given as a warning.
    if (!transform) {
        out.warnings << QStringLiteral("%1 (%2)").arg(name, problem);
    } else {
        QString note;
        const bool ok = processing::embedTiffGeoreference(path, *transform, job.crs, &note, job.options.eastingOffset,
                                                          job.options.northingOffset);
        // A note can come with success as well, and it is passed on in both cases.
        if (!ok || !note.isEmpty())
            out.warnings << QStringLiteral("%1 (%2)").arg(name, note);
    }
    // The order of this list becomes the order in line_order.txt.
    out.exported << name;
}

// Runs on the worker thread. The job is taken by value because the run fills in its colour
// mappings. Cancelling is noticed before each line, after the last one and just before delivery,
// so a line already begun is finished first, and packing or publishing is not interrupted once
// started.
ExportOutcome runExport(ExportJob job, const std::atomic_bool& cancel, const ExportProgress& progress)
{
    const int count = int(job.lines.size());
    // Each line's colours, worked out here: a histogram stretch of every line costs a moment a
    // line, which the window must not wait for.
    progress(trCdi("Preparing section colours..."), 0);
    job.mappings = sectionColourMappings(job.colours, *job.dataset, job.lines, &job.mappingErrors);
    const auto started = [&progress, count](int p) {
        if (p < count) {
            // The label counts the line being worked on, while the progress value counts the lines
            // before it. With 3 lines the labels say 33%, 67% and 100% while the bar stands at 0,
            // 1 and 2; it reaches 3 on finalising.
            const int percent = int(std::lround((p + 1) * 100.0 / std::max(count, 1)));
            progress(trCdi("Exporting line %1 of %2 (%3%)").arg(p + 1).arg(count).arg(percent), p);
        } else {
            progress(trCdi("Finalising export..."), p);
        }
    };
    ExportOutcome out;
    QStringList written;
    std::optional<ColourMapping> last;
    for (int p = 0; p < job.lines.size(); ++p) {
        if (cancel) {
            out.cancelled = true;
            return out;
        }
        started(p);
        exportLine(job, p, out, written, last);
    }
    started(int(job.lines.size()));
    if (cancel) {
        out.cancelled = true;
        return out;
    }
    // With no picture made there is nothing to list or deliver, so the order file, the shared
    // legend and the publishing are passed over.
    if (out.exported.isEmpty())
        return out;
    const QDir staging(job.staging);
    if (processing::writeLineOrderFile(staging.filePath(QStringLiteral("line_order.txt")), out.exported))
        written << QStringLiteral("line_order.txt");
    else
        out.warnings << trCdi("Failed to write line_order.txt");
    // One line's colours can stand for the whole export because the flag is set only for a global
    // histogram or a fixed value range.
    if (job.sharedLegend && last) {
        QString error;
        if (processing::writeLegendSvg(staging.filePath(QStringLiteral("cdi_legend.svg")), last->colours,
                                       last->minimum, last->maximum, QString(), job.options.legendOrientation, {},
                                       &error, job.kindName, QStringLiteral("[Units]"))) {
            written << QStringLiteral("cdi_legend.svg");
            if (!error.isEmpty())
                out.warnings << error;
        } else {
            out.warnings << (error.isEmpty() ? trCdi("Failed to write cdi_legend.svg") : error);
        }
    }
    // The last point at which cancelling leaves the output untouched.
    if (cancel) {
        out.cancelled = true;
        return out;
    }
    QString error;
    if (!job.zipPath.isEmpty()) {
        // The archive gets the names in the written list, read from the staging folder.
        if (!processing::writeZipArchive(job.zipPath, staging, written, &error))
            out.failure = trCdi("Failed to package ZIP: %1").arg(error.isEmpty() ? trCdi("Unknown error") : error);
    } else if (!processing::polygonclip::publishStagedOutputs(
                   staging, QDir(job.reportedFolder).filePath(QStringLiteral("line_order.txt")), nullptr, &error,
                   processing::polygonclip::OutputSides::None)) {
        out.failure = error;
    }
    return out;
}

// Loaded lines, in the window's order, that can give a section.
QList<int> sectionExportCandidates(const std::shared_ptr<const core::ProjectDataset>& dataset, const QList<int>& loaded)
{
    QList<int> candidates;
    for (int k : loaded) {
        // A null dataset gives an empty list. The upper bound is tested because the indices come
        // from the window's list and not from this dataset.
        if (!dataset || k >= dataset->lines.size())
            continue;
        const core::Line& line = dataset->lines[k];
        // A line with stations always gives cells (a ribbon at least); the build waits for the run.
        if (!line.cells.isEmpty() || !line.stations.isEmpty())
            candidates << k;
    }
    return candidates;
}

// The dialog offers the candidates, preselecting what it held last for the same lines of this folder.
std::optional<ui::CdiPlanExportOptions> chooseSectionExportOptions(
    CommandContext& context, QHash<QString, CdiPlanDialogMemoryEntry>& dialogMemory, QWidget* parent,
    const core::ProjectDataset& dataset, const QList<int>& candidates, const QString& folder, double horizontal,
    double vertical, const QString& defaultPath, bool hasDoi)
{
    QList<ui::LineSelectionEntry> entries;
    QStringList signature;
    QStringList allIds;
    for (int k : candidates) {
        const core::Line& line = dataset.lines[k];
        ui::LineSelectionEntry entry;
        entry.index = k;
        entry.id = QString::number(k);
        entry.label = context.lineDisplayName(k);
        entry.azimuth = core::listedLineAzimuth(line);
        entries << entry;
        allIds << entry.id;
        // Four strings a line: index, id, name and path. The index alone would also match a
        // different set of lines of the same length, and an old selection would then be applied to
        // the wrong ones.
        signature << entry.id << line.id << line.name << dataset.linePathAt(k);
    }
    // Cleaning the path makes spellings such as /data/a and /data/a/ share one entry.
    const QString memoryKey = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    const auto remembered = dialogMemory.constFind(memoryKey);
    const bool hasMemory = remembered != dialogMemory.constEnd();
    // The signature has to agree in order as well as in content. If it differs, all the lines are
    // preselected.
    const QStringList preselected =
        hasMemory && remembered->lineSignature == signature ? remembered->state.selectedLineIds : allIds;

    ui::ExportCdiPlanDialog dialog(parent);
    dialog.setLines(entries, preselected);
    dialog.setDefaults(horizontal, vertical, defaultPath, true, hasDoi, true);
    // Comes after the defaults, so that the remembered state is laid over them. It is restored
    // even where the line signature differs.
    if (hasMemory)
        dialog.restoreState(remembered->state);
    // Memory is written only when the dialog is accepted, so cancelling keeps the earlier entry.
    // The insert can invalidate the iterator found above, which must not be used after it.
    std::optional<ui::CdiPlanExportOptions> chosen = dialog.execOptions();
    if (chosen)
        dialogMemory.insert(memoryKey, {dialog.captureState(*chosen), signature});
    return chosen;
}

// The files are made in a staging folder: a temporary one for a ZIP, one beside the output
// otherwise, moved in as one step. Null (after saying why) when it cannot be made.
std::unique_ptr<platform::StagingFolder> makeSectionExportStaging(QWidget* parent, const ui::CdiPlanExportOptions& options,
                                                        ExportJob& job)
{
    std::unique_ptr<platform::StagingFolder> staging;
    if (options.packageZip) {
        // Adds the suffix only where it is missing, in upper or lower case: survey becomes
        // survey.zip, and survey.ZIP stays as it is.
        job.zipPath = options.outputPath.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)
            ? options.outputPath
            : options.outputPath + QStringLiteral(".zip");
        staging = std::make_unique<platform::StagingFolder>(QDir::tempPath(), QStringLiteral(".cdi-sections-zip-"));
        if (!staging->isValid()) {
            QMessageBox::critical(parent, cdiViewTitle(),
                                  CdiSectionViewCommands::tr("Failed to create temporary folder for ZIP packaging."));
            return nullptr;
        }
        // For a ZIP, messages about single files name the folder that holds the archive.
        job.reportedFolder = QFileInfo(job.zipPath).absolutePath();
    } else {
        const QString output = QFileInfo(options.outputPath).absoluteFilePath();
        if (!QDir().mkpath(output) || !QFileInfo(output).isDir()) {
            QMessageBox::critical(parent, cdiViewTitle(),
                                  CdiSectionViewCommands::tr("Failed to create output folder %1")
                                      .arg(QDir::toNativeSeparators(output)));
            return nullptr;
        }
        // Made complete beside the output, then moved in as one step.
        staging = std::make_unique<platform::StagingFolder>(output, QStringLiteral(".cdi-sections-"));
        if (!staging->isValid()) {
            QMessageBox::critical(parent, cdiViewTitle(),
                                  CdiSectionViewCommands::tr("Failed to create output folder %1")
                                      .arg(QDir::toNativeSeparators(output)));
            return nullptr;
        }
        job.reportedFolder = output;
    }
    // The job carries just the path; the returned object stands for the folder, so the caller must
    // hold it until the run is over.
    job.staging = staging->path();
    return staging;
}

void reportSectionExport(CommandContext& context, QWidget* parent, const ExportOutcome& outcome, const ExportJob& job,
                         const ui::CdiPlanExportOptions& options)
{
    using Commands = CdiSectionViewCommands;
    // Tested first because a run cancelled early has no exported files either and would otherwise
    // be reported as having produced none.
    if (outcome.cancelled) {
        context.showStatus(Commands::tr("CDI section export cancelled."), 5000);
        return;
    }
    if (outcome.exported.isEmpty()) {
        QMessageBox::warning(parent, cdiViewTitle(), Commands::tr("No line TIFF files were exported."));
        return;
    }
    if (!outcome.failure.isEmpty()) {
        QMessageBox::critical(parent, cdiViewTitle(), outcome.failure);
        return;
    }
    // For a ZIP this is the archive file itself, not its folder.
    const QString location = job.zipPath.isEmpty() ? job.reportedFolder : QFileInfo(job.zipPath).absoluteFilePath();
    QString report = Commands::tr("Exported %1 CDI section TIFF files to %2")
                         .arg(outcome.exported.size())
                         .arg(QDir::toNativeSeparators(location));
    // Mode 1 is reported as transparent, and the other modes as faded.
    if (options.useDoiCutout)
        report += options.belowDoiMode == 1 ? Commands::tr("\nBelow DOI: transparent/no-data pixels.")
                                            : Commands::tr("\nBelow DOI: faded colours.");
    if (!outcome.warnings.isEmpty())
        report += Commands::tr("\n\nWarnings:\n%1").arg(outcome.warnings.join(QLatin1Char('\n')));
    ui::showInformationWithExplorerButton(parent, cdiViewTitle(), report, location);
    context.showStatus(Commands::tr("Exported %1 CDI section TIFF files").arg(outcome.exported.size()), 5000);
}

}  // namespace

CdiSectionViewCommands::CdiSectionViewCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_registry(registry)
{
}

QAction* CdiSectionViewCommands::addEntry(QMenu* menu)
{
    // The entry asks for no particular state, so the handler checks for a project and for usable
    // lines itself.
    QAction* action = m_registry.add(menu, tr("CDI Section View (TIFF)..."), {}, Needs::Nothing,
                                     [this] { handleExportCdiSectionViews(); });
    action->setObjectName(QStringLiteral("actionExportCdiSectionViews"));
    return action;
}

void CdiSectionViewCommands::handleExportCdiSectionViews()
{
    // The export keeps the event loop turning, so the command can be triggered again during a run;
    // that second request is dropped here.
    if (m_running)
        return;
    QWidget* parent = m_context.dialogParent();
    core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0) {
        QMessageBox::information(parent, cdiViewTitle(), tr("Load a project before exporting a CDI section TIFF."));
        return;
    }

    const QList<int> loaded = loadedLinesInWindowOrder(m_context, model->lineCount());
    // One snapshot serves the candidate list, the dialog and the run, so line indices keep their
    // meaning while the dialogs are open.
    std::shared_ptr<const core::ProjectDataset> dataset = model->sharedDataset();
    const QList<int> candidates = sectionExportCandidates(dataset, loaded);
    if (candidates.isEmpty()) {
        QMessageBox::information(parent, cdiViewTitle(), tr("No loaded lines with CDI cells are available to export."));
        return;
    }

    // These sizes only prefill the dialog; the pictures are made with the cell sizes the user
    // accepts.
    const std::pair<double, double> typicalCell = firstTypicalSectionCellSize(*dataset, candidates);
    double horizontal = typicalCell.first;
    double vertical = typicalCell.second;
    horizontal = processing::roundSectionCellSize(horizontal);
    vertical = processing::roundSectionCellSize(vertical);

    settings::AppSettings& store = m_context.settings();
    // The control column's value wins when it is finite and above zero; NaN stands for a missing
    // column. Otherwise the stored setting is used, raised to at least 1: a column value of 0.5 is
    // kept, a stored 0.5 becomes 1.
    const auto exaggerationNow = [this, &store] {
        const LeftColumn* column = m_context.controlColumn();
        const double current = column ? column->verticalExaggerationValue : std::nan("");
        if (std::isfinite(current) && current > 0.0)
            return current;
        return std::max(store.projectGroup().verticalExaggeration, 1.0);
    };
    double exaggeration = exaggerationNow();
    const QString folder = m_context.projectFolder().trimmed();
    const QString defaultName = processing::defaultCdiSectionsName(
        exaggeration, store.projectGroup().maxSectionDepth,
        settings::section::displayDataTypeName(int(store.sectionGroup().displayDataType)));
    const QString defaultPath = folder.isEmpty() ? defaultName : QDir(folder).filePath(defaultName);

    // Looked up before the dialog opens, because the dialog is told whether a DOI channel exists.
    const std::optional<DoiChannelSettings> doi =
        sectionDoiChannel(m_context.imports().reloadAuxiliaryRecords(), *dataset);

    const std::optional<ui::CdiPlanExportOptions> chosen =
        chooseSectionExportOptions(m_context, m_dialogMemory, parent, *dataset, candidates, folder, horizontal,
                                   vertical, defaultPath, doi.has_value());
    if (!chosen)
        return;
    const ui::CdiPlanExportOptions options = *chosen;

    ExportJob job;
    // Walks the candidates instead of the dialog's ids, so the files keep the window's line order.
    // The ids are the dataset indices as text, so index 12 is looked up as "12".
    for (int k : candidates) {
        if (options.lineIds.contains(QString::number(k)))
            job.lines << k;
    }
    if (job.lines.isEmpty())
        return;

    const settings::ProjectSettings project = store.projectGroup();
    const settings::SectionSettings section = store.sectionGroup();
    const settings::CdiDataSettings cdiData = store.cdiDataGroup();
    // Read a second time because the value may have changed since the default name was built.
    exaggeration = exaggerationNow();

    QString crs = m_context.projectCoordinateReference().trimmed();
    bool changed = false;
    // Asked before the staging folder is made, so backing out here leaves nothing on disk.
    if (!promptForMissingCoordinateReference(parent, cdiViewTitle(), &crs, &changed))
        return;
    if (changed)
        m_context.coordinateReferenceChanged();

    job.options = options;
    job.exaggeration = exaggeration;
    job.maxDepth = project.maxSectionDepth;
    job.storageKind = int(cdiData.dataType);
    job.displayKind = int(section.displayDataType);
    job.scalar = cdiData.dataScalar;
    job.kindName = settings::section::displayDataTypeName(job.displayKind);
    // A shared legend needs one scale for all lines: a global histogram, or no equalizing and a
    // real fixed range. A range of 0 to 100 without equalizing shares one legend; equal limits, or
    // equalizing line by line, give each TIFF its own.
    job.sharedLegend = section.histogramGlobal || (!section.histogramEqualized && section.dataMax > section.dataMin);
    job.crs = crs;
    // Left empty unless the cut-out was chosen, and the run then skips the DOI step for every
    // line.
    if (options.useDoiCutout)
        job.doi = doi;

    // Also fills in the job's staging path, reported folder and ZIP path, so it has to come before
    // the worker takes its copy of the job.
    std::unique_ptr<platform::StagingFolder> staging = makeSectionExportStaging(parent, options, job);
    if (!staging)
        return;

    const int count = int(job.lines.size());
    // The maximum is the number of lines, which matches the values the run reports, from 0 up to
    // the count itself.
    QProgressDialog progress(tr("Preparing CDI section export..."), tr("Cancel"), 0, count, parent);
    showExportProgress(progress, cdiViewTitle());
    m_context.setTaskbarProgress(0, count);

    // The colours come from the window's section settings and histograms, read here.
    job.dataset = dataset;
    job.colours = m_context.sections().sectionColourInputs();

    m_running = true;
    // The lambda copies the job, so the fields must be complete by now and later changes would not
    // reach the worker. The call returns when the work is done, with GUI events handled in the
    // meantime.
    const ExportOutcome outcome = runExportInBackground(
        this, progress, [this, count](int value) { m_context.setTaskbarProgress(value, count); },
        [job](const std::atomic_bool& cancel, const ExportProgress& report) { return runExport(job, cancel, report); });
    m_context.clearTaskbarProgress();
    progress.close();
    // Let go only after the worker has returned, and before the report, whose message box would
    // otherwise hold the folder until it is closed.
    staging.reset();
    m_running = false;

    // The run filled the mappings in its own copy, so this job still has none. The report takes
    // just the output paths from it and the results from the outcome.
    reportSectionExport(m_context, parent, outcome, job, options);
}

}  // namespace mainwindow
