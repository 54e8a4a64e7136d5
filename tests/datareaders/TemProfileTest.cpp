/*
 * Tests the TEM profile reader from single tokens up to whole files. The first tests call the
 * helpers for numbers, header lines, timing declarations and channel files directly; the later
 * ones write a text to a temporary folder and pass it to readTemProfile, which throws
 * std::runtime_error on bad input. Messages are compared word for word, with row numbers and
 * paths, so a change of wording or of the order of checks in the reader shows up here. Missing
 * channel files are no error: they lead to synthetic times plus a warning, which is both logged
 * and returned.
 */
#include "datareaders/TemFields.h"
#include "datareaders/TemProfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SectionReaderTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

using namespace qirdata;

namespace {

// Global because a Qt message handler is a plain function and can't carry state of its own. The
// contents stay until the next WarningCapture clears them.
QStringList g_warnings;

// Messages of other types are dropped, not passed on to the earlier handler, so debug output is
// silent while a capture is active.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

// Holds the message handler for one scope. The list is cleared before the handler goes in, so each
// test counts from zero, and the destructor puts the earlier handler back even when an ASSERT
// leaves the test early.
struct WarningCapture {
    WarningCapture() { g_warnings.clear(), previous = qInstallMessageHandler(collectWarnings); }
    ~WarningCapture() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    return sectiontest::writeFile(dir.filePath(name), content);
}

// Returns the message of the error, or an empty string when f returns normally, so a table can use
// "" for success. Only std::runtime_error is caught; another exception type passes through and
// fails the test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// The profile itself is thrown away; an empty result means that the file was read without an
// error.
std::string readError(const QString& path)
{
    return errorOf([&] { readTemProfile(path.toUtf8()); });
}

// A small component-layout file with inline times.
const char* const kTwoComponents =
    "Ground loop survey\n"
    "LINE:1001 UNITS:pV/A ChannelFile:none.chn\n"
    "/TIMES(ms)=0.1 0.2 0.4\n"
    "/TIMESWIDTH(ms)=0.05 0.1 0.2\n"
    "Line Station East North DTM C CH1 CH2 CH3\n"
    "1001 100 5000.0 7000.0 320.5 Z 11 12 13\n"
    "1001 100 5000.0 7000.0 320.5 X 21 * 23\n"
    "1001 200 5100.0 7000.0 * Z 31 32 33\n"
    "1001 200 5100.0 7000.0 322 X 41 42 43\n";

}  // namespace

TEST(TemFieldsTest, NumbersFollowBothConversions)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Several of these go beyond std::from_chars, which takes neither a leading plus nor a 0x
    // prefix: "0x1p3" is 1 times 2 to the power 3, so 8. Too large a number becomes an infinity of
    // its sign instead of a failure. The whole trimmed token must be a number, so "12abc" and
    // "1,5" give nothing, and neither does the "*" of a missing reading.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {" 12.5 ", 12.5}, {"+3", 3.0}, {"0x1p3", 8.0}, {"1e999", inf}, {"-1e999", -inf}, {"-2.5e-3", -0.0025},
        {"12abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"*", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTemNumber(c.text), c.value);
    }
    // NaN is not equal to itself, so it can't stand in the table above. The ASSERT comes first
    // because the next line dereferences the optional.
    ASSERT_TRUE(parseTemNumber("nan"));
    EXPECT_TRUE(std::isnan(*parseTemNumber("NaN")));
    EXPECT_EQ(parseTemNumber("Infinity"), inf);
}

TEST(TemFieldsTest, HeaderLinesGiveKeysAndChannelFile)
{
    using Fields = QHash<QByteArray, QByteArray>;
    // Header lines are cut like data lines. With a comma, "Line: 1001" stays one field and gives
    // 1001; without one, the blank cuts it into "Line:" with an empty value and a "1001" that is
    // ignored for want of a colon. A field is split at its first colon (B:c:d gives "c:d"), a
    // repeated key takes the later value, and an empty key is dropped. Keys differ by case in the
    // map, but the channel file does not: the later, empty "channelfile:" clears x.chn.
    const struct {
        const char* line;
        Fields fields;
        QByteArray channelFile;
    } cases[] = {
        {"LINE:1001 COMPONENT:Z ChannelFile:a.chn", {{"LINE", "1001"}, {"COMPONENT", "Z"}, {"ChannelFile", "a.chn"}}, "a.chn"},
        {"Line: 1001, Component: Z", {{"Line", "1001"}, {"Component", "Z"}}, ""},
        {"Line: 1001 Component: Z", {{"Line", ""}, {"Component", ""}}, ""},
        {"ChannelFile:x.chn channelfile:", {{"ChannelFile", "x.chn"}, {"channelfile", ""}}, ""},
        {"A:1 A:2 :3 plain B:c:d &", {{"A", "2"}, {"B", "c:d"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TemHeaderFields header = parseTemHeaderLine(c.line);
        EXPECT_EQ(header.fields, c.fields);
        EXPECT_EQ(header.channelFile, c.channelFile);
    }
    // Lookups ignore case but need the whole name. With two columns that differ only in case, the
    // first wins: index 1, not 2.
    EXPECT_EQ(temHeaderValue({{"Line", "7"}}, "LINE"), "7");
    EXPECT_EQ(temHeaderValue({{"Line", "7"}}, "LIN"), "");
    EXPECT_EQ(findTemColumn({"Line", "station", "Station"}, "STATION"), 1);
    EXPECT_EQ(findTemColumn({"Line"}, "Lin"), -1);
}

TEST(TemFieldsTest, TimingDeclarations)
{
    // The failing cases also expect an empty target: 0.1 from "0.1 -0.2" must not stay behind. The
    // gap in "0.2,,0.4" is a field of its own and fails as a value, while "/TIMES(ms)=" has no
    // fields and gets its own message.
    const struct {
        const char* line;
        QList<double> values;
        const char* error;
    } cases[] = {
        {"/TIMES(ms)=0.1 0.2", {0.1, 0.2}, ""},
        {"/times(ms)=0.1,0.2, 0.4", {0.1, 0.2, 0.4}, ""},
        {"/TIMES(ms)=0.1,0.2,,0.4", {}, "TEM timing values must be finite and positive"},
        {"/TIMES(ms)=0.1 -0.2", {}, "TEM timing values must be finite and positive"},
        {"/TIMES(ms)=0.1 inf", {}, "TEM timing values must be finite and positive"},
        {"/TIMES(ms)=0 1", {}, "TEM timing values must be finite and positive"},
        {"/TIMES(ms)=", {}, "TEM timing declaration is empty"},
        {"/TIMES(ms)   ", {}, "Invalid or duplicate TEM timing declaration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QList<double> target;
        EXPECT_EQ(errorOf([&] { parseTemTimingDeclaration(c.line, target); }), c.error);
        EXPECT_EQ(target, c.values);
    }
    // A target that already has values is what marks a declaration as a duplicate; the values in
    // the new line are valid by themselves.
    QList<double> held{1.0};
    EXPECT_EQ(errorOf([&] { parseTemTimingDeclaration("/TIMES(ms)=2", held); }),
              "Invalid or duplicate TEM timing declaration");
}

TEST(TemFieldsTest, ChannelTimesFromFileOrSynthetic)
{
    QTemporaryDir dir;
    WarningCapture capture;
    QString warning;
    // An empty file name falls back to synthetic.chn, which is not there either. The invented
    // times start at 0.05 and grow by a quarter each step: 0.05 * 1.25 = 0.0625, then 0.078125,
    // then 0.09765625.
    EXPECT_EQ(loadChannelTimes(dir.path(), "", 4, &warning), (QList<double>{0.05, 0.0625, 0.078125, 0.09765625}));
    const QString synthetic = QStringLiteral("Channel timing file not found at \"%1\" - falling back to synthetic timing windows")
                                  .arg(dir.filePath(QStringLiteral("synthetic.chn")));
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_EQ(g_warnings.front(), synthetic);
    // The caller gets the warning too, so the user is told and not only the log.
    EXPECT_EQ(warning, synthetic);
    // Zero channels give no times, yet the missing file is still logged. The call also shows that
    // the warning pointer may be left out.
    EXPECT_TRUE(loadChannelTimes(dir.path(), "gone.chn", 0).isEmpty());
    EXPECT_EQ(g_warnings.size(), 2);

    // The layout the import's legacy output writes.
    writeFile(dir, QStringLiteral("L1.chn"),
              "Synthetic channel timing generated by Tessaron\nNUMTIMES=3\nDELAY(Centre)\tWidth\n"
              " 0.05\t0.0125\n 0.0625\t0.015625\n 0.078125\t0.015625\n");
    // Without this the text of the missing file above would still be in the string, and the check
    // for no warning would fail.
    warning.clear();
    EXPECT_EQ(loadChannelTimes(dir.path(), "L1.chn", 3, &warning), (QList<double>{0.05, 0.0625, 0.078125}));
    EXPECT_TRUE(warning.isEmpty());
    // Absolute names are cleaned and followed.
    EXPECT_EQ(loadChannelTimes(QStringLiteral("/nowhere"), (dir.path() + "/sub/../L1.chn").toUtf8(), 3).size(), 3);

    // Only a regular file of at most 1 MiB is read.
    QDir(dir.path()).mkdir(QStringLiteral("folder.chn"));
    // One byte over the limit, so a limit that is off by one would let it through.
    writeFile(dir, QStringLiteral("big.chn"), QByteArray(1024 * 1024 + 1, ' '));
    const QString fifo = dir.filePath(QStringLiteral("pipe.chn"));
    // A pipe without a writer blocks a plain open for reading, so a reader that didn't look at the
    // file type before would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    for (const char* name : {"folder.chn", "big.chn", "pipe.chn"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf([&] { loadChannelTimes(dir.path(), name, 3); }),
                  QStringLiteral("Unable to read channel timing file %1").arg(dir.filePath(QString::fromLatin1(name))).toStdString());
    }
}

TEST(TemFieldsTest, ChannelFileTimesMustBeFiniteAndPositive)
{
    QTemporaryDir dir;
    for (const char* bad : {"-1", "0", "nan", "inf", "-inf"}) {
        SCOPED_TRACE(bad);
        const QString file = writeFile(dir, QStringLiteral("bad.chn"),
                                       QByteArray("Channel timing\r\nNUMTIMES=3\r\nDELAY(Centre)\tWidth\r\n 0.05\t0.01\r\n ")
                                           + bad + "\t0.01\r\n 0.2\t0.01\r\n");
        EXPECT_EQ(errorOf([&] { loadChannelTimes(dir.path(), "bad.chn", 3); }),
                  QStringLiteral("TEM timing values must be finite and positive (%1, line 5)").arg(file).toStdString());
    }
}

TEST(TemProfileTest, ReadsComponentLayout)
{
    QTemporaryDir dir;
    const TemProfile p = readTemProfile(writeFile(dir, QStringLiteral("a.tem"), kTwoComponents).toUtf8());
    EXPECT_EQ(p.lineNumber, 1001);
    EXPECT_EQ(p.description, "Ground loop survey");
    EXPECT_EQ(p.header.value("UNITS"), "pV/A");
    // One entry for each pair of station and component in the order of the rows, so entry 1 is
    // station 100, X, and entry 2 is station 200, Z.
    ASSERT_EQ(p.stations.size(), 4);
    const TemProfileStation& x100 = p.stations[1];
    EXPECT_EQ(x100.component, "X");
    EXPECT_EQ(x100.station, 100.0);
    EXPECT_EQ(x100.elevation, 320.5);
    // One row gives one reading; further rows with the same station and component would add to
    // this list.
    ASSERT_EQ(x100.readings.size(), 1);
    EXPECT_EQ(x100.readings[0].times, (QList<double>{0.1, 0.2, 0.4}));
    EXPECT_EQ(x100.readings[0].widths, (QList<double>{0.05, 0.1, 0.2}));
    EXPECT_EQ(x100.readings[0].values[0], 21.0);
    // "*" keeps its place as NaN, so values and times stay the same length.
    EXPECT_TRUE(std::isnan(x100.readings[0].values[1]));
    // DTM is the elevation and an auxiliary value; "*" leaves the elevation to a later row.
    EXPECT_EQ(x100.auxiliary.value("DTM"), 320.5);
    EXPECT_TRUE(std::isnan(p.stations[2].elevation));
    EXPECT_TRUE(std::isnan(p.stations[2].auxiliary.value("DTM")));
    // The source text is kept beside the parsed numbers: the timing line as written, the nine
    // column names and the raw header line.
    EXPECT_EQ(p.textFormat.value("timesText").toString(), QStringLiteral("/TIMES(ms)=0.1 0.2 0.4"));
    EXPECT_EQ(p.textFormat.value("columns").toStringList().size(), 9);
    EXPECT_EQ(p.textFormat.value("headerLines").toStringList(),
              QStringList{QStringLiteral("LINE:1001 UNITS:pV/A ChannelFile:none.chn")});
}

// Every case of the reader: a file text and either the message or a check of the result.
TEST(TemProfileTest, EdgeCases)
{
    // These are three lines and the columns make a fourth, so the first data row is row 5 in the
    // messages below. Rows are lines of the file, counted from 1 with blank ones included, which
    // is why the case with blank lines reports row 9.
    const QByteArray head = "desc\nLINE:7\n/TIMES(ms)=0.1 0.2\n";
    const QByteArray cols = "Line Station East North C CH1 CH2\n";
    using Check = std::function<void(const TemProfile&)>;
    // A case with an error text has no check, and a case with a check has an empty error. Numeric
    // limits come in pairs: East may differ by 0.5 between rows of one entry but not by 0.6. Line
    // numbers round half away from zero, so 1001.5 gives 1002 and -1001.5 gives -1002, and the
    // range is tested after rounding: 2147483647.5 would become 2147483648, one more than a 32-bit
    // int holds.
    const struct {
        const char* name;
        QByteArray text;
        std::string error;
        Check check;
    } cases[] = {
        {"crOnly", QByteArray(kTwoComponents).replace('\n', '\r'), "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations.size(), 4); }},
        {"crLf", QByteArray(kTwoComponents).replace("\n", "\r\n"), "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations.size(), 4); }},
        {"blankLinesCountInRows", "\n\ndesc\n\nLINE:7\n\n" + cols + "\n7 1 0 0 Z 1 x\n", "Row 9 has invalid channel value", {}},
        {"continuation", "desc\nLINE:7,UNITS:pV,&\nChannelFile:other.chn LINE:9 &\nExtra:1\nLine Station East North C CH1\n7 1 0 0 Z 5\n", "",
         [](const TemProfile& p) {
             // A trailing "&" joins the next line to the header. Across joined lines the first
             // value stays, so LINE:9 on the second line doesn't replace 7, unlike a key repeated
             // within one line, where the later value wins.
             EXPECT_EQ(p.header.value("LINE"), "7");
             EXPECT_EQ(p.header.value("UNITS"), "pV");
             // Reached only by following two continuations, which is also why three header lines
             // are kept.
             EXPECT_EQ(p.header.value("Extra"), "1");
             EXPECT_EQ(p.textFormat.value("headerLines").toStringList().size(), 3);
             // other.chn is missing: synthetic times, and the result says so.
             EXPECT_EQ(p.stations[0].readings[0].times, QList<double>{0.05});
             ASSERT_EQ(p.warnings.size(), 1);
             EXPECT_TRUE(p.warnings[0].startsWith(QStringLiteral("Channel timing file not found at \"")));
             EXPECT_TRUE(p.warnings[0].contains(QStringLiteral("other.chn\" - falling back to synthetic timing windows")));
         }},
        {"timesAnyCase", "desc\nLINE:7\n/times(ms)=0.1 0.2\n" + cols + "7 1 0 0 Z 1 2\n", "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations[0].readings[0].times, (QList<double>{0.1, 0.2})); }},
        {"timesSeconds", "desc\nLINE:7\n/TIMES(s)=0.1\n" + cols, "Unsupported TEM timing declaration; expected milliseconds", {}},
        {"widthsMicro", "desc\nLINE:7\n/TIMESWIDTH(us)=0.1\n" + cols, "Unsupported TEM timing declaration; expected milliseconds", {}},
        {"secondTimes", head + "/TIMES(ms)=0.3\n" + cols, "Invalid or duplicate TEM timing declaration", {}},
        {"timesAfterColumnsIsComment", head + cols + "/TIMES(ms)=9\n7 1 0 0 Z 1 2\n", "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations[0].readings[0].times, (QList<double>{0.1, 0.2})); }},
        {"commentLines", "desc\nLINE:7\n/ a comment\n/TIME\n" + cols + "7 1 0 0 Z 1 2\n", "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations.size(), 1); }},
        {"whiteLineBeforeColumns", "desc\nLINE:7\n   \n" + cols, "TEM profile file is missing column definition line", {}},
        {"noDescription", "  \nLINE:7\n", "TEM profile file is missing description line", {}},
        {"noHeader", "desc\n\n", "TEM profile file is missing header line", {}},
        {"noColumns", "desc\nLINE:7\n/TIMES(ms)=1\n", "TEM profile file is missing column definition line", {}},
        {"noStationColumn", head + "Line East North C CH1 CH2\n", "TEM profile file is missing required columns", {}},
        {"noLineAnywhere", "desc\nX:1\nStation East North C CH1\n", "TEM profile file is missing required columns", {}},
        {"noChannels", head + "Line Station East North C CH CHX1\n", "TEM profile file does not contain any CH columns", {}},
        {"chAndChx1AreAuxiliary", head + "Line Station East North C CH CHX1 CH1 CH2\n7 1 0 0 Z 4 5 1 2\n", "",
         [](const TemProfile& p) {
             // A channel column is CH followed directly by a number. Counted as channels, CH and
             // CHX1 would make four columns against two times and the file would be refused.
             EXPECT_EQ(p.stations[0].auxiliary.value("CH"), 4.0);
             EXPECT_EQ(p.stations[0].auxiliary.value("CHX1"), 5.0);
         }},
        {"lowerCaseChannels", "desc\nLINE:7\n/TIMES(ms)=1 2 3\nLine Station East North C ch1 CH2 Ch03\n7 1 0 0 Z 1 2 3\n", "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations[0].readings[0].values, (QList<double>{1, 2, 3})); }},
        {"ch1Ch3Inline", head + "Line Station East North C CH1 CH3\n", "Inline TEM timings require consecutive CH1..CHn columns", {}},
        {"ch1Ch3Synthetic", "desc\nLINE:7\nLine Station East North C CH1 CH3\n7 1 0 0 Z 1 2\n", "",
         [](const TemProfile& p) {
             // Synthetic times go by position, not by channel number: CH3 is the second channel
             // column and gets 0.0625, not the third time, 0.078125. Inline times with the same
             // columns are refused in the case above.
             EXPECT_EQ(p.stations[0].readings[0].times, (QList<double>{0.05, 0.0625}));
             ASSERT_EQ(p.warnings.size(), 1);
             EXPECT_TRUE(p.warnings[0].endsWith(QStringLiteral("synthetic.chn\" - falling back to synthetic timing windows")));
         }},
        {"maxwell", "desc\nLINE:7 component:Z\n/TIMES(ms)=1 2\nStation East North CH1 CH2\n1 0 0 5 6\n", "",
         [](const TemProfile& p) {
             // There is no Line and no C column here, so both values come from the header, where
             // the key "component" may be in lower case.
             EXPECT_EQ(p.lineNumber, 7);
             EXPECT_EQ(p.stations[0].component, "Z");
         }},
        {"maxwellWithoutTimes", "desc\nLINE:7 component:Z\nStation East North CH1 CH2\n", "Maxwell TEM file is missing /TIMES(ms)", {}},
        {"countMismatch", "desc\nLINE:7\n/TIMES(ms)=1 2 3\n" + cols, "Channel timing count does not match number of CH columns", {}},
        {"widthMismatch", head + "/TIMESWIDTH(ms)=1\n" + cols, "Channel width count does not match number of CH columns", {}},
        {"timesNotIncreasing", "desc\nLINE:7\n/TIMES(ms)=2 2\n" + cols, "TEM channel times must be strictly increasing", {}},
        {"zAndZShareEntry", head + cols + "7 100 0 0 z 1 2\n7 100 0 0 Z 3 4\n", "",
         [](const TemProfile& p) {
             // Components are matched without regard to case, and the entry keeps the spelling of
             // its first row.
             ASSERT_EQ(p.stations.size(), 1);
             EXPECT_EQ(p.stations[0].component, "z");
             EXPECT_EQ(p.stations[0].readings.size(), 2);
         }},
        {"stationTextsDiffer", head + cols + "7 100 0 0 Z 1 2\n7 100.0 0 0 Z 3 4\n", "",
         [](const TemProfile& p) {
             // Entries are matched by the text of the station, not by its number: "100" and
             // "100.0" stay apart although both read as 100.
             ASSERT_EQ(p.stations.size(), 2);
             EXPECT_EQ(p.stations[1].station, 100.0);
         }},
        {"halfMetreMatches", head + cols + "7 1 0 0 Z 1 2\n7 1 0.5 0 Z 3 4\n", "",
         [](const TemProfile& p) { EXPECT_EQ(p.stations[0].readings.size(), 2); }},
        {"sixTenthsFails", head + cols + "7 1 0 0 Z 1 2\n7 1 0.6 0 Z 3 4\n", "Row 6 coordinates do not match existing station entry", {}},
        {"lineRoundsUp", head + cols + "1001.5 1 0 0 Z 1 2\n", "", [](const TemProfile& p) { EXPECT_EQ(p.lineNumber, 1002); }},
        {"lineRoundsDown", head + cols + "-1001.5 1 0 0 Z 1 2\n", "", [](const TemProfile& p) { EXPECT_EQ(p.lineNumber, -1002); }},
        {"lineOverflow", head + cols + "2147483648 1 0 0 Z 1 2\n", "Row 5 has invalid Line value", {}},
        {"lineRoundsOver", head + cols + "2147483647.5 1 0 0 Z 1 2\n", "Row 5 has invalid Line value", {}},
        {"twoLines", head + cols + "7 1 0 0 Z 1 2\n8 2 0 0 Z 1 2\n", "Multiple line numbers detected in single TEM file", {}},
        {"shortRow", head + cols + "7 1 0\n", "Row 5 is missing column North", {}},
        {"badStation", head + cols + "7 x 0 0 Z 1 2\n", "Row 5 has invalid Station value", {}},
        {"badPosition", head + cols + "7 1 * 0 Z 1 2\n", "Row 5 has invalid East/North values", {}},
        {"emptyComponent", head + cols + "7,1,0,0,,1,2\n", "Row 5 has empty component value", {}},
        {"missingChannel", head + cols + "7 1 0 0 Z 1\n", "Row 5 is missing channel value", {}},
        {"loneMinus", head + cols + "7 1 0 0 Z 1 -\n", "Row 5 has invalid channel value", {}},
        {"nanAndInfAreValues", head + cols + "7 1 0 0 Z nan inf\n", "",
         [](const TemProfile& p) { EXPECT_TRUE(std::isinf(p.stations[0].readings[0].values[1])); }},
        {"trailingComma", "desc\nLINE:7\n/TIMES(ms)=0.1 0.2\nLine,Station,East,North,C,CH1,CH2\n7,1,0,0,Z,1,\n", "Row 5 has invalid channel value", {}},
        {"missingAuxiliary", head + "Line Station East North C CH1 CH2 RADAR\n7 1 0 0 Z 1 2\n", "TEM row is missing auxiliary values", {}},
        {"radarIsAltitudeAndAuxiliary", head + "Line Station East North C CH1 CH2 RADAR\n7 1 0 0 Z 1 2 35\n", "",
         [](const TemProfile& p) {
             // RADAR fills two places, as DTM does with the elevation: the altitude of the entry
             // and an auxiliary value under its own name.
             EXPECT_EQ(p.stations[0].altitude, 35.0);
             EXPECT_EQ(p.stations[0].auxiliary.value("RADAR"), 35.0);
         }},
        {"noRows", head + cols + "\n/ comment\n", "TEM file contains no stations", {}},
        {"columnWidths", head + "   Line  Station East North C CH1 CH2\n7 1 0 0 Z 12.50 3.1\n7 2 0 0 Z 1.5e3 7\n", "",
         [](const TemProfile& p) {
             // A width runs from the end of the previous name to the end of this one: three blanks
             // and "Line" make 7, two blanks and "Station" make 9. A file cut by commas has no
             // such layout, and its widths are 0.
             const QVariantList widths = p.textFormat.value("columnWidths").toList();
             EXPECT_EQ(widths.value(0).toInt(), 7);
             EXPECT_EQ(widths.value(1).toInt(), 9);
             const QVariantList decimals = p.textFormat.value("columnDecimals").toList();
             // Column 5 is CH1, where 12.50 gives two decimals and the 1.5e3 of the next row
             // doesn't change that. Column 0 holds whole numbers without a point, marked by -1.
             EXPECT_EQ(decimals.value(5).toInt(), 2);
             EXPECT_EQ(decimals.value(0).toInt(), -1);
         }},
        {"commaColumnWidths", "desc\nLINE:7\n/TIMES(ms)=0.1 0.2\nLine,Station,East,North,C,CH1,CH2\n7,1,0,0,Z,1,2\n", "",
         [](const TemProfile& p) { EXPECT_EQ(p.textFormat.value("columnWidths").toList().value(1).toInt(), 0); }},
    };
    QTemporaryDir dir;
    // Several cases fall back to synthetic times; the capture keeps their log lines out of the
    // test output. The checks read p.warnings instead.
    WarningCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, QString::fromLatin1(c.name) + QStringLiteral(".tem"), c.text);
        // The continue is needed: check is an empty std::function in these cases, and calling it
        // would throw.
        if (!c.error.empty()) {
            EXPECT_EQ(readError(path), c.error);
            continue;
        }
        // Turns an unexpected error into a failure of this one case, so the loop goes on to the
        // rest. An ASSERT inside a check likewise leaves only that lambda.
        try {
            c.check(readTemProfile(path.toUtf8()));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Files in the layout other programs write that this reader refuses on purpose.
TEST(TemProfileTest, RefusesTextColumnsNamesAndSeveralLines)
{
    const struct {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"unitsColumn",
         "Maxwell export\nLINE:1001 COMPONENT:Z\n/TIMES(ms)=0.1 0.2\nStation East North UNITS CH1 CH2\n100 5000 7000 pT/A 1 2\n",
         "Invalid TEM auxiliary value: pT/A"},
        {"boreholeName", "Borehole\nLINE:DDH-12\n/TIMES(ms)=0.1 0.2\nStation East North C CH1 CH2\n100 5000 7000 Z 1 2\n",
         "Row 5 has invalid Line value"},
        {"lineSeparators",
         "Survey\nUNITS:pV\n/TIMES(ms)=0.1 0.2\nLine Station East North C CH1 CH2\n1001 100 5000 7000 Z 1 2\n1002 100 5000 7100 Z 1 2\n",
         "Multiple line numbers detected in single TEM file"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(writeFile(dir, QString::fromLatin1(c.name) + ".tem", c.text)), c.error);
    }
}

TEST(TemProfileTest, OpensOnlyRegularNonEmptyFiles)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder.tem"));
    const QString folder = dir.filePath(QStringLiteral("folder.tem"));
    EXPECT_EQ(readError(folder), QStringLiteral("Unable to open %1: not a regular file").arg(folder).toStdString());
    const QString fifo = dir.filePath(QStringLiteral("pipe.tem"));
    // As with channel files, the type must be known before a blocking open; otherwise the test
    // would wait for a writer that never comes.
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    EXPECT_EQ(readError(fifo), QStringLiteral("Unable to open %1: not a regular file").arg(fifo).toStdString());
    const QString empty = writeFile(dir, QStringLiteral("empty.tem"), QByteArray());
    EXPECT_EQ(readError(empty), QStringLiteral("File is empty: %1").arg(empty).toStdString());
    const QString missing = dir.filePath(QStringLiteral("missing.tem"));
    // rfind with position 0 looks only at the start of the string, so 0 means that the message
    // begins with this text. The reason that follows comes from the system and is left open.
    EXPECT_EQ(readError(missing).rfind(QStringLiteral("Unable to open %1: ").arg(missing).toStdString(), 0), 0u);
}

TEST(TemProfileTest, ChannelFileNamedInHeader)
{
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("L7.chn"),
              "Synthetic channel timing generated by Tessaron\nNUMTIMES=2\nDELAY(Centre)\tWidth\n 0.5\t0.25\n 0.75\t0.25\n");
    const QByteArray body = "Line Station East North C CH01 CH02\n7 1 0 0 Z 1 2\n";
    const TemProfile p =
        readTemProfile(writeFile(dir, QStringLiteral("ok.tem"), "desc\nLINE:7 ChannelFile:L7.chn\n" + body).toUtf8());
    // The first number of each row in the channel file is the time and the second the width. CH01
    // and CH02 count as channels in spite of the leading zero, two columns for two times.
    EXPECT_EQ(p.stations[0].readings[0].times, (QList<double>{0.5, 0.75}));
    // The file was found, so nothing was invented and there is nothing to report.
    EXPECT_TRUE(p.warnings.isEmpty());
    // Times from the channel file follow the rule of declared times: they must increase.
    writeFile(dir, QStringLiteral("L8.chn"), "NUMTIMES=2\n 0.75\n 0.5\n");
    EXPECT_EQ(readError(writeFile(dir, QStringLiteral("falling.tem"), "desc\nLINE:7 ChannelFile:L8.chn\n" + body)),
              "TEM channel times must be strictly increasing");
    // Three channel columns against the two times of L7.chn: the reader neither pads the times nor
    // drops a channel.
    EXPECT_EQ(readError(writeFile(dir, QStringLiteral("three.tem"),
                                  "desc\nLINE:7 ChannelFile:L7.chn\nLine Station East North C CH01 CH02 CH03\n7 1 0 0 Z 1 2 3\n")),
              "Channel timing count does not match number of CH columns");
}
