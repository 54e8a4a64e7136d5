/*
 * Turns the argument list into an options struct and supplies the usage and version texts. Parsing
 * runs in stages that depend on their order: the plan grid option and the optional CSV path are
 * first taken out by hand, then QCommandLineParser handles what is left, and finally conflicts and
 * positional arguments are checked. Failures are reported through errorText, and the options
 * filled in up to that point are returned with it.
 */
#include "quorrel/CommandLine.h"

#include "app/BuildIdentity.h"
#include "platform/PublishFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace quorrel {

namespace {
const QString kPlanGridOption = QStringLiteral("--export-plan-grids");
const QString kCsvOption = QStringLiteral("--export-csv");

QString planGridPathError()
{
    return QStringLiteral("--export-plan-grids requires a JSON config path.");
}
}  // namespace

void defineQuorrelCommandLineOptions(QCommandLineParser& parser)
{
    // Lets "-header" work like "--header"; by default Qt would read it as a row of one-letter
    // options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("header"), QStringLiteral("Enable header-only preview mode.")});
    parser.addOption({QStringLiteral("clipboard"), QStringLiteral("Load clipboard text as a delimited table.")});
    parser.addOption({QStringLiteral("last"), QStringLiteral("Reload the last opened file.")});
    // Declared as a plain flag because Qt's parser has no options with an optional value;
    // parseQuorrelCommandLine picks up the path itself.
    parser.addOption({QStringLiteral("export-csv"),
                      QStringLiteral("Export loaded data to CSV and exit. Optionally provide an output path as the "
                                     "next argument. Without a path, writes a non-overwriting sidecar CSV.")});
    parser.addOption({QStringLiteral("export-plan-grids"), QStringLiteral("Export plan grids using a JSON config and exit."),
                      QStringLiteral("config.json")});
    parser.addOption({QStringLiteral("no-channel-formatting"),
                      QStringLiteral("Do not apply channel decimal formatting when loading Geosoft GDB data.")});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("Delimited file to open (csv/txt/tsv)."));
}

QuorrelCommandLineOptions parseQuorrelCommandLine(const QStringList& arguments)
{
    QuorrelCommandLineOptions options;
    QCommandLineParser parser;
    defineQuorrelCommandLineOptions(parser);
    QStringList args = arguments;

    // Slash forms are paths on this platform; only the short help form is an alias.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i).toLower() == QLatin1String("-h"))
            args[i] = QStringLiteral("--help");
    }

    // Accepts both "--export-plan-grids=path" and the path as next argument, in upper or lower
    // case. The index stays put after a removal because the following argument has moved into its
    // place. If the option is repeated, the last path wins.
    for (qsizetype i = 1; i < args.size();) {
        const QString& arg = args.at(i);
        if (arg.startsWith(kPlanGridOption + QLatin1Char('='), Qt::CaseInsensitive)) {
            const QString path = arg.mid(kPlanGridOption.size() + 1).trimmed();
            if (path.isEmpty()) {
                options.errorText = planGridPathError();
                return options;
            }
            options.planGridConfigPath = path;
            args.removeAt(i);
            continue;
        }
        if (arg.compare(kPlanGridOption, Qt::CaseInsensitive) == 0) {
            // A next argument that starts with a dash is taken for another option, so a path of
            // that kind needs the "=" form.
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QLatin1Char('-'))) {
                options.errorText = planGridPathError();
                return options;
            }
            options.planGridConfigPath = args.at(i + 1).trimmed();
            args.remove(i, 2);
            continue;
        }
        ++i;
    }

    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i).compare(kCsvOption, Qt::CaseInsensitive) != 0)
            continue;
        options.exportCsv = true;
        // The path is removed so that it doesn't count as a positional argument, while the flag
        // stays for the parser. "in.csv --export-csv out.csv" leaves in.csv as the input. The
        // input has to stand before the option, since "--export-csv in.csv" makes in.csv the
        // output.
        if (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
            options.csvOutputPath = QDir::current().absoluteFilePath(args.at(i + 1));
            args.removeAt(i + 1);
        }
    }

    // parse() reports an error by its return value, where process() would print it and end the
    // program.
    if (!parser.parse(args)) {
        options.errorText = parser.errorText();
        return options;
    }
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    options.headerOnly = parser.isSet(QStringLiteral("header"));
    options.clipboard = parser.isSet(QStringLiteral("clipboard"));
    options.last = parser.isSet(QStringLiteral("last"));
    // The loop above matches just the double-dash spelling; "-export-csv" is found here, without
    // an output path.
    if (!options.exportCsv)
        options.exportCsv = parser.isSet(QStringLiteral("export-csv"));
    // Likewise catches "-export-plan-grids", which the first pass leaves in the list. The test
    // keeps a path found by that pass from being overwritten with an empty one.
    if (parser.isSet(QStringLiteral("export-plan-grids")))
        options.planGridConfigPath = parser.value(QStringLiteral("export-plan-grids")).trimmed();
    options.noChannelFormatting = parser.isSet(QStringLiteral("no-channel-formatting"));

    if (options.exportCsv && !options.planGridConfigPath.isEmpty()) {
        options.errorText = QStringLiteral("--export-csv and --export-plan-grids cannot be combined.");
        return options;
    }
    const QStringList positional = parser.positionalArguments();
    // More than one input is an error, but none is valid and leaves inputPath unset. A relative
    // path is resolved against the directory current at this moment, so a later change of
    // directory doesn't affect it.
    if (positional.size() > 1)
        options.errorText = QStringLiteral("Too many positional arguments.");
    else if (positional.size() == 1)
        options.inputPath = QDir::current().absoluteFilePath(positional.first());
    return options;
}

// Needs an existing QCoreApplication, which holds the arguments.
QuorrelCommandLineOptions parseQuorrelCommandLine()
{
    return parseQuorrelCommandLine(QCoreApplication::arguments());
}

QString quorrelVersionText()
{
    return QStringLiteral("Quorrel %1").arg(buildIdentity().fullLabel());
}

// Written by hand instead of taken from the parser's help text, so a new option has to be added
// both here and in defineQuorrelCommandLineOptions.
QString quorrelUsageText()
{
    QString text = quorrelVersionText() + QLatin1Char('\n');
    const char* const lines[] = {
        "Quorrel standalone",
        "Usage:",
        "  quorrel [file]",
        "  quorrel --clipboard",
        "  quorrel --last",
        "  quorrel --header [file]",
        "  quorrel [file] --export-csv [output.csv]",
        "  quorrel [file] --export-csv [output.csv] --no-channel-formatting",
        "  quorrel [file] --export-plan-grids <config.json>",
        "  quorrel --version",
        "The forms without --export-csv, --export-plan-grids or --version open the window and need a display.",
    };
    for (const char* line : lines)
        text += QLatin1String(line) + QLatin1Char('\n');
    return text + platform::interruptedPublishHelp() + QLatin1Char('\n');
}

QString quorrelNoDisplayText()
{
    return QStringLiteral("Quorrel needs a display to open its window (DISPLAY or WAYLAND_DISPLAY is not set); "
                          "--export-csv and --export-plan-grids run without one.");
}

void printQuorrelUsage()
{
    QTextStream out(stdout);
    out << quorrelUsageText();
    out.flush();
}

}  // namespace quorrel
