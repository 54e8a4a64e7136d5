/*
 * Checks the Geosoft import, first through its small helpers for endpoints, azimuths and dummies,
 * then through whole runs of importToArchive. The whole runs mostly use a fixture whose in-memory
 * reader holds the samples, logs the reads asked of it and counts scans. Each result is judged
 * from the summary, the error text, that log and the archive read back from a temporary directory.
 * Runs on one fixture write to the same output folder, so the Extend tests first make an archive
 * with an Overwrite run and then import again over it.
 */
#include "ImportTestSupport.h"

#include "common/FakeDatasetReader.h"
#include "core/archive/Manifest.h"
#include "geosoft/GeosoftRuntime.h"
#include "import/EndpointMatch.h"
#include "import/GeosoftImportStream.h"
#include "import/ImportRun.h"
#include "import/SourceColumns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using core::archive::ImportRole;
using importtest::mapping;
using testsupport::FakeDatasetReader;
using testsupport::FakeLine;
using namespace qirdata;

namespace {

// Both flags are set here, so a case that lacks an end must clear its flag afterwards.
LineEndpoints ends(double e0, double n0, double e1, double n1)
{
    LineEndpoints e;
    e.hasStart = e.hasEnd = true;
    e.startEasting = e0;
    e.startNorthing = n0;
    e.endEasting = e1;
    e.endNorthing = n1;
    return e;
}

}  // namespace

TEST(LineEndpoints, MatchEitherWayWithinTheTolerance)
{
    struct Case {
        LineEndpoints a, b;
        double tolerance;
        bool match;
    };
    // The coordinates stay equal to those of the other line, so only the cleared flag can prevent
    // the match.
    LineEndpoints noEnd = ends(0, 0, 100, 0);
    noEnd.hasEnd = false;
    // In the first row the ends pair up crosswise: (100.6, 0.8) lies 0.6 east and 0.8 north of
    // (100, 0), a distance of 1.0, and (0.5, -0.5) lies about 0.71 from (0, 0). The last row has
    // both flags set, yet its NaN northing must still prevent a match.
    const Case cases[] = {
        {ends(0, 0, 100, 0), ends(100.6, 0.8, 0.5, -0.5), 1.0, true},   // the other way round
        {ends(0, 0, 100, 0), ends(0, 0, 100, 1.0000001), 1.0, false},
        {ends(0, 0, 100, 0), ends(0, 0, 100, 1), 1.0, true},            // exactly the tolerance
        {ends(0, 0, 100, 0), ends(0, 0, 100, 0.5), -5.0, false},        // negative: only identical points
        {ends(0, 0, 100, 0), ends(0, 0, 100, 0), -5.0, true},
        {noEnd, ends(0, 0, 100, 0), 1.0, false},
        {ends(0, 0, 100, std::nan("")), ends(0, 0, 100, 0), 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(endpointsMatch(c.a, c.b, c.tolerance), c.match)
            << c.b.endEasting << "," << c.b.endNorthing << " tol " << c.tolerance;
}

// Arguments go easting before northing, start before end. Due west gives 270 and not -90, so
// callers can rely on a non-negative angle.
TEST(LineEndpoints, AzimuthIsClockwiseFromGridNorth)
{
    EXPECT_DOUBLE_EQ(lineAzimuthDegrees(0, 0, 0, 10), 0.0);
    EXPECT_DOUBLE_EQ(lineAzimuthDegrees(0, 0, 10, 0), 90.0);
    EXPECT_DOUBLE_EQ(lineAzimuthDegrees(0, 0, 0, -10), 180.0);
    EXPECT_DOUBLE_EQ(lineAzimuthDegrees(0, 0, -10, 0), 270.0);
    // A line without length has no direction. The answer is NaN because 0 would read as due north.
    EXPECT_TRUE(std::isnan(lineAzimuthDegrees(5, 5, 5, 5)));
    EXPECT_TRUE(std::isnan(lineAzimuthDegrees(0, 0, std::nan(""), 1)));
}

TEST(LineEndpoints, FromStationsAndFromTheManifest)
{
    core::archive::LinePayload line;
    // Only stations 2 and 3 of the five receive coordinates. The ends are thus the first and last
    // stations that have a position, (10, 20) and (30, 40), and not the first and last in the
    // list.
    line.stations.resize(5);
    line.stations[2].easting = 10;
    line.stations[2].northing = 20;
    line.stations[3].easting = 30;
    line.stations[3].northing = 40;
    const std::optional<LineEndpoints> fromStations = stationListEndpoints(line);
    ASSERT_TRUE(fromStations);
    EXPECT_EQ(fromStations->startEasting, 10);
    EXPECT_EQ(fromStations->endNorthing, 40);
    // The northings 20 and 40 remain, so this shows that half a position does not count as an end.
    for (auto& s : line.stations)
        s.easting = std::nan("");
    EXPECT_FALSE(stationListEndpoints(line));

    // A fresh entry has no known ends. Its defaults must not pass for a line at (0, 0).
    core::archive::ManifestLine entry;
    EXPECT_FALSE(manifestLineEndpoints(entry));
    entry.startEasting = 1;
    entry.startNorthing = 2;
    entry.endEasting = 3;
    entry.endNorthing = 4;
    const std::optional<LineEndpoints> fromManifest = manifestLineEndpoints(entry);
    ASSERT_TRUE(fromManifest);
    EXPECT_TRUE(fromManifest->hasStart && fromManifest->hasEnd);
    EXPECT_EQ(fromManifest->endEasting, 3);
}

TEST(GeosoftImport, DummiesAreOnlyTheExactSentinelsAndTheChannelsOwn)
{
    // The sentinels are compared for equality, not against a cutoff: -99999 is a dummy while
    // -99998, one unit away, is data. A rule such as "very negative means missing" would wipe out
    // valid projected eastings.
    EXPECT_TRUE(isGeosoftDummy(std::nan(""), std::nullopt));
    EXPECT_TRUE(isGeosoftDummy(-99999.0, std::nullopt));
    EXPECT_TRUE(isGeosoftDummy(-1e32, std::nullopt));
    EXPECT_TRUE(isGeosoftDummy(-77.0, -77.0));
    EXPECT_FALSE(isGeosoftDummy(-1500000.0, std::nullopt));  // an Albers easting
    EXPECT_FALSE(isGeosoftDummy(-99998.0, std::nullopt));
    EXPECT_FALSE(isGeosoftDummy(1234.5, -77.0));
}

namespace {

// A database of lines of FID, X, Y and EM samples; stations come from FID.
struct GdbFixture {
    QTemporaryDir dir;
    FakeDatasetReader reader;
    QList<ImportProgressEvent> events;
    ImportExecutionOptions options;

    // The options keep a pointer to this fixture's reader and a callback that captures this, so
    // the fixture must stay where it was built while runs use it.
    GdbFixture()
    {
        // The order of the channels matters, since a test expects them back in this order when
        // none is mapped. The -77 is the dummy of EM alone.
        reader.addChannel("FID", 0);
        reader.addChannel("X", 2);
        reader.addChannel("Y", 2);
        reader.addChannel("EM", 3, -77.0);
        options.reader = &reader;
        options.progress = [this](const ImportProgressEvent& e) { events.append(e); };
    }

    // Samples along a straight line from (e0, n0) to (e1, n1).
    void addStraightLine(const QString& name, int samples, double e0, double n0, double e1, double n1)
    {
        FakeLine& line = reader.addLine(name);
        for (int i = 0; i < samples; ++i) {
            // The fraction runs from 0 to 1 with both ends included: 4 samples from 1000 to 1300
            // fall at 1000, 1100, 1200 and 1300. A single sample sits at the start, which avoids
            // dividing by zero.
            const double t = samples > 1 ? double(i) / (samples - 1) : 0.0;
            line.values["FID"].append(i * 10);
            line.values["X"].append(e0 + t * (e1 - e0));
            line.values["Y"].append(n0 + t * (n1 - n0));
            line.values["EM"].append(100.0 + i);
        }
    }

    QString output() const { return dir.filePath("project"); }

    ArchiveImportRequest request(ImportTargetMode mode = ImportTargetMode::Overwrite) const
    {
        ArchiveImportRequest r;
        // This only builds a path; the samples come from the reader in the options.
        r.sourcePath = dir.filePath("survey.gdb");
        r.outputDirectory = output();
        r.targetMode = mode;
        // LINE is not a channel of the reader but stands for the line's name. The station mapping
        // must stay second, because the line direction test removes it by its index.
        r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FID"),
                            mapping(ImportRole::Easting, "X"), mapping(ImportRole::Northing, "Y"),
                            mapping(ImportRole::Auxiliary, "EM")};
        return r;
    }

    // Clears the event and read logs so that checks see the latest run only. The reader's
    // scanCalls is not reset and adds up over runs.
    ImportSummary run(const ArchiveImportRequest& r, QString* error)
    {
        events.clear();
        reader.reads.clear();
        return importToArchive(r, error, options);
    }

    // Gives one name per read in call order, so comparing the list checks the order and also that
    // no line was read twice.
    QStringList linesRead() const
    {
        QStringList names;
        for (const auto& read : reader.reads)
            names.append(read.line);
        return names;
    }

    int processedEvents(const QString& line) const
    {
        int n = 0;
        // Each comparison yields 0 or 1, which is added to the count.
        for (const ImportProgressEvent& e : events)
            n += e.kind == int(ImportProgressKind::LineProcessed) && e.lineId == line;
        return n;
    }
};

}  // namespace

TEST(GeosoftImport, WithoutARuntimeEveryRoadEndsInOneMessageAndNoArchive)
{
    QTemporaryDir dir;
    ArchiveImportRequest r;
    r.sourcePath = dir.filePath("survey.gdb");
    r.outputDirectory = dir.filePath("project");
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FID")};
    QString error;
    // No options are passed, so no fake reader takes part and the import depends on the real
    // runtime. The source file was not created either, yet the text must be about the runtime.
    importToArchive(r, &error);
    EXPECT_EQ(error, datareaders::geosoftRuntimeUnavailableText());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/project.archive")));

    datareaders::GeosoftGdbReader reader;
    QString readerError;
    reader.inspect(r.sourcePath, readerError);
    EXPECT_EQ(readerError, datareaders::geosoftRuntimeUnavailableText());
    reader.readChannels({}, readerError);
    EXPECT_EQ(readerError, datareaders::geosoftRuntimeUnavailableText());
    EXPECT_FALSE(validateSourceColumns(r, &readerError));
    EXPECT_EQ(readerError, datareaders::geosoftRuntimeUnavailableText());
}

TEST(GeosoftImport, ReadsTheSelectedLinesInOrderOneCallEach)
{
    GdbFixture f;
    // L20 is added before L10 while the selection names L10 first, so the expected order cannot
    // come from the order of the dataset.
    for (const char* name : {"L05", "L20", "L10", "L30"})
        f.addStraightLine(name, 4, 1000, 5000, 1300, 5000);
    ArchiveImportRequest r = f.request();
    r.selectedLines = {"L10", "L20"};
    QString error;
    const ImportSummary summary = f.run(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(f.linesRead(), QStringList({"L10", "L20"}));
    for (const auto& read : f.reader.reads) {
        // LINE is mapped but must not be requested as a channel.
        EXPECT_EQ(read.channels, QStringList({"FID", "X", "Y", "EM"}));
        EXPECT_EQ(read.firstSample, 0);
        EXPECT_EQ(read.sampleCount, -1);
        EXPECT_EQ(read.stride, 1);
    }
    EXPECT_EQ(summary.linesFound, 2);
    EXPECT_EQ(summary.linesImported, 2);
    EXPECT_EQ(summary.linesWritten, 2);
    EXPECT_EQ(f.processedEvents("L10"), 1);
    const core::archive::Manifest manifest = importtest::archiveManifest(f.output());
    ASSERT_EQ(manifest.lines.size(), 2u);
    EXPECT_EQ(manifest.lines[0].lineId, "L10");
    EXPECT_EQ(manifest.lines[0].stationCount, 4);
}

TEST(GeosoftImport, BlankLineNamesGiveNoLines)
{
    GdbFixture f;
    // The line does have samples, so its blank name alone rules it out. A run left without lines
    // ends in an error.
    f.addStraightLine("  ", 3, 0, 0, 10, 0);
    QString error;
    f.run(f.request(), &error);
    EXPECT_EQ(error, QStringLiteral("Geosoft import did not return any lines"));
}

TEST(GeosoftImport, TokensLeaveOutDummiesAndRowNumbersRunOnAcrossLines)
{
    GdbFixture f;
    f.addStraightLine("L1", 3, -1500000, 7000000, -1499800, 7000000);  // Albers eastings
    f.addStraightLine("L2", 3, -1500000, 7000100, -1499800, 7000100);
    FakeLine& l1 = f.reader.lines[0];
    // One real value, then the channel's own dummy, then a general sentinel.
    l1.values["EM"] = {1234.5, -77.0, -99999.0};
    f.reader.lines[1].values["X"][0] = std::nan("");  // the fourth row of the run
    QString error;
    const ImportSummary summary = f.run(f.request(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Rows count from 1 over the whole run: L1 takes rows 1 to 3, so the first sample of L2 is row
    // 4. A bad easting gives a warning and does not fail the import.
    EXPECT_TRUE(summary.warnings.contains(QStringLiteral("Row 4 had an invalid easting value"))) << summary.warnings.join("\n").toStdString();

    const std::optional<core::archive::LinePayload> line = importtest::archivedLine(f.output(), "L1");
    ASSERT_TRUE(line);
    // A dummy in an auxiliary channel does not drop its station. All three stay, and the missing
    // values come back as NaN.
    ASSERT_EQ(line->stations.size(), 3u);
    EXPECT_DOUBLE_EQ(line->stations[0].easting, -1500000.0);
    ASSERT_EQ(line->stations[0].auxChannels.size(), 1u);
    EXPECT_FLOAT_EQ(line->stations[0].auxChannels[0].values.at(0), 1234.5f);
    EXPECT_TRUE(std::isnan(line->stations[1].auxChannels[0].values.at(0)));
    EXPECT_TRUE(std::isnan(line->stations[2].auxChannels[0].values.at(0)));
}

TEST(GeosoftImport, OnlyTheLineColumnMappedReadsEveryChannel)
{
    GdbFixture f;
    f.addStraightLine("L1", 2, 0, 0, 10, 0);
    ArchiveImportRequest r = f.request();
    // With no data channel mapped there is nothing to narrow the read, so every channel is
    // requested in the dataset's order.
    r.columnMappings = {mapping(ImportRole::LineId, "LINE")};
    r.useLineDirectionForStation = true;
    QString error;
    f.run(r, &error);
    ASSERT_FALSE(f.reader.reads.isEmpty());
    EXPECT_EQ(f.reader.reads[0].channels, QStringList({"FID", "X", "Y", "EM"}));
}

TEST(GeosoftImport, StationsFollowTheScannedLineDirection)
{
    GdbFixture f;
    f.addStraightLine("NS", 5, 2000, 6000, 2004, 6400);  // runs north
    f.addStraightLine("EW", 5, 2000, 6000, 2400, 6003);  // runs east
    ArchiveImportRequest r = f.request();
    r.columnMappings.removeAt(1);  // no station column
    r.useLineDirectionForStation = true;
    QString error;
    f.run(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // One scan serves both lines. NS moves 4 east and 400 north, so its stations are northings and
    // end at 6400; EW moves 400 east and 3 north, so its stations are eastings and end at 2400.
    EXPECT_EQ(f.reader.scanCalls, 1);
    const std::optional<core::archive::LinePayload> ns = importtest::archivedLine(f.output(), "NS");
    const std::optional<core::archive::LinePayload> ew = importtest::archivedLine(f.output(), "EW");
    ASSERT_TRUE(ns && ew);
    EXPECT_DOUBLE_EQ(ns->stations.back().station, 6400.0);
    EXPECT_DOUBLE_EQ(ew->stations.back().station, 2400.0);
}

TEST(GeosoftImport, ExtendPassesOverLinesWhoseEndsMatchAnArchivedLine)
{
    GdbFixture f;
    f.addStraightLine("L1", 11, 0, 0, 1000, 0);
    QString error;
    f.run(f.request(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // The same line flown the other way, each end within a metre: passed over.
    f.reader.lines.clear();
    // The start is about 0.64 from the archived end (1000, 0), and the end about 0.36 from the
    // archived start (0, 0).
    f.addStraightLine("L1", 11, 1000.5, 0.4, 0.3, -0.2);
    f.addStraightLine("L2", 11, 0, 500, 1000, 500);
    ImportSummary summary = f.run(f.request(ImportTargetMode::Extend), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(f.linesRead(), QStringList({"L2"}));
    EXPECT_EQ(summary.linesSkipped, 1);
    // A skipped line still counts as found and still sends its one processed event, so 2 found is
    // 1 skipped plus 1 imported.
    EXPECT_EQ(summary.linesFound, 2);
    EXPECT_EQ(summary.linesImported, 1);
    EXPECT_EQ(f.processedEvents("L1"), 1);
    bool stageShown = false;
    for (const ImportProgressEvent& e : f.events)
        stageShown |= e.message == QStringLiteral("Extend mode: comparing source and existing line endpoints...");
    EXPECT_TRUE(stageShown);

    // Two metres off at one end: read again.
    f.reader.lines.clear();
    // The other end matches exactly, which shows that one matching end is not enough to skip a
    // line.
    f.addStraightLine("L1", 11, 1002, 0, 0, 0);
    summary = f.run(f.request(ImportTargetMode::Extend), &error);
    EXPECT_EQ(f.linesRead(), QStringList({"L1"}));
    EXPECT_EQ(summary.linesSkipped, 0);
}

TEST(GeosoftImport, ExtendWithEndpointsInTheRequestMakesNoScan)
{
    GdbFixture f;
    f.addStraightLine("L1", 11, 0, 0, 1000, 0);
    QString error;
    f.run(f.request(), &error);
    // With a station column mapped, the Overwrite run needs no scan. The count starts at 0, so the
    // later check speaks for the Extend run.
    ASSERT_EQ(f.reader.scanCalls, 0);

    ArchiveImportRequest r = f.request(ImportTargetMode::Extend);
    LineEndpointHint hint;
    hint.lineName = QStringLiteral("L1");
    // These ends lie about 0.22 and 0.2 from the archived ones. The hint replaces the scan, and as
    // the line is then skipped its samples are not read either. Skipping every line is not an
    // error.
    hint.endpoints = ends(0.2, 0.1, 999.8, 0);
    r.lineEndpoints = {hint};
    const ImportSummary summary = f.run(r, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(f.reader.scanCalls, 0);
    EXPECT_TRUE(f.linesRead().isEmpty());
    EXPECT_EQ(summary.linesSkipped, 1);
}

TEST(GeosoftImport, ExtendWithoutKnownEndsReadsEveryLine)
{
    GdbFixture f;
    f.addStraightLine("L1", 11, 0, 0, 1000, 0);
    QString error;
    f.run(f.request(), &error);
    ASSERT_TRUE(error.isEmpty());

    // The manifest loses the line's ends and its blob cannot be read.
    const std::filesystem::path folder = core::toFsPath(f.output());
    std::error_code ec;
    core::archive::Manifest manifest = core::archive::loadManifest(folder / core::archive::kManifestFileName, ec);
    ASSERT_FALSE(ec);
    // The ends could come from the manifest or from the stations in the blob, so both are taken
    // away. Unknown ends count as no match, and the line is read again rather than skipped.
    for (auto& line : manifest.lines) {
        line.startEasting = line.startNorthing = line.endEasting = line.endNorthing = std::nan("");
        std::filesystem::remove(folder / line.blobFilename, ec);
    }
    ASSERT_TRUE(core::archive::saveManifest(manifest, folder / core::archive::kManifestFileName, ec)) << ec.message();

    const ImportSummary summary = f.run(f.request(ImportTargetMode::Extend), &error);
    EXPECT_EQ(f.linesRead(), QStringList({"L1"}));
    EXPECT_EQ(summary.linesSkipped, 0);
}

TEST(GeosoftImport, ReaderFailuresAbortWithTheirText)
{
    GdbFixture f;
    f.addStraightLine("L1", 3, 0, 0, 10, 0);
    f.addStraightLine("L2", 3, 0, 5, 10, 5);
    f.reader.failReadOfLine = QStringLiteral("L2");
    // The failure carries no text of its own, yet the run must still end with a message.
    f.reader.readError = QString();
    QString error;
    f.run(f.request(), &error);
    EXPECT_EQ(error, QStringLiteral("read failed"));

    // The read failure is lifted so that only the cancellation can stop the next run.
    f.reader.failReadOfLine.clear();
    int polls = 0;
    // The first three polls answer false and the fourth and later ones true, so the import is
    // under way when it is cancelled. The counter is captured by reference and must outlive the
    // run.
    f.options.cancelRequested = [&polls] { return ++polls > 3; };
    const ImportSummary cancelled = f.run(f.request(), &error);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(error, QStringLiteral("Import cancelled"));
}
