#pragma once

// Colour bars of down-hole logs: whole where nothing cuts them, else split at stations and
// slice limits, on the trace points they share. Internal to the drilling library.

#include "drilling/SectionBorders.h"

namespace core::drilling::section {

class BarBuilder {
public:
    using RibbonLook = Shared::RibbonLook;
    using Cut = Shared::Cut;

    BarBuilder(Shared& shared, BorderBuilder& borders)
        : m_shared(shared), m_logs(shared.logs()), m_cuts(shared.cuts()), m_borders(borders)
    {}

    // A channel's log keys for the build: its border group (-1: none), its bar slot (one for
    // every channel of its range and side) and its display range.
    struct ChannelKeys {
        qsizetype borderGroup = -1;
        qsizetype slot = -1;
        std::pair<double, double> range{0.0, 1.0};
    };
    // Those of a channel of the build's configuration; fresh when they are still to be made.
    ChannelKeys& channelKeys(const Channel* channel, bool* fresh);
    // The bar slot of a key; bars of one key share their slot.
    qsizetype barSlot(const QString& key)
    {
        const auto at = std::find(m_slotKeys.cbegin(), m_slotKeys.cend(), key);
        if (at != m_slotKeys.cend())
            return at - m_slotKeys.cbegin();
        m_slotKeys.push_back(key);
        return qsizetype(m_slotKeys.size()) - 1;
    }

    // A bar between the nodes of its ends, at offset metres across the trace: written from the
    // nodes unless something cuts it, else split where it passes stations and slice limits.
    void emitBar(LogNodes& nodes, const qint32 (&ends)[2], double depth0, double depth1,
                 double offset, double width, const QColor& colour);

    // emitBar's bar that stations or a slice limit cut.
    void emitCutBar(LogNodes& nodes, const qint32 (&ends)[2], const QPointF& normal0,
                    const QPointF& normal1, bool sameNormal, double depth0, double depth1,
                    double offset, double width, const QColor& colour, bool edgesOnly, int cutEdge);

private:
    // A bar from node n0 to n1, whose section normals there are normal0 and normal1, when
    // stations under its centre or a slice limit cut it: its parts between the stations its
    // centre passes, their pieces within and outside the slice, each piece's trace points where
    // its centre or an edge passes a station, so that every drawn edge maps linearly to stations.
    // The bar's ends are taken from the nodes; each part starts where the one before it ended.
    void writeCutBar(LogNode& n0, LogNode& n1, const QPointF& normal0, const QPointF& normal1,
                     double depth0, double depth1, double offset, double width,
                     const QColor& colour);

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
                          double width, const QColor& colour);

    // The trace point of a bar's end on its node, with unit its normal there.
    quint32 nodeTrace(LogNode& end, const QPointF& unit)
    {
        return nodeTrace(end, unit, sameBytes(unit, end.unit));
    }
    // nodeTrace, own telling whether unit is the node's own unit normal: a bar mostly knows.
    quint32 nodeTrace(LogNode& end, const QPointF& unit, bool own);

    // A bar that only its edges' passing stations cut, one piece over the whole segment: split
    // where each edge passes a station, its ends on its nodes.
    void writeEdgeCutBar(LogNodes& nodes, const qint32 (&ends)[2], const QPointF& normal0,
                         const QPointF& normal1, bool sameNormal, double depth, double offset,
                         double width, const RibbonLook& look, int cutEdge);

    // The cut of a bar, whose offset is the same at both ends. An edge that lies on the centre
    // passes no station where the centre passes none, so each edge is tested as it is.
    Cut barCut(double width, double offset, const double (&a)[2], const double (&c)[2],
               const QPointF (&units)[2], int* cutEdge);
    // barCut's edges tested in turn, the first that passes a station cutting. The edges are
    // worked out again here, the same way: kept for this, they were stored on every bar.
    Cut edgesCut(double a0, double a1, double offset, double width, double u0, double u1,
                 int* cutEdge);

    // A bar piece's trace points, its border piece when bordered, and the piece itself.
    void appendFilled(const RibbonLook& look, const quint32* centres, qsizetype n,
                      double inner, double outer, double depth);

    Shared& m_shared;
    LogRecords& m_logs;
    Cuts& m_cuts;
    BorderBuilder& m_borders;  // bordered bars' pieces go there
    std::vector<std::pair<const Channel*, ChannelKeys>> m_channelKeys;
    size_t m_lastChannel = 0;
    std::vector<QString> m_slotKeys;
};

}  // namespace core::drilling::section
