// survey-gen: writes a synthetic TEM survey (CSV and/or GDF2) with matching import configurations.

#include "survey-gen/SurveyGen.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// volatile std::sig_atomic_t is a type that a signal handler may write and ordinary code may then
// read; the cancel callback in main() polls it.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onSignal(int)
{
    // Printing or freeing memory is not allowed in a handler, so it only sets the flag.
    // generateSurvey() sees it at its next poll and returns to main() in the normal way.
    g_interrupted = 1;
}

template <typename T>
std::optional<T> parseNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    T value{};
    const char* end = bytes.constData() + bytes.size();
    // from_chars ignores the locale and stops at the first character it cannot use, so the checks
    // below insist that the whole text was consumed. 12x, 1e3 as an int, -1 as an unsigned number
    // and values too large for T are refused.
    const auto result = std::from_chars(bytes.constData(), end, value);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// Bytes with an optional decimal (k, M, G, T) or binary (KiB, MiB, GiB, TiB) suffix.
std::optional<std::uint64_t> parseSize(const QString& text)
{
    // Example: 1.5 GiB loses its suffix, parseNumber() trims the space left behind, and 1.5 ×
    // 1073741824 gives 1610612736.
    QString number = text.trimmed();
    std::uint64_t unit = 1;
    static const struct {
        const char* suffix;
        std::uint64_t unit;
    } kSuffixes[] = {{"KiB", 1ull << 10}, {"MiB", 1ull << 20}, {"GiB", 1ull << 30}, {"TiB", 1ull << 40},
                     {"k", 1000ull},      {"K", 1000ull},      {"M", 1000000ull},  {"G", 1000000000ull},
                     {"T", 1000000000000ull}, {"B", 1ull}};
    // The first match wins, so B has to come last: tried earlier, it would turn 2KiB into 2Ki,
    // which is not a number. Case counts, except that k and K both mean 1000.
    for (const auto& entry : kSuffixes) {
        if (number.endsWith(QLatin1String(entry.suffix))) {
            number.chop(int(qstrlen(entry.suffix)));
            unit = entry.unit;
            break;
        }
    }
    const auto value = parseNumber<double>(number);
    // !(x > 0) also refuses NaN, which a test for x <= 0 would let through. The upper limit stops
    // infinity and keeps the product within the range of the cast below.
    if (!value || !(*value > 0) || *value * double(unit) > 1e15)
        return std::nullopt;
    return static_cast<std::uint64_t>(*value * double(unit));
}

int usageError(const QString& message)
{
    std::fprintf(stderr, "survey-gen: %s\nTry 'survey-gen --help'.\n", qPrintable(message));
    // Exit code 2 marks wrong arguments, as opposed to 1 for a failed run and 130 for a cancelled
    // one.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("survey-gen"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a deterministic synthetic TEM survey (lines x stations, 30 CDI layers, TEM decays, "
        "auxiliary channels) as CSV and/or GDF2, each with an import configuration."));
    parser.addHelpOption();
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption lines(QStringLiteral("lines"), QStringLiteral("Number of lines (default 10)."), QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption stations(QStringLiteral("stations"), QStringLiteral("Stations per line (default 500)."), QStringLiteral("n"), QStringLiteral("500"));
    const QCommandLineOption components(QStringLiteral("components"), QStringLiteral("TEM components 1-3: Z, X, Y (default 3)."), QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption gates(QStringLiteral("gates"), QStringLiteral("Gates per component, 20-40 (default 30)."), QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("Output folder (required)."), QStringLiteral("dir"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("csv, gdf2, both (default) or cdi (one CDI file per line)."), QStringLiteral("kind"), QStringLiteral("both"));
    const QCommandLineOption target(QStringLiteral("target-size"),
                                    QStringLiteral("Approximate bytes of data files to write (suffixes k, M, G or KiB, MiB, GiB); picks the line count."),
                                    QStringLiteral("bytes"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Base name of the files (default survey)."), QStringLiteral("name"), QStringLiteral("survey"));
    const QCommandLineOption fromEasting(QStringLiteral("station-from-easting"), QStringLiteral("Import configurations derive stations from the easting."));
    const QCommandLineOption projectWriter(QStringLiteral("project-dat-writer"), QStringLiteral("Write the DAT through the project's GDF2 record writer (slow; same bytes)."));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("No progress output."));
    parser.addOptions({seed, lines, stations, components, gates, output, format, target, name, fromEasting, projectWriter, quiet});
    // process() ends the program itself after --help or on an unknown option, so the code below
    // sees only declared options.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    surveygen::Options options;
    // The defaults above are text, so options left out go through the same parsing as given ones.
    // Parsing checks just the form of a number; whether the options can be used is left to
    // validateOptions().
    const auto seedValue = parseNumber<std::uint64_t>(parser.value(seed));
    const auto linesValue = parseNumber<int>(parser.value(lines));
    const auto stationsValue = parseNumber<int>(parser.value(stations));
    const auto componentsValue = parseNumber<int>(parser.value(components));
    const auto gatesValue = parseNumber<int>(parser.value(gates));
    if (!seedValue)
        return usageError(QStringLiteral("--seed needs a whole number from 0 to 18446744073709551615"));
    if (!linesValue || !stationsValue || !componentsValue || !gatesValue)
        return usageError(QStringLiteral("--lines, --stations, --components and --gates need whole numbers"));
    options.seed = *seedValue;
    options.lines = *linesValue;
    options.stations = *stationsValue;
    options.components = *componentsValue;
    options.gates = *gatesValue;
    options.outputDirectory = parser.value(output);
    options.baseName = parser.value(name);
    options.stationFromEasting = parser.isSet(fromEasting);
    options.useProjectDatWriter = parser.isSet(projectWriter);
    const QString kind = parser.value(format).trimmed().toLower();
    // writeCsv and writeGdf2 both start as true, so each kind switches off what it leaves out, and
    // "both" needs no branch that sets anything.
    if (kind == QLatin1String("csv")) {
        options.writeGdf2 = false;
    } else if (kind == QLatin1String("gdf2")) {
        options.writeCsv = false;
    } else if (kind == QLatin1String("cdi")) {
        options.writeCsv = false;
        options.writeGdf2 = false;
        options.writeCdi = true;
    } else if (kind != QLatin1String("both")) {
        return usageError(QStringLiteral("--format must be csv, gdf2, both or cdi"));
    }
    if (parser.isSet(target)) {
        const auto bytes = parseSize(parser.value(target));
        if (!bytes)
            return usageError(QStringLiteral("--target-size needs a positive size such as 2000000000 or 2G"));
        options.targetBytes = *bytes;
    }
    const QString invalid = surveygen::validateOptions(options);
    if (!invalid.isEmpty())
        return usageError(invalid);

    // The handlers go in only once the arguments are accepted; until then the signals keep the
    // action they had at program start.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const bool showProgress = !parser.isSet(quiet);
    int lastPercent = -1;
    surveygen::Callbacks callbacks;
    callbacks.cancelRequested = [] { return g_interrupted != 0; };
    callbacks.progress = [&](int done, int total) {
        // Printing only when the whole percent changes limits the output to about a hundred
        // updates however many lines there are: 7 of 300 and 8 of 300 both give 2. Starting
        // lastPercent at -1 lets a first report of 0 through.
        const int percent = static_cast<int>(100LL * done / total);
        if (showProgress && percent != lastPercent) {
            lastPercent = percent;
            // The carriage return redraws the same terminal line, and using stderr keeps stdout
            // for the file list and summary.
            std::fprintf(stderr, "\rsurvey-gen: %3d%% (%d of %d lines)", percent, done, total);
            if (done == total)
                std::fputc('\n', stderr);
        }
    };

    const surveygen::Outcome outcome = surveygen::generateSurvey(options, callbacks);
    if (!outcome.ok) {
        // A run that stops midway leaves the cursor on the progress line, so a line break keeps
        // the error off it. At 100 percent the callback has already added one.
        if (showProgress && lastPercent >= 0 && lastPercent < 100)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "survey-gen: %s\n", qPrintable(outcome.error));
        // 130 is the shell convention of 128 + 2 for SIGINT; a run cancelled by SIGTERM returns it
        // as well.
        return outcome.cancelled ? 130 : 1;
    }
    for (const QString& file : outcome.files)
        std::printf("%s\t%lld bytes\n", qPrintable(QDir::toNativeSeparators(file)), static_cast<long long>(QFileInfo(file).size()));
    // The line count comes from the outcome, because a target size replaces options.lines; the
    // stations per line stay as given.
    std::printf("%d lines x %d stations (%lld stations), %.1f MB of data in %.2f s: %.1f MB/s\n", outcome.lines,
                options.stations, static_cast<long long>(outcome.stations), double(outcome.dataBytes) / 1e6,
                outcome.seconds, outcome.megabytesPerSecond());
    return 0;
}
