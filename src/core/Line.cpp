/*
 * Derives a line's direction frame, azimuth, spacing and bounding box from its stations, and
 * answers position queries on them. updateGeometry() clears and rebuilds all derived fields, so it
 * has to run again after stations are moved, added or reordered. localNorthAt() relies on that
 * frame unless a custom definition takes over, and adoptDirectionFrom() may reverse the stations
 * before it recomputes.
 */
#include "core/Line.h"

#include "core/Azimuth.h"

#include "core/StationReassign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include "core/Nan.h"

namespace core {

namespace {

using core::kNaN;
// Points closer than this, in coordinate units, count as the same place when a direction is
// sought.
constexpr double kMinEndpointDistance = 1e-6;

bool finitePoint(const Station& s)
{
    return std::isfinite(s.easting) && std::isfinite(s.northing);
}

// atan2(dE, dN) in degrees, in [0, 360).
double azimuthOf(double directionEast, double directionNorth)
{
    return azimuthOfDirection(directionEast, directionNorth);
}

// Widens a range that starts as NaN. Non-finite values are skipped, so 5, NaN, 3 gives 3 to 5, and
// a range that met no finite value stays NaN.
void minMax(double value, double& lo, double& hi)
{
    if (!std::isfinite(value))
        return;
    if (!(value >= lo))  // also replaces the NaN start value
        lo = value;
    if (!(value <= hi))
        hi = value;
}

}  // namespace

double Line::localNorthAt(double east, double north) const
{
    if (stationDefinition && stationDefinition->mode == StationDefinition::ModeCustom)
        return stationDefinition->localNorthOf(east, north);
    if (!std::isfinite(east) || !std::isfinite(north) || !std::isfinite(stationOriginEast)
        || !std::isfinite(stationOriginNorth) || !std::isfinite(stationDirectionEast)
        || !std::isfinite(stationDirectionNorth))
        return std::numeric_limits<double>::quiet_NaN();
    // Cross product of the direction and the vector from the origin; with a unit direction it is a
    // distance, positive to the left of travel. Heading north from (0, 0), a point at east 10
    // gives 0 * 0 - 1 * 10 = -10.
    return stationDirectionEast * (north - stationOriginNorth) - stationDirectionNorth * (east - stationOriginEast);
}

bool Line::hasTemSeries() const
{
    for (const Station& s : stations) {
        for (const StationSeries& series : s.series) {
            if (series.kind == kTemSeriesKind && !series.samples.isEmpty())
                return true;
        }
    }
    return false;
}

// The result points into the stations list, so it must not be kept across a change to that list.
const Station* Line::nearestStation(double station) const
{
    if (!std::isfinite(station))
        return nullptr;
    const Station* best = nullptr;
    double bestDiff = std::numeric_limits<double>::infinity();
    for (const Station& s : stations) {
        if (!std::isfinite(s.station))
            continue;
        const double diff = std::abs(s.station - station);
        if (!best || diff < bestDiff) {
            best = &s;
            bestDiff = diff;
        }
    }
    return best;
}

void Line::updateGeometry()
{
    // Cleared before the early return, so a line without stations reports unknown geometry instead
    // of stale values.
    hasStationFrame = false;
    stationOriginEast = stationOriginNorth = kNaN;
    stationDirectionEast = stationDirectionNorth = kNaN;
    azimuthDegrees = kNaN;
    minStationSpacing = maxStationSpacing = kNaN;
    minEasting = maxEasting = minNorthing = maxNorthing = minRl = maxRl = kNaN;

    const qsizetype n = stations.size();
    if (n == 0)
        return;

    // fid is rewritten, so detach once and work on the raw array.
    Station* data = stations.data();
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype located = 0;
    for (qsizetype i = 0; i < n; ++i) {
        Station& s = data[i];
        // fid equals the list index, so reversing the stations renumbers them at the next
        // recompute.
        s.fid = double(i);
        minMax(s.easting, minEasting, maxEasting);
        minMax(s.northing, minNorthing, maxNorthing);
        minMax(s.rl, minRl, maxRl);
        if (finitePoint(s)) {
            if (first < 0)
                first = i;
            last = i;
            ++located;
        }
    }
    // Direction: first to last located station, else the principal axis.
    if (first >= 0) {
        // The origin is set even when no direction can be found; hasStationFrame tells whether the
        // frame is complete.
        stationOriginEast = data[first].easting;
        stationOriginNorth = data[first].northing;
        const double e0 = data[first].easting;
        const double n0 = data[first].northing;
        const double dE = data[last].easting - e0;
        const double dN = data[last].northing - n0;
        const double length = std::hypot(dE, dN);
        double dirE = kNaN;
        double dirN = kNaN;
        // Ends at (0, 0) and (30, 40) give length 50 and direction (0.6, 0.8), an azimuth of about
        // 36.9 degrees.
        if (length >= kMinEndpointDistance) {
            dirE = dE / length;
            dirN = dN / length;
        } else if (located >= 2) {
            // Centre on the origin first to keep the sums well conditioned.
            double meanE = 0.0;
            double meanN = 0.0;
            for (qsizetype i = first; i <= last; ++i) {
                if (finitePoint(data[i])) {
                    meanE += data[i].easting - e0;
                    meanN += data[i].northing - n0;
                }
            }
            meanE /= double(located);
            meanN /= double(located);
            double sxx = 0.0;
            double syy = 0.0;
            double sxy = 0.0;
            // Stays -1 when the located stations all share one place; the line then gets no
            // direction, since the axis would be arbitrary.
            qsizetype away = -1;  // first station clearly apart from the origin
            for (qsizetype i = first; i <= last; ++i) {
                if (!finitePoint(data[i]))
                    continue;
                const double x = data[i].easting - e0 - meanE;
                const double y = data[i].northing - n0 - meanN;
                sxx += x * x;
                syy += y * y;
                sxy += x * y;
                if (away < 0
                    && std::hypot(data[i].easting - e0, data[i].northing - n0)
                           >= kMinEndpointDistance)
                    away = i;
            }
            if (away >= 0) {
                // Angle of largest spread, counted from east towards north. For (0, 0), (10, 10),
                // (0, 0) the three sums are equal, so theta is half of 90 degrees, 45. An axis has
                // two possible senses, hence the sign test that follows.
                const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
                dirE = std::cos(theta);
                dirN = std::sin(theta);
                // Ends that coincide give no orientation; the first move away does.
                double along = dE * dirE + dN * dirN;
                // The tolerance grows with the coordinates because their rounding error does. At
                // |e0| + |n0| = 7,000,000 it is 7e-6, more than the end gap of under 1e-6 that
                // leads here, so the first move away decides.
                if (std::abs(along) <= 1e-12 * std::max(1.0, std::abs(e0) + std::abs(n0)))
                    along = (data[away].easting - e0) * dirE + (data[away].northing - n0) * dirN;
                if (along < 0.0) {
                    dirE = -dirE;
                    dirN = -dirN;
                }
            }
        }
        if (std::isfinite(dirE) && std::isfinite(dirN)) {
            hasStationFrame = true;
            stationDirectionEast = dirE;
            stationDirectionNorth = dirN;
            azimuthDegrees = azimuthOf(dirE, dirN);
        }
    }

    // Spacing between consecutive located stations, else consecutive station values.
    auto spacingOver = [&](auto usable, auto distance) {
        qsizetype prev = -1;
        for (qsizetype i = 0; i < n; ++i) {
            if (!usable(data[i]))
                continue;
            if (prev >= 0) {
                const double d = distance(data[prev], data[i]);
                // Repeated positions are left out, or the minimum spacing would be 0: eastings 0,
                // 10, 10, 35 on one northing give 10 and 25. Unusable stations are bridged, so the
                // distance runs between their usable neighbours.
                if (d > 0.0 && std::isfinite(d)) {
                    minMax(d, minStationSpacing, maxStationSpacing);
                }
            }
            prev = i;
        }
    };
    spacingOver(finitePoint, [](const Station& a, const Station& b) {
        return std::hypot(b.easting - a.easting, b.northing - a.northing);
    });
    // Still NaN means no two consecutive located stations lay apart. Station values may run
    // downwards, so their absolute difference is used.
    if (!std::isfinite(minStationSpacing)) {
        spacingOver([](const Station& s) { return std::isfinite(s.station); },
                    [](const Station& a, const Station& b) { return std::abs(b.station - a.station); });
    }
}

void Line::adoptDirectionFrom(const Line& ref)
{
    if (!stations.isEmpty() && std::isfinite(ref.stationDirectionEast)
        && std::isfinite(ref.stationDirectionNorth)) {
        const auto firstIt = std::find_if(stations.cbegin(), stations.cend(), finitePoint);
        const auto lastIt = std::find_if(stations.crbegin(), stations.crend(), finitePoint);
        // The first test must come first: a located station found from the front guarantees one
        // from the back, which makes lastIt valid to dereference. A single located station has no
        // direction to compare.
        if (firstIt != stations.cend() && &*firstIt != &*lastIt) {
            const double dot = (lastIt->easting - firstIt->easting) * ref.stationDirectionEast
                               + (lastIt->northing - firstIt->northing) * ref.stationDirectionNorth;
            // With ref heading east (1, 0) and a line running from easting 100 to 0, dot is -100
            // and the order is reversed. A line at right angles gives 0 and keeps its order.
            if (dot < 0.0)
                std::reverse(stations.begin(), stations.end());
        }
        hasStationFrame = ref.hasStationFrame;
        stationDirectionEast = ref.stationDirectionEast;
        stationDirectionNorth = ref.stationDirectionNorth;
    }
    // The recompute replaces the copied direction with this line's own.
    updateGeometry();
}

void Line::applyCustomStationDefinition(Line& line, double originEast, double originNorth,
                                        double directionEast, double directionNorth, double offset)
{
    reassignStationsFromCustomAxis(line, originEast, originNorth, directionEast, directionNorth,
                                   offset);
}

}  // namespace core
