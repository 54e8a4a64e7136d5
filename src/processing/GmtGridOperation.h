#pragma once

// One GMT grid operation (a derivative, a gradient, a curvature) from a grid file to a second
// grid file: the signed worker first, GMT's command line when the worker cannot do it. Every step
// is traced as "key=value" lines for the transform log.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>

namespace processing::gmt {

// Folders a GMT installation may live in, in search order, each existing folder once: the
// program's folder, $GMT_ROOT/bin, $GMT_ROOT, $CONDA_PREFIX/bin (unset variables add nothing).
QStringList gmtRuntimeSearchDirectories();

// The environment of a GMT child: this process's own (PATH untouched, no share or data folder,
// which libgmt knows itself), with GMT_USERDIR and GMT_TMPDIR in `privateFolder`, which the caller
// owns and removes after the run.
QProcessEnvironment buildGmtProcessEnvironment(const QString& privateFolder);

// "gmt" in the runtime search folders, then on PATH; empty when none.
QString findGmtExecutable();

// What the command line path works on, shared with runGmtGridOperation.
struct GmtCliContext {
    QStringList* trace = nullptr;
    QString workFolder;
    QString inputName;
    QString method;
    QString outputName;
    QString outputPath;
    QProcessEnvironment environment;
    const std::atomic_bool* cancel = nullptr;
};

// Fills the input's holes (spline, else nearest), then runs the method's module. The filled grid
// and the intermediate grid of the second derivative are removed on every path.
bool runGmtCliFallback(const GmtCliContext& context, QString* error);

// One GMT command line: an argument vector, no shell. True on exit code 0.
bool runGmtCliCommand(const QString& executable, const GmtCliContext& context, const QStringList& arguments,
                      QString* error);

// Runs `method` on `inputPath` into `outputPath` (same folder; the input must lie in a private
// folder: GMT writes its temporary grids beside it). True when the output file exists at the end.
// A set cancel flag ends the running child and fails with "Cancelled".
bool runGmtGridOperation(const QString& inputPath, const QString& outputPath, const QString& method, QString* error,
                         QString* trace, const std::atomic_bool* cancel = nullptr);

// Appends one entry to "<folder>/<complete base name>.transform.log" beside an existing source
// file; silent on every failure. elapsedMs < 0 leaves the elapsed lines out.
void appendTransformLog(const QString& sourcePath, const QString& operation, const QString& method, bool success,
                        const QString& message, const QString& trace, qint64 elapsedMs);

// The log's path for a source grid.
QString transformLogPath(const QString& sourcePath);

}  // namespace processing::gmt
