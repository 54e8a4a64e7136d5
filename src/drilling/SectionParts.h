#pragma once

// What the section overlay builder's parts share: station cursors along the line, a hole's log
// nodes by depth, the parameters a piece is cut at, border pieces and segments. Internal to the
// drilling library.

#include "drilling/SectionOverlay.h"

#include "core/Nan.h"
#include "core/Line.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingTrace.h"
#include "drilling/PlanOverlay.h"

#include <QMap>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace core::drilling::section {

using core::kNaN;

// sliceLineStyle, written in place where pieces are written.
inline int styleAt(double crossOffset, const Configuration& configuration)
{
    return crossOffset > configuration.foreground + 1e-8 || crossOffset < -configuration.background - 1e-8
        ? Qt::DashLine
        : Qt::SolidLine;
}

// Shared: every dashed piece takes one, and a copy allocates nothing.
inline const QList<double>& slicePattern(double crossOffset)
{
    static const QList<double> front{8.0, 4.0};
    static const QList<double> behind{2.0, 2.0};
    return crossOffset >= 0.0 ? front : behind;
}

// A solid look's pattern: made at start-up, so no piece tests a static's guard for it.
inline const QList<double> noDashes;

// Index i of the table segment (i, i + 1) that holds x, the first below and the last above.
inline qsizetype segmentOf(const QList<QPointF>& table, double x)
{
    const auto upper = std::upper_bound(table.cbegin(), table.cend(), x,
                                        [](double v, const QPointF& p) { return v < p.x(); });
    const qsizetype i = (upper - table.cbegin()) - 1;
    return std::clamp<qsizetype>(i, 0, table.size() - 2);
}

// Lookups in a table sorted by x that start where the previous one ended: a builder's queries
// follow the trace, so the segment is mostly the same one or a neighbour. Each lookup gives the
// same segment as segmentOf, and the values are formed as SectionFrame forms them.
class TableCursor {
public:
    explicit TableCursor(const QList<QPointF>& table)
        : m_table(table), m_last(std::max<qsizetype>(table.size() - 2, 0))
    {
        if (table.size() >= 2)
            m_slope = slopeOf(table.at(0), table.at(1));
    }

    // A segment's slope, and the value at x on it: every lookup interpolates so.
    static double slopeOf(const QPointF& p, const QPointF& q)
    {
        return (q.y() - p.y()) / (q.x() - p.x());
    }
    static double valueAt(const QPointF& p, double slope, double x)
    {
        return p.y() + (x - p.x()) * slope;
    }

    // segmentOf(table, x); the table has at least two entries.
    qsizetype segment(double x)
    {
        const QPointF* t = m_table.constData();
        qsizetype i = m_hint;
        if (std::isnan(x)) {
            i = m_last;
        } else if (t[i].x() <= x) {
            for (int k = 0; k < 4 && i < m_last && t[i + 1].x() <= x; ++k)
                ++i;
            if (i < m_last && t[i + 1].x() <= x)
                i = segmentOf(m_table, x);
        } else {
            for (int k = 0; k < 4 && i > 0 && !(t[i].x() <= x); ++k)
                --i;
            if (i > 0 && !(t[i].x() <= x))
                i = segmentOf(m_table, x);
        }
        // The slope is divided out once a segment, not on every lookup in it.
        if (i != m_hint) {
            m_hint = i;
            m_slope = slopeOf(t[i], t[i + 1]);
        }
        return i;
    }

    // Index of the first entry whose x is above x, as std::upper_bound finds it.
    qsizetype firstAbove(double x)
    {
        // Mostly x lies in the segment of the last lookup.
        const QPointF* t = m_table.constData();
        if (m_table.size() >= 2 && t[m_hint].x() <= x && x < t[m_hint + 1].x())
            return m_hint + 1;
        if (std::isnan(x))
            return m_table.size();
        const qsizetype i = segment(x);
        qsizetype first = m_table.at(i).x() <= x ? i + 1 : i;
        if (first < m_table.size() && m_table.at(first).x() <= x)
            ++first;
        return first;
    }

    // interpolated(x), at once when x lies in the segment of the last lookup, as the next point
    // along a curve mostly does; the table has at least two entries.
    double interpolatedNear(double x)
    {
        const QPointF& p = m_table.constData()[m_hint];
        const QPointF& q = m_table.constData()[m_hint + 1];
        if (p.x() <= x && x < q.x())
            return valueAt(p, m_slope, x);
        return interpolated(x);
    }

    // held(x), at once when x lies strictly within the segment of the last lookup, as the next
    // point along a trace mostly does.
    double heldNear(double x)
    {
        if (m_table.size() >= 2) {
            const QPointF& p = m_table.constData()[m_hint];
            const QPointF& q = m_table.constData()[m_hint + 1];
            if (p.x() < x && x < q.x())
                return valueAt(p, m_slope, x);
        }
        return held(x);
    }

    // Linear interpolation within the segment that holds x (extrapolated beyond the ends).
    double interpolated(double x)
    {
        const qsizetype i = segment(x);  // before m_slope is read: it sets the slope
        return valueAt(m_table.at(i), m_slope, x);
    }

    // interpolated(x) and the segment's slope.
    void interpolateWithSlope(double x, double* value, double* slope)
    {
        const qsizetype i = segment(x);  // before m_slope is read: it sets the slope
        *value = valueAt(m_table.at(i), m_slope, x);
        *slope = m_slope;
    }
    // interpolateWithSlope(x) without a call when x lies in the segment of the last lookup, as a
    // bar's next node mostly does.
    void interpolateWithSlopeNear(double x, double* value, double* slope)
    {
        const QPointF* t = m_table.constData();
        if (m_table.size() >= 2 && t[m_hint].x() <= x && x < t[m_hint + 1].x()) {
            *value = valueAt(t[m_hint], m_slope, x);
            *slope = m_slope;
            return;
        }
        interpolateWithSlope(x, value, slope);
    }

    // Linear interpolation, held constant beyond the table's ends.
    double held(double x)
    {
        if (m_table.isEmpty())
            return 0.0;
        if (m_table.size() < 2 || x <= m_table.first().x())
            return m_table.first().y();
        if (x >= m_table.last().x())
            return m_table.last().y();
        return interpolated(x);
    }

    const QList<QPointF>& table() const { return m_table; }

private:
    const QList<QPointF>& m_table;
    qsizetype m_last;
    qsizetype m_hint = 0;
    double m_slope = 0.0;  // of the segment at m_hint
};

// A built frame's mappings through cursors; the frame has at least two stations.
class FrameCursor {
public:
    explicit FrameCursor(const SectionFrame& frame)
        : m_frame(frame), m_stations(frame.stationTable), m_offsets(frame.offsetTable)
    {
    }
    double stationAt(double along) { return m_stations.interpolated(along); }
    double stationNear(double along) { return m_stations.interpolatedNear(along); }
    void stationAndSlopeNear(double along, double* station, double* slope)
    {
        m_stations.interpolateWithSlopeNear(along, station, slope);
    }
    double crossOffset(double east, double north)
    {
        return m_frame.rawCross(east, north) - m_offsets.held(m_frame.along(east, north));
    }
    // crossOffset(east, north) of a point that lies at along.
    double crossOffsetAt(double east, double north, double along)
    {
        return m_frame.rawCross(east, north) - m_offsets.heldNear(along);
    }
    TableCursor& stations() { return m_stations; }

private:
    const SectionFrame& m_frame;
    TableCursor m_stations;
    TableCursor m_offsets;
};

// One by one, so that a line joined many times grows geometrically.
inline void appendPoints(QList<QPointF>* list, std::span<const QPointF> points)
{
    for (const QPointF& p : points)
        list->append(p);
}

struct Point3 {
    double east = 0.0;
    double north = 0.0;
    double elevation = 0.0;
};

// Blends give their ends exactly at 0 and 1, so that pieces meeting at a depth share the
// values worked out there.
inline Point3 lerp(const Point3& a, const Point3& b, double t)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return {a.east + (b.east - a.east) * t, a.north + (b.north - a.north) * t,
            a.elevation + (b.elevation - a.elevation) * t};
}

inline QPointF lerp(const QPointF& a, const QPointF& b, double t)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return a + (b - a) * t;
}

inline double lerp(double a, double b, double t)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return a + (b - a) * t;
}

// The length of a normal or of a blend of two: such values are at most a few units long, so
// the plain root neither overflows nor loses what matters, at a fraction of hypot's cost.
inline double normalLength(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// A trace direction within the section's plane: its fall and its run along the line.
inline QPointF sectionLeanOf(const Direction& d, const SectionFrame& frame)
{
    return {-d.up, d.east * frame.ux + d.north * frame.uy};
}

// The section normal of such a lean: across the trace within the section's plane.
inline QPointF sectionNormalOfLean(const QPointF& lean)
{
    const double v = lean.x();
    const double g = lean.y();
    const double length = normalLength(v, g);
    return length > 1e-12 ? QPointF(v / length, g / length) : QPointF(1.0, 0.0);
}

// The section normal of a trace direction.
inline QPointF sectionNormalOf(const Direction& d, const SectionFrame& frame)
{
    return sectionNormalOfLean(sectionLeanOf(d, frame));
}

inline Point3 at(const Hole& hole, double depth)
{
    const TracePoint p = positionAtDepth(hole, depth);
    return {p.east, p.north, p.elevation};
}

// Values by depth in one open-addressed table: a hole asks for a few thousand depths, and
// a node-based hash spends more on its buckets than on the answers. Depths that compare
// equal share an entry; a NaN depth is never kept.
template<typename V>
class ByDepth {
public:
    V* find(double depth)
    {
        if (m_used == 0 || std::isnan(depth))
            return nullptr;
        const quint64 key = keyOf(depth);
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            Entry& e = m_entries[i];
            if (!live(e))
                return nullptr;
            if (e.key == key)
                return &e.value;
        }
    }
    // The entry of a depth not kept yet, to be filled in; null for a NaN depth.
    V* add(double depth)
    {
        if (std::isnan(depth))
            return nullptr;
        if (2 * (m_used + 1) > m_entries.size())
            grow();
        const quint64 key = keyOf(depth);
        size_t i = slotOf(key);
        while (live(m_entries[i]))
            i = (i + 1) & m_mask;
        m_entries[i] = {key, V{}, m_generation};
        ++m_used;
        return &m_entries[i].value;
    }
    // The value, kept unless the depth is NaN; the depth must not be kept yet.
    V insert(double depth, const V& value)
    {
        if (V* entry = add(depth))
            *entry = value;
        return value;
    }
    // Forgets every depth and keeps the room: entries of an older generation count as free.
    void clear()
    {
        m_used = 0;
        if (++m_generation == 0) {
            std::fill(m_entries.begin(), m_entries.end(), Entry{});
            m_generation = 1;
        }
    }

private:
    struct Entry {
        quint64 key = 0;
        V value{};
        quint32 generation = 0;
    };
    bool live(const Entry& e) const { return e.generation == m_generation; }
    static quint64 keyOf(double depth)
    {
        const double d = depth == 0.0 ? 0.0 : depth;  // -0 and 0 alike
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    }
    // The product's top bits: a round depth's low bits are all zero.
    size_t slotOf(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
    void grow()
    {
        std::vector<Entry> old = std::move(m_entries);
        m_entries.assign(std::max<size_t>(64, old.size() * 2), Entry{});
        m_mask = m_entries.size() - 1;
        m_shift = 64 - std::countr_zero(m_entries.size());
        for (const Entry& e : old) {
            if (!live(e))
                continue;
            size_t i = slotOf(e.key);
            while (live(m_entries[i]))
                i = (i + 1) & m_mask;
            m_entries[i] = e;
        }
    }
    std::vector<Entry> m_entries;
    size_t m_mask = 0;
    int m_shift = 63;
    size_t m_used = 0;
    quint32 m_generation = 1;
};

template<typename T>
bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// QColor's own comparison, skipped for copies of one colour: bars of a run share theirs. Its
// bytes alone never decide that two colours differ, for they hold padding.
inline bool sameColour(const QColor& a, const QColor& b)
{
    return sameBytes(a, b) || a == b;
}

// A piece's trace point at parameter t: its height, its unit normal and where it lies along
// the line.
struct Centre {
    double elevation;
    QPointF normal;
    double along;
};

inline QPointF plan(const Point3& p)
{
    return {p.east, p.north};
}

// The blend of n0 and n1 at t normalised as interpolateNormal does; false when it has no
// length, and the answer depends on more than the blend.
inline bool unitBlend(const QPointF& blend, QPointF* unit)
{
    const double length = normalLength(blend.x(), blend.y());
    if (!(length >= 1e-12))
        return false;
    *unit = blend / length;
    return true;
}

// The normalised blend of two normals; the nearer end's normal when they cancel out.
inline QPointF interpolateNormal(const QPointF& n0, const QPointF& n1, double t)
{
    QPointF unit;
    if (unitBlend(lerp(n0, n1, t), &unit))
        return unit;
    const QPointF nearer = t < 0.5 ? n0 : n1;
    const double nearerLength = normalLength(nearer.x(), nearer.y());
    return nearerLength >= 1e-12 ? nearer / nearerLength : QPointF(1.0, 0.0);
}

// What a hole's log pieces need at one depth, worked out once: neighbouring pieces and every
// channel end at the same depths.
struct LogNode {
    // What a node is made with; the rest is worked out when a piece first asks for it.
    LogNode(const TracePoint& p, const QPointF& lean, double along, double cross)
        : point{p.east, p.north, p.elevation}, along(along), cross(cross), lean(lean)
    {
    }
    Point3 point;
    double along;
    double cross;
    QPointF lean;    // the trace direction within the section's plane
    QPointF normal{kNaN, kNaN};  // the section normal there once asked for, NaN before
    QPointF unit;  // normalised as a piece normalises its end's normal; set with normal
    double station;  // at along, with the slope there, once asked for
    double slope;
    qint64 trace = -1;     // the log trace point last made for it
    qint64 ownTrace = -1;  // the one made with its own unit normal
    bool hasStation = false;
};

// A hole's log nodes by depth.
class LogNodes {
public:
    explicit LogNodes(const SectionFrame& frame) : m_frame(frame), m_offsets(frame.offsetTable) {}
    // Starts on a hole with nothing kept, the room kept from the holes before.
    void start(const Hole& hole)
    {
        m_placer.start(hole);
        m_index.clear();
        m_nodes.clear();
        m_lastDepth = kNaN;
        // Samples mostly start and end on whole metres and curves join their middles, so the
        // half metres down to the hole's end are looked up directly.
        const double halves = hole.depth >= 0.0 ? std::floor(std::min(hole.depth, kGridDepth) * 2.0) + 1.0 : 0.0;
        m_grid.assign(size_t(halves), -1);
        m_gridSize = quint32(halves);
    }
    // The node at depth; a piece mostly starts where the one before it ended.
    qint32 at(double depth)
    {
        if (depth == m_lastDepth)
            return m_last;
        // Doubling is exact, so distinct depths keep distinct slots; -0 shares 0's. NaN and
        // depths off the grid fail the range test.
        const double half = depth * 2.0;
        const qint32 whole = half >= 0.0 && half < double(m_gridSize) ? qint32(half) : -1;
        if (whole >= 0 && double(whole) == half) {
            qint32& slot = m_grid[size_t(whole)];
            const qint32 index = slot;  // read once: m_last's store could alias the slot
            if (index < 0)
                return make(depth, &slot);
            m_lastDepth = depth;
            m_last = index;
            return index;
        }
        return offGrid(depth);
    }
    LogNode& operator[](qint32 index) { return m_nodes[size_t(index)]; }
    // The node's section normal; a curve's nodes never ask for theirs.
    const QPointF& normal(qint32 index)
    {
        LogNode& node = m_nodes[size_t(index)];
        // A section normal is never NaN.
        if (std::isnan(node.normal.x())) {
            node.normal = sectionNormalOfLean(node.lean);
            node.unit = ownUnit(node.normal);
        }
        return node.normal;
    }

private:
    // interpolateNormal(n, n, 0): the blend at 0 is n itself, and when n has no length its
    // nearer end has none either.
    static QPointF ownUnit(const QPointF& n)
    {
        const double length = normalLength(n.x(), n.y());
        return length >= 1e-12 ? n / length : QPointF(1.0, 0.0);
    }
    // Deeper holes keep their lower half metres in the hash.
    static constexpr double kGridDepth = 16384.0;

    qint32 offGrid(double depth)
    {
        const qint32* found = m_index.find(depth);
        const qint32 index = found ? *found : m_index.insert(depth, make(depth, &m_spare));  // a NaN depth is made afresh
        m_lastDepth = depth;
        m_last = index;
        return index;
    }
    // The node at depth, made new, into its slot and as the last one asked for.
    qint32 make(double depth, qint32* slot)
    {
        TracePoint p;
        Direction d;
        if (!m_placer.placeCommon(depth, &p, &d))
            return makeAnyhow(depth, slot);
        const double along = m_frame.along(p.east, p.north);
        if (!(m_low < along && along < m_high) || m_nodes.size() == m_nodes.capacity())
            return append(p, sectionLeanOf(d, m_frame), along, depth, slot);
        const double cross = m_frame.rawCross(p.east, p.north) - heldOffset(along);
        const qint32 index = qint32(m_nodes.size());
        m_nodes.emplace_back(p, sectionLeanOf(d, m_frame), along, cross);
        return madeAt(depth, slot, index);
    }
    qint32 makeAnyhow(double depth, qint32* slot)
    {
        TracePoint p;
        Direction d;
        m_placer.placeAnyhow(depth, &p, &d);
        return put(p, sectionLeanOf(d, m_frame), m_frame.along(p.east, p.north), depth, slot);
    }
    qint32 append(TracePoint p, QPointF lean, double along, double depth, qint32* slot)
    {
        return put(p, lean, along, depth, slot);
    }
    qint32 put(const TracePoint& p, const QPointF& lean, double along, double depth,
               qint32* slot)
    {
        const double cross = m_frame.rawCross(p.east, p.north) - heldOffset(along);
        const qint32 index = qint32(m_nodes.size());
        m_nodes.emplace_back(p, lean, along, cross);
        return madeAt(depth, slot, index);
    }
    qint32 madeAt(double depth, qint32* slot, qint32 index)
    {
        *slot = index;
        m_lastDepth = depth;
        m_last = index;
        return index;
    }
    // The offset table's held value at along, as FrameCursor::crossOffset takes it: neighbouring
    // nodes mostly share a table segment, and strictly within one the cursor interpolates so.
    double heldOffset(double along)
    {
        if (m_low < along && along < m_high)
            return m_lowOffset + (along - m_low) * m_slope;
        return heldOffsetAnew(along);
    }
    double heldOffsetAnew(double along)
    {
        // Strictly within the table, held interpolates in the segment looked up here.
        const QList<QPointF>& table = m_frame.offsetTable;
        if (!(table.size() >= 2 && along > table.first().x() && along < table.last().x()))
            return m_offsets.held(along);
        const qsizetype i = m_offsets.segment(along);
        const QPointF& p = table.at(i);
        const QPointF& q = table.at(i + 1);
        m_low = p.x();
        m_high = q.x();
        m_lowOffset = p.y();
        m_slope = TableCursor::slopeOf(p, q);
        return m_lowOffset + (along - m_low) * m_slope;
    }

    const SectionFrame& m_frame;
    TableCursor m_offsets;
    // The offset table segment of the last node placed anew: (m_low, m_high) with its slope.
    double m_low = kNaN;
    double m_high = kNaN;
    double m_lowOffset = 0.0;
    double m_slope = 0.0;
    DepthPlacer m_placer;
    ByDepth<qint32> m_index;
    std::vector<qint32> m_grid;  // node by half metre, -1 for none yet
    quint32 m_gridSize = 0;
    std::vector<LogNode> m_nodes;
    double m_lastDepth = kNaN;
    qint32 m_last = -1;
    qint32 m_spare = -1;  // the slot of a node made off the grid
};

using Parameters = QVarLengthArray<double, 16>;

inline void sortUnique(Parameters* values)
{
    // A handful of values, mostly in order already.
    double* v = values->data();
    const qsizetype n = values->size();
    for (qsizetype i = 1; i < n; ++i) {
        const double x = v[i];
        qsizetype j = i;
        for (; j > 0 && x < v[j - 1]; --j)
            v[j] = v[j - 1];
        v[j] = x;
    }
    values->erase(std::unique(values->begin(), values->end()), values->end());
}

// {from, to}, without the list constructor's general copy.
inline Parameters parametersOf(double from, double to)
{
    Parameters values;
    values.append(from);
    values.append(to);
    return values;
}

// sortUnique of {from, to} and what was added to them: mostly nothing, and two values in order
// stay as they are.
inline void sortUniqueAdded(Parameters* values)
{
    if (!(values->size() == 2 && values->at(0) < values->at(1)))
        sortUnique(values);
}

// sortUnique of {from, to} and parameters strictly between them added after: those of one lookup
// come in order or in reverse, and are then only moved into place.
inline void sortUniqueBetween(Parameters* values)
{
    double* v = values->data();
    const qsizetype n = values->size();
    if (n == 2 && v[0] < v[1])
        return;
    if (n >= 3 && v[0] < v[1]) {
        bool up = true;
        bool down = true;
        for (qsizetype i = 3; i < n; ++i) {
            up &= v[i - 1] < v[i];
            down &= v[i] < v[i - 1];
        }
        const double low = up ? v[2] : v[n - 1];
        const double high = up ? v[n - 1] : v[2];
        if ((up || down) && v[0] < low && high < v[1]) {
            const double to = v[1];
            // A few values: moved one by one rather than through memmove.
            if (up) {
                for (qsizetype i = 1; i + 1 < n; ++i)
                    v[i] = v[i + 1];
            } else {
                for (qsizetype i = 1, j = n - 1; i < j; ++i, --j) {
                    const double x = v[i];
                    v[i] = v[j];
                    v[j] = x;
                }
            }
            v[n - 1] = to;
            return;
        }
    }
    sortUnique(values);
}

// Parameters in (a, b) where a quantity linear from v0 (t = 0) to v1 (t = 1) passes a table x.
inline void crossingsOf(TableCursor& cursor, double v0, double v1, double a, double b, Parameters* out)
{
    if (!(std::abs(v1 - v0) > 1e-12))
        return;
    const double low = std::min(lerp(v0, v1, a), lerp(v0, v1, b));
    const double high = std::max(lerp(v0, v1, a), lerp(v0, v1, b));
    const QList<QPointF>& table = cursor.table();
    for (qsizetype i = cursor.firstAbove(low); i < table.size() && table.at(i).x() < high; ++i) {
        const double t = (table.at(i).x() - v0) / (v1 - v0);
        if (t > a && t < b)
            out->append(t);
    }
}

// A bordered ribbon piece: the trace points of its edges are the count from first on in its
// group's centres, its edges inner and outer metres across them.
struct BorderPiece {
    double depth = 0.0;
    qsizetype first = 0;
    qsizetype count = 0;
    qsizetype pen = 0;  // the builder's border pen it is outlined with
    QColor fill;        // a new bar colour starts a new outline
    double inner = 0.0;
    double outer = 0.0;
    // The stretches recorded with it, from firstStretch on in its group's.
    qsizetype firstStretch = 0;
    qsizetype stretches = 0;
};

// A piece that goes on from the one recorded before it, from its last centre, at its sides and in
// its pen: always in that one's outline, it is kept as a stretch of it for each centre after its
// first.
struct BorderStretch {
    QColor fill;
    double depth;
    quint32 centre;
    bool samePiece;  // as the stretch before
};

// A border group's pieces as they were recorded; most of a run's are stretches, which are
// written without being tested again.
struct BorderPieces {
    std::vector<BorderPiece> pieces;
    std::vector<quint32> centres;
    // Room for the stretches, grown and never shrunk; those made end at nextStretch.
    std::vector<BorderStretch> stretches;
    BorderStretch* nextStretch = nullptr;
    BorderStretch* stretchLimit = nullptr;
    // What a stretch goes on from: the last piece's pen when it takes stretches (-2: none, no
    // pen's index), its last centre and sides.
    qsizetype tailPen = -2;
    quint32 tailCentre = 0;
    double tailInner = 0.0;
    double tailOuter = 0.0;

    // Moved, never copied: a copy's next stretch would lie in the room of the one copied.
    BorderPieces() = default;
    BorderPieces(BorderPieces&&) noexcept = default;
    BorderPieces& operator=(BorderPieces&&) noexcept = default;
    BorderPieces(const BorderPieces&) = delete;
    BorderPieces& operator=(const BorderPieces&) = delete;

    void clear()
    {
        pieces.clear();
        centres.clear();
        nextStretch = stretches.data();
        tailPen = -2;
    }
    size_t stretchCount() const { return size_t(nextStretch - stretches.data()); }
    void addStretch(const QColor& fill, double depth, quint32 centre, bool samePiece)
    {
        BorderStretch* stretch = nextStretch;
        if (stretch == stretchLimit)
            stretch = growStretches();
        nextStretch = stretch + 1;
        stretch->fill = fill;
        stretch->depth = depth;
        stretch->centre = centre;
        stretch->samePiece = samePiece;
    }
    // Where the next stretch goes once there is room for it.
    BorderStretch* growStretches()
    {
        const size_t made = stretchCount();
        stretches.resize(2 * stretches.size() + 64);
        nextStretch = stretches.data() + made;
        stretchLimit = stretches.data() + stretches.size();
        return nextStretch;
    }
};

// One 3D segment to draw, with what every piece of it shares.
struct Segment {
    Point3 p0;
    Point3 p1;
    QColor colour;
    double width = 2.0;
    double offset0 = 0.0;  // metres across the trace
    double offset1 = 0.0;
    int capStyle = Qt::RoundCap;
    bool filled = false;
    QPointF normal0{1.0, 0.0};
    QPointF normal1{1.0, 0.0};
    double depth0 = 0.0;
    double depth1 = 0.0;
};

// Piece k of n equal pieces between two depths, with its ends' nodes and positions.
inline Segment pieceOf(LogNodes& nodes, double from, double to, int k, int n, qint32 (&ends)[2])
{
    Segment s;
    s.depth0 = lerp(from, to, double(k) / n);
    s.depth1 = lerp(from, to, double(k + 1) / n);
    ends[0] = nodes.at(s.depth0);
    ends[1] = nodes.at(s.depth1);
    s.p0 = nodes[ends[0]].point;
    s.p1 = nodes[ends[1]].point;
    return s;
}

}  // namespace core::drilling::section
