/*
 * Drives the project controller through loading archive lines: one at a time on request, all at
 * once in the background, and all together before a whole-project edit. Tests write a small
 * archive to a temporary place, open it, then damage files or replace the dataset while reads are
 * in flight. Reads run on pool threads and their results are installed through the event loop, so
 * tests wait on a condition before checking the dataset, the failure list and what the fake host
 * recorded. A fault hook called inside the tasks lets a test throw from a read or hold it.
 */
#include "ProjectFixture.h"

#include "import/DatasetAssembly.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace projecttest {

using namespace mainwindow::project;

// Opens an archive project without letting hydration read its lines.
class OnDemandTest : public ControllerTest {
protected:
    // Leaves the project open with each line present but without stations. The ASSERTs leave just
    // this helper, so a calling test carries on after a failure here.
    void openPlaceholders(const QString& folder)
    {
        store().setProjectFolder(folder);
        controller->loadData(false);
        ASSERT_TRUE(waitFor([this] { return !controller->projectLoadInProgress(); }));
        // Cancelled as soon as the project load ends. The wait and the event pass after it give
        // results already queued the chance to arrive, so that the zero count means something.
        controller->cancelArchiveHydration();
        QTest::qWait(20);
        QCoreApplication::processEvents();  // what was due by now has run
        ASSERT_EQ(loadedLineCount(), 0);
    }
};

// The call returns true only if the line is already in memory. False covers the other outcomes
// checked here: invalid index, load started, load in flight, and load failed earlier.
TEST_F(OnDemandTest, EnsureLineLoadedContract)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    // The number of paths is itself the first index past the end, so the loop covers below, just
    // past and far past the range.
    const int paths = int(host.model.dataset().linePaths().size());

    // Invalid indices start nothing and change nothing.
    for (int index : {-1, paths, paths + 5}) {
        EXPECT_FALSE(controller->ensureLineLoaded(index));
        EXPECT_TRUE(controller->lineLoadWatchers().isEmpty());
    }

    // Not loaded: one task starts; a second call while in flight starts nothing.
    QSignalSpy replaced(&host.model, &core::DataModel::projectDatasetChanged);
    // The spy was attached after the project was opened, so the count below belongs to this load
    // alone.
    EXPECT_FALSE(controller->ensureLineLoaded(1));
    EXPECT_EQ(host.status.last(), "Loading archive line L2...");
    EXPECT_FALSE(controller->ensureLineLoaded(1));
    EXPECT_EQ(controller->lineLoadWatchers().size(), 1);
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    EXPECT_EQ(replaced.count(), 1) << "one finished handler";
    EXPECT_TRUE(controller->ensureLineLoaded(1));
    EXPECT_EQ(host.status.last(), "Loaded archive line L2");

    // Failed: recorded, and later calls return at once without a task or a message.
    ASSERT_TRUE(QFile::remove(blobPath(folder, "L3")));
    // The missing file leads to the question about refreshing the index. Cancel keeps the index
    // and leaves the failure on record.
    host.answers = {RefreshCancel};
    EXPECT_FALSE(controller->ensureLineLoaded(2));
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    ASSERT_TRUE(controller->failedLineLoads().contains(2));
    // Taken after the failure has been reported, so any further message from the repeated call
    // would show.
    const int statusCount = int(host.status.size());
    EXPECT_FALSE(controller->ensureLineLoaded(2));
    EXPECT_TRUE(controller->lineLoadWatchers().isEmpty());
    EXPECT_EQ(host.status.size(), statusCount);
}

// A saved index reaches the lines not read yet (placeholders) at once and each line read later.
TEST_F(OnDemandTest, AnUpdatedIndexReachesPlaceholdersAndLinesReadLater)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    ASSERT_TRUE(controller->archiveManifest());
    // A copy is changed, so the controller sees nothing of it until applyUpdatedManifest.
    core::archive::Manifest manifest = *controller->archiveManifest();
    for (core::archive::ManifestLine& entry : manifest.lines) {
        entry.azimuthDegrees = 33.0;
        entry.acquisitionAzimuthDegrees = 33.0;
    }
    controller->applyUpdatedManifest(manifest);
    EXPECT_EQ(controller->archiveManifest()->lines.at(1).acquisitionAzimuthDegrees, 33.0);
    // The index is held by the controller and also by the model, and both must show the new
    // azimuth.
    ASSERT_TRUE(host.model.manifest());
    EXPECT_EQ(host.model.manifest()->lines.at(0).azimuthDegrees, 33.0);
    // The new values reached the placeholders without a line being read.
    EXPECT_EQ(loadedLineCount(), 0);
    for (const core::Line& line : host.model.dataset().lines) {
        EXPECT_EQ(line.azimuthDegrees, 33.0) << line.id.toStdString();
        EXPECT_EQ(line.acquisitionAzimuthDegrees, 33.0) << line.id.toStdString();
    }

    EXPECT_FALSE(controller->ensureLineLoaded(1));
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    // The test changed the index and not the line file, so the 33 degrees must have been applied
    // to the line after it was read.
    const core::Line& read = host.model.dataset().lines.at(1);
    EXPECT_FALSE(read.stations.isEmpty());
    EXPECT_EQ(read.azimuthDegrees, 33.0);
    EXPECT_EQ(read.acquisitionAzimuthDegrees, 33.0);
}

TEST_F(OnDemandTest, SizeMismatchAsksToRefreshAndCancelRecordsTheFailure)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    QByteArray bytes = fileBytes(blobPath(folder, "L1"));
    // Eight extra bytes make the file longer than the index says, which is the mismatch to be
    // found.
    bytes.append("trailing");
    ASSERT_TRUE(writeBytes(blobPath(folder, "L1"), bytes));
    host.answers = {RefreshCancel};
    controller->ensureLineLoaded(0);
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes.first().title, "Refresh project index?");
    EXPECT_TRUE(host.boxes.first().text.contains("does not match")) << "a failed load found the mismatch";
    EXPECT_FALSE(host.boxes.first().detailedText.isEmpty());
    EXPECT_TRUE(controller->failedLineLoads().contains(0));
    // The message shown last is the same text that is kept as the reason of the failure.
    EXPECT_EQ(host.status.last(), controller->failedLineLoads().value(0));
}

TEST_F(OnDemandTest, NewerBlobVersionWarnsOncePerProject)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    for (const char* id : {"L1", "L2"}) {
        QByteArray bytes = fileBytes(blobPath(folder, QLatin1String(id)));
        // One byte is overwritten and the length stays the same, so the size check passes and the
        // load fails on the format version.
        bytes[8] = 9;
        ASSERT_TRUE(writeBytes(blobPath(folder, QLatin1String(id)), bytes));
    }
    controller->ensureLineLoaded(0);
    controller->ensureLineLoaded(1);
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    // Both loads fail, yet the user sees a single box. Refreshing the index would not help with a
    // newer format, so that question is not asked.
    EXPECT_EQ(host.boxTitles().count("Archive Compatibility"), 1);
    EXPECT_EQ(host.boxTitles().count("Refresh project index?"), 0);
    EXPECT_EQ(controller->failedLineLoads().size(), 2);
}

TEST_F(OnDemandTest, CdiLineWithoutFileNameIsNamedByPosition)
{
    core::ProjectDataset dataset;
    dataset.linePaths() = {"/none/a.cdi", "/none/b.cdi", "/none/c.cdi", QString()};
    controller->applyLoadedProject(dataset, 0, false);
    // Cleared after the project is applied, so the first entry is the message of this load.
    host.status.clear();
    controller->ensureLineLoaded(3);
    EXPECT_EQ(host.status.first(), "Loading Line 4...");
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    EXPECT_TRUE(controller->failedLineLoads().contains(3));
}

TEST_F(OnDemandTest, ArchiveProjectWithoutManifestNeverReadsIdsAsFiles)
{
    // An id that also names a readable file: it must not be opened as a CDI file.
    const QString decoy = path("L1");
    ASSERT_TRUE(writeBytes(decoy, "Line Station East North RL\n"));
    core::ProjectDataset dataset;
    dataset.linePaths() = {decoy};
    // The last argument marks the dataset as an archive project, but no manifest comes with it.
    // The path is then a line id, and the load must fail for lack of the manifest even though the
    // file exists.
    controller->applyLoadedProject(dataset, 0, true);
    EXPECT_FALSE(controller->ensureLineLoaded(0));
    EXPECT_TRUE(host.status.last().startsWith("Loading archive line"));
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    EXPECT_EQ(controller->failedLineLoads().value(0), "Archive manifest unavailable");
}

TEST_F(OnDemandTest, ThrowingLineReaderIsAFailedLoad)
{
    const QString folder = writeArchive(path("survey"), {"L1"});
    openPlaceholders(folder);
    // The hook is called with the name of the task and throws on the reading thread. The exception
    // must be caught there, and its text becomes the reason of the failure.
    detail::setTaskFaultHook([](const char* task) {
        if (QByteArray(task) == "line")
            throw std::runtime_error("blob reader exploded");
    });
    controller->ensureLineLoaded(0);
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    EXPECT_EQ(controller->failedLineLoads().value(0), "blob reader exploded");
}

// The test seam is replaced on the GUI thread while pooled reads run it: a read that is inside
// the hook keeps it (and what it holds) alive until it returns.
TEST_F(OnDemandTest, AHookReplacedWhileAReadRunsItLivesUntilTheReadLeavesIt)
{
    // The flags are static because the hook runs on a pool thread and could outlive this function
    // if a wait fails. They are reset below, since static values carry over when the test is
    // repeated in one process.
    static std::atomic<bool> gone{false};
    struct Held {
        ~Held() { gone = true; }
    };
    static std::atomic<bool> inside{false};
    static std::atomic<bool> replaced{false};
    static std::atomic<bool> goneWhileInside{false};
    gone = inside = replaced = goneWhileInside = false;
    const QString folder = writeArchive(path("survey"), {"L1"});
    openPlaceholders(folder);
    detail::setTaskFaultHook([held = std::make_shared<Held>()](const char* task) {
        // exchange returns the previous value, so the first line read goes on to wait and any
        // later one leaves at once.
        if (QByteArray(task) != "line" || inside.exchange(true))
            return;
        // Waits at most 2000 * 5 ms, or 10 seconds, so a failed test cannot block the pool for
        // good.
        for (int i = 0; i < 2000 && !replaced.load(); ++i)
            QThread::msleep(5);
        // Evaluated while still inside the hook, the moment at which its captured object must be
        // alive.
        goneWhileInside = gone.load() || !held;
    });
    EXPECT_FALSE(controller->ensureLineLoaded(0));
    ASSERT_TRUE(waitFor([] { return inside.load(); }));
    // The order matters: the hook is replaced while the read is known to be inside it, and only
    // then is the read told to go on. The other way round the read could leave first and prove
    // nothing.
    detail::setTaskFaultHook({});
    replaced = true;
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    EXPECT_FALSE(goneWhileInside.load()) << "the hook was destroyed while a read ran it";
    // Once the read has left, nothing may keep the old hook, so its captured object has to be
    // destroyed.
    EXPECT_TRUE(gone.load());
}

TEST_F(OnDemandTest, ProjectSwitchAbandonsLoadsInFlight)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    // The ids of the two projects start with different letters, so a station shows which project
    // it came from.
    const QString other = writeArchive(path("other"), {"X1", "X2"});
    openPlaceholders(folder);
    controller->ensureLineLoaded(0);
    controller->ensureLineLoaded(1);
    store().setProjectFolder(other);
    controller->loadData(false);
    // Checked without waiting: the old loads are given up inside loadData, before the new project
    // arrives.
    EXPECT_TRUE(controller->lineLoadWatchers().isEmpty());
    settle();
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"X1", "X2"}));
    for (const core::Line& line : host.model.dataset().lines) {
        for (const core::Station& station : line.stations)
            EXPECT_TRUE(station.lineId.startsWith('X')) << "no line of the old project was installed";
    }
}

TEST_F(OnDemandTest, ResultForAPathNoLongerAtItsIndexIsDropped)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    controller->ensureLineLoaded(0);
    // The two paths are swapped while the read of L1 for index 0 is under way. When the result
    // arrives, index 0 stands for L2.
    core::ProjectDataset moved = host.model.dataset();
    moved.linePaths() = {"L2", "L1"};
    host.model.replaceDataset(moved);
    // Taken after the test's own replacement, so a later change could only come from the read.
    const quint64 revision = host.model.datasetRevision();
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    QTest::qWait(10);
    QCoreApplication::processEvents();  // what was due by now has run
    EXPECT_EQ(host.model.datasetRevision(), revision) << "L1's data is not installed at the index now holding L2";
    // A dropped result is not a failure of the line. Recording one would block later requests for
    // that index.
    EXPECT_TRUE(controller->failedLineLoads().isEmpty());
}

// --- Index refresh ---------------------------------------------------------------------------------

TEST_F(OnDemandTest, SessionOnlyRefreshLeavesTheSavedIndexAlone)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    // With L2 gone a rebuilt index differs from the saved one, so unchanged bytes below show that
    // it was not written.
    ASSERT_TRUE(QFile::remove(blobPath(folder, "L2")));
    const QByteArray before = fileBytes(QDir(folder).filePath("project.archive"));
    ASSERT_TRUE(controller->refreshProjectIndex(RefreshSessionOnly, -1));
    EXPECT_EQ(fileBytes(QDir(folder).filePath("project.archive")), before);
    // The open project follows the new index although the file on disk still lists three lines.
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"L1", "L3"}));
    EXPECT_TRUE(host.status.contains("Opened the project with a refreshed session-only index."));
    const QByteArray log = fileBytes(QDir(folder).filePath("project.log"));
    EXPECT_TRUE(log.contains("Rebuild index: 2 lines; complete details=yes; saved=no")) << log.toStdString();
}

TEST_F(OnDemandTest, FastRefreshDropsADeletedLineAndRetriesTheFailedOne)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    ASSERT_TRUE(QFile::remove(blobPath(folder, "L1")));
    // Queued for the question that the failed load of L1 raises; the refresh then runs from that
    // answer.
    host.answers = {RefreshFast};
    controller->ensureLineLoaded(0);
    ASSERT_TRUE(waitFor([this] { return host.status.contains("Refreshed the saved project index."); }, 5000))
        << host.status.join("|").toStdString();
    EXPECT_TRUE(host.boxes.first().detailedText.contains("L1"));
    // The failure was recorded for index 0, which belongs to another line after the refresh, so
    // the old entry must not survive.
    EXPECT_TRUE(controller->failedLineLoads().isEmpty());
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"L2", "L3"}));
    std::error_code ec;
    // Read back from disk to show that the index was saved and not just replaced in memory.
    const auto saved = core::archive::loadManifest(core::toFsPath(QDir(folder).filePath("project.archive")), ec);
    EXPECT_EQ(saved.lines.size(), 2u);
    EXPECT_TRUE(fileBytes(QDir(folder).filePath("project.log")).contains("Rebuild index: 2 lines; complete details=no; saved=yes"));
    // Index 0 is asked for again once the event loop runs: it now holds L2.
    ASSERT_TRUE(waitFor([this] { return !host.model.dataset().lines.value(0).stations.isEmpty(); }));
    EXPECT_EQ(host.model.dataset().lines.at(0).stations.first().lineId, "L2");
}

TEST_F(OnDemandTest, RefreshRetriesTheLineThatFailed)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    // The second argument is the index to load again after the refresh, here L2. Elsewhere -1 asks
    // for none.
    ASSERT_TRUE(controller->refreshProjectIndex(RefreshFull, 1));
    // The retry is not started inside the call; it comes from the event loop, which is why the
    // next line waits.
    EXPECT_TRUE(controller->lineLoadWatchers().isEmpty());
    ASSERT_TRUE(waitFor([this] { return loadedLineCount() >= 1 && controller->lineLoadWatchers().isEmpty(); }));
    EXPECT_FALSE(host.model.dataset().lines.value(1).stations.isEmpty());
}

TEST_F(OnDemandTest, RefreshCancelsLoadsInFlightSoNoLineLandsOnAnotherIndex)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    controller->ensureLineLoaded(2);  // L3, in flight
    ASSERT_TRUE(QFile::remove(blobPath(folder, "L1")));
    // Removing L1 moves L2 to index 0 and L3 to index 1, so the read begun for index 2 now has no
    // valid target.
    ASSERT_TRUE(controller->refreshProjectIndex(RefreshFast, -1));
    EXPECT_TRUE(controller->lineLoadWatchers().isEmpty());
    settle();
    const core::ProjectDataset& dataset = host.model.dataset();
    EXPECT_EQ(dataset.linePaths(), QStringList({"L2", "L3"}));
    ASSERT_EQ(dataset.lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each line must hold stations, and their line id must equal the path at the same index.
        ASSERT_FALSE(dataset.lines.at(i).stations.isEmpty());
        EXPECT_EQ(dataset.lines.at(i).stations.first().lineId, dataset.linePathAt(i))
            << "every line holds its own data; nothing read under the old index lands elsewhere";
    }
}

TEST_F(OnDemandTest, RefreshAsksBeforeDroppingCalculatedFields)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    host.calculatedFields = true;
    host.discardCalculatedFields = false;
    const quint64 revision = host.model.datasetRevision();
    // The user declines, so the refresh returns false. The unchanged revision shows that the
    // dataset was not touched.
    EXPECT_FALSE(controller->refreshProjectIndex(RefreshFast, -1));
    EXPECT_EQ(host.discardQuestions, 1);
    EXPECT_EQ(host.model.datasetRevision(), revision);
    EXPECT_TRUE(host.calculatedFields);

    host.discardCalculatedFields = true;
    EXPECT_TRUE(controller->refreshProjectIndex(RefreshFast, -1));
    // The controller clears the flag through the host, because the rebuilt dataset no longer holds
    // the calculated fields.
    EXPECT_FALSE(host.calculatedFields);
}

TEST_F(OnDemandTest, RefreshFailuresAndTheMenuCommand)
{
    // No folder: the menu command says so and asks nothing.
    controller->handleRefreshProjectIndex();
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes.first().text, "Open a project folder before refreshing the project index.");

    // The outputs start with leftover values to show that a failure overwrites them: the error is
    // replaced, the dataset emptied and the manifest reset.
    QString error = "stale";
    core::ProjectDataset dataset = makeDataset({"x"});
    std::optional<core::archive::Manifest> manifest = core::archive::Manifest();
    EXPECT_FALSE(rebuildProjectIndex(QString(), nullptr, false, true, &error, &dataset, &manifest));
    EXPECT_EQ(error, "Project folder is not configured.");
    EXPECT_TRUE(dataset.lines.isEmpty());
    EXPECT_FALSE(manifest.has_value());
    // Every output pointer may be null, also when the call fails.
    EXPECT_FALSE(rebuildProjectIndex(QString(), nullptr, false, true, nullptr, nullptr, nullptr));

    // With a project open the menu command asks, claiming no mismatch it has not checked; Cancel
    // leaves the project as it was.
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    const quint64 revision = host.model.datasetRevision();
    // Drops the box of the first half, so that the one counted next comes from this command.
    host.boxes.clear();
    host.answers = {RefreshCancel};
    controller->handleRefreshProjectIndex();
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes.first().title, "Refresh project index?");
    EXPECT_EQ(host.boxes.first().text, "Rebuild this project's index from the line data in this folder?");
    // An unchanged revision means that asking and cancelling did not replace the dataset.
    EXPECT_EQ(host.model.datasetRevision(), revision);

    // A file where the folder should be: the rebuild fails with the reason.
    ASSERT_TRUE(writeBytes(path("not-a-folder"), "x"));
    EXPECT_FALSE(rebuildProjectIndex(path("not-a-folder"), nullptr, false, true, &error, nullptr, nullptr));
    EXPECT_TRUE(error.startsWith("Unable to refresh the project index: ")) << error.toStdString();

    // A line file that cannot be read fails the refresh in either mode, named: an index without
    // it would drop the line unseen. The saved index stays.
    const QString damaged = writeArchive(path("damaged"), {"L1", "L2"});
    ASSERT_TRUE(writeBytes(blobPath(damaged, "L2"), "cut"));
    const QByteArray index = fileBytes(QDir(damaged).filePath("project.archive"));
    // false is the fast mode and true the full one. Both must find the damaged file, name its path
    // in the error and leave the saved index byte for byte as it was.
    for (bool full : {false, true}) {
        EXPECT_FALSE(rebuildProjectIndex(damaged, nullptr, full, true, &error, nullptr, nullptr));
        EXPECT_TRUE(error.startsWith("Unable to refresh the project index: line file " + blobPath(damaged, "L2")
                                     + " cannot be read ("))
            << error.toStdString();
        EXPECT_EQ(fileBytes(QDir(damaged).filePath("project.archive")), index);
    }
}

// --- Hydration -------------------------------------------------------------------------------------

TEST_F(ControllerTest, HydrationStartsOnlyForLinesNotInMemory)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    open(folder);
    ASSERT_EQ(loadedLineCount(), 2);
    // With both lines in memory there is nothing to read, so the call must not leave a running
    // hydration behind.
    controller->startArchiveHydration();
    EXPECT_FALSE(controller->hydrationRunning());
}

TEST_F(ControllerTest, SwitchDuringHydrationMergesNothingOfTheOldProject)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3", "L4"}, 400);
    const QString other = writeArchive(path("other"), {"X1"}, 3);
    store().setProjectFolder(folder);
    controller->loadData(false);
    ASSERT_TRUE(waitFor([this] { return !controller->projectLoadInProgress(); }));
    // The switch has to happen while lines are still being read. If hydration had already
    // finished, the rest would not test the merge.
    ASSERT_TRUE(controller->hydrationRunning());
    store().setProjectFolder(other);
    controller->loadData(false);
    settle();
    // Allows up to 20 seconds for the new project to arrive, then checks again that no line of the
    // old one was added.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.model.dataset().linePaths() == QStringList({"X1"}); }, 20000));
    EXPECT_EQ(host.model.dataset().linePaths(), QStringList({"X1"}));
    EXPECT_EQ(host.model.dataset().lines.size(), 1);
}

TEST_F(ControllerTest, OnDemandCopyIsKeptOverTheHydratedOne)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    store().setProjectFolder(folder);
    controller->loadData(false);
    ASSERT_TRUE(waitFor([this] { return !controller->projectLoadInProgress(); }));
    // The user's copy of L1 arrives first and is marked so it can be told apart.
    core::ProjectDataset dataset = host.model.dataset();
    core::Line mine = makeLine("L1", 2, 1.0);
    mine.name = "on demand";
    // Puts the marked line at index 0 under the path L1, as a finished load would, while hydration
    // may still bring its own copy.
    dataset = qirdata::placeLineInDataset(std::move(dataset), 0, mine, "L1");
    host.model.replaceDataset(dataset);
    settle();
    // Hydration must skip a line that already has stations and still fill in L2, which has none.
    EXPECT_EQ(host.model.dataset().lines.at(0).name, "on demand");
    EXPECT_FALSE(host.model.dataset().lines.at(1).stations.isEmpty());
}

TEST_F(ControllerTest, SeveralHydrationFailuresGiveOneMessage)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3", "L4"});
    // Three of four files are damaged. They must give one status report and one box between them,
    // while L4 is loaded as usual.
    for (const char* id : {"L1", "L2", "L3"}) {
        QByteArray bytes = fileBytes(blobPath(folder, QLatin1String(id)));
        bytes[8] = 7;  // newer format: no refresh question, a plain report
        ASSERT_TRUE(writeBytes(blobPath(folder, QLatin1String(id)), bytes));
    }
    open(folder);
    int reports = 0;
    for (const QString& text : std::as_const(host.status))
        reports += text.startsWith("Failed to load archive line ") ? 1 : 0;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(host.boxTitles().count("Archive Compatibility"), 1);
    EXPECT_EQ(loadedLineCount(), 1);
}

TEST_F(ControllerTest, ThrowingHydrationIsReportedNotRethrown)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    // Throws for the hydration task and leaves single line reads alone. The text of the exception
    // ends up in the report, under the first line.
    detail::setTaskFaultHook([](const char* task) {
        if (QByteArray(task) == "hydration")
            throw std::runtime_error("out of sorts");
    });
    open(folder);
    EXPECT_TRUE(host.status.contains("Failed to load archive line L1: out of sorts"));
    EXPECT_EQ(loadedLineCount(), 0);
}

// --- Every line in memory before a whole-project edit ---------------------------------------------

TEST_F(OnDemandTest, AllLinesLoadedBeforeAWholeProjectEditOrNoneOnFailure)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    // Only the copy in memory is cut. The file is still whole when good is read from it, so that
    // read has to stay above the write.
    QByteArray bytes = fileBytes(blobPath(folder, "L2"));
    bytes.truncate(40);
    const QByteArray good = fileBytes(blobPath(folder, "L2"));
    ASSERT_TRUE(writeBytes(blobPath(folder, "L2"), bytes));

    QString error;
    const quint64 revision = host.model.datasetRevision();
    // An empty progress callback is allowed. L1 and L3 can be read, but one bad line means none is
    // installed.
    EXPECT_FALSE(controller->ensureAllLinesLoaded({}, &error));
    EXPECT_TRUE(error.startsWith("Line L2 could not be loaded: ")) << error.toStdString();
    EXPECT_EQ(host.model.datasetRevision(), revision) << "nothing installed";

    ASSERT_TRUE(writeBytes(blobPath(folder, "L2"), good));
    QList<int> seen;
    // The callback gets the number of lines done and the total, and returns true to go on. The
    // last call must report all three.
    EXPECT_TRUE(controller->ensureAllLinesLoaded([&seen](int done, int total) {
        seen.append(done);
        return total == 3;
    }, &error));
    EXPECT_EQ(loadedLineCount(), 3);
    EXPECT_EQ(seen.last(), 3);

    // Cancel leaves the placeholders.
    openPlaceholders(folder);
    // Returning false from the callback cancels, and the lines read until then are thrown away.
    EXPECT_FALSE(controller->ensureAllLinesLoaded([](int, int) { return false; }, &error));
    EXPECT_EQ(loadedLineCount(), 0);
}

TEST_F(OnDemandTest, WritingBackAPartlyLoadedProjectKeepsUnloadedBlobs)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    controller->ensureLineLoaded(0);
    ASSERT_TRUE(waitFor([this] { return controller->lineLoadWatchers().isEmpty(); }));
    // The bytes are saved before the write. L2 and L3 are placeholders at this point, and writing
    // them out as they are would replace their files with empty lines.
    const QByteArray l2 = fileBytes(blobPath(folder, "L2"));
    const QByteArray l3 = fileBytes(blobPath(folder, "L3"));
    std::error_code ec;
    ASSERT_TRUE(core::archive::writeDatasetArchive(host.model.dataset(), core::toFsPath(folder),
                                                   core::archive::ArchiveMetadata{"Fixture", {}, {}, {}}, ec))
        << ec.message();
    EXPECT_EQ(fileBytes(blobPath(folder, "L2")), l2);
    EXPECT_EQ(fileBytes(blobPath(folder, "L3")), l3);
}

// A caller notes the revision, works on a copy and hands both back. If the dataset was replaced
// meanwhile the revision no longer matches and the copy is refused, so the newer data survives.
TEST(DataModelRevision, AnOlderCopyIsNotInstalledOverANewerDataset)
{
    core::DataModel model;
    const quint64 seen = model.datasetRevision();
    core::ProjectDataset copy = model.dataset();
    model.replaceDataset(makeDataset({"merged"}));
    copy.lines.append(makeLine("edited", 1, 0));
    EXPECT_FALSE(model.replaceDatasetIfRevision(seen, copy));
    EXPECT_EQ(model.dataset().lines.first().id, "merged");
    // The same copy is accepted with the current revision: the number decides, not the content.
    EXPECT_TRUE(model.replaceDatasetIfRevision(model.datasetRevision(), copy));
    EXPECT_EQ(model.dataset().lines.first().id, "edited");
}


// --- Reads held while an import writes the archive ------------------------------------------------

namespace {

// Line tasks stop at their start until released; the hook notes who got there. The hook keeps
// its own share of the counters and the holder releases every task when it goes, so a test that
// ends early (a failed wait under load) never leaves workers spinning on a finished test's frame.
struct HeldLineTasks {
    struct State {
        std::atomic<int> started{0};
        std::atomic<bool> released{false};
    };
    // Must be declared before the two references, which bind to its contents while members are
    // being constructed.
    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<int>& started = state->started;
    std::atomic<bool>& released = state->released;

    HeldLineTasks() = default;
    // A copy would share the state, and destroying it would release the tasks while the original
    // still means to hold them.
    HeldLineTasks(const HeldLineTasks&) = delete;
    HeldLineTasks& operator=(const HeldLineTasks&) = delete;
    ~HeldLineTasks() { state->released = true; }

    void install()
    {
        // The lambda captures the shared pointer by value, so the counters live as long as the
        // hook does, even after this object is gone.
        detail::setTaskFaultHook([held = state](const char* task) {
            if (QByteArray(task) != "line")
                return;
            // Counted before the wait, so a test can see that a task has arrived and is being
            // held.
            ++held->started;
            // Gives up after 500 * 10 ms, or 5 seconds, so a task that is not released still ends.
            for (int i = 0; i < 500 && !held->released.load(); ++i)
                QThread::msleep(10);
        });
    }
};

}  // namespace

TEST_F(OnDemandTest, HeldReadsWaitForTheRunningReadAndStartNothingUntilTheReload)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2", "L3"});
    openPlaceholders(folder);
    HeldLineTasks tasks;
    tasks.install();
    EXPECT_FALSE(controller->ensureLineLoaded(0));
    // The read has to be inside the hook before the hold is requested, otherwise there would be no
    // running read to wait for.
    ASSERT_TRUE(waitFor([&tasks] { return tasks.started.load() == 1; }));

    // The read in flight ends before the hold returns; its line is never installed.
    std::thread releaser([&tasks] {
        QThread::msleep(50);
        tasks.released = true;
    });
    // The call blocks this thread until the read ends, so the release has to come from another
    // one.
    controller->holdArchiveReads();
    // Already true on return, which shows that the call waited for the release.
    EXPECT_TRUE(tasks.released.load());
    // There is no ASSERT between starting the thread and this join: leaving the function with a
    // thread that is not joined would end the process.
    releaser.join();
    EXPECT_TRUE(controller->archiveReadsHeld());
    QTest::qWait(50);
    QCoreApplication::processEvents();  // what was due by now has run
    EXPECT_EQ(loadedLineCount(), 0);

    // Nothing new reads the archive, asks to refresh its index or hydrates.
    const int statusCount = int(host.status.size());
    EXPECT_FALSE(controller->ensureLineLoaded(1));
    EXPECT_TRUE(controller->lineLoadWatchers().isEmpty());
    // While reads are held the question is answered with Cancel without showing a box, and the
    // refresh below is refused.
    EXPECT_EQ(controller->askRefreshProjectIndex(QStringLiteral("blob size mismatch")), int(RefreshCancel));
    EXPECT_FALSE(controller->refreshProjectIndex(RefreshFast, 0));
    EXPECT_TRUE(host.boxes.isEmpty());
    controller->startArchiveHydration();
    EXPECT_FALSE(controller->hydrationRunning());
    EXPECT_EQ(host.status.size(), statusCount);
    // The counter still stands at the one read from before the hold, so no other line task has
    // begun.
    EXPECT_EQ(tasks.started.load(), 1);

    // The reload lifts the hold and reads every line again.
    controller->loadData(false);
    // The hook is still installed but already released, so these reads pass through it at once.
    ASSERT_TRUE(waitFor([this] { return loadedLineCount() == 3; }));
    EXPECT_FALSE(controller->archiveReadsHeld());
}

TEST_F(OnDemandTest, ResumedReadsHydrateTheLinesNotYetRead)
{
    const QString folder = writeArchive(path("survey"), {"L1", "L2"});
    openPlaceholders(folder);
    controller->holdArchiveReads();
    // Ends the hold without a reload. The placeholders are still there, so hydration is started
    // again and reads both lines.
    controller->resumeArchiveReads();
    EXPECT_FALSE(controller->archiveReadsHeld());
    ASSERT_TRUE(waitFor([this] { return loadedLineCount() == 2; }));
}

// Hydration never takes every reading thread: a line someone waits for starts at once.
TEST_F(OnDemandTest, AWantedLineStartsReadingWhileHydrationReads)
{
    // Two threads of the pool are kept free, but at least one hydrates: a pool of 8 gives 6
    // hydrating reads, and a pool of 2 gives 1.
    const int hydrating = std::max(1, ProjectController::projectLoadThreadPool()->maxThreadCount() - 2);
    QStringList ids;
    // Four more lines than hydration may read at once, so it still has work waiting when it
    // reaches its limit.
    for (int i = 0; i < hydrating + 4; ++i)
        ids << QStringLiteral("L%1").arg(i + 1);
    const QString folder = writeArchive(path("survey"), ids);
    openPlaceholders(folder);
    HeldLineTasks tasks;
    tasks.install();
    controller->startArchiveHydration();
    ASSERT_TRUE(waitFor([&tasks, hydrating] { return tasks.started.load() >= hydrating; }));
    QTest::qWait(50);
    QCoreApplication::processEvents();  // what was due by now has run
    // Every read is held, so after the pause the count shows the limit itself: more lines are
    // waiting, but none of them has started.
    EXPECT_EQ(tasks.started.load(), hydrating);

    EXPECT_FALSE(controller->ensureLineLoaded(int(ids.size()) - 1));
    // One more task starts while the hydrating reads are still held, so it must be running on a
    // thread that hydration left free.
    EXPECT_TRUE(waitFor([&tasks, hydrating] { return tasks.started.load() == hydrating + 1; }, 2000));
    tasks.released = true;
    // After the release hydration must finish the lines it had waiting, including its share of the
    // one that was asked for separately.
    ASSERT_TRUE(waitFor([this, &ids] { return loadedLineCount() == ids.size() && !controller->hydrationRunning(); }));
}

}  // namespace projecttest
