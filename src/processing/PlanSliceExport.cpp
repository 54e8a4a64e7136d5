/*
 * Turns the stations of a line into plan slice CSV rows. planSliceLineRows drives the work: each
 * station goes through the filter, then planSliceStationSamples samples the levels, blanks those
 * below the DOI line and fills the interval conductances, and appendPlanSliceRow writes the result
 * as text. The levels are expected in ascending order, and the row layout has to stay in step with
 * planSliceHeaderColumns.
 */
#include "processing/PlanSliceExport.h"

#include "core/Line.h"
#include "core/QuotedText.h"
#include "core/StationDefinition.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace processing {

namespace {

constexpr double kPlanSliceNaN = std::numeric_limits<double>::quiet_NaN();

// The comma is written even when the value is not finite, so a missing value becomes an empty
// field and later columns keep their place.
void appendNumber(QByteArray* out, double value, int decimals)
{
    out->append(',');
    if (std::isfinite(value))
        out->append(QByteArray::number(value, 'f', decimals));
}

double planSliceSampleRl(const StationSliceModel& model, const PlanSliceSample& sample)
{
    if (std::isfinite(sample.rl))
        return sample.rl;
    return model.groundRl - sample.depth;
}

}  // namespace

QString planSliceConditionSymbol(int condition)
{
    // Same order as the cases in planSliceFilterPasses; change both together.
    static const char* symbols[] = {"<", "<=", ">", ">=", "==", "!="};
    return condition >= 0 && condition < 6 ? QString::fromLatin1(symbols[condition]) : QStringLiteral("?");
}

bool planSliceFilterPasses(const core::Station& station, const PlanSliceFilter& filter)
{
    if (!filter.enabled)
        return true;
    for (const core::StationSeries& series : station.series) {
        // The first channel that gets past this test decides the outcome; a later one with the
        // same name is not looked at.
        if (series.kind == core::kTemSeriesKind || series.name.compare(filter.field, Qt::CaseInsensitive) != 0)
            continue;
        if (series.samples.size() != 1)
            return false;
        const double v = series.samples.constFirst().y();
        const double t = filter.threshold;
        // Without this an infinite value could meet a "greater than" condition.
        if (!std::isfinite(v))
            return false;
        switch (filter.condition) {
        case 0: return v < t;
        case 1: return v <= t;
        case 2: return v > t;
        case 3: return v >= t;
        case 4: return std::abs(v - t) <= 1e-9;
        case 5: return std::abs(v - t) > 1e-9;
        default: return false;
        }
    }
    // A station that lacks the field fails the enabled filter.
    return false;
}

double stationDemElevation(const core::Station& station)
{
    return station.demElevation ? *station.demElevation : station.rl;
}

double doiElevationAlong(const QList<QPointF>& points, double x)
{
    // NaN means there is no DOI here, and planSliceStationSamples then masks nothing.
    if (points.size() < 2 || !std::isfinite(x))
        return kPlanSliceNaN;
    if (x <= points.constFirst().x())
        return points.constFirst().y();
    if (x >= points.constLast().x())
        return points.constLast().y();
    // x lies strictly between the end points by now, so in sorted points the search finds neither
    // the first point nor the end, and both neighbours exist.
    const auto upper = std::upper_bound(points.cbegin(), points.cend(), x,
                                        [](double value, const QPointF& p) { return value < p.x(); });
    const QPointF& b = *upper;
    const QPointF& a = *(upper - 1);
    const double span = b.x() - a.x();
    // Points at practically the same x cannot be interpolated; the lower elevation masks less.
    if (!std::isfinite(span) || std::abs(span) <= 1e-9)
        return std::min(a.y(), b.y());
    // Between (0, 100) and (100, 80), x = 25 gives 100 + 0.25 * -20 = 95.
    return a.y() + (x - a.x()) / span * (b.y() - a.y());
}

QList<PlanSliceSample> planSliceStationSamples(const core::Line& line, const core::Station& station, int stationIndex,
                                               const PlanSliceSettings& settings, const QList<QPointF>& doiLine)
{
    const StationSliceModel model = buildStationSliceModel(line, station, settings.cdiValueKind, settings.cdiScale);
    const double dem = stationDemElevation(station);
    const qsizetype count = settings.levels.size();
    QList<PlanSliceSample> samples;
    samples.reserve(count);
    for (double level : settings.levels)
        samples << (settings.rlMode ? sampleSliceAtRl(model, level, dem) : sampleSliceAtDepth(model, level, dem));

    // The same fallback to the index as in the row's LocalEast column, so the DOI line must use
    // that coordinate too.
    const double x = std::isfinite(station.station) ? station.station : double(stationIndex);
    const double doi = doiElevationAlong(doiLine, x);
    // RLs are collected before any masking, because a blanked sample loses its RL while the next
    // level may still need it as the top of its interval.
    QList<double> rls(count);
    for (qsizetype k = 0; k < count; ++k)
        rls[k] = planSliceSampleRl(model, samples[k]);
    for (qsizetype k = 0; k < count; ++k) {
        PlanSliceSample& sample = samples[k];
        // A level exactly on the DOI elevation is kept.
        if (std::isfinite(doi) && std::isfinite(rls[k]) && rls[k] < doi) {
            sample = {kPlanSliceNaN, kPlanSliceNaN, kPlanSliceNaN, kPlanSliceNaN, kPlanSliceNaN};
            continue;
        }
        if (!std::isfinite(dem) || model.conductanceLayers.isEmpty() || !std::isfinite(rls[k]))
            continue;
        // The level above is the next one in RL mode and the previous one in depth mode, given
        // ascending levels. With ground and DEM at 100 and depths 10 and 20, the second interval
        // runs from RL 90 to 80 and the first from the DEM to 90.
        const qsizetype neighbour = settings.rlMode ? k + 1 : k - 1;
        const double top = neighbour >= 0 && neighbour < count ? rls[neighbour] : dem;
        if (std::isfinite(top))
            sample.conductanceStep =
                core::digitising::conductanceBetweenDepths(model.conductanceLayers, dem, top, rls[k], -1);
    }
    return samples;
}

void appendPlanSliceRow(QByteArray* out, const QString& lineLabel, const core::Line& line,
                        const core::Station& station, int stationIndex, const QList<PlanSliceSample>& samples,
                        bool rlMode)
{
    out->append(core::quoteCsvField(lineLabel).toUtf8());
    out->append(',');
    out->append(core::quoteCsvField(planSliceStationLabel(station, stationIndex)).toUtf8());
    appendNumber(out, station.easting, 3);
    appendNumber(out, station.northing, 3);
    appendNumber(out, std::isfinite(station.station) ? station.station : double(stationIndex), 3);
    appendNumber(out, line.localNorthAt(station.easting, station.northing), 3);
    // Writes the coordinate that the level itself does not give. With the three values per level
    // below, n levels make 6 + 4n fields, so 3 levels make 18.
    for (const PlanSliceSample& sample : samples)
        appendNumber(out, rlMode ? sample.depth : sample.rl, 3);
    for (const PlanSliceSample& sample : samples) {
        appendNumber(out, sample.logRes, 6);
        appendNumber(out, sample.conductanceToSurface, 6);
        appendNumber(out, sample.conductanceStep, 6);
    }
    out->append('\n');
}

PlanSliceLineRows planSliceLineRows(const core::Line& line, const PlanSliceSettings& settings,
                                    const PlanSliceFilter& filter, const QList<QPointF>& doiLine, bool keepSamples)
{
    PlanSliceLineRows out;
    const QString label = planSliceLineLabel(line);
    if (keepSamples)
        out.samples.reserve(line.stations.size());
    for (int s = 0; s < line.stations.size(); ++s) {
        const core::Station& station = line.stations[s];
        if (!planSliceFilterPasses(station, filter)) {
            ++out.skipped;
            // The empty entry keeps samples parallel to line.stations.
            if (keepSamples)
                out.samples.append(QList<PlanSliceSample>());
            continue;
        }
        // Passes the position in the line, not a count of exported stations, so fallback labels do
        // not shift when the filter drops a station.
        QList<PlanSliceSample> samples = planSliceStationSamples(line, station, s, settings, doiLine);
        // The row has to be written before the samples are moved away below.
        appendPlanSliceRow(&out.rows, label, line, station, s, samples, settings.rlMode);
        ++out.exported;
        if (keepSamples)
            out.samples.append(std::move(samples));
    }
    return out;
}

}  // namespace processing
