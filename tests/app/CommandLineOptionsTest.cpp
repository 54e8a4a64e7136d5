/*
 * Feeds argument lists to parseCommandLineOptions in this process and compares the fields of the
 * struct it returns; the program itself is not started. A broken rule comes back as text in the
 * error field, so the cases for accepted input expect that field to be empty and the others
 * compare its exact wording. The path cases create files, folders and a link in a temporary
 * folder, because the result depends on what exists on disk and on the working folder. The last
 * test passes a parsed result on to carriedRunOptions, which turns it back into arguments.
 */
#include "app/CommandLineOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The parser expects the program name as the first entry, as in argv. The list is taken by value,
// so prepending leaves the caller's case table unchanged.
CommandLineOptions parse(QStringList arguments)
{
    arguments.prepend(QStringLiteral("tessaron"));
    return parseCommandLineOptions(arguments);
}

// Opening for writing is enough to create an empty file. A failed ASSERT_TRUE returns from this
// helper only; the calling test goes on with the failure recorded.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Restores the working folder a test changed.
struct CurrentDirGuard {
    // Read when the guard is constructed, so the guard must be declared before the call to
    // setCurrent. The working folder belongs to the whole process, and the destructor restores it
    // even when an ASSERT leaves the test early.
    QString saved = QDir::currentPath();
    ~CurrentDirGuard() { QDir::setCurrent(saved); }
};

}  // namespace

TEST(CommandLineOptions, VerbosityAliases)
{
    // The last case shows that levels do not add up: --verbose with --verbose2 gives 2, not 3.
    const QList<std::pair<QStringList, int>> cases = {
        {{}, 0},
        {{"--verbose"}, 1},
        {{"--verbose2"}, 2},
        {{"-V2"}, 2},
        {{"-v2"}, 2},
        {{"--V2"}, 2},
        {{"--v2"}, 2},
        {{"--verbose", "--verbose2"}, 2},
    };
    for (const auto& [args, verbosity] : cases) {
        const CommandLineOptions o = parse(args);
        EXPECT_TRUE(o.error.isEmpty()) << args.join(' ').toStdString() << ": " << o.error.toStdString();
        EXPECT_EQ(o.verbosity, verbosity) << args.join(' ').toStdString();
    }
}

TEST(CommandLineOptions, StartModeAndPositionalPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The upper-case suffix must count as CSV too. The folder and the missing file below have the
    // suffix but are no existing file, so the name alone must not trigger a direct load.
    const QString upperCsv = dir.filePath("data.CSV");
    touch(upperCsv);
    const QString csvFolder = dir.filePath("folder.csv");
    ASSERT_TRUE(QDir().mkpath(csvFolder));
    const QString missingCsv = dir.filePath("missing.csv");

    // --new wins when both start modes are given.
    EXPECT_EQ(parse({"--new", "--select-project"}).startMode, StartMode::NewProject);
    EXPECT_EQ(parse({"--select-project"}).startMode, StartMode::SelectProject);

    // an existing CSV file wins over --select-project: the window loads it directly
    CommandLineOptions o = parse({"--select-project", upperCsv});
    EXPECT_EQ(o.startMode, StartMode::DirectLoad);
    EXPECT_EQ(o.newImportInput, upperCsv);
    // The path goes to one field only: a file to be loaded must not also be taken for a project.
    EXPECT_TRUE(o.projectPath.isEmpty());

    // with --new any path is the import input, a CSV file too
    o = parse({"--new", dir.path()});
    EXPECT_EQ(o.newImportInput, QDir(dir.path()).canonicalPath());
    o = parse({"--new", upperCsv});
    EXPECT_EQ(o.startMode, StartMode::NewProject);
    EXPECT_EQ(o.newImportInput, upperCsv);

    for (const QString& path : {csvFolder, missingCsv}) {
        o = parse({path});
        EXPECT_EQ(o.startMode, StartMode::Normal) << path.toStdString();
        EXPECT_EQ(o.projectPath, QDir::cleanPath(path));
        EXPECT_TRUE(o.newImportInput.isEmpty());
    }
}

TEST(CommandLineOptions, PathsAreResolvedAgainstTheWorkingFolderAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The parser follows links, so the expected paths must start from the canonical folder;
    // otherwise the comparisons fail where the temporary folder is itself reached through a link.
    const QString base = QDir(dir.path()).canonicalPath();
    touch(base + "/cfg.json");
    ASSERT_TRUE(QFile::link(base + "/cfg.json", base + "/link.json"));

    // Declared after the temporary folder and so destroyed first: the process has left that folder
    // before it is removed.
    CurrentDirGuard guard;
    ASSERT_TRUE(QDir::setCurrent(base));
    CommandLineOptions o = parse({"--import-json", "cfg.json"});
    EXPECT_TRUE(o.importJson);
    EXPECT_EQ(o.importJsonPath, base + "/cfg.json");

    // The blanks are trimmed first, then the link is replaced by its target.
    o = parse({"--import-json", " link.json "});
    EXPECT_EQ(o.importJsonPath, base + "/cfg.json");

    // Neither sub nor new.json exists, so the path can only be tidied as text: sub/.. drops out,
    // and ./out//x/ becomes out/x below the working folder.
    o = parse({"--import-json", "sub/../new.json", "--output", "./out//x/"});
    EXPECT_EQ(o.importJsonPath, base + "/new.json");
    EXPECT_EQ(o.outputDirectory, base + "/out/x");

    // output paths of the export commands are kept as typed, less the blanks
    o = parse({"--export-gdf", " out/../x.dat ", "--export-flight-path", "p.gpkg", "p"});
    EXPECT_EQ(o.exportGdfOutput, "out/../x.dat");
    EXPECT_EQ(o.exportFlightPathOutput, "p.gpkg");
    EXPECT_EQ(o.projectPath, base + "/p");

    o = parse({"--calculate-fields", "c.json", "--calculate-output", " ./o "});
    EXPECT_EQ(o.calculateOutput, "./o");
    EXPECT_EQ(o.calculateFieldsPath, base + "/c.json");

    // Blank input stays empty instead of resolving to the working folder, which lets the caller
    // report a missing value.
    EXPECT_EQ(resolveCliPath("   "), QString());
}

TEST(CommandLineOptions, ValuesAndCombinationsThatAreAccepted)
{
    // Entries are trimmed, empty ones dropped and repeats removed in order of first appearance: A,
    // empty, B, A, empty, C becomes A, B, C.
    CommandLineOptions o = parse({"--import-json", "f", "--filter-lines", " A,, B,A , ,C"});
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_EQ(o.filterLines, QStringList({"A", "B", "C"}));

    o = parse({"--export-plan-grids", "c", "--export-gdf", "o"});
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_TRUE(o.exportPlanGrids);
    EXPECT_TRUE(o.exportGdf);

    // The JSON form sets exportGdf as well, which satisfies the rule that --export-gdf-null needs
    // an export. The null value stays text, trimmed.
    o = parse({"--export-gdf-json", "g.json", "--export-gdf-null", " -99999 "});
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_TRUE(o.exportGdf);
    EXPECT_EQ(o.exportGdfNull, "-99999");

    // an empty --line-int is ignored with --import-json
    o = parse({"--import-json", "f", "--line-int", ""});
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_FALSE(o.lineIdAsInteger.has_value());

    o = parse({"--import-json", "f", "--line-int", "  Yes "});
    // The optional tells "not given" from false, and it must be checked before it is dereferenced.
    ASSERT_TRUE(o.lineIdAsInteger.has_value());
    EXPECT_TRUE(*o.lineIdAsInteger);
    o = parse({"--import-json", "f", "--line-int=OFF"});
    ASSERT_TRUE(o.lineIdAsInteger.has_value());
    EXPECT_FALSE(*o.lineIdAsInteger);

    const QList<std::pair<QString, int>> modes = {
        {"--append", 0}, {"--update", 1}, {"--overwrite", 2}, {"--extend", 3}};
    for (const auto& [option, mode] : modes) {
        o = parse({"--import-json", "f", option});
        ASSERT_TRUE(o.targetMode.has_value()) << option.toStdString();
        EXPECT_EQ(*o.targetMode, mode);
        // The overwrite flag follows mode 2 alone.
        EXPECT_EQ(o.overwrite, mode == 2);
    }

    // the run folder allows the open, verbosity and performance switches and a path
    o = parse({"--import-run", "r", "--open-on-import", "-V2", "--perf-overlay", "--perf-csv", "p.csv", "proj"});
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_TRUE(o.openOnImport);
    EXPECT_TRUE(o.perfOverlay);
    EXPECT_FALSE(o.perfCsvPath.isEmpty());

    o = parse({"--rebuild-full", "p", "--project", " Label ", "--crs", " EPSG:28350 "});
    EXPECT_TRUE(o.rebuildFull);
    // The two rebuild flags are separate; a full rebuild does not set the plain one.
    EXPECT_FALSE(o.rebuild);
    EXPECT_EQ(o.projectLabel, "Label");
    EXPECT_EQ(o.coordinateReference, "EPSG:28350");
}

TEST(CommandLineOptions, FirstBrokenRuleWinsAndEarlierFieldsStay)
{
    // Several cases break more than one rule to pin the order of the checks. The first also
    // combines a rebuild with an export, yet the mutual exclusion is reported. An empty
    // --line-int, ignored with --import-json, still counts as an override beside --import-run.
    const QList<std::pair<QStringList, QString>> cases = {
        {{"--rebuild", "--rebuild-full", "--export-gdf", "o"},
         "Options --rebuild and --rebuild-full are mutually exclusive."},
        {{"--import-json", "", "--import-run", ""}, "Option --import-json needs a file."},
        {{"--calculate-fields", " ", "--rebuild"}, "Option --calculate-fields needs a file."},
        {{"--export-plan-grids="}, "Option --export-plan-grids needs a file."},
        {{"--export-flight-path", ""}, "Option --export-flight-path needs a file."},
        {{"--export-gdf", ""}, "Option --export-gdf needs a file."},
        {{"--export-gdf-json", ""}, "Option --export-gdf-json needs a file."},
        {{"--import-run", "r", "--line-int", ""},
         "--import-run uses the run's saved import options and cannot be combined with other operations or "
         "overrides."},
        {{"--import-run", "r", "--overwrite"},
         "--import-run uses the run's saved import options and cannot be combined with other operations or "
         "overrides."},
        {{"--import-json", "f", "--line-int", "maybe"}, "Invalid boolean for --line-int: maybe (expected true/false)"},
    };
    for (const auto& [args, error] : cases)
        EXPECT_EQ(parse(args).error, error) << args.join(' ').toStdString();

    // Combining --import-json with --export-gdf is an error too, but the check on
    // --calculate-output comes first. Fields read before the failure keep their values and later
    // ones their defaults, so a result with an error is only partly filled.
    CommandLineOptions o = parse({"--verbose", "--import-json", "f", "--calculate-output", "x", "--export-gdf", "o"});
    EXPECT_EQ(o.error, "Option --calculate-output requires --calculate-fields.");
    EXPECT_EQ(o.verbosity, 1);
    EXPECT_TRUE(o.importJson);
    EXPECT_FALSE(o.exportGdf);  // read after the failure
}

// What another start of the program takes over: how it runs (overlay, log, trace), never what it
// does (modes, operations, the project).
TEST(CommandLineOptions, RunOptionsAreCarriedAndNothingElse)
{
    // The parser makes the log path absolute, so the expected value is built from the folder the
    // test runs in.
    const QString log = QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("perf.csv")));
    // The carried order is fixed as overlay, log, verbosity, whatever the order typed: the last
    // case starts with --verbose and ends with it. Aliases come back in one spelling, -V2 as
    // --verbose2.
    const struct {
        QStringList arguments;
        QStringList carried;
    } cases[] = {
        {{"/data/survey"}, {}},
        {{"--perf-csv", "perf.csv", "/data/survey"}, {"--perf-csv", log}},
        {{"--perf-overlay", "--new", "x.csv"}, {"--perf-overlay"}},
        {{"-V2", "--select-project"}, {"--verbose2"}},
        {{"--verbose", "--perf-overlay", "--perf-csv", "perf.csv"}, {"--perf-overlay", "--perf-csv", log, "--verbose"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carriedRunOptions(parse(c.arguments)), c.carried) << c.arguments.join(' ').toStdString();
}
