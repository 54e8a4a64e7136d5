#pragma once

#include "core/Line.h"

#include <limits>
#include <optional>

namespace core {

struct StationReassignResult {
    int updated = 0;
    int skippedInvalid = 0;
    int skippedAlready = 0;
    bool changed = false;
};

// Running along-line distance over successive points.
struct AlongLineDistance {
    double distance = 0.0;
    double prevEast = std::numeric_limits<double>::quiet_NaN();
    double prevNorth = std::numeric_limits<double>::quiet_NaN();
    bool started = false;

    explicit AlongLineDistance(double start) : distance(start) {}

    // The distance at this point, or nothing for a non-finite point (the state is kept).
    std::optional<double> advance(double east, double north);
};

// Finite values first, ascending; ties and non-finite values by fid.
bool compareStationsByValue(const Station& a, const Station& b);

// |a-b| <= 1e-9 * max(1, |a|, |b|)
bool nearlyEqual(double a, double b);

// Station = start + distance walked along the stations in their current order.
StationReassignResult reassignStationsAlongLine(Line& line, double start);
// Station = easting (or northing).
StationReassignResult reassignStationsFromCoordinate(Line& line, bool northing);
// Station = localEast + projection onto the (normalised) direction.
StationReassignResult reassignStationsFromCustomAxis(Line& line, double originEast,
                                                     double originNorth, double directionEast,
                                                     double directionNorth, double localEast);

// ">>>>" or "<<<<" for the line's direction on a section; "" when the azimuth is unknown.
QString lineDirectionArrow(double azimuthDegrees);
QString lineDirectionArrow(const Line& line);

}  // namespace core

// True for azimuths within 45 degrees of north or south.
bool isNorthSouthAzimuth(double azimuthDegrees);
