#pragma once

// The Job controller of the runner window: prepares a Job's Run Package, launches and watches
// its process, and imports its results, each answered through a signal. This build carries the
// controller's interface with a stand-in that refuses the Job operations; reading a Run Folder's
// record works already.

#include "processing/external/Outcome.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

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
    ~Zeziri() override;

    // False while the Job operations are the stand-in's: the window keeps Prepare, Run and
    // Import disabled then.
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

public slots:
    virtual void cancel();

signals:
    void busyChanged(bool busy);
    void logMessage(const QString& text);
    void operationFailed(const QString& error);
    void prepared(const processing::external::Outcome& outcome);
    void solverSucceeded(bool hasOutputSpecification);
    void imported(const processing::external::Outcome& outcome);

protected:
    // Emits operationFailed with the stand-in's refusal; false.
    bool refuse();

    QString m_sourceProjectFolder;
    QString m_runFolder;
};

}  // namespace processing::external
