#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;
struct LoadedCliArchiveContext;

// How the window program starts when no command-line mode is asked for.
enum class StartMode : qint32 {
    Normal = 0,         // open a project in the main window
    NewProject = 1,     // open the import dialog without a main window
    SelectProject = 2,  // always show the project chooser first
    DirectLoad = 3,     // open a CSV file in the main window, in memory (else its import dialog)
};

// Tessaron's parsed command line, filled once by parseCommandLineOptions and read by main and
// every command. A non-empty `error` means the record must not be acted on.
struct CommandLineOptions {
    bool help = false;
    bool version = false;
    bool importJson = false;
    bool openOnImport = false;
    bool calculateFields = false;
    bool rebuild = false;
    bool rebuildFull = false;
    bool exportPlanGrids = false;
    bool exportFlightPath = false;
    bool exportGdf = false;
    StartMode startMode = StartMode::Normal;
    qint32 verbosity = 0;
    bool perfOverlay = false;
    QString sourcePath;
    QString projectLabel;
    QString coordinateReference;
    std::optional<qint32> targetMode;  // 0 append, 1 update, 2 overwrite, 3 extend
    std::optional<bool> lineIdAsInteger;
    bool overwrite = false;
    bool skipMissingLines = false;  // go on without line files that are missing or unreadable
    QString importJsonPath;
    QString importRunFolder;
    QString calculateFieldsPath;
    QString calculateOutput;         // as typed, trimmed
    QString exportPlanGridsConfig;
    QString exportFlightPathOutput;  // as typed, trimmed
    QString exportGdfOutput;         // as typed, trimmed
    QString exportGdfJsonPath;
    QString exportGdfNull;
    QString outputDirectory;
    QStringList filterLines;
    QString perfCsvPath;
    QString projectPath;
    QString newImportInput;
    QString error;

    // Loads the archive named by `projectPath` for the calculate and export commands.
    // On false, `*errorText` (when given) holds the reason.
    bool loadCliArchiveContext(LoadedCliArchiveContext* context, QString* errorText) const;
};

// Adds the option table and the positional argument; the parser and the help share it.
void defineCommandLineOptions(QCommandLineParser* parser);

// `argv` is the program's arguments in the local 8-bit encoding, the program name first.
CommandLineOptions parseCommandLineOptions(int argc, char** argv);
// The same for arguments already decoded, the program name first.
CommandLineOptions parseCommandLineOptions(QStringList arguments);

// The options that shape how the program runs rather than what it does (the performance overlay
// and log, the import trace), as arguments for another start of it: a restart on a project or a
// new-project import carries them.
QStringList carriedRunOptions(const CommandLineOptions& options);
// This process's run options: main records them once at start-up, restarts read them.
void recordRunOptions(const CommandLineOptions& options);
QStringList carriedRunOptions();

// Trimmed, canonical (links resolved) when the path exists, else absolute against the working
// folder; cleaned. An empty text gives an empty path.
QString resolveCliPath(const QString& path);

// Reads 1/true/yes/on and 0/false/no/off. Anything else leaves `target` unset, writes the error
// into `options.error` and returns false.
bool parseBooleanOption(CommandLineOptions& options, std::optional<bool>& target, const QString& value,
                        const QString& optionName);

// Comma-separated ids, trimmed, empty parts and repeats dropped, first position kept.
QStringList splitFilterLines(const QString& value);
