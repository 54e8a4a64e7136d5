/*
 * Recomputes the station values of a line from walked distance, from one coordinate or from
 * projection onto an axis, and derives direction hints from an azimuth. Each reassignment counts
 * updated, already matching and invalid stations. The coordinate and axis variants skip invalid
 * stations, then sort the line and refresh its geometry if something changed. The walked variant
 * instead accepts or refuses the line as a whole and keeps its order.
 */
#include "core/StationReassign.h"

#include "core/Azimuth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace core {

namespace {

// Shorter direction vectors are refused, since dividing by a length near zero gives no usable
// direction.
constexpr double kMinDirectionLength = 1e-9;

void sortAndRecompute(Line& line)
{
    if (line.stations.size() >= 2)
        std::stable_sort(line.stations.begin(), line.stations.end(), compareStationsByValue);
    line.updateGeometry();
}

}  // namespace

// The first point returns the start value itself, as there is no previous point to measure from.
// From 1000, the points (0, 0), (3, 4) and (3, 10) give 1000, 1005 and 1011. A sum that overflows
// is refused before the state changes.
std::optional<double> AlongLineDistance::advance(double east, double north)
{
    if (!std::isfinite(east) || !std::isfinite(north))
        return std::nullopt;
    const double sum = started ? distance + std::hypot(east - prevEast, north - prevNorth) : distance;
    if (!std::isfinite(sum))
        return std::nullopt;
    distance = sum;
    prevEast = east;
    prevNorth = north;
    started = true;
    return sum;
}

bool compareStationsByValue(const Station& a, const Station& b)
{
    const bool fa = std::isfinite(a.station);
    const bool fb = std::isfinite(b.station);
    // Settled before the values are compared: NaN is neither less than nor equal to a number,
    // which would break the strict ordering the sort needs.
    if (fa != fb)
        return fa;
    if (fa && a.station != b.station)
        return a.station < b.station;
    return a.fid < b.fid;
}

bool nearlyEqual(double a, double b)
{
    // Absolute up to magnitude 1 and relative above it: around 500000 the tolerance is 0.0005.
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

StationReassignResult reassignStationsAlongLine(Line& line, double start)
{
    StationReassignResult result;
    const qsizetype n = line.stations.size();
    // Check everything first: a failure must leave the line exactly as it was.
    std::vector<double> values;
    values.reserve(size_t(n));
    AlongLineDistance walker(start);
    for (const Station& s : std::as_const(line.stations)) {
        const std::optional<double> t = walker.advance(s.easting, s.northing);
        if (!t) {
            // One bad point counts the whole line as skipped, because every later distance would
            // depend on it.
            result.skippedInvalid = int(n);
            return result;
        }
        values.push_back(*t);
    }
    for (qsizetype i = 0; i < n; ++i) {
        // Exact comparison: a value that drifted by rounding is rewritten.
        if (line.stations.at(i).station == values[size_t(i)]) {
            ++result.skippedAlready;
        } else {
            // No sort follows: distances along the current order cannot decrease.
            line.stations[i].station = values[size_t(i)];
            ++result.updated;
        }
    }
    result.changed = result.updated > 0;
    return result;
}

// Stations whose coordinate is not finite keep their old value and are sorted by it among the new
// ones.
StationReassignResult reassignStationsFromCoordinate(Line& line, bool northing)
{
    StationReassignResult result;
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const Station& s = line.stations.at(i);
        const double source = northing ? s.northing : s.easting;
        if (!std::isfinite(source)) {
            ++result.skippedInvalid;
        } else if (std::isfinite(s.station) && nearlyEqual(s.station, source)) {
            ++result.skippedAlready;
        } else {
            // Writing through [] may detach the list and leave `s` referring to the old data, so
            // `s` is not read after this.
            line.stations[i].station = source;
            ++result.updated;
        }
    }
    if (result.updated > 0) {
        // Runs after the loop, since sorting inside it would shift the indexes.
        sortAndRecompute(line);
        result.changed = true;
    }
    return result;
}

StationReassignResult reassignStationsFromCustomAxis(Line& line, double originEast,
                                                     double originNorth, double directionEast,
                                                     double directionNorth, double localEast)
{
    StationReassignResult result;
    const double length = std::hypot(directionEast, directionNorth);
    if (!std::isfinite(originEast) || !std::isfinite(originNorth) || !std::isfinite(directionEast)
        || !std::isfinite(directionNorth) || !std::isfinite(localEast)
        || !(length >= kMinDirectionLength)) {
        result.skippedInvalid = int(line.stations.size());
        return result;
    }
    const double dE = directionEast / length;
    const double dN = directionNorth / length;
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const Station& s = line.stations.at(i);
        if (!std::isfinite(s.easting) || !std::isfinite(s.northing)) {
            ++result.skippedInvalid;
            continue;
        }
        // With origin (100, 200), direction (0, 2) and localEast 50, the unit direction is (0, 1),
        // and the point (100, 230) gets 50 + 30 = 80.
        const double v = localEast + (s.easting - originEast) * dE + (s.northing - originNorth) * dN;
        if (std::isfinite(s.station) && nearlyEqual(s.station, v)) {
            ++result.skippedAlready;
        } else {
            line.stations[i].station = v;
            ++result.updated;
        }
    }
    // A new frame must be stored even when every station already matches, so `changed` can be true
    // with `updated` at 0. The line keeps the unit direction, hence the comparison with dE and dN.
    const bool frameDiffers = !(line.hasStationFrame && nearlyEqual(line.stationOriginEast, originEast)
                                && nearlyEqual(line.stationOriginNorth, originNorth)
                                && nearlyEqual(line.stationDirectionEast, dE)
                                && nearlyEqual(line.stationDirectionNorth, dN));
    if (result.updated > 0 || frameDiffers) {
        sortAndRecompute(line);
        line.hasStationFrame = true;
        line.stationOriginEast = originEast;
        line.stationOriginNorth = originNorth;
        line.stationDirectionEast = dE;
        line.stationDirectionNorth = dN;
        line.azimuthDegrees = azimuthOfDirection(dE, dN);
        result.changed = true;
    }
    return result;
}

QString lineDirectionArrow(double azimuthDegrees)
{
    if (!std::isfinite(azimuthDegrees))
        return QString();
    const double a = normalizedAzimuth(azimuthDegrees);
    // The half turn from 135 up to but not including 315 points left: 90 gives ">>>>", 180 gives
    // "<<<<", 315 gives ">>>>".
    return a >= 135.0 && a < 315.0 ? QStringLiteral("<<<<") : QStringLiteral(">>>>");
}

QString lineDirectionArrow(const Line& line)
{
    return lineDirectionArrow(line.azimuthDegrees);
}

}  // namespace core

bool isNorthSouthAzimuth(double azimuthDegrees)
{
    if (!std::isfinite(azimuthDegrees))
        return false;
    const double a = core::normalizedAzimuth(azimuthDegrees);
    // North is measured from both 0 and 360, so 350 is 10 away, not 350. At 45 the two distances
    // tie and the result is true.
    const double n = std::min({std::abs(a), std::abs(a - 180.0), std::abs(a - 360.0)});
    const double e = std::min(std::abs(a - 90.0), std::abs(a - 270.0));
    if (n <= 40.0)
        return true;
    if (e <= 40.0)
        return false;
    return n <= e;
}
