#pragma once

// Curves of numeric logs beside the trace, joined from sample middle to sample middle.
// Internal to the drilling library.

#include "drilling/SectionShared.h"

namespace core::drilling::section {

class CurveBuilder {
public:
    using Cut = Shared::Cut;
    using PieceLook = Shared::PieceLook;

    CurveBuilder(Shared& shared, const QColor& colour)
        : m_shared(shared), m_logs(shared.logs()), m_cuts(shared.cuts())
    {
        m_curveLook.colour = colour;
        m_curveLook.width = 1.5;
    }

    // A hole's log nodes start afresh, and with them the curve end kept by emitCurve.
    void startHole() { m_curveEnd = -1; }
    // Before a curve's first piece, and after anything but emitCurve has written.
    void startCurve() { m_curveOpen = false; }
    // A curve piece between the nodes of its ends, offset0 and offset1 metres across the section
    // there, drawn as m_curveLook: written from the nodes unless something cuts it, else split
    // where it passes stations and slice limits.
    void emitCurve(LogNodes& nodes, const qint32 (&ends)[2], double offset0, double offset1);

private:
    // The cut of a curve piece. Its one drawn edge is tested even where it
    // lies on the centre, as it then crosses nothing, as the centre, whichever cursor looks.
    Cut curveCut(double offset0, double offset1, const double (&a)[2], const double (&c)[2])
    {
        if (!m_cuts.crossesNothingNear(a[0], a[1], 0) || m_cuts.passesSliceLimit(c[0], c[1]))
            return Cut::More;
        return m_cuts.crossesNothingNear(a[0] + offset0, a[1] + offset1, 1) ? Cut::None : Cut::EdgesOnly;
    }

    // A curve piece from n0 to n1 that something cuts, offset0
    // and offset1 metres across the section there: its parts between the stations its centre
    // passes, their pieces within and outside the slice, each piece's points where its centre or
    // its one drawn edge passes a station. When edgesOnly, only the edge passes stations. The
    // parts' cross offsets at the piece's ends are the nodes', each part starts where the one
    // before it ended, and the piece's last point is kept.
    void writeCutCurve(const LogNode& n0, const LogNode& n1, double offset0, double offset1,
                       bool edgesOnly);

    // The piece of a curve part from p0 to p1, along0 and along1 along the line and lateral0 and
    // lateral1 metres across the section there, between parameters from and to; its centre may
    // pass stations when centreCrosses.
    void writeCurvePiece(const Point3& p0, const Point3& p1, double along0, double along1, double lateral0,
                         double lateral1, double from, double to, int penStyle, double middleOffset,
                         bool centreCrosses);

    // Whether the last line is joinable and in the curve's look but for its pen style and pattern.
    bool joinableIsCurve() const
    {
        const auto& joinable = m_shared.joinable();
        return m_shared.lastIsJoinable() && joinable.capStyle == m_curveLook.capStyle
            && joinable.width == m_curveLook.width && joinable.filled == m_curveLook.filled
            && sameColour(joinable.colour, m_curveLook.colour);
    }
    // appendLine for a piece in m_curveLook: mostly the piece before it joined or began the last
    // record, which nothing has followed, and only its pen is compared.
    void appendCurveLine(const PieceLook& look, std::span<const QPointF> points);
    // appendCurveLine's other cases, apart from its loop.
    void appendCurveLineAnew(const PieceLook& look, std::span<const QPointF> points);

    Shared& m_shared;
    LogRecords& m_logs;
    Cuts& m_cuts;
    Segment m_curveLook;  // every log curve piece's (a segment without its ends): the build's colour at 1.5
    // The last curve piece's end: its node, offset and placed point.
    qint32 m_curveEnd = -1;
    double m_curveEndOffset = 0.0;
    QPointF m_curveEndPoint;
    QPointF m_curvePieceEnd;  // writeCurvePiece's last point
    // Whether the last record is the curve line the last curve piece joined or began, with points
    // and no ribbon pending: only curve pieces have been written since.
    bool m_curveOpen = false;
};

void appendCurve(CurveBuilder& curves, LogNodes& nodes, const Hole& hole, const Channel& channel,
                 std::pair<double, double> range, const QList<LogSample>& samples);

}  // namespace core::drilling::section
