// Preparing a Run Package from a generated project: every file of the run folder, the run
// record, the folder names and the failures that must leave no launchable run behind.

#include "processing/external/PlaybookTrust.h"
#include "common/LockHolders.h"
#include "processing/external/RunPreparation.h"

#include "RunFolderFixture.h"

#include "common/SurveyProject.h"
#include "core/ProjectDataset.h"
#include "platform/ProcessGroups.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <csignal>

using namespace processing::external;

namespace {

// Every test starts from its own temporary folder holding a generated two-line survey project and
// a small playbook. The job builders supply the JSON that describes a run, a test alters it as
// needed, and prepare() hands it to prepareRunPackage together with the fixture's dataset, paths
// and selection. What comes back is checked twice: in the returned Outcome, and on disk in the run
// folder. Since the fixture is built anew for each test, run folders from one test cannot
// influence the names or counts in another.
class RunPreparation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These sizes are repeated as literals further down: 2 lines of 12 stations make the 24
        // records, and 20 gates make the window counts and the width of the input rows. Change
        // them together.
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 12;
        options.components = 1;
        options.gates = 20;
        auto survey = testsupport::makeSurveyDataset(m_dir.path(), options);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // empty dataset.
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        m_dataset = survey.dataset;
        m_project = m_dir.filePath("project");
        m_playbook = m_dir.filePath("library/inverter");
        // The script uses both placeholder spellings, {NAME} and ${NAME}, so one rendered file
        // shows that each is filled in.
        ASSERT_TRUE(runfixture::writeBytes(m_playbook + "/run.sh",
                                           "#!/bin/sh\n# {INPUT_DATA} in ${RUN_DIR}, line column {COL_LINE}\n"));
        // The owner's execute bit is set here because PlainJobWritesEveryFile expects to find it
        // on the prepared copy as well.
        QFile::setPermissions(m_playbook + "/run.sh", QFile::permissions(m_playbook + "/run.sh") | QFileDevice::ExeOwner);
        // This file is listed without the template flag, so its placeholder has to arrive in the
        // run folder unchanged.
        ASSERT_TRUE(runfixture::writeBytes(m_playbook + "/data/static.txt", "${NOT_RENDERED}\n"));
        ASSERT_TRUE(runfixture::writeJson(m_playbook + "/recipe.json", runfixture::recipe()));
        m_selection.lineIndices = {0, 1};
        // The range spans all finite doubles, so no station is filtered out by position. The lower
        // end is -max() because min() is the smallest positive normal value, not the most negative
        // one.
        m_selection.firstStation = -std::numeric_limits<double>::max();
        m_selection.lastStation = std::numeric_limits<double>::max();
    }

    QJsonObject plainJob() const
    {
        const auto file = [](const char* path, bool isTemplate = false) {
            return QJsonObject{{"source", path}, {"target", path}, {"template", isTemplate}};
        };
        return QJsonObject{
            {"name", "inv"},
            {"entry", "run.sh"},
            {"recoveryEntry", "run.sh"},
            {"runLabel", "first"},
            {"fields", QJsonArray{QJsonObject{{"label", "RECORD"}, {"source", "@record"}, {"count", 1}},
                                  QJsonObject{{"label", "LINE"}, {"source", "@line"}, {"count", 1}},
                                  QJsonObject{{"label", "EAST"}, {"source", "@easting"}, {"count", 1}}}},
            {"files", QJsonArray{file("run.sh", true), file("data/static.txt")}},
            {"output", QJsonObject{{"data", "output/inv.dat"}, {"definition", "output/inv.dfn"}, {"importJson", "recipe.json"}}},
        };
    }

    // A job that describes its columns through bindings, each of which becomes a ${name} token.
    // The gates, centres and times bindings refer to the column binding "em" by its name, not to
    // the series. SetUp does not create control.txt, so a test must write it before preparing this
    // job.
    QJsonObject bindingJob() const
    {
        const auto binding = [](const char* name, const char* mode, QJsonObject extra) {
            extra.insert("name", name);
            extra.insert("mode", mode);
            return extra;
        };
        // The series name is read from the generated survey, so the job keeps working whatever
        // name the generator picks.
        const QString component = m_dataset.lines[0].stations[0].series[0].name;
        // One width for each of the 20 gates, separated by spaces.
        const QString widths = QStringList(20, "0.000001").join(' ');
        QJsonObject job = plainJob();
        // The field list has to come from the bindings here, so the explicit one is taken out.
        job.remove("fields");
        job.insert("files", QJsonArray{QJsonObject{{"source", "control.txt"}, {"target", "control.txt"}, {"template", true}},
                                       QJsonObject{{"source", "run.sh"}, {"target", "run.sh"}}});
        job.insert("bindings", QJsonArray{binding("inputData", "input", {}),
                                          binding("em", "column", {{"source", component}}),
                                          binding("gates", "windowCount", {{"source", "em"}}),
                                          binding("centres", "windowCentresMs", {{"source", "em"}}),
                                          binding("times", "windowTimes", {{"source", "em"}, {"value", widths}}),
                                          binding("out", "path", {{"value", "work"}}),
                                          binding("title", "text", {{"value", "Run A"}})});
        return job;
    }

    // Passes the fixture's state on unchanged; a test varies only the job, the result name or the
    // hooks. The hooks can replace the clock from which the run folder name is made.
    Outcome prepare(const QJsonObject& job, const QString& result = "R1", const PrepareHooks& hooks = {}) const
    {
        return prepareRunPackage(m_dataset, m_project, m_playbook, job, m_selection, result, "Append", hooks);
    }

    // The folder name contains the job's name, "inv", so this path fits only jobs that keep the
    // name given in plainJob().
    QString runsFolder() const { return m_project + "/playbook-inv/runs"; }

    // Deletes the project, the playbook and all run folders when the fixture is destroyed.
    QTemporaryDir m_dir;
    // A copy belonging to the test, which may change it, for example by emptying a line to force a
    // read from the archive.
    core::ProjectDataset m_dataset;
    QString m_project;
    QString m_playbook;
    Selection m_selection;
};

TEST_F(RunPreparation, PlainJobWritesEveryFile)
{
    // A line that is not in memory is read from the archive.
    m_dataset.lines[1].stations.clear();
    const Outcome outcome = prepare(plainJob());
    // Fatal on purpose: everything after it reads files below outcome.runFolder.
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    const QDir run(outcome.runFolder);
    EXPECT_TRUE(outcome.runFolder.startsWith(runsFolder() + "/"));
    EXPECT_TRUE(outcome.runFolder.endsWith("-first"));
    // The emptied second line still contributes its 12 stations: 12 from memory plus 12 from the
    // archive. Without the archive read the total would be 12.
    EXPECT_EQ(outcome.preparedStations, 24);
    // Results go beside the runs folder, under the playbook's folder in the project, and not into
    // the run folder.
    EXPECT_EQ(outcome.resultFolder, m_project + "/playbook-inv/R1");

    const QJsonObject record = runfixture::readJson(run.filePath("run.json"));
    EXPECT_EQ(record.value("status").toString(), "prepared");
    EXPECT_EQ(record.value("records").toArray().size(), 24);
    // Record ids start at 1 and continue across lines, so the last of the 24, at index 23, has id
    // 24.
    EXPECT_EQ(record.value("records").toArray()[23].toObject().value("id").toInt(), 24);
    EXPECT_EQ(record.value("mode").toString(), "Append");
    EXPECT_EQ(record.value("sourceFolder").toString(), m_project);
    // Anchored at both ends, so a shorter, longer or upper-case digest does not match.
    const QRegularExpression hex64("^[0-9a-f]{64}$");
    EXPECT_TRUE(hex64.match(record.value("configHash").toString()).hasMatch());
    EXPECT_TRUE(hex64.match(record.value("inputConfigHash").toString()).hasMatch());
    EXPECT_TRUE(record.contains("createdLocal") && record.contains("updatedLocal"));
    const QJsonObject tokens = record.value("resolvedTokens").toObject();
    // EAST is the third field and the two before it take one column each: 1 + 1 + 1 = 3.
    EXPECT_EQ(tokens.value("COL_EAST").toInt(), 3);
    EXPECT_EQ(tokens.value("RUN_DIR").toString(), outcome.runFolder);

    // Keys come out sorted.
    const QByteArray text = runfixture::readBytes(run.filePath("run.json"));
    QStringList keys;
    // Only keys indented by exactly four spaces match, which leaves out the keys of nested
    // objects. The raw text is searched because a parsed QJsonObject sorts its keys itself and
    // would hide the order in the file.
    for (const auto& match : QRegularExpression("^    \"([A-Za-z]+)\":", QRegularExpression::MultilineOption).globalMatch(QString::fromUtf8(text)))
        keys << match.captured(1);
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(keys, sorted);
    // Pins the number of top-level keys; a key added to the run record has to be counted here too.
    EXPECT_EQ(keys.size(), 16);
    // Launch compares this digest of the Job and its copied files.
    EXPECT_TRUE(hex64.match(record.value("packageDigest").toString()).hasMatch());
    // The digest is computed again from the folder and the job stored in the record, so the saved
    // value must describe the files as they finally stand, after rendering.
    EXPECT_EQ(record.value("packageDigest").toString(),
              runPackageDigest(outcome.runFolder, record.value("job").toObject()));

    // {INPUT_DATA} became the bare file name, ${RUN_DIR} the full run folder, and {COL_LINE} the
    // column 2, as LINE follows the one-column RECORD.
    EXPECT_EQ(runfixture::readBytes(run.filePath("run.sh")),
              "#!/bin/sh\n# input.dat in " + outcome.runFolder.toUtf8() + ", line column 2\n");
    EXPECT_TRUE(QFile::permissions(run.filePath("run.sh")) & QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::permissions(run.filePath("data/static.txt")) & QFileDevice::ExeOwner);
    EXPECT_EQ(runfixture::readBytes(run.filePath("data/static.txt")), "${NOT_RENDERED}\n");
    // One text line per station and no header line: 2 lines times 12 stations.
    EXPECT_EQ(runfixture::readBytes(run.filePath("input.dat")).count('\n'), 24);
    const QByteArray dfn = runfixture::readBytes(run.filePath("input.dfn"));
    EXPECT_TRUE(dfn.startsWith("DEFN 1 ST=RECD,RT=; RECORD:E24.17 : @record channel 1 export scale 1,NULL=-99999\r\n"));
    EXPECT_TRUE(dfn.contains("; LINE:A25 : @line")) << dfn.toStdString();
    // The recorded job does not keep the name "recipe.json": the recipe is stored under a name
    // with 16 hex digits, and importJson points to that file. Its content stays equal to the
    // playbook's recipe.
    const QString recipeName = record.value("job").toObject().value("output").toObject().value("importJson").toString();
    EXPECT_TRUE(QRegularExpression("^import-recipe-[0-9a-f]{16}\\.json$").match(recipeName).hasMatch());
    EXPECT_EQ(runfixture::readJson(run.filePath(recipeName)), runfixture::recipe());
    EXPECT_EQ(runfixture::readJson(run.filePath("job.json")), record.value("job").toObject());
    EXPECT_TRUE(QFile::permissions(run.filePath("import-results.sh")) & QFileDevice::ExeOther);
    EXPECT_TRUE(runfixture::readBytes(run.filePath("README.md")).startsWith("# Run Package setup summary\n"));
}

TEST_F(RunPreparation, BindingJobRendersItsTokens)
{
    ASSERT_TRUE(runfixture::writeBytes(m_playbook + "/control.txt",
                                       "data=${inputData}\ncolumn=${em}\ngates=${gates}\ncentres=${centres}\n"
                                       "out=${out}\ntitle=${title}\nleft={ALONE}\ntimes:\n${times}\n"));
    const Outcome outcome = prepare(bindingJob());
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    const QString control = QString::fromUtf8(runfixture::readBytes(outcome.runFolder + "/control.txt"));
    // "em" is the only mapped series and therefore starts in column 1; gates counts its 20
    // channels.
    EXPECT_TRUE(control.startsWith("data=input.dat\ncolumn=1\ngates=20\ncentres="));
    // A relative path binding becomes an absolute path in the run folder. {ALONE} matches no token
    // and is left as it stands instead of being treated as an error.
    EXPECT_TRUE(control.contains("out=" + outcome.runFolder + "/work\ntitle=Run A\nleft={ALONE}\ntimes:\n"));
    // One gate a line.
    EXPECT_EQ(control.section("times:\n", 1).count('\n'), 20);
    // One tab in each of the 20 lines, so every gate is written as two values. The last line break
    // comes from the template, not from the token.
    EXPECT_EQ(control.section("times:\n", 1).count('\t'), 20);
    // Preparing the run also creates the folder that a path binding names, so the entry can write
    // there at once.
    EXPECT_TRUE(QFileInfo(outcome.runFolder + "/work").isDir());
    const QJsonObject job = runfixture::readJson(outcome.runFolder + "/job.json");
    // No binding maps @record, so a "_record" field is appended after the mapped ones. At the end
    // it cannot shift the column numbers already given to them.
    EXPECT_EQ(job.value("fields").toArray().last().toObject().value("label").toString(), "_record");
    // 20 gate values plus the appended record number make 21 columns.
    EXPECT_EQ(runfixture::readBytes(outcome.runFolder + "/input.dat").split('\n').first().split('\t').size(), 21);
}

TEST_F(RunPreparation, OneMillisecondGivesNumberedFolders)
{
    const QDateTime fixed(QDate(2026, 1, 31), QTime(14, 5, 9, 123));
    // With the clock fixed, two runs ask for the same folder name, which a real clock would rarely
    // produce.
    const PrepareHooks hooks{[fixed] { return fixed; }};
    QJsonObject job = plainJob();
    const QString stamp = runsFolder() + "/20260131-140509-123";
    // An empty label adds no suffix and a padded one is trimmed. The names expected are the stamp,
    // then stamp-2, then stamp-label, then stamp-2-label: the number stands before the label, and
    // counting starts again for another label because the whole name is what must be free.
    for (const char* label : {"", " label "}) {
        job.insert("runLabel", label);
        const QString suffix = QString(label).trimmed().isEmpty() ? "" : "-" + QString(label).trimmed();
        const Outcome first = prepare(job, "R1", hooks);
        const Outcome second = prepare(job, "R1", hooks);
        ASSERT_TRUE(first.ok && second.ok) << first.message.toStdString() << second.message.toStdString();
        EXPECT_EQ(first.runFolder.toStdString(), (stamp + suffix).toStdString());
        EXPECT_EQ(second.runFolder.toStdString(), (stamp + "-2" + suffix).toStdString());
    }
}

TEST_F(RunPreparation, RunFolderAttemptsEnd)
{
    const QDateTime fixed(QDate(2026, 1, 31), QTime(14, 5, 9, 123));
    QDir().mkpath(runsFolder());
    // Takes the unnumbered name with a plain file, since a file blocks the name just as a folder
    // does.
    runfixture::writeBytes(runsFolder() + "/20260131-140509-123", "a file");
    // Takes all remaining candidates. Numbering starts at 2 because the first attempt carries no
    // number.
    for (int attempt = 2; attempt <= kRunFolderAttempts; ++attempt)
        runfixture::writeBytes(runsFolder() + QString("/20260131-140509-123-%1").arg(attempt), "");
    QJsonObject job = plainJob();
    // With a label the names would end in "-first" and miss the files placed above.
    job.insert("runLabel", "");
    const Outcome outcome = prepare(job, "R1", PrepareHooks{[fixed] { return fixed; }});
    EXPECT_FALSE(outcome.ok);
    // The message names the last candidate tried, so its 1000 has to agree with
    // kRunFolderAttempts.
    EXPECT_EQ(outcome.message, "Cannot create run folder: " + runsFolder() + "/20260131-140509-123-1000");
    EXPECT_TRUE(outcome.runFolder.isEmpty());
}

TEST_F(RunPreparation, RefusedSettingsCreateNoRunFolder)
{
    const QString settings = "Choose lines, a valid range/stride, import mode and a simple result folder name "
                             "(letters, digits, underscores, hyphens, dots).";
    // "runs" is already the name of the folder that holds the run folders, and it is refused in
    // any case. The others begin with a hyphen, dot or underscore, or contain a space.
    for (const char* name : {"runs", "RUNS", "-x", ".x", "_x", "a b"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = prepare(plainJob(), name);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, settings);
    }
    // The import mode is compared with its case: "append" is refused although "Append" is
    // accepted.
    EXPECT_EQ(prepareRunPackage(m_dataset, m_project, m_playbook, plainJob(), m_selection, "R1", "append").message,
              settings);
    EXPECT_FALSE(QFileInfo::exists(runsFolder()));

    // The result folder's parent is compared exactly: another spelling is another folder.
    QDir().mkpath(m_project + "/playbook-inv");
    QDir().mkpath(m_project + "/Playbook-inv/R1");
    // Both links lie directly in the playbook's folder and have acceptable names, so only
    // following them reveals the problem. R2 leads to a folder whose parent differs from the right
    // one in a single capital; R3 leads to that other parent itself.
    QFile::link(m_project + "/Playbook-inv/R1", m_project + "/playbook-inv/R2");
    QFile::link(m_project + "/Playbook-inv", m_project + "/playbook-inv/R3");
    const QString linked = "Result folder must be a direct, non-linked child of the project's playbook folder.";
    EXPECT_EQ(prepare(plainJob(), "R2").message, linked);
    EXPECT_EQ(prepare(plainJob(), "R3").message, linked);
    EXPECT_FALSE(QFileInfo::exists(runsFolder()));
}

TEST_F(RunPreparation, RecipeAmongThePlaybookFilesIsReadAfterRendering)
{
    // SetUp has already put a recipe.json without this placeholder into the playbook folder.
    // Finding "2" in the result therefore proves that the rendered file with that target was used,
    // not the playbook's own copy.
    ASSERT_TRUE(runfixture::writeBytes(m_playbook + "/recipe.tpl",
                                       R"({"version": 1, "columnMappings": [{"role": "LineId", "fieldName": "{COL_LINE}"}]})"));
    QJsonObject job = plainJob();
    QJsonArray files = job.value("files").toArray();
    files.append(QJsonObject{{"source", "recipe.tpl"}, {"target", "recipe.json"}, {"template", true}});
    job.insert("files", files);
    const Outcome outcome = prepare(job);
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    // The stored recipe has a generated name, so it is looked up in the prepared job.
    const QString name = runfixture::readJson(outcome.runFolder + "/job.json")
                             .value("output").toObject().value("importJson").toString();
    const QJsonArray mappings = runfixture::readJson(outcome.runFolder + "/" + name).value("columnMappings").toArray();
    // The placeholder stands inside quotes in the template, so the column number arrives as text.
    EXPECT_EQ(mappings.at(0).toObject().value("fieldName").toString(), "2");

    // Another spelling names another file: the recipe is read from the playbook folder, where it is missing.
    QJsonObject output = job.value("output").toObject();
    // Targets are matched with their case, so "Recipe.json" does not find the rendered
    // "recipe.json".
    output.insert("importJson", "Recipe.json");
    job.insert("output", output);
    const Outcome other = prepare(job);
    EXPECT_FALSE(other.ok);
    EXPECT_TRUE(other.message.startsWith("Cannot read " + m_playbook + "/Recipe.json")) << other.message.toStdString();
    // A recipe that cannot be read is reported without a run folder, unlike the late failure in
    // the next test.
    EXPECT_TRUE(other.runFolder.isEmpty());
}

TEST_F(RunPreparation, LateFailuresLeaveAFailedRun)
{
    // README.md is a folder, so the summary cannot be written: the run must not say "prepared".
    QJsonObject job = plainJob();
    // The target "README.md/x" needs a folder called README.md, which blocks the summary file of
    // that name. The failure thus comes after the run folder and its files exist.
    job.insert("files", QJsonArray{QJsonObject{{"source", "run.sh"}, {"target", "run.sh"}},
                                   QJsonObject{{"source", "data/static.txt"}, {"target", "README.md/x"}}});
    const Outcome outcome = prepare(job);
    EXPECT_FALSE(outcome.ok);
    // A late failure still returns the run folder, so its path can be used in the expected message
    // and to read the record.
    EXPECT_TRUE(outcome.message.startsWith("Cannot write " + outcome.runFolder + "/README.md")) << outcome.message.toStdString();
    EXPECT_EQ(runfixture::readJson(outcome.runFolder + "/run.json").value("status").toString(), "failed");
}

TEST_F(RunPreparation, TemplateValuesWithLineBreaksAreRefused)
{
    ASSERT_TRUE(runfixture::writeBytes(m_playbook + "/control.txt", "title=${title}\n"));
    QJsonObject job = bindingJob();
    QJsonArray bindings = job.value("bindings").toArray();
    // Index 6 is the "title" entry of bindingJob(); reordering the bindings there would replace a
    // different one. The line break matters because the second half of the value would become a
    // line of its own in the rendered file. Window times also span several lines but are accepted.
    bindings[6] = QJsonObject{{"name", "title"}, {"mode", "text"}, {"value", "x\nrm -rf /"}};
    job.insert("bindings", bindings);
    const Outcome outcome = prepare(job);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Value of ${title} contains a line break; it cannot be written into a playbook file.");
    // The refusal must come before the file is written, not after a part of it.
    EXPECT_FALSE(QFileInfo::exists(outcome.runFolder + "/control.txt"));
}

TEST_F(RunPreparation, RelativeExecutableIsFoundBesideThePlaybookThenOnPath)
{
    QJsonObject job = plainJob();
    // "run.sh" exists in the playbook folder, "sh" is found only through PATH, and the third name
    // is in neither place.
    QJsonObject parameters{{"EXE", "run.sh"}};
    job.insert("parameters", parameters);
    const Outcome beside = prepare(job);
    EXPECT_TRUE(beside.ok) << beside.message.toStdString();
    parameters.insert("EXE", "sh");
    // The job holds a copy of the parameters, so changing the local object has no effect until it
    // is inserted again.
    job.insert("parameters", parameters);
    const Outcome onPath = prepare(job);
    EXPECT_TRUE(onPath.ok) << onPath.message.toStdString();
    // The two jobs differ only in EXE, so different hashes show that the executable setting is
    // part of inputConfigHash.
    EXPECT_NE(runfixture::readJson(beside.runFolder + "/run.json").value("inputConfigHash"),
              runfixture::readJson(onPath.runFolder + "/run.json").value("inputConfigHash"));
    parameters.insert("EXE", "no-such-program-here");
    job.insert("parameters", parameters);
    EXPECT_EQ(prepare(job).message, "Cannot read configured executable: no-such-program-here");
}

TEST_F(RunPreparation, DevtoolPreparesOrFails)
{
    const QString tool = QStringLiteral(TESSARON_BINARY_DIR "/bin/fenwright-devtool");
    // The tool is a separate program that may not have been built; its absence skips the test
    // instead of failing it.
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "fenwright-devtool is not built";
    const QString jobFile = m_dir.filePath("job.json");
    ASSERT_TRUE(runfixture::writeJson(jobFile, plainJob()));
    const QStringList common{"prepare", "--project", m_project, "--playbook", m_playbook, "--job", jobFile,
                             "--lines", "0,1", "--mode", "Append"};
    QProcess good;
    good.start(tool, common + QStringList{"--result", "R1"});
    // The time limit turns a hanging tool into a failed test.
    ASSERT_TRUE(good.waitForFinished(30000));
    EXPECT_EQ(good.exitCode(), 0) << good.readAllStandardError().toStdString();
    // On success standard output holds just the run folder path, so a script can use it directly
    // once the line end is trimmed.
    const QString runFolder = QString::fromUtf8(good.readAllStandardOutput()).trimmed();
    EXPECT_EQ(runfixture::readJson(runFolder + "/run.json").value("status").toString(), "prepared");
    EXPECT_EQ(runfixture::readJson(runFolder + "/run.json").value("records").toArray().size(), 24);

    QProcess bad;
    bad.start(tool, common + QStringList{"--result", "runs"});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 1);
    // Compared in full, so the message must be all that the tool writes to standard error.
    EXPECT_EQ(bad.readAllStandardError(), "Choose lines, a valid range/stride, import mode and a simple result folder "
                                          "name (letters, digits, underscores, hyphens, dots).\n");
    // Only the successful call left a folder; the refused one added none.
    EXPECT_EQ(QDir(runsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(RunPreparation, DevtoolLaunchesCancelsListsAndHoldsTheLock)
{
    const QString tool = QStringLiteral(TESSARON_BINARY_DIR "/bin/fenwright-devtool");
    if (!QFileInfo(tool).isExecutable())
        GTEST_SKIP() << "fenwright-devtool is not built";
    const QString jobFile = m_dir.filePath("job.json");
    ASSERT_TRUE(runfixture::writeJson(jobFile, plainJob()));
    // Returns -1 when the tool does not start or does not end within a minute, which cannot be
    // confused with the expected exit codes 0 and 1. Output is stored only where a pointer is
    // given, and it replaces what the variable held before.
    const auto run = [&tool](const QStringList& arguments, QByteArray* out = nullptr, QByteArray* err = nullptr) {
        QProcess process;
        process.start(tool, arguments);
        if (!process.waitForFinished(60000))
            return -1;
        if (out)
            *out = process.readAllStandardOutput();
        if (err)
            *err = process.readAllStandardError();
        return process.exitCode();
    };
    // Overwrites the playbook's run.sh before each preparation. Runs prepared earlier are
    // unaffected because each has its own copy. Returns the folder the tool printed, which is why
    // callers check it for being empty.
    const auto prepareRun = [&](const QByteArray& script, const QString& result) {
        runfixture::writeBytes(m_playbook + "/run.sh", "#!/bin/sh\n" + script + "\n");
        QByteArray out;
        run({"prepare", "--project", m_project, "--playbook", m_playbook, "--job", jobFile, "--lines", "0",
             "--result", result},
            &out);
        return QString::fromUtf8(out).trimmed();
    };

    // A failing entry: its exit code and output are kept.
    const QString failing = prepareRun("echo hi; exit 3", "R1");
    ASSERT_FALSE(failing.isEmpty());
    QByteArray out;
    // The tool returns 0 although the entry ends with 3: its own exit code tells whether launching
    // worked, and the entry's code goes to exit.json.
    EXPECT_EQ(run({"launch", failing, "--wait"}, &out), 0);
    EXPECT_EQ(runfixture::readJson(failing + "/run.json").value("status").toString(), "failed");
    EXPECT_EQ(runfixture::readJson(failing + "/exit.json").value("exitCode").toInt(), 3);
    EXPECT_EQ(runfixture::readBytes(failing + "/stdout.log"), "hi\n");
    EXPECT_TRUE(out.contains("Process exit: 3")) << out.toStdString();

    // Cancel ends the entry and the grandchild it left in the background.
    const QString sleeping = prepareRun("sleep 300 &\nsleep 300", "R2");
    ASSERT_FALSE(sleeping.isEmpty());
    EXPECT_EQ(run({"launch", sleeping, "--cancel-after", "1", "--wait"}), 0);
    const QJsonObject record = runfixture::readJson(sleeping + "/run.json");
    EXPECT_EQ(record.value("status").toString(), "cancelled");
    // pgrep -g lists the members of a process group and exits with 1 when it finds none. The
    // recorded pid serves as the group id, so this covers the background sleep as well as the
    // script.
    EXPECT_EQ(QProcess::execute("pgrep", {"-g", QString::number(qint64(record.value("pid").toDouble()))}), 1);

    // An entry that survives SIGTERM is killed after the grace, with all it started.
    const QString stubborn = prepareRun("trap 'echo ignored-term' TERM\nsleep 300 &\nwhile :; do sleep 1; done", "R5");
    ASSERT_FALSE(stubborn.isEmpty());
    EXPECT_EQ(run({"launch", stubborn, "--cancel-after", "1", "--wait"}), 0);
    const QJsonObject stubbornRecord = runfixture::readJson(stubborn + "/run.json");
    EXPECT_EQ(stubbornRecord.value("status").toString(), "cancelled");
    // Shows that the entry got SIGTERM first and was not killed outright.
    EXPECT_TRUE(runfixture::readBytes(stubborn + "/stdout.log").contains("ignored-term")) << "SIGTERM never arrived";
    EXPECT_EQ(QProcess::execute("pgrep", {"-g", QString::number(qint64(stubbornRecord.value("pid").toDouble()))}), 1);

    EXPECT_EQ(run({"list", m_project}, &out), 0);
    EXPECT_TRUE(out.contains(QString(failing + "\tfailed\t").toUtf8())) << out.toStdString();
    EXPECT_TRUE(out.contains(QString(sleeping + "\tcancelled\t").toUtf8()));

    // A record naming a live process that is not its Job (the pid reused): attach ends the Job
    // as failed without an exit code and leaves that process alone.
    qint64 stranger = 0;
    // Started detached, so it is not a child of the tool and has nothing to do with the run.
    ASSERT_TRUE(QProcess::startDetached("/bin/sleep", {"300"}, QString(), &stranger));
    platform::ProcessIdentity strangerIdentity;
    ASSERT_TRUE(platform::readProcessIdentity(stranger, &strangerIdentity));
    const QString reused = prepareRun("exit 0", "R6");
    QJsonObject reusedRecord = runfixture::readJson(reused + "/run.json");
    reusedRecord.insert("status", "running");
    reusedRecord.insert("pid", double(stranger));
    // The pid and boot id match the live process, but the start time is off by 7. That alone has
    // to be enough to tell that the pid now belongs to another process.
    reusedRecord.insert("launch", QJsonObject{{"processStartTime", QString::number(strangerIdentity.startTime + 7)},
                                              {"bootId", strangerIdentity.bootId}});
    ASSERT_TRUE(runfixture::writeJson(reused + "/run.json", reusedRecord));
    EXPECT_EQ(run({"attach", reused}, &out), 0);
    EXPECT_EQ(runfixture::readJson(reused + "/run.json").value("status").toString(), "failed");
    EXPECT_TRUE(out.contains("The Job's process ended without recording an exit code")) << out.toStdString();
    // Has to be checked before the process is killed in the next statement.
    EXPECT_TRUE(platform::isSameProcessAlive(strangerIdentity)) << "the unrelated process was touched";
    ::kill(pid_t(stranger), SIGKILL);

    // While another process holds the source lock nothing is prepared or launched.
    const QString ready = prepareRun("exit 0", "R3");
    QProcess holder;
    holder.start(tool, {"hold-lock", m_project, "--seconds", "30"});
    // Waits until the tool reports the lock. Without this the next preparation could come first
    // and succeed.
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    EXPECT_EQ(holder.readLine(), "locked\n");
    // The holder is named: this account, the tool's process.
    const QString holderText = testsupport::lockHolderText(holder.processId(), "fenwright-devtool");
    const QByteArray lockText =
        QStringLiteral("Another external operation is active for this source project (%1).\n").arg(holderText).toUtf8();
    QByteArray err;
    EXPECT_EQ(run({"prepare", "--project", m_project, "--playbook", m_playbook, "--job", jobFile, "--lines", "0",
                   "--result", "R4"},
                  nullptr, &err),
              1);
    EXPECT_EQ(err, lockText);
    EXPECT_EQ(run({"launch", ready}, nullptr, &err), 1);
    EXPECT_EQ(err, lockText);
    // The refused launch must not touch the record, so the run can still be launched later.
    EXPECT_EQ(runfixture::readJson(ready + "/run.json").value("status").toString(), "prepared");
    // The window program's run import takes the same lock.
    const QString tessaron = QStringLiteral(TESSARON_BINARY_DIR "/bin/tessaron");
    // The window program is optional in a build; without it only this last check is left out.
    if (QFileInfo(tessaron).isExecutable()) {
        QProcess import;
        import.start(tessaron, {"--import-run", ready});
        ASSERT_TRUE(import.waitForFinished(60000));
        EXPECT_EQ(import.exitCode(), 1);
        EXPECT_TRUE(import.readAllStandardError().contains(
            QStringLiteral("Import failed: another external application operation is using this source project (%1).")
                .arg(holderText)
                .toUtf8()));
    }
    // Ends the holder instead of waiting out its 30 seconds; it is waited for so that it is gone
    // before the temporary project is deleted.
    holder.kill();
    holder.waitForFinished();
}

}  // namespace
