/*
 * Tests the profile window as a whole: how series, line choices and ranges reach its rows, how
 * controls change them, and how rows are stored in the project and restored. Public calls go to
 * the window itself, while the probe reaches rows, plots and internal actions. Rows hold the
 * settings, plots show them, and the project store keeps them, so many tests check one change in
 * two or three of these places. Order matters for stored values: keys must be written before the
 * window opens, or before reloadSettings(), to be seen. Tests that loop over cases delete the
 * window and move to a new project folder each time, so that one case's settings don't reach the
 * next.
 */
#include "ProfileWindowTestSupport.h"
#include "common/WidgetRender.h"

#include "ui/common/widgets/FloatInputWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <limits>
#include "core/Nan.h"

namespace {

using core::kNaN;

// The found flag is dropped, so an empty graph isn't reported; callers check that the graph has
// data first.
QPair<double, double> keyExtent(QCPGraph* g)
{
    bool found = false;
    const QCPRange r = g->getKeyRange(found);
    return {r.lower, r.upper};
}

QPair<double, double> valueExtent(QCPGraph* g)
{
    bool found = false;
    const QCPRange r = g->getValueRange(found);
    return {r.lower, r.upper};
}

// Eight stations, 10 m apart, with one amplitude throughout. A mix of such gates gives a quartile
// that can be worked out by hand.
ui::ProfileSeries constantTem(int gate, double value)
{
    ui::ProfileSeries s;
    s.kind = 1;
    s.component = QStringLiteral("Z");
    s.gateIndex = gate;
    for (int i = 0; i < 8; ++i)
        s.points.append({10.0 * i, value});
    return s;
}

class ProfileWindowTest : public ProfileWindowTestBase {};

TEST_F(ProfileWindowTest, ANewWindowShowsTheDemoCurve)
{
    open();
    const auto graphs = probe().graphs(0);
    ASSERT_FALSE(graphs.isEmpty());
    EXPECT_EQ(graphs[0]->name(), "Demo");
    EXPECT_EQ(graphs[0]->data()->size(), 200);
    // 200 points from 0 to 4975 are 25 m apart, as 199 * 25 = 4975.
    EXPECT_EQ(keyExtent(graphs[0]), qMakePair(0.0, 4975.0));
    const auto values = valueExtent(graphs[0]);
    EXPECT_GE(values.first, 80.0);
    EXPECT_LE(values.second, 160.0);
    // Together with the bounds above, this shows that the curve comes within 1 of both 80 and 160
    // without leaving them.
    EXPECT_LT(values.first, 81.0);
    EXPECT_GT(values.second, 159.0);
    EXPECT_EQ(window->windowTitle(), "Profile");
    EXPECT_EQ(probe().mainPlot()->objectName(), "ProfileMainPlot");
}

TEST_F(ProfileWindowTest, SeriesSetTheLinearLimitOnlyWithoutAStoredOne)
{
    // In the quartile case, 16 of the 32 absolute values are 0.037, so the lower quartile is 0.037
    // and the power of ten below it 0.01. With all zeros there is no such power and the limit
    // becomes 1. Elevations have no say and leave the 0.5 the window opened with.
    const struct { const char* name; QList<ui::ProfileSeries> series; bool stored; double limit; } cases[] = {
        // Lower quartile of |amplitudes| 0.037 rounds down to 0.01.
        {"quartile", {constantTem(0, 0.037), constantTem(1, -0.037), constantTem(2, 0.9), constantTem(3, 2.0)}, false, 0.01},
        {"all zero", {constantTem(0, 0.0)}, false, 1.0},
        {"stored", {constantTem(0, 0.037)}, true, 0.5},
        {"elevation only", {[] { ui::ProfileSeries s; s.points = {{0, 0.002}, {1, 0.003}}; return s; }()}, false, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes before the store moves, so it isn't around to act on the next case's
        // folder.
        delete window.data();
        folders.push_back(std::make_unique<QTemporaryDir>());
        store().io().setProjectFolder(folders.back()->path());
        putProject("profile/linearLimit", 0.5);
        open();
        // Removed after opening: the window still holds 0.5, but the project has no stored limit,
        // which is what lets setSeries() choose one.
        if (!c.stored)
            store().io().remove(settings::Scope::Project, "profile/linearLimit");
        window->setSeries(c.series);
        EXPECT_DOUBLE_EQ(probe().linearLimit(), c.limit);
    }
    // Holds for the last case, whose one series is an elevation profile.
    EXPECT_FALSE(probe().hasTemSeries());
}

TEST_F(ProfileWindowTest, AnEmptySeriesListClearsChannelsAndKeepsFlagsByPosition)
{
    open();
    auto series = temSeries({"Z"}, 4);
    window->setSeries(series);
    EXPECT_EQ(probe().channels(), (QList<int>{0, 1, 2, 3}));
    auto* section = child<QWidget>(window, "ChannelSection");
    EXPECT_FALSE(section->isHidden());
    // Hides gate 1 through its legend item, as a user would. The calls below show that this flag
    // belongs to the position in the list, not to the series.
    probe().legendClick(probe().mainPlot()->legend->itemWithPlottable(probe().graphs(0)[1]));
    EXPECT_EQ(probe().seriesVisible(), (QList<bool>{true, false, true, true}));

    window->setSeries(series.mid(0, 2));  // shorter: the first flags stay
    EXPECT_EQ(probe().seriesVisible(), (QList<bool>{true, false}));
    window->setSeries(series);  // longer: new flags are visible
    EXPECT_EQ(probe().seriesVisible(), (QList<bool>{true, false, true, true}));

    const double limit = probe().linearLimit();
    window->setSeries({});
    EXPECT_FALSE(probe().hasTemSeries());
    EXPECT_TRUE(probe().seriesVisible().isEmpty());
    EXPECT_TRUE(probe().channels().isEmpty());
    EXPECT_TRUE(section->isHidden());
    // The section's two boxes choose the first and last channel; with no channels both are emptied
    // and disabled.
    const auto combos = section->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 2);
    for (QComboBox* combo : combos) {
        EXPECT_EQ(combo->count(), 0);
        EXPECT_FALSE(combo->isEnabled());
    }
    // An empty list gives no amplitudes to derive a limit from, so the earlier one stays.
    EXPECT_DOUBLE_EQ(probe().linearLimit(), limit);
    // With no series each plot keeps one hidden graph and the default extents.
    ASSERT_EQ(probe().graphs(0).size(), 1);
    EXPECT_FALSE(probe().graphs(0)[0]->visible());
    EXPECT_DOUBLE_EQ(probe().rows()[0].dataStationMax, 1.0);
    EXPECT_DOUBLE_EQ(probe().rows()[0].dataAmplitudeMin, -1.0);
}

TEST_F(ProfileWindowTest, LineChoicesNeverRequestALine)
{
    open();
    // Counts across the fills below, which change the current index from code. If one of them sent
    // a request, filling the box would load a line nobody picked.
    QSignalSpy requests(window.data(), &ProfileWindow::lineSelectionRequested);
    auto* combo = child<QComboBox>(window, "ProfileLineCombo");
    // Three names but two paths: the name without a path is left out, so the box has two entries.
    window->setLineChoices({"L1", "L2", "L3"}, {"/p/l1", "/p/l2"}, "/p/l2");
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    // A path that isn't in the list selects the first line.
    window->setLineChoices({"L1", "L2"}, {"/p/l1", "/p/l2"}, "/p/other");
    EXPECT_EQ(combo->currentIndex(), 0);
    window->setLineChoices({"L1", "L2"}, {"/p/l1", "/p/l2"}, "/P/L2");  // paths compare case-sensitively
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(combo->isEnabled());
    window->setLineChoices({}, {}, {});
    EXPECT_EQ(combo->count(), 0);
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(requests.count(), 0);

    window->setLineChoices({"L1", "L2"}, {"/p/l1", "/p/l2"}, "/p/l1");
    combo->setCurrentIndex(1);  // the user's pick does request it
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests[0][0].toString(), "/p/l2");
}

TEST_F(ProfileWindowTest, PushedStationRangesAreOrderedWidenedAndSavedOnce)
{
    open();
    window->setSeries(temSeries({"Z"}, 3, 100));
    QSignalSpy ranges(window.data(), &ProfileWindow::stationRangeChanged);
    // The pair 900, 100 is put in order. The pair 5, 5 has no width, so its upper end moves up by
    // 1 to 6.
    const struct { double a, b, lo, hi; } cases[] = {{900, 100, 100, 900}, {5, 5, 5, 6}};
    for (const auto& c : cases) {
        window->setStationRange(c.a, c.b);
        EXPECT_EQ(probe().mainPlot()->xAxis->range().lower, c.lo);
        EXPECT_EQ(probe().mainPlot()->xAxis->range().upper, c.hi);
        EXPECT_FALSE(probe().rows()[0].stationAutoRange);
        EXPECT_EQ(probe().rows()[0].stationMax, c.hi);
        EXPECT_FALSE(child<QCheckBox>(window, "ProfileStationAutoCheck")->isChecked());
    }
    EXPECT_EQ(ranges.count(), 0);  // pushed ranges are not echoed back

    // A range with a NaN end is ignored, so the 5..6 from the last case stays.
    window->setStationRange(kNaN, 10);
    EXPECT_EQ(probe().mainPlot()->xAxis->range().upper, 6.0);

    putProject("profile/activeRowIndex", 5);  // a save would write 1 over it
    window->setStationRange(5, 6);  // the current manual range again
    EXPECT_EQ(projectValue("profile/activeRowIndex").toInt(), 5);
}

TEST_F(ProfileWindowTest, AMaximisedWindowClosesWithItsNormalGeometry)
{
    open();
    window->setGeometry(100, 120, 700, 400);
    window->show();
    QApplication::processEvents();
    // Read back after showing, since the window system may have changed the requested size.
    const QRect normal = window->geometry();
    window->showMaximized();
    QApplication::processEvents();
    QSignalSpy closed(window.data(), &ProfileWindow::windowClosed);
    window->close();
    QApplication::processEvents();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed[0][1].toBool());
    // The size is compared but not the position, which a window manager may shift.
    EXPECT_EQ(closed[0][0].toRect().size(), normal.size());
    // processEvents() doesn't deliver deferred deletes here, so they are sent explicitly before
    // the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());  // closing deletes it
}

TEST_F(ProfileWindowTest, StoredKeysRestoreWithFallbacksAndClamps)
{
    struct Case {
        const char* name;
        QList<QPair<QString, QVariant>> keys;
        std::function<void(ProfileWindowProbe&)> check;
    };
    const QList<Case> cases = {
        {"defaults", {}, [](ProfileWindowProbe& p) {
             EXPECT_EQ(p.stackedRowCount(), 1);
             EXPECT_EQ(p.rows()[0].startChannel, 0);
             EXPECT_EQ(p.rows()[0].endChannel, 511);
             EXPECT_EQ(p.rows()[0].scaleMode, ProfileScaleLogLinear);
             EXPECT_EQ(p.rows()[0].colourMode, ProfileColourLut);
             EXPECT_DOUBLE_EQ(p.rows()[0].lineStrokeWidth, 2.0);
             EXPECT_TRUE(p.rows()[0].stationAutoRange);
             EXPECT_TRUE(p.rows()[0].amplitudeAutoRange);
             EXPECT_FALSE(child<QCheckBox>(p.w, "ProfileShowDecayCheck")->isChecked());
         }},
        {"start 1", {{"profile/startChannel", 1}}, [](ProfileWindowProbe& p) { EXPECT_EQ(p.rows()[0].startChannel, 0); }},
        {"start 2, end below", {{"profile/startChannel", 5}, {"profile/endChannel", 2}},
         [](ProfileWindowProbe& p) {
             // These global channel keys count from 1: 5 becomes index 4. The stored end, 2, is
             // index 1 and lies below the start, so it is raised to 4.
             EXPECT_EQ(p.rows()[0].startChannel, 4);
             EXPECT_EQ(p.rows()[0].endChannel, 4);
         }},
        {"old emphasis key", {{"profile/emphasizeEveryNthChannel", 4}},
         [](ProfileWindowProbe& p) { EXPECT_EQ(p.rows()[0].emphasiseEveryNthChannel, 4); }},
        {"new emphasis key wins", {{"profile/emphasizeEveryNthChannel", 4}, {"profile/emphasiseEveryNthChannel", 8}},
         [](ProfileWindowProbe& p) { EXPECT_EQ(p.rows()[0].emphasiseEveryNthChannel, 8); }},
        {"emphasis -3", {{"profile/emphasiseEveryNthChannel", -3}},
         [](ProfileWindowProbe& p) { EXPECT_EQ(p.rows()[0].emphasiseEveryNthChannel, 0); }},
        {"emphasis 300", {{"profile/emphasizeEveryNthChannel", 300}},
         [](ProfileWindowProbe& p) { EXPECT_EQ(p.rows()[0].emphasiseEveryNthChannel, 128); }},
        {"mode texts", {{"profile/scaleMode", " log "}, {"profile/colourMode", "whatever"}},
         [](ProfileWindowProbe& p) {
             // The scale text is matched after trimming and without regard to case; an unknown
             // colour text falls back to the lookup table.
             EXPECT_EQ(p.rows()[0].scaleMode, ProfileScaleLog);
             EXPECT_EQ(p.rows()[0].colourMode, ProfileColourLut);
         }},
        {"row component entries",
         {{"profile/rowPanelStates", QStringList{"row1"}},
          {"profile/rows/row1/componentStyles", QStringList{"Z=2, X=3", "=4", "Y=dotted"}},
          {"profile/rows/row1/componentVisibility", QStringList{"Z=TRUE", "X=0"}}},
         [](ProfileWindowProbe& p) {
             // One entry may hold several pairs separated by commas. "=4" has no component and
             // "Y=dotted" no number, so both are dropped, and the names become lower-case keys.
             EXPECT_EQ(p.rows()[0].componentStyles, (QHash<QString, int>{{"z", 2}, {"x", 3}}));
             EXPECT_EQ(p.rows()[0].componentVisibility, (QHash<QString, bool>{{"z", true}, {"x", false}}));
         }},
        {"two keys for three rows",
         {{"profile/stackedRowCount", 3}, {"profile/componentStyles", QStringList{"Z=4"}},
          {"profile/rowPanelStates", QStringList{"row1", "row2"}},
          {"profile/rows/row1/startChannel", 2}, {"profile/rows/row2/scaleMode", "Linear"},
          {"profile/rows/row2/componentStyles", QStringList{"X=5"}}},
         [](ProfileWindowProbe& p) {
             ASSERT_EQ(p.rows().size(), 3);
             // The keys under rows/ count from 0, unlike the global ones, so the stored 2 stays 2.
             EXPECT_EQ(p.rows()[0].startChannel, 2);
             EXPECT_EQ(p.rows()[1].scaleMode, ProfileScaleLinear);
             EXPECT_EQ(p.rows()[1].componentStyles, (QHash<QString, int>{{"x", 5}}));
             EXPECT_EQ(p.rows()[0].componentStyles, (QHash<QString, int>{{"z", 4}}));  // the template's
             // The third row has no stored state and gets plain defaults. It doesn't take the
             // global Z style, which goes to the first row alone.
             EXPECT_EQ(p.rows()[2].scaleMode, ProfileScaleLogLinear);
             EXPECT_TRUE(p.rows()[2].componentStyles.isEmpty());
             EXPECT_TRUE(child<QCheckBox>(p.w, "ProfileShowDecayCheck")->isChecked());  // stored rows: Decay as stored
         }},
        {"json rows",
         {{"profile/stackedRowCount", 2}, {"profile/componentStyles", QStringList{"Z=4"}},
          {"profile/rowPanelStates", QStringList{R"({"scaleMode":"Log","startChannel":3})", "[1]"}}},
         [](ProfileWindowProbe& p) {
             ASSERT_EQ(p.rows().size(), 2);
             EXPECT_EQ(p.rows()[0].scaleMode, ProfileScaleLog);
             EXPECT_EQ(p.rows()[0].startChannel, 3);
             EXPECT_EQ(p.rows()[0].componentStyles, (QHash<QString, int>{{"z", 4}}));  // the global styles
             // "[1]" is valid JSON but not an object, so that row falls back to defaults.
             EXPECT_EQ(p.rows()[1].scaleMode, ProfileScaleLogLinear);
             EXPECT_TRUE(p.rows()[1].componentStyles.isEmpty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete window.data();
        folders.push_back(std::make_unique<QTemporaryDir>());
        store().io().setProjectFolder(folders.back()->path());
        for (const auto& [key, value] : c.keys)
            putProject(key, value);
        // The keys have to be in the store by now, as the window reads them while it opens.
        open();
        ProfileWindowProbe p = probe();
        c.check(p);
    }
}

TEST_F(ProfileWindowTest, SavingWritesEveryRowAndStagesNothingTheSecondTime)
{
    open();
    window->setSeries(temSeries({"Z", "X"}, 6));
    probe().setStackedRowCount(3);
    probe().spread();
    probe().save();  // after the re-plot has settled the ranges
    EXPECT_EQ(projectValue("profile/rowPanelStates").toStringList(), (QStringList{"row1", "row2", "row3"}));
    // Six gates over three rows give the index pairs 0-1, 2-3 and 4-5.
    EXPECT_EQ(projectValue("profile/rows/row1/startChannel").toInt(), 0);
    EXPECT_EQ(projectValue("profile/rows/row1/endChannel").toInt(), 1);
    EXPECT_EQ(projectValue("profile/rows/row3/startChannel").toInt(), 4);
    EXPECT_EQ(projectValue("profile/rows/row3/scaleMode").toString(), "LogLinear");
    EXPECT_EQ(projectValue("profile/startChannel").toInt(), 1);  // counted from 1
    EXPECT_EQ(projectValue("profile/endChannel").toInt(), 2);
    EXPECT_EQ(projectValue("profile/stackedRowCount").toInt(), 3);

    // Writes staged values to disk, so the file can be read and compared.
    ASSERT_TRUE(store().io().flush());
    const auto fileText = [this] {
        // A file that can't be opened gives empty text, which the assertion below catches; two
        // empty texts would otherwise compare as equal.
        QFile file(project.filePath("tessaron.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileText();
    ASSERT_FALSE(before.isEmpty());
    probe().save();
    ASSERT_TRUE(store().io().flush());
    const QList<QByteArray> was = before.split('\n');
    const QList<QByteArray> now = fileText().split('\n');
    // Compared line by line without regard to order; with the equal count below, a new, changed or
    // lost line still fails.
    for (const QByteArray& line : now)
        EXPECT_TRUE(was.contains(line)) << line.toStdString();
    EXPECT_EQ(now.size(), was.size());
}

TEST_F(ProfileWindowTest, RowCountChangesWaitForTheSpinBoxToSettle)
{
    open();
    window->setSeries(temSeries({"Z"}, 4));
    int plotsMade = 0;
    // Counts the children added to the plot container, each new row plot being one. It returns
    // false so the container still gets its events.
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ChildAdded)
                ++*count;
            return false;
        }
    } counter(&plotsMade);
    probe().plotContainer()->installEventFilter(&counter);
    auto* spin = child<QSpinBox>(window, "ProfileStackedRows");
    for (const int n : {2, 3, 5}) {
        spin->setValue(n);
        QCoreApplication::processEvents();
    }
    // Still one row although events were processed after each step: the change waits until the box
    // has been left alone.
    EXPECT_EQ(probe().stackedRowCount(), 1);
    // Ends at the first change. Had the box gone through 2 or 3 rows on the way, the next check
    // would see that count instead of 5.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe().stackedRowCount() != 1; }, 20000));
    EXPECT_EQ(probe().stackedRowCount(), 5);
    EXPECT_EQ(probe().stackedPlots().size(), 4);
    EXPECT_EQ(plotsMade, 4);  // built once, for five rows
    probe().plotContainer()->removeEventFilter(&counter);

    // Nine rows are held to eight.
    probe().setStackedRowCount(9);
    const auto plots = probe().stackedPlots();
    ASSERT_EQ(plots.size(), 7);
    // The main plot is the first row, so the stacked plots are numbered from 2 and eight rows have
    // seven of them.
    EXPECT_EQ(plots.first()->objectName(), "ProfileStackedPlot2");
    EXPECT_EQ(plots.last()->objectName(), "ProfileStackedPlot8");
}

TEST_F(ProfileWindowTest, SpreadSplitsTheChannelsIntoBlocks)
{
    const struct { int gates; int rows; QList<QPair<int, int>> ranges; } cases[] = {
        {10, 3, {{0, 3}, {4, 6}, {7, 9}}},
        {2, 4, {{0, 0}, {1, 1}, {0, 1}, {0, 1}}},
    };
    for (const auto& c : cases) {
        reopenOnFreshProject();
        window->setSeries(temSeries({"Z"}, c.gates));
        probe().setStackedRowCount(c.rows);
        probe().spread();
        QList<QPair<int, int>> got;
        for (const auto& row : probe().rows())
            got.append({row.startChannel, row.endChannel});
        EXPECT_EQ(got, c.ranges) << c.gates << " over " << c.rows;
    }
}

TEST_F(ProfileWindowTest, RemovingRowsKeepsTheEditingRowInPlace)
{
    const struct { int rows; int editing; int expectedActive; int marker; } cases[] = {
        {3, 1, 1, 30},  // row 3 moves up into place 2
        {3, 2, 1, 20},  // the last row goes: row 2 becomes the editing row
    };
    for (const auto& c : cases) {
        reopenOnFreshProject();
        window->setSeries(temSeries({"Z"}, 4));
        probe().setStackedRowCount(c.rows);
        for (int i = 0; i < c.rows; ++i)
            probe().rows()[i].emphasiseEveryNthChannel = 10 * (i + 1);
        probe().selectEditingRow(c.editing);
        probe().removeRow();
        EXPECT_EQ(probe().stackedRowCount(), c.rows - 1);
        EXPECT_EQ(probe().rows().size(), c.rows - 1);
        EXPECT_EQ(probe().activeRow(), c.expectedActive);
        EXPECT_EQ(probe().rows()[c.expectedActive].emphasiseEveryNthChannel, c.marker);
        // The spin box must follow too, or it would show a count that no longer holds.
        EXPECT_EQ(child<QSpinBox>(window, "ProfileStackedRows")->value(), c.rows - 1);
    }
    // Lowering 4 → 2 while editing row 4 edits row 2; raising copies the editing row.
    reopenOnFreshProject();
    probe().setStackedRowCount(4);
    probe().selectEditingRow(3);
    probe().setStackedRowCount(2);
    EXPECT_EQ(probe().activeRow(), 1);
    probe().selectEditingRow(0);
    // Set through the control, so it goes into the editing row, here the first. The row added next
    // must carry the same width.
    child<QDoubleSpinBox>(window, "ProfileLineWidth")->setValue(3.5);
    probe().setStackedRowCount(3);
    ASSERT_EQ(probe().rows().size(), 3);
    EXPECT_DOUBLE_EQ(probe().rows()[2].lineStrokeWidth, 3.5);
    EXPECT_EQ(probe().activeRow(), 0);
    // One row: Remove does nothing.
    probe().setStackedRowCount(1);
    probe().removeRow();
    EXPECT_EQ(probe().stackedRowCount(), 1);
}

TEST_F(ProfileWindowTest, AllRowsTakesAppearanceButLeavesRangesPerRow)
{
    open();
    window->setSeries(temSeries({"Z"}, 9));
    probe().setStackedRowCount(3);
    probe().spread();
    QSignalSpy status(window.data(), &ProfileWindow::statusMessageRequested);
    probe().selectEditingRow(1);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Profile — Editing row 2 of 3"));
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][0].toString(), "Editing row 2 of 3");
    probe().selectEditingRow(1);
    EXPECT_EQ(status.count(), 1);  // the same row posts nothing

    auto* selector = child<QComboBox>(window, "ProfileRowSelector");
    // The entry with data -1 stands for all rows; the others carry their row index.
    selector->setCurrentIndex(selector->findData(-1));
    EXPECT_TRUE(probe().editAllRows());
    EXPECT_EQ(status.last()[0].toString(), "Editing all rows");
    // One click must reach all three rows, and the channel blocks from spread() must come through
    // it unchanged.
    window->findChildren<QRadioButton*>().at(0)->setChecked(true);  // "Log"
    // Choosing the third row ends all-rows editing.
    selector->setCurrentIndex(selector->findData(2));
    EXPECT_FALSE(probe().editAllRows());
    QList<QPair<int, int>> ranges;
    for (const auto& row : probe().rows()) {
        EXPECT_EQ(row.scaleMode, ProfileScaleLog);
        ranges.append({row.startChannel, row.endChannel});
    }
    EXPECT_EQ(ranges, (QList<QPair<int, int>>{{0, 2}, {3, 5}, {6, 8}}));

    // A row count change leaves all-rows mode; one row titles the window "Profile".
    selector->setCurrentIndex(selector->findData(-1));
    probe().setStackedRowCount(4);
    EXPECT_FALSE(probe().editAllRows());
    probe().setStackedRowCount(1);
    EXPECT_EQ(window->windowTitle(), "Profile");
    // With one row there is nothing to choose between, so the all-rows entry goes as well.
    EXPECT_EQ(selector->count(), 1);
    EXPECT_FALSE(selector->isEnabled());
}

// Wide curves over thousands of stations: a solid one is inked all along, a dotted one keeps its
// dots although each piece between stations is well under a pixel long.
TEST_F(ProfileWindowTest, WideCurvesKeepTheirPatternAcrossStations)
{
    open();
    QList<ui::ProfileSeries> series;
    // W solid at the top, X dotted in the middle, Y at the bottom (styles follow the sorted components).
    for (const auto& [component, amplitude] : {std::pair{"W", 1000.0}, std::pair{"X", 30.0}, std::pair{"Y", 1.0}}) {
        ui::ProfileSeries s;
        s.kind = 1;
        s.component = s.componentLabel = QLatin1String(component);
        s.gateIndex = 0;
        s.gateTimeMs = 0.01;
        s.hasGateTimes = true;
        s.name = QStringLiteral("%1 CH01").arg(s.component);
        // 4000 stations 0.25 m apart span about 1000 m. On a 1200 pixel wide plot a piece between
        // two stations is at most about 0.3 pixels long, far shorter than a dot, so a pattern that
        // restarted at each station would be lost.
        for (int i = 0; i < 4000; ++i)
            s.points.append({0.25 * i, amplitude});
        series.append(s);
    }
    window->setSeries(series);
    QCustomPlot* plot = probe().mainPlot();
    testsupport::resizeTo(*plot, 1200, 700);
    plot->replot();
    QImage image(plot->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block closes the painter before the pixels are read.
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        plot->toPainter(&painter, plot->width(), plot->height());
    }
    const QRect rect = plot->axisRect()->rect();
    struct Case {
        int graph;
        Qt::PenStyle style;
        double lowest, highest;  // share of columns inked
    };
    // A solid curve may miss 3 percent of the columns. A dotted one must show both ink and gaps,
    // hence a lower and an upper bound.
    for (const Case& c : {Case{0, Qt::SolidLine, 0.97, 1.0}, Case{1, Qt::DotLine, 0.45, 0.85}}) {
        QCPGraph* graph = probe().graphs(0).at(c.graph);
        ASSERT_EQ(graph->pen().style(), c.style);
        // The amplitude is constant, so the first point gives the pixel row for the whole curve.
        const int y = int(std::lround(graph->valueAxis()->coordToPixel(graph->data()->at(0)->value)));
        const QColor ink = graph->pen().color();
        int inked = 0, columns = 0;
        // Samples the columns from a fifth to half of the axis width, one pixel at a time.
        for (int x = rect.left() + rect.width() / 5; x < rect.left() + rect.width() / 2; ++x, ++columns) {
            const QColor p = image.pixelColor(x, y);
            // A column counts as inked if its three colour differences add up to less than 90,
            // which allows for antialiasing: 20 off in each channel is 60 and still counts.
            inked += std::abs(p.red() - ink.red()) + std::abs(p.green() - ink.green()) + std::abs(p.blue() - ink.blue()) < 90;
        }
        const double share = double(inked) / columns;
        EXPECT_GE(share, c.lowest) << c.style;
        EXPECT_LE(share, c.highest) << c.style;
    }
}

TEST_F(ProfileWindowTest, RowPlotsFollowColourModeEmphasisAndStyles)
{
    open();
    window->setSeries(temSeries({"Z", "X", "Y", "W"}, 20));
    child<QRadioButton>(window, "ProfileColourMono")->setChecked(true);
    const auto graphs = probe().graphs(0);
    for (int g : {0, 4, 19})
        EXPECT_EQ(graphs[g]->pen().color().alpha(), 190) << g;

    auto* emphasis = child<QComboBox>(window, "ProfileEmphasiseNth");
    emphasis->setCurrentIndex(emphasis->findData(5));
    auto* from = child<QWidget>(window, "ChannelSection")->findChildren<QComboBox*>().at(0);
    // The data is the gate index, so 3 is shown to the user as channel 4.
    from->setCurrentIndex(from->findData(3));
    // Components sort by label: W, X, Y, Z; W and Y solid, X and Z dotted.
    const int base = 3 * 20;  // component W's series come fourth in the list
    for (int gate = 3; gate < 20; ++gate) {
        // Emphasis counts from the first channel shown, not from gate 0: with a start of 3 it
        // falls on gates 3, 8, 13 and 18.
        const bool emphasised = (gate - 3) % 5 == 0;
        QCPGraph* g = graphs[base + gate];
        EXPECT_EQ(g->pen().color().alpha(), emphasised ? 255 : 190) << gate;
        EXPECT_DOUBLE_EQ(g->pen().widthF(), emphasised ? 2.8 : 2.0) << gate;
        EXPECT_EQ(g->pen().style(), Qt::SolidLine);
        EXPECT_EQ(graphs[gate]->pen().style(), Qt::DotLine);  // Z
    }
    EXPECT_FALSE(graphs[base + 2]->visible());  // outside the channel window
    EXPECT_EQ(probe().mainPlot()->xAxis->label(), "Station (m)");

    probe().setStackedRowCount(2);
    // Four components are shortened to the first and a count of the others. Indexes 3 to 19 read
    // as channels 4 to 20. With a single row the title was the plain station text.
    EXPECT_EQ(probe().mainPlot()->xAxis->label(), QString::fromUtf8("W +3  •  Station (m)  •  Ch 4–20"));
    EXPECT_EQ(probe().stackedPlots()[0]->xAxis->label(), QString::fromUtf8("W +3  •  Station (m)  •  Ch 4–20"));
}

TEST_F(ProfileWindowTest, AxisTitlesSummariseComponentsAndUnits)
{
    open();
    window->setSeries(temSeries({"Z", "X"}, 20));
    probe().setStackedRowCount(2);
    probe().selectEditingRow(1);
    // Selecting a row replaces the component boxes, and the old ones wait for a deferred delete.
    // Sending it now keeps them out of findChildren(), which would otherwise return more than two.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto checks = child<QWidget>(window, "TemComponentSection")->findChildren<QCheckBox*>();
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0]->text(), "X:");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checks[0]->setChecked(false);  // hide X in row 2
    // One name is written alone and two are joined with a slash, as the first row's title below
    // shows.
    EXPECT_EQ(probe().stackedPlots()[0]->xAxis->label(), QString::fromUtf8("Z  •  Station (m)  •  Ch 1–20"));
    EXPECT_EQ(probe().mainPlot()->xAxis->label(), QString::fromUtf8("X / Z  •  Station (m)  •  Ch 1–20"));
    EXPECT_EQ(probe().mainPlot()->yAxis->label(), "pV/Am^4 (log/linear)");

    // Elevation profiles title the value axes "RL (m)".
    ui::ProfileSeries rl;
    rl.points = {{0, 100}, {10, 110}};
    window->setSeries({rl});
    EXPECT_EQ(probe().stackedPlots()[0]->yAxis->label(), "RL (m)");
    EXPECT_EQ(child<QCheckBox>(window, "ProfileAmplitudeAutoCheck")->toolTip(), "Auto RL range");
    // Elevations have no component or channels, so the title says TEM and leaves out the channel
    // part.
    EXPECT_EQ(probe().stackedPlots()[0]->xAxis->label(), QString::fromUtf8("TEM  •  Station (m)"));
}

TEST_F(ProfileWindowTest, ALegendClickHidesASeriesInEveryRow)
{
    open();
    window->setSeries(temSeries({"Z"}, 4));
    probe().setStackedRowCount(2);
    // Taken from the second row's legend, so hiding the curve in the first row proves the flag is
    // shared. The click below goes the other way.
    auto* item = probe().stackedPlots()[0]->legend->itemWithPlottable(probe().graphs(1)[2]);
    ASSERT_TRUE(item);
    probe().legendClick(item);
    EXPECT_FALSE(probe().graphs(0)[2]->visible());
    EXPECT_FALSE(probe().graphs(1)[2]->visible());
    probe().legendClick(probe().mainPlot()->legend->itemWithPlottable(probe().graphs(0)[3]));
    EXPECT_FALSE(probe().graphs(1)[3]->visible());
}

TEST_F(ProfileWindowTest, ManualRangesAreWidenedStoredAndShown)
{
    open();
    window->setSeries(temSeries({"Z"}, 4, 50));
    auto* autoBox = child<QCheckBox>(window, "ProfileStationAutoCheck");
    auto* minInput = child<ui::FloatInputWidget>(window, "ProfileStationMin");
    auto* maxInput = child<ui::FloatInputWidget>(window, "ProfileStationMax");
    EXPECT_FALSE(minInput->isEnabled());
    autoBox->setChecked(false);
    EXPECT_TRUE(minInput->isEnabled());
    // Both inputs end at 250, an empty range, so the upper end is moved to 251. The plot, the row,
    // the input and the stored key must all show the widened value, not the typed one.
    minInput->lineEdit()->setText("250");
    maxInput->lineEdit()->setText("250");
    EXPECT_EQ(probe().mainPlot()->xAxis->range().lower, 250.0);
    EXPECT_EQ(probe().mainPlot()->xAxis->range().upper, 251.0);
    EXPECT_EQ(probe().rows()[0].stationMax, 251.0);
    EXPECT_DOUBLE_EQ(maxInput->value(), 251.0);
    EXPECT_DOUBLE_EQ(projectValue("profile/stationMax").toDouble(), 251.0);

    // Reset returns to the data extent.
    autoBox->setChecked(true);
    // Fifty stations 10 m apart end at 490.
    EXPECT_EQ(probe().mainPlot()->xAxis->range().upper, 490.0);
}

TEST_F(ProfileWindowTest, DraggingTheEditingRowsPlotMovesEveryPlotAndSavesThatRow)
{
    open();
    window->setSeries(temSeries({"Z"}, 6, 100));
    probe().setStackedRowCount(3);
    probe().selectEditingRow(1);
    QCustomPlot* row2 = probe().stackedPlots()[0];
    QCustomPlot* row3 = probe().stackedPlots()[1];
    row2->xAxis->setRange(200, 400);  // as a drag does
    // The other plots follow what is shown, but the range is stored in the editing row alone, so
    // the first row's settings keep their own minimum.
    for (QCustomPlot* p : {probe().mainPlot(), row2, row3})
        EXPECT_EQ(p->xAxis->range(), QCPRange(200, 400));
    EXPECT_EQ(probe().rows()[1].stationMin, 200.0);
    EXPECT_EQ(probe().rows()[1].stationMax, 400.0);
    EXPECT_EQ(projectValue("profile/rows/row2/stationMin").toDouble(), 200.0);
    EXPECT_NE(probe().rows()[0].stationMin, 200.0);

    row3->xAxis->setRange(600, 700);  // not the editing row: only its own plot
    EXPECT_EQ(probe().mainPlot()->xAxis->range(), QCPRange(200, 400));
    EXPECT_EQ(probe().rows()[1].stationMax, 400.0);
    // The third row's stored maximum still equals the first row's: 700 wasn't saved.
    EXPECT_EQ(projectValue("profile/rows/row3/stationMax").toDouble(), projectValue("profile/rows/row1/stationMax").toDouble());

    // Applying the rows' ranges never captures them back.
    const double before = probe().rows()[1].stationMax;
    probe().rows()[1].stationAutoRange = true;
    // With auto range on, the plots go to the data extent. That change of the axis mustn't be
    // taken for a drag, so the row keeps its manual 400.
    probe().applyAxisRanges();
    EXPECT_EQ(probe().rows()[1].stationMax, before);
}

TEST_F(ProfileWindowTest, AppearanceControlsEnableAndClamp)
{
    open();
    window->setSeries(temSeries({"Z"}, 8));
    auto* limit = child<ui::FloatInputWidget>(window, "ProfileLinearLimit");
    const auto radios = child<QWidget>(window, "ProfileStyleSection")->findChildren<QRadioButton*>();
    QRadioButton* linear = radios.at(2);
    EXPECT_TRUE(limit->isEnabled());
    linear->setChecked(true);
    // A linear scale has no linear part to limit, so the input has no effect there and is
    // disabled.
    EXPECT_FALSE(limit->isEnabled());
    EXPECT_EQ(probe().rows()[0].scaleMode, ProfileScaleLinear);
    EXPECT_EQ(projectValue("profile/scaleMode").toString(), "Linear");

    QComboBox* lut = nullptr;
    for (QComboBox* c : child<QWidget>(window, "ProfileStyleSection")->findChildren<QComboBox*>()) {
        // The colour table box has no object name; the section's emphasis box has one, which tells
        // them apart.
        if (c->objectName().isEmpty())
            lut = c;
    }
    ASSERT_TRUE(lut);
    ASSERT_GT(lut->count(), 1);
    EXPECT_TRUE(lut->isEnabled());
    child<QRadioButton>(window, "ProfileColourMono")->setChecked(true);
    EXPECT_FALSE(lut->isEnabled());

    auto* width = child<QDoubleSpinBox>(window, "ProfileLineWidth");
    // Above the box's maximum of 10, so the value is held there.
    width->setValue(25.0);
    EXPECT_DOUBLE_EQ(probe().rows()[0].lineStrokeWidth, 10.0);

    // From 7 then To 5: From follows to 5.
    const auto combos = child<QWidget>(window, "ChannelSection")->findChildren<QComboBox*>();
    combos[0]->setCurrentIndex(combos[0]->findData(6));
    combos[1]->setCurrentIndex(combos[1]->findData(4));
    EXPECT_EQ(combos[0]->currentData().toInt(), 4);
    EXPECT_EQ(probe().rows()[0].startChannel, 4);
    // Moves both ends down to index 2, then raises From to 5, past To, to test the opposite
    // direction: now To has to follow.
    combos[1]->setCurrentIndex(combos[1]->findData(2));
    combos[0]->setCurrentIndex(combos[0]->findData(5));
    EXPECT_EQ(combos[1]->currentData().toInt(), 5);
}

TEST_F(ProfileWindowTest, ZoomButtonsSwitchToManualRangesAndResetReturns)
{
    open();
    window->setSeries(temSeries({"Z"}, 4, 41));
    const QCPRange x = probe().mainPlot()->xAxis->range();
    const QCPRange y = probe().mainPlot()->yAxis->range();
    const auto buttons = window->findChildren<QToolButton*>();
    QToolButton* zoomIn = nullptr;
    QToolButton* reset = nullptr;
    for (QToolButton* b : buttons) {
        if (b->text() == "+")
            zoomIn = b;
        if (b->text() == "Reset")
            reset = b;
    }
    ASSERT_TRUE(zoomIn && reset);
    zoomIn->click();
    EXPECT_FALSE(child<QCheckBox>(window, "ProfileStationAutoCheck")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(window, "ProfileAmplitudeAutoCheck")->isChecked());
    // Zooming in keeps the centre and shows three quarters of the width; 0..400 would become
    // 50..350.
    EXPECT_NEAR(probe().mainPlot()->xAxis->range().size(), 0.75 * x.size(), 1e-9);
    EXPECT_NEAR(probe().mainPlot()->xAxis->range().center(), x.center(), 1e-9);
    EXPECT_NEAR(probe().mainPlot()->yAxis->range().size(), 0.75 * y.size(), 1e-4 * y.size());  // inputs keep 6 digits
    reset->click();
    // Reset turns auto range back on, so the first range returns exactly rather than by undoing
    // the zoom factor.
    EXPECT_EQ(probe().mainPlot()->xAxis->range(), x);
    EXPECT_TRUE(child<QCheckBox>(window, "ProfileStationAutoCheck")->isChecked());
}

TEST_F(ProfileWindowTest, OpeningAnotherProjectNeverWritesTheOldRowsIntoIt)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // The two projects differ in row count and in the second row's scale, so a value carried from
    // one to the other would be noticed.
    store().setProjectFolder(first.path());
    putProject("profile/stackedRowCount", 2);
    putProject("profile/rowPanelStates", QStringList{"row1", "row2"});
    putProject("profile/rows/row2/scaleMode", "Linear");
    // Written to disk before the store moves on to the other folder.
    ASSERT_TRUE(store().save());
    store().setProjectFolder(second.path());
    putProject("profile/stackedRowCount", 3);
    putProject("profile/rowPanelStates", QStringList{"row1", "row2", "row3"});
    putProject("profile/rows/row2/scaleMode", "Log");
    ASSERT_TRUE(store().save());

    store().setProjectFolder(first.path());
    open();
    EXPECT_EQ(probe().stackedRowCount(), 2);
    // Open Project: the store moves, the window reloads before the new series arrive.
    store().setProjectFolder(second.path());
    // The rows in memory are still the first project's here. They must be replaced before anything
    // saves, or the pushed range below would write two rows over the second project's three.
    window->reloadSettings();
    EXPECT_EQ(probe().stackedRowCount(), 3);
    EXPECT_EQ(probe().rows()[1].scaleMode, ProfileScaleLog);
    window->setSeries(temSeries({"Z"}, 4));
    window->setStationRange(0, 100);  // the main window pushes the sections' range: a save
    ASSERT_TRUE(store().save());
    EXPECT_EQ(projectValue("profile/stackedRowCount").toInt(), 3);
    EXPECT_EQ(projectValue("profile/rows/row2/scaleMode").toString(), "Log");
    EXPECT_EQ(projectValue("profile/rowPanelStates").toStringList().size(), 3);
    // Goes back to check the other direction as well: the first project still has its own scale.
    store().setProjectFolder(first.path());
    EXPECT_EQ(projectValue("profile/rows/row2/scaleMode").toString(), "Linear");
}

}  // namespace
