/*
 * Builds small lines from station, east and north values and adds them to a dataset, for tests
 * that need known geometry.
 */
#pragma once

#include "core/ProjectDataset.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace shelltest {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Pt {
    double station, east, north;
};

inline core::Line lineOf(const QString& name, std::initializer_list<Pt> points)
{
    core::Line line;
    line.name = name;
    for (const Pt& p : points) {
        core::Station s;
        s.station = p.station;
        s.easting = p.east;
        s.northing = p.north;
        s.rl = 100.0;
        // Numbered before the append, so fids run 0, 1, 2 in list order.
        s.fid = double(line.stations.size());
        line.stations.append(s);
    }
    return line;
}

// Line and key must share an index.
inline void addLine(core::ProjectDataset& dataset, const QString& key, core::Line line)
{
    dataset.lines.append(std::move(line));
    dataset.linePaths().append(key);
}

}  // namespace shelltest
