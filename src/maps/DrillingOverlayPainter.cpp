#include "maps/DrillingOverlayPainter.h"

#include "drilling/DrillingOverlay.h"
#include "maps/PainterBands.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace ui {

namespace {

using core::kNaN;
using core::drilling::DrillingOverlay;
using core::drilling::OverlayLine;

bool finitePoint(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

double markerDiameter(double markerSize)
{
    return std::isfinite(markerSize) ? std::max(markerSize, 1.0) : 7.0;
}

double traceWidth(const OverlayLine& trace)
{
    return core::drilling::overlayPenWidth(trace);
}

bool hasPerVertexOffsets(const OverlayLine& trace)
{
    return trace.pixelOffsets.size() == trace.points.size();
}

// A trace with neither usable per-vertex offsets nor a finite offset cannot be placed at all.
bool isDrawable(const OverlayLine& trace)
{
    return hasPerVertexOffsets(trace) || std::isfinite(trace.pixelOffset);
}

bool hasFrames(const OverlayLine& trace)
{
    return !trace.frames.isEmpty() && trace.frames.size() == trace.points.size();
}

// Pixel of a ribbon vertex placed by its frame; NaN when it cannot be placed.
QPointF framePixel(const core::drilling::OverlayVertexFrame& f, const DataToPixel& dataToPixel)
{
    const double s = f.stationsPerMetre;
    const QPointF p0 = dataToPixel({f.station, f.elevation});
    const QPointF p1 = dataToPixel({f.station + s * f.normalElevation, f.elevation - f.normalAlong});
    const QPointF p2 = dataToPixel({f.station + s * f.normalAlong, f.elevation + f.normalElevation});
    const QPointF p3 = dataToPixel({f.station + f.stationsPerMetre, f.elevation});
    const double b = std::hypot(p1.x() - p0.x(), p1.y() - p0.y());
    const double c = std::hypot(p3.x() - p0.x(), p3.y() - p0.y());
    const QPointF side = p2 - p0;
    if (!std::isfinite(b) || !std::isfinite(c) || !finitePoint(side) || !std::isfinite(f.offset) || b < 1e-12
        || c < 1e-12)
        return {kNaN, kNaN};
    QPointF n(-(p1.y() - p0.y()) / b, (p1.x() - p0.x()) / b);
    if (n.x() * side.x() + n.y() * side.y() < 0.0)
        n = -n;
    return p0 + f.offset * c * n;
}

// Places one trace's vertices as drillingTracePointToPixel does, with what holds for the whole
// trace worked out once: hit tests and drawing place tens of thousands of vertices.
class VertexPlacer {
public:
    VertexPlacer(const OverlayLine& trace, const DataToPixel& mapper, double scale)
        : m_trace(trace), m_mapper(mapper), m_scale(scale), m_frames(hasFrames(trace)),
          m_perVertex(hasPerVertexOffsets(trace))
    {
    }

    bool framed() const { return m_frames; }

    // drillingTracePointToPixel of a vertex in range.
    QPointF at(qsizetype i) const
    {
        if (m_frames)
            return framePixel(m_trace.frames.at(i), m_mapper);
        QPointF p = m_mapper(m_trace.points.at(i));
        if (!m_trace.filled)
            p.rx() += offset(i) * m_scale;
        return p;
    }

    // As at(i), but NaN without asking the mapper when the vertex's own point or offset is not
    // finite.
    QPointF usable(qsizetype i) const
    {
        if (m_frames)
            return framePixel(m_trace.frames.at(i), m_mapper);
        const QPointF& point = m_trace.points.at(i);
        if (!finitePoint(point) || (!m_trace.filled && !std::isfinite(offset(i))))
            return {kNaN, kNaN};
        return at(i);
    }

private:
    double offset(qsizetype i) const { return m_perVertex ? m_trace.pixelOffsets.at(i) : m_trace.pixelOffset; }

    const OverlayLine& m_trace;
    const DataToPixel& m_mapper;
    double m_scale;
    bool m_frames;
    bool m_perVertex;
};

using core::drilling::LogRibbon;

// What the overlay draws, in order: its lines with its log ribbons among them.
struct OverlayItem {
    qsizetype index = 0;
    bool ribbon = false;
};

std::vector<OverlayItem> overlayItems(const DrillingOverlay& overlay)
{
    std::vector<OverlayItem> items;
    items.reserve(size_t(overlay.lines.size() + overlay.logRibbons.size()));
    qsizetype r = 0;
    const qsizetype ribbons = overlay.logRibbons.size();
    for (qsizetype i = 0; i <= overlay.lines.size(); ++i) {
        for (; r < ribbons && (overlay.logRibbons.at(r).beforeLine <= i || i == overlay.lines.size()); ++r)
            items.push_back({r, true});
        if (i < overlay.lines.size())
            items.push_back({i, false});
    }
    return items;
}

// Pixel of a ribbon's drawn vertex i, placed as a framed line's vertex.
QPointF ribbonPixel(const DrillingOverlay& overlay, const LogRibbon& ribbon, qsizetype i, const DataToPixel& mapper)
{
    return framePixel(core::drilling::logRibbonFrame(overlay, ribbon, i), mapper);
}

// Vertices a ribbon draws over all its runs of one colour.
qsizetype ribbonVertexCount(const DrillingOverlay& overlay, const LogRibbon& ribbon)
{
    if (ribbon.firstColour < 0)
        return core::drilling::logRibbonVertexCount(ribbon);
    qsizetype count = 0;
    core::drilling::forEachLogRibbonRun(
        overlay, ribbon, [&](const LogRibbon& run) { count += core::drilling::logRibbonVertexCount(run); });
    return count;
}

const QString& ribbonHoleId(const DrillingOverlay& overlay, const LogRibbon& ribbon)
{
    static const QString none;
    return ribbon.column >= 0 && ribbon.column < overlay.logColumns.size() ? overlay.logColumns.at(ribbon.column).holeId
                                                                            : none;
}

double ribbonPenWidth(const LogRibbon& ribbon)
{
    return core::drilling::overlayPenWidth(ribbon.width);
}

bool matchesHighlight(const QString& id, const QString& highlight)
{
    return !highlight.isEmpty() && id.trimmed().compare(highlight, Qt::CaseInsensitive) == 0;
}

// n corners placed by pixelOf into *corners (its buffer reused), and their bounds into *low and
// *high when given; false, with no corners, when any cannot be placed. In line, as the ribbon
// placing below: a hit test places tens of thousands of ribbons, from more than one call.
template<typename Points, typename PixelOf>
__attribute__((always_inline)) inline bool placeCorners(qsizetype n, const PixelOf& pixelOf, Points* corners,
                                                        QPointF* low, QPointF* high)
{
    corners->resize(n);
    QPointF* out = corners->data();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF p = pixelOf(i);
        if (!finitePoint(p)) {
            corners->resize(0);
            return false;
        }
        out[i] = p;
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    if (low && high) {
        *low = {x0, y0};
        *high = {x1, y1};
    }
    return true;
}

// Pixel corners of a closed trace and their bounds, as placeCorners gives them.
template<typename Points>
bool placeClosed(const OverlayLine& trace, const DataToPixel& mapper, double scale, Points* corners,
                 QPointF* low = nullptr, QPointF* high = nullptr)
{
    const VertexPlacer placer(trace, mapper, scale);
    return placeCorners(
        trace.points.size(),
        [&](qsizetype i) {
            // Closed traces take no pixel offset, so only ribbons need the full placement.
            const QPointF& point = trace.points.at(i);
            return placer.framed() ? placer.at(i) : (finitePoint(point) ? mapper(point) : QPointF(kNaN, kNaN));
        },
        corners, low, high);
}

// Pixel corners of a ribbon's polygon (the kept ones when given) as a framed line's are placed.
template<typename Points>
__attribute__((always_inline)) inline bool placeRibbon(const DrillingOverlay& overlay, const LogRibbon& ribbon,
                                                       const DataToPixel& mapper, const QPointF* kept, Points* corners,
                                                       QPointF* low, QPointF* high)
{
    return placeCorners(
        core::drilling::logRibbonVertexCount(ribbon),
        [&](qsizetype i) { return kept ? kept[i] : ribbonPixel(overlay, ribbon, i, mapper); }, corners, low, high);
}

// An axis-aligned rectangle whose edges lie clear of pixel-centre boundaries fills exactly the
// pixels a polygon fill covers, through the painter's much cheaper rectangle fill.
bool pixelExactRectangle(const QPolygonF& polygon, QRectF* rect)
{
    if (polygon.size() != 4)
        return false;
    const QPointF& a = polygon.at(0);
    const QPointF& b = polygon.at(1);
    const QPointF& c = polygon.at(2);
    const QPointF& d = polygon.at(3);
    const bool verticalFirst = a.x() == b.x() && b.y() == c.y() && c.x() == d.x() && d.y() == a.y();
    const bool horizontalFirst = a.y() == b.y() && b.x() == c.x() && c.y() == d.y() && d.x() == a.x();
    if (!verticalFirst && !horizontalFirst)
        return false;
    const double edges[] = {a.x(), a.y(), c.x(), c.y()};
    for (double e : edges) {
        // The rasteriser works in 1/64 pixel; keep well away from its half-pixel rounding.
        const double fraction = e - std::floor(e);
        if (std::abs(fraction - 0.5) < 1.0 / 32.0 || std::abs(e) > 1e6)
            return false;
    }
    *rect = QRectF(a, c).normalized();
    return true;
}

// Simple convex polygons (log intervals are quadrilaterals) fill the same under either fill
// rule and take the painter's faster convex path.
bool isConvex(const QPolygonF& polygon)
{
    const qsizetype n = polygon.size();
    int sign = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon.at(i);
        const QPointF b = polygon.at((i + 1) % n);
        const QPointF c = polygon.at((i + 2) % n);
        const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        if (cross == 0.0)
            continue;
        const int s = cross > 0.0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
    }
    // Four corners turning one way are convex; with more, a star also turns one way, so the
    // turns must add up to one circle.
    if (sign == 0 || n <= 4)
        return sign != 0;
    double turned = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon.at(i);
        const QPointF b = polygon.at((i + 1) % n);
        const QPointF c = polygon.at((i + 2) % n);
        const double d = std::atan2(c.y() - b.y(), c.x() - b.x()) - std::atan2(b.y() - a.y(), b.x() - a.x());
        turned += std::remainder(d, 2.0 * M_PI);
    }
    return std::abs(std::abs(turned) - 2.0 * M_PI) < 1e-6;
}

// Whether p lies within reach of the box spanned by a and b; a segment or polygon farther away
// cannot be within reach, so its exact distance need not be computed.
bool nearSpan(const QPointF& a, const QPointF& b, const QPointF& p, double reach)
{
    return p.x() >= std::min(a.x(), b.x()) - reach && p.x() <= std::max(a.x(), b.x()) + reach
        && p.y() >= std::min(a.y(), b.y()) - reach && p.y() <= std::max(a.y(), b.y()) + reach;
}

// Runs of consecutive placeable vertices of an open trace.
// placed, when given, takes every vertex's pixel (NaN where it cannot be placed).
template<typename Run>
void forEachRun(const OverlayLine& trace, const DataToPixel& mapper, double scale, Run&& run,
                std::vector<QPointF>* placed = nullptr)
{
    QPolygonF current;
    const VertexPlacer placer(trace, mapper, scale);
    for (qsizetype i = 0; i < trace.points.size(); ++i) {
        const QPointF p = placer.usable(i);
        if (placed)
            placed->push_back(p);
        if (finitePoint(p)) {
            current.append(p);
            continue;
        }
        if (current.size() >= 2)
            run(current);
        current.clear();
    }
    if (current.size() >= 2)
        run(current);
}

double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    if (!(lengthSquared > 0.0))
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    const double t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

class Nearest {
public:
    void offer(const QString& id, double distance, double tolerance)
    {
        if (id.isEmpty() || !(distance <= tolerance))
            return;
        if (distance < m_best || (distance == m_best && (m_result.isEmpty() || id.compare(m_result) < 0))) {
            m_best = distance;
            m_result = id;
        }
    }
    QString result() const { return m_result; }

private:
    double m_best = std::numeric_limits<double>::infinity();
    QString m_result;
};

QPolygonF diamond(const QPointF& p, double k)
{
    return QPolygonF({QPointF(p.x(), p.y() - k), QPointF(p.x() + k, p.y()), QPointF(p.x(), p.y() + k),
                      QPointF(p.x() - k, p.y())});
}

// Whether a line (or run of lines) can come within hit distance of a position, worked out from its
// data bounds and reach through the transform the mapper stands for, without placing a vertex.
class ReachTest {
public:
    ReachTest(const DrillingOverlay& overlay, const QTransform* affine, const QPointF& position)
    {
        if (!affine || affine->type() == QTransform::TxProject || !affine->isInvertible())
            return;
        const QTransform& t = *affine;
        // The transform stretches data by between its smallest and largest singular values.
        const double a = t.m11() * t.m11() + t.m12() * t.m12() + t.m21() * t.m21() + t.m22() * t.m22();
        const double det = std::abs(t.m11() * t.m22() - t.m21() * t.m12());
        const double largest = std::sqrt((a + std::sqrt(std::max(0.0, a * a - 4.0 * det * det))) / 2.0);
        m_largest = largest;
        m_smallest = det / largest * (1.0 - 1e-9);
        m_at = t.inverted().map(position);
        if (!(m_smallest > 0.0) || !std::isfinite(m_largest) || !finitePoint(m_at))
            return;
        m_slack = 1e-9 * (std::abs(m_at.x()) + std::abs(m_at.y()));
        m_on = true;
        m_measured = overlay.reach.holdsFor(overlay.lines, overlay.labels);
        m_logsMeasured = overlay.reach.holdsForLogs(overlay.logTrace, overlay.logVertices, overlay.logRibbons,
                                                    overlay.logColumns);
        m_reach = &overlay.reach;
    }

    bool on() const { return m_on; }
    // Whether whole runs of OverlayReach::kReachRun lines can be ruled out at once.
    bool hasRuns() const { return m_measured; }

    bool runMisses(qsizetype run) const { return misses(m_reach->lineRuns.at(run)); }

    bool columnMisses(const DrillingOverlay& overlay, qsizetype index) const
    {
        return misses(m_logsMeasured ? m_reach->columnReach.at(index)
                                     : core::drilling::measureLogColumn(overlay, overlay.logColumns.at(index)));
    }

    bool lineMisses(const DrillingOverlay& overlay, qsizetype index) const
    {
        return misses(m_measured ? m_reach->lineReach.at(index) : core::drilling::measureOverlayLine(overlay.lines.at(index)));
    }

private:
    // Hit distances reach 6 pixels beyond a trace's half pen (part of its reach) or a fill's edge,
    // and a pixel more covers the mapper's own rounding. In data units a point that far off the
    // bounds lies that many pixels over the smallest stretch away.
    bool misses(const core::drilling::OverlayLineReach& r) const
    {
        if (!r.any)
            return true;  // no vertex has a pixel
        const double pixels = r.pixels + r.stations * m_largest + 6.0 + 1.0;
        const double grow = pixels / m_smallest + m_slack;
        return m_at.x() < r.x0 - grow || m_at.x() > r.x1 + grow || m_at.y() < r.y0 - grow || m_at.y() > r.y1 + grow;
    }

    QPointF m_at;  // the position in data coordinates
    double m_largest = 0.0;
    double m_smallest = 0.0;
    double m_slack = 0.0;
    bool m_on = false;
    bool m_measured = false;
    bool m_logsMeasured = false;
    const core::drilling::OverlayReach* m_reach = nullptr;
};

}  // namespace

struct DrillingPlacement::Data {
    QList<OverlayLine> lines;  // held, so that a list at the same address is this one
    QList<LogRibbon> ribbons;
    QList<core::drilling::LogTracePoint> trace;
    QList<QColor> colours;  // they split the ribbons into the runs whose pixels are kept
    QList<double> view;
    std::vector<QPointF> pixels;
    std::vector<qsizetype> first;        // each line's first pixel; -1 when it is not placed
    std::vector<qsizetype> ribbonFirst;  // each ribbon's
    bool complete = false;

    bool matches(const DrillingOverlay& overlay, const QList<double>& key) const
    {
        const auto same = [](const auto& a, const auto& b) {
            return a.constData() == b.constData() && a.size() == b.size();
        };
        const auto sameOrEmpty = [&](const auto& a, const auto& b) { return b.isEmpty() ? a.isEmpty() : same(a, b); };
        return complete && same(lines, overlay.lines) && same(ribbons, overlay.logRibbons)
            && same(trace, overlay.logTrace) && sameOrEmpty(colours, overlay.logColours) && view == key;
    }
};

DrillingPlacement::DrillingPlacement() : d(std::make_unique<Data>()) {}
DrillingPlacement::~DrillingPlacement() = default;

void DrillingPlacement::clear()
{
    *d = Data();
}

namespace {

// Offers the hole of a placed polygon within [low, high]: inside it, or near its edges. In line:
// a hit test runs it for tens of thousands of lines.
template<typename Corners>
__attribute__((always_inline)) inline void offerPolygon(Nearest& nearest, const QString& id, const Corners& corners,
                                                        const QPointF& low, const QPointF& high,
                                                        const QPointF& position, QPolygonF& polygon)
{
    if (corners.size() < 3 || !nearSpan(low, high, position, 6.0))
        return;
    polygon.resize(corners.size());
    std::copy(corners.cbegin(), corners.cend(), polygon.begin());
    if (polygon.containsPoint(position, Qt::OddEvenFill)) {
        nearest.offer(id, 0.0, 0.0);
        return;
    }
    for (qsizetype i = 0; i < polygon.size(); ++i)
        nearest.offer(id, distanceToSegment(position, polygon.at(i), polygon.at((i + 1) % polygon.size())), 6.0);
}

// Offers the hole of a line of count vertices placed by pixelOf: segments join consecutive
// placeable vertices, and an unplaceable one breaks the chain.
template<typename PixelOf>
__attribute__((always_inline)) inline void offerChain(Nearest& nearest, const QString& id, qsizetype count,
                                                      const PixelOf& pixelOf, double tolerance,
                                                      const QPointF& position)
{
    bool havePrevious = false;
    QPointF previous;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF p = pixelOf(i);
        if (!finitePoint(p)) {
            havePrevious = false;
            continue;
        }
        if (havePrevious && nearSpan(previous, p, position, tolerance))
            nearest.offer(id, distanceToSegment(position, previous, p), tolerance);
        previous = p;
        havePrevious = true;
    }
}

}  // namespace

QPointF drillingTracePointToPixel(const core::drilling::OverlayLine& trace, int index,
                                  const DataToPixel& dataToPixel, double sizeScale)
{
    if (!dataToPixel || index < 0 || index >= trace.points.size())
        return {kNaN, kNaN};
    return VertexPlacer(trace, dataToPixel, sizeScale).at(index);
}

QPointF drillingRibbonPointToPixel(const core::drilling::DrillingOverlay& overlay,
                                   const core::drilling::LogRibbon& ribbon, int index, const DataToPixel& dataToPixel)
{
    if (!dataToPixel || index < 0 || index >= core::drilling::logRibbonVertexCount(ribbon)
        || ribbon.first < 0 || ribbon.first + ribbon.count > overlay.logVertices.size())
        return {kNaN, kNaN};
    return ribbonPixel(overlay, ribbon, index, dataToPixel);
}

QString drillingHoleIdAt(const core::drilling::DrillingOverlay& overlay, const DataToPixel& dataToPixel,
                         const QRectF& plotRect, const QPointF& position, const DrillingPlacement* placed,
                         const QList<double>& viewKey, const QTransform* affine)
{
    if (!dataToPixel || !plotRect.contains(position))
        return {};
    const DrillingPlacement::Data* kept =
        placed && placed->d->matches(overlay, viewKey) ? placed->d.get() : nullptr;
    Nearest nearest;
    QVarLengthArray<QPointF, 16> corners;
    QPolygonF polygon;
    const ReachTest reach(overlay, affine, position);
    constexpr qsizetype kRun = core::drilling::OverlayReach::kReachRun;
    for (qsizetype index = 0; index < overlay.lines.size(); ++index) {
        if (reach.hasRuns() && index % kRun == 0 && reach.runMisses(index / kRun)) {
            index += kRun - 1;
            continue;
        }
        const OverlayLine& trace = overlay.lines.at(index);
        if (trace.holeId.isEmpty() || !isDrawable(trace) || (reach.on() && reach.lineMisses(overlay, index)))
            continue;
        const QPointF* keptPixels = nullptr;
        if (kept) {
            if (kept->first[size_t(index)] < 0)
                continue;
            keptPixels = kept->pixels.data() + kept->first[size_t(index)];
        }
        if (trace.filled) {
            QPointF low;
            QPointF high;
            if (keptPixels) {
                corners.resize(trace.points.size());
                double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (qsizetype i = 0; i < corners.size(); ++i) {
                    const QPointF& p = keptPixels[i];
                    corners[i] = p;
                    x0 = std::min(x0, p.x());
                    y0 = std::min(y0, p.y());
                    x1 = std::max(x1, p.x());
                    y1 = std::max(y1, p.y());
                }
                low = {x0, y0};
                high = {x1, y1};
            } else if (!placeClosed(trace, dataToPixel, 1.0, &corners, &low, &high)) {
                continue;
            }
            offerPolygon(nearest, trace.holeId, corners, low, high, position, polygon);
            continue;
        }
        const VertexPlacer placer(trace, dataToPixel, 1.0);
        offerChain(
            nearest, trace.holeId, trace.points.size(),
            [&](qsizetype i) { return keptPixels ? keptPixels[i] : placer.usable(i); }, traceWidth(trace) / 2.0 + 6.0,
            position);
    }
    // Log ribbons, as framed lines of the same vertices are tested.
    for (qsizetype c = 0; c < overlay.logColumns.size(); ++c) {
        const core::drilling::LogColumn& column = overlay.logColumns.at(c);
        if (column.holeId.isEmpty() || (reach.on() && reach.columnMisses(overlay, c)))
            continue;
        const qsizetype end = std::min(column.firstRibbon + column.ribbonCount, overlay.logRibbons.size());
        for (qsizetype r = std::max<qsizetype>(column.firstRibbon, 0); r < end; ++r) {
            const QPointF* keptPixels = nullptr;
            if (kept) {
                if (kept->ribbonFirst[size_t(r)] < 0)
                    continue;
                keptPixels = kept->pixels.data() + kept->ribbonFirst[size_t(r)];
            }
            // A run of one colour as a ribbon of its own, with its kept pixels when given. In line:
            // most ribbons are a single run and are tested right here.
            const auto offerRun = [&](const LogRibbon& run,
                                      const QPointF* runPixels) __attribute__((always_inline)) {
                if (!run.outline) {
                    QPointF low;
                    QPointF high;
                    if (placeRibbon(overlay, run, dataToPixel, runPixels, &corners, &low, &high))
                        offerPolygon(nearest, column.holeId, corners, low, high, position, polygon);
                    return;
                }
                const auto pixel = [&](qsizetype i) {
                    return runPixels ? runPixels[i] : ribbonPixel(overlay, run, i, dataToPixel);
                };
                offerChain(nearest, column.holeId, core::drilling::logRibbonVertexCount(run), pixel,
                           ribbonPenWidth(run) / 2.0 + 6.0, position);
            };
            const LogRibbon& ribbon = overlay.logRibbons.at(r);
            if (ribbon.firstColour < 0) {
                offerRun(ribbon, keptPixels);
                continue;
            }
            // A paint kept the runs' pixels one run after another.
            core::drilling::forEachLogRibbonRun(overlay, ribbon, [&](const LogRibbon& run) {
                offerRun(run, keptPixels);
                if (keptPixels)
                    keptPixels += core::drilling::logRibbonVertexCount(run);
            });
        }
    }
    const double collarReach = markerDiameter(overlay.markerSize) / 2.0 + 6.0;
    const qsizetype n = std::min(overlay.collars.size(), overlay.holeIds.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (!finitePoint(overlay.collars.at(i)))
            continue;
        const QPointF p = dataToPixel(overlay.collars.at(i));
        if (finitePoint(p))
            nearest.offer(overlay.holeIds.at(i), std::hypot(position.x() - p.x(), position.y() - p.y()), collarReach);
    }
    const double plannedReach = (std::isfinite(overlay.markerSize) ? overlay.markerSize : 7.0) / 2.0 + 6.0;
    for (const core::drilling::OverlayCrossing& planned : overlay.crossings) {
        if (!finitePoint(planned.position))
            continue;
        const QPointF p = dataToPixel(planned.position);
        if (finitePoint(p))
            nearest.offer(planned.holeId, std::hypot(position.x() - p.x(), position.y() - p.y()), plannedReach);
    }
    return nearest.result();
}

namespace {

// What one paint draws, placed once and drawn by every band: each band draws what can reach it
// with the same calls, so its pixels are those of a single painter.
struct OverlayScene {
    struct Shape {
        enum Kind : quint8 { Rectangle, Convex, Polygon, Run };
        QRectF reach;  // pixels it can touch
        Kind kind = Run;
        int pen = -1;  // a run's pen
        qsizetype first = 0;
        int count = 0;
        QColor colour;  // a fill's
        QRectF rectangle;
        bool solid = false;  // a run drawn with a solid pen may be drawn in parts
    };
    struct Diamond {
        QPointF centre;
        bool selected = false;
    };
    struct Label {
        QPointF anchor;
        double angle = 0.0;
        QPointF origin;
        QString text;
        QRectF reach;
    };
    // The shapes of a stretch of lines, with the points and pens they use.
    struct Lines {
        qsizetype from = 0;
        qsizetype to = 0;
        std::vector<QPointF> points;
        std::vector<Shape> shapes;
        std::vector<QPen> pens;
        int endsFilling = -1;  // whether the last line that set it left fills on; -1: none did
        std::vector<QPointF> pixels;   // for a kept placement: every vertex placed
        std::vector<qsizetype> first;  // each line's first pixel; -1 when it is not placed
    };
    struct Labels {
        qsizetype from = 0;
        qsizetype to = 0;
        std::vector<Label> labels;
    };
    QRectF plotRect;
    double scale = 1.0;
    QColor base;
    QString highlight;
    bool plainRaster = false;
    bool keep = false;
    bool endsFilling = false;  // the marks after the lines are drawn without antialiasing
    std::vector<OverlayItem> items;  // what Lines' from and to count; empty: the lines alone
    OverlayItem item(qsizetype i) const { return items.empty() ? OverlayItem{i, false} : items[size_t(i)]; }
    std::vector<Lines> lines;
    std::vector<Labels> labels;
    std::vector<QRectF> collars;
    std::vector<QRectF> rings;
    double diamondSize = 0.0;
    std::vector<Diamond> diamonds;
};

QRectF boundsOf(const QPointF* points, qsizetype count)
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (qsizetype i = 0; i < count; ++i) {
        x0 = std::min(x0, points[i].x());
        y0 = std::min(y0, points[i].y());
        x1 = std::max(x1, points[i].x());
        y1 = std::max(y1, points[i].y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QRectF grown(const QRectF& r, double by)
{
    return r.adjusted(-by, -by, by, by);
}

// Inclusive: a straight trace has an empty box.
bool reaches(const QRectF& reach, const QRect& area)
{
    return reach.right() >= area.left() && reach.left() <= area.x() + area.width()
        && reach.bottom() >= area.top() && reach.top() <= area.y() + area.height();
}

// A placed polygon within [low, high] filled in colour, at 45 % of its alpha when dashed.
// False when it has no area or lies outside the plot.
bool addFill(const OverlayScene& scene, OverlayScene::Lines& part, const QPolygonF& polygon, const QPointF& low,
             const QPointF& high, QColor colour, bool dashed)
{
    if (polygon.size() < 3 || !QRectF(low, high).intersects(scene.plotRect))
        return false;
    OverlayScene::Shape shape;
    shape.colour = colour;
    if (dashed)
        shape.colour.setAlphaF(shape.colour.alphaF() * 0.45f);
    // Intervals are filled without antialiasing: nothing lands beyond a pixel off their corners.
    shape.reach = grown(QRectF(low, high), 2.0);
    QRectF rectangle;
    if (scene.plainRaster && pixelExactRectangle(polygon, &rectangle)) {
        shape.kind = OverlayScene::Shape::Rectangle;
        shape.rectangle = rectangle;
    } else {
        shape.kind = isConvex(polygon) ? OverlayScene::Shape::Convex : OverlayScene::Shape::Polygon;
        shape.first = qsizetype(part.points.size());
        shape.count = int(polygon.size());
        part.points.insert(part.points.end(), polygon.cbegin(), polygon.cend());
    }
    part.shapes.push_back(shape);
    part.endsFilling = 1;
    return true;
}

// A run of placed points drawn with the pen of that index, reaching that far beyond them.
void addRun(OverlayScene::Lines& part, const QPointF* points, qsizetype count, int pen, double reach, bool solid)
{
    OverlayScene::Shape shape;
    shape.kind = OverlayScene::Shape::Run;
    shape.pen = pen;
    shape.first = qsizetype(part.points.size());
    shape.count = int(count);
    shape.reach = grown(boundsOf(points, count), reach);
    shape.solid = solid;
    part.points.insert(part.points.end(), points, points + count);
    part.shapes.push_back(shape);
}

void placeLines(const DrillingOverlay& overlay, const DataToPixel& dataToPixel, const OverlayScene& scene,
                OverlayScene::Lines& part)
{
    const double s = scene.scale;
    qsizetype points = 0;
    for (qsizetype i = part.from; i < part.to; ++i) {
        const OverlayItem item = scene.item(i);
        points += item.ribbon ? ribbonVertexCount(overlay, overlay.logRibbons.at(item.index))
                              : overlay.lines.at(item.index).points.size();
    }
    part.shapes.reserve(size_t(part.to - part.from));
    part.points.reserve(size_t(points));
    if (scene.keep) {
        part.pixels.reserve(size_t(points));
        part.first.reserve(size_t(part.to - part.from));
    }
    const auto notPlaced = [&] {
        if (scene.keep)
            part.first.push_back(-1);
    };
    const auto placedFrom = [&] {
        if (scene.keep)
            part.first.push_back(qsizetype(part.pixels.size()));
    };
    QPolygonF polygon;
    // A closed line's polygon, placed or not, kept and filled.
    const auto fill = [&](bool placeable, const QPointF& low, const QPointF& high, const QColor& colour, bool dashed) {
        if (!placeable) {
            notPlaced();
            return;
        }
        placedFrom();
        if (scene.keep)
            part.pixels.insert(part.pixels.end(), polygon.cbegin(), polygon.cend());
        addFill(scene, part, polygon, low, high, colour, dashed);
    };
    std::vector<QPointF> ribbonPoints;
    for (qsizetype index = part.from; index < part.to; ++index) {
        const OverlayItem item = scene.item(index);
        if (item.ribbon) {
            // Each run of one colour as a framed line of the same vertices is drawn; a kept
            // placement holds the runs' pixels one after another, NaN for a fill not placed.
            const LogRibbon& ribbon = overlay.logRibbons.at(item.index);
            const qsizetype from = qsizetype(part.pixels.size());
            if (!ribbon.outline) {
                bool placed = false;
                core::drilling::forEachLogRibbonRun(overlay, ribbon, [&](const LogRibbon& run) {
                    QPointF low;
                    QPointF high;
                    if (!placeRibbon(overlay, run, dataToPixel, nullptr, &polygon, &low, &high)) {
                        if (scene.keep)
                            part.pixels.resize(part.pixels.size() + size_t(core::drilling::logRibbonVertexCount(run)),
                                               QPointF(kNaN, kNaN));
                        return;
                    }
                    placed = true;
                    if (scene.keep)
                        part.pixels.insert(part.pixels.end(), polygon.cbegin(), polygon.cend());
                    addFill(scene, part, polygon, low, high, run.colour.isValid() ? run.colour : scene.base,
                            run.dashed);
                });
                if (scene.keep) {
                    // Nothing placed is kept as nothing, as for a line.
                    if (!placed)
                        part.pixels.resize(size_t(from));
                    part.first.push_back(placed ? from : -1);
                }
                continue;
            }
            part.endsFilling = 0;
            // An outline's runs share its pen.
            const QColor colour = ribbon.colour.isValid() ? ribbon.colour : scene.base;
            const bool selected = matchesHighlight(ribbonHoleId(overlay, ribbon), scene.highlight);
            const double w = ribbonPenWidth(ribbon);
            const QPen pen(colour, (selected ? w + 1.5 : w) * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
            const int penIndex = int(part.pens.size());
            const double reach = pen.widthF() + 2.0;
            part.pens.push_back(pen);
            placedFrom();
            // Stretches of consecutive placeable vertices, as forEachRun makes them.
            const auto endStretch = [&] {
                if (ribbonPoints.size() >= 2)
                    addRun(part, ribbonPoints.data(), qsizetype(ribbonPoints.size()), penIndex, reach, true);
                ribbonPoints.clear();
            };
            core::drilling::forEachLogRibbonRun(overlay, ribbon, [&](const LogRibbon& run) {
                const qsizetype count = core::drilling::logRibbonVertexCount(run);
                for (qsizetype i = 0; i < count; ++i) {
                    const QPointF p = ribbonPixel(overlay, run, i, dataToPixel);
                    if (scene.keep)
                        part.pixels.push_back(p);
                    if (finitePoint(p))
                        ribbonPoints.push_back(p);
                    else
                        endStretch();
                }
                endStretch();
            });
            continue;
        }
        const OverlayLine& trace = overlay.lines.at(item.index);
        if (!isDrawable(trace)) {
            notPlaced();
            continue;
        }
        const QColor colour = trace.colour.isValid() ? trace.colour : scene.base;
        if (trace.filled) {
            QPointF low;
            QPointF high;
            fill(placeClosed(trace, dataToPixel, s, &polygon, &low, &high), low, high, colour,
                 trace.penStyle == Qt::DashLine);
            continue;
        }
        part.endsFilling = 0;
        const bool selected = matchesHighlight(trace.holeId, scene.highlight);
        const double w = traceWidth(trace);
        QPen pen(colour, (selected ? w + 1.5 : w) * s, Qt::PenStyle(trace.penStyle), Qt::PenCapStyle(trace.capStyle),
                 Qt::RoundJoin);
        if (!trace.dashPattern.isEmpty())
            pen.setDashPattern(QList<qreal>(trace.dashPattern.begin(), trace.dashPattern.end()));
        const int penIndex = int(part.pens.size());
        const double reach = pen.widthF() + 2.0;
        const bool solid = pen.style() == Qt::SolidLine;
        part.pens.push_back(pen);
        placedFrom();
        forEachRun(
            trace, dataToPixel, s,
            [&](const QPolygonF& run) { addRun(part, run.constData(), run.size(), penIndex, reach, solid); },
            scene.keep ? &part.pixels : nullptr);
    }
}

QRectF circleAt(const QPointF& p, double diameter)
{
    return QRectF(p.x() - diameter / 2.0, p.y() - diameter / 2.0, diameter, diameter);
}

// Collars, selection rings and planned holes.
void placeMarks(const DrillingOverlay& overlay, const DataToPixel& dataToPixel, OverlayScene& scene)
{
    const double s = scene.scale;
    const QRectF& plotRect = scene.plotRect;
    const double d = s * markerDiameter(overlay.markerSize);
    auto visible = [&](const QRectF& r) { return r.adjusted(-s, -s, s, s).intersects(plotRect); };
    for (const QPointF& collar : overlay.collars) {
        if (!finitePoint(collar))
            continue;
        const QPointF p = dataToPixel(collar);
        if (!finitePoint(p))
            continue;
        const QRectF circle = circleAt(p, d);
        if (visible(circle))
            scene.collars.push_back(circle);
    }
    if (!scene.highlight.isEmpty()) {
        const qsizetype n = std::min(overlay.collars.size(), overlay.holeIds.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (!matchesHighlight(overlay.holeIds.at(i), scene.highlight) || !finitePoint(overlay.collars.at(i)))
                continue;
            const QPointF p = dataToPixel(overlay.collars.at(i));
            if (!finitePoint(p))
                continue;
            const QRectF ring = circleAt(p, 6.0 * s + d);
            if (visible(ring))
                scene.rings.push_back(ring);
        }
    }
    scene.diamondSize = 2.0 * s + d / 2.0;
    for (const core::drilling::OverlayCrossing& planned : overlay.crossings) {
        if (!finitePoint(planned.position))
            continue;
        const QPointF p = dataToPixel(planned.position);
        if (finitePoint(p))
            scene.diamonds.push_back({p, matchesHighlight(planned.holeId, scene.highlight)});
    }
}

void placeLabels(const DrillingOverlay& overlay, const DataToPixel& dataToPixel, const OverlayScene& scene,
                 const QFontMetricsF& metrics, OverlayScene::Labels& part)
{
    const double s = scene.scale;
    const double m = s * markerDiameter(overlay.markerSize) / 2.0;
    for (qsizetype i = part.from; i < part.to; ++i) {
        const core::drilling::OverlayLabel& label = overlay.labels.at(i);
        if (!std::isfinite(label.x) || !std::isfinite(label.y) || label.text.isEmpty())
            continue;
        const QPointF anchor = dataToPixel({label.x, label.y});
        double angle = -label.angle;
        if (label.compassAngle) {
            const double a = label.angle * M_PI / 180.0;
            const QPointF q = dataToPixel({label.x + std::sin(a), label.y + std::cos(a)});
            angle = std::atan2(q.y() - anchor.y(), q.x() - anchor.x()) * 180.0 / M_PI;
        }
        if (!finitePoint(anchor) || !std::isfinite(angle))
            continue;
        const QRectF br = metrics.boundingRect(label.text);
        QPointF origin;
        switch (label.anchor) {
        case 0: origin = {3.0 * s + m, -3.0 * s}; break;
        case 1: origin = {3.0 * s + m - br.left(), -br.center().y()}; break;
        case 2: origin = {-br.center().x(), 3.0 * s - br.top()}; break;
        default: break;
        }
        QTransform placement;
        placement.translate(anchor.x(), anchor.y());
        placement.rotate(angle);
        const QRectF box = placement.mapRect(br.translated(origin));
        if (!box.intersects(scene.plotRect))
            continue;
        // Glyphs may reach past their advance box.
        part.labels.push_back({anchor, angle, origin, label.text, grown(box, metrics.height())});
    }
}

// Places the scene in parts that whichever threads paint take as they come: the first band to
// start places, the others join in as they wake, and every band draws once all is placed.
class ScenePlacing {
public:
    ScenePlacing(const DrillingOverlay& overlay, const DataToPixel& dataToPixel, OverlayScene& scene,
                 const QFont& font, QPaintDevice* device)
        : m_overlay(overlay), m_mapper(dataToPixel), m_scene(scene), m_font(font), m_device(device)
    {
        // About this many vertices or labels to a part: enough to outweigh taking it.
        constexpr qsizetype kVertices = 4096;
        constexpr qsizetype kLabels = 16;
        qsizetype from = 0;
        qsizetype vertices = 0;
        if (!overlay.logRibbons.isEmpty())
            scene.items = overlayItems(overlay);
        const qsizetype items = overlay.lines.size() + overlay.logRibbons.size();
        for (qsizetype i = 0; i < items; ++i) {
            const OverlayItem item = scene.item(i);
            vertices += (item.ribbon ? ribbonVertexCount(overlay, overlay.logRibbons.at(item.index))
                                     : overlay.lines.at(item.index).points.size())
                + 1;
            if (vertices >= kVertices || i + 1 == items) {
                scene.lines.emplace_back();
                scene.lines.back().from = from;
                scene.lines.back().to = i + 1;
                from = i + 1;
                vertices = 0;
            }
        }
        for (qsizetype i = 0; i < overlay.labels.size(); i += kLabels) {
            scene.labels.emplace_back();
            scene.labels.back().from = i;
            scene.labels.back().to = std::min(i + kLabels, overlay.labels.size());
        }
        // Labels first: they take longest each.
        m_parts = int(scene.labels.size() + 1 + scene.lines.size());
    }

    // Places parts until none is left to take, then waits for those others are placing.
    void place()
    {
        for (;;) {
            const int part = m_next.fetch_add(1);
            if (part >= m_parts)
                break;
            try {
                placePart(part);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
            }
            if (m_done.fetch_add(1) + 1 == m_parts) {
                const std::lock_guard lock(m_mutex);
                m_placed.notify_all();
            }
        }
        if (m_done.load() < m_parts) {
            std::unique_lock lock(m_mutex);
            m_placed.wait(lock, [this] { return m_done.load() == m_parts; });
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    void placePart(int part)
    {
        const int labels = int(m_scene.labels.size());
        if (part < labels) {
            // Each thread measures text through its own font engine.
            const QFontMetricsF metrics(m_font, m_device);
            placeLabels(m_overlay, m_mapper, m_scene, metrics, m_scene.labels[size_t(part)]);
        } else if (part == labels) {
            placeMarks(m_overlay, m_mapper, m_scene);
        } else {
            placeLines(m_overlay, m_mapper, m_scene, m_scene.lines[size_t(part - labels - 1)]);
        }
    }

    const DrillingOverlay& m_overlay;
    const DataToPixel& m_mapper;
    OverlayScene& m_scene;
    QFont m_font;
    QPaintDevice* m_device;
    int m_parts = 0;
    std::atomic<int> m_next{0};
    std::atomic<int> m_done{0};
    std::mutex m_mutex;
    std::condition_variable m_placed;
    std::exception_ptr m_failure;
};

// Draws the stretches of a solid run whose segments come near, each with one more segment at either
// end: the joins near are the run's own and the new ends' caps lie out of reach. A stroke's pixels
// depend only on the outline around them, so those near come out as the whole run's; a band spends
// nothing on the rest of a long trace.
void drawRunNear(QPainter& painter, const QPointF* points, int count, const QRectF& near)
{
    if (count < 3) {
        painter.drawPolyline(points, count);
        return;
    }
    auto segmentNear = [&](int i) {
        const QPointF& a = points[i];
        const QPointF& b = points[i + 1];
        return std::max(a.x(), b.x()) >= near.left() && std::min(a.x(), b.x()) <= near.right()
            && std::max(a.y(), b.y()) >= near.top() && std::min(a.y(), b.y()) <= near.bottom();
    };
    int from = -1;
    int to = -1;
    for (int i = 0; i + 1 < count; ++i) {
        if (!segmentNear(i))
            continue;
        const int first = std::max(0, i - 1);
        int last = i + 1;
        while (last < count - 1 && segmentNear(last))
            ++last;
        last = std::min(count - 1, last + 1);
        // Stretches that meet are drawn as one: overlapping caps would blend twice.
        if (from >= 0 && first <= to) {
            to = last;
        } else {
            if (from >= 0)
                painter.drawPolyline(points + from, to - from + 1);
            from = first;
            to = last;
        }
        i = last - 1;
    }
    if (from >= 0)
        painter.drawPolyline(points + from, to - from + 1);
}

// Draws what of the scene reaches area, with the calls and painter states a whole paint uses.
void drawScene(QPainter& painter, const OverlayScene& scene, const QRect& area)
{
    const double s = scene.scale;
    painter.save();
    painter.setClipRect(scene.plotRect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);

    // Runs of intervals share one painter state: no pen, no antialiasing, the brush changed only
    // with the colour.
    bool filling = false;
    const QPen* pen = nullptr;
    QColor brushColour;
    for (const OverlayScene::Lines& part : scene.lines) {
        for (const OverlayScene::Shape& shape : part.shapes) {
            if (!reaches(shape.reach, area))
                continue;
            const QPointF* points = part.points.data() + shape.first;
            if (shape.kind == OverlayScene::Shape::Run) {
                if (filling) {
                    painter.setRenderHint(QPainter::Antialiasing, true);
                    painter.setBrush(Qt::NoBrush);
                    filling = false;
                }
                const QPen& runPen = part.pens[size_t(shape.pen)];
                if (&runPen != pen) {
                    painter.setPen(runPen);
                    pen = &runPen;
                }
                if (shape.solid && !area.contains(shape.reach.toAlignedRect()))
                    drawRunNear(painter, points, shape.count, grown(QRectF(area), runPen.widthF() + 2.0));
                else
                    painter.drawPolyline(points, shape.count);
                continue;
            }
            if (!filling) {
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(Qt::NoPen);
                filling = true;
                pen = nullptr;
                brushColour = QColor();
            }
            if (shape.kind == OverlayScene::Shape::Rectangle) {
                painter.fillRect(shape.rectangle, shape.colour);
                continue;
            }
            if (shape.colour != brushColour) {
                painter.setBrush(shape.colour);
                brushColour = shape.colour;
            }
            if (shape.kind == OverlayScene::Shape::Convex)
                painter.drawConvexPolygon(points, shape.count);
            else
                painter.drawPolygon(points, shape.count, Qt::OddEvenFill);
        }
    }
    // As after drawing every line: a band that left out the last ones still ends in the same state.
    bool endsFilling = false;
    for (auto part = scene.lines.crbegin(); part != scene.lines.crend(); ++part) {
        if (part->endsFilling >= 0) {
            endsFilling = part->endsFilling == 1;
            break;
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, !endsFilling);

    const QColor& base = scene.base;
    painter.setPen(QPen(base, s, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(base);
    for (const QRectF& circle : scene.collars) {
        if (reaches(grown(circle, s + 2.0), area))
            painter.drawEllipse(circle);
    }
    if (!scene.rings.empty()) {
        const double w = std::max(1.5 * s, 1.5);
        painter.setPen(QPen(base, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        for (const QRectF& ring : scene.rings) {
            if (reaches(grown(ring, w + 2.0), area))
                painter.drawEllipse(ring);
        }
    }

    painter.setBrush(Qt::NoBrush);
    const double k = scene.diamondSize;
    int diamondPen = -1;
    for (const OverlayScene::Diamond& planned : scene.diamonds) {
        const double w = (planned.selected ? 2.5 : 1.5) * s;
        if (!reaches(grown(QRectF(planned.centre, planned.centre), k + w + 2.0), area))
            continue;
        if (diamondPen != int(planned.selected)) {
            painter.setPen(QPen(base, w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            diamondPen = int(planned.selected);
        }
        painter.drawPolygon(diamond(planned.centre, k));
    }

    painter.setPen(base);
    for (const OverlayScene::Labels& part : scene.labels) {
        for (const OverlayScene::Label& label : part.labels) {
            if (!reaches(label.reach, area))
                continue;
            painter.save();
            painter.translate(label.anchor);
            painter.rotate(label.angle);
            painter.drawText(label.origin, label.text);
            painter.restore();
        }
    }
    painter.restore();
}

}  // namespace

void paintDrillingOverlay(QPainter& painter, const core::drilling::DrillingOverlay& overlay,
                          const DataToPixel& dataToPixel, const QRectF& plotRect, double sizeScale,
                          DrillingPlacement* keep, const QList<double>& viewKey)
{
    if (keep)
        keep->clear();
    if (!plotRect.isValid() || !dataToPixel || !std::isfinite(sizeScale) || !(sizeScale > 0.0))
        return;
    OverlayScene scene;
    scene.plotRect = plotRect;
    scene.scale = sizeScale;
    scene.base = overlay.colour.isValid() ? overlay.colour : QColor(Qt::darkCyan);
    scene.highlight = overlay.highlightedHoleId.trimmed();
    scene.plainRaster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster
        && painter.deviceTransform().type() == QTransform::TxNone;
    // Hit tests place at size scale 1.
    scene.keep = keep && sizeScale == 1.0;
    ScenePlacing placing(overlay, dataToPixel, scene, painter.font(), painter.device());
    maps::paintThroughBands(painter, [&](QPainter& band, const QRect& area) {
        placing.place();
        drawScene(band, scene, area);
    });
    if (!scene.keep)
        return;
    placing.place();  // all placed already, unless no band was drawn
    DrillingPlacement::Data& kept = *keep->d;
    kept.lines = overlay.lines;
    kept.ribbons = overlay.logRibbons;
    kept.trace = overlay.logTrace;
    kept.colours = overlay.logColours;
    kept.view = viewKey;
    kept.first.reserve(size_t(overlay.lines.size()));
    kept.ribbonFirst.reserve(size_t(overlay.logRibbons.size()));
    for (const OverlayScene::Lines& part : scene.lines) {
        const qsizetype base = qsizetype(kept.pixels.size());
        for (size_t k = 0; k < part.first.size(); ++k) {
            const qsizetype first = part.first[k];
            const bool ribbon = scene.item(part.from + qsizetype(k)).ribbon;
            (ribbon ? kept.ribbonFirst : kept.first).push_back(first < 0 ? -1 : base + first);
        }
        kept.pixels.insert(kept.pixels.end(), part.pixels.cbegin(), part.pixels.cend());
    }
    kept.complete = true;
}

}  // namespace ui
