// tessaron --export-gdf / --export-gdf-json through the real program.

#include "CliRunner.h"

#include "ProjectFixture.h"
#include "common/SurveyProject.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

namespace {

// A single generated project serves the whole suite: 2 lines of 20 stations, hence the 40 records
// that the tests count. Each test has its own output folder, but a relative output lands in the
// shared project, so the tests that give one use different subfolders there (gdf/out and opt).
class ExportGdfCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GoogleTest calls this once before the first test. The folder is held by pointer so that
        // it can be created here and deleted, with the project in it, when the suite ends.
        folder = new QTemporaryDir;
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 20;
        options.components = 1;
        options.gates = 20;
        QString error;
        project = new QString(testsupport::makeSurveyProject(folder->path(), options, &error));
        // An empty path means that the project could not be made, and error then says why.
        ASSERT_FALSE(project->isEmpty()) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete project;
        delete folder;
    }
    // This also runs after a test stopped by a failed ASSERT. Without it, a null value left in the
    // environment by NullValuePrecedence could change what another test expects, such as the
    // default NULL=-99999.
    void TearDown() override { qunsetenv("TESSARON_GDF2_NULL_VALUE"); }

    QString writeJson(const QJsonObject& object)
    {
        // The counter keeps several configurations of one test apart: FailuresWriteNothing writes
        // in-1.json to in-3.json before its first run.
        const QString path = out.filePath(QStringLiteral("in-%1.json").arg(++configs));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(object).toJson());
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so a missing export fails the caller's
        // content check.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList savedConfigs(const QString& dir)
    {
        return QDir(dir).entryList({QStringLiteral("*.export-gdf.json")}, QDir::Files);
    }
    static QJsonObject savedConfig(const QString& dir)
    {
        // Only a folder with exactly one saved configuration yields its content. None, or a second
        // one, gives an empty object, on which a check for an expected value fails.
        const QStringList names = savedConfigs(dir);
        return names.size() == 1 ? QJsonDocument::fromJson(read(QDir(dir).filePath(names.first()))).object()
                                 : QJsonObject();
    }

    static QTemporaryDir* folder;
    static QString* project;
    // A new temporary folder for each test, since GoogleTest builds a new fixture object every
    // time; the static members above outlive it.
    QTemporaryDir out;
    int configs = 0;
};

QTemporaryDir* ExportGdfCommandTest::folder = nullptr;
QString* ExportGdfCommandTest::project = nullptr;

TEST_F(ExportGdfCommandTest, RelativeOutputLandsInTheProjectWithItsConfiguration)
{
    // The relative path is taken from the project folder, not from the working directory, and its
    // missing folders are created. The suffix .gdf gives way to .dat and .dfn for the two files.
    const ProgramRun run = runTessaron({"--export-gdf", "gdf/out/survey.gdf", *project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString dir = QDir(*project).filePath("gdf/out");
    const QString dat = QDir(dir).filePath("survey.dat");
    EXPECT_TRUE(run.out.contains("GDF2 DAT written to " + dat)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("GDF2 DFN written to " + QDir(dir).filePath("survey.dfn")));
    EXPECT_TRUE(run.out.contains("Records exported: 40"));
    EXPECT_TRUE(run.out.contains("GDF export config written to "));
    // One line of text for each station: 2 lines x 20 stations = 40 newlines.
    EXPECT_EQ(read(dat).count('\n'), 40);
    const QJsonObject saved = savedConfig(dir);
    EXPECT_EQ(saved.value("outputPath").toString(), QDir(dir).filePath("survey.gdf"));
    // An empty object would pass this check too; the outputPath check before it proves that a
    // configuration was read.
    EXPECT_FALSE(saved.contains("nullValue"));
    EXPECT_TRUE(read(QDir(dir).filePath("survey.dfn")).contains("NULL=-99999"));
}

// The JSON alone, and the option over the JSON's output.
TEST_F(ExportGdfCommandTest, OutputFromJsonOrOption)
{
    // As a double, 0.1 + 0.2 is 0.30000000000000004. Seventeen significant digits would show the
    // trailing 4, sixteen round it to 0.3, so this value reveals the precision used.
    const QString json = writeJson({{"outputPath", out.filePath("fromjson/a.dat")}, {"nullValue", 0.1 + 0.2}});
    ProgramRun run = runTessaron({"--export-gdf-json", json, *project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath("fromjson/a.dat")));
    // The JSON null in 16 significant digits.
    EXPECT_TRUE(read(out.filePath("fromjson/a.dfn")).contains("Station Value,NULL=0.3\r\n")) << read(out.filePath("fromjson/a.dfn")).left(200).constData();
    // EXPECT_DOUBLE_EQ allows 4 units in the last place, and 0.1 + 0.2 is one away from 0.3. The
    // exact text is settled by the definition file check, not by this one.
    EXPECT_DOUBLE_EQ(savedConfig(out.filePath("fromjson")).value("nullValue").toDouble(), 0.3);

    run = runTessaron({"--export-gdf", "opt/b.dat", "--export-gdf-json", json, *project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString dir = QDir(*project).filePath("opt");
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath("b.dat")));
    EXPECT_EQ(savedConfig(dir).value("outputPath").toString(), QDir(dir).filePath("b.dat"));
    // The second run used the same JSON, whose output is in fromjson. A count still at one shows
    // that the option replaced that path for the saved configuration as well.
    EXPECT_EQ(savedConfigs(out.filePath("fromjson")).size(), 1);
}

TEST_F(ExportGdfCommandTest, NullValuePrecedence)
{
    const struct {
        const char* env;
        QStringList extra;
        // The three cases are the option alone, the variable alone, and both, where the option
        // wins. The first also shows that a value starting with a dash is taken as a number, the
        // last that 0 counts as a given value and does not fall back to -9999.
        const char* expected;
    } cases[] = {{nullptr, {"--export-gdf-null", "-1e30"}, "Station Value,NULL=-1e+30\r\n"},
                 {"-9999", {}, "Station Value,NULL=-9999\r\n"},
                 {"-9999", {"--export-gdf-null", "0"}, "Station Value,NULL=0\r\n"}};
    int n = 0;
    for (const auto& c : cases) {
        if (c.env)
            qputenv("TESSARON_GDF2_NULL_VALUE", c.env);
        else
            qunsetenv("TESSARON_GDF2_NULL_VALUE");
        const QString output = out.filePath(QStringLiteral("n%1/x.dat").arg(++n));
        const ProgramRun run = runTessaron(QStringList{"--export-gdf", output} + c.extra + QStringList{*project});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // chopped(4) removes ".dat", so n1/x.dat leads to n1/x.dfn.
        EXPECT_TRUE(read(output.chopped(4) + ".dfn").contains(c.expected)) << c.expected;
        // A run must leave the variable as it found it: still -9999 in the third case, although
        // the option said 0. An unset variable reads as an empty array, which covers the first
        // case.
        EXPECT_EQ(qgetenv("TESSARON_GDF2_NULL_VALUE"), QByteArray(c.env ? c.env : ""));
    }
}

TEST_F(ExportGdfCommandTest, FailuresWriteNothing)
{
    const QString noOutput = writeJson({{"selectAllLines", true}});
    const QString unknownLines = writeJson({{"outputPath", out.filePath("u/x.dat")}, {"selectAllLines", false},
                                            {"selectedLineIds", QJsonArray{"nope"}}});
    const QString unknownFields = writeJson({{"outputPath", out.filePath("a/x.dat")}, {"selectedAuxFields", QJsonArray{"nope"}}});
    // This makes a folder called x.dfn. A folder cannot be opened as a file for writing, so the
    // failure does not depend on permissions.
    ASSERT_TRUE(QDir().mkpath(out.filePath("b/x.dfn")));
    const struct {
        QStringList args;
        // Empty where the exact message is not fixed by the test; then only the common prefix is
        // checked.
        QString error;
    } cases[] = {
        {{"--export-gdf", out.filePath("f/x.dat"), "--export-gdf-null", "NaN"},
         "GDF export failed: --export-gdf-null must be a finite numeric value."},
        {{"--export-gdf", out.filePath("f/x.dat"), "--export-gdf-null", "inf"},
         "GDF export failed: --export-gdf-null must be a finite numeric value."},
        {{"--export-gdf", out.filePath("f/x.dat"), "--export-gdf-null", "word"},
         "GDF export failed: --export-gdf-null must be a finite numeric value."},
        {{"--export-gdf-json", noOutput}, "GDF export failed: Missing required field: outputPath"},
        {{"--export-gdf-json", out.filePath("missing.json")},
         "GDF export failed: Unable to open " + out.filePath("missing.json") + ": No such file or directory"},
        {{"--export-gdf-json", unknownLines}, "GDF export failed: No matching lines found for selectedLineIds: nope"},
        {{"--export-gdf-json", unknownFields},
         "GDF export failed: No matching auxiliary fields found for selectedAuxFields: nope"},
        // The writer fails: a folder stands where the definition file goes.
        {{"--export-gdf", out.filePath("b/x.dat")}, ""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runTessaron(c.args + QStringList{*project});
        EXPECT_EQ(run.exitCode, 1) << c.args.join(' ').toStdString();
        if (!c.error.isEmpty())
            EXPECT_EQ(run.firstErrLine(), c.error);
        else
            EXPECT_TRUE(run.firstErrLine().startsWith("GDF export failed: ")) << run.firstErrLine().toStdString();
    }
    // No data and no configuration that would stand for a run that failed.
    for (const char* dir : {"f", "u", "a", "b"}) {
        // Folder b exists already because of x.dfn, so here the check shows that no data file
        // stays behind when the definition file fails.
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("%1/x.dat").arg(QLatin1String(dir))))) << dir;
        // A folder that was never created lists no files, so this holds for it as well.
        EXPECT_TRUE(savedConfigs(out.filePath(QLatin1String(dir))).isEmpty()) << dir;
    }
}

// The configuration saved beside the export is one of the files the command writes: a FIFO at its
// name is refused without blocking and fails the run, the data files written.
TEST_F(ExportGdfCommandTest, AConfigurationThatCannotBeSavedFailsTheRun)
{
    const QString dir = out.filePath("fifo");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QDateTime now = QDateTime::currentDateTime();
    // The configuration's name carries the second in which it is saved, which the test cannot know
    // beforehand. Starting at 12:00:00, the names from 11:59:58 to 12:01:59 are taken, enough for
    // a slow run.
    for (int s = -2; s < 120; ++s) {
        const QString name = QDir(dir).filePath(
            QStringLiteral("x_%1.export-gdf.json").arg(now.addSecs(s).toString(QStringLiteral("yyMMdd_HHmmss"))));
        // Opening a FIFO for writing normally waits for a reader. None exists here, so a program
        // that simply opened the name would hang.
        ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    }
    const ProgramRun run = runTessaron({"--export-gdf", QDir(dir).filePath("x.dat"), *project});
    // Exit code 2 stands for an export that is only partly complete, unlike the 1 of runs that
    // fail before leaving any data.
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("GDF export incomplete: unable to save export config JSON: Unable to write " + dir + "/x_"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(": Not a regular file (a FIFO): " + dir + "/x_")) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("GDF export config written to ")) << run.out.toStdString();
    EXPECT_EQ(read(QDir(dir).filePath("x.dat")).count('\n'), 40);
}

TEST_F(ExportGdfCommandTest, AnUnknownLineIdIsAnErrorAndNothingIsWritten)
{
    const testsupport::SurveyDataset loaded = testsupport::loadSurveyDataset(*project);
    ASSERT_TRUE(loaded.ok);
    const QString id = loaded.dataset.lines.first().id;
    // The valid ID, given twice, shows that matching lines do not excuse an unknown one, and that
    // a repeated ID is not reported: the message names 9999 alone.
    const QString json = writeJson({{"outputPath", out.filePath("w/x.dat")}, {"selectAllLines", false},
                                    {"selectedLineIds", QJsonArray{id, "9999", id}}});
    const ProgramRun run = runTessaron({"--export-gdf-json", json, *project});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), "GDF export failed: Unknown line IDs in selectedLineIds: 9999");
    EXPECT_FALSE(QFile::exists(out.filePath("w/x.dat")));
}

// A null as large as Geosoft's dummies (-1e30) is written into the data file where a station has
// no value, in a field wide enough for it, never as a row of asterisks.
TEST(ExportGdfNull, ALargeNullIsWrittenWhereAValueIsMissing)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p");
    std::error_code ec;
    {
        // The inner block destroys the writer before the program opens the project.
        core::archive::ArchiveWriter writer(core::toFsPath(project));
        core::archive::LinePayload line = fixture::makeLine("L1000", 3, 7000000.0, true);
        // NaN marks the value as missing. Only the second station gets it, so the first record can
        // serve as the comparison below.
        line.stations[1].auxChannels.front().values = {std::numeric_limits<float>::quiet_NaN()};
        ASSERT_TRUE(writer.writeLine(line, ec)) << ec.message();
        writer.manifest().coordinateReference = "EPSG:28350";
        ASSERT_TRUE(writer.saveManifest(ec)) << ec.message();
    }
    const QString output = dir.filePath("out/x.dat");
    const ProgramRun run = runTessaron({project, "--export-gdf", output, "--export-gdf-null", "-1e30"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("does not fit")) << run.err.toStdString();
    QFile dfn(dir.filePath("out/x.dfn"));
    ASSERT_TRUE(dfn.open(QIODevice::ReadOnly));
    const QString definition = QString::fromLatin1(dfn.readAll());
    const qsizetype at = definition.indexOf("; ALT:");
    ASSERT_GE(at, 0) << definition.toStdString();
    // In E16.8 the null is -1.00000000E+30, which takes 15 characters and so fits the 16 of the
    // field.
    EXPECT_TRUE(definition.mid(at).startsWith("; ALT:E16.8 : Alt,NULL=-1e+30")) << definition.toStdString();
    QFile dat(output);
    ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = dat.readAll().split('\n');
    ASSERT_GE(records.size(), 3);
    EXPECT_FALSE(records[1].contains('*')) << records[1].constData();
    // ALT is the field of 16 before the three of Z that end the record.
    const auto alt = [](const QByteArray& record) { return record.trimmed().right(64).left(16); };
    // The last 64 characters are four fields of 16, ALT and the three Z; the first 16 of those are
    // ALT. Counting from the right makes the widths of the earlier fields irrelevant.
    EXPECT_EQ(alt(records[1]).toDouble(), -1e30) << records[1].constData();
    // The neighbouring station keeps its real value, so the null went only where it was needed.
    EXPECT_EQ(alt(records[0]).toDouble(), 30.0) << records[0].constData();
}

}  // namespace
