/*
 * Runs the polygon clip of text files end to end: real polygon files and a small input are written
 * to a temporary folder, a plan is built from them, the clip runs, and the resulting files are
 * compared byte for byte. The plan fixes the paths and the time stamp, while the column layout is
 * handed over only when the clip runs, so a test sets the layout first and then calls plan and
 * run. Besides the clipped data the tests check the parameter JSON, the run log, and what remains
 * on disk after a cancel, a refused plan or a failed publish.
 */
#include "../grid/ClipFixtures.h"

#include "grid/PolygonClipPlan.h"
#include "grid/PublishStagedOutputs.h"
#include "datareaders/Gdf2Definition.h"
#include "processing/TextFileClip.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

namespace pc = processing::polygonclip;

// A is the square 0..10; B the band 4..16 x 4..6. Rows: inside A, inside both, on A's edge,
// outside both, no X, inside B only.
const QByteArray kRows = "1,1,1\n2,5,5\n3,10,2\n4,20,20\n5,,3\n6,15,5\n";

// The test framework builds a new fixture for every test, so each starts with an empty folder, the
// two polygon files and a comma-separated layout. Changes to the layout stay within one test.
class TextFileClipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The GDAL drivers must be registered before the polygon files below can be created.
        GDALAllRegister();
        polygonA = dir.filePath(QStringLiteral("polyA.gpkg"));
        polygonB = dir.filePath(QStringLiteral("polyB.gpkg"));
        clipfixtures::writeGpkg(polygonA, {{"a", {"POLYGON((0 0,10 0,10 10,0 10,0 0))"}}});
        clipfixtures::writeGpkg(polygonB, {{"b", {"POLYGON((4 4,16 4,16 6,4 6,4 4))"}}});
        // Columns count from zero: in "id,x,y" X is column 1 and Y column 2.
        layout.xColumn = 1;
        layout.yColumn = 2;
        layout.hasHeader = true;
    }

    QString input(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        clipfixtures::writeBytes(path, bytes);
        return path;
    }

    // The fixed time stamp makes the names of the JSON and the log predictable:
    // clip_20260102_030405.json and clip_log_20260102_030405.log. Sidecars are looked up here, so
    // a test must write them before it calls this.
    pc::TextClipPlan plan(const QString& inputPath, const QStringList& polygons, const QString& outputFolder = {})
    {
        pc::PolygonClipOptions options;
        options.outputFolder = outputFolder;
        return pc::buildTextClipPlan(inputPath, pc::findInputSidecars(inputPath), options, polygons,
                                     QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    }

    pc::RunResult run(const pc::TextClipPlan& clipPlan, const pc::TextClipHooks& hooks = {})
    {
        // The layout is read at this moment, so one test can run several formats in turn. The JSON
        // object passed along is found again in the parameter file.
        return pc::clipTextFileByPolygons(clipPlan, layout, QJsonObject{{"polygon_input", dir.path()}}, hooks);
    }

    // The definition written beside a fixed-width input, and read as the layout's.
    void define(const QString& name, const QByteArray& text)
    {
        // Only the layout's definition is replaced here. A test that resets the layout must do so
        // before this call, or the definition is lost again.
        input(name, text);
        auto definition = std::make_shared<gdf2::Definition>();
        definition->parseDefnText(text.toStdString());
        layout.definition = std::move(definition);
    }

    QStringList entries(const QString& folder = {}) const
    {
        // Hidden entries are listed too, so a staging file left behind would show up in the
        // comparison. Sorting by name keeps the expected lists stable.
        return QDir(folder.isEmpty() ? dir.path() : folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    QString polygonA;
    QString polygonB;
    processing::TextInputLayout layout;
};

TEST_F(TextFileClipTest, EachPolygonFileGetsTheHeaderAndItsRecordsByteForByte)
{
    // The rows are copied before the replacement, so the shared constant keeps its plain line
    // ends. The CRLF ends must come back unchanged in the outputs.
    const QString csv = input(QStringLiteral("in.csv"), "id,x,y\r\n#note\r\n" + QByteArray(kRows).replace("\n", "\r\n"));
    const pc::TextClipPlan clipPlan = plan(csv, {polygonA, polygonB});
    ASSERT_TRUE(clipPlan.errors.isEmpty()) << clipPlan.errors.join('\n').toStdString();
    const pc::RunResult result = run(clipPlan);
    ASSERT_TRUE(result.success) << result.error.toStdString();
    // '#' is no comment in a CSV: its X does not parse.
    EXPECT_EQ(result.validPoints, 5);
    // Seven records follow the header: the note line and row 5 have no usable X, which leaves five
    // valid points.
    EXPECT_EQ(result.invalidCoordinates, 2);
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_in.csv"))),
              QByteArray("id,x,y\r\n1,1,1\r\n2,5,5\r\n3,10,2\r\n"));
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyB_in.csv"))), QByteArray("id,x,y\r\n2,5,5\r\n6,15,5\r\n"));
    ASSERT_EQ(result.counts.size(), 2);
    // Row 3 at (10, 2) lies on A's edge and counts as inside, giving rows 1, 2 and 3. Rows 4 and 6
    // are valid but outside. Row 2 lies in both polygons and is written to both outputs.
    EXPECT_EQ(result.counts[0].inside, 3);
    EXPECT_EQ(result.counts[0].outside, 2);
    EXPECT_EQ(result.counts[1].inside, 2);

    const QString json = dir.filePath(QStringLiteral("clip_20260102_030405.json"));
    const QString log = dir.filePath(QStringLiteral("clip_log_20260102_030405.log"));
    // The order matters in this comparison: data files in the order of the polygons, then the
    // JSON, then the log.
    EXPECT_EQ(result.writtenFiles, (QStringList{dir.filePath(QStringLiteral("polyA_in.csv")),
                                                dir.filePath(QStringLiteral("polyB_in.csv")), json, log}));
    const QJsonObject parameters = QJsonDocument::fromJson(clipfixtures::fileBytes(json)).object();
    EXPECT_EQ(parameters.value("valid_points").toInt(), 5);
    EXPECT_EQ(parameters.value("polygon_input").toString(), dir.path());
    // A delimited layout uses no character field, so its width is 0, and without a null value the
    // JSON holds null rather than a number.
    EXPECT_EQ(parameters.value("x_field").toObject().value("width").toInt(), 0);
    EXPECT_TRUE(parameters.value("no_data").isNull());
    const int insideA = parameters.value("outputs").toArray().at(0).toObject().value("inside").toInt();
    EXPECT_EQ(insideA, 3);
    const QString logText = QString::fromUtf8(clipfixtures::fileBytes(log));
    EXPECT_TRUE(logText.contains(QStringLiteral("polygon=%1 inside=%2 outside=2").arg(polygonA).arg(insideA)));
    EXPECT_TRUE(logText.contains(QStringLiteral("invalid_coordinate line=2\n")));
    EXPECT_TRUE(logText.trimmed().endsWith(QStringLiteral("clip_end status=success points=5 invalid=2 duration_ms=%1 error=")
                                               .arg(result.durationMs)));
}

TEST_F(TextFileClipTest, CommentsHeaderRowsAndOtherRecordsGoToEveryOutput)
{
    // Whitespace DAT: '#' lines are comments; CSV with header row 3: the first three content lines.
    layout.whitespaceSeparated = true;
    layout.hasHeader = false;
    // With no header the comment and the blank line are still copied, and neither counts as a data
    // record; only the point at (20, 20) is dropped.
    const QString dat = input(QStringLiteral("in.dat"), "# survey\n\n1 1 1\n2 20 20\n");
    pc::RunResult result = run(plan(dat, {polygonA}));
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_in.dat"))), QByteArray("# survey\n\n1 1 1\n"));

    layout.whitespaceSeparated = false;
    layout.hasHeader = true;
    layout.headerRow = 3;
    const QString csv = input(QStringLiteral("rows.csv"), "title\nunits\nid,x,y\n1,1,1\n4,20,20\n");
    result = run(plan(csv, {polygonA}));
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_rows.csv"))),
              QByteArray("title\nunits\nid,x,y\n1,1,1\n"));

    // Fixed width with a record type: other types (and the DFN's other types) pass through.
    layout = {};
    layout.xColumn = 1;
    layout.yColumn = 2;
    layout.fixedWidth = true;
    layout.recordType = QStringLiteral("DATA");
    // Each pair is start and width, counted from zero. After the four characters of the record
    // type, X takes characters 4 to 9 and Y 10 to 15.
    layout.xField = {4, 6};
    layout.yField = {10, 6};
    layout.xNull = -99.0;
    // The third line holds the null value -99.0 in X, so it is left out of the output. NOTE is not
    // declared in the definition below, yet it is copied because its type is not DATA.
    const QString fixed = input(QStringLiteral("fixed.dat"), "COMMhello world\nDATA   1.0   1.0\nDATA -99.0   1.0\nNOTE x\nDATA  30.0   1.0\n");
    define(QStringLiteral("fixed.dfn"), "DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\nDEFN ST=RECD,RT=DATA;RT:A4;X:F6.1;Y:F6.1;END DEFN\n");
    result = run(plan(fixed, {polygonA}));
    ASSERT_TRUE(result.success) << result.error.toStdString();
    EXPECT_EQ(result.invalidCoordinates, 1);  // the null X
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_fixed.dat"))),
              QByteArray("COMMhello world\nDATA   1.0   1.0\nNOTE x\n"));
    // The definition goes out unchanged under the same polygon prefix as the data file, so the
    // pair keeps matching names.
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_fixed.dfn"))),
              clipfixtures::fileBytes(dir.filePath(QStringLiteral("fixed.dfn"))));

    // Without a record-type prefix, the definition's other record types are still copied.
    layout.recordType.clear();
    // With no type prefix the fields move to the start of the record: X in characters 0 to 5, Y in
    // 6 to 11.
    layout.xField = {0, 6};
    layout.yField = {6, 6};
    const QString plain = input(QStringLiteral("plain.dat"), "COMMa comment\n   1.0   1.0\n");
    define(QStringLiteral("plain.dfn"), "DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\nDEFN ST=RECD,RT=;X:F6.1;Y:F6.1;END DEFN\n");
    result = run(plan(plain, {polygonA}));
    ASSERT_TRUE(result.success) << result.error.toStdString();
    // The COMM record has no readable coordinates, but the definition identifies it as another
    // type, so it is not counted as invalid.
    EXPECT_EQ(result.invalidCoordinates, 0);
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_plain.dat"))), QByteArray("COMMa comment\n   1.0   1.0\n"));
}

TEST_F(TextFileClipTest, Utf16InputGivesUtf16OutputsWithTheSameMark)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encoder.encode(QStringLiteral("id,x,y\r\n1,1,1\r\n4,20,20\r\n"));
    const pc::RunResult result = run(plan(input(QStringLiteral("wide.csv"), bytes), {polygonA}));
    ASSERT_TRUE(result.success) << result.error.toStdString();
    // An encoder writes the byte order mark only at the start of its stream. Using the first
    // encoder again would give expected bytes without a mark, hence a second one.
    QStringEncoder expected(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    EXPECT_EQ(clipfixtures::fileBytes(dir.filePath(QStringLiteral("polyA_wide.csv"))),
              QByteArray(expected.encode(QStringLiteral("id,x,y\r\n1,1,1\r\n"))));
}

TEST_F(TextFileClipTest, OnlyTheFirstTenInvalidRecordsAreLogged)
{
    QByteArray bytes = "id,x,y\n1,1,1\n";
    for (int i = 0; i < 12; ++i)
        bytes += "bad,,\n";
    const pc::RunResult result = run(plan(input(QStringLiteral("many.csv"), bytes), {polygonA}));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.invalidCoordinates, 12);
    const QString log = QString::fromUtf8(clipfixtures::fileBytes(dir.filePath(QStringLiteral("clip_log_20260102_030405.log"))));
    EXPECT_EQ(log.count(QStringLiteral("invalid_coordinate")), 10);
    EXPECT_TRUE(log.contains(QStringLiteral("invalid_coordinate line=12\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("line=13\n")));
}

TEST_F(TextFileClipTest, CancellingLeavesOnlyTheRunLog)
{
    const QString out = dir.filePath(QStringLiteral("out"));
    QByteArray bytes = "id,x,y\n";
    for (int i = 0; i < 3000; ++i)
        bytes += "1,1,1\n";
    // The sidecar gives the run one more file to copy, so the check of the output folder also
    // covers sidecars.
    input(QStringLiteral("big.dfn"), "sidecar");
    const QString csv = input(QStringLiteral("big.csv"), bytes);
    // Cancel comes with the third progress report (record 2048), whatever the polygon reads'
    // timing: they ask about a cancel while they wait, as often as the machine makes them wait.
    int reports = 0;
    bool cancel = false;
    // The first hook is asked whether to stop and returns true to cancel; the second receives
    // progress. Here the progress hook sets the flag that the other one reads.
    const pc::RunResult result = run(plan(csv, {polygonA, polygonB}, out),
                                     {[&] { return cancel; }, [&](qint64, qint64) { cancel = ++reports >= 3; }});
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.error, "Cancelled; staged outputs discarded.");
    // The output folder did not exist before the run. It now holds the log and nothing else,
    // neither staged files nor a JSON.
    EXPECT_EQ(entries(out), QStringList{"clip_log_20260102_030405.log"});
    EXPECT_EQ(result.writtenFiles, QStringList{QDir(out).filePath("clip_log_20260102_030405.log")});
    const QStringList lines = QString::fromUtf8(clipfixtures::fileBytes(result.writtenFiles.first())).trimmed().split('\n');
    // 2048 records had been read, one of them the header, which leaves 2047 points.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("] clip_end status=cancelled points=2047 ")));
}

TEST_F(TextFileClipTest, FailuresBeforeCommittingChangeNoOutput)
{
    const QString csv = input(QStringLiteral("in.csv"), "id,x,y\n" + kRows);
    const QString points = dir.filePath(QStringLiteral("points.gpkg"));
    // A point layer can be read but has no area. The valid polygon listed before it must not get
    // an output either.
    clipfixtures::writeGpkg(points, {{"p", {"POINT(1 1)"}}});
    pc::RunResult result = run(plan(csv, {polygonA, points}));
    EXPECT_EQ(result.error, QStringLiteral("No polygon areas found in %1.").arg(points));
    // The log is the only new entry; the rest are the inputs written by the test and SetUp.
    EXPECT_EQ(entries(), (QStringList{"clip_log_20260102_030405.log", "in.csv", "points.gpkg", "polyA.gpkg", "polyB.gpkg"}));

    // The polygon is good here, but the only record has no coordinates, so the run fails instead
    // of saving a file with just a header.
    const QString empty = input(QStringLiteral("none.csv"), "id,x,y\n1,,\n");
    result = run(plan(empty, {polygonA}));
    EXPECT_EQ(result.error, "No valid coordinate records found; outputs not saved.");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("polyA_none.csv"))));

    // An empty polygon list is already an error in the plan. The run then stops before it opens a
    // log, so no written file is reported.
    pc::TextClipPlan broken = plan(csv, {});
    result = run(broken);
    EXPECT_EQ(result.error, "Invalid clipping plan: No polygon files selected.");
    EXPECT_TRUE(result.writtenFiles.isEmpty());
}

TEST_F(TextFileClipTest, AFailedPublishPutsBackEveryEarlierOutput)
{
    const QString csv = input(QStringLiteral("in.csv"), "id,x,y\n" + kRows);
    input(QStringLiteral("in.dfn"), "new sidecar");
    const QString outA = dir.filePath(QStringLiteral("polyA_in.csv"));
    const QString outB = dir.filePath(QStringLiteral("polyB_in.csv"));
    const QString sideA = dir.filePath(QStringLiteral("polyA_in.dfn"));
    // Files already standing at the destinations do not make the plan fail. Their distinct
    // contents show later whether each was put back.
    for (const QString& path : {outA, outB, sideA})
        clipfixtures::writeBytes(path, "earlier " + path.toUtf8());
    const pc::TextClipPlan clipPlan = plan(csv, {polygonA, polygonB});
    ASSERT_TRUE(clipPlan.errors.isEmpty());
    int publishes = 0;
    // Returning true makes a move fail. Only moves out of a staging path are counted, so moves of
    // the earlier files do not disturb the count. The second such move is polyB's data file, at
    // which point polyA's has already been replaced and must be restored.
    pc::setPublishTestHooks({{}, [&](const QString& from, const QString&) {
                                 return from.contains(QStringLiteral(".stage-")) && ++publishes == 2;
                             }});
    const pc::RunResult result = run(clipPlan);
    // The hooks stay set until replaced and refer to a local counter, so they must be cleared
    // before this test ends.
    pc::setPublishTestHooks({});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, QStringLiteral("Cannot publish %1.").arg(outB));
    for (const QString& path : {outA, outB, sideA})
        EXPECT_EQ(clipfixtures::fileBytes(path), "earlier " + path.toUtf8());
    // The JSON is undone with the data files, whereas the log is kept as the record of the failed
    // run.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("clip_20260102_030405.json"))));
    EXPECT_EQ(result.writtenFiles, QStringList{dir.filePath(QStringLiteral("clip_log_20260102_030405.log"))});
}

}  // namespace
