// What the plan map shows: the samples and their raster cells, the value source and field, the
// histogram and the readout under the mouse.
#include "views/widgets/PlanMapWindow.h"

#include "core/PerfLog.h"
#include "core/HeatmapCell.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/CoreFieldLabel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/StatusBarMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <tuple>
#include "core/Nan.h"

namespace {

using core::kInf;

// Dividing nanoseconds by a million keeps the fraction, so 1,500,000 ns reads as 1.5. The build
// log prints three decimals, and a whole-millisecond clock would show short stages as zero.
double elapsedMs(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

// Clearing takes the same path as loading, so the combos, ranges, histogram, raster and export
// button all reach their empty state together.
void PlanMapWindow::clearSamples()
{
    setSamples({});
}

// The order of the steps matters. Field and channel names come first because they can change
// m_coreField and m_activeChannel, which pick the ranges. The ranges then feed the spin boxes, and
// those settle the colour range before the heatmap and histogram are refreshed.
void PlanMapWindow::setSamples(planmap::SampleList samples, std::shared_ptr<const planmap::SampleSummary> summary)
{
    const perf::ScopedTimer timer(QStringLiteral("ui.planMap.setSamples"),
                                  QStringLiteral("samples=%1").arg(samples.size()));
    // This has to happen before the swap, because afterwards the parameter holds the previous
    // samples. A summary that is passed in must describe these same samples: names and ranges are
    // taken from it and not from the list.
    m_summary = summary ? std::move(summary) : std::make_shared<const planmap::SampleSummary>(planmap::summariseSamples(samples));
    m_samples.swap(samples);
    rebuildCoreFieldNames();
    rebuildAuxChannels();
    populateValueCombo();
    selectValueComboEntry();
    recomputeSurfaceFieldRanges();
    recomputeCoreStats();
    recomputeAuxStats();
    syncRangeSpinBoxes();
    // With few samples the new cells are in the raster when this returns. With many, the raster
    // still shows the old ones while the next lines run, which is why installHeatmap applies the
    // value range again.
    rebuildHeatmap();
    applyValueRange();
    refreshHistogram();
    updateClipButtons();
    updateValueSourceControls();
    m_samplesReceived = true;
    // updateCursorReadout does nothing unless this is set. The mouse has not moved, but another
    // sample may now lie under it.
    m_readoutDirty = true;
    updateCursorReadout();
    updateExportButton();
    refreshAnnotationLayers();
}

// No summary is passed on, so setSamples summarises the merged list of all lines again, even when
// a single line changed.
void PlanMapWindow::replaceLineSamples(const QString& linePath, const planmap::SampleList& samples)
{
    setSamples(planmap::replacedLineSamples(m_samples, linePath, samples));
}

std::optional<QPointF> PlanMapWindow::mapPositionForStation(const QString& linePath, const QString& lineKey,
                                                            double station) const
{
    return planmap::mapPositionForStation(m_samples, linePath, lineKey, station);
}

// Call this after populateValueCombo, since it searches the entries filled in there. A key that is
// not found leaves the current selection alone.
void PlanMapWindow::selectValueComboEntry()
{
    if (!m_valueCombo)
        return;
    // Core entries carry the field name as their data and surface entries carry the surface field
    // key, so the search key has to follow the source in the same way.
    const QString key =
        m_valueSource == planmap::CoreSource ? m_coreField : planmap::surfaceFieldKey(m_activeField);
    const int index = m_valueCombo->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        // Without the blocker this selection would raise the combo's change signals as if the user
        // had picked the entry.
        const QSignalBlocker block(m_valueCombo);
        m_valueCombo->setCurrentIndex(index);
    }
}

// This needs the new m_summary, and has to run before recomputeCoreStats, which looks up the range
// of the field kept here.
void PlanMapWindow::rebuildCoreFieldNames()
{
    m_coreFieldNames = m_summary->coreFieldNames;
    m_coreField = planmap::keptSelection(m_coreField, m_coreFieldNames);
}

// The choices depend on the summary, the configured names, the Tau labels and the Tau mode, so
// callers run this again after changing one of them. setTauChannels is the exception: with Tau
// mode off it leaves the work to setTauMode.
void PlanMapWindow::rebuildAuxChannels()
{
    const perf::ScopedTimer timer(QStringLiteral("ui.planMap.rebuildAuxChannels"),
                                  QStringLiteral("samples=%1").arg(m_samples.size()));
    m_auxChannels = planmap::auxChannelChoices(*m_summary, m_configuredAuxNames, m_tauLabels, m_tau);
    perf::logEvent(QStringLiteral("ui.planMap.auxChannels"),
                   QStringLiteral("samples=%1 channels=%2").arg(m_samples.size()).arg(m_auxChannels.size()));
    // The kept channel is settled even when there is no combo, because recomputeAuxStats and
    // valueLabel read m_activeChannel directly.
    m_activeChannel = planmap::keptSelection(m_activeChannel, m_auxChannels);
    if (!m_auxCombo)
        return;
    // The blocker lasts to the end of the function and so covers the clearing, the first added
    // item, which becomes current by itself, and the final selection.
    const QSignalBlocker block(m_auxCombo);
    m_auxCombo->clear();
    for (const QString& name : m_auxChannels)
        m_auxCombo->addItem(name, name);
    // Filling an empty combo selects its first entry, so a kept channel further down has to be
    // selected explicitly or combo and map would disagree.
    if (!m_activeChannel.isEmpty()) {
        const int index =
            m_auxCombo->findData(m_activeChannel, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_auxCombo->setCurrentIndex(index);
    }
}

void PlanMapWindow::recomputeSurfaceFieldRanges()
{
    // Slots 0 to 3 of m_ranges belong to the surface fields and do not depend on the selection.
    // Slot 4 follows the core field and slot 5 the auxiliary channel, so those two are looked up
    // again when the selection changes.
    for (int i = 0; i < 4; ++i)
        m_ranges[static_cast<size_t>(i)] = m_summary->surfaceRanges[static_cast<size_t>(i)];
}

void PlanMapWindow::recomputeCoreStats()
{
    // The lookup uses the trimmed, lower-case name. An unknown or empty field gives infinity to
    // minus infinity, the state of a minimum and maximum before any value has been seen.
    m_ranges[4] = m_summary->coreRanges.value(m_coreField.trimmed().toLower(), {kInf, -kInf});
}

void PlanMapWindow::recomputeAuxStats()
{
    const perf::ScopedTimer timer(QStringLiteral("ui.planMap.recomputeAuxStats"),
                                  QStringLiteral("samples=%1 channel=%2").arg(m_samples.size()).arg(m_activeChannel));
    // The lookup follows the rule of recomputeCoreStats. It has to come after rebuildAuxChannels,
    // which may have replaced m_activeChannel.
    m_ranges[5] = m_summary->auxRanges.value(m_activeChannel.trimmed().toLower(), {kInf, -kInf});
}

namespace planmap {

// The cells of one plan-map build, made from copies of what the window held when it was asked for.
struct HeatmapBuild {
    // Stays default-constructed when the build found no cells or was superseded before the raster
    // preparation.
    heatmap::HeatmapBuffers buffers;
    qsizetype samples = 0;
    // Includes the two corner cells added for the flight paths, so it can be above zero when no
    // sample had a value. Zero makes installHeatmap clear the raster.
    qsizetype cells = 0;
    // The stage times travel with the result, so the GUI thread can write one log line for work
    // done elsewhere.
    double samplingMs = 0.0;
    double geometryMs = 0.0;
    double compositeMs = 0.0;
};

}  // namespace planmap

namespace {

// A snapshot of all that a build reads. It is filled on the GUI thread, so the worker touches
// neither the window nor the raster widget.
struct PlanMapCellInputs {
    planmap::SampleList samples;
    QList<QList<QPointF>> flightPaths;
    int source = 0;
    int field = 0;
    QString key;
    // The footprint of samples that take the default: set on the cells, never written into the
    // samples, so that a new size copies none of them.
    double defaultWidth = 30.0;
    double defaultHeight = 30.0;
    // One angle for the whole raster, handed to prepareCells and not stored in each cell.
    // rebuildHeatmap normalises it first.
    double rotation = 0.0;
    // Asked of the raster before the build starts, because a widget must not be queried from a
    // worker thread.
    bool drawsSamples = true;
};

// Pure: reads only its inputs, so it runs on a worker. Stops early once superseded() is true.
planmap::HeatmapBuild buildPlanMapCells(const PlanMapCellInputs& in, const std::function<bool()>& superseded)
{
    planmap::HeatmapBuild out;
    out.samples = in.samples.size();
    QElapsedTimer clock;
    clock.start();
    QList<heatmap::HeatmapCell> cells;
    // The two extra places are for the corner cells, so adding them does not reallocate a full
    // list.
    cells.reserve(in.samples.size() + 2);
    // The limits start inverted, so the first finite value sets both. If no sample is accepted
    // they stay inverted, and the test of lo against hi further down notices it.
    double lo = kInf;
    double hi = -kInf;
    qsizetype seen = 0;
    const planmap::SampleValues values(in.samples, in.source, in.field, in.key);
    for (const planmap::SampleRecord& s : in.samples.records()) {
        // The low 16 bits are zero at 65,536, 131,072 and so on, so the check costs next to
        // nothing per sample. A list of 50,000 never asks here and is first checked after the
        // loop. The empty result is harmless, as its generation is already outdated.
        if ((++seen & 0xffff) == 0 && superseded())
            return {};
        // A sample without a finite position has no place on the map, so it is skipped before its
        // value is looked up.
        if (!std::isfinite(s.easting) || !std::isfinite(s.northing))
            continue;
        // A sample without a finite value gets no cell. An infinite one would also stretch lo or
        // hi to infinity and leave no usable colour range.
        const double v = values(s);
        if (!std::isfinite(v))
            continue;
        heatmap::HeatmapCell cell;
        cell.x = s.easting;
        cell.y = s.northing;
        std::tie(cell.width, cell.height) = planmap::sampleFootprint(in.samples, s, in.defaultWidth, in.defaultHeight);
        cell.value = v;
        cells.append(cell);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    out.samplingMs = elapsedMs(clock);

    clock.restart();
    // Flight paths can reach beyond the samples that have a value, so their extent is measured
    // separately.
    if (!in.flightPaths.isEmpty()) {
        double minE = kInf, maxE = -kInf, minN = kInf, maxN = -kInf;
        for (const QList<QPointF>& path : in.flightPaths) {
            for (const QPointF& p : path) {
                minE = std::min(minE, p.x());
                maxE = std::max(maxE, p.x());
                minN = std::min(minN, p.y());
                maxN = std::max(maxN, p.y());
            }
        }
        // Paths without points leave the limits infinite, and so does a single infinite coordinate
        // on one of the sides. In both cases no corner cells are added and the samples alone set
        // the extent.
        if (std::isfinite(minE) && std::isfinite(maxE) && std::isfinite(minN) && std::isfinite(maxN)) {
            // Two value-less corners make the raster's bounds cover the whole survey.
            cells.append({minE, minN, 6.0, 6.0, planmap::kNaN, false});
            cells.append({maxE, maxN, 6.0, 6.0, planmap::kNaN, false});
            // If no sample had a value, lo is still infinity and hi minus infinity. The corner
            // cells alone then go to prepareCells with the finite range 0 to 1.
            if (!(lo < hi)) {
                lo = 0.0;
                hi = 1.0;
            }
        }
    }
    out.geometryMs = elapsedMs(clock);
    out.cells = cells.size();
    // The last chance to stop before the raster is prepared. The cell count is already set here,
    // so an empty build is recognised by its zero.
    if (cells.isEmpty() || superseded())
        return out;
    clock.restart();
    out.buffers = heatmap::CdiRasterWidget::prepareCells(cells, lo, hi, in.rotation, in.drawsSamples);
    out.compositeMs = elapsedMs(clock);
    return out;
}

}  // namespace

// Negative input becomes 0. At 0 every build goes to a worker, since no size is below it; at 1
// only an empty list is built in place.
void PlanMapWindow::setHeatmapWorkerThreshold(qsizetype samples)
{
    m_heatmapWorkerThreshold = std::max<qsizetype>(samples, 0);
}

// Takes a snapshot of the current state and builds cells from it, in place or on a worker. Each
// call outdates the builds before it, so it can be called repeatedly without waiting for a running
// one.
void PlanMapWindow::rebuildHeatmap()
{
    if (!m_raster)
        return;
    // The plain member is compared on the GUI thread when a build finishes. The atomic copy is
    // what running workers poll, as they must not read the member itself.
    const quint64 generation = ++m_heatmapGeneration;
    m_latestHeatmap->store(generation);
    PlanMapCellInputs in;
    in.samples = m_samples;
    in.flightPaths = m_flightPaths;
    in.source = m_valueSource;
    in.field = m_activeField;
    in.key = foldedValueKey();
    in.defaultWidth = m_settings.defaultPointWidth;
    in.defaultHeight = m_settings.defaultPointHeight;
    in.rotation = planmap::normaliseAngle(m_settings.footprintRotation);
    in.drawsSamples = m_raster->drawsSamples();
    // A small list is built within this call, so callers find the new cells in the raster when it
    // returns. Nothing can supersede it meanwhile, hence the constant false.
    if (m_samples.size() < m_heatmapWorkerThreshold) {
        installHeatmap(buildPlanMapCells(in, [] { return false; }));
        return;
    }
    // Built on a worker; the GUI thread only swaps the result in, and only the newest build's.
    auto* watcher = new QFutureWatcher<planmap::HeatmapBuild>(this);
    // Connected before setFuture, so that even a build that finishes at once is noticed. With this
    // window as context the handler runs on the GUI thread, and it is disconnected when the window
    // goes away.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // The watcher is still emitting its signal here, so it may be deleted only after control
        // is back in the event loop.
        watcher->deleteLater();
        // Polling in the worker is not enough: build 7 can finish just before request 8 arrives,
        // with its signal still queued. Installing it then would show outdated cells.
        if (generation == m_heatmapGeneration)
            installHeatmap(watcher->result());
    });
    // The worker shares ownership of the counter and captures no pointer to the window, so its
    // polling stays valid even if the window is destroyed first.
    std::shared_ptr<std::atomic<quint64>> latest = m_latestHeatmap;
    watcher->setFuture(QtConcurrent::run([in = std::move(in), latest, generation] {
        // Relaxed order is enough, because the number only says whether to stop and no other data
        // is read on the strength of it.
        return buildPlanMapCells(in, [&] { return latest->load(std::memory_order_relaxed) != generation; });
    }));
}

// Replaces the raster's content on the GUI thread. A view the user chose is saved before the swap
// and restored after it, and colours and value range are then applied to the new cells.
void PlanMapWindow::installHeatmap(planmap::HeatmapBuild build)
{
    // Equal numbers mean that the raster shows the latest request; while a worker is still
    // building, this one lags behind.
    m_installedHeatmapGeneration = m_heatmapGeneration;
    ++m_heatmapInstalls;
    // An automatic fit is not kept: the new content gets its own fit, which follows the widget's size.
    if (!m_savedViewPending && m_raster->hasContent() && !m_raster->viewIsAutomaticFit()) {
        // A view that is already pending is not overwritten. It stems from before an empty build,
        // and the raster has had no chosen view since.
        const QRectF view = m_raster->viewRect();
        if (view.isValid() && view.width() > 0.0 && view.height() > 0.0) {
            m_savedViewRect = view;
            m_savedViewPending = true;
        }
    }
    // Returning here leaves a saved view pending, so the next build that has cells comes back to
    // the same place on the map.
    if (build.cells == 0) {
        m_raster->clear();
        m_raster->setRasterVisible(m_dataDisplayVisible);
        m_raster->setTitle(QString());
        return;
    }
    const QString counts = QStringLiteral("samples=%1 cells=%2").arg(build.samples).arg(build.cells);
    perf::logProcessSnapshot(QStringLiteral("app.memory.planmap.heatmap.cells.ready"), counts);
    QElapsedTimer clock;
    clock.start();
    // Only the buffers are moved out. The counts and times in build are still read below.
    m_raster->setPreparedCells(std::move(build.buffers));
    m_raster->setRasterVisible(m_dataDisplayVisible);
    // Sums the preparation, possibly done on a worker, and the hand-over here: 12.0 ms and 0.5 ms
    // are logged as 12.5.
    const double compositeMs = build.compositeMs + elapsedMs(clock);
    perf::logProcessSnapshot(QStringLiteral("app.memory.planmap.heatmap.uploaded"), counts);

    restoreSavedView();
    scheduleXyzRefresh();
    m_raster->setTitle(QString());
    m_raster->setVerticalExaggeration(1.0);

    clock.restart();
    // Repeated here because a worker's result arrives after the caller's own colour and range
    // steps have run on the old cells.
    applyColourMapping();
    applyValueRange();
    const double colourMs = elapsedMs(clock);
    perf::logEvent(QStringLiteral("ui.planMap.rebuildHeatmap"),
                   QStringLiteral("samples=%1 sampling_ms=%2 geometry_ms=%3 color_ms=%4 composite_ms=%5 lut_mode=%6")
                       .arg(build.samples)
                       .arg(build.samplingMs, 0, 'f', 3)
                       .arg(build.geometryMs, 0, 'f', 3)
                       .arg(colourMs, 0, 'f', 3)
                       .arg(compositeMs, 0, 'f', 3)
                       .arg(activeColourSettings().histogramEqualized ? QStringLiteral("hist")
                                                                      : QStringLiteral("linear")));
}

// Works once per saved view and waits while the raster is empty, which is why installHeatmap calls
// it only after the new cells are in.
void PlanMapWindow::restoreSavedView()
{
    if (!m_raster || !m_raster->hasContent() || !m_savedViewPending)
        return;
    const QRectF rect = m_savedViewRect.normalized();
    // Cleared before the rectangle is checked, so an unusable one is dropped and not tried again
    // at each install.
    m_savedViewPending = false;
    if (!rect.isValid() || rect.width() <= 0.0 || rect.height() <= 0.0)
        return;
    m_raster->setViewRect(rect, false, 0);
    // The view is read back so that listeners get what the raster really shows, which need not
    // equal the rectangle asked for.
    const QRectF result = m_raster->viewRect().normalized();
    if (result.isValid() && result.width() > 0.0 && result.height() > 0.0) {
        emit viewRectChanged(result);
        scheduleXyzRefresh();
    }
}

// Works in three stages: the members take the cleaned settings, the widgets are set from the
// members while m_applyingSettings is on, and then the colours, ranges and overlays are refreshed
// from both.
void PlanMapWindow::applySettings(const Settings& given)
{
    const Settings s = planmap::sanitisedSettings(given);
    m_settings = s;
    m_coreField = s.coreField.trimmed();
    m_valueSource = s.valueSource;
    m_tau = s.tau;
    // Auxiliary and Tau mode each remember a channel of their own, so switching between them
    // brings back the earlier choice. setTauMode keeps the pair up to date.
    m_rememberedAux = s.auxChannel.trimmed();
    m_rememberedTau = s.tauChannel.trimmed();
    m_activeChannel = m_tau ? m_rememberedTau : m_rememberedAux;
    // The auxiliary field is not a surface field, so field 0 is remembered in its place and there
    // is a valid one to return to.
    m_lastSurfaceField = s.valueField == planmap::AuxField ? 0 : s.valueField;
    m_activeField = m_valueSource == planmap::AuxSource ? int(planmap::AuxField) : m_lastSurfaceField;

    // Marks the widget changes below as coming from the settings, so that they can be told apart
    // from user input.
    m_applyingSettings = true;
    syncValueSourceButtons();
    populateValueCombo();
    if (m_valueCombo) {
        const QString key = m_valueSource == planmap::CoreSource
                                ? m_coreField
                                : planmap::surfaceFieldKey(m_activeField == planmap::AuxField ? 0 : m_activeField);
        const int index = m_valueCombo->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_valueCombo->setCurrentIndex(index);
    }
    const FieldColourSettings& c = colourSettingsLookup(m_activeField);
    if (m_colourWidgets) {
        if (m_colourWidgets->invertCheck)
            m_colourWidgets->invertCheck->setChecked(c.invert);
        if (m_colourWidgets->linearRadio)
            m_colourWidgets->linearRadio->setChecked(!c.histogramEqualized);
        if (m_colourWidgets->histogramRadio)
            m_colourWidgets->histogramRadio->setChecked(c.histogramEqualized);
    }
    // The box shows a whole number while m_settings keeps the exact width: 30.4 appears as 30 and
    // is still drawn as 30.4.
    if (m_widthEdit)
        m_widthEdit->setText(QString::number(std::llround(s.defaultPointWidth)));
    if (m_heightEdit)
        m_heightEdit->setText(QString::number(std::llround(s.defaultPointHeight)));
    if (m_rotationSpin)
        m_rotationSpin->setValue(s.footprintRotation);
    const std::pair<QCheckBox*, bool> flags[] = {{m_flightPathCheck, s.showFlightPath},
                                                 {m_viewExtentCheck, s.showCurrentViewExtent},
                                                 {m_annotationsCheck, s.showAnnotations},
                                                 {m_annotationLabelsCheck, s.showAnnotationLabels},
                                                 {m_gridCheck, s.showGridOverlay},
                                                 {m_updateProfileCheck, s.updateProfileOnHover}};
    for (const auto& [box, on] : flags) {
        if (box)
            box->setChecked(on);
    }
    // A timer left running would fire after m_applyingSettings is off again, so both are stopped
    // while it is still on.
    if (m_widthTimer)
        m_widthTimer->stop();
    if (m_heightTimer)
        m_heightTimer->stop();
    m_applyingSettings = false;

    refreshLutCombo();
    updateValueSourceControls();
    syncRangeSpinBoxes();
    reloadColourList();
    applyColourMapping();
    applyValueRange();
    refreshHistogram();
    updateClipButtons();

    if (m_raster) {
        // The paths stay in m_flightPaths; the raster gets an empty list when they are hidden.
        // They therefore still count for the extent in buildPlanMapCells.
        m_raster->setLinePaths(s.showFlightPath ? m_flightPaths : QList<Polyline>());
        m_raster->setGridOverlayVisible(s.showGridOverlay);
    }
    refreshAnnotationLayers();
    m_readoutDirty = true;
    updateCursorReadout();
}

// Brings the request down to a field that the current source offers, then updates ranges, widgets
// and map in that order. The notify argument decides only whether the settings signal goes out
// after a real change.
void PlanMapWindow::setValueField(int requested, bool notify)
{
    // The core source has one value at a time, chosen by m_coreField, so the requested number is
    // ignored.
    int field = m_valueSource == planmap::CoreSource ? 0 : requested;
    if (field != planmap::AuxField) {
        const auto choices = planmap::surfaceFieldChoices(m_valueSource);
        const QString key = planmap::surfaceFieldKey(field);
        // The number must lie in 0 to 3 and its key must be among the choices of this source. A
        // request for 9, or for a surface field not on offer, falls back to 0.
        const bool offered = field >= 0 && field < 4
                             && std::any_of(choices.cbegin(), choices.cend(),
                                            [&](const auto& choice) { return choice.first == key; });
        if (!offered)
            field = 0;
    }
    // Nothing is rebuilt for the same field, and no settings signal is sent even if notify is
    // true.
    if (field == m_activeField) {
        updateValueSourceControls();
        return;
    }
    if (field != planmap::AuxField) {
        m_settings.valueField = field;
        // Remembered for the digitised source alone. The core source forces the field to 0, and
        // storing that would lose the surface field to return to.
        if (m_valueSource == planmap::DigitisedSource)
            m_lastSurfaceField = field;
    }
    m_activeField = field;
    // The range must be current before refreshAfterFieldChange, whose spin boxes are filled from
    // it.
    if (m_valueSource == planmap::CoreSource)
        recomputeCoreStats();
    else if (m_valueSource == planmap::AuxSource)
        recomputeAuxStats();

    m_applyingSettings = true;
    syncValueSourceButtons();
    populateValueCombo();
    selectValueComboEntry();
    if (m_colourWidgets && m_colourWidgets->invertCheck)
        m_colourWidgets->invertCheck->setChecked(colourSettingsLookup(m_activeField).invert);
    m_applyingSettings = false;

    refreshAfterFieldChange();
    m_readoutDirty = true;
    updateCursorReadout();
    if (notify)
        emitSettingsChanged();
}

// syncRangeSpinBoxes also writes the shown range into the field's colour settings, so it runs
// before the heatmap, value range and histogram are brought up to date.
void PlanMapWindow::refreshAfterFieldChange()
{
    refreshLutCombo();
    updateValueSourceControls();
    reloadColourList();
    applyColourMapping();
    syncRangeSpinBoxes();
    rebuildHeatmap();
    applyValueRange();
    refreshHistogram();
}

// Tau and imported channels share the auxiliary source. Switching modes exchanges the channel list
// and the active channel but leaves the source and field as they are.
void PlanMapWindow::setTauMode(bool on)
{
    if (m_tau == on)
        return;
    // m_tau still holds the old mode here, so the channel is filed under the mode being left.
    // After the assignment below it would overwrite the other one.
    if (m_tau)
        m_rememberedTau = m_activeChannel;
    else
        m_rememberedAux = m_activeChannel;
    m_tau = on;
    m_settings.tau = on;
    // Set before the rebuild, because rebuildAuxChannels starts from this channel when it decides
    // what to keep.
    m_activeChannel = on ? m_rememberedTau : m_rememberedAux;
    rebuildAuxChannels();
    // With another source on the map the lists are now ready for later, and there is nothing to
    // redraw.
    if (m_valueSource != planmap::AuxSource)
        return;
    recomputeAuxStats();
    if (m_colourWidgets && m_colourWidgets->invertCheck) {
        const QSignalBlocker block(m_colourWidgets->invertCheck);
        m_colourWidgets->invertCheck->setChecked(colourSettingsLookup(m_activeField).invert);
    }
    setBusyMessage(true, on ? tr("Computing Tau...") : tr("Loading selected auxiliary channel..."));
    refreshAfterFieldChange();
}

void PlanMapWindow::setAuxChannelNames(const QStringList& names)
{
    // Names are compared after normalising, so a list that comes down to the same channels causes
    // no rebuild.
    const QStringList normalised = planmap::normalisedChannelNames(names);
    if (normalised == m_configuredAuxNames)
        return;
    m_configuredAuxNames = normalised;
    rebuildAuxChannels();
    populateValueCombo();
    if (m_valueSource == planmap::AuxSource || m_activeField == planmap::AuxField) {
        recomputeAuxStats();
        syncRangeSpinBoxes();
        applyValueRange();
        refreshHistogram();
        updateClipButtons();
    }
    updateValueSourceControls();
}

void PlanMapWindow::setTauChannels(const QStringList& channelNames, int maxGateCount,
                                   const QStringList& componentNames)
{
    // Stored before the early return, because the gate count and components can change while the
    // channel names stay the same. A negative count becomes 0.
    m_tauMaxGateCount = std::max(maxGateCount, 0);
    m_tauComponents = componentNames;
    if (channelNames == m_tauLabels)
        return;
    m_tauLabels = channelNames;
    // The labels are kept for later: setTauMode rebuilds the channel list from them when Tau is
    // switched on.
    if (!m_tau)
        return;
    rebuildAuxChannels();
    recomputeAuxStats();
    syncRangeSpinBoxes();
    applyValueRange();
    refreshHistogram();
    updateClipButtons();
    updateValueSourceControls();
}

// Only the button that should be on is checked, and the radio buttons' exclusivity turns the
// others off. Two buttons stand for the auxiliary source, so m_tau decides between them.
void PlanMapWindow::syncValueSourceButtons()
{
    const std::pair<QRadioButton*, bool> radios[] = {
        {m_coreRadio, m_valueSource == planmap::CoreSource},
        {m_auxRadio, m_valueSource == planmap::AuxSource && !m_tau},
        {m_digitisedRadio, m_valueSource == planmap::DigitisedSource},
        {m_tauRadio, m_valueSource == planmap::AuxSource && m_tau}};
    for (const auto& [radio, on] : radios) {
        if (radio && on)
            radio->setChecked(true);
    }
}

void PlanMapWindow::updateValueSourceControls()
{
    const bool core = m_valueSource == planmap::CoreSource;
    const bool aux = m_valueSource == planmap::AuxSource;
    if (m_valueLabel)
        m_valueLabel->setText(core ? tr("Core field") : tr("Surface field"));
    if (m_coreRadio && m_auxRadio && m_digitisedRadio) {
        // The earlier state is put back, not simply false, so a caller that is itself applying
        // settings keeps its protection.
        const bool was = m_applyingSettings;
        m_applyingSettings = true;
        syncValueSourceButtons();
        m_applyingSettings = was;
        for (QRadioButton* r : {m_coreRadio, m_auxRadio, m_digitisedRadio, m_tauRadio}) {
            if (r)
                r->setEnabled(m_dataDisplayVisible);
        }
        m_auxRadio->setToolTip(m_tau || !m_auxChannels.isEmpty() ? tr("Show loaded auxiliary channel values")
                                                                 : tr("Load auxiliary channels to enable this mode"));
    }
    if (m_valueRow)
        m_valueRow->setVisible(!aux);
    if (m_auxRow)
        m_auxRow->setVisible(aux);
    if (m_auxLabel)
        m_auxLabel->setText(m_tau ? tr("Tau channel") : tr("Aux channel"));
    if (m_tauSettingsButton)
        m_tauSettingsButton->setVisible(aux && m_tau);
    if (m_valueCombo) {
        // The core source can lack entries when the samples carry no core fields, and the combo is
        // then disabled.
        m_valueCombo->setEnabled(m_dataDisplayVisible && (!core || !m_coreFieldNames.isEmpty()));
        m_valueCombo->setToolTip(core && m_coreFieldNames.isEmpty()
                                     ? tr("No Core channels found in loaded plan map samples")
                                     : QString());
    }
    if (m_auxCombo) {
        const bool choices = !m_auxChannels.isEmpty();
        m_auxCombo->setVisible(aux);
        m_auxCombo->setEnabled(m_dataDisplayVisible && aux && choices);
        if (aux) {
            if (m_tau)
                m_auxCombo->setToolTip(choices ? tr("Tau computed live from the TEM decays using the project Tau "
                                                    "ranges and algorithm options (same as Export Tau)")
                                               : tr("No TEM decays with gate times found, or no project Tau "
                                                    "ranges set"));
            else
                m_auxCombo->setToolTip(choices ? tr("Select the imported auxiliary channel to display")
                                               : tr("No auxiliary channels found in loaded plan map samples"));
        }
    }
}

// The label is what the user sees and the key is the data that selectValueComboEntry searches for.
// Refilling makes the first entry current, so the selection has to be set again afterwards.
void PlanMapWindow::populateValueCombo()
{
    if (!m_valueCombo)
        return;
    const QSignalBlocker block(m_valueCombo);
    m_valueCombo->clear();
    if (m_valueSource == planmap::CoreSource) {
        for (const QString& key : m_coreFieldNames)
            m_valueCombo->addItem(ui::coreFieldLabel(key), key);
        return;
    }
    for (const auto& [key, label] : planmap::surfaceFieldChoices(m_valueSource))
        m_valueCombo->addItem(label, key);
}

// The field number counts only for sources other than core. A Tau channel appears under its bare
// name, while an imported channel X1 reads as Auxiliary (X1).
QString PlanMapWindow::valueLabel(int field) const
{
    if (m_valueSource == planmap::CoreSource)
        return m_coreField.isEmpty() ? tr("Core") : tr("Core (%1)").arg(ui::coreFieldLabel(m_coreField));
    switch (field) {
    case planmap::RlField:
        return tr("RL");
    case planmap::DepthField:
        return tr("Depth");
    case planmap::LogResField:
        return tr("Log resistivity");
    case planmap::ConductanceField:
        return tr("Conductance");
    case planmap::AuxField:
        if (m_tau)
            return m_activeChannel.isEmpty() ? tr("Tau") : m_activeChannel;
        return m_activeChannel.isEmpty() ? tr("Auxiliary") : tr("Auxiliary (%1)").arg(m_activeChannel);
    default:
        return QString();
    }
}

void PlanMapWindow::updateExportButton()
{
    if (!m_exportButton)
        return;
    const bool any = !m_samples.isEmpty();
    m_exportButton->setEnabled(any);
    m_exportButton->setToolTip(any ? tr("Export all loaded plan map samples to CSV")
                                   : tr("Load digitised surfaces to enable export"));
}

// Fills the two boxes with the active field's range and stores what they show. m_activeField and
// its data range must already be up to date.
void PlanMapWindow::syncRangeSpinBoxes()
{
    if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
        return;
    QDoubleSpinBox* minSpin = m_colourWidgets->minimumSpin;
    QDoubleSpinBox* maxSpin = m_colourWidgets->maximumSpin;
    const planmap::Range data = activeDataRange();
    FieldColourSettings& c = colourSettingsFor(m_activeField);
    const auto [lo, hi] = planmap::effectiveColourRange(c, data);
    const bool was = m_applyingSettings;
    m_applyingSettings = true;
    minSpin->setEnabled(true);
    maxSpin->setEnabled(true);
    minSpin->setValue(lo);
    maxSpin->setValue(hi);
    m_applyingSettings = was;
    // A spin box rounds to its decimals and clamps to its limits. With two decimals 1.23456
    // becomes 1.23, and storing that keeps the colours in step with the numbers on screen.
    c.min = minSpin->value();
    c.max = maxSpin->value();
    m_readoutDirty = true;
    updateCursorReadout();
    updateClipButtons();
}

// Resetting the range and clipping to percentiles need a data range, so these buttons follow it.
// The general reset does not depend on data and stays enabled.
void PlanMapWindow::updateClipButtons()
{
    if (!m_colourWidgets)
        return;
    const bool valid = activeDataRange().has_value();
    const ui::ColourMappingPanelWidgets& w = *m_colourWidgets;
    for (QPushButton* b : {w.rangeResetButton, w.percent99_9Button, w.percent99Button}) {
        if (b)
            b->setEnabled(valid);
    }
    if (w.resetButton)
        w.resetButton->setEnabled(true);
}

void PlanMapWindow::refreshHistogram()
{
    ui::HistogramWidget* histogram = m_colourWidgets ? m_colourWidgets->histogram : nullptr;
    // A hidden histogram is not computed, so it has to be refreshed again once it is shown.
    if (!histogram || !histogram->isVisible())
        return;
    if (m_samples.isEmpty()) {
        histogram->clearWithMessage(tr("No samples available"));
        return;
    }
    const QList<double> values = fieldValues(m_activeField);
    if (values.isEmpty()) {
        histogram->clearWithMessage(tr("No %1 values available").arg(valueLabel(m_activeField)));
        return;
    }
    const FieldColourSettings& c = colourSettingsLookup(m_activeField);
    // Values are narrowed to the focused range only after the check for none at all, so the two
    // messages tell missing data from a focus that excludes everything.
    const QList<double> kept = planmap::focusedValues(values, c);
    if (kept.isEmpty()) {
        histogram->clearWithMessage(tr("No %1 values in focused range").arg(valueLabel(m_activeField)));
        return;
    }
    if (m_colours.isEmpty())
        reloadColourList();
    // Left unset under automatic range. Otherwise each limit is checked by itself, so one that is
    // not finite does not discard the other.
    std::optional<double> low;
    std::optional<double> high;
    if (!c.autoRange) {
        if (std::isfinite(c.min))
            low = c.min;
        if (std::isfinite(c.max))
            high = c.max;
    }
    const QColor base = palette().color(QPalette::Base);
    ui::updateHistogramFromSamples(histogram, kept, c.invert ? m_invertedColours : m_colours, low, high, base, base,
                                   c.histogramEqualized);
}

// Callers set m_readoutDirty first, and repeated calls without a change cost nothing. The text is
// built from position, label and value, each left out when unavailable.
void PlanMapWindow::updateCursorReadout()
{
    if (!m_cursorLabel || !m_readoutDirty)
        return;
    m_readoutDirty = false;
    QStringList parts;
    if (m_hoverValid && std::isfinite(m_hoverPoint.x()) && std::isfinite(m_hoverPoint.y())) {
        parts << tr("E: %1").arg(m_hoverPoint.x(), 0, 'f', 1) << tr("N: %1").arg(m_hoverPoint.y(), 0, 'f', 1);
        const int index = sampleIndexAt(m_hoverPoint);
        if (index >= 0) {
            // Uses the same source, field and key as the heatmap snapshot, so the number shown is
            // found in the same way as the value of the cell.
            const double v = planmap::SampleValues(m_samples, m_valueSource, m_activeField, foldedValueKey()).at(index);
            if (std::isfinite(v)) {
                // Fields 0 and 1 are shown with one decimal and the others with three: 12.3456
                // reads as 12.3 for field 1 and as 12.346 for field 2.
                const int decimals = m_activeField >= 2 ? 3 : 1;
                parts << QStringLiteral("%1: %2").arg(valueLabel(m_activeField)).arg(v, 0, 'f', decimals);
            }
        }
    }
    const QString text = parts.join(QStringLiteral("   "));
    if (text.isEmpty())
        m_cursorLabel->clear();
    else
        m_cursorLabel->setText(text);
    if (ui::StatusBarMessages* messages = ui::StatusBarMessages::of(statusBar()))
        messages->setReadoutShown(!text.isEmpty());
}
