#pragma once

#include <QString>

#include <limits>
#include <optional>

namespace core {
struct Line;
}

namespace processing {

// A section's two ends in map coordinates, with the station values they stand for.
struct SectionEndpoints {
    double startEast = std::numeric_limits<double>::quiet_NaN();
    double startNorth = std::numeric_limits<double>::quiet_NaN();
    double endEast = std::numeric_limits<double>::quiet_NaN();
    double endNorth = std::numeric_limits<double>::quiet_NaN();
    double startStation = std::numeric_limits<double>::quiet_NaN();
    double endStation = std::numeric_limits<double>::quiet_NaN();
    bool valid = false;
};

struct StationPosition {
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    bool valid = false;
};

// Map position of a station value, interpolated between the located stations; no extrapolation
// (values outside the range take the nearest end).
StationPosition sectionPositionAtStation(const core::Line& line, double station);
// The first and last located stations, moved to the given station values when both are usable.
SectionEndpoints sectionEndpoints(const core::Line& line, std::optional<double> startStation,
                                  std::optional<double> endStation);
// The line's id, else its name (both trimmed), else index + 1.
QString sectionLineLabel(const core::Line& line, int index);
// The line's id made safe for file names; index + 1 when nothing is left.
QString sectionLineFileToken(const core::Line& line, int index);
// From the line's azimuth when usable, else from the larger of the two extents.
bool lineRunsEastWest(const core::Line& line, double dEast, double dNorth);
std::optional<double> meanStationElevation(const core::Line& line);
// A custom station definition whose origin, azimuth and offsets are all finite.
bool lineHasCustomStationDefinition(const core::Line& line);
// A copy of the line whose station coordinates are along- and across-line coordinates of its
// custom station definition.
bool makeLocalCoordinateLine(const core::Line& line, core::Line* out, QString* error);

}  // namespace processing
