/*
 * Checks how a line's stations become map positions, section endpoints, labels, a running
 * direction, a mean elevation and local coordinates. Two small helpers build stations and lines in
 * memory, so no test reads a file or needs another test to run first. A missing coordinate or
 * elevation is written as NaN, and several cases mix such stations with good ones to show that
 * they are passed over. Where one function has many cases, a table holds each input beside its
 * expected result.
 */
#include "processing/SectionGeometry.h"

#include "core/Line.h"
#include "core/Nan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using namespace processing;

// The elevation has a default because tests of map positions do not need it. Pass NaN as east,
// north or rl to make a station that lacks that value.
core::Station located(double station, double east, double north, double rl = 100.0)
{
    core::Station s;
    s.station = station;
    s.easting = east;
    s.northing = north;
    s.rl = rl;
    return s;
}

// The stations keep the order given, so a test can hand over an unsorted line on purpose.
core::Line lineThrough(const QList<core::Station>& stations)
{
    core::Line line;
    line.stations = stations;
    return line;
}

// Station 150 has no easting of its own, so its answer comes from its neighbours: halfway from
// 1000 to 2000 is 1500 and halfway from 0 to 500 is 250. Stations 50 and 900 lie beyond the line
// and get the end positions, with no extrapolation.
TEST(SectionGeometry, PositionInterpolatesInsideAndHoldsTheEnds)
{
    // Stored out of order and with an unlocated station: the lookup sorts the located ones.
    const core::Line line = lineThrough({located(200, 2000, 500), located(150, kNaN, 0), located(100, 1000, 0)});
    struct Case {
        double station;
        double east;
        double north;
    } cases[] = {{100, 1000, 0}, {150, 1500, 250}, {200, 2000, 500}, {50, 1000, 0}, {900, 2000, 500}};
    for (const Case& c : cases) {
        const StationPosition p = sectionPositionAtStation(line, c.station);
        ASSERT_TRUE(p.valid) << c.station;
        EXPECT_DOUBLE_EQ(p.east, c.east) << c.station;
        EXPECT_DOUBLE_EQ(p.north, c.north) << c.station;
    }
    EXPECT_FALSE(sectionPositionAtStation(line, kNaN).valid);
    // The station value matches exactly, but a station without coordinates gives no position.
    EXPECT_FALSE(sectionPositionAtStation(lineThrough({located(1, kNaN, kNaN)}), 1).valid);
    // Two stations with the same value: the earlier one's position.
    const StationPosition same = sectionPositionAtStation(lineThrough({located(5, 10, 10), located(5, 20, 20)}), 5);
    EXPECT_TRUE(same.valid);
    EXPECT_DOUBLE_EQ(same.east, 10);
}

TEST(SectionGeometry, EndpointsNeedTwoDistinctLocatedStations)
{
    EXPECT_FALSE(sectionEndpoints(lineThrough({located(1, kNaN, kNaN), located(2, kNaN, kNaN)}), {}, {}).valid);
    EXPECT_FALSE(sectionEndpoints(lineThrough({located(1, kNaN, kNaN), located(2, 5, 5)}), {}, {}).valid);

    // Easting is ten times the station here, so cuts at 150 and 250 must land on 1500 and 2500.
    const core::Line line = lineThrough({located(100, 1000, 0), located(200, 2000, 0), located(300, 3000, 0)});
    // Empty braces for both stations ask for the whole line.
    const SectionEndpoints whole = sectionEndpoints(line, {}, {});
    EXPECT_TRUE(whole.valid);
    EXPECT_DOUBLE_EQ(whole.startEast, 1000);
    EXPECT_DOUBLE_EQ(whole.endEast, 3000);
    EXPECT_DOUBLE_EQ(whole.startStation, 100);
    EXPECT_DOUBLE_EQ(whole.endStation, 300);

    const SectionEndpoints part = sectionEndpoints(line, 150.0, 250.0);
    EXPECT_TRUE(part.valid);
    EXPECT_DOUBLE_EQ(part.startEast, 1500);
    EXPECT_DOUBLE_EQ(part.endEast, 2500);

    // Coinciding stations leave the first and last located stations in place.
    const SectionEndpoints same = sectionEndpoints(line, 200.0, 200.0);
    EXPECT_TRUE(same.valid);
    EXPECT_DOUBLE_EQ(same.startEast, 1000);
    EXPECT_DOUBLE_EQ(same.endEast, 3000);
    // ... and when those coincide too, there is no section.
    EXPECT_FALSE(sectionEndpoints(lineThrough({located(1, 5, 5), located(2, 5, 5)}), 3.0, 3.0).valid);
}

// Index 4 counts from zero, so the last fallback is "5". The label falls back from id to name to
// number, but the token goes straight from id to number: with the name " Name " the label is
// "Name" and the token "5". A run of unusable characters becomes one underscore, as "///" shows.
TEST(SectionGeometry, LabelsAndFileTokens)
{
    core::Line line;
    struct Case {
        const char* id;
        const char* name;
        const char* label;
        const char* token;
    } cases[] = {
        {" L 100/2 ", "Name", "L 100/2", "L_100_2"},
        {"///", "Name", "///", "_"},
        {"", " Name ", "Name", "5"},
        {"", "", "5", "5"},
    };
    for (const Case& c : cases) {
        line.id = QString::fromUtf8(c.id);
        line.name = QString::fromUtf8(c.name);
        EXPECT_EQ(sectionLineLabel(line, 4), QString::fromUtf8(c.label)) << c.id;
        EXPECT_EQ(sectionLineFileToken(line, 4), QString::fromUtf8(c.token)) << c.id;
    }
}

TEST(SectionGeometry, EastWestFromAzimuthOrExtents)
{
    core::Line line;
    line.hasStationFrame = true;
    struct Case {
        double azimuth;
        double dEast;
        double dNorth;
        bool eastWest;
    } cases[] = {
        {80, 0, 10, true},   {275, 0, 10, true},  {10, 10, 0, false}, {185, 10, 0, false},
        {45, 10, 5, true},   {45, 5, 10, false},  {135, 5, 5, true},  {kNaN, 3, 4, false},
        {-80, 0, 10, true},  {440, 0, 10, true},
    };
    // A clear azimuth beats the extents: 80 degrees is east-west although the line covers 0 east
    // and 10 north. At 45 degrees, or with no azimuth, the larger extent decides. Azimuths outside
    // 0 to 360 wrap, so -80 and 440 act like 280 and 80.
    for (const Case& c : cases) {
        line.azimuthDegrees = c.azimuth;
        EXPECT_EQ(lineRunsEastWest(line, c.dEast, c.dNorth), c.eastWest) << c.azimuth;
    }
    // Without a station frame the azimuth of 90 is ignored, and the extents 1 and 10 make the line
    // north-south.
    line.hasStationFrame = false;
    line.azimuthDegrees = 90;
    EXPECT_FALSE(lineRunsEastWest(line, 1, 10));
}

// The mean divides by the stations that have an elevation: (10 + 20) / 2 = 15, not 30 / 3. With
// none there is no result at all.
TEST(SectionGeometry, MeanElevationSkipsMissingValues)
{
    EXPECT_FALSE(meanStationElevation(lineThrough({located(1, 0, 0, kNaN)})));
    EXPECT_DOUBLE_EQ(*meanStationElevation(lineThrough({located(1, 0, 0, 10), located(2, 0, 0, kNaN),
                                                        located(3, 0, 0, 20)})),
                     15.0);
}

TEST(SectionGeometry, LocalCoordinateLineUsesTheCustomDefinition)
{
    core::Line line = lineThrough({located(1, 1010, 2000), located(2, 1000, 2020)});
    line.stationOriginEast = 1000;
    line.stationOriginNorth = 2000;
    line.azimuthDegrees = 30;
    // Starts with old text to show that a failure replaces it and a success clears it.
    QString error = QStringLiteral("old");
    core::Line local;
    EXPECT_FALSE(makeLocalCoordinateLine(line, &local, &error));
    EXPECT_EQ(error, QStringLiteral("The line has no valid custom station definition."));

    core::StationDefinition definition;
    definition.mode = core::StationDefinition::ModeCustom;
    definition.originEast = 1000;
    definition.originNorth = 2000;
    definition.azimuthDegrees = 90;  // along-line is east
    definition.localEast = 5;
    // One missing local coordinate is enough to make the whole definition unusable.
    definition.localNorth = kNaN;
    line.stationDefinition = definition;
    EXPECT_FALSE(lineHasCustomStationDefinition(line));
    EXPECT_FALSE(makeLocalCoordinateLine(line, &local, &error));

    line.stationDefinition->localNorth = 7;
    ASSERT_TRUE(makeLocalCoordinateLine(line, &local, &error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(local.stations.size(), 2);
    EXPECT_NEAR(local.stations[0].easting, 15.0, 1e-9);   // 10 east of the origin, plus 5
    EXPECT_NEAR(local.stations[0].northing, 7.0, 1e-9);
    EXPECT_NEAR(local.stations[1].easting, 5.0, 1e-9);
    EXPECT_NEAR(local.stations[1].northing, 27.0, 1e-9);  // 20 north of the origin, plus 7
    // The station origin moves with the stations: it equals the definition's origin, so it lands
    // on local east 5.
    EXPECT_NEAR(local.stationOriginEast, 5.0, 1e-9);
    EXPECT_NEAR(local.azimuthDegrees, 30.0, 1e-9);        // (30 + 90 - 90) mod 360
    EXPECT_FALSE(makeLocalCoordinateLine(line, nullptr, &error));
}

}  // namespace
