/*
 * Runs the real program with --calculate-fields on small projects and checks exit code, both
 * output streams and the files on disk. The fixture gives each test its own temporary folder with
 * a project p1; ops writes the operations file, calculate starts the program, and open reads a
 * resulting archive back through the library. Snapshots of whole folders taken before and after a
 * run prove what was left untouched. Operation files lie beside the project, not in it, so they
 * never disturb a snapshot.
 */
#include "CliRunner.h"

#include "ProjectFixture.h"

#include "export/CalculateFieldsConfig.h"
#include "export/CalculateFieldsEngine.h"
#include "export/CalculatedFieldPipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

#include <system_error>

namespace {

namespace archive = core::archive;

// With Alt at 34, this operation stores 44 in the new field plus10.
const char* const kAddTen =
    R"({"schema":"tessaron.calculate_fields.v1","operations":[{"target_field":"plus10","mode":"basic",
        "source_a":"Alt","operator":"add","rhs":{"type":"constant","value":10}}]})";

// Every file under a folder (recursively) with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // Keys are paths relative to the folder, such as "sub/a.bin", and the map sorts them, so two
    // snapshots compare equal whatever order the file system lists entries in. A folder that is
    // missing, or holds only empty folders, gives an empty map.
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    // Hidden entries are included so that a leftover temporary file with a leading dot also counts
    // as a difference.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (info.isDir()) {
            const auto inner = snapshot(info.filePath());
            for (auto it = inner.begin(); it != inner.end(); ++it)
                files.insert(info.fileName() + "/" + it.key(), it.value());
            continue;
        }
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        files.insert(info.fileName(), file.readAll());
    }
    return files;
}

// Blank lines are dropped, so a comparison with a full list checks the messages and their order
// but not the spacing between them.
QStringList lines(const QString& text)
{
    return text.split('\n', Qt::SkipEmptyParts);
}

// Google Test builds a new fixture for every test, so changes to the project in one test do not
// reach another. The folder lives as long as tmp does.
class CalculateFieldsCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a missing project.
        ASSERT_TRUE(tmp.isValid());
        // The expected messages contain full paths, so symbolic links in the temporary path are
        // resolved first; otherwise the program's resolved paths could differ in text from the
        // ones built here.
        root = QDir(tmp.path()).canonicalPath();
        project = root + "/p1";
        std::error_code ec;
        ASSERT_TRUE(fixture::writeSmallProject(project, 3, ec, 5, true)) << ec.message();
    }

    // Each call with the default name replaces the previous ops.json, so a test that needs two
    // files at once must pass another name. The QFile is destroyed on return, which flushes the
    // bytes before the program can be started.
    QString ops(const QByteArray& json, const QString& name = QStringLiteral("ops.json")) const
    {
        const QString path = root + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(json);
        return path;
    }

    ProgramRun calculate(const QString& opsPath, const QStringList& extra) const
    {
        QStringList args{"--calculate-fields", opsPath};
        args << extra;
        // The project folder is the last argument, after the options and their values.
        args << project;
        return runTessaron(args, root);
    }

    // The stations of every line of an archive folder, loaded in full.
    static core::ProjectDataset open(const QString& folder, archive::Manifest* manifest = nullptr)
    {
        // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function
        // that returns a value. After a failure the caller gets whatever was loaded, so callers
        // check the number of lines before indexing where it matters.
        core::ProjectDataset ds;
        archive::Manifest m;
        std::error_code ec;
        archive::ArchiveLoadOptions full;
        // Without the line data there would be no station values to compare.
        full.readLineData = true;
        EXPECT_TRUE(archive::openArchiveDataset(core::toFsPath(folder), ds, m, ec, full)) << ec.message();
        if (manifest)
            *manifest = m;
        return ds;
    }

    // The value of a field that has exactly one sample at the station. A missing field, or a
    // series with several samples, gives -1.0, so this fits only fields whose real values cannot
    // be -1.
    static double channelValue(const core::Station& s, const QString& name)
    {
        for (const core::StationSeries& series : s.series)
            if (series.name == name && series.samples.size() == 1)
                return series.samples.first().y();
        return -1.0;
    }

    QTemporaryDir tmp;
    QString root;
    QString project;
};

// Each case breaks off at a different stage, from reading the file to the export itself. The
// complete stderr text and the exit code must match, and neither the input project nor the foreign
// one may change by a byte.
TEST_F(CalculateFieldsCommandTest, FailuresEndBeforeAnythingIsWritten)
{
    const QString foreign = root + "/foreign";
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(foreign, 2, ec)) << ec.message();
    // 17 × 1024 × 1024 = 17,825,792 characters. Used as a field name, this passes parsing and
    // calculation but makes the export return value_too_large, which is the way to reach a failure
    // that late.
    const QString huge = QString(17 * 1024 * 1024, 'x');

    // "[1]" is well-formed JSON but no object, hence the odd "no error occurred". An unknown line
    // in the top-level list is reported without an operation number, one in an operation's own
    // list with it; there "l1010" is accepted in lower case and only Nine is named. A run that
    // modifies nothing ends with code 2, the other failures with 1.
    const struct {
        const char* name;
        QByteArray json;
        QStringList extra;
        QStringList errLines;
        int code;
    } cases[] = {
        {"invalid file", "[1]", {"--calculate-output", "out"}, {"Calculate Fields failed: Invalid JSON: no error occurred"}, 1},
        {"no output folder", kAddTen, {}, {"Calculate Fields failed: output folder is required via --calculate-output or output_folder in JSON."}, 1},
        {"same folder", kAddTen, {"--calculate-output", project},
         {"Calculate Fields aborted: output folder is the same as input archive folder.",
          "Use --overwrite to allow in-place archive updates."}, 1},
        {"foreign archive", kAddTen, {"--calculate-output", foreign},
         {"Calculate Fields aborted: output folder already holds a project archive: " + foreign, "Use --overwrite to replace it."}, 1},
        {"default lines unknown", R"({"line_ids":["L1000","L9"],"target_field":"t","source_a":"Alt","operator":"assign"})",
         {"--calculate-output", "out"}, {"Calculate Fields failed: Unknown line id/name: L9"}, 1},
        {"operation lines unknown",
         R"({"operations":[{"target_field":"t","source_a":"Alt","operator":"assign"},
                          {"target_field":"u","source_a":"Alt","operator":"assign","line_ids":"l1010, Nine"}]})",
         {"--calculate-output", "out"}, {"Calculate Fields operation 2 failed: Unknown line id/name: Nine"}, 1},
        {"nothing modified", R"({"target_field":"t","source_a":"nope","operator":"add","source_b":"Alt"})",
         {"--calculate-output", "out"},
         {"Calculate Fields made no updates.", "First issue: Field 'nope' is not available on this station."}, 2},
        {"export fails", QByteArray(R"({"target_field":")") + huge.toLatin1() + R"(","source_a":"Alt","operator":"assign","line_ids":["L1010"]})",
         {"--calculate-output", "out"},
         {"Calculate Fields failed while exporting archive: "
          + QString::fromStdString(std::make_error_code(std::errc::value_too_large).message()) + " in " + project + "/out"},
         1},
    };
    // Taken once, after both projects exist, so the final comparison covers all cases together.
    const auto projectBefore = snapshot(project);
    const auto foreignBefore = snapshot(foreign);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = calculate(ops(c.json), c.extra);
        EXPECT_EQ(run.exitCode, c.code) << run.err.toStdString();
        EXPECT_EQ(lines(run.err), c.errLines);
        EXPECT_TRUE(run.out.contains("status=error")) << run.out.toStdString();
        // A relative output folder is resolved against the project folder, so "out" means p1/out.
        EXPECT_FALSE(QFileInfo::exists(project + "/out/project.archive"));
        // An empty folder may remain after a failed export, but no file in it; the snapshot does
        // not see empty folders.
        EXPECT_EQ(snapshot(project + "/out"), (QMap<QString, QByteArray>{}));
        // Removed so that the next case starts without it and the final snapshot of the project is
        // not affected by it.
        QDir(project + "/out").removeRecursively();
    }
    EXPECT_EQ(snapshot(project), projectBefore);
    EXPECT_EQ(snapshot(foreign), foreignBefore);
}

// An output folder that cannot be made is named; nothing is written.
TEST_F(CalculateFieldsCommandTest, UnwritableOutputIsNamed)
{
    // A plain file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user running the test has.
    QFile plain(root + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto before = snapshot(project);
    const ProgramRun run = calculate(ops(kAddTen), {"--calculate-output", root + "/plain/out"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lines(run.err), QStringList{"Calculate Fields failed: unable to create output folder " + root + "/plain/out"});
    EXPECT_EQ(snapshot(project), before);
}

// The ordinary run: a new folder receives the whole project with the added field, stderr stays
// empty, and the input keeps its bytes.
TEST_F(CalculateFieldsCommandTest, AddWritesANewProjectAndLeavesTheInputAlone)
{
    const auto before = snapshot(project);
    const ProgramRun run = calculate(ops(kAddTen), {"--calculate-output", root + "/p2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList out = lines(run.out);
    // One value per station: the three lines have 5, 6 and 7 stations, together 18.
    EXPECT_TRUE(out.contains("Operation 1 complete: +18 modified, +0 skipped")) << run.out.toStdString();
    EXPECT_TRUE(out.contains("Archive export progress: 0/3 lines"));
    EXPECT_TRUE(out.contains("Archive export progress: 3/3 lines"));
    // With so few lines only the start and the end are reported; the steps in between are tested
    // with sixty lines further down.
    EXPECT_FALSE(out.contains("Archive export progress: 1/3 lines"));
    EXPECT_TRUE(out.contains("Calculate Fields complete: 18 modified, 0 skipped"));
    EXPECT_TRUE(out.contains("Updated archive exported to " + root + "/p2"));
    EXPECT_TRUE(run.out.contains("status=ok"));
    EXPECT_EQ(snapshot(project), before);

    archive::Manifest m;
    const core::ProjectDataset ds = open(root + "/p2", &m);
    ASSERT_EQ(ds.lines.size(), 3);
    // Label, coordinate system and mapping hash must be carried over from the input manifest, not
    // made anew.
    EXPECT_EQ(m.projectLabel, "North Block");
    EXPECT_EQ(m.coordinateReference, "EPSG:28350");
    EXPECT_EQ(m.mappingHash, "abc123");
    // The fifth station of the third line has Alt 34, so plus10 is 34 + 10 = 44, while Alt itself
    // stays as it was.
    const core::Station& s = ds.lines[2].stations[4];
    EXPECT_DOUBLE_EQ(channelValue(s, "plus10"), 44.0);
    EXPECT_DOUBLE_EQ(channelValue(s, "Alt"), 34.0);
    EXPECT_EQ(s.series.size(), 3);  // TEM component, Alt, plus10
}

// The window computes a draft through the reader and the engine; the command line replays the
// window's saved pipeline on the saved project and must write the same values.
TEST_F(CalculateFieldsCommandTest, ReplaysTheWindowPipelineToTheSameValues)
{
    // One basic and one advanced operation, so that both engine functions are replayed.
    CalculatedFieldDraft scale;
    scale.basicOutput = QStringLiteral("ALT_X_CONST");
    scale.fieldAId = QStringLiteral("att:Alt");
    scale.op = CalculatedFieldOperator::Multiply;
    scale.rhsKind = CalculatedFieldRhsKind::Constant;
    scale.constantText = QStringLiteral("2.5");
    CalculatedFieldDraft diff;
    diff.mode = CalculatedFieldMode::Advanced;
    diff.advancedOutput = QStringLiteral("ALT_4Diff");
    diff.algorithm = CalculatedFieldAlgorithm::FourthDifference;
    diff.inputAId = QStringLiteral("att:Alt");
    const QList<QJsonObject> executed{calculateFieldsOperationToJson(scale), calculateFieldsOperationToJson(diff)};
    // The false leaves the current draft out of the pipeline, so scale is written once, as an
    // executed operation, and not a second time.
    const QString pipeline = calculateFieldsPipelineToJson(executed, {true, true}, false, scale);

    const ProgramRun run = calculate(ops(pipeline.toUtf8()), {"--calculate-output", root + "/p2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();

    // The window's side is computed here in memory from the untouched input, since the program
    // wrote its result to p2.
    core::ProjectDataset window = open(project);
    QList<int> all;
    for (int i = 0; i < window.lines.size(); ++i)
        all.append(i);
    for (const QJsonObject& json : executed) {
        CalculateFieldsOperation operation;
        ASSERT_TRUE(parseCalculateFieldsOperation(json, &operation));
        // Built anew for every operation, because each one adds a field that the next may refer
        // to.
        const FieldReferenceMap map = buildFieldReferenceMap(window);
        CalculateFieldsStats stats;
        // The flag chosen by the parser decides which engine function gets the operation; both
        // change the dataset in place.
        ASSERT_TRUE(operation.advanced ? applyAdvancedOperation(window, operation, all, map, stats)
                                       : applyBasicOperation(window, operation, all, map, stats));
    }
    const core::ProjectDataset replayed = open(root + "/p2");
    ASSERT_EQ(replayed.lines.size(), window.lines.size());
    // Guards against loops that never ran, which would otherwise let the test pass without
    // comparing anything.
    int compared = 0;
    for (int l = 0; l < window.lines.size(); ++l) {
        ASSERT_EQ(replayed.lines[l].stations.size(), window.lines[l].stations.size());
        for (int k = 0; k < window.lines[l].stations.size(); ++k) {
            for (const QString& name : {QStringLiteral("ALT_X_CONST"), QStringLiteral("ALT_4Diff")}) {
                const double a = channelValue(window.lines[l].stations[k], name);
                const double b = channelValue(replayed.lines[l].stations[k], name);
                // Undefined results are NaN, and NaN never equals itself, so a pair of NaN values
                // has to be accepted separately.
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << name.toStdString() << " " << l << "/" << k;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
    // A fixed value, 34 × 2.5 = 85. The comparison above would also hold if the field were absent
    // on both sides, because channelValue would give -1.0 twice.
    EXPECT_DOUBLE_EQ(channelValue(replayed.lines[2].stations[4], "ALT_X_CONST"), 85.0);
}

// Operations run in order on the same data: the second reads plus10, which the first has just
// made, and finds it by either spelling. The third names a field that does not exist and is
// limited to L1020, whose 7 stations are therefore skipped.
TEST_F(CalculateFieldsCommandTest, RelativeFolderTwoOperationsAndOwnCounts)
{
    const QByteArray json = R"({"output_folder":"updated","operations":[
        {"target_field":"plus10","source_a":"Alt","operator":"+","rhs":{"type":"constant","value":10}},
        {"target_field":"twice","source_a":"plus10","operator":"add","source_b":"att:PLUS10","line_ids":["l1000"]},
        {"target_field":"gone","source_a":"missing","operator":"add","source_b":"Alt","line_ids":["L1020"]}]})";
    // Values skipped: nothing is written unless the user asks to go on.
    const ProgramRun refused = calculate(ops(json), {});
    // Skipped values alone make the run fail, although the first two operations succeeded.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(lines(refused.err), QStringList({"Calculate Fields skipped 7 value(s); nothing was written.",
                                               "First skipped reason: Field 'missing' is not available on this station.",
                                               "Use --skip-missing-lines to write the result without them."}));
    EXPECT_FALSE(QFileInfo::exists(project + "/updated/project.archive"));

    const ProgramRun run = calculate(ops(json), {"--skip-missing-lines"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList out = lines(run.out);
    EXPECT_TRUE(out.contains("Operation 1 complete: +18 modified, +0 skipped")) << run.out.toStdString();
    EXPECT_TRUE(out.contains("Operation 2 complete: +5 modified, +0 skipped"));
    EXPECT_TRUE(out.contains("Operation 3 complete: +0 modified, +7 skipped"));
    // The sums over the operations: 18 + 5 + 0 = 23 modified and 0 + 0 + 7 = 7 skipped.
    EXPECT_TRUE(out.contains("Calculate Fields complete: 23 modified, 7 skipped"));
    // The reason still goes to stderr although the run succeeds, so text there does not by itself
    // mean failure.
    EXPECT_EQ(lines(run.err), QStringList{"First skipped reason: Field 'missing' is not available on this station."});
    const core::ProjectDataset ds = open(project + "/updated");
    // Alt is 31 here, so plus10 is 41 and twice is 41 + 41 = 82.
    EXPECT_DOUBLE_EQ(channelValue(ds.lines[0].stations[1], "twice"), 82.0);
    // L1010 is not in the second operation's list, so it has no such field and the helper returns
    // its -1.0.
    EXPECT_EQ(channelValue(ds.lines[1].stations[1], "twice"), -1.0);
}

TEST_F(CalculateFieldsCommandTest, ProgressOverSixtyLinesAndTheFolderNameAsLabel)
{
    const QString big = root + "/Big Survey";
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(big, 60, ec, 2, true)) << ec.message();
    archive::Manifest m = archive::loadManifest(core::toFsPath(big + "/project.archive"), ec);
    // An empty label in the input makes the export fall back to a folder name.
    m.projectLabel.clear();
    ASSERT_TRUE(archive::saveManifest(m, core::toFsPath(big + "/project.archive"), ec));

    // Called directly because calculate would append the fixture's own project instead of this
    // one.
    const ProgramRun run =
        runTessaron({"--calculate-fields", ops(kAddTen), "--calculate-output", root + "/out", big}, root);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList progress;
    // The prefix is 25 characters long, so only the counts remain.
    for (const QString& line : lines(run.out))
        if (line.startsWith("Archive export progress: "))
            progress.append(line.mid(25));
    // Every 25th line is reported, besides the start and the end: 60 is no multiple of 25 but must
    // still appear.
    EXPECT_EQ(progress, QStringList({"0/60 lines", "25/60 lines", "50/60 lines", "60/60 lines"}));
    // The name comes from the input folder; the output folder is called out.
    EXPECT_EQ(archive::loadManifest(core::toFsPath(root + "/out/project.archive"), ec).projectLabel, "Big Survey");
}

TEST_F(CalculateFieldsCommandTest, SameFolderIsDecidedOnResolvedCaseSensitivePaths)
{
    // The link gives the project a second path that only resolving can recognise.
    ASSERT_TRUE(QFile::link(project, root + "/link"));
    const struct {
        const char* name;
        QString output;
        bool same;
    } cases[] = {
        {"dot-dot", project + "/../p1", true},
        {"dot", ".", true},
        {"symbolic link", root + "/link", true},
        {"other letter case", root + "/P1", false},
    };
    const auto before = snapshot(project);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = calculate(ops(kAddTen), {"--calculate-output", c.output});
        if (c.same) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.firstErrLine(), "Calculate Fields aborted: output folder is the same as input archive folder.");
            EXPECT_EQ(snapshot(project), before);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            // P1 and p1 are two folders here, so the test needs a file system that tells letter
            // case apart.
            EXPECT_TRUE(QFileInfo::exists(root + "/P1/project.archive"));
        }
    }
}

TEST_F(CalculateFieldsCommandTest, OverwriteReplacesInOneStepOrNotAtAll)
{
    // A file that does not belong to the archive, to show that overwriting leaves such files in
    // place.
    QFile notes(project + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("field notes");
    notes.close();
    const auto before = snapshot(project);

    // A failure at the second line: the old project stays byte for byte and loadable.
    const QString huge = QString(17 * 1024 * 1024, 'y');
    // The first operation is valid for all lines, while the overlong name is limited to L1010. The
    // export thus fails at the second line, with the first already handled, which is where a
    // line-by-line replacement would leave a mixed project.
    const QByteArray failing =
        QByteArray(R"({"operations":[{"target_field":"plus10","source_a":"Alt","operator":"add","rhs":{"type":"constant","value":10}},
                      {"target_field":")") + huge.toLatin1() + R"(","source_a":"Alt","operator":"assign","line_ids":["L1010"]}]})";
    ProgramRun run = calculate(ops(failing), {"--calculate-output", project, "--overwrite"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(lines(run.out).contains("Warning: in-place archive overwrite enabled via --overwrite."));
    // Shows that the export had really begun, so the failure did not come from an earlier check.
    EXPECT_TRUE(lines(run.out).contains("Archive export progress: 0/3 lines"));
    EXPECT_TRUE(run.firstErrLine().startsWith("Calculate Fields failed while exporting archive: ")) << run.err.toStdString();
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(open(project).lines.size(), 3);

    // The same project object is used again, which is possible only because the failed run left it
    // whole.
    run = calculate(ops(kAddTen), {"--calculate-output", ".", "--overwrite"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    archive::Manifest m;
    const core::ProjectDataset ds = open(project, &m);
    // Alt is 30 at the first station, so plus10 is 40.
    EXPECT_DOUBLE_EQ(channelValue(ds.lines[1].stations[0], "plus10"), 40.0);
    const auto after = snapshot(project);
    EXPECT_EQ(after.value("notes.txt"), QByteArray("field notes"));
    // The index and one blob per line; the replaced blobs are gone.
    EXPECT_EQ(after.size(), 1 + 1 + 3);
    for (const archive::ManifestLine& line : m.lines)
        EXPECT_TRUE(after.contains(QString::fromStdString(line.blobFilename)));
}

// The target has five lines and the input three, so a merge or a forgotten old file would show in
// the counts.
TEST_F(CalculateFieldsCommandTest, OverwriteReplacesAForeignProject)
{
    const QString foreign = root + "/foreign";
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(foreign, 5, ec)) << ec.message();
    // Read before the run, because the run replaces this manifest and with it the list of old blob
    // names.
    const archive::Manifest old = archive::loadManifest(core::toFsPath(foreign + "/project.archive"), ec);
    const ProgramRun run = calculate(ops(kAddTen), {"--calculate-output", foreign, "--overwrite"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    archive::Manifest m;
    const core::ProjectDataset ds = open(foreign, &m);
    ASSERT_EQ(ds.lines.size(), 3);  // replaced, not merged
    const auto files = snapshot(foreign);
    // One index and three blobs: the five old blobs must be gone, as the loop below checks by
    // name.
    EXPECT_EQ(files.size(), 1 + 3);
    for (const archive::ManifestLine& line : old.lines)
        EXPECT_FALSE(files.contains(QString::fromStdString(line.blobFilename))) << line.blobFilename;
}

// An empty object must fail on a field that belongs to the grid export, which shows that this
// option does not go through the Calculate Fields reader.
TEST_F(CalculateFieldsCommandTest, PlanGridExportReadsItsOwnConfiguration)
{
    const ProgramRun run = runTessaron({"--export-plan-grids", ops("{}", "grids.json"), project}, root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), "Grid export failed: Missing required field: base_output");
}

} // namespace
