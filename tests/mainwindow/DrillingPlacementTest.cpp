#include "core/Line.h"
#include "mainwindow/DrillingPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drillplacementtest {

using mainwindow::sectionAzimuthAtStation;
using mainwindow::stationPositionAt;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

core::Station station(double value, double east, double north, double rl = 100.0)
{
    core::Station s;
    s.station = value;
    s.easting = east;
    s.northing = north;
    s.rl = rl;
    return s;
}

core::Line lineOf(QList<core::Station> stations)
{
    core::Line line;
    line.stations = std::move(stations);
    return line;
}

TEST(DrillingPlacementTest, AStationPositionNeedsAnExactStationWithFiniteValues)
{
    const core::Line line = lineOf({station(0, 500, 600, kNoValue), station(0, 510, 610, 90), station(10, 520, 620, 95)});
    const mainwindow::StationPosition first = stationPositionAt(line, 0);
    ASSERT_TRUE(first.found);  // the station without an RL is passed over
    EXPECT_DOUBLE_EQ(first.east, 510);
    EXPECT_DOUBLE_EQ(first.north, 610);
    EXPECT_DOUBLE_EQ(first.rl, 90);
    for (double missing : {5.0, 10.0000001, kNoValue, -10.0})
        EXPECT_FALSE(stationPositionAt(line, missing).found) << missing;
}

TEST(DrillingPlacementTest, TheAzimuthFollowsTheStationPairAroundAStation)
{
    // North for the first leg, then east; given out of order.
    const core::Line bent = lineOf({station(20, 10, 10), station(0, 0, 0), station(10, 0, 10)});
    const struct {
        double station;
        double azimuth;
    } cases[] = {
        {0, 0},     // the first station: towards the second
        {5, 0},     // between the first two
        {10, 0},    // at the second: from the one before
        {10.5, 90}, // past it: the second leg
        {20, 90},
        {35, 45},   // beyond the range: first to last
        {-5, 0},
    };
    for (const auto& c : cases) {
        const std::optional<double> azimuth = sectionAzimuthAtStation(bent, c.station);
        ASSERT_TRUE(azimuth) << c.station;
        EXPECT_NEAR(*azimuth, c.azimuth, 1e-9) << c.station;
    }
    // Towards decreasing east: 270, not -90.
    EXPECT_NEAR(*sectionAzimuthAtStation(lineOf({station(0, 100, 0), station(10, 90, 0)}), 3), 270, 1e-9);

    // No direction: one usable station, or every station in one place.
    EXPECT_FALSE(sectionAzimuthAtStation(lineOf({station(0, 1, 1), station(10, kNoValue, 2)}), 0));
    EXPECT_FALSE(sectionAzimuthAtStation(lineOf({station(0, 1, 1), station(10, 1, 1), station(20, 1, 1)}), 10));
}

}  // namespace drillplacementtest
