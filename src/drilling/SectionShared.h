#pragma once

// What the builders of one section build share: the overlay they write, the hole being built,
// the line being joined and crossing marks, with the build's cut tests and log records. The
// trace, bar, curve and outline builders each hold one and keep their own state. Internal to the
// drilling library.

#include "drilling/SectionLogRecords.h"

#include <QVarLengthArray>

#include <vector>

namespace core::drilling::section {

class Shared {
public:
    using Cut = Cuts::Cut;
    using RibbonLook = LogRecords::RibbonLook;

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
        : m_configuration(configuration),
          m_overlay(overlay),
          m_cuts(configuration, frame),
          m_logs(overlay, m_cuts)
    {}

    const Configuration& configuration() const { return m_configuration; }
    Cuts& cuts() { return m_cuts; }
    LogRecords& logs() { return m_logs; }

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
        m_logs.flush();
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


    const Configuration& m_configuration;
    DrillingOverlay* m_overlay;
    Cuts m_cuts;
    LogRecords m_logs;
    QString m_holeId;
    bool m_crossingMarks = false;
    Joinable m_joinable;
    // Points that join the line last written, not in it yet: the first m_tailSize of the room
    // in m_tailBuffer past the line's m_tailStart points.
    QArrayDataPointer<QPointF> m_tailBuffer;
    QPointF* m_tail = nullptr;
    size_t m_tailSize = 0;
    size_t m_tailRoom = 0;
    qsizetype m_tailStart = 0;
    qsizetype m_tailHints[4] = {};  // the sizes the last lines with a tail reached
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
