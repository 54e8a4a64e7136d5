/*
 * Checks how survey lines are sorted, named and matched to saved paths, by driving a LineOrder
 * against a window double and the fixture's store. A test installs a dataset in the window's
 * model, starts a reorder or a rebuild, then reads back the saved paths, the history, the status
 * texts and the counters. Calls run both ways: the order asks the window for data and refreshes,
 * and the window's refresh calls the order again. Orders hold zero-based dataset indexes while the
 * store holds paths, so index 0 is usually "L1".
 */
#include "ProjectStore.h"

#include "core/DataModel.h"
#include "mainwindow/LineGeometry.h"
#include "mainwindow/LineOrder.h"

#include <QHash>

#include <cmath>
#include <limits>
#include <numbers>
#include "core/Nan.h"

using mainwindow::LineOrder;
using mainwindow::LineReorderChoice;

namespace {

using core::kNaN;

// Stations are numbered 0, 10, 20 whatever the distance between the points, so the expected keys
// rest on the coordinates alone. NaN coordinates are stored as given. An empty point list yields a
// line without stations, which FakeWindow treats as not loaded.
core::Line lineThrough(const QList<QPointF>& points, const QString& name = QString())
{
    core::Line line;
    line.name = name;
    double station = 0.0;
    for (const QPointF& p : points) {
        core::Station s;
        s.station = station;
        s.easting = p.x();
        s.northing = p.y();
        line.stations.append(s);
        station += 10.0;
    }
    return line;
}

// A line of `count` stations from (east, north) along a bearing, `step` apart.
core::Line lineAlong(double east, double north, double degreesFromEast, int count, double step = 50.0)
{
    QList<QPointF> points;
    // The angle runs counter-clockwise from east, so 90 points north. With a count of 1 neither
    // angle nor step matters: (0, 300, 0, 1) gives one station at easting 0, northing 300.
    const double a = degreesFromEast * std::numbers::pi / 180.0;
    for (int i = 0; i < count; ++i)
        points.append(QPointF(east + i * step * std::cos(a), north + i * step * std::sin(a)));
    return lineThrough(points);
}

// A window stand-in: loads start on request and finish when the test says so.
class FakeWindow : public mainwindow::LineOrderHost {
public:
    // Clearing hasModel hands the order a null model, which it has to answer with empty results.
    const core::DataModel* dataModel() const override { return hasModel ? &model : nullptr; }
    bool lineLoadFailed(int index) const override { return failed.contains(index); }
    bool ensureLineLoaded(int index) override
    {
        // Having stations is what counts as loaded, so a default core::Line or an index past the
        // line list makes a position sort wait. The failed set plays no part here: a request for a
        // failed line would still be counted as a started load.
        const core::ProjectDataset& d = model.dataset();
        if (index < d.lines.size() && !d.lines[index].stations.isEmpty())
            return true;
        // A second request for a line already in flight leaves loadsStarted alone, so the counter
        // gives distinct loads rather than calls.
        if (!inFlight.contains(index)) {
            inFlight.insert(index);
            ++loadsStarted;
        }
        return false;
    }
    const mainwindow::LineGeometry* findLineGeometry(const QString& key) const override
    {
        const auto it = geometries.constFind(key);
        // The pointer refers to the entry inside the hash, so it holds only until geometries is
        // next changed.
        return it == geometries.constEnd() ? nullptr : &*it;
    }
    void appendProjectHistory(const QString& action, const QString& details) override
    {
        history.append(action + QStringLiteral(": ") + details);
    }
    void showStatusMessage(const QString& text, int timeoutMs) override
    {
        statuses.append(QStringLiteral("%1 (%2)").arg(text).arg(timeoutMs));
    }
    QString activeLinePath() const override { return activePath; }
    void refreshLineOrderViews() override
    {
        ++refreshes;
        // This runs inside the order's own call. rebuildLineOrder must therefore not ask for a
        // refresh itself, or the two would call each other without end.
        if (order)
            order->rebuildLineOrder(true);
    }
    void setReorderLinesEnabled(bool enabled) override { reorderEnabled = enabled; }
    std::optional<LineReorderChoice> chooseLineReorder() override
    {
        ++menusShown;
        return choice;
    }

    // Installs the loaded line and tells the order, as the load's finished handler does.
    void finishLoad(int index, const core::Line& line)
    {
        core::ProjectDataset d = model.dataset();
        d.lines[index] = line;
        // The model gets the line before the order is told, because the waiting sort reads the new
        // stations from the model during continuePendingReorder.
        model.setDataset(d);
        inFlight.remove(index);
        order->continuePendingReorder(index, true);
    }

    core::DataModel model;
    bool hasModel = true;
    QSet<int> failed;
    QSet<int> inFlight;
    int loadsStarted = 0;
    QHash<QString, mainwindow::LineGeometry> geometries;
    QStringList history;
    QStringList statuses;
    QString activePath;
    int refreshes = 0;
    bool reorderEnabled = false;
    int menusShown = 0;
    // Empty stands for a menu closed without a choice.
    std::optional<LineReorderChoice> choice;
    // Not owned. finishLoad uses it without a null check, so it must be set first; SetUp does
    // that.
    LineOrder* order = nullptr;
};

class LineOrderTest : public shelltest::ProjectStoreTest {
protected:
    void SetUp() override
    {
        shelltest::ProjectStoreTest::SetUp();
        // The order takes the window in its constructor, so the pointer back can be set only once
        // both exist.
        window.order = &order;
    }
    // Lines named by their paths' base names ("L1" for "/survey/L1.cdi").
    void install(const QList<core::Line>& lines, QStringList paths = {})
    {
        // Default paths replace only an empty list. A test may pass more paths than lines, but
        // cannot ask for lines without paths this way.
        if (paths.isEmpty()) {
            for (int i = 0; i < int(lines.size()); ++i)
                paths.append(QStringLiteral("/survey/L%1.cdi").arg(i + 1));
        }
        core::ProjectDataset d;
        d.lines = lines;
        d.linePaths() = paths;
        // Only the model changes here. The order is not told, so its index list and the store keep
        // their earlier content until a rebuild or reorder runs.
        window.model.setDataset(d);
    }
    QStringList saved() const { return store().lineOrder(); }

    // Declaration order matters: the order's initialiser uses the window, and reverse destruction
    // lets the window outlive the order. store() is also called at this point, before SetUp has
    // run, so it must already be usable during construction.
    FakeWindow window;
    LineOrder order{window, store()};
};

// Numbers count from 1 as in the file names, so paths({4, 2}) names dataset indexes 3 and 1.
QStringList paths(std::initializer_list<int> numbers)
{
    QStringList out;
    for (int n : numbers)
        out.append(QStringLiteral("/survey/L%1.cdi").arg(n));
    return out;
}

// The mean eastings are 301, none, 100, none and 200, so ascending order is 2, 4, 0 with the
// keyless 1 and 3 last. Descending reverses the whole list, keyless lines included, which gives 3,
// 1, 0, 4, 2.
TEST_F(LineOrderTest, MeanEastDescendingPutsKeylessLinesFirst)
{
    install({lineThrough({{300, 0}, {302, 5}}), lineThrough({{kNaN, 0}}), lineThrough({{100, 0}}),
             lineThrough({{kNaN, kNaN}}), lineThrough({{150, 0}, {250, 9}})});
    EXPECT_EQ(order.computeLineOrder(mainwindow::MeanEastOrder), QList<int>({2, 4, 0, 1, 3}));
    order.startLineReorder(mainwindow::MeanEastOrder, true);
    EXPECT_EQ(saved(), paths({4, 2, 1, 5, 3}));
    EXPECT_EQ(window.history, QStringList{QStringLiteral("Reorder Lines: Order: L4, L2, L1, L5, L3")});
    EXPECT_EQ(order.order(), QList<int>({3, 1, 0, 4, 2}));
    EXPECT_EQ(window.loadsStarted, 0);
}

// The means are 50, 10, 50 and (0 + 20) / 2 = 10. The sort has to be stable, so 1 stays before 3
// and 0 before 2.
TEST_F(LineOrderTest, EqualMeanNorthingsKeepIndexOrder)
{
    install({lineThrough({{0, 50}}), lineThrough({{0, 10}}), lineThrough({{9, 50}}), lineThrough({{0, 0}, {0, 20}})});
    EXPECT_EQ(order.computeLineOrder(mainwindow::MeanNorthOrder), QList<int>({1, 3, 0, 2}));
}

TEST_F(LineOrderTest, MeanCoordinatesFallBackToTheLineGeometry)
{
    install({lineThrough({{10, 20}, {30, 40}}), core::Line{}, lineThrough({{kNaN, kNaN}})},
            {QStringLiteral("a"), QStringLiteral("b"), QString()});
    mainwindow::LineGeometry geometry;
    // The second value supplies the easting and the third the northing. A NaN drops only its own
    // coordinate, not the point: east is (500 + 700) / 2 = 600 and north is (7 + 9) / 2 = 8.
    geometry.points = {{0, 500, 7}, {0, 700, kNaN}, {0, kNaN, 9}};
    window.geometries.insert(QStringLiteral("b"), geometry);
    window.geometries.insert(QString(), geometry);  // an empty path is never looked up

    // Index 3 is just past the three lines and has no mean. In line number mode the key is the
    // index itself, so 7 gives 7.0 although no such line exists.
    const struct {
        int index;
        int mode;
        std::optional<double> mean;
    } cases[] = {
        {0, mainwindow::MeanEastOrder, 20.0}, {0, mainwindow::MeanNorthOrder, 30.0},
        {1, mainwindow::MeanEastOrder, 600.0}, {1, mainwindow::MeanNorthOrder, 8.0},
        {2, mainwindow::MeanEastOrder, std::nullopt}, {3, mainwindow::MeanEastOrder, std::nullopt},
        {-1, mainwindow::MeanEastOrder, std::nullopt}, {7, mainwindow::LineNumberOrder, 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " mode " << c.mode);
        EXPECT_EQ(order.lineMeanCoordinate(c.index, c.mode), c.mean);
    }
    // Without a model even line number mode, which needs no coordinates, has no key.
    window.hasModel = false;
    EXPECT_EQ(order.lineMeanCoordinate(0, mainwindow::LineNumberOrder), std::nullopt);
    EXPECT_TRUE(order.computeLineOrder(mainwindow::LineNumberOrder).isEmpty());
}

// The key is a line's offset across the survey's common direction. Rotating the whole survey
// should therefore leave the sequence alone, apart from a possible flip of sign.
TEST_F(LineOrderTest, RotatedNorthingFollowsTheMeanLineDirection)
{
    // Flown both ways: the doubled angle keeps opposite directions from cancelling out.
    const struct {
        double north;
        bool westward;
    } lines[] = {{300, false}, {100, true}, {200, false}, {250, true}};
    // At 135 degrees the direction is turned by 180 to -45, which negates the offsets: 300, 100,
    // 200, 250 become -300, -100, -200, -250, and ascending order is 0, 3, 2, 1. At 30 and -60 the
    // direction already points east, so nothing flips.
    const struct {
        double rotation;
        QList<int> order;
    } rotations[] = {
        {0.0, {1, 2, 3, 0, 4}},
        {30.0, {1, 2, 3, 0, 4}},
        {-60.0, {1, 2, 3, 0, 4}},
        {135.0, {0, 3, 2, 1, 4}},  // the mean direction is turned to point east: offsets count down
    };
    for (const auto& r : rotations) {
        SCOPED_TRACE(r.rotation);
        QList<core::Line> dataset;
        const double a = r.rotation * std::numbers::pi / 180.0;
        for (const auto& l : lines) {
            // Start across the line at its offset, then rotate the whole survey.
            const double e0 = -l.north * std::sin(a);
            const double n0 = l.north * std::cos(a);
            const double e1 = e0 + 1000.0 * std::cos(a);
            const double n1 = n0 + 1000.0 * std::sin(a);
            // A westward line has the same three points in reverse, so its centroid and offset
            // equal those of an eastward line and only the direction of flight differs.
            dataset.append(l.westward ? lineThrough({{e1, n1}, {(e0 + e1) / 2, (n0 + n1) / 2}, {e0, n0}})
                                      : lineThrough({{e0, n0}, {(e0 + e1) / 2, (n0 + n1) / 2}, {e1, n1}}));
        }
        dataset.append(core::Line{});  // a path without any points: no key
        install(dataset);
        const QList<std::optional<double>> keys = order.rotatedNorthings();
        ASSERT_EQ(keys.size(), 5);
        EXPECT_FALSE(keys[4].has_value());
        EXPECT_EQ(order.computeLineOrder(mainwindow::RotatedNorthingOrder), r.order);
        if (r.rotation == 0.0) {
            EXPECT_NEAR(*keys[0], 300.0, 1e-9);  // east-west lines: the centroid's northing
    }

    // Single-station lines give no direction, hence no keys: line-number order.
    install({lineAlong(0, 300, 0, 1), lineAlong(0, 100, 0, 1), lineAlong(0, 200, 0, 1)});
        }
    for (const std::optional<double>& key : order.rotatedNorthings())
        EXPECT_FALSE(key.has_value());
    EXPECT_EQ(order.computeLineOrder(mainwindow::RotatedNorthingOrder), QList<int>({0, 1, 2}));
}

// SavedOrder with reverse turns round whatever order is stored at that moment, so each call undoes
// the one before.
TEST_F(LineOrderTest, ReverseTwiceRestoresTheSavedOrderWithOneHistoryEntryEach)
{
    install({lineAlong(0, 0, 0, 2), lineAlong(0, 0, 0, 2), lineAlong(0, 0, 0, 2)});
    // This first rebuild writes the dataset order to the store, giving the reversals a known
    // start.
    order.rebuildLineOrder(false);
    ASSERT_EQ(saved(), paths({1, 2, 3}));

    order.startLineReorder(mainwindow::SavedOrder, true);
    EXPECT_EQ(saved(), paths({3, 2, 1}));
    order.startLineReorder(mainwindow::SavedOrder, true);
    EXPECT_EQ(saved(), paths({1, 2, 3}));
    EXPECT_EQ(window.history, QStringList({QStringLiteral("Reorder Lines: Order: L3, L2, L1"),
                                           QStringLiteral("Reorder Lines: Order: L1, L2, L3")}));

    // Line number order on a saved dataset order changes nothing and writes no history.
    order.startLineReorder(mainwindow::LineNumberOrder, false);
    EXPECT_EQ(window.history.size(), 2);
    // One refresh per startLineReorder call, including the last, which left the order as it was.
    // The direct rebuild adds none.
    EXPECT_EQ(window.refreshes, 3);
}

TEST_F(LineOrderTest, SavedEntriesMatchPathsThenUniqueFileNames)
{
    const QStringList cdi = {QStringLiteral("/p/A/L1.cdi"), QStringLiteral("/p/B/L2.cdi"), QStringLiteral("/p/C/L3.cdi"),
                             QStringLiteral("/p/D/L1.cdi")};
    install({core::Line{}, core::Line{}, core::Line{}, core::Line{}}, cdi);

    // A file name alone sorts its line into place; one naming two lines matches neither.
    store().setLineOrder({QStringLiteral("l3.CDI"), QStringLiteral("L1.cdi"), QStringLiteral("/p/B/L2.cdi"),
                          QStringLiteral("/p/C/L3.cdi"), QStringLiteral("gone.cdi")});
    QStringList names;
    // "l3.CDI" finds index 2 by file name regardless of case, "L1.cdi" fits indexes 0 and 3 and is
    // dropped, and the full L2 path gives 1. The L3 path repeats a line already placed and
    // "gone.cdi" fits nothing. Indexes 0 and 3 then follow in dataset order.
    EXPECT_EQ(order.storedLineOrder(&names), QList<int>({2, 1, 0, 3}));
    EXPECT_EQ(names, QStringList({cdi[2], cdi[1], cdi[0], cdi[3]}));

    // The next rebuild saves every line once by its full path.
    order.rebuildLineOrder(false);
    EXPECT_EQ(saved(), names);
    // positionOf is the inverse of the order list, with -1 for an index that is not in it.
    EXPECT_EQ(order.positionOf(2), 0);
    EXPECT_EQ(order.positionOf(3), 3);
    EXPECT_EQ(order.positionOf(9), -1);

    // A subset comes first in saved order, the rest in dataset order.
    store().setLineOrder({cdi[3], cdi[1]});
    EXPECT_EQ(order.storedLineOrder(), QList<int>({3, 1, 0, 2}));
}

// An exact path wins first; otherwise the file name is compared without case or folder and must
// fit one entry only. "L7" is thus index 3 by exact match, while "l7" fits both "L7" and "/c/L7"
// and gives -1.
TEST_F(LineOrderTest, IndexOfLinePath)
{
    const QStringList list = {QStringLiteral("/a/L1.cdi"), QStringLiteral("/b/l1.CDI"), QStringLiteral("/a/L2.cdi"),
                              QStringLiteral("L7"), QStringLiteral("/c/L7")};
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"/a/L1.cdi", 0}, {"/b/l1.CDI", 1}, {"L1.cdi", -1}, {"l2.CDI", 2}, {"/elsewhere/L2.cdi", 2},
        {"L7", 3},        {"l7", -1},       {"", -1},       {"L9.cdi", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mainwindow::indexOfLinePath(list, QString::fromUtf8(c.name)), c.index);
    }
}

// A line's own name wins over its path. Otherwise the file name loses only its last suffix, so
// "L100.2.cdi" becomes "L100.2".
TEST_F(LineOrderTest, DisplayNames)
{
    install({lineAlong(0, 0, 0, 1), core::Line{}, core::Line{}},
            {QStringLiteral("/x/L100.2.cdi"), QStringLiteral("/x/L200.cdi"), QStringLiteral("/x/L300.cdi"),
             QStringLiteral("archive-id")});
    core::ProjectDataset d = window.model.dataset();
    d.lines[1].name = QStringLiteral("Line 200");
    window.model.setDataset(d);
    EXPECT_EQ(order.lineDisplayName(0), QStringLiteral("L100.2"));
    EXPECT_EQ(order.lineDisplayName(1), QStringLiteral("Line 200"));
    EXPECT_EQ(order.lineDisplayName(3), QStringLiteral("archive-id"));  // beyond the line list
    EXPECT_EQ(order.lineDisplayName(4), QString());
    EXPECT_EQ(order.lineDisplayName(-1), QString());
    window.hasModel = false;
    EXPECT_EQ(order.lineDisplayName(1), QString());
}

// A position sort needs the stations of every line, so it is held until the awaited loads report
// back. Only one choice is held at a time.
TEST_F(LineOrderTest, PositionSortWaitsForLoadsAndALaterChoiceWins)
{
    install({lineThrough({{500, 10}}), lineThrough({{100, 30}}), core::Line{}});
    order.startLineReorder(mainwindow::MeanEastOrder, false);
    EXPECT_TRUE(order.reorderPending());
    EXPECT_EQ(order.awaitedLines(), QSet<int>({2}));
    EXPECT_EQ(window.statuses, QStringList{QStringLiteral("Loading lines to compute ordering... (3000)")});
    EXPECT_TRUE(window.history.isEmpty());

    order.startLineReorder(mainwindow::MeanNorthOrder, true);  // replaces the first choice
    EXPECT_EQ(window.loadsStarted, 1);
    EXPECT_EQ(window.statuses.size(), 2);
    order.continuePendingReorder(0, true);  // not awaited: ignored
    EXPECT_TRUE(order.reorderPending());

    window.finishLoad(2, lineThrough({{300, 20}, {300, 22}}));
    EXPECT_FALSE(order.reorderPending());
    EXPECT_EQ(saved(), paths({2, 3, 1}));  // northings 30, 21, 10 descending
    EXPECT_EQ(window.history.size(), 1);

    // A failed awaited load drops the reorder without a message of its own.
    install({lineThrough({{500, 10}}), core::Line{}});
    order.startLineReorder(mainwindow::MeanEastOrder, false);
    order.continuePendingReorder(1, false);
    EXPECT_FALSE(order.reorderPending());
    EXPECT_TRUE(order.awaitedLines().isEmpty());
    EXPECT_EQ(window.statuses.size(), 3);
    EXPECT_EQ(window.history.size(), 1);

    // A project switch drops a waiting reorder.
    order.startLineReorder(mainwindow::MeanEastOrder, false);
    order.cancelPendingReorder();
    // The load still completes and reports to the order, but with nothing pending it must not sort
    // or write history.
    window.finishLoad(1, lineThrough({{1, 1}}));
    EXPECT_EQ(window.history.size(), 1);
}

// A line that failed earlier would never report back, so waiting for it would leave the reorder
// pending for good. The message names the first failed line, or "a line" when its path is empty.
TEST_F(LineOrderTest, AnEarlierFailureStopsAPositionSort)
{
    const struct {
        QString failedPath;
        QString shown;
    } cases[] = {{QStringLiteral("/survey/L2.cdi"), QStringLiteral("L2")}, {QString(), QStringLiteral("a line")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        window.statuses.clear();
        window.loadsStarted = 0;
        // Left in place, index 2 from the first case would still count as in flight and the second
        // case would see no load started.
        window.inFlight.clear();
        install({lineThrough({{1, 1}}), core::Line{}, core::Line{}, core::Line{}},
                {QStringLiteral("/survey/L1.cdi"), c.failedPath, QStringLiteral("/survey/L3.cdi"),
                 QStringLiteral("/survey/L4.cdi")});
        window.failed = {1, 3};
        order.startLineReorder(mainwindow::RotatedNorthingOrder, false);
        EXPECT_FALSE(order.reorderPending());
        EXPECT_TRUE(order.awaitedLines().isEmpty());
        EXPECT_EQ(window.statuses,
                  QStringList{QStringLiteral("Unable to sort lines because %1 failed to load previously. (5000)")
                                  .arg(c.shown)});
        // Indexes 1 and 3 are not requested, as the window would have counted them. Index 2 is
        // requested although the sort is given up.
        EXPECT_EQ(window.loadsStarted, 1);  // line 3's load goes on
        EXPECT_TRUE(window.history.isEmpty());
    }
}

TEST_F(LineOrderTest, RebuildKeepsTheActiveLineAndTheMenuAction)
{
    install({lineAlong(0, 0, 0, 1), lineAlong(0, 0, 0, 1), lineAlong(0, 0, 0, 1)});
    store().setLineOrder(paths({3, 1, 2}));
    window.activePath = QStringLiteral("/survey/L1.cdi");
    order.setCurrentPosition(0);
    order.rebuildLineOrder(true);
    EXPECT_EQ(order.order(), QList<int>({2, 0, 1}));
    // The active L1 is dataset index 0, which the order 2, 0, 1 holds at position 1, so the
    // position moves from 0 to follow it.
    EXPECT_EQ(order.currentPosition(), 1);
    EXPECT_TRUE(window.reorderEnabled);

    // Without keeping the line, or with an unknown one, the position is only clamped.
    order.setCurrentPosition(7);
    order.rebuildLineOrder(false);
    // Three lines make 2 the last valid position, so 7 is pulled back to it.
    EXPECT_EQ(order.currentPosition(), 2);
    window.activePath = QStringLiteral("/survey/L9.cdi");
    order.rebuildLineOrder(true);
    EXPECT_EQ(order.currentPosition(), 2);
    EXPECT_EQ(order.clampCdiSelectionIndex(-4), 0);

    install({lineAlong(0, 0, 0, 1)});
    order.rebuildLineOrder(true);
    EXPECT_FALSE(window.reorderEnabled);
    // Paths that left the dataset are dropped from the store by the rebuild.
    EXPECT_EQ(saved(), paths({1}));
    EXPECT_EQ(order.currentPosition(), 0);

    install({});
    order.rebuildLineOrder(true);
    EXPECT_TRUE(saved().isEmpty());
    // With no lines there is no valid position, and 0 is the result.
    EXPECT_EQ(order.clampCdiSelectionIndex(3), 0);

    // Raised by hand, so that the false below can come only from the rebuild without a model.
    window.reorderEnabled = true;
    window.hasModel = false;
    order.rebuildLineOrder(true);
    EXPECT_FALSE(window.reorderEnabled);
    EXPECT_TRUE(order.order().isEmpty());
}

// With a single line the command stops before the menu is shown. An empty choice stops it after
// the menu, with nothing written to the history.
TEST_F(LineOrderTest, TheCommandNeedsTwoLinesAndAChoice)
{
    install({lineAlong(0, 0, 0, 1)});
    window.choice = LineReorderChoice{mainwindow::SavedOrder, true};
    order.handleReorderLines();
    EXPECT_EQ(window.menusShown, 0);

    install({lineAlong(0, 0, 0, 1), lineAlong(0, 0, 0, 1)});
    window.choice.reset();
    order.handleReorderLines();
    EXPECT_EQ(window.menusShown, 1);
    EXPECT_TRUE(window.history.isEmpty());

    window.choice = LineReorderChoice{mainwindow::SavedOrder, true};
    order.handleReorderLines();
    // No rebuild ran beforehand, so the order being reversed here is the dataset order.
    EXPECT_EQ(saved(), paths({2, 1}));

    const QList<mainwindow::ReorderLinesMenuEntry> entries = mainwindow::reorderLinesMenuEntries();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0].text, QStringLiteral("Line number"));
    EXPECT_EQ(entries[3].text, QStringLiteral("Sort by Mean East (Descending)"));
    EXPECT_TRUE(entries[3].choice.reverse);
    EXPECT_EQ(entries[3].choice.mode, mainwindow::MeanEastOrder);
}

}  // namespace
