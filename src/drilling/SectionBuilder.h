#pragma once

// The section overlay's builder: one per build, writing a hole's trace, bars, curves and
// outlines into the overlay. Internal to the drilling library.

#include "drilling/SectionParts.h"

#include <QVarLengthArray>

#include <vector>

namespace core::drilling::section {

class TraceBuilder;
class BarBuilder;
class CurveBuilder;
class BorderBuilder;

class Builder {
    friend class TraceBuilder;
    friend class BarBuilder;
    friend class CurveBuilder;
    friend class BorderBuilder;

public:
    // How a segment whose ends lie at along a and cross offset c with unit normals units is
    // cut: not at all (no station under its centre or a drawn edge, no slice limit
    // within it), only where its edges pass stations (one part, one piece), or further.
    enum class Cut { None, EdgesOnly, More };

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
    {}

    void setHole(const QString& id);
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


private:
    // Whether crossingsOf(cursor, v0, v1, 0, 1) would find nothing. The centre and each edge
    // walk the line side by side, each with a cursor of its own. With below and above, the
    // entries either side of the span's low end when they were looked up: none lies strictly
    // between them.
    static bool crossesNothing(double v0, double v1, TableCursor& cursor,
                               double* below = nullptr, double* above = nullptr);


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
    void crossingsKeepingSpan(int k, double v0, double v1, Parameters* out);
    bool crossesNothingAnew(double v0, double v1, int k)
    {
        StationSpan& span = m_stationSpans[k];
        return crossesNothing(v0, v1, m_crossCursors[k], &span.below, &span.above);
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
    bool passesSliceLimit(double c0, double c1) const;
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

    void addCrossing(const Point3& p);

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
    OverlayLine lineOf(const PieceLook& look) const;


    // The trace point of a bar's centre c; one already made with the same values is shared.
    // kept: the one last made for the centre's node, when the centre is a piece's end.
    quint32 tracePoint(const Centre& c, double station, double slope, qint64* kept);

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
    void flush();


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


public:

    // The hole's column measured once its ribbons are written; a column an earlier hole of the
    // same id began is measured again when this hole grew its last ribbon.
    void finishHole();

private:
    // measureLogColumn's reach. A NaN or an equal value never replaces what was found. A
    // ribbon's largest stations per metre is multiplied by its offset once: rounding is
    // monotonic, so no other vertex's product is larger.
    OverlayLineReach measureColumn(const LogColumn& column) const;

    // Whether outline r goes around fills listed before it from ribbon from on: its vertices are
    // theirs, one fill after another, each starting on the last one's last vertex, at offsets
    // no smaller than its own. Its vertices then widen no bound the fills did not.
    static bool outlinesFills(const LogRibbon* ribbons, qsizetype from, qsizetype r, const quint32* vertices);


    int column();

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
    void appendRibbon(const RibbonLook& look, const quint32* centres, qsizetype n, double inner, double outer);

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
    void writeTail();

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
    void growTail(size_t n);

    // The points at the list's end, after a break (an unplaceable vertex) when gap: the list
    // grows once, as geometrically as by single appends.
    static void extend(QList<QPointF>* list, bool gap, std::span<const QPointF> points);

    // A dashed line that starts where the previous one of the same look ends continues it. The
    // points join the previous line's or become a line of their own. Most pieces join the line
    // last written, which is tested inline.
    void appendLine(const PieceLook& look, std::span<const QPointF> points)
    {
        flush();
        if (!joinTail(look, points))
            appendOrStartLine(look, points);
    }


    // Joining the line last written, a piece's points gather in the tail.
    bool joinTail(const PieceLook& look, std::span<const QPointF> points)
    {
        const Segment& part = *look.part;
        return !part.filled && lastIsJoinable() && lastIsLine() && joinableLooksLike(look)
            && joinLast(look.penStyle, points);
    }
    // joinTail's join, the last line being the joinable one and in the piece's look.
    bool joinLast(int penStyle, std::span<const QPointF> points);
    // A solid piece's points after a break at the tail's end: its own stroke, in the line's pen.
    void joinSolid(std::span<const QPointF> points)
    {
        QPointF* out = tailRoom(points.size() + 1);
        *out++ = QPointF(kNaN, kNaN);
        for (const QPointF& p : points)
            *out++ = p;
    }

    // appendLine's other cases: a line of another kind or look last, or a new line.
    void appendOrStartLine(const PieceLook& look, std::span<const QPointF> points);

    const Configuration& m_configuration;
    const SectionFrame& m_frame;
    DrillingOverlay* m_overlay;
    QString m_holeId;
    int m_column = -1;          // the hole's log column, once it has one
    qint64 m_grownColumn = -1;  // an earlier hole's column whose last ribbon this hole grew
    qint64 m_holeTrace = 0;     // the hole's first trace point
    bool m_crossingMarks = false;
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
    // The line appendLine last wrote, while it may be joined, and the look it was written in.
    struct {
        qsizetype index = -1;
        int penStyle = Qt::SolidLine;
        int capStyle = Qt::RoundCap;
        double width = 0.0;
        const QList<double>* dashPattern = nullptr;  // one of the shared patterns
        bool filled = false;
        QColor colour;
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

// The trace's sampled depths and positions, from the collar down; see SectionTrace.cpp.
void sampleTrace(const Hole& hole, const TracePoint& collar, QList<double>* breakList, QList<double>* depths,
                 std::vector<TracePoint>* positions);
bool traceEntersSlice(const std::vector<TracePoint>& positions, const SectionFrame& frame,
                      const Configuration& configuration);
void appendHoleLogs(Builder& builder, BarBuilder& bars, CurveBuilder& curves, BorderBuilder& borders,
                    LogNodes& nodes, const Hole& hole,
                    const Configuration& configuration, const SectionFrame& frame, const DisplayRanges& ranges,
                    DrillingOverlay* overlay);
QString suffixOfOffset(const SectionFrame& frame, double offset);
bool sameSuffix(double a, double b);
double shownValue(const Channel& channel, double value);
double normalisedShown(const Channel& channel, std::pair<double, double> range, double shown);
QColor numericColour(double normalised);

}  // namespace core::drilling::section
