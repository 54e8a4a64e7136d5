// The runner window with its real Job controller: Prepare, the trust question, Run and Cancel
// drive small sh playbooks to their end.

#include "RunnerWindowFixture.h"
#include "platform/FileLock.h"

#include "import/ImportLogging.h"

#include "processing/external/PlaybookTrust.h"
#include "processing/external/Zeziri.h"

#include "platform/ProcessGroups.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace runnertest;
namespace ext = processing::external;

namespace {

// Parses run.json from disk again on each call, so a check sees what was recorded there and not
// what the window or its controller holds in memory.
QJsonObject runnerRecord(const QString& runFolder)
{
    return readRunnerJson(runFolder + "/run.json");
}

// A record without a status gives an empty string, which equals none of the statuses the tests
// expect.
QString runnerRecordStatus(const QString& runFolder)
{
    return runnerRecord(runFolder).value("status").toString();
}

// Swaps the base fixture's recording controller for the real one, so Run starts actual processes.
// The message hook stays installed: the tests answer questions through m_answer and read them back
// from m_messages.
class RunnerRealJobTest : public RunnerWindowTest {
protected:
    void SetUp() override
    {
        // The base goes first: it creates the temporary root, sets m_library and installs the
        // hooks, one of which is taken out again below.
        RunnerWindowTest::SetUp();
        m_shell = m_library + "/shell";
        // The playbook is on disk before the Library is configured and the window opens, because
        // choosePlaybook needs to find its folder among the combo box's entries.
        writeShellPlaybook("echo \"depth ${Depth}\"\necho done >&2\n");
        processing::external::setConfiguredLibraries({m_library});
        // With the base's factory still in place, the window would get a RecordingZeziri and no
        // playbook would run.
        ui::runnerWindowHooks().makeZeziri = {};
        // A saved project: the preparation reads its archive.
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 6;
        options.components = 1;
        options.gates = 20;
        const auto survey = testsupport::makeSurveyDataset(m_root.path(), options);
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        open(survey.dataset);
        // The controller lives among the window's children and goes with it, so this pointer has
        // to be fetched again for each new window.
        m_controller = m_window->findChild<ext::Zeziri*>();
        ASSERT_NE(m_controller, nullptr);
        choosePlaybook(m_shell);
    }

    // Stops a Job that a failed or early ending test left behind, before the base destroys the
    // window and the temporary folder goes. Tests that drop the window set m_controller to null,
    // which the first check relies on.
    void TearDown() override
    {
        if (m_controller && m_controller->isJobRunning()) {
            // The spy is created before the cancel, so an end reported during the call is recorded
            // as well.
            QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
            m_controller->cancel();
            ended.wait(10000);
        }
        RunnerWindowTest::TearDown();
    }

    void writeShellPlaybook(const QByteArray& body, const QJsonObject& output = {})
    {
        writeRunnerFile(m_shell + "/run.sh", "#!/bin/sh\n" + body);
        const QJsonObject playbook{
            {"name", "shell"},
            {"entry", "run.sh"},
            {"files", QJsonArray{QJsonObject{{"source", "run.sh"}, {"target", "run.sh"}, {"template", true}}}},
            {"bindings", QJsonArray{binding("Input", "input", "run.sh:1"),
                                    QJsonObject{{"name", "Depth"}, {"mode", "text"}, {"source", ""}, {"value", "7"}}}},
            {"output", output}};
        writeRunnerFile(m_shell + "/playbook.json", QJsonDocument(playbook).toJson());
    }

    // Prepare as the user does; the run folder prepared.
    QString prepare()
    {
        // Gives an empty string when no preparation reports back within 30 seconds. A failed
        // outcome is noted as a test failure, but its run folder is still returned, so callers
        // check the result for emptiness before they go on.
        QSignalSpy prepared(m_controller, &ext::Zeziri::prepared);
        click("RunnerPrepare");
        if (!prepared.wait(30000))
            return {};
        const auto outcome = prepared.at(0).at(0).value<ext::Outcome>();
        EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
        return outcome.runFolder;
    }

    // Run as the user does; the status the Job ended with, empty when nothing started.
    QString runToEnd(bool cancel = false)
    {
        // The spy has to exist before the click, and m_answer has to be set before the call,
        // because the question is answered while the click is being handled.
        QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
        click("RunnerRun");
        // The hook answers at once, so a Job that is not running right after the click was refused
        // or turned down.
        if (!m_controller->isJobRunning())
            return {};
        EXPECT_TRUE(child<QPushButton>("RunnerCancel")->isEnabled());
        EXPECT_FALSE(child<QPushButton>("RunnerPrepare")->isEnabled());
        if (cancel)
            click("RunnerCancel");
        // A Job that has not ended after 15 seconds gives an empty string too. Expecting a named
        // status therefore also checks that the Job ended in time.
        if (!ended.wait(15000))
            return {};
        return ended.at(0).at(0).toString();
    }

    // The Depth variations 1, 2 and 3 prepared as one batch, as the user does.
    void prepareThreeDepths()
    {
        choosePlaybook(m_shell);
        // Depth is varied over one value per line, so the three lines make three Jobs whose
        // scripts print depth 1, depth 2 and depth 3.
        child<QComboBox>("RunnerVariationParameter")->setCurrentText("Depth");
        child<QPlainTextEdit>("RunnerVariationValues")->setPlainText("1\n2\n3");
        click("RunnerPrepare");
        // A fatal assertion leaves only this helper and not the test, which is why the callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Batch preparation complete"); }, 30000));
        ASSERT_TRUE(logText().contains("Batch preparation complete: 3 succeeded, 0 failed.")) << logText().toStdString();
    }

    // Runs the prepared batch, answering the trust question with Run, until it reports its end.
    void runBatchToEnd()
    {
        // Ok runs without trusting the playbook. It is set before the click because the hook reads
        // m_answer at the moment the question comes up.
        m_answer = QMessageBox::Ok;
        click("RunnerRun");
        ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Batch run complete"); }, 30000));
    }

    // A new window, as after a restart, opens the one Job of its list, which it shows running.
    void reopenTheRunningJob()
    {
        // The window gets the default small data set and not the survey. What ties it to the
        // earlier Job is the project folder, which is the same as before.
        open();
        m_controller = m_window->findChild<ext::Zeziri*>();
        child<QTabWidget>("RunnerPages")->setCurrentIndex(2);
        auto* runs = child<QTableWidget>("RunnerRunsTable");
        ASSERT_EQ(runs->rowCount(), 1);
        // Column 1 holds the status as the list shows it, read before the Job is opened.
        EXPECT_EQ(runs->item(0, 1)->text(), "running");
        runs->selectRow(0);
        click("RunnerOpenRunJob");
        EXPECT_TRUE(m_controller->isJobRunning());
    }

    QString m_shell;
    // Not owned. It is null while a test has no window, and TearDown depends on that.
    ext::Zeziri* m_controller = nullptr;
};

// Follows one playbook through the life of its trust: Yes grants it, the next Job runs without a
// question, and an edit of the script brings the question back and withdraws the trust.
TEST_F(RunnerRealJobTest, APreparedJobRunsAfterTheTrustQuestionAndShowsItsOutput)
{
    const QString run = prepare();
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(child<QPushButton>("RunnerRun")->isEnabled());
    // Trusting the playbook runs it and skips the question for the next Job.
    m_answer = QMessageBox::Yes;
    EXPECT_EQ(runToEnd(), "solver-finished");
    // Messages gather from the start of the test, so a size of one means that the trust question
    // was the only box shown.
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith("Run Job: Execute run.sh in:\n" + run)) << m_messages.first().toStdString();
    EXPECT_TRUE(logText().contains("Playbook trusted. Runs skip this confirmation until its files change."));
    // Log lines carry a stamp in square brackets, so "] depth 7" matches the script's own output.
    // It also shows that ${Depth} was replaced by the binding's value.
    EXPECT_TRUE(logText().contains("] depth 7")) << logText().toStdString();
    EXPECT_TRUE(logText().contains("] done"));
    EXPECT_EQ(text("RunnerRunStatus"), "Job complete");
    EXPECT_FALSE(child<QPushButton>("RunnerCancel")->isEnabled());
    EXPECT_EQ(runnerRecordStatus(run), "solver-finished");
    EXPECT_TRUE(ext::trustedPlaybookFingerprint(m_shell, nullptr));

    // The same Job is not run twice.
    m_messages.clear();
    // A plain click does here, since no Job starts and there is no end to wait for.
    click("RunnerRun");
    EXPECT_EQ(m_messages, QStringList{"Run External Application: This Job has already been started. Prepare a fresh "
                                      "Job to retry the solver; use recovery only to combine its existing output."});

    // Emptied so that the check after the next run sees only the boxes which that run raised.
    m_messages.clear();
    ASSERT_FALSE(prepare().isEmpty());
    EXPECT_EQ(runToEnd(), "solver-finished");
    EXPECT_TRUE(m_messages.isEmpty()) << "a trusted, unchanged playbook runs without the question";

    // One changed byte asks again, and the old trust is gone even when the user cancels.
    writeShellPlaybook("echo \"depth ${Depth}\"\necho Done >&2\n");
    const QString changed = prepare();
    m_answer = QMessageBox::Cancel;
    EXPECT_EQ(runToEnd(), "");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith("Run Job: The Playbook's files have changed since it was trusted.\n\n"
                                              "Execute run.sh"));
    // Cancel was the answer, so the trust went because the files had changed and not because of a
    // choice in the box.
    EXPECT_FALSE(ext::trustedPlaybookFingerprint(m_shell, nullptr));
    // The Job was never started, so its record stays as the preparation left it.
    EXPECT_EQ(runnerRecordStatus(changed), "prepared");
}

// Covers a playbook whose fingerprint cannot be taken: Yes must not run it, Ok runs it once, and
// neither leaves a trust behind.
TEST_F(RunnerRealJobTest, APlaybookWithAnUnreadableFileIsNeverTrusted)
{
    // A link whose target is gone: the playbook has no fingerprint to vouch for.
    ASSERT_TRUE(QFile::link(m_root.filePath("gone.txt"), m_shell + "/broken.txt"));
    // Preparing still succeeds, since the playbook's file list names run.sh alone and not the
    // dangling link.
    ASSERT_FALSE(prepare().isEmpty());
    m_answer = QMessageBox::Yes;
    EXPECT_EQ(runToEnd(), "") << "the trusting choice is off, so nothing ran";
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith("Run Job: Execute run.sh in:\n")) << m_messages.first().toStdString();
    EXPECT_FALSE(ext::trustedPlaybookFingerprint(m_shell, nullptr));

    // Run alone still runs, and asks again next time.
    m_answer = QMessageBox::Ok;
    EXPECT_EQ(runToEnd(), "solver-finished");
    EXPECT_FALSE(ext::trustedPlaybookFingerprint(m_shell, nullptr));
    // The list was not emptied in between: one question from the refused Yes and one from the run
    // with Ok.
    EXPECT_EQ(m_messages.size(), 2);
}

TEST_F(RunnerRealJobTest, CancelStopsARunningJobAndItsChildren)
{
    // One sleep runs in the background and one in the foreground, so stopping the shell alone
    // would leave processes behind. Both last far longer than the waits below, so a Job that ends
    // in time was ended by the cancel.
    writeShellPlaybook("echo started\nsleep 300 &\nsleep 300\n");
    const QString run = prepare();
    ASSERT_FALSE(run.isEmpty());
    // Wait for the output before cancelling, so the picture shows a running Job's log.
    QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
    click("RunnerRun");
    ASSERT_TRUE(m_controller->isJobRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("] started"); }, 30000));
    EXPECT_TRUE(text("RunnerRunStatus").startsWith("Running Job: "));
    // The picture is taken only when a screenshot folder is set, and no check depends on it.
    if (!testsupport::screenshotDir().isEmpty()) {
        m_window->resize(1280, 800);
        child<QTabWidget>("RunnerPages")->setCurrentIndex(1);
        testsupport::saveScreenshot(m_window.get(), "runner-running-job");
    }
    const qint64 group = qint64(runnerRecord(run).value("pid").toDouble());
    click("RunnerCancel");
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(ended.at(0).at(0).toString(), "cancelled");
    EXPECT_EQ(runnerRecordStatus(run), "cancelled");
    EXPECT_TRUE(logText().contains("Process exit: -1 (cancelled)"));
    // The group's processes may still be on their way out when the Job's end is seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !platform::processGroupExists(group); }, 30000));
    // pgrep exits with 1 when no process matches and with 0 when one does. If pgrep cannot be
    // started, execute returns a negative number, so the check fails rather than passing
    // unnoticed.
    EXPECT_EQ(QProcess::execute("pgrep", {"-g", QString::number(group)}), 1) << "a process of the Job is left";
    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled());
}

// Keeps the rule that a Job counts as running while a process of its group is alive, even after a
// cancel or the death of the supervisor. Ending earlier would free Prepare while the entry still
// writes into the run folder.
TEST_F(RunnerRealJobTest, AJobEndsOnlyWhenNothingOfItsProcessGroupIsLeft)
{
    // An entry that outlives the stop signal and finishes on its own about two seconds later.
    writeShellPlaybook("trap '' TERM\necho started\ni=0\nwhile [ $i -lt 8 ]; do sleep 0.25; i=$((i+1)); done\n"
                       "echo finished >finished.txt\n");
    struct Case {
        const char* name;
        bool cancel;  // else the supervisor alone is killed from outside
        const char* status;
    };
    // Each case prepares its own Job, because a Job that was started once cannot be run again.
    for (const Case& c : {Case{"cancelled", true, "cancelled"}, Case{"supervisor killed", false, "failed"}}) {
        SCOPED_TRACE(c.name);
        const QString run = prepare();
        ASSERT_FALSE(run.isEmpty());
        QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
        // In the second case the log can still hold the first one's "] started", so the wait looks
        // for a change in the count and not for the text alone.
        const qsizetype startsBefore = logText().count("] started");
        click("RunnerRun");
        ASSERT_TRUE(m_controller->isJobRunning());
        // The script sets its trap before it prints "started", so once that line is seen the stop
        // signal can no longer end the shell.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logText().count("] started") != startsBefore; }, 30000));
        const qint64 group = qint64(runnerRecord(run).value("pid").toDouble());
        // A positive pid makes kill reach that one process. The entry is in the same group but
        // does not get the signal, and so outlives its supervisor.
        if (c.cancel)
            click("RunnerCancel");
        else
            ::kill(pid_t(group), SIGKILL);
        // The entry is still at work: so is the Job, and nothing may start over its files.
        QTest::qWait(1000);
        // One second has passed, while the script's loop takes 8 times 0.25 seconds, about two in
        // all, so this looks at the Job in the middle of its work.
        EXPECT_TRUE(m_controller->isJobRunning());
        EXPECT_FALSE(child<QPushButton>("RunnerPrepare")->isEnabled());
        ASSERT_TRUE(ended.wait(15000));
        // Checked at once and without a wait, because the group has to be gone by the time the end
        // is reported.
        EXPECT_FALSE(platform::processGroupExists(group)) << "the Job was reported ended while its entry ran";
        // The file is written after the loop, so it proves that the entry came to its own end and
        // was not killed.
        EXPECT_TRUE(QFileInfo::exists(run + "/finished.txt"));
        // The status tells how the Job was stopped and not what the entry achieved: it is
        // cancelled or failed although the script ran to its last line.
        EXPECT_EQ(ended.at(0).at(0).toString(), c.status);
        EXPECT_EQ(runnerRecordStatus(run), c.status);
    }
}

TEST_F(RunnerRealJobTest, AReopenedWindowFollowsAnEntryThatOutlivedItsSupervisor)
{
    // The loop lasts 12 times 0.25 seconds, about three in all, which leaves time to close the
    // window, kill the supervisor and open a new window while the entry still works.
    writeShellPlaybook("echo started\ni=0\nwhile [ $i -lt 12 ]; do sleep 0.25; i=$((i+1)); done\n"
                       "echo finished >finished.txt\n");
    const QString run = prepare();
    ASSERT_FALSE(run.isEmpty());
    click("RunnerRun");
    ASSERT_TRUE(m_controller->isJobRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("] started"); }, 30000));
    const qint64 group = qint64(runnerRecord(run).value("pid").toDouble());
    // Yes answers the question that closing raises while a Job runs; another answer could keep the
    // window open.
    m_answer = QMessageBox::Yes;
    m_window->reject();
    m_window.reset();
    // The controller went with the window. Left as it was, the pointer would be followed in
    // TearDown if the test stopped before the new window is found.
    m_controller = nullptr;
    ::kill(pid_t(group), SIGKILL);
    QTest::qWait(200);
    // The group outlives its first process as long as one member is left, and here that member is
    // the entry.
    ASSERT_TRUE(platform::processGroupExists(group));

    // The entry is still at work: the list shows it running and the window follows it to its end.
    reopenTheRunningJob();
    QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
    // With the supervisor dead and no window open, the record still says running, and the reopened
    // window has to bring it to an end.
    EXPECT_EQ(runnerRecordStatus(run), "running");
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_FALSE(platform::processGroupExists(group));
    EXPECT_TRUE(QFileInfo::exists(run + "/finished.txt"));
    // The script finished its work, yet the Job is recorded as failed, the same result as in the
    // killed supervisor case of the test before.
    EXPECT_EQ(runnerRecordStatus(run), "failed");
}

TEST_F(RunnerRealJobTest, CancelStopsAnEntryThatOutlivedItsSupervisor)
{
    // Sleeping for 300 seconds rules out that the entry ends by itself within the 15 seconds
    // allowed after the cancel.
    writeShellPlaybook("echo started\nsleep 300\n");
    const QString run = prepare();
    ASSERT_FALSE(run.isEmpty());
    QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
    click("RunnerRun");
    ASSERT_TRUE(m_controller->isJobRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("] started"); }, 30000));
    const qint64 group = qint64(runnerRecord(run).value("pid").toDouble());
    ::kill(pid_t(group), SIGKILL);
    // Leaves the controller time to meet the loss of the supervisor before Cancel is pressed. The
    // Job must still count as running then, or there would be nothing to cancel.
    QTest::qWait(600);
    ASSERT_TRUE(m_controller->isJobRunning());
    click("RunnerCancel");
    ASSERT_TRUE(ended.wait(15000)) << logText().toStdString();
    EXPECT_EQ(ended.at(0).at(0).toString(), "cancelled");
    EXPECT_FALSE(logText().contains("Could not stop the process tree")) << logText().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !platform::processGroupExists(group); }, 30000));
    EXPECT_FALSE(platform::processGroupExists(group));
}

TEST_F(RunnerRealJobTest, ATalkativeJobLeavesItsLastLinesInTheLog)
{
    // 300,000 lines in one poll: the log keeps its last 5,000 lines, each stamped on its own.
    writeShellPlaybook("seq 1 300000\necho end >&2\n");
    ASSERT_FALSE(prepare().isEmpty());
    EXPECT_EQ(runToEnd(), "solver-finished");
    auto* log = child<QPlainTextEdit>("RunnerLog");
    // The text edit holds one block per line, so its block count is the number of log lines.
    EXPECT_EQ(log->blockCount(), 5000);
    const QStringList lines = logText().split('\n');
    // The place of the last number is looked up and not assumed, because the line from standard
    // error shares the log. With "end" as the final line, 300000 sits at index 4998 and the first
    // line must be 300000 - 4998 = 295002.
    const qsizetype last = lines.indexOf(QRegularExpression("^\\[[-0-9T:.]+\\] 300000$"));
    ASSERT_GE(last, 0) << lines.last().toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("] %1").arg(300000 - last))) << lines.at(0).toStdString();
    // Walks from the first kept line up to the last number. A lost, doubled or merged line would
    // shift the numbers, and a line without its own stamp would lack the "] " before its number.
    for (qsizetype i = 0; i < last; ++i)
        ASSERT_TRUE(lines.at(i).endsWith(QStringLiteral("] %1").arg(300000 - last + i))) << lines.at(i).toStdString();
    EXPECT_TRUE(logText().contains("] end"));
}

TEST_F(RunnerRealJobTest, ClosingAsksAJobRunsOnAndAReopenedWindowReattaches)
{
    writeShellPlaybook("echo out-line\necho err-line >&2\nsleep 300\n");
    const QString run = prepare();
    ASSERT_FALSE(run.isEmpty());
    click("RunnerRun");
    ASSERT_TRUE(m_controller->isJobRunning());
    // err-line is printed second, so out-line was written before it and both belong to the time
    // before the window closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("] err-line"); }, 30000));
    const qint64 group = qint64(runnerRecord(run).value("pid").toDouble());

    // No keeps the window; Yes closes it and the Job runs on.
    m_window->show();
    m_messages.clear();
    m_answer = QMessageBox::No;
    // The window was shown first, since isVisible would otherwise be false whatever the answer
    // did.
    m_window->reject();
    EXPECT_TRUE(m_window->isVisible());
    m_answer = QMessageBox::Yes;
    m_window->reject();
    EXPECT_FALSE(m_window->isVisible());
    // One question for each of the two attempts to close.
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(m_messages.last().startsWith("Job running: The Job keeps running after this window closes."));
    m_window.reset();
    m_controller = nullptr;
    // Neither closing nor destroying the window may end the Job.
    EXPECT_TRUE(platform::processGroupExists(group));

    // A new window finds the Job in its list and follows it again, logs from the start.
    reopenTheRunningJob();
    EXPECT_TRUE(logText().contains(QString("Reattached to running Job (process %1).").arg(group)));
    QSignalSpy ended(m_controller, &ext::Zeziri::jobEnded);
    click("RunnerCancel");
    ASSERT_TRUE(ended.wait(15000));
    // Both lines were printed before this window existed, so it must have read the Job's earlier
    // output and not just what came after it attached.
    EXPECT_TRUE(logText().contains("] out-line")) << logText().toStdString();
    EXPECT_TRUE(logText().contains("] err-line"));
    EXPECT_EQ(runnerRecordStatus(run), "cancelled");
}

TEST_F(RunnerRealJobTest, ClosingWaitsForAPreparationWhichKeepsTheLockToItsEnd)
{
    // The test does not wait for the preparation, so the attempt to close below meets an operation
    // in progress.
    click("RunnerPrepare");
    ASSERT_TRUE(m_controller->isBusy());
    m_window->show();
    m_window->reject();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_messages.last(), "Run External Application: Wait for the current operation to finish before closing.");
    // Destroying the window waits for the task, which keeps the source lock to its end.
    m_window.reset();
    m_controller = nullptr;
    // A wait of 0 succeeds only if the lock is free at this moment, so destroying the window must
    // not return before the task has let go of it.
    platform::FileLock lock(m_project + "/.runner.lock");
    EXPECT_TRUE(lock.lock(0));
    const QStringList runs = QDir(m_project + "/playbook-shell/runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    // The one run folder is complete and recorded as prepared, so the task was waited for and not
    // broken off halfway.
    EXPECT_EQ(runnerRecordStatus(m_project + "/playbook-shell/runs/" + runs.first()), "prepared");
}

TEST_F(RunnerRealJobTest, ABatchCountsAFailingJobOnceAndRunsTheRest)
{
    // Only the Job with depth 2 exits with 3. The final exit 0 is needed: for the other depths the
    // test in brackets is false, and its status of 1 would otherwise become the exit code of the
    // script.
    writeShellPlaybook("echo \"depth ${Depth}\"\n[ \"${Depth}\" = 2 ] && exit 3\nexit 0\n");
    ASSERT_NO_FATAL_FAILURE(prepareThreeDepths());
    runBatchToEnd();
    // The failing Job counts among the three queued ones, and its failure is counted once.
    EXPECT_TRUE(logText().contains("Batch run complete: 3 Jobs queued, 1 failures.")) << logText().toStdString();
    EXPECT_EQ(logText().count("Batch warning: "), 1);
    EXPECT_TRUE(logText().contains(QRegularExpression("Batch warning: Job \\S+Depth_2_2 ended with status failed "
                                                      "\\(exit code 3\\)\\.")))
        << logText().toStdString();
    // The script prints its depth before it exits, so the failing Job leaves its output in the log
    // too.
    for (const char* depth : {"] depth 1", "] depth 2", "] depth 3"})
        EXPECT_TRUE(logText().contains(depth)) << depth;
    EXPECT_EQ(text("RunnerRunStatus"), "Batch complete");
    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled());
}

TEST_F(RunnerRealJobTest, ABatchWhoseSecondFolderIsGoneCountsItOnceAndRunsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(prepareThreeDepths());
    QStringList second;
    // The folder is searched for by the end of its name. The deletion comes after the walk, so the
    // iterator never runs over a tree that is changing.
    QDirIterator folders(m_root.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        if (const QString folder = folders.next(); folder.endsWith("Depth_2_2"))
            second << folder;
    // With no match or several, the test would remove nothing or the wrong folder, so it stops
    // here.
    ASSERT_EQ(second.size(), 1);
    ASSERT_TRUE(QDir(second.first()).removeRecursively());

    runBatchToEnd();
    EXPECT_TRUE(logText().contains("Batch run complete: 3 Jobs queued, 1 failures.")) << logText().toStdString();
    EXPECT_EQ(logText().count("Batch warning: "), 1) << logText().toStdString();
    EXPECT_TRUE(logText().contains("] depth 1"));
    EXPECT_TRUE(logText().contains("] depth 3"));
    // The second Job has no folder left to run in, so its output must be missing while the first
    // and third appear.
    EXPECT_FALSE(logText().contains("] depth 2"));
    EXPECT_TRUE(child<QPushButton>("RunnerPrepare")->isEnabled());
}

// 150 results rows, each with an unreadable elevation: more row warnings than the import's
// warnings keep. The log shows each as "Import warning: …" once and the import's report, and none
// of the import's per-row trace, whether the trace is off (as Fenwright starts) or asked for.
TEST_F(RunnerRealJobTest, EachImportedRowsWarningReachesTheLogOnceAndTheRowTraceNever)
{
    // Filter rules hold for the whole process. The guard resets them when a fatal assertion
    // returns early as well, so the trace cannot leak into other tests.
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    for (const bool traceOn : {false, true}) {
        SCOPED_TRACE(traceOn ? "import trace asked for" : "rules as Fenwright starts");
        QLoggingCategory::setFilterRules(QString());
        if (traceOn)
            qirdata::configureImportLogging(true);
        writeShellPlaybook("mkdir -p output\n"
                           "echo 'DEFN 1 ST=RECD,RT=;LINE:I6;FID:F8.1;X:F10.1;Y:F11.1;ELEV:F8.1;END DEFN' >output/inv.dfn\n"
                           "i=1\n"
                           "while [ $i -le 150 ]; do\n"
                           "  printf '%6d%8.1f%10.1f%11.1f%8s\\n' 100 $i $((500000 + 10 * i)) 6000000 bad\n"
                           "  i=$((i+1))\n"
                           "done >output/inv.dat\n",
                           QJsonObject{{"data", "output/inv.dat"},
                                       {"definition", "output/inv.dfn"},
                                       {"import", QJsonObject{{"useGdf2", true},
                                                              {"columnMappings",
                                                               QJsonArray{QJsonObject{{"role", "LineId"}, {"fieldName", "LINE"}},
                                                                          QJsonObject{{"role", "Station"}, {"fieldName", "FID"}},
                                                                          QJsonObject{{"role", "Easting"}, {"fieldName", "X"}},
                                                                          QJsonObject{{"role", "Northing"}, {"fieldName", "Y"}},
                                                                          QJsonObject{{"role", "Dem"}, {"fieldName", "ELEV"}}}}}}});
        // Each pass counts its warnings in the whole log, so lines from the pass before would
        // double them.
        child<QPlainTextEdit>("RunnerLog")->clear();
        choosePlaybook(m_shell);
        ASSERT_FALSE(prepare().isEmpty());
        // Watched from before the run, because the import may finish while runToEnd is still
        // waiting for the Job.
        QSignalSpy imported(m_controller, &ext::Zeziri::imported);
        // Run once without trusting; Ok is no Yes, so the result project is not opened either.
        m_answer = QMessageBox::Ok;
        EXPECT_EQ(runToEnd(), "solver-finished") << logText().toStdString();
        // The count is looked at first: wait only notices a new signal and would time out if the
        // import had already reported.
        ASSERT_TRUE(imported.count() > 0 || imported.wait(30000)) << logText().toStdString();
        const auto outcome = imported.at(0).at(0).value<ext::Outcome>();
        ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
        const QString log = logText();
        // An unreadable elevation costs a warning and not the row, so all 150 stations are
        // imported.
        EXPECT_TRUE(log.contains("Imported 150 result stations into ")) << log.toStdString();
        for (int row = 1; row <= 150; ++row) {
            const QString warning = QStringLiteral("Import warning: Row %1 had an invalid DEM value in column ELEV").arg(row);
            // The word after the number keeps the counts apart: "Row 1 had" does not match inside
            // "Row 10 had".
            ASSERT_EQ(log.count(warning), 1) << warning.toStdString() << "\n" << log.toStdString();
        }
        // Every line about a row is its warning.
        const QStringList rowLines = log.split('\n').filter(QRegularExpression("\\bRow \\d+ "));
        // Together with the loop above, this leaves no room for a second kind of line that names a
        // row.
        EXPECT_EQ(rowLines.size(), 150) << rowLines.mid(0, 6).join('\n').toStdString();
        for (const char* trace : {"received with", "processing line=", "accepted for line=", "Import starting:"})
            EXPECT_FALSE(log.contains(QLatin1String(trace))) << trace;
        if (!traceOn && !testsupport::screenshotDir().isEmpty()) {
            m_window->resize(1280, 800);
            child<QTabWidget>("RunnerPages")->setCurrentIndex(1);
            // The end of the log: the last rows' warnings and the import's report.
            QScrollBar* bar = child<QPlainTextEdit>("RunnerLog")->verticalScrollBar();
            bar->setValue(bar->maximum());
            testsupport::saveScreenshot(m_window.get(), "runner-import-row-warnings");
        }
    }
}

}  // namespace
