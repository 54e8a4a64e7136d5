/*
 * Runs whole imports through importToArchive in temporary folders and judges them by the returned
 * summary, the error text and what the output folder then holds. A request built from a small CSV
 * goes in, and the helpers reopen the written archive through its manifest and line blobs, so the
 * checks read what is on disk. The tests of failed and cancelled runs first build a finished
 * project, keep the bytes of its files, and compare them again once the run has stopped. Progress
 * and cancel callbacks do more than observe: they count polls, stop a run at a chosen row and put
 * an obstacle in its way between two lines.
 */
#include "common/ArchiveStaging.h"
#include "ImportTestSupport.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/Manifest.h"
#include "import/ImportRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

using core::StationDefinition;
using core::archive::ImportRole;
using importtest::mapping;
using importtest::stationValues;
using importtest::readFile;
using importtest::writeFile;
using namespace qirdata;

namespace {

// Leaves targetMode at its default, which the tests rely on to merge into an archive already
// present in the output folder. Tests that need a replacement set Overwrite themselves.
ArchiveImportRequest csvRequest(const QString& source, const QString& output)
{
    ArchiveImportRequest r;
    r.sourcePath = source;
    r.outputDirectory = output;
    r.columnMappings = {mapping(ImportRole::LineId, "Line"), mapping(ImportRole::Station, "Station"),
                        mapping(ImportRole::Easting, "East"), mapping(ImportRole::Northing, "North")};
    return r;
}

core::archive::Manifest manifestOf(const QString& folder)
{
    std::error_code ec;
    core::archive::Manifest m = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    // An EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a manifest. After a failed load the caller goes on with whatever
    // manifest came back.
    EXPECT_FALSE(ec) << ec.message();
    return m;
}

core::archive::LinePayload lineOf(const QString& folder, const char* id)
{
    core::archive::ArchiveReader reader(core::toFsPath(folder), manifestOf(folder));
    std::error_code ec;
    std::optional<core::archive::LinePayload> payload = reader.readLineBlob(id, ec);
    EXPECT_TRUE(payload.has_value()) << id << ": " << ec.message();
    // A blob that could not be read yields an empty payload, so the caller's own checks fail on it
    // in the normal way and no empty optional is dereferenced.
    return payload.value_or(core::archive::LinePayload{});
}


// Every file of a folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Keyed by file name, so comparing two snapshots notices added and missing files as well as
    // changed bytes. Subfolders are not listed, hidden files are.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readFile(QDir(folder).filePath(name)));
    return files;
}

const QByteArray kTwoLines = "Line,Station,East,North\n"
                             "1001,100,500000,6000000\n"
                             "1001,110,500010,6000000\n"
                             "1002,100,500000,6000100\n";

}  // namespace

TEST(ImportRun, ImportsTextLinesIntoANewArchive)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "survey.part.csv", kTwoLines);
    const QString out = dir.filePath("project");
    QList<ImportProgressEvent> events;
    ImportExecutionOptions options;
    options.progress = [&](const ImportProgressEvent& e) { events.append(e); };
    QString error;
    const ImportSummary summary = importToArchive(csvRequest(source, out), &error, options);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(summary.linesWritten, 2);
    EXPECT_EQ(summary.stations, 3);
    EXPECT_EQ(summary.linesFound, 2);
    EXPECT_EQ(summary.linesImported, 2);
    EXPECT_FALSE(summary.cancelled);
    // Append opens its diagnostics even for a new archive; nothing was merged into it.
    EXPECT_TRUE(summary.appendPointsCsvPath.startsWith(out)) << summary.appendPointsCsvPath.toStdString();
    EXPECT_TRUE(summary.appendPointsCsvPath.endsWith(QLatin1String("_append-points.csv")));
    // Both counters are zero because the archive did not exist before the run, so there were no
    // archived stations to compare with.
    EXPECT_EQ(summary.appendMatched + summary.appendNew, 0);

    const core::archive::Manifest m = manifestOf(out);
    EXPECT_EQ(m.projectLabel, "survey.part");  // complete base name of the source
    EXPECT_EQ(m.mappingHash.size(), 64u);
    // An ASSERT, because the next checks index the list and must not run if it is shorter.
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(m.lines[0].lineId, "1001");
    EXPECT_EQ(m.lines[0].stationCount, 2);
    EXPECT_EQ(m.lines[1].stationCount, 1);
    const core::archive::LinePayload line = lineOf(out, "1001");
    EXPECT_EQ(stationValues(line), std::vector<double>({100, 110}));
    // From (500000, 6000000) to (500010, 6000000) the line runs due east, which is 90 degrees
    // clockwise from north. The tolerance allows for rounding in the angle, while the easting
    // limits below are whole numbers taken from the rows and compare exactly.
    EXPECT_NEAR(line.azimuthDegrees, 90.0, 1e-9);
    EXPECT_EQ(line.minEasting, 500000);
    EXPECT_EQ(line.maxEasting, 500010);

    ASSERT_EQ(events.size(), 2);
    // The event carries its kind as a plain int, so the enum value has to be converted for the
    // comparison.
    EXPECT_EQ(events[0].kind, int(ImportProgressKind::LineCommitted));
    EXPECT_EQ(events[0].lineId, QStringLiteral("1001"));
    EXPECT_EQ(events[0].stationCount, 2);
}

TEST(ImportRun, EarlyChecksWriteNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");

    // The content is ordinary CSV, so only the extension can trigger the refusal, and its capitals
    // show that case does not matter.
    const QString defnAsSource = writeFile(dir, "x.DFN", kTwoLines);
    QString error;
    ImportSummary s = importToArchive(csvRequest(defnAsSource, out), &error);
    EXPECT_EQ(error, QStringLiteral("Selected source file %1 appears to be a DEFN; choose the data file instead").arg(defnAsSource));
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(s.linesWritten, 0);

    // One name in a one-line file reads both as data and as a header file.
    const QString single = writeFile(dir, "one.txt", "X\n");
    ArchiveImportRequest r = csvRequest(single, out);
    r.textHasHeader = false;
    r.columnMappings = {mapping(ImportRole::LineId, "X", 0), mapping(ImportRole::Station, "X", 0)};
    // The second spelling keeps the "./" in the path. Both name the same file, so comparing the
    // two paths as plain text would let it through.
    for (const QString& header : {single, QDir(dir.path()).filePath("./one.txt")}) {
        r.defnPath = header;
        importToArchive(r, &error);
        EXPECT_EQ(error, QStringLiteral("Source data file must differ from header file"));
    }
    EXPECT_FALSE(QFileInfo::exists(out));

    // A directory made only of spaces counts as none selected.
    ArchiveImportRequest noOutput = csvRequest(writeFile(dir, "a.csv", kTwoLines), QStringLiteral("  "));
    importToArchive(noOutput, &error);
    EXPECT_EQ(error, QStringLiteral("No output directory selected"));

    // A failed mapping check returns a default summary with the check's message.
    ArchiveImportRequest badMapping = csvRequest(writeFile(dir, "b.csv", kTwoLines), out);
    badMapping.columnMappings.append(mapping(ImportRole::Dem, "Elevation"));
    s = importToArchive(badMapping, &error);
    EXPECT_EQ(error, QStringLiteral("Mapped field 'Elevation' is absent from the source."));
    EXPECT_FALSE(QFileInfo::exists(out));

    ArchiveImportRequest noLine = csvRequest(writeFile(dir, "c.csv", kTwoLines), out);
    // Drops the LineId mapping, which works only while csvRequest lists that role first.
    noLine.columnMappings.removeFirst();
    importToArchive(noLine, &error);
    EXPECT_EQ(error, QStringLiteral("Import mapping requires a line and station distance column"));
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST(ImportRun, DamagedManifestIsLeftAloneByAppendAndReplacedByOverwrite)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "survey.csv", kTwoLines);
    const QString out = dir.filePath("project");
    QDir().mkpath(out);
    const QByteArray garbage = "{ this is not a manifest \x01\x02";
    const QString manifestPath = writeFile(dir, "project/project.archive", garbage);

    QString error;
    ArchiveImportRequest r = csvRequest(source, out);
    importToArchive(r, &error);
    EXPECT_EQ(error, QStringLiteral("Unable to load existing archive manifest: %1 (file is damaged or not an archive file)")
                         .arg(QDir::toNativeSeparators(manifestPath)));
    EXPECT_EQ(readFile(manifestPath), garbage);
    // The refused run must add nothing beside the damaged manifest, neither line blobs nor the
    // append point log, whose default place is this same folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"project.archive"}));

    r.targetMode = ImportTargetMode::Overwrite;
    const ImportSummary s = importToArchive(r, &error);
    // The string still held the message of the refused run when this one began, so an empty result
    // also shows that a successful import clears it.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(s.linesWritten, 2);
    EXPECT_EQ(manifestOf(out).lines.size(), 2u);

    // Append into a folder without an archive starts a new one.
    r.targetMode = ImportTargetMode::Append;
    r.outputDirectory = dir.filePath("fresh");
    importToArchive(r, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(manifestOf(r.outputDirectory).lines.size(), 2u);
}

TEST(ImportRun, ExistingManifestKeepsItsLabelAndCrsUnlessGiven)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    ArchiveImportRequest r = csvRequest(writeFile(dir, "first.csv", kTwoLines), out);
    // The surrounding spaces are there to be trimmed: the manifest must hold "Block A".
    r.projectLabel = QStringLiteral(" Block A ");
    r.coordinateReference = QStringLiteral("EPSG:28354");
    QString error;
    importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty());
    EXPECT_EQ(manifestOf(out).projectLabel, "Block A");

    r.sourcePath = writeFile(dir, "second.csv", "Line,Station,East,North\n2001,1,0,0\n");
    // With both fields empty the second run has nothing of its own to offer, and the manifest must
    // keep the stored values. The label must not turn into "second", the base name a new archive
    // would take from this source.
    r.projectLabel.clear();
    r.coordinateReference.clear();
    importToArchive(r, &error);
    ASSERT_TRUE(error.isEmpty());
    const core::archive::Manifest m = manifestOf(out);
    EXPECT_EQ(m.projectLabel, "Block A");
    EXPECT_EQ(m.coordinateReference, "EPSG:28354");
    EXPECT_EQ(m.lines.size(), 3u);
}

namespace {

// Three lines of 100 stations each.
QByteArray threeLines()
{
    QByteArray text = "Line,Station,East,North\n";
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < 100; ++i)
            text += QByteArray::number(2001 + line) + "," + QByteArray::number(i) + "," + QByteArray::number(1000 + i)
                + "," + QByteArray::number(5000 + 100 * line) + "\n";
    }
    return text;
}

// A finished project and the bytes its files had at that moment, the reference for
// expectUnchanged. The folder lies inside the caller's QTemporaryDir and disappears with it.
struct OldProject {
    QString folder;
    QMap<QString, QByteArray> files;
};

OldProject makeOldProject(const QTemporaryDir& dir)
{
    OldProject old;
    old.folder = dir.filePath("project");
    ArchiveImportRequest r = csvRequest(writeFile(dir, "old.csv", kTwoLines), old.folder);
    r.targetMode = ImportTargetMode::Overwrite;
    QString error;
    importToArchive(r, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Files of the project that an import must never touch.
    writeFile(dir, "project/tessaron.ini", "[project]\ncrs=EPSG:28354\n");
    writeFile(dir, "project/project.log", "[2024-01-01 10:00:00] INFO Import: old\n");
    // Taken last, so that the two extra files written above belong to the reference as well.
    old.files = snapshot(old.folder);
    return old;
}

// Checks the bytes first, then opens the archive again to show that it still reads as the project
// of two lines it was.
void expectUnchanged(const OldProject& old)
{
    EXPECT_EQ(snapshot(old.folder), old.files);
    const core::archive::LinePayload line = lineOf(old.folder, "1001");
    EXPECT_EQ(stationValues(line), std::vector<double>({100, 110}));
    EXPECT_EQ(manifestOf(old.folder).lines.size(), 2u);
}

}  // namespace

TEST(ImportRun, OverwriteThatFailsPartWayLeavesTheOldProject)
{
    QTemporaryDir dir;
    const OldProject old = makeOldProject(dir);

    // Line 2003 has no station definition: its first row ends the run, after 2001 was
    // committed and before 2002 would be.
    ArchiveImportRequest r = csvRequest(writeFile(dir, "new.csv", threeLines()), old.folder);
    r.targetMode = ImportTargetMode::Overwrite;
    auto definitions = std::make_shared<core::StationDefinitionSet>();
    definitions->insert(QStringLiteral("2001"), StationDefinition{});
    definitions->insert(QStringLiteral("2002"), StationDefinition{});
    // The request shares this set and does not copy it, so the entry inserted later in the test
    // reaches the second run without a new assignment.
    r.stationDefinition = definitions;
    QList<QString> committed;
    ImportExecutionOptions options;
    options.progress = [&](const ImportProgressEvent& e) { committed.append(e.lineId); };
    QString error;
    const ImportSummary s = importToArchive(r, &error, options);
    EXPECT_EQ(error, QStringLiteral("No station definition is configured for line 2003."));
    EXPECT_EQ(committed, QList<QString>({"2001"}));
    EXPECT_EQ(s.linesWritten, 1);
    EXPECT_FALSE(s.cancelled);
    expectUnchanged(old);

    // The same run with every definition replaces the project and removes the old blobs.
    definitions->insert(QString(), StationDefinition{});
    importToArchive(r, &error, options);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const core::archive::Manifest m = manifestOf(old.folder);
    ASSERT_EQ(m.lines.size(), 3u);
    QStringList blobs = QDir(old.folder).entryList({"*.qirline"}, QDir::Files);
    EXPECT_EQ(blobs.size(), 3);
    for (const auto& entry : m.lines)
        EXPECT_TRUE(blobs.contains(QString::fromStdString(entry.blobFilename)));
    EXPECT_EQ(readFile(QDir(old.folder).filePath("tessaron.ini")), old.files.value("tessaron.ini"));
    EXPECT_EQ(readFile(QDir(old.folder).filePath("project.log")), old.files.value("project.log"));
    EXPECT_EQ(lineOf(old.folder, "2003").stations.size(), 100u);
}

// A line file that cannot be written (a folder stands where it must go) ends the run with the
// same message whether it was written in the committing thread or in the background. An
// Overwrite and an Append alike leave the old project as it was, with nothing staged left.
TEST(ImportRun, ALineFileThatFailsEndsTheRunAlikeOnEveryThreadCount)
{
    for (const ImportTargetMode mode : {ImportTargetMode::Overwrite, ImportTargetMode::Append}) {
        // Reset for each target mode: the run with one thread sets the message, and the run with
        // four threads must repeat it.
        QString expected;
        for (const int threads : {1, 4}) {
            const bool overwrite = mode == ImportTargetMode::Overwrite;
            SCOPED_TRACE(std::string(overwrite ? "Overwrite" : "Append") + ", threads " + std::to_string(threads));
            QTemporaryDir dir;
            const OldProject old = makeOldProject(dir);
            ArchiveImportRequest r = csvRequest(writeFile(dir, "new.csv", threeLines()), old.folder);
            r.targetMode = mode;
            // By default the log goes into the output folder, where a new file would make the
            // snapshot comparison fail.
            r.appendPointLogPath = dir.filePath(QStringLiteral("append-points.csv"));  // the run's record, not the project's
            ImportExecutionOptions options;
            options.threads = threads;
            options.progress = [&](const ImportProgressEvent& e) {
                if (e.lineId == QLatin1String("2001"))
                    QDir().mkpath(QDir(testsupport::archiveStagingFolder(old.folder)).filePath(QStringLiteral("2002.qirline")));
            };
            QString error;
            const ImportSummary s = importToArchive(r, &error, options);
            EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to write archive line 2002: "))) << error.toStdString();
            // Every pass has its own temporary folder, whose path may appear in the message. It is
            // replaced by a fixed mark so that the texts can be compared between thread counts.
            error.replace(dir.path(), QStringLiteral("<dir>"));
            if (expected.isEmpty())
                expected = error;
            EXPECT_EQ(error, expected);
            EXPECT_FALSE(s.cancelled);
            expectUnchanged(old);
            EXPECT_EQ(testsupport::archiveStagingNames(old.folder), QStringList());
        }
    }
}

TEST(ImportRun, CancellationIsAFlagAndLeavesTheOldProject)
{
    QTemporaryDir dir;
    const OldProject old = makeOldProject(dir);
    const QString source = writeFile(dir, "new.csv", threeLines());

    // A cancel that answers true at once stops right after the text is read.
    ArchiveImportRequest r = csvRequest(source, dir.filePath("elsewhere"));
    ImportExecutionOptions options;
    int calls = 0;
    options.cancelRequested = [&] { return ++calls >= 1; };
    QString error;
    ImportSummary s = importToArchive(r, &error, options);
    EXPECT_EQ(error, QStringLiteral("Import cancelled"));
    EXPECT_TRUE(s.cancelled);
    // The callback was asked once and not again, so the run stops polling as soon as it hears
    // true.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFileInfo::exists(r.outputDirectory));

    // Cancelled at the 256th row, after two lines were written, in Overwrite.
    r.outputDirectory = old.folder;
    r.targetMode = ImportTargetMode::Overwrite;
    calls = 0;
    options.cancelRequested = [&] { return ++calls >= 3; };
    int committed = 0;
    // The comparison adds 1 for a committed line and 0 for an event of another kind.
    options.progress = [&](const ImportProgressEvent& e) { committed += e.kind == int(ImportProgressKind::LineCommitted); };
    s = importToArchive(r, &error, options);
    EXPECT_EQ(error, QStringLiteral("Import cancelled"));
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(committed, 2);
    expectUnchanged(old);

    // A failure is not a cancellation.
    ArchiveImportRequest failing = csvRequest(source, old.folder);
    failing.columnMappings.append(mapping(ImportRole::Dem, "Nope"));
    // Runs without options, so no cancel callback can be the cause of the stop. The unknown field
    // "Nope" fails the mapping check.
    s = importToArchive(failing, &error);
    EXPECT_FALSE(s.cancelled);
}

TEST(ImportRun, LinesFoundCountsLinesNotRows)
{
    QTemporaryDir dir;
    QString error;
    // No row carries a line id: nothing is found, whatever the number of rows.
    ArchiveImportRequest r = csvRequest(writeFile(dir, "noline.csv", "Line,Station,East,North\n,1,0,0\n,2,0,1\n,3,0,2\n"),
                                        dir.filePath("a"));
    ImportSummary s = importToArchive(r, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(s.linesFound, 0);
    EXPECT_EQ(s.linesWritten, 0);
    // One warning for each skipped row, while the run itself still succeeds. Rows are numbered
    // with the header as row 1, so the first data row is reported as row 2.
    ASSERT_EQ(s.warnings.size(), 3);
    EXPECT_EQ(s.warnings[0], QStringLiteral("Row 2 skipped due to missing line identifier"));

    // A line key that comes back later is one line found.
    r.sourcePath = writeFile(dir, "lines.csv", "Line,Station,East,North\nA,1,0,0\nB,1,5,5\nA,2,0,1\n");
    r.outputDirectory = dir.filePath("b");
    s = importToArchive(r, &error);
    // The ids arrive as A, B, A. Counting changes of line would give 3, counting distinct ids
    // gives 2.
    EXPECT_EQ(s.linesFound, 2);
}

TEST(ImportRun, AppendKeepsTheArchivedStationsOfALine)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    QString error;
    importToArchive(csvRequest(writeFile(dir, "a.csv", kTwoLines), out), &error);
    ASSERT_TRUE(error.isEmpty());
    const ImportSummary s = importToArchive(
        csvRequest(writeFile(dir, "b.csv", "Line,Station,East,North\n1001,120,500020,6000000\n"), out), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(s.linesWritten, 1);
    EXPECT_EQ(stationValues(lineOf(out, "1001")), std::vector<double>({100, 110, 120}));
    EXPECT_EQ(stationValues(lineOf(out, "1002")), std::vector<double>({100}));
}

// The field names come from the DEFN file, so the mapping can be checked without a data file. It
// has to be valid here, or a mapping message would come before the one about the blank source.
TEST(ImportRun, BlankSourceIsRefusedOnceTheMappingChecksPass)
{
    QTemporaryDir dir;
    const QString dfn = writeFile(dir, "survey.dfn",
                                  "DEFN 1 ST=RECD,RT=;LINE:I10\r\nDEFN 2 ST=RECD,RT=;FID:F10.1\r\n"
                                  "DEFN 3 ST=RECD,RT=;EAST:F12.2\r\nDEFN 4 ST=RECD,RT=;NORTH:F12.2\r\n");
    ArchiveImportRequest r;
    r.useGdf2 = true;
    r.defnPath = dfn;
    // Spaces only, which must be treated like an empty path.
    r.sourcePath = QStringLiteral("   ");
    r.outputDirectory = dir.filePath("out");
    r.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "FID")};
    QString error;
    const ImportSummary s = importToArchive(r, &error);
    EXPECT_EQ(error, QStringLiteral("No input file selected"));
    EXPECT_EQ(s.linesWritten, 0);
    EXPECT_FALSE(QFileInfo::exists(r.outputDirectory));
}
