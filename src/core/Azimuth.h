#pragma once

// The one normalisation of azimuths: degrees clockwise from north in [0, 360).

#include <cmath>
#include <numbers>

namespace core {

// Non-finite angles stay as they are.
inline double normalizedAzimuth(double degrees)
{
    if (!std::isfinite(degrees))
        return degrees;
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0)
        a += 360.0;
    if (a >= 360.0)  // a tiny negative angle plus 360 rounds up to 360
        a = 0.0;
    return a;
}

// The azimuth of a direction given by its east and north parts.
inline double azimuthOfDirection(double directionEast, double directionNorth)
{
    return normalizedAzimuth(std::atan2(directionEast, directionNorth) * 180.0 / std::numbers::pi);
}

}  // namespace core
