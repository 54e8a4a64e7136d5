/*
 * Writes project folders to disk, has a controller load them, and checks the outcome in the host's
 * data model, status texts, section titles and message boxes. A load goes on after loadData
 * returns, so tests that look at the installed project wait with settle or open first, while
 * checks placed straight after loadData look at what it decides at once. Answers to message boxes
 * are put in host.answers before the load that raises them. The host's lists keep growing over
 * successive loads, which is why tests with several loads clear them or compare against an earlier
 * count. The plain tests check functions that build or classify message texts, without a
 * controller.
 */
#include "ProjectFixture.h"

#include <QSignalSpy>

#include <stdexcept>

namespace projecttest {

using namespace mainwindow::project;

// The load has two stages that are checked apart. First the three lines are installed by name,
// with manifest and line index in place; then, during settle, their contents arrive.
TEST_F(ControllerTest, ArchiveOpensWithPlaceholdersAndHydratesInOneReplacement)
{
    const QString folder = writeArchive(path("survey"), {"L100", "L200", "L300"});
    store().setProjectFolder(folder);
    QSignalSpy replaced(&host.model, &core::DataModel::projectDatasetChanged);
    controller->loadData(false);
    // loadData returns while the load is still running, so the status and section title checked
    // here are those set at its start.
    EXPECT_TRUE(controller->projectLoadInProgress());
    EXPECT_TRUE(host.status.contains(QStringLiteral("Loading project archive from %1...").arg(QDir::cleanPath(folder))));
    EXPECT_EQ(host.sectionTitles.last(), QStringLiteral("Loading project archive..."));

    ASSERT_TRUE(waitFor([this] { return !controller->projectLoadInProgress(); }));
    EXPECT_TRUE(host.model.hasManifest());
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"L100", "L200", "L300"}));
    EXPECT_TRUE(host.status.contains(QStringLiteral("Loaded 3 lines from project archive")));
    EXPECT_EQ(controller->archiveLineIndex().size(), 3);
    // Signals raised up to the install are taken out of the later check, so the difference covers
    // hydration alone: one signal for three lines, where a merge line by line would give three.
    const int afterInstall = int(replaced.count());

    settle();
    EXPECT_EQ(loadedLineCount(), 3);
    EXPECT_EQ(replaced.count() - afterInstall, 1) << "hydration merges every line in one replacement";
    EXPECT_TRUE(host.boxes.isEmpty());
    // The auxiliary channels of the merged lines are collected once they are in memory.
    ASSERT_FALSE(host.auxNameRefreshes.isEmpty());
    EXPECT_EQ(host.auxNameRefreshes.last(), 3);
}

// The manifest is removed but the three line files stay, so the lines can still be read from the
// folder and the user is asked whether to write a new manifest.
TEST_F(ControllerTest, DeletedManifestIsOfferedAndRecreatedWithEveryBlob)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("project.archive")));
    // The answer has to be in place before open, because the question comes up while that load
    // runs.
    host.answers = {kAnswerYes};
    open(folder);

    ASSERT_EQ(host.boxes.size(), 1);
    const MessageBoxContent& box = host.boxes.first();
    EXPECT_EQ(box.title, "Update Project Manifest");
    EXPECT_EQ(box.text, "project.archive is missing. Recreate it from line archive files?");
    EXPECT_EQ(box.informativeText,
              "Loaded 3 line files from the folder. Recreating the manifest keeps the project metadata in sync.");
    std::error_code ec;
    // The manifest is read back from disk, so the test proves that the file itself was rewritten
    // and not just the project in memory. The error code is checked before the line count is used.
    const auto saved = core::archive::loadManifest(core::toFsPath(QDir(folder).filePath("project.archive")), ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(saved.lines.size(), 3u);
    EXPECT_TRUE(host.status.contains("Updated project.archive with 3 available lines"));
}

// Of 25 lines in the manifest three lose their file, which leaves 22 to load. The box must give
// both numbers, and answering No must leave the manifest exactly as it was.
TEST_F(ControllerTest, MissingBlobsAreCountedAndListed)
{
    QStringList ids;
    for (int i = 1; i <= 25; ++i)
        ids.append(QStringLiteral("L%1").arg(i));
    const QString folder = writeArchive(path("survey"), ids, 3);
    for (const char* gone : {"L4", "L9", "L17"})
        ASSERT_TRUE(QFile::remove(blobPath(folder, QLatin1String(gone))));
    host.answers = {kAnswerNo};
    // The bytes are taken before the load, so that any change to the manifest's content, even one
    // that keeps its meaning, shows up in the comparison below.
    const QByteArray before = fileBytes(QDir(folder).filePath("project.archive"));
    open(folder);

    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes.first().informativeText, "Missing manifest entries: 3\nAvailable lines loaded: 22");
    // The details hold one missing entry on each line, so splitting at line ends gives the count.
    EXPECT_EQ(host.boxes.first().detailedText.split('\n').size(), 3);
    EXPECT_EQ(fileBytes(QDir(folder).filePath("project.archive")), before) << "No writes nothing";
    EXPECT_EQ(host.model.dataset().linePaths().size(), 22);
}

// With 27 missing entries the details stop after the first 20, line_0 to line_19, in the order
// given and without a line that counts the rest.
TEST(ManifestRepairQuestion, ListsAtMostTwentyMissingEntries)
{
    QStringList missing;
    for (int i = 0; i < 27; ++i)
        missing.append(QStringLiteral("line_%1").arg(i));
    const MessageBoxContent box = manifestRepairQuestion(false, missing, 5);
    EXPECT_EQ(box.detailedText.split('\n'), missing.mid(0, 20));
    EXPECT_EQ(box.defaultId, kAnswerYes);
}

// A format newer than the build can read counts as an archive attempt that failed:
// archiveAttempted is true and archiveLoaded false. The version message must remain the load error
// after the fallback and be the text of the last box shown.
TEST_F(ControllerTest, NewerLineFilesFallBackToCdiAndSayWhichVersion)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    // Both files are patched, so the folder holds no line file that could still be read as an
    // archive line.
    for (const QString& id : {QStringLiteral("L1"), QStringLiteral("L2")}) {
        QByteArray bytes = fileBytes(blobPath(folder, id));
        bytes[8] = 4;  // version 4, little-endian after the magic
        ASSERT_TRUE(writeBytes(blobPath(folder, id), bytes));
    }
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath("project.archive")));
    open(folder);

    EXPECT_FALSE(controller->archiveLoaded());
    EXPECT_TRUE(controller->archiveAttempted());
    EXPECT_EQ(controller->loadError(), newerBlobVersionMessage(4, 3));
    // The check above compares with the function that builds the message; this one pins the two
    // numbers in the wording itself, so swapping the file's version and the supported one would be
    // noticed.
    EXPECT_TRUE(controller->loadError().contains("format version 4") && controller->loadError().contains("version 3."));
    ASSERT_FALSE(host.boxes.isEmpty());
    EXPECT_EQ(host.boxes.last().title, "Import Issues");
    EXPECT_EQ(host.boxes.last().text, controller->loadError());
}

// A text counts as a newer-build message when it has both the supported-version phrase and the
// advice to use a newer build, in upper or lower case; the third and fourth rows have one phrase
// each and fail. An index refresh is offered for read failures, size mismatches, corrupted blobs
// and invalid arguments, but not for a missing file, a blank text or a newer format.
TEST(LoadErrorTexts, NewerBuildAndIndexRefreshTables)
{
    struct Case {
        const char* text;
        bool newer;
        bool offerRefresh;
    };
    const Case cases[] = {
        {"Project archive line files use format version 4, but this build supports up to version 3. Open this project "
         "with a newer Tessaron build.", true, false},
        {"LINE BLOB SUPPORTS UP TO VERSION 3; USE A NEWER TESSARON", true, false},
        {"supports up to version 3", false, false},
        {"needs a newer Tessaron", false, false},
        {"Failed to read archive line L7", false, true},
        {"Blob size mismatch for L7", false, true},
        {"Line blob is corrupted or incompatible", false, true},
        {"Invalid argument", false, true},
        {"No such file or directory", false, false},
        {"   ", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isNewerBuildMessage(QLatin1String(c.text)), c.newer);
        EXPECT_EQ(shouldOfferIndexRefresh(QStringLiteral("/data/project"), QLatin1String(c.text)), c.offerRefresh);
        // Without a real folder there is nothing to refresh: a folder name of blanks turns the
        // offer off even for texts that get it above.
        EXPECT_FALSE(shouldOfferIndexRefresh(QStringLiteral("  "), QLatin1String(c.text)));
    }
}

// The second load starts without waiting for the first. The result of the first must then be
// dropped as a whole: neither its lines nor its status text may appear.
TEST_F(ControllerTest, OnlyTheLatestOfTwoLoadsIsInstalled)
{
    const QString first = writeArchive(path("first"), {"A1", "A2", "A3"});
    const QString second = writeArchive(path("second"), {"B1", "B2"});
    store().setProjectFolder(first);
    controller->loadData(false);
    store().setProjectFolder(second);
    controller->loadData(false);
    settle();
    // The extra wait gives a late result of the first load time to arrive. Without it the count of
    // zero below could be taken too early and pass for the wrong reason.
    QTest::qWait(50);
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"B1", "B2"}));
    EXPECT_EQ(host.status.count("Loaded 3 lines from project archive"), 0);
    EXPECT_EQ(host.status.count("Loaded 2 lines from project archive"), 1);
    EXPECT_EQ(controller->projectFolder(), QDir::cleanPath(second));
}

// A switch of subproject first has to get the digitising data saved. When the host refuses,
// folder, lines, calculated fields flag and active subproject must all still be those of north.
TEST_F(ControllerTest, RefusedDigitisingSwitchKeepsTheProjectAndItsCalculatedFields)
{
    const QString parent = path("parent");
    writeArchive(QDir(parent).filePath("north"), {"N1"});
    writeArchive(QDir(parent).filePath("south"), {"S1"});
    host.subprojects = {"north", "south"};
    store().setProjectFolder(parent);
    store().setActiveSubProject("north");
    open(parent);
    EXPECT_EQ(controller->projectFolder(), QDir::cleanPath(QDir(parent).filePath("north")));

    // Both flags are set once north is installed, so they bear on the switch to south alone.
    host.calculatedFields = true;
    host.digitisingAccepts = false;
    store().setActiveSubProject("south");
    const int boxesBefore = int(host.boxes.size());
    // There is no settle after this call: the refusal is decided, and its box shown, before
    // loadData returns.
    controller->loadData(true);
    ASSERT_EQ(host.boxes.size(), boxesBefore + 1);
    EXPECT_EQ(host.boxes.last().title, "Subproject");
    EXPECT_EQ(host.boxes.last().text, "Unable to save digitising data. The project was not switched.");
    EXPECT_EQ(controller->projectFolder(), QDir::cleanPath(QDir(parent).filePath("north")));
    // The setting already said south when loadData was called, so the controller has to put it
    // back; otherwise the settings would name a subproject that is not the one shown.
    EXPECT_EQ(store().activeSubProject(), "north");
    EXPECT_TRUE(host.calculatedFields) << "the flag stays until a switch is accepted";
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"N1"}));
}

// loadData(true) keeps the project being left as a snapshot in memory and can bring it back later,
// while loadData(false) empties that memory. The test goes north, south, north, south to cover
// storing, restoring and dropping.
TEST_F(ControllerTest, SubprojectComesBackFromMemoryUntilCdiSettingsChange)
{
    const QString parent = path("parent");
    writeArchive(QDir(parent).filePath("north"), {"N1", "N2"});
    writeArchive(QDir(parent).filePath("south"), {"S1"});
    host.subprojects = {"north", "south"};
    store().setProjectFolder(parent);
    store().setActiveSubProject("north");
    open(parent);
    store().setActiveSubProject("south");
    controller->loadData(true);
    settle();
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"S1"}));
    // The one snapshot is that of north, stored when the switch to south left it.
    EXPECT_EQ(controller->projectMemorySize(), 1);

    // Back to north: from memory, nothing read.
    store().setActiveSubProject("north");
    // Earlier loads have already put the archive loading text in the list, and it would spoil the
    // check that nothing is read from disk this time.
    host.status.clear();
    controller->loadData(true);
    EXPECT_FALSE(controller->projectLoadInProgress());
    EXPECT_TRUE(host.status.contains("Restored project from memory"));
    EXPECT_FALSE(host.status.join('|').contains("Loading project archive from"));
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"N1", "N2"}));
    // Both lines have their contents without a settle, so the snapshot holds loaded lines and not
    // just their names.
    EXPECT_EQ(loadedLineCount(), 2);

    // South again, after a CDI settings change: read from disk, its old snapshot dropped.
    store().setActiveSubProject("south");
    store().setTypedValue(settings::KeyId::CdiDataColumn, 9);
    host.status.clear();
    controller->loadData(true);
    EXPECT_TRUE(host.status.join('|').contains("Loading project archive from"));
    settle();
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"S1"}));

    // An ordinary load forgets every snapshot.
    controller->loadData(false);
    settle();
    EXPECT_EQ(controller->projectMemorySize(), 0);
}

TEST_F(ControllerTest, FoldersAreClassifiedByWhatTheyHold)
{
    struct Case {
        const char* name;
        std::function<QString(const QString&)> make;  // returns the path to open
        const char* loadingText;                       // status text prefix while loading
        const char* finalText;                         // a status text once installed
    };
    const Case cases[] = {
        {"tem file",
         [](const QString& dir) {
             QDir().mkpath(dir);
             writeBytes(QDir(dir).filePath("L100.TEM"), "x");
             return QDir(dir).filePath("L100.TEM");
         },
         "Loading TEM data from ", "No TEM data loaded"},
        {"tem folder",
         [](const QString& dir) {
             QDir().mkpath(dir);
             writeBytes(QDir(dir).filePath("L200.tem"), "x");
             return dir;
         },
         "Loading TEM data from ", "No TEM data loaded"},
        {"tem beside cdi",
         [](const QString& dir) {
             QDir().mkpath(dir);
             writeBytes(QDir(dir).filePath("L100.tem"), "x");
             writeBytes(QDir(dir).filePath("L100.cdi"), "x");
             return dir;
         },
         "Loading CDI data from ", nullptr},
        {"broken archive",
         [](const QString& dir) {
             QDir().mkpath(dir);
             writeBytes(QDir(dir).filePath("project.archive"), "{ not json");
             return dir;
         },
         "Loading project archive from ", "Archive load failed ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see its own texts alone, as the same loading prefix occurs in more than
        // one case.
        host.status.clear();
        host.boxes.clear();
        const QString target = c.make(path(QLatin1String(c.name)));
        open(target);
        EXPECT_TRUE(host.status.join('|').contains(QLatin1String(c.loadingText))) << host.status.join('|').toStdString();
        // A null final text means that the case checks the loading text and nothing after it.
        if (c.finalText) {
            EXPECT_TRUE(host.status.join('|').contains(QLatin1String(c.finalText))) << host.status.join('|').toStdString();
        }
    }
    // The status list now holds the texts of the last case, so this checks that the broken archive
    // fell back to CDI import. The recent list is not cleared in the loop, so the path from the
    // first case is still in it.
    EXPECT_TRUE(host.status.join('|').contains("; re-imported CDI data.")) << host.status.join('|').toStdString();
    EXPECT_TRUE(host.recent.contains(path("tem file") + "/L100.TEM")) << host.recent.join('|').toStdString();
}

// The file has two channels but no times for them, so made-up time windows are used. The line is
// still installed, and the single box names the file and the timing file that was looked for.
TEST_F(ControllerTest, TemLinesOnSyntheticChannelTimesAreReported)
{
    const QString dir = path("tem");
    QDir().mkpath(dir);
    writeBytes(QDir(dir).filePath("L5.tem"), "d\nLINE:5\nStation East North C CH1 CH2\n100 0 0 Z 1 2\n");
    open(dir);
    EXPECT_EQ(host.model.dataset().lines.size(), 1);
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes.first().title, "TEM Project Load Issues");
    EXPECT_EQ(host.boxes.first().text, "Some TEM files produced warnings while loading.");
    EXPECT_EQ(host.boxes.first().informativeText,
              QStringLiteral("L5.tem: Channel timing file not found at \"%1\" - falling back to synthetic timing windows")
                  .arg(QDir(dir).filePath("synthetic.chn")));
}

// No load is started here: title and status are already set when loadData returns, and nothing is
// left in progress.
TEST_F(ControllerTest, EmptyFolderSettingShowsNoProject)
{
    store().io().setValue(settings::Scope::Application, QStringLiteral("application/startupProjectPath"), QString());
    store().io().setProjectFolder(QString());
    controller->loadData(false);
    EXPECT_EQ(host.sectionTitles.last(), "No project folder configured");
    EXPECT_EQ(host.status.last(), "Project folder is not configured");
    EXPECT_FALSE(controller->projectLoadInProgress());
}

// The archive flag is looked at first, then the mapping hash, which marks native TEM data; what is
// left is worded as CDI. Three paths with no lines, or with three empty ones, give "Found 3",
// while two lines with contents give "Loaded 2".
TEST_F(ControllerTest, StatusTextsOfAnInstalledProject)
{
    struct Case {
        QStringList paths;
        int lines;
        bool archive;
        const char* mapping;
        const char* text;
        int listedOnly = 0;  // lines named by their file, not read yet
    };
    const Case cases[] = {
        {{}, 0, true, "", "Project archive contained no lines"},
        {{"a", "b"}, 2, true, "", "Loaded 2 lines from project archive"},
        {{"/x/a.cdi", "/x/b.cdi", "/x/c.cdi"}, 0, false, "", "Found 3 CDI files (loading sections on demand)"},
        {{"/x/a.cdi", "/x/b.cdi", "/x/c.cdi"}, 0, false, "", "Found 3 CDI files (loading sections on demand)", 3},
        {{"/x/a.tem"}, 1, false, kNativeTemSignature, "Loaded 1 native TEM lines"},
        {{"/x/a.cdi", "/x/b.cdi"}, 2, false, "", "Loaded 2 CDI sections"},
        {{}, 0, false, kNativeTemSignature, "No TEM data loaded"},
        {{}, 0, false, "", "No CDI files were found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        core::ProjectDataset dataset;
        dataset.linePaths() = c.paths;
        for (int i = 0; i < c.lines; ++i)
            dataset.lines.append(makeLine(QStringLiteral("l%1").arg(i), 2, 0));
        // Default-built lines have a place in the list but no contents, and must not be counted as
        // loaded sections.
        for (int i = 0; i < c.listedOnly; ++i)
            dataset.lines.append(core::Line{});
        dataset.mappingHash = QLatin1String(c.mapping);
        host.status.clear();
        controller->applyLoadedProject(dataset, 0, c.archive);
        ASSERT_FALSE(host.status.isEmpty());
        EXPECT_EQ(host.status.first(), QLatin1String(c.text));
    }
}

// Thirty entries give 25 shown lines and one line for the other 5, so 26 in total. The details
// keep all thirty.
TEST(ImportWarningsReport, ShowsTwentyFiveEntriesThenCountsTheRest)
{
    QStringList entries;
    for (int i = 1; i <= 30; ++i)
        entries.append(QStringLiteral("f%1.cdi: bad row").arg(i));
    const MessageBoxContent box = importWarningsReport(entries);
    const QStringList informative = box.informativeText.split('\n');
    ASSERT_EQ(informative.size(), 26);
    EXPECT_EQ(informative.mid(0, 25), entries.mid(0, 25));
    EXPECT_EQ(informative.last(), "...5 additional warnings.");
    EXPECT_EQ(box.detailedText.split('\n'), entries);
    EXPECT_EQ(box.title, "Import Completed With Warnings");
    EXPECT_EQ(box.text, "Some CDI files produced warnings during import.");
}

// An exception thrown while the project is read must end the load like any other failure: its text
// becomes the load error, and the controller does not stay in progress.
TEST_F(ControllerTest, AThrowingProjectReaderBecomesALoadError)
{
    const QString folder = writeArchive(path("survey"), {"L1"});
    // The hook is told the name of each task and throws for one of them. It has to be set before
    // open, since the throw happens inside that load.
    detail::setTaskFaultHook([](const char* task) {
        if (QByteArray(task) == "project")
            throw std::runtime_error("reader exploded");
    });
    open(folder);
    EXPECT_FALSE(controller->loadOk());
    EXPECT_EQ(controller->loadError(), "reader exploded");
    EXPECT_FALSE(controller->projectLoadInProgress());
}

}  // namespace projecttest

namespace projecttest {

// A TEM folder whose manifest cannot be saved still loads: the lines are installed and the
// failed save is told as a warning, not as a failed load.
TEST_F(ControllerTest, TemFolderLoadsWhenItsManifestCannotBeSaved)
{
    const QString folder = path("tem");
    ASSERT_TRUE(QDir().mkpath(folder + "/project.tem.json"));  // a folder where the manifest must go
    // The file gives its own channel times, so no warning about timing joins the box and the
    // failed save is the one thing reported. Its two data rows become the two stations checked
    // below.
    ASSERT_TRUE(writeBytes(folder + "/L10.tem",
                           "d\nLINE:10\n/TIMES(ms)=1 2\nStation East North C CH1 CH2\n100 0 0 Z 1 2\n300 10 0 Z 3 4\n"));
    open(folder);

    EXPECT_TRUE(controller->loadOk());
    EXPECT_TRUE(controller->loadError().isEmpty()) << controller->loadError().toStdString();
    ASSERT_EQ(host.model.dataset().lines.size(), 1);
    EXPECT_EQ(host.model.dataset().lines[0].stations.size(), 2);
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes[0].title, "TEM Project Load Issues");
    // Just the beginning is compared, because the reason after the colon comes from the failed
    // save and may differ between systems.
    EXPECT_TRUE(host.boxes[0].informativeText.startsWith("Unable to save TEM project manifest " + folder
                                                         + "/project.tem.json: "))
        << host.boxes[0].informativeText.toStdString();
}

}  // namespace projecttest
