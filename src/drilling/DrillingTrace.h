#pragma once

// Desurvey by minimum curvature, and collar elevations from a terrain raster.

#include <QList>
#include <QPointF>

#include <algorithm>
#include <limits>
#include <vector>

namespace core::drilling {

struct Configuration;
struct Hole;
struct LoadResult;

struct TracePoint {
    double east = 0.0;
    double north = 0.0;
    double elevation = 0.0;
};

struct Direction {
    double east = 0.0;
    double north = 0.0;
    double up = 0.0;
};

// Unit vector of an azimuth (clockwise from north) and dip (positive down), in degrees.
Direction directionOf(double azimuth, double dip);
double angleBetween(const Direction& a, const Direction& b);

// The unit vector a fraction t along the great circle from a to b.
Direction slerpDirection(const Direction& a, const Direction& b, double t);

// The point at a measured depth; all NaN for a negative or non-finite depth, NaN elevation
// when the hole has no RL. Continues past the last station along its tangent.
TracePoint positionAtDepth(const Hole& hole, double depth);

// 0, every survey station depth strictly between 0 and the end depth, and the end depth, sorted.
QList<double> breakDepths(const Hole& hole);
// The same into breaks, whose storage a caller may keep from hole to hole.
void breakDepths(const Hole& hole, QList<double>* breaks);

// positionAtDepth at d0 + (d1 - d0) i / steps for i = 1 to steps, appended to out; much cheaper
// per point where the stretch lies within one survey interval or below the last station.
void appendPositions(const Hole& hole, double d0, double d1, int steps, std::vector<TracePoint>* out);
// The same points' east and north, into out[0 .. steps - 1].
void writePlanPositions(const Hole& hole, double d0, double d1, int steps, QPointF* out);
// writePlanPositions for each stretch between neighbouring breaks, steps points each, one
// stretch after another into out. False when a point written is not finite.
bool writePlanTrace(const Hole& hole, const double* breaks, qsizetype breakCount, int steps, QPointF* out);

// The trace's unit direction at a measured depth: blended between the stations around it, the
// last station's direction below it.
Direction directionAtDepth(const Hole& hole, double depth);

// positionAtDepth and directionAtDepth together, from one sine and cosine within a survey
// interval; the two may differ from those functions' answers in the last bits.
void placeAtDepth(const Hole& hole, double depth, TracePoint* point, Direction* direction);

struct TraceInterval;

// placeAtDepth for many depths of one hole: the hole's walk is taken once at the start, and the
// survey interval of the depth before is tried first. Within an interval, depths a fixed step
// apart turn the sine and cosine of the depth before instead of taking new ones: the positions
// stay within 1e-9 m of placeAtDepth's and the directions within 1e-12. The hole must outlive
// the placing and stay as it was at the start.
class DepthPlacer {
public:
    DepthPlacer();
    explicit DepthPlacer(const Hole& hole);
    ~DepthPlacer();
    DepthPlacer(const DepthPlacer&);
    DepthPlacer& operator=(const DepthPlacer&);

    // Starts on a hole, keeping the room of the hole before.
    void start(const Hole& hole);
    // What placeAtDepth gives for the hole started on; all NaN before a start.
    void place(double depth, TracePoint* point, Direction* direction)
    {
        if (placeCommon(depth, point, direction))
            return;
        // Into values of its own, so that the caller's may stay in registers.
        TracePoint p;
        Direction d;
        placeAnyhow(depth, &p, &d);
        *point = p;
        *direction = d;
    }
    // place's common case alone, inline: false, with nothing written, for any other depth.
    bool placeCommon(double depth, TracePoint* point, Direction* direction)
    {
        // Mostly the depth lies in the interval of the one before, a step like the one before on:
        // that case is placed from the interval's copy, with no call and no lookup.
        if (depth > m_above && depth <= m_below) {
            if (m_way == Way::Turning) {
                const double g = std::min(depth - m_turn.from, m_turn.length);
                const double step = g - m_g;
                if (step == m_quickStep) {
                    const double s = m_sin * m_stepCos + m_cos * m_stepSin;
                    const double c = m_cos * m_stepCos - m_sin * m_stepSin;
                    if (++m_chain == kLongestChain)
                        m_quickStep = std::numeric_limits<double>::quiet_NaN();
                    m_g = g;
                    m_sin = s;
                    m_cos = c;
                    placeTurned(g, s, c, point, direction);
                    return true;
                }
            } else if (m_way == Way::Straight) {
                placeStraight(depth, point, direction);
                return true;
            }
        }
        return false;
    }
    // place beyond its common case, for a caller that has tried placeCommon.
    void placeAnyhow(double depth, TracePoint* point, Direction* direction);

private:
    // What the inline path needs of the interval it turns in, and of the hole.
    struct Turn {
        double from = 0.0;
        double length = 0.0;  // to - from
        double anglePerMetre = 0.0;
        double sinAngle = 0.0, cosAngle = 0.0, inverseSin = 0.0;
        Direction a, b;
        double dE = 0.0, dN = 0.0, dZ = 0.0;
    };
    // Each turn may add a few units in the last place to the sine and cosine; a chain of at most
    // this many turns, started afresh in each interval, keeps them within 1e-13.
    static constexpr int kLongestChain = 64;

    // The point and direction g metres into the turning interval from the slerp's sine and
    // cosine there, in the sums placeAtDepth makes, so that they match it to the bit.
    void placeTurned(double g, double s, double c, TracePoint* point, Direction* direction) const
    {
        const Turn& t = m_turn;
        const double angle = g * t.anglePerMetre;
        const double wa = (t.sinAngle * c - t.cosAngle * s) * t.inverseSin;
        const double wb = s * t.inverseSin;
        const double ratio = angle < 1e-5 ? 1.0 + angle * angle / 12.0 : 2.0 * s / ((1.0 + c) * angle);
        const double k = g / 2.0 * ratio;
        *point = {m_east + (t.dE + k * (t.a.east + wa * t.a.east + wb * t.b.east)),
                  m_north + (t.dN + k * (t.a.north + wa * t.a.north + wb * t.b.north)),
                  m_rl + (t.dZ + k * (t.a.up + wa * t.a.up + wb * t.b.up))};
        *direction = {wa * t.a.east + wb * t.b.east, wa * t.a.north + wb * t.b.north, wa * t.a.up + wb * t.b.up};
    }
    // place below the last station, where the depth before lay too.
    void placeStraight(double depth, TracePoint* point, Direction* direction) const
    {
        // Below the last station the trace is straight.
        const double rest = depth - m_endDepth;
        *point = {m_east + (m_dE + rest * m_endDirection.east), m_north + (m_dN + rest * m_endDirection.north),
                  m_rl + (m_dZ + rest * m_endDirection.up)};
        *direction = m_endDirection;
    }
    // m_quickStep from the step and chain state.
    void settleQuickStep()
    {
        m_quickStep = m_lastStep == m_step && m_chain < kLongestChain ? m_step
                                                                       : std::numeric_limits<double>::quiet_NaN();
    }
    // Finds where a depth lies, false when it has no position (point and direction then given).
    bool find(double depth, TracePoint* point, Direction* direction);

    const Hole* m_hole = nullptr;
    double m_east = 0.0, m_north = 0.0, m_rl = 0.0;  // the hole's collar
    std::vector<TraceInterval> m_intervals;
    double m_endDepth = 0.0;
    Direction m_endDirection;
    double m_dE = 0.0, m_dN = 0.0, m_dZ = 0.0;
    // Where the depth before lay: interval m_at, or below the last station when m_at is past the
    // intervals; the depths in (m_above, m_below] lie there too.
    enum class Way : unsigned char { Turning, Slow, Straight };
    size_t m_at = 0;
    Way m_way = Way::Straight;
    double m_above = std::numeric_limits<double>::quiet_NaN();
    double m_below = std::numeric_limits<double>::quiet_NaN();
    // The slerp's sine and cosine at the last depth placed from them, m_g metres into interval
    // m_turning (size_t(-1) for none), the step to that depth from the one before, and the turn
    // by m_step metres there.
    size_t m_turning = size_t(-1);
    Turn m_turn;  // interval m_turning's
    double m_g = 0.0;
    double m_sin = 0.0, m_cos = 1.0;
    double m_lastStep = 0.0;
    double m_step = 0.0;
    double m_stepSin = 0.0, m_stepCos = 1.0;
    int m_chain = 0;
    // The step that the inline path may take: m_step while it is also m_lastStep and the chain is
    // short of its end, else NaN.
    double m_quickStep = std::numeric_limits<double>::quiet_NaN();
    // Each interval's last step with its turn, for a later run of depths through it at that step:
    // a section's curve takes the same step through the intervals as its bars did.
    struct StepTurn {
        double step = std::numeric_limits<double>::quiet_NaN();
        double sin = 0.0, cos = 1.0;
    };
    std::vector<StepTurn> m_stepTurns;
};

// Replaces collar RLs from the configuration's terrain raster as its elevation policy says.
void applyTerrainElevation(const Configuration& configuration, LoadResult& result);

}  // namespace core::drilling
