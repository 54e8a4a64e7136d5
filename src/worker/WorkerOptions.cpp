/*
 * Turns the worker's argument list into a WorkerOptions and decides whether the launch may go
 * ahead. Values are looked up by name through optionValue, which the signature code calls too, so
 * parsing and signing read the same text for an option. parseWorkerArguments comes first and fills
 * one of two job forms, a grid operation or XYZ gridding; checkWorkerLaunch then needs the auth
 * fields of that result together with the same argument list. Failures come back as false or an
 * exit code, with the message in `error` unless that is null.
 */
#include "worker/WorkerOptions.h"

#include "worker/GmtWorkerSignature.h"

#include <charconv>
#include <cmath>

namespace worker {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Accepts a plain decimal number and nothing around it: from_chars skips no spaces and takes no
// leading plus, and the end check refuses "12a", where parsing stops after 12. An overflowing
// number fails through `ec`. `*out` is written only on success.
bool parseInt64(const QString& text, qint64* out)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size())
        return false;
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value, 10);
    if (ec != std::errc() || end != bytes.constData() + bytes.size())
        return false;
    *out = value;
    return true;
}

}  // namespace

// The first exact match wins and a later duplicate is ignored, so "--cell 5 --cell 9" yields 5. An
// absent option and a blank value both come back empty, and callers treat them alike. The
// signature covers the text returned here, so a change to the matching or trimming must reach the
// launchers and the worker together.
QString optionValue(const QStringList& arguments, const QString& name)
{
    const qsizetype index = arguments.indexOf(name);
    if (index < 0 || index + 1 >= arguments.size())
        return {};
    return arguments.at(index + 1).trimmed();
}

bool parseDoubleOption(const QStringList& arguments, const QString& name, double* out)
{
    const QByteArray text = optionValue(arguments, name).toLatin1();
    if (text.isEmpty())
        return false;
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // from_chars takes a minus but no plus, so a leading plus is stepped over to let "+12.5"
    // through.
    if (*begin == '+')
        ++begin;
    double value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    // The whole text must be consumed, which refuses "12,5" and "10m", and isfinite refuses "inf"
    // and "nan", which from_chars does parse. The caller's default stays in place on failure.
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return false;
    if (out)
        *out = value;
    return true;
}

bool isPlainFileName(const QString& name)
{
    // A NUL is refused because a C string ends there, so GMT would see a shorter name than the one
    // checked.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'))
           && !name.contains(QChar(0));
}

WorkerInformation requestedInformation(const QStringList& arguments)
{
    // Only a leading flag: a job's own values (file names, --extra text) never read as one.
    if (arguments.isEmpty())
        return WorkerInformation::None;
    const QString& first = arguments.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h"))
        return WorkerInformation::Usage;
    if (first == QLatin1String("--version"))
        return WorkerInformation::Version;
    return WorkerInformation::None;
}

QString workerUsageText()
{
    // The exit codes repeat the values of WorkerExitCode by hand, and the options those read by
    // parseWorkerArguments; a change to either needs the same change here.
    return QStringLiteral(
        "Usage:\n"
        "  TessaronGmtWorker --help | -h\n"
        "  TessaronGmtWorker --version\n"
        "  TessaronGmtWorker --method MODULE --workdir DIR --xyz FILE --out FILE\n"
        "      --xmin X --xmax X --ymin Y --ymax Y --cell SIZE [--celly SIZE]\n"
        "      [--extra ARGS] [--prefilter-block SIZE]\n"
        "      --auth-payload PAYLOAD --auth-signature SIGNATURE\n"
        "  TessaronGmtWorker --method METHOD --workdir DIR --grid-input NAME --grid-output NAME\n"
        "      --auth-payload PAYLOAD --auth-signature SIGNATURE\n"
        "Grids XYZ samples or runs a grid operation through GMT. Tessaron, Tilvane and Quorrel\n"
        "start it with a signed launch; it refuses to run a job without one.\n"
        "Exit codes: 0 done, 2 command line or input, 3 GMT setup, 4 GMT module, 5 payload,\n"
        "11 launch refused.\n");
}

// Builds the result in a local and copies it to `out` only at the end, so a failed parse leaves
// the caller's options as they were. The auth values are only required to be present here;
// checkWorkerLaunch judges them.
bool parseWorkerArguments(const QStringList& arguments, WorkerOptions* out, QString* error)
{
    WorkerOptions options;
    options.method = optionValue(arguments, QStringLiteral("--method"));
    options.extra = optionValue(arguments, QStringLiteral("--extra"));
    options.xyzPath = optionValue(arguments, QStringLiteral("--xyz"));
    options.outPath = optionValue(arguments, QStringLiteral("--out"));
    options.gridInput = optionValue(arguments, QStringLiteral("--grid-input"));
    options.gridOutput = optionValue(arguments, QStringLiteral("--grid-output"));
    options.workDir = optionValue(arguments, QStringLiteral("--workdir"));
    options.authPayload = optionValue(arguments, QStringLiteral("--auth-payload"));
    options.authSignature = optionValue(arguments, QStringLiteral("--auth-signature"));

    if (options.method.isEmpty()) {
        setError(error, QStringLiteral("Missing --method argument."));
        return false;
    }
    if (options.workDir.isEmpty()) {
        setError(error, QStringLiteral("Missing --workdir argument."));
        return false;
    }
    if (options.authPayload.isEmpty() || options.authSignature.isEmpty()) {
        setError(error, QStringLiteral("Missing worker authentication arguments."));
        return false;
    }

    // One grid name is enough to choose this form, so a launch with only --grid-input fails for
    // the missing output instead of being taken for XYZ gridding. The XYZ, extent and cell options
    // are not looked at in this branch.
    if (options.gridMode()) {
        if (options.gridInput.isEmpty() || options.gridOutput.isEmpty()) {
            setError(error, QStringLiteral("Missing grid input or output path."));
            return false;
        }
        // GMT is handed bare names resolved in the work folder; a folder part would point elsewhere.
        for (const QString& name : {options.gridInput, options.gridOutput}) {
            if (!isPlainFileName(name)) {
                setError(error, QStringLiteral("Grid input and output must be file names inside the "
                                               "work folder, without a folder part: %1")
                                    .arg(name));
                return false;
            }
        }
        if (out)
            *out = options;
        return true;
    }

    if (options.xyzPath.isEmpty()) {
        setError(error, QStringLiteral("Missing --xyz argument."));
        return false;
    }
    if (options.outPath.isEmpty()) {
        setError(error, QStringLiteral("Missing --out argument."));
        return false;
    }
    if (!parseDoubleOption(arguments, QStringLiteral("--xmin"), &options.xMin)
        || !parseDoubleOption(arguments, QStringLiteral("--xmax"), &options.xMax)
        || !parseDoubleOption(arguments, QStringLiteral("--ymin"), &options.yMin)
        || !parseDoubleOption(arguments, QStringLiteral("--ymax"), &options.yMax)
        || !parseDoubleOption(arguments, QStringLiteral("--cell"), &options.cellX)) {
        setError(error, QStringLiteral("Invalid or missing grid extent arguments."));
        return false;
    }
    // Strict comparisons refuse an extent of zero width or height: xmin 10 with xmax 10 fails.
    if (!(options.xMax > options.xMin && options.yMax > options.yMin && options.cellX > 0)) {
        setError(error, QStringLiteral("Grid specification is invalid."));
        return false;
    }
    // The emptiness test separates an option left out from a bad one. Without --celly, cellY stays
    // 0 and effectiveCellY falls back to cellX, so --cell 50 alone gives 50 × 50 cells; "--celly
    // 0" is an error, not a request for that default.
    if (!optionValue(arguments, QStringLiteral("--celly")).isEmpty()
        && (!parseDoubleOption(arguments, QStringLiteral("--celly"), &options.cellY) || !(options.cellY > 0))) {
        setError(error, QStringLiteral("Invalid --celly argument."));
        return false;
    }
    if (!optionValue(arguments, QStringLiteral("--prefilter-block")).isEmpty()
        && (!parseDoubleOption(arguments, QStringLiteral("--prefilter-block"), &options.prefilterBlock)
            || !(options.prefilterBlock > 0))) {
        setError(error, QStringLiteral("Invalid --prefilter-block argument."));
        return false;
    }
    if (out)
        *out = options;
    return true;
}

int checkWorkerLaunch(const WorkerOptions& options, const QStringList& arguments, qint64 nowMs,
                      QString* error)
{
    // The signature is recomputed from the payload and the argument list, and compared before any
    // payload field is interpreted, so the pid and expiry read below are values that were signed.
    const QString expected = computeGmtWorkerSignature(options.authPayload, arguments);
    if (!gmtWorkerSignatureMatches(expected, options.authSignature)) {
        setError(error, QStringLiteral("Worker authentication signature mismatch."));
        return ExitLaunchRefused;
    }
    // Empty parts are kept so that the count reflects the separators: "v1|42||7" still has four
    // fields and then fails on its empty expiry.
    const QStringList fields = options.authPayload.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    qint64 pid = 0;
    qint64 expiry = 0;
    if (fields.size() != 4 || fields.at(0) != QLatin1String("v1") || !parseInt64(fields.at(1), &pid)
        || !parseInt64(fields.at(2), &expiry) || pid <= 0) {
        setError(error, QStringLiteral("Worker authentication payload invalid."));
        return ExitLaunchRefused;
    }
    // The expiry moment itself still counts as valid: with an expiry of 1000, a `nowMs` of 1000
    // passes and 1001 is refused.
    if (expiry < nowMs) {
        setError(error, QStringLiteral("Worker authentication payload expired."));
        return ExitLaunchRefused;
    }
    return ExitOk;
}

}  // namespace worker
