/*
 * Checks that the rules handed to a 3D scene build filter and place drill holes exactly as the
 * drilling model does. A model is loaded with two surveyed holes, the rules are taken from it, and
 * each answer is compared with the drilling functions. The model's filter is then changed to show
 * that rules already taken keep their old answers.
 */
#include "drilling/DrillingModel.h"
#include "drilling/DrillingTrace.h"
#include "drilling/PlanOverlay.h"
#include "mainwindow/viewer3d/DrillingSceneRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

core::drilling::Hole surveyedHole(const QString& id, double azimuth)
{
    core::drilling::Hole h;
    h.id = id;
    h.east = 1000.0;
    h.north = 2000.0;
    h.rl = 350.0;
    h.depth = 200.0;
    h.azimuth = azimuth;
    h.dip = 60.0;
    // The surveys end at 100 of 200 depth units and turn the hole by 20 degrees, so a straight
    // line from the collar would give other positions.
    h.surveys = {{0.0, azimuth, 60.0}, {100.0, azimuth + 20.0, 50.0}};
    return h;
}

mainwindow::DrillHoleRecord recordOf(const core::drilling::Hole& h)
{
    // A record carries no azimuth, dip or surveys. The rules have to find those by the hole's id.
    return {h.id, h.east, h.north, h.rl, h.depth};
}

}  // namespace

TEST(DrillingSceneRules, FilterAndPlaceHolesAsTheDrillingModelDoes)
{
    core::drilling::Model model;
    core::drilling::Configuration configuration;
    configuration.colour = QColor(0x0a, 0xb0, 0xc0);
    configuration.holeIdFilter = QStringLiteral("^rc");
    configuration.holeIdFilterRegex = true;
    core::drilling::LoadResult loaded;
    loaded.holes = {surveyedHole("RC001", 45.0), surveyedHole("DD002", 200.0)};
    model.applyLoadResult(configuration, loaded);
    ASSERT_EQ(model.holes().size(), 2);

    const std::shared_ptr<const mainwindow::DrillingSceneRules> rules = mainwindow::DrillingSceneRules::of(model);
    EXPECT_EQ(rules->colourName(), QStringLiteral("#0ab0c0"));
    for (const core::drilling::Hole& h : model.holes()) {
        SCOPED_TRACE(h.id.toStdString());
        EXPECT_EQ(rules->matchesHoleFilter(recordOf(h)), core::drilling::holePassesFilter(h, model.configuration()));
        // The depths are the collar, a point between the surveys, one past the last survey and one
        // past the hole's end at 200. Results must be equal without tolerance.
        for (const double depth : {0.0, 50.0, 130.0, 250.0}) {
            const core::drilling::TracePoint expected = core::drilling::positionAtDepth(h, depth);
            const std::array<double, 3> p = rules->positionAtDepth(recordOf(h), depth);
            EXPECT_EQ(p[0], expected.east);
            EXPECT_EQ(p[1], expected.north);
            EXPECT_EQ(p[2], expected.elevation);
        }
    }
    EXPECT_TRUE(rules->matchesHoleFilter(recordOf(loaded.holes[0])));
    EXPECT_FALSE(rules->matchesHoleFilter(recordOf(loaded.holes[1])));

    // The rules are a copy: a later change of the model does not reach a running build.
    configuration.holeIdFilter.clear();
    model.setConfiguration(configuration);
    EXPECT_FALSE(rules->matchesHoleFilter(recordOf(loaded.holes[1])));
    EXPECT_TRUE(mainwindow::DrillingSceneRules::of(model)->matchesHoleFilter(recordOf(loaded.holes[1])));

    // A hole the copy does not know is neither shown nor placed.
    const mainwindow::DrillHoleRecord unknown{QStringLiteral("XX9"), 0.0, 0.0, 0.0, 10.0};
    EXPECT_FALSE(rules->matchesHoleFilter(unknown));
    EXPECT_TRUE(std::isnan(rules->positionAtDepth(unknown, 5.0)[0]));
}
