/*
 * Draws the decay plots, amplitude against gate time at the selected station, and shades the
 * matching station intervals on the profile plots. buildDecayPanels has to run first, because the
 * refresh returns early without its widgets. refreshDecayPlots brings the number of plots in line
 * with the rows, then passes one DecayContext down through the row, curve, shading and Tau fit
 * steps. Those steps widen a DecayExtent per row, and the axes are set from it last. The analysis
 * settings are loaded again on a refresh, so the handlers at the end follow an edit with another
 * refresh.
 */
#include "views/widgets/ProfileWindow.h"

#include "core/Nan.h"
#include "core/StationSeries.h"
#include "core/SymmetricLogScale.h"
#include "core/TemComponentKey.h"
#include "processing/DecayFit.h"
#include "settings/AppSettings.h"
#include "ui/common/TauSettings.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/TauRangeEditor.h"
#include "views/AmplitudeScale.h"
#include "views/ProfileComponents.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"
#include "views/profile/widgets/DecayAnalysisDialog.h"
#include "views/widgets/ProfileTickers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QColor monoLineColour(QWidget* widget);

// Input for one decay plot. The settings are a copy, so the shared plot can widen its channel
// window without changing the row's own settings. An empty label marks the shared plot, whose
// curve names then carry no row prefix.
struct ProfileWindow::DecayRow {
    int rowIndex = 0;
    ProfileRowSettings settings;
    QString label;
};

// State handed by reference through one refresh. The flags and settings stay fixed while the rows
// are drawn. The two counters run on across rows, so a component visible in two rows can count
// twice in the status text.
struct ProfileWindow::DecayContext {
    ui::ProfileAnalysisSettings analysis;
    bool showAnalysis = false;
    bool showTau = false;
    bool perRowMode = false;
    int evaluated = 0;
    int matched = 0;
};

namespace {

using core::kInf;
using core::kNaN;

QPen decayTracerPen()
{
    return QPen(QColor(120, 120, 120), 1.5, Qt::SolidLine);
}

// One fitted Tau segment of a decay curve, drawn from its fit over gates from..to (1-based).
struct TauSegment {
    int from = 0;
    int to = 0;
    QColor colour;
};

}  // namespace

// The plot owns the tracer, so the returned pointer must not be used after the plot is gone. The
// tracer starts hidden and bound to no graph; the hover code gives it coordinates and shows it.
QCPItemTracer* ProfileWindow::makeDecayTracer(QCustomPlot* plot)
{
    auto* tracer = new QCPItemTracer(plot);
    tracer->setInterpolating(true);
    tracer->setStyle(QCPItemTracer::tsCrosshair);
    tracer->setPen(decayTracerPen());
    tracer->setSize(10);
    tracer->setVisible(false);
    return tracer;
}

void ProfileWindow::buildDecayPanels(QSplitter* splitter, QWidget* parent)
{
    if (!splitter)
        return;
    decayPlotContainer = new QWidget(parent);
    decayPlotContainer->setObjectName(QStringLiteral("ProfileDecayPlotContainer"));
    decayPlotContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    decayPlotContainer->setMinimumWidth(325);
    // Extra row plots are added to this same layout later, below the first plot and with the same
    // stretch, so the stacked plots share the height evenly.
    decayPlotLayout = new QVBoxLayout(decayPlotContainer);
    decayPlotLayout->setContentsMargins(0, 0, 0, 0);
    decayPlotLayout->setSpacing(2);

    decayPlot = new QPlotWidget(decayPlotContainer);
    decayPlot->setObjectName(QStringLiteral("ProfileDecayPlot"));
    decayPlot->setAccessibleName(tr("Profile decay plot"));
    decayPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    decayPlot->setMinimumHeight(120);
    decayPlot->xAxis->setLabel(tr("Time (ms)"));
    decayPlot->yAxis->setLabel(tr("Amplitude"));
    decayPlot->legend->setVisible(false);
    // Without mouse tracking a widget gets move events only while a button is held, and the event
    // filter would see no plain hovering.
    decayPlot->setMouseTracking(true);
    decayPlot->installEventFilter(this);
    decayPlotLayout->addWidget(decayPlot, 1);
    splitter->addWidget(decayPlotContainer);
    decayTracer = makeDecayTracer(decayPlot);

    decayPanel = new QWidget(parent);
    decayPanel->setObjectName(QStringLiteral("ProfileDecayPanel"));
    decayPanel->setMinimumWidth(325);
    decayPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* panelLayout = new QVBoxLayout(decayPanel);
    panelLayout->setContentsMargins(8, 8, 8, 8);
    panelLayout->setSpacing(4);
    stationValuesPanel = new QWidget(decayPanel);
    auto* inner = new QVBoxLayout(stationValuesPanel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    stationValuesCopyButton = new QPushButton(tr("Copy"), stationValuesPanel);
    stationValuesCopyButton->setObjectName(QStringLiteral("ProfileStationValuesCopyButton"));
    stationValuesCopyButton->setToolTip(tr("Copy table values as tab-separated text for Excel"));
    stationValuesLabel = new QLabel(tr("TEM values at current station"), stationValuesPanel);
    stationValuesLabel->setObjectName(QStringLiteral("ProfileStationValuesLabel"));
    stationValuesLabel->setToolTip(stationValuesLabel->text());
    stationValuesLabel->setMinimumWidth(0);
    header->addWidget(stationValuesCopyButton);
    header->addWidget(stationValuesLabel);
    header->addStretch();
    inner->addLayout(header);
    stationTable = new QTableWidget(stationValuesPanel);
    stationTable->setObjectName(QStringLiteral("ProfileStationValuesTable"));
    stationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stationTable->setSelectionMode(QAbstractItemView::NoSelection);
    stationTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    stationTable->setAlternatingRowColors(true);
    stationTable->setWordWrap(false);
    stationTable->verticalHeader()->setVisible(false);
    stationTable->horizontalHeader()->setStretchLastSection(false);
    stationTable->setContextMenuPolicy(Qt::CustomContextMenu);
    stationTable->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    inner->addWidget(stationTable);
    inner->addStretch();
    panelLayout->addWidget(stationValuesPanel);
    connect(stationValuesCopyButton, &QPushButton::clicked, this, [this] { copyStationTable(); });
    connect(stationTable, &QWidget::customContextMenuRequested, this, &ProfileWindow::showStationTableMenu);
    splitter->addWidget(decayPanel);
    // Indexes 2 and 3 are the plot container and the values panel, which holds only if two other
    // widgets were already in the splitter. Adding a widget earlier or swapping the two addWidget
    // calls means changing these indexes.
    splitter->setStretchFactor(2, 0);
    splitter->setStretchFactor(3, 0);
    updateStationPanelVisibility();
}

// Keeps one plot per decay row. The first row uses decayPlot, which stays in place, so only the
// rows after it need extra plots: three rows give a target of 2, while one row or none gives 0.
// decayRowPlots and decayRowTracers run in parallel, with entry i serving row i + 1, and must grow
// and shrink together.
void ProfileWindow::syncDecayRowPlots(int decayRowCount)
{
    if (!decayPlotContainer || !decayPlotLayout || !decayPlot)
        return;
    const int target = decayRowCount >= 2 ? decayRowCount - 1 : 0;
    while (decayRowPlots.size() > target) {
        // The tracer pointer leaves its list without a delete because the plot destroys its own
        // items. deleteLater postpones the destruction to the event loop, so a plot still handling
        // an event survives until that event is done; hiding it makes it disappear at once.
        QCustomPlot* plot = decayRowPlots.takeLast();
        decayRowTracers.removeLast();
        decayPlotLayout->removeWidget(plot);
        plot->hide();
        plot->deleteLater();
    }
    while (decayRowPlots.size() < target) {
        // Numbers in names count from 1 and decayPlot is number 1, so the first extra plot, made
        // while the list is empty, is number 2.
        const int k = int(decayRowPlots.size()) + 2;
        auto* plot = new QPlotWidget(decayPlotContainer);
        plot->setObjectName(QStringLiteral("ProfileDecayRowPlot%1").arg(k));
        plot->setAccessibleName(tr("Profile decay row plot %1").arg(k));
        plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        plot->setMinimumHeight(120);
        plot->legend->setVisible(false);
        plot->setMouseTracking(true);
        plot->installEventFilter(this);
        decayPlotLayout->addWidget(plot, 1);
        decayRowPlots.append(plot);
        decayRowTracers.append(makeDecayTracer(plot));
    }
    decayPlot->setVisible(true);
    decayPlot->setMinimumHeight(decayRowPlots.isEmpty() ? 0 : 120);
}

// One row's channel window and amplitude axis, the same for every curve it draws.
struct ProfileWindow::DecayRowScale {
    // Puts a reversed channel window in order, so 20 to 5 becomes lo 5 and hi 20, and replaces a
    // limit or width that is not positive by 1.0 or 2.0. Members are initialised in the order they
    // are declared, and scale is built from the member limit, so limit has to stay declared before
    // it.
    DecayRowScale(const ProfileRowSettings& settings, const ui::ProfileAnalysisSettings& analysis)
        : lo(std::min(settings.startChannel, settings.endChannel)),
          hi(std::max(settings.startChannel, settings.endChannel)),
          mode(settings.scaleMode),
          limit(settings.linearLimit > 0.0 ? settings.linearLimit : 1.0),
          width(settings.lineStrokeWidth > 0.0 ? settings.lineStrokeWidth : 2.0),
          analysis(analysis),
          thresholds(analysis.thresholds()),
          scale(limit)
    {
    }

    // Converts fitted amplitudes to axis units. It must agree with amplitudeToAxis, which places
    // the measured curve from the same mode and limit, or the fit would be drawn away from its
    // curve.
    double toAxis(double v) const
    {
        return mode == ProfileScaleLogLinear ? scale.forward(v)
             : mode == ProfileScaleLog      ? scale.smoothForward(v)
                                            : v;
    }
    // Both ends are inclusive, and the upper one counts only when useMaxTime is set. With a
    // minimum of 1 ms and no maximum, 1 ms and 500 ms are both inside.
    bool inTimeWindow(double t) const
    {
        return t >= analysis.minTimeMs && (!analysis.useMaxTime || t <= analysis.maxTimeMs);
    }

    const int lo;
    const int hi;
    const int mode;
    const double limit;
    const double width;
    // A reference into the DecayContext, not a copy, so a DecayRowScale must not outlive the
    // context it was made from.
    const ui::ProfileAnalysisSettings& analysis;
    const ui::DecayThresholds thresholds;
    const core::SymmetricLogScale scale;
};

// What a row's curves and fits reach, in time and axis units.
struct ProfileWindow::DecayExtent {
    // The limits start out inverted so that the first value replaces both of them. They stay
    // infinite when nothing is added, which setDecayRowRanges tests for before it uses them.
    double tMin = kInf;
    double tMax = -kInf;
    double aMin = kInf;
    double aMax = -kInf;
    // Counts measured curves, not fits or shading, so zero means the row is empty.
    int drawn = 0;
};

// Redraws one plot from scratch. The curves come first because they fill the extent, and the
// ranges are set last from the result. With no station selected the curve list is empty, and the
// plot is left cleared with default time limits.
void ProfileWindow::plotDecayRow(QCustomPlot* plot, const DecayRow& decayRow, DecayContext& context,
                                 bool showTimeTickLabels)
{
    if (!plot)
        return;
    const DecayRowScale row(decayRow.settings, context.analysis);
    // Removes the graphs but not the plot's items, so the hover tracer stays valid.
    plot->clearGraphs();
    plot->legend->setVisible(false);
    plot->xAxis->setLabel(tr("Time (ms)"));
    plot->xAxis->setTickLabels(showTimeTickLabels);
    DecayExtent extent;
    // A named empty list lets both branches below yield a reference, which avoids copying the
    // station's decays.
    const QList<ui::StationTemDecay> noCurves;
    const QList<ui::StationTemDecay>& curves = stationSelected ? stationData.decays : noCurves;
    for (const ui::StationTemDecay& curve : curves) {
        if (ui::componentVisibleInRow(curve.componentKey, decayRow.settings))
            plotDecayCurve(plot, decayRow, context, row, curve, extent);
    }
    setDecayRowRanges(plot, decayRow, context, row, extent);
}

// Filters the samples once into two sets: what is drawn, and what the analysis judges. keys,
// values and shown get one entry for each drawn sample and so keep the same length and order,
// which the shading relies on. A curve with no drawable sample returns before it adds a graph or
// is counted as evaluated.
void ProfileWindow::plotDecayCurve(QCustomPlot* plot, const DecayRow& decayRow, DecayContext& context,
                                   const DecayRowScale& row, const ui::StationTemDecay& curve, DecayExtent& extent)
{
    const ProfileRowSettings& settings = decayRow.settings;
    const ui::ProfileAnalysisSettings& analysis = context.analysis;
    QVector<double> keys, values;
    QList<std::tuple<double, double, double>> shown;  // time, amplitude, axis value
    std::vector<ui::DecaySample> samples;
    int firstGate = -1;
    for (const auto& [time, amplitude, gate] : curve.samples) {
        if (!std::isfinite(time) || !std::isfinite(amplitude) || gate < row.lo || gate > row.hi)
            continue;
        // The time window limits the analysis, not the drawing: a gate outside it is still
        // plotted. The sample is taken before the axis conversion, so an amplitude with no finite
        // axis value still counts in the evaluation.
        if (row.inTimeWindow(time))
            samples.push_back({time, amplitude});
        const double y = amplitudeToAxis(amplitude, row.mode, row.limit);
        if (!std::isfinite(y))
            continue;
        if (firstGate < 0)
            firstGate = gate;
        keys.append(time);
        values.append(y);
        shown.append({time, amplitude, y});
        extent.tMin = std::min(extent.tMin, time);
        extent.tMax = std::max(extent.tMax, time);
        extent.aMin = std::min(extent.aMin, y);
        extent.aMax = std::max(extent.aMax, y);
    }
    if (keys.isEmpty())
        return;

    // In colour mode the whole curve takes the colour of its first drawn gate. If gates 0 to 3
    // fall outside the window, gate 4 decides.
    const QColor colour = settings.colourMode == ProfileColourMonochrome ? monoLineColour(this)
                                                                         : channelLutColour(firstGate, settings);
    QCPGraph* graph = plot->addGraph();
    graph->setAntialiased(true);
    graph->setPen(QPen(QBrush(colour), row.width, componentPenStyle(curve.componentKey, settings)));
    if (context.showTau)
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, colour, 4.5));
    graph->setName(decayRow.label.isEmpty() ? curve.component
                                            : QStringLiteral("%1 \u2022 %2").arg(decayRow.label, curve.component));
    graph->setData(keys, values, false);
    graph->setVisible(true);
    ++extent.drawn;

    const QString key = normaliseTemComponentKey(curve.componentKey);
    // Without an active filter every component is selected. With one, a component whose normalised
    // key is empty cannot be selected.
    const bool selected = !analysis.componentFilterActive
                       || (!key.isEmpty() && analysis.selectedComponentKeys.contains(key));
    if (context.showAnalysis && selected) {
        const ui::DecayEvaluation result = ui::evaluateDecay(samples, row.thresholds);
        ++context.evaluated;
        if (result.matches) {
            ++context.matched;
            shadeStrongNegativeGates(plot, keys, shown, row);
        }
    }

    // This test is separate from the analysis above, so fits are drawn for components that the
    // analysis filter leaves out. A line needs two points, so a curve with a single drawn gate
    // gets no fit.
    if (!context.showTau || keys.size() < 2
        || !ui::isTauComponentEnabled(analysis.tauComponents, curve.componentKey))
        return;
    plotDecayTauFits(plot, settings, row, curve, extent);
}

// Fill between zero and the curve at the strong negative gates.
void ProfileWindow::shadeStrongNegativeGates(QCustomPlot* plot, const QVector<double>& keys,
                                             const QList<std::tuple<double, double, double>>& shown,
                                             const DecayRowScale& row)
{
    const ui::ProfileAnalysisSettings& analysis = row.analysis;
    QVector<double> base, fill;
    bool anyStrong = false;
    // Both graphs get an entry for every key, with NaN at the gates that are not strong, because
    // QCustomPlot breaks a line and its fill at NaN. With a minimum of 2, amplitudes of 5, -1 and
    // -3 give a base of NaN, NaN and 0, so the fill does not spread over the first two gates.
    for (const auto& [time, amplitude, y] : shown) {
        const bool strong = amplitude < 0.0 && std::abs(amplitude) >= analysis.minAbsAmplitude
                         && row.inTimeWindow(time);
        anyStrong = anyStrong || strong;
        base.append(strong ? 0.0 : kNaN);
        fill.append(strong ? y : kNaN);
    }
    if (!anyStrong)
        return;
    QCPGraph* zero = plot->addGraph();
    zero->setPen(Qt::NoPen);
    zero->setLineStyle(QCPGraph::lsLine);
    // An empty name replaces the default one that addGraph gives a new graph.
    zero->setName(QString());
    zero->setData(keys, base, false);
    QCPGraph* shade = plot->addGraph();
    shade->setPen(QPen(QColor(235, 74, 74, 180), 1.0));
    shade->setBrush(QColor(235, 74, 74, 80));
    shade->setLineStyle(QCPGraph::lsLine);
    shade->setName(QString());
    shade->setData(keys, fill, false);
    // The fill spans the space between the two graphs, so the zero graph must be in the same plot
    // even though it has no visible line.
    shade->setChannelFillGraph(zero);
}

// Rebuilds the curve as a series indexed by gate, picks the segments to fit and draws one line for
// each usable fit. User ranges may reach outside the row's channel window, so that window limits
// the gates only when there are no ranges. Gates in the map and arrays count from 0, while
// segments and the fit call count from 1.
void ProfileWindow::plotDecayTauFits(QCustomPlot* plot, const ProfileRowSettings& settings, const DecayRowScale& row,
                                     const ui::StationTemDecay& curve, DecayExtent& extent)
{
    const ui::ProfileAnalysisSettings& analysis = row.analysis;
    const bool ranged = !analysis.tauRanges.isEmpty();
    QMap<int, std::pair<double, double>> gates;
    for (const auto& [time, amplitude, gate] : curve.samples) {
        if (!std::isfinite(time) || !std::isfinite(amplitude) || gate < 0)
            continue;
        if (!ranged && (gate < row.lo || gate > row.hi))
            continue;
        // The map sorts the gates, and a repeated gate keeps its last sample. At least two
        // different gates must remain for a fit.
        gates.insert(gate, {time, amplitude});
    }
    if (gates.size() < 2)
        return;
    const int largest = gates.lastKey();
    core::StationSeries input;
    input.kind = core::kTemSeriesKind;
    input.metadata.insert(QStringLiteral("tem_signal_type"), curve.signalType);
    input.metadata.insert(QStringLiteral("tem_magnitude_units"), curve.units);
    // Array positions must equal gate indexes, so missing gates stay as NaN. Gates 3 and 5 alone
    // give six slots, with 0, 1, 2 and 4 left as NaN.
    QList<double> times(largest + 1, kNaN);
    input.samples.fill(QPointF(kNaN, kNaN), largest + 1);
    for (auto it = gates.cbegin(); it != gates.cend(); ++it) {
        times[it.key()] = it->first;
        input.samples.replace(it.key(), QPointF(it->first, it->second));
    }
    QList<TauSegment> segments;
    if (ranged) {
        for (qsizetype i = 0; i < analysis.tauRanges.size(); ++i) {
            const auto [from, to] = analysis.tauRanges[i];
            // The end is cut back to the last gate present. A range of 10 to 40 on a curve whose
            // highest gate index is 24 becomes 10 to 25. The start is not moved; the check in the
            // loop below drops a range whose first gate is missing.
            segments.append({from, std::min(to, largest + 1), ui::seriesPaletteColour(int(i))});
        }
    } else {
        // The fit stands out against the curve it is drawn over.
        const QColor fitColour = settings.colourMode == ProfileColourMonochrome
                                     ? channelLutColour(gates.firstKey(), settings)
                                     : monoLineColour(this);
        // Turns gate indexes into 1-based numbers: gates 5 to 20 become the segment 6 to 21.
        segments.append({gates.firstKey() + 1, largest + 1, fitColour});
    }
    for (const TauSegment& segment : std::as_const(segments)) {
        if (!gates.contains(segment.from - 1) || segment.from >= segment.to)
            continue;
        const processing::DecayFitResult fit =
            processing::estimateDecayTau(input, times, segment.from, segment.to, analysis.tauFitOptions);
        // Writing the time test as a negated "less than" also rejects NaN times. The log spacing
        // in addDecayFitGraph depends on the end being later than the start.
        if (fit.tau == processing::kNoTau || !std::isfinite(fit.tau)
            || !(fit.windowStartTime < fit.windowEndTime))
            continue;
        // The sign of the segment's first gate is applied to the whole fitted line, so a negative
        // first gate flips the model's values. The contains check above guarantees that this gate
        // is present.
        const double sign = gates.value(segment.from - 1).second < 0.0 ? -1.0 : 1.0;
        addDecayFitGraph(plot, fit, sign, segment.colour, row, extent);
    }
}

// The fitted decay over its window, 32 points spaced evenly in log time.
void ProfileWindow::addDecayFitGraph(QCustomPlot* plot, const processing::DecayFitResult& fit, double sign,
                                     const QColor& colour, const DecayRowScale& row, DecayExtent& extent)
{
    const double t0 = fit.windowStartTime;
    const double t1 = fit.windowEndTime;
    QVector<double> fitKeys, fitValues;
    for (int i = 0; i < 32; ++i) {
        const double f = i / 31.0;
        // Log spacing multiplies by a constant factor: from 1 ms to 100 ms each point lies about
        // 1.16 times later than the one before. A start at or below zero has no usable ratio, so
        // the points are then spaced evenly in time. Dividing by 31 makes the last of the 32
        // points land on t1.
        const double t = t0 > 0.0 ? t0 * std::pow(t1 / t0, f) : t0 + (t1 - t0) * f;
        const double v = sign * fit.modelAmplitude(t);
        const double y = std::isfinite(v) ? row.toAxis(v) : kNaN;
        if (!std::isfinite(y))
            continue;
        fitKeys.append(t);
        fitValues.append(y);
        extent.aMin = std::min(extent.aMin, y);
        extent.aMax = std::max(extent.aMax, y);
    }
    if (fitKeys.size() < 2)
        return;
    QCPGraph* fitGraph = plot->addGraph();
    fitGraph->setAntialiased(true);
    fitGraph->setPen(QPen(QBrush(colour), row.width, Qt::SolidLine));
    fitGraph->setName(QString());
    fitGraph->setData(fitKeys, fitValues, false);
    fitGraph->setVisible(true);
    // A fit over a user range can reach past the drawn gates, so the time axis is widened to show
    // its whole window.
    extent.tMin = std::min(extent.tMin, t0);
    extent.tMax = std::max(extent.tMax, t1);
}

// Time limits come from the extent, amplitude limits preferably from the profile plot, so that a
// value sits at the same axis position in both. The row's own amplitudes are used only in per-row
// mode when no profile plot is found; otherwise the axis falls back to -1 to 1.
void ProfileWindow::setDecayRowRanges(QCustomPlot* plot, const DecayRow& decayRow, const DecayContext& context,
                                      const DecayRowScale& row, const DecayExtent& extent)
{
    if (extent.drawn > 0 && std::isfinite(extent.tMin) && std::isfinite(extent.tMax)) {
        plot->xAxis->setRange(paddedAxisRange(extent.tMin, extent.tMax, 1.0, 0.05, 0.1));
    } else {
        plot->xAxis->setRange(0.0, 1.0);
    }

    // The amplitude axis lines up with the row's profile plot, in the same axis units.
    const int profileRow = context.perRowMode ? decayRow.rowIndex : activeRow;
    QCustomPlot* profile = plotOfRow(profileRow);
    if (profile && profile->yAxis) {
        plot->yAxis->setRange(profile->yAxis->range());
    } else if (context.perRowMode && extent.drawn > 0 && std::isfinite(extent.aMin) && std::isfinite(extent.aMax)) {
        plot->yAxis->setRange(paddedAxisRange(extent.aMin, extent.aMax, 0.5, 0.1, 0.1));
    } else {
        plot->yAxis->setRange(-1.0, 1.0);
    }
    plot->yAxis->setLabel(ui::amplitudeAxisLabel(row.mode, rowUnits(decayRow.rowIndex)));
    applyAmplitudeTicker(plot->yAxis, row.mode, row.limit);
    // A queued replot waits for the event loop and merges repeated requests, so several calls
    // during one refresh cost one redraw of the plot.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Redraws the decay plots for the current station and rows. Nothing happens while the container is
// hidden or the check box is off, so a caller that shows the container must do so before calling
// this.
void ProfileWindow::refreshDecayPlots()
{
    if (!decayPlot || !decayPlotContainer || (decayCheck && !decayCheck->isChecked()) || !decayPlotContainer->isVisible())
        return;
    const int count = std::max(1, stackedRowCount);
    QList<DecayRow> decayRows;
    const bool perRow = showIndividualDecay && stackedRowCount > 1;
    if (perRow) {
        for (int r = 0; r < stackedRowCount; ++r)
            decayRows.append({r, rowSettingsAt(r), tr("Row %1").arg(r + 1)});
    } else {
        ProfileRowSettings settings = rowSettingsAt(std::max(0, std::min(count - 1, activeRow)));
        // One plot for every row: its channel window spans them all.
        int start = std::numeric_limits<int>::max();
        int end = std::numeric_limits<int>::min();
        for (int r = 0; r < count; ++r) {
            const ProfileRowSettings other = rowSettingsAt(r);
            // Rows may hold their channels in either order, so both ends are sorted first. Rows of
            // 1 to 10 and 15 to 8 give a shared window of 1 to 15. Scale, colours and the other
            // settings still come from the active row.
            start = std::min(start, std::min(other.startChannel, other.endChannel));
            end = std::max(end, std::max(other.startChannel, other.endChannel));
        }
        if (end >= start) {
            settings.startChannel = start;
            settings.endChannel = end;
        }
        decayRows.append({activeRow, settings, QString()});
    }
    // The row plots must exist before the drawing loop, which finds them by position; plotDecayRow
    // skips a null plot.
    syncDecayRowPlots(int(decayRows.size()));
    applyPlotPalette();

    DecayContext context;
    context.showTau = showTau && isTauAvailable();
    context.analysis = ui::loadProfileAnalysisSettings();
    if (!context.showTau) {
        context.analysis.tauRanges.clear();
        context.analysis.tauComponents.clear();
    }
    context.showAnalysis = showDecayAnalysis;
    context.perRowMode = perRow;
    for (qsizetype i = 0; i < decayRows.size(); ++i) {
        QCustomPlot* plot = i == 0 ? decayPlot : decayRowPlots.value(i - 1);
        // Time labels appear under the last plot only, as the plots are stacked above one another.
        plotDecayRow(plot, decayRows[i], context, i == decayRows.size() - 1);
    }

    // This has to follow the drawing loop, which fills the counters. Three evaluated curves with
    // one match read as "matches 1 of 3".
    if (!showDecayAnalysis)
        decayAnalysisStatus = tr("Enable Analysis to preview highlighted negative gates.");
    else if (!stationSelected)
        decayAnalysisStatus = tr("Select a station to evaluate decay analysis.");
    else if (context.evaluated > 0)
        decayAnalysisStatus = tr("Current station matches %1 of %2 visible series.").arg(context.matched).arg(context.evaluated);
    else
        decayAnalysisStatus = tr("No visible component series in the selected channel/time range.");
    if (analysisCheck)
        analysisCheck->setToolTip(decayAnalysisStatus);
    updateDecayPlotToolTip();
}

// Analysis shading and the two settings editors.

void ProfileWindow::refreshAnalysisHighlights()
{
    clearAnalysisPreviewItems();
    const int plots = std::max(1, stackedRowCount);
    analysisPreviewItems.resize(plots);
    analysisPreviewIntervals.resize(plots);
    for (auto& intervals : analysisPreviewIntervals)
        intervals.clear();
    ui::ProfileAnalysisSettings settings;
    if (showDecayAnalysis)
        settings = ui::loadProfileAnalysisSettings();
    for (int n = 0; n < plots; ++n) {
        QCustomPlot* plot = n == 0 ? static_cast<QCustomPlot*>(mainPlot) : stackedPlots.value(n - 1);
        if (!plot || !plot->yAxis)
            continue;
        const QList<ui::DecayInterval> intervals =
            showDecayAnalysis ? ui::computeDecayAnalysisIntervals(series, rowSettingsAt(n), settings) : QList<ui::DecayInterval>();
        // The rectangles take their height from the axis range at this moment, so a later change
        // of that range needs another call to make them fill the plot again.
        const QCPRange range = plot->yAxis->range();
        for (const auto& [start, end] : intervals) {
            // Creating the item registers it with the plot, which then owns it; the list holds
            // plain pointers.
            auto* rect = new QCPItemRect(plot);
            rect->setLayer(QStringLiteral("background"));
            rect->setClipAxisRect(plot->axisRect());
            rect->setClipToAxisRect(true);
            rect->setPen(Qt::NoPen);
            rect->setBrush(ui::decayAnalysisShadeColour());
            rect->topLeft->setCoords(start, range.upper);
            rect->bottomRight->setCoords(end, range.lower);
            analysisPreviewIntervals[n].append({start, end});
            analysisPreviewItems[n].append(rect);
        }
    }
    updateAllHighlightSpans();
}

void ProfileWindow::handleDecayAnalysisPreviewChanged()
{
    refreshAnalysisHighlights();
    if (isDecayPlotShown())
        refreshDecayPlots();
}

// The flag is changed before the refresh because both the shading and the decay plots read it. It
// is also stored with the project.
void ProfileWindow::handleShowAnalysisToggled(bool checked)
{
    showDecayAnalysis = checked;
    settings::AppSettings::instance().io().setValue(settings::Scope::Project, QStringLiteral("profile/showDecayAnalysis"),
                                                    checked);
    handleDecayAnalysisPreviewChanged();
}

void ProfileWindow::handleEditTauRangesClicked()
{
    int channelCount = 0;
    for (const ui::ProfileSeries& s : std::as_const(series)) {
        // The count comes from the highest gate index, not from the number of series: if the
        // highest index is 12 the editor gets 13 channels, even with gaps below.
        if (s.kind == 1 && s.gateIndex >= 0)
            channelCount = std::max(channelCount, s.gateIndex + 1);
    }
    QStringList names;
    for (const auto& [key, label] : std::as_const(temComponents)) {
        const QString name = label.trimmed().isEmpty() ? key.trimmed() : label.trimmed();
        // Names that differ only in case are listed once, and a component is offered only if at
        // least one of its series has gate times.
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            continue;
        const bool timed = std::any_of(series.cbegin(), series.cend(), [&key](const ui::ProfileSeries& s) {
            return s.kind == 1 && s.hasGateTimes && sameTemComponentKey(s.component, key);
        });
        if (timed)
            names.append(name);
    }
    if (ui::editTauRanges(this, channelCount, names)) {
        replotProfiles();
        emit tauSettingsEdited();
    }
}

// Lists the components with their series counts and runs the dialog modally. Its preview signal
// redraws the plots while it is open.
void ProfileWindow::handleEditDecayAnalysisClicked()
{
    QList<ui::DecayAnalysisComponentRow> components;
    for (const auto& [key, label] : std::as_const(temComponents)) {
        if (key.trimmed().isEmpty())
            continue;
        ui::DecayAnalysisComponentRow row;
        row.key = key;
        row.label = label.trimmed().isEmpty() ? key : label;
        row.seriesCount = std::count_if(series.cbegin(), series.cend(), [&key](const ui::ProfileSeries& s) {
            return s.kind == 1 && sameTemComponentKey(s.component, key);
        });
        components.append(row);
    }
    ui::DecayAnalysisDialog dialog(components, this, ui::DecayAnalysisDialog::Preview);
    connect(&dialog, &ui::DecayAnalysisDialog::previewChanged, this, &ProfileWindow::handleDecayAnalysisPreviewChanged);
    dialog.exec();
    // Runs whether the dialog was accepted or cancelled, so that the plots return to the settings
    // as they load now and no preview is left on screen.
    handleDecayAnalysisPreviewChanged();
}
