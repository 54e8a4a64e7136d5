/*
 * Checks the decoding of stored resistivities and the sampling of a section, mostly through tables
 * with expected values written out by hand. Single values come first: decoding, conversion to a
 * display kind and flooring. Small lines built by station() are then sampled by station position
 * and level. sampleSectionValueAt is checked against such a table and then serves as the reference
 * that SectionSampler must reproduce.
 */
#include "core/CdiValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include "ModelFixtures.h"

namespace {

using modeltest::NaN;

// The tolerance is relative, since the values compared run from 1e-12 to 1e12. The 1e-300 keeps it
// above zero when zero is expected. A NaN result for a finite expectation fails by itself, because
// the comparison is then false.
bool same(double expected, double actual)
{
    if (std::isnan(expected))
        return std::isnan(actual);
    return std::abs(expected - actual) <= 1e-12 * std::max(std::abs(expected), 1e-300);
}

}  // namespace

// With v the scaled value, type 0 decodes to |v|, type 1 to 10^v, type 2 to 1/|v| and type 3 to
// 10^-v. A zero of type 0 is raised to 1e-12 and a zero of type 2 gives 1e12. Neither 10^400 nor
// 10^-400 fits a double, and both are expected as NaN rather than as a limit value.
TEST(CdiValues, DecodeTable)
{
    // Expected resistivity by (type, stored value after the scalar). Only a scalar > 0 and
    // != 1 multiplies, so scalars 1, 0 and -1 leave the value as it is.
    const std::map<std::pair<int, double>, double> expected = {
        {{0, 0}, 1e-12},  {{0, -2}, 2},       {{0, -4}, 4},        {{0, 400}, 400},     {{0, 800}, 800},
        {{1, 0}, 1},      {{1, -2}, 0.01},    {{1, -4}, 1e-4},     {{1, 400}, NaN},     {{1, 800}, NaN},
        {{2, 0}, 1e12},   {{2, -2}, 0.5},     {{2, -4}, 0.25},     {{2, 400}, 0.0025},  {{2, 800}, 0.00125},
        {{3, 0}, 1},      {{3, -2}, 100},     {{3, -4}, 1e4},      {{3, 400}, NaN},     {{3, 800}, NaN},
    };
    for (int type = 0; type <= 3; ++type) {
        for (double scalar : {1.0, 2.0, 0.0, -1.0}) {
            for (double value : {0.0, -2.0, NaN, 400.0}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " scalar " << scalar << " value " << value);
                const double decoded = core::decodeCdiValue(value, type, scalar);
                if (std::isnan(value)) {
                    EXPECT_TRUE(std::isnan(decoded));
                    EXPECT_TRUE(std::isnan(core::decodeCdiValueLog10(value, type, scalar)));
                    continue;
                }
                // Scalar 2 turns -2 into -4 and 400 into 800, which is why the table holds rows
                // for stored values that the loop never passes in.
                const double effective = scalar == 2.0 ? 2.0 * value : value;
                const double want = expected.at({type, effective});
                EXPECT_TRUE(same(want, decoded)) << decoded;
                const double log10 = core::decodeCdiValueLog10(value, type, scalar);
                EXPECT_TRUE(same(std::isnan(want) ? NaN : std::log10(std::max(want, 1e-12)), log10)) << log10;
            }
        }
    }
    for (int type : {-1, 4, 99})
        EXPECT_TRUE(std::isnan(core::decodeCdiValue(10.0, type, 1.0))) << type;
    // A scalar that overflows the product gives NaN, not a floored value.
    EXPECT_TRUE(std::isnan(core::decodeCdiValue(1e300, 0, 1e10)));
    EXPECT_TRUE(std::isnan(core::decodeCdiValue(INFINITY, 0, 1.0)));
}

// Each row decodes the stored number to resistivity and encodes that in the display kind. Stored
// -2 of type 3 is 10^2 = 100, which type 1 shows as 2. A stored 0 is floored to 1e-12 first, so
// type 3 shows it as 12 instead of infinity. An unknown type on either side gives NaN.
TEST(CdiValues, DisplayConversions)
{
    const struct {
        double stored;
        int storedType;
        int displayType;
        double scalar;
        double expected;
    } cases[] = {
        {100, 0, 0, 1, 100},     {100, 0, 1, 1, 2},     {100, 0, 2, 1, 0.01},   {100, 0, 3, 1, -2},
        {2, 1, 0, 1, 100},       {0.01, 2, 0, 1, 100},  {-2, 3, 1, 1, 2},       {50, 0, 0, 2, 100},
        {0, 0, 0, 1, 1e-12},     {0, 0, 1, 1, -12},     {0, 0, 2, 1, 1e12},     {0, 0, 3, 1, 12},
        {-100, 0, 0, 1, 100},    {400, 1, 0, 1, NaN},   {NaN, 0, 0, 1, NaN},    {100, 0, 7, 1, NaN},
        {100, 9, 0, 1, NaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.storedType << "->" << c.displayType);
        EXPECT_TRUE(same(c.expected, core::storedCdiDisplayValue(c.stored, c.storedType, c.displayType, c.scalar)));
        heatmap::HeatmapCell cell;
        cell.value = c.stored;
        // The cell overload must agree with the plain one as long as the cell is not marked as a
        // product.
        EXPECT_TRUE(same(c.expected, core::cdiDisplayValue(cell, c.storedType, c.displayType, c.scalar)));
    }

    // A section product passes through unchanged, whatever the kinds.
    heatmap::HeatmapCell product;
    product.value = 7.5;
    product.productValue = true;
    EXPECT_EQ(core::cdiDisplayValue(product, 3, 1, 2.0), 7.5);
    // Kinds of 99 and a NaN scalar would turn an ordinary cell into NaN, so getting 7.5 back shows
    // that they are not consulted.
    EXPECT_EQ(core::cdiDisplayValue(product, 99, 99, NaN), 7.5);
    // The sign survives too; decoding as type 0 would have made this 3.
    product.value = -3;
    EXPECT_EQ(core::cdiDisplayValue(product, 0, 3, 1), -3);
}

// The result is the larger of |value| and the floor. A floor that is zero, negative or NaN is
// replaced by 1e-12, and a value that is not finite gives NaN whatever the floor.
TEST(CdiValues, MagnitudeWithFloor)
{
    const struct {
        double value, floor, expected;
    } cases[] = {
        {-3, 0, 3}, {1e-15, 0, 1e-12}, {1e-15, -1, 1e-12}, {1e-15, NaN, 1e-12},
        {1e-15, 1e-6, 1e-6}, {2, 5, 5}, {NaN, 1, NaN}, {INFINITY, 1, NaN},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(c.expected, core::magnitudeWithFloor(c.value, c.floor))) << c.value << " " << c.floor;
}

namespace {

core::Station station(double value, double east, double rl, std::initializer_list<core::CdiLayer> layers)
{
    core::Station s;
    s.station = value;
    s.easting = east;
    // One northing for all stations lets the section table check north against a single constant.
    s.northing = 7;
    s.rl = rl;
    s.layers = layers;
    return s;
}

// Three stations; the middle one has no layers, so the search skips it.
core::Line sectionFixture()
{
    core::Line line;
    // A layer lists its upper level, lower level and stored value. The first layer starts at the
    // station's rl, and depth is measured down from there: level 45 at station 0 is 50 - 45 = 5
    // deep.
    line.stations = {
        station(0, 100, 50, {{50, 40, 10}, {40, 20, 100}}),
        station(10, 110, 52, {}),
        station(20, 120, 54, {{54, 44, 1000}, {44, 30, 10000}}),
    };
    return line;
}

}  // namespace

TEST(CdiValues, SampleSectionValueAt)
{
    const core::Line line = sectionFixture();
    // The query at 9 is closest to the bare station at 10, yet it takes station 0, which is 9 away
    // against 11 for station 20. Outside the layers the one with the nearest bound supplies the
    // value, and depth still follows the queried level: 54 - 70 = -16 above the ground, 54 - 10 =
    // 44 below the last layer. A position beyond the line is still answered from its end station,
    // with only insideStationRange turned off.
    const struct {
        const char* name;
        double station, rl;
        double east, depth, value;
        bool valid, inRange, inLayer;
    } cases[] = {
        {"inside the first layer", 0, 45, 100, 5, 10, true, true, true},
        {"on a boundary within tolerance", 0, 40.00005, 100, 9.99995, 10, true, true, true},
        {"layered station nearer than the bare one", 9, 30, 100, 20, 100, true, true, true},
        {"below every layer: nearest bound", 12, 10, 120, 44, 10000, true, true, false},
        {"above every layer: nearest bound", 20, 70, 120, -16, 1000, true, true, false},
        {"NaN rl: first layer, depth from its middle", 0, NaN, 100, 5, 10, true, true, false},
        {"out of range", 25, 50, 120, 4, 1000, true, false, true},
        {"just inside the widened range", 20.00005, 50, 120, 4, 1000, true, true, true},
        {"NaN station", NaN, 45, NaN, NaN, NaN, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::SectionSample s = core::sampleSectionValueAt(line, c.station, c.rl, 0, 1.0);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.insideStationRange, c.inRange);
        EXPECT_EQ(s.insideLayer, c.inLayer);
        EXPECT_TRUE(same(c.east, s.east)) << s.east;
        // Depth is a difference of levels, so an absolute tolerance fits it. NaN needs its own
        // branch because it fails every less-than.
        EXPECT_TRUE(std::abs(c.depth - s.depth) < 1e-9 || (std::isnan(c.depth) && std::isnan(s.depth))) << s.depth;
        EXPECT_TRUE(same(c.value, s.value)) << s.value;
        EXPECT_TRUE(same(std::isnan(c.value) ? NaN : std::log10(c.value), s.log10Value)) << s.log10Value;
        if (c.valid) {
            EXPECT_EQ(s.north, 7);
        }
    }

    // Stored as log10 resistivity: the decoded value is used, the log follows it.
    const core::SectionSample logged = core::sampleSectionValueAt(line, 0, 45, 1, 1.0);
    // The layer found holds 10, so type 1 reads it as 10^10, and the logarithm leads back to 10.
    EXPECT_TRUE(same(1e10, logged.value));
    EXPECT_TRUE(same(10, logged.log10Value));

    EXPECT_FALSE(core::sampleSectionValueAt(core::Line(), 0, 0, 0, 1.0).valid);

    // No station has layers: the nearest station, valid but without a value.
    core::Line bare;
    bare.stations = {station(0, 1, 10, {}), station(5, 2, 11, {})};
    // Position 4 is closer to the station at 5 than to the one at 0, and the depth is 11 - 3 = 8.
    const core::SectionSample none = core::sampleSectionValueAt(bare, 4, 3, 0, 1.0);
    EXPECT_TRUE(none.valid);
    EXPECT_EQ(none.east, 2);
    EXPECT_EQ(none.depth, 8);
    EXPECT_TRUE(std::isnan(none.value));
    EXPECT_FALSE(none.insideLayer);
}

// The sorted lookups must pick the very station a scan in list order picks: the earlier of
// equal distances, the first within tolerance, skipping NaN positions, on unsorted lines with
// duplicate positions and stations without layers.
TEST(CdiValues, SortedLookupsAnswerAsListScans)
{
    core::Line line;
    line.stations = {
        station(30, 1, 60, {{60, 50, 5}}),
        station(10, 2, 61, {}),
        station(NaN, 3, 62, {{62, 52, 6}}),
        station(20, 4, 63, {{63, 53, 7}}),
        station(10, 5, 64, {{64, 54, 8}}),
        station(0, 6, 65, {{65, 55, 9}}),
        station(20, 7, 66, {{66, 56, 10}}),
        station(10.00005, 8, 67, {{67, 57, 11}}),
        station(-1e308, 9, 68, {}),
    };
    const core::SectionSampler sampler(line, 0, 1.0);
    // The lookup returns pointers into line's own station list, as the address comparisons below
    // show, so line has to outlive it and keep its stations unchanged.
    const core::StationLookup all(line);
    // The distance from 1e308 to the station at -1e308 overflows to infinity, and 1e-320 is a
    // subnormal number; both must still pick the same station as the scan.
    const double queries[] = {10, 10.00002, 10.00005, 10.0001, 15, 25, 20, 5, 0, -5, 40, 30.00009, 9.99993,
                              -1e308, 1e308, NaN, 1e-320};
    for (const double q : queries) {
        // Level 58 lies inside every layer of this line and 100 above them all. The layers hold
        // different values, so a wrong choice among the layered stations shows up in the sampled
        // value.
        for (const double rl : {NaN, 58.0, 100.0}) {
            SCOPED_TRACE(testing::Message() << "station " << q << " rl " << rl);
            const core::SectionSample want = core::sampleSectionValueAt(line, q, rl, 0, 1.0);
            const core::SectionSample got = sampler.at(q, rl);
            EXPECT_EQ(got.valid, want.valid);
            EXPECT_EQ(got.insideStationRange, want.insideStationRange);
            EXPECT_EQ(got.insideLayer, want.insideLayer);
            for (const auto& [g, w] : {std::pair{got.east, want.east}, {got.north, want.north},
                                       {got.depth, want.depth}, {got.value, want.value},
                                       {got.log10Value, want.log10Value}})
                EXPECT_TRUE(modeltest::sameBits(w, g)) << g << " vs " << w;
        }
        EXPECT_EQ(all.nearest(q), line.nearestStation(q)) << q;
    }
    EXPECT_EQ(all.nearest(25), &line.stations.at(0)) << "a tie goes to the earlier station";
    // Index 7 at 10.00005 is only 1e-5 away, but index 1 at 10 is 4e-5 away, also within 1e-4, and
    // comes earlier in the list.
    EXPECT_EQ(all.nearestWithin(10.00004, 1e-4), &line.stations.at(1)) << "first within tolerance, not nearest";

    std::vector<qsizetype> between;
    // Indices 5, 3 and 6 sit exactly on 0 or 20 and are left out.
    all.indicesBetween(0, 20, between);
    EXPECT_EQ(between, (std::vector<qsizetype>{1, 4, 7})) << "open range, list order";

    const core::Line empty;
    EXPECT_FALSE(core::SectionSampler(empty, 0, 1.0).at(0, 0).valid);
    EXPECT_EQ(core::StationLookup(empty).nearest(0), nullptr);
}
