/*
 * Turns a bar between two trace nodes into ribbons of trace point indices, which appendFilled
 * hands to both the border builder and the log records. emitBar asks barCut for the route: an
 * uncut bar goes straight out on its two nodes, one cut only at its edges stays one ribbon with
 * extra points, and one cut under its centre or by a slice limit is split into parts and pieces.
 * The cut test and the writers share the station cursors in m_cuts, 0 for the trace and 1 to 3 for
 * the bar's middle and two edges, so a bar's test has to run right before its writing. Nodes keep
 * their station and trace point, which lets bars that meet at a node reuse them.
 */
#include "drilling/SectionBars.h"

// Colour bars of down-hole logs: whole where nothing cuts them, else split at stations and
// slice limits, on the trace points they share.

namespace core::drilling::section {

// Searches in a circle from the entry after the last hit, so a hole that lists its channels in the
// usual order finds each at the first try. With three entries and the last hit at 2, the search
// starts at (2 + 1 + 0) % 3 = 0. An empty list skips the loop, so the remainder by zero is not
// reached. The reference points into a vector: a later call that adds a channel may leave it
// dangling.
BarBuilder::ChannelKeys& BarBuilder::channelKeys(const Channel* channel, bool* fresh)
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
    // The index the new entry is about to get, so the next search starts after it, which wraps
    // round to the first entry.
    m_lastChannel = n;
    *fresh = true;
    return m_channelKeys.emplace_back(channel, ChannelKeys{}).second;
}

void BarBuilder::emitBar(LogNodes& nodes, const qint32 (&ends)[2], double depth0, double depth1,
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
    // Equal section normals give both ends the very same unit, bit for bit. The end node's own
    // unit might differ from it in the last digits, which is why emitBar compares bytes before it
    // treats that unit as the node's own.
    const QPointF units[2] = {n0.unit, sameNormal ? n0.unit : n1.unit};
    // Set by barCut for Cut::EdgesOnly alone; on the other routes it stays 0 and is not used.
    int cutEdge = 0;
    const Cut cut = barCut(width, offset, a, c, units, &cutEdge);
    if (cut != Cut::None) {
        emitCutBar(nodes, ends, normal0, normal1, sameNormal, depth0, depth1, offset, width, colour,
                   cut == Cut::EdgesOnly, cutEdge);
        return;
    }
    // barCut has ruled out a slice limit between the ends, so the style at the middle holds for
    // the whole bar.
    const double middle = lerp(c[0], c[1], 0.5);
    const int penStyle = m_cuts.styleAt(middle);
    const RibbonLook look{colour, width, penStyle, Qt::FlatCap,
                          penStyle == Qt::DashLine ? &slicePattern(middle) : &noDashes};
    // units[0] is n0's own, and so is units[1] unless the normals are the same.
    quint32 centres[2] = {nodeTrace(n0, units[0], true),
                          nodeTrace(n1, units[1], !sameNormal || sameBytes(units[1], n1.unit))};
    appendFilled(look, centres, 2, offset - width / 2.0, offset + width / 2.0, depth0);
}

void BarBuilder::emitCutBar(LogNodes& nodes, const qint32 (&ends)[2], const QPointF& normal0,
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
    // One style is enough here too: barCut tests the slice limits before it can answer EdgesOnly.
    const int penStyle = m_cuts.styleAt(middle);
    const RibbonLook look{colour, width, penStyle, Qt::FlatCap,
                          penStyle == Qt::DashLine ? &slicePattern(middle) : &noDashes};
    writeEdgeCutBar(nodes, ends, normal0, normal1, sameNormal, depth0, offset, width, look, cutEdge);
}

void BarBuilder::writeCutBar(LogNode& n0, LogNode& n1, const QPointF& normal0, const QPointF& normal1,
                             double depth0, double depth1, double offset, double width,
                             const QColor& colour)
{
    // The centre and each edge look up stations with cursors of their own, as the cut test does.
    Parameters cuts = parametersOf(0.0, 1.0);
    // Adds the places where the trace passes a station to the ends 0 and 1. Crossings at 0.25 and
    // 0.6 thus give three parts: 0 to 0.25, 0.25 to 0.6 and 0.6 to 1.
    m_cuts.crossingsKeepingSpan(0, n0.along, n1.along, &cuts);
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
        // At the bar's end the node's stored values are taken instead of being worked out from the
        // blended point, so rounding cannot move the last part off its node.
        part.along1 = tb == 1.0 ? n1.along : m_cuts.frame().along(part.p1.east, part.p1.north);
        part.c1 = tb == 1.0 ? n1.cross : m_cuts.cursor().crossOffset(part.p1.east, part.p1.north);
        part.normal0 = lerp(normal0, normal1, ta);
        part.normal1 = lerp(normal0, normal1, tb);
        part.offset0 = lerp(offset, offset, ta);
        part.offset1 = lerp(offset, offset, tb);
        part.depth0 = lerp(depth0, depth1, ta);
        part.depth1 = lerp(depth0, depth1, tb);
        // Set only where the part touches a real end of the bar. A part that begins or ends at a
        // station has null there, and its trace point is computed rather than taken from a node.
        part.start = ta == 0.0 ? &n0 : nullptr;
        part.end = tb == 1.0 ? &n1 : nullptr;
        m_shared.markCrossing(part.p0, part.p1, part.c0, part.c1);
        // Mostly no slice limit cuts the part, and sliceCuts would give 0 and 1 alone.
        if (!m_cuts.passesSliceLimit(part.c0, part.c1)) {
            const double middle = lerp(part.c0, part.c1, 0.5);
            writeCutBarPiece(part, 0.0, 1.0, m_cuts.styleAt(middle), middle, width, colour);
            continue;
        }
        const Parameters pieces = m_cuts.sliceCuts(part.c0, part.c1);
        for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
            // The style is read halfway along each piece, clear of the limits at its ends. With
            // offsets from 0 to 10 and cuts at 0, 0.4 and 1, the middles are at 2 and 7.
            const double middle = lerp(part.c0, part.c1, (pieces.at(k) + pieces.at(k + 1)) / 2.0);
            writeCutBarPiece(part, pieces.at(k), pieces.at(k + 1), m_cuts.styleAt(middle), middle,
                             width, colour);
        }
    }
}

// from and to are parameters of the part, not of the whole bar, and so are the trace point
// parameters below.
void BarBuilder::writeCutBarPiece(const CutBarPart& part, double from, double to, int penStyle, double middleOffset,
                                  double width, const QColor& colour)
{
    if (from > to)
        return;
    Parameters parameters = parametersOf(from, to);
    // As for the edges below: within the centre cursor's last span, no lookup.
    if (!m_cuts.inSpan(part.along0, part.along1, 0))
        crossingsOf(m_cuts.crossCursor(0), part.along0, part.along1, from, to, &parameters);
    // A node's unit normal is its normal normalised as the blend at its end is.
    const QPointF n0 = part.start ? part.start->unit : interpolateNormal(part.normal0, part.normal1, 0.0);
    const bool sameNormal = part.normal0.x() == part.normal1.x() && part.normal0.y() == part.normal1.y();
    const QPointF n1 = sameNormal ? n0 : part.end ? part.end->unit : interpolateNormal(part.normal0, part.normal1, 1.0);
    // The bar's own middle line, then its two edges. The middle line is not the trace: at offset 5
    // and width 2 the three lie 5, 4 and 6 from it, and use cursors 1, 2 and 3 while the trace has
    // cursor 0.
    const double shifts[] = {0.0, -width / 2.0, width / 2.0};
    for (int k = 0; k < 3; ++k) {
        // Only the x component of the unit normal moves a line along the section. At along 100,
        // offset 5, width 2 and a normal x of 0.6, the middle line lies at 103 and the first edge
        // at 102.4.
        const double edge0 = part.along0 + (part.offset0 + shifts[k]) * n0.x();
        const double edge1 = part.along1 + (part.offset1 + shifts[k]) * n1.x();
        // Within its cursor's last span an edge passes no station, over any part of it: the
        // lookup is left out.
        if (!(edge0 == part.along0 && edge1 == part.along1) && !m_cuts.inSpan(edge0, edge1, 1 + k))
            crossingsOf(m_cuts.crossCursor(1 + k), edge0, edge1, from, to, &parameters);
    }
    // The crossings of the trace and of the three lines end up in one list, since a ribbon has a
    // single row of trace points that must serve both of its edges.
    sortUniqueBetween(&parameters);
    const qsizetype n = parameters.size();
    QVarLengthArray<quint32, 16> centres(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double t = parameters.at(i);
        // A node serves only a piece that reaches the bar's end. One that starts at a slice limit
        // has a first parameter above 0 and gets a computed point.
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
        const Centre c{centre.elevation, normal, m_cuts.frame().along(centre.east, centre.north)};
        double station = 0.0;
        double slope = 0.0;
        m_cuts.cursor().stationAndSlopeNear(c.along, &station, &slope);
        // An inner point belongs to no node, so there is no node trace to pass along.
        centres[i] = m_logs.tracePoint(c, station, slope, nullptr);
    }
    const RibbonLook look{colour, width, penStyle, Qt::FlatCap,
                          penStyle == Qt::DashLine ? &slicePattern(middleOffset) : &noDashes};
    // The lateral position and the depth are those of the piece's start: in a part from depth 10
    // to 20, a piece from 0.4 is recorded at 14.
    const double lateral = lerp(part.offset0, part.offset1, parameters.at(0));
    appendFilled(look, centres.data(), n, lateral - width / 2.0, lateral + width / 2.0,
                 lerp(part.depth0, part.depth1, from));
}

// Works in two steps of reuse. A node's own unit normal returns the stored index at once, a
// negative ownTrace meaning none yet. Any other normal needs its own trace point, but still shares
// the station and slope, which depend on the along position alone.
quint32 BarBuilder::nodeTrace(LogNode& end, const QPointF& unit, bool own)
{
    if (own && end.ownTrace >= 0)
        return quint32(end.ownTrace);
    if (!end.hasStation) {
        m_cuts.cursor().stationAndSlopeNear(end.along, &end.station, &end.slope);
        end.hasStation = true;
    }
    const quint32 index =
        m_logs.tracePoint({end.point.elevation, unit, end.along}, end.station, end.slope, &end.trace);
    // Kept for the own normal only; storing the index of another normal would hand later bars a
    // point with the wrong direction.
    if (own)
        end.ownTrace = index;
    return index;
}

void BarBuilder::writeEdgeCutBar(LogNodes& nodes, const qint32 (&ends)[2], const QPointF& normal0,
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
    // edgesCut stops at the first line that passes a station, so those before cutEdge are known to
    // pass none, while those after it are still untested and have to be looked up here.
    for (int k = cutEdge; k < 3; ++k) {
        const double edge0 = n0.along + (offset + shifts[k]) * u0.x();
        const double edge1 = n1.along + (offset + shifts[k]) * u1.x();
        // A line that coincides with the trace, as with a normal x of 0, passes no station,
        // because this route is taken only when the trace passes none.
        if (edge0 == n0.along && edge1 == n1.along)
            continue;
        // The cut test found cutEdge passing a station already.
        if (k == cutEdge)
            m_cuts.crossingsKeepingSpan(1 + k, edge0, edge1, &parameters);
        else
            m_cuts.crossingsNear(1 + k, edge0, edge1, &parameters);
    }
    sortUniqueBetween(&parameters);
    const qsizetype n = parameters.size();
    QVarLengthArray<quint32, 16> centres(n);
    // The sorted list starts at 0 and ends at 1, so the first and last points come from the nodes
    // and the loop fills just those between.
    centres[0] = nodeTrace(n0, u0);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double t = parameters.at(i);
        const Point3 centre = lerp(n0.point, n1.point, t);
        const QPointF normal = sameNormal ? u0 : interpolateNormal(normal0, normal1, t);
        const Centre c{centre.elevation, normal, m_cuts.frame().along(centre.east, centre.north)};
        double station = 0.0;
        double slope = 0.0;
        m_cuts.cursor().stationAndSlopeNear(c.along, &station, &slope);
        centres[i] = m_logs.tracePoint(c, station, slope, nullptr);
    }
    centres[n - 1] = nodeTrace(n1, u1);
    appendFilled(look, centres.data(), n, offset - width / 2.0, offset + width / 2.0, depth);
}

// The order of the tests matters. A station under the trace or a slice limit calls for splitting
// into parts whatever the edges do, so the edges are looked at last, and EdgesOnly implies that
// both earlier tests found nothing.
BarBuilder::Cut BarBuilder::barCut(double width, double offset, const double (&a)[2], const double (&c)[2],
                                   const QPointF (&units)[2], int* cutEdge)
{
    if (!m_cuts.crossesNothingNear(a[0], a[1], 0))
        return Cut::More;
    if (m_cuts.passesSliceLimit(c[0], c[1]))
        return Cut::More;
    const double u0 = units[0].x();
    const double u1 = units[1].x();
    const double shifted[3] = {offset + 0.0, offset + -width / 2.0, offset + width / 2.0};
    bool within = true;
    for (int k = 0; k < 3; ++k)
        within &= m_cuts.inSpan(a[0] + shifted[k] * u0, a[1] + shifted[k] * u1, 1 + k);
    // Mostly every edge lies within its last span, and nothing is looked up.
    if (within)
        return Cut::None;
    // Being outside a cursor's last span does not yet mean a cut: the line may lie wholly within
    // another span, so edgesCut looks it up and can still answer None.
    return edgesCut(a[0], a[1], offset, width, u0, u1, cutEdge);
}

BarBuilder::Cut BarBuilder::edgesCut(double a0, double a1, double offset, double width, double u0, double u1,
                                     int* cutEdge)
{
    const double shifted[3] = {offset + 0.0, offset + -width / 2.0, offset + width / 2.0};
    for (int k = 0; k < 3; ++k) {
        // The numbering of k has to match the shifts in writeEdgeCutBar, which resumes at this
        // index with the same cursor, 1 + k.
        if (!m_cuts.crossesNothingNear(a0 + shifted[k] * u0, a1 + shifted[k] * u1, 1 + k)) {
            *cutEdge = k;
            return Cut::EdgesOnly;
        }
    }
    return Cut::None;
}

// Fill and border receive the same indices and lateral limits, which keeps them on the same
// points. The centres are local arrays of the callers, valid only during this call.
void BarBuilder::appendFilled(const RibbonLook& look, const quint32* centres, qsizetype n,
                              double inner, double outer, double depth)
{
    m_borders.record(look.colour, centres, n, inner, outer, depth);
    m_logs.appendRibbon(look, centres, n, inner, outer);
}


}  // namespace core::drilling::section
