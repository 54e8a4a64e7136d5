/*
 * Checks how the station values of a survey line are rewritten from another source: eastings,
 * distance along the line, a projection onto a custom axis or an auxiliary channel. The helpers
 * build small lines in memory, and a test passes one with a request to reassignLineStationAxis,
 * which changes the line in place and reports its counts in a tally. The message and assessment
 * functions then turn that request and tally into text, so some tests fill a tally by hand and
 * need no line. The remaining checks cover what else must follow the new values: station order,
 * the recorded station definition, built section cells and the custom axis derived from a dataset.
 */
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "core/StationDefinition.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/reprocessing/StationAxisReassign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using mainwindow::CustomStationAxisInput;
using mainwindow::StationAxis;
using mainwindow::StationAxisRequest;
using mainwindow::StationAxisTally;

const double kNan = std::numeric_limits<double>::quiet_NaN();

// Leaving out the last argument gives a station without a value, since NaN marks that here.
core::Station station(double fid, double east, double north, double value = kNan)
{
    core::Station s;
    s.fid = fid;
    s.easting = east;
    s.northing = north;
    s.station = value;
    return s;
}

// One sample is appended per value, with the value in y and x held at 0. A list of one therefore
// gives a scalar channel, and a longer list gives a series that does not count as a value.
core::StationSeries scalar(qint32 kind, const QString& name, QList<double> values)
{
    core::StationSeries series;
    series.kind = kind;
    series.name = name;
    for (double v : values)
        series.samples.append(QPointF(0, v));
    return series;
}

core::Line line(const QList<core::Station>& stations)
{
    core::Line l;
    l.id = QStringLiteral("L1");
    l.stations = stations;
    return l;
}

// Values come out in stored order, so comparing the list checks the sorting too. A list holding
// NaN can't be compared whole, because NaN never equals itself.
QList<double> values(const core::Line& l)
{
    QList<double> out;
    for (const core::Station& s : l.stations)
        out.append(s.station);
    return out;
}

TEST(StationAxisReassign, AlongLineKeepsStoredOrderAndAzimuth)
{
    // The steps are 5 (a 3-4-5 triangle) and 6, so the distances 0, 5 and 11 become 1000, 1005 and
    // 1011 from the start station of 1000.
    core::Line l = line({station(0, 0, 0), station(1, 3, 4), station(2, 3, 10)});
    StationAxisTally tally;
    const StationAxisRequest request{StationAxis::AlongLineDistance, {}, {}, 1000.0};
    ASSERT_TRUE(mainwindow::reassignLineStationAxis(l, request, 33.0, tally));
    EXPECT_EQ(values(l), (QList<double>{1000, 1005, 1011}));
    EXPECT_EQ(tally.updated, 3);
    EXPECT_EQ(tally.changedLines, 1);
    ASSERT_TRUE(l.stationDefinition);
    EXPECT_EQ(l.stationDefinition->mode, core::StationDefinition::ModeAlongLineDistance);
    EXPECT_EQ(l.stationDefinition->startStation, 1000.0);
    // The ends of the line bear about 16.7 degrees, so 33 can only have come from the azimuth
    // argument.
    EXPECT_DOUBLE_EQ(l.azimuthDegrees, 33.0);
    EXPECT_NEAR(l.stationDirectionEast, std::sin(33.0 * M_PI / 180.0), 1e-12);

    // One station without coordinates: the whole line is skipped and keeps its values.
    core::Line broken = line({station(0, 0, 0, 7), station(1, kNan, 4, 8)});
    StationAxisTally skipped;
    mainwindow::reassignLineStationAxis(broken, request, kNan, skipped);
    EXPECT_EQ(values(broken), (QList<double>{7, 8}));
    // Both stations count as invalid, including the first one, whose own coordinates are good: a
    // distance needs every point of the line.
    EXPECT_EQ(skipped.skippedInvalid, 2);
    EXPECT_FALSE(broken.stationDefinition);
    EXPECT_EQ(mainwindow::stationAxisNoChangeMessage(request, skipped),
              QStringLiteral("No stations were reassigned. Along line distance requires valid Easting and Northing at "
                             "every station in a line."));
}

TEST(StationAxisReassign, CustomAxisProjectsAlongTheNormalisedAzimuth)
{
    // The station lies 30 east and 20 north of the origin at 500, 500. Azimuth 90 projects it to
    // +30, and the local start of 100 makes that 130; azimuth -90 gives -30, hence 70. The 20
    // north is perpendicular to both axes and adds nothing.
    const struct {
        double azimuth;
        double expected;
        double recorded;
    } cases[] = {{90, 130, 90}, {-90, 70, 270}};
    for (const auto& c : cases) {
        core::Line l = line({station(0, 530, 520)});
        StationAxisTally tally;
        const StationAxisRequest request{StationAxis::CustomAxis, {}, CustomStationAxisInput{500, 500, c.azimuth, 100, kNan}};
        mainwindow::reassignLineStationAxis(l, request, kNan, tally);
        EXPECT_NEAR(l.stations[0].station, c.expected, 1e-9) << c.azimuth;
        ASSERT_TRUE(l.stationDefinition);
        EXPECT_EQ(l.stationDefinition->mode, core::StationDefinition::ModeCustom);
        EXPECT_DOUBLE_EQ(l.stationDefinition->azimuthDegrees, c.recorded);
        // The local north was passed as NaN and is recorded as 0, so a missing local coordinate
        // does not spoil the definition.
        EXPECT_EQ(l.stationDefinition->localNorth, 0.0);
    }
    EXPECT_FALSE(mainwindow::customStationAxisUsable(CustomStationAxisInput{500, kNan, 90, 0, 0}));
    EXPECT_FALSE(mainwindow::customStationAxisUsable(std::nullopt));
    EXPECT_EQ(mainwindow::stationAxisDescription({StationAxis::CustomAxis, {}, CustomStationAxisInput{500, 500, -90, 0, 0}}),
              QStringLiteral("custom axis from E 500.000, N 500.000 at Az 270.0 deg"));
}

// The field is matched ignoring case; a series of two samples or a TEM series is not a value.
// Equal values keep their sequence order, stations without a value go last.
TEST(StationAxisReassign, AuxiliaryFieldAndStationOrder)
{
    core::Station a = station(3, 0, 0, 1);
    // The TEM series comes first under the same name, so a lookup that stopped at the first match
    // would give 50 instead of 20.
    a.series = {scalar(core::kTemSeriesKind, QStringLiteral("dem"), {50}), scalar(1, QStringLiteral("dem"), {20})};
    core::Station b = station(1, 0, 0, 2);
    b.series = {scalar(1, QStringLiteral("dem"), {10})};
    core::Station c = station(2, 0, 0);
    c.series = {scalar(1, QStringLiteral("DEM"), {1, 2})};
    core::Station d = station(0, 0, 0, 4);
    d.series = {scalar(1, QStringLiteral("dem"), {10})};
    // The source paths serve as tags that still identify the stations once they have been sorted.
    a.sourcePath = QStringLiteral("a");
    b.sourcePath = QStringLiteral("b");
    c.sourcePath = QStringLiteral("c");
    d.sourcePath = QStringLiteral("d");
    core::Line l = line({a, b, c, d});
    StationAxisTally tally;
    mainwindow::reassignLineStationAxis(l, {StationAxis::AuxiliaryField, QStringLiteral("DEM")}, kNan, tally);
    EXPECT_EQ(tally.updated, 3);
    EXPECT_EQ(tally.skippedInvalid, 1);
    // A skipped station: the stations no longer share one derivation.
    EXPECT_FALSE(l.stationDefinition);
    QStringList order;
    for (const core::Station& s : l.stations)
        order.append(s.sourcePath);
    // Stations b and d both get 10. Although b is stored first, d leads because its fid is 0
    // against 1, so ties follow the fid and not the stored position.
    EXPECT_EQ(order, (QStringList{"d", "b", "a", "c"}));
    // Only the first three are compared, as the fourth is NaN and would make equal lists differ.
    EXPECT_EQ(values(l).mid(0, 3), (QList<double>{10, 10, 20}));
    EXPECT_TRUE(std::isnan(l.stations[3].station));

    core::ProjectDataset dataset;
    dataset.lines = {l};
    EXPECT_EQ(mainwindow::stationAuxiliaryFieldNames(dataset), QStringList{QStringLiteral("dem")});
}

// Stations already holding their eastings, on a line recording another derivation: nothing is
// updated, the line counts as changed and the assessment says the definition will be recorded.
TEST(StationAxisReassign, RecordingTheDefinitionAloneCountsAsAChange)
{
    core::Line l = line({station(0, 100, 5, 100), station(1, 200, 5, 200)});
    l.stationDefinition = core::StationDefinition{};
    StationAxisTally tally;
    const StationAxisRequest request{StationAxis::Easting};
    mainwindow::reassignLineStationAxis(l, request, kNan, tally);
    EXPECT_EQ(tally.updated, 0);
    EXPECT_EQ(tally.changedLines, 1);
    // An empty message means there is something to apply, here the definition alone.
    EXPECT_EQ(mainwindow::stationAxisNoChangeMessage(request, tally), QString());
    EXPECT_TRUE(mainwindow::stationAxisAssessment(request, tally)
                    .startsWith(QStringLiteral("Station values already match eastings. The station definition will be "
                                               "recorded for 1 line.\n\nSkipped 2 stations already set.")));

    // The second run: everything already set and recorded.
    StationAxisTally again;
    mainwindow::reassignLineStationAxis(l, request, kNan, again);
    EXPECT_EQ(again.changedLines, 0);
    EXPECT_EQ(mainwindow::stationAxisNoChangeMessage(request, again),
              QStringLiteral("No stations were reassigned; 2 were already set to the selected source."));
}

// Built section cells follow the new stations; a line whose cells were never built is left to
// build them on demand, and then gets the same cells.
TEST(StationAxisReassign, SectionCellsRebuiltOnlyWhereBuilt)
{
    // The eastings are stored out of order, so the reassignment must also reorder the stations.
    // Layer values differ by station (10, 11, 12 and 20, 21, 22), which exposes cells left with
    // the wrong station.
    core::Line base = line({station(0, 300, 5, 1), station(1, 100, 5, 2), station(2, 200, 5, 3)});
    for (qsizetype i = 0; i < base.stations.size(); ++i)
        base.stations[i].layers = {core::CdiLayer{100, 90, float(10.0 + i)}, core::CdiLayer{90, 70, float(20.0 + i)}};
    const StationAxisRequest request{StationAxis::Easting};

    core::Line built = base;
    heatmap::storeSectionCells(built);
    // Copied before the call, which replaces the cells of the line.
    const QList<heatmap::HeatmapCell> before = built.cells;
    StationAxisTally tally;
    ASSERT_TRUE(mainwindow::reassignLineStationAxis(built, request, kNan, tally));
    EXPECT_EQ(values(built), (QList<double>{100, 200, 300}));
    const QList<heatmap::HeatmapCell> expected = heatmap::buildSectionCells(built).cells;
    ASSERT_EQ(built.cells.size(), expected.size());
    // Without this check, an empty result on both sides would pass the loop with nothing compared.
    ASSERT_FALSE(expected.isEmpty());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(built.cells[i].x, expected[i].x);
        EXPECT_EQ(built.cells[i].value, expected[i].value);
    }
    // Shows that the cells really moved; cells still at the old values of 1 to 3 would fail here.
    EXPECT_NE(built.cells.first().x, before.first().x);

    core::Line unbuilt = base;
    StationAxisTally again;
    ASSERT_TRUE(mainwindow::reassignLineStationAxis(unbuilt, request, kNan, again));
    EXPECT_TRUE(unbuilt.cells.isEmpty());
    const QList<heatmap::HeatmapCell> onDemand = heatmap::cachedSectionCells(unbuilt);
    ASSERT_EQ(onDemand.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(onDemand[i].x, expected[i].x);
        EXPECT_EQ(onDemand[i].value, expected[i].value);
    }
}

TEST(StationAxisReassign, NoChangeMessagesInOrder)
{
    // The rows run from the strongest reason to the weakest. The first also has 4 invalid and 2
    // already set stations, yet the failed load decides the text. The same counts without it read
    // differently by axis: along line distance blames the coordinates, while northing reports the
    // 2 already set.
    const struct {
        StationAxis axis;
        StationAxisTally tally;
        const char* text;
    } cases[] = {
        {StationAxis::Easting, {0, 4, 2, 0, 0, 1}, "No stations were reassigned because 1 line(s) could not be loaded."},
        {StationAxis::AlongLineDistance, {0, 4, 2, 0, 0, 0},
         "No stations were reassigned. Along line distance requires valid Easting and Northing at every station in a line."},
        {StationAxis::Northing, {0, 4, 2, 0, 0, 0}, "No stations were reassigned; 2 were already set to the selected source."},
        {StationAxis::Northing, {0, 4, 0, 0, 0, 0}, "No stations were reassigned; 4 lacked valid source values."},
        {StationAxis::Northing, {}, "Station values already match the selected axis."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::stationAxisNoChangeMessage({c.axis}, c.tally), QString::fromUtf8(c.text));
}

TEST(StationAxisReassign, AssessmentCountsAndWarnings)
{
    // In order: 1200 updated, 3 invalid, 1 already set, 1 changed line, 2 hydrated lines and 1
    // that failed to load. Each count appears in the text below, with thousands separated and the
    // noun in singular or plural to match.
    const StationAxisTally tally{1200, 3, 1, 1, 2, 1};
    const QString text = mainwindow::stationAxisAssessment({StationAxis::AlongLineDistance, {}, {}, 2500}, tally);
    EXPECT_EQ(text, QStringLiteral("Found 1,200 stations across 1 line using along line distance starting at 2,500 to "
                                   "update.\n\nSkipped 1 stations already set.\nSkipped 3 stations on lines with "
                                   "invalid coordinates.\n\nHydrated 2 lines before reassignment.\n\nWarning: 1 line "
                                   "could not be loaded and were skipped.\n\nApply these changes?"));
}

// The custom axis a project suggests: a recorded custom definition first, else a line's frame.
TEST(StationAxisReassign, DerivedCustomAxis)
{
    core::ProjectDataset dataset;
    EXPECT_EQ(mainwindow::derivedCustomStationAxis(dataset).originEast, 0.0);
    core::Line framed = line({station(0, 7, 8)});
    framed.stationOriginEast = 10;
    framed.stationOriginNorth = 20;
    framed.azimuthDegrees = -30;
    // The first line has no usable easting and is passed over. The second supplies its stored
    // origin of 10, 20 and not its station at 7, 8, with -30 degrees normalised to 330.
    dataset.lines = {line({station(0, kNan, 1)}), framed};
    CustomStationAxisInput derived = mainwindow::derivedCustomStationAxis(dataset);
    EXPECT_EQ(derived.originEast, 10.0);
    EXPECT_EQ(derived.azimuthDegrees, 330.0);
    core::Line custom = line({});
    core::StationDefinition definition;
    definition.mode = core::StationDefinition::ModeCustom;
    definition.originEast = 1;
    definition.originNorth = 2;
    definition.azimuthDegrees = 45;
    definition.localEast = kNan;
    definition.localNorth = 9;
    custom.stationDefinition = definition;
    dataset.lines.prepend(custom);
    derived = mainwindow::derivedCustomStationAxis(dataset);
    EXPECT_EQ(derived.originNorth, 2.0);
    // A NaN local coordinate falls back to 0 by itself, while the valid local north beside it is
    // kept.
    EXPECT_EQ(derived.localEast, 0.0);
    EXPECT_EQ(derived.localNorth, 9.0);
}

}  // namespace
