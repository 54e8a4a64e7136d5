#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "core/StationDefinition.h"
#include "processing/PlanDataCsv.h"
#include "processing/PlanFields.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <cmath>

namespace plandatacsvtest {

using namespace processing;

core::Station at(double station, double east, double north, double rl = NAN)
{
    core::Station s;
    s.station = station;
    s.easting = east;
    s.northing = north;
    s.rl = rl;
    return s;
}

QStringList rowsOf(const core::ProjectDataset& d, const QStringList& fields, const QHash<QString, QList<double>>& values)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writePlanDataCsv(buffer, d, fields, values));
    return QString::fromUtf8(buffer.data()).split(u'\n');
}

TEST(PlanDataCsv, HeaderQuotesCoreLabelsAndKeysWithBlanks)
{
    EXPECT_EQ(planDataCsvHeader({"core:easting"}), "Line,Station,East,North,LocalEast,LocalNorth,\"Core Easting\"\n");
    EXPECT_EQ(planDataCsvHeader({"core:station", "my field", "a,b", "Cond"}),
              "Line,Station,East,North,LocalEast,LocalNorth,\"Core Station distance\",\"my field\",\"a,b\",Cond\n");
}

// Quoted line labels, the station without a position (no row, its value is not used), the
// along-line fallback, LocalNorth only under a custom definition, values by row.
TEST(PlanDataCsv, RowsFollowThePlanPoints)
{
    core::ProjectDataset d;
    core::Line first;
    first.name = QStringLiteral("A,B");
    first.stations = {at(10, 1000, 5000), at(20, NAN, 5000), at(NAN, 1020, 5000)};
    first.stations[2].fid = 7;
    core::Line second;
    second.name = QStringLiteral("Say \"hi\"");
    core::StationDefinition custom;
    custom.mode = core::StationDefinition::ModeCustom;
    custom.originEast = 1000;
    custom.originNorth = 5000;
    second.stationDefinition = custom;
    second.stations = {at(30, 1000, 5100)};
    core::Line third;  // no name, no id, a file
    third.stations = {at(40, 1000, 5200)};
    d.lines = {first, second, third};
    d.linePaths() = {QString(), QString(), QStringLiteral("/data/L300.cdi")};

    const QHash<QString, QList<double>> values{{"Cond", {1.5, 2.0, NAN, 4.25}}, {"Short", {9.0}}};
    const QStringList rows = rowsOf(d, {"Cond", "Short", "Absent"}, values);
    ASSERT_EQ(rows.size(), 6);  // header, four rows, the empty text after the last line end
    EXPECT_EQ(rows[1], "\"A,B\",10.0,1000.0,5000.0,10.0,,1.500000,9.000000,");
    EXPECT_EQ(rows[2], "\"A,B\",7.0,1020.0,5000.0,7.0,,2.000000,,");
    const QString local = QString::number(core::stationAt(custom, 1000, 5100), 'f', 1);
    EXPECT_EQ(rows[3], "\"Say \"\"hi\"\"\",30.0,1000.0,5100.0,30.0," + local + ",,,");
    EXPECT_EQ(rows[4], "L300,40.0,1000.0,5200.0,40.0,,4.250000,,");
    EXPECT_TRUE(rows[5].isEmpty());
    EXPECT_EQ(planDataLineLabel(d, 5), QStringLiteral("line_6"));
}

// The DEM field is the stations' DEM; a survey without any DEM value takes the RL instead.
TEST(PlanDataCsv, CoreDemTakesTheRlOnlyWithoutAnyDem)
{
    core::ProjectDataset d;
    core::Line line;
    line.stations = {at(0, 1, 1, 101.5), at(1, 2, 1, 102.0)};
    d.lines = {line};
    const auto dem = [&d] {
        return plangrid::collectPlanFieldValues(d, nullptr, {QStringLiteral("core:dem")}, {}).value(QStringLiteral("core:dem"));
    };
    EXPECT_EQ(dem(), (QList<double>{101.5, 102.0}));
    d.lines[0].stations[1].demElevation = 99.0;
    const QList<double> mixed = dem();
    EXPECT_TRUE(std::isnan(mixed[0]));
    EXPECT_EQ(mixed[1], 99.0);
}

}  // namespace plandatacsvtest
