// Preparing, running and importing Jobs from the runner window, single and as batches of
// variations, with a recording Job controller; and the variation checks and names themselves.

#include "RunnerWindowFixture.h"

#include "processing/external/JobChecks.h"
#include "processing/external/widgets/RunnerVariations.h"

#include "common/Screenshot.h"

#include <QCheckBox>
#include <QDateTime>
#include <QTest>

#include <cmath>

using namespace runnertest;
namespace ext = processing::external;

namespace {

// Each test drives the window through its widgets, found by object name, and then plays the
// controller's part by emitting its signals by hand. What the window asked for is read back from
// m_zeziri, the message boxes it raised from m_messages and the programs it started from
// m_started; m_answer is the button that questions get.
class RunnerJobsTest : public RunnerWindowTest {
protected:
    void SetUp() override
    {
        RunnerWindowTest::SetUp();
        open();
        // A playbook is chosen before the test body starts, so a test can click Prepare or fill in
        // variations straight away.
        choosePlaybook(m_playbook);
    }
    // Pictures show the window on the imported Musgrave survey.
    void reopenOnMusgrave()
    {
        // m_project moves to the new folder before the survey is built there. Paths a test derives
        // from m_project must therefore be computed after this call, or they still point at the
        // old project.
        m_project = m_root.filePath("musgrave");
        const testsupport::SurveyDataset survey = musgraveDataset(m_project);
        // A failed ASSERT in a helper returns from the helper only. The calling test goes on, with
        // the window it had before.
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        open(survey.dataset);
        choosePlaybook(m_playbook);
    }
    // Values are one per line, as a user would type them. On a combo box that is not editable,
    // setCurrentText takes only a text already in the list, so an unlisted name has to be added to
    // the box first.
    void setVariation(const char* parameter, const char* values, bool second = false)
    {
        child<QComboBox>(second ? "RunnerVariationParameter2" : "RunnerVariationParameter")->setCurrentText(parameter);
        child<QPlainTextEdit>(second ? "RunnerVariationValues2" : "RunnerVariationValues")->setPlainText(values);
    }
    // A prepare answered at once with a Run Folder under the project.
    static bool answerPrepared(RecordingZeziri& zeziri, const RecordingZeziri::PrepareCall& call)
    {
        ext::Outcome outcome;
        // Any run label containing "fail" is refused. A batch can thus fail one chosen Job by its
        // value: the value "fail" in second place gives the label study_Depth_2_fail.
        outcome.ok = !call.job.value("runLabel").toString().contains("fail");
        outcome.message = outcome.ok ? QString() : QStringLiteral("Run label refused.");
        // The folder follows from the label alone, so tests can rebuild the same path from a
        // recorded call and write a run.json there.
        outcome.runFolder = zeziri.sourceProjectFolder() + "/playbook-alpha/runs/" + call.job.value("runLabel").toString();
        outcome.resultFolder = zeziri.sourceProjectFolder() + "/" + call.resultName;
        outcome.preparedStations = 3;
        // The run folder is set before the signal goes out, so the window already finds the new
        // folder when it handles the outcome. A refused Job leaves the earlier run folder in
        // place.
        if (outcome.ok)
            zeziri.setRunFolder(outcome.runFolder);
        emit zeziri.prepared(outcome);
        // True even for a refused label, because the call was answered through prepared(). The
        // handler that returns false reports through operationFailed() instead and sends no
        // outcome.
        return true;
    }
};

TEST_F(RunnerJobsTest, StationBoundsAndFirstKilometresAreCheckedBeforeAnythingIsWritten)
{
    // A null error marks input that must be accepted. Blank and whitespace-only boxes count as no
    // bound, while "inf" and "nan" are refused although they parse as floating point in many
    // readers.
    const struct {
        const char* first;
        const char* last;
        const char* kilometres;
        const char* error;
    } cases[] = {
        {" 12.5 ", "", "", nullptr},
        {"", "  ", "0.5", nullptr},
        {"abc", "", "", "Station bounds must be finite numbers, or blank."},
        {"", "inf", "", "Station bounds must be finite numbers, or blank."},
        {"nan", "", "", "Station bounds must be finite numbers, or blank."},
        {"", "", "0", "First X km must be a positive finite number, or blank."},
        {"", "", "-1", "First X km must be a positive finite number, or blank."},
    };
    for (const auto& c : cases) {
        // All rows share one window, so what the previous row left is cleared first. The Job file
        // matters most: one written by an accepted row would make the check for a refused row
        // fail.
        m_messages.clear();
        m_zeziri->prepareCalls.clear();
        QFile::remove(jobFile());
        child<QLineEdit>("RunnerFirstStation")->setText(c.first);
        child<QLineEdit>("RunnerLastStation")->setText(c.last);
        child<QLineEdit>("RunnerFirstKilometres")->setText(c.kilometres);
        click("RunnerPrepare");
        if (c.error) {
            EXPECT_EQ(m_messages, QStringList{QStringLiteral("Run External Application: ") + c.error}) << c.first;
            EXPECT_TRUE(m_zeziri->prepareCalls.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(jobFile())) << "nothing written before the checks pass";
        } else {
            ASSERT_EQ(m_zeziri->prepareCalls.size(), 1) << c.first;
            const ext::Selection& selection = m_zeziri->prepareCalls.first().selection;
            EXPECT_EQ(selection.lineIndices, QSet<int>{0});
            // A blank bound becomes an infinity, which leaves that end of the line open. " 12.5 "
            // arrives as 12.5, so the surrounding spaces do not matter.
            EXPECT_EQ(selection.firstStation, QString(c.first).trimmed().isEmpty() ? -INFINITY : 12.5);
            EXPECT_EQ(selection.lastStation, INFINITY);
            // A blank box gives 0.0. Since a typed 0 is refused, 0.0 in a selection can only mean
            // that no limit was entered.
            EXPECT_EQ(selection.firstKilometres, QString(c.kilometres).isEmpty() ? 0.0 : 0.5);
            EXPECT_TRUE(selection.skipNullRecords);
            EXPECT_EQ(m_zeziri->prepareCalls.first().resultMode, "Extend");
            // No outcome has been handled yet, so the status still shows the step in progress.
            EXPECT_EQ(text("RunnerRunStatus"), "Preparing Job...");
        }
    }
}

TEST_F(RunnerJobsTest, PrepareWritesTheJobFileEvenWhenPreparingFails)
{
    // First of three answers given in turn: the controller refuses to start, then it answers with
    // a failed outcome, then it succeeds. The same window takes all three, so a failure must not
    // block the next attempt.
    m_zeziri->onPrepare = [](RecordingZeziri& zeziri, const RecordingZeziri::PrepareCall&) {
        emit zeziri.operationFailed("Another external operation is active for this source project, or its lock cannot "
                                    "be acquired.");
        return false;
    };
    click("RunnerPrepare");
    // The Job file is there although the controller refused, so writing it does not depend on the
    // controller's answer.
    EXPECT_TRUE(QFileInfo::exists(jobFile()));
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().contains("Another external operation"));

    m_messages.clear();
    m_zeziri->onPrepare = [](RecordingZeziri& zeziri, const RecordingZeziri::PrepareCall&) {
        // An outcome whose ok is never set counts as a failure, and its message is what the user
        // gets to see.
        ext::Outcome outcome;
        outcome.message = "The Job has no input binding.";
        emit zeziri.prepared(outcome);
        return true;
    };
    click("RunnerPrepare");
    EXPECT_EQ(text("RunnerRunStatus"), "Job preparation failed");
    EXPECT_EQ(m_messages, QStringList{"Run External Application: The Job has no input binding."});

    m_zeziri->onPrepare = answerPrepared;
    child<QLineEdit>("RunnerJobLabel")->setText("first");
    click("RunnerPrepare");
    EXPECT_EQ(text("RunnerRunStatus"), "Job prepared: first");
    EXPECT_TRUE(child<QPushButton>("RunnerRun")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("RunnerImport")->isEnabled());
    // The 3 comes from answerPrepared. The skipped count is not set there and shows as 0.
    EXPECT_TRUE(logText().contains("Prepared 3 stations; skipped 0 null records."));
}

TEST_F(RunnerJobsTest, OverwriteIsAskedOnlyForOverwriteOverAnExistingResultProject)
{
    const QString run = m_project + "/playbook-alpha/runs/r1";
    const QString resultFolder = m_project + "/result";
    // Rewrites run.json for each row. The run folder stays the same throughout, so the mode has to
    // be read from the record when the import is asked for, not remembered from an earlier one.
    const auto writeRecord = [&](const char* mode) {
        writeRunnerFile(run + "/run.json", QJsonDocument(QJsonObject{{"sourceFolder", m_project},
                                                               {"resultFolder", resultFolder},
                                                               {"mode", mode},
                                                               {"status", "succeeded"}})
                                          .toJson());
    };
    m_zeziri->setRunFolder(run);
    // The question needs both conditions: mode Overwrite and a project.archive in the result
    // folder. Overwrite without an archive and Extend with one import at once, and their answer No
    // proves it, since a question would have stopped the import.
    const struct {
        const char* mode;
        bool archive;
        QMessageBox::StandardButton answer;
        bool asked;
        int imports;
    } cases[] = {{"Overwrite", true, QMessageBox::No, true, 0},
                 {"Overwrite", true, QMessageBox::Yes, true, 1},
                 {"Overwrite", false, QMessageBox::No, false, 1},
                 {"Extend", true, QMessageBox::No, false, 1}};
    for (const auto& c : cases) {
        writeRecord(c.mode);
        // Removes the archive the previous row wrote. Without this the third row, which needs a
        // result folder with no project in it, would be asked after all.
        QFile::remove(resultFolder + "/project.archive");
        if (c.archive)
            writeRunnerFile(resultFolder + "/project.archive", "{}");
        m_messages.clear();
        m_zeziri->importCalls = 0;
        m_answer = c.answer;
        m_window->importResults(false);
        EXPECT_EQ(!m_messages.isEmpty(), c.asked) << c.mode << c.archive;
        if (c.asked) {
            // The text names the result folder and says that the source project is left alone, so
            // the user knows which data is at stake.
            EXPECT_EQ(m_messages.first(), "Overwrite result project: Overwrite data in " + resultFolder
                                              + "?\nThe source project is not changed.");
        }
        EXPECT_EQ(m_zeziri->importCalls, c.imports) << c.mode << c.archive;
    }
}

TEST_F(RunnerJobsTest, AnImportedResultIsOpenedInTessaronWhenAskedFor)
{
    m_zeziri->result = m_project + "/result";
    child<QCheckBox>("RunnerOpenWhenComplete")->setChecked(true);
    ext::Outcome outcome;
    outcome.ok = true;
    outcome.preparedStations = 12;
    outcome.resultFolder = m_zeziri->result;
    // No import runs here; the signal alone must bring the window to its finished state. With the
    // box ticked the result opens without a question.
    emit m_zeziri->imported(outcome);
    EXPECT_EQ(text("RunnerRunStatus"), "Results imported");
    EXPECT_TRUE(m_messages.isEmpty());
    ASSERT_EQ(m_started.size(), 1);
    // The program comes first in a recorded start, followed by its arguments, here just the result
    // folder.
    EXPECT_EQ(m_started.first(), (QStringList{ext::mainProgramExecutablePath(), m_zeziri->result}));

    // With the box cleared the window asks instead. After No the number of starts stays at 1,
    // which is the start from the first half of the test.
    child<QCheckBox>("RunnerOpenWhenComplete")->setChecked(false);
    m_answer = QMessageBox::No;
    emit m_zeziri->imported(outcome);
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith("Result project ready: Open the Result Project"));
    EXPECT_EQ(m_started.size(), 1);
}

TEST(RunnerElapsed, HoursAreNotWrapped)
{
    EXPECT_EQ(ui::ExternalRunnerWindow::elapsedText(0), "Elapsed 00:00:00");
    // 3 * 3600 + 5 * 60 + 9 is 11109 seconds, shown as 03:05:09. The extra 999 milliseconds are
    // dropped, not rounded up to the next second.
    EXPECT_EQ(ui::ExternalRunnerWindow::elapsedText((3 * 3600 + 5 * 60 + 9) * 1000LL + 999), "Elapsed 03:05:09");
    // Two digits are a minimum width for the hours. 100 hours show as 100, with no carry into
    // days.
    EXPECT_EQ(ui::ExternalRunnerWindow::elapsedText(100 * 3600 * 1000LL), "Elapsed 100:00:00");
}

TEST(RunnerVariations, ChecksReportTheFirstProblem)
{
    // Values count only when their parameter is named: without a first parameter "5\n10" is
    // ignored and one plain Job remains, and "junk" is ignored for a blank second parameter. Names
    // are trimmed before they are compared, so " Depth " clashes with "Depth".
    const struct {
        const char* parameter1;
        const char* values1;
        const char* parameter2;
        const char* values2;
        bool active;
        int jobs;
        const char* error;
    } cases[] = {
        {"", "5\n10", "", "1", false, 1, ""},
        {"Depth", "5\n10", "", "junk", true, 2, ""},
        {"Depth", "5\n10", " Depth ", "1", false, 1, "Parameter \"Depth\" is selected more than once."},
        {"Depth", "5\n10\n", "", "", false, 1, "Blank line at line 3 for parameter Depth."},
        {"Depth", "", "", "", false, 1, "Blank line at line 1 for parameter Depth."},
        {"Depth", "5\n 5 ", "", "", false, 1, "Duplicate value \"5\" for parameter Depth."},
        {"T", "a\nb\nc", "Depth", "x\ny", true, 6, ""},
    };
    for (const auto& c : cases) {
        const ui::VariationCheck check = ui::checkVariations(c.parameter1, c.values1, c.parameter2, c.values2);
        EXPECT_EQ(check.active, c.active) << c.values1;
        // Rejected variations still report one Job, the ordinary one without variations, which is
        // what the window then offers to prepare.
        EXPECT_EQ(check.jobCount, c.jobs) << c.values1;
        EXPECT_EQ(check.error, QString(c.error)) << c.values1;
        if (!check.error.isEmpty()) {
            // An error leaves no specs behind, so a caller that skips the error text has no
            // half-checked list to expand.
            EXPECT_TRUE(check.specs.isEmpty());
        }
    }
}

TEST(RunnerVariations, MoreThanAThousandJobsAreRefusedBeforeAnyIsBuilt)
{
    QStringList many;
    // The numbers are all different, so the duplicate check cannot fire and the limit is what gets
    // tested.
    for (int i = 0; i < 1001; ++i)
        many << QString::number(i);
    ui::VariationCheck check = ui::checkVariations("Depth", many.join('\n'), "", "");
    EXPECT_FALSE(check.active);
    EXPECT_EQ(check.error, "The variation combination exceeds the maximum supported Job count.");
    // Exactly 1000 values still pass, so the limit is inclusive.
    check = ui::checkVariations("Depth", many.mid(0, 1000).join('\n'), "", "");
    EXPECT_TRUE(check.active);
    EXPECT_EQ(check.jobCount, 1000);
    // The limit applies to the product. 501 values by 2 make 1002 Jobs, although each list alone
    // is well below it.
    check = ui::checkVariations("Depth", many.mid(0, 501).join('\n'), "T", "a\nb");
    EXPECT_EQ(check.error, "The variation combination exceeds the maximum supported Job count.");
}

TEST(RunnerVariations, NamesComeFromSanitisedParametersAndShortValues)
{
    // The suffix is name, index and value joined by underscores. A name with nothing left after
    // cleaning, such as "_", becomes "variation". The value is left out when it is empty, consists
    // of dots only or is too long, as the 11 characters of "12345678901" are; the index still
    // tells the Jobs apart.
    const struct {
        const char* name;
        int index;
        const char* value;
        const char* suffix;
    } cases[] = {{"Depth", 1, "100", "Depth_1_100"},
                 {"Thickness", 1, "10 m", "Thickness_1_10_m"},
                 {"Gain Level", 3, "2.5", "Gain_Level_3_2.5"},
                 {"_", 1, "5", "variation_1_5"},
                 {" _ _ ", 2, "", "variation_2"},
                 {"Depth", 2, "12345678901", "Depth_2"},
                 {"Depth", 4, "..", "Depth_4"}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::variationSuffix(c.name, c.index, c.value), QString(c.suffix)) << c.name << c.value;
    // Space and slash both turn into underscores, while the decimal point is kept so that numbers
    // stay readable in folder names.
    EXPECT_EQ(ui::sanitizeVariationValue("1.5 mS/m"), "1.5_mS_m");
}

TEST(RunnerVariations, TwoParametersExpandInOrderWithTheirRecords)
{
    // The label has spaces around it and the result name is empty, to show how each is joined to a
    // suffix. T starts as a column binding, which a variation has to turn into a fixed text value.
    const QJsonObject job{{"runLabel", " study "},
                          {"resultName", ""},
                          {"bindings", QJsonArray{QJsonObject{{"name", "T"}, {"mode", "column"}, {"source", "EM_X"}},
                                                  QJsonObject{{"name", "Depth"}, {"mode", "text"}, {"value", "1"}}}}};
    const ui::VariationCheck check = ui::checkVariations("T", "a\nb\nc", "Depth", "x\ny");
    QString error;
    const QList<QJsonObject> jobs = ui::expandVariationJobs(job, check.specs, &error);
    ASSERT_EQ(jobs.size(), 6) << error.toStdString();
    // The first parameter is the outer loop: its value stays while the second runs through its
    // own. Each index counts within its own parameter, so Depth starts again at 1 for every value
    // of T.
    const char* labels[] = {"T_1_a_Depth_1_x", "T_1_a_Depth_2_y", "T_2_b_Depth_1_x",
                            "T_2_b_Depth_2_y", "T_3_c_Depth_1_x", "T_3_c_Depth_2_y"};
    for (int i = 0; i < 6; ++i) {
        const QJsonObject& variation = jobs.at(i);
        // " study " is trimmed before the suffix is added. The empty result name yields the suffix
        // alone, without a leading underscore.
        EXPECT_EQ(variation.value("runLabel").toString(), QStringLiteral("study_") + labels[i]);
        EXPECT_EQ(variation.value("resultName").toString(), QString(labels[i]));
        const QJsonObject record = variation.value("activeVariation").toObject();
        EXPECT_EQ(record.value("index").toInt(), i + 1);
        EXPECT_EQ(record.value("count").toInt(), 6);
        // Two counts are kept: 6 for the whole batch, and 2 here for the values of Depth, the
        // second parameter.
        EXPECT_EQ(record.value("parameters").toArray().at(1).toObject().value("count").toInt(), 2);
        const QJsonObject first = variation.value("bindings").toArray().at(0).toObject();
        // The binding changes from column to text and its source is emptied, so the old column
        // EM_X no longer takes part.
        EXPECT_EQ(first.value("mode").toString(), "text");
        EXPECT_EQ(first.value("source").toString(), "");
        // Two Jobs in a row share a value of T: i / 2 gives 0, 0, 1, 1, 2, 2, which is a, a, b, b,
        // c, c.
        EXPECT_EQ(first.value("value").toString(), QString(QChar('a' + i / 2)));
    }

    const QList<QJsonObject> single =
        ui::expandVariationJobs(job, ui::checkVariations("Depth", "100\n200", "", "").specs, &error);
    ASSERT_EQ(single.size(), 2);
    EXPECT_EQ(single.at(1).value("runLabel").toString(), "study_Depth_2_200");
    EXPECT_EQ(single.at(1).value("resultName").toString(), "Depth_2_200");
    // With one parameter the record is flat and has no "parameters" array, so a reader of
    // activeVariation must handle both forms.
    EXPECT_EQ(single.at(1).value("activeVariation").toObject(),
              (QJsonObject{{"parameter", "Depth"}, {"value", "200"}, {"index", 2}, {"count", 2}}));

    // checkVariations gets only names and values and cannot know the Job's bindings. An unknown
    // parameter therefore passes the check and comes to light here, as an empty list with an
    // error.
    EXPECT_TRUE(ui::expandVariationJobs(job, ui::checkVariations("Gone", "1", "", "").specs, &error).isEmpty());
    EXPECT_EQ(error, "Variation parameter Gone is not available in current mappings.");
}

TEST_F(RunnerJobsTest, VariationsDriveTheButtonsTheSummaryAndTheTab)
{
    setVariation("Depth", "100\n200");
    EXPECT_EQ(child<QPushButton>("RunnerPrepare")->text(), "Prepare Jobs");
    EXPECT_EQ(child<QPushButton>("RunnerRun")->text(), "Run Jobs");
    // The label holds rich text, so the parameter name comes inside markup.
    EXPECT_TRUE(text("RunnerVariationValidation").contains("Preparing 2 Jobs across parameter(s) <b>Depth</b>."));
    auto* tabs = child<QTabWidget>("RunnerSetupTabs");
    EXPECT_EQ(tabs->tabText(2), "Variations");

    setVariation("Depth", "100\n100");
    // Invalid variations do not block the window. The tab is marked, the tooltip says they are
    // ignored and the button goes back to a single Job.
    EXPECT_EQ(tabs->tabText(2), "Variations (!)");
    EXPECT_EQ(tabs->tabToolTip(2), "Variations are invalid and will be ignored.");
    // The quotes are escaped because the message goes into a rich text label; typed values must
    // not be read as markup.
    EXPECT_TRUE(text("RunnerVariationValidation").contains("Duplicate value &quot;100&quot; for parameter Depth."));
    EXPECT_EQ(child<QPushButton>("RunnerPrepare")->text(), "Prepare Job");
    if (!testsupport::screenshotDir().isEmpty()) {
        m_window->show();
        tabs->setCurrentIndex(2);
        testsupport::saveScreenshot(m_window.get(), "runner-variations-invalid");
        setVariation("Depth", "100\n200");
        testsupport::saveScreenshot(m_window.get(), "runner-variations-valid");
    }
}

TEST_F(RunnerJobsTest, ABatchPreparesEveryVariationAndCountsFailures)
{
    m_zeziri->onPrepare = answerPrepared;
    child<QLineEdit>("RunnerJobLabel")->setText("study");
    // The middle value makes the label study_Depth_2_fail, which answerPrepared refuses. The batch
    // has to go on to the third Job.
    setVariation("Depth", "100\nfail\n300");
    click("RunnerPrepare");
    // Every answer comes from inside the prepare call, so the whole batch is over when click()
    // returns and nothing has to be waited for.
    ASSERT_EQ(m_zeziri->prepareCalls.size(), 3);
    EXPECT_EQ(m_zeziri->prepareCalls.at(0).job.value("runLabel").toString(), "study_Depth_1_100");
    EXPECT_EQ(m_zeziri->prepareCalls.at(2).resultName, "result_Depth_3_300");
    EXPECT_EQ(text("RunnerRunStatus"), "Prepared 2 of 3 Jobs");
    const QStringList lines = logLines();
    // The failure is the last line of the log, so the reasons are listed after the summary that
    // counts them.
    EXPECT_TRUE(lines.last().endsWith("Batch failure: Run label refused.")) << lines.last().toStdString();
    EXPECT_EQ(logText().count("Batch failure:"), 1);
    EXPECT_TRUE(logText().contains("Batch preparation complete: 2 succeeded, 1 failed."));
    EXPECT_TRUE(child<QPushButton>("RunnerRun")->isEnabled());

    // The prepared Jobs run one after another; without outputs nothing is imported.
    for (const RecordingZeziri::PrepareCall& call : m_zeziri->prepareCalls) {
        const QString folder = m_project + "/playbook-alpha/runs/" + call.job.value("runLabel").toString();
        // A record is written for the refused Job too, yet the run below counts only 2 Jobs: the
        // queue is made from the Jobs that were prepared, not from the folders found.
        writeRunnerFile(folder + "/run.json", QJsonDocument(QJsonObject{{"sourceFolder", m_project}}).toJson());
    }
    m_zeziri->launchStarts = true;
    click("RunnerRun");
    ASSERT_EQ(m_zeziri->launched.size(), 1);
    EXPECT_EQ(text("RunnerRunStatus"), "Running Job 1 of 2...");
    // The end of one Job launches the next within the signal, so the second launch is already
    // recorded on the following line.
    emit m_zeziri->solverSucceeded(false);
    ASSERT_EQ(m_zeziri->launched.size(), 2);
    emit m_zeziri->solverSucceeded(false);
    EXPECT_EQ(logText().count("Run completed. No output import configuration; skipping import for this variation."), 2);
    EXPECT_TRUE(logText().contains("Batch run complete: 2 Jobs queued, 0 failures."));
    EXPECT_EQ(text("RunnerRunStatus"), "Batch complete");
    EXPECT_EQ(m_zeziri->importCalls, 0);
}

TEST_F(RunnerJobsTest, ABatchRunCountsJobsThatFailOrEndWithoutSuccessAndGoesOn)
{
    m_zeziri->onPrepare = answerPrepared;
    setVariation("Depth", "1\n2\n3");
    click("RunnerPrepare");
    ASSERT_EQ(text("RunnerRunStatus"), "Prepared 3 of 3 Jobs");
    for (const RecordingZeziri::PrepareCall& call : m_zeziri->prepareCalls) {
        const QString folder = m_project + "/playbook-alpha/runs/" + call.job.value("runLabel").toString();
        // The labels here are Depth_1_1, Depth_2_2 and Depth_3_3, so only the second Job is left
        // without a run.json and cannot be started.
        if (!call.job.value("runLabel").toString().endsWith("_2"))
            writeRunnerFile(folder + "/run.json", QJsonDocument(QJsonObject{{"sourceFolder", m_project}}).toJson());
    }
    click("RunnerRun");
    ASSERT_EQ(m_zeziri->launched.size(), 1);
    // The first Job fails and the second's folder is gone: both recorded, the third starts at once.
    emit m_zeziri->operationFailed("The solver exited with status 3.");
    // Two launches, not three: the second Job was passed over without reaching the controller.
    ASSERT_EQ(m_zeziri->launched.size(), 2);
    EXPECT_TRUE(m_zeziri->launched.last().endsWith("Depth_3_3"));
    // A Job that ends without success is reported by its end alone, and counts once.
    emit m_zeziri->busyChanged(true);
    emit m_zeziri->busyChanged(false);
    EXPECT_FALSE(logText().contains("Batch run complete")) << "the end of a Job is not guessed from busy";
    // The status and exit code both go into the warning. Only this signal ends the third Job, and
    // with it the batch.
    emit m_zeziri->jobEnded("failed", 3);
    EXPECT_TRUE(logText().contains("Batch warning: Job Depth_3_3 ended with status failed (exit code 3)."))
        << logText().toStdString();
    EXPECT_TRUE(logText().contains("Batch run complete: 3 Jobs queued, 3 failures.")) << logText().toStdString();
    // One warning for each Job: the solver's failure, the missing record and the end without
    // success.
    EXPECT_EQ(logText().count("Batch warning: "), 3);
    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled());
}

TEST_F(RunnerJobsTest, RetainedJobsOpenFromTheRunsTableAndImportAfterOpening)
{
    // Builds a run folder as an earlier session would have left it. The record carries a full copy
    // of the playbook's Job with its folder and label, as opening a retained Job fills the window
    // from run.json.
    const auto writeRun = [this](const QString& name, const char* status) {
        const QString folder = m_project + "/playbook-alpha/runs/" + name;
        QJsonObject job = readRunnerJson(m_playbook + "/playbook.json");
        job.insert("playbookFolder", m_playbook);
        job.insert("runLabel", name);
        writeRunnerFile(folder + "/run.json", QJsonDocument(QJsonObject{{"sourceFolder", m_project},
                                                                       {"job", job},
                                                                       {"status", status},
                                                                       {"mode", "Extend"},
                                                                       {"resultFolder", m_project + "/res-" + name}})
                                                   .toJson());
        return folder;
    };
    const QString first = writeRun("r1", "succeeded");
    const QString second = writeRun("r2", "running");
    // The list is set before the page is shown, since switching to the Jobs page is what fills the
    // table.
    m_zeziri->runs = {{first, "succeeded", "", "alpha", "3", ""}, {second, "running", "", "alpha", "3", ""}};
    auto* runs = child<QTableWidget>("RunnerRunsTable");
    child<QTabWidget>("RunnerPages")->setCurrentIndex(2);
    ASSERT_EQ(runs->rowCount(), 2);

    // Finds the row by name, so the test does not rely on the order the table gives its rows.
    const auto selectRun = [runs](const QString& name) {
        for (int row = 0; row < runs->rowCount(); ++row) {
            if (runs->item(row, 0)->text() == name)
                runs->selectRow(row);
        }
    };
    click("RunnerOpenRunJob");
    EXPECT_EQ(m_messages, QStringList{"Run External Application: Select a Job in the list first."});
    selectRun("r1");
    click("RunnerOpenRunJob");
    EXPECT_EQ(m_zeziri->runFolder(), first);
    EXPECT_EQ(text("RunnerRunStatus"), "Loaded Job r1 (status: succeeded)");
    // The result name is the last part of the recorded result folder.
    EXPECT_EQ(child<QLineEdit>("RunnerResultName")->text(), "res-r1");
    EXPECT_EQ(child<QTabWidget>("RunnerPages")->currentIndex(), 1);

    // Another row is opened first (its Job is still running and watched again), then imported.
    m_zeziri->running = true;
    // 3723000 ms are 1 h, 2 min and 3 s. The check below leaves out the last digit, so a slow
    // machine may take a few seconds more, up to 01:02:09.
    m_zeziri->started = QDateTime::currentMSecsSinceEpoch() - 3723000;
    child<QTabWidget>("RunnerPages")->setCurrentIndex(2);
    selectRun("r2");
    // Import acts on the selected row, not on the Job opened before. r2 has to become the current
    // run folder first, or the results of r1 would be imported.
    click("RunnerImport");
    EXPECT_EQ(m_zeziri->runFolder(), second);
    EXPECT_EQ(text("RunnerRunStatus"), "Running Job: r2");
    EXPECT_TRUE(text("RunnerElapsed").startsWith("Elapsed 01:02:0")) << text("RunnerElapsed").toStdString();
    EXPECT_EQ(m_zeziri->importCalls, 1);
}

// A Job prepared after a run starts without a time: "Elapsed" no longer shows the last run's.
TEST_F(RunnerJobsTest, APreparedJobClearsTheLastRunsElapsedTime)
{
    m_zeziri->onPrepare = answerPrepared;
    m_answer = QMessageBox::Ok;
    click("RunnerPrepare");
    m_zeziri->running = true;
    // Running and start time are set before the click, so that the window finds them once the Job
    // is launched.
    m_zeziri->started = QDateTime::currentMSecsSinceEpoch() - 3723000;
    click("RunnerRun");
    ASSERT_EQ(m_zeziri->launched.size(), 1);
    // qWaitFor keeps the event loop turning, which the window's clock needs to tick. A plain sleep
    // would never let the label change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text("RunnerElapsed").startsWith("Elapsed 01:02:0"); }, 3000))
        << text("RunnerElapsed").toStdString();

    // The run has ended; the next Job is prepared.
    m_zeziri->running = false;
    m_zeziri->started = 0;
    child<QLineEdit>("RunnerJobLabel")->setText("second");
    // Preparing must blank the label, since a prepared Job has not run yet and the old time would
    // look like its own.
    click("RunnerPrepare");
    EXPECT_EQ(text("RunnerRunStatus"), "Job prepared: second");
    EXPECT_EQ(text("RunnerElapsed"), QString());
}

// A Job that fails two seconds after it started, before the clock's next tick: the window shows
// its whole run, not the 00:00:00 it showed at the launch.
TEST_F(RunnerJobsTest, AJobThatEndsBeforeTheNextTickShowsItsWholeRun)
{
    m_zeziri->onPrepare = answerPrepared;
    m_answer = QMessageBox::Ok;
    click("RunnerPrepare");
    m_zeziri->running = true;
    m_zeziri->started = QDateTime::currentMSecsSinceEpoch() - 2000;
    click("RunnerRun");
    ASSERT_EQ(m_zeziri->launched.size(), 1);
    // Ended at once: the controller no longer tells when it started.
    m_zeziri->running = false;
    // With the start time gone before the end is signalled, the window can only show the right
    // time if it kept the start from the launch.
    m_zeziri->started = 0;
    emit m_zeziri->jobEnded("failed", 1);
    // Milliseconds are cut off, so 2 seconds are shown as long as the steps since the launch take
    // less than one second.
    EXPECT_EQ(text("RunnerElapsed"), "Elapsed 00:00:02");
    EXPECT_EQ(text("RunnerRunStatus"), "Job failed");
}

TEST_F(RunnerJobsTest, OnlyTheResultPageRefreshesTheRunsTable)
{
    auto* pages = child<QTabWidget>("RunnerPages");
    // Opening the window may already have listed the runs, so the test compares with this number
    // and not with zero.
    const int before = m_zeziri->listed;
    pages->setCurrentIndex(1);
    EXPECT_EQ(m_zeziri->listed, before);
    pages->setCurrentIndex(2);
    // Leaves the page in between, because setting a tab that is already current sends no signal.
    // Two entries to page 2 give exactly two listings.
    pages->setCurrentIndex(0);
    pages->setCurrentIndex(2);
    EXPECT_EQ(m_zeziri->listed, before + 2);
}

TEST_F(RunnerJobsTest, AVariationOfAnUnknownParameterEndsTheBatchAtOnce)
{
    // A name the box offers that the Job no longer has, as after its mappings changed.
    child<QComboBox>("RunnerVariationParameter")->addItem("Nowhere");
    setVariation("Nowhere", "1\n2");
    // The variations look valid at this point, as the check does not consult the Job. The mismatch
    // shows only when the batch is expanded, before the controller is asked for anything.
    ASSERT_EQ(child<QPushButton>("RunnerPrepare")->text(), "Prepare Jobs");
    click("RunnerPrepare");
    EXPECT_TRUE(m_zeziri->prepareCalls.isEmpty());
    EXPECT_EQ(m_messages, QStringList{"Run External Application: Variation parameter Nowhere is not available in current "
                                      "mappings."});
    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled()) << "the batch has ended";
}

TEST_F(RunnerJobsTest, TheJobsListSortsRecordsAsNumbersAndKeepsTheSelection)
{
    const QString base = m_project + "/playbook-alpha/runs/";
    // The record counts 10, 9 and 100 would sort as 10, 100, 9 if compared as text. The dates are
    // out of order too, so newest first cannot come from the order of the list.
    m_zeziri->runs = {{base + "a", "prepared", "2026-01-01T10:00:00.000", "alpha", "10", m_project + "/r1"},
                      {base + "b", "failed", "2026-01-03T10:00:00.000", "alpha", "9", m_project + "/r2"},
                      {base + "c", "imported", "2026-01-02T10:00:00.000", "alpha", "100", m_project + "/r3"}};
    click("RunnerRefreshRuns");
    auto* runs = child<QTableWidget>("RunnerRunsTable");
    const auto column = [runs](int index) {
        QStringList texts;
        for (int row = 0; row < runs->rowCount(); ++row)
            texts.append(runs->item(row, index)->text());
        return texts;
    };
    EXPECT_EQ(column(0), (QStringList{"b", "c", "a"})) << "newest first";
    // Row 2 is Job a. Sorting by records moves it to row 1, between 9 and 100.
    runs->selectRow(2);
    runs->sortItems(4, Qt::AscendingOrder);
    EXPECT_EQ(column(4), (QStringList{"9", "10", "100"}));
    // A newer Job moves the selected one down; it stays selected.
    m_zeziri->runs.append({base + "d", "running", "2026-01-04T10:00:00.000", "alpha", "1", ""});
    // The refresh brings back newest first, although the table was sorted by records. Job a ends
    // up in row 3 and the selection has to follow it by identity, not by row number.
    click("RunnerRefreshRuns");
    EXPECT_EQ(column(0), (QStringList{"d", "b", "c", "a"}));
    EXPECT_EQ(runs->currentRow(), 3);
    EXPECT_EQ(runs->item(0, 0)->toolTip(), QDir::toNativeSeparators(base + "d"));
}

TEST_F(RunnerJobsTest, ViewLogAndViewDataOpenOnlyTheJobsOwnFiles)
{
    QStringList viewed;
    // Stands in for running the dialog, which would otherwise wait for a user. The window title
    // tells which file was opened.
    ui::playbookDialogHooks().exec = [&viewed](QDialog* dialog) {
        viewed.append(dialog->windowTitle());
        return int(QDialog::Rejected);
    };
    QStringList menus;
    ui::playbookDialogHooks().chooseEntry = [&menus](const QStringList& entries) {
        menus.append(entries.join(','));
        // Picks the second entry of any menu, which is stderr.log when all three logs exist.
        return 1;
    };
    const QString folder = m_project + "/playbook-alpha/runs/r1";
    const auto writeData = [&](const QString& data) {
        writeRunnerFile(folder + "/run.json",
                        QJsonDocument(QJsonObject{{"job", QJsonObject{{"output", QJsonObject{{"data", data}}}}}}).toJson());
    };

    // Without a selection the current Job's log is shown; a single log opens without a menu.
    click("RunnerViewRunLog");
    // There is neither a selected row nor a current Job yet, so nothing can be shown.
    EXPECT_EQ(m_messages, QStringList{"Run External Application: Select a Job in the list first."});
    m_zeziri->setRunFolder(folder);
    writeRunnerFile(folder + "/stderr.log", "oops\n");
    click("RunnerViewRunLog");
    EXPECT_EQ(viewed, QStringList{"View stderr.log"});
    EXPECT_TRUE(menus.isEmpty());
    writeRunnerFile(folder + "/stdout.log", "out\n");
    writeRunnerFile(folder + "/import-results.log", "imp\n");
    click("RunnerViewRunLog");
    // The menu has a fixed order: stderr.log was written first but is listed second.
    EXPECT_EQ(menus, QStringList{"stdout.log,stderr.log,import-results.log"});
    EXPECT_EQ(viewed.last(), "View stderr.log");

    m_zeziri->runs = {{folder, "solver-finished", "", "alpha", "3", ""}};
    click("RunnerRefreshRuns");
    child<QTableWidget>("RunnerRunsTable")->selectRow(0);
    writeRunnerFile(folder + "/output/inv.dat", "1 2 3\n");
    // This file really exists, so the refusals below come from where it lies and not from its
    // absence.
    writeRunnerFile(m_root.filePath("secret.txt"), "not the Job's\n");
    struct Case {
        QString data;
        QString message;
    };
    // An empty message means the file must open. "../../../../" climbs from r1 over runs and
    // playbook-alpha to the folder that holds the project, and an absolute path is refused as
    // well. A path inside the run folder with no file gets a different message, so the two cases
    // can be told apart.
    const Case cases[] = {
        {"output/inv.dat", ""},
        {"output/missing.dat", "Results data does not exist yet: " + QDir::toNativeSeparators(folder + "/output/missing.dat")},
        {"../../../../secret.txt", "The Results data path must be a file inside the run folder: ../../../../secret.txt"},
        {m_root.filePath("secret.txt"),
         "The Results data path must be a file inside the run folder: " + m_root.filePath("secret.txt")},
        {"", "This Job has no Results data path configured."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        // The record is rewritten while the row stays selected, so the path has to be read anew at
        // each click.
        writeData(c.data);
        m_messages.clear();
        viewed.clear();
        click("RunnerViewRunData");
        if (c.message.isEmpty()) {
            EXPECT_EQ(viewed, QStringList{"View inv.dat"});
            EXPECT_TRUE(m_messages.isEmpty());
        } else {
            EXPECT_TRUE(viewed.isEmpty());
            EXPECT_EQ(m_messages, QStringList{"Run External Application: " + c.message});
        }
    }
}

TEST_F(RunnerJobsTest, PicturesOfTheRunPageAfterAPreparedJob)
{
    // Pictures are made only when a folder for them is set; an ordinary run reports the test as
    // skipped.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "no picture folder";
    reopenOnMusgrave();
    m_zeziri->onPrepare = answerPrepared;
    child<QLineEdit>("RunnerJobLabel")->setText("detail");
    click("RunnerPrepare");
    m_window->show();
    child<QTabWidget>("RunnerPages")->setCurrentIndex(1);
    testsupport::saveScreenshot(m_window.get(), "runner-run");
}

TEST_F(RunnerJobsTest, PicturesOfTheJobsListAndTheTrustQuestion)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "no picture folder";
    reopenOnMusgrave();
    // Computed after the reopening, which has changed m_project.
    const QString base = m_project + "/playbook-alpha/runs/";
    const QString result = QDir::toNativeSeparators(m_project + "/playbook-alpha/Result");
    m_zeziri->runs = {
        {base + "20260302-091500-101-depth1", "imported", "2026-03-02T09:15:00.101", "alpha", "120", result + "_1"},
        {base + "20260302-101200-455-depth2", "solver-finished", "2026-03-02T10:12:00.455", "alpha", "120", result + "_2"},
        {base + "20260302-111730-020-depth3", "aborted", "2026-03-02T11:17:30.020", "alpha", "9", result + "_3"},
        {base + "20260302-120001-870-depth4", "running", "2026-03-02T12:00:01.870", "alpha", "10", result + "_4"},
        {base + "20260302-124405-300-depth5", "prepared", "2026-03-02T12:44:05.300", "alpha", "96", result + "_5"}};
    m_window->resize(1280, 800);
    m_window->show();
    // Showing the page fills the table, so the row can be selected only after this.
    child<QTabWidget>("RunnerPages")->setCurrentIndex(2);
    child<QTableWidget>("RunnerRunsTable")->selectRow(1);
    testsupport::saveScreenshot(m_window.get(), "runner-jobs-list");

    // A playbook with an unreadable file: the trusting choice is off.
    const auto question = ui::makePlaybookRunQuestion(
        m_window.get(), "Run Job",
        "Execute run.sh in:\n" + base + "20260302-124405-300-depth5\n\nOnly proceed if you trust this Playbook.", false);
    // Shown without waiting for an answer, so the test can look at the buttons and take the
    // picture.
    question->show();
    // The last argument, false, is what switches this button off.
    EXPECT_FALSE(question->findChild<QPushButton*>("RunAndTrust")->isEnabled());
    testsupport::saveScreenshot(question.get(), "runner-trust-question");
}

}  // namespace
