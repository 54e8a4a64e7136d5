/*
 * Checks how one station's raw depth values, given as tops, bottoms, thicknesses or RLs, become a
 * full set of layer depths and elevations. buildCdiLayerDepths repairs bad input without failing
 * and records what it did in flags, so the tests compare numbers and flags together. A table of
 * edge cases runs through both the returning and the reusing overload. The last tests follow the
 * result into cdiDepthBreaks, which turns bottom elevations into floats.
 */
#include "import/CdiLayerDepths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "core/Nan.h"

using qirdata::buildCdiLayerDepths;
using qirdata::CdiLayerDepths;
using qirdata::DepthFieldType;
using qirdata::DepthSignConvention;

namespace {

using core::kNaN;
using core::kInf;

// Joins the names of the raised flags in a fixed order, so a table row can state its flags as one
// string such as "invalid,inferred". An empty string means that nothing had to be repaired or
// guessed, and a mismatch prints readable names.
std::string flagsOf(const CdiLayerDepths& d)
{
    std::string s;
    const auto add = [&](bool on, const char* name) {
        if (!on)
            return;
        if (!s.empty())
            s += ',';
        s += name;
    };
    add(d.signViolation, "sign");
    add(d.invalidValues, "invalid");
    add(d.nonMonotonic, "order");
    add(d.negativeThickness, "negative");
    add(d.inferredLastBottom, "inferred");
    add(d.aboveGround, "above");
    add(d.extraValues, "extra");
    return s;
}

// One station's input with its expected result. The four expected lists need one entry per layer;
// thicknesses and midpoints are not listed because the loop derives them from these.
struct DepthCase {
    const char* name;
    int layers;
    QList<double> values;
    DepthFieldType type;
    DepthSignConvention convention;
    double ground;
    std::vector<double> top;
    std::vector<double> bottom;
    std::vector<double> topRl;
    std::vector<double> bottomRl;
    std::string flags;
};

constexpr auto Pos = DepthSignConvention::BelowGroundPositive;
constexpr auto Neg = DepthSignConvention::BelowGroundNegative;

}  // namespace

TEST(CdiLayerDepths, EdgeCaseTable)
{
    // In the first row the tops 0, 5, 12 leave the last bottom open, so the previous thickness of
    // 7 is repeated: 12 + 7 = 19, and with the ground at 100 its RL is 81. A fourth value, 20 in
    // the second row, is used as that bottom instead. In the row with a top RL of 105 over ground
    // at 100, the depth is clamped to 0 but the RL stays 105, so the repeated thickness is 15 (105
    // - 90), not 10.
    const std::vector<DepthCase> cases = {
        {"tops repeat the last positive thickness", 3, {0, 5, 12}, DepthFieldType::TopDepth, Pos, 100,
         {0, 5, 12}, {5, 12, 19}, {100, 95, 88}, {95, 88, 81}, "inferred"},
        {"a value past the last layer gives its bottom", 3, {0, 5, 12, 20}, DepthFieldType::TopDepth, Pos, 100,
         {0, 5, 12}, {5, 12, 20}, {100, 95, 88}, {95, 88, 80}, "extra"},
        {"a single top with nothing after it", 1, {3}, DepthFieldType::TopDepth, Pos, 0, {3}, {3}, {-3}, {-3},
         "inferred"},
        {"a missing first top starts at the surface", 2, {kNaN, 5}, DepthFieldType::TopDepth, Pos, 10, {0, 5},
         {5, 10}, {10, 5}, {5, 0}, "invalid,inferred"},
        {"bottoms running upwards are repaired", 3, {5, 3, 9}, DepthFieldType::BottomDepth, Pos, 0, {0, 5, 5},
         {5, 5, 9}, {0, -5, -5}, {-5, -5, -9}, "order"},
        {"bottoms with RL are read as bottoms", 2, {10, 30}, DepthFieldType::BottomDepthWithRl, Pos, 350, {0, 10},
         {10, 30}, {350, 340}, {340, 320}, ""},
        {"an absurd bottom takes the previous one", 3, {5, 1e6, 9}, DepthFieldType::BottomDepth, Pos, 0, {0, 5, 5},
         {5, 5, 9}, {0, -5, -5}, {-5, -5, -9}, "invalid"},
        {"an infinite bottom takes the previous one", 2, {5, kInf}, DepthFieldType::BottomDepth, Pos, 0, {0, 5},
         {5, 5}, {0, -5}, {-5, -5}, "invalid"},
        {"a thickness has no sign convention: a negative one is made 0", 2, {-2, 4}, DepthFieldType::Thickness,
         Neg, 0, {0, 0}, {0, 4}, {0, 0}, {0, -4}, "negative"},
        {"negative convention on bottoms", 2, {-2, 4}, DepthFieldType::BottomDepth, Neg, 0, {0, 2}, {2, 2}, {0, -2},
         {-2, -2}, "sign,order"},
        {"a negative thickness under the positive convention", 2, {3, -1}, DepthFieldType::Thickness, Pos, 0, {0, 3},
         {3, 3}, {0, -3}, {-3, -3}, "negative"},
        {"negative convention on tops", 2, {0, -4, -9}, DepthFieldType::TopDepth, Neg, 0, {0, 4}, {4, 9}, {0, -4},
         {-4, -9}, "extra"},
        {"thicknesses above 100 are real layers", 3, {2, 150, 3}, DepthFieldType::Thickness, Pos, 0, {0, 2, 152},
         {2, 152, 155}, {0, -2, -152}, {-2, -152, -155}, ""},
        {"a thickness of 1e6 is absurd", 2, {2, 1e6}, DepthFieldType::Thickness, Pos, 0, {0, 2}, {2, 2}, {0, -2},
         {-2, -2}, "invalid"},
        {"missing thicknesses are zero", 2, {2}, DepthFieldType::Thickness, Pos, 0, {0, 2}, {2, 2}, {0, -2}, {-2, -2},
         "invalid"},
        {"bottom RLs running upwards are repaired", 2, {45, 47}, DepthFieldType::RlBottomOfLayer, Pos, 50, {0, 5},
         {5, 5}, {50, 45}, {45, 45}, "order"},
        {"an absurd bottom RL takes the top", 2, {45, -2e6}, DepthFieldType::RlBottomOfLayer, Pos, 50, {0, 5},
         {5, 5}, {50, 45}, {45, 45}, "invalid"},
        {"a top RL above ground is clamped to the surface", 2, {105, 90}, DepthFieldType::RlTopOfLayer, Pos, 100,
         {0, 10}, {10, 25}, {105, 90}, {90, 75}, "inferred,above"},
        {"a missing first top RL is the ground", 2, {kNaN, 90}, DepthFieldType::RlTopOfLayer, Pos, 100, {0, 10},
         {10, 20}, {100, 90}, {90, 80}, "invalid,inferred"},
        {"a non-finite ground level counts as 0", 1, {5}, DepthFieldType::BottomDepth, Pos, kNaN, {0}, {5}, {0}, {-5},
         "invalid"},
        {"a non-finite ground level under RL forms", 1, {-5}, DepthFieldType::RlBottomOfLayer, Pos, kInf, {0}, {5},
         {0}, {-5}, "invalid"},
    };
    // Stations reuse one result: whatever the station before left in it must not show.
    CdiLayerDepths reused;
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CdiLayerDepths d = buildCdiLayerDepths(c.layers, c.values, c.type, c.convention, c.ground);
        // The same object goes through the whole table without being reset here. Rows differ in
        // layer count and flags, so a list that is not resized or a flag that is not cleared shows
        // up as a difference from the fresh result.
        buildCdiLayerDepths(c.layers, c.values, c.type, c.convention, c.ground, reused);
        EXPECT_EQ(reused.topDepth, d.topDepth);
        EXPECT_EQ(reused.bottomDepth, d.bottomDepth);
        EXPECT_EQ(reused.thickness, d.thickness);
        EXPECT_EQ(reused.topRl, d.topRl);
        EXPECT_EQ(reused.bottomRl, d.bottomRl);
        EXPECT_EQ(reused.midDepth, d.midDepth);
        EXPECT_EQ(reused.midRl, d.midRl);
        EXPECT_EQ(flagsOf(reused), flagsOf(d));
        EXPECT_EQ(d.topDepth, c.top);
        EXPECT_EQ(d.bottomDepth, c.bottom);
        EXPECT_EQ(d.topRl, c.topRl);
        EXPECT_EQ(d.bottomRl, c.bottomRl);
        EXPECT_EQ(flagsOf(d), c.flags);
        // The sizes are asserted before the loop below indexes these lists by layer.
        ASSERT_EQ(d.thickness.size(), std::size_t(c.layers));
        ASSERT_EQ(d.midDepth.size(), std::size_t(c.layers));
        ASSERT_EQ(d.midRl.size(), std::size_t(c.layers));
        for (int i = 0; i < c.layers; ++i) {
            EXPECT_DOUBLE_EQ(d.thickness[i], c.bottom[i] - c.top[i]) << "layer " << i;
            EXPECT_DOUBLE_EQ(d.midDepth[i], c.top[i] + 0.5 * (c.bottom[i] - c.top[i])) << "layer " << i;
            // The middle RL is taken between the two RLs, not from the ground and the middle
            // depth. The two differ when a top lies above ground: RLs 105 and 90 give 97.5, while
            // ground 100 less middle depth 5 would give 95.
            EXPECT_DOUBLE_EQ(d.midRl[i], c.topRl[i] - 0.5 * (c.topRl[i] - c.bottomRl[i])) << "layer " << i;
        }
    }
}

TEST(CdiLayerDepths, TopDepthMidValuesAndThicknesses)
{
    // The last layer repeats the thickness 7 and ends at 19, so its middle is 12 + 3.5 = 15.5, and
    // its middle RL is 100 - 15.5 = 84.5.
    const CdiLayerDepths d = buildCdiLayerDepths(3, {0, 5, 12}, DepthFieldType::TopDepth, Pos, 100);
    EXPECT_EQ(d.thickness, (std::vector<double>{5, 7, 7}));
    EXPECT_EQ(d.midDepth, (std::vector<double>{2.5, 8.5, 15.5}));
    EXPECT_EQ(d.midRl, (std::vector<double>{97.5, 91.5, 84.5}));
}

TEST(CdiLayerDepths, NoLayersGiveEmptyListsAndNoFlags)
{
    // A negative layer count must behave like 0 and not reach a resize, where it would turn into a
    // huge size.
    for (int layers : {0, -3}) {
        const CdiLayerDepths d = buildCdiLayerDepths(layers, {1, 2, 3}, DepthFieldType::TopDepth, Pos, 10);
        EXPECT_TRUE(d.topDepth.empty());
        EXPECT_TRUE(d.midRl.empty());
        EXPECT_EQ(flagsOf(d), "");
        // Also into a result that held layers and flags.
        CdiLayerDepths reused;
        // The missing first top and the negative second one raise flags, so the reused result has
        // something to lose.
        buildCdiLayerDepths(2, {kNaN, -5}, DepthFieldType::TopDepth, Pos, 10, reused);
        // If the setup stopped raising flags, the check for cleared flags below would pass without
        // proving anything, so this stops the test first.
        ASSERT_FALSE(flagsOf(reused).empty());
        buildCdiLayerDepths(layers, {1, 2, 3}, DepthFieldType::TopDepth, Pos, 10, reused);
        EXPECT_TRUE(reused.topDepth.empty());
        EXPECT_TRUE(reused.bottomRl.empty());
        EXPECT_EQ(flagsOf(reused), "");
    }
}

TEST(CdiLayerDepths, ConstantThicknessesDeeperThanAHundredKeepTheirDepth)
{
    // Constant and Values depth modes feed thicknesses; 30 layers of 120 m reach 3600 m.
    const QList<double> thicknesses(30, 120.0);
    const CdiLayerDepths d = buildCdiLayerDepths(30, thicknesses, DepthFieldType::Thickness, Pos, 400);
    // 120 m is an ordinary thickness; a limit that dropped it would flag the values and flatten
    // the model.
    EXPECT_FALSE(d.invalidValues);
    EXPECT_DOUBLE_EQ(d.bottomDepth.back(), 3600.0);
    // The bottom RL goes below zero, 400 - 3600 = -3200, and must not be clamped.
    EXPECT_DOUBLE_EQ(d.bottomRl.back(), 400.0 - 3600.0);
}

TEST(CdiLayerDepths, ThicknessesStackTheSameUnderEitherConvention)
{
    // An inversion's 30 layer thicknesses, growing with depth as such models do.
    const QList<double> thicknesses = {2,  2,  2.5, 2.5, 3,  3,  3.5, 4,  4.5, 5,  5.5, 6,    6.5, 7.5, 8,
                                       9,  10, 11,  12,  13.5, 15, 16.5, 18, 20, 22, 24, 26.5, 29,  32,  35};
    std::vector<double> tops;
    std::vector<double> bottoms;
    double running = 0.0;
    // Stacks the thicknesses independently of the code under test. They are multiples of 0.5, so
    // the sums are exact in a double and the lists can be compared with plain equality.
    for (double t : thicknesses) {
        tops.push_back(running);
        running += t;
        bottoms.push_back(running);
    }
    // The sign convention says how depths are written. Thicknesses have no direction, so both
    // conventions must give the same layers and no sign flag.
    for (const DepthSignConvention convention : {Pos, Neg}) {
        SCOPED_TRACE(convention == Pos ? "positive" : "negative");
        const CdiLayerDepths d = buildCdiLayerDepths(30, thicknesses, DepthFieldType::Thickness, convention, 312.5);
        EXPECT_EQ(flagsOf(d), "");
        EXPECT_EQ(d.topDepth, tops);
        EXPECT_EQ(d.bottomDepth, bottoms);
        EXPECT_EQ(d.thickness, std::vector<double>(thicknesses.cbegin(), thicknesses.cend()));
        // The thicknesses add up to 359, which puts the base of the model at 312.5 - 359 = -46.5.
        EXPECT_EQ(d.bottomRl.back(), 312.5 - running);
    }
}

TEST(CdiLayerDepths, DepthBreaksAreBottomElevations)
{
    const CdiLayerDepths d = buildCdiLayerDepths(2, {10, 30}, DepthFieldType::BottomDepth, Pos, 350);
    // Starts as true so that the check below proves the call clears it, and does not merely leave
    // it alone.
    bool reset = true;
    // Breaks are elevations, not depths: 350 - 10 = 340 and 350 - 30 = 320.
    EXPECT_EQ(qirdata::cdiDepthBreaks(d, 350, &reset), (std::vector<float>{340.0f, 320.0f}));
    EXPECT_FALSE(reset);
}

TEST(CdiLayerDepths, NonFiniteDepthBreakIsResetToTheGroundNotToSeaLevel)
{
    CdiLayerDepths d;
    // The result is filled by hand with bottom RLs alone, as values like these are meant to be
    // repaired before they get this far. A float ends near 3.4e38, so 1e39 would turn into
    // infinity when narrowed and has to be caught as well.
    d.bottomRl = {345.0, kNaN, kInf, 1e39};  // the last one does not fit a float
    bool reset = false;
    // The three unusable breaks take the ground level of 350. A 0 there would place the layer
    // bottom at sea level, 350 m below the surface.
    EXPECT_EQ(qirdata::cdiDepthBreaks(d, 350.0, &reset), (std::vector<float>{345.0f, 350.0f, 350.0f, 350.0f}));
    EXPECT_TRUE(reset);
    // With no usable ground either, the surface is the datum.
    EXPECT_EQ(qirdata::cdiDepthBreaks(d, kNaN), (std::vector<float>{345.0f, 0.0f, 0.0f, 0.0f}));
}
