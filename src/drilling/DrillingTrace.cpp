#include "drilling/DrillingTrace.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"

#include "core/Paths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GridGdal.h"

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <QList>
#include <QPointF>

namespace core::drilling {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

double dot(const Direction& a, const Direction& b)
{
    return a.east * b.east + a.north * b.north + a.up * b.up;
}

}  // namespace

Direction directionOf(double azimuth, double dip)
{
    const double a = azimuth * kDegree;
    const double d = dip * kDegree;
    return {std::sin(a) * std::cos(d), std::cos(a) * std::cos(d), -std::sin(d)};
}

double angleBetween(const Direction& a, const Direction& b)
{
    return std::acos(std::clamp(dot(a, b), -1.0, 1.0));
}

namespace {

// slerpDirection with the angle between a and b already known.
Direction slerpAtAngle(const Direction& a, const Direction& b, double t, double angle)
{
    if (angle < 1e-8)
        return {(1 - t) * a.east + t * b.east, (1 - t) * a.north + t * b.north, (1 - t) * a.up + t * b.up};
    const double s = std::sin(angle);
    if (std::abs(s) < 1e-10)
        return a;
    const double wa = std::sin((1 - t) * angle) / s;
    const double wb = std::sin(t * angle) / s;
    return {wa * a.east + wb * b.east, wa * a.north + wb * b.north, wa * a.up + wb * b.up};
}

}  // namespace

Direction slerpDirection(const Direction& a, const Direction& b, double t)
{
    return slerpAtAngle(a, b, t, angleBetween(a, b));
}

namespace {

double ratioFactor(double angle)
{
    return angle < 1e-5 ? 1.0 + angle * angle / 12.0 : 2.0 * std::tan(angle / 2.0) / angle;
}

}  // namespace

// One survey interval of the walk: where it starts, the direction there, the offset reached
// before it, and the station that ends it.
struct TraceInterval {
    // Left unset: the walk fills every field, and zeroing them first costs it a sixth.
    TraceInterval() {}  // NOLINT(modernize-use-equals-default)

    double from;
    Direction start;
    double dE, dN, dZ;
    double to;
    Direction end;
    double angle;  // between start and end
    double sinAngle, cosAngle;
    // The slerp's angle per metre along the interval and 1 / sinAngle, so points multiply.
    double anglePerMetre, inverseSin;
};

namespace {

// The walk of one hole's stations, kept while callers sample that hole. The stored list shares
// the hole's buffer, so an unchanged buffer means unchanged stations; the sums are formed in
// the order of a full walk, so each point is the same to the last bit.
struct TraceWalk {
    QList<SurveyStation> surveys;
    double azimuth = std::numeric_limits<double>::quiet_NaN();
    double dip = std::numeric_limits<double>::quiet_NaN();
    std::vector<TraceInterval> intervals;
    double endDepth = 0.0;
    Direction endDirection;
    double dE = 0.0, dN = 0.0, dZ = 0.0;

    bool matches(const Hole& hole) const
    {
        return surveys.constData() == hole.surveys.constData() && surveys.size() == hole.surveys.size()
               && azimuth == hole.azimuth && dip == hole.dip;
    }

    void build(const Hole& hole)
    {
        surveys = hole.surveys;
        azimuth = hole.azimuth;
        dip = hole.dip;
        intervals.clear();
        dE = dN = dZ = 0.0;
        Direction current = directionOf(hole.azimuth, hole.dip);
        double f = 0.0;
        for (const SurveyStation& station : surveys) {
            const Direction s = directionOf(station.azimuth, station.dip);
            if (station.depth > f) {
                TraceInterval& interval = intervals.emplace_back();
                interval.from = f;
                interval.start = current;
                interval.to = station.depth;
                interval.end = s;
                close(interval);
                f = station.depth;
            }
            current = s;
        }
        endDepth = f;
        endDirection = current;
    }

    // Fills an interval's angle and offset from its ends, and adds its offset to the walk's.
    void close(TraceInterval& interval)
    {
        const double x = std::clamp(dot(interval.start, interval.end), -1.0, 1.0);
        const double angle = std::acos(x);
        // The sine of acos(x) from x itself.
        const double sinAngle = std::sqrt((1.0 - x) * (1.0 + x));
        const double length = interval.to - interval.from;
        interval.dE = dE;
        interval.dN = dN;
        interval.dZ = dZ;
        interval.angle = angle;
        interval.sinAngle = sinAngle;
        interval.cosAngle = x;
        interval.anglePerMetre = angle / length;
        interval.inverseSin = 1.0 / sinAngle;
        // The slerp's end is the station's direction itself, unless the two point apart.
        Direction r = interval.end;
        double k = 0.0;
        if (angle >= 1e-8 && std::abs(sinAngle) < 1e-10) {
            r = interval.start;
            k = length / 2.0 * ratioFactor(angleBetween(interval.start, r));
        } else if (angle < 1e-5) {
            k = length / 2.0 * ratioFactor(angle);
        } else {
            // length / 2 * 2 tan(angle / 2) / angle, with tan(angle / 2) = sin / (1 + cos) or
            // (1 - cos) / sin, whichever keeps its digits.
            k = x >= 0.0 ? length * sinAngle / ((1.0 + x) * angle) : length * (1.0 - x) / (sinAngle * angle);
        }
        dE += k * (interval.start.east + r.east);
        dN += k * (interval.start.north + r.north);
        dZ += k * (interval.start.up + r.up);
    }
};

// The walk of the hole last sampled on this thread.
const TraceWalk& walkOf(const Hole& hole)
{
    thread_local TraceWalk walk;
    if (!walk.matches(hole))
        walk.build(hole);
    return walk;
}

}  // namespace

namespace {

// The point g metres into an interval by its slerp, and the slerped direction there.
inline TracePoint slerpedPoint(const Hole& hole, const TraceInterval& interval, double g, Direction* r)
{
    *r = slerpAtAngle(interval.start, interval.end, g / (interval.to - interval.from), interval.angle);
    const double k = g / 2.0 * ratioFactor(angleBetween(interval.start, *r));
    return {hole.east + (interval.dE + k * (interval.start.east + r->east)),
            hole.north + (interval.dN + k * (interval.start.north + r->north)),
            hole.rl + (interval.dZ + k * (interval.start.up + r->up))};
}

}  // namespace

TracePoint positionAtDepth(const Hole& hole, double depth)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(depth) || depth < 0.0)
        return {nan, nan, nan};
    const TraceWalk& walk = walkOf(hole);
    for (const TraceInterval& interval : walk.intervals) {
        if (depth > interval.to)
            continue;
        const double g = std::min(depth - interval.from, interval.to - interval.from);
        Direction r;
        return slerpedPoint(hole, interval, g, &r);
    }
    const double rest = depth - walk.endDepth;
    return {hole.east + (walk.dE + rest * walk.endDirection.east),
            hole.north + (walk.dN + rest * walk.endDirection.north), hole.rl + (walk.dZ + rest * walk.endDirection.up)};
}

void breakDepths(const Hole& hole, QList<double>* breaks)
{
    breaks->clear();
    breaks->reserve(hole.surveys.size() + 2);
    breaks->append(0.0);
    for (const SurveyStation& station : hole.surveys)
        if (station.depth > 0.0 && station.depth < hole.depth)
            breaks->append(station.depth);
    breaks->append(hole.depth);
    // Stations mostly come in depth order.
    if (!std::is_sorted(breaks->cbegin(), breaks->cend()))
        std::sort(breaks->begin(), breaks->end());
}

QList<double> breakDepths(const Hole& hole)
{
    QList<double> breaks;
    breakDepths(hole, &breaks);
    return breaks;
}

namespace {

// Where walkPositions puts a point: the whole point, or east and north alone for a plan.
void put(TracePoint& p, double east, double north, double elevation)
{
    p = {east, north, elevation};
}

void put(QPointF& p, double east, double north, double)
{
    p = {east, north};
}

// d / steps, as a multiplication when steps is a power of two: scaling by one is exact, so the
// two give the same bits.
struct StepDivider {
    explicit StepDivider(int steps)
        : steps(double(steps)), exact(steps > 0 && (steps & (steps - 1)) == 0), inverse(1.0 / double(steps))
    {
    }
    double operator()(double value) const { return exact ? value * inverse : value / steps; }

    double steps;
    bool exact;
    double inverse;
};

// How a stretch's points are formed: one by one through positionAtDepth, along the straight
// continuation below the last station, or by rotating the slerp's sines and cosines step by
// step within one survey interval.
enum class StretchWay { Slow, Straight, Rotated };

StretchWay stretchWay(const TraceWalk& walk, double d0, double d1, int steps, const TraceInterval** found)
{
    *found = nullptr;
    if (!(steps > 0) || !std::isfinite(d0) || !std::isfinite(d1) || d0 < 0.0 || d1 < d0)
        return StretchWay::Slow;
    const auto interval = std::find_if(walk.intervals.cbegin(), walk.intervals.cend(),
                                       [&](const TraceInterval& v) { return d1 <= v.to; });
    if (interval == walk.intervals.cend())
        return d0 < walk.endDepth ? StretchWay::Slow : StretchWay::Straight;
    if (d0 < interval->from || interval->angle < 1e-6 || std::abs(interval->sinAngle) < 1e-6)
        return StretchWay::Slow;
    *found = &*interval;
    return StretchWay::Rotated;
}

// The rotation's start (sine and cosine at d0) and its step.
struct Rotation {
    double s, c, rs, rc;
};

Rotation rotationOf(const TraceInterval& interval, double d0, double d1, int steps)
{
    const double start = (d0 - interval.from) * interval.anglePerMetre;
    const double step = StepDivider(steps)(d1 - d0) * interval.anglePerMetre;
    return {std::sin(start), std::cos(start), std::sin(step), std::cos(step)};
}

// The point g metres into an interval whose slerp angle there (g times its angle per metre) has
// sine s and cosine c, and the trace's direction there when asked for.
inline void pointInInterval(const Hole& hole, const TraceInterval& interval, double g, double s, double c,
                            TracePoint* point, Direction* direction = nullptr)
{
    const double angle = g * interval.anglePerMetre;
    const double wa = (interval.sinAngle * c - interval.cosAngle * s) * interval.inverseSin;
    const double wb = s * interval.inverseSin;
    const double ratio = angle < 1e-5 ? 1.0 + angle * angle / 12.0 : 2.0 * s / ((1.0 + c) * angle);
    const double k = g / 2.0 * ratio;
    const Direction& a = interval.start;
    const Direction& b = interval.end;
    *point = {hole.east + (interval.dE + k * (a.east + wa * a.east + wb * b.east)),
              hole.north + (interval.dN + k * (a.north + wa * a.north + wb * b.north)),
              hole.rl + (interval.dZ + k * (a.up + wa * a.up + wb * b.up))};
    if (direction)
        *direction = {wa * a.east + wb * b.east, wa * a.north + wb * b.north, wa * a.up + wb * b.up};
}

// The points of a stretch within one survey interval: the slerp's sines and cosines advance by one
// rotation per step.
template<typename Point>
void rotatedPositions(const Hole& hole, const TraceInterval& interval, double d0, double d1, int steps,
                      const Rotation& rotation, Point* points)
{
    const StepDivider divide(steps);
    double s = rotation.s;
    double c = rotation.c;
    for (int i = 1; i <= steps; ++i) {
        const double ns = s * rotation.rc + c * rotation.rs;
        c = c * rotation.rc - s * rotation.rs;
        s = ns;
        TracePoint p;
        pointInInterval(hole, interval, d0 + divide((d1 - d0) * i) - interval.from, s, c, &p);
        put(points[i - 1], p.east, p.north, p.elevation);
    }
}

// positionAtDepth at d0 + (d1 - d0) i / steps for i = 1 to steps, into points[0 .. steps - 1].
// The same with the stretch's way and interval already found in the hole's walk.
template<typename Point>
void walkPositions(const Hole& hole, const TraceWalk& walk, StretchWay way, const TraceInterval* interval, double d0,
                   double d1, int steps, Point* points)
{
    const StepDivider divide(steps);
    auto depthAt = [&](int i) { return d0 + divide((d1 - d0) * i); };
    if (way == StretchWay::Slow) {
        for (int i = 1; i <= steps; ++i) {
            const TracePoint p = positionAtDepth(hole, depthAt(i));
            put(points[i - 1], p.east, p.north, p.elevation);
        }
        return;
    }
    if (way == StretchWay::Straight) {
        // Below the last station the trace is straight.
        for (int i = 1; i <= steps; ++i) {
            const double rest = depthAt(i) - walk.endDepth;
            put(points[i - 1], hole.east + (walk.dE + rest * walk.endDirection.east),
                hole.north + (walk.dN + rest * walk.endDirection.north),
                hole.rl + (walk.dZ + rest * walk.endDirection.up));
        }
        return;
    }
    rotatedPositions(hole, *interval, d0, d1, steps, rotationOf(*interval, d0, d1, steps), points);
}

template<typename Point>
void walkPositions(const Hole& hole, double d0, double d1, int steps, Point* points)
{
    const TraceWalk& walk = walkOf(hole);
    const TraceInterval* interval = nullptr;
    const StretchWay way = stretchWay(walk, d0, d1, steps, &interval);
    walkPositions(hole, walk, way, interval, d0, d1, steps, points);
}

}  // namespace

void appendPositions(const Hole& hole, double d0, double d1, int steps, std::vector<TracePoint>* out)
{
    const size_t first = out->size();
    out->resize(first + size_t(std::max(steps, 0)));
    walkPositions(hole, d0, d1, steps, out->data() + first);
}

void writePlanPositions(const Hole& hole, double d0, double d1, int steps, QPointF* out)
{
    walkPositions(hole, d0, d1, steps, out);
}

namespace {

// Whether every coordinate of the points is finite.
bool allFinite(const QPointF* points, qsizetype count)
{
    return std::all_of(points, points + count,
                       [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

}  // namespace

bool writePlanTrace(const Hole& hole, const double* breaks, qsizetype breakCount, int steps, QPointF* out)
{
    const TraceWalk& walk = walkOf(hole);
    for (qsizetype k = 0; k + 1 < breakCount; ++k) {
        const TraceInterval* interval = nullptr;
        const StretchWay way = stretchWay(walk, breaks[k], breaks[k + 1], steps, &interval);
        walkPositions(hole, walk, way, interval, breaks[k], breaks[k + 1], steps, out + k * std::max(steps, 0));
    }
    return allFinite(out, std::max<qsizetype>(breakCount - 1, 0) * std::max(steps, 0));
}

Direction directionAtDepth(const Hole& hole, double depth)
{
    const TraceWalk& walk = walkOf(hole);
    for (const TraceInterval& interval : walk.intervals) {
        if (depth > interval.to)
            continue;
        const double g = std::clamp(depth - interval.from, 0.0, interval.to - interval.from);
        return slerpAtAngle(interval.start, interval.end, g / (interval.to - interval.from), interval.angle);
    }
    return walk.endDirection;
}

void placeAtDepth(const Hole& hole, double depth, TracePoint* point, Direction* direction)
{
    const TraceWalk& walk = walkOf(hole);
    if (!std::isfinite(depth) || depth < 0.0) {
        *point = positionAtDepth(hole, depth);
        *direction = directionAtDepth(hole, depth);
        return;
    }
    for (const TraceInterval& interval : walk.intervals) {
        if (depth > interval.to)
            continue;
        if (interval.angle < 1e-6 || std::abs(interval.sinAngle) < 1e-6)
            break;
        // The slerp's angle at the depth is the interval's rate times the metres into it, so one
        // sine and cosine give both weights and the ratio factor.
        const double g = std::min(depth - interval.from, interval.to - interval.from);
        const double angle = g * interval.anglePerMetre;
        pointInInterval(hole, interval, g, std::sin(angle), std::cos(angle), point, direction);
        return;
    }
    *point = positionAtDepth(hole, depth);
    *direction = directionAtDepth(hole, depth);
}

DepthPlacer::DepthPlacer() = default;
DepthPlacer::~DepthPlacer() = default;
DepthPlacer::DepthPlacer(const DepthPlacer&) = default;
DepthPlacer& DepthPlacer::operator=(const DepthPlacer&) = default;

DepthPlacer::DepthPlacer(const Hole& hole)
{
    start(hole);
}

void DepthPlacer::start(const Hole& hole)
{
    // A copy of the walk: the thread's own is rebuilt whenever another hole is sampled.
    const TraceWalk& walk = walkOf(hole);
    m_hole = &hole;
    m_east = hole.east;
    m_north = hole.north;
    m_rl = hole.rl;
    m_intervals.assign(walk.intervals.cbegin(), walk.intervals.cend());
    m_stepTurns.assign(m_intervals.size(), StepTurn{});
    m_endDepth = walk.endDepth;
    m_endDirection = walk.endDirection;
    m_dE = walk.dE;
    m_dN = walk.dN;
    m_dZ = walk.dZ;
    m_at = 0;
    m_above = m_below = std::numeric_limits<double>::quiet_NaN();
    m_turning = size_t(-1);
    m_quickStep = std::numeric_limits<double>::quiet_NaN();
}

bool DepthPlacer::find(double depth, TracePoint* point, Direction* direction)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!m_hole) {
        *point = {nan, nan, nan};
        *direction = {nan, nan, nan};
        return false;
    }
    const Hole& hole = *m_hole;
    if (!std::isfinite(depth) || depth < 0.0) {
        *point = positionAtDepth(hole, depth);
        *direction = directionAtDepth(hole, depth);
        return false;
    }
    // Above every depth from 0 on, -0 included.
    constexpr double aboveCollar = -std::numeric_limits<double>::denorm_min();
    const size_t n = m_intervals.size();
    if (n == 0 || depth > m_intervals[n - 1].to) {
        m_at = n;
        m_way = Way::Straight;
        m_above = n == 0 ? aboveCollar : m_intervals[n - 1].to;
        m_below = std::numeric_limits<double>::max();
        m_turning = size_t(-1);
        return true;
    }
    // The interval that holds a depth is the first that ends at or below it; the one before ends
    // where it starts.
    size_t i = std::min(m_at, n - 1);
    while (depth > m_intervals[i].to)
        ++i;
    while (i > 0 && depth <= m_intervals[i].from)
        --i;
    const TraceInterval& interval = m_intervals[i];
    m_at = i;
    m_above = i == 0 ? aboveCollar : interval.from;
    m_below = interval.to;
    if (interval.angle < 1e-6 || std::abs(interval.sinAngle) < 1e-6) {
        m_way = Way::Slow;
        m_turning = size_t(-1);
    } else {
        m_way = Way::Turning;
        if (i != m_turning) {
            // No depth before in this interval: a NaN step matches none. The turn of a step
            // taken through it before is kept.
            m_turning = i;
            m_turn = {interval.from,  interval.to - interval.from,
                      interval.anglePerMetre, interval.sinAngle, interval.cosAngle, interval.inverseSin,
                      interval.start, interval.end, interval.dE, interval.dN, interval.dZ};
            m_g = nan;
            StepTurn& kept = m_stepTurns[i];
            if (!(kept.step == kept.step) && m_lastStep == m_lastStep) {
                // A run mostly goes on at the step it took through the interval before: its turn
                // here, worked out now, lets the run's third depth take the inline path.
                const double turn = m_lastStep * interval.anglePerMetre;
                kept = {m_lastStep, std::sin(turn), std::cos(turn)};
            }
            m_step = kept.step;
            m_stepSin = kept.sin;
            m_stepCos = kept.cos;
            settleQuickStep();
        }
    }
    return true;
}

__attribute__((noinline)) void DepthPlacer::placeAnyhow(double depth, TracePoint* point, Direction* direction)
{
    if (!(depth > m_above && depth <= m_below) && !find(depth, point, direction))
        return;
    const Hole& hole = *m_hole;
    if (m_way == Way::Straight) {
        placeStraight(depth, point, direction);
        return;
    }
    const TraceInterval& interval = m_intervals[m_at];
    const double length = interval.to - interval.from;
    const double g = std::min(depth - interval.from, length);
    if (m_way == Way::Slow) {
        // positionAtDepth's and directionAtDepth's slerp, which are the same here.
        *point = slerpedPoint(hole, interval, g, direction);
        return;
    }
    const double step = g - m_g;
    double s, c;
    if (step == m_lastStep && m_chain < kLongestChain) {
        if (step != m_step) {
            const double turn = step * interval.anglePerMetre;
            m_stepSin = std::sin(turn);
            m_stepCos = std::cos(turn);
            m_step = step;
            m_stepTurns[m_at] = {step, m_stepSin, m_stepCos};
        }
        s = m_sin * m_stepCos + m_cos * m_stepSin;
        c = m_cos * m_stepCos - m_sin * m_stepSin;
        ++m_chain;
    } else {
        const double angle = g * interval.anglePerMetre;
        s = std::sin(angle);
        c = std::cos(angle);
        m_chain = 0;
    }
    m_lastStep = step;
    settleQuickStep();
    m_g = g;
    m_sin = s;
    m_cos = c;
    // The inline path's sums, so that placeAtDepth holds them to the bit here.
    placeTurned(g, s, c, point, direction);
}

void applyTerrainElevation(const Configuration& configuration, LoadResult& result)
{
    const ElevationPolicy policy = configuration.elevationPolicy;
    if (policy == ElevationPolicy::File)
        return;
    const QString path = configuration.terrainPath;
    const QString openError =
        path + QStringLiteral(": terrain could not be opened or has no invertible raster geotransform.");

    GDALDatasetH dataset = nullptr;
    if (isOpenableGdalFile(path, nullptr)) {
        if (const QString fault = rasterHeaderFault(path); !fault.isEmpty()) {
            const QString refusal = path + QStringLiteral(": terrain refused: ") + fault;
            result.error = refusal;
            result.addDiagnostic(refusal);
            return;
        }
        initialiseGridGdal();
        const std::string native = core::toFsPath(path).string();
        dataset = GDALOpenEx(native.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, projectRasterDrivers(), nullptr,
                             nullptr);
    }
    double transform[6];
    double inverse[6];
    if (!dataset || GDALGetGeoTransform(dataset, transform) != CE_None || !GDALInvGeoTransform(transform, inverse)
        || GDALGetRasterCount(dataset) < 1) {
        result.error = openError;
        result.addDiagnostic(openError);
        if (dataset)
            GDALClose(dataset);
        return;
    }

    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    GDALRasterBandH mask = GDALGetMaskBand(band);
    const bool useMask = mask && (GDALGetMaskFlags(band) & GMF_ALL_VALID) == 0;
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);

    for (Hole& hole : result.holes) {
        if (policy == ElevationPolicy::FileThenTerrain && std::isfinite(hole.rl))
            continue;
        hole.rl = std::numeric_limits<double>::quiet_NaN();
        const double px = inverse[0] + inverse[1] * hole.east + inverse[2] * hole.north;
        const double py = inverse[3] + inverse[4] * hole.east + inverse[5] * hole.north;
        if (std::isfinite(px) && std::isfinite(py) && px >= 0 && px < width && py >= 0 && py < height) {
            const int x = static_cast<int>(std::floor(px));
            const int y = static_cast<int>(std::floor(py));
            double value = 0.0;
            GByte maskByte = 255;
            const bool readOk =
                GDALRasterIO(band, GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Float64, 0, 0) == CE_None
                && (!useMask || GDALRasterIO(mask, GF_Read, x, y, 1, 1, &maskByte, 1, 1, GDT_Byte, 0, 0) == CE_None);
            if (!readOk) {
                result.error = path + QStringLiteral(": terrain raster read failed for hole ") + hole.id
                               + QLatin1Char('.');
                result.addDiagnostic(result.error);
                break;
            }
            if (maskByte != 0 && std::isfinite(value) && (!hasNoData || value != noData)) {
                hole.rl = value;
                continue;
            }
        }
        result.addDiagnostic(QStringLiteral("Hole %1: terrain nodata or outside coverage; collar remains map-visible "
                                            "without RL.")
                                 .arg(hole.id));
    }
    GDALClose(dataset);
}

}  // namespace core::drilling
