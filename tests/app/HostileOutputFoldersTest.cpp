// Output folders that another user or program has filled with traps: folders and links named
// like an output's side files or companions, links beside the input grids, files of the user's
// that share a name with what a writer could think is its own. Each row runs a real program
// into such a folder; no file of the user's may change, byte for byte, and nothing may be
// written outside the folder.

#include "CliRunner.h"

#include "apps/tilvane/cli/CliFixtures.h"
#include "common/FileBytes.h"
#include "common/LockHolders.h"
#include "common/SurveyProject.h"
#include "platform/WriterIdentity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

namespace {

// The default of -1 stands for a program that did not start, did not finish in time or crashed. No
// row expects -1, so each of these shows up as a failed exit code rather than passing unnoticed.
struct WriterRun {
    int exitCode = -1;
    QString err;
};

// The child runs with `folder` as its working directory, so relative arguments such as "a.ers" or
// "adv.json" resolve inside the folder under test.
WriterRun runWriter(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setProcessEnvironment(headlessProgramEnvironment());
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    WriterRun run;
    // waitForFinished also returns false when the program could not be started. The early return
    // leaves `err` empty; a child still running after 120 seconds is killed when `process` goes
    // out of scope.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A file that is absent or cannot be opened gives the marker text instead of an error. Two absent
// files therefore compare equal, which the group-share test uses to say that a file which was not
// there is still not there.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The user's things planted in an output folder, and a folder outside it that links point into.
class Plant {
public:
    // Stores the two paths without making anything. Both folders must exist before the first
    // plant: linkOut opens its file straight in `outside` and makes no parent folders there.
    Plant(const QString& folder, const QString& outside) : m_folder(folder), m_outside(outside) {}

    // `name` is relative to the output folder and may hold slashes. With
    // "out.dat.ovr/sub/thesis.txt" the folders out.dat.ovr and sub are made on the way, but just
    // the full file name is recorded. A failed ASSERT leaves this method and marks the test
    // failed; the caller's lambda goes on.
    void file(const QString& name, const QByteArray& bytes = "the user's own file\n")
    {
        QDir().mkpath(QFileInfo(at(name)).absolutePath());
        QFile out(at(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        m_planted << name;
    }
    // A link to a file outside that holds something of the user's.
    void linkOut(const QString& name, const QString& outsideName)
    {
        // The target gets known text first, for example "outside: ovr.txt", so a writer that opens
        // the link and writes through it changes bytes that runRows has noted in its picture of
        // the outside folder.
        QFile outside(QDir(m_outside).filePath(outsideName));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly | QIODevice::Truncate));
        outside.write("outside: " + outsideName.toUtf8() + '\n');
        outside.close();
        link(name, outside.fileName());
    }
    // A link to a name that is not there (yet) in a folder outside.
    void danglingOut(const QString& name, const QString& outsideName)
    {
        // The target is left unmade on purpose: a program that opens the link for writing would
        // create it, and the outside folder would then show an entry it did not have before.
        link(name, QDir(m_outside).filePath(outsideName));
    }
    // The link points at the outside folder as a whole, so a file written to name/x lands as x in
    // that folder, where the before and after comparison finds it.
    void folderLinkOut(const QString& name)
    {
        link(name, m_outside);
    }
    // A folder another account made, open to every account's writes.
    void foreignFolder(const QString& name)
    {
        // Giving a folder to another account needs root, so the rows that use this need a test run
        // with that right. The chmod is explicit because the mode mkpath gives depends on the
        // umask, which would usually take away others' write bit.
        ASSERT_TRUE(QDir().mkpath(at(name)));
        const QByteArray path = QFile::encodeName(at(name));
        ASSERT_EQ(::chown(path.constData(), 54321, 54321), 0);
        ASSERT_EQ(::chmod(path.constData(), 0777), 0);
        m_planted << name;
    }
    // The folder shared by every account, as /tmp is: all may write, only owners remove.
    void shareFolder(const QString& name)
    {
        // The leading 1 is the sticky bit. The name is not added to m_planted, because the folder
        // is the writer's own output folder with a changed mode, and its contents are expected to
        // change.
        ASSERT_EQ(::chmod(QFile::encodeName(at(name)).constData(), 01777), 0);
    }
    // Clears a name that an earlier run's output may hold, so that something of another kind can
    // be planted there. A name that does not exist is no error. Nothing is taken out of m_planted,
    // so call this before planting the same name.
    void remove(const QString& name)
    {
        const QFileInfo info(at(name));
        // isDir follows links, hence the second test: a link to a folder has to go as a link,
        // since removeRecursively on it would empty the folder it points to.
        if (info.isDir() && !info.isSymLink())
            QDir(at(name)).removeRecursively();
        else
            QFile::remove(at(name));
    }
    QString at(const QString& name) const { return QDir(m_folder).filePath(name); }
    const QStringList& planted() const { return m_planted; }

private:
    // Shared end of the three link plants. The old name is removed first because QFile::link fails
    // on an existing one; the result is ignored because the name may be free. QFile::remove does
    // not take away a folder, so a row that puts a link in a folder's place calls remove() itself
    // beforehand.
    void link(const QString& name, const QString& target)
    {
        QDir().mkpath(QFileInfo(at(name)).absolutePath());
        QFile::remove(at(name));
        ASSERT_TRUE(QFile::link(target, at(name))) << name.toStdString();
        m_planted << name;
    }

    QString m_folder;
    QString m_outside;
    QStringList m_planted;
};

// A row with just a name and a plant expects exit code 0, no particular message, and each planted
// entry unchanged after the run.
struct Row {
    const char* name;
    std::function<void(Plant&)> plant;
    int exitCode = 0;
    QString errContains{};                // %1 is the output folder
    // Names listed here are left out of the byte comparison and must instead be regular files, not
    // links, once the program has ended.
    QStringList regularAfter{};           // companions that must now be the writer's own files
};

// gtest builds a new fixture object for each test, so `root` and `rowCount` start afresh every
// time, while the survey project is made once and shared by the whole suite as an input.
class HostileOutputFolders : public ::testing::Test {
protected:
    // The project is kept small (2 lines of 120 stations, one component, 20 gates) because the
    // tests export it again and again. An empty path means it could not be made, and `error` then
    // says why.
    static void SetUpTestSuite()
    {
        projectRoot = new QTemporaryDir;
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 120;
        options.components = 1;
        options.gates = 20;
        QString error;
        project = new QString(testsupport::makeSurveyProject(projectRoot->path(), options, &error));
        ASSERT_FALSE(project->isEmpty()) << error.toStdString();
    }
    // `project` is just the path text; deleting `projectRoot` is what removes the files from the
    // disk.
    static void TearDownTestSuite()
    {
        delete project;
        delete projectRoot;
    }

    // A fatal failure here makes gtest skip the test body, so no row runs with paths built on an
    // invalid temporary folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // Each row in a fresh folder: `prepare` fills it (the inputs, an earlier run), the row
    // plants its traps, `run` writes again.
    void runRows(const char* writer, const std::vector<Row>& rows, const std::function<void(const QString&)>& prepare,
                 const std::function<WriterRun(const QString&)>& run)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(writer) + ": " + row.name);
            // The number goes up before use and is shared by both folders of a row, f1 with
            // outside1. It carries on over a second runRows call in the same test: the combine
            // test's first table takes f1 and f2, its second f3 to f5, so no row meets another's
            // leftovers.
            const QString folder = QDir(root.path()).filePath(QStringLiteral("f%1").arg(++rowCount));
            const QString outside = QDir(root.path()).filePath(QStringLiteral("outside%1").arg(rowCount));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(QDir().mkpath(outside));
            prepare(folder);
            // An ASSERT inside `prepare` returns from that lambda alone. Without this check the
            // row would go on to plant into a folder whose earlier output is missing. It ends the
            // whole table, not just the row.
            if (HasFatalFailure())
                return;
            Plant plant(folder, outside);
            row.plant(plant);
            // The user's entries as they stand after planting and before the run. A planted name
            // stands for itself and all that lies below it; the slash in the prefix keeps
            // "out/ColourBar" from also matching a neighbour such as "out/ColourBar2". Overlapping
            // plants fall on the same map key and are held once.
            std::map<QString, QByteArray> user;
            for (const QString& name : plant.planted()) {
                for (const auto& [entry, content] : testsupport::folderEntries(folder)) {
                    if (entry == name || entry.startsWith(name + QLatin1Char('/')))
                        user[entry] = content;
                }
            }
            // Must be read after planting, since linkOut puts its target files into this folder.
            const std::map<QString, QByteArray> outsideBefore = testsupport::folderEntries(outside);

            const WriterRun result = run(folder);
            EXPECT_EQ(result.exitCode, row.exitCode) << result.err.toStdString();
            // `%1` becomes the row's folder, so messages that name a path are compared with the
            // full path. A text without `%1` comes through unchanged.
            if (!row.errContains.isEmpty()) {
                EXPECT_TRUE(result.err.contains(row.errContains.arg(folder))) << result.err.toStdString();
            }

            const std::map<QString, QByteArray> after = testsupport::folderEntries(folder);
            for (const auto& [entry, content] : user) {
                // These are the user's links that the writer is meant to replace with files of its
                // own, so their entries have to differ now.
                if (row.regularAfter.contains(entry))
                    continue;
                const auto found = after.find(entry);
                EXPECT_TRUE(found != after.end() && found->second == content) << "changed: " << entry.toStdString();
            }
            for (const QString& name : row.regularAfter) {
                const QFileInfo info(plant.at(name));
                // isFile follows links and is true for a link to a regular file as well. The
                // second half is what proves that the link itself has given way.
                EXPECT_TRUE(info.isFile() && !info.isSymLink()) << "not the writer's own file: " << name.toStdString();
            }
            // Comparing the whole maps catches a file added, changed or removed outside.
            EXPECT_EQ(testsupport::folderEntries(outside), outsideBefore) << "something was written outside the folder";
            // Any entry whose own name starts with a dot counts as a leftover, so a row must not
            // plant such names. Joining them into one text makes a failure list them.
            QStringList staging;
            for (const auto& [entry, content] : after) {
                if (QFileInfo(entry).fileName().startsWith(QLatin1Char('.')))
                    staging << entry;
            }
            EXPECT_EQ(staging.join(QLatin1Char(' ')).toStdString(), "") << "staging left behind";
        }
    }

    // Gives 1200 values that depend on `phase`, so two phases give two different grids. Phase 1
    // steps by 4: cell 0 is 1, cell 1 is 5, and cell 25 is 100 % 97 + 1 = 4. Values run from
    // `phase` to 96 + `phase`.
    static void writeGrid(const QString& path, int phase)
    {
        QList<double> values;
        for (int i = 0; i < 40 * 30; ++i)
            values << double((i * (phase + 3)) % 97) + phase;
        ASSERT_TRUE(tilvanetest::writeRaster(path, "ERS", 40, 30, values));
    }

    QTemporaryDir root;
    int rowCount = 0;
    // Pointers, because the static set-up and tear-down make and delete them: the project has to
    // outlive each fixture object and yet be gone from the disk when the suite ends.
    static inline QTemporaryDir* projectRoot = nullptr;
    static inline QString* project = nullptr;
};

// Both paths come from macros that the build has to define; the file does not compile without
// them.
const QString kTessaron = QStringLiteral(TESSARON_EXE);
const QString kTilvane = QStringLiteral(TILVANE_PROGRAM);

TEST_F(HostileOutputFolders, TheGdfExportTouchesNothingButItsDatAndDfn)
{
    const auto exportGdf = [&](const QString& folder) {
        return runWriter(kTessaron, {"--export-gdf", QDir(folder).filePath("out.gdf"), *project}, folder);
    };
    // Runs the same export once before the traps are set, so the run under test has its own
    // out.dat and out.dfn to replace and must tell them from the planted names beside them.
    const auto earlierExport = [&](const QString& folder) { ASSERT_EQ(exportGdf(folder).exitCode, 0); };
    runRows("--export-gdf",
            {
                {"an .ovr folder with a file inside", [](Plant& p) { p.file("out.dat.ovr/sub/thesis.txt"); }},
                {"an .aux.xml folder", [](Plant& p) { p.file("out.dat.aux.xml/notes.txt"); }},
                // A DAT is no raster: nothing named like a raster's side file is its own.
                {"regular files named like raster sides", [](Plant& p) {
                     p.file("out.dat.ovr");
                     p.file("out.dat.aux.xml");
                 }},
            },
            earlierExport, exportGdf);
}

TEST_F(HostileOutputFolders, TheFlightPathExportTouchesNothingButItsTable)
{
    const auto exportPaths = [&](const QString& folder) {
        return runWriter(kTessaron, {"--export-flight-path", QDir(folder).filePath("out.tab"), *project}, folder);
    };
    const auto earlierExport = [&](const QString& folder) { ASSERT_EQ(exportPaths(folder).exitCode, 0); };
    runRows("--export-flight-path",
            {
                {"an .ovr folder with a file inside", [](Plant& p) { p.file("out.tab.ovr/sub/thesis.txt"); }},
                {"regular files named like raster sides and indexes", [](Plant& p) {
                     // Two ways of naming a neighbour are covered: a suffix added to the full name
                     // (out.tab.ovr) and another extension on the base name (out.ind). A clean-up
                     // that goes by either pattern would hit one of these.
                     p.file("out.tab.aux.xml");
                     p.file("out.tab.ovr");
                     p.file("out.ind");
                     p.file("out.qix");
                 }},
            },
            earlierExport, exportPaths);
}

TEST_F(HostileOutputFolders, PlanGridsReplaceOnlyTheirOwnSideFiles)
{
    const auto exportGrids = [&](const QString& folder) {
        const QJsonObject config{{"base_output", QDir(folder).filePath("plan.ers")},
                                 {"cell_size", 25},
                                 {"search_radius", 150},
                                 {"selected_channels", QJsonArray{"Z_CH01"}}};
        // The configuration lies beside the row folders, not in one, so it does not appear among
        // the entries compared. rowCount is read at the time of the call and gives each row its
        // own file.
        const QString configPath = QDir(root.path()).filePath(QStringLiteral("grids-%1.json").arg(rowCount));
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return WriterRun{};
        file.write(QJsonDocument(config).toJson());
        // Closing flushes the text to the disk; the child would otherwise start on an empty or
        // partial file. The same goes for adv.json in the GeoTIFF test.
        file.close();
        return runWriter(kTessaron, {"--export-plan-grids", configPath, *project}, folder);
    };
    const auto earlierExport = [&](const QString& folder) {
        const WriterRun run = exportGrids(folder);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Pins the name the rows build on: base "plan.ers" and channel Z_CH01 give
        // plan_Z_CH01.ers. If the naming changed, the traps would sit beside names that no program
        // writes, and the rows would pass without testing anything.
        ASSERT_TRUE(QFileInfo(QDir(folder).filePath("plan_Z_CH01.ers")).isFile());
    };
    runRows("--export-plan-grids",
            {
                {"an .ovr folder with a file inside", [](Plant& p) { p.file("plan_Z_CH01.ers.ovr/sub/thesis.txt"); }},
                // The grid's side file carries its reference: a folder in its place stops the set.
                {"an .aux.xml folder",
                 [](Plant& p) {
                     // mkpath cannot make a folder where a file of that name stands, so the
                     // earlier run's side file has to go first.
                     p.remove("plan_Z_CH01.ers.aux.xml");
                     p.file("plan_Z_CH01.ers.aux.xml/notes.txt");
                 },
                 2, "No grid was written for 1 of 1 channel(s): Z_CH01"},
                {"side files that are links", [](Plant& p) {
                     // regularAfter is left empty, so these links are not expected to become files
                     // of the writer's, and the two files they point to must keep their text.
                     p.linkOut("plan_Z_CH01.ers.ovr", "ovr.txt");
                     p.linkOut("plan_Z_CH01.hst", "hst.txt");
                 }},
            },
            earlierExport, exportGrids);
}

TEST_F(HostileOutputFolders, TheGeoTiffExportStagesEveryCompanionAndFollowsNoLink)
{
    // With the processing sidecar, which only the advanced file asks for.
    const auto exportTiff = [&](const QString& folder) {
        QFile advanced(QDir(folder).filePath("adv.json"));
        if (!advanced.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return WriterRun{};
        advanced.write(R"({"inputs":["a.ers"],"exportGeoTiff":"out/x.tif","writeProcessingSidecar":true})");
        advanced.close();
        return runWriter(kTilvane, {"--advanced", "adv.json"}, folder);
    };
    const auto earlierExport = [&](const QString& folder) {
        // The input is written here and not in exportTiff, so what a row does to the files beside
        // a.ers still stands when the second run loads it.
        writeGrid(QDir(folder).filePath("a.ers"), 1);
        const WriterRun run = exportTiff(folder);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Both companions must exist after a plain run; otherwise the links planted below would
        // stand at names the export does not use.
        ASSERT_TRUE(QFileInfo(QDir(folder).filePath("out/ColourBar/x_cb.svg")).isFile());
        ASSERT_TRUE(QFileInfo(QDir(folder).filePath("out/x.tif.tilvane.json")).isFile());
    };
    runRows("--export-geotiff",
            {
                {"an .ovr folder with a file inside", [](Plant& p) { p.file("out/x.tif.ovr/sub/thesis.txt"); }},
                {"an .aux.xml folder", [](Plant& p) { p.file("out/x.tif.aux.xml/notes.txt"); }},
                {"colour bars that are links out of the folder",
                 [](Plant& p) {
                     // linkOut removes the earlier export's picture and puts the link in its
                     // place. After the run the name must hold a regular file, while
                     // thesis-figure.svg outside still reads "outside: thesis-figure.svg". Opening
                     // the old name for writing would fail both checks.
                     p.linkOut("out/ColourBar/x_cb.svg", "thesis-figure.svg");
                     p.linkOut("out/ColourBar/x_hist.svg", "talk.svg");
                 },
                 0,
                 {},
                 {"out/ColourBar/x_cb.svg", "out/ColourBar/x_hist.svg"}},
                {"a processing sidecar that is a link", [](Plant& p) { p.linkOut("out/x.tif.tilvane.json", "j.json"); },
                 0, {}, {"out/x.tif.tilvane.json"}},
                {"a colour-bar folder that is a link out of the folder",
                 [](Plant& p) {
                     // The earlier export left files in this folder, and link() can clear away a
                     // file but not a folder.
                     p.remove("out/ColourBar");
                     p.folderLinkOut("out/ColourBar");
                 },
                 1,
                 "%1/out/ColourBar is not a folder of its own"},
                // The other account's picture stays its own, and none of the user's goes in there.
                {"a colour-bar folder another account made open to all, in a shared folder",
                 [](Plant& p) {
                     // The order matters: the old folder goes first so that foreignFolder makes a
                     // new, empty one, and the picture is added last. The account number in the
                     // expected message is the one foreignFolder gives to chown.
                     p.remove("out/ColourBar");
                     p.shareFolder("out");
                     p.foreignFolder("out/ColourBar");
                     p.file("out/ColourBar/x_cb.svg", "the other account's picture\n");
                 },
                 1,
                 "%1/out/ColourBar, a folder of account 54321, is open to others' writes; nothing is written into it."},
                {"a folder in the colour bar's place",
                 [](Plant& p) {
                     p.remove("out/ColourBar/x_cb.svg");
                     p.file("out/ColourBar/x_cb.svg/notes.txt");
                 },
                 1,
                 "Cannot write %1/out/ColourBar/x_cb.svg: a folder is in its place; nothing of the set is written."},
                {"a dangling .hst link beside the input grid",
                 [](Plant& p) {
                     // This trap lies on the input side. If loading a.ers wrote its histogram
                     // through the link, made-by-the-load.hst would appear outside the folder.
                     p.remove("a.hst");
                     p.danglingOut("a.hst", "made-by-the-load.hst");
                 }},
            },
            earlierExport, exportTiff);
}

TEST_F(HostileOutputFolders, SectionSpecificationsGoInByRenameWithTheirStationFiles)
{
    const auto exportSections = [&](const QString& folder) {
        return runWriter(kTilvane, {"a.ers", "--export-sct"}, folder);
    };
    const auto earlierExport = [&](const QString& folder) {
        writeGrid(QDir(folder).filePath("a.ers"), 1);
        const WriterRun run = exportSections(folder);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_TRUE(QFileInfo(QDir(folder).filePath("a.sct")).isFile());
    };
    runRows("--export-sct",
            {
                {"a section file and a grid list that are links out of the folder",
                 [](Plant& p) {
                     // No output name is given on the command line; a.sct and section_grids.lst
                     // are the names the export picks in its working folder. Both must end as
                     // regular files, with notes.sct and list.txt untouched outside.
                     p.linkOut("a.sct", "notes.sct");
                     p.linkOut("section_grids.lst", "list.txt");
                 },
                 0,
                 {},
                 {"a.sct", "section_grids.lst"}},
            },
            earlierExport, exportSections);
}

TEST_F(HostileOutputFolders, TheCombineReplacesOnlyAnEarlierCombinesFiles)
{
    const auto combine = [&](const QString& folder) {
        return runWriter(kTilvane, {"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "stack"}, folder);
    };
    // Kept apart from earlierCombine so that the first table can start from a folder with the two
    // grids and no stack files at all.
    const auto inputs = [&](const QString& folder) {
        writeGrid(QDir(folder).filePath("a.ers"), 1);
        writeGrid(QDir(folder).filePath("b.ers"), 2);
    };
    const auto earlierCombine = [&](const QString& folder) {
        inputs(folder);
        const WriterRun run = combine(folder);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    };
    // The first row plants a side file with no stack.ers beside it. Nothing then shows that it
    // belongs to an earlier combine, so the program must refuse and leave it as it is.
    runRows("--combine-multiband (no earlier combine)",
            {
                {"an .aux.xml of a header that is not there", [](Plant& p) { p.file("stack.ers.aux.xml"); }, 1,
                 "%1/stack.ers.aux.xml already exists and is not part of an earlier ER Mapper grid of that name. Remove it or "
                 "choose another name."},
                {"a dangling .hst link beside an input grid",
                 [](Plant& p) {
                     p.remove("a.hst");
                     p.danglingOut("a.hst", "made-by-the-load.hst");
                 }},
            },
            inputs, combine);
    // Here stack.ers exists, so the side files' names do belong to an earlier combine. A folder in
    // the place of stack.ers.aux.xml still ends in a refusal, with a different message from the
    // first table's.
    runRows("--combine-multiband (over an earlier combine)",
            {
                {"an .ovr folder with a file inside", [](Plant& p) { p.file("stack.ers.ovr/sub/thesis.txt"); }},
                {"an .aux.xml folder",
                 [](Plant& p) {
                     p.remove("stack.ers.aux.xml");
                     p.file("stack.ers.aux.xml/notes.txt");
                 },
                 1, "Cannot replace existing output (possibly locked): %1/stack.ers.aux.xml"},
                {"a histogram that is a link", [](Plant& p) { p.linkOut("stack.hst", "hst.txt"); }},
            },
            earlierCombine, combine);
}

// The histogram beside a combine describes the grid that is there: a combine over an earlier
// one leaves the histogram a fresh combine of the same grids has, never the old grid's.
TEST_F(HostileOutputFolders, ACombineOverAnEarlierOneCarriesTheNewGridsHistogram)
{
    const QString fresh = QDir(root.path()).filePath("fresh");
    const QString over = QDir(root.path()).filePath("over");
    for (const QString& folder : {fresh, over}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        writeGrid(QDir(folder).filePath("a.ers"), 1);
        // Phase 7 gives values from 7 to 103 against 1 to 97 for phase 1, so swapping the two
        // bands changes what a histogram of the stack has to say.
        writeGrid(QDir(folder).filePath("b.ers"), 7);
    }
    const QStringList first{"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "stack"};
    const QStringList second{"b.ers", "a.ers", "--epsg", "28355", "--combine-multiband", "stack"};
    ASSERT_EQ(runWriter(kTilvane, first, over).exitCode, 0);
    // Read now, because the second combine into the same folder replaces it. The isFile check that
    // follows keeps the "<unreadable>" marker from passing as an old histogram.
    const QByteArray oldHistogram = bytesOf(QDir(over).filePath("stack.hst"));
    ASSERT_TRUE(QFileInfo(QDir(over).filePath("stack.hst")).isFile());
    const WriterRun again = runWriter(kTilvane, second, over);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    ASSERT_EQ(runWriter(kTilvane, second, fresh).exitCode, 0);
    const QByteArray newHistogram = bytesOf(QDir(fresh).filePath("stack.hst"));
    // Without this difference the last comparison would also hold for a histogram left over from
    // the first combine.
    ASSERT_NE(newHistogram, oldHistogram) << "the two band orders must give two histograms";
    EXPECT_EQ(bytesOf(QDir(over).filePath("stack.hst")), newHistogram);
}

// A group share's ColourBar folder is trusted as much as the share: one the writer's group may
// write (its own, or a colleague's that a colleague's export made with umask 002) takes the
// export; one this account may not write, or one every account may write into without the sticky
// bit, is refused with what would make it work, never with advice to remove a colleague's files.
// Every writer is an account of its own (root may write anywhere): colleagues share a group.
TEST_F(HostileOutputFolders, AGroupSharesColourBarFolderIsTakenAndARefusalSaysWhatToDo)
{
    constexpr uid_t kWriter = 4321;
    constexpr uid_t kColleague = 4322;
    constexpr gid_t kGroup = 4300;
    constexpr uid_t kStranger = 54321;
    // QTemporaryDir makes its folder for the owner alone. The other accounts need search
    // permission on it to reach anything below.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString homes = QDir(root.path()).filePath("homes");
    ASSERT_TRUE(QDir().mkpath(homes));
    ASSERT_EQ(::chmod(QFile::encodeName(homes).constData(), 01777), 0);
    const auto exportAs = [&](uid_t account, gid_t group, const QString& folder) {
        return runProgramAs(kTilvane, {"a.ers", "--epsg", "28355", "--export-geotiff=share/g.tif"}, folder, account, group,
                            homes, 002);
    };
    // An account makes a folder of its own, in a child that takes that account's ids.
    const auto mkdirAs = [](uid_t account, gid_t group, const QString& path, const char* mode) {
        // setpriv changes the ids before mkdir runs, so owner and group come from the child
        // itself, and --clear-groups drops any further groups that could widen its rights. mkdir
        // -m sets the mode whatever the umask. Changing ids this way needs root.
        QProcess process;
        process.start(QStringLiteral("setpriv"), {"--reuid", QString::number(account), "--regid", QString::number(group),
                                                  "--clear-groups", "mkdir", "-m", mode, path});
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    struct Case {
        const char* name;
        const char* shareMode;
        std::function<void(const QString& folder, const QString& share)> colourBar;
        int exitCode;
        QString errContains;  // %1 is the share
    };
    // Filled in two stages. The two-argument arg() replaces both places in one pass and puts the
    // text "%1" back in the first, so just the account's name is fixed here; the share's path goes
    // in when the case is checked.
    const QString notWritable = QStringLiteral("%1/ColourBar is a folder of account %2 that you may not write to; "
                                               "nothing is written into it. Ask its owner to let your group write "
                                               "there (chmod g+w), or export into another folder.");
    // The order counts: the folders are numbered as the cases run, and the check after the loop
    // looks into g2, the second case, where the export makes ColourBar itself. A case added before
    // it would move that number.
    const std::vector<Case> cases{
        {"the group's own folder (mkdir -m 2775)", "2775",
         [&](const QString&, const QString& share) { mkdirAs(kWriter, kGroup, share + "/ColourBar", "2775"); }, 0, {}},
        {"made by the export in a group share", "2775", [](const QString&, const QString&) {}, 0, {}},
        {"a colleague's, made by its own export into the share", "2775",
         [&](const QString& folder, const QString&) {
             // The colleague's run leaves g.tif and the pictures owned by account 4322 in the
             // share, so the writer's run has to replace files that are not its own.
             const ProgramRun first = exportAs(kColleague, kGroup, folder);
             ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
         },
         0, {}},
        {"open to all with the sticky bit", "2775",
         [&](const QString&, const QString& share) { mkdirAs(kWriter, kGroup, share + "/ColourBar", "1777"); }, 0, {}},
        {"open to all without the sticky bit", "2775",
         [&](const QString&, const QString& share) { mkdirAs(kWriter, kGroup, share + "/ColourBar", "0777"); }, 1,
         "%1/ColourBar is not a folder of your own (open to others' writes); nothing is written into it. Take away "
         "others' write permission (chmod o-w) or set its sticky bit (chmod +t), then export again."},
        {"a colleague's that the group may not write", "2775",
         [&](const QString&, const QString& share) { mkdirAs(kColleague, kGroup, share + "/ColourBar", "2755"); }, 1,
         notWritable.arg("%1", platform::accountName(kColleague))},
        {"a colleague's open to all without the sticky bit", "2775",
         [&](const QString&, const QString& share) { mkdirAs(kColleague, kGroup, share + "/ColourBar", "0777"); }, 1,
         QStringLiteral("%1/ColourBar, a folder of account %2, is open to others' writes; nothing is written into it. "
                        "Ask its owner to take away others' write permission (chmod o-w) or to set its sticky bit "
                        "(chmod +t), or export into another folder.")
             .arg("%1", platform::accountName(kColleague))},
        {"another account's, in a share all may write to", "1777",
         [&](const QString&, const QString& share) { mkdirAs(kStranger, kStranger, share + "/ColourBar", "0755"); }, 1,
         notWritable.arg("%1", platform::accountName(kStranger))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QDir(root.path()).filePath(QStringLiteral("g%1").arg(++rowCount));
        ASSERT_TRUE(QDir().mkpath(folder));
        // The accounts make their share folder in here themselves, so all must be able to write;
        // the sticky bit keeps one from removing another's entries.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
        writeGrid(QDir(folder).filePath("a.ers"), 1);
        const QString share = QDir(folder).filePath("share");
        mkdirAs(kWriter, kGroup, share, c.shareMode);
        c.colourBar(folder, share);
        if (HasFatalFailure())
            return;
        const QString bar = QDir(share).filePath("ColourBar/g_cb.svg");
        const QByteArray barBefore = bytesOf(bar);
        const ProgramRun result = exportAs(kWriter, kGroup, folder);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        // Checked for successful runs too: no message may advise removing something, in upper or
        // lower case.
        EXPECT_FALSE(result.err.contains("remove", Qt::CaseInsensitive)) << result.err.toStdString();
        struct stat tif {};
        struct stat svg {};
        // Ownership tells a new file from an old one. A file of the colleague's that was merely
        // overwritten in place would still belong to 4322; one that was put in its place belongs
        // to 4321. lstat looks at the name itself and not at a link's target.
        const bool written = ::lstat(QFile::encodeName(QDir(share).filePath("g.tif")).constData(), &tif) == 0
                             && tif.st_uid == kWriter;
        const bool barWritten = ::lstat(QFile::encodeName(bar).constData(), &svg) == 0 && svg.st_uid == kWriter;
        if (c.exitCode == 0) {
            EXPECT_TRUE(written && barWritten);
        } else {
            EXPECT_TRUE(result.err.contains(c.errContains.arg(share))) << result.err.toStdString();
            EXPECT_FALSE(written || barWritten) << "nothing of the set goes out";
            // In the refused cases no picture was there before, so both reads give the marker and
            // equality means that none has appeared.
            EXPECT_EQ(bytesOf(bar), barBefore);
        }
    }
    // The folder the export made is its group's to write, as the share is (umask 002).
    struct stat made {};
    ASSERT_EQ(::lstat(QFile::encodeName(QDir(root.path()).filePath("g2/share/ColourBar")).constData(), &made), 0);
    // With umask 002 a new folder gets 0777 less 002, which is 0775; the leading 2 is the
    // set-group-ID bit that it takes over from the 2775 share.
    EXPECT_EQ(made.st_mode & 07777, mode_t(02775));
}

// Re-exporting over the user's private outputs keeps them private: each file of the set keeps the
// mode of the one it replaces, and at every step of the publication (the writer held still there)
// no staged file waiting in a publication folder others may search is readable by others. A fresh
// export's files take the umask.
TEST_F(HostileOutputFolders, NoFileAnExportReplacesBecomesMoreReadable)
{
    struct Writer {
        const char* name;
        QString program;
        QStringList arguments;
        QStringList outputs;  // under the folder, made private after the first export
    };
    const std::vector<Writer> writers{
        {"--export-gdf", kTessaron, {"--export-gdf", "%F/out.gdf", *project}, {"out.dat", "out.dfn"}},
        {"--export-geotiff", kTilvane, {"a.ers", "--epsg", "28355", "--export-geotiff=out/x.tif"},
         {"out/x.tif", "out/ColourBar/x_cb.svg", "out/ColourBar/x_hist.svg"}},
    };
    // A missing file gives 07777, which equals neither 0640 nor 0600, so it fails the mode checks
    // instead of slipping through.
    const auto modeAt = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
    };
    // The staged files of every publication under `folder` that others may read; *seen counts
    // every staged file seen.
    const auto readableStaged = [](const QString& folder, int* seen) {
        QStringList found;
        // The Hidden flag is needed because the publication folders' names start with a dot and
        // would otherwise be passed over.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            bool slot = false;
            // A staged file is known by two signs: its whole name is a number, and its folder's
            // name starts with ".publish-". A finished output such as out.dat fails the first.
            file.fileName().toInt(&slot);
            slot = slot && file.dir().dirName().startsWith(".publish-");
            *seen += slot ? 1 : 0;
            struct stat st {};
            // 0077 covers all group and other bits: 0640 leaves 0040 and is reported, 0600 leaves
            // 0 and is not.
            if (slot
                && ::lstat(QFile::encodeName(file.filePath()).constData(), &st) == 0 && (st.st_mode & 0077) != 0)
                found << file.filePath();
        }
        return found;
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const QString folder = QDir(root.path()).filePath(QStringLiteral("m%1").arg(++rowCount));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        writeGrid(QDir(folder).filePath("a.ers"), 1);
        // replaceInStrings changes the list it is called on, so it works on a copy of the constant
        // row. Arguments without %F stay as they are.
        const QStringList arguments = QStringList(writer.arguments).replaceInStrings("%F", folder);
        QProcess fresh;
        fresh.setProcessEnvironment(headlessProgramEnvironment());
        fresh.setWorkingDirectory(folder);
        // Runs in the child between fork and exec, so the test's own umask is unchanged. A file
        // asked for with 0666 then comes out as 0640, the mode checked below.
        fresh.setChildProcessModifier([] { ::umask(027); });
        fresh.start(writer.program, arguments);
        ASSERT_TRUE(fresh.waitForFinished(120000));
        ASSERT_EQ(fresh.exitCode(), 0) << fresh.readAllStandardError().toStdString();
        for (const QString& output : writer.outputs) {
            EXPECT_EQ(modeAt(QDir(folder).filePath(output)), mode_t(0640)) << "a new file takes the umask: "
                                                                            << output.toStdString();
            // 0600 is narrower than the umask's result, so a later run that made its files afresh
            // without taking over the old mode would be noticed.
            ASSERT_EQ(::chmod(QFile::encodeName(QDir(folder).filePath(output)).constData(), 0600), 0);
        }
        // Held still after each step in turn, until a run goes through without reaching the step.
        bool through = false;
        int stagedSeen = 0;
        // Each turn is a full export over the last one's files, halted one step later. The limit
        // of 200 ends the search if the step is always reached; `through` then stays false and the
        // check after the loop fails.
        for (int step = 1; step <= 200 && !through; ++step) {
            SCOPED_TRACE(testing::Message() << "held after step " << step);
            QProcessEnvironment environment = headlessProgramEnvironment();
            environment.insert("TESSARON_PUBLISH_STOP_AT_STEP", QString::number(step));
            QProcess process;
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(folder);
            process.start(writer.program, arguments);
            ASSERT_TRUE(process.waitForStarted(30000));
            // The short wait is also what brings QProcess's state up to date, since no event loop
            // runs here. The loop ends when the writer has either stopped or finished.
            while (process.state() == QProcess::Running && !testsupport::processStopped(process.processId()))
                process.waitForFinished(5);
            if (process.state() == QProcess::Running) {
                EXPECT_EQ(readableStaged(folder, &stagedSeen).join(' ').toStdString(), "");
                ::kill(pid_t(process.processId()), SIGCONT);
            } else {
                // The writer ended without stopping, so its publication has fewer steps than this
                // one and all earlier steps have been looked at.
                through = true;
            }
            // The state is tested first because waitForFinished returns false for a process that
            // has already ended.
            ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(120000));
            ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            for (const QString& output : writer.outputs)
                EXPECT_EQ(modeAt(QDir(folder).filePath(output)), mode_t(0600)) << output.toStdString();
        }
        EXPECT_TRUE(through);
        // If no staged file had been seen at any step, the empty lists above would prove nothing.
        EXPECT_GT(stagedSeen, 0) << "no step held the writer with its set in a publication folder";
    }
}

// A FIFO named as a grid is said to be one, as Quorrel says it; nothing waits on it.
TEST_F(HostileOutputFolders, TilvaneSaysAFifoIsNoGrid)
{
    const QString fifo = QDir(root.path()).filePath("pipe.ers");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO waits until its other end is opened too, and nobody opens it here. A program
    // that opened it before looking at its type would hang and come back from runWriter as -1.
    const WriterRun run = runWriter(kTilvane, {fifo, "--export-geotiff=out.tif"}, root.path());
    EXPECT_EQ(run.exitCode, 1);
    // The whole error text is compared, so no second message may follow the refusal.
    EXPECT_EQ(run.err, QStringLiteral("Not a regular file (a FIFO): %1\n").arg(fifo));
}

// A FIFO where the GeoTIFF export would write is said to be one, as every other writer says it;
// the FIFO stays and nothing waits on it. A folder of that name keeps its own refusal.
TEST_F(HostileOutputFolders, TheGeoTiffExportSaysAFifoIsNoRegularFile)
{
    const QString folder = root.path();
    writeGrid(QDir(folder).filePath("a.ers"), 1);
    const QString fifo = QDir(folder).filePath("out.tif");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const WriterRun run = runWriter(kTilvane, {"a.ers", "--epsg", "28355", "--export-geotiff=out.tif"}, folder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("Not a regular file (a FIFO): %1\n").arg(fifo));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    // An export that went in by rename could have put a regular file in the FIFO's place, so its
    // type is read again after the run.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A folder is no regular file either, but its refusal has a wording of its own, so a check
    // that lumped it together with the FIFO would fail here.
    ASSERT_TRUE(QDir(folder).mkdir("dir.tif"));
    const WriterRun intoFolder = runWriter(kTilvane, {"a.ers", "--epsg", "28355", "--export-geotiff=dir.tif"}, folder);
    EXPECT_EQ(intoFolder.exitCode, 1);
    EXPECT_TRUE(intoFolder.err.contains(QStringLiteral("already exists and is not an earlier GeoTIFF export")))
        << intoFolder.err.toStdString();
}

}  // namespace
