/*
 * Runs small surveys through executeImportRun in temporary folders and compares the returned
 * summary, the callbacks and the files on disk with one another. The first tests pin down the
 * helpers a run relies on: base names, artifact paths, the file writer, the launcher's quoting and
 * the log text. The later ones take the run itself through success, failure, cancel and unwritable
 * targets. They build a request with textRequest, wrap it with runOptions and then change the
 * fields under test. Some tests alter process-wide state, such as the current folder or the
 * application's identity, and put it back.
 */
#include "import/ImportConfigFile.h"
#include "import/ImportRunDriver.h"
#include "settings/ProjectValues.h"

#include "ImportTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using core::archive::ImportRole;
using importtest::mapping;

namespace {

using importtest::dataFile;

QString readText(const QString& path)
{
    return QString::fromUtf8(importtest::readFile(path));
}

// A text request over a copy of a fixture, into <dir>/project.
qirdata::ArchiveImportRequest textRequest(const QTemporaryDir& dir, const QString& fixture)
{
    const QString source = dir.filePath(fixture);
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    // CancelledRunCarriesTheFlag calls this twice for one folder.
    QFile::remove(source);
    QFile::copy(dataFile(fixture), source);
    qirdata::ArchiveImportRequest r;
    r.sourcePath = source;
    r.outputDirectory = dir.filePath(QStringLiteral("project"));
    r.projectLabel = QStringLiteral("North Block");
    r.coordinateReference = QStringLiteral("EPSG:28350");
    // The mode comes back as "mode=Overwrite" in the history line that
    // ImportWritesArchiveSettingsHistoryAndLog expects.
    r.targetMode = qirdata::ImportTargetMode::Overwrite;
    // The column names are those of small.csv. A test with another layout, such as
    // CdiImportStoresItsSettings, replaces the whole list.
    r.columnMappings = {mapping(ImportRole::LineId, "Line"), mapping(ImportRole::Station, "Station"),
                        mapping(ImportRole::Easting, "Easting"), mapping(ImportRole::Northing, "Northing"),
                        mapping(ImportRole::Dem, "Elevation"), mapping(ImportRole::Auxiliary, "Mag")};
    return r;
}

// Options for a full run: import, configuration, launcher and log file, unless a test switches one
// off. Settings go through the application's own store, which is what creates tessaron.ini in
// these tests.
qirdata::ImportRunOptions runOptions(const qirdata::ArchiveImportRequest& request)
{
    qirdata::ImportRunOptions options;
    options.request = request;
    options.writeLog = true;
    // Only written into the launcher; no test starts this path, so nothing needs to exist there.
    options.executablePath = QStringLiteral("/usr/bin/tessaron");
    options.storeProjectSettings = settings::storeProjectValues;
    return options;
}

// Log lines without their time stamps: "LEVEL message".
QStringList logEntries(const QString& text)
{
    // Anchored at the line start, so a date inside a message stays. A line without a stamp, such
    // as the identity line, passes through unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList entries;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString entry = line;
        entry.remove(stamp);
        entries << entry;
    }
    return entries;
}

// Restores the application's identity after a test changed it.
struct ApplicationIdentityGuard {
    // The initialisers read the identity when the guard is constructed, so the guard must be
    // declared before the test's first setter.
    QString name = QCoreApplication::applicationName();
    QString version = QCoreApplication::applicationVersion();
    QVariant tag = qApp->property("qir.gitTag");
    QVariant dirty = qApp->property("qir.dirtyBuild");
    ~ApplicationIdentityGuard()
    {
        QCoreApplication::setApplicationName(name);
        QCoreApplication::setApplicationVersion(version);
        // A property that was not set before was saved as an invalid QVariant, and setting a
        // dynamic property to that removes it again.
        qApp->setProperty("qir.gitTag", tag);
        qApp->setProperty("qir.dirtyBuild", dirty);
    }
};

}  // namespace

// Blanks at the ends are trimmed, and a run of characters that cannot stay, underscores included,
// becomes one underscore: in "North Block #2" the space and the '#' together give a single '_'.
// Letters outside ASCII are replaced too, so "Été 2024/L1" becomes "_t_2024_L1". A name with
// nothing left after trimming takes the default.
TEST(ImportRunDriver, SanitisedArtifactBaseNames)
{
    const std::pair<QString, QString> cases[] = {
        {"North Block #2", "North_Block_2"},
        {"  survey  ", "survey"},
        {"", "tessaron_import"},
        {" \t ", "tessaron_import"},
        {"a__b", "a_b"},
        {"a_ _b", "a_b"},
        {"Mine-7_east", "Mine-7_east"},
        {"Été 2024/L1", "_t_2024_L1"},
        {"../../etc/passwd", "_etc_passwd"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(qirdata::sanitizeArtifactBaseName(input), expected) << input.toStdString();
}

TEST(ImportRunDriver, ArtifactNamesFromLabelSourceOrDefault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A fixed time makes the stamp predictable: 9 March 2024, 07:05:04 gives 240309_070504, with
    // two-digit fields and leading zeros.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 4));
    qirdata::ArchiveImportRequest request;
    request.outputDirectory = dir.path();
    request.sourcePath = QStringLiteral("/data/survey.block.xyz");

    request.projectLabel = QStringLiteral("North Block #2");
    qirdata::ImportArtifactPaths paths = qirdata::makeImportArtifactPaths(request, QString(), when);
    // The folder comes back in canonical form, which can differ from dir.path() where the
    // temporary folder is reached through a link.
    EXPECT_EQ(paths.outputDirectory, QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(paths.runName, "North_Block_2_240309_070504");
    EXPECT_EQ(paths.configPath, paths.outputDirectory + "/North_Block_2_240309_070504.import.json");
    EXPECT_EQ(paths.batchPath, paths.outputDirectory + "/North_Block_2_240309_070504.import.sh");
    EXPECT_EQ(paths.logPath, paths.outputDirectory + "/North_Block_2_240309_070504.import.log");

    // A label of blanks counts as none, and the name then comes from the source file:
    // "survey.block.xyz" loses its last suffix and the remaining dot turns into an underscore.
    // With no source either, the fixed default is used.
    request.projectLabel = QStringLiteral("   ");
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when).runName, "survey_block_240309_070504");
    request.sourcePath.clear();
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when).runName, "tessaron_import_240309_070504");
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QStringLiteral("given"), when).runName, "given_240309_070504");
}

// Two runs of one label in the same second: the second takes the next free name.
TEST(ImportRunDriver, TakenRunNamesGetASuffix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 4));
    qirdata::ArchiveImportRequest request;
    request.outputDirectory = dir.path();
    request.projectLabel = QStringLiteral("P");

    // The last argument asks for a name that none of the run's files uses yet. The folder is still
    // empty here, so no suffix is added.
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when, true).runName, "P_240309_070504");
    // One existing file is enough to take the name, even though no configuration or launcher of
    // that run exists.
    importtest::writeFile(dir, "P_240309_070504.import.log", "x");
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when, true).runName, "P_240309_070504_2");
    // Without the guard the plain name is given (the writer then refuses to replace).
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when, false).runName, "P_240309_070504");
    // The default append-points file of a run counts as one of its files.
    importtest::writeFile(dir, "P_240309_070504_2.append-points.csv", "x");
    // The log takes the plain name and the CSV takes "_2", so "_3" is the first free one.
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when, true).runName, "P_240309_070504_3");
    // With a path of its own the run would not write the default append-points file, so the CSV
    // left under "_2" no longer blocks that name. The plain name stays taken by the log.
    request.appendPointLogPath = dir.filePath("chosen.csv");
    EXPECT_EQ(qirdata::makeImportArtifactPaths(request, QString(), when, true).runName, "P_240309_070504_2");

    // Two real runs started together: both succeed, with different artifacts.
    qirdata::ImportRunOptions options = runOptions(request);
    // Without the import step the request needs neither a source file nor column mappings; the
    // runs write only their artifacts.
    options.performImport = false;
    const qirdata::ImportSummary first = qirdata::executeImportRun(options);
    const qirdata::ImportSummary second = qirdata::executeImportRun(options);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(second.error, "");
    // Holds whether or not both runs fall in the same second: either the stamps differ or the
    // second run takes a suffix.
    EXPECT_NE(first.configPath, second.configPath);
    EXPECT_TRUE(QFileInfo::exists(first.configPath));
    EXPECT_TRUE(QFileInfo::exists(second.configPath));
    EXPECT_TRUE(QFileInfo::exists(second.logPath));
}

TEST(ImportRunDriver, OutputDirectoryResolution)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("real"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    const QString real = QFileInfo(dir.filePath("real")).canonicalFilePath();
    // Four cases: blank text gives an empty result, an existing folder is trimmed and resolved
    // through its link, a missing one is only tidied as text ("new/./x/../y" becomes "new/y"), and
    // a relative one is taken from the current folder.
    EXPECT_EQ(qirdata::resolveOutputDirectory("   "), "");
    EXPECT_EQ(qirdata::resolveOutputDirectory(dir.filePath("link") + " "), real);
    EXPECT_EQ(qirdata::resolveOutputDirectory(dir.filePath("new/./x/../y")), dir.filePath("new/y"));
    EXPECT_EQ(qirdata::resolveOutputDirectory("rel"), QDir::cleanPath(QDir::current().absoluteFilePath("rel")));
}

TEST(ImportRunDriver, ArtifactWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    EXPECT_FALSE(qirdata::writeArtifactFile(QString(), "x", false, &error));
    EXPECT_EQ(error, "No target path provided for artifact write.");

    // Neither "deep" nor "er" exists yet, so the writer has to make the missing parents itself.
    const QString path = dir.filePath("deep/er/a.import.json");
    ASSERT_TRUE(qirdata::writeArtifactFile(path, "first", false, &error)) << error.toStdString();
    EXPECT_EQ(importtest::readFile(path), "first");
    // Without explicit permissions a file gets 0644: the owner reads and writes, the others read.
    // Qt reports the current user's rights as separate flags, and those match the owner's because
    // the test process owns the file.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ReadUser | QFileDevice::WriteUser
                                                         | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // The third argument allows replacing. Without it an existing file is refused and its content
    // stays "first"; with it the content becomes "second".
    EXPECT_FALSE(qirdata::writeArtifactFile(path, "second", false, &error));
    EXPECT_EQ(error, "File already exists: " + path);
    EXPECT_EQ(importtest::readFile(path), "first");
    EXPECT_TRUE(qirdata::writeArtifactFile(path, "second", true, &error));
    EXPECT_EQ(importtest::readFile(path), "second");

    // A parent that cannot be a folder.
    importtest::writeFile(dir, "plain", "x");
    EXPECT_FALSE(qirdata::writeArtifactFile(dir.filePath("plain/sub/a.json"), "x", false, &error));
    // The message names the folder that could not be made, not the file asked for, and ends with
    // the system's own reason.
    EXPECT_EQ(error, "Unable to create directory: " + dir.filePath("plain/sub") + " (Not a directory)");

    // Nothing but the finished files is left in the folder.
    EXPECT_EQ(QDir(dir.filePath("deep/er")).entryList(QDir::Files | QDir::Hidden), QStringList({"a.import.json"}));

    // The log file follows the same rule about replacing as writeArtifactFile, with the same
    // message.
    platform::SafeFile log;
    EXPECT_FALSE(qirdata::openArtifactLogFile(path, false, log, &error));
    EXPECT_EQ(error, "File already exists: " + path);
    ASSERT_TRUE(qirdata::openArtifactLogFile(path, true, log, &error));
    // Nothing was written before the commit, so the committed file is empty and the old "second"
    // is gone.
    ASSERT_TRUE(log.commit());
    EXPECT_EQ(importtest::readFile(path), "");
}

// Every argument reaches the program as written, whatever the folder names hold.
TEST(ImportRunDriver, LauncherQuotesEveryArgument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name holds what a shell would treat specially: a single quote, a command substitution,
    // backticks, double quotes, a backslash and spaces. If one of them were interpreted, the
    // recorded path would differ or a file "pwned" would appear.
    const QString folder = dir.filePath("it's $(touch pwned) `x` \"q\" %PATH% a\\b");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/fake tessaron";
    const QString record = dir.filePath("args.txt");
    // The fake program writes each argument it receives on a line of its own into the record file.
    // It needs read permission as well as execute, because the interpreter named in its first line
    // has to open it.
    ASSERT_TRUE(qirdata::writeArtifactFile(program,
                                           QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > %1\n")
                                               .arg(qirdata::shellQuote(record))
                                               .toUtf8(),
                                           false, nullptr, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString config = folder + "/run.import.json";
    const QByteArray script = qirdata::importLauncherScript(program, config);
    EXPECT_TRUE(script.startsWith("#!/bin/sh\n"));
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote is
    // added and the quoting is opened again.
    EXPECT_EQ(qirdata::shellQuote("it's"), "'it'\\''s'");

    const QString launcher = folder + "/run.import.sh";
    ASSERT_TRUE(qirdata::writeArtifactFile(launcher, script, false, nullptr,
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcess process;
    // A relative "touch pwned" would create its file in the working folder, which is where the
    // last check looks for it.
    process.setWorkingDirectory(dir.path());
    process.start(launcher, {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    // Exactly two lines mean exactly two arguments. A path split at its spaces would give more.
    EXPECT_EQ(readText(record), "--import-json\n" + config + "\n");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned")));
}

TEST(ImportRunDriver, LogLinesAndIdentity)
{
    const QDateTime when(QDate(2024, 3, 9), QTime(17, 5, 4));
    EXPECT_EQ(qirdata::formatRunLogLine(when, "INFO", "Starting import run"), "[2024-03-09 17:05:04] INFO Starting import run");
    // An empty message leaves no trailing space after the level.
    EXPECT_EQ(qirdata::formatRunLogLine(when, "WARNING", ""), "[2024-03-09 17:05:04] WARNING");
    EXPECT_EQ(qirdata::compactJsonText({}), "{}");
    // QJsonObject keeps its keys sorted, so "a" comes first although "b" was given first. This
    // makes the text the same for equal objects.
    EXPECT_EQ(qirdata::compactJsonText({{"b", 1}, {"a", "x"}}), "{\"a\":\"x\",\"b\":1}");

    // Declared before the first setter, so that it saves the real identity and restores it however
    // the test ends.
    ApplicationIdentityGuard guard;
    QCoreApplication::setApplicationName(QStringLiteral(" Tessaron "));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    qApp->setProperty("qir.gitTag", QStringLiteral(" v1.4.2 "));
    qApp->setProperty("qir.dirtyBuild", true);
    EXPECT_EQ(qirdata::runLogIdentityLine(), "Tessaron 1.4.2 (tag=v1.4.2 | dirty=true)");
    // A tag of "unknown" counts as no tag and is left out, while the dirty flag is shown when
    // false as well.
    qApp->setProperty("qir.gitTag", QStringLiteral("unknown"));
    qApp->setProperty("qir.dirtyBuild", false);
    EXPECT_EQ(qirdata::runLogIdentityLine(), "Tessaron 1.4.2 (dirty=false)");
    // A blank name falls back to "Tessaron" and a blank version to "dev". The dirty flag is still
    // false from the step before.
    QCoreApplication::setApplicationName(QStringLiteral(" "));
    QCoreApplication::setApplicationVersion(QStringLiteral(" "));
    qApp->setProperty("qir.gitTag", QVariant());
    EXPECT_EQ(qirdata::runLogIdentityLine(), "Tessaron dev (dirty=false)");
}

TEST(ImportRunDriver, SummaryText)
{
    qirdata::ImportSummary summary;
    // An empty archive folder is shown as ".", and the optional lines are absent as long as their
    // fields have their defaults.
    EXPECT_EQ(qirdata::formatImportSummary(summary), "Imported 0 stations across 0 lines. Archive files written to: .");

    summary.stations = 120;
    summary.linesWritten = 3;
    // The spaces around this path and around the CSV path below are trimmed in the text.
    summary.archiveFolder = QStringLiteral(" /p/one ");
    summary.linesFound = 4;
    summary.linesSkipped = 1;
    summary.linesImported = 3;
    summary.configSaved = true;
    summary.configPath = QStringLiteral("/p/one/r.import.json");
    summary.batchSaved = true;
    summary.batchPath = QStringLiteral("/p/one/r.import.sh");
    summary.appendPointsCsvPath = QStringLiteral(" /p/one/r.append-points.csv ");
    // No log has been saved at this point, so the summary gives only the number of warnings and no
    // place to read them.
    summary.warnings = {"a", "b"};
    EXPECT_EQ(qirdata::formatImportSummary(summary),
              "Imported 120 stations across 3 lines. Archive files written to: /p/one\n"
              "Line summary: source=4, skipped=1, selected for import=3\n"
              "Saved import config to: /p/one/r.import.json\n"
              "Saved import batch to: /p/one/r.import.sh\n"
              "Saved append-points CSV to: /p/one/r.append-points.csv\n"
              "Warnings recorded: 2");

    summary.logSaved = true;
    summary.logPath = QStringLiteral("/p/one/r.import.log");
    // Without a CSV path its line is left out. The saved log gets a line of its own, and the
    // warning count now points to it.
    summary.appendPointsCsvPath.clear();
    EXPECT_TRUE(qirdata::formatImportSummary(summary).endsWith(
        "Saved import log to: /p/one/r.import.log\nWarnings recorded: 2 (see /p/one/r.import.log)"));
}

// A blank output folder: only the error, artifact paths in the current folder, nothing written.
TEST(ImportRunDriver, BlankOutputFolderWritesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    // Artifact paths fall back to the current folder, so the test moves into its own folder, where
    // a stray file would be noticed.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    qirdata::ArchiveImportRequest request = textRequest(dir, "small.csv");
    request.outputDirectory = QStringLiteral("  ");
    QStringList seen;
    qirdata::ImportRunOptions options = runOptions(request);
    options.onInfo = [&seen](const QString& m) { seen << m; };
    options.onWarning = [&seen](const QString& m) { seen << m; };
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    // Put back before the first check on the summary, so a failing check cannot leave later tests
    // in a folder that has been deleted.
    QDir::setCurrent(previous);

    EXPECT_EQ(summary.error, "Output directory is not configured for import.");
    EXPECT_EQ(summary.archiveFolder, "");
    EXPECT_EQ(QFileInfo(summary.configPath).absolutePath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_TRUE(summary.configPath.endsWith(".import.json"));
    EXPECT_EQ(summary.logText, "");
    EXPECT_TRUE(seen.isEmpty());
    // Only the copied fixture is there: the summary names artifact paths, but none of those files
    // was made.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"small.csv"}));
}

// Without an import: the configuration, the launcher and the log text, in the documented order.
TEST(ImportRunDriver, ArtifactsWithoutImport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ImportRunOptions options = runOptions(textRequest(dir, "small.csv"));
    options.performImport = false;
    // The log text is still collected in the summary; only the file is left out.
    options.writeLog = false;
    options.invocation = QStringLiteral(" CLI ");
    // The parameters go into the log as compact JSON, while the extra members below go into the
    // configuration file.
    options.invocationParameters = {{"verboseLevel", 0}};
    options.extraConfigMembers = {{"delimiterComboIndex", 0}};
    QStringList infos;
    options.onInfo = [&infos](const QString& m) { infos << m; };
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);

    ASSERT_EQ(summary.error, "");
    EXPECT_TRUE(summary.configSaved);
    EXPECT_TRUE(summary.batchSaved);
    EXPECT_FALSE(summary.logSaved);
    EXPECT_FALSE(QFileInfo::exists(summary.logPath));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/project.archive")));

    // The written file is the configuration of the request as run, default append-points path
    // included, with the caller's extra members.
    qirdata::ArchiveImportRequest asRun = options.request;
    // When the request gives no such path, the run fills it in from its own base name, so the
    // expected request needs it as well.
    asRun.appendPointLogPath = dir.filePath("project/") + summary.artifactBaseName + ".append-points.csv";
    const QJsonObject written = QJsonDocument::fromJson(importtest::readFile(summary.configPath)).object();
    // Compares parsed objects, so the order and the layout of the members in the file do not
    // matter.
    EXPECT_EQ(written, qirdata::buildImportConfigJson(asRun, options.extraConfigMembers));

    // With exec the program takes the place of the shell, so the launcher ends with the program's
    // exit status.
    EXPECT_EQ(readText(summary.batchPath), "#!/bin/sh\nexec '/usr/bin/tessaron' '--import-json' '" + summary.configPath + "'\n");
    EXPECT_TRUE(QFileInfo(summary.batchPath).isExecutable());

    const QStringList entries = logEntries(summary.logText);
    // Without a log file the text has no identity line and starts directly with the first message.
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0], "INFO Starting import run");
    EXPECT_EQ(entries[1], "INFO Invocation: CLI");
    EXPECT_EQ(entries[2], "INFO Invocation parameters: {\"verboseLevel\":0}");
    EXPECT_EQ(entries[3], "INFO Import file version: 1");
    EXPECT_EQ(entries[4], "INFO Import request: " + qirdata::compactJsonText(written));
    EXPECT_EQ(entries[5], "INFO Wrote import config to " + summary.configPath);
    EXPECT_EQ(entries[6], "INFO Wrote batch launcher to " + summary.batchPath);
    // The callback gets the same seven messages, without stamp and level.
    EXPECT_EQ(infos.size(), 7);
    EXPECT_EQ(infos[0], "Starting import run");
}

TEST(ImportRunDriver, LauncherNeedsTheProgramPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ImportRunOptions options = runOptions(textRequest(dir, "small.csv"));
    options.executablePath = QStringLiteral("  ");
    QStringList warnings;
    options.onWarning = [&warnings](const QString& m) { warnings << m; };
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    // The configuration is written before the launcher, so it is kept, and the missing program
    // path ends the run before the import starts.
    EXPECT_EQ(summary.error, "Executable path required for batch generation.");
    EXPECT_TRUE(summary.configSaved);
    EXPECT_FALSE(summary.batchSaved);
    // Reported once on the callback, with the same text as the summary's error.
    EXPECT_EQ(warnings, QStringList({summary.error}));
    EXPECT_TRUE(logEntries(summary.logText).contains("WARNING " + summary.error));
    EXPECT_TRUE(readText(summary.logPath).contains("WARNING Executable path required for batch generation."));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/project.archive")));
}

// An output folder that cannot be made stops the run at its configuration file.
TEST(ImportRunDriver, UnwritableOutputStopsAtTheConfiguration)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    importtest::writeFile(dir, "plain", "x");
    qirdata::ArchiveImportRequest request = textRequest(dir, "small.csv");
    // The parent of this folder is a regular file, so the folder cannot be created whatever rights
    // the user has.
    request.outputDirectory = dir.filePath("plain/project");
    const qirdata::ImportSummary summary = qirdata::executeImportRun(runOptions(request));
    EXPECT_EQ(summary.error, "Unable to create directory: " + dir.filePath("plain/project") + " (Not a directory)");
    EXPECT_FALSE(summary.configSaved);
    EXPECT_FALSE(summary.logSaved);
    const QStringList entries = logEntries(summary.logText);
    // Two warnings at least, one for the log and one for the configuration. They read the same
    // because both fail on creating the same folder.
    ASSERT_GE(entries.size(), 2);
    // The log could not be opened either: its warning comes first, in the text only.
    EXPECT_EQ(entries.first(), "WARNING " + summary.error);
    EXPECT_EQ(entries.last(), "WARNING " + summary.error);
}

TEST(ImportRunDriver, ImportWritesArchiveSettingsHistoryAndLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ImportRunOptions options = runOptions(textRequest(dir, "small.csv"));
    QStringList warnings;
    QStringList infos;
    int committed = 0;
    options.onWarning = [&warnings](const QString& m) { warnings << m; };
    options.onInfo = [&infos](const QString& m) { infos << m; };
    options.onProgress = [&committed](const qirdata::ImportProgressEvent& e) {
        // The comparison adds 1 for a committed line and 0 for other events, so the total has to
        // match linesWritten.
        committed += e.kind == static_cast<qint32>(qirdata::ImportProgressKind::LineCommitted);
    };
    // Taken before the run and compared after it, so a variable that is set, changed or removed
    // would show.
    const QProcessEnvironment environmentBefore = QProcessEnvironment::systemEnvironment();
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    ASSERT_EQ(summary.error, "") << summary.logText.toStdString();

    // Resolved only after the run, because canonicalFilePath returns an empty string for a folder
    // that does not exist yet.
    const QString project = QFileInfo(dir.filePath("project")).canonicalFilePath();
    EXPECT_EQ(summary.archiveFolder, project);
    EXPECT_EQ(summary.linesImported, 2);
    EXPECT_EQ(summary.linesWritten, 2);
    EXPECT_EQ(summary.stations, 5);
    EXPECT_EQ(committed, 2);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_TRUE(QFileInfo::exists(project + "/project.archive"));
    EXPECT_TRUE(summary.configSaved && summary.batchSaved && summary.logSaved);
    // The run changes no environment variable.
    EXPECT_EQ(QProcessEnvironment::systemEnvironment(), environmentBefore);

    // The import's warnings: on the callback and in the log, each before the summary line.
    ASSERT_EQ(summary.warnings.size(), 2) << summary.warnings.join('\n').toStdString();
    EXPECT_EQ(warnings, summary.warnings);
    const QStringList entries = logEntries(summary.logText);
    // Counted back from the end: the summary is last, the note about the saved log comes before
    // it, and the two warnings stand in their own order before that.
    const qsizetype last = entries.size() - 1;
    EXPECT_EQ(entries[last],
              "INFO Import summary: linesFound=2 linesSkipped=0 linesImported=2 stations=5 warnings=2");
    EXPECT_EQ(entries[last - 1], "INFO Saved import log to " + summary.logPath);
    EXPECT_EQ(entries[last - 2], "WARNING " + summary.warnings[1]);
    EXPECT_EQ(entries[last - 3], "WARNING " + summary.warnings[0]);

    // The log file: the identity line, then the same entries as the text.
    const QString logFile = readText(summary.logPath);
    EXPECT_EQ(logFile, summary.logText);
    // The identity line carries no stamp or level, neither in the file nor on the callback.
    EXPECT_EQ(logFile.section('\n', 0, 0), qirdata::runLogIdentityLine());
    EXPECT_EQ(infos.first(), qirdata::runLogIdentityLine());

    QSettings ini(project + "/tessaron.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("project/coordinateReference").toString(), "EPSG:28350");
    EXPECT_FALSE(ini.contains("cdi_data/dataType"));  // no CDI in this survey

    const QStringList history = readText(project + "/project.log").split('\n', Qt::SkipEmptyParts);
    // One import adds one line to the project's history.
    ASSERT_EQ(history.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] INFO Import: (.*)$"))
                    .match(history[0])
                    .hasMatch())
        << history[0].toStdString();
    // The entry repeats the source path as requested, the mode and the counts of this run: 2
    // lines, 5 stations and 2 warnings.
    EXPECT_TRUE(history[0].endsWith("INFO Import: " + options.request.sourcePath
                                    + "; mode=Overwrite; 2 lines, 5 stations; 2 warnings"));
}

// A second import keeps a blank coordinate reference from wiping the project's own.
TEST(ImportRunDriver, SecondImportKeepsTheCoordinateReferenceUnlessGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ArchiveImportRequest request = textRequest(dir, "small.csv");
    ASSERT_EQ(qirdata::executeImportRun(runOptions(request)).error, "");
    // Spaces alone count as blank, so this run has no reference to store.
    request.coordinateReference = QStringLiteral("  ");
    const qirdata::ImportSummary second = qirdata::executeImportRun(runOptions(request));
    ASSERT_EQ(second.error, "");
    QSettings ini(dir.filePath("project/tessaron.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("project/coordinateReference").toString(), "EPSG:28350");
    // The second run overwrote the archive but added to the history, so there is one line for each
    // of the two imports.
    EXPECT_EQ(readText(dir.filePath("project/project.log")).count('\n'), 2);

    // Into a new folder a blank reference is written as it is.
    request.outputDirectory = dir.filePath("fresh");
    ASSERT_EQ(qirdata::executeImportRun(runOptions(request)).error, "");
    QSettings fresh(dir.filePath("fresh/tessaron.ini"), QSettings::IniFormat);
    // The key exists with an empty value. Checking only the value would not tell this from a
    // missing key, which also reads as an empty string.
    EXPECT_TRUE(fresh.contains("project/coordinateReference"));
    EXPECT_EQ(fresh.value("project/coordinateReference").toString(), "");
}

TEST(ImportRunDriver, NothingImportedWritesNoSettingsOrHistory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qirdata::ImportSummary summary = qirdata::executeImportRun(runOptions(textRequest(dir, "no-line-ids.csv")));
    // Finding no lines is not an error. The run finishes normally with its summary entry, but
    // leaves the project's settings and history alone.
    ASSERT_EQ(summary.error, "");
    EXPECT_EQ(summary.linesImported, 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/tessaron.ini")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/project.log")));
    EXPECT_TRUE(logEntries(summary.logText).last().startsWith("INFO Import summary: linesFound=0"));
}

TEST(ImportRunDriver, FailedImportIsLoggedAndKeepsItsArtifacts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ArchiveImportRequest request = textRequest(dir, "small.csv");
    // Points away from the copied fixture to a file that does not exist. The output folder is
    // still fine, so the artifacts can be written before the import fails.
    request.sourcePath = dir.filePath("absent.csv");
    const qirdata::ImportSummary summary = qirdata::executeImportRun(runOptions(request));
    ASSERT_NE(summary.error, "");
    EXPECT_TRUE(summary.configSaved);
    EXPECT_TRUE(QFileInfo::exists(summary.configPath));
    // A failed run ends its log with the error as a warning, where a successful one has the
    // summary line.
    EXPECT_EQ(logEntries(summary.logText).last(), "WARNING " + summary.error);
    EXPECT_EQ(readText(summary.logPath), summary.logText);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/project.log")));
}

TEST(ImportRunDriver, NonRegularSourceIsRefusedInsteadOfBlocking)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ArchiveImportRequest request = textRequest(dir, "small.csv");
    // The two names go through different readers: the .csv as text and the .dat, through useGdf2
    // below, as GDF2.
    for (const char* name : {"pipe.csv", "pipe.dat"}) {
        SCOPED_TRACE(name);
        request.sourcePath = dir.filePath(QLatin1String(name));
        // Opening a FIFO for reading blocks until some process opens it for writing. None does
        // here, so a plain open would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(request.sourcePath).constData(), 0600), 0);
        request.useGdf2 = QByteArray(name).endsWith(".dat");
        const qirdata::ImportSummary summary = qirdata::executeImportRun(runOptions(request));
        EXPECT_EQ(summary.error, QStringLiteral("Failed to open %1: not a regular file").arg(request.sourcePath));
        EXPECT_EQ(summary.linesImported, 0);
    }
}

// A cancel is told by the summary's flag.
TEST(ImportRunDriver, CancelledRunCarriesTheFlag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ImportRunOptions options = runOptions(textRequest(dir, "small.csv"));
    // Answers yes from the first time it is asked, so the run is cancelled without having to hit a
    // certain moment.
    options.isCancelled = [] { return true; };
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    EXPECT_TRUE(summary.cancelled);
    // A cancel fills the error text as well, so an error alone does not tell a cancel from a
    // failure; the flag does.
    EXPECT_EQ(summary.error, "Import cancelled");
    EXPECT_EQ(logEntries(summary.logText).last(), "WARNING Import cancelled");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("project/project.log")));

    // The counterpart: a run that fails because its source is missing has an error but must not
    // carry the flag.
    const qirdata::ImportSummary failed = [&] {
        qirdata::ImportRunOptions o = runOptions(textRequest(dir, "small.csv"));
        o.request.sourcePath = dir.filePath("absent.csv");
        return qirdata::executeImportRun(o);
    }();
    EXPECT_FALSE(failed.cancelled);
}

// The project settings go to the caller's store, with the output folder; without one the run
// writes no settings file of its own.
TEST(ImportRunDriver, ProjectSettingsGoToTheCallersStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ImportRunOptions options = runOptions(textRequest(dir, "small.csv"));
    QString storedFolder;
    qirdata::ProjectSettingValues stored;
    // Returning true reports the values as stored, so the run adds no warning about settings.
    options.storeProjectSettings = [&](const QString& folder, const qirdata::ProjectSettingValues& values) {
        storedFolder = folder;
        stored = values;
        return true;
    };
    const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
    ASSERT_EQ(summary.error, "");
    EXPECT_EQ(storedFolder, summary.archiveFolder);
    // Only the coordinate reference is handed over, because small.csv holds no CDI data.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].first, "project/coordinateReference");
    EXPECT_EQ(stored[0].second.toString(), "EPSG:28350");
    EXPECT_FALSE(QFileInfo::exists(summary.archiveFolder + "/tessaron.ini"));

    // A fresh folder, so that nothing from the first run can be mistaken for output of this one.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    options = runOptions(textRequest(other, "small.csv"));
    options.storeProjectSettings = nullptr;
    const qirdata::ImportSummary unstored = qirdata::executeImportRun(options);
    ASSERT_EQ(unstored.error, "");
    EXPECT_EQ(unstored.warnings.size(), 2);  // the import's own, nothing about settings
    EXPECT_FALSE(QFileInfo::exists(unstored.archiveFolder + "/tessaron.ini"));
    EXPECT_TRUE(QFileInfo::exists(unstored.archiveFolder + "/project.archive"));
}

// Settings and history that cannot be written become warnings, each naming its file; the import stands.
TEST(ImportRunDriver, UnsavedSettingsAndHistoryBecomeWarnings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Folders standing where the two files belong make both writes fail, even for a user whom file
    // permissions would not stop.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("project/tessaron.ini")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("project/project.log")));
    const qirdata::ImportSummary summary = qirdata::executeImportRun(runOptions(textRequest(dir, "small.csv")));
    ASSERT_EQ(summary.error, "");
    const QString project = QFileInfo(dir.filePath("project")).canonicalFilePath();
    // The import's own two warnings come first, then the one for the settings and then the one for
    // the history; the indexes below rely on that order.
    ASSERT_EQ(summary.warnings.size(), 4);
    EXPECT_EQ(summary.warnings[2], "The archive was imported, but project settings could not be saved in " + project
                                       + ". Not a regular file (a folder): " + project + "/tessaron.ini");
    EXPECT_TRUE(summary.warnings[3].contains("project.log")) << summary.warnings[3].toStdString();
    // The command line exits non-zero for these: the run did not write all it was asked to.
    EXPECT_EQ(summary.unwritten, summary.warnings.mid(2));
    // The summary line counts only the import's own warnings.
    EXPECT_TRUE(logEntries(summary.logText).last().endsWith("warnings=2"));
}

// A log that cannot be written (a FIFO in its place) is refused, naming it; the run goes on
// with the text alone.
TEST(ImportRunDriver, LogWriteFailureClosesTheFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("run.import.log");
    // The FIFO stands where the log belongs, so the path exists but is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    qirdata::ImportSummary summary;
    qirdata::ImportRunOptions options;
    QStringList warnings;
    options.onWarning = [&warnings](const QString& m) { warnings << m; };
    {
        // Writes its text straight into the summary and warns through the options, so both must
        // outlive it. The scope ends the log before the checks below.
        qirdata::ImportRunLog log(options, summary);
        // Replacing is allowed here, but that covers regular files only; the FIFO is refused all
        // the same.
        log.open(fifo, true);
        EXPECT_FALSE(summary.logSaved);
        EXPECT_FALSE(log.fileOpen());
        log.info(QStringLiteral("first"));
    }
    // One warning in all: the message logged after the failed open does not raise another.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Unable to write " + fifo + ": Not a regular file (a FIFO): " + fifo);
    EXPECT_EQ(logEntries(summary.logText), QStringList({"WARNING " + warnings[0], "INFO first"}));
    // The refused FIFO is still in place and was not swapped for a regular file.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

// CDI settings: the data type and scalar every time, the section defaults only for a new project.
TEST(ImportRunDriver, CdiImportStoresItsSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qirdata::ArchiveImportRequest request = textRequest(dir, "cdi.csv");
    // Replaces the mappings for small.csv: this survey has a conductivity and a depth column,
    // which is what makes the run report hasCdi.
    request.columnMappings = {mapping(ImportRole::LineId, "Line"),           mapping(ImportRole::Station, "Station"),
                              mapping(ImportRole::Easting, "Easting"),       mapping(ImportRole::Northing, "Northing"),
                              mapping(ImportRole::Dem, "Elevation"),         mapping(ImportRole::CdiConductivity, "COND_1"),
                              mapping(ImportRole::CdiDepth, "DEPTH_1")};
    request.cdiDataType = settings::section::LogConductivity;
    request.cdiDataScalar = 0.5;
    const qirdata::ImportSummary summary = qirdata::executeImportRun(runOptions(request));
    ASSERT_EQ(summary.error, "");
    ASSERT_EQ(summary.linesImported, 1);
    ASSERT_TRUE(summary.hasCdi);

    const QString ini = dir.filePath("project/tessaron.ini");
    {
        // Lives in a block of its own because QSettings writes its changes back at the latest when
        // it is destroyed. The second run must find them in the file.
        QSettings settings(ini, QSettings::IniFormat);
        EXPECT_EQ(settings.value("cdi_data/dataType").toString(), "LogConductivity");
        EXPECT_EQ(settings.value("cdi_data/dataScalar").toDouble(), 0.5);
        // The display type is a default of its own and does not follow the LogConductivity given
        // for the data.
        EXPECT_EQ(settings.value("section/displayDataType").toString(), "LogResistivity");
        EXPECT_FALSE(settings.value("section/histogramEqualized").toBool());
        EXPECT_FALSE(settings.value("section/histogramGlobal").toBool());
        EXPECT_TRUE(settings.value("section/invertLut").toBool());
        EXPECT_EQ(settings.value("section/dataMin").toDouble(), 0.0);
        EXPECT_EQ(settings.value("section/dataMax").toDouble(), 0.0);
        // Both values now differ from the defaults checked above (true and 0), so a second run
        // that wrote the defaults again would be noticed.
        settings.setValue("section/invertLut", false);
        settings.setValue("section/dataMax", 3.5);
    }

    // Into the existing project: the user's section choices stay.
    request.cdiDataType = settings::section::Resistivity;
    ASSERT_EQ(qirdata::executeImportRun(runOptions(request)).error, "");
    QSettings settings(ini, QSettings::IniFormat);
    // The data type follows the latest import, from LogConductivity to Resistivity, while the two
    // edited section values keep what was set between the runs.
    EXPECT_EQ(settings.value("cdi_data/dataType").toString(), "Resistivity");
    EXPECT_FALSE(settings.value("section/invertLut").toBool());
    EXPECT_EQ(settings.value("section/dataMax").toDouble(), 3.5);
}
