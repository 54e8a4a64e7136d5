// Importing a finished run's results into its Result Project.

#include "processing/external/JobChecks.h"
#include "platform/FileLock.h"
#include "processing/external/RunImport.h"

#include "RunFolderFixture.h"

#include "core/Paths.h"
#include "core/archive/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace processing::external;
using namespace runfixture;

namespace {

// Returns the line ids in manifest order. When the manifest cannot be loaded the list is empty and
// *stations keeps the caller's value.
std::vector<std::string> archiveLines(const QString& folder, size_t* stations = nullptr)
{
    std::error_code ec;
    const core::archive::Manifest manifest =
        core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    std::vector<std::string> ids;
    if (ec)
        return ids;
    core::archive::ArchiveReader reader(core::toFsPath(folder), manifest);
    size_t count = 0;
    for (const auto& line : manifest.lines) {
        ids.push_back(line.lineId);
        const auto payload = reader.readLineBlob(line.lineId, ec);
        // A line whose blob cannot be read still has its id in the list but adds no stations, so
        // comparing the count as well as the ids reveals a listed line without data.
        if (payload)
            count += payload->stations.size();
    }
    if (stations)
        *stations = count;
    return ids;
}

// The names come sorted, and a folder that does not exist gives an empty list.
QStringList lineFilesIn(const QString& folder)
{
    return QDir(folder).entryList({"*.qirline"}, QDir::Files);
}

// Gives each test its own temporary tree with an empty source project; the tree is deleted with
// the fixture object.
class RunImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder may itself be reached through a link. Resolving it first keeps the
        // paths built here equal, as text, to canonical ones in the expected results.
        source = QFileInfo(dir.path()).canonicalFilePath() + "/project";
        ASSERT_TRUE(QDir().mkpath(source));
    }

    // Swaps the Job inside run.json and keeps the record's other keys. A failed ASSERT here
    // returns from this helper only; the calling test is marked failed but runs on.
    void setJob(const RunFolder& run, const QJsonObject& job)
    {
        QJsonObject record = readJson(run.runJson());
        record.insert("job", job);
        ASSERT_TRUE(writeJson(run.runJson(), record));
    }

    // Merges one level deep: keys in `changes` replace or extend the default output, and the rest
    // stay. An empty string is therefore a way to blank a key, not to remove it.
    QJsonObject jobWithOutput(const QJsonObject& changes)
    {
        QJsonObject j = job();
        QJsonObject output = j.value("output").toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            output.insert(it.key(), it.value());
        // value() handed out a copy, so the changed output has to be put back into the Job.
        j.insert("output", output);
        return j;
    }

    QTemporaryDir dir;
    QString source;
};

TEST_F(RunImport, ImportsTheResultsAndMarksTheRunImported)
{
    const RunFolder run = writeRunFolder(source);
    // The recipe's own run keys give way to the run's.
    QJsonObject recipeWithRunKeys = recipe();
    recipeWithRunKeys.insert("sourcePath", "/elsewhere.dat");
    recipeWithRunKeys.insert("targetMode", "Append");
    recipeWithRunKeys.insert("appendToExisting", true);
    ASSERT_TRUE(writeJson(run.folder + "/import-recipe-demo.json", recipeWithRunKeys));

    // The import's trace reaches no console of the runner.
    static QStringList console;
    // Qt takes a plain function pointer as handler, so the lambda below can capture nothing and
    // has to reach a static list. Clearing it drops what an earlier repetition in the same process
    // left.
    console.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                                                const QString& text) {
        // The category pointer may be null. Text of other categories is swallowed while this
        // handler is installed.
        if (QByteArray(context.category ? context.category : "") == "tessaron.import")
            console << text;
    });
    const Outcome outcome = importRunResults(run.folder);
    // Restored before the first check, because a failing ASSERT returns at once and would leave
    // the handler in place for later tests.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(console.isEmpty()) << console.join('\n').toStdString();
    EXPECT_TRUE(outcome.rowWarnings.isEmpty()) << outcome.rowWarnings.join('\n').toStdString();
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(outcome.message, QString());
    EXPECT_EQ(outcome.runFolder, run.folder);
    EXPECT_EQ(outcome.resultFolder, run.resultFolder);
    // Three lines of two stations each: 3 x 2 = 6, the same number the archive is asked for below.
    EXPECT_EQ(outcome.preparedStations, 6);

    size_t stations = 0;
    EXPECT_EQ(archiveLines(run.resultFolder, &stations), (std::vector<std::string>{"100", "200", "300"}));
    EXPECT_EQ(stations, 6u);

    const QJsonObject request = readJson(run.folder + "/import.json");
    EXPECT_EQ(request.value("version").toInt(), 1);
    EXPECT_EQ(request.value("sourcePath").toString(), run.folder + "/output/inv.dat");
    EXPECT_EQ(request.value("defnPath").toString(), run.folder + "/output/inv.dfn");
    EXPECT_EQ(request.value("outputDirectory").toString(), run.resultFolder);
    EXPECT_EQ(request.value("targetMode").toString(), "Overwrite");
    // The label is the last part of the result folder's path: .../playbook-demo/result-r1 gives
    // result-r1.
    EXPECT_EQ(request.value("projectLabel").toString(), "result-r1");
    // The recipe set this key to true, so its absence shows that it was removed and not merely
    // overruled by targetMode.
    EXPECT_FALSE(request.contains("appendToExisting"));
    EXPECT_FALSE(request.contains("appendPointLogPath"));

    const QJsonObject record = readJson(run.runJson());
    EXPECT_EQ(record.value("status").toString(), "imported");
    EXPECT_EQ(record.value("resultFolder").toString(), run.resultFolder);
    // The fixture writes createdUtc; importing rewrites the record with local times in its place.
    EXPECT_FALSE(record.contains("createdUtc"));
    EXPECT_TRUE(record.contains("createdLocal"));
    EXPECT_TRUE(record.contains("updatedLocal"));
    // The marker exists to block a second import, so a completed one has to take it away.
    EXPECT_FALSE(QFileInfo::exists(run.folder + "/import.pending"));
}

// Each case spoils one thing in the same run folder and expects the exact message, no prepared
// stations, no pending marker and an unchanged verdict on the run.
TEST_F(RunImport, RefusalsBeforeThePipeline)
{
    const RunFolder run = writeRunFolder(source);
    // The raw bytes of the untouched record, so that each case can start from the same run.json
    // whatever the previous one did to it.
    const QByteArray before = [&] {
        QFile f(run.runJson());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
    };
    const QString outside = "Result destination is not a direct child of the project's playbook folder.";
    const QString dataOutside = "Results data must stay inside the run folder without links.";
    const std::vector<Case> cases{
        {"no output", [&] { QJsonObject j = job(); j.remove("output"); setJob(run, j); },
         "No output import specification is configured. The run files are retained; configure output/import JSON "
         "before importing."},
        {"recipe version 2",
         [&] {
             // The default recipe carries no version and is accepted, so the number alone causes
             // this refusal.
             QJsonObject r = recipe();
             r.insert("version", 2);
             writeJson(run.folder + "/import-recipe-demo.json", r);
         },
         "Import recipe must use JSON version 1. Resave the recipe using field names and optional 1-based column "
         "selectors."},
        {"recipe without mappings", [&] { writeJson(run.folder + "/import-recipe-demo.json", {{"useGdf2", true}}); },
         "Choose an import JSON containing column mappings."},
        {"blank recipe name is read as a file",
         [&] {
             // Two spaces are not an empty name: they are appended to the run folder as a file
             // name, and the inline recipe beside them is not used as a fallback. The expected
             // message shows the spaces after the last slash.
             QJsonObject inlineRecipe = jobWithOutput({{"importJson", "  "}, {"import", recipe()}});
             setJob(run, inlineRecipe);
         },
         "Cannot read " + run.folder + "/  : No such file or directory"},
        {"result folder in a sub-folder",
         [&] {
             // Inside the playbook folder but two levels down, so not a direct child.
             QJsonObject record = readJson(run.runJson());
             record.insert("resultFolder", source + "/playbook-demo/deeper/result");
             writeJson(run.runJson(), record);
         },
         outside},
        {"result folder beside the playbook folder",
         [&] {
             QJsonObject record = readJson(run.runJson());
             record.insert("resultFolder", source + "/result");
             writeJson(run.runJson(), record);
         },
         outside},
        {"result folder a link",
         [&] {
             // By its spelling this is a direct child of playbook-demo; only resolving the link
             // shows that it leads out of the project.
             QDir().mkpath(dir.filePath("away"));
             QFile::link(dir.filePath("away"), source + "/playbook-demo/linked");
             QJsonObject record = readJson(run.runJson());
             record.insert("resultFolder", source + "/playbook-demo/linked");
             writeJson(run.runJson(), record);
         },
         outside},
        {"playbook folder a link out of the project",
         [&] {
             // The Job is renamed so that playbook-linked becomes its own playbook folder. The
             // result folder is then a direct child by name, and the refusal has to come from the
             // parent being a link.
             QDir().mkpath(dir.filePath("elsewhere"));
             QFile::link(dir.filePath("elsewhere"), source + "/playbook-linked");
             QJsonObject linked = job();
             linked.insert("name", "linked");
             setJob(run, linked);
             QJsonObject record = readJson(run.runJson());
             record.insert("resultFolder", source + "/playbook-linked/result");
             writeJson(run.runJson(), record);
         },
         outside},
        {"results data through a link",
         [&] {
             // The link's target lies in the run folder itself, so this case shows that being a
             // link is enough for a refusal, wherever it leads.
             QFile::link(run.folder + "/output/inv.dat", run.folder + "/linked.dat");
             setJob(run, jobWithOutput({{"data", "linked.dat"}}));
         },
         dataOutside},
        {"definition in a linked folder",
         [&] {
             // Here the link is a folder on the way to the file, not the file. No inv.dfn is
             // written into it, yet the answer is about the place and not about a missing file.
             QDir().mkpath(dir.filePath("defs"));
             QFile::link(dir.filePath("defs"), run.folder + "/defs");
             setJob(run, jobWithOutput({{"definition", "defs/inv.dfn"}}));
         },
         dataOutside},
    };
    for (const Case& c : cases) {
        // Only run.json and the recipe are put back. Links and folders made by earlier cases stay,
        // so a new case needs names that are not yet taken.
        ASSERT_TRUE(writeBytes(run.runJson(), before));
        writeJson(run.folder + "/import-recipe-demo.json", recipe());
        c.arrange();
        const Outcome outcome = importRunResults(run.folder);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(outcome.preparedStations, 0) << c.what;
        EXPECT_FALSE(QFileInfo::exists(run.folder + "/import.pending")) << c.what;
        EXPECT_NE(readJson(run.runJson()).value("status").toString(), "imported") << c.what;
    }
    // Checked once after the loop: no case may have fallen back to the default result folder and
    // imported there.
    EXPECT_FALSE(QFileInfo::exists(run.resultFolder + "/project.archive"));
}

// An empty definition is passed on as such, and a recipe, unlike results data, may lie outside the
// run folder when its path is absolute.
TEST_F(RunImport, RequestWithoutDefinitionAndFromAnAbsoluteRecipe)
{
    const RunFolder run = writeRunFolder(source);
    const QString recipePath = dir.filePath("recipes/shared.json");
    ASSERT_TRUE(writeJson(recipePath, QJsonObject{{"columnMappings", QJsonArray{mapping("LineId", "LINE")}},
                                                  {"useGdf2", false}}));
    setJob(run, jobWithOutput({{"definition", ""}, {"importJson", recipePath}}));
    const Outcome outcome = importRunResults(run.folder);
    EXPECT_FALSE(outcome.ok);  // a GDF2 data file read as delimited text
    // The request is on disk although the import failed, so it can be inspected after a failure.
    const QJsonObject request = readJson(run.folder + "/import.json");
    // Compared as a QJsonValue because toString() would give an empty string for a missing key
    // too; this way the key has to be present. The same holds for the false below, which toBool()
    // could not tell from absence.
    EXPECT_EQ(request.value("defnPath"), QJsonValue(""));
    EXPECT_EQ(request.value("useGdf2"), QJsonValue(false));
    EXPECT_NE(readJson(run.runJson()).value("status").toString(), "imported");
}

TEST_F(RunImport, AFailedFirstImportLeavesNoArchiveAndNoLineFiles)
{
    const RunFolder run = writeRunFolder(source);
    // Another writer holds the archive: the lines are written, the index is not.
    ASSERT_TRUE(QDir().mkpath(run.resultFolder));
    // The lock file sits beside the archive, which is why the result folder is created first.
    platform::FileLock archiveLock(run.resultFolder + "/project.archive.lock");
    ASSERT_TRUE(archiveLock.lock(0));
    // A line file that this import did not write. Cleaning up by pattern instead of by the files
    // just written would delete it.
    ASSERT_TRUE(writeBytes(run.resultFolder + "/kept.qirline", "not ours"));

    const Outcome outcome = importRunResults(run.folder);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(run.resultFolder + "/project.archive"));
    EXPECT_EQ(lineFilesIn(run.resultFolder), QStringList{"kept.qirline"});
    EXPECT_FALSE(QFileInfo::exists(run.folder + "/import.pending"));
    EXPECT_EQ(readJson(run.runJson()).value("status").toString(), "solver-finished");

    // Once the folder is free the same run imports.
    archiveLock.unlock();
    // Succeeds without any manual repair, which shows that the failed attempt left neither a
    // marker nor a status that blocks the run.
    EXPECT_TRUE(importRunResults(run.folder).ok);
}

// The counterpart of the first-import case: when an archive was there before, a failure must not
// clear it away.
TEST_F(RunImport, AFailedImportIntoAnExistingArchiveKeepsIt)
{
    const RunFolder run = writeRunFolder(source);
    ASSERT_TRUE(importRunResults(run.folder).ok);
    const QStringList lines = lineFilesIn(run.resultFolder);
    ASSERT_EQ(lines.size(), 3);

    // The first import left the status at imported. Setting it to failed makes the second call
    // start from a run that is not marked as done.
    QJsonObject record = readJson(run.runJson());
    record.insert("status", "failed");
    writeJson(run.runJson(), record);
    QJsonObject broken = recipe();
    // NOPE is not a column of kDefinition, so the line id cannot be found in the data.
    broken.insert("columnMappings", QJsonArray{mapping("LineId", "NOPE"), mapping("Station", "FID")});
    writeJson(run.folder + "/import-recipe-demo.json", broken);
    EXPECT_FALSE(importRunResults(run.folder).ok);
    EXPECT_EQ(archiveLines(run.resultFolder), (std::vector<std::string>{"100", "200", "300"}));
}

// Covers the gap between writing the archive and recording the status. After a failure there, the
// marker is what tells the next call that the data may already be in place.
TEST_F(RunImport, AnImportWhoseStatusWasNotRecordedIsNeverRepeated)
{
    const RunFolder run = writeRunFolder(source);
    RunImportHooks hooks;
    // Takes the place of the write of run.json, touches no file and reports a full disk. The text
    // set in *error has to reach the caller unchanged.
    hooks.writeRunRecord = [](const QString& path, const QByteArray&, QString* error) {
        *error = "Cannot write " + path + ": disk full";
        return false;
    };
    const Outcome first = importRunResults(run.folder, hooks);
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.message, "Cannot write " + run.runJson() + ": disk full");
    EXPECT_EQ(archiveLines(run.resultFolder).size(), 3u);  // the data stays imported
    EXPECT_TRUE(QFileInfo::exists(run.folder + "/import.pending"));

    // Called without the hook, so the record could be written this time; the refusal comes from
    // the marker alone.
    const Outcome again = importRunResults(run.folder);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "An earlier import of this run may have completed. Check the Result Project, then "
                             "delete import.pending to import again.");

    // Removing the marker is the user's decision to import again. The run's mode is Overwrite, and
    // the archive from the first attempt is still there.
    ASSERT_TRUE(QFile::remove(run.folder + "/import.pending"));
    EXPECT_TRUE(importRunResults(run.folder).ok);
    EXPECT_EQ(readJson(run.runJson()).value("status").toString(), "imported");
}

// The Job's projectFolder is relative to the run folder and wins over the resultFolder stored in
// run.json. The nested path results/project is accepted here, although a stored result folder has
// to be a direct child of the playbook folder.
TEST_F(RunImport, ResultProjectInsideTheRunFolder)
{
    const RunFolder run = writeRunFolder(source);
    setJob(run, jobWithOutput({{"projectFolder", "results/project"}}));
    const Outcome outcome = importRunResults(run.folder);
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(outcome.resultFolder, run.folder + "/results/project");
    // The record is brought in line with the folder really used, so later readers of run.json find
    // the data.
    EXPECT_EQ(readJson(run.runJson()).value("resultFolder").toString(), run.folder + "/results/project");
    EXPECT_EQ(archiveLines(outcome.resultFolder).size(), 3u);
}

// Saving moves output/import into a file of its own and leaves its absolute path in importJson.
TEST_F(RunImport, PlaybookFilesMoveTheirInlineRecipeOut)
{
    const QString path = dir.filePath("book/playbook.json");
    QJsonObject playbook{{"name", "book"},
                         {"output", QJsonObject{{"data", "a.dat"}, {"import", recipe()}}}};
    QString error;
    ASSERT_TRUE(writePlaybookFile(path, playbook, &error)) << error.toStdString();
    // Read from the caller's object, not from the file: writePlaybookFile changes its argument
    // too, so memory and disk name the same recipe.
    const QString recipePath = playbook.value("output").toObject().value("importJson").toString();
    EXPECT_TRUE(QFileInfo(recipePath).isAbsolute());
    EXPECT_EQ(QFileInfo(recipePath).absolutePath(), dir.filePath("book"));
    EXPECT_TRUE(QFileInfo(recipePath).fileName().contains(QRegularExpression("^playbook-import-[0-9a-f]{8}\\.json$")))
        << recipePath.toStdString();
    EXPECT_EQ(readJson(recipePath), recipe());
    EXPECT_FALSE(readJson(path).value("output").toObject().contains("import"));
    EXPECT_EQ(readJson(path).value("output").toObject().value("importJson").toString(), recipePath);

    // Saved again, nothing new is written; with both keys the inline recipe is dropped.
    ASSERT_TRUE(writePlaybookFile(path, playbook, &error));
    // importJson already names a recipe, so the inline one is discarded without being written to a
    // file.
    QJsonObject both{{"output", QJsonObject{{"importJson", "mine.json"}, {"import", recipe()}}}};
    ASSERT_TRUE(writePlaybookFile(path, both, &error));
    // Still the one file from the first save: the second save had no inline recipe left to move,
    // and the third dropped its own.
    EXPECT_EQ(QDir(dir.filePath("book")).entryList({"*-import-*"}, QDir::Files).size(), 1);
    EXPECT_EQ(both.value("output").toObject(), (QJsonObject{{"importJson", "mine.json"}}));

    // A recipe that cannot be written leaves the Playbook unwritten.
    ASSERT_TRUE(writeBytes(dir.filePath("blocked"), "file"));
    // The parent path is a regular file, so no folder can be made there and the recipe cannot be
    // stored.
    QJsonObject blocked{{"output", QJsonObject{{"import", recipe()}}}};
    EXPECT_FALSE(writePlaybookFile(dir.filePath("blocked/playbook.json"), blocked, &error));
    // The caller's object has to keep its inline recipe on failure, since no other copy of it
    // exists.
    EXPECT_TRUE(blocked.value("output").toObject().contains("import"));
}

// The run has to lie in the given project and under the named playbook; a match on one of the two
// is not enough.
TEST_F(RunImport, RunsBelongToTheProjectHoldingThem)
{
    const RunFolder run = writeRunFolder(source);
    EXPECT_TRUE(isRunOfSourceProject(run.folder, source, "demo"));
    EXPECT_FALSE(isRunOfSourceProject(run.folder, source, "other"));
    // This project folder exists but does not hold the run, while the last check names a folder
    // that does not exist; both answers are a plain no.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("other")));
    EXPECT_FALSE(isRunOfSourceProject(run.folder, dir.filePath("other"), "demo"));
    EXPECT_FALSE(isRunOfSourceProject(run.folder, dir.filePath("missing"), "demo"));
}

// warningsBesideLog takes away one matching entry of warnings for each row warning, not every
// entry with that text.
TEST(RunImportWarnings, ARowWarningIsNotRepeatedAndNothingElseIsLost)
{
    struct Case {
        const char* name;
        QStringList rowWarnings;
        QStringList warnings;
        QStringList shown;
    };
    // With two row warnings among the warnings and a third that is not, the third matches nothing
    // and has no effect. In the last case two equal texts meet one row warning: 2 - 1 = 1 stays.
    const Case cases[] = {
        {"no row warnings", {}, {"Row 1 bad", "Row 2 bad"}, {"Row 1 bad", "Row 2 bad"}},
        {"only row warnings", {"Row 1 bad", "Row 2 bad", "Row 3 bad"}, {"Row 1 bad", "Row 2 bad"}, {}},
        {"warnings of the run itself", {"Row 1 bad"}, {"Row 1 bad", "Legacy TEM not written"}, {"Legacy TEM not written"}},
        // The same text given twice but caught once as a row's is still shown once.
        {"repeated text", {"Row 1 bad"}, {"Row 1 bad", "Row 1 bad"}, {"Row 1 bad"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        outcome.rowWarnings = c.rowWarnings;
        outcome.warnings = c.warnings;
        EXPECT_EQ(warningsBesideLog(outcome), c.shown);
    }
}

}  // namespace
