/*
 * Finds a station's exact position on a line and the line's direction there. Both functions ignore
 * stations with non-finite values, and the direction comes from a pair of stations sorted by
 * value, whatever their stored order.
 */
#include "mainwindow/DrillingPlacement.h"

#include "core/Azimuth.h"
#include "core/Line.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mainwindow {

StationPosition stationPositionAt(const core::Line& line, double station)
{
    for (const core::Station& s : line.stations)
        if (std::isfinite(s.station) && std::isfinite(s.easting) && std::isfinite(s.northing) && std::isfinite(s.rl)
            && s.station == station)
            return StationPosition{s.easting, s.northing, s.rl, true};
    return {};
}

std::optional<double> sectionAzimuthAtStation(const core::Line& line, double station)
{
    std::vector<const core::Station*> usable;
    usable.reserve(size_t(line.stations.size()));
    for (const core::Station& s : line.stations)
        if (std::isfinite(s.station) && std::isfinite(s.easting) && std::isfinite(s.northing))
            usable.push_back(&s);
    if (usable.size() < 2)
        return std::nullopt;
    std::stable_sort(usable.begin(), usable.end(),
                     [](const core::Station* a, const core::Station* b) { return a->station < b->station; });
    const core::Station* from = usable.front();
    const core::Station* to = usable.back();
    // With stations 100, 200 and 300, a request for 200 uses 100 to 200, and so does 100 because
    // the loop starts at the second station. A request for 350 matches nothing and keeps 100 to
    // 300.
    for (size_t i = 1; i < usable.size(); ++i)
        if (usable[i]->station >= station) {
            from = usable[i - 1];
            to = usable[i];
            break;
        }
    const double dE = to->easting - from->easting;
    const double dN = to->northing - from->northing;
    if (std::hypot(dE, dN) < 1e-9)
        return std::nullopt;
    return core::azimuthOfDirection(dE, dN);
}

}  // namespace mainwindow
