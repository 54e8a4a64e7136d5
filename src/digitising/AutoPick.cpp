/*
 * Turns a pick rule and a station's layers into an RL, and fills the stretches between a line's
 * original nodes with such picks. Pickers work on one station and report failure as a message
 * rather than a partial value. The rebuild first refreshes the fixed values held by original
 * nodes, then drops old fills, clears and refills span by span, and sorts the list at the end. It
 * relies on positions recorded in the node list, so the list keeps its size from indexing until
 * the cleared nodes are compacted. The threshold pick along a line is separate and makes one node
 * per station.
 */
#include "digitising/AutoPick.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/Station.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace core::digitising {

namespace {

AutoPickResult pickOk(double rl)
{
    return {true, rl, {}};
}

// The RL is NaN on failure, so a caller that skips the ok flag and tests the RL with isfinite
// still sees that there is no pick.
AutoPickResult pickFail(const char* message)
{
    return {false, core::kNaN, QString::fromLatin1(message)};
}

// The decoded value is a base-10 logarithm, so thresholds compared with it must be logarithms too:
// 1.5 here means about 31.6 in linear units.
double layerLog10(const core::CdiLayer& layer, const AutoPickContext& context)
{
    return core::decodeCdiValueLog10(layer.value, context.dataType, context.dataScalar);
}

double thresholdOf(const AutoPickRule& rule)
{
    return std::isfinite(rule.primary) ? rule.primary : 1.5;
}

// One finite boundary is enough here. Pickers can ask for more: interpolation needs both
// boundaries of both layers, so a station can pass this test and still give no pick.
bool layerUsable(const core::CdiLayer& layer)
{
    return std::isfinite(layer.value) && (std::isfinite(layer.top) || std::isfinite(layer.bottom));
}

// The name alone is not enough: the series must also have a non-zero kind and carry the doiMethod
// key. Just the key's presence is tested, not its value.
bool isCalculatedDoiArray(const core::StationSeries& series)
{
    return series.kind != 0 && isDoiCdiArrayName(series.name) && series.metadata.contains(QStringLiteral("doiMethod"));
}

}  // namespace

// What rule.primary means depends on the mode: a depth, an RL, a log10 threshold, or a linear
// threshold for AutoPickCdiThreshold. A value carried over from one mode to another is therefore
// misread without an error. The DEM mode ignores it.
AutoPickResult evaluateAutoPickRule(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context)
{
    switch (rule.mode) {
    case AutoPickFixedDepth:
        return pickFixedDepth(station, rule, context);
    case AutoPickFixedRl:
        return std::isfinite(rule.primary) ? pickOk(rule.primary) : pickFail("Fixed RL rule requires a numeric RL value");
    case AutoPickDem:
        return pickDemSurface(station, rule, context);
    case AutoPickResistiveBasementTop:
        return pickResistiveBasementTop(station, rule, context);
    case AutoPickConductiveTop:
        return pickConductiveTop(station, rule, context);
    case AutoPickLocalMinimum:
    case AutoPickLocalMaximum:
        return pickFail("Local extrema picking not implemented yet");
    case AutoPickCdiThreshold:
        return pickCdiThreshold(station, rule);
    default:
        return pickFail("Auto pick mode is not configured");
    }
}

// Depth counts downwards from the station's own RL, or from the context's fallback when the
// station has none. A reference of 250 and a depth of 30 give 220; a negative depth lands above
// the reference.
AutoPickResult pickFixedDepth(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context)
{
    if (!std::isfinite(rule.primary))
        return pickFail("Fixed depth rule requires a numeric depth");
    const double reference = std::isfinite(station.rl) ? station.rl : context.fallbackRl;
    if (!std::isfinite(reference))
        return pickFail("No reference RL available for fixed depth rule");
    // Two finite values can still overflow to infinity when subtracted, hence the second check on
    // the result.
    const double rl = reference - rule.primary;
    return std::isfinite(rl) ? pickOk(rl) : pickFail("Computed RL is invalid for fixed depth rule");
}

// Takes the highest finite boundary in the column, so the order of the layers does not matter. The
// station's RL and then the fallback are used when no layer has a finite boundary, which includes
// a station without layers.
AutoPickResult pickDemSurface(const core::Station& station, const AutoPickRule&, const AutoPickContext& context)
{
    double top = -std::numeric_limits<double>::infinity();
    for (const core::CdiLayer& layer : station.layers) {
        if (std::isfinite(layer.top))
            top = std::max(top, layer.top);
        if (std::isfinite(layer.bottom))
            top = std::max(top, double(layer.bottom));
    }
    if (std::isfinite(top))
        return pickOk(top);
    if (std::isfinite(station.rl))
        return pickOk(station.rl);
    if (std::isfinite(context.fallbackRl))
        return pickOk(context.fallbackRl);
    return pickFail("DEM surface RL unavailable");
}

// Walks the layers in list order for the first step from above the threshold to at or below it.
// With a threshold of 1.5 and values 2.0, 1.8, 1.2 the pick is at the third layer. A column that
// starts at or below the threshold has no crossing until a layer rises above it first.
AutoPickResult pickConductiveTop(const core::Station& station, const AutoPickRule& rule, const AutoPickContext& context)
{
    const double threshold = thresholdOf(rule);
    bool previousAbove = false;
    double previousValue = core::kNaN;
    const core::CdiLayer* previous = nullptr;
    for (const core::CdiLayer& layer : station.layers) {
        const double v = layerLog10(layer, context);
        // An unreadable layer breaks the chain, so a crossing is not claimed across a gap. It also
        // keeps the pointer to the previous layer valid where it is used, since previousAbove is
        // set together with it.
        if (!std::isfinite(v) || !std::isfinite(layer.top)) {
            previousAbove = false;
            continue;
        }
        if (previousAbove && v <= threshold) {
            if (!rule.interpolate)
                return pickOk(layer.top);
            // When interpolation is asked for and fails, the pick fails; it does not fall back to
            // the layer top, which would mix two kinds of RL under one rule.
            if (const std::optional<double> rl = interpolateLayerCrossing(*previous, layer, previousValue, v, threshold))
                return pickOk(*rl);
            return pickFail("Cannot interpolate conductive top crossing: invalid layer geometry or values");
        }
        previousAbove = v > threshold;
        previousValue = v;
        previous = &layer;
    }
    // Without a crossing the pick is the surface, so success here does not prove that a conductive
    // layer was found.
    return pickDemSurface(station, rule, context);
}

// Looks for a layer below the threshold first, then for the first later step up through it. With a
// threshold of 1.5 and values 2.0, 1.0, 1.2, 1.9 the leading 2.0 is passed over and the fourth
// layer is picked.
AutoPickResult pickResistiveBasementTop(const core::Station& station, const AutoPickRule& rule,
                                        const AutoPickContext& context)
{
    const double threshold = thresholdOf(rule);
    const QList<core::CdiLayer>& layers = station.layers;
    bool conductiveSeen = false;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const double v = layerLog10(layers.at(i), context);
        if (!std::isfinite(v))
            continue;
        if (!conductiveSeen) {
            conductiveSeen = v < threshold;
            continue;
        }
        if (i == 0 || !(v > threshold))
            continue;
        // The step must lie between direct neighbours, and a neighbour exactly at the threshold
        // still counts as the lower side. Values 1.0, unreadable, 2.0 give no crossing and end in
        // the fallback below.
        const double above = layerLog10(layers.at(i - 1), context);
        if (!std::isfinite(above) || above > threshold)
            continue;
        const core::CdiLayer& layer = layers.at(i);
        const double crossing = std::isfinite(layer.top) ? layer.top : layer.bottom;
        if (!std::isfinite(crossing))
            continue;
        if (!rule.interpolate)
            return pickOk(crossing);
        if (const std::optional<double> rl = interpolateLayerCrossing(layers.at(i - 1), layer, above, v, threshold))
            return pickOk(*rl);
        return pickFail("Cannot interpolate resistive basement crossing: invalid layer geometry or values");
    }
    const auto topOrBottom = [](const core::CdiLayer& layer) {
        return std::isfinite(layer.top) ? layer.top : layer.bottom;
    };
    // Without a conductive layer the pick is the first layer's boundary, as if the resistive
    // ground began there. With one but no crossing after it, the pick is the last layer's
    // boundary. The last layer also serves when the first has no finite boundary.
    if (!layers.isEmpty()) {
        if (!conductiveSeen && std::isfinite(topOrBottom(layers.first())))
            return pickOk(topOrBottom(layers.first()));
        if (std::isfinite(topOrBottom(layers.last())))
            return pickOk(topOrBottom(layers.last()));
    }
    return pickFail("No resistive basement crossing found");
}

// Places the crossing on a straight line between the two layer centres. Layers 100 to 80 and 80 to
// 60 have centres 90 and 70; with values 2.0 and 1.0 and a threshold of 1.25, t is 0.75 and the RL
// is 75.
std::optional<double> interpolateLayerCrossing(const core::CdiLayer& u, const core::CdiLayer& l, double vU, double vL,
                                               double threshold)
{
    if (!std::isfinite(vU) || !std::isfinite(vL) || !std::isfinite(u.top) || !std::isfinite(u.bottom)
        || !std::isfinite(l.top) || !std::isfinite(l.bottom))
        return std::nullopt;
    // RLs must fall from the upper layer to the lower. A gap between the two is accepted and so is
    // a layer without thickness, but an overlap is not.
    if (!(u.top >= u.bottom && l.top >= l.bottom && u.bottom >= l.top))
        return std::nullopt;
    // Halving before adding keeps the sum of two very large boundaries from overflowing.
    const double cU = 0.5 * u.top + 0.5 * u.bottom;
    const double cL = 0.5 * l.top + 0.5 * l.bottom;
    const double span = vL - vU;
    // Equal values would divide by zero below, and centres at the same RL leave no distance to
    // interpolate over.
    if (span == 0.0 || !std::isfinite(span) || cL >= cU)
        return std::nullopt;
    // t is 0 at the upper centre and 1 at the lower. Anything outside means the threshold is not
    // between the two values, so the result is not extrapolated.
    const double t = (threshold - vU) / span;
    if (!std::isfinite(t) || t < 0.0 || t > 1.0)
        return std::nullopt;
    const double rl = (1.0 - t) * cU + t * cL;
    return std::isfinite(rl) ? std::optional<double>(rl) : std::nullopt;
}

// Compares linear values from the station's calculated array, not the layers' own values, and
// takes the top of the first layer that reaches the threshold. Samples 0.1, 0.3, 0.7 with a
// threshold of 0.5 pick the third layer's top. Interpolation does not apply to this mode.
AutoPickResult pickCdiThreshold(const core::Station& station, const AutoPickRule& rule)
{
    const double threshold = rule.primary;
    if (!std::isfinite(threshold) || threshold < 0.0)
        return pickFail("CDI threshold requires a finite non-negative linear value");
    const core::StationSeries* array = nullptr;
    for (const core::StationSeries& series : station.series) {
        if (!isCalculatedDoiArray(series))
            continue;
        // Two matching arrays would make the pick depend on their order, so the station fails
        // instead.
        if (array)
            return pickFail("Multiple calculated CDI arrays found");
        array = &series;
    }
    // Samples and layers are paired by index; equal sizes are what make the sample lookup in the
    // loop valid for each layer.
    if (!array || station.layers.isEmpty() || array->samples.size() != station.layers.size())
        return pickFail("Calculated CDI array is missing or has incompatible layers");
    // Infinity lets the first layer pass the overlap test. Checks run only down to the crossing: a
    // bad layer above it fails the station, one below it goes unnoticed.
    double previousBottom = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < station.layers.size(); ++i) {
        const double v = array->samples.at(i).y();
        if (!std::isfinite(v) || v < 0.0)
            return pickFail("Invalid CDI layer before threshold crossing");
        const core::CdiLayer& layer = station.layers.at(i);
        if (!std::isfinite(layer.top) || !std::isfinite(layer.bottom) || layer.bottom > layer.top
            || layer.top > previousBottom)
            return pickFail("Invalid CDI layer geometry");
        if (v >= threshold)
            return pickOk(layer.top);
        previousBottom = layer.bottom;
    }
    return pickFail("No layer reaches the linear CDI threshold");
}

bool isDoiCdiArrayName(const QString& name)
{
    return name == QLatin1String("DOI_CDI") || name == QLatin1String("CDI");
}

// Returns the first match, whereas pickCdiThreshold refuses a station with several. The pointer
// refers into the station's own list and lasts no longer than that list stays unchanged.
const core::StationSeries* findCalculatedDoiArray(const core::Station& station)
{
    for (const core::StationSeries& series : station.series)
        if (isCalculatedDoiArray(series))
            return &series;
    return nullptr;
}

bool stationHasUsableLayer(const core::Station& station)
{
    return std::any_of(station.layers.begin(), station.layers.end(), layerUsable);
}

// Stations without a usable layer are left out altogether; the others add to either picked or
// withoutCrossing. A station without a crossing becomes a stop node, which later ends the
// automatic fills that reach it.
LineThresholdPick pickCdiThresholdAlongLine(const core::Line& line, double threshold)
{
    LineThresholdPick result;
    const AutoPickRule rule{AutoPickCdiThreshold, threshold, core::kNaN, core::kNaN, false};
    // Same preference as resolveLineKey, but without a path to fall back on, so the name can stay
    // empty.
    const QString name = !line.id.isEmpty() ? line.id : line.name;
    for (const core::Station& station : line.stations) {
        if (!stationHasUsableLayer(station))
            continue;
        const AutoPickResult pick = pickCdiThreshold(station, rule);
        Node node;
        node.station = station.station;
        node.east = station.easting;
        node.north = station.northing;
        node.line = name;
        node.autoPickRule = rule;
        if (pick.ok && std::isfinite(station.station)) {
            node.rl = pick.rl;
            // Depth is measured from the station's RL: 250 with a pick at 210 gives 40. Without
            // that RL the pick stands and the depth is NaN.
            node.depth = std::isfinite(station.rl) ? station.rl - pick.rl : core::kNaN;
            ++result.picked;
        } else {
            ++result.withoutCrossing;
            node.autoPickStop = true;
            // Five messages at most are kept, while withoutCrossing goes on counting.
            if (result.messages.size() < 5) {
                const QString reason = std::isfinite(station.station) ? pick.message : QString();
                result.messages.append(QStringLiteral("%1: %2").arg(
                    QString::number(station.station, 'g', 12),
                    reason.isEmpty() ? QStringLiteral("Invalid station position") : reason));
            }
        }
        // A NaN station would break the ordering that the sort below needs. Such a station is
        // still counted, so there can be fewer nodes than counted stations.
        if (std::isfinite(station.station))
            result.nodes.append(node);
    }
    std::sort(result.nodes.begin(), result.nodes.end(),
              [](const Node& a, const Node& b) { return a.station < b.station; });
    return result;
}

namespace {

// Position lookups over one line, built once for a run of station queries.
class AutoPickStations {
public:
    // Both lookups are built up front, which pays off when many positions are queried on the same
    // line.
    explicit AutoPickStations(const core::Line& line)
        : m_all(line)
        , m_usable(line, stationHasUsableLayer)
        , m_anyUsable(std::any_of(line.stations.begin(), line.stations.end(), stationHasUsableLayer))
    {
    }
    // The usable stations when preferred and the line has any, else all.
    const core::StationLookup& counted(bool preferUsable) const
    {
        return preferUsable && m_anyUsable ? m_usable : m_all;
    }
    // A position outside the lookup's range gives null rather than the end station. When usable
    // stations are preferred the range is theirs, so a position near the end of the line can give
    // null although the full line reaches it.
    const core::Station* find(double x, bool preferUsable) const
    {
        const core::StationLookup& lookup = counted(preferUsable);
        if (!std::isfinite(x) || lookup.isEmpty() || !(x >= lookup.lowest() && x <= lookup.highest()))
            return nullptr;
        return lookup.nearest(x);
    }

private:
    core::StationLookup m_all;
    core::StationLookup m_usable;
    bool m_anyUsable;
};

// Works the fixed value back from where the node now sits, so a node that was moved keeps a rule
// that matches it. With a station RL of 250 and a node RL of 215 the fixed depth becomes 35. Other
// modes and nodes that are not original are left alone.
bool refreshLockedRuleValues(const AutoPickStations& stations, QList<Node>& nodes)
{
    bool changed = false;
    for (Node& node : nodes) {
        if (!node.original || !std::isfinite(node.station))
            continue;
        double value = core::kNaN;
        if (node.autoPickRule.mode == AutoPickFixedDepth) {
            if (!std::isfinite(node.rl))
                continue;
            const core::Station* s = stations.find(node.station, true);
            if (!s || !std::isfinite(s->rl))
                continue;
            value = s->rl - node.rl;
        } else if (node.autoPickRule.mode == AutoPickFixedRl) {
            value = node.rl;
        } else {
            continue;
        }
        // The tolerance keeps rounding noise from being reported as a change; a missing value is
        // filled in whatever the difference.
        if (std::isfinite(value)
            && (!std::isfinite(node.autoPickRule.primary) || std::abs(node.autoPickRule.primary - value) > 1e-6)) {
            node.autoPickRule.primary = value;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

// Builds both lookups for a single query. Code with a run of queries should hold one
// AutoPickStations instead.
const core::Station* findAutoPickStation(const core::Line& line, double x, bool preferUsable)
{
    if (!std::isfinite(x) || line.stations.isEmpty())
        return nullptr;
    return AutoPickStations(line).find(x, preferUsable);
}

bool refreshLockedRuleValues(const core::Line& line, QList<Node>& nodes)
{
    if (line.stations.isEmpty() || nodes.isEmpty())
        return false;
    return refreshLockedRuleValues(AutoPickStations(line), nodes);
}

// The line may be null. The result is never empty: id, then name, then the name found in the path,
// then a fixed word.
QString resolveLineKey(const core::Line* line, const QString& path)
{
    if (line && !line->id.isEmpty())
        return line->id;
    if (line && !line->name.isEmpty())
        return line->name;
    const QString name = lineNameFromPath(path);
    return name.isEmpty() ? QStringLiteral("line") : name;
}

namespace {

// One rebuild of the fills between a line's original nodes: stale fills go, each span between
// two anchors is cleared and filled again by its rule, then the list is compacted and sorted.
class InterpolatedNodesRebuild {
public:
    InterpolatedNodesRebuild(const core::Line& line, QList<Node>& nodes, double snapTolerance, int dataType,
                             double dataScalar, const QString& label)
        : m_line(line), m_nodes(nodes), m_stations(line), m_dataType(dataType), m_dataScalar(dataScalar),
          m_label(label)
    {
        // NaN is replaced before std::max because a NaN first argument would come straight back. A
        // tolerance of 10 gives m_eps 0.2 and m_spacing 4; m_eps stays between 0.0001 and 0.25,
        // while the spacing grows with the tolerance.
        const double base = std::max(std::isnan(snapTolerance) ? 0.0 : snapTolerance, 0.001);
        m_eps = std::max(std::min(0.02 * base, 0.25), 0.0001);
        m_spacing = 0.4 * base;
    }

    bool run();

private:
    // Decides what a rebuild may throw away. Original nodes, stops and nodes without a finite
    // station survive it.
    static bool removable(const Node& n) { return !n.original && !n.autoPickStop && std::isfinite(n.station); }
    bool collectAnchors();
    bool nearAnchor(double s) const;
    template <typename Predicate>
    void removeWhere(Predicate predicate);
    void indexNodes();
    void clearSpan(double A, double B);
    AutoPickRule spanRule(const Node& a);
    double spanEnd(const Node& a, const Node& b, bool manual) const;
    void fillSpan(const Node& a, const Node& b, const AutoPickRule& rule, bool manual, double end);
    void compactCleared();

    // Held by reference, as is the node list, which is edited in place; both must outlive the
    // rebuild.
    const core::Line& m_line;
    QList<Node>& m_nodes;
    const AutoPickStations m_stations;
    const int m_dataType;
    const double m_dataScalar;
    const QString m_label;
    double m_eps = 0.0;
    double m_spacing = 0.0;
    bool m_modified = false;
    // Copies, so the spans can be walked while the node list changes. A rule written back to a
    // node does not reach its copy here.
    QList<Node> m_anchors;
    std::vector<double> m_anchorStations;
    // Stations of the nodes in the list, kept in step with it for the fill-spacing test.
    std::multiset<double> m_occupied;
    std::vector<double> m_stops;
    std::vector<qsizetype> m_between;
    std::vector<std::pair<double, qsizetype>> m_removableAt, m_originalAt;
    // One flag per position in the node list as it stood when indexed. Adding or removing nodes
    // before compactCleared would make the flags point at the wrong nodes.
    std::vector<char> m_gone;
    bool m_anyGone = false;
    QList<Node> m_fills;
};

// The result tells whether a rule value or the set of nodes was touched. Fills that are cleared
// and made again with the same values still count as a change.
bool InterpolatedNodesRebuild::run()
{
    const bool locked = refreshLockedRuleValues(m_stations, m_nodes);
    for (Node& n : m_nodes)
        if (n.line.isEmpty())
            n.line = m_label;
    // Without an original node there is nothing to fill from, and existing fills stay as they are.
    if (!collectAnchors())
        return locked;

    // Has to come before indexNodes, which records list positions that a removal would shift.
    removeWhere([&](double s) { return s < m_anchors.first().station - m_eps || nearAnchor(s); });
    indexNodes();
    for (qsizetype k = 0; k + 1 < m_anchors.size(); ++k) {
        const Node& a = m_anchors.at(k);
        const Node& b = m_anchors.at(k + 1);
        clearSpan(a.station, b.station);
        const AutoPickRule rule = spanRule(a);
        const bool manual = rule.mode == AutoPickNone;
        // The old fills of the span are already marked for removal here, so a manual span with an
        // RL missing at either end is left empty.
        if (manual && (!std::isfinite(a.rl) || !std::isfinite(b.rl)))
            continue;
        const double end = spanEnd(a, b, manual);
        if (std::isnan(end))
            continue;
        fillSpan(a, b, rule, manual, end);
    }
    // Compaction comes before the append because the flags cover just the old list.
    compactCleared();
    m_nodes.append(m_fills);
    // With a single anchor the loop above has no span to fill, so this and the first removal
    // simply take away the fills around it.
    removeWhere([&](double s) { return s > m_anchors.last().station + m_eps; });
    if (m_modified)
        std::sort(m_nodes.begin(), m_nodes.end(), nodeLess);
    return locked || m_modified;
}

bool InterpolatedNodesRebuild::collectAnchors()
{
    for (const Node& n : std::as_const(m_nodes))
        if (n.original && std::isfinite(n.station))
            m_anchors.append(n);
    if (m_anchors.isEmpty())
        return false;
    std::sort(m_anchors.begin(), m_anchors.end(), nodeLess);
    m_anchorStations.reserve(size_t(m_anchors.size()));
    for (const Node& a : std::as_const(m_anchors))
        m_anchorStations.push_back(a.station);
    return true;
}

// |s - a| grows walking away from s in the sorted stations, so only the run next to s counts.
bool InterpolatedNodesRebuild::nearAnchor(double s) const
{
    // Looks at the nearest anchor on each side. With anchors at 100 and 200 and m_eps 0.2, 199.9
    // matches the right one and 100.1 the left one.
    const auto split = std::lower_bound(m_anchorStations.begin(), m_anchorStations.end(), s);
    return (split != m_anchorStations.end() && std::abs(s - *split) <= m_eps)
           || (split != m_anchorStations.begin() && std::abs(s - *std::prev(split)) <= m_eps);
}

template <typename Predicate>
void InterpolatedNodesRebuild::removeWhere(Predicate predicate)
{
    const qsizetype before = m_nodes.size();
    m_nodes.removeIf([&](const Node& n) {
        if (!removable(n) || !predicate(n.station))
            return false;
        // Erasing through the iterator takes out one entry. Erasing by value would drop the
        // entries of other nodes at the same station as well.
        if (const auto it = m_occupied.find(n.station); it != m_occupied.end())
            m_occupied.erase(it);
        return true;
    });
    m_modified = m_modified || m_nodes.size() != before;
}

void InterpolatedNodesRebuild::indexNodes()
{
    for (const Node& n : std::as_const(m_nodes))
        if (std::isfinite(n.station))
            m_occupied.insert(n.station);
    // Auto-pick stops are never removed and fills are never stops, so this stays current.
    for (const Node& n : std::as_const(m_nodes))
        if (n.autoPickStop && std::isfinite(n.station))
            m_stops.push_back(n.station);
    // spanEnd searches the stops by bisection, which needs them in order.
    std::sort(m_stops.begin(), m_stops.end());
    // Spans mark the removable nodes they clear and collect their fills apart; the list is
    // compacted once afterwards in the order a removal per span would leave.
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        const Node& n = m_nodes.at(i);
        if (removable(n))
            m_removableAt.emplace_back(n.station, i);
        else if (n.original && std::isfinite(n.station))
            m_originalAt.emplace_back(n.station, i);
    }
    std::sort(m_removableAt.begin(), m_removableAt.end());
    std::sort(m_originalAt.begin(), m_originalAt.end());
    m_gone.assign(size_t(m_nodes.size()), 0);
}

void InterpolatedNodesRebuild::clearSpan(double A, double B)
{
    // Both ends are open by m_eps, so nodes at the anchors are not touched and two anchors closer
    // than that clear nothing. The comparator is needed because a plain station is compared with
    // pairs.
    for (auto it = std::upper_bound(m_removableAt.cbegin(), m_removableAt.cend(), A + m_eps,
                                    [](double v, const auto& e) { return v < e.first; });
         it != m_removableAt.cend() && it->first < B - m_eps; ++it) {
        if (m_gone[size_t(it->second)])
            continue;
        m_gone[size_t(it->second)] = 1;
        m_anyGone = true;
        if (const auto o = m_occupied.find(it->first); o != m_occupied.end())
            m_occupied.erase(o);
    }
}

// The span's rule, its fixed value taken from the anchor and written back to the anchor's node.
AutoPickRule InterpolatedNodesRebuild::spanRule(const Node& a)
{
    const double A = a.station;
    AutoPickRule spanRule = a.autoPickRule;
    double derived = core::kNaN;
    if (spanRule.mode == AutoPickFixedDepth) {
        const core::Station* s = m_stations.find(A, true);
        // A station or anchor without an RL leaves the value NaN, and the rule then keeps the
        // fixed value it had. With a station RL of 300 and an anchor RL of 280, the fills of the
        // span lie 20 below their own stations' RLs.
        derived = s ? s->rl - a.rl : core::kNaN;
    } else if (spanRule.mode == AutoPickFixedRl) {
        derived = a.rl;
    }
    if (std::isfinite(derived)) {
        spanRule.primary = derived;
        if (const qsizetype i = core::firstIndexWithin(m_originalAt, A, m_eps); i >= 0)
            m_nodes[i].autoPickRule = spanRule;
    }
    return spanRule;
}

// Where the span's fills end (at a stop, or at the next anchor); NaN when it gets none.
double InterpolatedNodesRebuild::spanEnd(const Node& a, const Node& b, bool manual) const
{
    const double A = a.station, B = b.station;
    double end = B;
    // An anchor that is itself a stop gives an end at A, which the check below turns into no
    // fills. Otherwise the first stop beyond A counts, if it comes before B.
    if (a.autoPickStop) {
        end = A;
    } else if (const auto stop = std::upper_bound(m_stops.begin(), m_stops.end(), A + m_eps); stop != m_stops.end()) {
        end = std::min(end, *stop);
    }
    if (!std::isfinite(end) || end <= A + m_eps)
        return core::kNaN;
    // A manual span is a line between two anchors, so it is filled whole or not at all. With
    // anchors at 100 and 200 and a stop at 150, a rule fills up to 150 while a manual span gets
    // nothing.
    if (manual && !(std::abs(end - B) <= m_eps && B - A > m_eps))
        return core::kNaN;
    return end;
}

void InterpolatedNodesRebuild::fillSpan(const Node& a, const Node& b, const AutoPickRule& spanRule, bool manual,
                                        double end)
{
    const double A = a.station, B = b.station;
    m_stations.counted(true).indicesBetween(A + m_eps, end - m_eps, m_between);
    for (const qsizetype i : m_between) {
        const core::Station& st = m_line.stations.at(i);
        const double s = st.station;
        // Skips a station with a node within m_spacing on either side, counting fills just added,
        // which thins dense stations. With a spacing of 4, an anchor at 100 and stations each 2
        // apart, 102 and 104 are skipped, 106 is filled and the next fill is at 112.
        const auto near = m_occupied.lower_bound(s - m_spacing);
        if (near != m_occupied.end() && *near <= s + m_spacing)
            continue;
        double rl = core::kNaN;
        if (manual) {
            // spanEnd has made sure that B - A exceeds m_eps, so the division is sound. Anchors at
            // 100 with RL 50 and at 200 with RL 30 give 45 at station 125.
            const double t = std::clamp((s - A) / (B - A), 0.0, 1.0);
            rl = a.rl + t * (b.rl - a.rl);
        } else {
            // The anchor's RL stands in when the station has none. A failed pick leaves this
            // station without a fill and the span carries on.
            const double fallback = std::isfinite(st.rl) ? st.rl : (std::isfinite(a.rl) ? a.rl : core::kNaN);
            const AutoPickResult pick = evaluateAutoPickRule(st, spanRule, {m_dataType, m_dataScalar, fallback});
            if (pick.ok)
                rl = pick.rl;
        }
        if (!std::isfinite(rl))
            continue;
        Node fill;
        fill.station = s;
        fill.rl = rl;
        fill.east = st.easting;
        fill.north = st.northing;
        fill.line = m_label;
        // Marks the node as a fill, which lets the next rebuild remove it.
        fill.original = false;
        fill.autoPickRule = spanRule;
        if (manual)
            fill.autoPickRule.mode = AutoPickNone;
        m_fills.append(fill);
        m_occupied.insert(s);
        m_modified = true;
    }
}

void InterpolatedNodesRebuild::compactCleared()
{
    if (!m_anyGone)
        return;
    // Moves the kept nodes forward in their old order: with the second of four flagged, the third
    // and fourth move up one place and the list shrinks to three.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_nodes.size(); ++i)
        if (!m_gone[size_t(i)]) {
            if (kept != i)
                m_nodes[kept] = std::move(m_nodes[i]);
            ++kept;
        }
    m_nodes.resize(kept);
    m_modified = true;
}

}  // namespace

bool rebuildInterpolatedNodes(const core::Line& line, QList<Node>& nodes, double snapTolerance, int dataType,
                              double dataScalar, const QString& lineLabel)
{
    if (line.stations.isEmpty() || nodes.isEmpty())
        return false;
    // The label given by the caller is treated as a path and used just when the line has neither
    // id nor name.
    InterpolatedNodesRebuild rebuild(line, nodes, snapTolerance, dataType, dataScalar,
                                     resolveLineKey(&line, lineLabel));
    return rebuild.run();
}

QString autoPickSurfaceDescription(const AutoPickRule& rule)
{
    // Puts the value where the text has its placeholder, or nothing when it is not finite. A fixed
    // depth of 12.5 reads "Auto: Fixed depth (12.50 m)", without a value "Auto: Fixed depth".
    const auto valued = [&](const char* text, const char* unit) {
        const QString value = std::isfinite(rule.primary)
                                  ? QStringLiteral(" (%1 %2)").arg(QString::number(rule.primary, 'f', 2), QLatin1String(unit))
                                  : QString();
        return QCoreApplication::translate("MainWindow", text).arg(value);
    };
    switch (rule.mode) {
    case AutoPickFixedDepth:
        return valued("Auto: Fixed depth%1", "m");
    case AutoPickFixedRl:
        return valued("Auto: Fixed RL%1", "m RL");
    case AutoPickDem:
        return QCoreApplication::translate("MainWindow", "Auto: DEM surface");
    case AutoPickResistiveBasementTop:
        return valued("Auto: Resistive basement top%1", "LogRes");
    case AutoPickConductiveTop:
        return valued("Auto: Conductive top%1", "LogRes");
    case AutoPickLocalMinimum:
        return QCoreApplication::translate("MainWindow", "Auto: Local minimum");
    case AutoPickLocalMaximum:
        return QCoreApplication::translate("MainWindow", "Auto: Local maximum");
    case AutoPickCdiThreshold:
        return valued("Auto: DOI boundary%1", "linear CDI");
    default:
        return QCoreApplication::translate("MainWindow", "Auto: Manual only");
    }
}

}  // namespace core::digitising
