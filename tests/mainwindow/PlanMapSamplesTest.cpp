// A survey large enough for the builders to fill their lists from several threads: the lists
// must come out exactly as a plain walk over lines and stations makes them.
#include "mainwindow/PlanMapSamples.h"

#include "core/ProjectDataset.h"

#include "AuxSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using core::kNaN;
constexpr int kLines = 30;
constexpr int kStations = 5000;

core::StationSeries samplesAux(const QString& name, double value, std::optional<double> null = {})
{
    return testsupport::auxSeries(name, value, null);
}

// Every 7th station has no position, every 5th a null conductivity, every 3rd no DEM; line 4 is
// not loaded. Names are spelt per line so that entries change between lines.
core::ProjectDataset largeSurvey()
{
    core::ProjectDataset d;
    for (int l = 0; l < kLines; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(l);
        if (l != 4) {
            const QString condName = l % 2 ? QStringLiteral("Cond") : QStringLiteral(" cond ");
            for (int i = 0; i < kStations; ++i) {
                core::Station s;
                s.station = double(i);
                s.easting = i % 7 == 3 ? kNaN : 1000.0 * l + i;
                s.northing = 50.0 * l;
                s.rl = 10.0 + l;
                if (i % 3 != 0)
                    s.demElevation = 100.0 * l + i;
                s.series = {samplesAux("mag", 1.0), samplesAux(condName, i % 5 == 0 ? -99999.0 : 0.5 * i, -99999.0)};
                line.stations.append(s);
            }
        }
        d.lines.append(line);
        d.cdiFiles.append(QStringLiteral("/survey/L%1.cdi").arg(l));
    }
    return d;
}

bool positionedAt(int i) { return i % 7 != 3; }

TEST(PlanMapSamplesLarge, CoreSamplesKeepLineAndStationOrder)
{
    const core::ProjectDataset d = largeSurvey();
    const QList<mainwindow::PlanMapSample> samples = mainwindow::buildCorePlanMapSamples(d, nullptr, "CORE:DEM");

    qsizetype k = 0;
    bool first = true;
    for (int l = 0; l < kLines; ++l) {
        if (l == 4)
            continue;
        for (int i = 0; i < kStations; ++i) {
            if (!positionedAt(i))
                continue;
            const bool hasDem = i % 3 != 0;
            if (!hasDem && !first)
                continue;
            ASSERT_LT(k, samples.size());
            const mainwindow::PlanMapSample& s = samples[k++];
            EXPECT_EQ(s.station, double(i));
            EXPECT_EQ(s.easting, 1000.0 * l + i);
            EXPECT_EQ(s.northing, 50.0 * l);
            if (hasDem)
                EXPECT_EQ(s.coreValues.value("core:dem"), 100.0 * l + i) << l << " " << i;
            else
                EXPECT_TRUE(std::isnan(s.coreValues.value("core:dem")));
            EXPECT_EQ(s.coreValues.size(), first ? 4 : 1);
            first = false;
        }
    }
    EXPECT_EQ(k, samples.size());
}

TEST(PlanMapSamplesLarge, AuxiliarySamplesKeepOrderNamesAndSkipNulls)
{
    const core::ProjectDataset d = largeSurvey();
    QList<std::pair<int, int>> progress;
    const QList<mainwindow::PlanMapSample> samples = mainwindow::buildAuxPlanMapSamples(
        d, {}, "COND", [&](int done, int total) { progress.append({done, total}); });

    qsizetype k = 0;
    for (int l = 0; l < kLines; ++l) {
        if (l == 4)
            continue;
        const QString name = l % 2 ? QStringLiteral("Cond") : QStringLiteral("cond");
        for (int i = 0; i < kStations; ++i) {
            if (!positionedAt(i) || i % 5 == 0)
                continue;
            ASSERT_LT(k, samples.size());
            const mainwindow::PlanMapSample& s = samples[k++];
            EXPECT_EQ(s.linePath, QStringLiteral("/survey/L%1.cdi").arg(l));
            EXPECT_EQ(s.lineKey, QStringLiteral("L%1").arg(l));
            EXPECT_EQ(s.station, double(i));
            EXPECT_EQ(s.rl, 10.0 + l);
            ASSERT_EQ(s.auxValues.size(), 1);
            EXPECT_EQ(s.auxValues.value(name), 0.5 * i) << l << " " << i;
        }
    }
    EXPECT_EQ(k, samples.size());
    // Before lines 0, 8, 16, 24 and the last, then once at the end.
    const QList<std::pair<int, int>> expected{{1, kLines}, {9, kLines}, {17, kLines}, {25, kLines}, {kLines, kLines},
                                              {kLines, kLines}};
    EXPECT_EQ(progress, expected);
}

}  // namespace
