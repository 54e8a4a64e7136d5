/*
 * Checks the CSV log that records how incoming stations were matched while appending to an
 * archived line. Rows reach it through a real line merge or through direct writeRow calls, and the
 * file is read back and compared field by field. A writer is closed by leaving its scope before
 * its file is read. The other tests settle which existing files may be replaced, how failures
 * switch the writer off, and how an import run opens the log and copies its counters into the
 * summary.
 */
#include "ImportTestSupport.h"
#include "core/Paths.h"
#include "core/QuotedText.h"
#include "import/AppendPointLog.h"
#include "import/LineMerge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include "core/Nan.h"

using core::archive::LinePayload;
using core::archive::StationPayload;
using qirdata::AppendDiagnosticsWriter;
using importtest::writeText;

namespace {

using core::kNaN;
// Serves both as the expected first line and as the content that marks a file as an earlier log.
const QString kHeader = QString::fromLatin1(qirdata::kAppendPointsCsvHeader);

// Returns the lines without the empty piece that split leaves after a final newline, so "a\nb\n"
// gives two entries and the size equals header plus rows. Text mode lets files with CRLF endings
// compare equal too. A file that cannot be opened gives an empty list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}


// The depth breaks matter here: they are what makes the station count as "CDI" in the source
// columns. Coordinates and elevation vary by caller so that rows can be told apart.
StationPayload cdiStation(double value, double east, double north, double elevation)
{
    StationPayload s;
    s.station = value;
    s.easting = east;
    s.northing = north;
    s.elevation = elevation;
    s.cdiLayers.resize(1);
    s.cdiLayers[0].conductivity = {0.01f, 0.02f};
    s.cdiLayers[0].depthBreaks = {340.0f, 320.0f};
    return s;
}

}  // namespace

TEST(AppendPointLog, HeaderIsExact)
{
    EXPECT_EQ(kHeader,
              "timestamp,line,station,east,north,source,matched_station,matched_east,matched_north,matched_source,"
              "delta_e_m,delta_n_m,distance_m,azimuth_deg,dtm,matched_dtm,dtm_delta_m,station_delta,action");
}

TEST(AppendPointLog, AppendIntoAnExistingLineMatchesEveryStation)
{
    QTemporaryDir dir;
    // Neither "logs" nor "nested" exists yet, so the writer has to create the directories itself.
    const QString path = dir.filePath("logs/nested/run.append-points.csv");
    LinePayload archived;
    archived.lineId = "1001";
    archived.stations = {cdiStation(100, 500000, 6000000, 350), cdiStation(110, 500010, 6000000, 351),
                         cdiStation(120, 500020, 6000000, 352)};
    // The incoming line is an exact copy, so the three stations find their twin with zero offsets
    // and the merged line must stay at three stations, not grow to six.
    LinePayload incoming = archived;
    {
        // The inner scope destroys the writer, which closes the file, before the lines are read
        // back.
        AppendDiagnosticsWriter writer(core::toFsPath(path), true);
        ASSERT_TRUE(writer.isOpen()) << writer.errorText().toStdString();
        EXPECT_EQ(writer.filePath(), QDir::toNativeSeparators(path));
        const LinePayload merged = qirdata::mergeIntoArchivedLine(archived, incoming, "1001",
                                                                  qirdata::ImportTargetMode::Append,
                                                                  qirdata::AppendSnapMode::None, &writer);
        EXPECT_EQ(merged.stations.size(), 3u);
        EXPECT_EQ(writer.appendMatched, 3);
        EXPECT_EQ(writer.appendNew, 0);
    }
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], kHeader);
    for (int i = 1; i < 4; ++i) {
        const QStringList fields = lines[i].split(u',');
        // Splitting on commas is enough because no quoted field in these rows contains one.
        ASSERT_EQ(fields.size(), 19) << lines[i].toStdString();
        EXPECT_EQ(fields[18], "\"matched\"");
    }
    const QStringList second = lines[2].split(u',');
    EXPECT_TRUE(second[0].startsWith(u'"') && second[0].endsWith(u'"'));
    // The timestamp has 23 characters, and the two quotes make 25. Its content changes from run to
    // run, so the comparison below starts at the second field.
    EXPECT_EQ(second[0].size(), 25);  // "yyyy-MM-dd hh:mm:ss.zzz"
    // The azimuth stays empty while the distance is 0: two points at the same place have no
    // direction between them.
    EXPECT_EQ(second.mid(1, 18),
              QStringList({"\"1001\"", "110", "500010", "6000000", "\"CDI\"", "110", "500010", "6000000", "\"CDI\"", "0",
                           "0", "0", "", "351", "351", "0", "0", "\"matched\""}));
}

TEST(AppendPointLog, RowsOfNewAndSnappedStations)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.csv");
    {
        AppendDiagnosticsWriter writer(core::toFsPath(path), true);
        StationPayload incoming;
        incoming.station = 7.5;
        incoming.easting = 1.25;
        // A missing number must become an empty field, not "nan", which would spoil a numeric
        // column.
        incoming.northing = kNaN;
        incoming.elevation = 12.0;
        // Without an archived station the matched numbers are empty, while the matched source, a
        // text column, still appears as a quoted empty string.
        writer.writeRow("L \"A\"", incoming, nullptr, qirdata::StationMatch(), "new");

        StationPayload archived;
        archived.station = 7.0;
        archived.easting = 1.0;
        archived.northing = 2.0;
        archived.elevation = kNaN;
        archived.temComponents.push_back({"Z", {1.0f}, "Z", "{}"});
        // The match figures are made up and do not agree with each other (a distance of 3 for
        // offsets of 0.25 and 0.12), which shows that the row prints them as given and does not
        // work them out again.
        qirdata::StationMatch match;
        match.found = true;
        match.snapped = true;
        match.deltaEast = 0.25;
        match.deltaNorth = 0.123456789012345678;
        match.distance = 3.0;
        match.azimuthDegrees = 45.0;
        match.stationDelta = 0.5;
        writer.writeRow("L1", incoming, &archived, match, "snapped");
    }
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 3);
    // section from field 1 drops the timestamp. The quotes within the line name are doubled, as
    // CSV requires.
    EXPECT_EQ(lines[1].section(u',', 1),
              "\"L \"\"A\"\"\",7.5,1.25,,\"AUX\",,,,\"\",,,,,12,,,,\"new\"");
    // The archived elevation is NaN, so both the matched DTM and the DTM difference are empty
    // although the incoming elevation is known.
    EXPECT_EQ(lines[2].section(u',', 1),
              "\"L1\",7.5,1.25,,\"AUX\",7,1,2,\"TEM\",0.25,0.123456789012346,3,45,12,,,0.5,\"snapped\"");
}

TEST(AppendPointLog, KindLabelsAndQuoting)
{
    StationPayload s;
    EXPECT_EQ(qirdata::lineDataKindLabel(s), "AUX");
    s.cdiLayers.resize(1);
    // A layer without depth breaks is not enough to count as CDI; the label changes once a break
    // is present. For TEM, a single component is enough, even an empty one.
    EXPECT_EQ(qirdata::lineDataKindLabel(s), "AUX");
    s.cdiLayers[0].depthBreaks = {1.0f};
    EXPECT_EQ(qirdata::lineDataKindLabel(s), "CDI");
    s.temComponents.resize(1);
    EXPECT_EQ(qirdata::lineDataKindLabel(s), "CDI+TEM");
    s.cdiLayers.clear();
    EXPECT_EQ(qirdata::lineDataKindLabel(s), "TEM");
    // The log's text columns are always quoted.
    EXPECT_EQ(core::quoteCsvField("a\"b\"", core::CsvQuoting::Always), "\"a\"\"b\"\"\"");
    EXPECT_EQ(core::quoteCsvField("", core::CsvQuoting::Always), "\"\"");
    EXPECT_EQ(core::quoteCsvField("plain", core::CsvQuoting::Always), "\"plain\"");
}

TEST(AppendPointLog, NeverTruncatesAFileThatIsNotAnEarlierLog)
{
    QTemporaryDir dir;
    const QString foreign = dir.filePath("thesis.txt");
    writeText(foreign, "my only copy\n");
    const QString almost = dir.filePath("almost.csv");
    // The first line starts with the right header but has one more column, so a check on the
    // beginning of the line alone would wrongly accept this file.
    writeText(almost, kHeader.toUtf8() + ",extra\n1,2\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    const QString linkTarget = dir.filePath("earlier.csv");
    writeText(linkTarget, kHeader.toUtf8() + "\n");
    // The link leads to a genuine earlier log and must be refused all the same, since writing
    // through it would change a file the user did not name.
    ASSERT_TRUE(QFile::link(linkTarget, dir.filePath("link.csv")));

    for (const QString& name : {QStringLiteral("thesis.txt"), QStringLiteral("almost.csv"),
                                QStringLiteral("folder.csv"), QStringLiteral("link.csv")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        // Keeps the bytes for comparison after the attempt. The folder has none, so it gets an
        // empty array and is skipped below.
        const QByteArray before = QFileInfo(path).isFile() ? [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }()
                                                           : QByteArray();
        AppendDiagnosticsWriter writer(core::toFsPath(path), true);
        EXPECT_FALSE(writer.isEnabled());
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(writer.errorText(), QStringLiteral("Append diagnostics CSV %1 was left unchanged: it exists and is "
                                                     "not an earlier append-points CSV.")
                                          .arg(QDir::toNativeSeparators(path)));
        // Writing to a writer that was refused must do nothing; the bytes are compared after this
        // call to prove it.
        writer.writeRow("L1", StationPayload(), nullptr, qirdata::StationMatch(), "new");
        if (QFileInfo(path).isFile()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        }
    }
    EXPECT_EQ(readLines(linkTarget), QStringList{kHeader});
}

TEST(AppendPointLog, ReplacesAnEarlierLogOrAnEmptyFile)
{
    QTemporaryDir dir;
    const QString earlier = dir.filePath("earlier.csv");
    // The CRLF endings show that the header is recognised whatever the line ending. The old data
    // row must be gone afterwards.
    writeText(earlier, kHeader.toUtf8() + "\r\n\"2024\",\"L1\",1,2,3\r\n");
    const QString empty = dir.filePath("empty.csv");
    writeText(empty, "");
    for (const QString& path : {earlier, empty}) {
        {
            AppendDiagnosticsWriter writer(core::toFsPath(path), true);
            EXPECT_TRUE(writer.isOpen());
        }
        EXPECT_EQ(readLines(path), QStringList{kHeader});
    }
}

TEST(AppendPointLog, FailuresDisableTheWriterWithTheirMessage)
{
    QTemporaryDir dir;
    // "plain" is a file, so a directory below it cannot be created.
    writeText(dir.filePath("plain"), "x");
    const QString blocked = dir.filePath("plain/sub/log.csv");
    AppendDiagnosticsWriter writer(core::toFsPath(blocked), true);
    EXPECT_FALSE(writer.isEnabled());
    // The prefix alone is compared, because the text in the brackets comes from the system and
    // varies by platform.
    EXPECT_TRUE(writer.errorText().startsWith(
        QStringLiteral("Unable to prepare append diagnostics directory: %1 (").arg(dir.filePath("plain/sub"))))
        << writer.errorText().toStdString();

    const QString off = dir.filePath("off/log.csv");
    // Logging that is switched off is not a failure: there is no message, and not even the
    // directory is created.
    AppendDiagnosticsWriter disabled(core::toFsPath(off), false);
    EXPECT_FALSE(disabled.isOpen());
    EXPECT_TRUE(disabled.errorText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("off")));
}

TEST(AppendPointLog, TheRunOpensTheLogUnlessOverwriting)
{
    QTemporaryDir dir;
    qirdata::ArchiveImportRequest request;
    request.outputDirectory = dir.path();
    // A fixed time makes the default file name predictable: 2 January 2024, 13:45:01 becomes
    // 20240102_134501.
    const QDateTime when(QDate(2024, 1, 2), QTime(13, 45, 1));
    EXPECT_EQ(qirdata::defaultAppendPointLogPath(dir.path(), when), dir.filePath("20240102_134501_append-points.csv"));

    request.targetMode = qirdata::ImportTargetMode::Overwrite;
    qirdata::ImportSummary summary;
    // Overwriting matches no stations, so there is no writer at all; callers must expect a null
    // pointer.
    EXPECT_EQ(qirdata::openAppendDiagnostics(request, summary, when), nullptr);
    EXPECT_TRUE(summary.appendPointsCsvPath.isEmpty());

    request.targetMode = qirdata::ImportTargetMode::Update;
    {
        auto writer = qirdata::openAppendDiagnostics(request, summary, when);
        ASSERT_TRUE(writer);
        EXPECT_EQ(summary.appendPointsCsvPath, dir.filePath("20240102_134501_append-points.csv"));
        // The counters are set by hand, so the summary can get these numbers only through
        // copyAppendCounters.
        writer->appendMatched = 4;
        writer->appendClaimedSkips = 1;
        qirdata::copyAppendCounters(*writer, summary);
        EXPECT_EQ(summary.appendMatched, 4);
        EXPECT_EQ(summary.appendClaimedSkips, 1);
    }

    // A configured path that would destroy another file: the run goes on without the log.
    request.appendPointLogPath = dir.filePath("notes.txt");
    writeText(request.appendPointLogPath, "keep");
    // A fresh summary is needed, since the first one already holds a path and would hide a wrongly
    // set one.
    qirdata::ImportSummary second;
    // Unlike the overwrite case, a writer is returned here, but it is closed. The summary gets no
    // path and carries the writer's message as its one warning.
    auto writer = qirdata::openAppendDiagnostics(request, second, when);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->isOpen());
    EXPECT_TRUE(second.appendPointsCsvPath.isEmpty());
    ASSERT_EQ(second.warnings.size(), 1);
    EXPECT_EQ(second.warnings[0], writer->errorText());
}

TEST(AppendPointLog, NumbersHaveFifteenSignificantDigits)
{
    // Covers the places where number formatting changes: negative zero, the switch to exponents
    // (1e15 prints as "1e+15", 1e-5 as "1e-05"), and rounding that carries, as 99999.99999999999
    // becomes 100000.
    const double values[] = {0.0,     -0.0,           1e-7,       123456789012345678.0, 1e20,  6000000.05,
                             0.1,     1.0 / 3.0,      -2.5e-300,  99999.99999999999,    1e15,  123456.0,
                             1e-5,    -987654.321012, 4.5e15,     0.000123456789012345};
    QTemporaryDir dir;
    const QString path = dir.filePath("n.csv");
    {
        AppendDiagnosticsWriter writer(core::toFsPath(path), true);
        for (double v : values) {
            StationPayload s;
            s.station = v;
            writer.writeRow("L", s, nullptr, qirdata::StationMatch(), "new");
        }
    }
    const QStringList lines = readLines(path);
    // The size is asserted first because the loop indexes the lines directly.
    ASSERT_EQ(lines.size(), int(std::size(values)) + 1);
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(lines[int(i) + 1].split(u',').value(2), QString::number(values[i], 'g', 15)) << values[i];
}
