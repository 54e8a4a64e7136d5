/*
 * Writes small CDI tables into a test folder and checks the stations, layers and error texts that
 * the reader makes of them. The bytes come from row() and joinRows(), or are spelled out where a
 * row must be malformed. parse() runs them through parseCdiFile and keeps its verdict in m_ok, and
 * expectLayers() compares the layers. expectRefused() sends the same bad file through readCdiLine
 * as well, so both entry points must give one message. Later tests go up to whole lines and to
 * loadLineFromCdi, which takes its columns from the application-wide settings.
 */
#include "SectionReaderTestSupport.h"

#include "datareaders/CdiFile.h"
#include "settings/AppSettings.h"
#include "settings/KeyDescriptors.h"

#include <QList>

#include <cmath>
#include <sys/stat.h>

using namespace qirdata;
using sectiontest::FolderTest;

namespace {

// The names are not looked up: a test below replaces this line with the single word "header", and
// the columns come from CdiDataSettings. Their order fits the default columns 0, 1, 2, 3, 4 and 8
// for line, station, east, north, RL and value.
const QByteArray kHeader = "Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon";

// One row in the legacy CDI export layout: the value goes to the Con column (index 8).
QByteArray row(const char* line, double station, double east, double north, double rl, double value)
{
    // Fifteen significant digits print 0.1 as 0.1 and not as its longer binary value, and NaN
    // comes out as the text nan. Each arg() call fills the lowest marker left, so the calls must
    // stay in column order. The result has no line end.
    return QStringLiteral("%1,%2,%3,%4,%5,0,1,0,%6,0")
        .arg(QLatin1String(line))
        .arg(station, 0, 'g', 15)
        .arg(east, 0, 'g', 15)
        .arg(north, 0, 'g', 15)
        .arg(rl, 0, 'g', 15)
        .arg(value, 0, 'g', 15)
        .toLatin1();
}

// The line end follows the last row too. Text appended to the result therefore starts a new row,
// and chopping that end off leaves a file whose last row is unterminated.
QByteArray joinRows(const QList<QByteArray>& rows, const QByteArray& lineEnd)
{
    QByteArray out = kHeader + lineEnd;
    for (const QByteArray& r : rows)
        out += r + lineEnd;
    return out;
}

// One expected layer. Levels fall with depth, so bottom is the smaller number. A NaN value stands
// for a layer that exists without a usable reading.
struct Layer {
    double top;
    double bottom;
    double value;
};

// Bottoms and values are held in single precision, as a project file holds them.
void expectLayers(const core::Station& station, const QList<Layer>& expected)
{
    // A failed ASSERT leaves only this helper, not the test that called it. Here it keeps the loop
    // from indexing past the end of a shorter list.
    ASSERT_EQ(station.layers.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(station.layers[i].top, expected[i].top);
        EXPECT_EQ(station.layers[i].bottom, float(expected[i].bottom));
        // NaN is unequal to itself, so EXPECT_EQ would fail on a correct NaN layer.
        if (std::isnan(expected[i].value))
            EXPECT_TRUE(std::isnan(station.layers[i].value));
        else
            EXPECT_EQ(station.layers[i].value, float(expected[i].value));
    }
}

// Fixture whose m_ok holds the verdict of the latest parse() call, so a test that parses several
// files has to check it before the next call overwrites it.
class CdiFileTest : public FolderTest {
protected:
    QList<core::Station> parse(const QString& file, QString* error = nullptr, int decimation = 1,
                               const settings::CdiDataSettings& columns = {})
    {
        QList<core::Station> stations;
        QString message;
        // The line name handed in is "request" while the rows name L1. Tests that expect L1
        // thereby show that the file's own line column takes precedence.
        m_ok = parseCdiFile(file, columns, stations, QStringLiteral("request"), decimation, &message);
        // Copied after a successful parse as well, so a QString reused over several calls does not
        // keep an older message.
        if (error)
            *error = message;
        return stations;
    }
    // The file fails to parse and to read as a line, with the message (%1 = its path).
    void expectRefused(const char* name, const QByteArray& bytes, const QString& message)
    {
        SCOPED_TRACE(name);
        const QString file = write(QString::fromLatin1(name), bytes);
        QString error;
        const QList<core::Station> stations = parse(file, &error);
        EXPECT_FALSE(m_ok);
        EXPECT_TRUE(stations.isEmpty());
        // arg() replaces every %1 in the text, so one call is enough for messages that quote the
        // path twice.
        EXPECT_EQ(error, message.arg(file));
        const LineLoadResult line = readCdiLine({file, {}, 1, {}, {}});
        EXPECT_FALSE(line.ok());
        EXPECT_EQ(line.error, message.arg(file));
    }
    bool m_ok = false;
};

// Station 100 has the levels 50 and 40, station 110 only the level 51. A row appended for 110 at
// level 41 therefore extends the second station and does not start a third.
const QList<QByteArray> kTwoStations = {
    row("L1", 100, 1000, 5000, 50, 0.1),
    row("L1", 100, 1000, 5000, 40, 0.2),
    row("L1", 110, 1010, 5000, 51, 0.3),
};

TEST_F(CdiFileTest, ByteOrderMarkAndEveryLineEndReadAlike)
{
    const QList<core::Station> reference = parse(write("lf.cdi", joinRows(kTwoStations, "\n")));
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(reference.size(), 2);
    struct Variant {
        const char* name;
        QByteArray bytes;
    };
    // All variants carry the same three rows and differ only in what surrounds them. chopped(1)
    // removes just the final line feed. In the last variant mid() drops the header and its
    // one-byte line feed, which leaves the bare rows to follow a header with three breaks after
    // it.
    const Variant variants[] = {
        {"crlf.cdi", joinRows(kTwoStations, "\r\n")},
        {"cr.cdi", joinRows(kTwoStations, "\r")},
        {"bom.cdi", "\xEF\xBB\xBF" + joinRows(kTwoStations, "\r\n")},
        {"no-last-break.cdi", joinRows(kTwoStations, "\n").chopped(1)},
        {"blank-lines-after-header.cdi", kHeader + "\r\n\r\n\n" + joinRows(kTwoStations, "\n").mid(kHeader.size() + 1)},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const QString file = write(QString::fromLatin1(v.name), v.bytes);
        const QList<core::Station> stations = parse(file);
        ASSERT_TRUE(m_ok);
        // The loop indexes both lists with the same i, so a differing count has to end the test
        // here.
        ASSERT_EQ(stations.size(), reference.size());
        for (qsizetype i = 0; i < stations.size(); ++i) {
            EXPECT_EQ(stations[i].station, reference[i].station);
            EXPECT_EQ(stations[i].rl, reference[i].rl);
            EXPECT_EQ(stations[i].layers.size(), reference[i].layers.size());
            EXPECT_EQ(stations[i].lineId, QStringLiteral("L1"));
            EXPECT_EQ(stations[i].sourcePath, file);
        }
    }
}

TEST_F(CdiFileTest, FilesThatGiveNoStationsFailWithTheirMessage)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;  // %1 = path
    };
    // The value column has index 8, so the first row with only eight fields is refused although
    // the row after it is whole. In the last case the expected number is 2 while the row stands on
    // the third physical line: the blank line right after the header is not counted.
    const Case cases[] = {
        {"empty.cdi", "", QStringLiteral("Unable to read %1: File is empty: %1")},
        {"header-only.cdi", kHeader, QStringLiteral("File contains header only: %1")},
        {"bom-header-only.cdi", "\xEF\xBB\xBF" + kHeader, QStringLiteral("File contains header only: %1")},
        {"header-and-breaks.cdi", kHeader + "\r\n\n\r", QStringLiteral("File contains header only: %1")},
        {"header-and-blank-rows.cdi", kHeader + "\n  \n\t\n", QStringLiteral("File contains header only: %1")},
        {"short-first-row.cdi", kHeader + "\nL1,100,1000,5000,50,0,1,0\n" + row("L1", 100, 1000, 5000, 40, 1),
         QStringLiteral("Line 2 in %1 is missing configured columns")},
        {"short-row-after-blank-rows.cdi", kHeader + "\n\nL1 100\n", QStringLiteral("Line 2 in %1 is missing configured columns")},
    };
    for (const Case& c : cases)
        expectRefused(c.name, c.bytes, c.message);

    const QString missing = path(QStringLiteral("missing.cdi"));
    QString error;
    parse(missing, &error);
    EXPECT_EQ(error, QStringLiteral("Unable to read %1: Cannot open %1: No such file or directory").arg(missing));

    // A FIFO would block the reader for good: only regular files are read.
    const QString fifo = path(QStringLiteral("fifo.cdi"));
    // encodeName() is needed because mkfifo() takes bytes in the file system's encoding. If the
    // pipe cannot be made, the ASSERT ends the test before parse() would report a missing file
    // instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    parse(fifo, &error);
    EXPECT_FALSE(m_ok);
    EXPECT_EQ(error, QStringLiteral("Unable to read %1: Not a regular file: %1").arg(fifo));
    // A path of nothing but blanks is reported as missing, not as a file that cannot be opened.
    EXPECT_EQ(readCdiLine({QStringLiteral("  "), {}, 1, {}, {}}).error, QStringLiteral("Missing file path for import"));
}

TEST_F(CdiFileTest, RaggedAndCutOffRowsFailWithTheirLineNumber)
{
    const QByteArray good = joinRows(kTwoStations, "\n");
    const QByteArray spaced = "Line Station East North RL Depth Res LogRes Con LogCon\n"
                              "L1 100 1000 5000 50 0 1 0 0.5 0\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;  // %1 = path
    };
    // Two checks are told apart here. Eight or fewer fields leave index 8 empty, which is a
    // missing column. Nine fields do fill it, so only the comparison with the ten fields of the
    // first data row catches them. In the shifted row, the value column would otherwise read the 0
    // of LogCon; in a cut file, the final 0.2 may be just the beginning of a longer number.
    const Case cases[] = {
        // A later short row once lost its sample and let the layer above cover the gap.
        {"short-later-row.cdi", good + "L1,110,1010,5000,41,0,1,0\n" + row("L1", 110, 1010, 5000, 31, 0.4) + "\n",
         QStringLiteral("Line 5 in %1 is missing configured columns")},
        // Blank-separated: a missing LogRes moves Con into its column and LogCon into Con's.
        {"blank-shifted-row.cdi", spaced + "L1 100 1000 5000 40 0 1 0.25 0\n",
         QStringLiteral("Line 3 in %1 has 9 columns; the first data row has 10")},
        // Files cut off in the middle of their last row.
        {"cut-in-position.cdi", good + "L1,110,1010,50", QStringLiteral("Line 5 in %1 is missing configured columns")},
        {"cut-after-value.cdi", good + "L1,110,1010,5000,41,0,1,0,0.2",
         QStringLiteral("Line 5 in %1 has 9 columns; the first data row has 10")},
        {"cut-after-value-crlf.cdi", joinRows(kTwoStations, "\r\n") + "L1,110,1010,5000,41,0,1,0,0.2",
         QStringLiteral("Line 5 in %1 has 9 columns; the first data row has 10")},
    };
    for (const Case& c : cases)
        expectRefused(c.name, c.bytes, c.message);

    // Longer rows than the first are fine, and so is a whole last row without a line break.
    const QList<core::Station> wide = parse(write("wider-later-row.cdi", good + row("L1", 110, 1010, 5000, 41, 0.4) + ",extra"));
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(wide.size(), 2);
    // The appended row gives station 110 a second level: the layer from 51 now ends at 41, and the
    // one from 41 repeats that thickness of 10 down to 31.
    expectLayers(wide[1], {{51, 41, 0.3}, {41, 31, 0.4}});
}

// A field that is no number, such as an empty one or n/a, makes no layer, but its level still
// counts as a boundary. The text nan does parse as a number and keeps its layer, as
// LayersReachToTheNextLevel shows.
TEST_F(CdiFileTest, ALevelWithoutAValueEndsTheLayerAbove)
{
    // The layer from 0 must stop at -10, not reach over the missing sample to -25.
    const QList<core::Station> stations =
        parse(write("gap.cdi", kHeader + "\n" + row("L1", 100, 1000, 5000, 0, 1) + "\nL1,100,1000,5000,-10,0,1,0,,0\n"
                                   + row("L1", 100, 1000, 5000, -25, 3) + "\nL1,100,1000,5000,-30,0,1,0,n/a,0\n"));
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(stations.size(), 1);
    // The layer from -25 stops at the level of the n/a row instead of continuing with a guessed
    // thickness. Nothing covers -10 to -25 or the ground below -30.
    expectLayers(stations[0], {{0, -10, 1}, {-25, -30, 3}});
    EXPECT_EQ(stations[0].minValue, 1);
    EXPECT_EQ(stations[0].maxValue, 3);
}

TEST_F(CdiFileTest, StationKeysStartANewStationWhenAKeyComesBack)
{
    QList<QByteArray> rows;
    const double keys[] = {100, 100, 100, 200, 200, 100};
    // The level falls by one per row, so the sixth row, where key 100 returns, lies at -5. That is
    // the RL expected of the third station.
    double rl = 0;
    for (double key : keys)
        rows.append(row("L1", key, 1000 + key, 5000, rl--, key / 10));
    const QList<core::Station> stations = parse(write("keys.cdi", joinRows(rows, "\n")));
    ASSERT_TRUE(m_ok);
    // Grouping by key value alone would give two stations and put the last row under the first
    // one.
    ASSERT_EQ(stations.size(), 3);  // 100::0, 200::0, 100::1
    EXPECT_EQ(stations[0].station, 100);
    EXPECT_EQ(stations[1].station, 200);
    EXPECT_EQ(stations[2].station, 100);
    EXPECT_EQ(stations[0].layers.size(), 3);
    EXPECT_EQ(stations[1].layers.size(), 2);
    EXPECT_EQ(stations[2].layers.size(), 1);
    EXPECT_EQ(stations[2].rl, -5);

    // Without a station column the whole file is one station (single_station::0).
    settings::CdiDataSettings noStation;
    // A column of -1 means that the file has none. The rows do have eastings, yet the station
    // value stays NaN: parseCdiFile does not fill it from the coordinates.
    noStation.stationColumn = -1;
    const QList<core::Station> single = parse(write("single.cdi", joinRows(rows, "\n")), nullptr, 1, noStation);
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].layers.size(), 6);
    EXPECT_TRUE(std::isnan(single[0].station));

    // A fid column keys stations before the station column and supplies their fid.
    settings::CdiDataSettings byFid;
    byFid.fidColumn = 5;  // the Depth column: 0 for every row here
    const QList<core::Station> fid = parse(write("fid.cdi", joinRows(rows, "\n")), nullptr, 1, byFid);
    ASSERT_TRUE(m_ok);
    // The rows still carry the station values 100 and 200, but the fid 0 that they share holds
    // them together.
    ASSERT_EQ(fid.size(), 1);
    EXPECT_EQ(fid[0].fid, 0);
}

TEST_F(CdiFileTest, LayersReachToTheNextLevel)
{
    // Levels and values run in parallel, so a case needs both lists equally long.
    struct Case {
        const char* name;
        QList<double> levels;
        QList<double> values;
        QList<Layer> layers;
        double minValue;
        double maxValue;
    };
    const double nan = std::nan("");
    // A layer ends at the next level, and the last one repeats the thickness before it: 0, -10,
    // -25 gives 10, then 15, then 15 again down to -40. While no thickness is known, 10 is used,
    // as in 5 to -5. A repeated level adds no thickness of its own, so after 0 to -4 both samples
    // at -4 take 4 and end at -8. NaN values keep their layers but stay out of the minimum and
    // maximum, which are 0 when no number is left.
    const Case cases[] = {
        {"three levels", {0, -10, -25}, {1, 2, 3}, {{0, -10, 1}, {-10, -25, 2}, {-25, -40, 3}}, 1, 3},
        {"single sample", {5}, {7}, {{5, -5, 7}}, 7, 7},
        {"repeated level, no thickness yet", {5, 5}, {1, 2}, {{5, -5, 1}, {5, -5, 2}}, 1, 2},
        {"repeated level after a layer", {0, -4, -4}, {1, 2, 3}, {{0, -4, 1}, {-4, -8, 2}, {-4, -8, 3}}, 1, 3},
        {"NaN value", {0, -10}, {nan, 4}, {{0, -10, nan}, {-10, -20, 4}}, 4, 4},
        {"only NaN values", {0, -10}, {nan, nan}, {{0, -10, nan}, {-10, -20, nan}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> rows;
        for (qsizetype i = 0; i < c.levels.size(); ++i)
            rows.append(row("L1", 100, 1000, 5000, c.levels[i], c.values[i]));
        const QList<core::Station> stations = parse(write("layers.cdi", joinRows(rows, "\n")));
        ASSERT_TRUE(m_ok);
        ASSERT_EQ(stations.size(), 1);
        expectLayers(stations[0], c.layers);
        EXPECT_EQ(stations[0].minValue, c.minValue);
        EXPECT_EQ(stations[0].maxValue, c.maxValue);
        EXPECT_EQ(stations[0].rl, c.levels[0]);
    }
}

// Unlike a level without a value, a row whose level is not finite leaves no trace. The inf row
// between 0 and -10 does not cut the layer from 0, and the value 9 in both such rows stays out of
// the maximum.
TEST_F(CdiFileTest, NonFiniteLevelsMakeNoSample)
{
    // A "nan" level once corrupted the thickness of every following layer.
    const QList<core::Station> stations = parse(write("nan-level.cdi", kHeader + "\n" +
                                                                          "L1,100,1000,5000,nan,0,1,0,9,0\n" +
                                                                          row("L1", 100, 1000, 5000, 0, 1) + "\n" +
                                                                          "L1,100,1000,5000,inf,0,1,0,9,0\n" +
                                                                          row("L1", 100, 1000, 5000, -10, 2) + "\n"));
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(stations.size(), 1);
    // The station's first row is the skipped one, so its RL comes from the second.
    EXPECT_EQ(stations[0].rl, 0);
    expectLayers(stations[0], {{0, -10, 1}, {-10, -20, 2}});
    EXPECT_EQ(stations[0].maxValue, 2);
}

TEST_F(CdiFileTest, CommaRowsKeepEmptyFieldsInPlace)
{
    // The export leaves East and North empty when unknown; RL and value must stay in their columns.
    const QList<core::Station> stations =
        parse(write("empty-fields.cdi", kHeader + "\nL1,100,,,50,0,1,0,0.5,0\nL1,100, , ,40,0,1,0,0.25,0\n"));
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(stations.size(), 1);
    // An unknown coordinate has to be NaN, because 0 would be a real place on the map. A field
    // holding a single blank counts as empty too.
    EXPECT_TRUE(std::isnan(stations[0].easting));
    EXPECT_TRUE(std::isnan(stations[0].northing));
    EXPECT_EQ(stations[0].rl, 50);
    expectLayers(stations[0], {{50, 40, 0.5}, {40, 30, 0.25}});

    // Space-separated rows still split at runs of white space.
    settings::CdiDataSettings columns;
    // The row below has six fields and therefore no index 8, so the value is read from index 5,
    // its last field.
    columns.dataColumn = 5;
    const QList<core::Station> spaced =
        parse(write("spaced.cdi", QByteArray("header\n  L2  7\t1000 5000   12 0.5  \n")), nullptr, 1, columns);
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(spaced.size(), 1);
    // Leading blanks make no field; if they did, each column would shift by one and the line name
    // would be empty.
    EXPECT_EQ(spaced[0].lineId, QStringLiteral("L2"));
    expectLayers(spaced[0], {{12, 2, 0.5}});
}

TEST_F(CdiFileTest, DecimationKeepsEveryNthStationInOrderOfAppearance)
{
    QList<QByteArray> rows;
    for (int s = 0; s < 8; ++s)
        rows.append(row("L1", 10 * s, 1000 + 10 * s, 5000, 50, s));
    // A factor of 3 keeps the stations with the indexes 0, 3 and 6 of the eight.
    const QList<core::Station> stations = parse(write("dec.cdi", joinRows(rows, "\n")), nullptr, 3);
    ASSERT_TRUE(m_ok);
    ASSERT_EQ(stations.size(), 3);
    EXPECT_EQ(stations[0].station, 0);
    EXPECT_EQ(stations[1].station, 30);
    EXPECT_EQ(stations[2].station, 60);
    EXPECT_EQ(stations[1].fid, 1);  // no fid column: the count emitted before it
}

TEST_F(CdiFileTest, MissingStationValuesAreFilledFromNeighbours)
{
    const double _ = std::nan("");
    struct Case {
        QList<double> in;
        QList<double> out;
    };
    // Between two known values the gap is divided evenly: 10 to 40 in three steps is 10 each. At
    // the ends the nearest step continues outward, so 10, 20 is preceded by 0 and -10. A lone
    // value has no neighbour to give a step and counts by 1.
    const Case cases[] = {
        {{10, _, _, 40}, {10, 20, 30, 40}},
        {{_, _, 10, 20}, {-10, 0, 10, 20}},
        {{10, 20, _, _}, {10, 20, 30, 40}},
        {{_, 5, _}, {4, 5, 6}},
        {{7, 7, _}, {7, 7, 8}},  // a zero step counts as 1
    };
    for (const Case& c : cases) {
        // Only the station value is set below. The other members keep their defaults, so these
        // cases have no coordinates to fall back on.
        QList<core::Station> stations(c.in.size());
        for (qsizetype i = 0; i < c.in.size(); ++i)
            stations[i].station = c.in[i];
        fillMissingStationValues(stations);
        // c refers into the array, which makes &c - cases the index of the case; with a copy the
        // subtraction would be meaningless.
        for (qsizetype i = 0; i < c.out.size(); ++i)
            EXPECT_DOUBLE_EQ(stations[i].station, c.out[i]) << "case " << &c - cases << " index " << i;
    }

    // No station values at all: the longer map axis, then any coordinate, then the index.
    QList<core::Station> noValues(4);
    // The eastings span 1000 and the northings 300, so the easting supplies the station value. The
    // fourth station has no easting and falls back to its northing, 7300.
    const double east[] = {1000, 1500, 2000, _};
    const double north[] = {7000, 7100, 7200, 7300};
    for (int i = 0; i < 4; ++i) {
        noValues[i].easting = east[i];
        noValues[i].northing = north[i];
    }
    fillMissingStationValues(noValues);
    EXPECT_EQ(noValues[0].station, 1000);
    EXPECT_EQ(noValues[2].station, 2000);
    EXPECT_EQ(noValues[3].station, 7300);
    QList<core::Station> nowhere(2);
    fillMissingStationValues(nowhere);
    EXPECT_EQ(nowhere[0].station, 0);
    EXPECT_EQ(nowhere[1].station, 1);
}

TEST_F(CdiFileTest, ReadLineNamesTheLineAndFillsItsSection)
{
    QList<QByteArray> rows;
    for (int s = 0; s < 4; ++s) {
        rows.append(QStringLiteral("L100,,%1,5000,50,0,1,0,0.1,0").arg(1000 + 250 * s).toLatin1());
        rows.append(QStringLiteral("L100,,%1,5000,40,0,1,0,0.2,0").arg(1000 + 250 * s).toLatin1());
    }
    // Empty station fields: every row would be its own station, so give each station a key.
    for (int s = 0; s < 4; ++s) {
        // The keys k0 to k3 are not numbers, so they separate the stations but leave their station
        // values missing. replace() changes each occurrence of two adjacent commas, and a row
        // holds just one.
        rows[2 * s].replace(",,", QStringLiteral(",k%1,").arg(s).toLatin1());
        rows[2 * s + 1].replace(",,", QStringLiteral(",k%1,").arg(s).toLatin1());
    }
    const QString file = write("Line_7.cdi", joinRows(rows, "\n"));
    const LineLoadResult result = readCdiLine({file, {}, 1, QStringLiteral("Line_7"), {}});
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const core::Line& line = *result.line;
    EXPECT_EQ(line.id, QStringLiteral("L100"));  // the file's line column wins over the request
    EXPECT_EQ(line.name, QStringLiteral("Line_7"));
    ASSERT_EQ(line.stations.size(), 4);
    // No station values: the easting (the longer axis) stands in.
    EXPECT_EQ(line.stations[3].station, 1750);
    // Four stations with two layers each give eight cells. The limits below are widened from
    // single precision, and double(0.1f) is not equal to 0.1.
    EXPECT_EQ(line.cells.size(), 8);
    EXPECT_EQ(line.cellValueMin, double(0.1f));
    EXPECT_EQ(line.cellValueMax, double(0.2f));
    // The stations lie 250 apart in easting, and the first one gets a cell of that full width.
    EXPECT_DOUBLE_EQ(line.cells[0].width, 250);
    EXPECT_DOUBLE_EQ(line.minEasting, 1000);
}

TEST_F(CdiFileTest, TokenNumbersAcceptThePlainAndTheLenientForms)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A token counts as a whole or not at all: 12abc gives nothing, not 12.
    const Case cases[] = {{"12.5", 12.5}, {"-1e3", -1000}, {"+3", 3}, {"inf", HUGE_VAL}, {"abc", std::nullopt},
                          {"12abc", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cdiTokenNumber(c.text), c.value);
    }
    // NaN cannot stand in the table because it equals nothing. value_or(0) turns a refused token
    // into 0, which fails this check as well.
    EXPECT_TRUE(std::isnan(cdiTokenNumber("nan").value_or(0)));
}

TEST_F(CdiFileTest, OnDemandLoadFollowsTheCdiSettings)
{
    // Columns: station, east, north, rl, value.
    const QString file = write("L9.cdi", "s e n rl v\n1 100 200 10 0.5\n1 100 200 0 0.6\n2 110 200 10 0.7\n");
    // This object is shared by the whole process, so columns left changed here would reach later
    // tests that read the settings.
    settings::AppSettings& store = settings::AppSettings::instance();
    const sectiontest::PerfCapture failedLog(path(QStringLiteral("failed.csv")));
    // The default value column is 8 and the file has five columns, so this load must fail until
    // the layout below is stored.
    const LineLoadResult defaults = loadLineFromCdi(file);
    EXPECT_FALSE(defaults.ok());
    EXPECT_EQ(defaults.error, QStringLiteral("Line 2 in %1 is missing configured columns").arg(file));
    const QString failedEvents = failedLog.text();
    EXPECT_TRUE(failedEvents.contains(QStringLiteral("cdi.loadLine.start")));
    EXPECT_TRUE(failedEvents.contains(QStringLiteral("cdi.loadLine.error")));
    EXPECT_TRUE(failedEvents.contains(QStringLiteral("%1 reason=Line 2 in").arg(file))) << failedEvents.toStdString();

    using settings::KeyId;
    // Line and station share column 0 because the file has no line column.
    const std::pair<KeyId, int> layout[] = {{KeyId::CdiLineColumn, 0}, {KeyId::CdiStationColumn, 0},
                                            {KeyId::CdiEastColumn, 1},  {KeyId::CdiNorthColumn, 2},
                                            {KeyId::CdiRlColumn, 3},    {KeyId::CdiDataColumn, 4}};
    for (const auto& [key, value] : layout)
        store.setTypedValue(key, value);
    const sectiontest::PerfCapture loadedLog(path(QStringLiteral("loaded.csv")));
    const LineLoadResult loaded = loadLineFromCdi(file);
    const QString loadedEvents = loadedLog.text();
    // A failed ASSERT returns from the test at once, so the defaults go back before the result is
    // examined.
    for (const auto& [key, value] : layout)
        store.setTypedValue(key, settings::descriptor(key).def);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.line->name, QStringLiteral("L9"));
    ASSERT_EQ(loaded.line->stations.size(), 2);
    EXPECT_EQ(loaded.line->stations[0].layers.size(), 2);
    EXPECT_EQ(loaded.line->stations[1].easting, 110);
    EXPECT_TRUE(loadedEvents.contains(QStringLiteral("cdi.loadLineFromCdi")));
    EXPECT_TRUE(loadedEvents.contains(QStringLiteral("%1 stations=2").arg(file))) << loadedEvents.toStdString();
}

}  // namespace
