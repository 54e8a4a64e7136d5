#pragma once

// Where a planned collar goes on a section line: a station's position and surface RL, and the
// line's direction at a station.

#include <optional>

namespace core {
struct Line;
}

namespace mainwindow {

struct StationPosition {
    double east = 0.0;
    double north = 0.0;
    double rl = 0.0;
    bool found = false;
};

// The first station whose value equals station exactly and whose value, easting, northing and
// RL are all finite; not found otherwise (callers snap the station first).
StationPosition stationPositionAt(const core::Line& line, double station);

// Degrees clockwise from north, [0, 360), pointing towards increasing station: from the station
// before the first one at or beyond station (the first pair for the first station), or from the
// first to the last station beyond the range. None with fewer than two usable stations or when
// that pair does not move.
std::optional<double> sectionAzimuthAtStation(const core::Line& line, double station);

}  // namespace mainwindow
