/*
 * Exercises automatic picking on small hand-built profiles whose results can be worked out on
 * paper. One group evaluates a single rule at a single station through a table of cases, including
 * the text of each failure. A second runs the threshold pick over a whole line, and a third
 * rebuilds the nodes between anchors, editing the node list in place and then checking order,
 * values and survivors. Small builders supply stations, rules, value arrays and nodes, so each
 * test states only what differs from the defaults.
 */
#include "digitising/AutoPick.h"

#include "core/Line.h"
#include "core/Station.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using namespace core::digitising;

// Layers given as (top RL, bottom RL, resistivity) stored as resistivity (data type 0).
core::Station station(double value, double ground, const QList<core::CdiLayer>& layers)
{
    core::Station s;
    s.station = value;
    s.rl = ground;
    // Easting grows with the station value, so an expected 1020 shows that a node took its
    // position from the station at 20.
    s.easting = 1000 + value;
    s.northing = 2000;
    s.layers = layers;
    return s;
}

// The last member is the fallback reference level. NaN here means there is none, so a fixed depth
// must find its reference at the station itself.
const AutoPickContext kResistivity{0, 1.0, kNaN};

// A primary left at NaN means that no value was given. The two members after it stay NaN in every
// rule built here.
AutoPickRule rule(int mode, double primary = kNaN, bool interpolate = false)
{
    return AutoPickRule{mode, primary, kNaN, kNaN, interpolate};
}

// One row of an evaluation table. The expected rl is read only when ok is true, so the 0 in
// failing rows is a filler and not an expected level.
struct Case {
    const char* what;
    core::Station station;
    AutoPickRule rule;
    AutoPickContext context;
    bool ok;
    double rl;
    const char* message;
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const AutoPickResult r = evaluateAutoPickRule(c.station, c.rule, c.context);
        // The checks are non-fatal, so one wrong row does not hide the rows after it. The what
        // text identifies the row in the failure output.
        EXPECT_EQ(r.ok, c.ok) << c.what;
        // A failed evaluation must return NaN, so a caller cannot mistake a leftover number for a
        // level.
        if (c.ok)
            EXPECT_NEAR(r.rl, c.rl, 1e-9) << c.what;
        else
            EXPECT_TRUE(std::isnan(r.rl)) << c.what;
        // Compared for successes too: a pick that worked must leave the message empty.
        EXPECT_EQ(r.message, QString::fromLatin1(c.message)) << c.what;
    }
}

TEST(AutoPickEvaluation, FixedRulesAndTheSurface)
{
    // The ground at 100 differs from the highest layer bound at 95, so the rows show which one a
    // rule uses. Fixed depth 25 gives 100 - 25 = 75, measured from the ground, while the DEM rule
    // gives 95.
    const core::Station plain = station(0, 100, {{95, 90, 10}, {90, 80, 100}});
    // With neither ground nor layers, only the context can supply a reference: fallback 50 less
    // depth 5 gives 45.
    const core::Station bare = station(0, kNaN, {});
    runCases({
        {"fixed depth", plain, rule(AutoPickFixedDepth, 25), kResistivity, true, 75, ""},
        {"fixed depth from the fallback", bare, rule(AutoPickFixedDepth, 5), {0, 1, 50}, true, 45, ""},
        {"fixed depth without a depth", plain, rule(AutoPickFixedDepth), kResistivity, false, 0,
         "Fixed depth rule requires a numeric depth"},
        {"fixed depth without a reference", bare, rule(AutoPickFixedDepth, 5), kResistivity, false, 0,
         "No reference RL available for fixed depth rule"},
        {"fixed RL", bare, rule(AutoPickFixedRl, 12), kResistivity, true, 12, ""},
        {"fixed RL without a value", bare, rule(AutoPickFixedRl), kResistivity, false, 0,
         "Fixed RL rule requires a numeric RL value"},
        {"DEM: the highest layer bound", plain, rule(AutoPickDem), kResistivity, true, 95, ""},
        {"DEM: the ground", station(0, 60, {}), rule(AutoPickDem), kResistivity, true, 60, ""},
        {"DEM: nothing", bare, rule(AutoPickDem), kResistivity, false, 0, "DEM surface RL unavailable"},
        {"local minimum", plain, rule(AutoPickLocalMinimum, 3), kResistivity, false, 0,
         "Local extrema picking not implemented yet"},
        {"manual", plain, rule(AutoPickNone), kResistivity, false, 0, "Auto pick mode is not configured"},
        {"unknown mode", plain, rule(42), kResistivity, false, 0, "Auto pick mode is not configured"},
    });
}

TEST(AutoPickEvaluation, ConductiveTopAndResistiveBasement)
{
    // log10 values 2, 1, 2: threshold 1 (10 ohm m) is at or below for the middle layer.
    const core::Station dip = station(0, 100, {{100, 90, 100}, {90, 80, 10}, {80, 70, 100}});
    // The log10 values are 2, NaN, 0, 2, 0. With threshold 1.5 the first drop is hidden, because
    // the NaN layer separates 2 from 0 and no pair spans the gap. The next drop, from 2 to 0, lies
    // at 70.
    const core::Station broken = station(0, 100, {{100, 90, 100}, {90, 85, kNaN}, {85, 80, 1}, {80, 70, 100}, {70, 60, 1}});
    // Both layers have log10 value 3, so the conductive rule finds no drop and falls back to the
    // surface, and the basement rule answers with the top of the profile.
    const core::Station resistive = station(0, 100, {{100, 90, 1000}, {90, 80, 1000}});
    // log10 values 3, 0, 2, 3.
    const core::Station steps = station(0, 100, {{100, 90, 1000}, {90, 80, 1}, {80, 70, 100}, {70, 60, 1000}});
    // The log10 values are 3, 0, 0: the profile turns conductive and never recovers, so the
    // basement rule settles for the top of the last layer, 80.
    const core::Station conductiveBelow = station(0, 100, {{100, 90, 1000}, {90, 80, 1}, {80, 70, 1}});
    // Crossings are reported at the top of the layer that satisfies the rule. In steps, threshold
    // 2 skips the layer whose value is exactly 2 and picks 70, while 1.5 accepts it and picks 80.
    // Rows without a threshold still succeed for the basement rule, unlike fixed depth, where a
    // missing value is an error.
    runCases({
        {"conductive top at the crossing", dip, rule(AutoPickConductiveTop, 1), kResistivity, true, 90, ""},
        {"conductive top interpolated", dip, rule(AutoPickConductiveTop, 1.5, true), kResistivity, true, 90, ""},
        {"conductive top never crossing gives the surface", resistive, rule(AutoPickConductiveTop, 1), kResistivity,
         true, 100, ""},
        {"a NaN layer breaks the crossing", broken, rule(AutoPickConductiveTop, 1.5), kResistivity, true, 70, ""},
        {"conductive top with nothing", station(0, kNaN, {{kNaN, kNaN, 5}}), rule(AutoPickConductiveTop),
         kResistivity, false, 0, "DEM surface RL unavailable"},
        {"basement: equal to the threshold is not above", steps, rule(AutoPickResistiveBasementTop, 2), kResistivity,
         true, 70, ""},
        {"basement at the crossing", steps, rule(AutoPickResistiveBasementTop, 1.5), kResistivity, true, 80, ""},
        {"basement of an all-resistive profile is its top", resistive, rule(AutoPickResistiveBasementTop),
         kResistivity, true, 100, ""},
        {"basement never returning is the last layer's top", conductiveBelow, rule(AutoPickResistiveBasementTop),
         kResistivity, true, 80, ""},
        {"basement without layers", station(0, 100, {}), rule(AutoPickResistiveBasementTop), kResistivity, false, 0,
         "No resistive basement crossing found"},
    });

    // The layers supply only geometry here; the values at their centres, 95 and 85, are passed as
    // separate arguments.
    core::CdiLayer upper{100, 90, 0}, lower{90, 80, 0};
    EXPECT_DOUBLE_EQ(*interpolateLayerCrossing(upper, lower, 2, 1, 2), 95);  // the upper centre
    // 1.5 is halfway from 2 to 1, so the result is halfway between the centres: 95 - 0.5 * 10 =
    // 90.
    EXPECT_DOUBLE_EQ(*interpolateLayerCrossing(upper, lower, 2, 1, 1.5), 90);
    // Equal values give no slope to interpolate on, so there is no result even though the
    // threshold matches both.
    EXPECT_FALSE(interpolateLayerCrossing(upper, lower, 2, 2, 2));
    EXPECT_FALSE(interpolateLayerCrossing(lower, upper, 2, 1, 1.5));  // overlapping order
    EXPECT_FALSE(interpolateLayerCrossing(upper, lower, 2, 1, 3));    // outside the two values
}

// The defaults build an array that the threshold rule accepts. Changing the kind or dropping the
// metadata makes the rule pass over it.
core::StationSeries doiArray(const char* name, QList<double> values, qint32 kind = 2, bool method = true)
{
    core::StationSeries s;
    s.kind = kind;
    s.name = QString::fromLatin1(name);
    // One sample per layer, with the layer index as x and the layer's value as y. An array with
    // fewer samples than the station has layers is rejected.
    for (int i = 0; i < values.size(); ++i)
        s.samples.append(QPointF(i, values[i]));
    if (method)
        s.metadata.insert(QStringLiteral("doiMethod"), QStringLiteral("index"));
    return s;
}

TEST(AutoPickEvaluation, DoiIndexThreshold)
{
    const QList<core::CdiLayer> layers{{100, 90, 1}, {90, 80, 1}, {80, 70, 1}};
    const auto with = [&](QList<core::StationSeries> series, QList<core::CdiLayer> l = {}) {
        // An empty layer list selects the three default layers, so this helper cannot build a
        // station without layers.
        core::Station s = station(0, 100, l.isEmpty() ? layers : l);
        s.series = series;
        return s;
    };
    // Reaching the threshold includes equality: 0.1, 0.5, 0.9 against 0.5 picks the second layer's
    // top, 90. The threshold is checked before the arrays, since -1 is reported although no array
    // exists. In the letter case row each array fails a different test; accepting one would give a
    // pick at 100, and accepting two would give the message about multiple arrays.
    runCases({
        {"the first layer reaching it", with({doiArray("DOI_CDI", {0.1, 0.5, 0.9})}), rule(AutoPickCdiThreshold, 0.5),
         kResistivity, true, 90, ""},
        {"threshold 0 picks the top", with({doiArray("CDI", {0, 0.5, 0.9})}), rule(AutoPickCdiThreshold, 0),
         kResistivity, true, 100, ""},
        {"negative threshold", with({}), rule(AutoPickCdiThreshold, -1), kResistivity, false, 0,
         "CDI threshold requires a finite non-negative linear value"},
        {"two arrays", with({doiArray("DOI_CDI", {1, 1, 1}), doiArray("CDI", {1, 1, 1})}),
         rule(AutoPickCdiThreshold, 0.5), kResistivity, false, 0, "Multiple calculated CDI arrays found"},
        {"letter case and kind and metadata count",
         with({doiArray("doi_cdi", {1, 1, 1}), doiArray("CDI", {1, 1, 1}, 0), doiArray("CDI", {1, 1, 1}, 2, false)}),
         rule(AutoPickCdiThreshold, 0.5), kResistivity, false, 0,
         "Calculated CDI array is missing or has incompatible layers"},
        {"wrong length", with({doiArray("CDI", {1, 1})}), rule(AutoPickCdiThreshold, 0.5), kResistivity, false, 0,
         "Calculated CDI array is missing or has incompatible layers"},
        {"a negative value first", with({doiArray("CDI", {0.1, -1, 0.9})}), rule(AutoPickCdiThreshold, 0.5),
         kResistivity, false, 0, "Invalid CDI layer before threshold crossing"},
        {"overlapping layers", with({doiArray("CDI", {0.1, 0.2, 0.9})}, {{100, 90, 1}, {95, 80, 1}, {80, 70, 1}}),
         rule(AutoPickCdiThreshold, 0.5), kResistivity, false, 0, "Invalid CDI layer geometry"},
        {"never reached", with({doiArray("CDI", {0.1, 0.2, 0.3})}), rule(AutoPickCdiThreshold, 0.5), kResistivity,
         false, 0, "No layer reaches the linear CDI threshold"},
    });

    core::Line line;
    line.id = QStringLiteral("L9");
    // Seven stations without a crossing are more than the five messages kept, so the limit shows.
    for (int i = 0; i < 7; ++i) {
        core::Station s = station(i * 10, 100, layers);
        s.series = {doiArray("CDI", {0.1, 0.1, 0.1})};
        line.stations.append(s);
    }
    const LineThresholdPick none = pickCdiThresholdAlongLine(line, 0.5);
    EXPECT_EQ(none.picked, 0);
    // The counter covers all seven stations, although the message list ends at five.
    EXPECT_EQ(none.withoutCrossing, 7);
    // Fatal, because the next check indexes the list.
    ASSERT_EQ(none.messages.size(), 5);
    EXPECT_EQ(none.messages[1], "10: No layer reaches the linear CDI threshold");
    ASSERT_EQ(none.nodes.size(), 7);
    // A station without a crossing still gets a node: a stop with a NaN level. Nodes therefore
    // match stations index for index, which the lookup of nodes[3] below relies on.
    EXPECT_TRUE(none.nodes[0].autoPickStop);
    EXPECT_TRUE(std::isnan(none.nodes[0].rl));
    EXPECT_EQ(none.nodes[0].line, "L9");

    // Only the station at 30 now crosses: 0.6 in the second layer reaches 0.5, so the pick is that
    // layer's top at 90, a depth of 100 - 90 = 10. The smaller value below it does not matter.
    line.stations[3].series = {doiArray("CDI", {0.1, 0.6, 0.1})};
    const LineThresholdPick one = pickCdiThresholdAlongLine(line, 0.5);
    EXPECT_EQ(one.picked, 1);
    EXPECT_DOUBLE_EQ(one.nodes[3].rl, 90);
    EXPECT_DOUBLE_EQ(one.nodes[3].depth, 10);
}

// A line of stations every 10 m from 0 to 100, ground at 100, one layer 100..50.
core::Line flatLine()
{
    core::Line line;
    line.id = QStringLiteral("L1");
    // The layer is what makes a station count as having data; fills skip stations without any.
    for (int i = 0; i <= 10; ++i)
        line.stations.append(station(i * 10, 100, {{100, 50, 10}}));
    return line;
}

// The original flag keeps its Node default here, which marks an anchor; clearing it afterwards
// turns the same node into an interpolated one. The line name is also left unset, so the rebuild
// has to fill it in.
Node anchor(double s, double rl, AutoPickRule r = {}, bool stop = false)
{
    Node n;
    n.station = s;
    n.rl = rl;
    n.autoPickRule = r;
    n.autoPickStop = stop;
    return n;
}

// A propagation stop that is not an anchor.
Node stopAt(double s)
{
    Node n = anchor(s, kNaN, {}, true);
    n.original = false;
    return n;
}

// Keeps the list order, so comparing the result also checks that the rebuild leaves nodes sorted
// by station. Surviving stops count as not original and appear among the fills.
QList<double> stationsOf(const QList<Node>& nodes, bool original)
{
    QList<double> out;
    for (const Node& n : nodes)
        if (n.original == original)
            out.append(n.station);
    return out;
}

TEST(AutoPickRebuild, AnchorsPropagateToTheNextAnchorOrStop)
{
    const core::Line line = flatLine();
    // In the wide spacing row, 10 is too near the anchor at 0 and 20 is filled. Then 30 is only 10
    // m from the new node at 20, and 40 is 10 m from the anchor at 50, so both stay empty: fills
    // count as nodes for the spacing too.
    const struct {
        const char* what;
        QList<Node> nodes;
        double snap;
        QList<double> filled;
    } cases[] = {
        // Fixed depth: 30 m below the ground, filled between the anchors only.
        {"fixed depth span", {anchor(20, 70, rule(AutoPickFixedDepth)), anchor(60, 10)}, 12, {30, 40, 50}},
        // A stop at 45 ends the span there.
        {"stop inside an automatic span",
         {anchor(20, 70, rule(AutoPickFixedDepth)), stopAt(45), anchor(80, 10)}, 12, {30, 40, 45}},
        {"an anchor with a stop propagates nothing", {anchor(20, 70, rule(AutoPickFixedRl), true), anchor(60, 10)}, 12,
         {}},
        {"manual span interpolates", {anchor(0, 100), anchor(40, 60)}, 12, {10, 20, 30}},
        {"a stop inside a manual span blocks it", {anchor(0, 100), stopAt(25), anchor(40, 60)}, 1, {25}},
        // Fill spacing 0.4 * 30 = 12: stations within 12 m of a node stay empty.
        {"wide fill spacing", {anchor(0, 100), anchor(50, 50)}, 30, {20}},
        // Tolerance 0: eps 0.0001 and spacing 0.0004, every station between is filled.
        {"no tolerance", {anchor(0, 100), anchor(30, 70)}, 0, {10, 20}},
    };
    for (const auto& c : cases) {
        // Work on a copy, because the rebuild changes the list in place and the table is const.
        QList<Node> nodes = c.nodes;
        rebuildInterpolatedNodes(line, nodes, c.snap, 0, 1.0, QStringLiteral("label"));
        EXPECT_EQ(stationsOf(nodes, false), c.filled) << c.what;
        // Anchors and stops are stamped with the line's id as well as the fills, and the id is
        // used rather than the label passed in.
        for (const Node& n : nodes)
            EXPECT_EQ(n.line, "L1") << c.what;
    }

    QList<Node> fixed{anchor(20, 70, rule(AutoPickFixedDepth)), anchor(60, 10)};
    ASSERT_TRUE(rebuildInterpolatedNodes(line, fixed, 12, 0, 1.0, {}));
    EXPECT_DOUBLE_EQ(fixed[0].autoPickRule.primary, 30);  // locked to the anchor's depth
    // Index 1 is the fill at station 30, placed between the anchors: ground 100 less the locked
    // depth 30.
    EXPECT_DOUBLE_EQ(fixed[1].rl, 70);
    EXPECT_FALSE(fixed[1].original);
    // The second run starts with two anchors and three fills. The old fills are dropped before new
    // ones are made, so the count stays at five.
    rebuildInterpolatedNodes(line, fixed, 12, 0, 1.0, {});
    EXPECT_EQ(fixed.size(), 5);  // rebuilt, not added twice
}

TEST(AutoPickRebuild, OldInterpolatedNodesMakeWayAndStopsStay)
{
    const core::Line line = flatLine();
    // Only 0.1 m from station 30, this node would block the fill there if it were still present
    // when spacing is checked.
    Node old = anchor(29.9, 0);
    old.original = false;
    Node outside = anchor(95, 0);
    outside.original = false;
    QList<Node> nodes{anchor(0, 100), old, anchor(40, 60), outside, stopAt(90)};
    ASSERT_TRUE(rebuildInterpolatedNodes(line, nodes, 12, 0, 1.0, {}));
    // The old node at 29.9 went first, so 30 is filled; the stop survives; 95 lies past the last anchor.
    EXPECT_EQ(stationsOf(nodes, false), (QList<double>{10, 20, 30, 90}));
    // The fill at 30 comes from the anchors, 100 - 40 * 30 / 40 = 70, and not from the old node's
    // 0.
    EXPECT_DOUBLE_EQ(nodes[3].rl, 70);

    Node near = anchor(40.3, 1);
    near.original = false;
    QList<Node> single{anchor(50, 50), near};
    rebuildInterpolatedNodes(line, single, 12, 0, 1.0, {});
    EXPECT_EQ(single.size(), 1);  // a single anchor keeps nothing else
}

// Stations out of order, repeated, without position or without data: fills still come from
// the first listed station at each position, and fixed depths from the right ground.
TEST(AutoPickRebuild, UnsortedAndRepeatedStations)
{
    core::Line line;
    line.id = QStringLiteral("L1");
    // Index 2 and index 3 share station 20 but have grounds 120 and 80, index 4 has no position,
    // and index 6 has no layers. Later checks refer to these indexes, so keep the order.
    line.stations = {station(30, 100, {{100, 50, 10}}), station(10, 100, {{100, 50, 10}}),
                     station(20, 120, {{120, 50, 10}}), station(20, 80, {{80, 50, 10}}),
                     station(kNaN, 100, {{100, 50, 10}}),  station(0, 90, {{90, 50, 10}}),
                     station(25, 100, {}),                 station(40, 110, {{110, 50, 10}})};
    // Marks the repeated station, so that taking its coordinates instead of the first one's would
    // show.
    line.stations[3].easting = 5555;

    // The anchors are given in reverse to show that the rebuild does not depend on their order.
    QList<Node> manual{anchor(40, 60), anchor(0, 100)};
    ASSERT_TRUE(rebuildInterpolatedNodes(line, manual, 1, 0, 1.0, {}));
    EXPECT_EQ(stationsOf(manual, false), (QList<double>{10, 20, 30}));  // 25 has no data
    // Index 2 after sorting is station 20, halfway between 100 and 60.
    EXPECT_DOUBLE_EQ(manual[2].rl, 80);
    EXPECT_DOUBLE_EQ(manual[2].east, 1020);

    // 20 m below each station's ground, the anchor's depth taken at station 0.
    QList<Node> depth{anchor(0, 70, rule(AutoPickFixedDepth)), anchor(40, 0)};
    ASSERT_TRUE(rebuildInterpolatedNodes(line, depth, 1, 0, 1.0, {}));
    // Ground 90 at station 0 less the anchor's level 70 gives the locked depth of 20.
    EXPECT_DOUBLE_EQ(depth[0].autoPickRule.primary, 20);
    EXPECT_EQ(stationsOf(depth, false), (QList<double>{10, 20, 30}));
    // The first station listed at 20 has ground 120, giving 100; the repeated one would give 60.
    EXPECT_DOUBLE_EQ(depth[2].rl, 100);
    // Comparing addresses tells the two stations at 20 apart, which comparing station values could
    // not.
    EXPECT_EQ(findAutoPickStation(line, 22, true), &line.stations[2]);
    // With 25 left out, 20 is 4.9 away and 30 is 5.1 away, so 20 wins narrowly.
    EXPECT_EQ(findAutoPickStation(line, 24.9, true), &line.stations[2]) << "the bare station at 25 is not counted";
    EXPECT_EQ(findAutoPickStation(line, 24.9, false), &line.stations[6]);
    EXPECT_EQ(findAutoPickStation(line, 41, true), nullptr);
}

TEST(AutoPickRebuild, StationLookupAndDescriptions)
{
    core::Line line = flatLine();
    line.stations[5].layers.clear();  // station 50 has no data
    // With 50 skipped, 40 is nearer to 49 than 60 is: 9 against 11.
    EXPECT_EQ(findAutoPickStation(line, 49, true)->station, 40);
    EXPECT_EQ(findAutoPickStation(line, 49, false)->station, 50);
    // A position past the last station gives null, even when it is only 1 m beyond.
    EXPECT_EQ(findAutoPickStation(line, 101, false), nullptr);
    EXPECT_EQ(findAutoPickStation(line, kNaN, false), nullptr);

    // The value is shown with two decimals and its unit only when it is set and the mode uses one:
    // fixed depth without a number loses the brackets, and the DEM rule ignores its 4.
    const struct {
        AutoPickRule rule;
        const char* text;
    } texts[] = {
        {rule(AutoPickFixedDepth, 25), "Auto: Fixed depth (25.00 m)"},
        {rule(AutoPickFixedDepth), "Auto: Fixed depth"},
        {rule(AutoPickFixedRl, -3.456), "Auto: Fixed RL (-3.46 m RL)"},
        {rule(AutoPickConductiveTop, 1.5), "Auto: Conductive top (1.50 LogRes)"},
        {rule(AutoPickCdiThreshold, 0.2), "Auto: DOI boundary (0.20 linear CDI)"},
        {rule(AutoPickDem, 4), "Auto: DEM surface"},
        {rule(AutoPickNone), "Auto: Manual only"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(autoPickSurfaceDescription(t.rule), QString::fromLatin1(t.text));

    core::Line nameless;
    // The line's id comes first. Without a line or an id, the file name is used with only its last
    // suffix removed, so y.z.cdi becomes y.z. An empty path leaves the literal text line.
    const struct {
        const core::Line* line;
        const char* path;
        const char* key;
    } keys[] = {{&line, "/x/y.cdi", "L1"}, {&nameless, "/x/y.cdi", "y"}, {nullptr, "/x/y.z.cdi", "y.z"}, {nullptr, "", "line"}};
    for (const auto& k : keys)
        EXPECT_EQ(resolveLineKey(k.line, QString::fromLatin1(k.path)), QString::fromLatin1(k.key)) << k.path;
}

}  // namespace
