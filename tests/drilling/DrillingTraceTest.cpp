#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingTrace.h"

#include "DrillingFixtures.h"

#include "grid/GridGdal.h"

#include <QTemporaryDir>

#include <gdal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace core::drilling;

namespace {

Hole hole(double azimuth, double dip, QList<SurveyStation> surveys = {})
{
    Hole h;
    h.east = 1000;
    h.north = 2000;
    h.rl = 300;
    h.azimuth = azimuth;
    h.dip = dip;
    h.surveys = std::move(surveys);
    return h;
}

void expectPoint(const TracePoint& p, double east, double north, double elevation, double tolerance = 1e-6)
{
    EXPECT_NEAR(p.east, east, tolerance);
    EXPECT_NEAR(p.north, north, tolerance);
    EXPECT_NEAR(p.elevation, elevation, tolerance);
}

}  // namespace

TEST(DrillingTrace, StraightHoles)
{
    expectPoint(positionAtDepth(hole(0, 90), 50), 1000, 2000, 250);
    expectPoint(positionAtDepth(hole(90, 60), 100), 1050, 2000, 300 - 86.60254037844386);
    // Identical stations: a straight segment, then straight on.
    const Hole same = hole(45, 30, {{0, 45, 30}, {100, 45, 30}});
    const double s = std::sqrt(0.5) * std::cos(30 * M_PI / 180);
    expectPoint(positionAtDepth(same, 150), 1000 + 150 * s, 2000 + 150 * s, 300 - 75);

    Hole noRl = hole(0, 90);
    noRl.rl = std::numeric_limits<double>::quiet_NaN();
    const TracePoint p = positionAtDepth(noRl, 10);
    EXPECT_EQ(p.east, 1000);
    EXPECT_TRUE(std::isnan(p.elevation));

    for (const double depth : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const TracePoint bad = positionAtDepth(hole(0, 90), depth);
        EXPECT_TRUE(std::isnan(bad.east) && std::isnan(bad.north) && std::isnan(bad.elevation)) << depth;
    }
}

TEST(DrillingTrace, MinimumCurvatureArcAndItsContinuation)
{
    // 90 to 80 degrees of dip over 100 m towards north: a circular arc of radius 100/(10 deg).
    const Hole h = hole(0, 90, {{0, 0, 90}, {100, 0, 80}});
    const double bend = 10 * M_PI / 180;
    const double radius = 100 / bend;
    const double north = radius * (1 - std::cos(bend));
    const double down = radius * std::sin(bend);
    const TracePoint at100 = positionAtDepth(h, 100);
    expectPoint(at100, 1000, 2000 + north, 300 - down);
    // Halfway: the arc at 5 degrees.
    expectPoint(positionAtDepth(h, 50), 1000, 2000 + radius * (1 - std::cos(bend / 2)),
                300 - radius * std::sin(bend / 2));
    // Beyond the last station: straight along 80 degrees.
    const double c = std::cos(80 * M_PI / 180);
    const double sn = std::sin(80 * M_PI / 180);
    expectPoint(positionAtDepth(h, 200), at100.east, at100.north + 100 * c, at100.elevation - 100 * sn);

    // A point exactly on a station is the same from above and as the start of the next interval.
    const Hole three = hole(0, 90, {{0, 0, 90}, {100, 0, 80}, {200, 20, 70}});
    const TracePoint onStation = positionAtDepth(three, 100);
    expectPoint(onStation, at100.east, at100.north, at100.elevation, 1e-9);
    const TracePoint justBelow = positionAtDepth(three, 100 + 1e-9);
    expectPoint(justBelow, onStation.east, onStation.north, onStation.elevation, 1e-6);

    // Changing a hole's stations in place changes its trace.
    Hole edited = three;
    const TracePoint before = positionAtDepth(edited, 250);
    edited.surveys[2].dip = 50;
    const TracePoint after = positionAtDepth(edited, 250);
    EXPECT_LT(after.elevation - before.elevation, -1e-3 + 20);  // shallower dip: higher
    EXPECT_GT(after.elevation, before.elevation);
    edited.azimuth = 10;
    edited.surveys.removeFirst();
    Hole fresh = edited;
    fresh.surveys = QList<SurveyStation>(edited.surveys.cbegin(), edited.surveys.cend());
    const TracePoint cached = positionAtDepth(edited, 150);
    const TracePoint walked = positionAtDepth(fresh, 150);
    EXPECT_EQ(cached.east, walked.east);
    EXPECT_EQ(cached.north, walked.north);
    EXPECT_EQ(cached.elevation, walked.elevation);
    EXPECT_GT(walked.north, 2000.0);

    const Direction a = directionOf(0, 90);
    const Direction mid = slerpDirection(a, directionOf(0, 80), 0.5);
    const Direction expected = directionOf(0, 85);
    EXPECT_NEAR(mid.north, expected.north, 1e-12);
    EXPECT_NEAR(mid.up, expected.up, 1e-12);
}

namespace {

// A 10 x 10 north-up raster over east 1000-1100, north 2000-2100 with value 500 + column;
// pixel (2, 0) holds nodata (-9999) or, with a mask, is masked out.
QString writeTerrain(const QString& path, bool withMask)
{
    initialiseGridGdal();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), 10, 10, 1, GDT_Float32, nullptr);
    double transform[6] = {1000, 10, 0, 2100, 0, -10};
    GDALSetGeoTransform(ds, transform);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    float values[100];
    for (int i = 0; i < 100; ++i)
        values[i] = static_cast<float>(500 + i % 10);
    if (withMask) {
        GDALCreateDatasetMaskBand(ds, GMF_PER_DATASET);
        GByte mask[100];
        std::fill(std::begin(mask), std::end(mask), GByte(255));
        mask[2] = 0;
        EXPECT_EQ(GDALRasterIO(GDALGetMaskBand(band), GF_Write, 0, 0, 10, 10, mask, 10, 10, GDT_Byte, 0, 0), CE_None);
    } else {
        GDALSetRasterNoDataValue(band, -9999);
        values[2] = -9999;
    }
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 10, 10, values, 10, 10, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
    return path;
}

}  // namespace

TEST(DrillingTrace, CollarElevationFromTerrain)
{
    QTemporaryDir dir;
    const QString collarPath = drilltest::writeFile(dir.filePath(QStringLiteral("collars.csv")),
                                                    "HoleID,East,North,RL,Depth,Azimuth,Dip\n"
                                                    "FILE,1015,2050,123,50,0,90\n"  // column 1
                                                    "NORL,1035,2050,,50,0,90\n"     // column 3
                                                    "EDGE,1101,2050,,50,0,90\n"     // 1 m east of the raster
                                                    "HOLE,1025,2095,,50,0,90\n");   // pixel (2, 0)
    const QString noData = writeTerrain(dir.filePath(QStringLiteral("nodata.tif")), false);
    const QString masked = writeTerrain(dir.filePath(QStringLiteral("masked.tif")), true);
    const QString notRaster = drilltest::writeFile(dir.filePath(QStringLiteral("dem.tif.txt")), "not a raster\n");
    const auto coverage = [](const char* id) {
        return QStringLiteral("Hole %1: terrain nodata or outside coverage; collar remains map-visible without RL.")
            .arg(QLatin1String(id));
    };
    const auto rlOf = [](const LoadResult& r, int i) { return r.holes.at(i).rl; };

    Configuration c;
    c.sources.append(drilltest::collarSource(collarPath));
    c.elevationPolicy = ElevationPolicy::FileThenTerrain;
    for (const QString& terrain : {noData, masked}) {
        SCOPED_TRACE(terrain.toStdString());
        c.terrainPath = terrain;
        const LoadResult r = load(c);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(rlOf(r, 0), 123.0);
        EXPECT_EQ(rlOf(r, 1), 503.0);
        EXPECT_TRUE(std::isnan(rlOf(r, 2)));
        EXPECT_TRUE(std::isnan(rlOf(r, 3)));
        EXPECT_TRUE(std::isnan(r.holes[1].fileRl));
        EXPECT_TRUE(r.diagnostics.contains(coverage("EDGE")));
        EXPECT_TRUE(r.diagnostics.contains(coverage("HOLE")));
        EXPECT_FALSE(r.diagnostics.contains(coverage("FILE")));
    }

    c.elevationPolicy = ElevationPolicy::Terrain;
    c.terrainPath = noData;
    EXPECT_EQ(rlOf(load(c), 0), 501.0);

    // The file policy never opens the raster, however unusable it is.
    c.elevationPolicy = ElevationPolicy::File;
    c.terrainPath = notRaster;
    LoadResult r = load(c);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(rlOf(r, 0), 123.0);

    // An unusable raster ends the load; only local regular files are opened.
    c.elevationPolicy = ElevationPolicy::Terrain;
    for (const QString& terrain : {notRaster, QStringLiteral("/vsicurl/http://example.invalid/dem.tif"),
                                   QStringLiteral("/vsizip/") + noData, dir.path()}) {
        c.terrainPath = terrain;
        r = load(c);
        EXPECT_EQ(r.error, terrain + QStringLiteral(": terrain could not be opened or has no invertible raster "
                                                    "geotransform."));
        EXPECT_TRUE(r.holes.isEmpty());
    }
}

TEST(DrillingTrace, StepsAlongAStretchMatchPositionAtDepth)
{
    core::drilling::Hole hole;
    hole.east = 1000.0;
    hole.north = 5000.0;
    hole.rl = 300.0;
    hole.azimuth = 30.0;
    hole.dip = 60.0;
    hole.surveys = {{0.0, 30.0, 60.0}, {50.0, 75.0, 45.0}, {120.0, 80.0, 44.9999}, {200.0, 200.0, 80.0}};
    // Within intervals, across a station, from the collar, below the last station, and a nearly
    // straight interval.
    const struct {
        double d0, d1;
        int steps;
    } cases[] = {{0, 50, 16}, {10, 40, 7}, {50, 120, 16}, {40, 60, 5}, {120, 200, 16}, {200, 260, 3}, {150, 250, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d0 << "-" << c.d1);
        std::vector<core::drilling::TracePoint> points;
        core::drilling::appendPositions(hole, c.d0, c.d1, c.steps, &points);
        ASSERT_EQ(points.size(), size_t(c.steps));
        for (int i = 1; i <= c.steps; ++i) {
            const core::drilling::TracePoint expected =
                core::drilling::positionAtDepth(hole, c.d0 + (c.d1 - c.d0) * i / c.steps);
            EXPECT_NEAR(points[i - 1].east, expected.east, 1e-7);
            EXPECT_NEAR(points[i - 1].north, expected.north, 1e-7);
            EXPECT_NEAR(points[i - 1].elevation, expected.elevation, 1e-7);
        }
    }
}

// A point and direction placed together from one sine and cosine must be positionAtDepth's and
// directionAtDepth's within a nanometre: at stations, inside intervals, in a nearly straight and a
// turned-back interval, below the last station, and at depths that have no position.
TEST(DrillingTrace, PlacedTogetherMatchesPositionAndDirection)
{
    core::drilling::Hole curving = hole(30.0, 60.0,
                                        {{0.0, 30.0, 60.0}, {50.0, 75.0, 45.0}, {120.0, 80.0, 44.9999},
                                         {200.0, 200.0, 80.0}, {230.0, 20.0, -80.0}});
    const core::drilling::Hole straight = hole(120.0, 90.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const core::drilling::Hole* hole;
        double depth;
    } cases[] = {{&curving, 0.0},   {&curving, 0.25},  {&curving, 17.3},  {&curving, 50.0}, {&curving, 50.0001},
                 {&curving, 119.9}, {&curving, 150.0}, {&curving, 215.0}, {&curving, 230.0}, {&curving, 310.5},
                 {&straight, 0.0},  {&straight, 42.0}, {&curving, -1.0},  {&curving, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth);
        core::drilling::TracePoint p;
        core::drilling::Direction d;
        core::drilling::placeAtDepth(*c.hole, c.depth, &p, &d);
        const core::drilling::TracePoint ep = core::drilling::positionAtDepth(*c.hole, c.depth);
        const core::drilling::Direction ed = core::drilling::directionAtDepth(*c.hole, c.depth);
        if (!std::isfinite(c.depth) || c.depth < 0.0) {
            EXPECT_TRUE(std::isnan(p.east) && std::isnan(p.north) && std::isnan(p.elevation));
            continue;
        }
        expectPoint(p, ep.east, ep.north, ep.elevation, 1e-9);
        EXPECT_NEAR(d.east, ed.east, 1e-12);
        EXPECT_NEAR(d.north, ed.north, 1e-12);
        EXPECT_NEAR(d.up, ed.up, 1e-12);
    }
}

// A whole plan trace must be its stretches written one by one, to the bit: a stretch written to
// another's place or an operation rounded differently shows here.
TEST(DrillingTrace, PlanTraceIsItsStretchesBitForBit)
{
    QList<SurveyStation> curving;
    for (int s = 0; s < 23; ++s)
        curving.append({s * 13.0, std::fmod(40.0 + s * 7.5, 360.0), 55.0 + s * 1.5});
    // Nearly straight intervals (the small-angle ratio in some lanes only), a turn past 90
    // degrees, a repeated depth and a vertical stretch.
    const QList<SurveyStation> mixed = {{0, 10, 60},       {20, 10, 60.0005}, {40, 10.001, 60.0005}, {60, 95, 40},
                                        {60, 100, 45},     {90, 250, 80},     {130, 250, 90},        {150, 10, 89},
                                        {175, 12, 88.999}, {190, 12, 88.999}};
    const struct {
        const char* name;
        QList<SurveyStation> surveys;
        QList<double> breaks;
        int steps;
    } cases[] = {
        {"stations as breaks", curving, {}, 16},
        {"stations as breaks, uneven steps", curving, {}, 5},
        {"mixed intervals", mixed, {}, 16},
        {"breaks inside and across intervals", mixed, {0, 5, 20, 33, 60, 61, 90, 150, 160, 175, 240}, 16},
        {"one stretch", mixed, {0, 20}, 16},
        {"no surveys", {}, {0, 100}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hole h = hole(40.0, 55.0, c.surveys);
        h.depth = 320.0;
        const QList<double> breaks = c.breaks.isEmpty() ? breakDepths(h) : c.breaks;
        const qsizetype count = (breaks.size() - 1) * c.steps;
        QList<QPointF> whole(count, QPointF(-1.0, -1.0));
        QList<QPointF> single(count, QPointF(-2.0, -2.0));
        writePlanTrace(h, breaks.constData(), breaks.size(), c.steps, whole.data());
        for (qsizetype k = 0; k + 1 < breaks.size(); ++k)
            writePlanPositions(h, breaks.at(k), breaks.at(k + 1), c.steps, single.data() + k * c.steps);
        for (qsizetype i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::bit_cast<quint64>(whole.at(i).x()), std::bit_cast<quint64>(single.at(i).x()));
            EXPECT_EQ(std::bit_cast<quint64>(whole.at(i).y()), std::bit_cast<quint64>(single.at(i).y()));
        }
    }
}

// The walk meets each station where minimum curvature as a textbook writes it puts it.
TEST(DrillingTrace, StationsAreThoseByTheBook)
{
    const auto stationsByTheBook = [](const Hole& h) {
        std::vector<std::pair<double, TracePoint>> stations;
        Direction a = directionOf(h.azimuth, h.dip);
        double from = 0.0;
        TracePoint p{h.east, h.north, h.rl};
        for (const SurveyStation& s : h.surveys) {
            const Direction b = directionOf(s.azimuth, s.dip);
            if (s.depth > from) {
                const double angle = std::acos(std::clamp(a.east * b.east + a.north * b.north + a.up * b.up, -1.0, 1.0));
                Direction r = b;
                double ratio = angle < 1e-5 ? 1.0 + angle * angle / 12.0 : 2.0 * std::tan(angle / 2.0) / angle;
                if (angle >= 1e-8 && std::abs(std::sin(angle)) < 1e-10) {
                    r = a;
                    ratio = 1.0;
                }
                const double k = (s.depth - from) / 2.0 * ratio;
                p = {p.east + k * (a.east + r.east), p.north + k * (a.north + r.north), p.elevation + k * (a.up + r.up)};
                stations.push_back({s.depth, p});
                from = s.depth;
            }
            a = b;
        }
        return stations;
    };
    for (const drilltest::TraceCase& c : drilltest::variedTraceHoles()) {
        SCOPED_TRACE(c.name);
        for (const auto& [depth, expected] : stationsByTheBook(c.hole)) {
            SCOPED_TRACE(testing::Message() << "station " << depth);
            const TracePoint p = positionAtDepth(c.hole, depth);
            EXPECT_TRUE(drilltest::closeTraceValue(p.east, expected.east)) << p.east << " " << expected.east;
            EXPECT_TRUE(drilltest::closeTraceValue(p.north, expected.north)) << p.north << " " << expected.north;
            EXPECT_TRUE(drilltest::closeTraceValue(p.elevation, expected.elevation))
                << p.elevation << " " << expected.elevation;
        }
    }
}

namespace {

// The same double, NaN as NaN.
bool sameValue(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b) || (std::isnan(a) && std::isnan(b));
}

QList<drilltest::TraceCase> placerHoles()
{
    QList<drilltest::TraceCase> holes = drilltest::variedTraceHoles();
    const auto add = [&](const char* name, double azimuth, double dip, QList<SurveyStation> surveys) {
        Hole h = hole(azimuth, dip, std::move(surveys));
        h.east = 512345.678;
        h.north = 7012345.678;
        h.depth = 300.0;
        holes.append({name, h});
    };
    add("vertical", 0.0, 90.0, {});
    add("flat, turning", 20.0, 0.0, {{0, 20, 0}, {50, 110, 0}, {100, 110, 0}, {180, 60, 0}});
    add("straight between identical stations", 75.0, 50.0, {{0, 75, 50}, {100, 75, 50}, {200, 75, 50}});
    add("one long interval", 10.0, 80.0, {{0, 10, 80}, {300, 40, 50}});
    return holes;
}

// A placer against placeAtDepth for depths in turn: one restarted from hole to hole and one made
// for the hole, another hole sampled in between now and then (its walk must not reach the
// placers'). Their points and directions are placeAtDepth's to the bit when exact, else within
// 1e-9 m and 1e-12; either way within those of positionAtDepth's and directionAtDepth's.
void expectPlacedAsPlaceAtDepth(DepthPlacer& restarted, const Hole& h, const QList<double>& depths, bool exact)
{
    const Hole other = hole(200.0, 30.0, {{0, 200, 30}, {60, 250, 70}});
    restarted.start(h);
    DepthPlacer fresh(h);
    for (qsizetype i = 0; i < depths.size(); ++i) {
        const double depth = depths.at(i);
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        TracePoint p, fp, ep;
        Direction d, fd, ed;
        restarted.place(depth, &p, &d);
        if (i % 3 == 0)
            positionAtDepth(other, depth);
        fresh.place(depth, &fp, &fd);
        placeAtDepth(h, depth, &ep, &ed);
        const TracePoint position = positionAtDepth(h, depth);
        const Direction direction = directionAtDepth(h, depth);
        const auto expectAsPlaced = [&](double got, double expected, double tolerance) {
            if (exact)
                EXPECT_TRUE(sameValue(got, expected)) << got << " against " << expected;
            else if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(got)) << got;
            else
                EXPECT_NEAR(got, expected, tolerance);
        };
        for (const auto& [point, to] : {std::pair{p, d}, {fp, fd}}) {
            expectAsPlaced(point.east, ep.east, 1e-9);
            expectAsPlaced(point.north, ep.north, 1e-9);
            expectAsPlaced(point.elevation, ep.elevation, 1e-9);
            expectAsPlaced(to.east, ed.east, 1e-12);
            expectAsPlaced(to.north, ed.north, 1e-12);
            expectAsPlaced(to.up, ed.up, 1e-12);
            if (!std::isfinite(position.east)) {
                EXPECT_TRUE(std::isnan(point.east));
                continue;
            }
            expectPoint(point, position.east, position.north, position.elevation, 1e-9);
            EXPECT_NEAR(to.east, direction.east, 1e-12);
            EXPECT_NEAR(to.north, direction.north, 1e-12);
            EXPECT_NEAR(to.up, direction.up, 1e-12);
        }
    }
}

}  // namespace

// Depths whose steps never repeat take their own sines and cosines: placeAtDepth's to the bit,
// whatever their order, across stations, below the last one and at depths with no position.
TEST(DrillingTrace, PlacerWithoutARepeatedStepIsPlaceAtDepthToTheBit)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    DepthPlacer restarted;
    {
        SCOPED_TRACE("not started");
        TracePoint p;
        Direction d;
        restarted.place(10.0, &p, &d);
        EXPECT_TRUE(std::isnan(p.east) && std::isnan(p.north) && std::isnan(p.elevation));
        EXPECT_TRUE(std::isnan(d.east) && std::isnan(d.north) && std::isnan(d.up));
    }
    for (const drilltest::TraceCase& c : placerHoles()) {
        SCOPED_TRACE(c.name);
        const Hole& h = c.hole;
        QList<double> growingSteps;
        double step = 0.25;
        for (double d = 0.0; d <= h.depth + 40.0; d += step, step += 0.125)
            growingSteps << d;
        QList<double> upwards(growingSteps.crbegin(), growingSteps.crend());
        // Stations, just either side of them, a depth again and jumps both ways.
        QList<double> scattered;
        for (const SurveyStation& s : h.surveys)
            scattered << s.depth << s.depth << s.depth - 1e-9 << s.depth + 1e-9 << 0.0 << s.depth + 0.37
                      << h.depth * 2;
        scattered << 0.0 << 0.0 << h.depth << 3.25 << 1e-12;
        const QList<double> noPosition = {-1.0, 5.0, nan, 5.0, inf, -inf, -0.0, 12.0, nan};
        const std::pair<const char*, QList<double>> orders[] = {{"down, by growing steps", growingSteps},
                                                                 {"up, by shrinking steps", upwards},
                                                                 {"scattered", scattered},
                                                                 {"with depths that have no position", noPosition}};
        for (const auto& [order, depths] : orders) {
            SCOPED_TRACE(order);
            expectPlacedAsPlaceAtDepth(restarted, h, depths, true);
        }
    }
}

// Depths a fixed step apart turn the sines and cosines of the depths before: the error stays
// within the bound over long runs at small steps, with steps that are not exact in binary, going
// up, and with the builder's order of the log metres and then the half metres between.
TEST(DrillingTrace, PlacerTurningByFixedStepsStaysNearPlaceAtDepth)
{
    DepthPlacer restarted;
    for (const drilltest::TraceCase& c : placerHoles()) {
        SCOPED_TRACE(c.name);
        const Hole& h = c.hole;
        QList<double> halfMetres, metresThenBetween, metresThenThirds, centimetres, thirds, upwards;
        for (int k = 0; k <= 2 * (int(h.depth) + 40); ++k)
            halfMetres << k * 0.5;
        for (int k = 0; k <= int(h.depth); ++k)
            metresThenBetween << k;
        for (int k = 0; k < int(h.depth); ++k)
            metresThenBetween << k + 0.5;
        for (int k = 0; k <= 8000; ++k)
            centimetres << k * 0.01;
        for (double d = 0.0; d <= h.depth + 40.0; d += 1.0 / 3.0)
            thirds << d;
        for (double d = h.depth + 40.0; d >= 0.0; d -= 0.7)
            upwards << d;
        // Back down through intervals already turned through, by another step.
        for (int k = 0; k <= int(h.depth); ++k)
            metresThenThirds << k;
        metresThenThirds << thirds;
        const std::pair<const char*, QList<double>> orders[] = {
            {"every half metre on past the end", halfMetres},
            {"metres, then the half metres between", metresThenBetween},
            {"every centimetre", centimetres},
            {"every third of a metre", thirds},
            {"up by 0.7 m", upwards},
            {"metres, then every third of a metre", metresThenThirds},
        };
        for (const auto& [order, depths] : orders) {
            SCOPED_TRACE(order);
            expectPlacedAsPlaceAtDepth(restarted, h, depths, false);
        }
    }
}

// A run at a fixed step places the depths of an interval as a run started in that interval does,
// to the bit: what the run brings from the intervals and holes above changes no sum.
TEST(DrillingTrace, PlacerRunThroughAnIntervalIsTheRunStartedThere)
{
    const Hole before = hole(200.0, 30.0, {{0, 200, 30}, {60, 250, 70}});
    for (const drilltest::TraceCase& c : placerHoles()) {
        SCOPED_TRACE(c.name);
        const Hole& h = c.hole;
        for (const double step : {1.0, 0.5, 0.7}) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            // The run comes down the hole before at another step.
            DepthPlacer through(before);
            TracePoint p;
            Direction d;
            for (double depth = 0.0; depth <= 90.0; depth += 0.3)
                through.place(depth, &p, &d);
            through.start(h);
            QList<double> depths;
            for (int k = 0; k * step <= h.depth + 20.0; ++k)
                depths << k * step;
            QList<double> starts = {0.0};
            for (const SurveyStation& s : h.surveys)
                starts << s.depth;
            std::vector<std::pair<TracePoint, Direction>> placed;
            for (const double depth : depths) {
                through.place(depth, &p, &d);
                placed.emplace_back(p, d);
            }
            for (const double start : starts) {
                SCOPED_TRACE(testing::Message() << "from " << start);
                DepthPlacer there(h);
                for (qsizetype i = 0; i < depths.size(); ++i) {
                    if (depths.at(i) < start)
                        continue;
                    there.place(depths.at(i), &p, &d);
                    // A station's own depth ends the interval above, which the run came down.
                    if (depths.at(i) == start && start > 0.0)
                        continue;
                    const auto& [tp, td] = placed[size_t(i)];
                    EXPECT_TRUE(sameValue(p.east, tp.east) && sameValue(p.north, tp.north)
                                && sameValue(p.elevation, tp.elevation) && sameValue(d.east, td.east)
                                && sameValue(d.north, td.north) && sameValue(d.up, td.up))
                        << "depth " << depths.at(i);
                }
            }
        }
    }
}
