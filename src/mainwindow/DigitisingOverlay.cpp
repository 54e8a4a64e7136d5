#include "mainwindow/DigitisingOverlay.h"

#include "core/Line.h"
#include "core/Station.h"
#include "digitising/Surfaces.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

bool selectionMarks(const std::optional<NodeSelectionView>& s, const QString& path, int surfaceIndex, double station)
{
    if (!s || s->linePath.isEmpty() || s->surfaceIndex <= 0 || s->linePath != path || s->surfaceIndex != surfaceIndex)
        return false;
    return std::any_of(s->stations.cbegin(), s->stations.cend(),
                       [station](double at) { return std::isfinite(at) && std::abs(at - station) <= 0.001; });
}

bool sameStation(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

}  // namespace

bool isDrawableNode(const core::digitising::Node& node)
{
    return std::isfinite(node.station)
        && (std::isfinite(node.rl) || node.autoPickRule.mode == core::digitising::AutoPickCdiThreshold);
}

QList<heatmap::DigitisedNode> buildRasterNodes(const QList<core::digitising::Node>& nodes, const QString& path,
                                               int surfaceIndex, const std::optional<NodeSelectionView>& single,
                                               const std::optional<NodeSelectionView>& selection)
{
    QList<heatmap::DigitisedNode> out;
    out.reserve(nodes.size());
    const bool singleSet = single && single->linePath == path && single->surfaceIndex == surfaceIndex
                        && !single->stations.isEmpty() && std::isfinite(single->stations.first());
    for (const core::digitising::Node& n : nodes) {
        if (!isDrawableNode(n))
            continue;
        heatmap::DigitisedNode r;
        r.dataPoint = QPointF(n.station, n.rl);
        r.manual = n.original;
        if (n.original)
            r.selected = (singleSet && std::abs(single->stations.first() - n.station) <= 0.001)
                      || selectionMarks(selection, path, surfaceIndex, n.station);
        out.append(r);
    }
    return out;
}

QList<QPointF> surfacePolylinePoints(const QList<core::digitising::Node>& nodes)
{
    QList<QPointF> points;
    points.reserve(nodes.size());
    for (const core::digitising::Node& n : nodes)
        if (isDrawableNode(n))
            points.append(QPointF(n.station, n.rl));
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) {
        if (sameStation(a.x(), b.x()))
            return a.y() < b.y();
        return a.x() < b.x();
    });
    return points;
}

QList<int> surfacesToDraw(const QStringList& visible, int active)
{
    QList<int> numbers;
    for (const QString& text : visible) {
        bool ok = false;
        const int n = text.trimmed().toInt(&ok);
        if (ok && n > 0)
            numbers.append(n);
    }
    if (active > 0)
        numbers.append(active);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

bool lineHasCdi(const core::Line& line)
{
    return std::any_of(line.stations.cbegin(), line.stations.cend(),
                       [](const core::Station& s) { return !s.layers.isEmpty(); });
}

QList<QPointF> elevationProfile(const core::Line& line)
{
    QList<QPointF> points;
    points.reserve(line.stations.size());
    for (int j = 0; j < int(line.stations.size()); ++j) {
        const core::Station& s = line.stations.at(j);
        points.append(QPointF(std::isfinite(s.station) ? s.station : double(j), std::isfinite(s.rl) ? s.rl : 0.0));
    }
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return points;
}

QString formatReadoutValue(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("NaN");
    return QLocale::c().toString(value, 'f', decimals);
}

}  // namespace mainwindow
