// tessaron --import-json, end to end on a generated survey.

#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "core/archive/ArchiveDataset.h"
#include "survey-gen/SurveyGen.h"

#include "CliRunner.h"
#include "common/SurveyProject.h"
#include "common/ThicknessModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>

namespace {

// A file that can't be opened gives a null string, the same to most comparisons as an empty file.
// Callers that need content must check for it, as SetUp does with the parsed configuration.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces whatever the file held and succeeds only when all the bytes were accepted. The parent
// folder must already exist, because QFile does not create it.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Dropping empty parts means the newline that ends the output adds no empty last element, so
// last() is the last printed line and indexes such as out[2] count non-empty lines.
QStringList textLines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The first line of `text` that starts with `prefix`, without the prefix.
QString after(const QString& text, const QString& prefix)
{
    for (const QString& line : textLines(text)) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // With no match the result is null. QFileInfo then reports no file and the path patterns fail
    // to match, so a missing "Saved ..." line shows up as a failed check in the caller.
    return QString();
}

// Ids come back in manifest order, so comparing two results checks the order of the lines as well
// as their names. A manifest that can't be loaded gives an empty list, which fails the callers'
// size check.
std::vector<std::string> manifestLineIds(const QString& folder)
{
    std::error_code ec;
    const core::archive::Manifest manifest =
        core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    std::vector<std::string> ids;
    if (ec)
        return ids;
    for (const auto& line : manifest.lines)
        ids.push_back(line.lineId);
    return ids;
}

// A small survey of 3 lines × 5 stations, written once per test into its own folder.
class ImportCommand : public ::testing::Test {
protected:
    // Generates the CSV survey and reads back what the tests need to predict the output. A fatal
    // failure here keeps the test body from running, so tests can rely on the configuration being
    // present.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Expected paths are compared as text with the ones the program prints, so symbolic links
        // in the temporary path are resolved first.
        root = QFileInfo(dir.path()).canonicalFilePath();
        surveygen::Options options;
        // The seed is part of the project label: the first test expects artifact names that start
        // with Synthetic_survey_seed_7_. The line and station counts are fixed too, as 3 × 5 gives
        // the 15 stations expected in the messages.
        options.seed = 7;
        options.lines = 3;
        options.stations = 5;
        options.components = 1;
        options.gates = 20;
        // The GDF2 test generates its own survey in another folder, so the shared one needs just
        // the CSV form.
        options.writeGdf2 = false;
        options.outputDirectory = root + QStringLiteral("/survey");
        const surveygen::Outcome outcome = surveygen::generateSurvey(options);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        config = surveygen::outputFiles(options).csvConfig;
        // Built from the same options as the files, so lineNames[i] is the number of the i-th
        // generated line without parsing the CSV.
        const surveygen::SurveyModel model(options);
        for (int line = 0; line < model.lineCount(); ++line)
            lineNames << QString::number(model.lineNumber(line));
        // Tests that need a changed configuration edit a copy of this object. An unreadable or
        // malformed file parses to an empty object, which the next check catches.
        configObject = QJsonDocument::fromJson(readText(config).toUtf8()).object();
        ASSERT_FALSE(configObject.isEmpty());
    }

    // A configuration over one of the small text fixtures, importing into <root>/<output>.
    QString fixtureConfig(const QString& fixture, const QString& output)
    {
        // The file is named after the fixture, so a second call with the same fixture in one test
        // replaces the first configuration.
        const QString path = root + QStringLiteral("/") + fixture + QStringLiteral(".import.json");
        // The output directory is inside the configuration, so runs using it need no --output. The
        // order of the mappings matters: AFailureIsPrintedOnce replaces the Easting entry by its
        // index, 2.
        const QJsonObject object{
            {"sourcePath", QStringLiteral(TESSARON_SOURCE_DIR "/tests/import/data/driver/") + fixture},
            {"outputDirectory", root + "/" + output},
            {"projectLabel", "Small"},
            {"targetMode", "Overwrite"},
            {"columnMappings",
             QJsonArray{QJsonObject{{"role", "LineId"}, {"fieldName", "Line"}},
                        QJsonObject{{"role", "Station"}, {"fieldName", "Station"}},
                        QJsonObject{{"role", "Easting"}, {"fieldName", "Easting"}},
                        QJsonObject{{"role", "Northing"}, {"fieldName", "Northing"}}}},
        };
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(writeText(path, QJsonDocument(object).toJson()));
        return path;
    }

    // Deletes the folder and everything below it when the fixture is destroyed, so project names
    // such as p1 can be reused between tests.
    QTemporaryDir dir;
    QString root;
    QString config;
    QJsonObject configObject;
    QStringList lineNames;
};

// Two groups of six digits, then an optional number: 123456_654321 and 123456_654321_2 both match.
// It is a pattern fragment, to be joined with escaped text and anchors by the caller.
const QString kStamp = QStringLiteral("\\d{6}_\\d{6}(_\\d+)?");

// Checks one import through everything it leaves behind: printed messages, three artifacts,
// manifest, settings and project history. It then starts the written launcher and checks that a
// second run adds artifacts and history without adding lines.
TEST_F(ImportCommand, ImportsAGeneratedSurveyAndItsLauncherRepeatsIt)
{
    const QString project = root + "/p1";
    const ProgramRun run = runTessaron({"--import-json", config, "--output", project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();

    EXPECT_TRUE(textLines(run.out).contains("Imported 15 stations across 3 lines. Archive files written to: " + project))
        << run.out.toStdString();
    EXPECT_EQ(run.err, "");
    // The temporary path may hold characters with a meaning in a regular expression, so the fixed
    // part is escaped before the stamp pattern is added.
    const QString base = QRegularExpression::escape(project + "/Synthetic_survey_seed_7_");
    const QString configPath = after(run.out, "Saved import config to: ");
    const QString batchPath = after(run.out, "Saved import batch to: ");
    const QString logPath = after(run.out, "Saved import log to: ");
    EXPECT_TRUE(QRegularExpression("^" + base + kStamp + "\\.import\\.json$").match(configPath).hasMatch())
        << configPath.toStdString();
    EXPECT_TRUE(QRegularExpression("^" + base + kStamp + "\\.import\\.sh$").match(batchPath).hasMatch());
    EXPECT_TRUE(QRegularExpression("^" + base + kStamp + "\\.import\\.log$").match(logPath).hasMatch());
    EXPECT_TRUE(QFileInfo(configPath).isFile());
    // The launcher is started directly further down, not through a shell command, so it needs its
    // execute permission.
    EXPECT_TRUE(QFileInfo(batchPath).isExecutable());
    EXPECT_TRUE(readText(logPath).contains("INFO Import summary: linesFound=3 linesSkipped=0 linesImported=3"));
    EXPECT_TRUE(QRegularExpression("CLI import-json end: .* \\| status=ok$").match(textLines(run.out).last()).hasMatch());

    const std::vector<std::string> ids = manifestLineIds(project);
    EXPECT_EQ(ids.size(), 3u);

    const QString crs = configObject.value("coordinateReference").toString();
    // Without this, an empty reference in the configuration would equal a missing setting in
    // tessaron.ini and the next check would prove nothing.
    ASSERT_FALSE(crs.isEmpty());
    EXPECT_EQ(QSettings(project + "/tessaron.ini", QSettings::IniFormat).value("project/coordinateReference").toString(),
              crs);

    const QString history = readText(project + "/project.log");
    // The configuration names its source relative to its own folder, while the history entry is
    // expected to show the full path.
    const QString source = root + "/survey/" + configObject.value("sourcePath").toString();
    const QRegularExpression entry("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] INFO Import: "
                                   + QRegularExpression::escape(source) + "; mode=Overwrite; 3 lines, 15 stations; 0 warnings$");
    // Must be fatal: the next check indexes the first entry.
    ASSERT_EQ(textLines(history).size(), 1) << history.toStdString();
    EXPECT_TRUE(entry.match(textLines(history)[0]).hasMatch()) << history.toStdString();

    // The launcher repeats the run: same project, same lines, its own new artifacts.
    QProcess launcher;
    // No arguments are passed, so the launcher itself has to supply the configuration and the
    // output folder.
    launcher.start(batchPath, {});
    // Waits up to two minutes. The result is also false when the process could not be started, so
    // the exit code below is read only after a real run.
    ASSERT_TRUE(launcher.waitForFinished(120000));
    const QString again = QString::fromUtf8(launcher.readAllStandardOutput());
    EXPECT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    EXPECT_TRUE(textLines(again).contains("Imported 15 stations across 3 lines. Archive files written to: " + project));
    EXPECT_NE(after(again, "Saved import config to: "), configPath);
    // The mode is Overwrite, so the same three ids must come back, not six.
    EXPECT_EQ(manifestLineIds(project), ids);
    // The history file, unlike the lines, accumulates: one entry per run.
    EXPECT_EQ(textLines(readText(project + "/project.log")).size(), 2);
}

// With no configuration there is no output folder to work in, so the run must still print its end
// marker with status=error and leave nothing new on disk.
TEST_F(ImportCommand, MissingConfigurationExitsOne)
{
    const QString missing = root + "/absent.import.json";
    const ProgramRun run = runTessaron({"--import-json", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), "Import failed: Unable to open import config " + missing);
    EXPECT_TRUE(QRegularExpression("CLI import-json end: .* \\| status=error$").match(textLines(run.out).last()).hasMatch());
    // The survey folder made by SetUp is the one entry allowed, which also rules out stray logs or
    // project folders.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"survey"}));
}

TEST_F(ImportCommand, UnwritableOutputExitsThree)
{
    // An ordinary file stands where a parent folder is needed. This fails for any user, whereas a
    // folder made read-only by its permissions would not stop a superuser.
    ASSERT_TRUE(writeText(root + "/plain", "x"));
    const ProgramRun run = runTessaron({"--import-json", config, "--output", root + "/plain/p"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(textLines(run.err).last(), "Import failed: Unable to create directory: " + root + "/plain/p (Not a directory)");
}

// A project path that does not exist: a clear refusal, and no folder appears.
TEST_F(ImportCommand, MissingProjectPathIsRefused)
{
    // The last argument is the positional project path. It is combined with a valid --output to
    // show that the refusal comes before that folder is created either.
    const ProgramRun run = runTessaron({"--import-json", config, "--output", root + "/p1", root + "/nope"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), "Import failed: project folder not found: " + root + "/nope");
    EXPECT_FALSE(QFileInfo::exists(root + "/nope"));
    EXPECT_FALSE(QFileInfo::exists(root + "/p1"));
}

// A run that imports no line is a failure of the command, after its configuration was written.
// The run's failure reaches standard error once, as the command's last word.
TEST_F(ImportCommand, AFailureIsPrintedOnce)
{
    QJsonObject object = QJsonDocument::fromJson(readText(fixtureConfig("no-line-ids.csv", "p9")).toUtf8()).object();
    QJsonArray mappings = object.value("columnMappings").toArray();
    // Index 2 is the Easting entry in the list built by fixtureConfig. Pointing it at a column the
    // source lacks makes the run fail after the configuration itself was read successfully.
    mappings[2] = QJsonObject{{"role", "Easting"}, {"fieldName", "Nope"}};
    object.insert("columnMappings", mappings);
    // Hides the fixture member of the same name, so the run below uses the altered file.
    const QString config = root + "/nope.import.json";
    ASSERT_TRUE(writeText(config, QJsonDocument(object).toJson()));
    const ProgramRun run = runTessaron({"--import-json", config});
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString();
    // Compares the whole of standard error, not just a line of it, so a second copy of the message
    // or any extra warning fails the test.
    EXPECT_EQ(run.err, "Import failed: Mapped field 'Nope' is absent from the source.\n");
}

TEST_F(ImportCommand, NothingImportedExitsTwo)
{
    const ProgramRun run = runTessaron({"--import-json", fixtureConfig("no-line-ids.csv", "p0")});
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString();
    EXPECT_EQ(textLines(run.err).last(), "Import failed: no lines were imported.");
    EXPECT_TRUE(run.out.contains("status=error"));
    // The success sentence starts with this word, so it must not appear for a run that brought in
    // nothing.
    EXPECT_FALSE(run.out.contains("Imported "));
    // The configuration is kept even though the run failed, exactly one file for the one run.
    EXPECT_EQ(QDir(root + "/p0").entryList({"*.import.json"}).size(), 1);
}

// Runs the same import at three levels. The default prints neither progress nor log messages,
// --verbose adds the progress lines, and -V2 adds the run log's INFO messages on top of them.
TEST_F(ImportCommand, VerbosityLevels)
{
    ASSERT_EQ(lineNames.size(), 3);
    // The totals are running sums: after the first line they stand at 1 line and 5 stations, after
    // the third at 3 lines and 15 stations.
    const QString lineOne = "Line: " + lineNames[0] + " (5 stations) | Total: 1 lines, 5 stations";
    const QString lineThree = "Line: " + lineNames[2] + " (5 stations) | Total: 3 lines, 15 stations";

    ProgramRun run = runTessaron({"--import-json", config, "--output", root + "/quiet"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.out.contains("Line: "));
    EXPECT_FALSE(run.out.contains("Starting import run"));

    run = runTessaron({"--import-json", config, "--output", root + "/v1", "--verbose"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(textLines(run.out).contains(lineOne)) << run.out.toStdString();
    EXPECT_TRUE(textLines(run.out).contains(lineThree));
    EXPECT_FALSE(run.out.contains("Starting import run"));

    run = runTessaron({"--import-json", config, "--output", root + "/v2", "-V2"});
    ASSERT_EQ(run.exitCode, 0);
    const QStringList out = textLines(run.out);
    EXPECT_TRUE(out.contains(lineThree));
    // After the run log's start line: the build identity, then the run log's INFO messages.
    ASSERT_GE(out.size(), 5);
    EXPECT_TRUE(out[1].startsWith("CLI import-json start: "));
    // The tag part is optional and dirty may be either value, so the check holds for tagged,
    // untagged and locally modified builds.
    EXPECT_TRUE(QRegularExpression("^Tessaron \\d+\\.\\d+\\.\\d+ \\((tag=\\S+ \\| )?dirty=(true|false)\\)$")
                    .match(out[2])
                    .hasMatch())
        << out[2].toStdString();
    EXPECT_EQ(out[3], "Starting import run");
    EXPECT_EQ(out[4], "Invocation: CLI");
    // A QStringList search with a regular expression needs the whole element to match, hence the
    // trailing wildcard.
    EXPECT_GE(out.indexOf(QRegularExpression("^Import summary: linesFound=3 .*")), 0);
}

// Warnings reach standard error at every verbosity.
TEST_F(ImportCommand, WarningsGoToStandardError)
{
    const ProgramRun run = runTessaron({"--import-json", fixtureConfig("small.csv", "ps")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(textLines(run.err).contains("Row 6 had an invalid easting value")) << run.err.toStdString();
    // The row's text must stay out of standard output, where just the number of warnings and the
    // log's path are expected.
    EXPECT_FALSE(run.out.contains("Row 6"));
    EXPECT_GE(textLines(run.out).indexOf(QRegularExpression("^Warnings recorded: 2 \\(see .*\\.import\\.log\\)$")), 0);
}

// Follows the command-line overrides into four places: the artifact names, the logged parameters,
// the project settings and the written configuration.
TEST_F(ImportCommand, OverridesAndLineFilterReachTheRun)
{
    const QString project = root + "/p1";
    // The filter has a space after its comma and leaves out the middle line. The expected
    // parameters below hold the two names without that space.
    const ProgramRun run = runTessaron({"--import-json", config, "--output", project, "--project", "East Block",
                                        "--crs", "EPSG:7850", "--filter-lines", lineNames.value(0) + ", " + lineNames.value(2)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString logPath = after(run.out, "Saved import log to: ");
    EXPECT_TRUE(QFileInfo(logPath).fileName().startsWith("East_Block_"));
    // QJsonObject keeps its keys sorted, so filterLines comes before importJsonPath and
    // coordinateReference before outputDirectory, whatever the order of the arguments. The opening
    // brace is added where the text is searched for.
    const QString expectedParameters =
        "\"filterLines\":[\"" + lineNames.value(0) + "\",\"" + lineNames.value(2) + "\"],\"importJsonPath\":\"" + config
        + "\",\"requestOverrides\":{\"coordinateReference\":\"EPSG:7850\",\"outputDirectory\":\"" + project
        + "\",\"projectLabel\":\"East Block\"},\"verboseLevel\":0}";
    EXPECT_TRUE(readText(logPath).contains("INFO Invocation parameters: {" + expectedParameters))
        << readText(logPath).toStdString();
    EXPECT_EQ(QSettings(project + "/tessaron.ini", QSettings::IniFormat).value("project/coordinateReference").toString(),
              "EPSG:7850");
    // The written configuration carries the overrides, so its launcher repeats this run.
    const QJsonObject written =
        QJsonDocument::fromJson(readText(after(run.out, "Saved import config to: ")).toUtf8()).object();
    EXPECT_EQ(written.value("projectLabel").toString(), "East Block");
    EXPECT_EQ(written.value("outputDirectory").toString(), project);
    // The default of -1 tells a missing or non-numeric entry from a real 0.
    EXPECT_EQ(written.value("delimiterComboIndex").toInt(-1), 0);
    EXPECT_EQ(written.value("headerComboIndex").toInt(-1), 0);
}

// A label far longer than a file name may be: the run's files get a shortened name, the project
// keeps the whole label.
TEST_F(ImportCommand, LongLabelKeepsTheLabelAndShortensTheFileNames)
{
    // The text starts at 29 characters and each pass adds its current length as a number: "block
    // 29 ", "block 38 " and so on. It stops at 241, and trimming the last space leaves 240.
    QString label = "Regional airborne TEM survey ";
    while (label.size() < 240)
        label += QString("block %1 ").arg(label.size());
    label = label.trimmed();
    const QString project = root + "/long";
    const ProgramRun run = runTessaron({"--import-json", config, "--output", project, "--project", label});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    std::error_code ec;
    const core::archive::Manifest manifest =
        core::archive::loadManifest(core::toFsPath(project) / "project.archive", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(QString::fromStdString(manifest.projectLabel), label);
    for (const char* prefix : {"Saved import config to: ", "Saved import batch to: ", "Saved import log to: "}) {
        const QFileInfo file(after(run.out, prefix));
        EXPECT_TRUE(file.isFile()) << prefix;
        // The start of the label must survive the shortening, so the files can still be
        // recognised.
        EXPECT_TRUE(file.fileName().startsWith("Regional_airborne_TEM_survey_block_")) << file.fileName().toStdString();
        // Counts UTF-8 bytes rather than characters.
        EXPECT_LE(file.fileName().toUtf8().size(), 160) << file.fileName().toStdString();
    }
}

// A scale given for an appended import applies to the values it brings, never to the lines the
// project already holds: the project keeps its own scale, and the new line is stored so that
// it reads as the same line imported on its own with that scale.
TEST_F(ImportCommand, AppendedCdiScaleLeavesEarlierLinesAlone)
{
    // Flattens a line to its layer values, station by station, so two results can be compared
    // index by index. A line that can't be read gives an empty vector, which is why the callers
    // check for emptiness before they trust a comparison.
    const auto cdiValues = [](const QString& folder, const QString& lineId) {
        std::error_code ec;
        const core::archive::Manifest manifest =
            core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
        std::vector<float> values;
        const std::optional<core::Line> line =
            core::archive::readArchiveLine(core::toFsPath(folder), manifest, lineId.toStdString(), ec);
        if (line) {
            for (const core::Station& station : line->stations)
                for (const core::CdiLayer& layer : station.layers)
                    values.push_back(layer.value);
        }
        return values;
    };
    const auto projectScalar = [](const QString& folder) {
        // Returned as a QVariant. A missing setting converts to 0.0, so it can't pass for the
        // expected scale of 1.0.
        return QSettings(folder + "/tessaron.ini", QSettings::IniFormat).value("cdi_data/dataScalar");
    };
    // One source per line: the survey's rows of that line under its header.
    const QString folder = QFileInfo(config).absolutePath();
    const QStringList rows = textLines(readText(folder + "/" + configObject.value("sourcePath").toString()));
    const auto lineConfig = [&](int line, const char* mode, double scalar) {
        const QString name = QStringLiteral("line%1-%2").arg(line).arg(scalar);
        QByteArray text = rows.first().toUtf8() + "\n";
        for (const QString& row : rows.mid(1)) {
            // The first column holds the line number, so this keeps the rows of one line. The
            // header was added before the loop.
            if (row.section(',', 0, 0) == lineNames.value(line))
                text += row.toUtf8() + "\n";
        }
        QJsonObject object = configObject;
        // A bare name is enough because the CSV is written beside its configuration.
        object.insert("sourcePath", name + ".csv");
        object.insert("targetMode", mode);
        object.insert("cdiDataScalar", scalar);
        EXPECT_TRUE(writeText(folder + "/" + name + ".csv", text));
        EXPECT_TRUE(writeText(folder + "/" + name + ".import.json", QJsonDocument(object).toJson()));
        return folder + "/" + name + ".import.json";
    };
    const QString project = root + "/p";
    ASSERT_EQ(runTessaron({"--import-json", lineConfig(0, "Overwrite", 1.0), "--output", project}).exitCode, 0);
    EXPECT_EQ(projectScalar(project).toDouble(), 1.0);
    const std::vector<float> before = cdiValues(project, lineNames.value(0));
    ASSERT_FALSE(before.empty());

    const ProgramRun appended = runTessaron({"--import-json", lineConfig(1, "Append", 0.001), "--output", project});
    ASSERT_EQ(appended.exitCode, 0) << appended.err.toStdString();

    EXPECT_EQ(projectScalar(project).toDouble(), 1.0);
    EXPECT_EQ(cdiValues(project, lineNames.value(0)), before);
    // A separate project with a scale of 1.0 gives the unscaled values of the appended line.
    const QString alone = root + "/alone";
    ASSERT_EQ(runTessaron({"--import-json", lineConfig(1, "Overwrite", 1.0), "--output", alone}).exitCode, 0);
    const std::vector<float> raw = cdiValues(alone, lineNames.value(1));
    const std::vector<float> stored = cdiValues(project, lineNames.value(1));
    // Both checks must be fatal or come first: the loop indexes both vectors by the size of one,
    // and with empty vectors it would compare nothing.
    ASSERT_EQ(stored.size(), raw.size());
    ASSERT_FALSE(raw.empty());
    // The project's scale stays 1.0, so the 0.001 has to be contained in the stored values: a raw
    // 250 is stored as 0.25. The tolerance covers float rounding.
    for (std::size_t i = 0; i < raw.size(); ++i)
        EXPECT_FLOAT_EQ(stored[i], raw[i] * 0.001f) << i;
}

// Gate times that cannot be trusted stop the import before anything is written; channel
// numbers never stand in for them.
TEST_F(ImportCommand, UntrustworthyGateTimesAreRefused)
{
    // Each case is bad at index 1, counted from zero: a string among the numbers, then 0.1 after
    // 0.2. The expected message names that position.
    const struct {
        QJsonArray times;
        QString message;
    } cases[] = {
        {QJsonArray{0.1, "x", 0.3}, "temTimesMs[1] is not a finite time in milliseconds."},
        {QJsonArray{0.2, 0.1}, "temTimesMs[1] is not later than the time before it."},
    };
    for (const auto& c : cases) {
        QJsonObject broken = configObject;
        QJsonArray mappings = broken.value("columnMappings").toArray();
        bool changed = false;
        // Stops after the first TEM mapping, since one bad list is enough.
        for (qsizetype i = 0; i < mappings.size() && !changed; ++i) {
            QJsonObject mapping = mappings.at(i).toObject();
            if (mapping.value("role").toString() != "TemComponent")
                continue;
            mapping.insert("temTimesMs", c.times);
            // The object is a copy of the array element, so it has to be put back for the change
            // to count.
            mappings.replace(i, mapping);
            changed = true;
        }
        // Makes sure that the configuration really was broken, and the run isn't simply importing
        // the original.
        ASSERT_TRUE(changed);
        broken.insert("columnMappings", mappings);
        const QString path = QFileInfo(config).absolutePath() + "/broken.import.json";
        ASSERT_TRUE(writeText(path, QJsonDocument(broken).toJson()));
        const QString project = root + "/times";
        const ProgramRun run = runTessaron({"--import-json", path, "--output", project});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.firstErrLine(), "Import failed: " + c.message);
        EXPECT_FALSE(QFileInfo::exists(project + "/project.archive"));
    }
}

// A coordinate reference the exports could not use is refused before anything is written, with
// the value named; one they can use goes on (the overrides test above).
TEST_F(ImportCommand, AnUnresolvableCoordinateReferenceIsRefused)
{
    // Three shapes of bad value: a well-formed code that resolves to nothing, free text and a
    // projection string.
    for (const QString& crs : {QStringLiteral("EPSG:999999"), QStringLiteral("GDA94 somewhere"), QStringLiteral("+proj=nonsense")}) {
        SCOPED_TRACE(crs.toStdString());
        const QString project = root + "/crs";
        const ProgramRun run = runTessaron({"--import-json", config, "--output", project, "--crs", crs});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.firstErrLine(), "Import failed: the coordinate reference \"" + crs
                                          + "\" cannot be resolved to an EPSG coordinate system.");
        // The project folder itself must not appear, so each pass starts from the same state
        // although they share one path.
        EXPECT_FALSE(QFileInfo::exists(project));
    }
}

// A GDF2 file cut inside its last record: the cut record is imported as before and the run
// says where the file may have been truncated.
TEST_F(ImportCommand, AGdf2FileCutInsideItsLastRecordIsNamed)
{
    surveygen::Options options;
    options.seed = 3;
    options.lines = 2;
    options.stations = 4;
    options.components = 1;
    options.gates = 20;
    options.writeCsv = false;
    options.outputDirectory = root + QStringLiteral("/gdf2");
    ASSERT_TRUE(surveygen::generateSurvey(options).ok);
    const surveygen::OutputFiles files = surveygen::outputFiles(options);
    QJsonObject object = QJsonDocument::fromJson(readText(files.gdf2Config).toUtf8()).object();
    QJsonArray mappings = object.value("columnMappings").toArray();
    // The warning names the fiducial of the cut record, so the column has to be mapped.
    mappings.append(QJsonObject{{"role", "Fiducial"}, {"fieldName", "Fiducial"}});
    object.insert("columnMappings", mappings);
    const QString gdf2Config = root + "/gdf2/fid.import.json";
    ASSERT_TRUE(writeText(gdf2Config, QJsonDocument(object).toJson()));
    // One byte per character, so the offsets and cuts below count bytes of the file.
    const QByteArray whole = readText(files.dat).toLatin1();
    ASSERT_TRUE(whole.endsWith("\r\n"));
    // The text ends in a break, so the split leaves an empty element at the end: "a\r\nb\r\n"
    // gives three parts. The last record is therefore at size - 2 and the file has size - 1 lines.
    const QList<QByteArray> records = whole.split('\n');
    const QByteArray last = records.at(records.size() - 2);
    // The line number takes the first 10 characters of a record and the fiducial the next 12, both
    // padded with spaces.
    const QString lastLine = QString::fromLatin1(last.left(10)).trimmed();
    const QString lastFiducial = QString::fromLatin1(last.mid(10, 12)).trimmed();
    const qsizetype fileLines = records.size() - 1;

    struct Case {
        const char* name;
        QByteArray data;
        bool warned;
    };
    // Removing 2 bytes takes off just the closing break and leaves the record complete, so no
    // warning may appear. Removing 9 takes the break and 7 characters of the record itself.
    const QList<Case> cases = {
        {"whole file", whole, false},
        {"last record whole, no break", whole.chopped(2), false},
        {"cut inside the last record", whole.chopped(9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the data file in place, because the configuration keeps pointing to it. Each
        // case is cut from the untouched copy in memory, not from the previous case.
        ASSERT_TRUE(writeText(files.dat, c.data));
        const ProgramRun run = runTessaron({"--import-json", gdf2Config, "--output", root + "/gp"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString warning = QStringLiteral("Line %1, fiducial %2 (file line %3): the last record is shorter than "
                                               "its definition (file may be truncated)")
                                    .arg(lastLine, lastFiducial)
                                    .arg(fileLines);
        // Comparing with the flag checks both directions: the warning must be there for the cut
        // record and absent for the other two.
        EXPECT_EQ(textLines(run.err).contains(warning), c.warned) << run.err.toStdString();
        EXPECT_EQ(run.err.contains("truncated"), c.warned) << run.err.toStdString();
    }
}

// A model whose depth channel holds layer thicknesses: a thickness is a length, so either sign
// convention stacks the same layers, the running sums of the thicknesses below each station.
TEST_F(ImportCommand, ThicknessesGiveTheSameLayersUnderEitherSignConvention)
{
    for (const QString& convention : {QStringLiteral("BelowGroundNegative"), QStringLiteral("BelowGroundPositive")}) {
        SCOPED_TRACE(convention.toStdString());
        // One project per convention, so the second pass can't read layers left by the first.
        const QString project = root + "/" + convention;
        const QString configPath = root + "/" + convention + ".import.json";
        ASSERT_TRUE(writeText(configPath,
                              QJsonDocument(testsupport::thicknessModelImportConfig(project, convention)).toJson()));
        const ProgramRun run = runTessaron({"--import-json", configPath});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
        EXPECT_TRUE(textLines(run.out).contains("Imported 48 stations across 2 lines. Archive files written to: "
                                                + project))
            << run.out.toStdString();
        // The run must not comment on depth samples or the sign convention either, as the sign
        // plays no part for thicknesses.
        EXPECT_FALSE(run.out.contains("depth samples") || run.out.contains("sign convention")) << run.out.toStdString();
        EXPECT_EQ(run.err, "");
        const testsupport::SurveyDataset imported = testsupport::loadSurveyDataset(project);
        ASSERT_TRUE(imported.ok) << imported.error.toStdString();
        // The helper describes the mismatch as text, so comparing it with an empty string prints
        // the description when the check fails.
        EXPECT_EQ(testsupport::thicknessModelDepthMismatch(imported.dataset).toStdString(), "");
    }
}

}  // namespace
