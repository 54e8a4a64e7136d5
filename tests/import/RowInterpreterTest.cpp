/*
 * Feeds small tables to the import and checks which rows become stations, what number each station
 * gets and which warnings are left. Tests of a whole import run a CSV through runImport and read
 * the stations back from the archive, so they cover storage as well as interpretation. Tests of a
 * single decision build the interpreter by hand in InterpreterHarness, pass it rows directly and
 * look at its route or at the shared accumulation, definitions and summary. In a CSV the header is
 * row 1, so warnings about data start at row 2.
 */
#include "ImportTestSupport.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"
#include "import/ArchiveSink.h"
#include "import/ImportRun.h"
#include "import/RowInterpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QTemporaryDir>

#include <cmath>

using core::StationDefinition;
using core::archive::ImportRole;
using importtest::mapping;
using importtest::overwriteRequest;
using importtest::writeFile;
using namespace qirdata;

namespace {

using importtest::kData;

// An entry under the empty key, the default here, serves lines that have no entry of their own.
// With any other key, a line that is not in the set has no definition.
std::shared_ptr<const core::StationDefinitionSet> definitionFor(const StationDefinition& d, const QString& key = QString())
{
    auto set = std::make_shared<core::StationDefinitionSet>();
    set->insert(key, d);
    return set;
}

StationDefinition withMode(qint32 mode)
{
    StationDefinition d;
    d.mode = mode;
    return d;
}

// What one import reported and where it stored its data. Stations are read from folder on demand,
// so the temporary directory behind it must still exist when stations() or values() is called.
struct Imported {
    ImportSummary summary;
    QString error;
    core::archive::Manifest manifest;
    QString folder;

    // A line that cannot be read is recorded as a test failure and gives an empty list. ASSERT
    // would not compile here, as it returns without a value, so the caller runs on and has to
    // check the size before indexing.
    std::vector<core::archive::StationPayload> stations(const char* id) const
    {
        core::archive::ArchiveReader reader(core::toFsPath(folder), manifest);
        std::error_code ec;
        std::optional<core::archive::LinePayload> line = reader.readLineBlob(id, ec);
        EXPECT_TRUE(line) << id << ": " << ec.message();
        return line ? line->stations : std::vector<core::archive::StationPayload>{};
    }
    // Keeps the stored order, so comparisons with these values also check the order of stations in
    // the archive.
    std::vector<double> values(const char* id) const
    {
        std::vector<double> v;
        for (const auto& s : stations(id))
            v.push_back(s.station);
        return v;
    }
};

// Leaves an import error in the result instead of failing, because some tests expect one. The
// manifest is loaded from disk afterwards, so later reads depend on what the import wrote and not
// on anything kept in memory.
Imported runImport(const ArchiveImportRequest& r)
{
    Imported result;
    result.folder = r.outputDirectory;
    result.summary = importToArchive(r, &result.error);
    std::error_code ec;
    result.manifest = core::archive::loadManifest(core::toFsPath(r.outputDirectory) / "project.archive", ec);
    return result;
}

}  // namespace

TEST(RowInterpretation, ColumnStationsAndMissingIdentifiers)
{
    QTemporaryDir dir;
    const Imported imported = runImport(overwriteRequest(kData + "/modes.csv", dir.filePath("p")));
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    // The blank station of row 3 is a missing identifier; "1234::2" is station 1234.
    EXPECT_EQ(imported.summary.warnings, QStringList({"Row 3 skipped due to missing station identifier"}));
    EXPECT_EQ(imported.values("L1"), std::vector<double>({100, 1234}));
    EXPECT_EQ(imported.values("L2"), std::vector<double>({5, 6}));
    EXPECT_EQ(imported.summary.stations, 4);

    // The last line, row 5, is the only usable one. A bad value gives two warnings, one naming the
    // value and one for the row it costs.
    const QString blanks = writeFile(dir, "blank.csv", "Line,Station,East,North\n,,1,1\nA,x,1,1\nA,1,abc,1\nA,2,3,4\n");
    const Imported bad = runImport(overwriteRequest(blanks, dir.filePath("q")));
    EXPECT_EQ(bad.summary.warnings,
              QStringList({"Row 2 skipped due to missing line and station identifiers",
                           "Row 3 had an invalid station value",
                           "Row 3 skipped because required station/coordinate values were invalid",
                           "Row 4 had an invalid easting value",
                           "Row 4 skipped because required station/coordinate values were invalid"}));
    EXPECT_EQ(bad.values("A"), std::vector<double>({2}));
}

TEST(RowInterpretation, PositionsBelowTheDummyThresholdAreReal)
{
    QTemporaryDir dir;
    ArchiveImportRequest r = overwriteRequest(kData + "/albers.csv", dir.filePath("p"));
    r.columnMappings.append(mapping(ImportRole::Dem, "DEM"));
    const Imported imported = runImport(r);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    const auto stations = imported.stations("9001");
    ASSERT_EQ(stations.size(), 4u);
    // Far below the dummy threshold near -99999, yet kept exactly, because positions are not
    // tested for dummies.
    EXPECT_EQ(stations[0].easting, -1999950.5);
    EXPECT_EQ(stations[0].northing, -3500000.0);
    EXPECT_EQ(stations[1].station, -99999);  // a station value, not a dummy
    EXPECT_TRUE(std::isnan(stations[1].elevation));  // the value channel keeps the dummy rule
    EXPECT_EQ(stations[2].elevation, 413.5);
    EXPECT_EQ(imported.summary.warnings, QStringList({"Row 3 had an invalid DEM value in column DEM"}));

    // Only a declared null value marks a position missing.
    core::archive::ColumnMapping east = mapping(ImportRole::Easting, "East");
    east.auxNullEnabled = true;
    east.auxNullValue = -1234.5;
    // Index 2 must hold the easting mapping, since it is replaced in place. Row 5 then loses its
    // easting and the four stations become three.
    r.columnMappings[2] = east;
    r.outputDirectory = dir.filePath("q");
    const Imported withNull = runImport(r);
    EXPECT_EQ(withNull.stations("9001").size(), 3u);
    EXPECT_TRUE(withNull.summary.warnings.contains("Row 5 had an invalid easting value"));
}

TEST(RowInterpretation, StationsFromPositions)
{
    QTemporaryDir dir;
    // The station cells are blank and the eastings are out of order, so the first result shows
    // both where the stations came from and that easting stations keep the file order.
    const QString points = writeFile(dir, "points.csv",
                                     "Line,Station,East,North\n"
                                     "L,,1010,2000\n"
                                     "L,,1000,2005\n"
                                     "L,,1030,2010\n");
    ArchiveImportRequest r = overwriteRequest(points, dir.filePath("e"));
    r.stationDefinition = definitionFor(withMode(StationDefinition::ModeEasting));
    Imported imported = runImport(r);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    EXPECT_TRUE(imported.summary.warnings.isEmpty());  // no station token needed
    EXPECT_EQ(imported.values("L"), std::vector<double>({1010, 1000, 1030}));

    r.stationDefinition = definitionFor(withMode(StationDefinition::ModeNorthing));
    r.outputDirectory = dir.filePath("n");
    EXPECT_EQ(runImport(r).values("L"), std::vector<double>({2000, 2005, 2010}));

    // A custom station is the distance from the origin measured along the azimuth, clockwise from
    // north. At 90 degrees only the easting counts: 1010, 1000 and 1030 less 1000 give 10, 0 and
    // 30. At 0 degrees only the northing counts: 2000, 2005 and 2010 give 0, 5 and 10.
    StationDefinition custom = withMode(StationDefinition::ModeCustom);
    custom.originEast = 1000;
    custom.originNorth = 2000;
    custom.azimuthDegrees = 90;
    r.stationDefinition = definitionFor(custom);
    r.outputDirectory = dir.filePath("c90");
    const std::vector<double> along = runImport(r).values("L");  // stored in ascending station order
    ASSERT_EQ(along.size(), 3u);
    EXPECT_NEAR(along[0], 0, 1e-9);
    EXPECT_NEAR(along[1], 10, 1e-9);
    EXPECT_NEAR(along[2], 30, 1e-9);
    custom.azimuthDegrees = 0;
    r.stationDefinition = definitionFor(custom);
    r.outputDirectory = dir.filePath("c0");
    const std::vector<double> across = runImport(r).values("L");
    EXPECT_NEAR(across[0], 0, 1e-9);
    EXPECT_NEAR(across[2], 10, 1e-9);

    // A map without a default and without the line ends the import.
    r.stationDefinition = definitionFor(withMode(StationDefinition::ModeEasting), QStringLiteral("L10"));
    r.outputDirectory = dir.filePath("none");
    r.sourcePath = writeFile(dir, "l20.csv", "Line,Station,East,North\n20,1,1,1\n");
    EXPECT_EQ(runImport(r).error, QStringLiteral("No station definition is configured for line 20."));
}

TEST(RowInterpretation, AlongLineSinglePointRowsShareStations)
{
    QTemporaryDir dir;
    const QString points = writeFile(dir, "single.csv",
                                     "Line,Station,East,North,Con\n"
                                     "L,,0,0,1\n"
                                     "L,,0,0,2\n"
                                     "L,,0,0,3\n"
                                     "L,,3,4,4\n");
    ArchiveImportRequest r = overwriteRequest(points, dir.filePath("p"));
    StationDefinition along = withMode(StationDefinition::ModeAlongLineDistance);
    // The distance covered along the line is added to 1000. The first three rows share one point,
    // add nothing and become one station; the step to (3, 4) is 5 long, which gives 1005.
    along.startStation = 1000;
    r.stationDefinition = definitionFor(along);
    r.cdiInputLayout = CdiInputLayout::SinglePointPerRecord;
    const Imported imported = runImport(r);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    EXPECT_EQ(imported.summary.stations, 2);
    EXPECT_EQ(imported.values("L"), std::vector<double>({1000, 1005}));

    // Column stations under single point per record merge rows of one station.
    const QString repeated = writeFile(dir, "repeat.csv",
                                       "Line,Station,East,North\nL,7::1,1,1\nL,7::2,nan,1\nL,7::3,1,1\nL,8,2,2\n");
    r = overwriteRequest(repeated, dir.filePath("q"));
    r.cdiInputLayout = CdiInputLayout::SinglePointPerRecord;
    const Imported merged = runImport(r);
    EXPECT_EQ(merged.summary.stations, 2);
    EXPECT_EQ(merged.values("L"), std::vector<double>({7, 8}));
}

TEST(RowInterpretation, WarningsStopAtOneHundred)
{
    QTemporaryDir dir;
    QByteArray text = "Line,Station,East,North\n";
    // Each row gives two warnings, one for the easting and one for the row, so 70 rows would make
    // 140. The hundredth comes from the fiftieth data row, which is row 51 after the header.
    for (int i = 0; i < 70; ++i)
        text += "A," + QByteArray::number(i) + ",bad,1\n";
    const Imported imported = runImport(overwriteRequest(writeFile(dir, "w.csv", text), dir.filePath("p")));
    EXPECT_EQ(imported.summary.warnings.size(), 100);
    EXPECT_EQ(imported.summary.warnings.last(), QStringLiteral("Row 51 skipped because required station/coordinate values were invalid"));
}

TEST(RowInterpretation, StreamedRowsFollowTheLineDirectionWithBoundedHoldBack)
{
    QTemporaryDir dir;
    // Lines alternate east-west and north-south, 400 stations each.
    QByteArray text = "Line,East,North\n";
    for (int line = 0; line < 6; ++line) {
        for (int i = 0; i < 400; ++i) {
            const double along = 1000.0 + 10.0 * i;
            const double across = 5000.0 + 0.3 * (i % 3);
            const bool eastWest = line % 2 == 0;
            text += QByteArray::number(100 + line) + "," + QByteArray::number(eastWest ? along : across) + ","
                + QByteArray::number(eastWest ? across : along) + "\n";
        }
    }
    ArchiveImportRequest r = overwriteRequest(writeFile(dir, "dir.csv", text), dir.filePath("p"));
    r.columnMappings = {mapping(ImportRole::LineId, "Line"), mapping(ImportRole::Easting, "East"),
                        mapping(ImportRole::Northing, "North")};
    r.useLineDirectionForStation = true;
    detail::TextStreamStatistics statistics;
    detail::setTextStreamStatistics(&statistics);
    const Imported imported = runImport(r);
    // Cleared before the first assertion, because a failed ASSERT returns from the test and would
    // leave the importer with a pointer to a dead local.
    detail::setTextStreamStatistics(nullptr);
    ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
    EXPECT_EQ(statistics.rowsStreamed, 2400);
    EXPECT_GT(statistics.peakHeldRows, 0);
    // A few dozen rows at most, never a whole line of 400, whatever the code's own constant says.
    EXPECT_LE(statistics.peakHeldRows, 64);
    EXPECT_EQ(imported.summary.stations, 2400);
    for (const char* id : {"100", "101"}) {
        const std::vector<double> values = imported.values(id);
        ASSERT_EQ(values.size(), 400u) << id;
        // The last station, 4990, is 1000 + 10 * 399. Stations taken from the wrong axis would lie
        // between 5000 and 5000.6.
        EXPECT_EQ(values.front(), 1000.0) << id;  // along the line, whichever axis it runs on
        EXPECT_EQ(values.back(), 4990.0) << id;
    }
}

// North-south lines whose first rows could pass for east-west ones: positioning noise that
// zig-zags across the line by more than a station step, and rows repeating each station's
// position (one row per layer). Their stations follow the northing, rising along the line.
TEST(RowInterpretation, AutoStationsFollowEachLinesOwnExtent)
{
    struct Case {
        const char* name;
        int rowsPerStation;
        double zigzag;
    };
    // One case has noise alone, one has repeats alone and one has both. With 60 rows per station,
    // the first 60 rows do not move at all and say nothing about the direction.
    for (const Case& c : {Case{"zig-zag", 1, 6.0}, Case{"repeated rows", 60, 0.0}, Case{"both", 3, 6.0}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QByteArray text = "Line,East,North\n";
        for (int i = 0; i < 80; ++i) {
            // With a zig-zag of 6 against a northing step of 4, two neighbouring rows look
            // east-west although the whole line runs 316 north.
            const double east = 5000.0 + (i % 2 == 0 ? 0.0 : c.zigzag);
            const double north = 1000.0 + 4.0 * i;
            for (int r = 0; r < c.rowsPerStation; ++r)
                text += "7," + QByteArray::number(east) + "," + QByteArray::number(north) + "\n";
        }
        ArchiveImportRequest r = overwriteRequest(writeFile(dir, "ns.csv", text), dir.filePath("p"));
        r.columnMappings = {mapping(ImportRole::LineId, "Line"), mapping(ImportRole::Easting, "East"),
                            mapping(ImportRole::Northing, "North")};
        r.useLineDirectionForStation = true;
        const Imported imported = runImport(r);
        ASSERT_TRUE(imported.error.isEmpty()) << imported.error.toStdString();
        const std::vector<double> values = imported.values("7");
        ASSERT_FALSE(values.empty());
        // Stations from the easting would start at 5000. The last northing is 1000 + 4 * 79 =
        // 1316, and is_sorted accepts equal neighbours, which repeated rows may leave.
        EXPECT_EQ(values.front(), 1000.0);
        EXPECT_EQ(values.back(), 1316.0);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

namespace {

// A row interpreter over a plan built by hand, committing into a scratch archive.
struct InterpreterHarness {
    QTemporaryDir dir;
    ArchiveImportRequest request;
    ImportColumnPlan plan;
    ImportSummary summary;
    QString error;
    ImportExecutionOptions options;
    CancelPoll cancel{{}};
    core::archive::Manifest manifest;
    QHash<QString, QStringList> numericIndex;
    QSet<QString> skipped;
    LineAccumulation accumulation;
    LineStationDefinitions definitions;
    QSet<QString> linesFound;
    QString geosoftLine;
    int rowsEvaluated = 0;
    int rowsSkipped = 0;
    int rowsAccepted = 0;
    bool signReported = false;
    bool archiveHasLines = false;
    qint64 flush = 0;
    // These objects refer to the fields above and to one another. Members are destroyed in reverse
    // order, so the interpreter goes first, and the summary, manifest and scratch directory
    // outlive all four.
    std::unique_ptr<ArchiveSink> sink;
    std::unique_ptr<TargetLineResolver> resolver;
    std::unique_ptr<LineCommitter> committer;
    std::unique_ptr<RowInterpreter> interpreter;

    // Call this once request and plan are filled in. The order matters: the committer takes the
    // sink and the resolver, and the interpreter takes the resolver and the committer, so each
    // must exist before it is dereferenced. The fields stay shared with the harness, which lets a
    // test change geosoftLine afterwards and read the results from accumulation, definitions and
    // summary.
    void start()
    {
        sink = std::make_unique<ArchiveSink>(dir.path(), manifest);
        resolver = std::make_unique<TargetLineResolver>(request, manifest, numericIndex, skipped, summary, options);
        committer = std::make_unique<LineCommitter>(LineCommitContext{accumulation, definitions, summary, request, *sink,
                                                                      *resolver, true, archiveHasLines, &error, options, flush});
        interpreter = std::make_unique<RowInterpreter>(RowInterpreterContext{
            rowsEvaluated, cancel, &error, summary, request, plan, geosoftLine, linesFound, *resolver, rowsSkipped,
            accumulation, *committer, definitions, ImportSourceKind::GeosoftDatabase, signReported, rowsAccepted});
    }
};

}  // namespace

TEST(RowInterpretation, AutoStationsFollowAzimuthOrAxis)
{
    InterpreterHarness h;
    h.request.useLineDirectionForStation = true;
    h.plan.lineColumn = 0;
    h.plan.eastingColumn = 1;
    h.plan.northingColumn = 2;
    h.plan.useLineAzimuths = true;
    // 44 and 46 lie on either side of 45 degrees, where the choice switches: the nearer axis
    // decides, so NS takes the northing and EW the easting. The 180 given to G7 below points south
    // and also takes the northing.
    h.plan.lineAzimuths = {{"NS", 44.0}, {"EW", 46.0}};
    h.geosoftLine = QStringLiteral(" G7 ");
    h.plan.lineAzimuths.insert(QStringLiteral("G7"), 180.0);
    h.start();
    ASSERT_TRUE(h.interpreter->interpretRow({"NS", "500", "700"}, 1));
    EXPECT_EQ(h.accumulation.stations.back().station, 700);
    ASSERT_TRUE(h.interpreter->interpretRow({"EW", "500", "700"}, 2));
    EXPECT_EQ(h.accumulation.stations.back().station, 500);
    ASSERT_TRUE(h.interpreter->interpretRow({"other", "500", "700"}, 3));  // found by the Geosoft line name
    EXPECT_EQ(h.accumulation.stations.back().station, 700);
    EXPECT_EQ(h.definitions.value("NS")->mode, StationDefinition::ModeNorthing);
    EXPECT_EQ(h.definitions.value("EW")->mode, StationDefinition::ModeEasting);
    // With the Geosoft name gone, neither name has an azimuth and the row is dropped. interpretRow
    // still returns true, since a skipped row does not end the import.
    h.geosoftLine.clear();
    ASSERT_TRUE(h.interpreter->interpretRow({"unknown", "500", "700"}, 4));
    EXPECT_EQ(h.summary.warnings,
              QStringList({"Row 4 could not derive station from East/North using line azimuth",
                           "Row 4 skipped because required station/coordinate values were invalid"}));

    InterpreterHarness axis;
    axis.request.useLineDirectionForStation = true;
    axis.plan.lineColumn = 0;
    axis.plan.eastingColumn = 1;
    axis.plan.useLineAxes = true;
    axis.plan.lineAxes = {{"A", 2}};
    axis.start();
    ASSERT_TRUE(axis.interpreter->interpretRow({"A", "123"}, 1));  // axis 2 but no northing: the easting
    EXPECT_EQ(axis.accumulation.stations.back().station, 123);
    EXPECT_EQ(axis.definitions.value("A")->mode, StationDefinition::ModeEasting);
}

TEST(RowInterpretation, LinesDeclinedByTheResolverAreDroppedQuietly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("p");
    // Both stored names read as the number 1230, which sets up the ambiguity below. The second
    // import has to use the same folder to find them.
    const Imported first = runImport(overwriteRequest(writeFile(dir, "a.csv", "Line,Station,East,North\n1230,1,0,0\nL1230,1,0,0\n"), folder));
    ASSERT_TRUE(first.error.isEmpty());

    ArchiveImportRequest r = overwriteRequest(writeFile(dir, "b.csv", "Line,Station,East,North\n1230.0,2,0,1\n,,0,0\n1230.0,3,0,2\n0100,4,0,3\n"), folder);
    r.targetMode = ImportTargetMode::Append;
    r.lineMatchMode = LineMatchMode::Numeric;
    QList<ImportProgressEvent> events;
    ImportExecutionOptions options;
    options.progress = [&](const ImportProgressEvent& e) { events.append(e); };
    QString error;
    const ImportSummary s = importToArchive(r, &error, options);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(s.warnings, QStringList({"Line 1230.0 skipped: ambiguous numeric line match (1230, L1230).",
                                       "Row 3 skipped due to missing line and station identifiers"}));
    EXPECT_EQ(s.linesSkipped, 1);
    EXPECT_EQ(s.linesWritten, 1);
    EXPECT_EQ(s.linesImported, 1);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first().kind, int(ImportProgressKind::Message));
}

// Routing reuses what it worked out for the line of the row before while the line cell's bytes
// stay the same; cells that differ only in blanks or in how they round still name one line, and
// every change of line is seen, back and forth.
TEST(RowInterpretation, RoutingFollowsEveryChangeOfTheLineCell)
{
    struct Step {
        const char* line;
        const char* key;  // null: the row is skipped
        qint32 mode;
    };
    // The order of the steps matters: returning to an earlier line, or passing a blank cell, must
    // not bring back the wrong route. Names are case-sensitive, so l2 has no entry and takes the
    // default. The bytes C2 A0 are a no-break space in UTF-8 and are trimmed like a plain blank.
    // As integers, 1001.4 rounds to 1001 and 1001.6 to 1002, while L2 is not a number and stays as
    // it is.
    const struct {
        const char* name;
        bool asInteger;
        std::vector<Step> steps;
    } cases[] = {
        {"text ids",
         false,
         {{"L1", "L1", StationDefinition::ModeColumn},
          {"L1", "L1", StationDefinition::ModeColumn},
          {" L1", "L1", StationDefinition::ModeColumn},
          {"L2", "L2", StationDefinition::ModeEasting},
          {"L2", "L2", StationDefinition::ModeEasting},
          {"L1\t", "L1", StationDefinition::ModeColumn},
          {"", nullptr, 0},
          {"L2", "L2", StationDefinition::ModeEasting},
          {"l2", "l2", StationDefinition::ModeNorthing},
          {"L\xC3\xA9", "L\xC3\xA9", StationDefinition::ModeNorthing},
          {"\xC2\xA0L2", "L2", StationDefinition::ModeEasting}}},
        {"integer ids",
         true,
         {{"1001.4", "1001", StationDefinition::ModeNorthing},
          {"1001.0", "1001", StationDefinition::ModeNorthing},
          {"1001.6", "1002", StationDefinition::ModeNorthing},
          {"L2", "L2", StationDefinition::ModeEasting},
          {"1001", "1001", StationDefinition::ModeNorthing}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterpreterHarness h;
        h.request.lineIdAsInteger = c.asInteger;
        // Each entry has a different mode, so the mode that comes back tells which one was used.
        auto set = std::make_shared<core::StationDefinitionSet>();
        set->insert(QStringLiteral("L1"), withMode(StationDefinition::ModeColumn));
        set->insert(QStringLiteral("L2"), withMode(StationDefinition::ModeEasting));
        set->insert(QString(), withMode(StationDefinition::ModeNorthing));
        h.request.stationDefinition = set;
        h.plan.lineColumn = 0;
        h.plan.stationColumn = 1;
        h.start();
        int number = 0;
        for (const Step& step : c.steps) {
            ++number;
            SCOPED_TRACE(step.line);
            SourceRow row;
            row.appendCell(QByteArrayView(step.line));
            row.appendCell(QByteArrayView("17"));
            // Fresh for each step, so a field left unset cannot pass on the value of the step
            // before.
            RowRoute route;
            const RowInterpreter::RouteOutcome outcome = h.interpreter->routeRow(row, number, route);
            if (!step.key) {
                EXPECT_EQ(outcome, RowInterpreter::RouteOutcome::Skip);
                continue;
            }
            ASSERT_EQ(outcome, RowInterpreter::RouteOutcome::Station);
            EXPECT_EQ(route.lineKey, QString::fromUtf8(step.key));
            EXPECT_EQ(route.target, QString::fromUtf8(step.key));
            EXPECT_EQ(route.definition.mode, step.mode);
            EXPECT_EQ(route.stationToken, QStringLiteral("17"));
        }
        // The blank cell is the seventh step, and number starts at 1. No integer step is blank, so
        // that case stays silent.
        const QStringList expected =
            c.asInteger ? QStringList() : QStringList({"Row 7 skipped due to missing line identifier"});
        EXPECT_EQ(h.summary.warnings, expected);
    }
}
