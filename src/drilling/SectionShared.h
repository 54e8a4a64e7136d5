#pragma once

// What the builders of one section build share: the overlay they write, the hole being built,
// its cut tests, the line being joined, the ribbon being joined and the log trace points bars
// stand on. The trace, bar, curve and outline builders each hold one and keep their own state.
// Internal to the drilling library.

#include "drilling/SectionCuts.h"

#include <QVarLengthArray>

#include <vector>

namespace core::drilling::section {

class Shared {
public:
    using Cut = Cuts::Cut;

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

    // The line appendLine last wrote, while it may be joined, and the look it was written in.
    struct Joinable {
        qsizetype index = -1;
        int penStyle = Qt::SolidLine;
        int capStyle = Qt::RoundCap;
        double width = 0.0;
        const QList<double>* dashPattern = nullptr;  // one of the shared patterns
        bool filled = false;
        QColor colour;
    };

    Shared(const Configuration& configuration, const SectionFrame& frame, DrillingOverlay* overlay)
        : m_configuration(configuration), m_overlay(overlay), m_cuts(configuration, frame)
    {}

    const Configuration& configuration() const { return m_configuration; }
    const SectionFrame& frame() const { return m_cuts.frame(); }
    DrillingOverlay& overlay() { return *m_overlay; }
    const DrillingOverlay& overlay() const { return *m_overlay; }
    Cuts& cuts() { return m_cuts; }
    FrameCursor& cursor() { return m_cuts.cursor(); }

    // The hole whose records follow.
    void setHole(const QString& id);

    // Crossing marks are made while on.
    void setCrossingMarks(bool on) { m_crossingMarks = on; }
    // The mark where the piece from p0 to p1 crosses the section's plane, while marks are made.
    void markCrossing(const Point3& p0, const Point3& p1, double c0, double c1)
    {
        // Once the difference is a number neither is NaN, and the two lie either side of 0 (or on
        // it) exactly when their lower is at most 0 and their higher at least 0.
        if (m_crossingMarks && std::abs(c0 - c1) > 1e-8 && std::min(c0, c1) <= 0.0 && std::max(c0, c1) >= 0.0)
            addCrossing(lerp(p0, p1, std::clamp(c0 / (c0 - c1), 0.0, 1.0)));
    }

    // Lines.

    // A dashed line that starts where the previous one of the same look ends continues it. The
    // points join the previous line's or become a line of their own. Most pieces join the line
    // last written, which is tested inline.
    void appendLine(const PieceLook& look, std::span<const QPointF> points)
    {
        flush();
        if (!joinTail(look, points))
            appendOrStartLine(look, points);
    }
    // appendLine's other cases: a line of another kind or look last, or a new line.
    void appendOrStartLine(const PieceLook& look, std::span<const QPointF> points);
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
    // Writes the points gathered for the line last written into it; due before anything reads
    // the lines' points.
    void writeTail();

    const Joinable& joinable() const { return m_joinable; }
    // Whether the last line is the one appendLine last wrote or joined, of the hole's id: its
    // fields are then those of joinable()'s look, and a piece need compare that look alone.
    bool lastIsJoinable() const { return m_joinable.index >= 0 && m_joinable.index == m_overlay->lines.size() - 1; }
    // Whether the last thing drawn so far is a line rather than a log ribbon.
    bool lastIsLine() const
    {
        return !m_overlay->lines.isEmpty()
            && (m_overlay->logRibbons.isEmpty()
                || m_overlay->logRibbons.constLast().beforeLine < m_overlay->lines.size());
    }
    // Whether the last line has points, the tail's among them.
    bool lastLineHasPoints() const { return m_tailSize > 0 || !m_overlay->lines.constLast().points.isEmpty(); }
    // Points gathered in the tail, and the last of them.
    size_t tailSize() const { return m_tailSize; }
    const QPointF& tailBack() const { return m_tail[m_tailSize - 1]; }
    // Room for n more points at the tail's end.
    QPointF* tailRoom(size_t n)
    {
        if (m_tailRoom < m_tailSize + n)
            growTail(n);
        QPointF* out = m_tail + m_tailSize;
        m_tailSize += n;
        return out;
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

    // Log ribbons and their trace points.

    // A ribbon piece that continues the previous one of the same look fills one polygon with it:
    // the fill is unantialiased, so the pixels are those of the two pieces. Its centres are
    // gathered and written out once it ends.
    void appendRibbon(const RibbonLook& look, const quint32* centres, qsizetype n, double inner, double outer);
    // Writes out the ribbon still being joined; due before anything else reads or adds lines.
    void flush();
    // The hole's log column, made on first use.
    int column();

    // The trace point of a bar's centre c; one already made with the same values is shared.
    // kept: the one last made for the centre's node, when the centre is a piece's end.
    quint32 tracePoint(const Centre& c, double station, double slope, qint64* kept);
    // Where trace point i's centre lies along the line.
    double alongOf(quint32 i) const { return m_alongs[i]; }
    // Section position of trace point i moved lateral metres across, as placed places its centre.
    QPointF placedAt(quint32 i, double lateral)
    {
        const LogTracePoint& p = m_overlay->logTrace.at(i);
        return {cursor().stationAt(m_alongs[i] + lateral * p.normalAlong), p.elevation + lateral * p.normalElevation};
    }
    // Whether two vertices of trace points lie on one point as same judges it.
    template<typename Same>
    bool samePlaced(quint32 a, double lateralA, quint32 b, double lateralB, Same&& same)
    {
        if (a == b && sameBytes(lateralA, lateralB))
            return true;
        return same(placedAt(a, lateralA), placedAt(b, lateralB));
    }

    // Log columns and the lists' room.

    // The hole's column measured once its ribbons are written; a column an earlier hole of the
    // same id began is measured again when this hole grew its last ribbon.
    void finishHole();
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
    void addCrossing(const Point3& p);

    // A line of the look without its vertices.
    OverlayLine lineOf(const PieceLook& look) const;
    bool joinableLooksLike(const PieceLook& look) const
    {
        const Segment& part = *look.part;
        // A dashed look's pattern is the one of its side of the line.
        return m_joinable.penStyle == look.penStyle && m_joinable.capStyle == part.capStyle
            && m_joinable.width == part.width && m_joinable.filled == part.filled
            && (look.penStyle != Qt::DashLine || m_joinable.dashPattern == &slicePattern(look.middleOffset))
            && sameColour(m_joinable.colour, part.colour);
    }
    // Joining the line last written, a piece's points gather in the tail.
    bool joinTail(const PieceLook& look, std::span<const QPointF> points)
    {
        const Segment& part = *look.part;
        return !part.filled && lastIsJoinable() && lastIsLine() && joinableLooksLike(look)
            && joinLast(look.penStyle, points);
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

    // Whether a ribbon piece continues one of the look last whose m centres end at bottom: its
    // first vertices lie on that ribbon's last ones.
    bool continuesRibbon(const RibbonLook& last, double lastInner, double lastOuter, quint32 bottom, qsizetype m,
                         const RibbonLook& look, double inner, double outer, const quint32* centres, qsizetype n)
    {
        const auto equal = [](const QPointF& a, const QPointF& b) { return a == b; };
        return m >= 2 && n >= 2 && last.sameShape(look) && samePlaced(bottom, lastInner, centres[0], inner, equal)
            && samePlaced(bottom, lastOuter, centres[0], outer, equal);
    }

    // measureLogColumn's reach. A NaN or an equal value never replaces what was found. A
    // ribbon's largest stations per metre is multiplied by its offset once: rounding is
    // monotonic, so no other vertex's product is larger.
    OverlayLineReach measureColumn(const LogColumn& column) const;
    // Whether outline r goes around fills listed before it from ribbon from on: its vertices are
    // theirs, one fill after another, each starting on the last one's last vertex, at offsets
    // no smaller than its own. Its vertices then widen no bound the fills did not.
    static bool outlinesFills(const LogRibbon* ribbons, qsizetype from, qsizetype r, const quint32* vertices);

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

    const Configuration& m_configuration;
    DrillingOverlay* m_overlay;
    Cuts m_cuts;
    QString m_holeId;
    int m_column = -1;          // the hole's log column, once it has one
    qint64 m_grownColumn = -1;  // an earlier hole's column whose last ribbon this hole grew
    qint64 m_holeTrace = 0;     // the hole's first trace point
    bool m_crossingMarks = false;
    std::vector<double> m_alongs;  // where each trace point's centre lies along the line
    QList<OverlayLineReach> m_columnReach;
    RibbonLook m_lastLook;  // the last ribbon written out
    Joinable m_joinable;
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
QString suffixOfOffset(const SectionFrame& frame, double offset);
bool sameSuffix(double a, double b);
double shownValue(const Channel& channel, double value);
double normalisedShown(const Channel& channel, std::pair<double, double> range, double shown);
QColor numericColour(double normalised);

}  // namespace core::drilling::section
