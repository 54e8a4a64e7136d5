// Jobs run as detached process groups of small sh programs: their end states, their output,
// cancelling, re-attaching after a restart, the source lock and the refusals that keep a run
// from being started, imported or signalled twice.

#include "processing/external/JobChecks.h"
#include "platform/FileLock.h"
#include "common/LockHolders.h"
#include "processing/external/PlaybookTrust.h"
#include "processing/external/RunInput.h"
#include "processing/external/Zeziri.h"

#include "RunFolderFixture.h"

#include "platform/ProcessGroups.h"

#include "core/ProjectDataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include <unistd.h>

using namespace processing::external;

namespace {

// Gives a test a temporary project folder and collects what controllers made by controller() say:
// messages in m_log, refusals in m_errors. A usual test builds a folder with preparedRun, wraps it
// with controller and drives it with runToEnd, then compares the signals with what lies on disk.
// Both lists grow until a test clears them, so a test with several cases has to do that itself
// where it matters.
class JobControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_source = m_dir.filePath("project");
        QDir().mkpath(m_source);
    }

    // A negative pid addresses the whole process group, so the sleeps a Job started go with its
    // leader. This matters when a test stops early with a 300-second sleep still running; for a
    // group that has already ended, kill merely fails.
    void TearDown() override
    {
        for (qint64 pid : std::as_const(m_strays))
            ::kill(pid_t(-pid), SIGKILL);
    }

    // A prepared run whose entry solve.sh is `script`, with the given arguments.
    runfixture::RunFolder preparedRun(const QByteArray& script, const QJsonArray& arguments = {},
                                      const QString& name = "r1")
    {
        QJsonObject job = runfixture::job();
        job.insert("entry", "solve.sh");
        job.insert("files", QJsonArray{QJsonObject{{"source", "solve.sh"}, {"target", "solve.sh"}}});
        job.insert("arguments", arguments);
        runfixture::RunFolder run = runfixture::writeRunFolder(m_source, name, job, "prepared");
        runfixture::writeBytes(run.folder + "/solve.sh", "#!/bin/sh\n" + script + "\n");
        QJsonObject record = runfixture::readJson(run.runJson());
        // Taken over the finished script and the same job that the record holds, because launch
        // refuses a package whose files or job no longer match this digest. Writing solve.sh after
        // this line would make launch refuse the run.
        record.insert("packageDigest", runPackageDigest(run.folder, job));
        runfixture::writeJson(run.runJson(), record);
        return run;
    }

    // The signals are connected before the folder is adopted, so messages sent during adoption are
    // caught too. The lambdas write into the fixture, which outlives the controllers because the
    // tests keep them in local variables.
    std::unique_ptr<Zeziri> controller(const runfixture::RunFolder& run)
    {
        auto zeziri = std::make_unique<Zeziri>(m_source);
        QObject::connect(zeziri.get(), &Zeziri::logMessage, [this](const QString& text) { m_log.append(text); });
        QObject::connect(zeziri.get(), &Zeziri::operationFailed, [this](const QString& text) { m_errors.append(text); });
        QString error;
        EXPECT_TRUE(zeziri->adoptRunFolder(run.folder, nullptr, &error)) << error.toStdString();
        return zeziri;
    }

    // Launches and waits for the end; the status and exit code jobEnded reported.
    QPair<QString, int> runToEnd(Zeziri& zeziri, int cancelAfterMs = -1)
    {
        // The spy must exist before the launch, or an end reported early would be missed.
        QSignalSpy ended(&zeziri, &Zeziri::jobEnded);
        if (!zeziri.launch(false))
            return {};
        // Noted before the wait, so that TearDown can kill the group even if the Job does not end.
        m_strays.append(pid(zeziri));
        // The timer fires from the event loop that ended.wait runs; a negative value means no
        // cancel.
        if (cancelAfterMs >= 0)
            QTimer::singleShot(cancelAfterMs, &zeziri, &Zeziri::cancel);
        // After 15 seconds without an end the empty pair is returned, whose empty status matches
        // none of the expected ones and so fails the caller's comparison.
        if (!ended.wait(15000))
            return {};
        return {ended.at(0).at(0).toString(), ended.at(0).at(1).toInt()};
    }

    // The pid comes from the run record, where it is a JSON number read as a double; doubles hold
    // whole numbers exactly up to 2^53, far above any pid.
    qint64 pid(Zeziri& zeziri) const
    {
        QJsonObject record;
        zeziri.readRunJson(&record, nullptr);
        return qint64(record.value("pid").toDouble());
    }

    // Reads the file and not the controller, so a controller that reports an end without storing
    // it is caught.
    static QString status(const runfixture::RunFolder& run)
    {
        return runfixture::readJson(run.runJson()).value("status").toString();
    }

    static bool groupGone(qint64 group, int waitMs)
    {
        for (int waited = 0; platform::processGroupExists(group) && waited < waitMs; waited += 20)
            QThread::msleep(20);
        return !platform::processGroupExists(group);
    }

    // Members are destroyed in reverse order, so a lock still held in m_heldLock is let go before
    // the folder with the lock file is removed.
    QTemporaryDir m_dir;
    QString m_source;
    QStringList m_log;
    QStringList m_errors;
    QList<qint64> m_strays;
    std::unique_ptr<platform::FileLock> m_heldLock;
};

TEST_F(JobControl, AJobEndsWithItsExitCodeItsOutputAndItsStatus)
{
    struct Case {
        const char* script;
        const char* status;
        int exitCode;
        const char* stdoutLog;
        // The number of solverSucceeded signals expected: one after exit code 0, none after any
        // other code in the table.
        int solverSucceeded;
    };
    // 127 is the status with which a shell reports a command it cannot find.
    const Case cases[] = {
        {"echo hi; echo err >&2; exit 3", "failed", 3, "hi\n", 0},
        {"echo done", "solver-finished", 0, "done\n", 1},
        // An entry that cannot run still leaves an exit record.
        {"exec ./missing-program", "failed", 127, "", 0},
        // A link the Job leaves where the exit record is staged is replaced, never written through.
        {"ln -s ../outside.txt exit.json.tmp; exit 5", "failed", 5, "", 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const runfixture::RunFolder run = preparedRun(c.script, {}, QString("r%1").arg(++index));
        // The entry runs in its run folder, so the link target ../outside.txt in the last script
        // is this file. Its content must survive the writing of the exit record.
        const QString outside = QFileInfo(run.folder).absolutePath() + "/outside.txt";
        {
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("the user's");
        }
        auto zeziri = controller(run);
        QSignalSpy succeeded(zeziri.get(), &Zeziri::solverSucceeded);
        QSignalSpy busy(zeziri.get(), &Zeziri::busyChanged);
        EXPECT_EQ(runToEnd(*zeziri), qMakePair(QString(c.status), c.exitCode));
        EXPECT_EQ(status(run), c.status);
        // The default -99 keeps a missing or unreadable code from passing as 0.
        EXPECT_EQ(runfixture::readJson(run.folder + "/exit.json").value("exitCode").toInt(-99), c.exitCode);
        EXPECT_EQ(runfixture::readBytes(run.folder + "/stdout.log"), QByteArray(c.stdoutLog));
        EXPECT_TRUE(m_log.contains(QString("Process exit: %1").arg(c.exitCode))) << m_log.join('\n').toStdString();
        EXPECT_EQ(succeeded.size(), c.solverSucceeded);
        if (c.solverSucceeded) {
            EXPECT_TRUE(succeeded.at(0).at(0).toBool()) << "the Job has an output";
        }
        ASSERT_EQ(busy.size(), 2);
        EXPECT_FALSE(busy.at(1).at(0).toBool());
        EXPECT_FALSE(QFile::exists(run.folder + "/exit.json.tmp"));
        EXPECT_FALSE(QFileInfo(run.folder + "/exit.json").isSymLink());
        EXPECT_EQ(runfixture::readBytes(outside), QByteArray("the user's"));
        // Only the log is cleared here; errors gather over all rows and there must still be none
        // at the end.
        m_log.clear();
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(JobControl, ArgumentsReachTheEntryUnchangedAndNoShellReadsThem)
{
    const QJsonArray arguments{"my data.txt", "it's", "$(touch pwned)", "; touch pwned2", "\"quoted\" `x`", ""};
    // The brackets make the borders visible: an argument split at its space would give two lines,
    // and the empty one must still appear as "[]".
    const runfixture::RunFolder run = preparedRun("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", arguments);
    auto zeziri = controller(run);
    EXPECT_EQ(runToEnd(*zeziri).first, "solver-finished");
    EXPECT_EQ(runfixture::readBytes(run.folder + "/stdout.log"),
              "[my data.txt]\n[it's]\n[$(touch pwned)]\n[; touch pwned2]\n[\"quoted\" `x`]\n[]\n");
    EXPECT_FALSE(QFile::exists(run.folder + "/pwned"));
    EXPECT_FALSE(QFile::exists(run.folder + "/pwned2"));
    // The record keeps what was started.
    const QJsonObject launch = runfixture::readJson(run.runJson()).value("launch").toObject();
    const QStringList argv = launch.value("arguments").toVariant().toStringList();
    ASSERT_GE(argv.size(), 4);
    // The recorded command is the shell, supervisor.sh, the shell again, the entry and then the
    // Job's arguments. Index 3, the entry, is not compared, and the arguments start at index 4.
    EXPECT_EQ(argv.mid(0, 3), (QStringList{"/bin/sh", run.folder + "/supervisor.sh", "/bin/sh"}));
    EXPECT_EQ(argv.mid(4), QVariant(arguments.toVariantList()).toStringList());
    // The started process leads its own group, so the group number and the pid are the same; a
    // signal to that group also reaches the children.
    EXPECT_EQ(launch.value("processGroup").toDouble(), runfixture::readJson(run.runJson()).value("pid").toDouble());
    EXPECT_FALSE(launch.value("bootId").toString().isEmpty());
    EXPECT_EQ(QFile::permissions(run.folder + "/supervisor.sh") & QFileDevice::ExeOwner, QFileDevice::ExeOwner);
}

TEST_F(JobControl, CancelStopsTheWholeProcessGroup)
{
    // A background grandchild, and a long sleep in front.
    const runfixture::RunFolder run = preparedRun("sleep 300 &\necho started\nsleep 300");
    auto zeziri = controller(run);
    QSignalSpy succeeded(zeziri.get(), &Zeziri::solverSucceeded);
    // The 700 ms leave the script time to write "started" first. A cancelled Job has no exit code
    // of its own and reports -1.
    EXPECT_EQ(runToEnd(*zeziri, 700), qMakePair(QString("cancelled"), -1));
    EXPECT_EQ(status(run), "cancelled");
    EXPECT_TRUE(m_log.contains("Process exit: -1 (cancelled)")) << m_log.join('\n').toStdString();
    EXPECT_TRUE(m_log.contains("started"));
    // The leader can be gone before its children, so the group gets up to three more seconds to
    // disappear.
    EXPECT_TRUE(groupGone(m_strays.last(), 3000)) << "the background sleep outlived the cancel";
    EXPECT_EQ(succeeded.size(), 0);
    EXPECT_FALSE(zeziri->isJobRunning());

    // An entry that left a damaged exit record of its own: the Job still ends when its group does.
    const runfixture::RunFolder damaged = preparedRun("printf '{broken' >exit.json\nsleep 300", {}, "r2");
    auto second = controller(damaged);
    EXPECT_EQ(runToEnd(*second, 700), qMakePair(QString("cancelled"), -1));
    EXPECT_EQ(status(damaged), "cancelled");
}

TEST_F(JobControl, ARunJsonNamingAnUnrelatedProcessNeverMakesItTheJob)
{
    // A live process that is not the Job: its pid is in the record, its start time is not.
    qint64 stranger = 0;
    QString error;
    ASSERT_TRUE(platform::startDetachedGroupLeader({"/bin/sleep", "300"}, m_dir.path(), &stranger, &error))
        << error.toStdString();
    m_strays.append(stranger);
    platform::ProcessIdentity identity;
    ASSERT_TRUE(platform::readProcessIdentity(stranger, &identity));

    const runfixture::RunFolder run = preparedRun("exit 0");
    QJsonObject record = runfixture::readJson(run.runJson());
    record.insert("status", "running");
    record.insert("pid", double(stranger));
    // The pid and the boot id are right and the start time is one off, which is how a record looks
    // after the system has given the pid to another process.
    record.insert("launch", QJsonObject{{"processStartTime", QString::number(identity.startTime + 1)},
                                        {"bootId", identity.bootId}});
    runfixture::writeJson(run.runJson(), record);

    EXPECT_EQ(Zeziri::listRunFolders(m_source).value(0).status, "aborted");
    EXPECT_EQ(status(run), "running") << "aborted is only listed";
    auto zeziri = controller(run);
    QSignalSpy ended(zeziri.get(), &Zeziri::jobEnded);
    // Attaching finds no live Job, settles the run as failed and returns false. The end is still
    // reported once through jobEnded, so a listener is not left waiting.
    EXPECT_FALSE(zeziri->attachToRunningJob());
    EXPECT_EQ(status(run), "failed");
    EXPECT_TRUE(m_log.contains("The Job's process ended without recording an exit code; it was cancelled externally "
                               "or aborted."));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.at(0).at(0).toString(), "failed");
    zeziri->cancel();
    EXPECT_TRUE(platform::isSameProcessAlive(identity)) << "the unrelated process was signalled";
}

TEST_F(JobControl, ARestartedControllerReattachesAndShowsBothLogsFromTheStart)
{
    const runfixture::RunFolder run = preparedRun("echo out-line; echo err-line >&2; sleep 300");
    qint64 group = 0;
    {
        auto first = controller(run);
        ASSERT_TRUE(first->launch(false));
        group = pid(*first);
        m_strays.append(group);
        QSignalSpy log(first.get(), &Zeziri::logMessage);
        // The script writes to stderr after stdout, so a stderr.log that is not empty means both
        // lines are on disk. The wait lasts at most about two seconds, 40 times 50 ms.
        for (int i = 0; i < 40 && runfixture::readBytes(run.folder + "/stderr.log").isEmpty(); ++i)
            QThread::msleep(50);
    }
    // The Job outlives its controller.
    EXPECT_TRUE(platform::processGroupExists(group));
    EXPECT_EQ(Zeziri::listRunFolders(m_source).value(0).status, "running");
    // Lines found from here on come from the second controller, which has to read both logs from
    // their first byte although the output was written before it existed.
    m_log.clear();
    auto second = controller(run);
    EXPECT_TRUE(second->attachToRunningJob());
    EXPECT_TRUE(second->isJobRunning());
    EXPECT_TRUE(m_log.contains(QString("Reattached to running Job (process %1).").arg(group)));
    QSignalSpy ended(second.get(), &Zeziri::jobEnded);
    second->cancel();
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_TRUE(m_log.contains("out-line")) << m_log.join('\n').toStdString();
    EXPECT_TRUE(m_log.contains("err-line"));
    EXPECT_EQ(status(run), "cancelled");

    // After the end a re-attach finishes nothing twice.
    EXPECT_FALSE(second->attachToRunningJob());
}

TEST_F(JobControl, AJobThatEndedWhileNobodyWatchedFinishesFromItsExitRecord)
{
    const runfixture::RunFolder run = preparedRun("exit 0");
    QJsonObject record = runfixture::readJson(run.runJson());
    record.insert("status", "running");
    runfixture::writeJson(run.runJson(), record);
    // The record says running but names no process, and this file alone tells how the Job ended.
    // The script would exit with 0, so a reported 4 can only have come from here.
    runfixture::writeBytes(run.folder + "/exit.json", "{\"exitCode\": 4}\n");
    runfixture::writeBytes(run.folder + "/stdout.log", "early output\n");
    auto zeziri = controller(run);
    EXPECT_FALSE(zeziri->attachToRunningJob());
    EXPECT_EQ(status(run), "failed");
    EXPECT_TRUE(m_log.contains("early output"));
    EXPECT_TRUE(m_log.contains("Process exit: 4"));
}

TEST_F(JobControl, ASecondLaunchShowsOnlyItsOwnOutput)
{
    // $$ expands to the pid of the shell, so the two passes print different lines and can be told
    // apart.
    const runfixture::RunFolder run = preparedRun("echo pass-$$");
    auto zeziri = controller(run);
    EXPECT_EQ(runToEnd(*zeziri).first, "solver-finished");
    const QStringList first = m_log.filter("pass-");
    ASSERT_EQ(first.size(), 1);
    QJsonObject record = runfixture::readJson(run.runJson());
    // Launch accepts a prepared run only, so the status is put back by hand. The digest still
    // fits, since it does not depend on the status.
    record.insert("status", "prepared");
    runfixture::writeJson(run.runJson(), record);
    m_log.clear();
    EXPECT_EQ(runToEnd(*zeziri).first, "solver-finished");
    const QStringList second = m_log.filter("pass-");
    // The log file holds the output of both passes by now, so a single line here means that the
    // second launch began reading after the first one's output.
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second.first(), first.first());
    EXPECT_EQ(runfixture::readBytes(run.folder + "/stdout.log").count('\n'), 2) << "both runs are kept in the log";
}

// A run folder copied with `cp -al` shares its logs with the copy: the Job's output goes to this
// run's logs only, which keep what they held.
TEST_F(JobControl, ALogSharedWithACopiedRunFolderIsGivenACopyOfItsOwn)
{
    const runfixture::RunFolder run = preparedRun("echo out; echo err >&2");
    const QString copies[] = {m_dir.filePath("copy-stdout.log"), m_dir.filePath("copy-stderr.log")};
    const QString logs[] = {run.folder + "/stdout.log", run.folder + "/stderr.log"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runfixture::writeBytes(copies[i], "earlier\n"));
        // With a hard link both names share one file, so an append in place would change the copy
        // as well. The run needs a file of its own that starts with "earlier" before the output is
        // added.
        ASSERT_EQ(::link(QFile::encodeName(copies[i]).constData(), QFile::encodeName(logs[i]).constData()), 0);
    }
    auto zeziri = controller(run);
    EXPECT_EQ(runToEnd(*zeziri).first, "solver-finished");
    EXPECT_EQ(runfixture::readBytes(logs[0]), "earlier\nout\n");
    EXPECT_EQ(runfixture::readBytes(logs[1]), "earlier\nerr\n");
    for (const QString& copy : copies)
        EXPECT_EQ(runfixture::readBytes(copy), "earlier\n") << copy.toStdString();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(JobControl, ALaunchThatIsRefusedChangesNothingInTheRunFolder)
{
    struct Case {
        const char* name;
        std::function<void(const runfixture::RunFolder&)> change;
        QString error;
    };
    const QString changed = "The Run Package was changed after it was prepared; prepare a fresh Job.";
    const auto setStatus = [](const char* value) {
        return [value](const runfixture::RunFolder& run) {
            QJsonObject record = runfixture::readJson(run.runJson());
            record.insert("status", value);
            runfixture::writeJson(run.runJson(), record);
        };
    };
    // Changes the job inside the record while packageDigest keeps its old value, so the launch
    // must notice that the two no longer belong together.
    const auto setJob = [](const char* key, const QJsonValue& value) {
        return [key, value](const runfixture::RunFolder& run) {
            QJsonObject record = runfixture::readJson(run.runJson());
            QJsonObject job = record.value("job").toObject();
            job.insert(key, value);
            record.insert("job", job);
            runfixture::writeJson(run.runJson(), record);
        };
    };
    // The lock row takes the lock through a separate FileLock in this same process, so the message
    // names this program and its pid. The lock sits in the fixture because it has to live beyond
    // the lambda that takes it.
    const Case cases[] = {
        {"copied entry edited", [](const runfixture::RunFolder& run) {
             runfixture::writeBytes(run.folder + "/solve.sh", "#!/bin/sh\nrm -rf ~\n");
         }, changed},
        {"arguments edited in run.json", setJob("arguments", QJsonArray{"--evil"}), changed},
        {"already run", setStatus("solver-finished"),
         "This Job has already been started. Prepare a fresh Job to retry the solver; use recovery only to combine its "
         "existing output."},
        {"still preparing", setStatus("preparing"),
         "This Job has already been started. Prepare a fresh Job to retry the solver; use recovery only to combine its "
         "existing output."},
        {"lock held elsewhere", [this](const runfixture::RunFolder&) {
             m_heldLock = std::make_unique<platform::FileLock>(m_source + "/.runner.lock");
             m_heldLock->lock(0);
         }, QStringLiteral("Another external operation is active for this source project (%1).")
                .arg(testsupport::lockHolderText(::getpid(), testsupport::thisProgram()))},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const runfixture::RunFolder run = preparedRun("echo ran", {}, QString("refused%1").arg(++index));
        // A leftover exit record makes an early clean-up visible: a launch that is refused must
        // not have deleted it.
        runfixture::writeBytes(run.folder + "/exit.json", "{\"exitCode\": 0}\n");
        c.change(run);
        const QByteArray before = runfixture::readBytes(run.runJson());
        auto zeziri = controller(run);
        m_errors.clear();
        EXPECT_FALSE(zeziri->launch(false));
        EXPECT_EQ(m_errors, QStringList{c.error});
        if (c.error.startsWith("This Job has already been started")) {
            // The check a batch makes before each launch says the same.
            QString scriptError;
            EXPECT_FALSE(zeziri->resolveLaunchScript(false, nullptr, &scriptError));
            EXPECT_EQ(scriptError, c.error);
        }
        EXPECT_EQ(runfixture::readBytes(run.runJson()), before);
        EXPECT_TRUE(QFile::exists(run.folder + "/exit.json")) << "the exit record was removed";
        // The launch itself writes supervisor.sh, so its absence shows that the refusal came
        // before that step.
        EXPECT_FALSE(QFile::exists(run.folder + "/supervisor.sh"));
        EXPECT_FALSE(zeziri->isJobRunning());
        m_heldLock.reset();
    }
}

TEST_F(JobControl, WithoutACurrentJobNothingIsReadFromTheWorkingFolder)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_source);
    const runfixture::RunFolder run = preparedRun("exit 0");
    // A run.json now lies in the current folder. A controller without a run that built relative
    // paths would read it and act on a run nobody opened.
    QFile::copy(run.runJson(), m_source + "/run.json");
    Zeziri zeziri(m_source);
    QStringList errors;
    QObject::connect(&zeziri, &Zeziri::operationFailed, [&errors](const QString& text) { errors.append(text); });
    QString error;
    EXPECT_FALSE(zeziri.resolveLaunchScript(false, nullptr, &error));
    EXPECT_FALSE(zeziri.launch(false));
    EXPECT_FALSE(zeziri.import());
    EXPECT_FALSE(zeziri.attachToRunningJob());
    QDir::setCurrent(previous);
    EXPECT_EQ(error, "Prepare a Job, or open an existing Job, first.");
    // launch and import each report through operationFailed, which makes two. resolveLaunchScript
    // hands its text back through the parameter, and attachToRunningJob reports no error.
    EXPECT_EQ(errors, QStringList(2, error));
    EXPECT_FALSE(QFile::exists(m_source + "/supervisor.sh"));
}

TEST_F(JobControl, AWindowsBatchEntryIsRefusedWithItsOwnMessage)
{
    QJsonObject job = runfixture::job();
    job.insert("entry", "solve.cmd");
    QStringList argv;
    QString error;
    // There is no solve.cmd in this folder, so the refusal has to go by the extension and not by a
    // missing file.
    EXPECT_FALSE(Zeziri::launchArguments(m_source, job, false, &argv, &error));
    EXPECT_EQ(error, "Windows batch entries (.bat, .cmd) cannot run on this system.");
    // An entry that leads out of the run folder through a link is refused too.
    const runfixture::RunFolder run = preparedRun("exit 0");
    // The link's name is a plain relative path; only following it shows that the file lies outside
    // the run folder.
    QFile::link(m_dir.filePath("outside.sh"), run.folder + "/escape.sh");
    runfixture::writeBytes(m_dir.filePath("outside.sh"), "#!/bin/sh\n");
    job.insert("entry", "escape.sh");
    EXPECT_FALSE(Zeziri::launchArguments(run.folder, job, false, &argv, &error));
    EXPECT_EQ(error, "The Job's entry escape.sh is not a file inside its run folder.");
}

TEST_F(JobControl, ImportRefusesRunsThatAreNotReadyOrAlreadyImported)
{
    struct Case {
        const char* status;
        bool exitRecord;
        bool pending;
        QString error;
    };
    // In the last row the status and the exit record would allow an import; the import.pending
    // marker alone blocks it, because an import may have completed without the status being
    // brought up to date.
    const Case cases[] = {
        {"imported", true, false, "This Job's results were already imported; prepare a fresh Job to import again."},
        {"preparing", false, false, "This Job's Run Package was not prepared completely; prepare a fresh Job."},
        {"running", false, false,
         "This Job is still running. Cancel it or wait for completion, or use a recovery/collation script for partial "
         "Results."},
        {"solver-finished", true, true,
         "An earlier import of this run may have completed. Check the Result Project, then delete import.pending to "
         "import again."},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const runfixture::RunFolder run =
            runfixture::writeRunFolder(m_source, QString("i%1").arg(++index), runfixture::job(), c.status);
        if (c.exitRecord)
            runfixture::writeBytes(run.folder + "/exit.json", "{\"exitCode\": 0}\n");
        if (c.pending)
            runfixture::writeBytes(run.folder + "/import.pending", "{}");
        auto zeziri = controller(run);
        QSignalSpy busy(zeziri.get(), &Zeziri::busyChanged);
        m_errors.clear();
        EXPECT_FALSE(zeziri->import());
        EXPECT_EQ(m_errors, QStringList{c.error});
        // No signal and no lock file: the refusal comes before the controller turns busy or
        // reserves the project.
        EXPECT_EQ(busy.size(), 0);
        EXPECT_FALSE(QFile::exists(m_source + "/.runner.lock"));
        EXPECT_EQ(status(run), c.status);
    }
}

TEST_F(JobControl, ImportRunsAsATaskThatHoldsTheLockAndRefusesASecondStart)
{
    const runfixture::RunFolder run = runfixture::writeRunFolder(m_source);
    runfixture::writeBytes(run.folder + "/exit.json", "{\"exitCode\": 0}\n");
    auto zeziri = controller(run);
    QSignalSpy imported(zeziri.get(), &Zeziri::imported);
    QSignalSpy busy(zeziri.get(), &Zeziri::busyChanged);
    // A true result means only that the task was started; how it went arrives later through the
    // imported signal.
    ASSERT_TRUE(zeziri->import());
    EXPECT_TRUE(zeziri->isBusy());
    // While the task runs nothing else starts, and other processes find the lock taken.
    EXPECT_FALSE(zeziri->import());
    EXPECT_FALSE(zeziri->launch(false));
    EXPECT_EQ(m_errors, (QStringList{"Wait for the current operation to finish first.",
                                     "Wait for the current operation to finish first."}));
    platform::FileLock other(m_source + "/.runner.lock");
    EXPECT_FALSE(other.lock(0));
    ASSERT_TRUE(imported.wait(30000));
    const Outcome outcome = imported.at(0).at(0).value<Outcome>();
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_EQ(zeziri->resultProjectFolder(), outcome.resultFolder);
    ASSERT_EQ(busy.size(), 2);
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    // Once the imported signal has been handled the lock must be free again, so that the next
    // operation can start.
    EXPECT_TRUE(other.lock(0)) << "the lock outlived the task";
    other.unlock();
    // The same results are not imported twice.
    m_errors.clear();
    EXPECT_FALSE(zeziri->import());
    EXPECT_EQ(m_errors, QStringList{"This Job's results were already imported; prepare a fresh Job to import again."});
}

TEST_F(JobControl, ATaskThatThrowsEndsAsAFailedOutcomeWithItsTextAndFreesTheController)
{
    struct Case {
        const char* name;
        std::function<void()> hook;
        bool prepare;
        QString message;
    };
    // The thrown 42 is not a std::exception, so it carries no text to pass on and the general
    // message is expected.
    const Case cases[] = {
        {"prepare, std exception", [] { throw std::runtime_error("The disk went away."); }, true,
         "The disk went away."},
        {"import, std exception", [] { throw std::runtime_error("Result file truncated."); }, false,
         "Result file truncated."},
        {"import, anything else", [] { throw 42; }, false, "The operation failed unexpectedly."},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const runfixture::RunFolder run = runfixture::writeRunFolder(m_source, QString("t%1").arg(++index));
        runfixture::writeBytes(run.folder + "/exit.json", "{\"exitCode\": 0}\n");
        auto zeziri = controller(run);
        QSignalSpy prepared(zeziri.get(), &Zeziri::prepared);
        QSignalSpy imported(zeziri.get(), &Zeziri::imported);
        Zeziri::setTaskStartHookForTests(c.hook);
        const bool started = c.prepare ? zeziri->prepare(core::ProjectDataset{}, m_dir.filePath("playbook"),
                                                         runfixture::job(), Selection{}, "R1", "new")
                                       : zeziri->import();
        // The hook is static and so shared by all controllers. It is removed straight after the
        // start; left in place, it would make the repeated import below throw as well.
        Zeziri::setTaskStartHookForTests({});
        ASSERT_TRUE(started);
        QSignalSpy& answered = c.prepare ? prepared : imported;
        ASSERT_TRUE(answered.wait(10000));
        const Outcome outcome = answered.at(0).at(0).value<Outcome>();
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_FALSE(zeziri->isBusy());
        platform::FileLock other(m_source + "/.runner.lock");
        EXPECT_TRUE(other.lock(0)) << "the lock outlived the failed task";
        other.unlock();
        EXPECT_EQ(status(run), "solver-finished") << "a failed task leaves the run as it was";
        if (!c.prepare) {
            // The controller is free again: the same import now goes ahead.
            QSignalSpy again(zeziri.get(), &Zeziri::imported);
            ASSERT_TRUE(zeziri->import());
            ASSERT_TRUE(again.wait(30000));
            EXPECT_TRUE(again.at(0).at(0).value<Outcome>().ok);
        }
    }
}

TEST_F(JobControl, TheRunListReadsEachRecordAndLeavesOutBrokenOnes)
{
    runfixture::writeRunFolder(m_source, "a-good");
    const runfixture::RunFolder broken = runfixture::writeRunFolder(m_source, "b-broken");
    runfixture::writeBytes(broken.runJson(), "{ not json");
    const runfixture::RunFolder legacy = runfixture::writeRunFolder(m_source, "c-legacy");
    QJsonObject record = runfixture::readJson(legacy.runJson());
    // This record has a UTC timestamp, three records and, below, a job without a name. The listing
    // has to convert the time, count the records as "3" and fall back on the folder for the
    // playbook.
    record.insert("createdUtc", "2026-01-31T03:05:09Z");
    record.insert("records", QJsonArray{1, 2, 3});
    record.insert("job", QJsonObject{});
    runfixture::writeJson(legacy.runJson(), record);

    const QList<RunListing> runs = Zeziri::listRunFolders(m_source);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(QFileInfo(runs[0].runFolder).fileName(), "a-good");
    EXPECT_EQ(runs[0].playbook, "demo");
    EXPECT_EQ(runs[0].status, "solver-finished");
    EXPECT_EQ(QFileInfo(runs[1].runFolder).fileName(), "c-legacy");
    EXPECT_EQ(runs[1].playbook, "demo") << "the playbook folder's name stands in";
    EXPECT_EQ(runs[1].records, "3");
    EXPECT_EQ(runs[1].created,
              QDateTime(QDate(2026, 1, 31), QTime(3, 5, 9), Qt::UTC).toLocalTime().toString(Qt::ISODateWithMs));
}

TEST_F(JobControl, AStoppedGroupIsKilledAfterTheGraceWhenItIgnoresSigterm)
{
    qint64 leader = 0;
    QString error;
    // An ignored signal stays ignored in child processes, so both sleeps outlast SIGTERM as well,
    // and it takes SIGKILL to end the group.
    ASSERT_TRUE(platform::startDetachedGroupLeader({"/bin/sh", "-c", "trap '' TERM; sleep 300 & sleep 300"},
                                                   m_dir.path(), &leader, &error))
        << error.toStdString();
    m_strays.append(leader);
    platform::ProcessIdentity identity;
    for (int i = 0; i < 50 && !platform::readProcessIdentity(leader, &identity); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(platform::isSameProcessAlive(identity));
    // Gives the shell time to set its trap; a SIGTERM before that would end it, and the survival
    // check below would fail.
    QThread::msleep(100);
    // The call returns before the grace of 200 ms is over, so about 100 ms later the group must
    // still be there.
    ASSERT_TRUE(platform::stopProcessGroup(identity, 200, &error)) << error.toStdString();
    QThread::msleep(100);
    EXPECT_TRUE(platform::processGroupExists(leader)) << "SIGTERM is ignored";
    // Runs the event loop in small steps for up to about five seconds, since stopProcessGroup has
    // returned and the kill is still to come.
    for (int waited = 0; platform::processGroupExists(leader) && waited < 5000; waited += 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    EXPECT_FALSE(platform::processGroupExists(leader));
    // A process that is gone is never signalled again.
    EXPECT_FALSE(platform::stopProcessGroup(identity, 200, &error));
}

TEST_F(JobControl, AStartThatCannotExecReportsItsReason)
{
    qint64 pid = 0;
    QString error;
    // The program cannot be executed, and the caller has to get false together with the system's
    // own reason, not a pid of a process that ended at once.
    EXPECT_FALSE(platform::startDetachedGroupLeader({m_dir.filePath("no-such-program")}, m_dir.path(), &pid, &error));
    EXPECT_TRUE(error.contains("No such file or directory")) << error.toStdString();
}

TEST_F(JobControl, ACharacterSplitBetweenTwoReadsOfALogComesOutWhole)
{
    // This test's own process stands in for a running Job.
    platform::ProcessIdentity self;
    ASSERT_TRUE(platform::readProcessIdentity(QCoreApplication::applicationPid(), &self));
    const runfixture::RunFolder run = preparedRun("exit 0");
    QJsonObject record = runfixture::readJson(run.runJson());
    record.insert("status", "running");
    record.insert("pid", double(self.pid));
    // The live pid, start time and boot id make the record pass the identity check, so attaching
    // works without a launch. Do not add a cancel to this test: it would be aimed at the test
    // program itself.
    record.insert("launch", QJsonObject{{"processStartTime", QString::number(self.startTime)}, {"bootId", self.bootId}});
    runfixture::writeJson(run.runJson(), record);
    const QByteArray text = QString::fromUtf8("Widerstand \u03a9\u00b7m gemessen").toUtf8();
    const qsizetype split = text.indexOf("\xce") + 1;  // inside the two bytes of the Omega
    // UTF-8 writes the Omega as CE A9. This part is "Widerstand ", a space included, plus CE, so
    // the first poll may show the word but must hold CE back until A9 arrives; decoding the parts
    // separately would give replacement characters.
    runfixture::writeBytes(run.folder + "/stdout.log", text.left(split));
    auto zeziri = controller(run);
    ASSERT_TRUE(zeziri->attachToRunningJob());
    zeziri->poll();
    QFile log(run.folder + "/stdout.log");
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write(text.mid(split) + "\n");
    log.close();
    zeziri->poll();
    EXPECT_EQ(m_log, (QStringList{"Reattached to running Job (process " + QString::number(self.pid) + ").",
                                  "Widerstand", QString::fromUtf8("\u03a9\u00b7m gemessen")}));
    EXPECT_TRUE(zeziri->isJobRunning());
}

TEST_F(JobControl, AnImportThatWentAheadDuringTheRunIsNeverUndone)
{
    // The run folder's own import launcher ran while the Job was watched.
    const runfixture::RunFolder run = preparedRun("sleep 0.3");
    auto zeziri = controller(run);
    QSignalSpy ended(zeziri.get(), &Zeziri::jobEnded);
    QSignalSpy succeeded(zeziri.get(), &Zeziri::solverSucceeded);
    ASSERT_TRUE(zeziri->launch(false));
    // Stands in for that launcher while the Job sleeps for 0.3 seconds: the status turns to
    // imported between launch and end. The controller must respect the stored status when the Job
    // ends and not put solver-finished over it.
    QJsonObject record = runfixture::readJson(run.runJson());
    record.insert("status", "imported");
    runfixture::writeJson(run.runJson(), record);
    ASSERT_TRUE(ended.wait(15000));
    EXPECT_EQ(ended.at(0).at(0).toString(), "imported");
    EXPECT_EQ(status(run), "imported");
    EXPECT_EQ(succeeded.size(), 0) << "nothing asks to import it again";
}

TEST_F(JobControl, ALockLeftByAnEndedProcessIsTakenOver)
{
    QProcess ended;
    ended.start("/bin/sleep", {"0.2"});
    ASSERT_TRUE(ended.waitForStarted(5000));
    const qint64 pid = ended.processId();
    // waitForFinished also collects the ended process, so its pid no longer names a live one when
    // the lock is examined.
    ASSERT_TRUE(ended.waitForFinished(5000));
    // The pid comes first and the host name last. A dead pid tells something only on the machine
    // it belongs to, so this machine's own name is written.
    runfixture::writeBytes(m_source + "/.runner.lock",
                           QByteArray::number(pid) + "\nfenwright\n" + QSysInfo::machineHostName().toUtf8()
                               + "\n");
    const runfixture::RunFolder run = runfixture::writeRunFolder(m_source);
    runfixture::writeBytes(run.folder + "/exit.json", "{\"exitCode\": 0}\n");
    auto zeziri = controller(run);
    QSignalSpy imported(zeziri.get(), &Zeziri::imported);
    EXPECT_TRUE(zeziri->import()) << m_errors.join('\n').toStdString();
    EXPECT_TRUE(imported.wait(30000));
}

}  // namespace
