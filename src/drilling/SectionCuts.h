#pragma once

// Where the section's pieces are cut: the stations a piece's centre or an edge passes and the
// slice limits it crosses, with the cursors that walk the line. Every builder of a section
// build asks the same one, so that a piece's lookups start where the last piece's ended.
// Internal to the drilling library.

#include "drilling/SectionParts.h"

namespace core::drilling::section {

class Cuts {
public:
    // How a segment whose ends lie at along a and cross offset c with unit normals units is
    // cut: not at all (no station under its centre or a drawn edge, no slice limit
    // within it), only where its edges pass stations (one part, one piece), or further.
    enum class Cut { None, EdgesOnly, More };

    Cuts(const Configuration& configuration, const SectionFrame& frame)
        : m_frame(frame),
          m_cursor(frame),
          m_crossCursors{TableCursor(frame.stationTable), TableCursor(frame.stationTable),
                         TableCursor(frame.stationTable), TableCursor(frame.stationTable)},
          m_backLimit(-configuration.background),
          m_frontLimit(configuration.foreground),
          m_dashedAbove(configuration.foreground + 1e-8),
          m_dashedBelow(-configuration.background - 1e-8)
    {}

    const SectionFrame& frame() const { return m_frame; }
    // The cursor every placed point and cross offset is looked up with.
    FrameCursor& cursor() { return m_cursor; }
    // Cursor k of crossesNothingNear: 0 the centre's, then each edge's.
    TableCursor& crossCursor(int k) { return m_crossCursors[k]; }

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

    // placed() of a curve or trace point, whose normal lies across the section: its station is
    // mostly in the segment of the point before it.
    QPointF placedAcross(double elevation, double along, double lateral)
    {
        return {m_cursor.stationNear(along + lateral * 1.0), elevation + lateral * 0.0};
    }

private:
    // Whether crossingsOf(cursor, v0, v1, 0, 1) would find nothing. The centre and each edge
    // walk the line side by side, each with a cursor of its own. With below and above, the
    // entries either side of the span's low end when they were looked up: none lies strictly
    // between them.
    static bool crossesNothing(double v0, double v1, TableCursor& cursor,
                               double* below = nullptr, double* above = nullptr);
    bool crossesNothingAnew(double v0, double v1, int k)
    {
        StationSpan& span = m_stationSpans[k];
        return crossesNothing(v0, v1, m_crossCursors[k], &span.below, &span.above);
    }

    const SectionFrame& m_frame;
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
};

}  // namespace core::drilling::section
