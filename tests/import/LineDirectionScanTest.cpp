/*
 * Checks how a direction in degrees is found for each line of a project manifest from the samples
 * of a source. The sources are a small CSV, a fake database reader and GDF2 files, and the methods
 * go by file order, by an ordering value or by the mean heading. Results come back one per
 * manifest line and in its order, so the tests index them by position. A line without a usable
 * direction gives NaN and a status text, while a refused or cancelled scan gives an empty list and
 * an error. The last step, writing the directions into the manifest, is a separate call tested on
 * its own.
 */
#include "ImportTestSupport.h"

#include "common/FakeDatasetReader.h"
#include "common/ManifestLines.h"
#include "core/archive/Manifest.h"
#include "import/EndpointMatch.h"
#include "import/ImportRun.h"
#include "import/LineDirectionScan.h"
#include "import/SourceColumns.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using core::archive::ImportRole;
using importtest::mapping;
using testsupport::FakeDatasetReader;
using namespace qirdata;
using testsupport::manifestOf;

namespace {

// A CSV of Line, E, N, T, H, Q rows.
struct CsvScan {
    // Owns the folder that holds the CSV, so the struct must stay alive until run() has returned.
    // The folder is removed when the struct is destroyed.
    QTemporaryDir dir;
    LineDirectionRequest request;

    // Takes the data rows without the header, which it adds itself. The value field follows from
    // the method: T for ordering, H for headings, and none for file order. A test that changes the
    // method afterwards must set the field as well.
    explicit CsvScan(const QByteArray& rows, LineDirectionMethod method)
    {
        request.sourcePath = importtest::writeFile(dir, "dirs.csv", "Line,E,N,T,H,Q\n" + rows);
        request.lineColumn = 0;
        request.eastingField = "E";
        request.northingField = "N";
        request.method = method;
        if (method == LineDirectionMethod::OrderedByValue)
            request.valueField = "T";
        if (method == LineDirectionMethod::HeadingMean)
            request.valueField = "H";
    }

    QList<LineDirectionResult> run(const core::archive::Manifest& manifest, QString* error)
    {
        return scanLineDirections(request, manifest, dir.path(), error);
    }
};

}  // namespace

TEST(LineDirectionScan, FileOrderFromATextSource)
{
    CsvScan scan("A,0,0,,,\nB,5,5,,,\nA,10,0,,,\nZ,0,0,,,\nZ,0,9,,,\nB,5,5,,,\nA,20,1,,,\n",
                 LineDirectionMethod::FileOrder);
    QString error;
    const QList<LineDirectionResult> results = scan.run(manifestOf({"A", "B", "C"}), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // One result for each of A, B and C. The source's Z gets none, and C gets one although the
    // source has no rows for it.
    ASSERT_EQ(results.size(), 3);
    // Just the ends count: (0,0) to (20,1), not the middle point (10,0). The rows of A are mixed
    // with those of B and Z, so samples must be gathered by line id, not by neighbouring rows.
    EXPECT_NEAR(results[0].azimuthDegrees, lineAzimuthDegrees(0, 0, 20, 1), 1e-12);
    EXPECT_EQ(results[0].validSamples, 3);
    EXPECT_EQ(results[0].status, QStringLiteral("Ready"));
    // Every sample on one point: counted, but no direction.
    EXPECT_TRUE(std::isnan(results[1].azimuthDegrees));
    EXPECT_EQ(results[1].validSamples, 2);
    EXPECT_EQ(results[1].status,
              QStringLiteral("No usable direction (missing data, coincident endpoints or ambiguous heading)"));
    // A project line the source lacks; the source's Z is not in the project.
    EXPECT_EQ(results[2].validSamples, 0);
    EXPECT_TRUE(std::isnan(results[2].azimuthDegrees));
}

TEST(LineDirectionScan, OrderedByTimestamps)
{
    // The rows of A are out of time order, so file order would start at (10,0) and give another
    // bearing. The three lines use date-times, clock times and plain numbers, and times are
    // compared within a line.
    CsvScan scan("A,10,0,2024-01-01T10:00:05,,\nA,0,0,2024-01-01T10:00:01.500,,\nA,0,10,2024-01-01T10:00:09,,\n"
                 "B,0,0,12:00:00,,\nB,10,0,12:00:00,,\nC,0,0,3,,\nC,0,5,x,,\nC,7,0,1,,\n",
                 LineDirectionMethod::OrderedByValue);
    QString error;
    const QList<LineDirectionResult> results = scan.run(manifestOf({"A", "B", "C"}), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_DOUBLE_EQ(results[0].azimuthDegrees, 0.0);  // (0,0) at 1.5 s to (0,10) at 9 s
    EXPECT_TRUE(std::isnan(results[1].azimuthDegrees));  // equal times at both ends
    EXPECT_DOUBLE_EQ(results[2].azimuthDegrees, 270.0);  // (7,0) at 1 to (0,0) at 3
    // The row with x as its time cannot be ordered, so it is neither an end point nor a counted
    // sample.
    EXPECT_EQ(results[2].validSamples, 2);
}

TEST(LineDirectionScan, HeadingMeanAndTheRequireField)
{
    CsvScan scan("A,,,,359,1\nA,,,,1,1\nB,,,,90,1\nB,,,,270,1\nC,,,,-90,1\nD,,,,10,\nD,,,,20,x\nD,,,,30,-5\nD,,,,40,2\n",
                 LineDirectionMethod::HeadingMean);
    scan.request.requireField = "Q";
    scan.request.nullValue = -5.0;
    QString error;
    const QList<LineDirectionResult> results = scan.run(manifestOf({"A", "B", "C", "D"}), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Headings are averaged as directions: 359 and 1 give 0, where a plain mean would give 180.
    EXPECT_NEAR(results[0].azimuthDegrees, 0.0, 1e-9);
    // 90 and 270 point in opposite directions and cancel out, so there is no mean to report.
    EXPECT_TRUE(std::isnan(results[1].azimuthDegrees));
    // The heading of -90 is brought into the range from 0 to 360.
    EXPECT_DOUBLE_EQ(results[2].azimuthDegrees, 270.0);
    EXPECT_DOUBLE_EQ(results[3].azimuthDegrees, 40.0);  // empty, text and null require values are passed over
    EXPECT_EQ(results[3].validSamples, 1);
}

TEST(LineDirectionScan, RefusalsNameTheirCause)
{
    QString error;
    LineDirectionRequest numeric;
    numeric.numericLineMatching = true;
    // No source path is set, so this refusal has to come from the manifest ids alone: L100 and 100
    // share the number 100.
    EXPECT_TRUE(scanLineDirections(numeric, manifestOf({"L100", "100"}), QString(), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Line matching is ambiguous for 100. Use exact line IDs."));

    CsvScan scan("A,0,0,,,\n", LineDirectionMethod::FileOrder);
    scan.request.lineColumn = -1;
    EXPECT_TRUE(scan.run(manifestOf({"A"}), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Line direction scan requires a line column."));
    // The header has six columns, 0 to 5, so 6 is the first index past the end and is refused like
    // -1.
    scan.request.lineColumn = 6;
    EXPECT_TRUE(scan.run(manifestOf({"A"}), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Line direction scan requires a line column."));
    scan.request.lineColumn = 0;
    scan.request.method = LineDirectionMethod::HeadingMean;
    scan.request.valueField = "Heading";
    EXPECT_TRUE(scan.run(manifestOf({"A"}), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Mapped field 'Heading' is absent from the source."));

    // Project fields: a blob that cannot be read.
    LineDirectionRequest project;
    project.useProjectFields = true;
    QTemporaryDir dir;
    EXPECT_TRUE(scanLineDirections(project, manifestOf({"L1"}), dir.path(), &error).isEmpty());
    // Just the start of the message is compared, because the rest describes the cause of the
    // failed read and may depend on the platform.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot read line L1: "))) << error.toStdString();
}

TEST(LineDirectionScan, CancelBeforeDuringAndAfterThePass)
{
    QByteArray rows;
    // The 2500 rows are enough for two polls inside the pass, at rows 1000 and 2000. With fewer
    // than 2000 rows the fourth poll would never come and the last case would not cancel.
    for (int i = 0; i < 2500; ++i)
        rows += "A," + QByteArray::number(i) + ",0,,,\n";
    for (const int cancelAt : {1, 2, 3}) {
        CsvScan scan(rows, LineDirectionMethod::FileOrder);
        int calls = 0;
        // 1: before the pass; 2: at row 1000; 3: the check after the pass (rows 1000 and 2000 polled first).
        const int answerAt = cancelAt == 3 ? 4 : cancelAt;
        // Counts its own calls and keeps answering true once the chosen one is reached, so an
        // additional poll after the cancel cannot undo it.
        scan.request.cancelRequested = [&calls, answerAt] { return ++calls >= answerAt; };
        QString error;
        EXPECT_TRUE(scan.run(manifestOf({"A"}), &error).isEmpty()) << cancelAt;
        EXPECT_EQ(error, QStringLiteral("Line direction scan cancelled. No changes were made.")) << cancelAt;
    }
}

TEST(LineDirectionScan, GeosoftEndpointsAreSearchedInBlocks)
{
    auto fake = std::make_shared<FakeDatasetReader>();
    fake->addChannel("X");
    fake->addChannel("Y");
    testsupport::FakeLine& line = fake->addLine("L1");
    for (int i = 0; i < 1000; ++i) {
        // The first 250 eastings are missing, so the first usable sample lies in the third block
        // of 100.
        line.values["X"].append(i < 250 ? std::nan("") : double(i));
        line.values["Y"].append(0.0);
    }
    LineDirectionRequest r;
    r.sourcePath = "survey.GDB";
    r.eastingField = "X";
    r.northingField = "Y";
    const datareaders::DatasetReaderFactory recording = testsupport::forwardingFactory(*fake);
    QString error;
    QList<LineDirectionResult> results = scanLineDirections(r, manifestOf({"L1"}), QString(), &error, recording);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_DOUBLE_EQ(results[0].azimuthDegrees, 90.0);
    QList<std::pair<qint64, qint64>> blocks;
    for (const auto& read : fake->reads)
        blocks.append({read.firstSample, read.sampleCount});
    // The search goes forward block by block until it meets sample 250 in the block at 200, then
    // reads the last block, whose final sample is usable at once. Samples 300 to 899 are never
    // read.
    const QList<std::pair<qint64, qint64>> expected = {{0, 100}, {100, 100}, {200, 100}, {900, 100}};
    EXPECT_EQ(blocks, expected);

    // Sampled methods read every n-th sample and the line's last one.
    r.method = LineDirectionMethod::OrderedByValue;
    r.valueField = "X";
    r.gdbSampleInterval = 7;
    // Drops the recorded block reads, so the counts below belong to the second scan alone.
    fake->reads.clear();
    results = scanLineDirections(r, manifestOf({"L1"}), QString(), &error, recording);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(fake->reads.size(), 2);
    EXPECT_EQ(fake->reads[0].stride, 7);
    EXPECT_EQ(fake->reads[0].sampleCount, -1);
    // A stride of 7 from 0 ends at sample 994, so the last sample, 999, needs a read of its own.
    // Without it the line would end too early.
    EXPECT_EQ(fake->reads[1].firstSample, 999);
    EXPECT_DOUBLE_EQ(results[0].azimuthDegrees, 90.0);

    fake->inspectError = QStringLiteral("damaged database");
    // The reader's own error text must reach the caller unchanged, with no results.
    EXPECT_TRUE(scanLineDirections(r, manifestOf({"L1"}), QString(), &error, recording).isEmpty());
    EXPECT_EQ(error, QStringLiteral("damaged database"));
}

TEST(LineDirectionScan, ApplyingChangesOnlyDifferentLines)
{
    core::archive::Manifest m = manifestOf({"A", "B", "C"});
    m.lines[0].azimuthDegrees = 45.0;
    m.lines[0].acquisitionAzimuthDegrees = 45.0;
    m.lines[1].azimuthDegrees = 45.0;  // no acquisition azimuth yet
    QList<LineDirectionResult> results(3);
    results[0] = {"A", 45.0 + 1e-10, 5, "Ready"};
    results[1] = {"B", 45.0, 5, "Ready"};
    results[2] = {"C", std::nan(""), 0, "No usable direction"};
    // A differs by just 1e-10, which counts as equal. B has the right azimuth but no acquisition
    // azimuth, so filling that in is the one change. C has no direction and must be left as it is.
    EXPECT_EQ(applyLineDirections(m, results), 1);
    EXPECT_EQ(m.lines[1].acquisitionAzimuthDegrees, 45.0);
    EXPECT_FALSE(m.lines[2].acquisitionAzimuthDegrees);
}

TEST(LineDirectionScan, MusgraveFileOrderGivesTheBearingFromFirstToLastRecord)
{
    const QString base = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52");
    QTemporaryDir dir;
    ArchiveImportRequest import;
    import.useGdf2 = true;
    import.defnPath = base + ".dfn";
    import.sourcePath = base + ".dat";
    import.outputDirectory = dir.filePath("project");
    import.targetMode = ImportTargetMode::Overwrite;
    import.columnMappings = {mapping(ImportRole::LineId, "LINE"), mapping(ImportRole::Station, "Fiducial"),
                             mapping(ImportRole::Easting, "Easting"), mapping(ImportRole::Northing, "NORTH")};
    QString error;
    // The scan needs a manifest with the line ids, so the data is imported first. The directions
    // are then scanned from the same source file.
    importToArchive(import, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const core::archive::Manifest manifest = importtest::archiveManifest(import.outputDirectory);
    ASSERT_FALSE(manifest.lines.empty());

    // The first and last record of each line, read from the data file's fixed columns.
    std::map<QString, std::pair<std::pair<double, double>, std::pair<double, double>>> ends;
    QFile data(base + ".dat");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    for (const QByteArray& record : data.readAll().split('\n')) {
        if (record.trimmed().isEmpty())
            continue;
        // Cuts the values out by character position without using the definition file, so a wrong
        // column in the GDF2 reading cannot cancel itself out in the comparison.
        const QString line = QString::fromLatin1(record.mid(53, 10).trimmed());
        const std::pair<double, double> at{record.mid(63, 12).trimmed().toDouble(), record.mid(75, 15).trimmed().toDouble()};
        auto it = ends.find(line);
        // The first record of a line sets both ends, and each later one moves just the second. A
        // line with a single record would end where it starts.
        if (it == ends.end())
            ends[line] = {at, at};
        else
            it->second.second = at;
    }

    LineDirectionRequest r;
    r.useGdf2 = true;
    r.defnPath = import.defnPath;
    r.sourcePath = import.sourcePath;
    r.eastingField = "Easting";
    r.northingField = "NORTH";
    const std::optional<SourceColumns> columns = validateSourceColumns(r, &error);
    ASSERT_TRUE(columns);
    // The scan wants a column index, so it is looked up by label in the validated columns. A
    // missing label would give -1, which the scan refuses with an error.
    r.lineColumn = qint32(columns->headerLabels.indexOf("LINE"));
    const QList<LineDirectionResult> results = scanLineDirections(r, manifest, import.outputDirectory, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(results.size(), qsizetype(manifest.lines.size()));
    for (const LineDirectionResult& result : results) {
        // Throws if a result names a line that the data file did not have, so an id trimmed or
        // spelled differently cannot pass unnoticed.
        const auto& [first, last] = ends.at(result.lineId);
        EXPECT_NEAR(result.azimuthDegrees, lineAzimuthDegrees(first.first, first.second, last.first, last.second), 1e-9)
            << result.lineId.toStdString();
        EXPECT_TRUE(std::isfinite(result.azimuthDegrees));
    }
}

// A GDF2 source's number fields give the directions their values give: declared nulls, blank
// and missing values (a short record) are passed over, for each method.
TEST(LineDirectionScan, Gdf2NumbersKeepTheNullAndAbsentRules)
{
    QTemporaryDir dir;
    LineDirectionRequest base;
    base.useGdf2 = true;
    base.defnPath = importtest::writeFile(dir, "dirs.dfn",
                                          "DEFN 1 ST=RECD,RT=;LINE:A4\n"
                                          "DEFN 2 ST=RECD,RT=;E:F8.1 : Easting,NULL=-99999\n"
                                          "DEFN 3 ST=RECD,RT=;N:F8.1\n"
                                          "DEFN 4 ST=RECD,RT=;T:F6.1\n"
                                          "DEFN 5 ST=RECD,RT=;H:F6.1 : Heading,NULL=-1\n"
                                          "DEFN 6 ST=RECD,RT=;Q:I4\n"
                                          "DEFN 7 ST=RECD,RT=;END DEFN\n");
    // The widths 4, 8, 8, 6, 6 and 4 make a full record 36 characters long, so the spacing in
    // these strings matters. Row 1 has the null easting, row 2 the null heading, row 3 a blank
    // northing and row 4 a blank Q. Row 5 ends after its easting.
    base.sourcePath = importtest::writeFile(dir, "dirs.dat",
                                            "A   -99999.0     0.0   2.0  10.0   1\n"
                                            "A     1000.0     0.0   6.0  -1.0   1\n"
                                            "A     1000.0           1.0  20.0   1\n"
                                            "A     1100.0   100.0   5.0  30.0    \n"
                                            "A     1050.0\n");
    base.eastingField = "E";
    base.northingField = "N";
    QString error;
    const std::optional<SourceColumns> columns = validateSourceColumns(base, &error);
    ASSERT_TRUE(columns) << error.toStdString();
    base.lineColumn = qint32(columns->headerLabels.indexOf("LINE"));

    struct Case {
        LineDirectionMethod method;
        const char* valueField;
        const char* requireField;
        double azimuth;
        qint64 samples;
    };
    // Each method judges a row just by the fields it uses. Rows 1 and 3 have no position, so their
    // times 2 and 1 must not become the start of the ordering, yet their headings 10 and 20 are
    // the two that count in the mean.
    const Case cases[] = {
        {LineDirectionMethod::FileOrder, "", "", 45.0, 2},         // (1000,0) to (1100,100)
        {LineDirectionMethod::OrderedByValue, "T", "", 225.0, 2},  // T 5 at (1100,100) to T 6 at (1000,0)
        {LineDirectionMethod::HeadingMean, "H", "Q", 15.0, 2},     // 10 and 20; -1 is null, Q blank fails
    };
    for (const Case& c : cases) {
        // Works on a copy, so the method and fields of one case do not carry over to the next.
        LineDirectionRequest r = base;
        r.method = c.method;
        r.valueField = c.valueField;
        r.requireField = c.requireField;
        const QList<LineDirectionResult> results = scanLineDirections(r, manifestOf({"A"}), dir.path(), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(results.size(), 1);
        EXPECT_NEAR(results[0].azimuthDegrees, c.azimuth, 1e-9) << int(c.method);
        EXPECT_EQ(results[0].validSamples, c.samples) << int(c.method);
    }
}
