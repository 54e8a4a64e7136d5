#pragma once

#include "processing/PlanGridRecords.h"

#include <QList>
#include <QString>

#include <atomic>

class QProcess;

namespace processing::plangrid {

// Scattered samples to grid through TessaronGmtWorker.
struct GmtXyzGridRequest {
    GridRegion region;
    QList<double> x;
    QList<double> y;
    QList<double> z;
    double prefilterBlockSize = 0.0;
    bool directional = false;
    double cellSizeX = 0.0;
    double cellSizeY = 0.0;
    double azimuthDegrees = 0.0;
    // Read every 100 ms while the worker runs; when set the worker is ended and the call fails
    // with kGriddingCancelled. May be null.
    const std::atomic_bool* cancel = nullptr;
};

// nx × ny values, row 0 north, NaN where the module left a cell empty; empty with `error` set
// on failure.
struct GmtXyzGridResult {
    GridRegion region;
    QList<float> values;
    QString error;
};

inline constexpr const char* kGriddingCancelled = "Cancelled";

// GMT surface with tension 0.
GmtXyzGridResult gridXyzWithSurface(GmtXyzGridRequest request);
// GMT nearneighbor with the search radius and four sectors.
GmtXyzGridResult gridXyzWithNearestNeighbour(GmtXyzGridRequest request, double searchRadius);
// Writes the samples to a private temporary folder, runs the signed worker with a time limit
// (TESSARON_GMT_WORKER_TIMEOUT_MS, at least 30 s, 15 min when unset) and reads its payload back.
// The samples are let go once written, so a request moved in holds no memory while the worker grids.
GmtXyzGridResult gridXyzWithGmtWorker(GmtXyzGridRequest request, const char* module, const QString& extra);

// How a GMT child process ended.
struct GmtChildOutcome {
    bool started = false;
    QString startError;  // the process's error text when it did not start
    bool crashed = false;
    bool timedOut = false;
    bool cancelled = false;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts the prepared process (30 s to start) and waits in 100 ms steps, collecting both channels.
// A set cancel flag or a run longer than limitMs ends the child (SIGTERM, then SIGKILL). On the
// GUI thread the event loop turns for at most 10 ms per step.
GmtChildOutcome runGmtChildProcess(QProcess& process, const std::atomic_bool* cancel, int limitMs);

// TESSARON_GMT_WORKER_TIMEOUT_MS read as the limit: unset, unreadable or below 1 gives 900000,
// anything below 30000 is raised to 30000.
int gmtWorkerTimeoutMs();

// The worker program: TessaronGmtWorker beside the running program, unless a test named another
// (an empty path restores the default).
QString gmtWorkerProgram();
void setGmtWorkerProgramForTesting(const QString& path);

}  // namespace processing::plangrid
