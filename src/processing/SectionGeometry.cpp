/*
 * Works out positions, names and directions for a survey line's section from its list of stations.
 * sectionEndpoints takes the first and last stations that have coordinates and, when their station
 * values differ, asks sectionPositionAtStation where each end lies on the map. The input line is
 * only read, and makeLocalCoordinateLine applies its changes to a copy. Missing numbers show up as
 * non-finite values, so results come with a valid flag, an optional or a bool that has to be
 * checked before the numbers are used.
 */
#include "processing/SectionGeometry.h"

#include "core/Line.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace processing {

namespace {

// A whole run of other characters becomes a single underscore, so "L 10/2" gives "L_10_2" and
// non-empty text stays non-empty.
QString replaceUnsafeFileCharacters(const QString& text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    QString out = text;
    out.replace(unsafe, QStringLiteral("_"));
    return out.trimmed();
}

// Distance between two angles in degrees, folded into 0..180.
double angularDistance(double a, double b)
{
    // Takes the short way round the circle: 350 and 10 differ by 340, which folds to 20.
    double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

}  // namespace

StationPosition sectionPositionAtStation(const core::Line& line, double station)
{
    StationPosition result;
    if (!std::isfinite(station))
        return result;
    // A station takes part only when its value and both coordinates are finite, so a gap is
    // bridged by its located neighbours.
    std::vector<std::array<double, 3>> located;
    located.reserve(std::size_t(line.stations.size()));
    for (const core::Station& s : line.stations) {
        if (std::isfinite(s.station) && std::isfinite(s.easting) && std::isfinite(s.northing))
            located.push_back({s.station, s.easting, s.northing});
    }
    if (located.empty())
        return result;
    // The binary search below needs ascending station values. A stable sort keeps stations with
    // equal values in line order, so the result does not vary between runs.
    std::stable_sort(located.begin(), located.end(),
                     [](const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] < b[0]; });
    const auto it = std::lower_bound(located.begin(), located.end(), station,
                                     [](const std::array<double, 3>& p, double v) { return p[0] < v; });
    // Stays null when the station lies strictly after the first located value and not beyond the
    // last. Otherwise the nearest end is taken, which also covers a line with a single located
    // station.
    const std::array<double, 3>* chosen = nullptr;
    if (it == located.begin())
        chosen = &located.front();
    else if (it == located.end())
        chosen = &located.back();
    if (chosen) {
        result = {(*chosen)[1], (*chosen)[2], true};
        return result;
    }
    const std::array<double, 3>& a = *(it - 1);
    const std::array<double, 3>& b = *it;
    // Here a is below the station and b at or above it. With a at 100 and b at 200, station 150
    // gives t = 0.5, the midpoint.
    const double span = b[0] - a[0];
    if (std::isfinite(span) && std::abs(span) > 1e-9) {
        const double t = (station - a[0]) / span;
        const double east = a[1] + t * (b[1] - a[1]);
        const double north = a[2] + t * (b[2] - a[2]);
        if (!std::isfinite(east) || !std::isfinite(north))
            return result;
        return {east, north, true};
    }
    // The two values are too close to divide by, so the earlier position stands for both.
    return {a[1], a[2], true};
}

SectionEndpoints sectionEndpoints(const core::Line& line, std::optional<double> startStation,
                                  std::optional<double> endStation)
{
    SectionEndpoints result;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const core::Station& s = line.stations[i];
        if (std::isfinite(s.easting) && std::isfinite(s.northing)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // One located station, or none, cannot span a section; the result then stays invalid with NaN
    // fields.
    if (first < 0 || !(first < last))
        return result;
    const core::Station& a = line.stations[first];
    const core::Station& b = line.stations[last];
    // A station without a value falls back to its index in the list. A finite value from the
    // caller takes precedence over both.
    result.startStation = std::isfinite(a.station) ? a.station : double(first);
    if (startStation && std::isfinite(*startStation))
        result.startStation = *startStation;
    result.endStation = std::isfinite(b.station) ? b.station : double(last);
    if (endStation && std::isfinite(*endStation))
        result.endStation = *endStation;
    result.startEast = a.easting;
    result.startNorth = a.northing;
    result.endEast = b.easting;
    result.endNorth = b.northing;
    // With equal station values both ends would map to one point, so the coordinates of the two
    // outer stations are kept instead.
    if (std::isfinite(result.startStation) && std::isfinite(result.endStation)
        && std::abs(result.endStation - result.startStation) > 1e-9) {
        const StationPosition start = sectionPositionAtStation(line, result.startStation);
        if (start.valid) {
            result.startEast = start.east;
            result.startNorth = start.north;
        }
        const StationPosition end = sectionPositionAtStation(line, result.endStation);
        if (end.valid) {
            result.endEast = end.east;
            result.endNorth = end.north;
        }
    }
    // Ends that coincide on the map leave the section invalid, even though the other fields are
    // filled in.
    const double length = std::hypot(result.endEast - result.startEast, result.endNorth - result.startNorth);
    result.valid = std::isfinite(length) && length > 0.0;
    return result;
}

QString sectionLineLabel(const core::Line& line, int index)
{
    QString label = line.id.trimmed();
    if (label.isEmpty())
        label = line.name.trimmed();
    return label.isEmpty() ? QString::number(index + 1) : label;
}

QString sectionLineFileToken(const core::Line& line, int index)
{
    QString token = line.id.trimmed();
    if (token.isEmpty())
        token = QString::number(index + 1);
    token = replaceUnsafeFileCharacters(token);
    return token.isEmpty() ? QString::number(index + 1) : token;
}

bool lineRunsEastWest(const core::Line& line, double dEast, double dNorth)
{
    const double azimuth = line.azimuthDegrees;
    if (line.hasStationFrame && std::isfinite(azimuth)) {
        // An azimuth and its reverse count as the same direction: 80 and 260 are both 10 from the
        // east-west axis and 80 from the north-south one. An exact tie, such as 45, is left to the
        // extents below.
        const double toEastWest = std::min(angularDistance(azimuth, 90.0), angularDistance(azimuth, 270.0));
        const double toNorthSouth = std::min(angularDistance(azimuth, 0.0), angularDistance(azimuth, 180.0));
        if (toEastWest < toNorthSouth)
            return true;
        if (toNorthSouth < toEastWest)
            return false;
    }
    return std::abs(dEast) >= std::abs(dNorth);
}

std::optional<double> meanStationElevation(const core::Line& line)
{
    double sum = 0.0;
    qsizetype count = 0;
    for (const core::Station& s : line.stations) {
        if (std::isfinite(s.rl)) {
            sum += s.rl;
            ++count;
        }
    }
    // Returning here avoids dividing by zero when no station has a finite RL.
    if (count == 0)
        return std::nullopt;
    return sum / double(count);
}

bool lineHasCustomStationDefinition(const core::Line& line)
{
    if (!line.stationDefinition)
        return false;
    const core::StationDefinition& d = *line.stationDefinition;
    return d.mode == core::StationDefinition::ModeCustom && std::isfinite(d.originEast)
        && std::isfinite(d.originNorth) && std::isfinite(d.azimuthDegrees) && std::isfinite(d.localEast)
        && std::isfinite(d.localNorth);
}

bool makeLocalCoordinateLine(const core::Line& line, core::Line* out, QString* error)
{
    if (!out || !lineHasCustomStationDefinition(line)) {
        if (error)
            *error = QStringLiteral("The line has no valid custom station definition.");
        return false;
    }
    *out = line;
    const core::StationDefinition& d = *line.stationDefinition;
    auto toLocal = [&d](double& e, double& n) {
        // Held in a temporary because localNorthOf still needs the untransformed easting;
        // assigning e first would feed it a mixed pair.
        const double localEast = d.localEastAt(e, n);
        n = d.localNorthOf(e, n);
        e = localEast;
    };
    for (core::Station& s : out->stations)
        toLocal(s.easting, s.northing);
    toLocal(out->stationOriginEast, out->stationOriginNorth);
    // The definition's own azimuth maps to 90, so a line along it runs local east. The second fmod
    // brings negative results into 0..360: azimuth 10 with a definition of 120 gives -20, then
    // 340.
    if (std::isfinite(out->azimuthDegrees))
        out->azimuthDegrees = std::fmod(std::fmod(out->azimuthDegrees + 90.0 - d.azimuthDegrees, 360.0) + 360.0, 360.0);
    if (error)
        error->clear();
    return true;
}

}  // namespace processing
