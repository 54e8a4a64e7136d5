/*
 * Takes a Job through preparing, launching, watching, cancelling and importing, all around one run
 * folder. Preparing and importing run as a background task, one at a time, whose end is handled
 * back in this object. A launched Job is a detached process group instead, watched by a timer
 * through its exit record and process identity; since both are kept in the run folder, another
 * instance can attach to it later. The source project's lock covers tasks and the launch itself,
 * not the time the Job runs. A run folder must be prepared or adopted before it can be launched or
 * imported.
 */
#include "Zeziri.h"

#include "JobChecks.h"
#include "PlaybookTrust.h"
#include "RunImport.h"
#include "RunInput.h"
#include "RunPackage.h"
#include "RunPreparation.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "platform/FileLock.h"
#include "platform/ProcessGroups.h"
#include "platform/SafeWrite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace processing::external {

namespace {

const QString kBusy = QStringLiteral("Wait for the current operation to finish first.");
const QString kLockFailed =
    QStringLiteral("Another external operation is active for this source project, or its lock cannot be acquired.");
const QString kStillRunning = QStringLiteral("This Job is still running. Cancel it or wait for completion, or use a "
                                             "recovery/collation script for partial Results.");
const QString kAlreadyStarted = QStringLiteral("This Job has already been started. Prepare a fresh Job to retry the "
                                               "solver; use recovery only to combine its existing output.");
const QString kNoExitCode = QStringLiteral("The Job's process ended without recording an exit code; it was cancelled "
                                           "externally or aborted.");
constexpr char kSupervisorFileName[] = "supervisor.sh";

// The caller's object is filled only on success and keeps its old content otherwise. Both pointers
// may be null, for callers that need only the record or only the answer.
bool readRecord(const QString& runFolder, QJsonObject* record, QString* error)
{
    // An empty folder would name a run.json in the working folder.
    if (runFolder.isEmpty()) {
        if (error)
            *error = QStringLiteral("Prepare a Job, or open an existing Job, first.");
        return false;
    }
    QJsonObject object;
    if (!readJsonObjectFile(QDir(runFolder).filePath(QLatin1String(kRunRecordFileName)), &object, error))
        return false;
    if (record)
        *record = object;
    return true;
}

// Both statuses mean that a process is expected to be at work, the first after a normal launch,
// the second after a recovery. Whether one really is must be asked of the process or the exit
// record.
bool isActiveStatus(const QString& status)
{
    return status == QLatin1String("running") || status == QLatin1String("recovering");
}

qint64 recordNumber(const QJsonObject& object, const char* key)
{
    // JSON numbers are doubles, exact for whole numbers up to 2^53. A missing or non-numeric value
    // gives 0.
    return qint64(object.value(QLatin1String(key)).toDouble(0));
}

platform::ProcessIdentity recordedIdentity(const QJsonObject& record)
{
    const QJsonObject launch = record.value(QLatin1String("launch")).toObject();
    platform::ProcessIdentity identity;
    identity.pid = recordNumber(record, "pid");
    // The start time is stored as decimal text, so no digit is lost to a double. Without a launch
    // object it is 0 and the boot id is empty.
    identity.startTime = launch.value(QLatin1String("processStartTime")).toString().toULongLong();
    identity.bootId = launch.value(QLatin1String("bootId")).toString();
    return identity;
}

// The Job runs while its supervisor does, or while anything it started is left in its group.
bool jobStillRuns(const platform::ProcessIdentity& supervisor)
{
    return platform::isSameProcessAlive(supervisor) || platform::processGroupRemains(supervisor);
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

QString createdText(const QJsonObject& record)
{
    // The local time is preferred and the UTC one used when it is missing. Either comes out in
    // local time, and text that is no date gives an empty string.
    QString text = record.value(QLatin1String("createdLocal")).toString();
    if (text.isEmpty())
        text = record.value(QLatin1String("createdUtc")).toString();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toLocalTime().toString(Qt::ISODateWithMs) : QString();
}

QStringList subfolders(const QString& folder, const QStringList& filter)
{
    QDir dir(folder);
    QStringList names = dir.entryList(filter, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

}  // namespace

Zeziri::Zeziri(const QString& sourceProjectFolder, QObject* parent)
    : QObject(parent)
    , m_sourceProjectFolder(sourceProjectFolder)
{
    m_pollTimer.setInterval(500);
    connect(&m_pollTimer, &QTimer::timeout, this, &Zeziri::poll);
    // The watcher reports through the event loop of this object's thread, so taskFinished runs
    // there and not in the pool thread that did the work. The members it changes need no mutex.
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &Zeziri::taskFinished);
}

Zeziri::~Zeziri()
{
    // The task writes into the source project: its lock stays held until it has ended.
    if (m_task != Task::None)
        m_watcher.waitForFinished();
    // A finished notice may still be queued, and it must not reach an object that is being
    // destroyed. A launched Job is not stopped here; it goes on by itself.
    m_watcher.disconnect(this);
}

bool Zeziri::jobOperationsAvailable() const
{
    return true;
}

QString Zeziri::runFolder() const
{
    return m_runFolder;
}

QString Zeziri::resultProjectFolder() const
{
    return m_resultProjectFolder;
}

bool Zeziri::isBusy() const
{
    return m_task != Task::None;
}

bool Zeziri::isJobRunning() const
{
    // The poll timer is the only mark of a running Job: starting it begins the watch, and
    // finishJob stops it. Background tasks are tracked apart from it, in m_task.
    return m_pollTimer.isActive();
}

qint64 Zeziri::jobStartedMs() const
{
    return isJobRunning() ? m_startedAtMs : 0;
}

// Reports a failure itself through operationFailed, so callers just return. On success the lock
// stays in m_sourceLock until releaseSourceLock, which each path after it has to reach.
bool Zeziri::acquireSourceLock()
{
    m_sourceLock.reset();
    auto lock = std::make_unique<platform::FileLock>(QDir(m_sourceProjectFolder).filePath(QLatin1String(kRunnerLockFileName)));
    if (lock->lock(0)) {
        m_sourceLock = std::move(lock);
        return true;
    }
    if (lock->failure() != platform::FileLock::Failure::Busy)
        emit operationFailed(lock->errorText());
    else
        emit operationFailed(lock->holder().isEmpty()
                                 ? kLockFailed
                                 : QStringLiteral("Another external operation is active for this source project (%1).")
                                       .arg(lock->holder()));
    return false;
}

void Zeziri::releaseSourceLock()
{
    m_sourceLock.reset();
}

// True means that the caller must stop, and the user has then already been told why. A background
// task and a watched Job exclude each other and themselves.
bool Zeziri::refuseWhileBusy()
{
    if (m_task == Task::None && !isJobRunning())
        return false;
    emit operationFailed(kBusy);
    return true;
}

void Zeziri::setBusy(bool busy)
{
    // Listeners hear only of real changes, so paths that end a Job which was never shown as busy
    // may call this freely.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

namespace {
std::function<void()>& taskStartHook()
{
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void Zeziri::setTaskStartHookForTests(std::function<void()> hook)
{
    taskStartHook() = std::move(hook);
}

void Zeziri::startTask(Task task, std::function<Outcome()> work)
{
    // The task is marked before the work starts, so a slot of busyChanged that asks for another
    // operation is refused. The hook is copied into the task here, and setting another one later
    // does not touch a task under way.
    m_task = task;
    setBusy(true);
    m_watcher.setFuture(QtConcurrent::run([work = std::move(work), hook = taskStartHook()]() -> Outcome {
        // Nothing thrown may leave the task: the window would stay busy and the lock held.
        try {
            if (hook)
                hook();
            return work();
        } catch (const std::exception& failure) {
            Outcome outcome;
            outcome.message = QString::fromLocal8Bit(failure.what());
            return outcome;
        } catch (...) {
            Outcome outcome;
            outcome.message = QStringLiteral("The operation failed unexpectedly.");
            return outcome;
        }
    }));
}

void Zeziri::taskFinished()
{
    const Task task = m_task;
    if (task == Task::None)
        return;
    // The future has finished by now, so this does not block. A task that threw arrives here as an
    // ordinary outcome whose message holds the exception's text.
    const Outcome outcome = m_watcher.future().result();
    m_task = Task::None;
    // A failed import leaves the earlier result folder in place. A failed prepare leaves no run
    // folder, since prepare cleared it before starting.
    if (outcome.ok) {
        if (task == Task::Prepare)
            m_runFolder = outcome.runFolder;
        else
            m_resultProjectFolder = outcome.resultFolder;
    }
    setBusy(false);
    // The lock is gone and the task cleared before prepared or imported is emitted, so a slot of
    // these signals can start the next operation at once.
    releaseSourceLock();
    if (task == Task::Prepare)
        emit prepared(outcome);
    else
        emit imported(outcome);
}

// Returning true means only that the task has started; how it went comes with the prepared signal.
// False means that it was refused and operationFailed has been emitted.
bool Zeziri::prepare(const core::ProjectDataset& dataset, const QString& playbookFolder, const QJsonObject& job,
                     const Selection& selection, const QString& resultName, const QString& resultMode)
{
    if (refuseWhileBusy() || !acquireSourceLock())
        return false;
    m_runFolder.clear();
    // Everything is captured by value, because the task runs in another thread after this call has
    // returned and the caller's objects may be gone.
    startTask(Task::Prepare, [dataset, project = m_sourceProjectFolder, playbookFolder, job, selection, resultName,
                              resultMode]() {
        return prepareRunPackage(dataset, project, playbookFolder, job, selection, resultName, resultMode);
    });
    return true;
}

bool Zeziri::import()
{
    if (refuseWhileBusy())
        return false;
    QJsonObject record;
    QString error;
    if (!readRecord(m_runFolder, &record, &error)) {
        emit operationFailed(error);
        return false;
    }
    const QDir run(m_runFolder);
    // An exit record outweighs an active status. A Job that ended while no window watched it still
    // reads "running", yet it can be imported once exit.json is there; without that file it is
    // refused as still running.
    const QString status = record.value(QLatin1String("status")).toString();
    QString refusal;
    if (status == QLatin1String("imported"))
        refusal = QStringLiteral("This Job's results were already imported; prepare a fresh Job to import again.");
    else if (status == QLatin1String("preparing"))
        refusal = QStringLiteral("This Job's Run Package was not prepared completely; prepare a fresh Job.");
    else if (isActiveStatus(status) && !QFileInfo::exists(run.filePath(QLatin1String(kExitFileName))))
        refusal = kStillRunning;
    else if (QFileInfo::exists(run.filePath(QLatin1String(kImportPendingFileName))))
        refusal = importPendingMessage();
    if (!refusal.isEmpty()) {
        emit operationFailed(refusal);
        return false;
    }
    if (!acquireSourceLock())
        return false;
    startTask(Task::Import, [folder = m_runFolder]() { return importRunResults(folder); });
    return true;
}

// The run folder is switched only after both checks pass, so a refusal leaves the earlier one in
// use. The caller's record is filled as soon as it has been read, even if the folder then turns
// out to belong to another project.
bool Zeziri::adoptRunFolder(const QString& runFolder, QJsonObject* record, QString* error)
{
    QJsonObject object;
    if (!readRecord(runFolder, &object, error))
        return false;
    if (record)
        *record = object;
    // A folder that is gone has no canonical path and matches nothing.
    const QString source = QDir(object.value(QLatin1String("sourceFolder")).toString()).canonicalPath();
    // Canonical paths have their links resolved, so a project opened through a link still matches
    // the folder its record names.
    const QString own = QDir(m_sourceProjectFolder).canonicalPath();
    if (source.isEmpty() || own.isEmpty() || !core::samePath(source, own)) {
        if (error)
            *error = QStringLiteral("This Run Package belongs to another source project.");
        return false;
    }
    m_runFolder = runFolder;
    return true;
}

bool Zeziri::readRunJson(QJsonObject* record, QString* error)
{
    return readRecord(m_runFolder, record, error);
}

bool Zeziri::checkLaunchable(const QJsonObject& record, bool recovery, QString* script, QString* error) const
{
    const QJsonObject job = record.value(QLatin1String("job")).toObject();
    const QString entry = job.value(QLatin1String(recovery ? "recoveryEntry" : "entry")).toString();
    if (entry.isEmpty()) {
        if (error)
            *error = QStringLiteral("No recovery script is configured for this Playbook.");
        return false;
    }
    if (!validateJob(job, error))
        return false;
    // A normal launch needs the status "prepared", which launch replaces before it starts the
    // process, so the solver is started once per package. A recovery has no condition on the
    // status here, because it works on what an earlier run left.
    if (!recovery && record.value(QLatin1String("status")).toString() != QLatin1String("prepared")) {
        if (error)
            *error = kAlreadyStarted;
        return false;
    }
    if (script)
        *script = entry;
    return true;
}

// Answers whether a launch would pass the record's checks and which script it would run, without
// lock or changes. Launch repeats these checks under the lock, as the record may change in
// between.
bool Zeziri::resolveLaunchScript(bool recovery, QString* script, QString* error)
{
    QJsonObject record;
    return readRecord(m_runFolder, &record, error) && checkLaunchable(record, recovery, script, error);
}

QByteArray Zeziri::supervisorScript()
{
    // The exit code must be saved right after the entry, before another command replaces it.
    // Moving the finished temporary file into place lets poll see either no exit.json or a whole
    // one. An entry that ends with 3 leaves {"exitCode": 3}, which finishJob turns into "failed".
    return QByteArrayLiteral("#!/bin/sh\n"
                             "# Runs a Job's entry in its run folder, keeps its output and records its exit code.\n"
                             "cd -- \"$(dirname -- \"$0\")\" || exit 1\n"
                             "# Standard output and error are stdout.log and stderr.log, opened by the launcher.\n"
                             "\"$@\"\n"
                             "rc=$?\n"
                             "# Made new (noclobber): whatever the Job left at the name is never written through.\n"
                             "rm -f exit.json.tmp && (set -C; printf '{\"exitCode\": %d}\\n' \"$rc\" >exit.json.tmp) \\\n"
                             "    && mv -f exit.json.tmp exit.json\n");
}

bool Zeziri::launchArguments(const QString& runFolder, const QJsonObject& job, bool recovery, QStringList* argv,
                             QString* error)
{
    const QString entry = job.value(QLatin1String(recovery ? "recoveryEntry" : "entry")).toString();
    if (entry.endsWith(QLatin1String(".bat"), Qt::CaseInsensitive)
        || entry.endsWith(QLatin1String(".cmd"), Qt::CaseInsensitive)) {
        if (error)
            *error = QStringLiteral("Windows batch entries (.bat, .cmd) cannot run on this system.");
        return false;
    }
    // The entry is a file of the run folder itself, reached without leaving it.
    QString resolved;
    // Canonical paths follow links, so a link in the run folder that leads out of it is refused,
    // and a missing file gives an empty path. The added slash keeps a folder "runs/1" from
    // accepting an entry in "runs/10".
    const QString canonicalRun = QFileInfo(runFolder).canonicalFilePath();
    const QString canonicalEntry = QFileInfo(QDir(runFolder).filePath(entry)).canonicalFilePath();
    if (!isSafeRelativePath(entry) || resolveInsideFolder(runFolder, entry, &resolved) != kInside
        || canonicalRun.isEmpty() || canonicalEntry.isEmpty() || !QFileInfo(canonicalEntry).isFile()
        || !canonicalEntry.startsWith(canonicalRun + u'/')) {
        if (error)
            *error = QStringLiteral("The Job's entry %1 is not a file inside its run folder.").arg(entry);
        return false;
    }
    // The supervisor gets everything after its own path as "$@". Entry "run.sh" with argument "4"
    // becomes /bin/sh, supervisor.sh, /bin/sh, run.sh, 4, with full paths for the files. An entry
    // without the .sh ending is started directly and so needs its execute permission.
    QStringList arguments{QStringLiteral("/bin/sh"), QDir(runFolder).filePath(QLatin1String(kSupervisorFileName))};
    if (entry.endsWith(QLatin1String(".sh"), Qt::CaseInsensitive))
        arguments.append(QStringLiteral("/bin/sh"));
    arguments.append(canonicalEntry);
    for (const QJsonValue& value : job.value(QLatin1String("arguments")).toArray())
        arguments.append(value.toString());
    *argv = arguments;
    return true;
}

// Checks first, then clears what an earlier launch left, records the new status, starts the
// process and adds its identity to the record. True means that the Job has started and is being
// watched; its end comes with jobEnded.
bool Zeziri::launch(bool recovery)
{
    if (refuseWhileBusy() || !acquireSourceLock())
        return false;
    // Everything is checked again under the lock, before anything in the run folder changes.
    const QDir run(m_runFolder);
    const QString recordPath = run.filePath(QLatin1String(kRunRecordFileName));
    // From here on each refusal goes through this, so the lock is released before the listeners
    // are told and they may try again at once.
    auto refuse = [this](const QString& text) {
        releaseSourceLock();
        emit operationFailed(text);
        return false;
    };
    QJsonObject record;
    QString error;
    if (!readRecord(m_runFolder, &record, &error) || !checkLaunchable(record, recovery, nullptr, &error))
        return refuse(error);
    const QJsonObject job = record.value(QLatin1String("job")).toObject();
    const QString digest = record.value(QLatin1String("packageDigest")).toString();
    // The digest is computed anew from the run folder and the job, and a record without one is
    // refused as well.
    if (digest.isEmpty() || runPackageDigest(m_runFolder, job) != digest)
        return refuse(QStringLiteral("The Run Package was changed after it was prepared; prepare a fresh Job."));
    QStringList argv;
    if (!launchArguments(m_runFolder, job, recovery, &argv, &error))
        return refuse(error);
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                            | QFileDevice::ExeOther;
    if (!writeFileWithPermissions(run.filePath(QLatin1String(kSupervisorFileName)), supervisorScript(), executable,
                                  &error))
        return refuse(QStringLiteral("Could not write the Job supervisor script: %1").arg(error));
    // An exit record of an earlier launch would make the first poll end the new Job at once with
    // the old exit code. This matters for a recovery, which runs in a folder that has usually seen
    // a launch.
    QFile::remove(run.filePath(QLatin1String(kExitFileName)));
    QFile::remove(run.filePath(QStringLiteral("exit.json.tmp")));

    // The Job's output is appended to these, opened here and handed to the supervisor: regular
    // files of the run folder only, never a link or a FIFO in their place, and a log that shares
    // its file with another name (a copied run folder) is given a copy of its own first.
    QFile outputs[2];
    for (int i = 0; i < 2; ++i) {
        const LogTail* log = i == 0 ? &m_stdout : &m_stderr;
        if (!platform::openAppendFile(outputs[i], run.filePath(QLatin1String(log->fileName)), &error))
            return refuse(error);
    }

    m_startedAtMs = QDateTime::currentMSecsSinceEpoch();
    record.insert(QStringLiteral("startedAtMs"), double(m_startedAtMs));
    // The status is written before the process starts. Should the application end in between, the
    // folder no longer reads "prepared" and the solver cannot be started a second time.
    if (!writeJsonObjectFile(recordPath, record, &error)
        || !writeRunStatus(m_runFolder, QLatin1String(recovery ? "recovering" : "running"), &error))
        return refuse(error);
    m_cancelRequested = false;
    // Output of earlier launches in this folder is not shown again.
    m_stdout.restart(fileSize(run.filePath(QLatin1String(m_stdout.fileName))));
    m_stderr.restart(fileSize(run.filePath(QLatin1String(m_stderr.fileName))));

    qint64 pid = 0;
    if (!platform::startDetachedGroupLeader(argv, m_runFolder, &pid, &error, outputs[0].handle(), outputs[1].handle())) {
        QString statusError;
        // The record already says that the Job is active, so it has to be set to an ended status
        // when no process came of it.
        if (!writeRunStatus(m_runFolder, QStringLiteral("failed"), &statusError))
            emit logMessage(statusError);
        return refuse(QStringLiteral("Could not start the Job: %1").arg(error));
    }
    platform::ProcessIdentity identity;
    if (!platform::readProcessIdentity(pid, &identity)) {
        // Already gone: its exit record tells how it ended.
        identity.pid = pid;
        identity.bootId = platform::currentBootId();
    }
    m_processId = pid;
    m_processStartTime = identity.startTime;
    m_bootId = identity.bootId;
    // The record is read again because the local copy still holds the status from before the
    // launch, and writing that copy would put it back. A failure from here on is only logged: the
    // Job already runs, and the members are enough to watch and cancel it.
    if (readRecord(m_runFolder, &record, &error)) {
        record.insert(QStringLiteral("pid"), double(pid));
        record.insert(QStringLiteral("launch"),
                      QJsonObject{{QStringLiteral("arguments"), QJsonArray::fromStringList(argv)},
                                  {QStringLiteral("processGroup"), double(pid)},
                                  {QStringLiteral("processStartTime"), QString::number(identity.startTime)},
                                  {QStringLiteral("bootId"), identity.bootId}});
        if (!writeJsonObjectFile(recordPath, record, &error))
            emit logMessage(error);
    } else {
        emit logMessage(error);
    }
    releaseSourceLock();
    emit logMessage(QStringLiteral("Launched %1 detached (process %2). The Job keeps running if this application "
                                   "closes.")
                        .arg(job.value(QLatin1String(recovery ? "recoveryEntry" : "entry")).toString())
                        .arg(pid));
    // The timer starts before busyChanged goes out, so a slot that asks isJobRunning gets the
    // right answer.
    m_pollTimer.start();
    setBusy(true);
    return true;
}

// Emits what was added to a log since the last call, without the white space at either end. The
// offset moves on even when nothing is left to show. With offset 100 and a file of 130 bytes, 30
// bytes are read and the next call begins at 130.
void Zeziri::appendNewLogText(LogTail& log)
{
    QFile file(QDir(m_runFolder).filePath(QLatin1String(log.fileName)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || log.offset >= file.size() || !file.seek(log.offset))
        return;
    // The buffers keep their capacity from tick to tick, so a busy log costs no fresh memory.
    log.bytes.resize(file.size() - log.offset);
    const qint64 read = file.read(log.bytes.data(), log.bytes.size());
    if (read <= 0)
        return;
    log.bytes.truncate(read);
    log.offset += read;
    // One decoder per log: a character split between two reads comes out whole.
    log.text.resize(log.decoder.requiredSpace(read));
    QChar* const begin = log.text.data();
    const QChar* const end = log.decoder.appendToBuffer(begin, log.bytes);
    qsizetype first = 0;
    qsizetype last = end - begin;
    while (first < last && begin[first].isSpace())
        ++first;
    while (last > first && begin[last - 1].isSpace())
        --last;
    // This holds for a read of nothing but white space, and for one that brought only the first
    // part of a character, which the decoder keeps for the next call.
    if (first == last)
        return;
    // The end is cut first because last counts from the start of the buffer. For "\nab\n", first
    // is 1 and last is 3: cutting leaves "\nab", and removing one character leaves "ab".
    log.text.truncate(last);
    log.text.remove(0, first);
    emit logMessage(log.text);
}

void Zeziri::poll()
{
    appendNewLogText(m_stdout);
    appendNewLogText(m_stderr);
    const QString exitPath = QDir(m_runFolder).filePath(QLatin1String(kExitFileName));
    bool damagedExit = false;
    if (QFileInfo::exists(exitPath)) {
        QJsonObject exit;
        if (readJsonObjectFile(exitPath, &exit, nullptr)) {
            const QJsonValue code = exit.value(QLatin1String("exitCode"));
            // A code that is missing or not a whole number counts as -1, and so as a failure.
            finishJob(code.isDouble() ? code.toInt(-1) : -1, false);
            return;
        }
        // The supervisor's record appears whole, so one that cannot be read was written by
        // something else (the entry itself): the process decides when the Job has ended.
        damagedExit = true;
    }
    // Without an exit record the Job has ended only when nothing of it is left at work in the run
    // folder: an entry may wait out a stop's grace, or outlive a supervisor killed on its own.
    const platform::ProcessIdentity identity{m_processId, m_processStartTime, m_bootId};
    // The supervisor may have written its record and ended since the check above. The file is
    // therefore looked for again after the process is found gone, and the next tick then reads the
    // real exit code. After a cancel, a missing record is expected and not reported as an
    // unexplained end.
    if (!jobStillRuns(identity) && (damagedExit || !QFileInfo::exists(exitPath)))
        finishJob(-1, !m_cancelRequested);
}

void Zeziri::finishJob(int exitCode, bool noExitRecord)
{
    m_pollTimer.stop();
    // The Job may have written more between the last read and its end, so both logs are read once
    // more before the end is reported.
    appendNewLogText(m_stdout);
    appendNewLogText(m_stderr);
    // A cancel wins over the exit code: an entry that ends with 0 after the user cancelled is
    // still "cancelled". Only an exit code of 0 with neither a cancel nor a missing record counts
    // as finished.
    const QString status = !m_cancelRequested && !noExitRecord && exitCode == 0 ? QStringLiteral("solver-finished")
                           : m_cancelRequested                                  ? QStringLiteral("cancelled")
                                                                                : QStringLiteral("failed");
    // Only a Job still recorded as running gets its end written: an import that went ahead
    // from the run folder's launcher is never undone.
    QJsonObject record;
    QString error;
    bool written = false;
    QString ended = status;
    if (!readRecord(m_runFolder, &record, &error)) {
        emit operationFailed(error);
    } else if (isActiveStatus(record.value(QLatin1String("status")).toString())) {
        written = writeRunStatus(m_runFolder, status, &error);
        if (!written)
            emit operationFailed(error);
    } else {
        // The record has moved on, for instance to "imported". Listeners are told that status, and
        // since nothing was written, solverSucceeded is not emitted.
        ended = record.value(QLatin1String("status")).toString();
    }
    if (noExitRecord)
        emit logMessage(kNoExitCode);
    else
        emit logMessage(QStringLiteral("Process exit: %1%2")
                            .arg(exitCode)
                            .arg(m_cancelRequested ? QStringLiteral(" (cancelled)") : QString()));
    m_cancelRequested = false;
    setBusy(false);
    emit jobEnded(ended, exitCode);
    if (status != QLatin1String("solver-finished") || !written)
        return;
    // The slots of jobEnded may have run by now and changed the run folder or its record, so the
    // record is read afresh. The signal's argument tells whether the job describes any output.
    if (!readRecord(m_runFolder, &record, &error)) {
        emit operationFailed(error);
        return;
    }
    emit solverSucceeded(
        !record.value(QLatin1String("job")).toObject().value(QLatin1String("output")).toObject().isEmpty());
}

// Takes up a Job that an earlier instance launched, using the identity in its record. True means
// that it is still at work and now being watched. False can also mean that it was found to have
// ended, in which case its end has been handled and signalled before this returns.
bool Zeziri::attachToRunningJob()
{
    QJsonObject record;
    if (isJobRunning() || !readRecord(m_runFolder, &record, nullptr)
        || !isActiveStatus(record.value(QLatin1String("status")).toString()))
        return false;
    const platform::ProcessIdentity identity = recordedIdentity(record);
    m_processId = identity.pid;
    m_processStartTime = identity.startTime;
    m_bootId = identity.bootId;
    m_startedAtMs = recordNumber(record, "startedAtMs");
    m_cancelRequested = false;
    // Unlike a launch, this shows the logs from their beginning, since this window has not shown
    // them yet.
    m_stdout.restart(0);
    m_stderr.restart(0);
    if (QFileInfo::exists(QDir(m_runFolder).filePath(QLatin1String(kExitFileName)))) {
        poll();
        return false;
    }
    if (jobStillRuns(identity)) {
        emit logMessage(QStringLiteral("Reattached to running Job (process %1).").arg(m_processId));
        m_pollTimer.start();
        setBusy(true);
        return true;
    }
    // An active status with neither an exit record nor a process left means that the Job died
    // unobserved; this writes its end into the record.
    finishJob(-1, true);
    return false;
}

bool Zeziri::isJobProcessAlive(const QJsonObject& record)
{
    return jobStillRuns(recordedIdentity(record));
}

void Zeziri::cancel()
{
    // A process id must be positive: in POSIX signalling, zero and negative values address whole
    // groups, among them the caller's own.
    if (!isJobRunning() || m_processId <= 0)
        return;
    // Set before the stop, so an end that follows is taken as cancelled. This call does not finish
    // the Job; poll does so once nothing of it is left. If the stop fails, the mark is taken back
    // and a later end is judged by its exit code again.
    m_cancelRequested = true;
    QString error;
    if (!platform::stopProcessGroup({m_processId, m_processStartTime, m_bootId}, kStopGraceMs, &error)) {
        emit logMessage(QStringLiteral("Could not stop the process tree: %1").arg(error));
        m_cancelRequested = false;
    }
}

QList<RunListing> Zeziri::listRuns() const
{
    return listRunFolders(m_sourceProjectFolder);
}

// Gathers the runs of all "playbook-*" folders, in name order. Folders without a readable record
// are left out silently, so a stray folder does not spoil the list.
QList<RunListing> Zeziri::listRunFolders(const QString& sourceProjectFolder)
{
    QList<RunListing> runs;
    const QDir source(sourceProjectFolder);
    for (const QString& playbook : subfolders(sourceProjectFolder, {QStringLiteral("playbook-*")})) {
        const QString runsFolder = source.filePath(playbook + QStringLiteral("/runs"));
        for (const QString& name : subfolders(runsFolder, {})) {
            const QString folder = QDir(runsFolder).filePath(name);
            QJsonObject record;
            if (!readRecord(folder, &record, nullptr))
                continue;
            RunListing run;
            run.runFolder = folder;
            run.status = record.value(QLatin1String("status")).toString();
            run.created = createdText(record);
            run.playbook = record.value(QLatin1String("job")).toObject().value(QLatin1String("name")).toString();
            if (run.playbook.isEmpty())
                run.playbook = playbook.mid(9);
            run.records = QString::number(record.value(QLatin1String("records")).toArray().size());
            run.resultProject = record.value(QLatin1String("resultFolder")).toString();
            // "aborted" exists only in this listing; the record on disk keeps its status. A run
            // with an exit record is not marked, because it ended by itself and attaching to it
            // can still settle its status.
            if (isActiveStatus(run.status) && !QFileInfo::exists(QDir(folder).filePath(QLatin1String(kExitFileName)))
                && !isJobProcessAlive(record))
                run.status = QStringLiteral("aborted");
            runs.append(run);
        }
    }
    return runs;
}

}  // namespace processing::external
