/*
 * Builds small survey lines for the model tests and compares lines and numbers. sameStations and
 * sameFrame compare bit patterns, to show that an operation left a line untouched, while sameValue
 * allows a tolerance for computed results.
 */
#pragma once

#include "core/Line.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace modeltest {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Pt {
    double station;
    double east;
    double north;
    double rl = NaN;
};

// Stations keep the given order, and the frame, azimuth and bounds stay at the defaults of
// core::Line, so code under test has to derive them.
inline core::Line makeLine(std::initializer_list<Pt> points)
{
    core::Line line;
    line.name = QStringLiteral("L1");
    for (const Pt& p : points) {
        core::Station s;
        s.station = p.station;
        s.easting = p.east;
        s.northing = p.north;
        s.rl = p.rl;
        s.fid = 99.0;  // stale on purpose
        line.stations.append(s);
    }
    return line;
}

// NaN-aware equality that also tells -0 from 0: "unchanged" means the same bits.
inline bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool sameStations(const core::Line& a, const core::Line& b)
{
    // Equal sizes make the shared index valid for both lists.
    if (a.stations.size() != b.stations.size())
        return false;
    for (qsizetype i = 0; i < a.stations.size(); ++i) {
        const core::Station& x = a.stations.at(i);
        const core::Station& y = b.stations.at(i);
        if (!sameBits(x.station, y.station) || !sameBits(x.fid, y.fid)
            || !sameBits(x.easting, y.easting) || !sameBits(x.northing, y.northing)
            || !sameBits(x.rl, y.rl))
            return false;
    }
    return true;
}

inline bool sameFrame(const core::Line& a, const core::Line& b)
{
    // Bitwise comparison lets fields that are still NaN on both sides count as equal, which ==
    // would not.
    return a.hasStationFrame == b.hasStationFrame
           && sameBits(a.stationOriginEast, b.stationOriginEast)
           && sameBits(a.stationOriginNorth, b.stationOriginNorth)
           && sameBits(a.stationDirectionEast, b.stationDirectionEast)
           && sameBits(a.stationDirectionNorth, b.stationDirectionNorth)
           && sameBits(a.azimuthDegrees, b.azimuthDegrees)
           && sameBits(a.minStationSpacing, b.minStationSpacing)
           && sameBits(a.maxStationSpacing, b.maxStationSpacing)
           && sameBits(a.minEasting, b.minEasting) && sameBits(a.maxEasting, b.maxEasting)
           && sameBits(a.minNorthing, b.minNorthing) && sameBits(a.maxNorthing, b.maxNorthing)
           && sameBits(a.minRl, b.minRl) && sameBits(a.maxRl, b.maxRl);
}

// Equal, or both NaN.
inline bool sameValue(double expected, double actual, double tolerance = 1e-9)
{
    if (std::isnan(expected))
        return std::isnan(actual);
    // Infinity minus infinity is NaN and would fail the tolerance test below.
    if (std::isinf(expected))
        return expected == actual;
    // The tolerance is absolute up to magnitude 1 and relative above it: 1e-9 for an expected
    // 0.001, 1e-6 for 1000. A NaN actual fails, since comparisons with NaN are false.
    return std::abs(expected - actual) <= tolerance * std::max(1.0, std::abs(expected));
}

}  // namespace modeltest
