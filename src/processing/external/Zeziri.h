#pragma once

// The Job controller of the runner window: prepares a Job's Run Package, launches and watches
// its process, and imports its results, each answered through a signal. Everything runs on the
// GUI thread; the preparation and the import run as background tasks.

#include "processing/external/Outcome.h"

#include <QFutureWatcher>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace platform {
class FileLock;
}

namespace core {
struct ProjectDataset;
}

namespace processing::external {

struct Selection;

// One retained Job of the source project, as the runs table lists it.
struct RunListing {
    QString runFolder;
    QString status;
    QString created;
    QString playbook;
    QString records;
    QString resultProject;
};

class Zeziri : public QObject {
    Q_OBJECT
public:
    explicit Zeziri(const QString& sourceProjectFolder, QObject* parent = nullptr);
    // Waits for a running preparation or import, so the source lock is held until it ends.
    ~Zeziri() override;

    // Prepare, Run and Import act through this controller.
    virtual bool jobOperationsAvailable() const;

    const QString& sourceProjectFolder() const { return m_sourceProjectFolder; }
    virtual QString runFolder() const;
    virtual QString resultProjectFolder() const;
    // A prepare or import task is under way.
    virtual bool isBusy() const;
    // A launched Job is being watched.
    virtual bool isJobRunning() const;
    // When the watched Job started, in milliseconds since the epoch; 0 when none.
    virtual qint64 jobStartedMs() const;

    virtual bool prepare(const core::ProjectDataset& dataset, const QString& playbookFolder, const QJsonObject& job,
                         const Selection& selection, const QString& resultName, const QString& resultMode);
    virtual bool import();
    // Makes the Run Folder the current Job when its record belongs to this source project.
    virtual bool adoptRunFolder(const QString& runFolder, QJsonObject* record, QString* error);
    virtual bool readRunJson(QJsonObject* record, QString* error);
    virtual bool resolveLaunchScript(bool recovery, QString* script, QString* error);
    virtual bool launch(bool recovery);
    virtual bool attachToRunningJob();
    virtual QList<RunListing> listRuns() const;

    // The retained Jobs of a source project, "aborted" for a Job whose process is gone.
    static QList<RunListing> listRunFolders(const QString& sourceProjectFolder);
    // True while the process the run record launched still runs: the pid alone is not enough.
    static bool isJobProcessAlive(const QJsonObject& record);
    // The supervisor: a constant text; the entry and its arguments reach it only as arguments.
    static QByteArray supervisorScript();
    // The argument vector that runs the Job's entry (or recovery entry) through the supervisor.
    static bool launchArguments(const QString& runFolder, const QJsonObject& job, bool recovery, QStringList* argv,
                                QString* error);
    // Seconds between SIGTERM and SIGKILL when a Job is cancelled.
    static constexpr int kStopGraceMs = 5000;
    // Test seam: runs first in every prepare or import task, on the task's thread.
    static void setTaskStartHookForTests(std::function<void()> hook);

public slots:
    virtual void cancel();
    // One look at a watched Job: new log output, then its exit record or its process.
    void poll();

signals:
    void busyChanged(bool busy);
    void logMessage(const QString& text);
    void operationFailed(const QString& error);
    void prepared(const processing::external::Outcome& outcome);
    void solverSucceeded(bool hasOutputSpecification);
    void imported(const processing::external::Outcome& outcome);
    // Every watched Job's end, with the status it ended with and its exit code (-1 without one).
    void jobEnded(const QString& status, int exitCode);

protected:
    QString m_sourceProjectFolder;
    QString m_runFolder;

private:
    enum class Task { None, Prepare, Import };

    bool acquireSourceLock();
    void releaseSourceLock();
    bool refuseWhileBusy();
    void startTask(Task task, std::function<Outcome()> work);
    void taskFinished();
    void setBusy(bool busy);
    bool checkLaunchable(const QJsonObject& record, bool recovery, QString* script, QString* error) const;
    void finishJob(int exitCode, bool noExitRecord);
    // One log file followed from an offset; its buffers are kept between ticks.
    struct LogTail {
        explicit LogTail(const char* name) : fileName(name) {}
        const char* fileName;
        qint64 offset = 0;
        QStringDecoder decoder{QStringDecoder::Utf8};
        QByteArray bytes;
        QString text;
        void restart(qint64 from)
        {
            offset = from;
            decoder.resetState();
        }
    };
    void appendNewLogText(LogTail& log);

    QString m_resultProjectFolder;
    bool m_busy = false;
    bool m_cancelRequested = false;
    qint64 m_processId = 0;
    quint64 m_processStartTime = 0;
    QString m_bootId;
    qint64 m_startedAtMs = 0;
    LogTail m_stdout{"stdout.log"};
    LogTail m_stderr{"stderr.log"};
    QTimer m_pollTimer;
    std::unique_ptr<platform::FileLock> m_sourceLock;
    Task m_task = Task::None;
    QFutureWatcher<Outcome> m_watcher;
};

}  // namespace processing::external
