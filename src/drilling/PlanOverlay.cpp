#include "drilling/PlanOverlay.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingTrace.h"
#include "drilling/SlicePool.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace core::drilling {

namespace {

// The id filter of a configuration, trimmed and compiled once for all its holes.
class HoleIdFilter {
public:
    explicit HoleIdFilter(const Configuration& configuration)
        : m_text(configuration.holeIdFilter.trimmed()), m_regex(configuration.holeIdFilterRegex)
    {
        if (!m_text.isEmpty() && m_regex) {
            m_expression = QRegularExpression(m_text, QRegularExpression::CaseInsensitiveOption);
            // An expression that does not compile filters nothing.
            if (!m_expression.isValid())
                m_text.clear();
        }
    }

    bool passes(const Hole& hole, const Configuration& configuration) const
    {
        const bool idFilters = !m_text.isEmpty();
        const bool matches = idFilters
                             && (m_regex ? m_expression.match(hole.id).hasMatch()
                                         : hole.id.contains(m_text, Qt::CaseInsensitive));
        if (!idFilters || !matches) {
            if (configuration.dataFilterChannels.isEmpty())
                return !idFilters;
            return holeHasFilterChannelData(hole, configuration);
        }
        return true;
    }

private:
    QString m_text;  // empty when the id filters nothing
    bool m_regex;
    QRegularExpression m_expression;
};

bool finite(double east, double north)
{
    return std::isfinite(east) && std::isfinite(north);
}

// The projected trace of a hole, or an empty line when it has none to show.
OverlayLine planTrace(const Hole& hole, const Configuration& configuration, SlicePool<QPointF>* pool)
{
    OverlayLine line;
    if (!std::isfinite(hole.depth) || !(hole.depth > 0.0))
        return line;
    thread_local QList<double> breaks;
    breakDepths(hole, &breaks);
    const int steps = hole.surveys.isEmpty() ? 1 : 16;
    const qsizetype count = (breaks.size() - 1) * steps;
    if (count <= 0)
        return line;
    // The points go straight to their place, and are checked as they are written.
    QPointF* points = nullptr;
    QList<QPointF> placed = pool->take(count + 1, &points);
    points[0] = {hole.east, hole.north};
    // A trace with a point that is not finite, or that never leaves the collar, is not shown.
    if (!writePlanTrace(hole, breaks.constData(), breaks.size(), steps, points + 1))
        return {};
    bool leavesCollar = false;
    for (qsizetype i = 1; i <= count && !leavesCollar; ++i) {
        const double de = points[i].x() - hole.east;
        const double dn = points[i].y() - hole.north;
        leavesCollar = de * de + dn * dn > 1e-16;
    }
    if (!leavesCollar)
        return {};
    line.colour = configuration.colour;
    line.width = 2.0;
    line.penStyle = Qt::SolidLine;
    line.capStyle = Qt::RoundCap;
    line.holeId = hole.id;
    line.points = std::move(placed);
    return line;
}

}  // namespace

DrillingOverlay buildPlanOverlay(const QList<Hole>& holes, const Configuration& configuration)
{
    DrillingOverlay overlay;
    overlay.colour = configuration.colour;
    overlay.markerSize = configuration.markerSize;
    // At most one collar, label and trace per hole.
    overlay.collars.reserve(holes.size());
    overlay.holeIds.reserve(holes.size());
    if (configuration.showLabels)
        overlay.labels.reserve(holes.size());
    if (configuration.showPlanTraces)
        overlay.lines.reserve(holes.size());
    // The traces' points share a few large blocks: one allocation per trace costs more than
    // building the trace.
    SlicePool<QPointF> pool(65536);
    const HoleIdFilter filter(configuration);
    for (const Hole& hole : holes) {
        if (!finite(hole.east, hole.north) || !filter.passes(hole, configuration))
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
            OverlayLine trace = planTrace(hole, configuration, &pool);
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
        const Channel* found = seriesChannel(configuration, series);
        if (!found)
            continue;
        const Channel& channel = *found;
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
    return HoleIdFilter(configuration).passes(hole, configuration);
}

}  // namespace core::drilling
