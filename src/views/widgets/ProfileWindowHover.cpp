/*
 * Turns mouse positions into markers, cursor positions and status text, linking the profile plots
 * with the decay plots in both directions. A move over a profile plot finds the nearest series
 * point and marks the same gate on a decay plot; a move over a decay plot finds the nearest sample
 * and marks the profile at the current station. Both paths hide the old markers before placing new
 * ones, and queue the replots afterwards. The last functions answer queries about legend entries
 * and names from the loaded series and plots.
 */
#include "views/widgets/ProfileWindow.h"

#include "core/TemComponentKey.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/AmplitudeScale.h"
#include "views/ProfileComponents.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Applies the same fallback as the decay drawing code, so hover markers are converted with the
// limit used for the curve. Zero, negative and NaN limits all give 1.0, because a comparison with
// NaN is false.
double usableLimit(double limit)
{
    return limit > 0.0 ? limit : 1.0;
}

void showTracerAt(QCPItemTracer* tracer, double x, double y)
{
    if (!tracer)
        return;
    // A tracer bound to a graph takes its position from that graph, so it is unbound before
    // explicit coordinates are set. Nothing is redrawn here; the caller has to replot.
    tracer->setGraph(nullptr);
    tracer->position->setCoords(x, y);
    tracer->setVisible(true);
}

}  // namespace

void ProfileWindow::handleShowTauToggled(bool checked)
{
    showTau = checked;
    saveSettings();
    replotProfiles();
}

// Handles presses and moves on the profile plots. The sending plot decides the row, with mainPlot
// standing in when the sender is not a plot. Row selection comes before the axis rectangle test,
// so pressing on an axis label or margin also selects the row. While a workspace overlay is
// active, the station is not snapped and the profile cursor and markers are left alone, but the
// signals are still sent.
void ProfileWindow::handleMouseEvent(QMouseEvent* event)
{
    if (!event)
        return;
    auto* plot = qobject_cast<QCustomPlot*>(sender());
    if (!plot)
        plot = mainPlot;
    if (!plot)
        return;
    const int row = rowOfPlot(plot);
    if (event->type() == QEvent::MouseButtonPress)
        selectEditingRow(row, true);
    if (!plot->axisRect() || !plot->axisRect()->rect().contains(event->position().toPoint())) {
        emit hoverStatusChanged(QString());
        return;
    }
    double station = plot->xAxis->pixelToCoord(event->position().x());
    const double value = plot->yAxis->pixelToCoord(event->position().y());
    const SeriesHit hit = findNearestSeriesPoint(row, station, value);
    // The cursor snaps to the station of the point found, so the position sent out is a measured
    // one when there is a hit.
    if (!workspaceOverlayActive && hit.found)
        station = hit.station;
    // Carries a value for non-TEM hits only; a TEM hit or a miss sends NaN.
    const double rl = hit.found && !hit.isTem ? hit.value : std::numeric_limits<double>::quiet_NaN();
    double timeMs = std::numeric_limits<double>::quiet_NaN();
    QString units;
    QString label = hit.label;
    if (hit.found && hit.seriesIndex >= 0 && hit.seriesIndex < series.size()) {
        const ui::ProfileSeries& s = series[hit.seriesIndex];
        units = s.units;
        if (hit.isTem)
            timeMs = s.gateTimeMs;
        else
            label = s.name;
    }
    if (!workspaceOverlayActive) {
        showCursorAtStation(station);
        // Must come before the new markers are shown, or it would hide them again.
        hideHoverMarkers();
    }
    if (hit.found) {
        if (!workspaceOverlayActive) {
            if (row == 0)
                showMainHoverMarker(hit.station, hit.displayValue);
            else
                showTracerAt(stackedTracers.value(row - 1), hit.station, hit.displayValue);
        }
        if (hit.isTem && stationSelected && isDecayPlotShown()) {
            const ProfileRowSettings settings = rowSettingsAt(row);
            const double limit = usableLimit(settings.linearLimit);
            const ui::ProfileSeries& s = series[hit.seriesIndex];
            // A series with no component name cannot be matched by name, so it accepts the curves
            // in order, and the first one holding the gate is marked.
            const bool noComponent = s.component.trimmed().isEmpty() && s.componentLabel.trimmed().isEmpty();
            bool marked = false;
            for (const ui::StationTemDecay& curve : std::as_const(stationData.decays)) {
                const bool matches = noComponent
                                  || (!s.component.trimmed().isEmpty()
                                      && s.component.compare(curve.componentKey, Qt::CaseInsensitive) == 0)
                                  || (!s.componentLabel.trimmed().isEmpty()
                                      && s.componentLabel.compare(curve.label, Qt::CaseInsensitive) == 0);
                if (!matches)
                    continue;
                for (const auto& [time, amplitude, gate] : curve.samples) {
                    // The first usable sample of the hovered gate ends both loops, so one tracer
                    // is placed per move.
                    if (gate != hit.gateIndex || !std::isfinite(time))
                        continue;
                    const double y = amplitudeToAxis(amplitude, settings.scaleMode, limit);
                    if (!std::isfinite(y))
                        continue;
                    const bool perRow = showIndividualDecay && stackedRowCount > 1 && row > 0;
                    // Row 0 uses decayTracer, and later rows use the list shifted by one: row 2
                    // takes entry 1. With a shared decay plot the tracer is decayTracer whatever
                    // the row.
                    showTracerAt(perRow ? decayRowTracers.value(row - 1) : decayTracer, time, y);
                    marked = true;
                    break;
                }
                if (marked)
                    break;
            }
            if (marked) {
                if (decayPlot)
                    decayPlot->replot(QCustomPlot::rpQueuedReplot);
                for (QCustomPlot* p : std::as_const(decayRowPlots))
                    p->replot(QCustomPlot::rpQueuedReplot);
            }
        }
    }
    if (!workspaceOverlayActive)
        replotCursors();
    const bool anyPoints = std::any_of(series.cbegin(), series.cend(), [](const auto& s) { return !s.points.isEmpty(); });
    if (anyPoints && std::isfinite(station)) {
        emit cursorPositionChanged(station, std::isfinite(linkedEast) ? linkedEast : std::numeric_limits<double>::quiet_NaN(),
                                   std::isfinite(linkedNorth) ? linkedNorth : std::numeric_limits<double>::quiet_NaN(), rl);
        // A miss produces an empty text, which clears the status instead of leaving the previous
        // reading in place.
        emit hoverStatusChanged(formatHoverText(hit.isTem ? hit.gateIndex : -1, label, timeMs, hit.value, units, hit.found,
                                                hit.isTem));
    }
}

// Finds the visible point closest to the given axis position. TEM amplitudes are converted to axis
// units before the distance is measured, because the value passed in is an axis coordinate; the
// hit keeps both the raw and the converted value. Each series' points must be sorted by station
// for the binary search to work. A result with found still false means that no point qualified.
ProfileWindow::SeriesHit ProfileWindow::findNearestSeriesPoint(int row, double station, double value) const
{
    const ProfileRowSettings settings = rowSettingsAt(row);
    const double limit = usableLimit(settings.linearLimit);
    SeriesHit hit;
    double best = std::numeric_limits<double>::infinity();
    for (int v = 0; v < series.size(); ++v) {
        // A series beyond the end of the visibility list counts as visible.
        if (v < seriesVisible.size() && !seriesVisible[v])
            continue;
        const ui::ProfileSeries& s = series[v];
        const bool tem = s.kind == 1;
        if (tem) {
            if (!channels.isEmpty() && s.gateIndex >= 0
                && (s.gateIndex < settings.startChannel || s.gateIndex > settings.endChannel))
                continue;
            if (!ui::componentVisibleInRow(s.component, settings))
                continue;
        }
        if (s.points.isEmpty())
            continue;
        const auto at = std::lower_bound(s.points.cbegin(), s.points.cend(), station,
                                         [](const QPointF& p, double x) { return p.x() < x; });
        const qsizetype pos = at - s.points.cbegin();
        // Looks at up to two points on either side of the search position, so a NaN neighbour does
        // not hide a valid one. Position 10 checks points 8 to 12. For a station past the end of
        // five points the position is 5, and points 3 and 4 are checked.
        for (qsizetype i = std::max<qsizetype>(0, pos - 2); i <= std::min(s.points.size() - 1, pos + 2); ++i) {
            const QPointF& p = s.points[i];
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            const double shown = tem ? amplitudeToAxis(p.y(), settings.scaleMode, limit) : p.y();
            if (!std::isfinite(shown))
                continue;
            const double distance = std::hypot(p.x() - station, shown - value);
            // The strict comparison keeps the earlier series when two points are equally close.
            if (distance < best) {
                best = distance;
                hit.found = true;
                hit.station = p.x();
                hit.value = p.y();
                hit.displayValue = shown;
                hit.gateIndex = s.gateIndex;
                hit.seriesIndex = v;
                hit.label = s.componentLabel.isEmpty() ? s.component : s.componentLabel;
                hit.isTem = tem;
            }
        }
        // An exact hit cannot be beaten, so the remaining series are skipped.
        if (best <= std::numeric_limits<double>::epsilon())
            break;
    }
    return hit;
}

// Builds the status line. Gate index 4, label "Z", value 0.00123, unit "V" and time 1.5 give "Ch 5
// Z: +1.2300e-03 V | Time: 1.500 ms". Non-TEM values use a shorter number format without a plus
// sign or a time. With neither gate nor label the text starts with "Value".
QString ProfileWindow::formatHoverText(int gateIndex, const QString& label, double timeMs, double value,
                                       const QString& units, bool found, bool isTem)
{
    if (!found || !std::isfinite(value))
        return {};
    QStringList parts;
    if (gateIndex >= 0)
        parts.append(tr("Ch %1").arg(gateIndex + 1));
    if (!label.trimmed().isEmpty())
        parts.append(label.trimmed());
    QString number;
    if (isTem) {
        number = QString::number(value, 'e', 4);
        if (!std::signbit(value))
            number.prepend(QLatin1Char('+'));
    } else {
        number = QString::number(value, 'g', 6);
    }
    QString text = QStringLiteral("%1: %2").arg(parts.isEmpty() ? tr("Value") : parts.join(QLatin1Char(' ')), number);
    if (!units.trimmed().isEmpty())
        text += QLatin1Char(' ') + units.trimmed();
    if (isTem)
        text += QStringLiteral(" | ")
              + (std::isfinite(timeMs) ? tr("Time: %1 ms").arg(timeMs, 0, 'f', 3) : tr("Time: n/a"));
    return text;
}

// Finds the decay sample nearest to the mouse and marks it on the decay plot and the profile.
// Distance is measured in pixels, so the choice follows what the user sees whatever the time and
// amplitude ranges are. Leaving the axis area, having no station or finding no usable sample
// clears the hover state instead.
void ProfileWindow::updateDecayHover(QCustomPlot* plot, const QPoint& pos)
{
    if (!plot || !plot->xAxis || !plot->yAxis || !stationSelected || !isDecayPlotShown() || !plot->axisRect()
        || !plot->axisRect()->rect().contains(pos)) {
        clearDecayHover();
        return;
    }
    const qsizetype index = decayRowPlots.indexOf(plot);
    // plotRow picks the tracer and settingsRow picks the scale and channels. They differ when one
    // plot serves several rows: plotRow is then 0 while the settings come from the active row.
    const int plotRow = plot == decayPlot ? 0 : index >= 0 ? int(index) + 1 : 0;
    const int settingsRow = showIndividualDecay && stackedRowCount > 1 ? plotRow : activeRow;
    const ProfileRowSettings settings = rowSettingsAt(settingsRow);
    const double limit = usableLimit(settings.linearLimit);
    double best = std::numeric_limits<double>::infinity();
    double bestTime = 0.0, bestAmplitude = 0.0, bestAxis = 0.0;
    int bestGate = -1;
    QString bestLabel, bestUnits;
    for (const ui::StationTemDecay& curve : std::as_const(stationData.decays)) {
        if (!ui::componentVisibleInRow(curve.componentKey, settings))
            continue;
        for (const auto& [time, amplitude, gate] : curve.samples) {
            if (!channels.isEmpty() && gate >= 0 && (gate < settings.startChannel || gate > settings.endChannel))
                continue;
            if (!std::isfinite(time) || !std::isfinite(amplitude))
                continue;
            const double y = amplitudeToAxis(amplitude, settings.scaleMode, limit);
            if (!std::isfinite(y))
                continue;
            const double d = std::hypot(plot->xAxis->coordToPixel(time) - pos.x(), plot->yAxis->coordToPixel(y) - pos.y());
            if (d < best) {
                best = d;
                bestTime = time;
                bestAmplitude = amplitude;
                bestAxis = y;
                bestGate = gate;
                bestLabel = curve.label;
                bestUnits = curve.units;
            }
        }
    }
    if (!std::isfinite(best)) {
        clearDecayHover();
        return;
    }
    // The hover fields are filled in before the tooltip update at the end, and clearDecayHover
    // uses this flag to tell whether there is anything to withdraw.
    decayHoverActive = true;
    decayHoverTimeMs = bestTime;
    decayHoverAmplitude = bestAmplitude;
    decayHoverLabel = bestLabel;
    hideHoverMarkers();
    showTracerAt(plotRow == 0 ? decayTracer : decayRowTracers.value(plotRow - 1), bestTime, bestAxis);
    if (std::isfinite(stationData.station)) {
        showCursorAtStation(stationData.station);
        // The converted amplitude can be searched for directly in the profile, because the decay
        // plot uses the same axis units as its row's profile plot.
        const SeriesHit hit = findNearestSeriesPoint(settingsRow, stationData.station, bestAxis);
        if (hit.found) {
            if (settingsRow == 0)
                showMainHoverMarker(hit.station, hit.displayValue);
            else
                showTracerAt(stackedTracers.value(settingsRow - 1), hit.station, hit.displayValue);
        }
    }
    emit hoverStatusChanged(formatHoverText(bestGate, bestLabel, bestTime, bestAmplitude, bestUnits, true, true));
    replotCursors();
    if (decayPlot)
        decayPlot->replot(QCustomPlot::rpQueuedReplot);
    for (QCustomPlot* p : std::as_const(decayRowPlots))
        p->replot(QCustomPlot::rpQueuedReplot);
    updateDecayPlotToolTip();
}

// Safe to call repeatedly: the empty status is sent only when a decay hover was active, so other
// status text is not wiped on each call. The markers are hidden either way, without a replot here.
void ProfileWindow::clearDecayHover()
{
    const bool wasActive = decayHoverActive;
    decayHoverActive = false;
    decayHoverTimeMs = std::numeric_limits<double>::quiet_NaN();
    decayHoverAmplitude = std::numeric_limits<double>::quiet_NaN();
    decayHoverLabel.clear();
    hideHoverMarkers();
    if (wasActive) {
        emit hoverStatusChanged(QString());
        updateDecayPlotToolTip();
    }
}

// Queries for the legend copy and the section-map report.

QList<ui::ProfileLegendEntry> ProfileWindow::legendEntries() const
{
    QList<ui::ProfileLegendEntry> out;
    QCustomPlot* plot = activeRow <= 0 ? static_cast<QCustomPlot*>(mainPlot) : plotOfRow(activeRow);
    if (!plot)
        return out;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        const QCPAbstractPlottable* p = plot->plottable(i);
        // Plottables with a blank name stay out of the legend, as do hidden ones.
        const QString name = p->name().trimmed();
        if (p->visible() && !name.isEmpty())
            out.append({name, p->pen(), QBrush()});
    }
    if (showDecayAnalysis)
        out.append(ui::decayAnalysisLegendEntry(ui::loadProfileAnalysisSettings()));
    return out;
}

bool ProfileWindow::isLegendShown() const
{
    return legendCheck && legendCheck->isChecked();
}

QStringList ProfileWindow::componentNames() const
{
    QStringList names;
    for (const ui::ProfileSeries& s : series) {
        const QString name = s.componentLabel.trimmed();
        // Names are compared with their case, and they keep the order in which the series first
        // use them.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QStringList ProfileWindow::seriesNames() const
{
    QStringList names;
    QSet<QString> seen;
    for (const ui::ProfileSeries& s : series) {
        const QString name = s.name.trimmed();
        if (name.isEmpty())
            continue;
        // Names with the same normalised key count as duplicates, and the first spelling found is
        // the one returned. Sorting comes afterwards, so it does not affect which spelling wins.
        const QString key = normaliseTemComponentKey(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}
