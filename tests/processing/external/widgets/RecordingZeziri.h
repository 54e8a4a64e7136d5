/*
 * Replaces the controller's virtual operations with ones that start no real work. A test sets the
 * public fields to choose the answers, drives the window, then reads back the recorded calls and
 * counters. prepare can also hand control to a callback, which may change this object's state
 * before the window goes on.
 */
#pragma once

// A Job controller that records what the runner window asks of it and answers as a test says.

#include "processing/external/RunInput.h"
#include "processing/external/Zeziri.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct RecordingZeziri : processing::external::Zeziri {
    struct PrepareCall {
        QJsonObject job;
        processing::external::Selection selection;
        QString resultName;
        QString resultMode;
    };

    using Zeziri::Zeziri;

    QList<PrepareCall> prepareCalls;
    int importCalls = 0;
    QStringList launched;
    // Answers one prepare call; the default starts nothing and answers nothing.
    std::function<bool(RecordingZeziri&, const PrepareCall&)> onPrepare;
    bool importStarts = true;
    bool launchStarts = true;
    QString result;
    bool running = false;
    qint64 started = 0;
    QList<processing::external::RunListing> runs;

    bool jobOperationsAvailable() const override { return true; }
    QString resultProjectFolder() const override { return result; }
    bool isJobRunning() const override { return running; }
    qint64 jobStartedMs() const override { return started; }
    // Sets the inherited folder that launch records, so it must be called before the launch it
    // should apply to.
    void setRunFolder(const QString& folder) { m_runFolder = folder; }
    // Mutable because listRuns is const but still counts its calls.
    mutable int listed = 0;
    QList<processing::external::RunListing> listRuns() const override
    {
        ++listed;
        return runs;
    }

    bool prepare(const core::ProjectDataset&, const QString&, const QJsonObject& job,
                 const processing::external::Selection& selection, const QString& resultName,
                 const QString& resultMode) override
    {
        // Recorded before onPrepare runs, so the callback finds its own call in the list. It
        // receives a reference into prepareCalls and must copy the call before changing that list.
        prepareCalls.append({job, selection, resultName, resultMode});
        return onPrepare ? onPrepare(*this, prepareCalls.last()) : true;
    }
    bool import() override
    {
        ++importCalls;
        return importStarts;
    }
    bool resolveLaunchScript(bool, QString* script, QString*) override
    {
        // The output pointer may be null, in which case only the success result is given.
        if (script)
            *script = QStringLiteral("run.sh");
        return true;
    }
    bool attachToRunningJob() override { return running; }
    bool launch(bool) override
    {
        launched.append(m_runFolder);
        return launchStarts;
    }
};
