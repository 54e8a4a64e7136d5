// Lines as the import commits them: along-line stations, the choice of the archive id, merges
// into archived lines in every target mode, and the append diagnostics they write.

#include "ImportTestSupport.h"

#include "import/AppendPointLog.h"
#include "import/ImportRun.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

using core::StationDefinition;
using core::archive::ImportRole;
using core::archive::LinePayload;
using core::archive::StationPayload;
using importtest::archivedLine;
using importtest::archiveManifest;
using importtest::mapping;
using importtest::readFile;
using importtest::writeFile;
using namespace qirdata;

namespace {

using importtest::kData;
// These names must stay equal to the field names mapped in request(). They also set the expected
// field count, so a row added to these tests needs exactly three commas, even when its station is
// left empty.
const QByteArray kLineHeader = "Line,Station,East,North\n";

// Maps the four columns of kLineHeader and leaves the match mode, snap mode, station definition
// and log path at their defaults. Tests set those on the returned copy before they call import().
ArchiveImportRequest request(const QString& source, const QString& output, ImportTargetMode mode)
{
    ArchiveImportRequest r;
    r.sourcePath = source;
    r.outputDirectory = output;
    r.targetMode = mode;
    r.columnMappings = {mapping(ImportRole::LineId, "Line"), mapping(ImportRole::Station, "Station"),
                        mapping(ImportRole::Easting, "East"), mapping(ImportRole::Northing, "North")};
    return r;
}

// Builds a set with a single entry under a default-constructed QString. The tests name their lines
// L, A or B and still expect this entry to apply, so it serves lines that have no entry of their
// own.
std::shared_ptr<const core::StationDefinitionSet> definitionOf(qint32 mode, double startStation = 0.0)
{
    StationDefinition d;
    d.mode = mode;
    d.startStation = startStation;
    auto set = std::make_shared<core::StationDefinitionSet>();
    set->insert(QString(), d);
    return set;
}

struct AssemblyOutcome {
    ImportSummary summary;
    QString error;
};

// Returns the summary together with the error, because a failed run is checked on both: the
// message, and that linesWritten stayed 0. Each call starts with a fresh, empty error, so the text
// of an earlier run cannot leak into the next check.
AssemblyOutcome import(const ArchiveImportRequest& r)
{
    AssemblyOutcome o;
    o.summary = importToArchive(r, &o.error);
    return o;
}

// A missing line is recorded as a failure through EXPECT, since ASSERT cannot be used in a
// function that returns a value. The caller then gets an empty payload, so a later stations.at(0)
// throws instead of reading out of range.
LinePayload lineOf(const QString& folder, const std::string& id)
{
    std::optional<LinePayload> payload = archivedLine(folder, id);
    EXPECT_TRUE(payload.has_value()) << id;
    return payload.value_or(LinePayload{});
}

// Keeps the stored order. Comparisons against this vector therefore check where a merged or new
// station was placed, not just which values exist.
std::vector<double> stationValues(const QString& folder, const std::string& id)
{
    std::vector<double> values;
    for (const StationPayload& s : lineOf(folder, id).stations)
        values.push_back(s.station);
    return values;
}

// The "action" column of every decision row of an append diagnostics CSV.
QStringList actionsOf(const QString& csv)
{
    QStringList actions;
    // Row 0 is the header, and the final line feed leaves an empty last element that the loop
    // passes over. Taking the last field is unaffected by commas inside earlier quoted text. The
    // quotes stay on, which is why expected values look like "matched" with its quote marks.
    const QList<QByteArray> rows = readFile(csv).split('\n');
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (!rows[i].isEmpty())
            actions.append(QString::fromUtf8(rows[i].split(',').last()));
    }
    return actions;
}

}  // namespace

// The start value is 1000 and the step from (0,0) to (3,4) measures 5, giving 1005. The third row
// repeats the same point, adds 0 and is still kept as its own station at 1005.
TEST(LineAssembly, AlongLineStationsAreDistancesWalked)
{
    QTemporaryDir dir;
    ArchiveImportRequest r = request(writeFile(dir, "along.csv", kLineHeader + "L,,0,0\nL,,3,4\nL,,3,4\n"),
                                     dir.filePath("along"), ImportTargetMode::Overwrite);
    r.stationDefinition = definitionOf(StationDefinition::ModeAlongLineDistance, 1000);
    AssemblyOutcome o = import(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(stationValues(r.outputDirectory, "L"), std::vector<double>({1000, 1005, 1005}));

    // A step too long to measure stops the import before the line is written.
    r.sourcePath = writeFile(dir, "far.csv", kLineHeader + "L,,-1.7e308,0\nL,,1.7e308,0\n");
    r.outputDirectory = dir.filePath("far");
    o = import(r);
    // Both eastings are finite doubles, but their difference of 3.4e308 is above the largest
    // double, about 1.8e308, and becomes infinite. The check has to be on the distance, as a check
    // on the coordinates alone would pass.
    EXPECT_EQ(o.error, QStringLiteral("Cannot calculate along line distance for line L: invalid XY distance."));
    EXPECT_EQ(o.summary.linesWritten, 0);
}

// Numeric matching compares ids by their number: 1230.0 fits both 1230 and L1230 and is refused,
// while 500 fits just L0500. The archive is first filled under the three textual ids so that both
// outcomes occur in one append.
TEST(LineAssembly, NumericLineMatching)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    AssemblyOutcome o = import(request(writeFile(dir, "a.csv", kLineHeader + "1230,1,0,0\nL1230,1,0,10\nL0500,1,0,20\n"), out,
                               ImportTargetMode::Overwrite));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();

    ArchiveImportRequest r = request(writeFile(dir, "b.csv", kLineHeader
                                                                 + "1230.0,5,0,0\n1230.0,6,1,0\n"
                                                                   "500,2,1,20\n"
                                                                   "1230.0,7,2,0\n"),
                                     out, ImportTargetMode::Append);
    r.lineMatchMode = LineMatchMode::Numeric;
    QList<ImportProgressEvent> messages;
    ImportExecutionOptions options;
    // The handler sees other kinds of progress event too, so it keeps just the messages. It
    // captures the list by reference, which must therefore outlive the import call.
    options.progress = [&](const ImportProgressEvent& e) {
        if (e.kind == int(ImportProgressKind::Message))
            messages.append(e);
    };
    QString error;
    const ImportSummary s = importToArchive(r, &error, options);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString warning = QStringLiteral("Line 1230.0 skipped: ambiguous numeric line match (1230, L1230).");
    EXPECT_EQ(s.warnings, QStringList({warning}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].message, warning);
    EXPECT_EQ(s.linesSkipped, 1);
    EXPECT_EQ(s.linesWritten, 1);
    EXPECT_EQ(s.stations, 1);  // the skipped line's rows are dropped
    // One candidate: the line is written under the archived id.
    EXPECT_EQ(stationValues(out, "L0500"), std::vector<double>({1, 2}));
    EXPECT_EQ(stationValues(out, "1230"), std::vector<double>({1}));
    EXPECT_EQ(stationValues(out, "L1230"), std::vector<double>({1}));
    // Still three lines: neither 500 nor 1230.0 was added as a new id.
    EXPECT_EQ(archiveManifest(out).lines.size(), 3u);
}

// Imports the same source twice, first to create the project and then as an append. Each of the
// three rows must find its own archived station, so the counts per line stay at 2 and 1 and
// nothing is duplicated.
TEST(LineAssembly, AppendIntoAnExistingProjectMatchesEveryStation)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    ArchiveImportRequest r = request(kData + "/values/lines.csv", out, ImportTargetMode::Overwrite);
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con_1"),
                             mapping(ImportRole::CdiDepth, "Depth_1")});
    AssemblyOutcome o = import(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();

    r.targetMode = ImportTargetMode::Append;
    // The logs folder does not exist at this point. Reading the file back further down works only
    // if the import creates the folder itself.
    r.appendPointLogPath = dir.filePath("logs/append.csv");
    o = import(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.appendMatched, 3);
    EXPECT_EQ(o.summary.appendNew, 0);
    EXPECT_EQ(o.summary.appendSnapped, 0);
    EXPECT_EQ(o.summary.appendPointsCsvPath, QDir::toNativeSeparators(r.appendPointLogPath));
    const core::archive::Manifest m = archiveManifest(out);
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(m.lines[0].stationCount, 2);
    EXPECT_EQ(m.lines[1].stationCount, 1);

    const QList<QByteArray> rows = readFile(r.appendPointLogPath).split('\n');
    ASSERT_EQ(rows.size(), 5);  // header, three decisions, the final line feed
    EXPECT_EQ(rows[0], QByteArray("timestamp,line,station,east,north,source,matched_station,matched_east,"
                                  "matched_north,matched_source,delta_e_m,delta_n_m,distance_m,azimuth_deg,dtm,"
                                  "matched_dtm,dtm_delta_m,station_delta,action"));
    EXPECT_EQ(actionsOf(r.appendPointLogPath), QStringList({"\"matched\"", "\"matched\"", "\"matched\""}));
    // Splitting at commas is enough here because no quoted value in this data contains one. The
    // fields follow the 19 header names, so index 1 is the line, 2 the station, 5 the source and 6
    // the matched station. Text is quoted and numbers are bare.
    const QList<QByteArray> first = rows[1].split(',');
    ASSERT_EQ(first.size(), 19);
    EXPECT_EQ(first[1], QByteArray("\"1001\""));
    EXPECT_EQ(first[2], QByteArray("100"));
    EXPECT_EQ(first[5], QByteArray("\"CDI\""));
    EXPECT_EQ(first[6], QByteArray("100"));
    EXPECT_TRUE(rows[4].isEmpty());

    // The merged station keeps its layers.
    const StationPayload s = lineOf(out, "1001").stations.at(0);
    // The second import carries the same layer columns, so a merge that dropped the layers or
    // added them twice would change these vectors.
    EXPECT_EQ(s.cdiLayers.at(0).conductivity, std::vector<float>({0.01f, 0.02f}));
    EXPECT_EQ(s.cdiLayers.at(0).depthBreaks, std::vector<float>({340.0f, 320.0f}));
}

// An archived line 100, 102, 104 at 2 m spacing (tolerance 0.5), met by new rows in each mode.
TEST(LineAssembly, ToleranceAndSnapModesOfTheMerge)
{
    struct Case {
        const char* name;
        ImportTargetMode mode;
        AppendSnapMode snap;
        const char* rows;
        QStringList actions;
        // Expected values in stored order. A matched or snapped row takes over the slot of the
        // archived station it met, and a new one goes to the end, even where its value is smaller,
        // as with 100.6 after 104.
        std::vector<double> stations;
        int claimedSkips;
    };
    // In the first case 100.3 is 0.3 from 100 and replaces it. Then 100.6 is 0.3 from that
    // station, which this run has already taken, so it becomes new and counts as the one claimed
    // skip. Closest snapping has no distance limit: (250,250) lies about 350 m from (4,0) and
    // still takes station 104. Update goes by position instead: 2.05 is 0.05 from the point at 2
    // and matches, while 4.11 is 0.11 from the point at 4 and does not.
    const Case cases[] = {
        {"by station value", ImportTargetMode::Append, AppendSnapMode::None, "A,100.3,0,0\nA,100.6,0.6,0\n",
         {"\"matched\"", "\"new\""}, {100.3, 102, 104, 100.6}, 1},
        {"extend", ImportTargetMode::Extend, AppendSnapMode::None, "A,104.2,4,0\n", {"\"matched\""},
         {100, 102, 104.2}, 0},
        {"closest without limit", ImportTargetMode::Append, AppendSnapMode::Closest, "A,250,250,250\n",
         {"\"snapped\""}, {100, 102, 250}, 0},
        {"forward finds nothing ahead", ImportTargetMode::Append, AppendSnapMode::Forward, "A,200,5,0\n",
         {"\"new\""}, {100, 102, 104, 200}, 0},
        {"back", ImportTargetMode::Append, AppendSnapMode::Back, "A,200,5,0\n", {"\"snapped\""},
         {100, 102, 200}, 0},
        {"update by position", ImportTargetMode::Update, AppendSnapMode::None, "A,7,2.05,0\nA,8,4.11,0\n",
         {"\"matched\"", "\"new\""}, {100, 7, 104, 8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath("project");
        AssemblyOutcome o = import(request(writeFile(dir, "a.csv", kLineHeader + "A,100,0,0\nA,102,2,0\nA,104,4,0\n"), out,
                                   ImportTargetMode::Overwrite));
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        // The expected matches are worked out for this spacing. Stopping here on another value
        // keeps a wrong spacing from showing up as a puzzling list of actions.
        ASSERT_EQ(lineOf(out, "A").minStationSpacing, 2.0);

        ArchiveImportRequest r = request(writeFile(dir, "b.csv", kLineHeader + c.rows), out, c.mode);
        r.appendSnapMode = c.snap;
        r.appendPointLogPath = dir.filePath("append.csv");
        o = import(r);
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        EXPECT_EQ(actionsOf(r.appendPointLogPath), c.actions);
        EXPECT_EQ(stationValues(out, "A"), c.stations);
        EXPECT_EQ(o.summary.appendClaimedSkips, c.claimedSkips);
        // A snapped row is already contained in the matched and new counts, so appendSnapped is
        // not a third addend. In the "back" case the sum is 1 and appendSnapped is 1 for the same
        // row.
        EXPECT_EQ(o.summary.appendMatched + o.summary.appendNew, c.actions.size());
        EXPECT_EQ(o.summary.appendSnapped, c.actions.count("\"snapped\""));
        if (c.actions.contains("\"snapped\"")) {
            // The snapped station records how far it was moved.
            QStringList names;
            for (const StationPayload& s : lineOf(out, "A").stations)
                for (const auto& channel : s.auxChannels)
                    names.append(QString::fromStdString(channel.name));
            // The names are gathered over the whole line, so exactly one set of four means that
            // the stations which were not snapped carry no such channels.
            EXPECT_EQ(names, QStringList({"append_snap_delta_e_m", "append_snap_delta_n_m", "append_snap_distance_m",
                                          "append_snap_azimuth_deg"}));
        }
    }
}

TEST(LineAssembly, UpdateFoldsRowsAtTheSamePositionIntoOneStation)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    const AssemblyOutcome o = import(request(writeFile(dir, "u.csv", kLineHeader + "B,1,10,10\nB,2,10,10\nB,3,20,10\n"), out,
                                     ImportTargetMode::Update));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // Rows 1 and 2 share (10,10). The later row wins, which leaves station 2 rather than 1, and
    // row 3 at (20,10) stays separate.
    EXPECT_EQ(stationValues(out, "B"), std::vector<double>({2, 3}));
    EXPECT_EQ(o.summary.stations, 2);  // three rows accepted, one folded
    EXPECT_EQ(archiveManifest(out).lines.at(0).stationCount, 2);
    EXPECT_EQ(o.summary.appendMatched + o.summary.appendNew, 0);  // a new line is no merge decision
}

TEST(LineAssembly, OverwriteJoinsALineThatComesBackLater)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("plain");
    // Line A is interrupted by B and then returns with a new station 3 and a repeated station 2. A
    // writer that simply replaced the line at its second block would lose station 1.
    const QByteArray rows = kLineHeader + "A,1,0,0\nA,2,1,0\nB,1,0,10\nA,3,2,0\nA,2,1,0\n";
    AssemblyOutcome o = import(request(writeFile(dir, "a.csv", rows), out, ImportTargetMode::Overwrite));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // The later block meets the earlier one as an Append would: station 2 again is one station.
    EXPECT_EQ(stationValues(out, "A"), std::vector<double>({1, 2, 3}));
    // A counts once although it is committed in two blocks. The 4 stations are the three of A
    // after the join and the one of B.
    EXPECT_EQ(o.summary.linesWritten, 2);
    EXPECT_EQ(o.summary.stations, 4);
    EXPECT_TRUE(o.summary.appendPointsCsvPath.isEmpty());
    EXPECT_EQ(archiveManifest(out).lines.size(), 2u);

    // Along the line: the later stations follow the earlier ones.
    ArchiveImportRequest r = request(writeFile(dir, "b.csv", kLineHeader + "A,,0,0\nA,,3,4\nB,,0,10\nA,,6,8\n"),
                                     dir.filePath("along"), ImportTargetMode::Overwrite);
    r.stationDefinition = definitionOf(StationDefinition::ModeAlongLineDistance);
    o = import(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // The second block of A carries on from its last point (3,4) at station 5, and the step to
    // (6,8) adds another 5. Starting the distance again at the block would have given 0 instead of
    // 10.
    EXPECT_EQ(stationValues(r.outputDirectory, "A"), std::vector<double>({0, 5, 10}));
    EXPECT_EQ(o.summary.linesWritten, 2);
}

// A line rewritten earlier in the same run is read back as it is now, whatever the index on disk
// still says.
TEST(LineAssembly, ALineRewrittenInThisRunIsReadAsItIsNow)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    AssemblyOutcome o = import(request(writeFile(dir, "old.csv", kLineHeader + "A,1,0,0\nA,2,1,0\n"), out,
                               ImportTargetMode::Overwrite));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();

    const QByteArray rows = kLineHeader + "A,5,0,0\nB,1,0,10\nA,6,1,0\n";
    // When A returns after B, it must join the station 5 written moments ago. Reading the line
    // through the old index would bring back stations 1 and 2, or fail because the file has
    // changed.
    o = import(request(writeFile(dir, "new.csv", rows), out, ImportTargetMode::Overwrite));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(stationValues(out, "A"), std::vector<double>({5, 6}));

    // The same interleaving in an append: 7 is merged into 5, 6 first, and the second block of A
    // must find 7 already there before it adds 8.
    o = import(request(writeFile(dir, "more.csv", kLineHeader + "A,7,2,0\nB,2,1,10\nA,8,3,0\n"), out,
                       ImportTargetMode::Append));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(stationValues(out, "A"), std::vector<double>({5, 6, 7, 8}));
    EXPECT_EQ(stationValues(out, "B"), std::vector<double>({1, 2}));
}

TEST(LineAssembly, DifferentStationDefinitionsAreNotInherited)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    AssemblyOutcome o = import(request(writeFile(dir, "a.csv", kLineHeader + "A,1,0,0\nA,2,1,0\n"), out,
                               ImportTargetMode::Overwrite));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // The first import leaves a definition on the line. Without this precondition, its absence
    // after the append would prove nothing.
    ASSERT_TRUE(lineOf(out, "A").stationDefinition.has_value());

    ArchiveImportRequest r = request(writeFile(dir, "b.csv", kLineHeader + "A,,5,0\nA,,6,0\n"), out,
                                     ImportTargetMode::Append);
    r.stationDefinition = definitionOf(StationDefinition::ModeEasting);
    o = import(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.warnings,
              QStringList({"Line A combines different or unknown station definitions. Reassign its stations before "
                           "inheriting its definition in Zeziri."}));
    const LinePayload line = lineOf(out, "A");
    // The archived stations came from the Station column and the new ones from eastings, so no
    // single definition describes the line any more. It is cleared with a warning, while the two
    // old and two new stations are all kept.
    EXPECT_FALSE(line.stationDefinition.has_value());
    EXPECT_EQ(line.stations.size(), 4u);
}

TEST(LineAssembly, CustomDefinitionStoresStationsInAscendingOrder)
{
    QTemporaryDir dir;
    StationDefinition custom;
    custom.mode = StationDefinition::ModeCustom;
    // A bearing of 90 degrees points east, so the station equals the easting here. The rows come
    // as 30, 10, 20 and must be stored as 10, 20, 30. Values are compared with a tolerance because
    // projecting on a bearing can round.
    custom.azimuthDegrees = 90;
    auto set = std::make_shared<core::StationDefinitionSet>();
    set->insert(QString(), custom);
    ArchiveImportRequest r = request(writeFile(dir, "c.csv", kLineHeader + "A,,30,0\nA,,10,0\nA,,20,0\n"),
                                     dir.filePath("project"), ImportTargetMode::Overwrite);
    r.stationDefinition = set;
    const AssemblyOutcome o = import(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    const std::vector<double> values = stationValues(r.outputDirectory, "A");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values[0], 10, 1e-9);
    EXPECT_NEAR(values[1], 20, 1e-9);
    EXPECT_NEAR(values[2], 30, 1e-9);
}

// The message names the line file and the cause.
TEST(LineAssembly, AnArchivedLineThatCannotBeReadStopsTheMerge)
{
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
        const char* cause;
    };
    // The added byte changes the length, which the size check catches. The flipped bit keeps the
    // length, so just the checksum can reveal it. Both checks are needed to reach both messages.
    const Case cases[] = {
        {"grown", [](QByteArray& b) { b.append('x'); }, "size differs from the project index"},
        {"flipped", [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x10); }, "checksum mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString out = dir.filePath("project");
        AssemblyOutcome o = import(request(writeFile(dir, "a.csv", kLineHeader + "A,1,0,0\nA,2,1,0\n"), out,
                                   ImportTargetMode::Overwrite));
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        const core::archive::Manifest before = archiveManifest(out);
        ASSERT_EQ(before.lines.size(), 1u);
        const QString blob = QDir(out).filePath(QString::fromStdString(before.lines[0].blobFilename));
        QByteArray damaged = readFile(blob);
        c.damage(damaged);
        QFile file(blob);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        // The file must be closed before the import, so that the damaged bytes are on disk when
        // the append loads line A to merge into it.
        file.close();

        o = import(request(writeFile(dir, "b.csv", kLineHeader + "A,3,2,0\n"), out, ImportTargetMode::Append));
        EXPECT_EQ(o.error, QStringLiteral("Unable to load existing archive line A: %1 (%2)")
                               .arg(QDir::toNativeSeparators(blob), QLatin1String(c.cause)));
        EXPECT_EQ(o.summary.linesWritten, 0);
        EXPECT_EQ(readFile(blob), damaged);  // nothing written over it
    }
}

// A data row whose field count differs from the header's would put values under the wrong
// columns: it is skipped, and one warning gives the count and the first row numbers.
TEST(LineAssembly, RowsWithAnotherFieldCountAreSkippedAndCounted)
{
    struct Case {
        QByteArray rows;
        std::vector<double> stations;
        QString warning;
    };
    // One good row followed by seven with five fields. Row numbers count the header as row 1, so
    // the first bad row is 3 and the last is 9. The warning gives the full count of 7 but lists
    // just the first five numbers.
    QByteArray many = "A,1,0,0\n";
    for (int i = 2; i <= 8; ++i)
        many += "A," + QByteArray::number(i) + ",1,5,0\n";
    const Case cases[] = {
        {"A,1,0,0\nA,2,1,5,0\nA,3,2\nA,4,3,0\n", {1, 4},
         "2 rows skipped because their field count differs from the header's 4 fields (rows 3, 4)"},
        {many, {1}, "7 rows skipped because their field count differs from the header's 4 fields (rows 3, 4, 5, 6, 7, ...)"},
        {"A,1,0,0\nA,2,1,0\n", {1, 2}, QString()},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString out = dir.filePath("p");
        const AssemblyOutcome o = import(request(writeFile(dir, "r.csv", kLineHeader + c.rows), out, ImportTargetMode::Overwrite));
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        EXPECT_EQ(stationValues(out, "A"), c.stations) << c.rows.constData();
        // An empty expected text means no warning at all, not a warning with empty text.
        EXPECT_EQ(o.summary.warnings, c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
    }
}
