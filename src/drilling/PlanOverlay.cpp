#include "drilling/PlanOverlay.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingTrace.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace core::drilling {

namespace {

bool finite(double east, double north)
{
    return std::isfinite(east) && std::isfinite(north);
}

// The projected trace of a hole, or an empty line when it has none to show.
OverlayLine planTrace(const Hole& hole, const Configuration& configuration)
{
    OverlayLine line;
    if (!std::isfinite(hole.depth) || !(hole.depth > 0.0))
        return line;
    QList<double> breaks{0.0};
    for (const SurveyStation& station : hole.surveys)
        if (station.depth > 0.0 && station.depth < hole.depth)
            breaks.append(station.depth);
    breaks.append(hole.depth);
    std::sort(breaks.begin(), breaks.end());
    const int steps = hole.surveys.isEmpty() ? 1 : 16;

    line.colour = configuration.colour;
    line.width = 2.0;
    line.penStyle = Qt::SolidLine;
    line.capStyle = Qt::RoundCap;
    line.holeId = hole.id;
    line.points.reserve((breaks.size() - 1) * steps + 1);
    line.points.append({hole.east, hole.north});
    bool leavesCollar = false;
    for (qsizetype k = 0; k + 1 < breaks.size(); ++k) {
        const double d0 = breaks.at(k);
        const double d1 = breaks.at(k + 1);
        for (int i = 1; i <= steps; ++i) {
            const TracePoint p = positionAtDepth(hole, d0 + (d1 - d0) * i / steps);
            if (!finite(p.east, p.north))
                return {};
            line.points.append({p.east, p.north});
            leavesCollar = leavesCollar || std::hypot(p.east - hole.east, p.north - hole.north) > 1e-8;
        }
    }
    if (line.points.size() < 2 || !leavesCollar)
        return {};
    return line;
}

}  // namespace

DrillingOverlay buildPlanOverlay(const QList<Hole>& holes, const Configuration& configuration)
{
    DrillingOverlay overlay;
    overlay.colour = configuration.colour;
    overlay.markerSize = configuration.markerSize;
    for (const Hole& hole : holes) {
        if (!finite(hole.east, hole.north) || !holePassesFilter(hole, configuration))
            continue;
        overlay.collars.append({hole.east, hole.north});
        overlay.holeIds.append(hole.id);
        if (hole.designed)
            overlay.designedHoleIds.append(hole.id);
        if (configuration.showLabels) {
            OverlayLabel label;
            label.x = hole.east;
            label.y = hole.north;
            label.text = hole.id;
            label.angle = configuration.planLabelAzimuth;
            label.compassAngle = true;
            label.anchor = 0;
            overlay.labels.append(label);
        }
        if (configuration.showPlanTraces) {
            OverlayLine trace = planTrace(hole, configuration);
            if (!trace.points.isEmpty())
                overlay.lines.append(std::move(trace));
        }
    }
    return overlay;
}

bool holeHasFilterChannelData(const Hole& hole, const Configuration& configuration)
{
    if (configuration.dataFilterChannels.isEmpty() || configuration.sources.isEmpty())
        return true;
    for (const LogSeries& series : hole.logs) {
        if (series.sourceIndex < 0 || series.sourceIndex >= configuration.sources.size())
            continue;
        const QList<Channel>& channels = configuration.sources.at(series.sourceIndex).channels;
        if (series.channelIndex < 0 || series.channelIndex >= channels.size())
            continue;
        const Channel& channel = channels.at(series.channelIndex);
        if (!channel.enabled || !configuration.dataFilterChannels.contains(channelKey(channel)))
            continue;
        for (const LogSample& sample : series.samples) {
            if (channel.numeric ? std::isfinite(sample.value) : !sample.text.trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

bool holePassesFilter(const Hole& hole, const Configuration& configuration)
{
    const QString filter = configuration.holeIdFilter.trimmed();
    bool idFilters = !filter.isEmpty();
    bool matches = false;
    if (idFilters && configuration.holeIdFilterRegex) {
        const QRegularExpression expression(filter, QRegularExpression::CaseInsensitiveOption);
        // An expression that does not compile filters nothing.
        idFilters = expression.isValid();
        matches = idFilters && expression.match(hole.id).hasMatch();
    } else if (idFilters) {
        matches = hole.id.contains(filter, Qt::CaseInsensitive);
    }
    if (!idFilters || !matches) {
        if (configuration.dataFilterChannels.isEmpty())
            return !idFilters;
        return holeHasFilterChannelData(hole, configuration);
    }
    return true;
}

}  // namespace core::drilling
