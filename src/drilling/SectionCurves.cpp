#include "drilling/SectionCurves.h"

// Curves of numeric logs beside the trace, joined from sample middle to sample middle.

namespace core::drilling::section {

namespace {

struct CurvePoint {
    double from = 0.0;
    double to = 0.0;
    double offset = 0.0;
};

}  // namespace

void CurveBuilder::emitCurve(LogNodes& nodes, const qint32 (&ends)[2],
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
    const PieceLook pieceLook{&look, m_cuts.styleAt(middle), middle};
    // A piece mostly starts where the one before it ended, on the same node and offset.
    const QPointF top = ends[0] == m_curveEnd && sameBytes(offset0, m_curveEndOffset)
        ? m_curveEndPoint
        : m_cuts.placedAcross(n0.point.elevation, a[0], offset0);
    const QPointF points[2] = {top, m_cuts.placedAcross(n1.point.elevation, a[1], offset1)};
    m_curveEnd = ends[1];
    m_curveEndOffset = offset1;
    m_curveEndPoint = points[1];
    appendCurveLine(pieceLook, points);
}

void CurveBuilder::writeCutCurve(const LogNode& n0, const LogNode& n1, double offset0, double offset1,
                                 bool edgesOnly)
{
    if (edgesOnly) {
        // One part from node to node, in one piece.
        m_shared.markCrossing(n0.point, n1.point, n0.cross, n1.cross);
        const double middle = lerp(n0.cross, n1.cross, 0.5);
        writeCurvePiece(n0.point, n1.point, n0.along, n1.along, offset0, offset1, 0.0, 1.0, m_cuts.styleAt(middle),
                        middle, false);
        return;
    }
    Parameters cuts;
    constexpr double whole[2] = {0.0, 1.0};
    cuts.append(whole, 2);
    crossingsOf(m_cuts.cursor().stations(), n0.along, n1.along, 0.0, 1.0, &cuts);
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
        along1 = tb == 1.0 ? n1.along : m_cuts.frame().along(p1.east, p1.north);
        c1 = tb == 1.0 ? n1.cross : m_cuts.cursor().crossOffset(p1.east, p1.north);
        lateral1 = lerp(offset0, offset1, tb);
        m_shared.markCrossing(p0, p1, c0, c1);
        // sliceCuts gives 0 and 1 alone then.
        if (!m_cuts.passesSliceLimit(c0, c1)) {
            const double middle = lerp(c0, c1, 0.5);
            writeCurvePiece(p0, p1, along0, along1, lateral0, lateral1, 0.0, 1.0, m_cuts.styleAt(middle), middle,
                            true);
            continue;
        }
        const Parameters pieces = m_cuts.sliceCuts(c0, c1);
        for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
            const double middle = lerp(c0, c1, (pieces.at(k) + pieces.at(k + 1)) / 2.0);
            writeCurvePiece(p0, p1, along0, along1, lateral0, lateral1, pieces.at(k), pieces.at(k + 1),
                            m_cuts.styleAt(middle), middle, true);
        }
    }
}

void CurveBuilder::writeCurvePiece(const Point3& p0, const Point3& p1, double along0, double along1, double lateral0,
                                   double lateral1, double from, double to, int penStyle, double middleOffset,
                                   bool centreCrosses)
{
    Parameters parameters;
    const double ends[2] = {from, to};
    parameters.append(ends, 2);
    if (centreCrosses && !(from == 0.0 && to == 1.0 && m_cuts.crossesNothingNear(along0, along1, 0)))
        crossingsOf(m_cuts.cursor().stations(), along0, along1, from, to, &parameters);
    // The drawn edge, shifted by none of the width.
    const double edge0 = along0 + (lateral0 + 0.0);
    const double edge1 = along1 + (lateral1 + 0.0);
    // Where the centre passes stations the edge mostly passes none, which its span shows
    // without a lookup; where only the edge passes one, it is looked for at once.
    if (!(edge0 == along0 && edge1 == along1)
        && !(centreCrosses && from == 0.0 && to == 1.0 && m_cuts.crossesNothingNear(edge0, edge1, 1)))
        crossingsOf(m_cuts.cursor().stations(), edge0, edge1, from, to, &parameters);
    const auto pointAt = [&](double t) {
        const Point3 centre = lerp(p0, p1, t);
        return m_cuts.placedAcross(centre.elevation, m_cuts.frame().along(centre.east, centre.north),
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

void CurveBuilder::appendCurveLine(const PieceLook& look, std::span<const QPointF> points)
{
    if (m_curveOpen && m_shared.joinable().penStyle == look.penStyle) {
        if (look.penStyle == Qt::SolidLine) {
            m_shared.joinSolid(points);
            return;
        }
        if (m_shared.joinable().dashPattern == &slicePattern(look.middleOffset)
            && m_shared.joinLast(look.penStyle, points))
            return;
    }
    appendCurveLineAnew(look, points);
}

void CurveBuilder::appendCurveLineAnew(const PieceLook& look, std::span<const QPointF> points)
{
    m_logs.flush();
    if (!(joinableIsCurve() && m_shared.lastIsLine() && m_shared.joinable().penStyle == look.penStyle
          && (look.penStyle != Qt::DashLine || m_shared.joinable().dashPattern == &slicePattern(look.middleOffset))
          && m_shared.joinLast(look.penStyle, points)))
        m_shared.appendOrStartLine(look, points);
    m_curveOpen = joinableIsCurve() && m_shared.lastIsLine()
        && m_shared.lastLineHasPoints();
}

// A numeric curve channel's samples: each shown one joined from its middle to the middle of the
// one before it where they touch; one not shown breaks the curve. Apart from the bars' loop, as
// every sample of a curve takes the same branches.
void appendCurve(CurveBuilder& curves, LogNodes& nodes, const Hole& hole, const Channel& channel,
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
    curves.startCurve();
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
                curves.emitCurve(nodes, ends, previous.offset, offset);
                previous = current;
                previousMiddle = m1;
                previousNode = ends[1];
                continue;
            }
            const int n = std::max(1, int(std::ceil(std::abs(m1 - m0) / 2.0)));
            for (int k = 0; k < n; ++k) {
                qint32 ends[2];
                pieceOf(nodes, m0, m1, k, n, ends);
                curves.emitCurve(nodes, ends, lerp(previous.offset, offset, double(k) / n),
                                 lerp(previous.offset, offset, double(k + 1) / n));
            }
        }
        previous = current;
        previousMiddle = middle;
        previousNode = -1;
        haveRun = true;
    }
}

}  // namespace core::drilling::section
