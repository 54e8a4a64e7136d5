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
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace core::drilling {

namespace {

using core::kNaN;


// sliceLineStyle, written in place where pieces are written.
inline int styleAt(double crossOffset, const Configuration& configuration)
{
    return crossOffset > configuration.foreground + 1e-8 || crossOffset < -configuration.background - 1e-8
        ? Qt::DashLine
        : Qt::SolidLine;
}

// Shared: every dashed piece takes one, and a copy allocates nothing.
const QList<double>& slicePattern(double crossOffset)
{
    static const QList<double> front{8.0, 4.0};
    static const QList<double> behind{2.0, 2.0};
    return crossOffset >= 0.0 ? front : behind;
}

// A solid look's pattern: made at start-up, so no piece tests a static's guard for it.
const QList<double> noDashes;

// QString::number(metres, 'f', 0) without its general formatter: both round a half away from
// zero, and below 2^53 the rounded value is a whole number that converts exactly.
QString wholeMetres(double metres)
{
    if (std::abs(metres) < 9007199254740992.0 && !(metres == 0.0 && std::signbit(metres)))
        return QString::number(qint64(std::round(metres)));
    return QString::number(metres, 'f', 0);
}

bool failWith(QString* error, const char* message)
{
    if (error)
        *error = QString::fromLatin1(message);
    return false;
}

// Index i of the table segment (i, i + 1) that holds x, the first below and the last above.
qsizetype segmentOf(const QList<QPointF>& table, double x)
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
void appendPoints(QList<QPointF>* list, std::span<const QPointF> points)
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
Point3 lerp(const Point3& a, const Point3& b, double t)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return {a.east + (b.east - a.east) * t, a.north + (b.north - a.north) * t,
            a.elevation + (b.elevation - a.elevation) * t};
}

QPointF lerp(const QPointF& a, const QPointF& b, double t)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return a + (b - a) * t;
}

double lerp(double a, double b, double t)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    return a + (b - a) * t;
}

// The length of a normal or of a blend of two: such values are at most a few units long, so
// the plain root neither overflows nor loses what matters, at a fraction of hypot's cost.
double normalLength(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

// A trace direction within the section's plane: its fall and its run along the line.
QPointF sectionLeanOf(const Direction& d, const SectionFrame& frame)
{
    return {-d.up, d.east * frame.ux + d.north * frame.uy};
}

// The section normal of such a lean: across the trace within the section's plane.
QPointF sectionNormalOfLean(const QPointF& lean)
{
    const double v = lean.x();
    const double g = lean.y();
    const double length = normalLength(v, g);
    return length > 1e-12 ? QPointF(v / length, g / length) : QPointF(1.0, 0.0);
}

// The section normal of a trace direction.
QPointF sectionNormalOf(const Direction& d, const SectionFrame& frame)
{
    return sectionNormalOfLean(sectionLeanOf(d, frame));
}

Point3 at(const Hole& hole, double depth)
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
bool sameColour(const QColor& a, const QColor& b)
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

QPointF plan(const Point3& p)
{
    return {p.east, p.north};
}

// The blend of n0 and n1 at t normalised as interpolateNormal does; false when it has no
// length, and the answer depends on more than the blend.
bool unitBlend(const QPointF& blend, QPointF* unit)
{
    const double length = normalLength(blend.x(), blend.y());
    if (!(length >= 1e-12))
        return false;
    *unit = blend / length;
    return true;
}

// The normalised blend of two normals; the nearer end's normal when they cancel out.
QPointF interpolateNormal(const QPointF& n0, const QPointF& n1, double t)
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

void sortUnique(Parameters* values)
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
void sortUniqueBetween(Parameters* values)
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
void crossingsOf(TableCursor& cursor, double v0, double v1, double a, double b, Parameters* out)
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
Segment pieceOf(LogNodes& nodes, double from, double to, int k, int n, qint32 (&ends)[2])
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

class Builder {
public:
    // How a ribbon is drawn and joined.
    struct RibbonLook {
        QColor colour;
        double width = 0.0;
        int penStyle = Qt::SolidLine;
        int capStyle = Qt::FlatCap;
        const QList<double>* dashPattern = nullptr;
        // Everything but the colour: bars of several colours share a ribbon.
        bool sameShape(const RibbonLook& o) const
        {
            return penStyle == o.penStyle && capStyle == o.capStyle && width == o.width
                && (dashPattern == o.dashPattern || *dashPattern == *o.dashPattern);
        }
    };
    Builder(const Configuration& configuration, const SectionFrame& frame, DrillingOverlay* overlay)
        : m_configuration(configuration),
          m_frame(frame),
          m_overlay(overlay),
          m_cursor(frame),
          m_crossCursors{TableCursor(frame.stationTable), TableCursor(frame.stationTable),
                         TableCursor(frame.stationTable), TableCursor(frame.stationTable)},
          m_backLimit(-configuration.background),
          m_frontLimit(configuration.foreground),
          m_dashedAbove(configuration.foreground + 1e-8),
          m_dashedBelow(-configuration.background - 1e-8)
    {
        m_curveLook.colour = configuration.colour;
        m_curveLook.width = 1.5;
    }

    void setHole(const QString& id)
    {
        writeTail();
        // A hole whose id repeats may go on with the line of the hole before it.
        if (id != m_holeId)
            m_joinable.index = -1;
        m_holeId = id;
        m_column = -1;
        // A hole's log nodes start afresh, and with them the curve end kept by emitCurve.
        m_curveEnd = -1;
        m_holeTrace = m_overlay->logTrace.size();
    }
    void setCrossingMarks(bool on) { m_crossingMarks = on; }

    // Room for the log records of the holes still to come, judged from the done ones: grown by
    // doubling, each flat list would be copied about its final size over a build. A list grows at
    // most 64-fold a step, so holes unlike the first ones cost no more than room never touched,
    // which trimRoom gives back.
    void roomAhead(qsizetype holesDone, qsizetype holesLeft)
    {
        if (holesDone <= 0)
            return;
        keepRoom(m_overlay->logTrace, holesDone, holesLeft);
        keepRoom(m_overlay->logVertices, holesDone, holesLeft);
        keepRoom(m_overlay->logColours, holesDone, holesLeft);
        if (m_alongs.capacity() < size_t(m_overlay->logTrace.capacity()))
            m_alongs.reserve(size_t(m_overlay->logTrace.capacity()));
    }
    // The room left at the end: no more than growing by appends would leave.
    void trimRoom()
    {
        trimRoom(m_overlay->logTrace);
        trimRoom(m_overlay->logVertices);
        trimRoom(m_overlay->logColours);
    }
    // The group of a key, made on first use; groups are kept for the build, in key order.
    qsizetype borderGroup(const QString& key)
    {
        const auto byKey = [&](qsizetype g, const QString& k) { return m_borderGroups[size_t(g)].key < k; };
        const auto at = std::lower_bound(m_groupOrder.begin(), m_groupOrder.end(), key, byKey);
        if (at != m_groupOrder.end() && m_borderGroups[size_t(*at)].key == key)
            return *at;
        const qsizetype group = qsizetype(m_borderGroups.size());
        m_borderGroups.push_back({key, {}});
        m_groupOrder.insert(at, group);
        return group;
    }
    // A channel's log keys for the build: its border group (-1: none), its bar slot (one for
    // every channel of its range and side) and its display range.
    struct ChannelKeys {
        qsizetype borderGroup = -1;
        qsizetype slot = -1;
        std::pair<double, double> range{0.0, 1.0};
    };
    // Those of a channel of the build's configuration; fresh when they are still to be made.
    ChannelKeys& channelKeys(const Channel* channel, bool* fresh)
    {
        // Holes mostly list their channels in one order.
        const size_t n = m_channelKeys.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (m_lastChannel + 1 + k) % n;
            if (m_channelKeys[i].first == channel) {
                m_lastChannel = i;
                *fresh = false;
                return m_channelKeys[i].second;
            }
        }
        m_lastChannel = n;
        *fresh = true;
        return m_channelKeys.emplace_back(channel, ChannelKeys{}).second;
    }
    // The bar slot of a key; bars of one key share their slot.
    qsizetype barSlot(const QString& key)
    {
        const auto at = std::find(m_slotKeys.cbegin(), m_slotKeys.cend(), key);
        if (at != m_slotKeys.cend())
            return at - m_slotKeys.cbegin();
        m_slotKeys.push_back(key);
        return qsizetype(m_slotKeys.size()) - 1;
    }
    // Bordered ribbons go to group (from borderGroup) until the next call; -1 records none.
    void useBorderGroup(qsizetype group, const QColor& colour, double width)
    {
        // Pieces name their pen; one pen serves calls in a row that draw alike.
        if (m_borderPens.empty() || !sameColour(m_borderPens.back().colour, colour)
            || !(m_borderPens.back().width == width))
            m_borderPens.push_back({colour, width, !std::isnan(width)});
        m_pen = qsizetype(m_borderPens.size()) - 1;
        // Outlines are made after a last call with no group.
        m_borderPieces = group < 0 ? nullptr : &m_borderGroups[size_t(group)].pieces;
    }

    // A trace segment whose ends lie at along a and cross offset c: one line piece when nothing
    // cuts it, else split where it passes stations and slice limits.
    void emitTraceSegment(const Segment& s, const double (&a)[2], const double (&c)[2])
    {
        if (!traceUncut(a, c)) {
            emitCutTrace(s, a, c);
            return;
        }
        markCrossing(s.p0, s.p1, c[0], c[1]);
        const double middle = lerp(c[0], c[1], 0.5);
        const PieceLook look{&s, styleAt(middle), middle};
        const QPointF points[2] = {placedOnTrace(s.p0.elevation, a[0], s.offset0),
                                   placedOnTrace(s.p1.elevation, a[1], s.offset1)};
        appendLine(look, points);
    }

    // A hole's trace from its samples in the colour, each segment as emitTraceSegment(s, a, c)
    // writes it. Mostly a segment that nothing cuts joins the line the one before it joined, in
    // the same look: its points then go to the tail at once.
    void emitTrace(const QList<double>& depths, const std::vector<TracePoint>& positions, const QColor& colour)
    {
        double a[2] = {kNaN, kNaN};
        double c[2] = {kNaN, kNaN};
        Segment s;
        s.colour = colour;
        // Whether the last line is joinable in s's look but for the pen style and pattern, which
        // joinTail then compares with m_joinable's alone.
        bool joining = false;
        // The last segment's end as placed, when it went to the tail at once.
        QPointF end;
        bool ended = false;
        // styleAt's limits and traceUncut's switch and slice limits, taken once.
        const double front = m_configuration.foreground + 1e-8;
        const double behind = -m_configuration.background - 1e-8;
        const double limits[2] = {-m_configuration.background, m_configuration.foreground};
        const auto uncut = [&] {
            if (!crossesNothingNear(a[0], a[1], 0))
                return false;
            // !passesSliceLimit(c[0], c[1])
            if (!(std::abs(c[1] - c[0]) > 1e-12))
                return true;
            const double low = std::min(c[0], c[1]);
            const double high = std::max(c[0], c[1]);
            for (const double limit : limits) {
                if (low < limit && limit < high) {
                    const double t = (limit - c[0]) / (c[1] - c[0]);
                    if (t > 0.0 && t < 1.0)
                        return false;
                }
            }
            return true;
        };
        if (depths.size() > 1)
            s.p1 = {positions[0].east, positions[0].north, positions[0].elevation};
        for (qsizetype i = 0; i + 1 < depths.size(); ++i) {
            s.depth0 = depths.at(i);
            s.depth1 = depths.at(i + 1);
            s.p0 = s.p1;
            s.p1 = {positions[i + 1].east, positions[i + 1].north, positions[i + 1].elevation};
            // Each segment starts where the one before it ended.
            if (i == 0) {
                a[1] = m_frame.along(s.p0.east, s.p0.north);
                c[1] = m_cursor.crossOffsetAt(s.p0.east, s.p0.north, a[1]);
            }
            a[0] = a[1];
            c[0] = c[1];
            a[1] = m_frame.along(s.p1.east, s.p1.north);
            c[1] = m_cursor.crossOffsetAt(s.p1.east, s.p1.north, a[1]);
            const bool cut = joining && !uncut();
            if (joining && !cut) {
                markCrossing(s.p0, s.p1, c[0], c[1]);
                const double middle = lerp(c[0], c[1], 0.5);
                const int penStyle = middle > front || middle < behind ? Qt::DashLine : Qt::SolidLine;
                if (penStyle == m_joinable.penStyle
                    && (penStyle != Qt::DashLine || m_joinable.dashPattern == &slicePattern(middle))) {
                    const QPointF p0 = ended ? end : placedOnTrace(s.p0.elevation, a[0], s.offset0);
                    // placedOnTrace's value, left out of its cache: the next segment takes it from here.
                    const QPointF p1 = placedAcross(s.p1.elevation, a[1], s.offset1);
                    if (penStyle == Qt::SolidLine) {
                        QPointF* out = tailRoom(3);
                        out[0] = QPointF(kNaN, kNaN);
                        out[1] = p0;
                        out[2] = p1;
                        end = p1;
                        ended = true;
                        continue;
                    }
                    if (penStyle == Qt::DashLine && meets(m_tail[m_tailSize - 1], p0)) {
                        *tailRoom(1) = p1;
                        end = p1;
                        ended = true;
                        continue;
                    }
                    const QPointF points[2] = {p0, p1};
                    appendLine({&s, penStyle, middle}, points);
                } else {
                    const QPointF points[2] = {placedOnTrace(s.p0.elevation, a[0], s.offset0),
                                               placedOnTrace(s.p1.elevation, a[1], s.offset1)};
                    appendLine({&s, penStyle, middle}, points);
                }
            } else if (cut) {
                // What emitTraceSegment(s, a, c) does with it, found cut already.
                emitCutTrace(s, a, c);
            } else {
                emitTraceSegment(s, a, c);
            }
            ended = false;
            joining = !s.filled && lastIsJoinable() && lastIsLine() && m_tailSize > 0
                && m_joinable.capStyle == s.capStyle && m_joinable.width == s.width && m_joinable.filled == s.filled
                && sameColour(m_joinable.colour, s.colour);
        }
    }

    // A bar between the nodes of its ends, at offset metres across the trace: written from the
    // nodes unless something cuts it, else split where it passes stations and slice limits.
    void emitBar(LogNodes& nodes, const qint32 (&ends)[2], double depth0, double depth1,
                                        double offset, double width, const QColor& colour)
    {
        // Read where the nodes keep them: copies would go through the stack on every bar.
        const QPointF& normal0 = nodes.normal(ends[0]);
        const QPointF& normal1 = nodes.normal(ends[1]);
        LogNode& n0 = nodes[ends[0]];
        LogNode& n1 = nodes[ends[1]];
        const double a[2] = {n0.along, n1.along};
        const double c[2] = {n0.cross, n1.cross};
        const bool sameNormal = normal0.x() == normal1.x() && normal0.y() == normal1.y();
        const QPointF units[2] = {n0.unit, sameNormal ? n0.unit : n1.unit};
        int cutEdge = 0;
        const Cut cut = barCut(width, offset, a, c, units, &cutEdge);
        if (cut != Cut::None) {
            emitCutBar(nodes, ends, normal0, normal1, sameNormal, depth0, depth1, offset, width, colour,
                       cut == Cut::EdgesOnly, cutEdge);
            return;
        }
        const double middle = lerp(c[0], c[1], 0.5);
        const int penStyle = styleAt(middle);
        const RibbonLook look{colour, width, penStyle, Qt::FlatCap,
                              penStyle == Qt::DashLine ? &slicePattern(middle) : &noDashes};
        // units[0] is n0's own, and so is units[1] unless the normals are the same.
        quint32 centres[2] = {nodeTrace(n0, units[0], true),
                              nodeTrace(n1, units[1], !sameNormal || sameBytes(units[1], n1.unit))};
        appendFilled(look, centres, 2, offset - width / 2.0, offset + width / 2.0, depth0);
    }

    // emitBar's bar that stations or a slice limit cut.
    void emitCutBar(LogNodes& nodes, const qint32 (&ends)[2], const QPointF& normal0,
                                      const QPointF& normal1, bool sameNormal, double depth0, double depth1,
                                      double offset, double width, const QColor& colour, bool edgesOnly, int cutEdge)
    {
        LogNode& n0 = nodes[ends[0]];
        LogNode& n1 = nodes[ends[1]];
        if (!edgesOnly) {
            writeCutBar(n0, n1, normal0, normal1, depth0, depth1, offset, width, colour);
            return;
        }
        // Only the bars written here in one or a few pieces need their look.
        const double middle = lerp(n0.cross, n1.cross, 0.5);
        const int penStyle = styleAt(middle);
        const RibbonLook look{colour, width, penStyle, Qt::FlatCap,
                              penStyle == Qt::DashLine ? &slicePattern(middle) : &noDashes};
        writeEdgeCutBar(nodes, ends, normal0, normal1, sameNormal, depth0, offset, width, look, cutEdge);
    }

    // Before a curve's first piece, and after anything but emitCurve has written.
    void startCurve() { m_curveOpen = false; }
    // A curve piece between the nodes of its ends, offset0 and offset1 metres across the section
    // there, drawn as m_curveLook: written from the nodes unless something cuts it, else split
    // where it passes stations and slice limits.
    void emitCurve(LogNodes& nodes, const qint32 (&ends)[2],
                                          double offset0, double offset1)
    {
        const Segment& look = m_curveLook;
        const LogNode& n0 = nodes[ends[0]];
        const LogNode& n1 = nodes[ends[1]];
        const double a[2] = {n0.along, n1.along};
        const double c[2] = {n0.cross, n1.cross};
        const Cut cut = curveCut(offset0, offset1, a, c);
        if (cut != Cut::None) {
            writeCutCurve(n0, n1, offset0, offset1, cut == Cut::EdgesOnly);
            // Its last point is the one the next piece starts from.
            m_curveEnd = ends[1];
            m_curveEndOffset = offset1;
            m_curveEndPoint = m_curvePieceEnd;
            return;
        }
        const double middle = lerp(c[0], c[1], 0.5);
        const PieceLook pieceLook{&look, styleAt(middle), middle};
        // A piece mostly starts where the one before it ended, on the same node and offset.
        const QPointF top = ends[0] == m_curveEnd && sameBytes(offset0, m_curveEndOffset)
            ? m_curveEndPoint
            : placedAcross(n0.point.elevation, a[0], offset0);
        const QPointF points[2] = {top, placedAcross(n1.point.elevation, a[1], offset1)};
        m_curveEnd = ends[1];
        m_curveEndOffset = offset1;
        m_curveEndPoint = points[1];
        appendCurveLine(pieceLook, points);
    }

    // A bar from node n0 to n1, whose section normals there are normal0 and normal1, when
    // stations under its centre or a slice limit cut it: its parts between the stations its
    // centre passes, their pieces within and outside the slice, each piece's trace points where
    // its centre or an edge passes a station, so that every drawn edge maps linearly to stations.
    // The bar's ends are taken from the nodes; each part starts where the one before it ended.
    void writeCutBar(LogNode& n0, LogNode& n1, const QPointF& normal0, const QPointF& normal1,
                                       double depth0, double depth1, double offset, double width,
                                       const QColor& colour)
    {
        // The centre and each edge look up stations with cursors of their own, as the cut test does.
        Parameters cuts = parametersOf(0.0, 1.0);
        crossingsKeepingSpan(0, n0.along, n1.along, &cuts);
        sortUniqueBetween(&cuts);
        CutBarPart part;
        part.p1 = n0.point;
        part.along1 = n0.along;
        part.c1 = n0.cross;
        for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
            const double ta = cuts.at(i);
            const double tb = cuts.at(i + 1);
            part.p0 = part.p1;
            part.along0 = part.along1;
            part.c0 = part.c1;
            part.p1 = lerp(n0.point, n1.point, tb);
            part.along1 = tb == 1.0 ? n1.along : m_frame.along(part.p1.east, part.p1.north);
            part.c1 = tb == 1.0 ? n1.cross : m_cursor.crossOffset(part.p1.east, part.p1.north);
            part.normal0 = lerp(normal0, normal1, ta);
            part.normal1 = lerp(normal0, normal1, tb);
            part.offset0 = lerp(offset, offset, ta);
            part.offset1 = lerp(offset, offset, tb);
            part.depth0 = lerp(depth0, depth1, ta);
            part.depth1 = lerp(depth0, depth1, tb);
            part.start = ta == 0.0 ? &n0 : nullptr;
            part.end = tb == 1.0 ? &n1 : nullptr;
            markCrossing(part.p0, part.p1, part.c0, part.c1);
            // Mostly no slice limit cuts the part, and sliceCuts would give 0 and 1 alone.
            if (!passesSliceLimit(part.c0, part.c1)) {
                const double middle = lerp(part.c0, part.c1, 0.5);
                writeCutBarPiece(part, 0.0, 1.0, styleAt(middle), middle, width, colour);
                continue;
            }
            const Parameters pieces = sliceCuts(part.c0, part.c1);
            for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
                const double middle = lerp(part.c0, part.c1, (pieces.at(k) + pieces.at(k + 1)) / 2.0);
                writeCutBarPiece(part, pieces.at(k), pieces.at(k + 1), styleAt(middle), middle,
                                 width, colour);
            }
        }
    }

    // One part of a cut bar, blended linearly from its ends; start and end are the bar's nodes
    // where the part begins or ends on them.
    struct CutBarPart {
        Point3 p0;
        Point3 p1;
        double along0 = 0.0;
        double along1 = 0.0;
        double c0 = 0.0;
        double c1 = 0.0;
        QPointF normal0;
        QPointF normal1;
        double offset0 = 0.0;
        double offset1 = 0.0;
        double depth0 = 0.0;
        double depth1 = 0.0;
        LogNode* start = nullptr;
        LogNode* end = nullptr;
    };

    // The piece of a filled part between parameters from and to.
    void writeCutBarPiece(const CutBarPart& part, double from, double to, int penStyle, double middleOffset,
                          double width, const QColor& colour)
    {
        if (from > to)
            return;
        Parameters parameters = parametersOf(from, to);
        // As for the edges below: within the centre cursor's last span, no lookup.
        if (!inSpan(part.along0, part.along1, 0))
            crossingsOf(m_crossCursors[0], part.along0, part.along1, from, to, &parameters);
        // A node's unit normal is its normal normalised as the blend at its end is.
        const QPointF n0 = part.start ? part.start->unit : interpolateNormal(part.normal0, part.normal1, 0.0);
        const bool sameNormal = part.normal0.x() == part.normal1.x() && part.normal0.y() == part.normal1.y();
        const QPointF n1 = sameNormal ? n0 : part.end ? part.end->unit : interpolateNormal(part.normal0, part.normal1, 1.0);
        const double shifts[] = {0.0, -width / 2.0, width / 2.0};
        for (int k = 0; k < 3; ++k) {
            const double edge0 = part.along0 + (part.offset0 + shifts[k]) * n0.x();
            const double edge1 = part.along1 + (part.offset1 + shifts[k]) * n1.x();
            // Within its cursor's last span an edge passes no station, over any part of it: the
            // lookup is left out.
            if (!(edge0 == part.along0 && edge1 == part.along1) && !inSpan(edge0, edge1, 1 + k))
                crossingsOf(m_crossCursors[1 + k], edge0, edge1, from, to, &parameters);
        }
        sortUniqueBetween(&parameters);
        const qsizetype n = parameters.size();
        QVarLengthArray<quint32, 16> centres(n);
        for (qsizetype i = 0; i < n; ++i) {
            const double t = parameters.at(i);
            if (t == 0.0 && part.start) {
                centres[i] = nodeTrace(*part.start, n0);
                continue;
            }
            if (t == 1.0 && part.end) {
                centres[i] = nodeTrace(*part.end, n1);
                continue;
            }
            const Point3 centre = lerp(part.p0, part.p1, t);
            const QPointF normal = sameNormal ? n0
                : t == 0.0                    ? n0
                : t == 1.0                    ? n1
                                              : interpolateNormal(part.normal0, part.normal1, t);
            const Centre c{centre.elevation, normal, m_frame.along(centre.east, centre.north)};
            double station = 0.0;
            double slope = 0.0;
            m_cursor.stationAndSlopeNear(c.along, &station, &slope);
            centres[i] = tracePoint(c, station, slope, nullptr);
        }
        const RibbonLook look{colour, width, penStyle, Qt::FlatCap,
                              penStyle == Qt::DashLine ? &slicePattern(middleOffset) : &noDashes};
        const double lateral = lerp(part.offset0, part.offset1, parameters.at(0));
        appendFilled(look, centres.data(), n, lateral - width / 2.0, lateral + width / 2.0,
                     lerp(part.depth0, part.depth1, from));
    }

    // The trace point of a bar's end on its node, with unit its normal there.
    quint32 nodeTrace(LogNode& end, const QPointF& unit)
    {
        return nodeTrace(end, unit, sameBytes(unit, end.unit));
    }
    // nodeTrace, own telling whether unit is the node's own unit normal: a bar mostly knows.
    quint32 nodeTrace(LogNode& end, const QPointF& unit, bool own)
    {
        if (own && end.ownTrace >= 0)
            return quint32(end.ownTrace);
        if (!end.hasStation) {
            m_cursor.stationAndSlopeNear(end.along, &end.station, &end.slope);
            end.hasStation = true;
        }
        const quint32 index = tracePoint({end.point.elevation, unit, end.along}, end.station, end.slope, &end.trace);
        if (own)
            end.ownTrace = index;
        return index;
    }

    // A bar that only its edges' passing stations cut, one piece over the whole segment: split
    // where each edge passes a station, its ends on its nodes.
    void writeEdgeCutBar(LogNodes& nodes, const qint32 (&ends)[2], const QPointF& normal0,
                                           const QPointF& normal1, bool sameNormal, double depth, double offset,
                                           double width, const RibbonLook& look, int cutEdge)
    {
        LogNode& n0 = nodes[ends[0]];
        LogNode& n1 = nodes[ends[1]];
        const QPointF& u0 = n0.unit;
        const QPointF& u1 = sameNormal ? n0.unit : n1.unit;
        // The centre passes no station here, nor do the edges barCut found none for before cutEdge.
        Parameters parameters = parametersOf(0.0, 1.0);
        const double shifts[] = {0.0, -width / 2.0, width / 2.0};
        for (int k = cutEdge; k < 3; ++k) {
            const double edge0 = n0.along + (offset + shifts[k]) * u0.x();
            const double edge1 = n1.along + (offset + shifts[k]) * u1.x();
            if (edge0 == n0.along && edge1 == n1.along)
                continue;
            // The cut test found cutEdge passing a station already.
            if (k == cutEdge)
                crossingsKeepingSpan(1 + k, edge0, edge1, &parameters);
            else
                crossingsNear(1 + k, edge0, edge1, &parameters);
        }
        sortUniqueBetween(&parameters);
        const qsizetype n = parameters.size();
        QVarLengthArray<quint32, 16> centres(n);
        centres[0] = nodeTrace(n0, u0);
        for (qsizetype i = 1; i + 1 < n; ++i) {
            const double t = parameters.at(i);
            const Point3 centre = lerp(n0.point, n1.point, t);
            const QPointF normal = sameNormal ? u0 : interpolateNormal(normal0, normal1, t);
            const Centre c{centre.elevation, normal, m_frame.along(centre.east, centre.north)};
            double station = 0.0;
            double slope = 0.0;
            m_cursor.stationAndSlopeNear(c.along, &station, &slope);
            centres[i] = tracePoint(c, station, slope, nullptr);
        }
        centres[n - 1] = nodeTrace(n1, u1);
        appendFilled(look, centres.data(), n, offset - width / 2.0, offset + width / 2.0, depth);
    }

private:
    // Whether crossingsOf(cursor, v0, v1, 0, 1) would find nothing. The centre and each edge
    // walk the line side by side, each with a cursor of its own. With below and above, the
    // entries either side of the span's low end when they were looked up: none lies strictly
    // between them.
    static bool crossesNothing(double v0, double v1, TableCursor& cursor,
                                                      double* below = nullptr, double* above = nullptr)
    {
        if (!(std::abs(v1 - v0) > 1e-12))
            return true;
        const double low = std::min(v0, v1);
        const double high = std::max(v0, v1);
        if (!(low <= high))
            return false;
        const QList<QPointF>& table = cursor.table();
        const qsizetype first = cursor.firstAbove(low);
        if (below) {
            constexpr double inf = std::numeric_limits<double>::infinity();
            *below = first > 0 ? table.at(first - 1).x() : -inf;
            *above = first < table.size() ? table.at(first).x() : inf;
        }
        return first >= table.size() || !(table.at(first).x() < high);
    }

    // How a segment whose ends lie at along a and cross offset c with unit normals units is
    // cut: not at all (no station under its centre or a drawn edge, no slice limit
    // within it), only where its edges pass stations (one part, one piece), or further.
    enum class Cut { None, EdgesOnly, More };
    // The cut of a curve piece. Its one drawn edge is tested even where it
    // lies on the centre, as it then crosses nothing, as the centre, whichever cursor looks.
    Cut curveCut(double offset0, double offset1, const double (&a)[2], const double (&c)[2])
    {
        if (!crossesNothingNear(a[0], a[1], 0) || passesSliceLimit(c[0], c[1]))
            return Cut::More;
        return crossesNothingNear(a[0] + offset0, a[1] + offset1, 1) ? Cut::None : Cut::EdgesOnly;
    }

    // The cut of a bar, whose offset is the same at both ends. An edge that lies on the centre
    // passes no station where the centre passes none, so each edge is tested as it is.
    Cut barCut(double width, double offset, const double (&a)[2], const double (&c)[2],
                                      const QPointF (&units)[2], int* cutEdge)
    {
        if (!crossesNothingNear(a[0], a[1], 0))
            return Cut::More;
        if (passesSliceLimit(c[0], c[1]))
            return Cut::More;
        const double u0 = units[0].x();
        const double u1 = units[1].x();
        const double shifted[3] = {offset + 0.0, offset + -width / 2.0, offset + width / 2.0};
        bool within = true;
        for (int k = 0; k < 3; ++k)
            within &= inSpan(a[0] + shifted[k] * u0, a[1] + shifted[k] * u1, 1 + k);
        // Mostly every edge lies within its last span, and nothing is looked up.
        if (within)
            return Cut::None;
        return edgesCut(a[0], a[1], offset, width, u0, u1, cutEdge);
    }
    // barCut's edges tested in turn, the first that passes a station cutting. The edges are
    // worked out again here, the same way: kept for this, they were stored on every bar.
    Cut edgesCut(double a0, double a1, double offset, double width, double u0, double u1,
                                   int* cutEdge)
    {
        const double shifted[3] = {offset + 0.0, offset + -width / 2.0, offset + width / 2.0};
        for (int k = 0; k < 3; ++k) {
            if (!crossesNothingNear(a0 + shifted[k] * u0, a1 + shifted[k] * u1, 1 + k)) {
                *cutEdge = k;
                return Cut::EdgesOnly;
            }
        }
        return Cut::None;
    }
    // Whether v0 and v1 lie within cursor k's last span, as crossesNothingNear tests first.
    bool inSpan(double v0, double v1, int k) const
    {
        const StationSpan& span = m_stationSpans[k];
        return (span.below <= std::min(v0, v1)) & (std::max(v0, v1) <= span.above);
    }
    // crossesNothing with cursor k. Neighbouring pieces' centres and edges mostly lie between the
    // same two stations as the last ones looked up with it, and then no lookup is needed.
    bool crossesNothingNear(double v0, double v1, int k)
    {
        const StationSpan& span = m_stationSpans[k];
        if (span.below <= std::min(v0, v1) && std::max(v0, v1) <= span.above)
            return true;
        return crossesNothingAnew(v0, v1, k);
    }
    // crossingsOf(cursor k, v0, v1, 0, 1), which finds none between the stations of its span.
    void crossingsNear(int k, double v0, double v1, Parameters* out)
    {
        if (crossesNothingNear(v0, v1, k))
            return;
        crossingsOf(m_crossCursors[k], v0, v1, 0.0, 1.0, out);
    }
    // crossingsOf(cursor k, v0, v1, 0, 1), which a bar cut there asks for, leaving cursor k's span
    // around v1, where the next bar's same edge begins: its cut test then needs no lookup.
    void crossingsKeepingSpan(int k, double v0, double v1, Parameters* out)
    {
        if (!(std::abs(v1 - v0) > 1e-12))
            return;
        const double low = std::min(v0, v1);
        const double high = std::max(v0, v1);
        const QList<QPointF>& table = m_crossCursors[k].table();
        const qsizetype first = m_crossCursors[k].firstAbove(low);
        qsizetype i = first;
        for (; i < table.size() && table.at(i).x() < high; ++i) {
            const double t = (table.at(i).x() - v0) / (v1 - v0);
            if (t > 0.0 && t < 1.0)
                out->append(t);
        }
        // Entries i - 1 and i (first - 1 and first) lie either side of high (low), none between.
        const qsizetype above = v1 < v0 ? first : i;
        constexpr double inf = std::numeric_limits<double>::infinity();
        m_stationSpans[k].below = above > 0 ? table.at(above - 1).x() : -inf;
        m_stationSpans[k].above = above < table.size() ? table.at(above).x() : inf;
    }
    bool crossesNothingAnew(double v0, double v1, int k)
    {
        StationSpan& span = m_stationSpans[k];
        return crossesNothing(v0, v1, m_crossCursors[k], &span.below, &span.above);
    }

    // A cut trace segment, whose normals lie across the section
    // and whose offsets are 0: its parts between stations, their pieces within and outside the
    // slice, each piece's points where its centre passes stations. The ends' cross offsets c are
    // those of its first and last part, and each part starts where the one before it ended.
    void emitCutTrace(const Segment& s, const double (&a)[2], const double (&c)[2])
    {
        Parameters cuts = parametersOf(0.0, 1.0);
        crossingsOf(m_cursor.stations(), a[0], a[1], 0.0, 1.0, &cuts);
        sortUniqueAdded(&cuts);
        double c1 = c[0];
        for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
            const Point3 p0 = lerp(s.p0, s.p1, cuts.at(i));
            const Point3 p1 = lerp(s.p0, s.p1, cuts.at(i + 1));
            const double c0 = c1;
            c1 = cuts.at(i + 1) == 1.0 ? c[1] : m_cursor.crossOffset(p1.east, p1.north);
            markCrossing(p0, p1, c0, c1);
            // sliceCuts(c0, c1)
            Parameters pieces = parametersOf(0.0, 1.0);
            forSliceLimits(c0, c1, [&](double t) { pieces.append(t); });
            sortUniqueAdded(&pieces);
            for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
                const double middle = lerp(c0, c1, (pieces.at(k) + pieces.at(k + 1)) / 2.0);
                emitTracePiece(s, p0, p1, pieces.at(k), pieces.at(k + 1), styleAt(middle),
                               middle);
            }
        }
    }

    // The piece of a trace part from p0 to p1 (of segment s's look) between parameters from and to.
    void emitTracePiece(const Segment& s, const Point3& p0, const Point3& p1, double from, double to, int penStyle,
                        double middleOffset)
    {
        if (from > to)
            return;
        Parameters parameters = parametersOf(from, to);
        crossingsOf(m_cursor.stations(), m_frame.along(p0.east, p0.north), m_frame.along(p1.east, p1.north), from,
                    to, &parameters);
        sortUniqueAdded(&parameters);
        QVarLengthArray<QPointF, 16> points;
        for (const double t : parameters) {
            const Point3 centre = lerp(p0, p1, t);
            points.append(placedOnTrace(centre.elevation, m_frame.along(centre.east, centre.north), 0.0));
        }
        appendLine({&s, penStyle, middleOffset}, points);
    }

    // Whether nothing cuts a trace segment, whose one drawn edge is its centre:
    // no station under it and no slice limit within it.
    bool traceUncut(const double (&a)[2], const double (&c)[2])
    {
        return crossesNothingNear(a[0], a[1], 0) && !passesSliceLimit(c[0], c[1]);
    }

    // placed() of a trace point, whose normal lies across the section; a segment starts where
    // the one before it ended, so the last one placed is kept.
    QPointF placedOnTrace(double elevation, double along, double lateral)
    {
        if (!(sameBytes(along, m_lastPlaced.along) && sameBytes(elevation, m_lastPlaced.elevation)
              && sameBytes(lateral, m_lastPlaced.lateral))) {
            m_lastPlaced.point = placedAcross(elevation, along, lateral);
            m_lastPlaced.along = along;
            m_lastPlaced.elevation = elevation;
            m_lastPlaced.lateral = lateral;
        }
        return m_lastPlaced.point;
    }


    // A curve piece from n0 to n1 that something cuts, offset0
    // and offset1 metres across the section there: its parts between the stations its centre
    // passes, their pieces within and outside the slice, each piece's points where its centre or
    // its one drawn edge passes a station. When edgesOnly, only the edge passes stations. The
    // parts' cross offsets at the piece's ends are the nodes', each part starts where the one
    // before it ended, and the piece's last point is kept.
    void writeCutCurve(const LogNode& n0, const LogNode& n1, double offset0, double offset1,
                                         bool edgesOnly)
    {
        if (edgesOnly) {
            // One part from node to node, in one piece.
            markCrossing(n0.point, n1.point, n0.cross, n1.cross);
            const double middle = lerp(n0.cross, n1.cross, 0.5);
            writeCurvePiece(n0.point, n1.point, n0.along, n1.along, offset0, offset1, 0.0, 1.0, styleAt(middle),
                            middle, false);
            return;
        }
        Parameters cuts;
        constexpr double whole[2] = {0.0, 1.0};
        cuts.append(whole, 2);
        crossingsOf(m_cursor.stations(), n0.along, n1.along, 0.0, 1.0, &cuts);
        // 0 and 1 alone are in order, and one crossing, strictly between them, goes there.
        if (cuts.size() == 3)
            std::swap(cuts[1], cuts[2]);
        else if (cuts.size() > 3)
            sortUnique(&cuts);
        Point3 p1 = n0.point;
        double along1 = n0.along;
        double c1 = n0.cross;
        double lateral1 = offset0;
        for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
            const double tb = cuts.at(i + 1);
            const Point3 p0 = p1;
            const double along0 = along1;
            const double c0 = c1;
            const double lateral0 = lateral1;
            p1 = lerp(n0.point, n1.point, tb);
            along1 = tb == 1.0 ? n1.along : m_frame.along(p1.east, p1.north);
            c1 = tb == 1.0 ? n1.cross : m_cursor.crossOffset(p1.east, p1.north);
            lateral1 = lerp(offset0, offset1, tb);
            markCrossing(p0, p1, c0, c1);
            // sliceCuts gives 0 and 1 alone then.
            if (!passesSliceLimit(c0, c1)) {
                const double middle = lerp(c0, c1, 0.5);
                writeCurvePiece(p0, p1, along0, along1, lateral0, lateral1, 0.0, 1.0, styleAt(middle), middle,
                                true);
                continue;
            }
            const Parameters pieces = sliceCuts(c0, c1);
            for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
                const double middle = lerp(c0, c1, (pieces.at(k) + pieces.at(k + 1)) / 2.0);
                writeCurvePiece(p0, p1, along0, along1, lateral0, lateral1, pieces.at(k), pieces.at(k + 1),
                                styleAt(middle), middle, true);
            }
        }
    }

    // The piece of a curve part from p0 to p1, along0 and along1 along the line and lateral0 and
    // lateral1 metres across the section there, between parameters from and to; its centre may
    // pass stations when centreCrosses.
    void writeCurvePiece(const Point3& p0, const Point3& p1, double along0, double along1, double lateral0,
                         double lateral1, double from, double to, int penStyle, double middleOffset,
                         bool centreCrosses)
    {
        Parameters parameters;
        const double ends[2] = {from, to};
        parameters.append(ends, 2);
        if (centreCrosses && !(from == 0.0 && to == 1.0 && crossesNothingNear(along0, along1, 0)))
            crossingsOf(m_cursor.stations(), along0, along1, from, to, &parameters);
        // The drawn edge, shifted by none of the width.
        const double edge0 = along0 + (lateral0 + 0.0);
        const double edge1 = along1 + (lateral1 + 0.0);
        // Where the centre passes stations the edge mostly passes none, which its span shows
        // without a lookup; where only the edge passes one, it is looked for at once.
        if (!(edge0 == along0 && edge1 == along1)
            && !(centreCrosses && from == 0.0 && to == 1.0 && crossesNothingNear(edge0, edge1, 1)))
            crossingsOf(m_cursor.stations(), edge0, edge1, from, to, &parameters);
        const auto pointAt = [&](double t) {
            const Point3 centre = lerp(p0, p1, t);
            return placedAcross(centre.elevation, m_frame.along(centre.east, centre.north),
                                lerp(lateral0, lateral1, t));
        };
        if (parameters.size() == 2) {
            // Mostly nothing passes a station within the piece.
            const QPointF points[2] = {pointAt(from), pointAt(to)};
            m_curvePieceEnd = points[1];
            appendCurveLine({&m_curveLook, penStyle, middleOffset}, points);
            return;
        }
        // From and to are in order already, and one value found strictly between them goes there.
        if (parameters.size() == 3) {
            // Mostly one station is passed: three points.
            std::swap(parameters[1], parameters[2]);
            const QPointF points[3] = {pointAt(from), pointAt(parameters[1]), pointAt(to)};
            m_curvePieceEnd = points[2];
            appendCurveLine({&m_curveLook, penStyle, middleOffset}, points);
            return;
        }
        sortUnique(&parameters);
        QVarLengthArray<QPointF, 16> points;
        points.reserve(parameters.size());
        for (const double t : parameters)
            points.append(pointAt(t));
        m_curvePieceEnd = points.back();
        appendCurveLine({&m_curveLook, penStyle, middleOffset}, points);
    }

    // Where a piece whose ends lie c0 and c1 across the section passes a slice limit: each
    // parameter strictly within it to take.
    template<typename Take>
    void forSliceLimits(double c0, double c1, Take&& take) const
    {
        if (!(std::abs(c1 - c0) > 1e-12))
            return;
        for (const double limit : {m_backLimit, m_frontLimit}) {
            const double t = (limit - c0) / (c1 - c0);
            if (t > 0.0 && t < 1.0)
                take(t);
        }
    }
    // The free styleAt with the limits worked out once.
    int styleAt(double crossOffset) const
    {
        return crossOffset > m_dashedAbove || crossOffset < m_dashedBelow ? Qt::DashLine : Qt::SolidLine;
    }
    // Whether forSliceLimits would take a parameter. Rounding is monotonic, so a limit not
    // strictly between the ends gives none within (0, 1), and its division is left out.
    bool passesSliceLimit(double c0, double c1) const
    {
        // Mostly neither limit lies between the ends, which is tested first.
        const double low = std::min(c0, c1);
        const double high = std::max(c0, c1);
        for (const double limit : {m_backLimit, m_frontLimit}) {
            if (low < limit && limit < high && std::abs(c1 - c0) > 1e-12) {
                const double t = (limit - c0) / (c1 - c0);
                if (t > 0.0 && t < 1.0)
                    return true;
            }
        }
        return false;
    }
    // 0, 1 and the parameters where the piece passes a slice limit, in order.
    Parameters sliceCuts(double c0, double c1) const
    {
        Parameters cuts{0.0, 1.0};
        forSliceLimits(c0, c1, [&](double t) { cuts.append(t); });
        sortUnique(&cuts);
        return cuts;
    }
    // The mark where the piece from p0 to p1 crosses the section's plane, while marks are made.
    void markCrossing(const Point3& p0, const Point3& p1, double c0, double c1)
    {
        // Once the difference is a number neither is NaN, and the two lie either side of 0 (or on
        // it) exactly when their lower is at most 0 and their higher at least 0.
        if (m_crossingMarks && std::abs(c0 - c1) > 1e-8 && std::min(c0, c1) <= 0.0 && std::max(c0, c1) >= 0.0)
            addCrossing(lerp(p0, p1, std::clamp(c0 / (c0 - c1), 0.0, 1.0)));
    }

    void addCrossing(const Point3& p)
    {
        if (!m_frame.inWindow(plan(p), m_configuration))
            return;
        const QPointF position(m_cursor.stationAt(m_frame.along(p.east, p.north)), p.elevation);
        if (!m_overlay->crossings.isEmpty()) {
            const OverlayCrossing& last = m_overlay->crossings.last();
            if (last.holeId == m_holeId
                && std::hypot(last.position.x() - position.x(), last.position.y() - position.y()) <= 1e-7)
                return;
        }
        m_overlay->crossings.append({position, m_holeId});
    }

    // placed() of a curve or trace point, whose normal lies across the section: its station is
    // mostly in the segment of the point before it.
    QPointF placedAcross(double elevation, double along, double lateral)
    {
        return {m_cursor.stationNear(along + lateral * 1.0), elevation + lateral * 0.0};
    }

    // How a piece of part is drawn: most pieces join a line already begun, which is then all
    // that is compared.
    struct PieceLook {
        const Segment* part;
        int penStyle;
        double middleOffset;
        const QList<double>& dashPattern() const
        {
            return penStyle == Qt::DashLine ? slicePattern(middleOffset) : noDashes;
        }
    };

    // A line of the look without its vertices.
    OverlayLine lineOf(const PieceLook& look) const
    {
        OverlayLine line;
        line.colour = look.part->colour;
        line.width = look.part->width;
        line.penStyle = look.penStyle;
        line.dashPattern = look.dashPattern();
        line.holeId = m_holeId;
        line.capStyle = look.part->capStyle;
        line.filled = look.part->filled;
        return line;
    }

    // A bar piece's trace points, its border piece when bordered, and the piece itself.
    void appendFilled(const RibbonLook& look, const quint32* centres, qsizetype n,
                                             double inner, double outer, double depth)
    {
        if (BorderPieces* group = m_borderPieces) {
            if (n == 2 && group->tailPen == m_pen && centres[0] == group->tailCentre
                && sameBytes(inner, group->tailInner) && sameBytes(outer, group->tailOuter)) {
                group->addStretch(look.colour, depth, centres[1], false);
                group->tailCentre = centres[1];
            } else {
                recordBorder(look.colour, centres, n, inner, outer, depth);
            }
        }
        appendRibbon(look, centres, n, inner, outer);
    }
    // A piece that is not a stretch.
    void recordBorder(const QColor& fill, const quint32* centres, qsizetype n, double inner,
                                        double outer, double depth)
    {
        BorderPieces& group = *m_borderPieces;
        const qsizetype pen = m_pen;
        if (n >= 2 && group.tailPen == pen && centres[0] == group.tailCentre && sameBytes(inner, group.tailInner)
            && sameBytes(outer, group.tailOuter)) {
            for (qsizetype i = 1; i < n; ++i)
                group.addStretch(fill, depth, centres[i], i > 1);
            group.tailCentre = centres[n - 1];
            return;
        }
        const qsizetype stretches = qsizetype(group.stretchCount());
        if (!group.pieces.empty())
            group.pieces.back().stretches = stretches - group.pieces.back().firstStretch;
        BorderPiece& piece = group.pieces.emplace_back();
        piece.depth = depth;
        piece.first = qsizetype(group.centres.size());
        piece.count = n;
        piece.pen = pen;
        piece.fill = fill;
        piece.inner = inner;
        piece.outer = outer;
        piece.firstStretch = stretches;
        group.centres.insert(group.centres.end(), centres, centres + n);
        group.tailPen = -2;
        if (n >= 2 && m_borderPens[size_t(pen)].joins) {
            group.tailPen = pen;
            group.tailCentre = centres[n - 1];
            group.tailInner = inner;
            group.tailOuter = outer;
        }
    }

    // The trace point of a bar's centre c; one already made with the same values is shared.
    // kept: the one last made for the centre's node, when the centre is a piece's end.
    quint32 tracePoint(const Centre& c, double station, double slope, qint64* kept)
    {
        const LogTracePoint point{station, c.elevation, c.normal.x(), c.normal.y(), slope};
        QList<LogTracePoint>& trace = m_overlay->logTrace;
        const auto same = [&](qint64 i) {
            return i >= m_holeTrace && sameBytes(m_alongs[size_t(i)], c.along) && sameBytes(trace.at(i), point);
        };
        if (kept && *kept >= 0 && same(*kept))
            return quint32(*kept);
        qint64 index = trace.size() - 1;
        if (index < 0 || !same(index)) {
            index = trace.size();
            trace.append(point);
            m_alongs.push_back(c.along);
        }
        if (kept)
            *kept = index;
        return quint32(index);
    }

    // Section position of trace point i moved lateral metres across, as placed places its centre.
    QPointF placedAt(quint32 i, double lateral)
    {
        const LogTracePoint& p = m_overlay->logTrace.at(i);
        return {m_cursor.stationAt(m_alongs[i] + lateral * p.normalAlong), p.elevation + lateral * p.normalElevation};
    }
    // Whether two vertices of trace points lie on one point as same judges it.
    template<typename Same>
    bool samePlaced(quint32 a, double lateralA, quint32 b, double lateralB, Same&& same)
    {
        if (a == b && sameBytes(lateralA, lateralB))
            return true;
        return same(placedAt(a, lateralA), placedAt(b, lateralB));
    }

public:
    // Log records that came from elsewhere (a hole taken over from an earlier build), with
    // their columns' reach when it is known.
    void adoptLogs(std::span<const OverlayLineReach> reach)
    {
        m_alongs.resize(size_t(m_overlay->logTrace.size()), kNaN);
        const qsizetype first = m_columnReach.size();
        m_columnReach.resize(m_overlay->logColumns.size());
        for (qsizetype i = first; i < m_columnReach.size(); ++i)
            m_columnReach[i] = qsizetype(reach.size()) == m_columnReach.size() - first
                ? reach[size_t(i - first)]
                : measureLogColumn(*m_overlay, m_overlay->logColumns.at(i));
    }
    // Each log column's reach, measured as its hole was finished.
    QList<OverlayLineReach>& columnReach() { return m_columnReach; }

    // Writes out the ribbon still being joined; due before anything else reads or adds lines.
    void flush()
    {
        if (!m_pending.active)
            return;
        m_pending.active = false;
        QList<quint32>& vertices = m_overlay->logVertices;
        LogRibbon ribbon;
        ribbon.first = vertices.size();
        ribbon.count = qsizetype(m_pending.centres.size());
        ribbon.beforeLine = m_overlay->lines.size();
        ribbon.column = column();
        ribbon.inner = m_pending.inner;
        ribbon.outer = m_pending.outer;
        ribbon.colour = m_pending.look.colour;
        ribbon.width = m_pending.look.width;
        ribbon.dashed = m_pending.look.penStyle == Qt::DashLine;
        if (m_pending.mixed) {
            ribbon.firstColour = m_overlay->logColours.size();
            m_overlay->logColours.append(QList<QColor>::const_iterator(m_pending.colours.data()),
                                         QList<QColor>::const_iterator(m_pending.colours.data() + m_pending.colours.size()));
        }
        vertices.append(QList<quint32>::const_iterator(m_pending.centres.data()),
                        QList<quint32>::const_iterator(m_pending.centres.data() + m_pending.centres.size()));
        m_overlay->logRibbons.append(ribbon);
        m_lastLook = m_pending.look;
        m_lastLook.colour = m_pending.colours.empty() ? m_pending.look.colour : m_pending.colours.back();
    }

    // One outline around each run of touching bordered bars of one colour and width; the pieces
    // are cleared once they are made. Called once a hole.
    void writeOutlines()
    {
        // Every outline vertex and stretch is one of a piece's: the builder's room for them is
        // never less, and the runs are written there as their pieces are read.
        size_t room = 0;
        for (BorderGroup& group : m_borderGroups) {
            BorderPieces& pieces = group.pieces;
            if (!pieces.pieces.empty())
                pieces.pieces.back().stretches = qsizetype(pieces.stretchCount()) - pieces.pieces.back().firstStretch;
            room += pieces.centres.size() + 2 * pieces.stretchCount();
        }
        if (room > 0) {
            if (m_outlineVertices.size() < room) {
                m_outlineVertices.resize(room);
                m_outlineFills.resize(room);
            }
            m_outlines.clear();
            OutlineEnds ends;
            for (const qsizetype group : m_groupOrder) {
                const BorderPieces& pieces = m_borderGroups[size_t(group)].pieces;
                if (pieces.pieces.empty())
                    continue;
                const size_t made = m_outlines.size();
                // Pieces mostly come in depth order already.
                if (!writeRuns(pieces.pieces, pieces.centres.data(), pieces.stretches.data(), &ends)) {
                    m_outlines.resize(made);
                    sortPieces(pieces);
                    writeRuns(m_sortedPieces, m_sortedCentres.data(), nullptr, &ends);
                }
            }
            QList<quint32>& vertices = m_overlay->logVertices;
            QList<QColor>& colours = m_overlay->logColours;
            const qsizetype vertexBase = vertices.size();
            const qsizetype colourBase = colours.size();
            vertices.append(QList<quint32>::const_iterator(m_outlineVertices.data()),
                            QList<quint32>::const_iterator(m_outlineVertices.data() + ends.vertex));
            colours.append(QList<QColor>::const_iterator(m_outlineFills.data()),
                           QList<QColor>::const_iterator(m_outlineFills.data() + ends.colour));
            const qsizetype beforeLine = m_overlay->lines.size();
            for (LogRibbon& outline : m_outlines) {
                outline.first += vertexBase;
                if (outline.firstColour >= 0)
                    outline.firstColour += colourBase;
                outline.beforeLine = beforeLine;
                outline.column = column();
                m_overlay->logRibbons.append(outline);
            }
        }
        for (BorderGroup& group : m_borderGroups)
            group.pieces.clear();
        m_borderPens.clear();
        m_pen = -1;
    }

private:
    template <typename T>
    static void keepRoom(QList<T>& list, qsizetype holesDone, qsizetype holesLeft)
    {
        const qsizetype size = list.size();
        const qsizetype perHole = (size + holesDone - 1) / holesDone;
        if (size == 0 || list.capacity() - size >= 2 * perHole)
            return;
        setRoom(list, std::min(size + perHole * (holesLeft + 1), 64 * size));
    }
    template <typename T>
    static void trimRoom(QList<T>& list)
    {
        if (list.capacity() > 2 * list.size())
            setRoom(list, list.size());
    }
    // QList's reserve and squeeze allocate anew and copy, once a step here.
    template <typename T>
    static void setRoom(QList<T>& list, qsizetype capacity)
    {
        if (capacity > list.size())
            list.reserve(capacity);
        else
            list.squeeze();
    }

    // How many outline vertices and stretch fills are written so far.
    struct OutlineEnds {
        qsizetype vertex = 0;
        qsizetype colour = 0;
    };

    // The group's pieces as they were recorded, their stretches made pieces again, stably sorted
    // by depth into m_sortedPieces, their centres in m_sortedCentres.
    void sortPieces(const BorderPieces& group)
    {
        m_sortedPieces.clear();
        m_sortedCentres.clear();
        for (const BorderPiece& piece : group.pieces) {
            BorderPiece& own = m_sortedPieces.emplace_back(piece);
            own.first = qsizetype(m_sortedCentres.size());
            own.firstStretch = 0;
            own.stretches = 0;
            const quint32* centres = group.centres.data() + piece.first;
            m_sortedCentres.insert(m_sortedCentres.end(), centres, centres + piece.count);
            quint32 top = piece.count > 0 ? centres[piece.count - 1] : 0;
            for (qsizetype k = 0; k < piece.stretches; ++k) {
                const BorderStretch& stretch = group.stretches[size_t(piece.firstStretch + k)];
                if (stretch.samePiece) {
                    ++m_sortedPieces.back().count;
                    m_sortedCentres.push_back(stretch.centre);
                    top = stretch.centre;
                    continue;
                }
                BorderPiece& next = m_sortedPieces.emplace_back();
                next.depth = stretch.depth;
                next.first = qsizetype(m_sortedCentres.size());
                next.count = 2;
                next.pen = piece.pen;
                next.fill = stretch.fill;
                next.inner = piece.inner;
                next.outer = piece.outer;
                m_sortedCentres.push_back(top);
                m_sortedCentres.push_back(stretch.centre);
                top = stretch.centre;
            }
        }
        std::stable_sort(m_sortedPieces.begin(), m_sortedPieces.end(),
                         [](const BorderPiece& a, const BorderPiece& b) { return a.depth < b.depth; });
    }

    // Writes the outlines of the pieces, whose centres are indices' and stretches stretches',
    // their vertices and fills from ends on, and keeps them in m_outlines; false, with ends as
    // they were, as soon as a piece lies above the one before it.
    bool writeRuns(const std::vector<BorderPiece>& pieces, const quint32* indices, const BorderStretch* stretches,
                   OutlineEnds* ends)
    {
        quint32* vertex = m_outlineVertices.data() + ends->vertex;
        QColor* fill = m_outlineFills.data() + ends->colour;
        const BorderPiece* first = nullptr;  // the run's
        qsizetype joiningPen = -1;           // its pen, when that joins its own pieces
        quint32* runVertex = vertex;         // the run's first vertex and fill
        QColor* runFill = fill;
        const QColor* frontFill = nullptr;  // the run's first stretch's fill
        bool mixed = false;
        // The run's last centre, and its sides' offsets.
        qint64 bottom = -1;
        double bottomInner = 0.0;
        double bottomOuter = 0.0;
        // The outline of a run of edge vertices on each side, its stretches' fills kept when mixed.
        const auto endRun = [&] {
            const qsizetype edge = vertex - runVertex;
            if (edge < 2) {
                vertex = runVertex;
                fill = runFill;
                return;
            }
            LogRibbon& outline = m_outlines.emplace_back();
            outline.first = runVertex - m_outlineVertices.data();
            outline.count = edge;
            outline.inner = first->inner;
            outline.outer = first->outer;
            outline.colour = m_borderPens[size_t(first->pen)].colour;
            outline.width = m_borderPens[size_t(first->pen)].width;
            outline.outline = true;
            if (mixed)
                outline.firstColour = runFill - m_outlineFills.data();
            else
                fill = runFill;
        };
        double above = kNaN;  // the depth of the piece before
        for (const BorderPiece& piece : pieces) {
            if (piece.depth < above)
                return false;
            above = piece.depth;
            const qsizetype n = piece.count;
            const quint32* centres = indices + piece.first;
            // Mostly the piece starts on the run's last centre, at its sides, in its pen.
            if (!(n > 0 && qint64(centres[0]) == bottom && piece.pen == joiningPen
                  && sameBytes(piece.inner, bottomInner) && sameBytes(piece.outer, bottomOuter))
                && !(n > 0 && bottom >= 0
                     && joinsRun(quint32(bottom), bottomInner, bottomOuter, first->pen, centres[0], piece))) {
                if (first)
                    endRun();
                first = &piece;
                joiningPen = m_borderPens[size_t(piece.pen)].joins ? piece.pen : -1;
                runVertex = vertex;
                runFill = fill;
                bottom = -1;
                frontFill = nullptr;
                mixed = false;
                if (n < 1)
                    continue;
                *vertex++ = centres[0];  // the first piece of a run gives its top
                bottom = centres[0];
                bottomInner = piece.inner;
                bottomOuter = piece.outer;
            }
            // Each piece adds its edges below its top vertex, and a stretch above each.
            if (n < 2)
                continue;
            // Fills of other colours are told apart when the outline is drawn.
            if (!frontFill)
                frontFill = &piece.fill;
            else if (!mixed && !sameColour(*frontFill, piece.fill))
                mixed = true;
            for (qsizetype i = 1; i < n; ++i) {
                *vertex++ = centres[i];
                *fill++ = piece.fill;
            }
            bottom = centres[n - 1];
            bottomInner = piece.inner;
            bottomOuter = piece.outer;
            // Then its stretches, each going on from the one before as a piece of its own would.
            const BorderStretch* stretch = stretches + piece.firstStretch;
            const BorderStretch* const stretchEnd = stretch + piece.stretches;
            for (; stretch != stretchEnd && !mixed; ++stretch) {
                if (stretch->depth < above)
                    return false;
                above = stretch->depth;
                mixed = !sameColour(*frontFill, stretch->fill);
                *vertex++ = stretch->centre;
                // Padding and all, in one move.
                std::memcpy(static_cast<void*>(fill++), &stretch->fill, sizeof(QColor));
            }
            // Two a step: one count and one test of it for both.
            for (qsizetype pairs = (stretchEnd - stretch) / 2; pairs > 0; --pairs) {
                if (stretch[0].depth < above || stretch[1].depth < stretch[0].depth)
                    return false;
                above = stretch[1].depth;
                vertex[0] = stretch[0].centre;
                vertex[1] = stretch[1].centre;
                std::memcpy(static_cast<void*>(fill), &stretch[0].fill, sizeof(QColor));
                std::memcpy(static_cast<void*>(fill + 1), &stretch[1].fill, sizeof(QColor));
                stretch += 2;
                vertex += 2;
                fill += 2;
            }
            if (stretch != stretchEnd) {
                if (stretch->depth < above)
                    return false;
                above = stretch->depth;
                *vertex++ = stretch->centre;
                std::memcpy(static_cast<void*>(fill++), &stretch->fill, sizeof(QColor));
            }
            if (piece.stretches > 0)
                bottom = stretchEnd[-1].centre;
        }
        if (first)
            endRun();
        ends->vertex = vertex - m_outlineVertices.data();
        ends->colour = fill - m_outlineFills.data();
        return true;
    }

    // Whether the piece continues a run whose last centre and offsets are given, in a pen that
    // joins the piece's: both its sides start where the run's end.
    bool joinsRun(quint32 bottom, double bottomInner, double bottomOuter, qsizetype pen,
                                    quint32 top, const BorderPiece& piece)
    {
        return meets(bottom, bottomInner, top, piece.inner) && meets(bottom, bottomOuter, top, piece.outer)
            && samePen(pen, piece.pen);
    }

    // samePlaced(a, lateralA, b, lateralB, samePoint). Pieces meeting at a node often have trace
    // points of their own made with the same values, which place alike: one of them is placed.
    bool meets(quint32 a, double lateralA, quint32 b, double lateralB)
    {
        if (a != b && sameBytes(lateralA, lateralB) && sameBytes(m_alongs[a], m_alongs[b])
            && sameBytes(m_overlay->logTrace.at(a), m_overlay->logTrace.at(b))) {
            const QPointF p = placedAt(a, lateralA);
            return samePoint(p, p);
        }
        return samePlaced(a, lateralA, b, lateralB, samePoint);
    }

public:

    // The hole's column measured once its ribbons are written; a column an earlier hole of the
    // same id began is measured again when this hole grew its last ribbon.
    void finishHole()
    {
        const auto measure = [&](qint64 index) {
            LogColumn& column = m_overlay->logColumns[index];
            column.ribbonCount = m_overlay->logRibbons.size() - column.firstRibbon;
            if (index + 1 < m_overlay->logColumns.size())
                column.ribbonCount = m_overlay->logColumns.at(index + 1).firstRibbon - column.firstRibbon;
            if (m_columnReach.size() <= index)
                m_columnReach.resize(index + 1);
            m_columnReach[index] = measureColumn(column);
        };
        if (m_grownColumn >= 0 && m_grownColumn != m_column)
            measure(m_grownColumn);
        if (m_column >= 0)
            measure(m_column);
        m_grownColumn = -1;
    }

private:
    // measureLogColumn's reach. A NaN or an equal value never replaces what was found. A
    // ribbon's largest stations per metre is multiplied by its offset once: rounding is
    // monotonic, so no other vertex's product is larger.
    OverlayLineReach measureColumn(const LogColumn& column) const
    {
        const auto low = [](double value, double& found) { found = value < found ? value : found; };
        const auto high = [](double value, double& found) { found = value > found ? value : found; };
        const LogTracePoint* trace = m_overlay->logTrace.constData();
        const quint32* vertices = m_overlay->logVertices.constData();
        const LogRibbon* ribbons = m_overlay->logRibbons.constData();
        OverlayLineReach reach;
        for (qsizetype r = column.firstRibbon; r < column.firstRibbon + column.ribbonCount; ++r) {
            const LogRibbon& ribbon = ribbons[r];
            if (ribbon.outline) {
                high(overlayPenWidth(ribbon.width) / 2.0, reach.pixels);
                if (outlinesFills(ribbons, column.firstRibbon, r, vertices))
                    continue;
            }
            const quint32* indices = vertices + ribbon.first;
            double steepest = 0.0;
            for (qsizetype i = 0; i < ribbon.count; ++i) {
                const LogTracePoint& p = trace[indices[i]];
                low(p.station, reach.x0);
                high(p.station, reach.x1);
                low(p.elevation, reach.y0);
                high(p.elevation, reach.y1);
                high(std::abs(p.stationsPerMetre), steepest);
            }
            const double offset = std::max(std::abs(ribbon.inner), std::abs(ribbon.outer));
            high(std::abs(offset * steepest), reach.stations);
        }
        reach.any = reach.x0 <= reach.x1 && reach.y0 <= reach.y1;
        return reach;
    }

    // Whether outline r goes around fills listed before it from ribbon from on: its vertices are
    // theirs, one fill after another, each starting on the last one's last vertex, at offsets
    // no smaller than its own. Its vertices then widen no bound the fills did not.
    static bool outlinesFills(const LogRibbon* ribbons, qsizetype from, qsizetype r, const quint32* vertices)
    {
        const LogRibbon& outline = ribbons[r];
        const double offset = std::max(std::abs(outline.inner), std::abs(outline.outer));
        if (outline.count < 1)
            return true;
        // The fills of its bars are mostly among the few ribbons before it.
        for (qsizetype f = r - 1; f >= std::max(from, r - 16); --f) {
            if (ribbons[f].outline || ribbons[f].count < 1 || vertices[ribbons[f].first] != vertices[outline.first])
                continue;
            qsizetype done = 0;  // the outline's vertices found so far
            for (qsizetype g = f; g < r; ++g) {
                const LogRibbon& fill = ribbons[g];
                if (fill.outline || !(offset <= std::max(std::abs(fill.inner), std::abs(fill.outer))))
                    break;
                const qsizetype n = std::min(fill.count, outline.count - done);
                if (n < 1 || std::memcmp(vertices + fill.first, vertices + outline.first + done, size_t(n) * 4) != 0)
                    break;
                if (done + n == outline.count)
                    return true;
                if (n < 2)
                    break;
                done += n - 1;
            }
        }
        return false;
    }

    // Whether outlines of two pens' pieces join: same colour and width.
    bool samePen(qsizetype a, qsizetype b) const
    {
        const BorderPen& pa = m_borderPens[size_t(a)];
        if (a == b)
            return pa.joins;
        const BorderPen& pb = m_borderPens[size_t(b)];
        return sameColour(pa.colour, pb.colour) && pa.width == pb.width;
    }

    static bool samePoint(const QPointF& a, const QPointF& b)
    {
        return std::abs(a.x() - b.x()) <= 1e-8 && std::abs(a.y() - b.y()) <= 1e-8;
    }

    int column()
    {
        if (m_column < 0) {
            m_column = int(m_overlay->logColumns.size());
            LogColumn column;
            column.holeId = m_holeId;
            column.firstRibbon = m_overlay->logRibbons.size();
            m_overlay->logColumns.append(column);
        }
        return m_column;
    }

    // Whether a ribbon piece continues one of the look last whose m centres end at bottom: its
    // first vertices lie on that ribbon's last ones.
    bool continuesRibbon(const RibbonLook& last, double lastInner, double lastOuter, quint32 bottom, qsizetype m,
                         const RibbonLook& look, double inner, double outer, const quint32* centres, qsizetype n)
    {
        const auto equal = [](const QPointF& a, const QPointF& b) { return a == b; };
        return m >= 2 && n >= 2 && last.sameShape(look) && samePlaced(bottom, lastInner, centres[0], inner, equal)
            && samePlaced(bottom, lastOuter, centres[0], outer, equal);
    }

    // A ribbon piece that continues the previous one of the same look fills one polygon with it:
    // the fill is unantialiased, so the pixels are those of the two pieces. Its centres are
    // gathered and written out once it ends.
    void appendRibbon(const RibbonLook& look, const quint32* centres, qsizetype n, double inner, double outer)
    {
        if (m_pending.active) {
            // Mostly the piece starts on the pending ribbon's last trace point, at its sides.
            const bool onLast = n >= 2 && m_pending.centres.size() >= 2 && centres[0] == m_pending.centres.back()
                && sameBytes(inner, m_pending.inner) && sameBytes(outer, m_pending.outer)
                && m_pending.look.sameShape(look);
            if (onLast
                || continuesRibbon(m_pending.look, m_pending.inner, m_pending.outer, m_pending.centres.back(),
                                   qsizetype(m_pending.centres.size()), look, inner, outer, centres, n)) {
                for (qsizetype i = 1; i < n; ++i)
                    m_pending.centres.push_back(centres[i]);
                if (!m_pending.mixed && !sameColour(m_pending.colours.front(), look.colour))
                    m_pending.mixed = true;
                for (qsizetype i = 1; i < n; ++i)
                    m_pending.colours.push_back(look.colour);
                return;
            }
            flush();
        } else if (!m_overlay->logRibbons.isEmpty()) {
            // A ribbon already written out, which only a hole whose id repeats can continue.
            LogRibbon& last = m_overlay->logRibbons.last();
            QList<quint32>& vertices = m_overlay->logVertices;
            QList<QColor>& colours = m_overlay->logColours;
            // A ribbon of one colour grows in it; one of several only while its colours are the last.
            const bool colourFits = last.firstColour < 0 ? sameColour(m_lastLook.colour, look.colour)
                                                         : last.firstColour + last.count - 1 == colours.size();
            if (!last.outline && last.beforeLine == m_overlay->lines.size()
                && last.first + last.count == vertices.size()
                && m_overlay->logColumns.at(last.column).holeId == m_holeId && colourFits
                && continuesRibbon(m_lastLook, last.inner, last.outer, vertices.last(), last.count, look, inner, outer,
                                   centres, n)) {
                vertices.append(QList<quint32>::const_iterator(centres + 1), QList<quint32>::const_iterator(centres + n));
                if (last.firstColour >= 0)
                    colours.insert(colours.size(), n - 1, look.colour);
                last.count += n - 1;
                m_lastLook.colour = look.colour;
                m_grownColumn = last.column;
                return;
            }
        }
        m_pending.active = true;
        m_pending.look = look;
        m_pending.inner = inner;
        m_pending.outer = outer;
        m_pending.centres.clear();
        for (qsizetype i = 0; i < n; ++i)
            m_pending.centres.push_back(centres[i]);
        m_pending.colours.clear();
        for (qsizetype i = 1; i < n; ++i)
            m_pending.colours.push_back(look.colour);
        m_pending.mixed = false;
    }

    // Whether the last thing drawn so far is a line rather than a log ribbon.
    bool lastIsLine() const
    {
        return !m_overlay->lines.isEmpty()
            && (m_overlay->logRibbons.isEmpty()
                || m_overlay->logRibbons.constLast().beforeLine < m_overlay->lines.size());
    }

public:
    // Writes the points gathered for the line last written into it; due before anything reads
    // the lines' points.
    void writeTail()
    {
        if (m_tailRoom == 0)
            return;
        m_tailBuffer.size = m_tailStart + qsizetype(m_tailSize);
        // Room taken at once for the last line's size may be far more than this one needs.
        if (m_tailBuffer.constAllocatedCapacity() > 2 * m_tailBuffer.size)
            m_tailBuffer->reallocate(m_tailBuffer.size, QArrayData::KeepSize);
        std::copy(std::begin(m_tailHints) + 1, std::end(m_tailHints), std::begin(m_tailHints));
        m_tailHints[std::size(m_tailHints) - 1] = m_tailBuffer.size;
        m_overlay->lines[m_joinable.index].points = QList<QPointF>(std::move(m_tailBuffer));
        m_tail = nullptr;
        m_tailSize = 0;
        m_tailRoom = 0;
    }

private:
    // Whether the last line is the one appendLine last wrote or joined, of the hole's id: its
    // fields are then those of m_joinable's look, and a piece need compare that look alone.
    bool lastIsJoinable() const { return m_joinable.index >= 0 && m_joinable.index == m_overlay->lines.size() - 1; }
    bool joinableLooksLike(const PieceLook& look) const
    {
        const Segment& part = *look.part;
        // A dashed look's pattern is the one of its side of the line.
        return m_joinable.penStyle == look.penStyle && m_joinable.capStyle == part.capStyle
            && m_joinable.width == part.width && m_joinable.filled == part.filled
            && (look.penStyle != Qt::DashLine || m_joinable.dashPattern == &slicePattern(look.middleOffset))
            && sameColour(m_joinable.colour, part.colour);
    }

    // QPointF's fuzzy ==, at once for one finite point: a piece mostly starts on the point the
    // piece before it ended on.
    static bool meets(const QPointF& a, const QPointF& b)
    {
        constexpr double huge = std::numeric_limits<double>::max();
        if (a.x() == b.x() && a.y() == b.y() && std::abs(a.x()) <= huge && std::abs(a.y()) <= huge)
            return true;
        return a == b;
    }

    // Room for n more points at the tail's end.
    QPointF* tailRoom(size_t n)
    {
        if (m_tailRoom < m_tailSize + n)
            growTail(n);
        QPointF* out = m_tail + m_tailSize;
        m_tailSize += n;
        return out;
    }
    // The tail is written straight into the buffer the line's points will have: it takes the
    // line's points when it opens and becomes the line's list in writeTail, so the tail is never
    // copied and a piece pays no list's checks. Its first room is the largest size of the last few
    // lines with a tail, as a hole's trace and curve lines come in turn and holes are mostly
    // alike; then it grows as appends grow a list.
    void growTail(size_t n)
    {
        if (m_tailRoom == 0) {
            const QList<QPointF>& points = m_overlay->lines.at(m_joinable.index).points;
            m_tailStart = points.size();
            const qsizetype hint = *std::max_element(std::begin(m_tailHints), std::end(m_tailHints));
            const qsizetype room = std::max(m_tailStart + qsizetype(n), hint);
            m_tailBuffer = QArrayDataPointer<QPointF>(QTypedArrayData<QPointF>::allocate(room, QArrayData::Grow));
            m_tailBuffer->copyAppend(points.constData(), points.constData() + points.size());
        } else {
            m_tailBuffer.size = m_tailStart + qsizetype(m_tailSize);
            m_tailBuffer.reallocateAndGrow(QArrayData::GrowsAtEnd, qsizetype(n));
        }
        m_tail = m_tailBuffer.data() + m_tailStart;
        m_tailRoom = size_t(m_tailBuffer.constAllocatedCapacity() - m_tailStart);
    }

    // The points at the list's end, after a break (an unplaceable vertex) when gap: the list
    // grows once, as geometrically as by single appends.
    static void extend(QList<QPointF>* list, bool gap, std::span<const QPointF> points)
    {
        const qsizetype at = list->size();
        const qsizetype added = qsizetype(points.size()) + (gap ? 1 : 0);
        if (added == 0)
            return;
        list->resize(at + added);
        QPointF* out = list->data() + at;
        if (gap)
            *out++ = QPointF(kNaN, kNaN);
        std::copy(points.begin(), points.end(), out);
    }

    // A dashed line that starts where the previous one of the same look ends continues it. The
    // points join the previous line's or become a line of their own. Most pieces join the line
    // last written, which is tested inline.
    void appendLine(const PieceLook& look, std::span<const QPointF> points)
    {
        flush();
        if (!joinTail(look, points))
            appendOrStartLine(look, points);
    }

    // appendLine for a piece in m_curveLook: whether the last line's look but for its pen style
    // and pattern is the curve's is known since the line began.
    void appendCurveLine(const PieceLook& look, std::span<const QPointF> points)
    {
        // Mostly the piece before it joined or began the last record, which nothing has followed:
        // then only its pen is compared.
        if (m_curveOpen && m_joinable.penStyle == look.penStyle) {
            if (look.penStyle == Qt::SolidLine) {
                joinSolid(points);
                return;
            }
            if (m_joinable.dashPattern == &slicePattern(look.middleOffset) && joinLast(look.penStyle, points))
                return;
        }
        appendCurveLineAnew(look, points);
    }
    // appendCurveLine's other cases, apart from its loop.
    void appendCurveLineAnew(const PieceLook& look, std::span<const QPointF> points)
    {
        flush();
        if (!(lastIsJoinable() && m_joinable.curve && lastIsLine() && m_joinable.penStyle == look.penStyle
              && (look.penStyle != Qt::DashLine || m_joinable.dashPattern == &slicePattern(look.middleOffset))
              && joinLast(look.penStyle, points)))
            appendOrStartLine(look, points);
        m_curveOpen = lastIsJoinable() && m_joinable.curve && lastIsLine()
            && (m_tailSize > 0 || !m_overlay->lines.constLast().points.isEmpty());
    }

    // Joining the line last written, a piece's points gather in the tail.
    bool joinTail(const PieceLook& look, std::span<const QPointF> points)
    {
        const Segment& part = *look.part;
        return !part.filled && lastIsJoinable() && lastIsLine() && joinableLooksLike(look)
            && joinLast(look.penStyle, points);
    }
    // joinTail's join, the last line being the joinable one and in the piece's look.
    bool joinLast(int penStyle, std::span<const QPointF> points)
    {
        // Read only: last() would detach the lines on every piece. Mostly the tail has points.
        const auto written = [&]() -> const QList<QPointF>& { return m_overlay->lines.constLast().points; };
        const bool any = m_tailSize > 0 || !written().isEmpty();
        if (penStyle == Qt::DashLine) {
            if (any && !points.empty()
                && meets(m_tailSize == 0 ? written().last() : m_tail[m_tailSize - 1], points.front())) {
                QPointF* out = tailRoom(points.size() - 1);
                std::copy(points.begin() + 1, points.end(), out);
                return true;
            }
        } else if (penStyle == Qt::SolidLine && any) {
            joinSolid(points);
            return true;
        }
        return false;
    }
    // A solid piece's points after a break at the tail's end: its own stroke, in the line's pen.
    void joinSolid(std::span<const QPointF> points)
    {
        QPointF* out = tailRoom(points.size() + 1);
        *out++ = QPointF(kNaN, kNaN);
        for (const QPointF& p : points)
            *out++ = p;
    }

    // appendLine's other cases: a line of another kind or look last, or a new line.
    void appendOrStartLine(const PieceLook& look, std::span<const QPointF> points)
    {
        const Segment& part = *look.part;
        writeTail();
        if (look.penStyle == Qt::DashLine && !part.filled && lastIsLine()) {
            OverlayLine& last = m_overlay->lines.last();
            const bool sameLook = lastIsJoinable() ? joinableLooksLike(look)
                                                   : last.holeId == m_holeId && last.penStyle == Qt::DashLine
                    && last.capStyle == part.capStyle && sameColour(last.colour, part.colour)
                    && last.width == part.width && last.dashPattern == look.dashPattern()
                    && last.pixelOffsets.isEmpty() && last.pixelOffset == 0.0 && !last.filled;
            if (sameLook && !last.points.isEmpty() && !points.empty() && last.points.last() == points.front()) {
                extend(&last.points, false, points.subspan(1));
                return;
            }
        }
        // A solid piece of the same look joins the previous one as a run of its own, broken off by
        // an unplaceable vertex, so that it is drawn exactly as a line of its own would be.
        if (look.penStyle == Qt::SolidLine && !part.filled && lastIsLine()) {
            OverlayLine& last = m_overlay->lines.last();
            const bool sameLook = lastIsJoinable() ? joinableLooksLike(look)
                                                   : last.holeId == m_holeId && last.penStyle == Qt::SolidLine
                    && !last.filled && last.capStyle == part.capStyle && sameColour(last.colour, part.colour)
                    && last.width == part.width && last.dashPattern.isEmpty() && look.dashPattern().isEmpty()
                    && last.pixelOffsets.isEmpty() && last.pixelOffset == 0.0 && last.frames.isEmpty();
            if (sameLook && !last.points.isEmpty()) {
                extend(&last.points, true, points);
                return;
            }
        }
        OverlayLine line = lineOf(look);
        line.points.reserve(qsizetype(points.size()));
        appendPoints(&line.points, points);
        m_overlay->lines.append(std::move(line));
        m_joinable = {m_overlay->lines.size() - 1, look.penStyle, part.capStyle, part.width, &look.dashPattern(),
                      part.filled, part.colour};
        m_joinable.curve = m_joinable.capStyle == m_curveLook.capStyle && m_joinable.width == m_curveLook.width
            && m_joinable.filled == m_curveLook.filled && sameColour(m_joinable.colour, m_curveLook.colour);
    }

    const Configuration& m_configuration;
    const SectionFrame& m_frame;
    DrillingOverlay* m_overlay;
    QString m_holeId;
    int m_column = -1;          // the hole's log column, once it has one
    qint64 m_grownColumn = -1;  // an earlier hole's column whose last ribbon this hole grew
    qint64 m_holeTrace = 0;     // the hole's first trace point
    bool m_crossingMarks = false;
    struct BorderGroup {
        QString key;
        BorderPieces pieces;
    };
    struct BorderPen {
        QColor colour;
        double width = 1.0;
        bool joins = true;  // a NaN width joins nothing
    };
    std::vector<BorderGroup> m_borderGroups;  // a group's index stays; they are cleared, not dropped
    std::vector<qsizetype> m_groupOrder;      // the groups by key
    std::vector<BorderPen> m_borderPens;      // since the last outlines
    qsizetype m_pen = -1;                     // the last of them, read on every bar
    BorderPieces* m_borderPieces = nullptr;
    std::vector<std::pair<const Channel*, ChannelKeys>> m_channelKeys;
    size_t m_lastChannel = 0;
    std::vector<QString> m_slotKeys;
    // writeOutlines' outlines, their vertices and their stretches' fills, kept until all are made;
    // an unordered group's pieces sorted.
    std::vector<LogRibbon> m_outlines;
    std::vector<quint32> m_outlineVertices;
    std::vector<QColor> m_outlineFills;
    std::vector<BorderPiece> m_sortedPieces;
    std::vector<quint32> m_sortedCentres;
    std::vector<double> m_alongs;  // where each trace point's centre lies along the line
    QList<OverlayLineReach> m_columnReach;
    FrameCursor m_cursor;
    // crossesNothing's: the centre's, then each edge's.
    TableCursor m_crossCursors[4];
    // crossesNothingNear's: with each cursor, the two neighbouring stations its last lookup lay between.
    struct StationSpan {
        double below = std::numeric_limits<double>::infinity();
        double above = -std::numeric_limits<double>::infinity();
    };
    StationSpan m_stationSpans[4];
    // The slice's limits, and the cross offsets beyond which styleAt dashes, for every piece.
    const double m_backLimit;
    const double m_frontLimit;
    const double m_dashedAbove;
    const double m_dashedBelow;
    RibbonLook m_lastLook;  // the last ribbon written out
    Segment m_curveLook;  // every log curve piece's (a segment without its ends): the build's colour at 1.5
    // The last curve piece's end: its node, offset and placed point.
    qint32 m_curveEnd = -1;
    double m_curveEndOffset = 0.0;
    QPointF m_curveEndPoint;
    QPointF m_curvePieceEnd;  // writeCurvePiece's last point
    // Whether the last record is the curve line the last curve piece joined or began, with points
    // and no ribbon pending: only curve pieces have been written since.
    bool m_curveOpen = false;
    struct {
        double along = kNaN;
        double elevation = kNaN;
        double lateral = kNaN;
        QPointF point;
    } m_lastPlaced;  // placedOnTrace's last
    // The line appendLine last wrote, while it may be joined, and the look it was written in.
    struct {
        qsizetype index = -1;
        int penStyle = Qt::SolidLine;
        int capStyle = Qt::RoundCap;
        double width = 0.0;
        const QList<double>* dashPattern = nullptr;  // one of the shared patterns
        bool filled = false;
        QColor colour;
        bool curve = false;  // whether the look is m_curveLook's but for the pen style and pattern
    } m_joinable;
    // Points that join the line last written, not in it yet: the first m_tailSize of the room
    // in m_tailBuffer past the line's m_tailStart points.
    QArrayDataPointer<QPointF> m_tailBuffer;
    QPointF* m_tail = nullptr;
    size_t m_tailSize = 0;
    size_t m_tailRoom = 0;
    qsizetype m_tailStart = 0;
    qsizetype m_tailHints[4] = {};  // the sizes the last lines with a tail reached
    // The ribbon being joined: its look, sides, centres from the top down and each stretch's
    // colour, which differ somewhere when mixed.
    struct {
        bool active = false;
        RibbonLook look;
        double inner = 0.0;
        double outer = 0.0;
        std::vector<quint32> centres;
        std::vector<QColor> colours;
        bool mixed = false;
    } m_pending;
};

// Whether any part of the segment lies in the slice (no tolerance).
bool clipToWindow(const SectionFrame& frame, const Configuration& configuration, const Point3& p0, const Point3& p1)
{
    double low = 0.0;
    double high = 1.0;
    auto narrow = [&](double v0, double v1, double minimum, double maximum) {
        if (std::abs(v1 - v0) < 1e-12) {
            if (v0 < minimum || v0 > maximum)
                high = -1.0;
            return;
        }
        double ta = (minimum - v0) / (v1 - v0);
        double tb = (maximum - v0) / (v1 - v0);
        if (ta > tb)
            std::swap(ta, tb);
        low = std::max(low, ta);
        high = std::min(high, tb);
    };
    narrow(frame.along(p0.east, p0.north), frame.along(p1.east, p1.north), frame.startAlong - configuration.endMargin,
           frame.endAlong + configuration.endMargin);
    narrow(frame.crossOffset(plan(p0)), frame.crossOffset(plan(p1)), -configuration.background,
           configuration.foreground);
    return low <= high;
}

// Depths of the trace's samples, at most 2 m apart between its breaks, and their positions from
// the collar's (positionAtDepth at 0) on; the lists are the caller's, kept from hole to hole.
void sampleTrace(const Hole& hole, const TracePoint& collar, QList<double>* breakList, QList<double>* depths,
                 std::vector<TracePoint>* positions)
{
    breakDepths(hole, breakList);
    const QList<double>& breaks = *breakList;
    const auto stepsOf = [](double d0, double d1) { return std::max(1, int(std::ceil((d1 - d0) / 2.0))); };
    // The depths are counted first and written in place.
    qsizetype count = 1;
    for (qsizetype i = 0; i + 1 < breaks.size(); ++i)
        count += stepsOf(breaks.at(i), breaks.at(i + 1));
    depths->clear();
    depths->resize(count);
    positions->clear();
    double* out = depths->data();
    *out++ = 0.0;
    positions->push_back(collar);
    for (qsizetype i = 0; i + 1 < breaks.size(); ++i) {
        const double d0 = breaks.at(i);
        const double d1 = breaks.at(i + 1);
        const int n = stepsOf(d0, d1);
        for (int k = 1; k < n; ++k)
            *out++ = d0 + (d1 - d0) * k / n;
        *out++ = d1;
        appendPositions(hole, d0, d1, n, positions);
    }
}

bool traceEntersSlice(const std::vector<TracePoint>& positions, const SectionFrame& frame,
                      const Configuration& configuration)
{
    TableCursor stations(frame.stationTable);
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const Point3 p0{positions[i].east, positions[i].north, positions[i].elevation};
        const Point3 p1{positions[i + 1].east, positions[i + 1].north, positions[i + 1].elevation};
        const double a0 = frame.along(p0.east, p0.north);
        const double a1 = frame.along(p1.east, p1.north);
        Parameters cuts{0.0, 1.0};
        crossingsOf(stations, a0, a1, 0.0, 1.0, &cuts);
        sortUnique(&cuts);
        for (qsizetype k = 0; k + 1 < cuts.size(); ++k)
            if (clipToWindow(frame, configuration, lerp(p0, p1, cuts.at(k)), lerp(p0, p1, cuts.at(k + 1))))
                return true;
    }
    return false;
}


// displayValue and normalisedValue, inline where every sample of a log asks for them.
inline double shownValue(const Channel& channel, double value)
{
    if (!channel.logarithmic)
        return value;
    return value > 0.0 ? std::log10(value) : kNaN;
}
inline double normalisedShown(const Channel& channel, std::pair<double, double> range,
                                                     double shown)
{
    const auto [low, high] = range;
    double v = low < high ? (shown - low) / (high - low) : 0.5;
    v = std::clamp(v, 0.0, 1.0);
    return channel.invert ? 1.0 - v : v;
}

// QString's ==, at once for copies of one string: a log's codes mostly share their text.
inline bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

struct CurvePoint {
    double from = 0.0;
    double to = 0.0;
    double offset = 0.0;
};

// A numeric sample's colour, blue to red, from its normalised value.
void setNumericColour(QColor* colour, double normalised)
{
    colour->setHsvF(float((1.0 - normalised) * 0.67), 0.85f, 0.9f);
}
QColor numericColour(double normalised)
{
    QColor colour;
    setNumericColour(&colour, normalised);
    return colour;
}

// A numeric curve channel's samples: each shown one joined from its middle to the middle of the
// one before it where they touch; one not shown breaks the curve. Apart from the bars' loop, as
// every sample of a curve takes the same branches.
void appendCurve(Builder& builder, LogNodes& nodes, const Hole& hole, const Channel& channel,
                 std::pair<double, double> range, const QList<LogSample>& samples)
{
    const double depth = hole.depth;
    const double width = channel.width;
    const bool left = channel.style == ChannelStyle::LeftCurve;
    // shownValue and normalisedShown with the channel read once, as the builder's writes could
    // reach it for all the compiler knows.
    const bool logarithmic = channel.logarithmic;
    const bool invert = channel.invert;
    const auto [low, high] = range;
    const bool spread = low < high;
    const double span = high - low;
    bool haveRun = false;
    CurvePoint previous;
    double previousMiddle = 0.0;  // previous's
    qint32 previousNode = -1;     // the node at previousMiddle, where the last piece ended there
    builder.startCurve();
    for (const LogSample& sample : samples) {
        const double value = sample.value;
        const double shown = !logarithmic ? value : value > 0.0 ? std::log10(value) : kNaN;
        if (!(sample.from <= depth && std::isfinite(shown))) {
            haveRun = false;
            continue;
        }
        const double from = sample.from;
        const double to = std::min(sample.to, depth);
        const double v = std::clamp(spread ? (shown - low) / span : 0.5, 0.0, 1.0);
        double offset = (invert ? 1.0 - v : v) * width + 3.0;
        if (left)
            offset = -offset;
        const CurvePoint current{from, to, offset};
        const double middle = (from + to) / 2.0;
        if (haveRun && (previous.from == previous.to || previous.to >= from)) {
            const double m0 = previousMiddle;
            const double m1 = middle;
            if (std::abs(m1 - m0) <= 2.0) {
                // One piece, as pieceOf would give it. It starts on the node the last one ended on,
                // which nodes.at would give again.
                qint32 ends[2];
                ends[0] = previousNode >= 0 ? previousNode : nodes.at(m0);
                ends[1] = nodes.at(m1);
                builder.emitCurve(nodes, ends, previous.offset, offset);
                previous = current;
                previousMiddle = m1;
                previousNode = ends[1];
                continue;
            }
            const int n = std::max(1, int(std::ceil(std::abs(m1 - m0) / 2.0)));
            for (int k = 0; k < n; ++k) {
                qint32 ends[2];
                pieceOf(nodes, m0, m1, k, n, ends);
                builder.emitCurve(nodes, ends, lerp(previous.offset, offset, double(k) / n),
                                  lerp(previous.offset, offset, double(k + 1) / n));
            }
        }
        previous = current;
        previousMiddle = middle;
        previousNode = -1;
        haveRun = true;
    }
}

void appendHoleLogs(Builder& builder, LogNodes& nodes, const Hole& hole, const Configuration& configuration,
                    const SectionFrame& frame, const DisplayRanges& ranges, DrillingOverlay* overlay)
{
    double left = 0.0;
    double right = 0.0;
    double onTrace = 0.0;
    // Bar slots of the hole so far: the slot and its offset.
    QVarLengthArray<std::pair<qsizetype, double>, 8> slotOffsets;
    for (const LogSeries& series : hole.logs) {
        const Channel* found = seriesChannel(configuration, series);
        if (!found || !found->enabled || !found->visible)
            continue;
        const Channel& channel = *found;
        const bool curve = channel.style == ChannelStyle::LeftCurve || channel.style == ChannelStyle::RightCurve;
        const double width = channel.width;
        // The keys are the same for every hole of the build: they are made on the channel's first.
        bool fresh = false;
        Builder::ChannelKeys& keys = builder.channelKeys(&channel, &fresh);
        if (fresh) {
            const QString rangeKey = displayRangeKey(channel);
            if (channel.showBorder)
                keys.borderGroup = builder.borderGroup(channelKey(channel) + QString::number(int(channel.style))
                                                       + QLatin1Char('/') + QString::number(width, 'g', 17));
            if (!curve) {
                QString slotKey = rangeKey;
                if (channel.style == ChannelStyle::LeftColour)
                    slotKey += QStringLiteral("/left");
                else if (channel.style == ChannelStyle::RightColour)
                    slotKey += QStringLiteral("/right");
                else
                    slotKey += QStringLiteral("/trace");
                keys.slot = builder.barSlot(slotKey);
            }
            if (channel.manualRange)
                keys.range = {displayValue(channel, channel.minimum), displayValue(channel, channel.maximum)};
            else if (const auto automatic = ranges.constFind(rangeKey); automatic != ranges.cend())
                keys.range = *automatic;
        }
        if (keys.borderGroup >= 0)
            builder.useBorderGroup(keys.borderGroup, channel.borderColour, channel.borderWidth);
        else
            builder.useBorderGroup(-1, {}, 0.0);

        double slotOffset = 0.0;
        if (!curve) {
            double* used = &onTrace;
            double sign = 1.0;
            double gap = 0.0;
            if (channel.style == ChannelStyle::LeftColour) {
                used = &left;
                sign = -1.0;
                gap = 3.0 + width / 2.0;
            } else if (channel.style == ChannelStyle::RightColour) {
                used = &right;
                gap = 3.0 + width / 2.0;
            }
            const auto existing = std::find_if(slotOffsets.cbegin(), slotOffsets.cend(),
                                               [&](const auto& slot) { return slot.first == keys.slot; });
            if (existing != slotOffsets.cend()) {
                slotOffset = existing->second;
            } else {
                slotOffset = sign * (*used + gap);
                *used += width + 2.0;
                slotOffsets.append({keys.slot, slotOffset});
            }
        }

        const std::pair<double, double> range = keys.range;

        if (curve) {
            // A curve of text codes shows nothing.
            if (channel.numeric)
                appendCurve(builder, nodes, hole, channel, range, series.samples);
            continue;
        }
        // Bars loop apart from curves: a sample then takes the bar branch's tests alone.
        const bool numeric = channel.numeric;
        const double holeDepth = hole.depth;
        QColor colour;
        QString lastText;
        bool haveTextColour = false;
        for (const LogSample& sample : series.samples) {
            double shown = kNaN;
            if (numeric) {
                shown = shownValue(channel, sample.value);
                if (!(sample.from <= holeDepth && std::isfinite(shown)))
                    continue;
            } else if (!(sample.from <= holeDepth && !sample.text.isEmpty())) {
                continue;
            }
            const double from = sample.from;
            const double to = std::min(sample.to, holeDepth);
            // A text code's colour depends on the code alone, and codes come in runs.
            if (numeric) {
                setNumericColour(&colour, normalisedShown(channel, range, shown));
            } else if (!haveTextColour || !sameText(sample.text, lastText)) {
                colour = logSampleColour(channel, range, sample.value, sample.text);
                lastText = sample.text;
                haveTextColour = true;
            }
            if (from == to) {
                const Point3 p = nodes[nodes.at(from)].point;
                const double along = frame.along(p.east, p.north);
                const double cross = frame.crossOffset(plan(p));
                OverlayLine mark;
                mark.points = {{frame.stationAt(along + slotOffset - width / 2.0), p.elevation},
                               {frame.stationAt(along + slotOffset + width / 2.0), p.elevation}};
                mark.colour = colour;
                mark.width = 2.0;
                mark.capStyle = Qt::FlatCap;
                mark.holeId = hole.id;
                mark.penStyle = styleAt(cross, configuration);
                if (mark.penStyle == Qt::DashLine)
                    mark.dashPattern = sliceDashPattern(cross);
                builder.flush();
                overlay->lines.append(std::move(mark));
                continue;
            }
            if (to - from <= 2.0) {
                // One piece, as pieceOf would give it.
                qint32 ends[2];
                ends[0] = nodes.at(from);
                ends[1] = nodes.at(to);
                builder.emitBar(nodes, ends, from, to, slotOffset, width, colour);
                continue;
            }
            const int n = std::max(1, int(std::ceil((to - from) / 2.0)));
            for (int k = 0; k < n; ++k) {
                qint32 ends[2];
                const Segment s = pieceOf(nodes, from, to, k, n, ends);
                builder.emitBar(nodes, ends, s.depth0, s.depth1, slotOffset, width, colour);
            }
        }
    }
    builder.useBorderGroup(-1, {}, 0.0);
    builder.flush();
    builder.writeOutlines();
}

}  // namespace

double SectionFrame::stationAt(double a) const
{
    if (stationTable.isEmpty())
        return a;
    if (stationTable.size() == 1)
        return a + stationTable.first().y() - stationTable.first().x();
    const qsizetype i = segmentOf(stationTable, a);
    const QPointF& p = stationTable.at(i);
    return TableCursor::valueAt(p, TableCursor::slopeOf(p, stationTable.at(i + 1)), a);
}

double SectionFrame::slopeAt(double a) const
{
    if (stationTable.size() < 2)
        return 1.0;
    const qsizetype i = segmentOf(stationTable, a);
    return TableCursor::slopeOf(stationTable.at(i), stationTable.at(i + 1));
}

double SectionFrame::crossOffset(const QPointF& point) const
{
    return rawCross(point.x(), point.y()) - TableCursor(offsetTable).held(along(point.x(), point.y()));
}

bool SectionFrame::inWindow(const QPointF& point, const Configuration& configuration) const
{
    const double a = along(point.x(), point.y());
    const double c = crossOffset(point);
    return a >= startAlong - configuration.endMargin - 1e-8 && a <= endAlong + configuration.endMargin + 1e-8
        && c >= -configuration.background - 1e-8 && c <= configuration.foreground + 1e-8;
}

bool buildSectionFrame(const core::Line& line, SectionFrame* frame, QString* error)
{
    SectionFrame built;
    if (!line.hasStationFrame || !std::isfinite(line.stationOriginEast) || !std::isfinite(line.stationOriginNorth)
        || !std::isfinite(line.stationDirectionEast) || !std::isfinite(line.stationDirectionNorth))
        return failWith(error, "Drilling section requires a valid local-grid frame.");
    const double length = std::hypot(line.stationDirectionEast, line.stationDirectionNorth);
    if (!(length >= 1e-12))
        return failWith(error, "Drilling section has a degenerate local-grid direction.");
    built.originEast = line.stationOriginEast;
    built.originNorth = line.stationOriginNorth;
    built.ux = line.stationDirectionEast / length;
    built.uy = line.stationDirectionNorth / length;
    for (const core::Station& station : line.stations) {
        if (!std::isfinite(station.station) || !std::isfinite(station.easting) || !std::isfinite(station.northing))
            continue;
        const double a = built.along(station.easting, station.northing);
        built.stationTable.append({a, station.station});
        built.offsetTable.append({a, built.rawCross(station.easting, station.northing)});
    }
    const auto byAlong = [](const QPointF& p, const QPointF& q) {
        return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
    };
    std::sort(built.stationTable.begin(), built.stationTable.end(), byAlong);
    std::sort(built.offsetTable.begin(), built.offsetTable.end(), byAlong);
    if (built.stationTable.size() < 2)
        return failWith(error, "Drilling section needs two finite stations to map world distance to station values.");
    for (qsizetype i = 1; i < built.stationTable.size(); ++i)
        if (!(built.stationTable.at(i).x() - built.stationTable.at(i - 1).x() >= 1e-9))
            return failWith(error, "Drilling section station projections are duplicated; station-axis mapping is "
                                   "ambiguous.");
    const double firstStep = built.stationTable.at(1).y() - built.stationTable.at(0).y();
    for (qsizetype i = 1; i < built.stationTable.size(); ++i) {
        const double step = built.stationTable.at(i).y() - built.stationTable.at(i - 1).y();
        if (!(std::abs(step) >= 1e-9) || (step > 0.0) != (firstStep > 0.0))
            return failWith(error, "Drilling section requires a monotonic, unambiguous station axis.");
    }
    built.startAlong = built.stationTable.first().x();
    built.endAlong = built.stationTable.last().x();
    if (frame)
        *frame = std::move(built);
    return true;
}

int sliceLineStyle(double crossOffset, const Configuration& configuration)
{
    return styleAt(crossOffset, configuration);
}

QList<double> sliceDashPattern(double crossOffset)
{
    return slicePattern(crossOffset);
}

namespace {

// offsetSuffix of a point that lies offset across the section.
QString suffixOfOffset(const SectionFrame& frame, double offset)
{
    const double distance = std::abs(offset);
    if (!(distance > 1.00000001))
        return {};
    const double sign = offset > 0.0 ? 1.0 : -1.0;
    const double east = sign * frame.uy;
    const double north = -sign * frame.ux;
    double bearing = std::atan2(east, north) * 180.0 / M_PI;
    if (bearing < 0.0)
        bearing += 360.0;
    static const char* const points[] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                         "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    const QLatin1StringView compass(std::isfinite(bearing) ? points[int(std::floor((bearing + 11.25) / 22.5)) % 16]
                                                           : "");
    if (distance < 9007199254740992.0) {
        // wholeMetres' digits, written with the rest into a string made once.
        char digits[20];
        int count = 0;
        for (quint64 m = quint64(qint64(std::round(distance))); m > 0 || count == 0; m /= 10)
            digits[count++] = char('0' + m % 10);
        QString suffix(count + compass.size() + 6, Qt::Uninitialized);
        QChar* out = suffix.data();
        *out++ = u' ';
        *out++ = u'(';
        while (count > 0)
            *out++ = QLatin1Char(digits[--count]);
        *out++ = u' ';
        *out++ = u'm';
        *out++ = u' ';
        for (const char letter : compass)
            *out++ = QLatin1Char(letter);
        *out = u')';
        return suffix;
    }
    const QString metres = wholeMetres(distance);
    QString suffix;
    suffix.reserve(metres.size() + compass.size() + 6);
    suffix += QLatin1StringView(" (");
    suffix += metres;
    suffix += QLatin1StringView(" m ");
    suffix += compass;
    suffix += QLatin1Char(')');
    return suffix;
}

// Whether suffixOfOffset gives one text at offsets a and b, where that shows without forming
// it: none for both, or one side (the compass point follows the side alone) and one rounding.
bool sameSuffix(double a, double b)
{
    const double da = std::abs(a);
    const double db = std::abs(b);
    constexpr double near = 1.00000001;
    if (!(da > near) && !(db > near))
        return true;
    constexpr double exact = 9007199254740992.0;
    return da > near && db > near && (a > 0.0) == (b > 0.0) && da < exact && db < exact
        && std::round(da) == std::round(db);
}

}  // namespace

QString offsetSuffix(const SectionFrame& frame, const QPointF& point)
{
    return suffixOfOffset(frame, frame.crossOffset(point));
}

QPointF sectionNormalAtDepth(const Hole& hole, double depth, const SectionFrame& frame)
{
    return sectionNormalOf(directionAtDepth(hole, depth), frame);
}

QString displayRangeKey(const Channel& channel)
{
    return channelKey(channel) + (channel.logarithmic ? QStringLiteral("\nlog") : QStringLiteral("\nlinear"));
}

double displayValue(const Channel& channel, double value)
{
    return shownValue(channel, value);
}

double normalisedValue(const Channel& channel, std::pair<double, double> range, double value)
{
    return normalisedShown(channel, range, shownValue(channel, value));
}

// The lowest and highest finite shown value of the samples from first, whose own is finite, to
// end.
template <typename Shown>
std::pair<double, double> rangeFrom(const LogSample* first, const LogSample* end, Shown&& shown)
{
    double low = shown(*first);
    double high = low;
    for (const LogSample* sample = first + 1; sample != end; ++sample) {
        const double v = shown(*sample);
        if (!std::isfinite(v))
            continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return {low, high};
}

DisplayRanges computeDisplayRanges(const QList<Hole>& holes, const Configuration& configuration)
{
    DisplayRanges ranges;
    std::vector<std::pair<const Channel*, QString>> keys;
    for (const Hole& hole : holes) {
        for (const LogSeries& series : hole.logs) {
            const Channel* channel = seriesChannel(configuration, series);
            if (!channel || !channel->numeric || !channel->enabled || !channel->visible)
                continue;
            // The series' own range first, then one lookup: min and max keep the first of equal
            // values in either order of folding. The scale is asked once a series, and the
            // samples are read from the first shown one on without a test of whether any is.
            const LogSample* sample = series.samples.constData();
            const LogSample* const end = sample + series.samples.size();
            double low = 0.0;
            double high = 0.0;
            if (channel->logarithmic) {
                for (; sample != end && !std::isfinite(shownValue(*channel, sample->value)); ++sample) {}
                if (sample == end)
                    continue;
                const auto shown = [&](const LogSample& s) { return shownValue(*channel, s.value); };
                std::tie(low, high) = rangeFrom(sample, end, shown);
            } else {
                for (; sample != end && !std::isfinite(sample->value); ++sample) {}
                if (sample == end)
                    continue;
                std::tie(low, high) = rangeFrom(sample, end, [](const LogSample& s) { return s.value; });
            }
            // A few channels serve every hole: each one's key is formed once.
            auto known = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == channel; });
            if (known == keys.end())
                known = keys.insert(keys.end(), {channel, displayRangeKey(*channel)});
            const QString& key = known->second;
            const auto found = ranges.find(key);
            if (found == ranges.end()) {
                ranges.insert(key, {low, high});
            } else {
                found->first = std::min(found->first, low);
                found->second = std::max(found->second, high);
            }
        }
    }
    return ranges;
}

QColor logSampleColour(const Channel& channel, std::pair<double, double> range, double value, const QString& text)
{
    if (channel.numeric)
        return numericColour(normalisedValue(channel, range, value));
    quint32 hash = 2166136261u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    double hue = double(hash % 360u) / 360.0;
    if (channel.invert)
        hue = 1.0 - hue;
    return QColor::fromHsvF(float(hue), 0.65f, 0.85f);
}

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template<typename T>
bool sameBytes(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), a.size() * sizeof(T)) == 0);
}

bool sameFrame(const SectionFrame& a, const SectionFrame& b)
{
    return sameBits(a.originEast, b.originEast) && sameBits(a.originNorth, b.originNorth) && sameBits(a.ux, b.ux)
        && sameBits(a.uy, b.uy) && sameBits(a.startAlong, b.startAlong) && sameBits(a.endAlong, b.endAlong)
        && sameBytes(a.stationTable, b.stationTable) && sameBytes(a.offsetTable, b.offsetTable);
}

bool sameLogs(const QList<LogSeries>& a, const QList<LogSeries>& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const LogSeries& x = a.at(i);
        const LogSeries& y = b.at(i);
        if (x.sourceIndex != y.sourceIndex || x.channelIndex != y.channelIndex || x.samples.size() != y.samples.size())
            return false;
        if (x.samples.constData() == y.samples.constData())
            continue;
        for (qsizetype k = 0; k < x.samples.size(); ++k) {
            const LogSample& p = x.samples.at(k);
            const LogSample& q = y.samples.at(k);
            if (!sameBits(p.from, q.from) || !sameBits(p.to, q.to) || !sameBits(p.value, q.value) || p.text != q.text)
                return false;
        }
    }
    return true;
}

// Everything of a hole the builder reads, compared to the bit.
bool sameHole(const Hole& a, const Hole& b)
{
    return a.id == b.id && sameBits(a.east, b.east) && sameBits(a.north, b.north) && sameBits(a.rl, b.rl)
        && sameBits(a.fileRl, b.fileRl) && sameBits(a.depth, b.depth) && sameBits(a.azimuth, b.azimuth)
        && sameBits(a.dip, b.dip) && a.designed == b.designed && sameBytes(a.surveys, b.surveys)
        && sameLogs(a.logs, b.logs);
}

}  // namespace

struct SectionOverlayReuse::State {
    // Where one hole's records lie in an overlay, and the hole they were made from.
    struct Share {
        Hole hole;
        bool known = false;
        qsizetype lines = 0, lineCount = 0;
        qsizetype labels = 0, labelCount = 0;
        qsizetype collars = 0, collarCount = 0;
        qsizetype designed = 0, designedCount = 0;
        qsizetype crossings = 0, crossingCount = 0;
        qsizetype trace = 0, traceCount = 0;
        qsizetype vertices = 0, vertexCount = 0;
        qsizetype ribbons = 0, ribbonCount = 0;
        qsizetype columns = 0, columnCount = 0;
        qsizetype colours = 0, colourCount = 0;

        static Share at(const DrillingOverlay& overlay, const Hole& hole)
        {
            Share share;
            share.hole = hole;
            share.known = true;
            share.lines = overlay.lines.size();
            share.labels = overlay.labels.size();
            share.collars = overlay.collars.size();
            share.designed = overlay.designedHoleIds.size();
            share.crossings = overlay.crossings.size();
            share.trace = overlay.logTrace.size();
            share.vertices = overlay.logVertices.size();
            share.ribbons = overlay.logRibbons.size();
            share.columns = overlay.logColumns.size();
            share.colours = overlay.logColours.size();
            return share;
        }
        void finish(const DrillingOverlay& overlay)
        {
            lineCount = overlay.lines.size() - lines;
            labelCount = overlay.labels.size() - labels;
            collarCount = overlay.collars.size() - collars;
            designedCount = overlay.designedHoleIds.size() - designed;
            crossingCount = overlay.crossings.size() - crossings;
            traceCount = overlay.logTrace.size() - trace;
            vertexCount = overlay.logVertices.size() - vertices;
            ribbonCount = overlay.logRibbons.size() - ribbons;
            columnCount = overlay.logColumns.size() - columns;
            colourCount = overlay.logColours.size() - colours;
        }

        // This share's log records from before appended to overlay, their indices moved to
        // where they now lie.
        void appendLogs(const DrillingOverlay& before, DrillingOverlay* overlay, qsizetype lineBase) const
        {
            const quint32 traceShift = quint32(overlay->logTrace.size() - trace);
            const qsizetype vertexShift = overlay->logVertices.size() - vertices;
            const qsizetype ribbonShift = overlay->logRibbons.size() - ribbons;
            const int columnShift = int(overlay->logColumns.size() - columns);
            const qsizetype colourShift = overlay->logColours.size() - colours;
            overlay->logTrace.append(before.logTrace.sliced(trace, traceCount));
            overlay->logColours.append(before.logColours.sliced(colours, colourCount));
            // No exact reserve: hole after hole it would copy the whole list each time.
            for (qsizetype i = vertices; i < vertices + vertexCount; ++i)
                overlay->logVertices.append(before.logVertices.at(i) + traceShift);
            for (qsizetype i = ribbons; i < ribbons + ribbonCount; ++i) {
                LogRibbon ribbon = before.logRibbons.at(i);
                ribbon.first += vertexShift;
                if (ribbon.firstColour >= 0)
                    ribbon.firstColour += colourShift;
                ribbon.beforeLine += lineBase - lines;
                ribbon.column += columnShift;
                overlay->logRibbons.append(ribbon);
            }
            for (qsizetype i = columns; i < columns + columnCount; ++i) {
                LogColumn column = before.logColumns.at(i);
                column.firstRibbon += ribbonShift;
                overlay->logColumns.append(column);
            }
        }
    };

    bool valid = false;
    Configuration configuration;
    SectionFrame frame;
    DisplayRanges ranges;
    DrillingOverlay overlay;
    QHash<QString, Share> shares;

    void clear()
    {
        valid = false;
        overlay = {};
        shares.clear();
    }
};

SectionOverlayReuse::SectionOverlayReuse() : m_state(new State) {}

SectionOverlayReuse::~SectionOverlayReuse()
{
    delete m_state;
}

void SectionOverlayReuse::clear()
{
    m_state->clear();
    m_reused = 0;
}

DrillingOverlay buildSectionOverlay(const QList<Hole>& holes, const Configuration& configuration,
                                    const core::Line& line, QString* error, SectionOverlayReuse* reuse)
{
    if (error)
        error->clear();
    if (reuse)
        reuse->m_reused = 0;
    DrillingOverlay overlay;
    overlay.colour = configuration.colour;
    overlay.markerSize = configuration.markerSize;
    if (!configuration.showSection)
        return overlay;
    SectionFrame frame;
    if (!configuration.validate(error) || !buildSectionFrame(line, &frame, error))
        return overlay;
    const DisplayRanges ranges = configuration.showLogs ? computeDisplayRanges(holes, configuration) : DisplayRanges();

    Builder builder(configuration, frame, &overlay);
    FrameCursor nodeCursor(frame);
    LogNodes nodes(frame);
    // Each hole's trace samples, in lists kept from hole to hole.
    QList<double> breaks;
    QList<double> depths;
    std::vector<TracePoint> positions;
    QStringList tickTexts;  // of the ticks at depths spacing, 2 spacing, ...
    const QList<double> tickOffsets{-3.0, 3.0};  // shared by every tick
    double endDepth = kNaN;
    QString endText;  // of the last end depth
    qsizetype holesSeen = 0;  // before the hole being built
    const auto buildHole = [&](const Hole& hole) {
        if (!holePassesFilter(hole, configuration) || !std::isfinite(hole.rl) || !std::isfinite(hole.depth)
            || hole.depth < 0.0)
            return;
        const TracePoint top = positionAtDepth(hole, 0.0);
        const Point3 collar{top.east, top.north, top.elevation};
        const bool collarInWindow = frame.inWindow(plan(collar), configuration);
        if (configuration.searchMode == SectionSearchMode::CollarInWindow && !collarInWindow)
            return;
        sampleTrace(hole, top, &breaks, &depths, &positions);
        if (configuration.searchMode == SectionSearchMode::TraceIntersectsWindow && !collarInWindow
            && !traceEntersSlice(positions, frame, configuration))
            return;

        // No reserve here: it copies every line so far, while growing moves them by reallocation.
        builder.setHole(hole.id);
        builder.useBorderGroup(-1, {}, 0.0);
        builder.setCrossingMarks(true);
        builder.emitTrace(depths, positions, configuration.colour);
        builder.setCrossingMarks(false);
        builder.writeTail();

        const double collarAlong = frame.along(collar.east, collar.north);
        const QPointF collarPoint(nodeCursor.stationNear(collarAlong), collar.elevation);
        overlay.collars.append(collarPoint);
        overlay.holeIds.append(hole.id);
        if (hole.designed)
            overlay.designedHoleIds.append(hole.id);
        const double collarOffset = nodeCursor.crossOffsetAt(collar.east, collar.north, collarAlong);
        const QString collarSuffix = suffixOfOffset(frame, collarOffset);
        if (configuration.showSectionLabels) {
            OverlayLabel& label = overlay.labels.emplaceBack();
            label.x = collarPoint.x();
            label.y = collarPoint.y();
            label.text = hole.id + collarSuffix;
            label.angle = configuration.sectionLabelAngle;
        }
        if (configuration.showDepths) {
            const double spacing = configuration.depthTickSpacing;
            for (int k = 1; spacing * k < hole.depth; ++k) {
                // Every hole's ticks lie at the same depths: their texts are formed once.
                if (tickTexts.size() < k)
                    tickTexts.append(QString::number(spacing * k, 'g', 12));
                const double m = spacing * k;
                const Point3 p = at(hole, m);
                const double along = frame.along(p.east, p.north);
                const QPointF point(nodeCursor.stationNear(along), p.elevation);
                const double cross = nodeCursor.crossOffsetAt(p.east, p.north, along);
                // Made in place rather than moved in and dropped.
                OverlayLine& tick = overlay.lines.emplaceBack();
                tick.points = {point, point};
                tick.pixelOffsets = tickOffsets;
                tick.colour = configuration.colour;
                tick.width = 1.0;
                tick.holeId = hole.id;
                tick.penStyle = styleAt(cross, configuration);
                if (tick.penStyle == Qt::DashLine)
                    tick.dashPattern = sliceDashPattern(cross);
                OverlayLabel& label = overlay.labels.emplaceBack();
                label.x = point.x();
                label.y = point.y();
                label.text = tickTexts.at(k - 1);
                label.anchor = 1;
            }
            const Point3 end = at(hole, hole.depth);
            // Holes mostly share their depth.
            if (!sameBits(endDepth, hole.depth)) {
                endDepth = hole.depth;
                endText = QString::number(hole.depth, 'f', 1) + QLatin1StringView(" m");
            }
            QString text = endText;
            const double endAlong = frame.along(end.east, end.north);
            const double endOffset = nodeCursor.crossOffsetAt(end.east, end.north, endAlong);
            if (!sameSuffix(endOffset, collarOffset)) {
                const QString endSuffix = suffixOfOffset(frame, endOffset);
                if (endSuffix != collarSuffix)
                    text += endSuffix;
            }
            OverlayLabel& label = overlay.labels.emplaceBack();
            label.x = nodeCursor.stationNear(endAlong);
            label.y = end.elevation;
            label.text = std::move(text);
            label.anchor = 2;
        }
        if (configuration.showLogs) {
            builder.roomAhead(holesSeen, holes.size() - holesSeen);
            nodes.start(hole);
            appendHoleLogs(builder, nodes, hole, configuration, frame, ranges, &overlay);
        }
        builder.flush();
        builder.writeTail();
        builder.finishHole();
    };

    // Each hole's lines are measured for views as soon as they are written, while they are warm.
    // Only a hole whose id repeats can have grown the line before its own.
    QList<OverlayLineReach> lineReach;
    const auto measureNewLines = [&](const Hole& hole) {
        qsizetype first = lineReach.size();
        if (first > 0 && first <= overlay.lines.size() && overlay.lines.at(first - 1).holeId == hole.id)
            --first;
        lineReach.resize(first);
        for (qsizetype i = first; i < overlay.lines.size(); ++i)
            lineReach.append(measureOverlayLine(overlay.lines.at(i)));
    };
    const auto keepReach = [&] {
        overlay.reach = overlayReach(overlay.lines, overlay.labels, std::move(lineReach));
        overlay.reach.logTrace = overlay.logTrace;
        overlay.reach.logVertices = overlay.logVertices;
        overlay.reach.logRibbons = overlay.logRibbons;
        overlay.reach.logColumns = overlay.logColumns;
        overlay.reach.columnReach = std::move(builder.columnReach());
        overlay.reach.columnReach.resize(overlay.logColumns.size());
    };

    // Holes are taken over only when no id repeats: a hole's records then never join those of
    // the hole before it, so each hole's share of the overlay stands on its own.
    SectionOverlayReuse::State* kept = reuse ? reuse->m_state : nullptr;
    if (kept && !(kept->valid && kept->configuration == configuration && sameFrame(kept->frame, frame)
                  && kept->ranges == ranges))
        kept->clear();
    QSet<QString> ids;
    if (kept) {
        ids.reserve(holes.size());
        for (const Hole& hole : holes)
            ids.insert(hole.id);
        if (ids.size() != holes.size()) {
            kept->clear();
            kept = nullptr;
        }
    }
    if (!kept) {
        for (const Hole& hole : holes) {
            buildHole(hole);
            measureNewLines(hole);
            ++holesSeen;
        }
        builder.trimRoom();
        keepReach();
        return overlay;
    }

    const DrillingOverlay previous = std::move(kept->overlay);
    using HoleShare = SectionOverlayReuse::State::Share;
    const QHash<QString, HoleShare> shares = std::move(kept->shares);
    QHash<QString, HoleShare> built;
    built.reserve(holes.size());
    const bool previousReach = previous.reach.holdsFor(previous.lines, previous.labels);
    const bool previousLogReach = previous.reach.holdsForLogs(previous.logTrace, previous.logVertices,
                                                              previous.logRibbons, previous.logColumns);
    for (const Hole& hole : holes) {
        const HoleShare before = shares.value(hole.id);
        HoleShare share = HoleShare::at(overlay, hole);
        if (before.known && sameHole(before.hole, hole)) {
            before.appendLogs(previous, &overlay, overlay.lines.size());
            builder.adoptLogs(previousLogReach ? std::span<const OverlayLineReach>(
                                  previous.reach.columnReach.constData() + before.columns, size_t(before.columnCount))
                                               : std::span<const OverlayLineReach>());
            overlay.lines.append(previous.lines.sliced(before.lines, before.lineCount));
            overlay.labels.append(previous.labels.sliced(before.labels, before.labelCount));
            overlay.collars.append(previous.collars.sliced(before.collars, before.collarCount));
            overlay.holeIds.append(previous.holeIds.sliced(before.collars, before.collarCount));
            overlay.designedHoleIds.append(previous.designedHoleIds.sliced(before.designed, before.designedCount));
            overlay.crossings.append(previous.crossings.sliced(before.crossings, before.crossingCount));
            if (previousReach)
                lineReach.append(previous.reach.lineReach.sliced(before.lines, before.lineCount));
            else
                measureNewLines(hole);
            ++reuse->m_reused;
        } else {
            buildHole(hole);
            measureNewLines(hole);
        }
        share.finish(overlay);
        built.insert(hole.id, share);
        ++holesSeen;
    }
    builder.trimRoom();
    keepReach();
    kept->valid = true;
    kept->configuration = configuration;
    kept->frame = std::move(frame);
    kept->ranges = ranges;
    kept->overlay = overlay;
    kept->shares = std::move(built);
    return overlay;
}

}  // namespace core::drilling
