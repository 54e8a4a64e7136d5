/*
 * Turns a line's stations and their layers into rectangular heatmap cells. buildSectionCells lists
 * the stations that have layers, takes the median gap between them, asks spanOf how far a cell
 * reaches on either side of its station, and lets appendLayerCells write the cells. A line with no
 * layers at all takes a second path that makes one flat ribbon piece per station.
 * buildDecimatedSectionCells runs the same steps over a thinned station list, so its cells widen
 * over the skipped stations. The spacing rules are templates over both kinds of station list, and
 * the public overloads forward to them.
 */
#include "heatmap/SectionCells.h"

#include "core/Line.h"
#include "core/SectionProducts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "core/Nan.h"

namespace heatmap {

namespace {

using core::kNaN;
// Stands in wherever a size cannot be measured: the width of a lone station, the height of a layer
// without thickness and the last resort for a spacing.
constexpr double kDefaultWidth = 10.0;

const core::Station& at(const QList<const core::Station*>& list, int i) { return *list.at(i); }
const core::Station& at(const QList<core::Station>& list, int i) { return list.at(i); }

// Gap between two list entries, or 0 for an index outside the list or the same index twice.
// Callers rely on that 0 to ask for the neighbours of the first and last station without a check
// of their own. A non-finite station value is replaced by its list index.
template <class List>
double spacingOf(const List& list, int i, int j)
{
    const int n = int(list.size());
    if (i < 0 || j < 0 || i >= n || j >= n || i == j)
        return 0.0;
    const core::Station& a = at(list, i);
    const core::Station& b = at(list, j);
    const double va = std::isfinite(a.station) ? a.station : double(i);
    const double vb = std::isfinite(b.station) ? b.station : double(j);
    const double diff = std::abs(va - vb);
    // Equal station values, and a difference that is NaN, fall through to the distance in plan.
    if (diff > 0.0)
        return diff;
    return planarStationSpacing(a, b);
}

// Median of the positive gaps between list neighbours, 0 when there is none. Gaps of 10, 10, 30
// and 50 give (10 + 30) / 2 = 20, so one long break in the line shifts the result little.
template <class List>
double medianOf(const List& list)
{
    std::vector<double> gaps;
    // Without the max, an empty list would turn -1 into a huge unsigned size.
    gaps.reserve(std::size_t(std::max<qsizetype>(0, list.size() - 1)));
    for (int k = 1; k < int(list.size()); ++k) {
        const double gap = spacingOf(list, k - 1, k);
        if (std::isfinite(gap) && gap > 0.0)
            gaps.push_back(gap);
    }
    if (gaps.empty())
        return 0.0;
    std::sort(gaps.begin(), gaps.end());
    const std::size_t mid = gaps.size() / 2;
    return gaps.size() % 2 == 1 ? gaps[mid] : (gaps[mid - 1] + gaps[mid]) / 2.0;
}

// Where a station's cell reaches on either side of it, lower and upper x.
struct Span {
    double below = 0.0;
    double above = 0.0;
    double width() const { return below + above; }
    // How far the cell's centre lies from the station: a reach of 5 below and 15 above gives width
    // 20 and offset 5.
    float offset() const { return float((above - below) / 2.0); }
};

// x of station i as the builders place it.
template <class List>
double placeOf(const List& list, int i)
{
    const double v = at(list, i).station;
    return std::isfinite(v) ? v : double(i);
}

// Reach of station a's cell on both sides, from the gaps to its list neighbours. A median m that
// is not positive is worked out here, at the cost of a pass and a sort per call, so loops should
// pass it in.
template <class List>
Span spanOf(const List& list, int a, double m)
{
    const int n = int(list.size());
    if (n <= 1)
        return {kDefaultWidth / 2.0, kDefaultWidth / 2.0};
    double previous = spacingOf(list, a - 1, a);
    double next = spacingOf(list, a, a + 1);
    if (!(m > 0.0))
        m = medianOf(list);
    if (m > 0.0) {
        // A gap of more than twice the median counts as one median gap.
        if (previous > 2.0 * m)
            previous = m;
        if (next > 2.0 * m)
            next = m;
    }
    Span span;
    // With one usable neighbour, as at the ends of the line, the half gap is mirrored so that the
    // cell stays centred on its station.
    if (previous > 0.0 && !(next > 0.0)) {
        span = {previous / 2.0, previous / 2.0};
    } else if (next > 0.0 && !(previous > 0.0)) {
        span = {next / 2.0, next / 2.0};
    } else if (!(previous > 0.0) && !(next > 0.0)) {
        span = {kDefaultWidth / 2.0, kDefaultWidth / 2.0};
    } else {
        // Neighbours meet halfway: each half reaches the midpoint on its own side. With equal
        // station values the list order says which side is which.
        const bool previousBelow = placeOf(list, a - 1) <= placeOf(list, a);
        const bool nextAbove = placeOf(list, a + 1) >= placeOf(list, a);
        // For stations 0, 10 and 30, the middle one gets 10 / 2 = 5 below and 20 / 2 = 10 above.
        // The max matters when both neighbours lie on the same side: the larger half wins.
        span.below = std::max(previousBelow ? previous / 2.0 : 0.0, nextAbove ? 0.0 : next / 2.0);
        span.above = std::max(previousBelow ? 0.0 : previous / 2.0, nextAbove ? next / 2.0 : 0.0);
        // Where the line turns back both neighbours lie on one side: mirror that half.
        if (!(span.below > 0.0))
            span.below = span.above;
        if (!(span.above > 0.0))
            span.above = span.below;
    }
    // The second and second-last stations after a short end gap take the inner spacing.
    if (n >= 4 && m > 0.0 && (a == 1 || a == n - 2)) {
        const bool atStart = a == 1;
        const double outer = spacingOf(list, a, atStart ? 0 : n - 1);
        const double inner = spacingOf(list, a, atStart ? 2 : n - 3);
        // Stations 0, 4, 14, 24, 34 at a = 1: outer is 4, inner 10 and the median 10, and 4 < 7.5,
        // so the rule applies. With further = 10 the extrapolated width is 20 - 10 = 10, and the
        // reach grows from 2 and 5 to 5 and 5. The inner limit keeps a real break in the line from
        // widening the cell.
        if (outer > 0.0 && outer < 0.75 * inner && inner <= 2.0 * m) {
            double further = atStart ? spacingOf(list, 2, 3) : spacingOf(list, n - 3, n - 4);
            if (further > 2.0 * m)
                further = m;
            const double extrapolated = further > 0.0 ? 2.0 * inner - (inner + further) / 2.0 : inner;
            const double half = std::max(extrapolated, span.width()) / 2.0;
            span.below = std::max(span.below, half);
            span.above = std::max(span.above, half);
        }
    }
    return span;
}

template <class List>
double widthOf(const List& list, int a, double m)
{
    return spanOf(list, a, m).width();
}

// Running range of the finite values. It starts inverted, so the first finite value sets both
// ends; lo and hi mean nothing until any is true.
struct Range {
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    bool any = false;
    void add(double v)
    {
        if (!std::isfinite(v))
            return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
};

// The SCT product wins over the DOI/CDI series. *sct is set in both cases, null when the result is
// not an SCT product, which is how the caller knows which width rule to use.
const core::StationSeries* sectionProductOf(const core::Station& station, const core::StationSeries** sct)
{
    *sct = core::findSctSectionProduct(station);
    return *sct ? *sct : findDoiCdiLayerSet(station);
}

// Adds one cell per layer at x. With a product, sample j belongs to layer j: layers beyond the
// last sample get NaN, not the layer's own value, and surplus samples are ignored. Range may be
// null.
void appendLayerCells(const core::Station& station, const core::StationSeries* product, double x, double width,
                      float spanOffset, QList<HeatmapCell>& cells, Range* range)
{
    const qsizetype points = product ? product->samples.size() : 0;
    const qsizetype count = station.layers.size();
    // Grown once per station and written in place: appending cell by cell cost more than the cells.
    const qsizetype first = cells.size();
    cells.resize(first + count);
    // Taken after the resize, which may move the list's storage.
    HeatmapCell* out = cells.data() + first;
    const core::CdiLayer* layers = station.layers.constData();
    for (qsizetype j = 0; j < count; ++j) {
        const core::CdiLayer& layer = layers[j];
        HeatmapCell& cell = out[j];
        cell.x = x;
        cell.y = (layer.top + layer.bottom) / 2.0;
        const double height = std::abs(layer.bottom - layer.top);
        // A layer whose top and bottom coincide would give a cell of no height, so it gets the
        // default height.
        cell.height = height <= 1e-12 ? kDefaultWidth : height;
        cell.width = width;
        cell.spanOffset = spanOffset;
        cell.value = product ? (j < points ? product->samples.at(j).y() : kNaN) : layer.value;
        cell.productValue = product != nullptr;
        if (range)
            range->add(cell.value);
    }
}

}  // namespace

// Distance in plan, such as 5 for offsets of 3 east and 4 north. Where that is zero or not finite
// the station difference serves, then the default, so the result is greater than zero in each
// case.
double planarStationSpacing(const core::Station& a, const core::Station& b)
{
    const double planar = std::hypot(a.easting - b.easting, a.northing - b.northing);
    if (std::isfinite(planar) && planar > 0.0)
        return planar;
    if (std::isfinite(a.station) && std::isfinite(b.station)) {
        const double diff = std::abs(a.station - b.station);
        if (diff > 0.0)
            return diff;
    }
    return kDefaultWidth;
}

double stationSpacing(const QList<const core::Station*>& stations, int i, int j) { return spacingOf(stations, i, j); }
double stationSpacing(const QList<core::Station>& stations, int i, int j) { return spacingOf(stations, i, j); }
double medianStationSpacing(const QList<const core::Station*>& stations) { return medianOf(stations); }
double medianStationSpacing(const QList<core::Station>& stations) { return medianOf(stations); }
// A medianSpacing of 0 has the median worked out from the list.
double localCellWidth(const QList<const core::Station*>& stations, int index, double medianSpacing)
{
    return widthOf(stations, index, medianSpacing);
}
double localCellWidth(const QList<core::Station>& stations, int index, double medianSpacing)
{
    return widthOf(stations, index, medianSpacing);
}

SectionCells buildSectionCells(const core::Line& line)
{
    SectionCells result;
    const QList<core::Station>& stations = line.stations;
    if (stations.isEmpty())
        return result;

    qsizetype totalLayers = 0;
    for (const core::Station& station : stations)
        totalLayers += station.layers.size();

    if (totalLayers > 0) {
        result.cells.reserve(totalLayers);
        // Spacing is measured among the stations with layers alone, so a cell also reaches over
        // neighbours that have none, within the limit of twice the median. The pointers refer into
        // line.stations and hold while that list is not changed.
        QList<const core::Station*> layered;
        layered.reserve(stations.size());
        for (const core::Station& station : stations) {
            if (!station.layers.isEmpty())
                layered.append(&station);
        }
        const double m = medianOf(layered);
        Range range;
        int position = 0;  // index among the layered stations
        for (int i = 0; i < int(stations.size()); ++i) {
            const core::Station& station = stations.at(i);
            if (station.layers.isEmpty())
                continue;
            const core::StationSeries* sct = nullptr;
            const core::StationSeries* product = sectionProductOf(station, &sct);
            double width;
            float offset = 0.0f;
            if (sct) {
                // SCT cells keep the grid's own cell width; without one they are not drawn.
                bool ok = false;
                width = sct->metadata.value(QStringLiteral("cellWidth")).toDouble(&ok);
                if (!ok)
                    width = 0.0;
            } else {
                const Span span = spanOf(layered, position, m);
                width = span.width();
                offset = span.offset();
            }
            const double x = std::isfinite(station.station) ? station.station : double(i);
            appendLayerCells(station, product, x, width, offset, result.cells, &range);
            // Advances past the continue above, so position stays the index in layered of the
            // station being handled.
            ++position;
        }
        if (range.any) {
            result.valueMin = range.lo;
            result.valueMax = range.hi;
        }
        return result;
    }

    // No layers anywhere: a thin ribbon at each station's elevation keeps the line visible.
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (const core::Station& station : stations) {
        const double rl = std::isfinite(station.rl) ? station.rl : 0.0;
        lo = std::min(lo, rl);
        hi = std::max(hi, rl);
    }
    const double ribbon = std::clamp(0.002 * (hi - lo), 0.25, 2.0);
    result.cells.reserve(stations.size());
    const int n = int(stations.size());
    for (int i = 0; i < n; ++i) {
        const core::Station& station = stations.at(i);
        const bool finiteStation = std::isfinite(station.station);
        // Each piece reaches halfway to its neighbours, so the ribbon has no breaks.
        double below = 0.0;
        double above = 0.0;
        // Direction comes from the sign of the difference, so descending stations work too. A
        // non-finite station on either side of the pair adds no reach.
        for (const int j : {i - 1, i + 1}) {
            if (j < 0 || j >= n || !finiteStation || !std::isfinite(stations.at(j).station))
                continue;
            const double d = stations.at(j).station - station.station;
            if (d < 0.0)
                below = std::max(below, -d / 2.0);
            else
                above = std::max(above, d / 2.0);
        }
        double width = below + above;
        float offset = float((above - below) / 2.0);
        // A lone station, neighbours at the same station value and a non-finite station end up
        // here. The width then comes from the shared spacing rules, centred on x.
        if (!(width > 0.0) || !finiteStation) {
            width = widthOf(stations, i, 0.0);
            offset = 0.0f;
        }
        HeatmapCell cell;
        cell.x = finiteStation ? station.station : double(i);
        cell.y = std::isfinite(station.rl) ? station.rl : 0.0;
        cell.width = width;
        cell.spanOffset = offset;
        cell.height = ribbon;
        cell.value = 0.0;
        cell.productValue = false;
        result.cells.append(cell);
    }
    return result;
}

// Replaces both the cells and their range, which belong together: a range left from an earlier
// build would not fit the new cells.
void storeSectionCells(core::Line& line)
{
    SectionCells cells = buildSectionCells(line);
    line.cells = std::move(cells.cells);
    line.cellValueMin = cells.valueMin;
    line.cellValueMax = cells.valueMax;
}

// Positions count layered stations alone. Ten of them with a factor of 4 keep 0, 4 and 8, and then
// 9 as the last. The pointers refer into line.stations and must not outlive it.
QList<const core::Station*> decimatedLayerStations(const core::Line& line, int factor)
{
    QList<const core::Station*> kept;
    if (line.stations.isEmpty() || factor < 2)
        return kept;
    const core::Station* lastLayered = nullptr;
    int position = 0;
    for (const core::Station& station : line.stations) {
        if (station.layers.isEmpty())
            continue;
        if (position % factor == 0)
            kept.append(&station);
        lastLayered = &station;
        ++position;
    }
    // The section always reaches the end of the line.
    if (lastLayered && (kept.isEmpty() || kept.last() != lastLayered))
        kept.append(lastLayered);
    return kept;
}

// The list is cleared after the last check that can fail, so a false return leaves the caller's
// cells as they were.
bool buildDecimatedSectionCells(const core::Line& line, int factor, QList<HeatmapCell>& cells)
{
    if (factor < 2 || line.findSctSectionProduct() != nullptr)
        return false;
    const QList<const core::Station*> kept = decimatedLayerStations(line, factor);
    qsizetype totalLayers = 0;
    for (const core::Station* station : kept)
        totalLayers += station->layers.size();
    if (kept.isEmpty() || totalLayers == 0)
        return false;
    cells.clear();
    cells.reserve(totalLayers);
    // The median of the kept stations, not of the whole line: against the original spacing the
    // wider gaps would count as breaks and be cut back.
    const double m = medianOf(kept);
    for (int k = 0; k < int(kept.size()); ++k) {
        const core::Station& station = *kept.at(k);
        const core::StationSeries* sct = nullptr;
        const core::StationSeries* product = sectionProductOf(station, &sct);
        const double x = std::isfinite(station.station) ? station.station : double(k);
        const Span span = spanOf(kept, k, m);
        appendLayerCells(station, product, x, span.width(), span.offset(), cells, nullptr);
    }
    return true;
}

}  // namespace heatmap
