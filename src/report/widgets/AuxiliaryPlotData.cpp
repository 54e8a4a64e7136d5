/*
 * Turns the stations of a survey line into points ready to plot, with x from the station value and
 * y from a named channel. The main builder takes the channel specs one by one, reads a value per
 * station, marks nulls as NaN, sorts by x and collects one range per axis. The Tx height builder
 * reuses it for a single unscaled channel, then lifts each point by the ground elevation.
 * Conversion to metres along the line comes last in both. Results grow in local variables and are
 * moved out at the end, so a failed build leaves the destination as it was.
 */
#include "report/widgets/AuxiliaryPlotData.h"

#include "core/Line.h"
#include "core/LineDistance.h"
#include "export/StationSeriesLookups.h"
#include "report/ReportErrors.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trAux(const char* text)
{
    return QCoreApplication::translate("ui::AuxiliaryPlot", text);
}

// The station's first auxiliary channel (non-TEM series) named `field`; null when none.
const core::StationSeries* findChannel(const core::Station& station, const QString& field)
{
    int present = 0;
    for (const core::StationSeries& series : station.series) {
        if (series.kind == core::kTemSeriesKind)
            continue;
        // The index counts non-TEM series only: for TEM, A, B the names are asked with 0 for A and
        // 1 for B. It must advance on every non-TEM series, matching or not, or later channels
        // would be looked up under the wrong position.
        if (exporting::auxChannelDisplayName(series, present++) == field)
            return &series;
    }
    return nullptr;
}

// The converter works on cells and curves together, so the single curve is passed as a list of one
// beside an empty cell list. It works on a copy; points keeps its station values if the conversion
// fails.
bool toLineDistance(const core::Line& line, QList<QPointF>& points, QString* error)
{
    QList<heatmap::HeatmapCell> noCells;
    QList<QList<QPointF>> lists{points};
    QString message;
    if (!core::convertToLineDistance(line, &noCells, &lists, &message))
        return reportFailure(error, message);
    points = std::move(lists.first());
    return true;
}

// Widens a range by 5% on both sides: 10 to 30 becomes 9 to 31. A flat range gets a margin of at
// least 1, so 40 to 40 becomes 38 to 42 and 0 to 0 becomes -1 to 1, and the axis never has zero
// height.
void pad(double& minimum, double& maximum)
{
    if (maximum > minimum) {
        const double margin = 0.05 * (maximum - minimum);
        minimum -= margin;
        maximum += margin;
    } else {
        const double margin = std::max(0.05 * std::abs(minimum), 1.0);
        minimum -= margin;
        maximum += margin;
    }
}

}  // namespace

bool buildAuxiliaryPlotData(const core::Line& line, const QJsonArray& channels, bool scaled, AuxiliaryPlotData* out,
                            QString* error)
{
    if (error)
        error->clear();
    if (!out)
        return reportFailure(error, trAux("Missing auxiliary data destination."));
    if (channels.isEmpty())
        return reportFailure(error, trAux("Select at least one auxiliary channel."));

    AuxiliaryPlotData data;
    // Inverted infinities let the first usable value set both ends. The ranges live outside the
    // loop because all channels on one side share an axis.
    double leftMin = INFINITY, leftMax = -INFINITY, rightMin = INFINITY, rightMax = -INFINITY;
    for (const QJsonValue& entry : channels) {
        const QJsonObject spec = entry.toObject();
        AuxiliaryPlotSeries series;
        series.field = spec.value(QLatin1String("field")).toString().trimmed();
        series.colour = QColor(spec.value(QLatin1String("colour")).toString());
        series.rightAxis = spec.value(QLatin1String("rightAxis")).toBool();
        // An entry that is not a JSON object reads as an empty one and is refused here as well.
        if (series.field.isEmpty() || !series.colour.isValid())
            return reportFailure(error, trAux("Auxiliary channels need a field name and valid colour."));
        const bool userNullEnabled = spec.value(QLatin1String("nullEnabled")).toBool();
        const double userNull = spec.value(QLatin1String("nullValue")).toDouble();
        double& sideMin = series.rightAxis ? rightMin : leftMin;
        double& sideMax = series.rightAxis ? rightMax : leftMax;

        bool usable = false;
        for (const core::Station& station : line.stations) {
            // Checked before the channel lookup, so one station without a finite value fails the
            // build even if it lacks this channel.
            const double x = core::stationValueOrFallback(station);
            if (!std::isfinite(x))
                return reportFailure(error, trAux("Auxiliary plot requires finite station values."));
            const core::StationSeries* channel = findChannel(station, series.field);
            // A station without the channel adds no point, so the curve runs on to the next one;
            // only a null value breaks it.
            if (!channel)
                continue;
            const std::optional<double> value = exporting::firstFiniteValue(*channel);
            const std::optional<double> ownNull = exporting::auxChannelNullValue(*channel);
            bool isNull = !value || (ownNull && exporting::fuzzyEqualsRelative(*value, *ownNull));
            if (!isNull && userNullEnabled)
                isNull = exporting::fuzzyEqualsRelative(*value, userNull);
            if (isNull) {
                // The NaN point skips the range update below, so nulls cannot stretch the axis.
                series.points.append(QPointF(x, NAN));
                continue;
            }
            usable = true;
            series.points.append(QPointF(x, *value));
            sideMin = std::min(sideMin, *value);
            sideMax = std::max(sideMax, *value);
            if (series.units.isEmpty())
                series.units = channel->metadata.value(QStringLiteral("units")).toString();
        }
        // A channel that is absent everywhere and one holding only nulls both end here. Past this
        // check the channel's side has at least one finite value, which the padding below relies
        // on.
        if (!usable)
            return reportFailure(error, trAux("Auxiliary channel '%1' has no usable values on line '%2'.")
                                            .arg(series.field, line.name));
        std::stable_sort(series.points.begin(), series.points.end(),
                         [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        // After sorting, equal x values are neighbours, so one pass finds every duplicate. This
        // runs before scaling, while x is still the raw station value.
        for (qsizetype i = 1; i < series.points.size(); ++i) {
            if (series.points.at(i).x() == series.points.at(i - 1).x())
                return reportFailure(error, trAux("Auxiliary plot requires distinct station values."));
        }
        if (scaled && !toLineDistance(line, series.points, error))
            return false;
        (series.rightAxis ? data.hasRight : data.hasLeft) = true;
        data.series.append(std::move(series));
    }
    // Padding waits until every channel has been read, so the margin is added once per axis. A
    // side without series keeps its default 0 to 1.
    if (data.hasLeft) {
        pad(leftMin, leftMax);
        data.leftMin = leftMin;
        data.leftMax = leftMax;
    }
    if (data.hasRight) {
        pad(rightMin, rightMax);
        data.rightMin = rightMin;
        data.rightMax = rightMax;
    }
    *out = std::move(data);
    return true;
}

QString auxiliarySeriesLabel(const AuxiliaryPlotSeries& series, bool markRightAxis)
{
    QString label = series.units.isEmpty() ? series.field : QStringLiteral("%1 (%2)").arg(series.field, series.units);
    if (markRightAxis && series.rightAxis)
        label += QStringLiteral(" [RHS]");
    return label;
}

bool buildTxHeightSeries(const core::Line& line, const QJsonObject& sectionOptions, bool scaled,
                         QList<QPointF>* points, QString* error)
{
    if (!points)
        return reportFailure(error, trAux("Missing Tx height destination."));
    const QString field = sectionOptions.value(QLatin1String("txHeightField")).toString().trimmed();
    if (field.isEmpty()) {
        points->clear();
        return true;
    }
    // The spec has to satisfy the same checks as any channel, so txHeightColour must be a valid
    // colour although only the points are used.
    const QJsonArray spec{QJsonObject{
        {QStringLiteral("field"), field},
        {QStringLiteral("colour"), sectionOptions.value(QLatin1String("txHeightColour"))},
        {QStringLiteral("rightAxis"), false},
        {QStringLiteral("nullEnabled"), sectionOptions.value(QLatin1String("txHeightNullEnabled"))},
        {QStringLiteral("nullValue"), sectionOptions.value(QLatin1String("txHeightNullValue"))},
    }};
    AuxiliaryPlotData data;
    // Scaling is held back here because the ground lookup below matches points to stations by
    // exact station value.
    if (!buildAuxiliaryPlotData(line, spec, false, &data, error))
        return false;
    QList<QPointF> result = data.series.constFirst().points;
    for (QPointF& p : result) {
        if (!std::isfinite(p.y()))
            continue;
        const auto station = std::find_if(line.stations.cbegin(), line.stations.cend(), [&](const core::Station& s) {
            return core::stationValueOrFallback(s) == p.x();
        });
        double ground = NAN;
        if (station != line.stations.cend()) {
            // DEM elevation wins when present and finite, otherwise the station's rl is used. A
            // height of 35 over a DEM of 120 plots at 155.
            ground = station->demElevation && std::isfinite(*station->demElevation) ? *station->demElevation
                                                                                     : station->rl;
        }
        // One bad point fails the whole series. Zero height is accepted, and null points were
        // skipped above, so they need no ground.
        if (!std::isfinite(ground) || p.y() < 0.0)
            return reportFailure(error, trAux("Tx height requires finite DEM/ground elevation and non-negative height "
                                           "in metres for '%1'.")
                                            .arg(field));
        p.setY(p.y() + ground);
    }
    if (scaled && !toLineDistance(line, result, error))
        return false;
    *points = std::move(result);
    return true;
}

}  // namespace ui
