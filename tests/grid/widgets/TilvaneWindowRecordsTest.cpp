/*
 * Drives a grid window through its public calls and its own widgets: the record list and its
 * table, the background reading of files, the list buttons, the rendering, the storing of records
 * in the project, and the colours and shading. Most tests replace the file reader by a fake one
 * that counts its reads and can be held at a gate, slowed down or made to fail by a word in the
 * path. A typical test adds unloaded records, lets the window queue and read them, waits until it
 * is idle and then looks at records, table and views. Waiting runs the event loop, which delayed
 * work in the window needs.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"

#include "core/PerfLog.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "platform/ProcessMemory.h"
#include "views/TerrariumRendering.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

using Options = TilvaneWindow::Options;
using grid::GridRecord;

// A small loaded grid of 4 x 3 cells of 1 m at (x0, y0), values 0..11 plus `offset`.
GridRecord smallGrid(double x0, double y0, double offset = 0.0, double cell = 1.0)
{
    // Coordinates are cell centres and y grows with the row. With x0 = 0, y0 = 0 and cell = 1, row
    // 1, column 2 lies at (2.5, 1.5) and has the value offset + 6.
    GridRecord r;
    QList<heatmap::HeatmapCell> cells;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            heatmap::HeatmapCell c;
            c.x = x0 + (col + 0.5) * cell;
            c.y = y0 + (row + 0.5) * cell;
            c.width = cell;
            c.height = cell;
            c.value = offset + row * 4 + col;
            cells.append(c);
        }
    }
    r.cells = heatmap::CellArray(cells);
    r.columns = 4;
    r.rows = 3;
    r.dataMin = offset;
    r.dataMax = offset + 11;
    // The display range starts equal to the data range, so a range that differs later was set by a
    // test or by the window.
    r.rangeMin = r.dataMin;
    r.rangeMax = r.dataMax;
    return r;
}

// Reads of the fake reader: how many started and finished, an optional gate each read waits on,
// and what a path does ("fail", "nomem", "throw" in its name).
struct FakeReads {
    // The counters are atomic because reads run on worker threads while the test thread polls
    // them.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    // Starts without permits: a gated read blocks until the test releases one for it. Releasing
    // too few would leave a worker waiting and the window busy.
    QSemaphore gate;
    // This and the delay are plain fields, so a test sets them before its first read starts and
    // leaves them alone afterwards.
    bool gated = false;
    int sleepMs = 0;
};

TilvaneWindow::GridLoader fakeLoader(const std::shared_ptr<FakeReads>& reads)
{
    // The loader holds a share of the counters, so a read that is still running can use them
    // whatever happens to the test's own pointer.
    return [reads](const QString& path, GridRecord* record, QString* error, grid::GrdFlavor,
                   const grid::LoadOptions&) {
        // Counted before the gate, so a read that is waiting there has already started.
        ++reads->started;
        // Counts the read as finished in its destructor, which also runs when the loader returns
        // false or throws.
        struct Done {
            FakeReads* r;
            ~Done() { ++r->finished; }
        } done{reads.get()};
        if (reads->gated)
            reads->gate.acquire();
        if (reads->sleepMs > 0)
            QThread::msleep(reads->sleepMs);
        if (path.contains(QLatin1String("nomem"))) {
            // The size is filled in before the exception, as a reader would know it from the
            // header; the window's message about missing memory quotes these two numbers.
            record->columns = 40000;
            record->rows = 30000;
            throw std::bad_alloc();
        }
        if (path.contains(QLatin1String("throw")))
            throw std::runtime_error("broken header");
        if (path.contains(QLatin1String("fail"))) {
            *error = QStringLiteral("Unsupported grid");
            return false;
        }
        *record = smallGrid(0, 0, path.size());
        // The assignment above replaced the whole record, so path and name have to be set after
        // it.
        record->path = path;
        record->name = QFileInfo(path).completeBaseName();
        return true;
    };
}

GridRecord unloaded(const QString& name, bool visible = true)
{
    // The path is made from the name, so a name such as "fail" or "throw" also picks what the fake
    // reader does. No such file needs to exist.
    GridRecord r;
    r.path = QStringLiteral("/data/%1.grd").arg(name);
    r.name = name;
    r.visible = visible;
    r.loaded = false;
    return r;
}

class TilvaneWindowRecordsTest : public testsupport::ProjectSettingsTest {
protected:
    void TearDown() override
    {
        // Environment variables belong to the process; without this the thread limit and the
        // throttling of one test would carry over to the next.
        qunsetenv("TESSARON_TILVANE_HYDRATION_MAX_THREADS");
        qunsetenv("TESSARON_TILVANE_HYDRATION_THROTTLE_LARGE_FILES");
        ProjectSettingsTest::TearDown();
    }

    std::unique_ptr<TilvaneWindow> window(const std::shared_ptr<FakeReads>& reads)
    {
        // The fake reader is set before a record can be added, so no read reaches the real one.
        auto w = std::make_unique<TilvaneWindow>(Options{});
        w->setGridLoader(fakeLoader(reads));
        return w;
    }

    static bool idle(TilvaneWindow& w)
    {
        // Runs the event loop for up to 5 s while polling. False means that the window was still
        // busy at the end, so callers check the result.
        return QTest::qWaitFor([&] { return !w.isHydrationBusy(); }, 5000);
    }
};

QStringList rowNames(QTableWidget* table)
{
    QStringList names;
    // Rows are read in table order, which under a filter is not the record index. Column 1 holds
    // the name, column 0 the check box for visibility.
    for (int r = 0; r < table->rowCount(); ++r)
        names << table->item(r, 1)->text();
    return names;
}

// --- Records and the table ----------------------------------------------------------------------

TEST_F(TilvaneWindowRecordsTest, IdsAreNeverReusedAndAddedNumbersAreHeldInRange)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    for (const char* n : {"a", "b", "c"})
        w->addGridRecord(unloaded(QString::fromLatin1(n), false), false);
    // Ids start at 1 and count up with each added record, so the third one has id 3.
    EXPECT_EQ(w->records()[2].recordId, 3);
    w->removeGridRecordAt(2);
    w->addGridRecord(unloaded(QStringLiteral("d"), false), false);
    // Removing id 3 does not free it: the next record gets 4. A late result or a queue entry for 3
    // therefore cannot hit the wrong grid.
    EXPECT_EQ(w->records().last().recordId, 4);

    struct Case {
        double transparency, expected;
    } cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.4, 0.4}};
    for (const Case& c : cases) {
        GridRecord r = unloaded(QStringLiteral("t"), false);
        r.transparency = c.transparency;
        r.dataMin = -5;
        r.dataMax = 9;
        // A range end that is NaN or infinite is replaced on adding by the data limit of the same
        // side, here -5 and 9, whatever the transparency.
        r.rangeMin = std::numeric_limits<double>::quiet_NaN();
        r.rangeMax = std::numeric_limits<double>::infinity();
        const int i = w->addGridRecord(r, false);
        EXPECT_DOUBLE_EQ(w->records()[i].transparency, c.expected) << c.transparency;
        EXPECT_EQ(w->records()[i].rangeMin, -5);
        EXPECT_EQ(w->records()[i].rangeMax, 9);
    }
}

TEST_F(TilvaneWindowRecordsTest, PathLookupIsCaseSensitiveAndAbsolute)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    GridRecord lower = unloaded(QStringLiteral("mag"), false);
    GridRecord upper = unloaded(QStringLiteral("MAG"), false);
    w->addGridRecord(lower, false);
    w->addGridRecord(upper, false);
    EXPECT_EQ(w->indexOfGridPath(QStringLiteral("/data/mag.grd")), 0);
    EXPECT_EQ(w->indexOfGridPath(QStringLiteral("/data/MAG.grd")), 1);
    // The path is cleaned before comparing: "/data/x/../mag.grd" becomes "/data/mag.grd", record
    // 0. Letter case still counts, so "Mag.grd" matches neither record.
    EXPECT_EQ(w->indexOfGridPath(QStringLiteral("/data/x/../mag.grd")), 0);
    EXPECT_EQ(w->indexOfGridPath(QStringLiteral("/data/Mag.grd")), -1);
    // Id 0 belongs to no record. Until something is removed the index is the id less one, so id 2
    // is found at index 1.
    EXPECT_EQ(w->indexOfRecordId(0), -1);
    EXPECT_EQ(w->indexOfRecordId(2), 1);
}

TEST_F(TilvaneWindowRecordsTest, FilterTermsListMatchingRowsAndKeepTheCurrentSelected)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    for (const char* n : {"mag_tmi", "elevation", "Grid_rtp", "MAG_1vd", "conductance"})
        w->addGridRecord(unloaded(QString::fromLatin1(n), false), false);
    w->setCurrentGridIndex(2);
    ASSERT_TRUE(idle(*w));
    // Terms are split at commas and trimmed but keep their case, while the match ignores it: "mag"
    // finds mag_tmi and MAG_1vd, "RTP" finds Grid_rtp. A row is listed when one of the terms fits.
    w->gridFilterEdit()->setText(QStringLiteral("mag, RTP"));
    EXPECT_EQ(w->gridFilterTerms(), QStringList({"mag", "RTP"}));
    EXPECT_EQ(rowNames(w->gridTable()), QStringList({"mag_tmi", "Grid_rtp", "MAG_1vd"}));
    // These are record indices, not rows: Grid_rtp now stands in row 1 of the table but is still
    // record 2.
    EXPECT_EQ(w->selectedRecordIndices(), QList<int>({2}));

    // The reset button clears the text and says so.
    auto* reset = w->findChild<QToolButton*>(QStringLiteral("TilvaneResetGridFilters"));
    ASSERT_TRUE(reset && reset->isEnabled());
    reset->click();
    EXPECT_TRUE(w->gridFilterEdit()->text().isEmpty());
    EXPECT_EQ(w->gridTable()->rowCount(), 5);
    EXPECT_EQ(w->statusBar()->currentMessage(), "Reset grid list filters");
}

TEST_F(TilvaneWindowRecordsTest, SelectingAHiddenGridShowsItAndRemovalMovesTheCurrentGrid)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    for (const char* n : {"a", "b", "c", "d"})
        w->addGridRecord(unloaded(QString::fromLatin1(n), false), false);
    // Record 1 was added hidden. Making it current has to set its flag and tick its box as well,
    // or the current grid would not be on screen.
    w->setCurrentGridIndex(1);
    EXPECT_TRUE(w->records()[1].visible);
    EXPECT_EQ(w->gridTable()->item(1, 0)->checkState(), Qt::Checked);
    ASSERT_TRUE(idle(*w));

    // The current grid, not last: the next one becomes current.
    w->removeGridRecordAt(1);
    // After b is gone the list is a, c, d; the index stays 1 and so now means c.
    EXPECT_EQ(w->currentIndex(), 1);
    EXPECT_EQ(w->records()[1].name, "c");
    // The last one, current: the new last one.
    w->setCurrentGridIndex(2);
    w->removeGridRecordAt(2);
    EXPECT_EQ(w->currentIndex(), 1);
    // Below the current: it follows its grid.
    w->removeGridRecordAt(0);
    // The list was a, c with c current at 1; with a removed, c moves to 0 and the index must move
    // with it.
    EXPECT_EQ(w->currentIndex(), 0);
    EXPECT_EQ(w->records()[0].name, "c");
    w->removeGridRecordAt(0);
    // An empty list has no current grid, which is written as -1.
    EXPECT_EQ(w->currentIndex(), -1);
    w->removeGridRecordAt(5);  // out of range: ignored
}

TEST_F(TilvaneWindowRecordsTest, SpaceSwapsSelectedRowsAndRendersOnce)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    w->addGridRecord(unloaded(QStringLiteral("a"), true), false);
    w->addGridRecord(unloaded(QStringLiteral("b"), false), false);
    w->addGridRecord(unloaded(QStringLiteral("c"), true), false);
    QTableWidget* table = w->gridTable();
    {
        // The rows are selected with the table's signals held back, so that its selection handling
        // does not change the current grid before the toggle.
        const QSignalBlocker block(table);
        table->clearSelection();
        table->selectionModel()->select(table->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->select(table->model()->index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Each selected row is swapped on its own rather than set to one common state: a was shown and
    // gets hidden, b was hidden and gets shown. The unselected c keeps its state.
    w->toggleSelectedRowsVisibility();
    EXPECT_FALSE(w->records()[0].visible);
    EXPECT_TRUE(w->records()[1].visible);
    EXPECT_TRUE(w->records()[2].visible);
    EXPECT_EQ(table->item(0, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Checked);
    EXPECT_TRUE(idle(*w));
}

TEST_F(TilvaneWindowRecordsTest, SelectionChangesAreDebouncedAndASwitchBetweenShownGridsIsFast)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    for (const char* n : {"a", "b", "c"})
        w->addGridRecord(unloaded(QString::fromLatin1(n)), false);
    w->setCurrentGridIndex(0);
    ASSERT_TRUE(idle(*w));
    // The test needs all three grids on screen, because the fast switch applies to a grid that
    // already has its own view.
    ASSERT_EQ(w->shownRecordIndices(), QList<int>({0, 1, 2}));
    // The first grid read became current; make it the first again.
    w->setCurrentGridIndex(0);
    ASSERT_EQ(w->currentIndex(), 0);
    QTableWidget* table = w->gridTable();
    // Two selections in direct succession, with no event loop in between, stand for a user running
    // down the list with the arrow keys.
    table->selectRow(1);
    table->selectRow(2);
    EXPECT_EQ(w->currentIndex(), 0);  // not yet: 40 ms after the last change, and once
    // The window title serves as the count of switches: at most one change may be seen for the two
    // selections.
    QSignalSpy switched(w.get(), &QWidget::windowTitleChanged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->currentIndex() == 2; }, 20000));
    // Longer than the 40 ms delay, so a switch wrongly scheduled for row 1 would show up in the
    // count.
    QTest::qWait(60);
    QCoreApplication::processEvents();  // a second switch due by now has come
    EXPECT_LE(switched.count(), 1);

    // The grid was shown in its own view: its content was not redrawn.
    const QImage before = w->mapViews()[1]->grab().toImage();
    heatmap::PlanMapRasterWidget* view = w->mapViews()[0];
    view->setTitle(QStringLiteral("marker"));  // a full render would clear it
    w->setCurrentGridIndex(1);
    EXPECT_EQ(view->title(), "marker");
    EXPECT_EQ(w->currentIndex(), 1);
    EXPECT_TRUE(w->infoLabel()->text().startsWith(QStringLiteral("b (4 x 3)")));
    EXPECT_EQ(w->mapViews()[1]->grab().toImage().size(), before.size());
}

// --- Background reading -------------------------------------------------------------------------

TEST(HydrationPassCap, LargeQueuedFilesLowerTheCapOnlyWhenThrottling)
{
    // Worked from the cases: with a limit of 8 and throttling on, 10 MB keeps 8, 600 MB gives 3
    // and 2000 MB gives 2. The size lowers a cap but does not raise it, as a limit of 2 stays 2 at
    // 600 MB. A limit of 1 still gives 2, the smallest cap in the table.
    const qint64 mb = 1000 * 1000;
    struct Case {
        int limit;
        bool throttle;
        qint64 bytes;
        int cap;
    } cases[] = {{8, false, 2000 * mb, 8}, {8, true, 10 * mb, 8},  {8, true, 600 * mb, 3},
                 {2, true, 600 * mb, 2},   {8, true, 2000 * mb, 2}, {1, false, 0, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(grid::hydrationPassCap(c.limit, c.throttle, c.bytes), c.cap) << c.limit << " " << c.bytes;
}

TEST_F(TilvaneWindowRecordsTest, APassStartsNoMoreThanTheCapAndLargeQueuedFilesLowerIt)
{
    QTemporaryDir dir;
    // resize() sets the length without writing data, so a file can report 2 GB at hardly any cost
    // in time.
    auto sparse = [&](const QString& name, qint64 bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(bytes));
        return path;
    };
    struct Case {
        // "on" and "yes" both switch the throttling on and "0" switches it off; with "0" the 600
        // MB file leaves the cap at 8.
        const char* throttle;
        qint64 bytes;
        int started;
    } cases[] = {{"0", 600'000'000, 8}, {"on", 600'000'000, 3}, {"yes", 2'000'000'000, 2}, {"on", 1000, 8}};
    for (const Case& c : cases) {
        qputenv("TESSARON_TILVANE_HYDRATION_MAX_THREADS", "8");
        qputenv("TESSARON_TILVANE_HYDRATION_THROTTLE_LARGE_FILES", c.throttle);
        auto reads = std::make_shared<FakeReads>();
        // With the gate shut no read can finish, so the number in flight after one pass is exactly
        // the number that the pass started.
        reads->gated = true;
        auto w = window(reads);
        const QString big = sparse(QStringLiteral("big.grd"), c.bytes);
        for (int i = 0; i < 10; ++i) {
            GridRecord r = unloaded(QStringLiteral("g%1").arg(i));
            // The big file is the last of ten and is not among the first reads, yet it lowers the
            // cap: the size counts for what is queued, not just for what is started.
            r.path = i == 9 ? big : sparse(QStringLiteral("g%1.grd").arg(i), 10);
            w->addGridRecord(r, false);
        }
        QList<int> all;
        for (int i = 0; i < 10; ++i)
            all.append(i);
        // queueHydration takes record indices from 0, unlike enqueueHydration, which takes record
        // ids from 1.
        w->queueHydration(all);
        w->processHydrationQueue();
        EXPECT_EQ(w->inflightCount(), c.started) << c.throttle << " " << c.bytes;
        // More permits than the ten reads need, so the reads started by later passes do not stop
        // at the gate either.
        reads->gate.release(100);
        EXPECT_TRUE(idle(*w));
    }
}

TEST_F(TilvaneWindowRecordsTest, DuplicateInFlightAndInvalidIdsAreIgnored)
{
    auto reads = std::make_shared<FakeReads>();
    reads->gated = true;
    auto w = window(reads);
    w->addGridRecord(unloaded(QStringLiteral("a")), false);
    w->addGridRecord(unloaded(QStringLiteral("b")), false);
    // The queue holds record ids. The second 1 is dropped as already queued, and 0 and -3 as no
    // valid ids.
    w->enqueueHydration(1);
    w->enqueueHydration(1);
    w->enqueueHydration(0);
    w->enqueueHydration(-3);
    EXPECT_EQ(w->hydrationQueue(), QList<int>({1}));
    w->processHydrationQueue();
    EXPECT_EQ(w->inflightCount(), 1);
    // Id 1 has left the queue but its read is still held at the gate; queued again, the same file
    // would be read twice.
    w->enqueueHydration(1);  // in flight
    w->enqueueHydration(2);
    EXPECT_EQ(w->hydrationQueue(), QList<int>({2}));
    reads->gate.release(10);
    EXPECT_TRUE(idle(*w));
    EXPECT_EQ(reads->started.load(), 2);

    // A hidden record leaves the queue unread.
    w->addGridRecord(unloaded(QStringLiteral("c"), false), false);
    w->enqueueHydration(3);
    // The spy is created after the first two reads are over, so it sees just the signals of the
    // two passes below.
    QSignalSpy finished(w.get(), &TilvaneWindow::recordLoadingFinished);
    w->processHydrationQueue();
    // The signal has to come even though nothing was read, since no finished read will follow to
    // announce the end.
    EXPECT_EQ(finished.count(), 1);  // a pass that only skipped, nothing in flight
    EXPECT_EQ(reads->started.load(), 2);
    w->processHydrationQueue();  // empty queue: no signal
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(TilvaneWindowRecordsTest, RemovalDuringALoadDropsTheResultAndFinishesOnce)
{
    auto reads = std::make_shared<FakeReads>();
    reads->gated = true;
    auto w = window(reads);
    w->addGridRecord(unloaded(QStringLiteral("a")), false);
    w->addGridRecord(unloaded(QStringLiteral("b")), false);
    // Rendering visible records that are not loaded is what asks for their reading; the views show
    // a placeholder title meanwhile.
    w->renderVisibleGrids();
    EXPECT_EQ(w->mapViews()[0]->title(), "Loading…");
    // Both reads must be under way before the removal; a record still in the queue would test
    // another path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->inflightCount() == 2; }, 2000));
    QSignalSpy finished(w.get(), &TilvaneWindow::recordLoadingFinished);
    w->removeGridRecordAt(0);
    // Both reads finish, also the one for the removed a. Its result has no record to go to, while
    // b's result must reach b, which has moved from index 1 to 0.
    reads->gate.release(2);
    ASSERT_TRUE(idle(*w));
    // Leaves time for a second finished signal, which would raise the count above 1.
    QTest::qWait(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(w->records().size(), 1);
    EXPECT_TRUE(w->records()[0].loaded);
    EXPECT_EQ(w->records()[0].name, "b");
}

TEST_F(TilvaneWindowRecordsTest, SettingsChangedWhileLoadingAreKept)
{
    auto reads = std::make_shared<FakeReads>();
    reads->gated = true;
    auto w = window(reads);
    w->addGridRecord(unloaded(QStringLiteral("a")), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->inflightCount() == 1; }, 2000));
    // Changes the record in place while its read is held at the gate, as the tools of the window
    // might do during a slow load.
    GridRecord* r = w->record(0);
    r->autoRange = false;
    r->rangeMin = 2.5;
    r->rangeMax = std::numeric_limits<double>::quiet_NaN();
    r->lutPath = QStringLiteral("grey.lut");
    r->invert = true;
    reads->gate.release(1);
    ASSERT_TRUE(idle(*w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->records()[0].loaded; }, 2000));
    const GridRecord& now = w->records()[0];
    EXPECT_FALSE(now.autoRange);
    // The fake reader uses the path length as offset. "/data/a.grd" has 11 characters, so the data
    // run from 11 to 22: the user's 2.5 is kept although it lies below them, and the NaN end
    // becomes 22.
    EXPECT_EQ(now.rangeMin, 2.5);
    EXPECT_EQ(now.rangeMax, now.dataMax);  // not finite: the data's end
    EXPECT_EQ(now.lutPath, "grey.lut");
    EXPECT_TRUE(now.invert);
    // The result comes as a fresh record; the id must still be the one given on adding, or queue
    // and lookups would lose the grid.
    EXPECT_EQ(now.recordId, 1);
    EXPECT_TRUE(now.hasRenderableData());
}

TEST_F(TilvaneWindowRecordsTest, FailuresAndExceptionsMarkTheRecordAndAreNotRetried)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    for (const char* n : {"fail", "nomem", "throw", "good"})
        w->addGridRecord(unloaded(QString::fromLatin1(n)), false);
    w->renderVisibleGrids();
    ASSERT_TRUE(idle(*w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->records()[3].loaded; }, 2000));
    // In the order of the names: the reader's own error text, a message built from the size that
    // was set before bad_alloc, the exception text behind a prefix, and no error for the good one.
    const QString expected[] = {QStringLiteral("Unsupported grid"),
                                QStringLiteral("Not enough memory to read 40000 × 30000 cells."),
                                QStringLiteral("Grid load failed: broken header"), QString()};
    for (int i = 0; i < 4; ++i) {
        // A failed record counts as loaded too, with its error text as the only difference. Code
        // that needs data therefore has to look at more than this flag.
        EXPECT_TRUE(w->records()[i].loaded) << i;
        EXPECT_EQ(w->records()[i].loadError, expected[i]) << i;
    }
    // Each failed view shows its error; the label counts the failures.
    w->renderVisibleGrids();
    EXPECT_EQ(w->mapViews()[0]->title(), "Unsupported grid");
    EXPECT_TRUE(w->infoLabel()->text().contains(QStringLiteral("3 grid(s) failed to load")));
    ASSERT_TRUE(idle(*w));
    // Four records, four reads: the second render did not ask for the failed ones again.
    EXPECT_EQ(reads->started.load(), 4);
}

TEST_F(TilvaneWindowRecordsTest, ClosingDuringSlowLoadsWaitsForThemAndTouchesNothingFreed)
{
    auto reads = std::make_shared<FakeReads>();
    // A delay instead of the gate, because the reads must end by themselves while the test thread
    // is busy closing the window.
    reads->sleepMs = 150;
    {
        auto w = window(reads);
        // The unique_ptr owns the window; if closing deleted it as well, it would be destroyed
        // twice.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        for (int i = 0; i < 4; ++i)
            w->addGridRecord(unloaded(QStringLiteral("g%1").arg(i)), false);
        w->renderVisibleGrids();
        // Without this a read might still be queued at closing, and the count of 4 below would not
        // be reached.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads->started.load() == 4; }, 2000));
        w->close();
    }
    // Holds directly after the block, with no wait: closing or destroying the window has to last
    // until the running reads have returned.
    EXPECT_EQ(reads->finished.load(), 4);
    QTest::qWait(20);  // no finished handler runs on a dead window
}

// --- List buttons -------------------------------------------------------------------------------

TEST_F(TilvaneWindowRecordsTest, AdjacentGridButtonsWrapAndWaitForTheirGrid)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w->setGridLoader(fakeLoader(reads));
    for (const char* n : {"a", "b", "c"})
        w->addGridRecord(unloaded(QString::fromLatin1(n), false), false);
    auto* previous = w->findChild<QPushButton*>(QStringLiteral("TilvanePreviousGrid"));
    auto* next = w->findChild<QPushButton*>(QStringLiteral("TilvaneNextGrid"));
    ASSERT_TRUE(previous && next);
    // With neither a selection nor a current grid the buttons have no starting point; "previous"
    // then begins at the end, index 2.
    w->gridTable()->clearSelection();
    ASSERT_TRUE(previous->isEnabled());
    previous->click();  // no selection, no current grid: the last row
    EXPECT_EQ(w->currentIndex(), 2);
    EXPECT_FALSE(next->isEnabled());  // waiting for c
    // A click on a disabled button does nothing, so fast clicking cannot run ahead of the grid
    // being read.
    next->click();
    EXPECT_EQ(w->currentIndex(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->isEnabled(); }, 3000));
    next->click();  // wraps
    EXPECT_EQ(w->currentIndex(), 0);
    QList<bool> visible;
    for (const GridRecord& r : w->records())
        visible.append(r.visible);
    // Stepping shows the grid it arrives at and hides the one it leaves: c was shown on the way
    // and is hidden again.
    EXPECT_EQ(visible, QList<bool>({true, false, false}));
    EXPECT_TRUE(idle(*w));

    // Alt+. and Alt+, step the same way from anywhere in the window.
    w->show();
    // Shortcuts reach a window only when it is active, so the key presses below need this and the
    // wait.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_Period, Qt::AltModifier);
    EXPECT_EQ(w->currentIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return next->isEnabled(); }, 3000));
    QTest::keyClick(w.get(), Qt::Key_Comma, Qt::AltModifier);
    EXPECT_EQ(w->currentIndex(), 0);
    EXPECT_TRUE(idle(*w));
}

TEST_F(TilvaneWindowRecordsTest, AllNoneAndRemoveButtons)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::dockedOptions(nullptr));
    w->setGridLoader(fakeLoader(reads));
    // Called before records are added, so that a docked window's own start-up work is done when
    // the test fills the list.
    w->ensureInitialised();
    for (const char* n : {"mag_a", "elev", "mag_b"})
        w->addGridRecord(unloaded(QString::fromLatin1(n), false), false);
    auto* all = w->findChild<QPushButton*>(QStringLiteral("TilvaneAllGrids"));
    auto* none = w->findChild<QPushButton*>(QStringLiteral("TilvaneNoGrids"));
    auto* remove = w->findChild<QPushButton*>(QStringLiteral("TilvaneRemoveGrids"));
    ASSERT_TRUE(all && none && remove);
    w->gridFilterEdit()->setText(QStringLiteral("mag"));
    // All acts on the listed rows. Under the filter "mag" these are records 0 and 2, so elev in
    // between is left alone.
    all->click();
    QList<bool> visible;
    for (const GridRecord& r : w->records())
        visible.append(r.visible);
    EXPECT_EQ(visible, QList<bool>({true, false, true}));  // the filtered grid stays hidden
    none->click();
    for (const GridRecord& r : w->records())
        EXPECT_FALSE(r.visible);
    w->gridFilterEdit()->clear();
    ASSERT_TRUE(idle(*w));

    // Remove the selected rows; the current grid, not selected, stays current.
    w->setCurrentGridIndex(2);
    ASSERT_TRUE(idle(*w));
    {
        // With the signals on, selecting row 0 would soon make mag_a the current grid, and the
        // case of a current grid outside the selection would be lost.
        const QSignalBlocker block(w->gridTable());
        w->gridTable()->clearSelection();
        w->gridTable()->selectRow(0);
    }
    // The table's signals were blocked, so the button is enabled by hand instead of relying on the
    // selection to do it.
    remove->setEnabled(true);
    remove->click();
    ASSERT_EQ(w->records().size(), 2);
    // mag_b moves from index 2 to 1 when mag_a goes; comparing the name shows that the index moved
    // with it.
    EXPECT_EQ(w->records()[w->currentIndex()].name, "mag_b");
    EXPECT_TRUE(idle(*w));
}

// The highlighted row and the grid the tools act on are one grid, whichever road made it current.
TEST_F(TilvaneWindowRecordsTest, TheHighlightedRowIsAlwaysTheCurrentGrid)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    for (const char* n : {"MagTMI", "Survey_Z_CH05", "Survey_Z_CH09"})
        w->addGridRecord(unloaded(QString::fromLatin1(n)), false);
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->setCurrentGridIndex(0);
    ASSERT_TRUE(idle(*w));
    QTableWidget* table = w->gridTable();
    // Goes from the selected rows through the record indices to names, so it can be compared
    // directly with the name of the current grid.
    const auto highlighted = [&] {
        QStringList names;
        for (int i : w->selectedRecordIndices())
            names << w->records()[i].name;
        return names;
    };
    const auto current = [&] { return w->currentIndex() < 0 ? QString() : w->records()[w->currentIndex()].name; };
    // A row chosen as a click chooses it: the table's selection, then the grid after a pause.
    const auto clickRow = [&](int row) {
        // An ASSERT inside a lambda ends just the lambda. The test goes on after a failed click,
        // which is why the message carries the row and the current name.
        table->selectRow(row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return current() == table->item(row, 1)->text(); }, 5000))
            << row << " " << current().toStdString();
    };
    // The grid read first became current while the others loaded: highlighted with it.
    EXPECT_EQ(highlighted(), QStringList{current()});

    // MagTMI highlighted, None, then Z_CH05's Visible box ticked: Z_CH05 is current and highlighted.
    clickRow(0);
    ASSERT_EQ(highlighted(), QStringList{"MagTMI"});
    // Hiding everything leaves nothing to move to, so the highlight stays where it was.
    w->findChild<QPushButton*>(QStringLiteral("TilvaneNoGrids"))->click();
    EXPECT_EQ(highlighted(), QStringList{"MagTMI"});
    // Changing the item's check state sends the same item change as a click on the box, so the
    // window reacts as it would to the user.
    table->item(1, 0)->setCheckState(Qt::Checked);
    ASSERT_TRUE(idle(*w));
    EXPECT_EQ(current(), QStringLiteral("Survey_Z_CH05"));
    EXPECT_EQ(highlighted(), QStringList{"Survey_Z_CH05"});
    EXPECT_TRUE(w->infoLabel()->text().startsWith(QStringLiteral("Survey_Z_CH05"))) << w->infoLabel()->text().toStdString();

    // Unticking the current grid moves the current grid, and the highlight with it.
    table->item(2, 0)->setCheckState(Qt::Checked);
    ASSERT_TRUE(idle(*w));
    // Z_CH09 was ticked just before, so there is a shown grid for the current one to move to;
    // otherwise this would repeat the case of None.
    table->item(1, 0)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(idle(*w));
    EXPECT_EQ(current(), QStringLiteral("Survey_Z_CH09"));
    EXPECT_EQ(highlighted(), QStringList{"Survey_Z_CH09"});

    // Space on the highlighted row hides it: the next shown grid is current and highlighted.
    table->item(0, 0)->setCheckState(Qt::Checked);
    ASSERT_TRUE(idle(*w));
    clickRow(2);
    // MagTMI and Z_CH09 are the shown grids at this point. Hiding Z_CH09 in the last row leaves
    // MagTMI in row 0, so the search for the next shown grid has to go round the end.
    w->toggleSelectedRowsVisibility();
    ASSERT_TRUE(idle(*w));
    EXPECT_EQ(current(), QStringLiteral("MagTMI"));
    EXPECT_EQ(highlighted(), QStringList{"MagTMI"});
    EXPECT_TRUE(w->infoLabel()->text().startsWith(QStringLiteral("MagTMI"))) << w->infoLabel()->text().toStdString();
}

// --- Render -------------------------------------------------------------------------------------

TEST_F(TilvaneWindowRecordsTest, GroupedLayoutSnapsNearbyCellsAndAveragesThem)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    GridRecord a = smallGrid(0, 0, 0);
    GridRecord b = smallGrid(1.0 / 3.0, 0, 100);  // a third of a cell east
    GridRecord c = smallGrid(50, 50, 7, 2.0);     // another cell size: free keys
    for (GridRecord* r : {&a, &b, &c}) {
        // Marked as loaded, the grids are drawn from the cells they already have, and no read is
        // queued.
        r->loaded = true;
        r->visible = true;
        r->path = QStringLiteral("/data/g%1.grd").arg(r->dataMin);
    }
    w->addGridRecord(a, false);
    w->addGridRecord(b, false);
    w->addGridRecord(c, false);
    for (auto* radio : w->findChildren<QRadioButton*>()) {
        if (radio->text() == QLatin1String("Grouped"))
            radio->setChecked(true);
    }
    w->renderVisibleGrids();
    const QList<heatmap::HeatmapCell>& cells = w->mapViews()[0]->cells();
    // Cells of a and b that share a place on the lattice become one, which leaves 12 for the pair;
    // c adds its own 12.
    ASSERT_EQ(cells.size(), 12 + 12);
    for (const heatmap::HeatmapCell& cell : cells) {
        if (cell.width == 1.0) {
            // Snapped onto a's lattice: mean of a's and b's values.
            EXPECT_NEAR(cell.x - 0.5, std::round(cell.x - 0.5), 1e-9);
            // For a value v in a, b has 100 + v, so the mean is 50 + v. At (2.5, 1.5) these are 6
            // and 106, which gives 56.
            EXPECT_NEAR(cell.value, 50 + (cell.y - 0.5) * 4 + (cell.x - 0.5), 1e-9);
        } else {
            EXPECT_EQ(cell.width, 2.0);
            // c keeps its own values. Its first centre is 50 + 0.5 * 2 = 51, and the cell at (53,
            // 51) is one column on: 7 + 0 + 1 = 8.
            EXPECT_NEAR(cell.value, 7 + (cell.y - 51) / 2 * 4 + (cell.x - 51) / 2, 1e-9);
        }
    }
    EXPECT_TRUE(w->infoLabel()->text().contains(QStringLiteral("Grouped overlay of 3 visible grids")));

    // Only failed grids: the grouped message.
    auto failing = std::make_shared<FakeReads>();
    auto f = window(failing);
    f->addGridRecord(unloaded(QStringLiteral("fail")), false);
    for (auto* radio : f->findChildren<QRadioButton*>()) {
        if (radio->text() == QLatin1String("Grouped"))
            radio->setChecked(true);
    }
    // The first render finds an unread grid and shows the loading title; the message about no
    // valid grids may come only once the read has failed.
    f->renderVisibleGrids();
    EXPECT_EQ(f->mapViews()[0]->title(), "Loading…");
    ASSERT_TRUE(idle(*f));
    f->renderVisibleGrids();
    EXPECT_EQ(f->mapViews()[0]->title(), "No valid visible grids to render");
}

TEST_F(TilvaneWindowRecordsTest, ViewFitsSavedRectsRequestsAndTheExtent)
{
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);
    w->resize(800, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    GridRecord a = smallGrid(100, 200);
    a.loaded = true;
    a.path = QStringLiteral("/data/a.grd");
    // A stored view marked as valid is still not taken over when it shows none of the grid; the
    // window has to fit the data instead.
    a.viewStateValid = true;
    a.viewRect = QRectF(5000, 5000, 10, 10);  // off the data
    w->addGridRecord(a, true);
    const QRectF fitted = w->mapViews()[0]->viewRect();
    EXPECT_TRUE(fitted.contains(QRectF(100, 200, 4, 3)) || fitted.intersects(QRectF(100, 200, 4, 3)));
    EXPECT_LT(fitted.left(), 1000);

    // A requested rectangle beats the first fit.
    auto w2 = window(reads);
    w2->resize(800, 600);
    w2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w2.get()));
    // Asked for before there is a grid, the rectangle must be kept until the first one is added.
    w2->requestViewRect(QRectF(101, 201, 1, 1));
    a.viewStateValid = false;
    w2->addGridRecord(a, true);
    const QRectF requested = w2->mapViews()[0]->viewRect();
    EXPECT_TRUE(requested.contains(QPointF(101.5, 201.5)));
    // The view may grow beyond the 1 x 1 that was asked for, but a fit to the whole grid would be
    // at least 4 wide.
    EXPECT_LT(requested.width(), 3.0);

    // The extent of a rotated grid covers its corners.
    GridRecord rotated = smallGrid(0, 0);
    rotated.loaded = true;
    rotated.rotationDegrees = 45;
    rotated.path = QStringLiteral("/data/r.grd");
    const int i = w2->addGridRecord(rotated, false);
    const std::optional<QRectF> extent = w2->combinedRecordExtent({i});
    ASSERT_TRUE(extent);
    // Turned by 45 degrees, the corner of a 1 m cell lies sqrt(0.5), about 0.707, from its centre.
    // With centres from 0.5 to 3.5 the extent has to reach at least -0.207 and 4.207, past the 0
    // and 4 of the unturned grid.
    EXPECT_LT(extent->left(), 0.5 - std::sqrt(0.5) + 1e-9);
    EXPECT_GT(extent->right(), 3.5 + std::sqrt(0.5) - 1e-9);
}

// --- Files and stored records -------------------------------------------------------------------

QString touch(const QString& path)
{
    // Creates the folders on the way first, since opening a file for writing does not. The content
    // is irrelevant, because the fake reader does not open it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    return path;
}

// Closes the next message box and keeps its title and text.
std::shared_ptr<QStringList> catchMessageBox()
{
    // Shared between the handler and the caller, so the handler can still write to it when this
    // function has returned. It stays empty if no box comes up; otherwise entry 0 is the title and
    // entry 1 the text.
    auto seen = std::make_shared<QStringList>();
    testsupport::onModals([seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        *seen << box->windowTitle() << box->text();
        box->accept();
        return true;
    });
    return seen;
}

TEST_F(TilvaneWindowRecordsTest, AddedFilesBecomeRecordsOnceAndMissingOnesAreReportedOnce)
{
    QTemporaryDir dir;
    const QString a = touch(dir.filePath(QStringLiteral("a.grd")));
    const QString c = touch(dir.filePath(QStringLiteral("c.ers")));
    const QString lone = touch(dir.filePath(QStringLiteral("lone.con")));
    const QString paired = touch(dir.filePath(QStringLiteral("c.con")));
    const QString missing = dir.filePath(QStringLiteral("b.grd"));
    auto reads = std::make_shared<FakeReads>();
    auto w = window(reads);

    auto seen = catchMessageBox();
    // One missing path must not stop the others: a and c are added, the last one becomes current,
    // and the box names the missing file.
    w->addGridFilePaths({a, missing, c});
    ASSERT_EQ(w->records().size(), 2);
    EXPECT_EQ(w->records()[w->currentIndex()].path, c);
    EXPECT_EQ(*seen, QStringList({"Grid load failed", QDir::toNativeSeparators(missing) + ": File not found"}));

    // c.con stands for the grid beside it with the same base name, c.ers, and that one is already
    // in the list.
    w->addGridFilePaths({a, paired});  // both already listed: nothing added, the grid of c.con selected
    EXPECT_EQ(w->records().size(), 2);
    EXPECT_EQ(w->records()[w->currentIndex()].path, c);

    // Set up again with a new list, because the one from the first call already holds two entries.
    seen = catchMessageBox();
    w->addGridFilePaths({lone});
    EXPECT_EQ(w->records().size(), 2);
    // value(1) gives an empty string if no box was caught, so the test then fails here instead of
    // reading past the end.
    EXPECT_EQ(seen->value(1), QDir::toNativeSeparators(lone)
                                  + ": Matching .grd/.nc/.ers/.tif/.tiff file not found");
    // Removes a step that is still waiting, so that it cannot answer a box opened later.
    testsupport::disarmModalSteps();
    EXPECT_TRUE(idle(*w));
}

TEST_F(TilvaneWindowRecordsTest, AddButtonAsksForFilesAndAFolderOpensItsGridsOnly)
{
    QTemporaryDir dir;
    const QString a = touch(dir.filePath(QStringLiteral("a.grd")));
    touch(dir.filePath(QStringLiteral("b.TIF")));
    touch(dir.filePath(QStringLiteral("c.con")));
    touch(dir.filePath(QStringLiteral("notes.txt")));
    auto reads = std::make_shared<FakeReads>();
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::dockedOptions(nullptr));
    w->setGridLoader(fakeLoader(reads));
    w->ensureInitialised();
    auto* add = w->findChild<QPushButton*>(QStringLiteral("TilvaneAddGrids"));
    ASSERT_TRUE(add && add->isEnabled());
    QString caption;
    // The dialog runs inside add->click(), so the answer has to be prepared before the click.
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return false;
        caption = dialog->windowTitle();
        // "fileNameEdit" is the object name of the line edit in Qt's own file dialog; a native
        // dialog would not have this child.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(a);
        // QFileDialog makes done() protected while it is public in QDialog. The cast gets at it,
        // and the virtual call still ends in QFileDialog.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
        return true;
    });
    add->click();
    EXPECT_EQ(caption, "Add grid files");
    ASSERT_EQ(w->records().size(), 1);
    EXPECT_EQ(w->records()[0].path, a);
    // The docked window keeps no start-up folder of its own.
    EXPECT_FALSE(io().value(settings::Scope::Application, QStringLiteral("tilvane/startupPath")).isValid());

    auto folder = window(reads);
    folder->openWorkingFolder(dir.path(), QString(), true);
    QStringList names;
    for (const GridRecord& r : folder->records())
        names << QFileInfo(r.path).fileName();
    // The suffix is matched without regard to case, so b.TIF counts. c.con has no grid beside it
    // and, like the text file, is left out without a message box to answer.
    EXPECT_EQ(names, QStringList({"a.grd", "b.TIF"}));
    EXPECT_TRUE(idle(*w) && idle(*folder));
}

TEST_F(TilvaneWindowRecordsTest, ProjectRecordsAreStoredRelativeAndSurviveAMovedProject)
{
    touch(projectFolder + QStringLiteral("/grids/mag.grd"));
    touch(projectFolder + QStringLiteral("/grids/elev.grd"));
    auto reads = std::make_shared<FakeReads>();
    {
        auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::dockedOptions(nullptr));
        w->setGridLoader(fakeLoader(reads));
        w->ensureInitialised();
        w->addGridFilePaths({projectFolder + QStringLiteral("/grids/mag.grd")});
        // A generated grid has no file to come back from. It is put between the two file grids to
        // show that the stored names are numbered without it: record 2 is saved as grid2.
        GridRecord generated = smallGrid(0, 0);
        generated.loaded = true;
        generated.generated = true;
        generated.path = QStringLiteral("/memory/diff");
        w->addGridRecord(generated, false);
        w->addGridFilePaths({projectFolder + QStringLiteral("/grids/elev.grd")});
        w->record(2)->lutPath = QStringLiteral("grey.lut");
        w->record(2)->transparency = 0.4;
        w->saveGridRecordsToSettings();
        EXPECT_TRUE(idle(*w));
    }
    EXPECT_EQ(projectValue(QStringLiteral("project/gridRecords")).toStringList(), QStringList({"grid1", "grid2"}));
    EXPECT_EQ(projectValue(QStringLiteral("grid/grid1/path")).toString(), "grids/mag.grd");
    EXPECT_EQ(projectValue(QStringLiteral("grid/grid2/transparency")).toDouble(), 0.4);
    // Writes the settings out before the folder is renamed, so that the moved project contains
    // them.
    settings::AppSettings::instance().save();

    // Move the project; the records come back with the new absolute paths.
    const QString moved = temp.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(projectFolder, moved));
    openProject(QStringLiteral("moved"));
    // The list of names is given here as one string with line breaks rather than a string list;
    // reading has to accept both forms.
    setProjectValue(QStringLiteral("project/gridRecords"), QStringLiteral("grid1\ngrid2\n"));
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::dockedOptions(nullptr));
    w->setGridLoader(fakeLoader(reads));
    w->ensureInitialised();
    ASSERT_EQ(w->records().size(), 2);
    // The stored "grids/mag.grd" is resolved against the project folder now open, not the one it
    // was saved in.
    EXPECT_EQ(w->records()[0].path, moved + QStringLiteral("/grids/mag.grd"));
    EXPECT_EQ(w->records()[1].lutPath, "grey.lut");
    EXPECT_EQ(w->records()[1].transparency, 1.0);
    EXPECT_TRUE(idle(*w));
}

TEST_F(TilvaneWindowRecordsTest, AStoredRecordWithoutVisibilityIsHiddenAndItsEmptyViewIgnored)
{
    touch(projectFolder + QStringLiteral("/a.grd"));
    // Written by hand without a visibility key, which has to be read as hidden.
    setProjectValue(QStringLiteral("project/gridRecords"), QStringList({"grid1"}));
    setProjectValue(QStringLiteral("grid/grid1/path"), QStringLiteral("a.grd"));
    setProjectValue(QStringLiteral("grid/grid1/viewStateValid"), true);
    // Both x limits are 5, so the stored view has no width. The record is then restored without a
    // view, even though its flag says valid.
    setProjectValue(QStringLiteral("grid/grid1/viewMinX"), 5.0);
    setProjectValue(QStringLiteral("grid/grid1/viewMaxX"), 5.0);
    setProjectValue(QStringLiteral("grid/grid1/viewMinY"), 1.0);
    setProjectValue(QStringLiteral("grid/grid1/viewMaxY"), 9.0);
    // The text "nan" can be read as a number; the record must nevertheless end up with a finite
    // range.
    setProjectValue(QStringLiteral("grid/grid1/rangeMin"), QStringLiteral("nan"));
    TilvaneWindow w(TilvaneWindow::dockedOptions(nullptr));
    w.setGridLoader(fakeLoader(std::make_shared<FakeReads>()));
    w.restoreGridRecordsFromSettings();
    ASSERT_EQ(w.records().size(), 1);
    EXPECT_FALSE(w.records()[0].visible);
    EXPECT_FALSE(w.records()[0].viewStateValid);
    EXPECT_TRUE(std::isfinite(w.records()[0].rangeMin));
}

TEST_F(TilvaneWindowRecordsTest, ViewChangesAreSavedOnceAfterABurst)
{
    touch(projectFolder + QStringLiteral("/a.grd"));
    auto reads = std::make_shared<FakeReads>();
    auto w = std::make_unique<TilvaneWindow>(TilvaneWindow::dockedOptions(nullptr));
    w->setGridLoader(fakeLoader(reads));
    w->resize(800, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->ensureInitialised();
    w->addGridFilePaths({projectFolder + QStringLiteral("/a.grd")});
    ASSERT_TRUE(idle(*w));
    // The view changes below only mean something once the grid is drawn, and fitting it moves the
    // view as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->mapViews()[0]->hasContent(); }, 20000));
    // An invalid value takes the stored one away, so any valid value found later comes from a new
    // save.
    setProjectValue(QStringLiteral("grid/grid1/viewMinX"), QVariant());
    int saves = 0;
    QVariant last;
    for (double x : {0.5, 0.6, 0.7}) {
        w->mapViews()[0]->setViewRect(QRectF(x, 0.5, 2, 2), true, 1);
        // Three pauses of 20 ms stay well below the 250 ms delay, and each change has to start
        // that delay afresh.
        QTest::qWait(20);
        const QVariant now = projectValue(QStringLiteral("grid/grid1/viewMinX"));
        if (now != last && now.isValid())
            ++saves;
        last = now;
    }
    EXPECT_EQ(saves, 0);  // still within the 250 ms of the last change
    ASSERT_TRUE(QTest::qWaitFor([&] { return projectValue(QStringLiteral("grid/grid1/viewMinX")).isValid(); }, 20000));
    EXPECT_NEAR(projectValue(QStringLiteral("grid/grid1/viewMinX")).toDouble(), 0.7, 0.5);
}

// --- Colours and shading ------------------------------------------------------------------------

TEST_F(TilvaneWindowRecordsTest, SnowCapFadesTheHighEndAndInvertingMovesItLow)
{
    auto w = window(std::make_shared<FakeReads>());
    GridRecord r = smallGrid(0, 0);
    r.lutPath = QStringLiteral(":/app/lut/CET-L08.csv");
    // The plain table is the reference: with shading off the snow cap has to leave it as it is.
    const QList<QRgb> plain = w->colourTableForRecord(r, true);
    ASSERT_GE(plain.size(), 2);
    ui::SunShadingSettings sun;
    sun.snowCap = 20;
    w->setSunShading(sun);  // shading off: no cap
    EXPECT_EQ(w->colourTableForRecord(r, true), plain);
    sun.enabled = true;
    w->setSunShading(sun);
    const QList<QRgb> capped = w->colourTableForRecord(r, true);
    // The cap blends the top of the table into white and leaves the bottom entry coloured.
    EXPECT_EQ(capped.last(), qRgb(255, 255, 255));
    EXPECT_NE(capped.first(), qRgb(255, 255, 255));
    r.invert = true;
    const QList<QRgb> inverted = w->colourTableForRecord(r, true);
    // Inverting turns the capped table round, so the white goes with the colours to the low end
    // instead of staying at the high values.
    EXPECT_EQ(inverted.first(), qRgb(255, 255, 255));
    // Blending towards white must not make an entry transparent.
    for (QRgb c : inverted)
        EXPECT_EQ(qAlpha(c), 255);
}

TEST_F(TilvaneWindowRecordsTest, ShadingDelayWithFakedAndFailingMemoryReadings)
{
    // Static because Qt takes the message handler as a plain function pointer, which a lambda with
    // captures cannot become. For the same reason it is cleared at the start, in case the test
    // runs again in this process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg)
            warnings.append(m);
    });
    QTemporaryDir dir;
    const QString meminfo = dir.filePath(QStringLiteral("meminfo"));
    {
        QFile f(meminfo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4295 kB are 4,398,080 bytes, which is about 67 for each of the 65,536 cells below.
        f.write("MemTotal: 1000 kB\nMemAvailable: 4295 kB\n");  // 1.9 times less than the cells need
    }
    auto w = window(std::make_shared<FakeReads>());
    GridRecord r = smallGrid(0, 0);
    // Light work on any number of cores (2 and up): only the memory reading asks for a wait.
    heatmap::CellLattice lattice;
    lattice.columns = 256;
    lattice.rows = 256;
    r.rasterCells = heatmap::CellArray::fromLattice(lattice, QList<float>(256 * 256, 1.0f));
    r.rasterColumns = 256;
    r.rasterRows = 256;
    r.loaded = true;
    w->addGridRecord(r, false);

    // With readings kept for a while, the change of the file further down would go unnoticed.
    TilvaneWindow::setMemoryReadingIntervalForTesting(0);  // read afresh each time
    platform::setMemInfoPathForTesting(meminfo.toStdString());
    EXPECT_EQ(w->sunShadingDelay(), 344);
    w->setObservedPreviewMs(300);
    // A slow preview lengthens the wait that the memory reading alone had set at 344.
    EXPECT_EQ(w->sunShadingDelay(), 500);

    platform::setMemInfoPathForTesting("/nonexistent/meminfo");
    EXPECT_EQ(w->sunShadingDelay(), 500);  // same workload: the preview time still counts
    w->setObservedPreviewMs(0);
    EXPECT_EQ(w->sunShadingDelay(), 0);  // workload alone is light
    w->sunShadingDelay();  // a second failed reading: no second warning
    // These hooks and the message handler are shared by the whole process and not reset in
    // TearDown, so they are put back here, ahead of the ASSERT that could end the test.
    platform::setMemInfoPathForTesting({});
    TilvaneWindow::setMemoryReadingIntervalForTesting(1000);
    qInstallMessageHandler(previous);
    const QStringList ram = warnings.filter(QStringLiteral("cannot query available RAM"));
    // Three calls ran with the missing file, yet a single warning is expected. Other warnings are
    // filtered out first.
    ASSERT_EQ(ram.size(), 1);
    EXPECT_TRUE(ram.first().startsWith(
        QStringLiteral("Tilvane sun shading: cannot query available RAM; using workload and timing")));
}

TEST_F(TilvaneWindowRecordsTest, FirstPaintOfALoadedGridIsLoggedOnce)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("perf.csv"));
    auto reads = std::make_shared<FakeReads>();
    // Holds the grid back so that the window can be painted without it first.
    reads->gated = true;
    auto w = window(reads);
    w->resize(800, 600);
    // Set before the window is shown, so that a line logged too early, for the empty view, would
    // be seen.
    perf::setPerfCsvPath(csv);
    w->show();
    w->addGridRecord(unloaded(QStringLiteral("mag")), false);
    w->queueHydration({0});
    QTest::qWait(50);
    w->mapViews()[0]->repaint();  // a view still waiting for its grid
    QApplication::processEvents();
    // Reads the file again on each call and counts the event name in it. A file that cannot be
    // opened, such as one not yet written, counts as 0.
    const auto rows = [&] {
        QFile file(csv);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).count(QLatin1String("ui.tilvane.firstGridView"))
                                              : 0;
    };
    EXPECT_EQ(rows(), 0);

    reads->gate.release();
    ASSERT_TRUE(idle(*w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 1; }, 5000));
    // The grid is painted again; the event stands for its first paint and must not be logged a
    // second time.
    w->mapViews()[0]->repaint();
    w->update();
    QTest::qWait(30);
    // The path applies to the whole process and points into a temporary folder, so it is reset
    // before that folder goes.
    perf::setPerfCsvPath(QString());
    EXPECT_EQ(rows(), 1);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QLatin1String("grid=mag")));
}

}  // namespace
