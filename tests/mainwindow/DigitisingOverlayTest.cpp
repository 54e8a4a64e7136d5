// What a section is handed of a digitised surface: drawable nodes, their order along the
// polyline, which nodes show as selected, and the numbers of the surfaces drawn.
#include "mainwindow/DigitisingOverlay.h"

#include "core/Line.h"
#include "core/Station.h"
#include "digitising/Surfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::digitising::Node;
using mainwindow::NodeSelectionView;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Node node(double station, double rl, bool original = true, int mode = core::digitising::AutoPickNone)
{
    Node n;
    n.station = station;
    n.rl = rl;
    n.original = original;
    n.autoPickRule.mode = mode;
    return n;
}

TEST(DigitisingOverlay, PolylineKeepsDrawableNodesByStationThenRl)
{
    const QList<Node> nodes = {
        node(80, 3),
        node(50, 10),
        node(nan, 4),                                             // no station: left out
        node(60, nan),                                            // no RL: left out
        node(70, nan, false, core::digitising::AutoPickCdiThreshold),  // kept without an RL
        node(50, -5),
        node(50.0 + 50.0 * 1e-13, -7),                            // the same station as 50
    };
    const QList<QPointF> points = mainwindow::surfacePolylinePoints(nodes);
    ASSERT_EQ(points.size(), 5);
    EXPECT_EQ(points[0], QPointF(50.0 + 50.0 * 1e-13, -7));
    EXPECT_EQ(points[1], QPointF(50, -5));
    EXPECT_EQ(points[2], QPointF(50, 10));
    EXPECT_EQ(points[3].x(), 70);
    EXPECT_TRUE(std::isnan(points[3].y()));
    EXPECT_EQ(points[4], QPointF(80, 3));
}

TEST(DigitisingOverlay, RasterNodesFollowTheListAndMarkTheSelection)
{
    const QString path = QStringLiteral("L100");
    const QList<Node> nodes = {node(100.0009, 5), node(100.002, 6), node(100.0, 7, false), node(60, nan), node(300, 8)};

    struct Case {
        const char* name;
        std::optional<NodeSelectionView> single;
        std::optional<NodeSelectionView> selection;
        QList<bool> selected;  // per drawable node
    };
    const QList<Case> cases = {
        {"nothing selected", std::nullopt, std::nullopt, {false, false, false, false}},
        // Within 0.001 of 100.0; interpolated nodes are never marked.
        {"single node", NodeSelectionView{path, 1, {100.0}}, std::nullopt, {true, false, false, false}},
        {"single on another surface", NodeSelectionView{path, 2, {100.0}}, std::nullopt, {false, false, false, false}},
        {"single on another line", NodeSelectionView{QStringLiteral("l100"), 1, {100.0}}, std::nullopt,
         {false, false, false, false}},
        {"rubber band", std::nullopt, NodeSelectionView{path, 1, {100.002, 300.0}}, {false, true, false, true}},
        {"single and band", NodeSelectionView{path, 1, {300.0}}, NodeSelectionView{path, 1, {100.002}},
         {false, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<heatmap::DigitisedNode> raster = mainwindow::buildRasterNodes(nodes, path, 1, c.single, c.selection);
        ASSERT_EQ(raster.size(), 4);  // the node without an RL is not drawable
        EXPECT_EQ(raster[0].dataPoint, QPointF(100.0009, 5));
        EXPECT_TRUE(raster[0].manual);
        EXPECT_FALSE(raster[2].manual);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(raster[i].selected, c.selected[i]) << i;
    }
}

TEST(DigitisingOverlay, SurfacesToDrawAndReadoutValues)
{
    EXPECT_EQ(mainwindow::surfacesToDraw({QStringLiteral("3"), QStringLiteral(" 1"), QStringLiteral("x"), QStringLiteral("0"),
                                          QStringLiteral("3")},
                                         2),
              (QList<int>{1, 2, 3}));
    // The active surface is drawn even when its box is unchecked.
    EXPECT_EQ(mainwindow::surfacesToDraw({}, 4), (QList<int>{4}));
    EXPECT_EQ(mainwindow::formatReadoutValue(1234.56789, 3), QStringLiteral("1234.568"));
    EXPECT_EQ(mainwindow::formatReadoutValue(-0.5, 3), QStringLiteral("-0.500"));
    EXPECT_EQ(mainwindow::formatReadoutValue(nan, 3), QStringLiteral("NaN"));
    EXPECT_EQ(mainwindow::formatReadoutValue(std::numeric_limits<double>::infinity(), 3), QStringLiteral("NaN"));
}

TEST(DigitisingOverlay, ElevationProfileOfALineWithoutCdi)
{
    core::Line line;
    for (const auto& [station, rl] : {std::pair{20.0, 105.0}, {10.0, nan}, {nan, 99.0}}) {
        core::Station s;
        s.station = station;
        s.rl = rl;
        line.stations.append(s);
    }
    EXPECT_FALSE(mainwindow::lineHasCdi(line));
    // A station without a value takes its index, a missing ground RL is 0.
    EXPECT_EQ(mainwindow::elevationProfile(line), (QList<QPointF>{{2, 99}, {10, 0}, {20, 105}}));
    line.stations[1].layers.append(core::CdiLayer{});
    EXPECT_TRUE(mainwindow::lineHasCdi(line));
}

}  // namespace
