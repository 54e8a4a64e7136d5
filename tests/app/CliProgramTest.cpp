#include "app/BuildIdentity.h"

#include "CliRunner.h"
#include "ProjectFixture.h"
#include "ImportedSurvey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>


// Every option error: its text first on standard error, then the full help, and exit code 1.
TEST(TessaronProgram, OptionErrors)
{
    const QString runFolderText =
        "--import-run uses the run's saved import options and cannot be combined with other operations or "
        "overrides.";
    const QList<std::pair<QStringList, QString>> cases = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"--import-json"}, "Missing value after '--import-json'."},
        {{"--help", "--bogus"}, "Unknown option 'bogus'."},
        {{"--rebuild", "--rebuild-full", "x"}, "Options --rebuild and --rebuild-full are mutually exclusive."},
        {{"--import-run", ""}, "Option --import-run needs a Run Folder."},
        {{"--import-json", ""}, "Option --import-json needs a file."},
        {{"--import-json="}, "Option --import-json needs a file."},
        {{"--calculate-fields", "  "}, "Option --calculate-fields needs a file."},
        {{"--export-plan-grids", ""}, "Option --export-plan-grids needs a file."},
        {{"--export-flight-path", ""}, "Option --export-flight-path needs a file."},
        {{"--export-gdf", "", "p"}, "Option --export-gdf needs a file."},
        {{"--export-gdf-json", ""}, "Option --export-gdf-json needs a file."},
        {{"--open-on-import"}, "Option --open-on-import requires --import-json or --import-run."},
        {{"--calculate-output", "o"}, "Option --calculate-output requires --calculate-fields."},
        {{"--export-gdf-null=-1"}, "Option --export-gdf-null requires --export-gdf or --export-gdf-json."},
        {{"--import-json", "f", "--rebuild"},
         "Option --import-json cannot be combined with --calculate-fields, --export-plan-grids "
         "--export-flight-path, --rebuild/--rebuild-full, or --export-gdf/--export-gdf-json."},
        {{"--calculate-fields", "c", "--export-gdf", "o"},
         "Option --calculate-fields cannot be combined with --export-plan-grids, --export-flight-path, "
         "--rebuild/--rebuild-full, or --export-gdf/--export-gdf-json."},
        {{"--rebuild", "--export-flight-path", "o"},
         "Options --rebuild and --rebuild-full cannot be combined with export operations."},
        {{"--filter-lines", "A"}, "Option --filter-lines requires --import-json."},
        {{"--append", "--extend", "--import-json", "f"},
         "Options --append, --update, --overwrite, and --extend are mutually exclusive."},
        {{"--import-run", "/r", "--crs", "EPSG:4326"}, runFolderText},
        {{"--import-run", "/r", "--line-int", ""}, runFolderText},
        {{"--import-json", "f", "--line-int", "maybe"}, "Invalid boolean for --line-int: maybe (expected true/false)"},
        {{"a", "b"}, "Unexpected argument: b"},
        {{"--skip-missing-lines", "--import-json", "f"},
         "Option --skip-missing-lines requires --rebuild/--rebuild-full, --calculate-fields or an export."},
        {{"--skip-missing-lines", "p"},
         "Option --skip-missing-lines requires --rebuild/--rebuild-full, --calculate-fields or an export."},
    };
    const QString versionLine = buildIdentity().versionLine();
    for (const auto& [args, firstLine] : cases) {
        const ProgramRun run = runTessaron(args);
        const std::string label = args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 1) << label;
        EXPECT_EQ(run.firstErrLine(), firstLine) << label;
        EXPECT_TRUE(run.out.startsWith(versionLine + "\n\n")) << label;
        EXPECT_TRUE(run.out.contains("Tessaron desktop and import CLI.")) << label;
        EXPECT_TRUE(run.out.trimmed().endsWith("Run without arguments to launch the GUI.")) << label;
    }
}


// The help offers the commands this build runs.
TEST(TessaronProgram, HelpOffersOnlyBuiltCommands)
{
    const ProgramRun help = runTessaron({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--import-json <file>")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--skip-missing-lines")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--import-run <folder>")) << help.out.toStdString();
    // The help wraps its descriptions at blanks: the CSV's column names stay whole.
    const QString joined = help.out.simplified();
    for (const char* column :
         {"schema_version", "timestamp", "tag", "thread", "duration_ms", "message", "fields_json", "raw_detail"})
        EXPECT_TRUE(joined.contains(QLatin1String(column))) << column << '\n' << help.out.toStdString();
}

// A FIFO where a command's file is expected is refused at once with the one message; opening
// it would wait for a writer for ever.
TEST(TessaronProgram, FifoInsteadOfAFileIsRefused)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p");
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(project, 2, ec)) << ec.message();
    const QString fifo = dir.filePath("pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString refused = "Failed to open " + fifo + ": not a regular file";
    const struct {
        const char* option;
        QString message;
    } cases[] = {
        {"--calculate-fields", refused},
        {"--export-plan-grids", refused},
        {"--export-gdf-json", refused},
        // The import configuration keeps its own text.
        {"--import-json", "Import failed: Unable to open import config " + fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const ProgramRun run = runTessaron({project, QString::fromLatin1(c.option), fifo}, dir.path(), 20000);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.exitCode, -1) << "still waiting on the FIFO";
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
}

namespace {

// The program under a 6 GB address-space limit, as a shared server sets one: a reader that takes
// a huge file whole ends in std::bad_alloc (exit 134) there, and cannot take the machine's memory.
ProgramRun runTessaronWithinSixGigabytes(const QStringList& arguments, const QString& workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.setChildProcessModifier([] {
        const rlimit limit{rlim_t(6) << 30, rlim_t(6) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    process.start(QStringLiteral(TESSARON_EXE), arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// What a damaged or planted file may be: a FIFO (opening it would wait for a writer for ever) or
// a sparse file of 8 GiB (reading it whole would take all memory).
bool putFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}
bool putHugeSparseFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ::ftruncate(fd, off_t(8) << 30) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

}  // namespace

// A configuration file of 8 GiB is refused by name before it is read, as a project file is.
TEST(TessaronProgram, AHugeConfigurationFileIsRefused)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p");
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(project, 2, ec)) << ec.message();
    const QString huge = dir.filePath("huge.json");
    ASSERT_TRUE(putHugeSparseFile(huge));
    const QString refused = "Cannot read project file: " + huge + " (larger than 256 MB)";
    for (const char* option : {"--calculate-fields", "--export-plan-grids", "--export-gdf-json", "--import-json"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = runTessaronWithinSixGigabytes({project, QString::fromLatin1(option), huge}, dir.path());
        EXPECT_NE(run.exitCode, -1) << "aborted";
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(refused)) << run.err.toStdString();
    }
}

// A project whose settings file is a link out of it gets a file of its own at the next save, and
// says so once: on the terminal and in the project's log.
TEST(TessaronProgram, ALinkedSettingsFileReplacedByACopyIsSaidOnce)
{
    QTemporaryDir dir;
    const QDir root(QFileInfo(dir.path()).canonicalFilePath());
    const QString project = root.filePath("p");
    QString config;
    ASSERT_NO_FATAL_FAILURE(importSmallSurvey(root, 5, project, &config));
    const QString ini = QDir(project).filePath("tessaron.ini");
    const QString shared = root.filePath("shared.ini");
    ASSERT_TRUE(QFile::rename(ini, shared));
    ASSERT_TRUE(QFile::link(shared, ini));
    const QString said = ini + " was a link to " + shared + "; the project now keeps its own settings file.";

    const auto logMentions = [&] {
        QFile log(QDir(project).filePath("project.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).count(said) : -1;
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the save that replaces the link" : "a later save");
        const ProgramRun import = runTessaron({"--import-json", config, "--output", project, "--overwrite"});
        EXPECT_EQ(import.exitCode, 0) << import.err.toStdString();
        EXPECT_EQ(import.err.count(said), run == 0 ? 1 : 0) << import.err.toStdString();
        EXPECT_EQ(logMentions(), 1);
        EXPECT_FALSE(QFileInfo(ini).isSymLink());
    }
}

// A FIFO or a huge file in place of the project's settings file: every command refuses with the
// one text naming it, and nothing is written.
TEST(TessaronProgram, AFifoOrAHugeFileInPlaceOfTheProjectSettingsIsRefused)
{
    const struct {
        const char* name;
        bool (*put)(const QString&);
        const char* refusal;
    } kinds[] = {{"a FIFO", putFifo, "Not a regular file (a FIFO): %1\n"},
                 {"an 8 GiB file", putHugeSparseFile, "Cannot read project file: %1 (larger than 256 MB)\n"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        QTemporaryDir dir;
        const QString project = dir.filePath("p");
        std::error_code ec;
        ASSERT_TRUE(fixture::writeSmallProject(project, 2, ec)) << ec.message();
        const QString ini = project + "/tessaron.ini";
        QFile::remove(ini);
        ASSERT_TRUE(kind.put(ini));
        QFile ops(dir.filePath("ops.json"));
        ASSERT_TRUE(ops.open(QIODevice::WriteOnly));
        ops.write(R"({"operations":[{"target_field":"plus10","source_a":"Alt","operator":"add",
                     "rhs":{"type":"constant","value":10}}]})");
        ops.close();
        const QStringList before = QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QList<QStringList> commands = {
            {"--export-gdf", "out/x", project},
            {"--calculate-fields", ops.fileName(), "--calculate-output", ".", "--overwrite", project},
            {"--export-flight-path", "f.gpkg", project},
            {"--rebuild", project},
            {"--rebuild-full", project},
            {"--import-json", ops.fileName(), project},
        };
        for (const QStringList& command : commands) {
            SCOPED_TRACE(command.join(' ').toStdString());
            const ProgramRun run = runTessaronWithinSixGigabytes(command, dir.path());
            EXPECT_NE(run.exitCode, -1) << "waiting on the FIFO or aborted";
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(kind.refusal).arg(ini)))
                << run.err.toStdString();
            EXPECT_EQ(QDir(project).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
            EXPECT_FALSE(QFileInfo::exists(dir.filePath("f.gpkg")));
        }
    }
}

// A line file far larger than its index entry says is damaged: the commands that read lines name
// it with the damaged-line-file text, before reading any of it.
TEST(TessaronProgram, ALineFileThatDoesNotFitItsIndexEntryIsRefusedAsDamaged)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p");
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(project, 2, ec)) << ec.message();
    const QString line = fixture::lineFilePath(project, 1);
    ASSERT_FALSE(line.isEmpty());
    ASSERT_TRUE(putHugeSparseFile(line));
    const QString damaged = QStringLiteral("line L1010: line file %1 cannot be read (size differs from the project index)")
                                .arg(QDir::toNativeSeparators(line));
    const QList<QStringList> commands = {
        {"--export-gdf", "out/x", project},
        {"--export-flight-path", "f.gpkg", project},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const ProgramRun run = runTessaronWithinSixGigabytes(command, dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(damaged)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("f.gpkg")));
    }
}

// A line the flight-path export has to leave out makes the exit non-zero, unless the user asks
// to go on; either way each line is named.
TEST(TessaronProgram, FlightPathLinesLeftOutFailTheRun)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p");
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(project, 3, ec, 1)) << ec.message();  // L1000 has one station
    const QString warning = "Warning: Skipped line L1000: fewer than 2 valid XY points";
    const ProgramRun refused = runTessaron({project, "--export-flight-path", dir.filePath("a.gpkg")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.split('\n', Qt::SkipEmptyParts),
              QStringList({warning, "Flight path export left out 1 line(s). Use --skip-missing-lines to accept the "
                                    "export without them."}));
    const ProgramRun accepted =
        runTessaron({project, "--export-flight-path", dir.filePath("b.gpkg"), "--skip-missing-lines"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_EQ(accepted.err.split('\n', Qt::SkipEmptyParts), QStringList{warning});
}

// A TAB export writes a .dat beside the named .tab: it may replace the .dat of an earlier TAB
// there, never a user's file of another kind (a GDF DAT) that shares the name.
TEST(TessaronProgram, FlightPathTabLeavesAForeignDatFileAlone)
{
    QTemporaryDir dir;
    const QString project = dir.filePath("p");
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(project, 3, ec)) << ec.message();
    const QByteArray survey = "L1000 1.0 2.0 3.0\n";
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const auto readFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(writeFile(dir.filePath("survey.dat"), survey));

    const ProgramRun refused = runTessaron({project, "--export-flight-path", dir.filePath("survey.tab")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.firstErrLine(),
              "Flight path export failed: Not written: these files are not part of an earlier export to "
                  + dir.filePath("survey.tab") + ": " + dir.filePath("survey.dat"))
        << refused.err.toStdString();
    EXPECT_EQ(readFile(dir.filePath("survey.dat")), survey);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"p", "survey.dat"}));

    // The earlier TAB's own parts are replaced by the next export to it.
    const QString tab = dir.filePath("lines.tab");
    const ProgramRun first = runTessaron({project, "--export-flight-path", tab});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const ProgramRun again = runTessaron({project, "--export-flight-path", tab});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("Flight paths exported to " + tab));
}
