/*
 * Checks that station values in digitised CSV files are recomputed from map positions along survey
 * lines. Geometry from a hand-built dataset goes into an index, a lookup over that index finds the
 * line a row belongs to, and the row's position on that line gives the station, written with one
 * decimal. The CSV text is passed in and out as byte arrays, so rows that are left alone can be
 * compared byte for byte. The tests also check the row counters, and the last one checks the
 * report text made from them.
 */
#include "GeometryFixtures.h"

#include "mainwindow/DigitisingStations.h"
#include "mainwindow/LineGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace mainwindow;
using shelltest::addLine;
using shelltest::lineOf;

TEST(DigitisingStations, StripInterSuffixCutsOnlyDigits)
{
    // The suffix is "-inter" in any case followed by digits up to the end of the trimmed name. One
    // suffix is cut per call, so "a-inter1-inter2" keeps its first.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"L1020-Inter3", "L1020"}, {" L1020-inter12 ", "L1020"}, {"L1020-inter", "L1020-inter"},
        {"L1020-interp", "L1020-interp"}, {"L1020-inter2a", "L1020-inter2a"}, {"a-inter1-inter2", "a-inter1"},
        {"", ""}, {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripInterSuffix(c.in), QString(c.out)) << c.in;
}

TEST(DigitisingStations, HeaderMapsByNormalisedNamesAndLeavesColumnsOnFailure)
{
    // Header names are trimmed and compared without regard to case. Station, east and north must
    // all be found, while a missing line column is allowed and gives -1. X and Y do not count as a
    // position.
    const struct {
        QStringList fields;
        bool ok;
        int line, station, east, north;
    } cases[] = {
        {{"LINE", " Station ", "Easting", "NORTHING"}, true, 0, 1, 2, 3},
        {{"East", "Station", "North", "Easting"}, true, -1, 1, 3, 2},  // the later match wins
        {{"Line", "Station", "X", "Y"}, false, 9, 9, 9, 9},
        {{"Line", "East", "North"}, false, 9, 9, 9, 9},
    };
    for (const auto& c : cases) {
        // The nines are not valid results for these headers, so finding them afterwards proves
        // that a failed mapping wrote nothing, not even the columns it did recognise.
        DigitisingCsvColumns columns{9, 9, 9, 9};
        EXPECT_EQ(mapDigitisingCsvHeader(c.fields, &columns), c.ok) << c.fields.join(',').toStdString();
        EXPECT_EQ(columns.line, c.line);
        EXPECT_EQ(columns.station, c.station);
        EXPECT_EQ(columns.east, c.east);
        EXPECT_EQ(columns.north, c.north);
    }
    // This header has all the required columns, so the null target alone makes the call fail.
    EXPECT_FALSE(mapDigitisingCsvHeader({"Station", "East", "North"}, nullptr));
}

// L1020 runs east along north 0 from station 1000 at east 0; L2000 runs north at east 10000;
// "Twin" and "twin!" normalise alike.
class DigitisingFiles : public ::testing::Test {
protected:
    // The numbers make stations easy to work out by hand: on L1020 the station is 1000 + east, on
    // L2000 it equals north, and on "twin!" it is 500 + east.
    void SetUp() override
    {
        addLine(dataset, "lines/L1020.xyz", lineOf("L1020", {{1000, 0, 0}, {3000, 2000, 0}}));
        addLine(dataset, "lines/L2000.xyz", lineOf("L2000", {{0, 10000, 0}, {2000, 10000, 2000}}));
        addLine(dataset, "lines/a.xyz", lineOf("Twin", {{0, 0, 5000}, {1000, 1000, 5000}}));
        addLine(dataset, "lines/b.xyz", lineOf("twin!", {{500, 0, 6000}, {1500, 1000, 6000}}));
        // The index is built after the last line is added, so that all four lines are in it.
        index = LineGeometryIndex::build(dataset);
    }
    // Runs one update and returns the output buffer. The counts are a member, so they add up over
    // several calls within a test, but each test starts with a new fixture and fresh counts.
    QByteArray run(const QByteArray& in, const QString& path = "/data/digitised.csv",
                   DigitisingFileOutcome expected = DigitisingFileOutcome::Changed)
    {
        const DigitisingLineLookup lookup(index, {});
        // The marker text shows whether the buffer was written: it has to survive any outcome
        // other than Changed.
        QByteArray out = "untouched";
        EXPECT_EQ(updateDigitisingStations(in, path, lookup, counts, &out), expected);
        return out;
    }

    core::ProjectDataset dataset;
    LineGeometryIndex index;
    DigitisingUpdateCounts counts;
};

TEST_F(DigitisingFiles, RewritesOnlyDifferingStationsAndKeepsEveryOtherByte)
{
    // At east 234.53 the station is 1234.53, which agrees with the stored 1234.5 to one decimal,
    // so the row stays. At 234.58 it is 1234.58, so 1234.6 is written. An empty or non-numeric
    // station is replaced as well.
    const QByteArray in = "# digitised\r\n"
                          "\r\n"
                          "Line,Station,East,North,Note\r\n"
                          "#L1020,1,500,0\r\n"
                          "L1020,1234.5,234.53,0,keep\r\n"
                          "L1020,1234.5,234.58,0,\"a, quoted\"\r\n"
                          "L1020,,500,10,\"x\"\r\n"
                          "L1020,abc,500,10\r\n"
                          "L1020,1,500\r\n"
                          "L1020,1,500,800\r\n"
                          "L9999,1,500,0\r\n"
                          "L1020,1,nan,0,\"kept \"\"as is\"\"\"";
    // A rewritten row is quoted afresh: "x" loses its quotes because it does not need them, while
    // "a, quoted" keeps them for its comma. Rows left alone keep their quotes, and the last row
    // still has no line end.
    const QByteArray expected = "# digitised\r\n"
                                "\r\n"
                                "Line,Station,East,North,Note\r\n"
                                "#L1020,1,500,0\r\n"
                                "L1020,1234.5,234.53,0,keep\r\n"
                                "L1020,1234.6,234.58,0,\"a, quoted\"\r\n"
                                "L1020,1500.0,500,10,x\r\n"
                                "L1020,1500.0,500,10\r\n"
                                "L1020,1,500\r\n"
                                "L1020,1,500,800\r\n"
                                "L9999,1,500,0\r\n"
                                "L1020,1,nan,0,\"kept \"\"as is\"\"\"";
    EXPECT_EQ(run(in), expected);
    // The counters cover the eight data rows once each: 3 + 1 + 2 + 1 + 1. The comments, the blank
    // line and the header are not counted. Missing positions are the short row and the one with
    // nan.
    EXPECT_EQ(counts.stationsUpdated, 3);
    EXPECT_EQ(counts.unchangedRows, 1);
    EXPECT_EQ(counts.missingPosition, 2);
    EXPECT_EQ(counts.noStationMatch, 1);
    EXPECT_EQ(counts.unmatchedLine, 1);
}

TEST_F(DigitisingFiles, QuotedFieldsShortRowsAndNonAsciiRowsReadAndRewriteAlike)
{
    // Short rows may end before the Station or the Note column. The row at east 600 already holds
    // 1600.0, so its odd spacing must survive, and the bytes outside ASCII must come through
    // unharmed in kept and rewritten rows alike.
    const QByteArray in = "Line,East,North,Station,Note\n"
                          "\"L1020\",\"500\",\"0\",\"1\"\n"
                          "L\xC3\xA9,500,0,1\n"
                          "L1020,500,0\n"
                          " L1020 ,600, 0 ,1600.0 ,\"n \"\"q\"\"\"\n"
                          "L1020,700,0,x,\"a,b\"\n"
                          "L1020,800,0,1,caf\xC3\xA9\n";
    // A short row is padded as far as the Station column and no further, so no empty Note field
    // appears at its end.
    const QByteArray expected = "Line,East,North,Station,Note\n"
                                "L1020,500,0,1500.0\n"
                                "L\xC3\xA9,500,0,1\n"
                                "L1020,500,0,1500.0\n"
                                " L1020 ,600, 0 ,1600.0 ,\"n \"\"q\"\"\"\n"
                                "L1020,700,0,1700.0,\"a,b\"\n"
                                "L1020,800,0,1800.0,caf\xC3\xA9\n";
    EXPECT_EQ(run(in), expected);
    EXPECT_EQ(counts.stationsUpdated, 4);
    EXPECT_EQ(counts.unchangedRows, 1);
    EXPECT_EQ(counts.unmatchedLine, 1);

    // A file whose only new station is in a non-ASCII row is rewritten as well.
    EXPECT_EQ(run("Line,East,North,Station\nL1020,800,0,caf\xC3\xA9\n"), "Line,East,North,Station\nL1020,800,0,1800.0\n");
}

TEST_F(DigitisingFiles, FilesThatChangeNothingOrLackAHeaderAreNotRewritten)
{
    // The stored 1500.04 differs from the computed 1500.0 by less than the one written decimal can
    // show, so the first file counts as unchanged.
    const struct {
        const char* what;
        QByteArray in;
        DigitisingFileOutcome outcome;
    } cases[] = {
        {"agrees", "Line,Station,East,North\nL1020,1500.04,500,0\nL1020,1500.0,500,0\n", DigitisingFileOutcome::Unchanged},
        {"comments only", "# a\n\n  # b\n", DigitisingFileOutcome::NoHeader},
        {"X and Y", "Line,Station,X,Y\nL1020,1,500,0\n", DigitisingFileOutcome::MissingColumns},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.in, "/data/x.csv", c.outcome), "untouched") << c.what;
    // Both rows come from the first case. The other two files give up before any data row is
    // counted.
    EXPECT_EQ(counts.unchangedRows, 2);
}

TEST_F(DigitisingFiles, RowsFindTheirLineByPathNameOrFileName)
{
    // The line is looked up by the Line field, or by the file name when there is no such column.
    // Paths are compared after resolving "." and ".." and without regard to case, and a "-inter"
    // suffix is ignored in either place.
    const struct {
        const char* what;
        QByteArray in;
        const char* path;
        QByteArray out;
    } cases[] = {
        // No Line column, a short row padded up to the Station column.
        {"file name", "East,North,Station\n500,0\n", "/d/L1020-inter2.csv", "East,North,Station\n500,0,1500.0\n"},
        {"path form", "Line,Station,East,North\n./LINES/../lines/L2000.XYZ,0,10000,300\n", "/d/x.csv",
         "Line,Station,East,North\n./LINES/../lines/L2000.XYZ,300.0,10000,300\n"},
        {"base name", "Line,Station,East,North\nl2000-inter4,0,10000,300\n", "/d/x.csv",
         "Line,Station,East,North\nl2000-inter4,300.0,10000,300\n"},
        // Both twins normalise to "twin": the later one (b) wins.
        {"last of equals", "Line,Station,East,North\nTWIN,0,500,6000\n", "/d/x.csv",
         "Line,Station,East,North\nTWIN,1000.0,500,6000\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.in, c.path), c.out) << c.what;
}

// A long winding line (searched through its cells) gives every point the station the plain scan
// along the line gives, including points between folds, on vertices and beyond the tolerance.
TEST(DigitisingStations, LongLinesMatchTheScanAlongTheLine)
{
    core::ProjectDataset dataset;
    core::Line line;
    line.name = "W1";
    for (int i = 0; i < 400; ++i) {
        core::Station s;
        s.station = i * 10.0;
        // Lays 400 stations out in four rows about 60 apart. Even rows run east from 1000 to 2980,
        // odd rows run west: the extra term turns 20k into 3960 - 20k, so row 1 goes from 4960 to
        // 2980. The sine adds a wobble of up to 7.
        s.easting = 1000.0 + 20.0 * (i % 100) + (i / 100 % 2 ? -20.0 * (i % 100) * 2 + 3960.0 : 0.0);
        s.northing = 5000.0 + 60.0 * (i / 100) + 7.0 * std::sin(i * 0.3);
        line.stations.append(s);
    }
    addLine(dataset, "w1.xyz", line);
    const LineGeometryIndex index = LineGeometryIndex::build(dataset);
    ASSERT_EQ(index.lines().size(), 1);
    const LineGeometry& geometry = index.lines().constFirst();
    // The line has to stay long after the index is built, or the test would not reach the search
    // through cells.
    ASSERT_GE(geometry.segments.size(), 300);

    QByteArray in = "Line,Station,East,North\n";
    QByteArray expected = in;
    int matched = 0;
    // The grid reaches beyond the line on several sides, so it yields points with and without a
    // match. Its steps are exact at one decimal, so the number read back from the text equals the
    // one given to the plain scan.
    for (double east = 500.0; east <= 3500.0; east += 37.5) {
        for (double north = 4300.0; north <= 5900.0; north += 41.0) {
            const QByteArray position = QByteArray::number(east, 'f', 1) + ',' + QByteArray::number(north, 'f', 1);
            in += "W1,," + position + '\n';
            const std::optional<double> station =
                stationForMapPoint(geometry, QPointF(east, north), kDigitisingStationTolerance);
            matched += station ? 1 : 0;
            // Without a match the station stays empty, which makes the expected row identical to
            // the input row.
            expected += "W1," + (station ? QString::number(*station, 'f', 1).toUtf8() : QByteArray()) + ',' + position
                        + '\n';
        }
    }
    // Vertices themselves, where two segments are equally near.
    for (int i = 50; i < 60; ++i) {
        const LineGeometryPoint& p = geometry.points.at(i);
        const QByteArray position = QByteArray::number(p.east, 'f', 3) + ',' + QByteArray::number(p.north, 'f', 3);
        in += "W1,," + position + '\n';
        // Three decimals can round the vertex, so the scan gets the position parsed back from the
        // text, the same one the update will read. Otherwise a tie between two segments could fall
        // differently.
        const std::optional<double> station = stationForMapPoint(
            geometry, QPointF(position.split(',')[0].toDouble(), position.split(',')[1].toDouble()),
            kDigitisingStationTolerance);
        ASSERT_TRUE(station);
        ++matched;
        expected += "W1," + QString::number(*station, 'f', 1).toUtf8() + ',' + position + '\n';
    }
    // Guards against a pass in which hardly any point lies near the line and the comparison proves
    // little.
    ASSERT_GT(matched, 100);
    DigitisingUpdateCounts counts;
    QByteArray out;
    ASSERT_EQ(updateDigitisingStations(in, "/d/w.csv", DigitisingLineLookup(index, {}), counts, &out),
              DigitisingFileOutcome::Changed);
    // The input stations are all empty, so every match must count as an update.
    EXPECT_EQ(counts.stationsUpdated, matched);
    const QList<QByteArray> got = out.split('\n');
    const QList<QByteArray> want = expected.split('\n');
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
}

TEST(DigitisingStations, ReportCountsInPlainWords)
{
    DigitisingUpdateCounts counts;
    // One takes the singular, while 0 and 2 take the plural. Large counts are written without
    // digit grouping.
    counts.filesUpdated = 1;
    counts.stationsUpdated = 1;
    counts.unchangedRows = 1234567;
    EXPECT_EQ(digitisingUpdateReport(counts, false, {}),
              "Updated 1 file and 1 station value.\n\nUnchanged rows: 1234567\nSkipped (missing East/North): 0\n"
              "Skipped (unmatched line): 0\nSkipped (no station match): 0");
    counts.filesUpdated = 0;
    counts.stationsUpdated = 2;
    // The cancel note comes before the file issues, and each of the two parts appears just when
    // there is something to say, as the first report shows.
    EXPECT_EQ(digitisingUpdateReport(counts, true, {"a.csv: failed to read file", "b.csv: no CSV header found"}),
              "Updated 0 files and 2 station values.\n\nUnchanged rows: 1234567\nSkipped (missing East/North): 0\n"
              "Skipped (unmatched line): 0\nSkipped (no station match): 0\n\n"
              "Operation was cancelled before all files were processed.\n\n"
              "File issues:\na.csv: failed to read file\nb.csv: no CSV header found");
}

}  // namespace
