/*
 * Tests how a project archive is loaded for the command line, first by calling the loader directly
 * and then by running the program and reading its exit code and output. Each test builds a small
 * project in a temporary folder, in several cases then removes, damages or replaces a file, and
 * runs the commands on it. Snapshots of the folder's bytes, taken after the damage and compared
 * after the run, show that a refused command wrote nothing there. Most expectations are full
 * message texts with paths, so the wording of the program's errors is part of what is tested.
 */
#include "CliRunner.h"
#include "ProjectFixture.h"

#include "app/CliArchiveContext.h"
#include "app/CommandLineOptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Gives each test its own temporary folder, removed with its contents when the fixture is
// destroyed.
class CliArchiveContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Tests compare whole paths inside messages. A temporary folder reached through a symbolic
        // link could otherwise be spelled one way here and another way by the program.
        root = QDir(tmp.path()).canonicalPath();
    }

    // Builds three lines with 5, 6 and 7 stations, 18 in all, which later record counts rely on.
    // The function returns a value, so it can use only non-fatal checks; a failed write is
    // reported and the path is returned anyway.
    QString project(const QString& name)
    {
        const QString folder = root + "/" + name;
        std::error_code ec;
        EXPECT_TRUE(fixture::writeSmallProject(folder, 3, ec)) << ec.message();
        return folder;
    }

    QTemporaryDir tmp;
    QString root;
};

TEST_F(CliArchiveContextTest, LoadsEveryLineAndChoosesTheCoordinateReference)
{
    CommandLineOptions options;
    QString error;
    // The missing context is reported even though no project path has been set yet.
    EXPECT_FALSE(options.loadCliArchiveContext(nullptr, &error));
    EXPECT_EQ(error, "Internal error: missing archive load context.");

    // the manifest's reference when neither --crs nor the project setting has one
    options.projectPath = project("plain");
    // A reference of nothing but spaces counts as not given, so the search moves on to the project
    // setting and then the manifest.
    options.coordinateReference = "   ";
    LoadedCliArchiveContext context;
    ASSERT_TRUE(options.loadCliArchiveContext(&context, &error)) << error.toStdString();
    EXPECT_EQ(context.coordinateReference, "EPSG:28350");
    // the exports read the lines one at a time: the dataset lists them without stations
    ASSERT_EQ(context.dataset.lines.size(), 3);
    EXPECT_TRUE(context.dataset.lines[1].stations.isEmpty());
    EXPECT_EQ(context.manifest.lines.size(), 3u);
    // The line source is dereferenced next, so a null pointer has to end the test here.
    ASSERT_TRUE(context.lines);
    ASSERT_EQ(context.lines->lineCount(), 3);
    QList<qsizetype> stations;
    // The empty selection visits all lines, and returning true keeps the visit going. This is
    // where the stations turn up that the dataset's own lines leave out.
    EXPECT_TRUE(context.lines->visit({}, [&](int, std::shared_ptr<const core::Line> line) {
        stations << line->stations.size();
        return true;
    }, &error));
    EXPECT_EQ(stations, (QList<qsizetype>{5, 6, 7}));

    // the project setting comes before the manifest
    const QString withSetting = project("with setting");
    {
        // The inner block matters: QSettings writes its values to the file at the latest when it
        // is destroyed, which has to happen before the project is loaded. The value has spaces
        // around it, and the loaded reference is expected without them.
        QSettings ini(withSetting + "/tessaron.ini", QSettings::IniFormat);
        ini.setValue("project/coordinateReference", " EPSG:7850 ");
    }
    options.projectPath = withSetting;
    LoadedCliArchiveContext second;
    // The error pointer is optional; the context is not.
    ASSERT_TRUE(options.loadCliArchiveContext(&second, nullptr));
    EXPECT_EQ(second.coordinateReference, "EPSG:7850");

    // --crs comes first
    options.projectPath = project("crs option");
    options.coordinateReference = "EPSG:4326";
    LoadedCliArchiveContext third;
    ASSERT_TRUE(options.loadCliArchiveContext(&third, nullptr));
    EXPECT_EQ(third.coordinateReference, "EPSG:4326");
}

// The calculate and export commands stop with 1 when the archive cannot be had; nothing is created.
TEST_F(CliArchiveContextTest, ProgramRefusesWithoutAnArchive)
{
    // Three ways to have no usable archive: a folder that does not exist, one that is empty, and
    // one whose index is not an index. The first two share the "not found" text, the third has its
    // own.
    const QString missing = root + "/typo";
    const QString empty = root + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString damaged = root + "/damaged";
    ASSERT_TRUE(QDir().mkpath(damaged));
    QFile index(damaged + "/project.archive");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("not an index");
    index.close();

    // c.json is never created, yet the errors speak of the archive, so the archive has to be
    // looked for before the command's own configuration is read. The first case leaves out the
    // project folder altogether.
    const QList<std::pair<QStringList, QString>> cases = {
        {{"--export-gdf", "o"}, "Export requires a positional project folder path."},
        {{"--export-plan-grids", "c.json", missing}, "Export failed: project archive not found in " + missing},
        {{"--export-flight-path", "f.gpkg", empty}, "Export failed: project archive not found in " + empty},
        {{"--calculate-fields", "c.json", missing}, "Export failed: project archive not found in " + missing},
    };
    for (const auto& [args, firstLine] : cases) {
        const ProgramRun run = runTessaron(args, root);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(run.firstErrLine(), firstLine) << args.join(' ').toStdString();
    }
    // A mistyped folder must not come into being through the attempt, and the empty one must stay
    // empty.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QDir(empty).isEmpty());

    const ProgramRun run = runTessaron({"--export-gdf", "o", damaged}, root);
    EXPECT_EQ(run.exitCode, 1);
    // The text in the parentheses is the reason from the loader; only the part before it is fixed
    // here.
    EXPECT_TRUE(run.firstErrLine().startsWith("Export failed: unable to load archive (")) << run.err.toStdString();
}

// Every requested export runs after the archive loaded; the first failure decides the code.
TEST_F(CliArchiveContextTest, ProgramRunsTheRequestedCommands)
{
    const QString folder = project("p");
    ProgramRun run =
        runTessaron({"--export-gdf", "o", "--export-gdf-null", "nan", "--export-flight-path", "f.gpkg", folder}, root);
    // The GDF export fails on its null value, but the flight path export still runs and leaves its
    // file. The error output is compared as a whole, so the second export must not add anything to
    // it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "GDF export failed: --export-gdf-null must be a finite numeric value.\n");
    // A relative output path is taken from the project folder, whereas the c.json below is looked
    // up in the folder the program runs in.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("f.gpkg")));

    run = runTessaron({"--calculate-fields", "c.json", folder}, root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), "Calculate Fields failed: Unable to open " + QDir(root).filePath("c.json"));
}

// Every file under a folder (recursively) with its bytes.
QMap<QString, QByteArray> folderFiles(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a leftover whose name starts with a dot also shows up as a
    // difference. Folders that hold no files do not.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // Keys are the path after the folder and keep the leading slash, as in "/project.archive".
        files.insert(path.mid(folder.size()), file.readAll());
    }
    return files;
}

// A FIFO in place of a line file is said to be one, not called missing, and is never opened.
TEST_F(CliArchiveContextTest, AFifoInPlaceOfALineFileIsNamedForWhatItIs)
{
    const QString folder = root + "/fifo";
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(folder, 2, ec, 5, true)) << ec.message();
    const QString fifo = fixture::lineFilePath(folder, 1);  // L1010
    ASSERT_TRUE(QFile::remove(fifo));
    // Opening a FIFO for reading blocks until something opens it for writing. A program that
    // opened it would hang here, so the type must be found out without opening the file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile ops(root + "/fifo-ops.json");
    ASSERT_TRUE(ops.open(QIODevice::WriteOnly));
    ops.write(R"({"operations":[{"target_field":"plus10","source_a":"Alt","operator":"add",
                 "rhs":{"type":"constant","value":10}}]})");
    ops.close();
    // Covers the rewrite in place, the calculation into a new folder, and a plain export; all
    // three must stop with the same message.
    for (const QStringList& command : QList<QStringList>{
             {"--calculate-fields", ops.fileName(), "--calculate-output", ".", "--overwrite"},
             {"--calculate-fields", ops.fileName(), "--calculate-output", root + "/fifo-copy"},
             {"--export-gdf", "out/x"}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const ProgramRun run = runTessaron(QStringList(command) << folder, root);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("line L1010: line file " + fifo + " cannot be read (Not a regular file (a FIFO): "
                                     + fifo + ")"))
            << run.err.toStdString();
        // lstat looks at the entry itself without opening it. The FIFO must still be there after
        // each command, the overwriting one included.
        struct stat st {};
        EXPECT_TRUE(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

// A line file that is missing or damaged stops every command that loads the project before
// anything is written, and each is named with its file; --skip-missing-lines goes on without
// them, says which were skipped, and an in-place rewrite keeps the damaged file's entry.
TEST_F(CliArchiveContextTest, MissingAndDamagedLineFilesAreNamedAndStopTheCommands)
{
    const QString folder = root + "/p";
    std::error_code ec;
    ASSERT_TRUE(fixture::writeSmallProject(folder, 3, ec, 5, true)) << ec.message();
    const QString missing = fixture::lineFilePath(folder, 1);  // L1010
    const QString damaged = fixture::lineFilePath(folder, 2);  // L1020
    // From here on L1000 is the only good line: L1010 is gone and L1020 has a damaged body. Both
    // are still listed in the index.
    ASSERT_TRUE(QFile::remove(missing));
    ASSERT_TRUE(fixture::damageLineBody(damaged));
    QFile ops(root + "/ops.json");
    ASSERT_TRUE(ops.open(QIODevice::WriteOnly));
    ops.write(R"({"operations":[{"target_field":"plus10","source_a":"Alt","operator":"add",
                 "rhs":{"type":"constant","value":10}}]})");
    ops.close();

    // Taken after the damage, so it holds the state that each refused command must leave
    // untouched.
    const auto before = folderFiles(folder);
    const QList<QStringList> commands = {
        {"--export-gdf", "out/x"},
        {"--export-flight-path", "out/f.gpkg"},
        {"--export-plan-grids", root + "/grids.json"},
        {"--calculate-fields", ops.fileName(), "--calculate-output", ".", "--overwrite"},
        {"--calculate-fields", ops.fileName(), "--calculate-output", root + "/copy"},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const ProgramRun run = runTessaron(QStringList(command) << folder, root);
        EXPECT_EQ(run.exitCode, 1);
        const QStringList err = run.err.split('\n', Qt::SkipEmptyParts);
        // One summary line, one line for each bad file, and the hint. The check is fatal because
        // the four entries are indexed below.
        ASSERT_EQ(err.size(), 4) << run.err.toStdString();
        EXPECT_EQ(err[0], "Export failed: unable to load archive (2 of its line files missing or unreadable)");
        EXPECT_EQ(err[1], "line L1010: line file " + missing + " is missing");
        EXPECT_TRUE(err[2].startsWith("line L1020: line file " + damaged + " cannot be read (")) << err[2].toStdString();
        EXPECT_EQ(err[3], "Use --skip-missing-lines to go on without these lines.");
        // Relative outputs such as out/x land in the project folder and would show up in this
        // comparison. The copy goes outside it and needs the separate check that follows.
        EXPECT_EQ(folderFiles(folder), before);
        EXPECT_FALSE(QFileInfo::exists(root + "/copy"));
    }

    // Without an index the damaged file is still named, not left out in silence.
    const QByteArray index = before.value("/project.archive");
    // The index is removed for one run and then put back byte for byte from the snapshot, because
    // the runs after it need both bad lines listed again.
    ASSERT_TRUE(QFile::remove(folder + "/project.archive"));
    ProgramRun run = runTessaron({"--export-gdf", "out/x", folder}, root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("\nline L1020: line file " + damaged + " cannot be read (")) << run.err.toStdString();
    QFile restored(folder + "/project.archive");
    ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
    restored.write(index);
    // Closing flushes the bytes to disk before the program reads them.
    restored.close();

    run = runTessaron({"--export-gdf", "out/x", "--skip-missing-lines", folder}, root);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Warning: skipped line L1010: line file " + missing + " is missing\n"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Warning: skipped line L1020: line file " + damaged + " cannot be read ("));
    // Just the five stations of L1000; the skipped lines add no records.
    EXPECT_TRUE(run.out.contains("Records exported: 5\n")) << run.out.toStdString();

    run = runTessaron({"--calculate-fields", ops.fileName(), "--calculate-output", ".", "--overwrite",
                       "--skip-missing-lines", folder},
                      root);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The index is read back from disk after the rewrite in place. L1010, which has no file, loses
    // its entry, while L1020 keeps its entry and its file.
    const core::archive::Manifest after = core::archive::loadManifest(core::toFsPath(folder + "/project.archive"), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(after.lines.size(), 2u);
    EXPECT_EQ(after.lines[0].lineId, "L1000");
    EXPECT_EQ(after.lines[1].lineId, "L1020");
    // Only the damaged file is compared, since the rewrite legitimately changes other files in the
    // folder. The key is its path relative to the folder, as folderFiles() stores it.
    EXPECT_EQ(folderFiles(folder).value(damaged.mid(folder.size())), before.value(damaged.mid(folder.size())));

    // Without an index there is no entry to carry over: the damaged file stays as it is, unindexed.
    ASSERT_TRUE(QFile::remove(folder + "/project.archive"));
    // The same rewrite once more, this time with no index to start from.
    run = runTessaron({"--calculate-fields", ops.fileName(), "--calculate-output", ".", "--overwrite",
                       "--skip-missing-lines", folder},
                      root);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(folderFiles(folder).value(damaged.mid(folder.size())), before.value(damaged.mid(folder.size())));
    // ... and is not indexed as an empty line in its place.
    const core::archive::Manifest rewritten = core::archive::loadManifest(core::toFsPath(folder + "/project.archive"), ec);
    ASSERT_FALSE(ec) << ec.message();
    // One entry instead of the two after the earlier rewrite: without an old index to carry it
    // over, L1020 stays out.
    ASSERT_EQ(rewritten.lines.size(), 1u);
    EXPECT_EQ(rewritten.lines[0].lineId, "L1000");
}

// An index that cannot be read is not quietly replaced by every line file of the folder: the
// commands stop, name --rebuild and write nothing; after the rebuild they run.
TEST_F(CliArchiveContextTest, ADamagedIndexStopsTheCommandsUntilItIsRebuilt)
{
    const QString folder = project("dup");
    QFile index(folder + "/project.archive");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    QJsonObject manifest = QJsonDocument::fromJson(index.readAll()).object();
    index.close();
    const QJsonArray lines = manifest.value("lines").toArray();
    // The index remains well-formed JSON after the edit below. It is the repeated line that must
    // make it unreadable, so the test covers more than a parse failure.
    ASSERT_EQ(lines.size(), 3);
    // The index lists one line twice and no other.
    manifest.insert("lines", QJsonArray{lines.at(0), lines.at(0)});
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(QJsonDocument(manifest).toJson());
    index.close();
    // Taken after the index was spoiled, so the comparison also shows that no command repairs or
    // replaces it on its own.
    const QMap<QString, QByteArray> before = folderFiles(folder);

    // c.json does not exist here either; the commands must stop at the index before they get to
    // it.
    const QList<QStringList> commands = {
        {"--export-gdf", "out/x"},
        {"--export-flight-path", "f.gpkg"},
        {"--export-plan-grids", "c.json"},
        {"--calculate-fields", "c.json", "--calculate-output", ".", "--overwrite"},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const ProgramRun run = runTessaron(command + QStringList{folder}, root);
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        EXPECT_TRUE(run.firstErrLine().startsWith("Export failed: unable to load archive (project.archive cannot be read: "))
            << run.err.toStdString();
        // The newline in front requires the hint to stand on a line of its own after the first
        // error.
        EXPECT_TRUE(run.err.contains("\nRebuild the index from the line files with --rebuild first.\n"))
            << run.err.toStdString();
        EXPECT_EQ(folderFiles(folder), before);
    }

    // The rebuild works from the line files, which were not touched, so all three lines come back
    // although the spoiled index named just one.
    ASSERT_EQ(runTessaron({"--rebuild", folder}, root).exitCode, 0);
    const ProgramRun run = runTessaron({"--export-gdf", "out/x", folder}, root);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // All three lines are exported again: 5 + 6 + 7 = 18 records. An index that still listed one
    // line would give fewer.
    EXPECT_TRUE(run.out.contains("Records exported: 18\n")) << run.out.toStdString();
}

}  // namespace
