/*
 * Runs one GMT transform of a grid file in child processes and reports the outcome as a bool, an
 * error text and a trace. runGmtGridOperation checks the input, fills a GmtCliContext and launches
 * the signed worker; a worker that is absent, does not start, crashes or exits nonzero hands over
 * to runGmtCliFallback. The fallback fills the grid's holes, then runs the commands methodCommands
 * lists for the method. Both routes append to one list of lines through the context, so the trace
 * keeps the order of events. A cancel or a worker timeout ends the operation without the fallback.
 * appendTransformLog is a separate call that takes the finished trace as text.
 */
#include "processing/GmtGridOperation.h"
#include "platform/SafeWrite.h"

#include "processing/GmtGridding.h"
#include "worker/GmtWorkerSignature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace processing::gmt {
namespace {

Q_LOGGING_CATEGORY(lcGmt, "tessaron.gmt", QtInfoMsg)

constexpr int kLaunchRefused = 11;

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Returns false in every case, so a failing function can store its message and leave in one
// statement; a null pointer drops the text.
bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

void trace(const GmtCliContext& context, const QString& line)
{
    if (context.trace)
        context.trace->append(line);
}

// A null flag means the run cannot be cancelled. The flag is atomic because another thread may set
// it while a child runs.
bool cancelled(const std::atomic_bool* cancel)
{
    return cancel && cancel->load();
}

// The launch options' values are secrets of the run: they never reach a trace or a log.
QString redactedArguments(const QStringList& arguments)
{
    // A value is recognised by the argument before it: "--auth-x", "abc" is shown as "--auth-x
    // <redacted>". The option names stay readable, and i > 0 keeps the first argument from looking
    // at index -1.
    QStringList shown;
    shown.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const bool secret = i > 0 && arguments[i - 1].startsWith(QLatin1String("--auth-"));
        shown << (secret ? QStringLiteral("<redacted>") : arguments[i]);
    }
    return shown.join(QLatin1Char(' '));
}

// Trimming matters to the callers: a stderr of newlines alone becomes empty, and they then report
// stdout instead.
QString channelText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).trimmed();
}

// A module's command after the fill; empty for an unknown method.
QList<QStringList> methodCommands(const QString& method, const QString& prefilled, const QString& intermediate,
                                  const QString& output)
{
    // Case and outer blanks are ignored here only; the worker receives the method text as the
    // caller wrote it.
    const QString m = method.trimmed().toLower();
    // "+a" removes the mean first: left in, a survey's regional level (tens of thousands
    // of nT) swamps the derivative with the transform's edge effects.
    if (m == QLatin1String("grdfft-vertical-derivative"))
        return {{QStringLiteral("grdfft"), prefilled, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + output}};
    if (m == QLatin1String("grdfft-second-vertical-derivative"))
        // GMT 6.4 refuses "-D -D": two first derivatives in a row.
        return {{QStringLiteral("grdfft"), prefilled, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + intermediate},
                {QStringLiteral("grdfft"), intermediate, QStringLiteral("-N+a"), QStringLiteral("-D"), QStringLiteral("-G") + output}};
    // grdmath works on a stack: the grid is pushed twice, once for each slope, and the squares are
    // added before the root. Slopes of 3 in x and 4 in y give sqrt(9 + 16) = 5. Both method names
    // share this one command.
    if (m == QLatin1String("grdmath-edge-detect") || m == QLatin1String("grdmath-total-horizontal-gradient"))
        return {{QStringLiteral("grdmath"), prefilled, QStringLiteral("DDX"), QStringLiteral("SQR"), prefilled,
                 QStringLiteral("DDY"), QStringLiteral("SQR"), QStringLiteral("ADD"), QStringLiteral("SQRT"),
                 QStringLiteral("="), output}};
    if (m == QLatin1String("grdmath-curvature"))
        return {{QStringLiteral("grdmath"), prefilled, QStringLiteral("CURV"), QStringLiteral("="), output}};
    // The empty list is how runGmtCliFallback learns that the method has no commands.
    return {};
}

}  // namespace

QStringList gmtRuntimeSearchDirectories()
{
    QStringList candidates;
    // The program's own folder comes first, so a gmt placed beside the executable wins over one
    // named by the environment.
    candidates << QCoreApplication::applicationDirPath();
    const QString root = qEnvironmentVariable("GMT_ROOT").trimmed();
    if (!root.isEmpty())
        candidates << root + QStringLiteral("/bin") << root;
    const QString conda = qEnvironmentVariable("CONDA_PREFIX").trimmed();
    if (!conda.isEmpty())
        candidates << conda + QStringLiteral("/bin");
    QStringList result;
    for (const QString& candidate : std::as_const(candidates)) {
        if (candidate.trimmed().isEmpty())
            continue;
        // Paths are made absolute and cleaned before the duplicate test, so different spellings of
        // one folder meet: a GMT_ROOT of "/opt/gmt/" gives "/opt/gmt//bin", which becomes
        // "/opt/gmt/bin". Symbolic links are not resolved, so a link and its target count as two
        // folders.
        const QString folder = QDir::cleanPath(QFileInfo(candidate.trimmed()).absoluteFilePath());
        if (QFileInfo(folder).isDir() && !result.contains(folder))
            result << folder;
    }
    return result;
}

QProcessEnvironment buildGmtProcessEnvironment(const QString& privateFolder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Database credentials of the Geosoft readers are nothing GMT needs.
    environment.remove(QStringLiteral("TESSARON_GEOSOFT_DB_USER"));
    environment.remove(QStringLiteral("TESSARON_GEOSOFT_DB_PASSWORD"));
    // An empty folder name leaves both variables as inherited. With a folder per run, simultaneous
    // runs do not share the files GMT keeps there.
    if (!privateFolder.isEmpty()) {
        environment.insert(QStringLiteral("GMT_USERDIR"), privateFolder);
        environment.insert(QStringLiteral("GMT_TMPDIR"), privateFolder);
    }
    return environment;
}

QString findGmtExecutable()
{
    const QStringList folders = gmtRuntimeSearchDirectories();
    // findExecutable searches PATH by itself when its folder list is empty; the guard leaves that
    // search to the second lookup.
    QString found = folders.isEmpty() ? QString()
                                      : QStandardPaths::findExecutable(QStringLiteral("gmt"), folders);
    if (found.trimmed().isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("gmt"));
    return found.trimmed();
}

// The outcome is tested in the order start, cancel, timeout, crash, exit code, because
// runGmtChildProcess fills in the exit fields only for a child that ended by itself. The error is
// cleared on entry, so after the call an empty text means success.
bool runGmtCliCommand(const QString& executable, const GmtCliContext& context, const QStringList& arguments,
                      QString* error)
{
    if (error)
        error->clear();
    QProcess process;
    process.setProcessEnvironment(context.environment);
    process.setProgram(executable);
    process.setArguments(arguments);
    // The commands name their grids without a folder; this directory is what makes those names
    // resolve.
    process.setWorkingDirectory(context.workFolder);
    trace(context, QStringLiteral("cli=run %1 %2").arg(executable, arguments.join(QLatin1Char(' '))));
    // The limit holds for one command, not for the whole fallback. A second derivative with both
    // fills runs four commands, so at the default of 900000 ms each it may take up to an hour.
    const int limit = plangrid::gmtWorkerTimeoutMs();
    const plangrid::GmtChildOutcome run = plangrid::runGmtChildProcess(process, context.cancel, limit);
    if (!run.started) {
        trace(context, QStringLiteral("cli=waitForStarted failed %1").arg(run.startError));
        return setError(error, QStringLiteral("Failed to start GMT CLI: %1").arg(run.startError));
    }
    if (run.cancelled) {
        trace(context, QStringLiteral("cli=cancelled"));
        return setError(error, QString::fromLatin1(plangrid::kGriddingCancelled));
    }
    if (run.timedOut) {
        trace(context, QStringLiteral("cli=timeout limit_ms=%1").arg(limit));
        return setError(error, QStringLiteral("GMT CLI timed out after %1 ms.").arg(limit));
    }
    const QString out = channelText(run.standardOutput);
    const QString err = channelText(run.standardError);
    if (run.crashed) {
        // The last two texts go in through one arg call, which replaces both markers in a single
        // pass; a "%3" inside the child's stderr is therefore not mistaken for a marker.
        trace(context, QStringLiteral("cli=crashed exit=%1 stderr=%2 stdout=%3").arg(run.exitCode).arg(err, out));
        return setError(error, QStringLiteral("GMT CLI crashed (%1). See trace.").arg(run.exitCode));
    }
    if (run.exitCode != 0) {
        trace(context, QStringLiteral("cli=failed exit=%1 stderr=%2 stdout=%3").arg(run.exitCode).arg(err, out));
        return setError(error, QStringLiteral("GMT CLI failed (%1): %2").arg(run.exitCode).arg(err.isEmpty() ? out : err));
    }
    trace(context, QStringLiteral("cli=ok"));
    return true;
}

// Expects the input in context.workFolder, and context.outputName to name the same file as
// context.outputPath: GMT is given the bare name, while the final check uses the full path.
bool runGmtCliFallback(const GmtCliContext& context, QString* error)
{
    trace(context, QStringLiteral("path=cli"));
    if (error)
        error->clear();
    const QString executable = findGmtExecutable();
    if (executable.isEmpty()) {
        trace(context, QStringLiteral("cli=findExecutable failed"));
        return setError(error, QStringLiteral("GMT executable was not found in the configured runtime paths."));
    }
    trace(context, QStringLiteral("cli=exe %1").arg(executable));

    const QDir work(context.workFolder);
    // The millisecond stamp keeps the temporary names of runs started at different times apart
    // when they share a folder.
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const QString prefilled = QStringLiteral("tessaron_transform_prefilled_%1.nc").arg(stamp);
    const QString intermediate = QStringLiteral("tessaron_transform_first_derivative_%1.nc").arg(stamp);
    const QString rest = QStringLiteral("tessaron_transform_prefilled_nearest_%1.nc").arg(stamp);
    const auto removeTemporaries = [&] {
        QFile::remove(work.filePath(prefilled));
        QFile::remove(work.filePath(rest));
        QFile::remove(work.filePath(intermediate));
    };
    // A file's presence is later taken as proof that grdfill wrote it, so a leftover of the same
    // name has to go before the first command.
    removeTemporaries();

    // grdfill can exit 0 for an input it could not read; only a written grid counts.
    const auto fill = [&](const QString& mode, QString* fillError) {
        if (!runGmtCliCommand(executable, context,
                              {QStringLiteral("grdfill"), context.inputName, mode, QStringLiteral("-G") + prefilled},
                              fillError))
            return false;
        if (QFileInfo(work.filePath(prefilled)).isFile())
            return true;
        return setError(fillError, QStringLiteral("GMT CLI did not produce an output grid."));
    };
    QString splineError;
    QString nearestError;
    // The nearest neighbour fill is tried only when the spline fill failed, and it writes to the
    // same name, so the later steps need not know which one succeeded. A cancelled command also
    // returns false, which is why the flag is read before the second attempt.
    if (!fill(QStringLiteral("-As"), &splineError)) {
        if (cancelled(context.cancel)) {
            removeTemporaries();
            return setError(error, splineError);
        }
        if (!fill(QStringLiteral("-An"), &nearestError)) {
            removeTemporaries();
            if (cancelled(context.cancel))
                return setError(error, nearestError);
            trace(context, QStringLiteral("cli=grdfill failed spline=%1 nearest=%2").arg(splineError, nearestError));
            return setError(error,
                            QStringLiteral("grdfill failed (spline: %1; nearest: %2)").arg(splineError, nearestError));
        }
    }

    // The spline leaves holes at edges it cannot reach, and grdfft crashes on a NaN: the nearest
    // neighbour fills what is left.
    QString filled = prefilled;
    // An empty splineError means the spline wrote the grid; otherwise the nearest neighbour fill
    // has already run and a second pass would find nothing to do. Failure of this pass is not
    // fatal: `filled` then still names the spline's grid.
    if (splineError.isEmpty()) {
        QString ignored;
        if (runGmtCliCommand(executable, context,
                             {QStringLiteral("grdfill"), prefilled, QStringLiteral("-An"), QStringLiteral("-G") + rest},
                             &ignored)
            && QFileInfo(work.filePath(rest)).isFile())
            filled = rest;
        if (cancelled(context.cancel)) {
            removeTemporaries();
            return setError(error, ignored);
        }
    }
    // The commands contain the name of the filled grid, so they can be built only once the fills
    // have settled which file that is.
    const QList<QStringList> commands = methodCommands(context.method, filled, intermediate, context.outputName);
    if (commands.isEmpty()) {
        removeTemporaries();
        return setError(error, QStringLiteral("Unsupported transform method: %1").arg(context.method));
    }
    QString commandError;
    bool ok = true;
    // Stops at the first failure, because the second command of a second derivative reads the grid
    // the first one writes.
    for (const QStringList& command : commands) {
        ok = runGmtCliCommand(executable, context, command, &commandError);
        if (!ok)
            break;
    }
    // Removed before the result is looked at, so that the success and failure returns below both
    // leave the folder without temporary grids.
    removeTemporaries();
    if (!ok) {
        trace(context, QStringLiteral("cli=transform failed %1").arg(commandError));
        return setError(error, commandError);
    }
    // An exit code of 0 alone is not taken as success; the output file must be there as well.
    if (!QFileInfo(context.outputPath).isFile()) {
        trace(context, QStringLiteral("cli=no output grid %1").arg(context.outputPath));
        return setError(error, QStringLiteral("GMT CLI did not produce an output grid."));
    }
    trace(context, QStringLiteral("cli=success output=%1").arg(context.outputPath));
    return true;
}

bool runGmtGridOperation(const QString& inputPath, const QString& outputPath, const QString& method, QString* error,
                         QString* traceText, const std::atomic_bool* cancel)
{
    if (error)
        error->clear();
    if (traceText)
        traceText->clear();
    QStringList lines{QStringLiteral("start=%1").arg(utcNow()), QStringLiteral("method=%1").arg(method),
                      QStringLiteral("input_path=%1").arg(inputPath), QStringLiteral("output_path=%1").arg(outputPath)};
    // Every return of this function passes through here, directly or by way of `fallback`. The
    // trace is therefore delivered on failure too, including the lines the fallback added, and the
    // caller's error is emptied on success.
    const auto finish = [&](bool ok, const QString& message) {
        if (traceText)
            *traceText = lines.join(QLatin1Char('\n'));
        if (error)
            *error = ok ? QString() : message;
        return ok;
    };
    const QFileInfo input(inputPath);
    if (!input.isFile())
        return finish(false, QStringLiteral("Input grid file is missing."));

    GmtCliContext context;
    // Points at a local list, so the context must not outlive this call.
    context.trace = &lines;
    context.workFolder = input.absolutePath();
    context.inputName = input.fileName();
    context.method = method;
    // Only the file name is passed on. The children resolve it in the input's folder, which is why
    // both paths must lie in the same folder.
    context.outputName = QFileInfo(outputPath).fileName();
    context.outputPath = outputPath;
    context.cancel = cancel;
    // Declared at function level so that the worker and a later fallback use the same folder; it
    // is deleted on return, when the children have ended.
    QTemporaryDir gmtFolder;
    if (!gmtFolder.isValid())
        return finish(false, QStringLiteral("Failed to create a temporary working folder."));
    context.environment = buildGmtProcessEnvironment(gmtFolder.path());
    lines << QStringLiteral("workdir=%1").arg(context.workFolder);

    const QString workerPath = plangrid::gmtWorkerProgram();
    lines << QStringLiteral("path=worker") << QStringLiteral("worker=exe %1").arg(workerPath);
    // `lead` is the run's message around the fallback's error.
    const auto fallback = [&](const std::function<QString(const QString&)>& lead) {
        QString cliError;
        if (runGmtCliFallback(context, &cliError)) {
            lines << QStringLiteral("end=%1").arg(utcNow());
            return finish(true, QString());
        }
        // After a cancel the fallback's own message is returned without the lead, so the user does
        // not read a stop as a failure of the worker.
        if (cancelled(cancel))
            return finish(false, cliError);
        return finish(false, lead(cliError));
    };
    if (!QFileInfo(workerPath).isFile()) {
        lines << QStringLiteral("worker=missing");
        return fallback([&](const QString& cli) {
            return QStringLiteral("GMT worker executable not found: %1; CLI fallback failed: %2")
                .arg(QDir::toNativeSeparators(workerPath), cli);
        });
    }

    // The signed list is launched exactly as returned; the trace line below shows it only through
    // redactedArguments.
    const QStringList arguments = worker::signGmtWorkerArguments(
        {QStringLiteral("--method"), method, QStringLiteral("--grid-input"), context.inputName,
         QStringLiteral("--grid-output"), context.outputName, QStringLiteral("--workdir"), context.workFolder});
    lines << QStringLiteral("worker=args %1").arg(redactedArguments(arguments));
    QProcess process;
    process.setProcessEnvironment(context.environment);
    process.setProgram(workerPath);
    process.setArguments(arguments);
    process.setWorkingDirectory(context.workFolder);
    const int limit = plangrid::gmtWorkerTimeoutMs();
    const plangrid::GmtChildOutcome run = plangrid::runGmtChildProcess(process, cancel, limit);
    if (!run.started) {
        lines << QStringLiteral("worker=waitForStarted failed %1").arg(run.startError);
        return fallback([&](const QString& cli) {
            return QStringLiteral("Failed to start GMT worker: %1; CLI fallback failed: %2").arg(run.startError, cli);
        });
    }
    // Neither a cancel nor a timeout goes on to the fallback: the first is a wish to stop, and
    // after the second the caller would wait through several more limits.
    if (run.cancelled) {
        lines << QStringLiteral("worker=cancelled");
        return finish(false, QString::fromLatin1(plangrid::kGriddingCancelled));
    }
    if (run.timedOut) {
        lines << QStringLiteral("worker=timeout limit_ms=%1").arg(limit);
        return finish(false, QStringLiteral("GMT worker process timed out after %1 ms.").arg(limit));
    }
    const QString out = channelText(run.standardOutput);
    const QString err = channelText(run.standardError);
    if (run.crashed) {
        lines << QStringLiteral("worker=crashed exit=%1 stderr=%2 stdout=%3").arg(run.exitCode).arg(err, out);
        return fallback([](const QString& cli) {
            return QStringLiteral("GMT worker did not finish; CLI fallback failed: %1").arg(cli);
        });
    }
    // Written for each normal exit, also one with a nonzero code: "status=0" says that the process
    // did not crash, and "code" holds what it returned.
    lines << QStringLiteral("worker=exit status=0 code=%1 stderr=%2 stdout=%3").arg(run.exitCode).arg(err, out);
    if (run.exitCode != 0) {
        if (run.exitCode == kLaunchRefused) {
            // A launch key that differs between this program and the worker must not pass unseen.
            const QString note = QStringLiteral("GMT worker refused the launch (11); using GMT's command line.");
            // One flag for the whole program. exchange returns the previous value, so only the
            // first refusal reaches the log even when several threads meet it; the trace line
            // below is added each time.
            static std::atomic_bool logged{false};
            if (!logged.exchange(true))
                qCWarning(lcGmt).noquote() << note;
            lines << QStringLiteral("worker=refused %1").arg(note);
        }
        const QString workerMessage =
            QStringLiteral("GMT worker failed (%1): %2").arg(run.exitCode).arg(err.isEmpty() ? out : err);
        return fallback([&](const QString& cli) {
            return QStringLiteral("%1; CLI fallback failed: %2").arg(workerMessage, cli);
        });
    }
    // A worker that reports success without writing a grid is a final error; the command line is
    // not tried.
    if (!QFileInfo(outputPath).isFile())
        return finish(false, QStringLiteral("GMT worker did not produce an output grid."));
    // The end line is written on success only, so the trace of a failed run stops at the last step
    // it reached.
    lines << QStringLiteral("worker=success output=%1").arg(outputPath) << QStringLiteral("end=%1").arg(utcNow());
    return finish(true, QString());
}

QString transformLogPath(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    // completeBaseName removes the last suffix only: "line.10.grd" logs to
    // "line.10.transform.log".
    return source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".transform.log"));
}

void appendTransformLog(const QString& sourcePath, const QString& operation, const QString& method, bool success,
                        const QString& message, const QString& trace, qint64 elapsedMs)
{
    // Checked before the log is opened, so a source that no longer exists does not leave a new log
    // file behind.
    if (!QFileInfo(sourcePath).isFile())
        return;
    QFile file;
    if (!platform::openAppendFile(file, transformLogPath(sourcePath), nullptr, QIODevice::Text))
        return;
    const bool withMessage = !message.trimmed().isEmpty();
    QStringList lines;
    // An entry has two parts: a short summary, then the full fields after "---". Elapsed time and
    // message are written in both, so each part can be read alone.
    lines << QStringLiteral("status=%1 | operation=%2 | method=%3")
                 .arg(success ? QStringLiteral("ok") : QStringLiteral("error"), operation, method);
    if (elapsedMs >= 0)
        lines << QStringLiteral("elapsed_ms=%1").arg(elapsedMs);
    if (withMessage)
        lines << QStringLiteral("message=%1").arg(message);
    lines << QStringLiteral("---") << QStringLiteral("timestamp_utc=%1").arg(utcNow())
          << QStringLiteral("operation=%1").arg(operation) << QStringLiteral("method=%1").arg(method)
          << QStringLiteral("success=%1").arg(success ? QStringLiteral("true") : QStringLiteral("false"));
    // 1500 ms is logged as elapsed_ms=1500 and elapsed_s=1.500.
    if (elapsedMs >= 0)
        lines << QStringLiteral("elapsed_ms=%1").arg(elapsedMs)
              << QStringLiteral("elapsed_s=%1").arg(QString::number(double(elapsedMs) / 1000.0, 'f', 3));
    if (withMessage)
        lines << QStringLiteral("message=%1").arg(message);
    if (!trace.trimmed().isEmpty())
        lines << QStringLiteral("trace_begin") << trace << QStringLiteral("trace_end");
    // The entry is assembled first and handed over in one write instead of line by line. The trace
    // counts as one element here but brings its own line breaks.
    QByteArray text;
    for (const QString& line : std::as_const(lines))
        text += line.toUtf8() + '\n';
    file.write(text);
}

}  // namespace processing::gmt
