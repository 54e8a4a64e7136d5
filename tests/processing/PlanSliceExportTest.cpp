/*
 * Checks the plan slice export from choosing stations to writing text: the channel filter, the DOI
 * lookup along a line, the masking of samples, and the labels of rows and headers. In the row test
 * the settings and the DOI points go into planSliceStationSamples, and the samples it returns go
 * on into appendPlanSliceRow.
 */
#include "processing/PlanSliceExport.h"

#include "core/Line.h"

#include <gtest/gtest.h>

#include <cmath>

namespace planslicetest {

using namespace processing;

core::StationSeries channel(const QString& name, QList<double> values)
{
    core::StationSeries s;
    s.kind = 2;
    s.name = name;
    for (double v : values)
        s.samples << QPointF(0, v);
    return s;
}

TEST(PlanSliceExport, FilterNeedsOneFiniteValueMeetingTheCondition)
{
    struct Case {
        QList<core::StationSeries> series;
        // Condition 4 tests equality with a tolerance: 0.2000000001 passes against 0.2. Two
        // samples of 0.2 fail although one alone passes, so the channel has to hold a single
        // value. A number with no condition behind it, such as 9, fails.
        int condition;
        double threshold;
        bool passes;
    } cases[] = {
        {{channel("Cond", {0.2000000001})}, 4, 0.2, true},
        {{channel("cond", {0.2})}, 4, 0.2, true},  // names compare ignoring case
        {{channel("Cond", {std::nan("")})}, 4, 0.2, false},
        {{channel("Cond", {0.2, 0.2})}, 4, 0.2, false},
        {{channel("Other", {0.2})}, 4, 0.2, false},
        {{channel("Cond", {0.3}), channel("Cond", {0.2})}, 4, 0.2, false},  // the first match decides
        {{channel("Cond", {0.1})}, 0, 0.2, true},
        {{channel("Cond", {0.2})}, 1, 0.2, true},
        {{channel("Cond", {0.2})}, 2, 0.2, false},
        {{channel("Cond", {0.2})}, 3, 0.2, true},
        {{channel("Cond", {0.3})}, 5, 0.2, true},
        {{channel("Cond", {0.3})}, 9, 0.2, false},
    };
    for (const Case& c : cases) {
        core::Station station;
        station.series = c.series;
        EXPECT_EQ(planSliceFilterPasses(station, {true, "Cond", c.condition, c.threshold}), c.passes)
            << c.series.first().samples.first().y() << " " << planSliceConditionSymbol(c.condition).toStdString();
    }
    // A filter that is switched off passes even a station without series.
    EXPECT_TRUE(planSliceFilterPasses(core::Station{}, {false, "Cond", 0, 0}));
}

TEST(PlanSliceExport, DoiElevationAlongTheLine)
{
    // The two points at x = 10 form a vertical step. Beyond it x = 15 is halfway from 30 to 0,
    // hence 15; outside the ends the nearest end value holds.
    const QList<QPointF> points{{0, 10}, {10, 20}, {10, 30}, {20, 0}};
    struct Case {
        double x, expected;
    } cases[] = {{-5, 10}, {0, 10}, {5, 15}, {15, 15}, {25, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(doiElevationAlong(points, c.x), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(doiElevationAlong({{0, 1}}, 0)));
}

// A station 100 m above datum over two 20 S/m... layers; values below a DOI at RL 60 are blank.
core::Line layeredLine(const QString& name)
{
    core::Line line;
    line.name = name;
    for (int i = 0; i < 2; ++i) {
        core::Station s;
        // The second station has no number, which the row test needs for its LocalEast fallback.
        s.station = i == 0 ? 5.0 : std::nan("");
        s.easting = 1000 + i;
        s.northing = 2000;
        s.rl = 100;
        s.demElevation = 100.0;
        s.layers << core::CdiLayer{100, 50, 0.01} << core::CdiLayer{50, 0, 0.1};
        line.stations << s;
    }
    return line;
}

TEST(PlanSliceExport, RowsAreMaskedBelowTheDoiAndQuoteTheirLabels)
{
    const core::Line line = layeredLine("A,1");
    // Depths 20, 40 and 60 under ground at 100 lie at RL 80, 60 and 40: above, on and below the
    // DOI.
    PlanSliceSettings settings{false, buildSliceValues(false, 20, 60, 20), 2, 1.0};  // conductivity
    const QList<QPointF> doi{{0, 60}, {10, 60}};
    const QList<PlanSliceSample> samples = planSliceStationSamples(line, line.stations[0], 0, settings, doi);
    ASSERT_EQ(samples.size(), 3);
    EXPECT_DOUBLE_EQ(samples[0].rl, 80);
    EXPECT_TRUE(std::isfinite(samples[0].conductanceToSurface));
    EXPECT_NEAR(samples[0].conductanceStep, samples[0].conductanceToSurface, 1e-9) << "the first interval reaches up to the ground";
    EXPECT_TRUE(std::isfinite(samples[1].logRes)) << "RL 60 is on the DOI, not below it";
    EXPECT_TRUE(std::isnan(samples[2].logRes) && std::isnan(samples[2].rl) && std::isnan(samples[2].conductanceStep));

    QByteArray row;
    appendPlanSliceRow(&row, planSliceLineLabel(line), line, line.stations[1], 1, samples, false);
    EXPECT_TRUE(row.startsWith("\"A,1\",")) << row.toStdString();
    EXPECT_TRUE(row.contains(",1001.000,2000.000,1.000,")) << "LocalEast falls back to the index: " << row.toStdString();
    // The masked slice comes last, so its three value fields end the row empty.
    EXPECT_TRUE(row.endsWith(",,,\n")) << row.toStdString();
}

TEST(PlanSliceExport, HeaderLabels)
{
    const QStringList depth = planSliceHeaderColumns(buildSliceValues(false, 50, 200, 50), false);
    EXPECT_EQ(depth.mid(6, 4), QStringList({"050m_RL", "100m_RL", "150m_RL", "200m_RL"}));
    EXPECT_TRUE(depth.contains("Conductance_050m-000m"));
    EXPECT_TRUE(planSliceHeaderColumns(buildSliceValues(false, 0, 100, 50), false).contains("Conductance_000m-surface"));
    const QStringList rl = planSliceHeaderColumns(buildSliceValues(true, -20, 100, 60), true);
    // RL header labels carry a plain minus sign and no zero padding, unlike the depth labels
    // above.
    EXPECT_EQ(rl.mid(6, 3), QStringList({"-20mRL_Depth", "40mRL_Depth", "100mRL_Depth"}));
    EXPECT_TRUE(rl.contains("Conductance_100mRL-surface_top"));
}

}  // namespace planslicetest
