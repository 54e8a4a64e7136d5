/*
 * Checks the geometry a line derives from its stations: origin, unit direction, azimuth, spacing
 * and extents. Lines are built from points, updateGeometry() or adoptDirectionFrom() runs, and the
 * results are compared with hand-worked values. Other tests cover the station lookup, the test for
 * TEM samples, and two azimuth helpers that turn a direction into an arrow or a north-south
 * answer. Coordinates are allowed to be missing, so many cases turn on how NaN is skipped or
 * passed on.
 */
#include "ModelFixtures.h"

#include "core/StationReassign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace modeltest;

namespace {

// The input points come first and the expected statistics after them. NaN in an expected field
// means that the points do not determine it.
struct GeometryCase {
    const char* name;
    std::vector<Pt> points;
    bool frame;
    double originE, originN, dirE, dirN, azimuth;
    double minSpacing, maxSpacing;
    double minE, maxE, minN, maxN, minRl, maxRl;
};

core::Line lineOf(const std::vector<Pt>& points)
{
    core::Line line;
    for (const Pt& p : points) {
        core::Station s;
        s.station = p.station;
        s.easting = p.east;
        s.northing = p.north;
        s.rl = p.rl;
        // A deliberately wrong number: updateGeometry() has to renumber the stations 0, 1, 2 in
        // list order.
        s.fid = -7.0;
        line.stations.append(s);
    }
    // Stale statistics from an earlier state must not survive.
    line.hasStationFrame = true;
    line.stationOriginEast = line.stationOriginNorth = 123.0;
    line.stationDirectionEast = line.stationDirectionNorth = 0.5;
    line.azimuthDegrees = 77.0;
    line.minStationSpacing = line.maxStationSpacing = 123.0;
    line.minEasting = line.maxEasting = line.minNorthing = line.maxNorthing = 123.0;
    line.minRl = line.maxRl = 123.0;
    return line;
}

// Each component of a unit vector at 45 degrees, since 0.5 + 0.5 = 1.
const double kR = std::sqrt(0.5);

// The origin is the first located station and the direction runs to the last one, with azimuth
// clockwise from north, so a line heading west gives 270. A station with only one coordinate is
// passed over, which leaves a single gap of 10 in the mixed case. Without usable distances the
// spacing comes from the station values: 100, 105 and 125 give 5 and 20, and two stations at one
// point with values 10 and 12 give 2.
const GeometryCase kGeometryCases[] = {
    {"collinear east", {{0, 0, 0, 5}, {1, 10, 0, 7}, {2, 30, 0, 6}},
     true, 0, 0, 1, 0, 90, 10, 20, 0, 30, 0, 0, 5, 7},
    {"reversed west", {{0, 30, 0}, {1, 10, 0}, {2, 0, 0}},
     true, 30, 0, -1, 0, 270, 10, 20, 0, 30, 0, 0, NaN, NaN},
    {"north", {{0, 5, 0}, {1, 5, 5}, {2, 5, 15}},
     true, 5, 0, 0, 1, 0, 5, 10, 5, 5, 0, 15, NaN, NaN},
    {"south", {{0, 5, 15}, {1, 5, 5}},
     true, 5, 15, 0, -1, 180, 10, 10, 5, 5, 5, 15, NaN, NaN},
    {"north-east diagonal", {{0, 0, 0}, {1, 10, 10}},
     true, 0, 0, kR, kR, 45, std::sqrt(200.0), std::sqrt(200.0), 0, 10, 0, 10, NaN, NaN},
    {"just west of north", {{0, 0, 0}, {1, -1e-3, 1000}},
     true, 0, 0, -1e-6, 1, 360.0 - 5.729577951308e-5, 1000, 1000, -1e-3, 0, 0, 1000, NaN, NaN},
    // The azimuth rounds to 360 here and must fold back to 0.
    {"west of north by a rounding error", {{0, 0, 0}, {1, -1e-20, 1000}},
     true, 0, 0, -1e-23, 1, 0, 1000, 1000, -1e-20, 0, 0, 1000, NaN, NaN},
    {"coincident ends use the principal axis", {{0, 0, 0}, {1, 10, 0.5}, {2, 20, 0}, {3, 0, 5e-7}},
     true, 0, 0, 0.99999, 0.0, 89.99, 10.0125, 20.0, 0, 20, 0, 0.5, NaN, NaN},
    {"single station", {{0, 5, 6, 40}},
     false, 5, 6, NaN, NaN, NaN, NaN, NaN, 5, 5, 6, 6, 40, 40},
    {"mixed NaN coordinates",
     {{100, NaN, NaN, 1}, {110, 0, 0}, {120, NaN, 5}, {130, 0, 10, 3}, {140, NaN, NaN}},
     true, 0, 0, 0, 1, 0, 10, 10, 0, 0, 0, 10, 1, 3},
    {"no coordinates: spacing from station values", {{100, NaN, NaN}, {NaN, NaN, NaN}, {105, NaN, NaN}, {125, NaN, NaN}},
     false, NaN, NaN, NaN, NaN, NaN, 5, 20, NaN, NaN, NaN, NaN, NaN, NaN},
    {"all stations at one point", {{10, 1, 1}, {12, 1, 1}},
     false, 1, 1, NaN, NaN, NaN, 2, 2, 1, 1, 1, 1, NaN, NaN},
    {"no stations", {}, false, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN},
};

}  // namespace

TEST(LineGeometry, UpdateGeometryTable)
{
    for (const GeometryCase& c : kGeometryCases) {
        SCOPED_TRACE(c.name);
        core::Line line = lineOf(c.points);
        line.updateGeometry();
        EXPECT_EQ(line.hasStationFrame, c.frame);
        EXPECT_TRUE(sameValue(c.originE, line.stationOriginEast)) << line.stationOriginEast;
        EXPECT_TRUE(sameValue(c.originN, line.stationOriginNorth)) << line.stationOriginNorth;
        // The coincident case expects rounded figures for its fitted axis, such as 0.99999 and
        // 89.99, so it needs a wider tolerance.
        const double tol = std::string_view(c.name).starts_with("coincident") ? 1e-2 : 1e-9;
        EXPECT_TRUE(sameValue(c.dirE, line.stationDirectionEast, tol)) << line.stationDirectionEast;
        EXPECT_TRUE(sameValue(c.dirN, line.stationDirectionNorth, tol)) << line.stationDirectionNorth;
        EXPECT_TRUE(sameValue(c.azimuth, line.azimuthDegrees, tol)) << line.azimuthDegrees;
        // NaN fails both comparisons, so lines without a direction have to skip the range check.
        if (std::isfinite(line.azimuthDegrees)) {
            EXPECT_GE(line.azimuthDegrees, 0.0);
            EXPECT_LT(line.azimuthDegrees, 360.0);
        }
        // The table rounds sqrt(100.25) = 10.012492 to 10.0125, which a tolerance of 1e-9 would
        // reject.
        EXPECT_TRUE(sameValue(c.minSpacing, line.minStationSpacing, 1e-5)) << line.minStationSpacing;
        EXPECT_TRUE(sameValue(c.maxSpacing, line.maxStationSpacing, 1e-5)) << line.maxStationSpacing;
        EXPECT_TRUE(sameValue(c.minE, line.minEasting)) << line.minEasting;
        EXPECT_TRUE(sameValue(c.maxE, line.maxEasting)) << line.maxEasting;
        EXPECT_TRUE(sameValue(c.minN, line.minNorthing)) << line.minNorthing;
        EXPECT_TRUE(sameValue(c.maxN, line.maxNorthing)) << line.maxNorthing;
        EXPECT_TRUE(sameValue(c.minRl, line.minRl)) << line.minRl;
        EXPECT_TRUE(sameValue(c.maxRl, line.maxRl)) << line.maxRl;
        for (qsizetype i = 0; i < line.stations.size(); ++i)
            EXPECT_EQ(line.stations.at(i).fid, double(i));
        // The frame is always a unit vector.
        if (line.hasStationFrame) {
            EXPECT_NEAR(std::hypot(line.stationDirectionEast, line.stationDirectionNorth), 1.0, 1e-12);
        }
    }
}

TEST(LineGeometry, PrincipalAxisFollowsTheFirstMoveWhenEndsCoincide)
{
    // A closed loop that starts by heading west: the axis must point west.
    core::Line line = makeLine({{0, 0, 0}, {1, -10, 0.2}, {2, -20, 0}, {3, -10, -0.2}, {4, 0, 0}});
    // First and last station share a point, so they give no direction, and a principal axis alone
    // could point either way. The first move, from 0 to -10 east, settles it.
    line.updateGeometry();
    ASSERT_TRUE(line.hasStationFrame);
    EXPECT_NEAR(line.stationDirectionEast, -1.0, 1e-3);
    EXPECT_NEAR(line.azimuthDegrees, 270.0, 0.1);
}

TEST(LineGeometry, UpdateGeometryKeepsStationValuesAndAcquisitionAzimuth)
{
    // The station values fall along the line on purpose: recomputing the geometry must neither
    // sort nor renumber them.
    core::Line line = makeLine({{500, 0, 0}, {400, 0, 10}});
    line.acquisitionAzimuthDegrees = 12.5;
    line.updateGeometry();
    EXPECT_EQ(line.stations.at(0).station, 500);
    EXPECT_EQ(line.stations.at(1).station, 400);
    // The acquisition azimuth is kept apart from the computed one, which is 0 for these points
    // because they run due north.
    EXPECT_EQ(line.acquisitionAzimuthOrNaN(), 12.5);
}

TEST(LineGeometry, NearestStation)
{
    // Index 1 has no station value and must be passed over. Index 4 repeats the 20 of index 2, so
    // a query for 20 shows that the earlier one wins.
    const core::Line line = makeLine({{10, 0, 0}, {NaN, 0, 0}, {20, 0, 0}, {30, 0, 0}, {20, 1, 1}});
    struct Case {
        double query;
        int expectedIndex;  // -1 = null
    } cases[] = {
        {11, 0}, {15, 0} /* tie: the first */, {19, 2}, {20, 2} /* duplicate value: the first */,
        {1e9, 3}, {-1e9, 0}, {NaN, -1}, {INFINITY, -1},
    };
    for (const Case& c : cases) {
        const core::Station* s = line.nearestStation(c.query);
        if (c.expectedIndex < 0) {
            EXPECT_EQ(s, nullptr) << c.query;
        } else {
            EXPECT_EQ(s, &line.stations.at(c.expectedIndex)) << c.query;
        }
    }
    EXPECT_EQ(core::Line().nearestStation(1.0), nullptr);
    // Stations exist here, but none has a usable position, so the answer is null as for an empty
    // line.
    EXPECT_EQ(makeLine({{NaN, 0, 0}}).nearestStation(1.0), nullptr);
}

TEST(LineGeometry, HasTemSeriesNeedsATemComponentWithSamples)
{
    // Puts one series of the given kind and length on the second station and leaves the first
    // without any, so the check has to look along the whole line.
    auto withSeries = [](qint32 kind, int sampleCount) {
        core::Line line = makeLine({{10, 0, 0}, {20, 0, 0}});
        core::StationSeries series;
        series.kind = kind;
        for (int i = 0; i < sampleCount; ++i)
            series.samples.append(QPointF(i, 1.0));
        line.stations[1].series.append(series);
        return line;
    };
    EXPECT_TRUE(withSeries(core::kTemSeriesKind, 1).hasTemSeries());
    EXPECT_FALSE(withSeries(core::kTemSeriesKind, 0).hasTemSeries());
    EXPECT_FALSE(withSeries(core::kDerivedSeriesKind, 5).hasTemSeries());
    EXPECT_FALSE(core::Line().hasTemSeries());
}

TEST(LineGeometry, AdoptDirectionFromReversesAgainstTheReference)
{
    core::Line east = makeLine({{0, 0, 0}, {1, 10, 0}});
    east.updateGeometry();

    // Runs from 20 to 0 east, against the reference. Adopting the direction reverses the station
    // list, which turns the azimuth from 270 to 90 and calls for new fids.
    core::Line west = makeLine({{0, 20, 5}, {1, 10, 5}, {2, 0, 5}});
    west.adoptDirectionFrom(east);
    EXPECT_EQ(west.stations.first().easting, 0);
    EXPECT_EQ(west.stations.last().easting, 20);
    EXPECT_NEAR(west.azimuthDegrees, 90.0, 1e-9);
    EXPECT_EQ(west.stations.first().fid, 0);

    // Same direction: order kept. Unknown reference direction: order kept, geometry still recomputed.
    core::Line alreadyEast = makeLine({{0, 0, 5}, {1, 10, 5}});
    alreadyEast.adoptDirectionFrom(east);
    EXPECT_EQ(alreadyEast.stations.first().easting, 0);

    // Its geometry was never computed, so it has no direction to compare with.
    core::Line unknownRef;
    core::Line stays = makeLine({{0, 20, 5}, {1, 0, 5}});
    stays.adoptDirectionFrom(unknownRef);
    EXPECT_EQ(stays.stations.first().easting, 20);
    EXPECT_NEAR(stays.azimuthDegrees, 270.0, 1e-9);
    EXPECT_EQ(stays.stations.last().fid, 1);
}

// The circle is split at 135 and 315 degrees: from 135 up to but not including 315 the arrow
// points left, elsewhere right. Angles are folded into one turn first, so 495 counts as 135 and
// -45 as 315. An angle that is not finite gives an empty text.
TEST(LineDirection, ArrowTable)
{
    const struct {
        double azimuth;
        const char* arrow;
    } cases[] = {
        {0, ">>>>"},     {90, ">>>>"},   {134.999, ">>>>"}, {135, "<<<<"},  {270, "<<<<"},
        {314.999, "<<<<"}, {315, ">>>>"}, {-45, ">>>>"},     {-90, "<<<<"},  {495, "<<<<"},
        {720, ">>>>"},    {NaN, ""},      {INFINITY, ""},    {-INFINITY, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::lineDirectionArrow(c.azimuth), QString::fromLatin1(c.arrow)) << c.azimuth;

    core::Line line;
    EXPECT_EQ(core::lineDirectionArrow(line), QString());
    line.azimuthDegrees = 200;
    EXPECT_EQ(core::lineDirectionArrow(line), QStringLiteral("<<<<"));
}

// An azimuth counts as north-south when it is at most 45 degrees from north or south, both limits
// included. Folding comes first: 400 is 40, which qualifies, and -90 is 270, which does not. NaN
// and infinity answer false.
TEST(LineDirection, NorthSouthAzimuthBoundaries)
{
    const struct {
        double azimuth;
        bool northSouth;
    } cases[] = {
        {0, true},    {40, true},   {45, true} /* tie goes north-south */,
        {50, false},  {90, false},  {130, false}, {135, true}, {137, true},
        {180, true},  {-10, true},  {-90, false}, {400, true}, {NaN, false},
        {INFINITY, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNorthSouthAzimuth(c.azimuth), c.northSouth) << c.azimuth;
}
