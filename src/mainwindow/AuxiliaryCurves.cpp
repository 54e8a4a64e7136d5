/*
 * Builds curves of height against station, one for each visible, named record with at least two
 * plottable stations. For each record it gathers a value and a top elevation per station, fits
 * scale or offset to the view where the style asks for it, and then maps the values to heights.
 * The fit is written back into the caller's records, and fittedRecords lists the indices of those
 * with a fitted style. A missing or null value drops the station from that one curve.
 */
#include "mainwindow/AuxiliaryCurves.h"

#include "core/Line.h"
#include "export/StationSeriesLookups.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

bool hasUsableCdiLayer(const core::Station& station)
{
    return std::any_of(station.layers.cbegin(), station.layers.cend(), [](const core::CdiLayer& layer) {
        return std::isfinite(layer.value) && (std::isfinite(layer.top) || std::isfinite(layer.bottom));
    });
}

struct Sample {
    double station;
    double value;
    double top;
};

}  // namespace

std::optional<double> auxiliaryValueAt(const core::Station& station, const QString& name,
                                       const AuxiliaryRecord& record)
{
    int index = 0;
    for (const core::StationSeries& series : station.series) {
        if (series.kind == core::kTemSeriesKind)
            continue;
        // TEM series take no number: with one TEM series and two others after it, those two get 0
        // and 1 for the name lookup.
        const int present = index++;
        if (exporting::auxChannelDisplayName(series, present) != name)
            continue;
        // The first series with the name decides; a null value there ends the search rather than
        // trying a later one.
        const std::optional<double> value = exporting::firstFiniteValue(series);
        if (!value)
            return std::nullopt;
        const std::optional<double> own = exporting::auxChannelNullValue(series);
        const bool ownNull = own && exporting::fuzzyEqualsRelative(*value, *own);
        const bool recordNull = record.nullEnabled && std::isfinite(record.nullValue)
            && exporting::fuzzyEqualsRelative(*value, record.nullValue);
        return ownNull || recordNull ? std::nullopt : value;
    }
    return std::nullopt;
}

double stationTopElevation(const core::Station& station)
{
    if (!station.layers.isEmpty() && std::isfinite(station.layers.constFirst().top))
        return station.layers.constFirst().top;
    return station.rl;
}

bool isDoiRecord(const AuxiliaryRecord& record)
{
    return record.doi && record.styleMode == AuxiliaryStyleMode::Dem && record.scale < 0.0;
}

AuxiliaryCurves buildAuxiliaryCurves(const core::Line& line, QList<AuxiliaryRecord>& records, const QRectF& view,
                                     const QColor& fallbackColour)
{
    AuxiliaryCurves out;
    if (records.isEmpty())
        return out;
    // On a line with CDI data the curves follow the stations that have a section.
    const bool cdiOnly = std::any_of(line.stations.cbegin(), line.stations.cend(), hasUsableCdiLayer);
    // A QRectF may have a negative height, so the limits are sorted first.
    const double lo = std::min(view.top(), view.bottom());
    const double hi = std::max(view.top(), view.bottom());
    const double margin = (hi - lo) * 0.05;
    const double low = lo + margin;
    const double high = hi - margin;
    const double mid = (low + high) / 2.0;

    QList<Sample> samples;
    for (int i = 0; i < records.size(); ++i) {
        AuxiliaryRecord& record = records[i];
        const QString name = record.field.trimmed();
        if (!record.visible || name.isEmpty())
            continue;
        samples.clear();
        double vmin = std::numeric_limits<double>::infinity();
        double vmax = -std::numeric_limits<double>::infinity();
        for (const core::Station& station : line.stations) {
            if (!std::isfinite(station.station) || (cdiOnly && !hasUsableCdiLayer(station)))
                continue;
            const std::optional<double> value = auxiliaryValueAt(station, name, record);
            if (!value)
                continue;
            samples.append({station.station, *value, stationTopElevation(station)});
            vmin = std::min(vmin, *value);
            vmax = std::max(vmax, *value);
        }
        const bool haveValues = !samples.isEmpty();

        if (record.styleMode == AuxiliaryStyleMode::Auto) {
            const double span = high - low;
            if (!haveValues) {
                record.scale = 1.0;
                record.offset = 0.0;
            } else if (vmax > vmin && std::isfinite(span) && span > 0.0) {
                // The values fill the view between 5 % margins.
                record.scale = span / (vmax - vmin);
                // With a view from 0 to 100, low is 5 and span 90; values 10 to 40 get scale 3 and
                // offset -25, so 10 lands on 5 and 40 on 95.
                record.offset = low - record.scale * vmin;
            } else {
                // A flat curve has no range to divide by; in that view a constant 10 gets offset
                // 40 and runs along the middle at 50.
                record.scale = 1.0;
                record.offset = std::isfinite(mid) ? mid - vmin : 0.0;
            }
            out.fittedRecords.append(i);
        } else if (record.styleMode == AuxiliaryStyleMode::ScaleFloat) {
            // Keeps the given scale and centres the range: values 10 to 40 at scale 2 with mid 50
            // get offset 0 and plot from 20 to 80.
            if (haveValues && std::isfinite(mid))
                record.offset = mid - (vmax + vmin) / 2.0 * record.scale;
            out.fittedRecords.append(i);
        }

        QList<QPointF> points;
        points.reserve(samples.size());
        for (const Sample& s : std::as_const(samples)) {
            double y = s.value * record.scale + record.offset;
            // Dem adds the station's top: value 30 at scale -1, offset 0 and top 200 plots at 170.
            // Rl plots the top itself and uses the value only where the top is not finite.
            if (record.styleMode == AuxiliaryStyleMode::Dem && std::isfinite(s.top))
                y += s.top;
            else if (record.styleMode == AuxiliaryStyleMode::Rl)
                y = std::isfinite(s.top) ? s.top : s.value;
            if (std::isfinite(y))
                points.append(QPointF(s.station, y));
        }
        if (points.size() < 2)
            continue;
        // Stable, so stations at the same position keep their order in the line.
        std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        // The first such record wins, and its curve still joins the polylines below.
        if (out.doiLine.isEmpty() && isDoiRecord(record))
            out.doiLine = points;
        out.polylines.append({points, record.colour.isValid() ? record.colour : fallbackColour});
    }
    return out;
}

}  // namespace mainwindow
