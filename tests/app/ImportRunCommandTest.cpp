// tessaron --import-run, end to end on a project imported by --import-json and a Run Folder
// written beside it.

#include "app/CliCommands.h"
#include "platform/FileLock.h"
#include "common/LockHolders.h"
#include "app/CommandLineOptions.h"
#include "survey-gen/SurveyGen.h"

#include "CliRunner.h"
#include "processing/external/RunFolderFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace runfixture;

namespace {

// Imports run folders into one shared source project and checks the exit code, the first error
// line, the status left in run.json and whether a result archive appeared. The suite setup
// generates a survey and imports it once; each test then writes run folders under names of its own
// into that project, so the tests share it without meeting each other's runs. Most runs start the
// real program, while the last test calls the command function directly to pass its own opener.
// The expected order is a finished run first, then a change to its record or surroundings, then
// the import.
class ImportRunCommand : public ::testing::Test {
protected:
    // One source project for the whole suite, imported the way users make one.
    static void SetUpTestSuite()
    {
        // Made here rather than as a static object, because constructing a QTemporaryDir already
        // creates the folder on disk.
        dir = new QTemporaryDir;
        // The canonical path has symbolic links resolved; expected messages are built from it and
        // compared as exact text.
        const QString root = QFileInfo(dir->path()).canonicalFilePath();
        surveygen::Options options;
        options.seed = 11;
        // Two lines of four stations keep the import short, since these tests look at statuses and
        // messages and not at the survey data.
        options.lines = 2;
        options.stations = 4;
        options.components = 1;
        options.gates = 20;
        options.writeGdf2 = false;
        options.outputDirectory = root + QStringLiteral("/survey");
        const surveygen::Outcome generated = surveygen::generateSurvey(options);
        ASSERT_TRUE(generated.ok) << generated.error.toStdString();
        project = root + QStringLiteral("/project");
        const ProgramRun run =
            runTessaron({"--import-json", surveygen::outputFiles(options).csvConfig, "--output", project});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    static void TearDownTestSuite()
    {
        // Deleting the object also removes the folder, with the project and every run folder in
        // it.
        delete dir;
        dir = nullptr;
    }

    // Rewrites only the status of an existing run.json; insert replaces the old value and the
    // other fields stay as they were read.
    static void setStatus(const RunFolder& run, const QString& status)
    {
        QJsonObject record = readJson(run.runJson());
        record.insert("status", status);
        writeJson(run.runJson(), record);
    }

    static QTemporaryDir* dir;
    static QString project;
};

QTemporaryDir* ImportRunCommand::dir = nullptr;
QString ImportRunCommand::project;

TEST_F(ImportRunCommand, ImportsOnceIntoThePlaybookFolder)
{
    const RunFolder run = writeRunFolder(project, "r1");
    const ProgramRun first = runTessaron({"--import-run", run.folder});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("Imported 6 records into " + QDir::toNativeSeparators(run.resultFolder)))
        << first.out.toStdString();
    EXPECT_TRUE(run.resultFolder.contains("/playbook-demo/"));
    EXPECT_EQ(readJson(run.runJson()).value("status").toString(), "imported");
    EXPECT_TRUE(QFileInfo::exists(run.resultFolder + "/project.archive"));
    // The source project's own archive is left alone and the lock is given back.
    EXPECT_TRUE(QFileInfo::exists(project + "/project.archive"));
    EXPECT_FALSE(QFileInfo::exists(project + "/.runner.lock"));

    // The same folder again: the first import recorded its status in run.json, and that alone
    // turns the second away with exit code 1.
    const ProgramRun second = runTessaron({"--import-run", run.folder});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.firstErrLine(), "Import failed: run is already imported (status=imported).");
}

TEST_F(ImportRunCommand, RefusalsAndFailures)
{
    // One row: arrange spoils a freshly written run folder, and an empty firstErrLine means that
    // only the "Import failed: " prefix is looked for, anywhere in the error output.
    struct Case {
        const char* run;
        std::function<void(const RunFolder&)> arrange;
        int exitCode;
        QString firstErrLine;
    };
    // Status is matched without regard to case, yet echoed in two ways: "Recovering" comes back as
    // written, while "IMPORTED" is reported as "imported". Two spaces count as no status. The
    // table is local to the test because the no-record text needs project, which is empty until
    // the suite setup has run.
    const std::vector<Case> cases{
        {"running", [](const RunFolder& r) { setStatus(r, "running"); }, 1,
         "Import failed: run is still active (status=running). Wait for it to finish first."},
        {"recovering", [](const RunFolder& r) { setStatus(r, "Recovering"); }, 1,
         "Import failed: run is still active (status=Recovering). Wait for it to finish first."},
        {"blank", [](const RunFolder& r) { setStatus(r, "  "); }, 1, "Import failed: run.json has no status."},
        {"prepared-case", [](const RunFolder& r) { setStatus(r, "Prepared"); }, 1,
         "Import failed: run is not importable in status 'Prepared'."},
        {"imported-case", [](const RunFolder& r) { setStatus(r, "IMPORTED"); }, 1,
         "Import failed: run is already imported (status=imported)."},
        {"no-source",
         [](const RunFolder& r) {
             QJsonObject record = readJson(r.runJson());
             record.remove("sourceFolder");
             writeJson(r.runJson(), record);
         },
         1, "Import failed: run.json has no source project folder."},
        {"other-project",
         [](const RunFolder& r) {
             // The folder really exists, so the refusal is about which project it is and not about
             // a missing path; the lock check after the loop looks inside it.
             const QString other = QFileInfo(dir->path()).canonicalFilePath() + "/other";
             QDir().mkpath(other);
             QJsonObject record = readJson(r.runJson());
             record.insert("sourceFolder", other);
             writeJson(r.runJson(), record);
         },
         1, "Import failed: This Run Package belongs to another source project."},
        {"no-record", [](const RunFolder& r) { QFile::remove(r.runJson()); }, 1,
         "Import failed: Cannot read " + project + "/playbook-demo/runs/no-record/run.json: No such file or directory"},
        {"broken-recipe",
         [](const RunFolder& r) {
             // The record stays importable and only the recipe is changed, so this row fails later
             // than the refusals and expects exit code 2 instead of 1.
             QJsonObject broken = recipe();
             broken.insert("columnMappings", QJsonArray{mapping("LineId", "NOPE"), mapping("Station", "FID")});
             writeJson(r.folder + "/import-recipe-demo.json", broken);
         },
         2, {}},
    };
    for (const Case& c : cases) {
        // The row's name is also the run folder's name, which keeps the rows apart and explains
        // the runs/no-record path in the expected message.
        const RunFolder run = writeRunFolder(project, c.run);
        c.arrange(run);
        const ProgramRun result = runTessaron({"--import-run", run.folder});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.run << ": " << result.err.toStdString();
        if (!c.firstErrLine.isEmpty())
            EXPECT_EQ(result.firstErrLine(), c.firstErrLine) << c.run;
        else
            EXPECT_TRUE(result.err.contains("Import failed: ")) << c.run << ": " << result.err.toStdString();
        // Holds for refusals and for the failed import alike: neither leaves an archive in the
        // result folder.
        EXPECT_FALSE(QFileInfo::exists(run.resultFolder + "/project.archive")) << c.run;
    }
    // A refused foreign run took no lock in the project it names.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir->path()).canonicalFilePath() + "/other/.runner.lock"));
}

TEST_F(ImportRunCommand, AHeldRunnerLockRefuses)
{
    const RunFolder run = writeRunFolder(project, "locked");
    // Taken by the test process before the program starts, so the expected message carries this
    // process's own pid and program name.
    platform::FileLock lock(project + "/.runner.lock");
    ASSERT_TRUE(lock.lock(0));
    const ProgramRun result = runTessaron({"--import-run", run.folder});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.firstErrLine(),
              QStringLiteral("Import failed: another external application operation is using this source project (%1).")
                  .arg(testsupport::lockHolderText(::getpid(), testsupport::thisProgram())));
    // The status is still the one the run had before, so a refusal over the lock does not use the
    // run up.
    EXPECT_EQ(readJson(run.runJson()).value("status").toString(), "solver-finished");
}

TEST_F(ImportRunCommand, AFailedOpenAfterTheImportExitsWithFive)
{
    const RunFolder run = writeRunFolder(project, "open");
    CommandLineOptions options;
    options.importRunFolder = run.folder;
    options.openOnImport = true;
    QString opened;
    // Called in this process so that the opener can be a lambda: it notes the folder it was given
    // and returns false to play a failed open.
    const int code = runImportRunCli(options, [&opened](const QString& target, QTextStream&, QTextStream&) {
        opened = target;
        return false;
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(opened, run.resultFolder);
    // Exit code 5 concerns the opening alone; the import before it stands and is recorded.
    EXPECT_EQ(readJson(run.runJson()).value("status").toString(), "imported");
}

}  // namespace
