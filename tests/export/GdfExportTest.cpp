// GDF export: fields, formats and values of the definition and data files, the staged
// publication, and a round trip through the project's own GDF2 import.

#include "common/SurveyProject.h"
#include "platform/FileLock.h"
#include "common/WriterProcesses.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "export/GdfExport.h"
#include "import/ImportConfigReader.h"
#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QJsonArray>
#include <QSysInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

using namespace exporting;


namespace {

// The samples are points whose x is the index from 0 and whose y is the value, so {1.5, 2.5}
// becomes (0, 1.5) and (1, 2.5). The component metadata is set only when one is given. In these
// tests a channel with a single sample comes out as an auxiliary field and one with more as an
// array field.
core::StationSeries gdfChannel(const QString& name, const QList<double>& values, const QString& component = {})
{
    core::StationSeries series;
    series.name = name;
    for (int i = 0; i < values.size(); ++i)
        series.samples.append(QPointF(i, values[i]));
    if (!component.isEmpty())
        series.metadata.insert(QStringLiteral("component"), component);
    return series;
}

// The value serves as both station and fid, which feed the STN and LINDEX columns, so a test that
// needs them to differ sets fid itself afterwards. The default position fits its columns, and RL
// 50 is the level that expected layer depths are measured from.
core::Station station(double value, double east = 1000.0, double north = 2000.0, double rl = 50.0)
{
    core::Station s;
    s.station = value;
    s.fid = value;
    s.easting = east;
    s.northing = north;
    s.rl = rl;
    return s;
}

// Name and id may both be left empty, which is how the tests reach the fallback label "Line".
core::Line gdfLine(const QString& name, QList<core::Station> stations, const QString& id = {})
{
    core::Line l;
    l.name = name;
    l.id = id;
    l.stations = std::move(stations);
    return l;
}

// A file that cannot be opened gives the same empty bytes as an empty file, so callers that care
// about the difference must check for existence or content separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> lines(const QString& path)
{
    // Splitting "a\nb\n" gives "a", "b" and a final empty piece, which is dropped so that the list
    // size equals the number of records. A missing file splits into one empty piece and so ends as
    // an empty list.
    QList<QByteArray> out = readAll(path).split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    // A trailing carriage return is removed too, so record widths are compared without the line
    // ending, whichever kind was written.
    for (QByteArray& l : out)
        l = l.endsWith('\r') ? l.chopped(1) : l;
    return out;
}

// Outcome of one export together with the two files as found on disk afterwards. When ok is false,
// dfn and dat show whatever lies at the output path, which may be an earlier export.
struct Export {
    bool ok = false;
    QString error;
    GdfExportResult result;
    QList<QByteArray> dfn;
    QList<QByteArray> dat;
};

// The output argument replaces any path already in the request, which is taken by value so the
// caller's copy stays unchanged and can be used again. The files are read back through
// gdfOutputBasePath, so "survey.gdf", "survey.dat" and "survey" all lead to survey.dfn and
// survey.dat.
Export run(const core::ProjectDataset& dataset, const QString& output, GdfExportRequest request = {},
           const GdfExportHooks& hooks = {})
{
    request.outputPath = core::toFsPath(output);
    Export e;
    e.ok = writeGdfExport(dataset, request, &e.result, &e.error, hooks);
    const QString base = core::fromFsPath(gdfOutputBasePath(request.outputPath));
    e.dfn = lines(base + ".dfn");
    e.dat = lines(base + ".dat");
    return e;
}

// One line "L1" of these stations, exported without the CDI conductivity.
Export runOneLineWithoutCdi(const QList<core::Station>& stations, const QString& output)
{
    // Only the conductivity is switched off; the depth switch keeps its default. The callers use
    // stations without layers, so the first channel field comes right after the six fixed ones, at
    // index 6 and byte 76.
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("L1", stations)};
    GdfExportRequest request;
    request.includeCdiConductivity = false;
    return run(dataset, output, request);
}

// Hidden entries are included because staging folders, lock files and markers start with a dot.
// QDir sorts by name, ignoring case, by default, so results can be compared with a fixed list.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The definition's field texts after "DEFN n ST=RECD,RT=; ".
QStringList fieldTexts(const QList<QByteArray>& dfn)
{
    // There is one text per definition line, in file order, so index 0 is LINE and index 6 is the
    // first field after the fixed ones. A line without the marker is kept whole, so a malformed
    // definition shows up in the comparison instead of vanishing.
    QStringList out;
    for (const QByteArray& l : dfn) {
        const int at = l.indexOf("RT=; ");
        out << (at < 0 ? QString::fromUtf8(l) : QString::fromUtf8(l.mid(at + 5)));
    }
    return out;
}

}  // namespace

TEST(GdfExport, TenFieldDefinitionAndRecordWidth)
{
    // Two layers, one single-value channel and one three-value channel give one field of each
    // optional sort. The second station has none of them and must still produce a record of full
    // width.
    core::Station a = station(10.0);
    a.layers = {{40.0, 30.0, 0.5}, {30.0, 10.0, 0.25}};
    a.series = {gdfChannel("Altitude", {35.5}), gdfChannel("Z_Ch", {1.5, 2.5, 3.5}, "Z")};
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("1001", {a, station(20.0)})};

    QTemporaryDir dir;
    const Export e = run(dataset, dir.filePath("survey.gdf"));
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.dfn.value(0), "DEFN 1 ST=RECD,RT=; LINE:A16 : Line");
    EXPECT_EQ(fieldTexts(e.dfn),
              (QStringList{"LINE:A16 : Line", "STN:F12.3 : Station Value,NULL=-99999",
                           "LINDEX:I8 : Logical Index,NULL=-99999", "EAST:F14.3 : Easting,NULL=-99999",
                           "NORTH:F14.3 : Northing,NULL=-99999", "RL:F12.3 : RL,NULL=-99999",
                           "CDI_COND:2F16.6 : CDI Conductivity,NULL=-99999",
                           "CDI_DEPTH:2F16.6 : CDI Bottom RL,NULL=-99999", "ALTITUDE:F16.6 : Altitude,NULL=-99999",
                           "Z_CH:3F16.6 : Z_Ch,NULL=-99999"}));
    ASSERT_EQ(e.dat.size(), 2);
    // The fixed fields take 16 + 12 + 8 + 14 + 14 + 12 = 76 bytes, then two layers of conductivity
    // and two of depth take 64, the altitude 16 and the three gates 48, which makes 204.
    for (const QByteArray& record : e.dat)
        EXPECT_EQ(record.size(), 204);
    EXPECT_EQ(e.result.recordsExported, 2);
    EXPECT_EQ(e.result.datPath, dir.filePath("survey.dat"));
    EXPECT_EQ(e.result.dfnPath, dir.filePath("survey.dfn"));
    // Depth of each layer's bottom below the station; the second station has no layers or channels.
    EXPECT_EQ(e.dat[0].mid(76, 64).simplified(), "0.500000 0.250000 20.000000 40.000000");
    // The last 128 bytes are eight columns of 16: two conductivities, two depths, the altitude and
    // three gates, all null for a station that has no data for them.
    EXPECT_EQ(e.dat[1].mid(76, 128).simplified(),
              "-99999.000000 -99999.000000 -99999.000000 -99999.000000 -99999.000000 -99999.000000 "
              "-99999.000000 -99999.000000");
    // No staging folder or other file remains beside the outputs.
    EXPECT_EQ(folderEntries(dir.path()), (QStringList{"survey.dat", "survey.dfn"}));
}

// The station carries layers, a single-value channel and an array, so the missing fields can only
// be due to the four switches. The output name has no extension, and survey.dat must still be the
// file written.
TEST(GdfExport, SwitchesOffGiveTheSixFixedFields)
{
    core::Station a = station(1.0);
    a.layers = {{40.0, 30.0, 0.5}};
    a.series = {gdfChannel("Alt", {3.0}), gdfChannel("Z", {1.0, 2.0})};
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("L1", {a})};
    GdfExportRequest request;
    request.includeCdiConductivity = request.includeCdiDepth = false;
    request.includeAuxFields = request.includeTemArrays = false;
    QTemporaryDir dir;
    const Export e = run(dataset, dir.filePath("survey"), request);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.dfn.size(), 6);
    ASSERT_EQ(e.dat.size(), 1);
    EXPECT_EQ(e.dat[0].size(), 76);
    EXPECT_TRUE(QFile::exists(dir.filePath("survey.dat")));
}

// Names: reserved fixed and CDI names, suffixes replacing the tail, case twins, arrays.
TEST(GdfExport, FieldNamesAndArrays)
{
    // The two stations differ on purpose: "Both" has one sample here and 20 in the next station,
    // and so becomes an auxiliary field and an array field. Z_Ch1 differs in the case of its name
    // and component and in its length, yet must stay one array, as wide as the longer one.
    core::Station a = station(1.0);
    a.series = {gdfChannel("cdi cond", {1.0}), gdfChannel("rl", {2.0}), gdfChannel("Alt", {3.0}), gdfChannel("ALT", {4.0}),
                gdfChannel("Z_Ch1", QList<double>(20, 1.0), "Z"), gdfChannel("Both", {7.0})};
    core::Station b = station(2.0);
    b.series = {gdfChannel("z_ch1", QList<double>(24, 2.0), "z"), gdfChannel("Both", QList<double>(20, 8.0))};
    QTemporaryDir dir;
    const Export e = runOneLineWithoutCdi({a, b}, dir.filePath("names.dat"));
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    const QStringList fields = fieldTexts(e.dfn);
    // No station has layers: no CDI field, but the name stays taken.
    EXPECT_EQ(fields.mid(6).join(" | ").toStdString(),
              (QStringList{"AL2:F16.6 : ALT,NULL=-99999", "ALT:F16.6 : Alt,NULL=-99999",
                           "BOTH:F16.6 : Both,NULL=-99999", "CDI_CON2:F16.6 : cdi cond,NULL=-99999",
                           "R2:F16.6 : rl,NULL=-99999", "BOT2:20F16.6 : Both,NULL=-99999",
                           "Z_CH1:24F16.6 : Z_Ch1,NULL=-99999"}.join(" | ").toStdString()));
    // Case twins keep their own values: AL2 (channel ALT) = 4, ALT (channel Alt) = 3.
    const QByteArray first = e.dat.value(0);
    // Bytes 76 to 91 are AL2 and 92 to 107 are ALT. The channel met first, Alt, keeps the plain
    // name, and its twin ALT takes the one with the suffix, so swapped values here would mean
    // names and data had parted.
    EXPECT_EQ(first.mid(76, 16).trimmed(), "4.000000");
    EXPECT_EQ(first.mid(92, 16).trimmed(), "3.000000");
    // The first station's 20 values then 4 nulls; the second's 24 values.
    const int zAt = 76 + 5 * 16 + 20 * 16;
    // Five auxiliary fields and the 20 columns of BOT2 come before Z_CH1, which puts zAt at 76 +
    // 80 + 320 = 476. The twentieth value is at 476 + 304 = 780, and the column at 796 is the
    // first one filled up with nulls.
    EXPECT_EQ(first.mid(zAt + 19 * 16, 16).trimmed(), "1.000000");
    EXPECT_EQ(first.mid(zAt + 20 * 16, 16).trimmed(), "-99999.000000");
    EXPECT_EQ(e.dat.value(1).mid(zAt + 23 * 16, 16).trimmed(), "2.000000");
}

// Stations nearly always carry the same channels in the same places; a channel that keeps its
// place and name but not its component, or its place but not its name, is still a field of its own.
TEST(GdfExport, AChannelInTheSamePlaceWithAnotherComponentOrNameHasItsOwnField)
{
    // EM stands first in both stations with components X and Y, and Alt and Mag share the second
    // place. A column lookup that remembered only positions, or positions and names, would put the
    // second station's values in the first station's fields.
    core::Station a = station(1.0);
    a.series = {gdfChannel("EM", {1.0, 2.0}, "X"), gdfChannel("Alt", {3.0})};
    core::Station b = station(2.0);
    b.series = {gdfChannel("EM", {4.0, 5.0}, "Y"), gdfChannel("Mag", {6.0})};
    QTemporaryDir dir;
    const Export e = runOneLineWithoutCdi({a, b}, dir.filePath("places.dat"));
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(fieldTexts(e.dfn).mid(6).join(" | ").toStdString(),
              (QStringList{"ALT:F16.6 : Alt,NULL=-99999", "MAG:F16.6 : Mag,NULL=-99999",
                           "X_EM:2F16.6 : X_EM,NULL=-99999", "Y_EM:2F16.6 : Y_EM,NULL=-99999"}
                   .join(" | ")
                   .toStdString()));
    ASSERT_EQ(e.dat.size(), 2);
    // ALT and MAG fill bytes 76 to 107, so X_EM starts at 108 and Y_EM at 140. Each station fills
    // just one of the two arrays.
    const int emAt = 76 + 2 * 16;
    EXPECT_EQ(e.dat[0].mid(emAt, 32).simplified(), "1.000000 2.000000");
    EXPECT_EQ(e.dat[1].mid(emAt + 32, 32).simplified(), "4.000000 5.000000");
}

TEST(GdfExport, NameHelpers)
{
    const struct {
        QString text;
        QString sanitized;
    } names[] = {{"(mV)", "_MV_"}, {"1st gate", "1ST_GATE"}, {"  ", "FIELD"}, {"a--b", "A_B"}, {"é", "_"}};
    for (const auto& c : names)
        EXPECT_EQ(sanitizeGdfFieldName(c.text), c.sanitized) << c.text.toStdString();

    // The set is passed on and grows: each name handed out is added to it, so the order of the
    // calls below decides the expected suffixes.
    QSet<QString> inUse{"CDI_COND", "AB"};
    EXPECT_EQ(uniqueGdfFieldName("cdi_cond", inUse), "CDI_CON2");
    // These seven calls use up CDI_CON3 to CDI_CON9. The next suffix has two digits and replaces
    // two characters of the tail, giving CDI_CO10, which is still eight long.
    for (int k = 3; k <= 9; ++k)
        uniqueGdfFieldName("CDI_COND", inUse);
    EXPECT_EQ(uniqueGdfFieldName("CDI_COND", inUse), "CDI_CO10");
    // The suffix replaces the last letter even when the name is short, so AB becomes A2 and not
    // AB2. The lower case input also shows that names are compared in upper case.
    EXPECT_EQ(uniqueGdfFieldName("ab", inUse), "A2");

    // The component is put in front only when the channel name does not already begin with it,
    // ignoring case. "Z_Ch" and "Z" stay as they are, while "Gates" for X becomes "X_Gates".
    EXPECT_EQ(gdfArrayBaseName("Z", "Z_Ch"), "Z_Ch");
    EXPECT_EQ(gdfArrayBaseName("z", "Z"), "Z");
    EXPECT_EQ(gdfArrayBaseName("X", "Gates"), "X_Gates");
    // Without component metadata the trimmed channel name stands in for the component, and a blank
    // name falls back to "TEM".
    EXPECT_EQ(gdfChannelComponent(gdfChannel("  ", {1, 2})), "TEM");
    EXPECT_EQ(gdfChannelComponent(gdfChannel(" dBdt ", {1, 2})), "dBdt");

    // Digits and the decimal point are kept and the rest dropped, so "L10-2" becomes "102"; two
    // different labels could thus end up the same. A label without digits is returned unchanged,
    // not as an empty text.
    EXPECT_EQ(numericLineId("L10-2"), "102");
    EXPECT_EQ(numericLineId("L1001.5"), "1001.5");
    EXPECT_EQ(numericLineId("Line"), "Line");
    // The label is the name, then the trimmed id when the name is blank, then the word "Line".
    EXPECT_EQ(gdfLineLabel(gdfLine("", {}, "")), "Line");
    EXPECT_EQ(gdfLineLabel(gdfLine(" ", {}, " 77 ")), "77");

    EXPECT_EQ(gdfOutputBasePath("/out/survey.gdf"), std::filesystem::path("/out/survey"));
    EXPECT_EQ(gdfOutputBasePath("/out/survey"), std::filesystem::path("/out/survey"));
}

TEST(GdfExport, NullValueSources)
{
    // Each row gives an environment text, a requested value and the expected null. Text that is
    // not a finite number falls back to -99999, spaces around a number are ignored, and a
    // requested value wins over the environment, even when it is 0.
    const struct {
        const char* env;
        std::optional<double> requested;
        QString text;
        int integer;
    } cases[] = {{nullptr, std::nullopt, "-99999", -99999},  {"abc", std::nullopt, "-99999", -99999},
                 {"inf", std::nullopt, "-99999", -99999},    {" -9999 ", std::nullopt, "-9999", -9999},
                 {"-1e30", std::nullopt, "-1e+30", -99999},  {"-9999", 0.0, "0", 0},
                 {nullptr, -2.5, "-2.5", -3}};
    // The integer form serves columns such as LINDEX and can differ from the text. -2.5 rounds to
    // -3, and -1e30 is far outside the integer range, so the integer part goes back to -99999
    // while the real null keeps -1e+30.
    for (const auto& c : cases) {
        if (c.env)
            qputenv("TESSARON_GDF2_NULL_VALUE", c.env);
        else
            qunsetenv("TESSARON_GDF2_NULL_VALUE");
        const GdfNullValue null = readGdfNullValue(c.requested);
        EXPECT_EQ(null.text, c.text) << (c.env ? c.env : "unset");
        EXPECT_EQ(null.integer, c.integer) << (c.env ? c.env : "unset");
    }
    // The variable belongs to the whole process. Left set, it would change the null value in tests
    // that run later and expect -99999.
    qunsetenv("TESSARON_GDF2_NULL_VALUE");
}

TEST(GdfExport, LabelsAreNeverCutAndCanBeNumeric)
{
    core::ProjectDataset dataset;
    // The two long labels differ only in their last character, so a cut at the usual 16 bytes
    // would merge two lines into one. The line without name or id checks the fallback label beside
    // them.
    dataset.lines = {gdfLine("L10-2", {station(1.0)}), gdfLine("", {station(2.0)}),
                     gdfLine(QStringLiteral("Läng-line-number-0001"), {station(3.0)}),
                     gdfLine(QStringLiteral("Läng-line-number-0002"), {station(4.0)})};
    QTemporaryDir dir;
    {
        const Export e = run(dataset, dir.filePath("wide.dat"));
        ASSERT_TRUE(e.ok) << e.error.toStdString();
        EXPECT_EQ(e.dfn.value(0), "DEFN 1 ST=RECD,RT=; LINE:A22 : Line");  // 21 characters, 22 bytes
        EXPECT_EQ(e.dat.value(2).left(22), QStringLiteral("Läng-line-number-0001").toUtf8());
        EXPECT_EQ(e.dat.value(3).left(22), QStringLiteral("Läng-line-number-0002").toUtf8());
        EXPECT_EQ(e.dat.value(1).left(22).trimmed(), "Line");
    }
    {
        // Only the first two lines are selected. "L10-2" is reduced to "102" and the unnamed line
        // keeps "Line", as it has no digits, and the label column is back at 16 bytes.
        GdfExportRequest request;
        request.forceNumericLineId = true;
        request.selectedLineIndices = {0, 1};
        const Export e = run(dataset, dir.filePath("numeric.dat"), request);
        ASSERT_TRUE(e.ok) << e.error.toStdString();
        EXPECT_EQ(e.dfn.value(0), "DEFN 1 ST=RECD,RT=; LINE:A16 : Line");
        ASSERT_EQ(e.dat.size(), 2);
        EXPECT_EQ(e.dat[0].left(16).trimmed(), "102");
        EXPECT_EQ(e.dat[1].left(16).trimmed(), "Line");
    }
}

// A real field switches to E16.8 when F16.6 would lose a value; the fixed fields never do.
TEST(GdfExport, SmallAndLargeValuesUseExponentForm)
{
    // CDI values are held as floats: 99,999,999 is held as 1e8.
    const struct {
        double value;
        const char* format;
        const char* cdiFormat;
    } cases[] = {{3.2e-9, "E16.8", "E16.8"}, {-0.05, "E16.8", "E16.8"}, {1e8, "E16.8", "E16.8"},
                 {0.1, "F16.6", "F16.6"},    {0.0, "F16.6", "F16.6"},   {99999999.0, "F16.6", "E16.8"}};
    for (const auto& c : cases) {
        // The easting of 1e-5 is written as zero with three decimals, yet EAST must keep F14.3.
        // The same loss in a channel would switch its format.
        core::Station s = station(0.001, 1e-5, 2.0, 3.0);
        s.layers = {{10.0, 5.0f, float(c.value)}};
        // The first sample of Z fits F16.6 well and only the second may not, so one awkward sample
        // is enough to change the format of the whole array.
        s.series = {gdfChannel("Aux", {c.value}), gdfChannel("Z", {0.5, c.value}, "Z")};
        core::ProjectDataset dataset;
        dataset.lines = {gdfLine("L1", {s})};
        QTemporaryDir dir;
        const Export e = run(dataset, dir.filePath("e.dat"));
        ASSERT_TRUE(e.ok) << e.error.toStdString();
        const QStringList fields = fieldTexts(e.dfn);
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(fields.value(1).startsWith("STN:F12.3"));
        EXPECT_TRUE(fields.value(3).startsWith("EAST:F14.3"));
        EXPECT_TRUE(fields.value(6).startsWith(QStringLiteral("CDI_COND:%1").arg(c.cdiFormat)));
        EXPECT_TRUE(fields.value(7).startsWith("CDI_DEPTH:F16.6"));  // depth 5
        EXPECT_TRUE(fields.value(8).startsWith(QStringLiteral("AUX:%1").arg(c.format)));
        EXPECT_TRUE(fields.value(9).startsWith(QStringLiteral("Z:2%1").arg(c.format)));
        // One layer makes CDI_COND a single column at byte 76. The value passed through a float,
        // whose relative error is at most about 6e-8, and the written digits add at most 5e-9, so
        // 1e-7 covers both; for 0 the match must be exact.
        const double read = e.dat.value(0).mid(76, 16).trimmed().toDouble();
        EXPECT_NEAR(read, c.value, std::fabs(c.value) * 1e-7);  // float precision
    }
}

TEST(GdfExport, NothingLoadedWritesNoFile)
{
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("L1", {}), gdfLine("L2", {station(1.0)})};
    GdfExportRequest request;
    request.selectedLineIndices = {0, 7};
    QTemporaryDir dir;
    const Export e = run(dataset, dir.filePath("none.dat"), request);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, "No loaded station data is available for GDF export.");
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
}

// Cancel or failure at any point leaves no new file, and an earlier export byte for byte.
TEST(GdfExport, CancelAndFailureKeepTheEarlierExport)
{
    core::ProjectDataset dataset;
    QList<core::Station> stations;
    // Lines of many batches of records: a cancel while writing lands while the next is being made.
    for (int i = 0; i < 7000; ++i)
        stations << station(i);
    dataset.lines = {gdfLine("L1", stations), gdfLine("L2", stations)};
    QTemporaryDir dir;
    const QString output = dir.filePath("keep.dat");
    // A small export is published first to the same output path. Its bytes are the reference for
    // the checks below, and each cancelled run must leave them in place for the next.
    core::ProjectDataset small;
    small.lines = {gdfLine("OLD", {station(1.0)})};
    ASSERT_TRUE(run(small, output).ok);
    const QByteArray oldDat = readAll(dir.filePath("keep.dat"));
    const QByteArray oldDfn = readAll(dir.filePath("keep.dfn"));

    const struct {
        const char* phase;  // progress text prefix at which Cancel is pressed
    } phases[] = {{"Reading"}, {"Preparing"}, {"Writing DFN"}, {"Writing line 2"}};
    for (const auto& p : phases) {
        SCOPED_TRACE(p.phase);
        bool cancel = false;
        GdfExportHooks hooks;
        hooks.progress = [&](const QString& text, int, int) {
            if (text.startsWith(QLatin1String(p.phase)))
                cancel = true;
        };
        hooks.cancelRequested = [&] { return cancel; };
        const Export e = run(dataset, output, {}, hooks);
        EXPECT_FALSE(e.ok);
        EXPECT_TRUE(e.result.cancelled);
        EXPECT_EQ(e.result.recordsExported, 0);
        EXPECT_EQ(e.error, "GDF export cancelled.");
        EXPECT_EQ(readAll(dir.filePath("keep.dat")), oldDat);
        EXPECT_EQ(readAll(dir.filePath("keep.dfn")), oldDfn);
        EXPECT_EQ(folderEntries(dir.path()), (QStringList{"keep.dat", "keep.dfn"}));
    }

    // A folder where the definition must go: nothing is published, the DAT stays as it was.
    QTemporaryDir other;
    // A file cannot replace a folder, so publishing the definition has to fail. The DAT copied in
    // beside it shows whether the data file was replaced before that failure, which would leave a
    // pair that does not match.
    ASSERT_TRUE(QDir(other.path()).mkdir("blocked.dfn"));
    QFile::copy(dir.filePath("keep.dat"), other.filePath("blocked.dat"));
    const Export blocked = run(dataset, other.filePath("blocked.dat"));
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.error.isEmpty());
    EXPECT_EQ(readAll(other.filePath("blocked.dat")), oldDat);
    EXPECT_EQ(folderEntries(other.path()), (QStringList{"blocked.dat", "blocked.dfn"}));
}

TEST(GdfExport, NamedFieldsThatAreNotThereWarnOrFail)
{
    core::Station a = station(1.0);
    a.series = {gdfChannel("Alt", {3.0}), gdfChannel("Mag", {4.0}), gdfChannel("Z_Ch1", QList<double>(20, 1.0), "Z")};
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("L1", {a})};
    // Each row names channels to select and gives the expected outcome. Names match in any case,
    // "Nope" and "NOPE" are reported once in the first spelling, and an empty list raises neither
    // warning nor error. If some names match, the rest give a warning; if none do, the export
    // fails.
    const struct {
        const char* name;
        QStringList aux;
        QStringList tem;
        bool includeAux;
        const char* error;  // empty: the export runs
        QStringList warnings;
        const char* field;  // a field the definition must hold
    } cases[] = {
        {"some aux unknown", {"alt", "Nope", "NOPE"}, {}, true, "", {"Ignored unknown auxiliary fields: Nope"}, "ALT:"},
        {"all aux unknown", {"Nope", "Other"}, {}, true,
         "No matching auxiliary fields found for selectedAuxFields: Nope, Other", {}, nullptr},
        {"aux left out", {"Nope"}, {}, false, "", {}, "Z_CH1:"},
        {"some arrays unknown", {}, {"z_ch1", "X_Ch1"}, true, "", {"Ignored unknown TEM arrays: X_Ch1"}, "Z_CH1:"},
        {"all arrays unknown", {}, {"X_Ch1"}, true, "No matching TEM arrays found for selectedTemArrays: X_Ch1", {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GdfExportRequest request;
        request.includeCdiConductivity = false;
        request.includeCdiDepth = false;
        // With auxiliary fields switched off, their selection is not looked at, so the unknown
        // name in the "aux left out" row gives neither warning nor error.
        request.includeAuxFields = c.includeAux;
        request.selectedAuxFields = c.aux;
        request.selectedTemArrays = c.tem;
        QTemporaryDir dir;
        const Export e = run(dataset, dir.filePath("named.dat"), request);
        EXPECT_EQ(e.error, QString::fromUtf8(c.error));
        EXPECT_EQ(e.ok, *c.error == 0);
        // Rows that expect an error have no field to look for, so the loop moves on after checking
        // that the failed export left nothing in the folder.
        if (!e.ok) {
            EXPECT_TRUE(folderEntries(dir.path()).isEmpty()) << folderEntries(dir.path()).join(' ').toStdString();
            continue;
        }
        EXPECT_EQ(e.result.warnings, c.warnings);
        EXPECT_TRUE(fieldTexts(e.dfn).join('|').contains(QLatin1String(c.field))) << fieldTexts(e.dfn).join('|').toStdString();
    }
}

TEST(GdfExport, DataValuesEqualToTheNullValueAreReported)
{
    core::Station a = station(1.0);
    // Three samples here are 0. The second station has no Z_Ch1, so its three columns are filled
    // with the null value, and those must not be counted as data that equals it.
    a.series = {gdfChannel("Alt", {0.0}), gdfChannel("Z_Ch1", {0.0, 2.0, 0.0}, "Z")};
    core::Station b = station(2.0);
    b.series = {gdfChannel("Alt", {5.0})};
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("L1", {a, b})};
    QTemporaryDir dir;
    GdfExportRequest request;
    request.nullValue = 0.0;
    const Export zero = run(dataset, dir.filePath("zero.dat"), request);
    ASSERT_TRUE(zero.ok) << zero.error.toStdString();
    EXPECT_EQ(zero.result.warnings, QStringList{"3 exported values equal the null value 0; readers will take them as "
                                                "missing. Choose a null value that the data never takes."});
    // Station, line index and one TEM sample hold 2.
    request.nullValue = 2.0;
    const Export two = run(dataset, dir.filePath("two.dat"), request);
    ASSERT_TRUE(two.ok);
    EXPECT_TRUE(two.result.warnings.value(0).startsWith("3 exported values equal the null value 2;"))
        << two.result.warnings.join('\n').toStdString();
    const Export usual = run(dataset, dir.filePath("usual.dat"));
    ASSERT_TRUE(usual.ok);
    EXPECT_TRUE(usual.result.warnings.isEmpty()) << usual.result.warnings.join('\n').toStdString();
}

// Enough stations to be made in many runs at once: the records stay in station order, channels
// found at changing positions fill their own fields, and warnings and null counts are those of
// one pass.
TEST(GdfExport, ALargeExportKeepsTheOrderWarningsAndCountsOfOnePass)
{
    core::ProjectDataset dataset;
    const int kLines = 4;
    const int kStations = 700;
    for (int l = 0; l < kLines; ++l) {
        QList<core::Station> stations;
        for (int k = 0; k < kStations; ++k) {
            const int index = l * kStations + k;
            core::Station s = station(10.0 * index);
            s.fid = index;
            const core::StationSeries alt = gdfChannel("Alt", {index + 0.5});
            const core::StationSeries em = gdfChannel("EM", {1.0, 2.0, 4.0}, "Z");
            // The two channels swap places from one station to the next, so a column found by
            // position alone would mix Alt and EM.
            s.series = k % 2 ? QList<core::StationSeries>{em, alt} : QList<core::StationSeries>{alt, em};
            stations << s;
        }
        dataset.lines << gdfLine(QStringLiteral("L%1").arg(l), stations);
    }
    // The pointers are taken after the last line has been added, because growing the lists could
    // move the stations. From here on only the stations' own contents change.
    core::Station* all[kLines * kStations];
    for (int l = 0; l < kLines; ++l)
        for (int k = 0; k < kStations; ++k)
            all[l * kStations + k] = &dataset.lines[l].stations[k];
    // These four values are too wide for their columns: 1e10 with three decimals needs 15
    // characters and STN has 12. They lie far apart, so a run that kept its own list of warnings
    // would report EAST twice.
    all[1234]->station = 1e10;
    all[1234]->easting = 1e13;
    all[2500]->fid = 1e12;
    all[2600]->easting = 1e13;
    // Alt is second in stations with an odd index and first in the others. The parity of the
    // overall index equals that of the position in the line because a line has 700 stations, an
    // even number.
    for (int index : {100, 1500, 2700})
        all[index]->series[index % 2 ? 1 : 0].samples.setValue(0, -99999.0);

    QTemporaryDir dir;
    const Export e = run(dataset, dir.filePath("large.dat"));
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    const QString fits = QStringLiteral("; values that do not fit are written as the null value -99999.");
    // The four values replaced by the null are not part of the count of three. Each field warns
    // once, and the warnings come in the order met: EAST at station 1234 precedes LINDEX at
    // station 2500, although LINDEX is the earlier field.
    EXPECT_EQ(e.result.warnings,
              (QStringList{"3 exported values equal the null value -99999; readers will take them as missing. Choose "
                           "a null value that the data never takes.",
                           "Value 10000000000.000 does not fit field STN (F12.3)" + fits,
                           "Value 10000000000000.000 does not fit field EAST (F14.3)" + fits,
                           "Value 1000000000000 does not fit field LINDEX (I8)" + fits}));
    ASSERT_EQ(e.dat.size(), kLines * kStations);
    for (int index = 0; index < kLines * kStations; ++index) {
        SCOPED_TRACE(index);
        const QByteArray& record = e.dat[index];
        ASSERT_EQ(record.size(), e.dat[0].size());
        EXPECT_EQ(record.left(16).trimmed(), QByteArray("L") + QByteArray::number(index / kStations));
        EXPECT_EQ(record.mid(16, 12).trimmed(),
                  index == 1234 ? QByteArray("-99999.000") : QByteArray::number(10.0 * index, 'f', 3));
        // At these three stations the channel really holds -99999, so the column shows the null
        // text although nothing was missing.
        const bool collision = index == 100 || index == 1500 || index == 2700;
        EXPECT_EQ(record.mid(76, 16).trimmed(),
                  collision ? QByteArray("-99999.000000") : QByteArray::number(index + 0.5, 'f', 6));
    }
}

// Killed exports' staging folders (known by their writer's marker) and the target locks nobody
// holds are removed by the next export into the folder; a user's folder named alike and a live
// export's staging and lock stay.
TEST(GdfExport, StagingAndLocksLeftByKilledExportsAreRemoved)
{
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("L1", {station(1.0)})};
    QTemporaryDir dir;
    const qint64 child = testsupport::endedProcessId();
    // A process is known by its number and its start time together, since the system can give the
    // number of an ended process to a new one.
    const QByteArray ownStart = testsupport::processStartTime(::getpid());
    ASSERT_FALSE(ownStart.isEmpty());
    // ASSERT_TRUE returns only from the lambda, so a failed open is reported but the test goes on.
    // The file is closed, and its bytes written out, when the lambda ends.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    };
    // Killed exports' folders carry their writer in their name and marker (as every export marks
    // its staging folder from the start); a live one here by its marker.
    const QByteArray killed = QByteArray::number(child) + " 4242\n";
    const std::pair<QString, QByteArray> folders[] = {
        {testsupport::stagingName(".gdf-export-out.dat-", child, "4242", "a1B2c3"), killed},
        {testsupport::stagingName(".gdf-export-other.dat-", child, "4242", "d4E5f6"), killed},
        {".gdf-export-live.dat-g7H8i9", QByteArray::number(::getpid()) + ' ' + ownStart + '\n'},
        {".gdf-export-my-notes-2024ab", {}},
    };
    // Each folder gets a part file, so removing it means removing its contents too. The notes
    // folder gets no marker: its name has the staging prefix, but without a marker it must be left
    // alone.
    for (const auto& [name, marker] : folders) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        ASSERT_TRUE(QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        write(QDir(dir.filePath(name)).filePath("out.dat"), "part");
        if (!marker.isEmpty())
            write(QDir(dir.filePath(name)).filePath(".tessaron-writer"), marker);
    }
    write(dir.filePath(".other.dat.gdf-export.lock"), QByteArray::number(child) + "\ntessaron\n" + QSysInfo::machineHostName().toUtf8() + '\n');
    // A live export's lock is the one held; what a file says holds nothing.
    platform::FileLock live(dir.filePath(".live.dat.gdf-export.lock"));
    ASSERT_TRUE(live.lock(0));
    // This file names the running process, application and host, as a real lock might, but nobody
    // holds it. It must go, which shows that the content does not decide.
    write(dir.filePath(".planted.dat.gdf-export.lock"), QByteArray::number(::getpid()) + "\n" + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    ASSERT_TRUE(run(dataset, dir.filePath("out.dat")).ok);
    EXPECT_EQ(folderEntries(dir.path()), (QStringList{".gdf-export-live.dat-g7H8i9", ".gdf-export-my-notes-2024ab",
                                                      ".live.dat.gdf-export.lock", "out.dat", "out.dfn"}));
}

TEST(GdfExport, ProgressTexts)
{
    core::ProjectDataset dataset;
    dataset.lines = {gdfLine("A", {station(1.0)}), gdfLine("B", {station(2.0)}), gdfLine("C", {station(3.0)})};
    GdfExportRequest request;
    request.selectedLineIndices = {0, 2};
    QStringList texts;
    GdfExportHooks hooks;
    hooks.progress = [&](const QString& text, int, int) {
        if (!texts.contains(text))
            texts << text;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(run(dataset, dir.filePath("p.dat"), request, hooks).ok);
    EXPECT_EQ(texts, (QStringList{"Reading line 1 of 2", "Reading line 2 of 2", "Preparing line 1 of 2",
                                  "Preparing line 2 of 2", "Writing DFN", "Writing line 1 of 2",
                                  "Writing line 2 of 2"}));
}

// The export read back by the GDF2 import: same lines, stations and values at the written
// precision, nulls as nulls.
TEST(GdfExport, RoundTripThroughTheGdf2Import)
{
    QTemporaryDir dir;
    testsupport::SurveyProjectOptions options;
    options.lines = 3;
    options.stations = 25;
    testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.filePath("gen"), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    core::ProjectDataset& dataset = survey.dataset;
    ASSERT_EQ(dataset.lines.size(), 3);
    const QString longLabel = QStringLiteral("L100010-survey-0001");  // 19 characters
    // The label now has 20 characters, more than the usual 16, so the import has to read a widened
    // label column as well.
    dataset.lines[0].name = longLabel + QLatin1Char('X');
    // One auxiliary channel with nulls.
    int nulls = 0;
    // The counter goes up at each PLNI channel and every third one, starting with the first, gets
    // a NaN. It counts channels found, not nulls written, and the check after the loop fails if
    // the generator no longer makes this channel.
    for (core::Station& s : dataset.lines[1].stations) {
        for (core::StationSeries& series : s.series) {
            if (series.name == QLatin1String("PLNI") && (nulls++ % 3) == 0)
                series.samples.setValue(0, std::nan(""));
        }
    }
    ASSERT_GT(nulls, 0);

    const QString output = dir.filePath("out/survey.dat");
    QDir().mkpath(dir.filePath("out"));
    const Export e = run(dataset, output);
    ASSERT_TRUE(e.ok) << e.error.toStdString();
    EXPECT_EQ(e.result.recordsExported, 75);

    // The generator's import configuration, pointed at the exported field names.
    surveygen::Options gen;
    // These options must match those the survey was generated with, so that outputFiles points to
    // the configuration already lying in the "gen" folder. If it is missing, the object is empty
    // and the assertion stops the test.
    gen.outputDirectory = dir.filePath("gen");
    gen.lines = options.lines;
    gen.stations = options.stations;
    QJsonObject config = QJsonDocument::fromJson(readAll(surveygen::outputFiles(gen).csvConfig)).object();
    ASSERT_FALSE(config.isEmpty());
    const QHash<QString, QString> renamed{{"Line", "LINE"},         {"Fiducial", "STN"},      {"Easting", "EAST"},
                                          {"Northing", "NORTH"},    {"Elevation", "RL"},      {"COND_1", "CDI_COND_1"},
                                          {"DEPTH_1", "CDI_DEPTH_1"}};
    const QStringList fields = fieldTexts(e.dfn);
    QJsonArray mappings;
    // Each mapping keeps its role and settings, and only the names change to those of the exported
    // definition. An array is addressed by its elements, so CDI_COND becomes CDI_COND_1 for its
    // first column.
    for (const QJsonValue& value : config.value("columnMappings").toArray()) {
        QJsonObject m = value.toObject();
        QString name = m.value("fieldName").toString();
        if (renamed.contains(name)) {
            name = renamed.value(name);
        } else if (m.value("role").toString() == QLatin1String("TemComponent")) {
            // The array exported for the component.
            const QString id = m.value("temComponentId").toString();
            QString array;
            for (const QString& f : fields) {
                // The generated decay arrays have 30 gates and may be written in either format,
                // depending on their values. Among them, the one with the component id at the
                // start, at the end or after an underscore is taken; if several match, the last
                // wins.
                if (f.contains(QStringLiteral(":30F16.6")) || f.contains(QStringLiteral(":30E16.8"))) {
                    const QString fieldName = f.section(QLatin1Char(':'), 0, 0);
                    if (fieldName.startsWith(id) || fieldName.endsWith(id) || fieldName.contains("_" + id))
                        array = fieldName;
                }
            }
            ASSERT_FALSE(array.isEmpty()) << id.toStdString() << "\n" << fields.join('\n').toStdString();
            name = array + "_1";
            m.insert("temLastChannel", array + "_30");
        } else {
            name = name.toUpper();
        }
        // Only decay arrays keep a last channel. On another mapping it would still carry the old
        // column name, which the exported definition does not have.
        if (m.contains("temLastChannel") && m.value("role").toString() != QLatin1String("TemComponent"))
            m.remove("temLastChannel");
        m.insert("fieldName", name);
        // The export writes missing values as -99999, so the import must be told to read that
        // number as null. Otherwise the NaNs put into PLNI would come back as data.
        if (m.value("role").toString() == QLatin1String("Auxiliary")) {
            m.insert("auxNullEnabled", true);
            m.insert("auxNullValue", -99999.0);
        }
        mappings.append(m);
    }
    config.insert("columnMappings", mappings);
    // The count describes the generated CSV, whose columns differ from those of the exported
    // records.
    config.remove("expectedColumnCount");
    config.insert("useGdf2", true);
    config.insert("sourcePath", output);
    config.insert("defnPath", dir.filePath("out/survey.dfn"));
    const QString configPath = dir.filePath("back.import.json");
    {
        // The inner block closes the file, so the configuration is completely on disk before it is
        // loaded.
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
    }
    QString message;
    const std::optional<qirdata::ArchiveImportRequest> request =
        qirdata::loadImportConfigFile(configPath, dir.filePath("back"), &message);
    ASSERT_TRUE(request.has_value()) << message.toStdString();
    qirdata::configureImportLogging(false);
    qirdata::importToArchive(*request, &message);
    ASSERT_TRUE(message.isEmpty()) << message.toStdString();
    const testsupport::SurveyDataset back = testsupport::loadSurveyDataset(dir.filePath("back"));
    ASSERT_TRUE(back.ok) << back.error.toStdString();

    ASSERT_EQ(back.dataset.lines.size(), dataset.lines.size());
    // A NaN matches only a NaN. If just the read value is NaN, the comparison is false, so a value
    // that got lost on the way fails as well.
    auto close = [](double written, double read, double step) {
        if (std::isnan(written))
            return std::isnan(read);
        return std::fabs(written - read) <= step;
    };
    for (int l = 0; l < dataset.lines.size(); ++l) {
        // Lines and stations are paired by index, so a change of order fails here just as a wrong
        // value does.
        const core::Line& a = dataset.lines[l];
        const core::Line& b = back.dataset.lines[l];
        EXPECT_EQ(gdfLineLabel(b), gdfLineLabel(a));
        ASSERT_EQ(b.stations.size(), a.stations.size());
        for (int s = 0; s < a.stations.size(); ++s) {
            const core::Station& x = a.stations[s];
            const core::Station& y = b.stations[s];
            SCOPED_TRACE(QStringLiteral("line %1 station %2").arg(l).arg(s).toStdString());
            // The fixed real fields have three decimals, so rounding moves a value by at most half
            // of the last digit, 0.0005.
            EXPECT_TRUE(close(x.station, y.station, 0.0005));
            EXPECT_TRUE(close(x.easting, y.easting, 0.0005));
            EXPECT_TRUE(close(x.northing, y.northing, 0.0005));
            EXPECT_TRUE(close(x.rl, y.rl, 0.0005));
            ASSERT_EQ(y.layers.size(), x.layers.size());
            for (int k = 0; k < x.layers.size(); ++k) {
                const double v = x.layers[k].value;
                // F16.6 rounds by at most 5e-7, and E16.8, with eight decimals after the leading
                // digit, by at most 5e-9 of the value. The larger of the two applies, so 1e8 may
                // differ by 0.5.
                EXPECT_TRUE(close(v, y.layers[k].value, std::max(5e-7, std::fabs(v) * 5e-9))) << v << " " << y.layers[k].value;
                // The bottom is exported as a depth below the station's RL, and that RL is itself
                // rounded by up to 0.0005. Both errors meet in the level read back, hence the
                // wider limit.
                EXPECT_TRUE(close(x.layers[k].bottom, y.layers[k].bottom, 0.0011));
            }
            for (const core::StationSeries& series : x.series) {
                const core::StationSeries* match = nullptr;
                for (const core::StationSeries& other : y.series) {
                    // Exported names are upper case, so the case is ignored. The kind must agree
                    // too, which keeps an auxiliary channel from being compared with an array of
                    // the same name.
                    if (other.name.compare(series.name, Qt::CaseInsensitive) == 0 && other.kind == series.kind)
                        match = &other;
                }
                ASSERT_NE(match, nullptr) << series.name.toStdString();
                ASSERT_EQ(match->samples.size(), series.samples.size()) << series.name.toStdString();
                for (int k = 0; k < series.samples.size(); ++k) {
                    const double v = series.samples[k].y();
                    const double r = match->samples[k].y();
                    EXPECT_TRUE(close(v, r, std::max(5e-7, std::fabs(v) * 5e-9)))
                        << series.name.toStdString() << "[" << k << "] " << v << " " << r;
                }
            }
        }
    }
}
