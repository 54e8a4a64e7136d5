/*
 * Runs the built tilvane program as a separate process and checks what a caller sees: exit code,
 * standard output, standard error and the files left behind. Each test prepares its input in a
 * temporary folder, starts the program through runTilvane, with a working folder or environment
 * where needed, and then inspects the returned ProgramRun. Input files must be completely written
 * before the start, because the child process reads them from disk.
 */
#include "CliFixtures.h"

using tilvanetest::ProgramRun;
using tilvanetest::runTilvane;

#include "app/BuildIdentity.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Used both as the entire output of --version and as the opening line of the usage text.
QString versionLine()
{
    return QStringLiteral("Tilvane %1\n").arg(buildIdentity().version);
}

TEST(TilvaneProgram, VersionUsageAndCommandLineErrorsNeedNoDisplay)
{
    // The second row shows that the version wins when help is asked for as well: the output is the
    // version line alone, without the usage.
    for (const QStringList& arguments : {QStringList{"--version"}, QStringList{"-V", "--help"}}) {
        const ProgramRun run = runTilvane(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, versionLine());
        EXPECT_EQ(run.err, QString());
    }
    // An error line on standard error, the usage on standard output.
    struct Case {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{"--percent", "101"}, "--percent must be a number in the range (0, 100]"},
        {{"--version", "--strip-prefix"}, "--strip-prefix is currently only valid with --combine-multiband"},
        {{"--analyze-hst", "--invert", "a.ers"},
         "--analyze-hst cannot be combined with export/display operation options"},
    };
    // Standard error must hold the message and a newline, nothing more, so that a caller can show
    // it as it is. The long usage text is checked by its start, two passages and its end.
    for (const Case& c : cases) {
        const ProgramRun run = runTilvane(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.error.toStdString();
        EXPECT_EQ(run.err, c.error + "\n");
        EXPECT_TRUE(run.out.startsWith(versionLine() + "Tilvane standalone\nUsage:\n  tilvane --help\n"))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("\n\nOptions:\n  -h, --help       Show this help text\n"));
        // A folder opens with its first grid shown: that one grid is what the section export writes.
        EXPECT_TRUE(run.out.contains(
            "\n  --export-sct     Export section specifications (.sct) of the shown grids and exit;\n"
            "                   a folder opens with its first grid, so it exports the grid shown first\n"));
        EXPECT_TRUE(run.out.endsWith("default: <scan-root>/_grid-analysis/run_<timestamp>)\n\n"
                                     + platform::interruptedPublishHelp() + "\n"));
    }

    // The advanced file is named as it was given.
    QTemporaryDir dir;
    QFile adv(dir.filePath("adv.json"));
    ASSERT_TRUE(adv.open(QIODevice::WriteOnly));
    adv.write(R"({"display":{"percent":50,"range":[1,2]}})");
    // QFile buffers writes, so the file is closed before the child process opens it.
    adv.close();
    // The bare name "adv.json" is found through the working folder given as the second argument,
    // and the error repeats that bare name, not an absolute path.
    const ProgramRun refused = runTilvane({"--advanced", "adv.json"}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "adv.json: Use display.percent or display.range, not both\n");

    // A FIFO where the advanced file is expected is refused, not waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.json")).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the program.
    const ProgramRun piped = runTilvane({"--advanced", "pipe.json"}, dir.path());
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "pipe.json: Failed to open pipe.json: not a regular file\n");
}

TEST(TilvaneProgram, DiscoveryJsonNamesTheProgramAndTheFavouriteTables)
{
    QTemporaryDir config;
    {
        // The inner scope matters: the QSettings destructor writes the ini file, which must exist
        // before the program starts.
        QSettings ini(config.filePath("Vantrel/Tessaron/defaults.ini"), QSettings::IniFormat);
        // The surrounding spaces, the folder and the extension are all expected to go, leaving
        // "Rainbow" as defaultLut.
        ini.setValue("application/defaultSectionLut", " /luts/Rainbow.csv ");
        // The list holds group ids in display order; each id leads to a "path" key below. The
        // Windows-style path must give "warm" even where a backslash is no separator, and
        // "cool.v2.lut" loses just its last suffix, giving "cool.v2".
        ini.setValue("application/favouriteLuts", QStringList{"0", "1"});
        ini.setValue("application/favouriteLuts/0/path", "C:\\luts\\warm.csv");
        ini.setValue("application/favouriteLuts/1/path", "/opt/luts/cool.v2.lut");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Dropped so that a value inherited from the calling shell cannot affect the run, while
    // XDG_CONFIG_HOME points the program at the ini file above.
    environment.remove("TESSARON_ISOLATED_SETTINGS");
    environment.insert("XDG_CONFIG_HOME", config.path());
    const ProgramRun run = runTilvane({"--qgis-plugin-info"}, QString(), environment);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(run.out.endsWith('\n'));
    // Together with the check above, this requires exactly one line of output.
    EXPECT_EQ(run.out.count('\n'), 1);
    QJsonParseError error;
    const QJsonObject info = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // QJsonObject returns its keys sorted, so the list is alphabetical and exact: a key added to
    // the output must be added here too.
    EXPECT_EQ(info.keys(), (QStringList{"advancedOptions", "defaultLut", "exportNaming", "favoriteLuts", "format",
                                        "tilvaneExecutable", "version"}));
    EXPECT_EQ(info.value("format").toString(), "tessaron-tilvane-qgis-v1");
    EXPECT_EQ(info.value("tilvaneExecutable").toString(), QFileInfo(TILVANE_PROGRAM).absoluteFilePath());
    EXPECT_EQ(info.value("version").toString(), buildIdentity().version);
    EXPECT_EQ(info.value("defaultLut").toString(), "Rainbow");
    EXPECT_EQ(info.value("favoriteLuts").toArray(), (QJsonArray{"warm", "cool.v2"}));
    EXPECT_EQ(info.value("advancedOptions").toObject().keys(),
              (QStringList{"display", "exportGeoTiff", "sunShade", "writeProcessingSidecar"}));
    EXPECT_EQ(info.value("exportNaming").toObject().value("directory").toString(), "source-directory");
}

TEST(TilvaneProgram, AnalysisOfAFolderOfErMapperGrids)
{
    // The ERS grids are made with gdal_translate, so without that tool the test is skipped, not
    // failed.
    if (QStandardPaths::findExecutable("gdal_translate").isEmpty())
        GTEST_SKIP() << "gdal_translate missing (gdal-bin)";
    QTemporaryDir dir;
    const QString folder = dir.filePath("F");
    QDir().mkpath(folder);
    ASSERT_TRUE(tilvanetest::writeRaster(dir.filePath("source.tif"), "GTiff", 3, 2, {1, 2, 3, 4, 5, 6}));
    for (const char* name : {"a", "b", "c", "d"}) {
        QProcess translate;
        translate.start("gdal_translate", {"-q", "-of", "ERS", dir.filePath("source.tif"),
                                           QDir(folder).filePath(QString::fromLatin1(name) + ".ers")});
        ASSERT_TRUE(translate.waitForFinished(30000) && translate.exitCode() == 0);
    }
    // Just one of the four grids gets a .hst sidecar, hence "found 1, parsed 1" beside "Analyzed
    // 4" in the expected summary.
    ASSERT_TRUE(tilvanetest::writeSidecarBytes(QDir(folder).filePath("a.hst"), 1, 1.0f, 6.0f,
                                               tilvanetest::ascendingIndices(), tilvanetest::flatCounts()));

    const ProgramRun run = runTilvane({"--analyze-hst", "F", "--analysis-out", "O/x"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    EXPECT_TRUE(run.out.startsWith("Analyzed 4 grid(s); .hst found 1, parsed 1, grid-read failures 0\nRun folder: "
                                   + dir.filePath("O/x") + "\n"))
        << run.out.toStdString();
    const QDir out(dir.filePath("O/x"));
    const QStringList csv = out.entryList({"grid_hst_summary_*.csv"});
    // Stops here on a miss, because first() must not be called on an empty list.
    ASSERT_EQ(csv.size(), 1);
    QFile summary(out.filePath(csv.first()));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    // The header row must have 57 columns; adding or removing one means updating this number.
    EXPECT_EQ(summary.readLine().trimmed().split(',').size(), 57);
    // value(0) yields an empty name when nothing matches, so a missing file shows up as a failed
    // open on the next line.
    QFile details(out.filePath(out.entryList({"grid_hst_details_*.jsonl"}).value(0)));
    ASSERT_TRUE(details.open(QIODevice::ReadOnly));
    // One line per grid, including the three without a sidecar.
    EXPECT_EQ(details.readAll().count('\n'), 4);

    // A folder without grids: the message, exit 1, and nothing made in it.
    QDir().mkpath(dir.filePath("E"));
    // No --analysis-out is given, so the run folder would by default go under E itself; the
    // emptiness check below proves it was not created.
    const ProgramRun empty = runTilvane({"--analyze-hst", "E"}, dir.path());
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "No .grd or .ers files found in inputs.\n");
    EXPECT_TRUE(QDir(dir.filePath("E")).isEmpty());
}

}  // namespace
