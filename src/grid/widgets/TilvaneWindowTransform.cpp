/*
 * Runs one grid transform on the window's selected record and lists the outcome as a new record.
 * runGridTransform copies the source, hydrates it, subsamples it if it is large, and sends it
 * either to the in-process convolution or through temporary files to GMT. The result then gets new
 * gradients, an optional file beside the source, the source's look and a unique name. The steps
 * report back with a TransformStep, which the caller turns into a log entry, an error text or an
 * early return. Events are processed between stages, so the window may vanish or its list change
 * mid-run, and both are looked up again afterwards.
 */
#include "grid/widgets/TilvaneWindow.h"

#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecordRaster.h"
#include "gridrecord/GridTransform.h"
#include "gridrecord/GridUtilities.h"
#include "processing/GmtGridOperation.h"
#include "processing/TextFileTransform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <cmath>
#include <limits>

namespace {

// Empties every cell of `result` that is empty in `source` (same raster size), then renews the
// renderable cells, range and preview. False when nothing finite is left.
bool copyNullMask(const grid::GridRecord& source, grid::GridRecord* result)
{
    const heatmap::CellArray& mask = source.rasterCells;
    // Starts as an inverted range, so the first finite value sets both ends. Cells 3, NaN and 7
    // end as 3 to 7; if lo is still infinite after the loops, no finite cell was met.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const auto widen = [&](double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    if (result->rasterCells.isLattice() && !result->rasterCells.isValidOnly()) {
        QList<float> values = result->rasterCells.latticeValues();
        // data() detaches the implicitly shared list, so the writes below go to a private copy and
        // reach the result only through fromLattice.
        float* out = values.data();
        if (mask.isLattice() && !mask.isValidOnly()) {
            // Both stored as values: compare them in place.
            const float* in = mask.latticeValues().constData();
            // Cells are paired purely by index and only the size of `values` bounds the loop, so
            // both arrays must have the same length and cell order.
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (!std::isfinite(in[i]))
                    out[i] = std::numeric_limits<float>::quiet_NaN();
                // Widening comes after blanking: a masked cell is NaN by then and no longer counts
                // towards the range.
                widen(out[i]);
            }
        } else {
            // The mask is stored in another form here, so its cells are walked with forEach and
            // matched to the values by a running index.
            qsizetype i = 0;
            mask.forEach([&](const heatmap::HeatmapCell& m) {
                if (!std::isfinite(m.value))
                    out[i] = std::numeric_limits<float>::quiet_NaN();
                widen(out[i]);
                ++i;
            });
        }
        result->rasterCells = heatmap::CellArray::fromLattice(*result->rasterCells.lattice(), std::move(values));
    } else {
        QList<heatmap::HeatmapCell> cells = result->rasterCells.toList();
        qsizetype i = 0;
        mask.forEach([&](const heatmap::HeatmapCell& m) {
            if (!std::isfinite(m.value))
                cells[i].value = std::numeric_limits<double>::quiet_NaN();
            widen(cells[i].value);
            ++i;
        });
        result->rasterCells = heatmap::CellArray(std::move(cells));
    }
    if (!std::isfinite(lo))
        return false;
    // Done before the range is stored, so the data range and the display range start out with the
    // same limits. A grid that is 5 throughout arrives here with lo and hi both 5.
    grid::widenEqualRange(&lo, &hi);
    result->cells = result->rasterCells.validCells();
    result->dataMin = result->rangeMin = lo;
    result->dataMax = result->rangeMax = hi;
    // Statistics already in the record would describe the cells before masking.
    result->statisticsValid = false;
    grid::applyCellPreview(result);
    return true;
}

// Loading, preparing, running and reading back: the steps the progress dialog counts.
constexpr int kTransformStages = 4;

// How a step of the transform ended: on, stopped quietly, or failed (logged or not).
struct TransformStep {
    // Continue is the default, so a step that returns {} tells the caller to go on.
    enum class End { Continue, Stopped, Failed } end = End::Continue;
    QString message;
    bool logged = false;
    QString logText;

    // Carries no text on purpose of the protocol: endsRun leaves without a message or log entry,
    // and the caller of the transform sees false with an empty error.
    static TransformStep stopped() { return {End::Stopped, {}, false, {}}; }
    static TransformStep failed(const QString& message) { return {End::Failed, message, false, {}}; }
    // The two texts may differ. For a failed computation the user gets a full sentence, while the
    // log gets the bare text from the tool.
    static TransformStep failedAndLogged(const QString& message, const QString& logText)
    {
        return {End::Failed, message, true, logText};
    }
};

// What a step needs to report and to stop. The members are references and a raw pointer into
// runGridTransform's locals, so an object of this type must not outlive that call. `stage`
// announces a step and returns false when the run has to end; `stop` is handed to the long
// computations.
struct TransformStages {
    const std::function<bool(const QString&)>& stage;
    const std::function<bool()>& stopped;
    std::atomic_bool* stop;
};

// The dialog is a child of the window and goes with it; otherwise the caller has to delete it.
QProgressDialog* openTransformProgress(QWidget* parent, const QString& title,
                                       const std::shared_ptr<std::atomic_bool>& stop)
{
    auto* dialog = new QProgressDialog(QStringLiteral("Preparing transform..."), QStringLiteral("Cancel"), 0,
                                       kTransformStages, parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    // With auto-close and auto-reset off, reaching the maximum neither hides nor rewinds the
    // dialog. It stays until the run's Finish guard deletes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // Shows the dialog at once, where Qt would otherwise wait four seconds.
    dialog->setMinimumDuration(0);
    // The lambda holds its own share of the flag, so a late cancel signal still writes to live
    // memory after the run has returned.
    QObject::connect(dialog, &QProgressDialog::canceled, [stop] { *stop = true; });
    dialog->show();
    return dialog;
}

TransformStep runConvolutionTransform(const grid::GridRecord& working, const QString& method,
                                      const TransformStages& run, grid::GridRecord* result, QString& text,
                                      QString* trace)
{
    if (!run.stage(QStringLiteral("Running convolution sweep...")))
        return TransformStep::stopped();
    const bool ok = grid::runCustomConvolution(working, method, result, &text, trace, run.stop);
    // Tested before `ok`: a cancelled computation may also come back as false, and that must not
    // be reported as a failure.
    if (run.stopped())
        return TransformStep::stopped();
    if (!ok)
        return TransformStep::failedAndLogged(QStringLiteral("Custom convolution failed: %1").arg(text), text);
    return {};
}

// Makes a round trip through files: the working grid is written as netCDF, GMT turns it into the
// output file, and that file is loaded into `result`. Both files lie in a temporary folder that is
// removed when `work` leaves scope, whichever return is taken.
TransformStep runGmtTransform(const grid::GridRecord& working, const QString& method, const QString& outputFileName,
                              const TransformStages& run, grid::GridRecord* result, QStringList* notes,
                              QString& text, QString* trace)
{
    QTemporaryDir work;
    if (!work.isValid())
        return TransformStep::failed(QStringLiteral("Failed to create a temporary working folder."));
    const QString input = work.filePath(QStringLiteral("source_input.nc"));
    // Only a bare name may land in the private folder.
    const QString output = work.filePath(QFileInfo(outputFileName).fileName());
    if (!run.stage(QStringLiteral("Writing temporary raster...")))
        return TransformStep::stopped();
    if (!grid::writeGridRecordRaster(working, input, "netCDF", {}, &text))
        return TransformStep::failed(QStringLiteral("Failed to prepare source grid: %1").arg(text));
    if (!run.stage(QStringLiteral("Running transform...")))
        return TransformStep::stopped();
    const bool ok = processing::gmt::runGmtGridOperation(input, output, method, &text, trace, run.stop);
    if (run.stopped())
        return TransformStep::stopped();
    if (!ok)
        return TransformStep::failedAndLogged(QStringLiteral("GMT could not compute transform: %1").arg(text), text);
    if (!run.stage(QStringLiteral("Loading transformed grid...")))
        return TransformStep::stopped();
    // The loaded file is about to vanish with its folder, so a histogram sidecar for it would
    // serve nobody.
    grid::LoadOptions options;
    options.generateHistogramSidecar = false;
    if (!grid::loadGridFile(output, result, &text, grid::GrdFlavor::Undetermined, options))
        return TransformStep::failed(
            QStringLiteral("The transformed grid was created but could not be loaded: %1").arg(text));
    // The mask is applied cell by cell, so columns, rows and cell count must agree. If GMT turns a
    // 100 by 80 grid into 50 by 40, the cells stay as loaded and a note says so.
    if (result->rasterColumns == working.rasterColumns && result->rasterRows == working.rasterRows
        && result->rasterCells.size() == working.rasterCells.size()) {
        copyNullMask(working, result);
        *notes << QStringLiteral("Null mask copied from source grid");
    } else {
        *notes << QStringLiteral("Source null mask could not be applied (grid dimensions changed)");
    }
    return {};
}

// New gradients; what belonged to the source's file does not carry over to the new grid.
void renewTransformedGrid(grid::GridRecord& result)
{
    grid::computeGradientField(false, result.rasterColumns, result.rasterRows, result.rasterCells,
                               &result.gradientsValid, &result.gradientX, &result.gradientY, &result.gradientMask);
    // A scale kept from earlier gradients would not fit the ones just computed.
    result.gradientScale.reset();
    result.fileStamps.clear();
    result.pendingFileStamps.clear();
    result.histogramSidecarPath.clear();
    result.contourStrips.clear();
}

// `path` and `generated` change only after the file has been written, so a failure leaves the
// result's identity as it was. The log and the user get the same text here.
TransformStep writeBesideSourceGrid(grid::GridRecord& result, const grid::GridRecord& source, const QString& tag,
                                    const QByteArray& sourceWkt, QString& text)
{
    const QString path = grid::timestampedNetcdfPath(source.path, tag);
    if (path.isEmpty()) {
        const QString message = QStringLiteral("Unable to determine output path beside source grid.");
        return TransformStep::failedAndLogged(message, message);
    }
    // The name was free a moment ago: a file there now is someone else's and stays.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // exists() follows links and is false for a dangling one, so the separate link test is
        // what brings such a name here too.
        const QString message = QStringLiteral("Output file is locked: %1").arg(QDir::toNativeSeparators(path));
        return TransformStep::failedAndLogged(message, message);
    }
    if (!grid::writeGridRecordRaster(result, path, "netCDF", sourceWkt, &text)) {
        const QString message = QStringLiteral("Failed to write transformed grid to file: %1 (%2)")
                                    .arg(QDir::toNativeSeparators(path), text);
        return TransformStep::failedAndLogged(message, message);
    }
    result.path = path;
    result.generated = false;
    return {};
}

// Turns the bare result into a list entry that looks like its source.
void takeSourceLook(grid::GridRecord& result, const grid::GridRecord& source, const QString& label,
                    const QString& note, const QStringList& notes)
{
    result.name = QStringLiteral("%1: %2").arg(label, source.name);
    result.loaded = true;
    result.loadError.clear();
    result.visible = true;
    // Colours, transparency and inversion come from the source but its range does not, since
    // transformed values can lie on quite another scale.
    result.autoRange = true;
    result.equalize = source.equalize;
    result.transparency = source.transparency;
    result.lutPath = source.lutPath;
    result.invert = source.invert;
    // A note "A" with the notes "B" and "C" gives "A; B; C"; without further notes the first
    // stands alone.
    result.loadNote = (QStringList{note} + notes).join(QStringLiteral("; "));
}

}  // namespace

// Returns true once the new record is listed. On false, `error` holds the reason, or stays empty
// when the run was cancelled or the window went away. It opens widgets and processes events, so it
// belongs on the GUI thread, and the flag behind `cancel` must stay alive for the whole call.
// `interactive` switches the dialog, the busy cursor and the message boxes.
bool TilvaneWindow::runGridTransform(const QString& title, const QString& method, const QString& outputFileName,
                                     const QString& tag, const QString& label, const QString& note,
                                     const QString& statusTemplate, const std::function<void(const QString&)>& progress,
                                     bool interactive, const std::atomic_bool* cancel, bool writeBesideSource,
                                     QString* error)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (error)
        error->clear();
    // Events handled during a stage can destroy this window. `self` is then null, and members must
    // no longer be touched.
    QPointer<TilvaneWindow> self(this);
    bool succeeded = false;
    // Returns false in each case, so a caller can report and leave in one statement. `information`
    // picks the milder box for a missing selection.
    const auto fail = [&](const QString& text, bool information = false) {
        if (error)
            *error = text;
        if (interactive && self) {
            if (information)
                QMessageBox::information(this, title, text);
            else
                QMessageBox::warning(this, title, text);
        }
        return false;
    };
    // Nested event processing must not start a second transform on the same window.
    if (m_transformCancel)
        return fail(QStringLiteral("A grid transform is already running."));
    if (m_currentIndex < 0 || m_currentIndex >= m_records.size())
        return fail(QStringLiteral("No grid is selected."), true);

    // The flag is shared by this run, the dialog's signal and m_transformCancel, so they may end
    // in any order. A set m_transformCancel also marks a run as active; it is stored before events
    // are first processed and reset by Finish.
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_transformCancel = stop;
    QPointer<QProgressDialog> dialog;
    QTimer callerCancel;
    if (cancel) {
        // The caller's flag reaches the waits through the run's own flag.
        QObject::connect(&callerCancel, &QTimer::timeout, [stop, cancel] {
            if (cancel->load())
                *stop = true;
        });
        // A timer fires only while events are processed, which is why stopped() reads the caller's
        // flag directly as well.
        callerCancel.start(50);
    }
    if (interactive) {
        dialog = openTransformProgress(this, title, stop);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    // Every return: the dialog and cursor go; the status message stays only after success.
    struct Finish {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        // May already be null, as the dialog is deleted together with its parent window.
        if (dialog)
            dialog->deleteLater();
        // The override cursor belongs to the application and is restored even when the window is
        // gone, to balance the call made above.
        if (interactive)
            QApplication::restoreOverrideCursor();
        if (self) {
            m_transformCancel.reset();
            if (interactive && !succeeded)
                statusBar()->clearMessage();
        }
    }};
    // A destroyed window counts as stopped, so the next check ends the run.
    const std::function<bool()> stopped = [&] { return !self || stop->load() || (cancel && cancel->load()); };
    int stagesDone = 0;
    // Announces a step, lets events run for about 10 ms and tells whether to go on. Anything read
    // from members before the call may be out of date after it.
    const std::function<bool(const QString&)> stage = [&](const QString& text) {
        if (progress)
            progress(text);
        if (interactive && self) {
            if (dialog) {
                dialog->setLabelText(text);
                // Shows the steps finished so far: 0 for the first, 1 for the second. Subsampling
                // followed by GMT makes five stages, so the last would reach 4; the limit of 3
                // keeps the bar from looking complete.
                dialog->setValue(std::min(stagesDone, kTransformStages - 1));
            }
            ++stagesDone;
            statusBar()->showMessage(text);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !stopped();
    };
    const TransformStages stages{stage, stopped, stop.get()};

    // A copy and not a reference: the list may change while events run, yet the source's name,
    // path and look are needed to the end.
    const GridRecord source = m_records[m_currentIndex];
    QString trace;
    // `trace` is captured by reference, so the entry holds what the step has written by the time
    // it is logged.
    const auto logEntry = [&](bool ok, const QString& message) {
        processing::gmt::appendTransformLog(source.path, title, method, ok, message, trace, stopwatch.elapsed());
    };
    // True when the step ends the run; a failure is logged where the step asks and reported.
    const auto endsRun = [&](const TransformStep& step) {
        if (step.end == TransformStep::End::Failed) {
            if (step.logged)
                logEntry(false, step.logText);
            fail(step.message);
        }
        return step.end != TransformStep::End::Continue;
    };

    if (!stage(QStringLiteral("Loading selected grid...")))
        return false;
    // Events ran meanwhile: the grid is found again by its id, wherever it now is in the list.
    const int sourceIndex = indexOfRecordId(source.recordId);
    // The record may have been removed from the list while events ran.
    if (sourceIndex < 0)
        return fail(QStringLiteral("No grid is selected."), true);
    QString text;
    if (!hydrateGridRecord(sourceIndex, &text))
        return fail(QStringLiteral("Could not load selected grid: %1").arg(text));
    // Copied after hydration, so this copy has the cells that the earlier `source` copy may lack.
    GridRecord working = m_records[sourceIndex];
    if (working.rasterColumns <= 0 || working.rasterRows <= 0
        || working.rasterCells.size() != qsizetype(working.rasterColumns) * working.rasterRows)
        return fail(QStringLiteral("Selected grid does not have a complete sampled raster."));

    // One factor is widened before multiplying: 50,000 by 50,000 is 2.5 billion, which overflows a
    // 32-bit int.
    const int factor = grid::transformSubsampleFactor(qint64(working.rasterColumns) * working.rasterRows);
    if (factor > 1) {
        if (!stage(QStringLiteral("Subsampling large input grid...")))
            return false;
        GridRecord subsampled;
        if (!grid::subsampleGridRecord(working, factor, &subsampled, &text))
            return fail(text);
        // From here on the smaller grid stands for the input, and the null mask is taken from it
        // too, not from the full-size record.
        working = std::move(subsampled);
    }

    GridRecord result;
    QStringList notes;
    if (factor > 1)
        notes << QStringLiteral("Input auto-subsampled by %1x for performance").arg(factor);
    // The method text picks the route: one that yields a valid custom kernel is computed in
    // process, and the rest go to GMT.
    if (endsRun(grid::customConvolutionKernel(method).valid
                    ? runConvolutionTransform(working, method, stages, &result, text, &trace)
                    : runGmtTransform(working, method, outputFileName, stages, &result, &notes, text, &trace)))
        return false;
    renewTransformedGrid(result);

    // The source's reference replaces whatever reference the result brought along.
    const QByteArray sourceWkt = grid::recordReferenceWkt(source);
    result.referenceWkt = sourceWkt;
    bool written = false;
    if (writeBesideSource) {
        if (endsRun(writeBesideSourceGrid(result, source, tag, sourceWkt, text)))
            return false;
        written = true;
    }
    // Members are used from here on, so the window must still exist.
    if (!self)
        return false;
    takeSourceLook(result, source, label, note, notes);
    // A second run on the same grid is listed beside the first under a name of its own.
    QStringList names;
    for (const GridRecord& listed : m_records)
        names << listed.name;
    const QString plainName = result.name;
    result.name = processing::uniqueFieldName(plainName, names);
    // Takes over what follows the plain name in the unique one. Were "Slope: A" listed as "Slope:
    // A (2)", the tag "slope" would give the path "[slope] A (2)".
    if (!written) {
        // Exports name an in-memory grid by its path: the same count as its listed name.
        result.path = QStringLiteral("[%1] %2%3").arg(tag, source.name, result.name.mid(plainName.size()));
        result.generated = true;
    }
    // The result is moved from here and must not be read afterwards; the status text below uses
    // `source`.
    addGridRecord(std::move(result), true);

    logEntry(true, QString());
    // A grid written to disk is no temporary one.
    const QString status = written ? QString(statusTemplate).replace(QStringLiteral("Created temporary "), QStringLiteral("Created "))
                                   : statusTemplate;
    showStatus(written ? QStringLiteral("%1 (written beside source grid)").arg(status.arg(source.name))
                       : status.arg(source.name),
               5000);
    // Finish runs when the function returns and would clear the status message without this.
    succeeded = true;
    return true;
}
