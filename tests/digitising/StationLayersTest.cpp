#include "digitising/StationLayers.h"

#include "core/Nan.h"
#include "core/Station.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::kNaN;
using core::digitising::buildStationLayers;
using core::digitising::conductanceBetweenDepths;
using core::digitising::LayerInterval;

core::Station stationWith(double ground, const QList<core::CdiLayer>& layers)
{
    core::Station s;
    s.rl = ground;
    s.layers = layers;
    return s;
}

TEST(StationLayers, DepthIntervalsBelowTheGround)
{
    // Stored bottom-up and with layers that must be left out.
    const core::Station s = stationWith(200, {
                                                 {190, 170, 50},         // 10..30
                                                 {205, 190, 10},         // above the ground: 0..10
                                                 {150, 140, kNaN},       // no value
                                                 {kNaN, kNaN, 5},        // no bound
                                                 {140, kNaN, 5},         // one bound: too thin
                                                 {130, 130.0000005, 5},  // thinner than 1e-6
                                                 {120, 100, 25},         // 80..100
                                             });
    const QList<LayerInterval> layers = buildStationLayers(s, 0, 1.0);
    ASSERT_EQ(layers.size(), 3);
    const double expected[3][3] = {{0, 10, 10}, {10, 30, 50}, {80, 100, 25}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(layers[i].top, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(layers[i].bottom, expected[i][1]) << i;
        EXPECT_DOUBLE_EQ(layers[i].resistivity, expected[i][2]) << i;
    }
    // Stored as log10 resistivity: decoded through the data type.
    EXPECT_DOUBLE_EQ(buildStationLayers(stationWith(200, {{200, 190, 2}}), 1, 1.0).value(0).resistivity, 100.0);
    EXPECT_TRUE(buildStationLayers(stationWith(kNaN, {{190, 170, 50}}), 0, 1.0).isEmpty());
    // A data type that decodes nothing leaves every layer out.
    EXPECT_TRUE(buildStationLayers(stationWith(200, {{190, 170, 50}}), 9, 1.0).isEmpty());
}

TEST(StationLayers, ConductanceBetweenDepths)
{
    const QList<LayerInterval> layers{{0, 10, 10}, {10, 30, 50}, {30, 30.0000005, 1e-9}};
    struct Case {
        double reference;
        std::optional<double> upper;
        double lower;
        int maxLayers;
        double expected;
    } cases[] = {
        {200, {}, 185, -1, 10.0 / 10 + 5.0 / 50},   // ground to 15 m
        {200, {}, 150, -1, 1.0 + 20.0 / 50},        // below the deepest layer
        {200, 195, 185, -1, 5.0 / 10 + 5.0 / 50},   // 5 to 15 m
        {200, 185, 195, -1, 5.0 / 10 + 5.0 / 50},   // the order of the bounds does not matter
        {200, {}, 185, 1, 1.0},                     // first layer only
        {200, {}, 185, 0, 0.0},
        {200, {}, 250, -1, 0.0},                    // lower RL above the reference: both depths clamp to 0
        {200, {}, 199.9999995, -1, 0.0},            // shorter than 1e-6
    };
    for (const Case& c : cases)
        EXPECT_NEAR(conductanceBetweenDepths(layers, c.reference, c.upper, c.lower, c.maxLayers), c.expected, 1e-12)
            << c.lower << " " << c.maxLayers;
    EXPECT_TRUE(std::isnan(conductanceBetweenDepths(layers, kNaN, {}, 185, -1)));
    EXPECT_TRUE(std::isnan(conductanceBetweenDepths(layers, 200, {}, kNaN, -1)));
    EXPECT_TRUE(std::isnan(conductanceBetweenDepths(layers, 200, kNaN, 185, -1)));
    EXPECT_DOUBLE_EQ(conductanceBetweenDepths({}, 200, {}, 185, -1), 0.0);
}

}  // namespace
