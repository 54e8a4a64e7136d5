/*
 * Turns the program's arguments into one CommandLineOptions record and keeps the run options a
 * restart should carry. A single option table feeds both the parser and its help. After parsing,
 * fillOptions runs a chain of readers that copy values into the record and check which options go
 * together; the first failure stops the chain with its reason in `error`. The readers' order
 * matters, since later ones test flags that earlier ones set. Input paths become absolute here,
 * while export and calculate outputs stay as typed.
 */
#include "app/CommandLineOptions.h"

#include "core/Paths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// One row of the table. `names` holds the spellings of one option without their dashes, and the
// readers may ask the parser for any of them. Whether `valueName` is null decides if the parser
// expects a value after the option.
struct OptionSpec {
    QStringList names;
    const char* valueName;  // nullptr for a switch
    const char* description;
    bool hidden = false;    // parsed, but not offered in the help until its command is built
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Texts are later decoded as Latin-1, so keep them within that set. A name changed
// here must also change in the reader that asks for it by string.
const QList<OptionSpec>& optionTable()
{
    static const QList<OptionSpec> table = {
        {{"h", "help"}, nullptr, "Show this help text and exit."},
        {{"version"}, nullptr, "Show version information and exit."},
        {{"new"}, nullptr,
         "Start with no project folder loaded and open the Import dialog. When used with a positional "
         "file path, the dialog preselects that input file."},
        {{"select-project"}, nullptr,
         "Open the project selection dialog before any main window is shown, then start with the chosen "
         "project."},
        {{"import-json"}, "file", "Import data from a JSON config and exit."},
        {{"import-run"}, "folder",
         "Import a retained external run using its saved recipe and options, then exit."},
        {{"open-on-import"}, nullptr,
         "Open the imported target project in Tessaron after a successful import. Requires --import-json "
         "or --import-run."},
        {{"calculate-fields"}, "file",
         "Apply ordered Calculate Fields operations from JSON to the selected project archive and exit."},
        {{"calculate-output"}, "folder",
         "Output folder for updated archive when using --calculate-fields. A relative path is taken from the "
         "project folder."},
        {{"rebuild"}, nullptr,
         "Refresh the project index from .qirline files and save project.archive, then exit."},
        {{"rebuild-full"}, nullptr,
         "Refresh the project index with complete line details from .qirline files, save "
         "project.archive, then exit."},
        {{"export-plan-grids"}, "file",
         "Export plan grids from a JSON config using the selected project archive and exit."},
        {{"export-flight-path"}, "file",
         "Export flight paths from the selected project archive to a GeoPackage (.gpkg) or MapInfo TAB "
         "(.tab) and exit. A relative path is taken from the project folder."},
        {{"export-gdf"}, "file",
         "Export the selected project archive to GDF2 DAT/DFN and exit. Output is the DAT/DFN base path; a "
         "relative one is taken from the project folder."},
        {{"export-gdf-json"}, "file",
         "Load GDF export parameters from a JSON config file and exit. If --export-gdf is also provided, "
         "its filename overrides outputPath from JSON."},
        {{"export-gdf-null"}, "value",
         "Set GDF2 numeric NULL sentinel for --export-gdf (writes DFN NULL= and DAT null values)."},
        {{"skip-missing-lines"}, nullptr,
         "Let --rebuild/--rebuild-full, --calculate-fields and the exports go on without line files that are "
         "missing or cannot be read, naming each one, and --calculate-fields write its result when an "
         "operation skipped some of its lines. Without it they stop and write nothing."},
        {{"source"}, "path", "Override request field sourcePath."},
        {{"output"}, "folder", "Override request field outputDirectory."},
        {{"project"}, "label", "Override request field projectLabel."},
        {{"crs"}, "crs", "Override request field coordinateReference."},
        {{"filter-lines"}, "line1,line2,...",
         "Comma-separated line IDs to import (Geosoft GDB import-json mode)."},
        {{"append"}, nullptr, "Set appendToExisting=true (GUI mode: Append)."},
        {{"update"}, nullptr, "Set targetMode=Update (match stations by coordinates within 0.1 m)."},
        {{"overwrite"}, nullptr,
         "Set appendToExisting=false (GUI mode: Overwrite). Also allows in-place output for "
         "--calculate-fields."},
        {{"extend"}, nullptr, "Set targetMode=Extend (skip lines already present by endpoint match)."},
        {{"line-int"}, "bool", "Override request field lineIdAsInteger (true/false)."},
        {{"verbose"}, nullptr, "Stream per-line import progress to stdout."},
        {{"verbose2", "v2", "V2"}, nullptr,
         "Enable detailed per-record import trace (alias: -V2, -v2, --V2)."},
        {{"perf-overlay"}, nullptr, "Enable the in-app performance overlay."},
        {{"perf-csv"}, "file",
         // A blank after each comma: the help wraps at blanks only, and cuts a longer run anywhere.
         "Write performance events to CSV "
         "(schema_version, timestamp, tag, thread, duration_ms, message, fields_json, raw_detail)."},
    };
    return table;
}

QString neededFileError(const QString& option)
{
    return QStringLiteral("Option --%1 needs a file.").arg(option);
}

// An operation option given with nothing in it (an unset shell variable, say) is refused rather
// than ignored, so a script never falls through to the window.
bool readOperationPath(const QCommandLineParser& parser, const QString& option, CommandLineOptions& options,
                       QString* value)
{
    // An absent option counts as success and leaves `*value` untouched. The caller must therefore
    // pass an empty string, and clear it between two calls, to tell "absent" from "given".
    if (!parser.isSet(option))
        return true;
    *value = parser.value(option).trimmed();
    // Trimming comes first, so a value of blanks only is refused like an empty one. After a true
    // return, a non-empty `*value` means the option was given.
    if (value->isEmpty()) {
        options.error = neededFileError(option);
        return false;
    }
    return true;
}

bool isSet(const QCommandLineParser& parser, const char* name)
{
    // The name must be one from the option table: for an unknown one the parser only logs a
    // warning and answers false.
    return parser.isSet(QString::fromLatin1(name));
}

QString trimmedValue(const QCommandLineParser& parser, const char* name)
{
    // An absent option gives an empty text, so callers of this helper treat a blank value like a
    // missing option. For a repeated option the parser returns the last value: `--crs A --crs B`
    // gives B.
    return parser.value(QString::fromLatin1(name)).trimmed();
}

bool anyRebuildOption(const CommandLineOptions& o)
{
    return o.rebuild || o.rebuildFull;
}

bool anyExportOption(const CommandLineOptions& o)
{
    // `exportGdf` is also set when only --export-gdf-json is given, so that form counts as an
    // export too.
    return o.exportPlanGrids || o.exportFlightPath || o.exportGdf;
}

// Must run before the positional argument is read, because the start mode decides what that path
// means. None of these options can fail, hence no return value.
void readStartOptions(const QCommandLineParser& parser, CommandLineOptions& o)
{
    o.help = isSet(parser, "help");
    o.version = isSet(parser, "version");

    // --new wins when --select-project is given as well.
    if (isSet(parser, "new"))
        o.startMode = StartMode::NewProject;
    else if (isSet(parser, "select-project"))
        o.startMode = StartMode::SelectProject;

    // The more detailed trace wins when both switches are present, giving 2 rather than 1.
    o.verbosity = isSet(parser, "verbose2") ? 2 : isSet(parser, "verbose") ? 1 : 0;
    o.perfOverlay = isSet(parser, "perf-overlay");
}

// Sets the import flags that the later combination checks rely on. An import from a run folder has
// no flag of its own: a non-empty `importRunFolder` marks it.
bool readImportOptions(const QCommandLineParser& parser, CommandLineOptions& o)
{
    QString value;
    if (!readOperationPath(parser, QStringLiteral("import-json"), o, &value))
        return false;
    if (!value.isEmpty()) {
        o.importJson = true;
        o.importJsonPath = resolveCliPath(value);
    }

    if (isSet(parser, "import-run")) {
        const QString folder = trimmedValue(parser, "import-run");
        // Checked here rather than through readOperationPath because the message asks for a
        // folder, not a file.
        if (folder.isEmpty()) {
            o.error = QStringLiteral("Option --import-run needs a Run Folder.");
            return false;
        }
        o.importRunFolder = resolveCliPath(folder);
    }

    o.openOnImport = isSet(parser, "open-on-import");
    // Needs both import options read above, since either one satisfies it.
    if (o.openOnImport && !o.importJson && o.importRunFolder.isEmpty()) {
        o.error = QStringLiteral("Option --open-on-import requires --import-json or --import-run.");
        return false;
    }
    return true;
}

// Reads the calculate and rebuild options. Only conflicts within this group are checked here;
// conflicts with imports and exports wait until all three groups are read.
bool readCalculateOptions(const QCommandLineParser& parser, CommandLineOptions& o)
{
    QString value;
    if (!readOperationPath(parser, QStringLiteral("calculate-fields"), o, &value))
        return false;
    if (!value.isEmpty()) {
        o.calculateFields = true;
        o.calculateFieldsPath = resolveCliPath(value);
    }

    o.rebuild = isSet(parser, "rebuild");
    o.rebuildFull = isSet(parser, "rebuild-full");
    if (o.rebuild && o.rebuildFull) {
        o.error = QStringLiteral("Options --rebuild and --rebuild-full are mutually exclusive.");
        return false;
    }

    // Kept as typed, not resolved, because a relative folder is meant from the project folder,
    // while resolveCliPath would take it from the working folder.
    o.calculateOutput = trimmedValue(parser, "calculate-output");
    if (!o.calculateOutput.isEmpty() && !o.calculateFields) {
        o.error = QStringLiteral("Option --calculate-output requires --calculate-fields.");
        return false;
    }
    return true;
}

// Reads the three exports. Configuration files are inputs and are resolved against the working
// folder at once; output paths stay as typed so that their commands can resolve them against the
// project folder.
bool readExportOptions(const QCommandLineParser& parser, CommandLineOptions& o)
{
    QString value;
    if (!readOperationPath(parser, QStringLiteral("export-plan-grids"), o, &value))
        return false;
    if (!value.isEmpty()) {
        o.exportPlanGrids = true;
        o.exportPlanGridsConfig = resolveCliPath(value);
    }

    // Without this, an absent --export-flight-path would leave the plan grid configuration's path
    // in `value`, and a flight path export would start with it as its output. The two clears below
    // serve the same purpose.
    value.clear();
    if (!readOperationPath(parser, QStringLiteral("export-flight-path"), o, &value))
        return false;
    if (!value.isEmpty()) {
        o.exportFlightPath = true;
        o.exportFlightPathOutput = value;
    }

    value.clear();
    if (!readOperationPath(parser, QStringLiteral("export-gdf"), o, &value))
        return false;
    if (!value.isEmpty()) {
        o.exportGdf = true;
        o.exportGdfOutput = value;
    }

    value.clear();
    if (!readOperationPath(parser, QStringLiteral("export-gdf-json"), o, &value))
        return false;
    if (!value.isEmpty()) {
        // Either GDF option switches the export on. With the JSON option alone, `exportGdfOutput`
        // stays empty and the command takes the output path from the configuration.
        o.exportGdf = true;
        o.exportGdfJsonPath = resolveCliPath(value);
    }

    // Only the presence of a GDF export is checked here; whether the text is a finite number is
    // decided by the export command.
    o.exportGdfNull = trimmedValue(parser, "export-gdf-null");
    if (!o.exportGdfNull.isEmpty() && !o.exportGdf) {
        o.error = QStringLiteral("Option --export-gdf-null requires --export-gdf or --export-gdf-json.");
        return false;
    }
    return true;
}

// Operations that cannot run together, and options that need one of them.
bool checkOperationCombinations(const QCommandLineParser& parser, CommandLineOptions& o)
{
    // Valid only after the import, calculate and export readers have filled the flags these
    // helpers look at.
    const bool anyRebuild = anyRebuildOption(o);
    const bool anyExport = anyExportOption(o);
    if (o.importJson && (o.calculateFields || anyRebuild || anyExport)) {
        o.error = QStringLiteral(
            "Option --import-json cannot be combined with --calculate-fields, --export-plan-grids "
            "--export-flight-path, --rebuild/--rebuild-full, or --export-gdf/--export-gdf-json.");
        return false;
    }
    if (o.calculateFields && (anyRebuild || anyExport)) {
        o.error = QStringLiteral(
            "Option --calculate-fields cannot be combined with --export-plan-grids, --export-flight-path, "
            "--rebuild/--rebuild-full, or --export-gdf/--export-gdf-json.");
        return false;
    }
    if (anyRebuild && anyExport) {
        o.error = QStringLiteral("Options --rebuild and --rebuild-full cannot be combined with export operations.");
        return false;
    }

    o.skipMissingLines = isSet(parser, "skip-missing-lines");
    // Imports do not count as a use for this option: `--import-json a.json --skip-missing-lines`
    // is refused, while `--rebuild --skip-missing-lines` passes.
    if (o.skipMissingLines && !(o.calculateFields || anyRebuild || anyExport)) {
        o.error = QStringLiteral(
            "Option --skip-missing-lines requires --rebuild/--rebuild-full, --calculate-fields or an export.");
        return false;
    }
    return true;
}

// Reads the options that change an import request. It runs after the combination check and needs
// the operation flags to be final, for --filter-lines and for the run folder test below.
bool readImportOverrides(const QCommandLineParser& parser, CommandLineOptions& o)
{
    const QString source = trimmedValue(parser, "source");
    if (!source.isEmpty())
        o.sourcePath = resolveCliPath(source);

    o.filterLines = splitFilterLines(trimmedValue(parser, "filter-lines"));
    // Tests the split list, not the raw text, so a value such as "," holds no id and counts as not
    // given.
    if (!o.filterLines.isEmpty() && !o.importJson) {
        o.error = QStringLiteral("Option --filter-lines requires --import-json.");
        return false;
    }

    const QString output = trimmedValue(parser, "output");
    if (!output.isEmpty())
        o.outputDirectory = resolveCliPath(output);
    o.projectLabel = trimmedValue(parser, "project");
    o.coordinateReference = trimmedValue(parser, "crs");

    // The order is part of the meaning: the index is stored as `targetMode`, so it must match 0
    // append, 1 update, 2 overwrite, 3 extend. For example, --overwrite sits at index 2 and stores
    // 2.
    static const char* const targetOptions[] = {"append", "update", "overwrite", "extend"};
    int targetCount = 0;
    for (int i = 0; i < 4; ++i) {
        if (isSet(parser, targetOptions[i])) {
            ++targetCount;
            o.targetMode = i;
        }
    }
    // With two of these options the loop has kept the later index in the table, so the mode is
    // reset to leave no arbitrary choice in the refused record.
    if (targetCount > 1) {
        o.targetMode.reset();
        o.error = QStringLiteral("Options --append, --update, --overwrite, and --extend are mutually exclusive.");
        return false;
    }
    // Kept apart from `targetMode` because the switch also has a meaning outside imports, as
    // permission for in-place output with --calculate-fields.
    o.overwrite = isSet(parser, "overwrite");

    // A retained run brings its own options, so an operation, an override or a target mode beside
    // it is refused. --line-int is tested by presence, not value, so even a blank one is refused
    // here.
    if (!o.importRunFolder.isEmpty()) {
        const bool otherOperation = o.importJson || o.calculateFields || anyRebuildOption(o) || anyExportOption(o);
        const bool overrides = !o.sourcePath.isEmpty() || !o.outputDirectory.isEmpty() ||
                               !o.projectLabel.isEmpty() || !o.coordinateReference.isEmpty();
        if (otherOperation || overrides || targetCount > 0 || isSet(parser, "line-int")) {
            o.error = QStringLiteral(
                "--import-run uses the run's saved import options and cannot be combined with other "
                "operations or overrides.");
            return false;
        }
    }

    const QString lineInt = trimmedValue(parser, "line-int");
    // A blank value counts as not given: it returns true and leaves `lineIdAsInteger` unset, which
    // stays distinct from an explicit false. Other text must parse, or the error is already in the
    // record.
    return lineInt.isEmpty() || parseBooleanOption(o, o.lineIdAsInteger, lineInt, QStringLiteral("line-int"));
}

// Comes last because the positional path depends on the start mode, and so that an error found by
// an earlier reader is not replaced by one from here.
void readPerfAndPositional(const QCommandLineParser& parser, CommandLineOptions& o)
{
    const QString perfCsv = trimmedValue(parser, "perf-csv");
    if (!perfCsv.isEmpty())
        o.perfCsvPath = resolveCliPath(perfCsv);

    const QStringList positional = parser.positionalArguments();
    // The parser accepts any number of positional arguments, so the limit of one is enforced here.
    // The message names the second, the first that has no place.
    if (positional.size() > 1) {
        o.error = QStringLiteral("Unexpected argument: %1").arg(positional.at(1));
        return;
    }
    if (positional.size() == 1) {
        const QString path = resolveCliPath(positional.first());
        // With --new the path is an input for the import dialog whatever its type, so no test of
        // the file is made.
        if (o.startMode == StartMode::NewProject) {
            o.newImportInput = path;
        } else {
            const QFileInfo info(path);
            // Only an existing file ending in csv, in any letter case, is loaded directly:
            // "survey.CSV" becomes a direct load, even if --select-project was given. A folder, or
            // a csv path that does not exist, goes to `projectPath` instead.
            if (info.isFile() && info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) {
                o.startMode = StartMode::DirectLoad;
                o.newImportInput = path;
            } else {
                o.projectPath = path;
            }
        }
    }
}

// The || chain stops at the first reader that returns false, so `error` keeps the first problem
// found and later fields keep their defaults. A new reader must come after those whose flags it
// tests.
void fillOptions(const QCommandLineParser& parser, CommandLineOptions& o)
{
    readStartOptions(parser, o);
    if (!readImportOptions(parser, o) || !readCalculateOptions(parser, o) || !readExportOptions(parser, o)
        || !checkOperationCombinations(parser, o) || !readImportOverrides(parser, o))
        return;
    readPerfAndPositional(parser, o);
}

}  // namespace

void defineCommandLineOptions(QCommandLineParser* parser)
{
    // A null parser is accepted and ignored.
    if (!parser)
        return;
    parser->setApplicationDescription(QStringLiteral("Tessaron desktop and import CLI."));
    for (const OptionSpec& spec : optionTable()) {
        const QString description = QString::fromLatin1(spec.description);
        // The constructor with a value name makes the parser demand a value; the one without it
        // makes a plain switch.
        QCommandLineOption option = spec.valueName
                                        ? QCommandLineOption(spec.names, description, QString::fromLatin1(spec.valueName))
                                        : QCommandLineOption(spec.names, description);
        if (spec.hidden)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser->addOption(option);
    }
    // This only describes the argument in the help. It neither requires a path nor limits how many
    // are given.
    parser->addPositionalArgument(
        QStringLiteral("path"),
        QStringLiteral("Optional project folder or native TEM file to open in GUI mode, a CSV file to load "
                       "directly into the window, or an input file when --new is set."),
        QString());
}

CommandLineOptions parseCommandLineOptions(int argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    // The program name at index 0 is kept, because the parser skips the first entry as the
    // program's name.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parseCommandLineOptions(std::move(arguments));
}

CommandLineOptions parseCommandLineOptions(QStringList arguments)
{
    CommandLineOptions options;
    // The parser would read "-V2" as the compacted short options "-V" and "-2".
    for (QString& argument : arguments) {
        // The comparison is exact and case sensitive. "--v2" is left alone, since the table lists
        // it as a long name already.
        if (argument == QLatin1String("-V2") || argument == QLatin1String("-v2") ||
            argument == QLatin1String("--V2"))
            argument = QStringLiteral("--verbose2");
    }

    QCommandLineParser parser;
    defineCommandLineOptions(&parser);
    // parse only reports a failure, whereas process would print the message and end the program.
    // This keeps the decision, and the handling of --help and --version, with the caller.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    fillOptions(parser, options);
    return options;
}

QString resolveCliPath(const QString& path)
{
    return core::resolvedAbsolutePath(path);
}

// Returns true only when `target` was set. Case and outer blanks do not matter: " Yes " gives true
// and "OFF" gives false.
bool parseBooleanOption(CommandLineOptions& options, std::optional<bool>& target, const QString& value,
                        const QString& optionName)
{
    const QString trimmed = value.trimmed();
    const QString lowered = trimmed.toLower();
    if (lowered == QLatin1String("1") || lowered == QLatin1String("true") || lowered == QLatin1String("yes") ||
        lowered == QLatin1String("on")) {
        target = true;
        return true;
    }
    if (lowered == QLatin1String("0") || lowered == QLatin1String("false") || lowered == QLatin1String("no") ||
        lowered == QLatin1String("off")) {
        target = false;
        return true;
    }
    // Shows the text in its original letter case. Passing both parts in one arg call keeps a "%1"
    // typed by the user from being replaced.
    options.error = QStringLiteral("Invalid boolean for --%1: %2 (expected true/false)").arg(optionName, trimmed);
    return false;
}

// For example, "L10, L20,,L10" gives L10 and L20. Ids are compared case sensitively, so "l10" and
// "L10" both stay.
QStringList splitFilterLines(const QString& value)
{
    QStringList ids;
    QSet<QString> seen;
    const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString id = part.trimmed();
        // The split drops only parts of zero length; a part made of blanks becomes empty after
        // trimming and is dropped here.
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        ids << id;
    }
    return ids;
}

// Builds arguments that parseCommandLineOptions reads back to the same values, so the spellings
// must stay in step with the option table. The CSV path is already absolute when it comes from the
// parser, so a restart from another working folder writes to the same file.
QStringList carriedRunOptions(const CommandLineOptions& options)
{
    QStringList carried;
    if (options.perfOverlay)
        carried << QStringLiteral("--perf-overlay");
    if (!options.perfCsvPath.isEmpty())
        carried << QStringLiteral("--perf-csv") << options.perfCsvPath;
    if (options.verbosity >= 2)
        carried << QStringLiteral("--verbose2");
    else if (options.verbosity == 1)
        carried << QStringLiteral("--verbose");
    return carried;
}

namespace {

// Holds the one list for the whole process, created on first use. It has no lock of its own.
QStringList& recordedRunOptions()
{
    static QStringList options;
    return options;
}

}  // namespace

// Replaces what was recorded before rather than adding to it.
void recordRunOptions(const CommandLineOptions& options)
{
    recordedRunOptions() = carriedRunOptions(options);
}

// Returns a copy, which is empty until recordRunOptions has been called.
QStringList carriedRunOptions()
{
    return recordedRunOptions();
}
