// A survey large enough for the builders to fill their lists from several threads: the lists
// must come out exactly as a plain walk over lines and stations makes them.
#include "mainwindow/PlanMapSamples.h"

#include "core/ProjectDataset.h"

#include "AuxSeries.h"

#include <gtest/gtest.h>

#include <QSet>

#include <bit>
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
// not loaded; every third line has a custom station frame. Names are spelt per line so that
// entries change between lines.
core::ProjectDataset largeSurvey()
{
    core::ProjectDataset d;
    for (int l = 0; l < kLines; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(l);
        if (l % 3 == 0) {
            core::StationDefinition frame;
            frame.mode = core::StationDefinition::ModeCustom;
            frame.originEast = 1000.0 * l;
            frame.azimuthDegrees = 10.0 * l;
            line.stationDefinition = frame;
        }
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

bool sameBits(double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }

TEST(PlanMapSamplesLarge, CoreSamplesKeepLineAndStationOrder)
{
    const core::ProjectDataset d = largeSurvey();
    const mainwindow::PlanMapSampleList samples = mainwindow::buildCorePlanMapSamples(d, nullptr, "CORE:DEM");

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
            EXPECT_TRUE(sameBits(s.customStation, core::stationAt(d.lines[l].stationDefinition, s.easting, s.northing)))
                << l << " " << i;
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

// A core key is read in the walk that writes the samples, other core fields are collected first:
// a TEM channel holding each station's DEM gives the samples the DEM gives.
TEST(PlanMapSamplesLarge, CoreKeysAndChannelsOfTheSameValuesGiveTheSameSamples)
{
    core::ProjectDataset d = largeSurvey();
    for (core::Line& line : d.lines)
        for (core::Station& station : line.stations) {
            core::StationSeries copy;
            copy.name = QStringLiteral("DEMCOPY");
            copy.samples = {{0.0, station.demElevation.value_or(kNaN)}};
            station.series.append(copy);
        }
    const mainwindow::PlanMapSampleList byKey = mainwindow::buildCorePlanMapSamples(d, nullptr, "core:dem");
    const mainwindow::PlanMapSampleList byChannel = mainwindow::buildCorePlanMapSamples(d, nullptr, "demcopy");
    ASSERT_EQ(byKey.size(), byChannel.size());
    ASSERT_GT(byKey.size(), 1000);
    for (qsizetype i = 0; i < byKey.size(); ++i) {
        const mainwindow::PlanMapSample& a = byKey[i];
        const mainwindow::PlanMapSample& b = byChannel[i];
        const std::pair<double, double> fields[] = {{a.station, b.station},
                                                    {a.easting, b.easting},
                                                    {a.northing, b.northing},
                                                    {a.rl, b.rl},
                                                    {a.customStation, b.customStation},
                                                    {a.coreValues.value("core:dem"), b.coreValues.value("DEMCOPY")}};
        for (const auto& [x, y] : fields)
            ASSERT_TRUE(sameBits(x, y)) << i << ": " << x << " against " << y;
        if (i == 0)
            ASSERT_EQ(a.coreValues.keys(), b.coreValues.keys()) << "the first sample lists every core field";
        else
            ASSERT_EQ(a.coreValues.size() + b.coreValues.size(), 2) << i;
    }
}

TEST(PlanMapSamplesLarge, AuxiliarySamplesKeepOrderNamesAndSkipNulls)
{
    const core::ProjectDataset d = largeSurvey();
    QList<std::pair<int, int>> progress;
    const mainwindow::PlanMapSampleList samples = mainwindow::buildAuxPlanMapSamples(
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
            EXPECT_TRUE(sameBits(s.customStation, core::stationAt(d.lines[l].stationDefinition, s.easting, s.northing)))
                << l << " " << i;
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

// Literal and empty channel names have no shared storage to recognise: runs of stations that
// copy one layout, and layouts that differ only in their null value or metadata name, must give
// what a station-by-station lookup gives.
TEST(PlanMapSamplesLarge, AuxiliaryValuesOfLiteralAndUnnamedChannelsMatchAStationByStationLookup)
{
    auto layout = [](int variant, int i) {
        core::StationSeries s;
        s.kind = 2;
        if (variant < 2)
            s.name = QStringLiteral("cond");
        else
            s.metadata.insert(QStringLiteral("component"), variant == 2 ? QStringLiteral("Cond") : QStringLiteral("mag"));
        s.metadata.insert(QStringLiteral("null_value"), variant == 1 ? -2.0 : -1.0);
        s.samples = {{0.0, -1.0}, {1.0, -2.0}, {2.0, 0.0}, {3.0, 0.25 * i + 1.0}};
        return s;
    };
    core::ProjectDataset d;
    for (int l = 0; l < kLines; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(l);
        core::Station prototype;
        for (int i = 0; i < kStations; ++i) {
            // A new layout every third station; the stations of a run share it.
            if (i % 3 == 0)
                prototype.series = {layout((l + i / 3) % 4, i)};
            core::Station s = prototype;
            s.station = double(i);
            s.easting = 1000.0 * l + i;
            s.northing = 50.0 * l;
            line.stations.append(s);
        }
        d.lines.append(line);
        d.cdiFiles.append(QStringLiteral("/survey/L%1.cdi").arg(l));
    }
    const mainwindow::AuxNullValueTable nulls{{QStringLiteral("Cond"), 0.0}};

    const mainwindow::PlanMapSampleList samples = mainwindow::buildAuxPlanMapSamples(d, nulls, "cond", {});

    qsizetype k = 0;
    QSet<QString> kinds;
    for (const core::Line& line : std::as_const(d.lines))
        for (const core::Station& station : line.stations) {
            mainwindow::PlanMapSample expected;
            mainwindow::appendAuxiliaryValue(station, expected, nulls, "cond");
            if (expected.auxValues.isEmpty())
                continue;
            ASSERT_LT(k, samples.size());
            const mainwindow::PlanMapSample& s = samples[k++];
            EXPECT_EQ(s.easting, station.easting);
            EXPECT_EQ(s.auxValues, expected.auxValues) << s.easting;
            kinds.insert(QStringLiteral("%1=%2").arg(expected.auxValues.begin()->first).arg(expected.auxValues.begin()->second));
        }
    EXPECT_EQ(k, samples.size());
    // Both null values of the literal name, and the metadata name.
    EXPECT_EQ(kinds, (QSet<QString>{"cond=-2", "cond=-1", "Cond=-2"}));
}

}  // namespace
