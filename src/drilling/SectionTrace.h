#pragma once

// A hole's trace in the section: its segments as line pieces, cut at stations and slice limits.
// Internal to the drilling library.

#include "drilling/SectionShared.h"

namespace core::drilling::section {

class TraceBuilder {
public:
    explicit TraceBuilder(Shared& shared) : m_shared(shared), m_cuts(shared.cuts()) {}

    // A hole's trace from its samples in the colour, each segment as emitTraceSegment(s, a, c)
    // writes it. Mostly a segment that nothing cuts joins the line the one before it joined, in
    // the same look: its points then go to the tail at once.
    void emitTrace(const QList<double>& depths, const std::vector<TracePoint>& positions, const QColor& colour);

private:
    // A trace segment whose ends lie at along a and cross offset c: one line piece when nothing
    // cuts it, else split where it passes stations and slice limits.
    void emitTraceSegment(const Segment& s, const double (&a)[2], const double (&c)[2]);

    // A cut trace segment, whose normals lie across the section and whose offsets are 0: its
    // parts between stations, their pieces within and outside the slice, each piece's points
    // where its centre passes stations. The ends' cross offsets c are those of its first and
    // last part, and each part starts where the one before it ended.
    void emitCutTrace(const Segment& s, const double (&a)[2], const double (&c)[2]);

    // The piece of a trace part from p0 to p1 (of segment s's look) between parameters from and to.
    void emitTracePiece(const Segment& s, const Point3& p0, const Point3& p1, double from, double to, int penStyle,
                        double middleOffset);

    // Whether nothing cuts a trace segment, whose one drawn edge is its centre:
    // no station under it and no slice limit within it.
    bool traceUncut(const double (&a)[2], const double (&c)[2])
    {
        return m_cuts.crossesNothingNear(a[0], a[1], 0) && !m_cuts.passesSliceLimit(c[0], c[1]);
    }

    // placed() of a trace point, whose normal lies across the section; a segment starts where
    // the one before it ended, so the last one placed is kept.
    QPointF placedOnTrace(double elevation, double along, double lateral);

    Shared& m_shared;
    Cuts& m_cuts;
    struct {
        double along = kNaN;
        double elevation = kNaN;
        double lateral = kNaN;
        QPointF point;
    } m_lastPlaced;  // placedOnTrace's last
};

}  // namespace core::drilling::section
