#pragma once

#include "worker/WorkerOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace worker {

// GMT's own message for the last failure of the session.
QString gmtErrorText(void* session);

// Runs a module with its options as an argument vector, so names with spaces or unusual
// characters reach GMT as one argument each.
bool callGmtModule(void* session, const QByteArray& module, const QStringList& arguments, QString* error);

// The job after the launch check, with the work folder current. `gmtFolder` is the private
// folder (relative to the work folder) that GMT uses for its user and temporary files.
int runXyzGridding(const WorkerOptions& options, const QString& gmtFolder, QString* error);
int runGridOperation(const WorkerOptions& options, const QString& gmtFolder, QString* error);

// Launch check, work folder, then the job; returns the exit code. `arguments` as given to the
// program, without its name.
int runWorker(const WorkerOptions& options, const QStringList& arguments, QString* error);

}  // namespace worker
