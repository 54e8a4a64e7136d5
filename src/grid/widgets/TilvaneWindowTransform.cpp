#include "grid/widgets/TilvaneWindow.h"

#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecordRaster.h"
#include "gridrecord/GridTransform.h"
#include "gridrecord/GridUtilities.h"
#include "processing/GmtGridOperation.h"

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
        float* out = values.data();
        if (mask.isLattice() && !mask.isValidOnly()) {
            // Both stored as values: compare them in place.
            const float* in = mask.latticeValues().constData();
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (!std::isfinite(in[i]))
                    out[i] = std::numeric_limits<float>::quiet_NaN();
                widen(out[i]);
            }
        } else {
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
    grid::widenEqualRange(&lo, &hi);
    result->cells = result->rasterCells.validCells();
    result->dataMin = result->rangeMin = lo;
    result->dataMax = result->rangeMax = hi;
    result->statisticsValid = false;
    grid::applyCellPreview(result);
    return true;
}

// Loading, preparing, running and reading back: the steps the progress dialog counts.
constexpr int kTransformStages = 4;

}  // namespace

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
    QPointer<TilvaneWindow> self(this);
    bool succeeded = false;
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
        callerCancel.start(50);
    }
    if (interactive) {
        dialog = new QProgressDialog(QStringLiteral("Preparing transform..."), QStringLiteral("Cancel"), 0,
                                     kTransformStages, this);
        dialog->setWindowTitle(title);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        QObject::connect(dialog, &QProgressDialog::canceled, [stop] { *stop = true; });
        dialog->show();
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    // Every return: the dialog and cursor go; the status message stays only after success.
    struct Finish {
        std::function<void()> run;
        ~Finish() { run(); }
    } finish{[&] {
        if (dialog)
            dialog->deleteLater();
        if (interactive)
            QApplication::restoreOverrideCursor();
        if (self) {
            m_transformCancel.reset();
            if (interactive && !succeeded)
                statusBar()->clearMessage();
        }
    }};
    const auto stopped = [&] { return !self || stop->load() || (cancel && cancel->load()); };
    int stagesDone = 0;
    const auto stage = [&](const QString& text) {
        if (progress)
            progress(text);
        if (interactive && self) {
            if (dialog) {
                dialog->setLabelText(text);
                dialog->setValue(std::min(stagesDone, kTransformStages - 1));
            }
            ++stagesDone;
            statusBar()->showMessage(text);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !stopped();
    };

    const GridRecord source = m_records[m_currentIndex];
    QString trace;
    const auto logEntry = [&](bool ok, const QString& message) {
        processing::gmt::appendTransformLog(source.path, title, method, ok, message, trace, stopwatch.elapsed());
    };

    if (!stage(QStringLiteral("Loading selected grid...")))
        return false;
    // Events ran meanwhile: the grid is found again by its id, wherever it now is in the list.
    const int sourceIndex = indexOfRecordId(source.recordId);
    if (sourceIndex < 0)
        return fail(QStringLiteral("No grid is selected."), true);
    QString text;
    if (!hydrateGridRecord(sourceIndex, &text))
        return fail(QStringLiteral("Could not load selected grid: %1").arg(text));
    GridRecord working = m_records[sourceIndex];
    if (working.rasterColumns <= 0 || working.rasterRows <= 0
        || working.rasterCells.size() != qsizetype(working.rasterColumns) * working.rasterRows)
        return fail(QStringLiteral("Selected grid does not have a complete sampled raster."));

    const int factor = grid::transformSubsampleFactor(qint64(working.rasterColumns) * working.rasterRows);
    if (factor > 1) {
        if (!stage(QStringLiteral("Subsampling large input grid...")))
            return false;
        GridRecord subsampled;
        if (!grid::subsampleGridRecord(working, factor, &subsampled, &text))
            return fail(text);
        working = std::move(subsampled);
    }

    GridRecord result;
    QStringList notes;
    if (factor > 1)
        notes << QStringLiteral("Input auto-subsampled by %1x for performance").arg(factor);
    if (grid::customConvolutionKernel(method).valid) {
        if (!stage(QStringLiteral("Running convolution sweep...")))
            return false;
        const bool ok = grid::runCustomConvolution(working, method, &result, &text, &trace, stop.get());
        if (stopped())
            return false;
        if (!ok) {
            logEntry(false, text);
            return fail(QStringLiteral("Custom convolution failed: %1").arg(text));
        }
    } else {
        QTemporaryDir work;
        if (!work.isValid())
            return fail(QStringLiteral("Failed to create a temporary working folder."));
        const QString input = work.filePath(QStringLiteral("source_input.nc"));
        // Only a bare name may land in the private folder.
        const QString output = work.filePath(QFileInfo(outputFileName).fileName());
        if (!stage(QStringLiteral("Writing temporary raster...")))
            return false;
        if (!grid::writeGridRecordRaster(working, input, "netCDF", {}, &text))
            return fail(QStringLiteral("Failed to prepare source grid: %1").arg(text));
        if (!stage(QStringLiteral("Running transform...")))
            return false;
        const bool ok = processing::gmt::runGmtGridOperation(input, output, method, &text, &trace, stop.get());
        if (stopped())
            return false;
        if (!ok) {
            logEntry(false, text);
            return fail(QStringLiteral("GMT could not compute transform: %1").arg(text));
        }
        if (!stage(QStringLiteral("Loading transformed grid...")))
            return false;
        grid::LoadOptions options;
        options.generateHistogramSidecar = false;
        if (!grid::loadGridFile(output, &result, &text, GrdFlavor::Undetermined, options))
            return fail(QStringLiteral("The transformed grid was created but could not be loaded: %1").arg(text));
        if (result.rasterColumns == working.rasterColumns && result.rasterRows == working.rasterRows
            && result.rasterCells.size() == working.rasterCells.size()) {
            copyNullMask(working, &result);
            notes << QStringLiteral("Null mask copied from source grid");
        } else {
            notes << QStringLiteral("Source null mask could not be applied (grid dimensions changed)");
        }
    }
    grid::computeGradientField(false, result.rasterColumns, result.rasterRows, result.rasterCells,
                               &result.gradientsValid, &result.gradientX, &result.gradientY, &result.gradientMask);
    result.gradientScale.reset();
    // What belonged to the source's file does not carry over to the new grid.
    result.fileStamps.clear();
    result.pendingFileStamps.clear();
    result.histogramSidecarPath.clear();
    result.contourStrips.clear();

    const QByteArray sourceWkt = grid::recordReferenceWkt(source);
    result.referenceWkt = sourceWkt;
    bool written = false;
    if (writeBesideSource) {
        const QString path = grid::timestampedNetcdfPath(source.path, tag);
        if (path.isEmpty()) {
            const QString message = QStringLiteral("Unable to determine output path beside source grid.");
            logEntry(false, message);
            return fail(message);
        }
        // The name was free a moment ago: a file there now is someone else's and stays.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            const QString message = QStringLiteral("Output file is locked: %1").arg(QDir::toNativeSeparators(path));
            logEntry(false, message);
            return fail(message);
        }
        if (!grid::writeGridRecordRaster(result, path, "netCDF", sourceWkt, &text)) {
            const QString message = QStringLiteral("Failed to write transformed grid to file: %1 (%2)")
                                        .arg(QDir::toNativeSeparators(path), text);
            logEntry(false, message);
            return fail(message);
        }
        result.path = path;
        result.generated = false;
        written = true;
    } else {
        result.path = QStringLiteral("[%1] %2").arg(tag, source.name);
        result.generated = true;
    }
    if (!self)
        return false;
    result.name = QStringLiteral("%1: %2").arg(label, source.name);
    result.loaded = true;
    result.loadError.clear();
    result.visible = true;
    result.autoRange = true;
    result.equalize = source.equalize;
    result.transparency = source.transparency;
    result.lutPath = source.lutPath;
    result.invert = source.invert;
    result.loadNote = (QStringList{note} + notes).join(QStringLiteral("; "));
    addGridRecord(std::move(result), true);

    logEntry(true, QString());
    const QString status = statusTemplate.arg(source.name);
    showStatus(written ? QStringLiteral("%1 (written beside source grid)").arg(status) : status, 5000);
    succeeded = true;
    return true;
}
