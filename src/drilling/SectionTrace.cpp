/*
 * Takes one hole from its survey to drawn line pieces in the section. sampleTrace fills parallel
 * lists of depths and positions, traceEntersSlice tells whether that trace touches the slice at
 * all, and TraceBuilder::emitTrace walks the same samples and writes lines to m_shared. An uncut
 * segment that matches the joinable line goes straight to its tail; others pass through
 * emitTraceSegment and, when cut, emitCutTrace and emitTracePiece. Segments must come in depth
 * order, because each takes its start, offsets and often its placed point from the one before.
 */
#include "drilling/SectionTrace.h"

// A hole's trace in the section: its samples, segments cut at stations and slice limits, and
// crossing marks.

namespace core::drilling::section {

// Whether any part of the segment lies in the slice (no tolerance).
bool clipToWindow(const SectionFrame& frame, const Configuration& configuration, const Point3& p0, const Point3& p1)
{
    // The part of the segment still inside, as parameters from 0 at p0 to 1 at p1. Each call of
    // narrow can only shrink it, first along the section, then across it.
    double low = 0.0;
    double high = 1.0;
    auto narrow = [&](double v0, double v1, double minimum, double maximum) {
        // A segment running parallel to the limits would divide by nearly zero. It is either
        // inside for its whole length, or high goes to -1, which low can never fall to.
        if (std::abs(v1 - v0) < 1e-12) {
            if (v0 < minimum || v0 > maximum)
                high = -1.0;
            return;
        }
        // From v0 = -5 to v1 = 15 with limits 0 and 10, ta is 0.25 and tb 0.75. A segment running
        // the other way gives them in reverse, hence the swap.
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
    // Equality counts as inside, so a segment that only touches a limit still enters the slice.
    return low <= high;
}

// Depths of the trace's samples, at most 2 m apart between its breaks, and their positions from
// the collar's (positionAtDepth at 0) on; the lists are the caller's, kept from hole to hole.
void sampleTrace(const Hole& hole, const TracePoint& collar, QList<double>* breakList, QList<double>* depths,
                 std::vector<TracePoint>* positions)
{
    breakDepths(hole, breakList);
    const QList<double>& breaks = *breakList;
    // A span from 0 to 5 m gives ceil(2.5) = 3 steps of about 1.67 m. Equal breaks still give one
    // step, so every span adds at least its end.
    const auto stepsOf = [](double d0, double d1) { return std::max(1, int(std::ceil((d1 - d0) / 2.0))); };
    // The depths are counted first and written in place.
    qsizetype count = 1;
    for (qsizetype i = 0; i + 1 < breaks.size(); ++i)
        count += stepsOf(breaks.at(i), breaks.at(i + 1));
    depths->clear();
    depths->resize(count);
    positions->clear();
    // The pointer stays valid only because depths is not resized again below.
    double* out = depths->data();
    *out++ = 0.0;
    positions->push_back(collar);
    for (qsizetype i = 0; i + 1 < breaks.size(); ++i) {
        const double d0 = breaks.at(i);
        const double d1 = breaks.at(i + 1);
        // This must be the same step count as in the counting loop, or the writes would miss the
        // end of the list or pass it.
        const int n = stepsOf(d0, d1);
        // Only the inner depths are interpolated. The span's end is written as d1 itself, free of
        // rounding, and its start is already there as the sample before.
        for (int k = 1; k < n; ++k)
            *out++ = d0 + (d1 - d0) * k / n;
        *out++ = d1;
        // Positions must stay parallel to depths: emitTrace reads both with one index.
        appendPositions(hole, d0, d1, n, positions);
    }
}

// clipToWindow interpolates offsets linearly between two ends, so each segment is first cut at the
// stations it passes and tested part by part. Fewer than two positions give false.
bool traceEntersSlice(const std::vector<TracePoint>& positions, const SectionFrame& frame,
                      const Configuration& configuration)
{
    TableCursor stations(frame.stationTable);
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const Point3 p0{positions[i].east, positions[i].north, positions[i].elevation};
        const Point3 p1{positions[i + 1].east, positions[i + 1].north, positions[i + 1].elevation};
        const double a0 = frame.along(p0.east, p0.north);
        const double a1 = frame.along(p1.east, p1.north);
        // With 0 and 1 in the list from the start, a segment that passes no station is still
        // tested as one whole part.
        Parameters cuts{0.0, 1.0};
        crossingsOf(stations, a0, a1, 0.0, 1.0, &cuts);
        sortUnique(&cuts);
        for (qsizetype k = 0; k + 1 < cuts.size(); ++k)
            if (clipToWindow(frame, configuration, lerp(p0, p1, cuts.at(k)), lerp(p0, p1, cuts.at(k + 1))))
                return true;
    }
    return false;
}

void TraceBuilder::emitTraceSegment(const Segment& s, const double (&a)[2], const double (&c)[2])
{
    if (!traceUncut(a, c)) {
        emitCutTrace(s, a, c);
        return;
    }
    // Marked here only for an uncut segment; emitCutTrace marks its own parts, so the early return
    // above keeps crossings from being marked twice.
    m_shared.markCrossing(s.p0, s.p1, c[0], c[1]);
    // No slice limit lies within the segment, so the style at its middle holds for all of it.
    const double middle = lerp(c[0], c[1], 0.5);
    const Shared::PieceLook look{&s, m_cuts.styleAt(middle), middle};
    const QPointF points[2] = {placedOnTrace(s.p0.elevation, a[0], s.offset0),
                               placedOnTrace(s.p1.elevation, a[1], s.offset1)};
    m_shared.appendLine(look, points);
}

void TraceBuilder::emitTrace(const QList<double>& depths, const std::vector<TracePoint>& positions,
                             const QColor& colour)
{
    double a[2] = {kNaN, kNaN};
    double c[2] = {kNaN, kNaN};
    Segment s;
    s.colour = colour;
    // Whether the last line is joinable in s's look but for the pen style and pattern, which
    // joinTail then compares with the joinable look alone.
    bool joining = false;
    // The last segment's end as placed, when it went to the tail at once.
    QPointF end;
    bool ended = false;
    // styleAt's limits and traceUncut's switch and slice limits, taken once.
    const double front = m_shared.configuration().foreground + 1e-8;
    const double behind = -m_shared.configuration().background - 1e-8;
    const double limits[2] = {-m_shared.configuration().background, m_shared.configuration().foreground};
    // The same answer as traceUncut for the current a and c, worked out with the limits taken
    // above.
    const auto uncut = [&] {
        if (!m_cuts.crossesNothingNear(a[0], a[1], 0))
            return false;
        // !passesSliceLimit(c[0], c[1])
        if (!(std::abs(c[1] - c[0]) > 1e-12))
            return true;
        const double low = std::min(c[0], c[1]);
        const double high = std::max(c[0], c[1]);
        for (const double limit : limits) {
            if (low < limit && limit < high) {
                // With a foreground of 5 and offsets from 2 to 6, t is 0.75 and the segment is
                // cut. A limit so near an end that t rounds to 0 or 1 does not cut.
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
            // The collar's values go into slot 1 because the lines below move slot 1 to slot 0
            // before computing the new end.
            a[1] = m_cuts.frame().along(s.p0.east, s.p0.north);
            c[1] = m_cuts.cursor().crossOffsetAt(s.p0.east, s.p0.north, a[1]);
        }
        a[0] = a[1];
        c[0] = c[1];
        a[1] = m_cuts.frame().along(s.p1.east, s.p1.north);
        c[1] = m_cuts.cursor().crossOffsetAt(s.p1.east, s.p1.north, a[1]);
        const bool cut = joining && !uncut();
        if (joining && !cut) {
            m_shared.markCrossing(s.p0, s.p1, c[0], c[1]);
            const double middle = lerp(c[0], c[1], 0.5);
            const int penStyle = middle > front || middle < behind ? Qt::DashLine : Qt::SolidLine;
            // A solid line joins on pen style alone. A dashed one must also use the very same
            // pattern object, as the addresses are compared.
            if (penStyle == m_shared.joinable().penStyle
                && (penStyle != Qt::DashLine || m_shared.joinable().dashPattern == &slicePattern(middle))) {
                const QPointF p0 = ended ? end : placedOnTrace(s.p0.elevation, a[0], s.offset0);
                // placedOnTrace's value, left out of its cache: the next segment takes it from here.
                const QPointF p1 = m_cuts.placedAcross(s.p1.elevation, a[1], s.offset1);
                if (penStyle == Qt::SolidLine) {
                    // A solid segment takes three places in the tail: a NaN point parting it from
                    // what is there, then its two ends.
                    QPointF* out = m_shared.tailRoom(3);
                    out[0] = QPointF(kNaN, kNaN);
                    out[1] = p0;
                    out[2] = p1;
                    end = p1;
                    ended = true;
                    // Going on from here keeps joining true: the look of s is the same for the
                    // whole trace and the tail is still the line just extended.
                    continue;
                }
                // A dashed segment adds only its far end, which is right only if the tail's last
                // point is where it starts. Otherwise it goes through appendLine with both points.
                if (penStyle == Qt::DashLine && m_shared.meets(m_shared.tailBack(), p0)) {
                    *m_shared.tailRoom(1) = p1;
                    end = p1;
                    ended = true;
                    continue;
                }
                const QPointF points[2] = {p0, p1};
                m_shared.appendLine({&s, penStyle, middle}, points);
            } else {
                const QPointF points[2] = {placedOnTrace(s.p0.elevation, a[0], s.offset0),
                                           placedOnTrace(s.p1.elevation, a[1], s.offset1)};
                m_shared.appendLine({&s, penStyle, middle}, points);
            }
        } else if (cut) {
            // What emitTraceSegment(s, a, c) does with it, found cut already.
            emitCutTrace(s, a, c);
        } else {
            emitTraceSegment(s, a, c);
        }
        // The segment did not go to the tail directly, so the next one places its own start
        // instead of using end.
        ended = false;
        joining = !s.filled && m_shared.lastIsJoinable() && m_shared.lastIsLine() && m_shared.tailSize() > 0
            && m_shared.joinable().capStyle == s.capStyle && m_shared.joinable().width == s.width
            && m_shared.joinable().filled == s.filled
            && sameColour(m_shared.joinable().colour, s.colour);
    }
}

void TraceBuilder::emitCutTrace(const Segment& s, const double (&a)[2], const double (&c)[2])
{
    Parameters cuts = parametersOf(0.0, 1.0);
    crossingsOf(m_cuts.cursor().stations(), a[0], a[1], 0.0, 1.0, &cuts);
    sortUniqueAdded(&cuts);
    double c1 = c[0];
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        const Point3 p0 = lerp(s.p0, s.p1, cuts.at(i));
        const Point3 p1 = lerp(s.p0, s.p1, cuts.at(i + 1));
        const double c0 = c1;
        // The exact comparison works because the last cut is the 1.0 put in above. The end then
        // keeps the offset the caller computed, and only inner cuts are measured.
        c1 = cuts.at(i + 1) == 1.0 ? c[1] : m_cuts.cursor().crossOffset(p1.east, p1.north);
        m_shared.markCrossing(p0, p1, c0, c1);
        // sliceCuts(c0, c1)
        Parameters pieces = parametersOf(0.0, 1.0);
        // These parameters run along the part from p0 to p1, not along the whole segment.
        m_cuts.forSliceLimits(c0, c1, [&](double t) { pieces.append(t); });
        sortUniqueAdded(&pieces);
        for (qsizetype k = 0; k + 1 < pieces.size(); ++k) {
            // For offsets from -2 to 6 with a foreground of 5, the cut is at 0.875. The pieces'
            // middles lie at 1.5, within the slice, and 5.5, in front of it.
            const double middle = lerp(c0, c1, (pieces.at(k) + pieces.at(k + 1)) / 2.0);
            emitTracePiece(s, p0, p1, pieces.at(k), pieces.at(k + 1), m_cuts.styleAt(middle),
                           middle);
        }
    }
}

void TraceBuilder::emitTracePiece(const Segment& s, const Point3& p0, const Point3& p1, double from, double to,
                                  int penStyle, double middleOffset)
{
    if (from > to)
        return;
    Parameters parameters = parametersOf(from, to);
    // Stations are looked for between from and to only, so the points of one piece do not run into
    // the next.
    crossingsOf(m_cuts.cursor().stations(), m_cuts.frame().along(p0.east, p0.north),
                m_cuts.frame().along(p1.east, p1.north), from, to, &parameters);
    sortUniqueAdded(&parameters);
    QVarLengthArray<QPointF, 16> points;
    for (const double t : parameters) {
        const Point3 centre = lerp(p0, p1, t);
        points.append(placedOnTrace(centre.elevation, m_cuts.frame().along(centre.east, centre.north), 0.0));
    }
    m_shared.appendLine({&s, penStyle, middleOffset}, points);
}

QPointF TraceBuilder::placedOnTrace(double elevation, double along, double lateral)
{
    // The next segment's start is a copy of the last end, so comparing bytes finds it again. The
    // NaN keys at the start match no real position, and a different lateral offset is placed anew.
    if (!(sameBytes(along, m_lastPlaced.along) && sameBytes(elevation, m_lastPlaced.elevation)
          && sameBytes(lateral, m_lastPlaced.lateral))) {
        m_lastPlaced.point = m_cuts.placedAcross(elevation, along, lateral);
        m_lastPlaced.along = along;
        m_lastPlaced.elevation = elevation;
        m_lastPlaced.lateral = lateral;
    }
    return m_lastPlaced.point;
}


}  // namespace core::drilling::section
