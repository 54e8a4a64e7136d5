/*
 * Cuts the CDI models of the open project at a list of levels and writes the values to one CSV.
 * handleExportPlanSlices drives the whole run: it gathers defaults, takes the dialog's request,
 * checks the levels, loads lines that have no stations yet and packs the result into a SliceJob.
 * runSliceExport works from that job in the background and hands back a SliceOutcome, touching
 * neither the model nor a widget itself. Once the file is committed, storeSliceSamples can put the
 * values into the model, provided the project is still the one the job was made from.
 */
#include "mainwindow/commands/PlanSliceCommands.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "mainwindow/DoiChannel.h"
#include "mainwindow/commands/BackgroundExport.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ImportPort.h"
#include "export/ui/ExportDepthSlicesDialog.h"
#include "processing/PlanSliceExport.h"
#include "processing/PlanSlices.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/InformationBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include "platform/SafeWrite.h"
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <cmath>
#include <memory>

namespace mainwindow {

namespace {

QString sliceTitle()
{
    return QCoreApplication::translate("PlanSliceCommands", "Export Plan Slices");
}

// Uses the context name PlanSliceCommands, the one the class's own tr() looks in, so the free
// functions and the class share one set of translations.
QString trSlices(const char* text)
{
    return QCoreApplication::translate("PlanSliceCommands", text);
}

// Names of the single-value channels other than TEM series, each once (the dialog sorts them).
QStringList scalarAuxFieldNames(const core::ProjectDataset& dataset)
{
    // The list keeps the order of first appearance, while the set answers the duplicate test
    // without searching the list again for every station.
    QStringList names;
    QSet<QString> seen;
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            for (const core::StationSeries& series : station.series) {
                const QString name = series.name.trimmed();
                // The test is made for each series of each station: a name with three samples at
                // one station and a single one at another is still listed, because of the second.
                // Names are trimmed first, so " Alt" and "Alt" count as one.
                if (series.kind == core::kTemSeriesKind || series.samples.size() != 1 || name.isEmpty()
                    || seen.contains(name))
                    continue;
                seen.insert(name);
                names << name;
            }
        }
    }
    return names;
}

// With the folder /data/p the result is /data/p/CDI_slices/rl_slices.csv for RLs, and
// depth_slices.csv in the same place for depths. Without a folder the path stays empty, because
// QDir would take an empty string for the current directory.
QString defaultPlanSliceOutputPath(const QString& projectFolder, bool rl)
{
    if (projectFolder.trimmed().isEmpty())
        return {};
    return QDir(projectFolder).filePath(rl ? QStringLiteral("CDI_slices/rl_slices.csv")
                                           : QStringLiteral("CDI_slices/depth_slices.csv"));
}

// One exported line's samples per station (empty for a station the filter skipped).
struct LineSamples {
    // Position in the dataset the job ran on. storeSliceSamples checks it together with the id,
    // since the model may hold another line at that position by then.
    int index = -1;
    QString id;
    QList<QList<processing::PlanSliceSample>> stations;
};

// All the background run needs, held by value. The shared pointer to a const dataset keeps that
// snapshot alive even if the model moves on to another one during the export.
struct SliceJob {
    std::shared_ptr<const core::ProjectDataset> dataset;
    processing::PlanSliceSettings settings;
    processing::PlanSliceFilter filter;
    // Empty means no DOI cutout: the project has no such channel, or the user left the option off.
    std::optional<DoiChannelSettings> doi;
    QString outputPath;
    bool keepSamples = false;
};

// Three endings are told apart: cancelled is set, failure holds a text, or neither, which means
// the file was committed. The caller uses the counts and samples only in the last case.
struct SliceOutcome {
    bool cancelled = false;
    QString failure;
    qsizetype exported = 0;
    qsizetype skipped = 0;
    QList<LineSamples> samples;
};

// Writes the header, then the lines block by block, and commits at the very end, so each early
// return leaves the file uncommitted. The total is the station count of the same dataset and
// serves only the progress text.
SliceOutcome runSliceExport(const SliceJob& job, const std::atomic_bool& cancel, const ExportProgress& report,
                            qsizetype total)
{
    const int lineCount = int(job.dataset->lines.size());
    const auto progress = [&report, lineCount, total](int line, qsizetype done) {
        const int shownLine = std::min(line + 1, lineCount);
        report(done == 0 ? trSlices("Exporting line %1 of %2...").arg(shownLine).arg(lineCount)
                         : trSlices("Exporting line %1 of %2 (%3/%4 stations)...")
                               .arg(shownLine)
                               .arg(lineCount)
                               .arg(done)
                               .arg(total),
               int(std::min<qsizetype>(done, std::numeric_limits<int>::max())));
    };
    SliceOutcome out;
    platform::SafeFile file(job.outputPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.failure = trSlices("Unable to open %1 for writing.").arg(job.outputPath);
        return out;
    }
    QByteArray header = processing::planSliceHeaderColumns(job.settings.levels, job.settings.rlMode).join(',').toUtf8();
    header += '\n';
    if (file.write(header) != header.size()) {
        out.failure = trSlices("Failed to save %1.").arg(job.outputPath);
        return out;
    }
    // Lines are cut side by side, a block at a time, and written in dataset order.
    const QList<core::Line>& lines = job.dataset->lines;
    // With 8 threads and 20 lines the blocks are 0-7, 8-15 and 16-19. The lower bound of 1 keeps
    // the loop advancing whatever the thread count says. Blocks also limit how many finished rows
    // wait in memory and set how often a cancel is noticed, since the flag is read between blocks
    // and not inside one.
    const int block = std::max(QThread::idealThreadCount(), 1);
    qsizetype done = 0;
    for (int first = 0; first < lines.size(); first += block) {
        if (cancel) {
            out.cancelled = true;
            file.cancelWriting();
            return out;
        }
        progress(first, done);
        QList<int> indices;
        for (int j = first; j < std::min<int>(first + block, int(lines.size())); ++j)
            indices << j;
        // blockingMapped returns its results in the order of the input, however the threads
        // finish, so results[r] belongs to the line indices[r]. The function runs on several
        // threads at once and must go on only reading the job and the lines.
        const QList<processing::PlanSliceLineRows> results =
            QtConcurrent::blockingMapped(indices, [&job, &lines](int j) {
                const core::Line& line = lines[j];
                const QList<QPointF> doi = job.doi ? lineDoiElevations(line, *job.doi) : QList<QPointF>();
                return processing::planSliceLineRows(line, job.settings, job.filter, doi, job.keepSamples);
            });
        for (qsizetype r = 0; r < results.size(); ++r) {
            const processing::PlanSliceLineRows& rows = results[r];
            // A short write, for example on a full disk, ends the export here instead of leaving a
            // gap between lines.
            if (file.write(rows.rows) != rows.rows.size()) {
                out.failure = trSlices("Failed to save %1.").arg(job.outputPath);
                file.cancelWriting();
                return out;
            }
            out.exported += rows.exported;
            out.skipped += rows.skipped;
            // Counts every station of the line, including those the filter skipped, so that the
            // progress arrives at the total even when few rows are written.
            done += lines[indices[r]].stations.size();
            if (job.keepSamples)
                out.samples.append({indices[r], lines[indices[r]].id, rows.samples});
        }
        progress(indices.last(), done);
    }
    // A cancel during the last block is caught here, before the commit. Once the commit has begun
    // the flag is no longer read.
    if (cancel) {
        out.cancelled = true;
        file.cancelWriting();
        return out;
    }
    if (!file.commit())
        out.failure = trSlices("Failed to save %1.").arg(job.outputPath);
    return out;
}

// The dialog's first depth and RL ranges, from the data.
struct SliceDefaults {
    // The end depth is replaced in each call of sliceDefaults; the two RL values stay as they are
    // when no RL range was seen.
    double endDepth = 100.0;
    double startRl = 0.0;
    double endRl = 100.0;
};

SliceDefaults sliceDefaults(const core::ProjectDataset* dataset, int kind, double scalar, double maxSectionDepth)
{
    SliceDefaults defaults;
    // The deepest slice is the data's deepest layer: slices below it hold nothing. The section
    // depth setting stands in only while no layer can be measured.
    const double deepest = processing::maximumLayerDepth(dataset, kind, scalar);
    // A deepest layer at 320 gives 320. With no measurable layer, a section depth of 200 gives
    // 200, and one of 40 is first raised to 50. Results of 50 or less, such as a deepest layer at
    // 35, become 100, which keeps the end above the 50.0 that handleExportPlanSlices passes to the
    // dialog just before it.
    double endDepth = std::isfinite(deepest) && deepest > 0.0 ? deepest : std::max(50.0, maxSectionDepth);
    if (!(endDepth > 50.0))
        endDepth = 100.0;
    defaults.endDepth = endDepth;
    const processing::RlRange range = processing::projectRlRange(dataset);
    if (range.seen) {
        // The start is rounded to the nearest 10 and the end is kept unrounded: 123 to 410 becomes
        // 120 to 410. Rounding can lift the start past a narrow range, so 127 to 128 becomes 130
        // to 180 through the 50 m fallback.
        defaults.startRl = 10.0 * std::round(range.minimum / 10.0);
        defaults.endRl = range.maximum > defaults.startRl ? range.maximum : defaults.startRl + 50.0;
    }
    return defaults;
}

// Lines not in memory yet are loaded first; false when the user cancelled (and was told).
bool loadMissingSliceLines(CommandContext& context, QWidget* parent, core::DataModel* model,
                           std::shared_ptr<const core::ProjectDataset>& dataset)
{
    // A line counts as missing when its path has no entry in the list of lines or when its entry
    // has no stations. A line that is in memory but truly has no stations is therefore asked for
    // again.
    QList<int> missing;
    const int paths = int(dataset->linePaths().size());
    for (int i = 0; i < paths; ++i) {
        if (i >= dataset->lines.size() || dataset->lines[i].stations.isEmpty())
            missing << i;
    }
    if (!missing.isEmpty()) {
        QProgressDialog preparing(PlanSliceCommands::tr("Preparing lines for slice export..."),
                                  PlanSliceCommands::tr("Cancel"), 0, int(missing.size()), parent);
        preparing.setWindowTitle(sliceTitle());
        preparing.setWindowModality(Qt::WindowModal);
        preparing.setMinimumDuration(0);
        preparing.setValue(0);
        QString error;
        // The callback gets the number of lines already loaded, which is also the index of the
        // next one in the missing list; on the final call there is no next one, hence the bounds
        // test. Returning false asks the loader to stop.
        const bool loaded = context.loadLines(
            missing,
            [&preparing, paths, &missing](int doneCount, int) {
                if (doneCount < missing.size())
                    preparing.setLabelText(
                        PlanSliceCommands::tr("Preparing line %1 of %2...").arg(missing[doneCount] + 1).arg(paths));
                preparing.setValue(doneCount);
                return !preparing.wasCanceled();
            },
            &error);
        // A load that failed without an error text is treated as a cancel too.
        if (preparing.wasCanceled() || (!loaded && error.isEmpty())) {
            QMessageBox::information(parent, sliceTitle(), PlanSliceCommands::tr("Plan slice export cancelled."));
            return false;
        }
        // The argument is a reference, so the caller's pointer moves on to the dataset with the
        // loaded lines; the old snapshot would still show them empty.
        dataset = model->sharedDataset();
    }
    return true;
}

// The values go to the lines they were taken from, and only while that project is open.
QString storeSliceSamples(CommandContext& context, core::DataModel* model, int generation, const SliceOutcome& outcome,
                          const SliceJob& job, bool rl, const QString& quantity)
{
    using Commands = PlanSliceCommands;
    // The generation was noted before the export began. If it differs now, or the context has
    // another data model, indices and ids from the job could meet lines of a different project, so
    // nothing is stored and the returned text says so.
    if (context.projectLoadGeneration() != generation || model != context.dataModel())
        return Commands::tr("\n\nPlan slice values were not stored: the project changed during the export.");
    // Works on a copy that goes back to the model in one step, so other users of the model do not
    // see a half-filled dataset.
    core::ProjectDataset current = model->dataset();
    const int width = processing::sliceLabelWidth(job.settings.levels);
    for (const LineSamples& line : outcome.samples) {
        // Both position and id must match; a line that was moved, replaced or removed is passed
        // over and the others are still stored.
        if (line.index >= current.lines.size() || current.lines[line.index].id != line.id)
            continue;
        QList<core::Station>& stations = current.lines[line.index].stations;
        // Stations are paired by position, up to the shorter of the two lists. Sample k belongs to
        // level k, and a station skipped by the filter has no samples, so its fields stay
        // untouched.
        for (int s = 0; s < line.stations.size() && s < stations.size(); ++s) {
            const QList<processing::PlanSliceSample>& samples = line.stations[s];
            for (qsizetype k = 0; k < samples.size(); ++k)
                processing::storePlanSliceChannels(&stations[s], rl, job.settings.levels[k], width, samples[k]);
        }
    }
    model->setDataset(std::move(current));
    // Comes after setDataset, so that the names are gathered from a model that already has the new
    // fields.
    context.refreshAuxChannelNames();
    return Commands::tr("\n\n%1 plan slice values were also stored as auxiliary fields for this session.").arg(quantity);
}

QString sliceFilterReport(const ui::ExportDepthSlicesDialog::Request& request, const SliceOutcome& outcome)
{
    using Commands = PlanSliceCommands;
    // Twelve fixed decimals, so 0.5 reads 0.500000000000; a threshold that is not finite is shown
    // as nothing.
    const QString threshold =
        std::isfinite(request.filterValue) ? QString::number(request.filterValue, 'f', 12) : QString();
    QString text = Commands::tr("\n\nFilter export enabled: %1 %2 %3")
                       .arg(request.filterField, processing::planSliceConditionSymbol(request.filterCondition), threshold);
    text += Commands::tr("\nExported stations: %1").arg(QLocale().toString(qlonglong(outcome.exported)));
    text += Commands::tr("\nSkipped by filter: %1").arg(QLocale().toString(qlonglong(outcome.skipped)));
    return text;
}

}  // namespace

PlanSliceCommands::PlanSliceCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_registry(registry)
{
}

QAction* PlanSliceCommands::addEntry(QMenu* menu)
{
    QAction* action =
        m_registry.add(menu, tr("CDI Slices..."), {}, Needs::Nothing, [this] { handleExportPlanSlices(); });
    action->setObjectName(QStringLiteral("actionExportPlanSlices"));
    return action;
}

void PlanSliceCommands::handleExportPlanSlices()
{
    // A second trigger during an export is ignored without a message. The flag is true from just
    // before runExportInBackground until its outcome is in.
    if (m_running)
        return;
    QWidget* parent = m_context.dialogParent();
    core::DataModel* model = m_context.dataModel();
    if (!model || model->lineCount() == 0) {
        QMessageBox::information(parent, sliceTitle(), tr("Load a project before exporting plan slices."));
        return;
    }
    settings::AppSettings& store = m_context.settings();
    const settings::CdiDataSettings cdiData = store.cdiDataGroup();
    const double maxSectionDepth = store.projectGroup().maxSectionDepth;
    const int kind = int(cdiData.dataType);
    std::shared_ptr<const core::ProjectDataset> dataset = model->sharedDataset();

    // Measured on the dataset as it stands before loadMissingSliceLines, so opening the dialog
    // does not wait for lines to load.
    const SliceDefaults defaults = sliceDefaults(dataset.get(), kind, cdiData.dataScalar, maxSectionDepth);
    const std::optional<DoiChannelSettings> doi =
        sectionDoiChannel(m_context.imports().reloadAuxiliaryRecords(), *dataset);
    const QString folder = m_context.projectFolder();

    std::optional<ui::ExportDepthSlicesDialog::Request> request;
    {
        ui::ExportDepthSlicesDialog dialog(parent);
        dialog.setDefaults(50.0, defaults.endDepth, 50.0, defaults.startRl, defaults.endRl, 50.0,
                           defaultPlanSliceOutputPath(folder, false), defaultPlanSliceOutputPath(folder, true),
                           scalarAuxFieldNames(*dataset), doi.has_value(), true);
        request = dialog.execForRequest();
    }
    if (!request)
        return;
    const bool rl = request->sliceType == ui::ExportDepthSlicesDialog::Rl;
    SliceJob job;
    job.settings.rlMode = rl;
    // The levels are built and checked before any line is loaded, so unusable settings are
    // reported without a long wait.
    job.settings.levels = processing::buildSliceValues(rl, request->start, request->end, request->increment);
    job.settings.cdiValueKind = kind;
    job.settings.cdiScale = cdiData.dataScalar;
    if (job.settings.levels.isEmpty()) {
        QMessageBox::warning(parent, sliceTitle(), tr("No plan slices to export for the provided settings."));
        return;
    }
    // A slice is named by its level in whole metres: two levels of one name would give the CSV two
    // columns of that name, and the second would replace the first's stored values.
    const QStringList columns = processing::planSliceHeaderColumns(job.settings.levels, rl);
    // Level i has its column at index 6 + i, after six columns that come before the levels. Each
    // level is compared with the one before it: 10.2 and 10.4 are both named by 10 m, so the
    // export stops. The message drops the part after the column's last underscore to show the
    // slice's name alone.
    for (qsizetype i = 1; i < job.settings.levels.size(); ++i) {
        const QString& column = columns.at(6 + i);
        if (column != columns.at(6 + i - 1))
            continue;
        const QString name = column.left(column.lastIndexOf(QLatin1Char('_')));
        QMessageBox::warning(parent, sliceTitle(),
                             tr("The plan slices at %1 m and %2 m would have the same name (%3). Choose levels at "
                                "least 1 m apart.")
                                 .arg(QString::number(job.settings.levels.at(i - 1), 'f', 1),
                                      QString::number(job.settings.levels.at(i), 'f', 1), name));
        return;
    }

    if (!loadMissingSliceLines(m_context, parent, model, dataset))
        return;

    // Counted after loading, because the lines fetched just now had no stations before. It is the
    // full scale of the progress bar.
    qsizetype total = 0;
    for (const core::Line& line : dataset->lines)
        total += line.stations.size();
    if (total == 0) {
        QMessageBox::information(parent, sliceTitle(), tr("This project has no stations to export."));
        return;
    }

    const QString outputPath = request->outputPath;
    const QString outputFolder = QFileInfo(outputPath).absolutePath();
    // The folder must exist before the background run, which opens the file but does not create
    // directories.
    if (!QDir().mkpath(outputFolder) || !QFileInfo(outputFolder).isDir()) {
        QMessageBox::critical(parent, sliceTitle(),
                              tr("Failed to create output directory: %1").arg(QDir::toNativeSeparators(outputFolder)));
        return;
    }

    // Set this late because loadMissingSliceLines may have exchanged the pointer.
    job.dataset = dataset;
    job.filter = {request->filterEnabled, request->filterField, int(request->filterCondition), request->filterValue};
    if (request->useDoiCutout)
        job.doi = doi;
    job.outputPath = outputPath;
    job.keepSamples = request->storeAsAuxiliaryFields;
    // Taken before the export starts, so that a project change at any moment during it shows up in
    // storeSliceSamples.
    const int generation = m_context.projectLoadGeneration();

    const int maximum = int(std::min<qsizetype>(total, std::numeric_limits<int>::max()));
    QProgressDialog progress(tr("Exporting plan slices…"), tr("Cancel"), 0, maximum, parent);
    showExportProgress(progress, sliceTitle());
    m_context.setTaskbarProgress(0, maximum);

    m_running = true;
    // The job is captured by value, but its copy shares the dataset through the pointer, so no
    // lines are duplicated. The first function passes the progress on to the taskbar, the second
    // does the work.
    const SliceOutcome outcome = runExportInBackground(
        this, progress, [this, maximum](int value) { m_context.setTaskbarProgress(value, maximum); },
        [job, total](const std::atomic_bool& cancel, const ExportProgress& report) {
            return runSliceExport(job, cancel, report, total);
        });
    m_context.clearTaskbarProgress();
    progress.close();
    m_running = false;

    if (outcome.cancelled) {
        QMessageBox::information(parent, sliceTitle(), tr("Export cancelled."));
        return;
    }
    if (!outcome.failure.isEmpty()) {
        QMessageBox::critical(parent, sliceTitle(), outcome.failure);
        return;
    }

    const QString quantity = rl ? tr("RL") : tr("Depth");
    QString text = tr("%1 plan slices exported to %2").arg(quantity, QDir::toNativeSeparators(outputPath));
    if (request->filterEnabled)
        text += sliceFilterReport(*request, outcome);
    // Reached only after a successful commit: the cancelled and failed cases have returned above,
    // so the model does not gain values from an export that left no file.
    if (request->storeAsAuxiliaryFields)
        text += storeSliceSamples(m_context, model, generation, outcome, job, rl, quantity);
    ui::showInformationWithExplorerButton(parent, sliceTitle(), text, outputPath);
    m_context.showStatus(tr("Plan slices exported to %1").arg(outputPath), 5000);
}

}  // namespace mainwindow
