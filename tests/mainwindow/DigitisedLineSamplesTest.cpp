/*
 * Checks the samples built for one digitised surface on one line. A small fake service supplies
 * the nodes and a three-station dataset supplies the line name and auxiliary values, so each
 * expected sample can be worked out by hand. The builder needs both sides: the service gives the
 * positions, while the dataset must list the path and, when loaded, gives the value of the nearest
 * station.
 */
#include "mainwindow/DigitisedLineSamples.h"

#include "core/Nan.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"

#include "AuxSeries.h"

#include <gtest/gtest.h>

namespace {

using core::kNaN;

// Answers for surface 2 of one exact path and gives nullopt for the rest. With no nodes set it
// still returns a line, which is a different case from having no such surface.
class OneLineSurface : public core::digitising::DigitisingService {
public:
    QList<core::digitising::Node> nodes;
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return {{2, "Top", {}}}; }
    std::optional<core::digitising::DigitisedLine> surface(const QString& path, int number) const override
    {
        if (number != 2 || path != QStringLiteral("/survey/A.cdi"))
            return std::nullopt;
        return core::digitising::DigitisedLine{nodes};
    }
};

core::digitising::Node placedNode(double station, double rl, double east, double north)
{
    core::digitising::Node n;
    n.station = station;
    n.rl = rl;
    n.east = east;
    n.north = north;
    return n;
}

// With loaded false the line keeps its name and file path but has no stations, as for a line that
// is listed but not in memory.
core::ProjectDataset oneLine(bool loaded)
{
    core::ProjectDataset d;
    core::Line line;
    // The spaces around the name are there to show that the sample's line key is trimmed.
    line.name = QStringLiteral(" Line A ");
    for (int i = 0; loaded && i < 3; ++i) {
        core::Station s;
        s.station = 100.0 * i;
        s.easting = 10.0 * i;
        s.northing = 0.0;
        s.rl = 50.0;
        // Stations 0, 100 and 200 hold cond values 7, -99999 and 9; the middle one is the null
        // value the test passes in.
        s.series = {testsupport::auxSeries(QStringLiteral("cond"), i == 1 ? -99999.0 : 7.0 + i),
                    testsupport::auxSeries(QStringLiteral("mag"), 40.0 + i)};
        line.stations.append(s);
    }
    d.lines.append(line);
    d.cdiFiles.append(QStringLiteral("/survey/A.cdi"));
    return d;
}

// One line's rebuild keeps the full build's rules: nodes need an RL and a position, and the
// auxiliary value of the nearest station (its nulls skipped) comes only when asked for.
TEST(DigitisedLineSamples, OneLineFollowsTheFullBuildsRules)
{
    OneLineSurface surface;
    // The node at 90 has a position but no RL and is left out. The others keep their list order,
    // so index 1 is the node at 190 and index 2 the one at 110, although 110 is the lower station.
    surface.nodes = {placedNode(0.0, 40.0, 1.0, 2.0), placedNode(190.0, 30.0, 3.0, 4.0),
                     placedNode(90.0, kNaN, 5.0, 6.0), placedNode(110.0, 35.0, 7.0, 8.0)};
    const core::ProjectDataset loaded = oneLine(true);
    const mainwindow::AuxNullValueTable nulls{{QStringLiteral("cond"), -99999.0}};

    const auto plain = mainwindow::buildDigitisedLineSamples(loaded, &surface, "/survey/A.cdi", 2, 0, 1.0, nulls,
                                                             QStringLiteral("cond"), false);
    ASSERT_EQ(plain.size(), 3);  // the node without an RL gives none
    EXPECT_EQ(plain[0].lineKey, QStringLiteral("Line A"));
    EXPECT_EQ(plain[0].linePath, QStringLiteral("/survey/A.cdi"));
    EXPECT_EQ(plain[1].easting, 3.0);
    EXPECT_EQ(plain[1].rl, 30.0);
    for (const auto& sample : plain)
        EXPECT_TRUE(sample.auxValues.isEmpty());

    // The channel is asked for in another letter case and is still found; the values are read back
    // under "cond".
    const auto withAux = mainwindow::buildDigitisedLineSamples(loaded, &surface, "/survey/A.cdi", 2, 0, 1.0, nulls,
                                                               QStringLiteral("CONd"), true);
    ASSERT_EQ(withAux.size(), 3);
    EXPECT_EQ(withAux[0].auxValues.value(QStringLiteral("cond")), 7.0);
    EXPECT_EQ(withAux[1].auxValues.value(QStringLiteral("cond")), 9.0) << "station 200 is nearest to 190";
    // Node 110 lies nearest to station 100, whose value is null. It gets no value at all, and the
    // 9 of station 200 is not taken in its place.
    EXPECT_FALSE(withAux[2].auxValues.contains(QStringLiteral("cond"))) << "station 100 holds the null";

    // A line not in memory still gives its placed nodes, without auxiliary values.
    const auto unloaded = mainwindow::buildDigitisedLineSamples(oneLine(false), &surface, "/survey/A.cdi", 2, 0, 1.0,
                                                                nulls, QStringLiteral("cond"), true);
    ASSERT_EQ(unloaded.size(), 3);
    EXPECT_TRUE(unloaded[0].auxValues.isEmpty());
    // With no stations in memory there is nothing to take a custom station from, so it is NaN and
    // not 0, which could pass for a real station.
    EXPECT_TRUE(std::isnan(unloaded[0].customStation));

    struct Case {
        const char* what;
        const core::digitising::DigitisingService* service;
        QString path;
        int surface;
    };
    const OneLineSurface empty;
    // Each case breaks one condition of the call that gave three samples above, and each must end
    // in an empty list. The null service also shows that the pointer may be left out.
    for (const Case& c : {Case{"no service", nullptr, "/survey/A.cdi", 2}, Case{"surface 0", &surface, "/survey/A.cdi", 0},
                          Case{"another surface", &surface, "/survey/A.cdi", 3},
                          Case{"not a dataset line", &surface, "/survey/B.cdi", 2},
                          Case{"another spelling", &surface, "/survey/./A.cdi", 2},
                          Case{"no nodes", &empty, "/survey/A.cdi", 2}})
        EXPECT_TRUE(mainwindow::buildDigitisedLineSamples(loaded, c.service, c.path, c.surface, 0, 1.0, nulls,
                                                          QStringLiteral("cond"), true)
                        .isEmpty())
            << c.what;
}

}  // namespace
