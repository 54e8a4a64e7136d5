/*
 * Exercises the reassignment of station values on small hand-made lines: by walked distance, by
 * one coordinate and by projection on a custom axis. The helper makeLine takes station, easting
 * and northing in that order, and expectResult then checks the counters and the changed flag,
 * which are separate because a new frame alone also counts as a change. Walked distance keeps the
 * stored order, whereas the other two sort by value and recompute geometry once something has
 * changed. Rejected input has to leave stations and frame as they were, so those tests compare
 * with a copy taken beforehand.
 */
#include "ModelFixtures.h"

#include "core/StationReassign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace modeltest;

namespace {

// In these tests the three counts add up to the number of stations, so a station falls under one
// heading only. Failures are reported inside this helper, so calls made in a loop need a
// SCOPED_TRACE to tell the cases apart.
void expectResult(const core::StationReassignResult& r, int updated, int invalid, int already,
                  bool changed)
{
    EXPECT_EQ(r.updated, updated);
    EXPECT_EQ(r.skippedInvalid, invalid);
    EXPECT_EQ(r.skippedAlready, already);
    EXPECT_EQ(r.changed, changed);
}

}  // namespace

TEST(AlongLineDistance, SkipsNonFinitePointsWithoutLosingState)
{
    // The first finite point only sets the previous position and returns the start value. The
    // rejected point is not stored, so (3, 4) is measured from (0, 0) and gives 1000 + 5, and (3,
    // 10) lies 6 further on.
    core::AlongLineDistance walk(1000.0);
    EXPECT_EQ(walk.advance(0, 0), 1000.0);
    EXPECT_FALSE(walk.advance(NaN, 4).has_value());
    EXPECT_EQ(walk.advance(3, 4), 1005.0);
    EXPECT_EQ(walk.advance(3, 10), 1011.0);

    // Start and step are both finite, but 1e308 + 1.7e308 exceeds the largest double, about
    // 1.8e308. The refused step must not move the total or the previous point.
    core::AlongLineDistance overflow(1e308);
    EXPECT_TRUE(overflow.advance(0, 0).has_value());
    EXPECT_FALSE(overflow.advance(1.7e308, 0).has_value());
    EXPECT_EQ(overflow.distance, 1e308);
    EXPECT_EQ(overflow.prevEast, 0.0);
}

TEST(StationReassign, AlongLineWalksStoredOrderWithoutSortingOrGeometry)
{
    // Station 0 already holds the start value and counts as already right; the others become 1000
    // + 5 and 1005 + 6. A NaN station value is simply replaced, because only the coordinates have
    // to be finite.
    core::Line line = makeLine({{1000, 0, 0}, {NaN, 3, 4}, {7, 3, 10}});
    const auto r = core::reassignStationsAlongLine(line, 1000.0);
    expectResult(r, 2, 0, 1, true);
    EXPECT_EQ(line.stations.at(0).station, 1000.0);
    EXPECT_EQ(line.stations.at(1).station, 1005.0);
    EXPECT_EQ(line.stations.at(2).station, 1011.0);
    EXPECT_EQ(line.stations.at(0).fid, 99.0) << "geometry must not run";
    EXPECT_TRUE(std::isnan(line.azimuthDegrees));

    // A second pass over its own result finds nothing to replace, so changed stays false.
    expectResult(core::reassignStationsAlongLine(line, 1000.0), 0, 0, 3, false);
    core::Line empty;
    expectResult(core::reassignStationsAlongLine(empty, 0.0), 0, 0, 0, false);
}

TEST(StationReassign, AlongLineFailureLeavesTheLineUntouched)
{
    // In the first three cases a good station precedes the bad one, so writing values during the
    // walk would leave the line half changed.
    const struct {
        const char* name;
        core::Line line;
        double start;
    } cases[] = {
        {"NaN easting in the middle", makeLine({{1, 0, 0}, {2, NaN, 5}, {3, 0, 10}}), 0.0},
        {"infinite northing at the end", makeLine({{1, 0, 0}, {2, 0, 5}, {3, 0, INFINITY}}), 0.0},
        {"running total overflows", makeLine({{1, 0, 0}, {2, 1.7e308, 0}}), 1e308},
        {"non-finite start", makeLine({{1, 0, 0}, {2, 0, 5}}), NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Line line = c.line;
        const auto r = core::reassignStationsAlongLine(line, c.start);
        // A rejected line counts all its stations as invalid, even those with good coordinates: 3
        // for the NaN easting in the middle.
        expectResult(r, 0, int(line.stations.size()), 0, false);
        EXPECT_TRUE(sameStations(line, c.line));
        EXPECT_TRUE(sameFrame(line, c.line));
    }
}

TEST(StationReassign, FromCoordinateCountsSortsAndRecomputes)
{
    // Easting 300 already held within nearlyEqual; NaN easting is invalid and sorts last.
    core::Line line = makeLine({{5, 300, 0}, {300 + 1e-8, 300, 1}, {NaN, NaN, 2}, {8, 100, 3}});
    // The flag picks the source, false for easting and true for northing. Values 5 and 8 become
    // 300 and 100, which makes the two updates.
    const auto r = core::reassignStationsFromCoordinate(line, false);
    expectResult(r, 2, 1, 1, true);
    ASSERT_EQ(line.stations.size(), 4);
    EXPECT_EQ(line.stations.at(0).station, 100);
    EXPECT_EQ(line.stations.at(1).station, 300);      // the former first station
    EXPECT_EQ(line.stations.at(1).northing, 0);
    EXPECT_EQ(line.stations.at(2).station, 300 + 1e-8);  // kept: nearly equal
    EXPECT_TRUE(std::isnan(line.stations.at(3).station));  // invalid: kept, sorted last
    // Numbering follows the sort and includes the station without a position.
    for (qsizetype i = 0; i < line.stations.size(); ++i)
        EXPECT_EQ(line.stations.at(i).fid, double(i)) << "geometry recomputed";
    EXPECT_TRUE(line.hasStationFrame);

    // Northing source; nothing to replace means no sort and no change.
    core::Line same = makeLine({{2, 0, 2}, {1, 0, 1}});
    const core::Line before = same;
    expectResult(core::reassignStationsFromCoordinate(same, true), 0, 0, 2, false);
    EXPECT_TRUE(sameStations(same, before));
}

TEST(StationReassign, StableSortPutsNonFiniteValuesLast)
{
    core::Line line = makeLine({{NaN, 0, 0}, {5, 0, 0}, {NaN, 0, 0}, {1, 0, 0}, {5, 0, 0}, {INFINITY, 0, 0}});
    // The fid records the input position, so the expected order below can be read as original
    // indices.
    for (qsizetype i = 0; i < line.stations.size(); ++i)
        line.stations[i].fid = double(i);
    std::stable_sort(line.stations.begin(), line.stations.end(), core::compareStationsByValue);
    // Value 1 comes first, then the two fives in input order. NaN and infinity rank alike, so 0, 2
    // and 5 also keep their input order.
    const double expectedFid[] = {3, 1, 4, 0, 2, 5};
    for (qsizetype i = 0; i < line.stations.size(); ++i)
        EXPECT_EQ(line.stations.at(i).fid, expectedFid[i]) << i;

    // Ties on value and two non-finite values order by fid, whatever the input order.
    core::Station a;
    a.station = 5;
    a.fid = 2;
    core::Station b = a;
    b.fid = 1;
    EXPECT_TRUE(core::compareStationsByValue(b, a));
    EXPECT_FALSE(core::compareStationsByValue(a, b));
    a.station = b.station = NaN;
    EXPECT_TRUE(core::compareStationsByValue(b, a));
    // A station must not order before itself, not even with a NaN value, or the comparison would
    // break the strict weak ordering that std::stable_sort requires.
    EXPECT_FALSE(core::compareStationsByValue(a, a));
}

TEST(StationReassign, NearlyEqualTable)
{
    // The rows fit a tolerance of 1e-9 that grows with magnitudes above 1: at 1e12 it is about
    // 1000, so a difference of 100 passes and 2000 does not. Non-finite values equal nothing,
    // themselves included.
    const struct {
        double a, b;
        bool equal;
    } cases[] = {
        {1, 1 + 1e-10, true},  {1, 1 + 2e-9, false},  {0, 1e-9, true},   {0, 2e-9, false},
        {1e12, 1e12 + 100, true}, {1e12, 1e12 + 2000, false}, {-5, -5, true}, {NaN, NaN, false},
        {NaN, 1, false},        {INFINITY, INFINITY, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::nearlyEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(StationReassign, CustomAxisValuesAndCounts)
{
    // Axis pointing north (direction given unnormalised), origin (100, 200), offset 1000.
    core::Line line = makeLine({{0, 100, 230}, {1030, 100, 230}, {NaN, NaN, 0}, {0, 100, 210}});
    line.stations[1].station = 1030 + 1e-9;  // already held
    // The direction (0, 2) is scaled to (0, 1), so northing 230 gives 230 - 200 + 1000 = 1030 and
    // northing 210 gives 1010.
    const auto r = core::reassignStationsFromCustomAxis(line, 100, 200, 0, 2, 1000);
    expectResult(r, 2, 1, 1, true);
    EXPECT_EQ(line.stations.at(0).station, 1010);
    EXPECT_NEAR(line.stations.at(1).station, 1030, 1e-6);
    EXPECT_NEAR(line.stations.at(2).station, 1030, 1e-6);
    EXPECT_TRUE(std::isnan(line.stations.at(3).easting)) << "invalid station sorts last";
    EXPECT_TRUE(line.hasStationFrame);
    EXPECT_EQ(line.stationOriginEast, 100);
    EXPECT_EQ(line.stationOriginNorth, 200);
    EXPECT_EQ(line.stationDirectionEast, 0);
    EXPECT_EQ(line.stationDirectionNorth, 1);
    // Azimuth runs clockwise from north: 0 here, and 90 for the eastward axis in the next test.
    EXPECT_EQ(line.azimuthDegrees, 0);
    EXPECT_EQ(line.stations.at(3).fid, 3);
}

TEST(StationReassign, CustomAxisFrameChangeAloneTriggersSortGeometryAndFrame)
{
    // Values already match the axis but are stored out of order and no frame is recorded.
    core::Line line = makeLine({{20, 20, 0}, {0, 0, 0}, {10, 10, 0}});
    const auto r = core::reassignStationsFromCustomAxis(line, 0, 0, -1, 0, 0);
    // Direction west: values are -E, so every stored value differs except E = 0.
    expectResult(r, 2, 0, 1, true);

    // With the direction east the values equal the eastings, so no station is updated. Recording
    // the frame is still a change, and that alone brings on the sort to 0, 10, 20.
    core::Line matching = makeLine({{20, 20, 0}, {0, 0, 0}, {10, 10, 0}});
    const auto first = core::reassignStationsFromCustomAxis(matching, 0, 0, 3, 0, 0);
    expectResult(first, 0, 0, 3, true);
    EXPECT_EQ(matching.stations.at(0).station, 0);
    EXPECT_EQ(matching.stations.at(2).station, 20);
    EXPECT_EQ(matching.stations.at(2).fid, 2);
    EXPECT_EQ(matching.stationDirectionEast, 1);
    EXPECT_EQ(matching.azimuthDegrees, 90);

    // Same frame again: nothing to do.
    const core::Line before = matching;
    // Direction (1, 0) and the earlier (3, 0) scale to the same unit vector, so the frames match.
    expectResult(core::reassignStationsFromCustomAxis(matching, 0, 0, 1, 0, 0), 0, 0, 3, false);
    EXPECT_TRUE(sameStations(matching, before));
    EXPECT_TRUE(sameFrame(matching, before));

    // Only the origin moves along the axis by a hair (within nearlyEqual): still the same frame.
    expectResult(core::reassignStationsFromCustomAxis(matching, 1e-12, 0, 1, 0, 0), 0, 0, 3, false);

    // A different frame that maps every station to the same values still counts as a change.
    core::Line shifted = matching;
    // The moved origin and the offset cancel along the axis: (E - 5) + 5 = E.
    expectResult(core::reassignStationsFromCustomAxis(shifted, 5, 7, 1, 0, 5), 0, 0, 3, true);
    EXPECT_EQ(shifted.stationOriginEast, 5);
    EXPECT_EQ(shifted.stationOriginNorth, 7);
}

TEST(StationReassign, CustomAxisRejectsBadFrames)
{
    // The last direction has a length of about 7e-10, too short to be scaled reliably to a unit
    // vector.
    const struct {
        const char* name;
        double oE, oN, dE, dN, offset;
    } cases[] = {
        {"NaN origin", NaN, 0, 1, 0, 0},
        {"infinite direction", 0, 0, INFINITY, 0, 0},
        {"NaN offset", 0, 0, 1, 0, NaN},
        {"zero direction", 0, 0, 0, 0, 0},
        {"direction shorter than 1e-9", 0, 0, 5e-10, 5e-10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Line line = makeLine({{3, 0, 0}, {1, 10, 0}});
        const core::Line before = line;
        // The stations are finite but stored as 3, 1, so an unwanted sort would show up in the
        // comparison below.
        expectResult(core::reassignStationsFromCustomAxis(line, c.oE, c.oN, c.dE, c.dN, c.offset),
                     0, 2, 0, false);
        EXPECT_TRUE(sameStations(line, before));
        EXPECT_TRUE(sameFrame(line, before));
    }
}

TEST(StationReassign, ApplyCustomStationDefinitionMatchesTheCustomAxis)
{
    // The direction (3, 4) scales to (0.6, 0.8), so the point (10, 3) gets 9 * 0.6 + 1 * 0.8 + 50
    // = 56.2.
    const core::Line source = makeLine({{0, 10, 3}, {0, 2, 7}, {0, NaN, 1}, {0, 5, 5}});
    core::Line viaReassign = source;
    core::Line viaApply = source;
    core::reassignStationsFromCustomAxis(viaReassign, 1, 2, 3, 4, 50);
    core::Line::applyCustomStationDefinition(viaApply, 1, 2, 3, 4, 50);
    EXPECT_TRUE(sameStations(viaApply, viaReassign));
    EXPECT_TRUE(sameFrame(viaApply, viaReassign));
    EXPECT_NEAR(viaApply.azimuthDegrees, std::atan2(3.0, 4.0) * 180.0 / std::numbers::pi, 1e-12);

    // The station value equals localEastAt of the matching custom definition.
    core::StationDefinition def;
    def.mode = core::StationDefinition::ModeCustom;
    def.originEast = 1;
    def.originNorth = 2;
    // East goes first in atan2 because the azimuth is measured from north; this gives about 36.87
    // degrees.
    def.azimuthDegrees = std::atan2(3.0, 4.0) * 180.0 / std::numbers::pi;
    def.localEast = 50;
    for (const core::Station& s : viaApply.stations) {
        // The station with the NaN easting has no projected value to compare.
        if (std::isfinite(s.easting)) {
            EXPECT_NEAR(s.station, def.localEastAt(s.easting, s.northing), 1e-9);
        }
    }
}
