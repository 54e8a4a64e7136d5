// The CDI line selector follows the active line and map picks; the station CDI panel follows the
// station hovered on the plan map.
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"

#include "common/Screenshot.h"
#include "core/ProjectDataset.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "mainwindow/LineContextFeed.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowCdiLineSelector.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapWindow.h"

#include <QComboBox>
#include <QStatusBar>

#include <cmath>

namespace shelltest {

// Helpers shared by the tests below. Each test opens its own generated survey, drives the window
// through a combo box or a map signal, and compares the outcome with the dataset the window
// loaded.
class CdiSelectionFeedTest : public SurveyWindowTest {
protected:
    MainWindow* openSurvey(int lines, int stations, QSize size = QSize(1280, 720))
    {
        const QString folder = makeSurvey(lines, stations);
        return openSurveyFolder(folder, size);
    }

    // Returns null when the feeds hold no PlanMapWindowView, so callers assert on the result.
    // Otherwise it shows the map and reapplies its current settings with one flag changed, which
    // lets a test call it again to switch hover following on or off.
    static PlanMapWindow* shownPlanMap(MainWindow* window, bool followHover)
    {
        auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
        if (!view)
            return nullptr;
        window->workspace().setMapShown(true);
        PlanMapWindow* map = view->planMap();
        planmap::Settings settings = map->currentSettings();
        settings.updateProfileOnHover = followHover;
        map->applySettings(settings);
        return map;
    }

    // The result is an index into the dataset's lines, not a row of the combo box. It is -1 when
    // the sections neighbour is not a SectionPipeline or has no plots yet, so it can be polled
    // while sections are still being built.
    static int shownLine(MainWindow* window)
    {
        const auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        return pipeline && !pipeline->plots().isEmpty() ? pipeline->plots().first().assignedLine : -1;
    }

    static QPointF positionOf(const core::Station& s) { return {s.easting, s.northing}; }
};

// Two numberings meet here: combo rows follow lineOrder(), while dataset.lines has its own order.
// order.at(row) turns a row into a dataset index, and each expectation about a row goes through
// it.
TEST_F(CdiSelectionFeedTest, SelectorListsTheLinesAndFollowsTheActiveLine)
{
    MainWindow* window = openSurvey(6, 120);
    QComboBox* combo = window->menuBarLineSelector().lineCombo();
    ASSERT_NE(combo, nullptr);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();
    ASSERT_EQ(combo->count(), dataset.lines.size());
    ASSERT_EQ(order.size(), combo->count());
    EXPECT_TRUE(combo->isEnabled());
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(combo->itemData(i).toString(), dataset.linePathAt(order.at(i))) << i;
        EXPECT_EQ(combo->itemText(i), dataset.lines.at(order.at(i)).name) << i;
    }
    // The selection is compared by path because the store names the active line by path and the
    // entries carry that path as their data.
    EXPECT_EQ(combo->currentData().toString(), store().activeLine());

    // Choosing an entry makes its line the active one and the first section.
    combo->setCurrentIndex(3);
    EXPECT_EQ(store().activeLine(), dataset.linePathAt(order.at(3)));
    EXPECT_EQ(shownLine(window), order.at(3));

    // An index beyond the entries selects the last one.
    window->cdiLineSelector().selectEntry(99);
    // With six lines the rows run from 0 to 5, so a request for 99 ends on row 5.
    EXPECT_EQ(combo->currentIndex(), combo->count() - 1);
    EXPECT_EQ(store().activeLine(), dataset.linePathAt(order.last()));

    // A line path selects its entry (the profile window asks this way); an unknown one nothing.
    window->cdiLineSelector().selectLineByPath(dataset.linePathAt(order.at(1)));
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(store().activeLine(), dataset.linePathAt(order.at(1)));
    EXPECT_EQ(shownLine(window), order.at(1));
    window->cdiLineSelector().selectLineByPath(QStringLiteral("no-such-line"));
    EXPECT_EQ(combo->currentIndex(), 1);

    // A refill keeps the active line.
    EXPECT_EQ(window->cdiLineSelector().refresh(true), 1);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(CdiSelectionFeedTest, APickOnTheMapMovesTheSelectorAndTheStationPanel)
{
    MainWindow* window = openSurvey(6, 120);
    // Hover following is off, so what the station panel shows below has to come from the pick.
    PlanMapWindow* map = shownPlanMap(window, false);
    ASSERT_NE(map, nullptr);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();
    // Dataset indices, not rows. The second round has to move the selector, the section and the
    // panel away from what the first one left there.
    for (const int line : {4, 1}) {
        const core::Station& station = dataset.lines.at(line).stations.at(60);
        // The names are empty and both numbers are NaN, so the position is the only usable input
        // and the line and station must be found from it.
        emit map->sampleActivated(QString(), QString(), std::nan(""), std::nan(""), positionOf(station));
        // The section may follow the signal with a delay, so the event loop runs until the first
        // plot shows the line, for at most 20 seconds. The checks after it rely on that state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownLine(window) == line; }, 20000)) << line;
        // indexOf() goes from dataset index back to combo row, the reverse of order.at().
        EXPECT_EQ(window->menuBarLineSelector().lineCombo()->currentIndex(), order.indexOf(line)) << line;
        EXPECT_EQ(store().activeLine(), dataset.linePathAt(line));
        ASSERT_TRUE(window->controlColumns().right().stationCdiWidget()->hasData()) << window->controlColumns().right().stationCdiWidget()->message().toStdString();
        EXPECT_EQ(window->controlColumns().right().stationCdiWidget()->layers().size(), station.layers.size());
        EXPECT_DOUBLE_EQ(window->controlColumns().right().stationCdiWidget()->referenceElevation(), station.rl);
    }
}

// The steps build on each other: the panel's reaction to a hover depends on the station hovered
// before it, so their order matters.
TEST_F(CdiSelectionFeedTest, StationPanelFollowsTheHoveredStation)
{
    MainWindow* window = openSurvey(4, 150);
    PlanMapWindow* map = shownPlanMap(window, true);
    ASSERT_NE(map, nullptr);
    ui::StationCdiWidget* panel = window->controlColumns().right().stationCdiWidget();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->message(), QStringLiteral("Select a station"));
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    // Stands in for the pointer at a map position. As with a pick, names and numbers are left
    // blank so that only the position can identify the station.
    const auto hover = [&](QPointF at) {
        emit map->hoverPointChanged(true, at, QString(), QString(), std::nan(""), std::nan(""));
    };

    const core::Station& first = dataset.lines.at(2).stations.at(40);
    hover(positionOf(first));
    ASSERT_TRUE(panel->hasData()) << panel->message().toStdString();
    EXPECT_DOUBLE_EQ(panel->referenceElevation(), first.rl);
    ASSERT_EQ(panel->layers().size(), first.layers.size());
    EXPECT_NEAR(panel->layers().first().top, first.layers.first().top, 1e-9);

    // The same station again is not rebuilt; another one is.
    panel->clear(QStringLiteral("untouched"));
    hover(positionOf(first));
    EXPECT_EQ(panel->message(), QStringLiteral("untouched"));
    // Another station on the same line, so the change is noticed by station and not merely by
    // line.
    const core::Station& second = dataset.lines.at(2).stations.at(90);
    hover(positionOf(second));
    ASSERT_TRUE(panel->hasData());
    EXPECT_DOUBLE_EQ(panel->referenceElevation(), second.rl);

    // Far from every line, and leaving the map, the panel asks for a station.
    hover(QPointF(1e9, 1e9));
    EXPECT_EQ(panel->message(), QStringLiteral("Select a station"));
    // Fills the panel again first, so that the prompt checked next comes from the pointer leaving
    // and not from the far hover before it.
    hover(positionOf(first));
    ASSERT_TRUE(panel->hasData());
    // The first argument false says the pointer is off the map; the position then carries no
    // meaning.
    emit map->hoverPointChanged(false, QPointF(), QString(), QString(), std::nan(""), std::nan(""));
    EXPECT_EQ(panel->message(), QStringLiteral("Select a station"));

    // With following off, a hover leaves the panel as it is.
    shownPlanMap(window, false);
    panel->clear(QStringLiteral("kept"));
    // The last station shown was the first one, so skipping a repeated station cannot explain an
    // unchanged panel here; only the setting can.
    hover(positionOf(second));
    EXPECT_EQ(panel->message(), QStringLiteral("kept"));
}

// A palette chosen in the section panel redraws the Model panel's station at once, not at the
// pointer's next crossing of a view.
TEST_F(CdiSelectionFeedTest, TheStationPanelTakesANewPaletteAtOnce)
{
    MainWindow* window = openSurvey(3, 150);
    PlanMapWindow* map = shownPlanMap(window, true);
    ASSERT_NE(map, nullptr);
    ui::StationCdiWidget* panel = window->controlColumns().right().stationCdiWidget();
    ASSERT_NE(panel, nullptr);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    // linePaths() runs parallel to dataset.lines, so a position in one is used as an index into
    // the other. A path that is not found gives -1, which the next check stops before it reaches
    // at().
    const int active = int(dataset.linePaths().indexOf(store().activeLine()));
    ASSERT_GE(active, 0) << store().activeLine().toStdString();
    const core::Station& station = dataset.lines.at(active).stations.at(60);
    emit map->hoverPointChanged(true, positionOf(station), QString(), QString(), std::nan(""), std::nan(""));
    ASSERT_TRUE(panel->hasData()) << panel->message().toStdString();
    // A fixed size before the first picture keeps both pictures the same size, since QImage also
    // counts a difference in size as unequal.
    panel->resize(300, 400);
    const QImage before = panel->grab().toImage();

    QComboBox* palettes = window->controlColumns().left().controlColumn()->paletteCombo;
    ASSERT_NE(palettes, nullptr);
    ASSERT_GE(palettes->count(), 3);
    // Picks an entry that is not the current one, because QComboBox sends no change signal when
    // the index stays the same. From entry 1 it goes to 2, from any other to 1, which is why three
    // entries are required above.
    const int other = palettes->currentIndex() == 1 ? 2 : 1;
    palettes->setCurrentIndex(other);
    // A null and an empty QString compare equal, so a path that is blank after trimming fails here
    // as well.
    ASSERT_NE(store().sectionGroup().colourLutPath.trimmed(), QString());
    // No hover is sent between the palette change and the second picture, so the station must have
    // been kept and redrawn by the palette change itself.
    EXPECT_TRUE(panel->hasData()) << panel->message().toStdString();
    EXPECT_DOUBLE_EQ(panel->referenceElevation(), station.rl);
    const QImage after = panel->grab().toImage();
    EXPECT_NE(before, after);
    testsupport::saveScreenshot(panel, QStringLiteral("mainwindow-station-cdi-panel-new-palette"));
}

TEST_F(CdiSelectionFeedTest, PictureOfTheStationPanelAfterAHover)
{
    // The test only produces a picture and has nowhere to put it without a folder, so it stops
    // before building the large survey.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    MainWindow* window = openSurvey(6, 400);
    PlanMapWindow* map = shownPlanMap(window, true);
    ASSERT_NE(map, nullptr);
    const core::Station& station = window->dataModel()->dataset().lines.at(3).stations.at(200);
    emit map->hoverPointChanged(true, positionOf(station), QString(), QString(), std::nan(""), std::nan(""));
    ASSERT_TRUE(window->controlColumns().right().stationCdiWidget()->hasData());
    QWidget* panel = window->controlColumns().right().stationCdiWidget()->parentWidget();
    // Without a parent the panel becomes a window of its own and can be sized and pictured apart
    // from the column.
    panel->setParent(nullptr);
    panel->resize(320, 520);
    panel->show();
    // Lets the show, layout and paint events run before the picture is taken.
    QTest::qWait(100);
    testsupport::saveScreenshot(panel, QStringLiteral("mainwindow-station-cdi-panel"));
    // Gives the panel an owner again, so that it is destroyed together with the window.
    panel->setParent(window);
}

// The line context map is given the active line and the other lines, or a message instead.
class LineContextRecorder : public shelltest::RecordingMaps {
public:
    // The test sets this answer through the flag to play a shown or a hidden map.
    bool lineContextMapVisible() const override { return visible; }
    void setLineContext(const mainwindow::LineContextFeed& feed, const QString& lineName,
                        const QStringList& otherNames) override
    {
        // Copies are kept because the arguments are references that need not outlive the call.
        last = feed;
        name = lineName;
        others = otherNames;
        // The count tells a repeated call with equal contents from no call at all.
        ++updates;
    }
    bool visible = true;
    mainwindow::LineContextFeed last;
    QString name;
    QStringList others;
    int updates = 0;
};

TEST_F(CdiSelectionFeedTest, LineContextMapFollowsTheActiveLine)
{
    MainWindow* window = openSurvey(4, 120);
    auto recorder = std::make_unique<LineContextRecorder>();
    // The plain pointer is taken before the move, since the window's neighbours own the recorder
    // from then on. It stays valid as long as that recorder is not replaced.
    LineContextRecorder* map = recorder.get();
    window->neighbours().maps = std::move(recorder);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QList<int> order = window->lineOrder().order();

    window->menuBarLineSelector().lineCombo()->setCurrentIndex(2);
    ASSERT_GT(map->updates, 0);
    EXPECT_TRUE(map->last.message.isEmpty()) << map->last.message.toStdString();
    // The feed counts in dataset indices, so row 2 has to appear as order.at(2).
    EXPECT_EQ(map->last.activeIndex, order.at(2));
    EXPECT_EQ(map->name, dataset.lines.at(order.at(2)).name);
    EXPECT_EQ(map->last.track.size(), dataset.lines.at(order.at(2)).stations.size());
    // Four lines less the active one leave three, and the active line's name must not be among
    // them.
    ASSERT_EQ(map->last.otherLines.size(), 3);
    EXPECT_EQ(map->others.size(), 3);
    EXPECT_FALSE(map->others.contains(map->name));

    // An active line outside the dataset: the selector's line stands in.
    store().setActiveLine(QStringLiteral("no-such-line"));
    // The combo box still stands on row 2, and that is where the fallback index comes from.
    window->refreshLineContextMap();
    EXPECT_EQ(map->last.activeIndex, order.at(2));

    // A line whose stations have no positions gives a message instead of the map.
    core::ProjectDataset unplaced = dataset;
    // Only the eastings are spoilt; a station with one coordinate missing already counts as having
    // no position.
    for (core::Station& station : unplaced.lines[order.at(2)].stations)
        station.easting = std::nan("");
    // Puts a known line back first, so that the message is caused by the missing positions and not
    // by the unknown path set before.
    store().setActiveLine(dataset.linePathAt(order.at(2)));
    window->dataModel()->replaceDataset(unplaced);
    window->refreshLineContextMap();
    EXPECT_EQ(map->last.message, QStringLiteral("Current line has insufficient geometry."));

    // A hidden map is left alone.
    map->visible = false;
    // The count is read after the map is hidden and before the line changes, so an equal value
    // means the change caused no call.
    const int before = map->updates;
    window->menuBarLineSelector().lineCombo()->setCurrentIndex(0);
    EXPECT_EQ(map->updates, before);
}

}  // namespace shelltest
