#pragma once

#include <QString>
#include <QStringList>

namespace worker {

// Exit codes of TessaronGmtWorker.
enum WorkerExitCode : int {
    ExitOk = 0,
    ExitBadInput = 2,        // command line, work folder, XYZ file or grid input
    ExitGmtSetup = 3,        // session, input data or virtual files
    ExitGmtModule = 4,       // a module failed or the operation is unknown
    ExitPayload = 5,         // writing the payload
    ExitLaunchRefused = 11,  // signature, payload form or expiry
};

struct WorkerOptions {
    QString method;
    QString extra;
    QString xyzPath;
    QString outPath;
    QString gridInput;
    QString gridOutput;
    QString workDir;
    QString authPayload;
    QString authSignature;
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
    double cellX = 1;
    double cellY = 0;           // 0: same as cellX
    double prefilterBlock = 0;  // 0: no block-mean prefilter

    bool gridMode() const { return !gridInput.isEmpty() || !gridOutput.isEmpty(); }
    double effectiveCellY() const { return cellY > 0 ? cellY : cellX; }
};

// The trimmed argument after the first argument equal to `name`; empty when absent or last.
QString optionValue(const QStringList& arguments, const QString& name);

// True with the number stored when the option's value is a finite number (C locale).
bool parseDoubleOption(const QStringList& arguments, const QString& name, double* out);

// What a person asking the program itself wants: usage, version, or a job.
enum class WorkerInformation { None, Usage, Version };

// Usage or Version when the first argument asks for it ("--help", "-h", "--version").
WorkerInformation requestedInformation(const QStringList& arguments);

// The usage text printed for "--help", one line each, ending in a newline.
QString workerUsageText();

// `arguments` without the program name.
bool parseWorkerArguments(const QStringList& arguments, WorkerOptions* out, QString* error);

// A name the worker may hand GMT as a file in its work folder: no folder part, not "." or "..".
bool isPlainFileName(const QString& name);

// The launch check: signature over the payload and job (`arguments` as given to the worker), the
// payload's form, then its expiry against `nowMs`. ExitOk or ExitLaunchRefused with the message.
int checkWorkerLaunch(const WorkerOptions& options, const QStringList& arguments, qint64 nowMs,
                      QString* error);

}  // namespace worker
