// The plan map of an opened project: its samples and flight paths, and a pick on the map that
// brings the picked line into the sections.
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/DataWorkPool.h"
#include "core/ProjectDataset.h"
#include "mainwindow/ChannelNames.h"
#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/common/TauSettings.h"
#include "ui/dock/DockPanel.h"
#include "ui/common/widgets/ViewDockWidget.h"
#include "views/widgets/PlanMapWindow.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace shelltest {

class PlanMapFeedTest : public SurveyWindowTest {
protected:
    // Opens a generated survey in a window with the program's own neighbours, the plan map
    // showing the stations' DEM.
    MainWindow* openSurvey(int lines, int stations, QSize size = QSize(1280, 720))
    {
        const QString folder = makeSurvey(lines, stations);
        store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
        return openSurveyFolder(folder, size);
    }

    static PlanMapWindow* planMap(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
        return view ? view->planMap() : nullptr;
    }

    static mainwindow::SectionPipeline* sections(MainWindow* window)
    {
        return dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    }

    static int shownLine(MainWindow* window)
    {
        const mainwindow::SectionPipeline* pipeline = sections(window);
        return pipeline && !pipeline->plots().isEmpty() ? pipeline->plots().first().assignedLine : -1;
    }

    static QPointF stationPosition(const core::Line& line, int index)
    {
        const core::Station& s = line.stations.at(index);
        return {s.easting, s.northing};
    }
};

TEST(PlanMapViewSettings, SurviveTheWayThroughThePlanMapWindow)
{
    mainwindow::PlanMapViewSettings plain;
    plain.valueSource = 1;
    plain.coreChannel = QStringLiteral("core:dem");
    plain.activeAuxiliarySelection = QStringLiteral("Cond");
    plain.otherAuxiliarySelection = QStringLiteral("Tau Z 3-10");
    plain.updateProfileOnHover = false;
    plain.fields[4].lutPath = QStringLiteral("cet/linear.csv");
    plain.fields[4].minimum = 1.5;
    plain.fields[4].maximum = 7.0;
    plain.fields[4].autoRange = false;
    mainwindow::PlanMapViewSettings tau = plain;
    tau.tauMode = true;
    tau.activeAuxiliarySelection = QStringLiteral("Tau Z 3-10");
    tau.otherAuxiliarySelection = QStringLiteral("Cond");

    for (const mainwindow::PlanMapViewSettings& s : {plain, tau}) {
        const planmap::Settings window = mainwindow::toPlanMapSettings(s);
        EXPECT_EQ(window.auxChannel, QStringLiteral("Cond"));
        EXPECT_EQ(window.tauChannel, QStringLiteral("Tau Z 3-10"));
        const mainwindow::PlanMapViewSettings back = mainwindow::toViewSettings(window);
        EXPECT_EQ(back.tauMode, s.tauMode);
        EXPECT_EQ(back.activeAuxiliarySelection, s.activeAuxiliarySelection);
        EXPECT_EQ(back.otherAuxiliarySelection, s.otherAuxiliarySelection);
        EXPECT_EQ(back.coreChannel, s.coreChannel);
        EXPECT_EQ(back.updateProfileOnHover, false);
        EXPECT_EQ(back.fields[4].lutPath, s.fields[4].lutPath);
        EXPECT_EQ(back.fields[4].minimum, 1.5);
        EXPECT_EQ(back.fields[4].maximum, 7.0);
        EXPECT_FALSE(back.fields[4].autoRange);
    }
}

// Opening a project and showing the map gives it every positioned station and one flight path
// per line; a pick near a line focuses that line in the sections, a pick far away says so.
TEST_F(PlanMapFeedTest, ShowsTheProjectAndFocusesThePickedLine)
{
    MainWindow* window = openSurvey(6, 200);
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr) << "the program's plan map, not a stand-in";
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    qsizetype positioned = 0;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& s : line.stations)
            positioned += std::isfinite(s.easting) && std::isfinite(s.northing);
    EXPECT_EQ(map->samples().size(), positioned);
    EXPECT_GT(map->samples().first().coreValues.size(), 1) << "the first sample lists every core field";
    ASSERT_EQ(map->samples().last().coreValues.size(), 1);
    EXPECT_TRUE(std::isfinite(map->samples().last().coreValues.begin()->second));

    // A second refresh of the same data is served from the cache.
    const auto& cache = window->planMapRefresher().sampleCache();
    const qsizetype cached = cache.size();
    EXPECT_GE(cached, 1);
    window->refreshPlanMapData();
    EXPECT_EQ(cache.size(), cached);

    struct Case {
        const char* what;
        int line;          // the line picked near, -1 for far away
        QString status;    // the status text it leaves
    };
    const int last = int(dataset.lines.size()) - 1;
    for (const Case& c : {Case{"near the last line", last, QStringLiteral("Focused")},
                          Case{"near line 2", 2, QStringLiteral("Focused")},
                          Case{"far from every line", -1, QStringLiteral("No nearby line for that plan map point.")}}) {
        const int before = shownLine(window);
        QPointF point(1e9, 1e9);
        if (c.line >= 0) {
            const core::Line& line = dataset.lines.at(c.line);
            point = stationPosition(line, int(line.stations.size() / 2)) + QPointF(20.0, -15.0);
        }
        emit map->sampleActivated(QString(), QString(), std::nan(""), std::nan(""), point);
        ASSERT_TRUE(waitForIdle(window));
        EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(c.status))
            << c.what << ": " << window->statusBar()->currentMessage().toStdString();
        if (c.line >= 0) {
            EXPECT_EQ(shownLine(window), c.line) << c.what;
            EXPECT_EQ(store().activeLine(), dataset.linePathAt(c.line)) << c.what;
        } else {
            EXPECT_EQ(shownLine(window), before) << c.what;
        }
    }
}

// Coloured by the stations' DEM, the map gets every station's DEM as the import read it
// from the survey's Elevation field.
TEST_F(PlanMapFeedTest, ColoursByTheImportedDem)
{
    MainWindow* window = openSurvey(3, 120);
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    const QString dem = QStringLiteral("core:dem");
    planmap::Settings chosen = map->currentSettings();
    chosen.valueSource = planmap::CoreSource;
    chosen.coreField = dem;
    map->applySettings(chosen);

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    QList<double> expected;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& s : line.stations) {
            ASSERT_TRUE(s.demElevation.has_value());
            EXPECT_EQ(*s.demElevation, s.rl) << "the Elevation field is the DEM";
            expected.append(*s.demElevation);
        }
    // Built on the GUI thread, then collected on a worker as a big survey's are: the same
    // values and the same picture.
    mainwindow::PlanMapRefresher& refresher = window->planMapRefresher();
    QImage pictures[2];
    for (const qsizetype threshold : {qsizetype(1) << 40, qsizetype(0)}) {
        const bool onWorker = threshold == 0;
        refresher.setWorkerThreshold(threshold);
        refresher.clearSampleCache();
        window->refreshPlanMapData();
        EXPECT_EQ(refresher.isCollecting(), onWorker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !refresher.isCollecting(); }, 20000));
        QList<double> shown;
        for (const planmap::Sample& sample : map->samples())
            shown.append(sample.coreValues.value(dem, std::nan("")));
        EXPECT_EQ(shown, expected) << "on a worker: " << onWorker;
        map->resetView();
        ASSERT_TRUE(waitForIdle(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !map->heatmapBuildPending(); }, 20000));
        pictures[onWorker] = map->grab().toImage();
    }
    EXPECT_EQ(pictures[0], pictures[1]);

    savePlanMapPicture(window, map, QStringLiteral("planmap-project-dem"));
}

TEST_F(PlanMapFeedTest, ANewDatasetRebuildsTheSamples)
{
    MainWindow* window = openSurvey(3, 120);
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    const qsizetype before = map->samples().size();

    // Stations dropped from a line: the cached list of the full lines must not come back.
    core::ProjectDataset fewer = window->dataModel()->dataset();
    const qsizetype dropped = 25;
    fewer.lines.last().stations.remove(0, dropped);
    window->dataModel()->replaceDataset(fewer);
    EXPECT_TRUE(window->planMapRefresher().sampleCache().isEmpty()) << "dropped with the old dataset";
    window->refreshPlanMapData();
    EXPECT_EQ(map->samples().size(), before - dropped);

    // Releasing the project's memory drops the lists and the map's samples too.
    window->shutdown().releaseProjectMemory();
    EXPECT_TRUE(window->planMapRefresher().sampleCache().isEmpty());
    EXPECT_TRUE(map->samples().isEmpty());
}

TEST_F(PlanMapFeedTest, PicturesOfTheMapAndThePickedSection)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    MainWindow* window = openSurvey(12, 2000, QSize(1600, 900));
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 60000));
    // What one looks at first: a late Z gate, with the map's controls open.
    planmap::Settings chosen = map->currentSettings();
    chosen.valueSource = planmap::CoreSource;
    chosen.coreField = QStringLiteral("Z_CH12");
    for (planmap::FieldColourSettings& colours : chosen.fieldColours)
        colours.histogramEqualized = true;
    map->applySettings(chosen);
    map->setLeftPanelVisible(true);
    window->refreshPlanMapData();
    window->viewFeeds().planMapWindow()->window()->resize(1200, 800);
    EXPECT_TRUE(waitForIdle(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !map->heatmapBuildPending(); }, 20000));
    map->resetView();
    EXPECT_TRUE(waitForIdle(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !map->heatmapBuildPending(); }, 20000));
    testsupport::saveScreenshot(window->viewFeeds().planMapWindow()->window(), QStringLiteral("planmap-project-z-ch12"));

    // The sections fitted to their lines, then a pick on line 8 of the map.
    mainwindow::SectionPipeline* pipeline = sections(window);
    pipeline->fitVisibleSections();
    ASSERT_TRUE(waitForIdle(window));
    const core::Line& line = window->dataModel()->dataset().lines.at(7);
    emit map->sampleActivated(QString(), QString(), std::nan(""), std::nan(""), stationPosition(line, 1200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownLine(window) == 7; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots().first().renderedLine == 7; }, 60000));
    EXPECT_TRUE(waitForIdle(window));
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-picked-line"));
}

// The map offers the auxiliary channels the project's lines carry, and colouring by one of them
// gives every positioned station its value and paints the map in more than one colour.
TEST_F(PlanMapFeedTest, AuxiliaryColouringShowsTheLinesValues)
{
    MainWindow* window = openSurvey(3, 150, QSize(1400, 900));
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));

    auto* radio = map->findChild<QRadioButton*>(QStringLiteral("PlanMapAuxSourceRadio"));
    auto* combo = map->findChild<QComboBox*>(QStringLiteral("PlanMapAuxiliaryCombo"));
    ASSERT_TRUE(radio && combo);
    EXPECT_TRUE(radio->isEnabled()) << "the project carries auxiliary channels";
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered.append(combo->itemText(i));
    for (const QString& name : {QStringLiteral("TxHeight"), QStringLiteral("TxCurrent"), QStringLiteral("PLNI"),
                                QStringLiteral("MagTMI"), QStringLiteral("Residual"), QStringLiteral("DOI")})
        EXPECT_TRUE(offered.contains(name)) << name.toStdString() << " in " << offered.join(", ").toStdString();

    radio->click();
    const int index = combo->findText(QStringLiteral("MagTMI"));
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    EXPECT_TRUE(combo->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return map->currentSettings().valueSource == planmap::AuxSource && !map->samples().isEmpty()
                && map->samples().first().auxValues.size() > 0;
        },
        20000));
    EXPECT_EQ(map->currentSettings().auxChannel, QStringLiteral("MagTMI"));
    qsizetype finite = 0;
    QSet<double> distinct;
    for (const planmap::Sample& sample : map->samples())
        for (const auto& [name, value] : sample.auxValues)
            if (name == QStringLiteral("MagTMI") && std::isfinite(value)) {
                ++finite;
                distinct.insert(value);
            }
    EXPECT_GT(finite, map->samples().size() / 2) << "most stations carry a value";
    EXPECT_GT(distinct.size(), 10) << "the values vary along the lines";

    map->setLeftPanelVisible(true);
    window->viewFeeds().planMapWindow()->window()->resize(1300, 800);
    ASSERT_TRUE(waitForIdle(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->heatmapBuildPending(); }, 20000));
    map->resetView();
    ASSERT_TRUE(waitForIdle(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->heatmapBuildPending(); }, 20000));
    const QImage picture = map->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y) & 0xffffffu);
    EXPECT_GT(colours.size(), 40) << "the stations are painted in the colour scale";
    testsupport::saveScreenshot(window->viewFeeds().planMapWindow()->window(), QStringLiteral("planmap-aux-magtmi"));
}

// Keeps every data worker busy until it goes (or 5 s pass), so work handed to one waits.
class WorkersHeld {
public:
    WorkersHeld()
    {
        QThreadPool* pool = core::dataWorkPool();
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([this] {
                ++m_started;
                for (int k = 0; k < 1000 && !m_released; ++k)
                    QThread::msleep(5);
            });
        for (int k = 0; k < 1000 && m_started < threads; ++k)
            QThread::msleep(1);
    }
    ~WorkersHeld()
    {
        m_released = true;
        core::dataWorkPool()->waitForDone();
    }

private:
    std::atomic<int> m_started{0};
    std::atomic<bool> m_released{false};
};

// After a change to every line the map's Tau products come from a worker: the refresh returns with
// the Tau list as it was and the busy note up, and the products' arrival fills the list with the
// new component's channels and colours the map as a scan on the spot does.
TEST_F(PlanMapFeedTest, ALargeTauRescanArrivesFromAWorker)
{
    MainWindow* window = openSurvey(3, 120, QSize(1400, 900));
    ui::saveTauRanges({{3, 10}});
    ui::saveTauComponents({});
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    auto* radio = map->findChild<QRadioButton*>(QStringLiteral("PlanMapTauSourceRadio"));
    auto* combo = map->findChild<QComboBox*>(QStringLiteral("PlanMapAuxiliaryCombo"));
    ASSERT_TRUE(radio && combo);
    radio->click();
    mainwindow::PlanMapRefresher& refresher = window->planMapRefresher();
    const auto offered = [combo] {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    };
    const auto tauValues = [map] {
        const QString channel = map->currentSettings().tauChannel;
        QList<double> values;
        for (const planmap::Sample& sample : map->samples())
            values.append(sample.auxValues.value(channel, std::nan("")));
        return values;
    };
    const auto settled = [&] {
        return !refresher.tauScanPending() && !refresher.isCollecting() && !refresher.isRefreshing()
            && !map->heatmapBuildPending();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && !map->samples().isEmpty(); }, 20000));
    const QStringList before = offered();
    ASSERT_FALSE(before.isEmpty());

    // Every station gains a second component: every line changes.
    QString component;
    const core::ProjectDataset changed = withSecondTemComponent(window->dataModel()->dataset(), &component);
    // The line plot's scans are shared with the map's: a scan on the spot there would leave the
    // map nothing to rescan.
    refresher.setTauBackgroundThreshold(1);
    window->viewFeeds().linePlotTau().setBackgroundThreshold(1);
    {
        // A scan of this size ends within the refresh's own event steps: the workers wait meanwhile.
        WorkersHeld held;
        window->dataModel()->replaceDataset(changed);
        window->refreshPlanMapData();
        EXPECT_TRUE(refresher.tauScanPending()) << "nothing scanned on the calling thread";
        EXPECT_EQ(offered(), before) << "kept until the scan arrives";
    }
    auto* overlay = map->findChild<QWidget*>(QStringLiteral("PlanMapLoadingOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible()) << "busy while Tau colouring waits";

    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && !overlay->isVisible(); }, 20000));
    QStringList expected;
    for (const mainwindow::TauProduct& product : mainwindow::collectTauProducts(
             window->dataModel()->dataset(), ui::loadTauRanges(), ui::loadTauComponents()))
        expected.append(product.label);
    EXPECT_EQ(offered(), expected);
    EXPECT_TRUE(expected.join(' ').contains(component)) << expected.join(", ").toStdString();
    const QList<double> arrived = tauValues();
    EXPECT_EQ(arrived.size(), 360);
    EXPECT_GT(std::count_if(arrived.cbegin(), arrived.cend(), [](double v) { return std::isfinite(v); }), 180);
    if (!testsupport::screenshotDir().isEmpty()) {
        map->resetView();
        EXPECT_TRUE(waitForIdle(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !map->heatmapBuildPending(); }, 20000));
        testsupport::saveScreenshot(window->viewFeeds().planMapWindow()->window(),
                                    QStringLiteral("planmap-tau-from-worker"));
    }

    // The same colouring as products scanned on the spot.
    refresher.setTauBackgroundThreshold(qint64(1) << 40);
    window->viewFeeds().linePlotTau().setBackgroundThreshold(qint64(1) << 40);
    refresher.clearSampleCache();
    window->refreshPlanMapData();
    EXPECT_FALSE(refresher.tauScanPending());
    ASSERT_TRUE(QTest::qWaitFor(settled, 20000));
    const QList<double> onTheSpot = tauValues();
    ASSERT_EQ(onTheSpot.size(), arrived.size());
    for (qsizetype i = 0; i < arrived.size(); ++i)
        EXPECT_TRUE(arrived[i] == onTheSpot[i] || (std::isnan(arrived[i]) && std::isnan(onTheSpot[i]))) << i;
    ui::saveTauRanges({});
}

// The floating map is a window of its own (it minimises alone) that comes back in front when it
// is shown again.
TEST_F(PlanMapFeedTest, FloatingMapComesToTheFrontWhenShown)
{
    MainWindow* window = openSurvey(2, 60);
    window->workspace().setMapShown(true);
    QWidget* host = window->workspace().mapDock()->hostWindow();
    ASSERT_TRUE(host->isWindow());
    EXPECT_EQ(host->windowType(), Qt::Window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->workspace().setMapShown(false);
    EXPECT_FALSE(host->isVisible());
    window->workspace().setMapShown(true);
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(host)) << "raised and activated when shown";
}

// The map's colouring, overlays and size are the project's: closed and opened again with Ctrl+M,
// and in a new window on the project, the map comes back as it was left.
TEST_F(PlanMapFeedTest, ReopenedMapKeepsItsColouringOverlaysAndSize)
{
    const QString folder = makeSurvey(2, 60);
    MainWindow* window = openSurveyFolder(folder, QSize(1280, 720));
    QAction* toggle = window->workspace().mapDock()->toggleViewAction();
    toggle->trigger();
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    QWidget* host = window->workspace().mapDock()->hostWindow();
    ASSERT_TRUE(host->isWindow());
    auto* core = map->findChild<QRadioButton*>(QStringLiteral("PlanMapCoreSourceRadio"));
    ASSERT_NE(core, nullptr);
    core->click();
    ASSERT_TRUE(core->isChecked());
    map->setLeftPanelVisible(true);
    host->resize(900, 640);
    ASSERT_TRUE(waitForIdle(window));
    const QSize size = host->size();
    toggle->trigger();
    EXPECT_FALSE(host->isVisible());
    toggle->trigger();
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(core->isChecked()) << "the colouring it was left in";
    EXPECT_EQ(host->size(), size);

    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    window->close();
    qunsetenv("TESSARON_FAST_SHUTDOWN");
    windows.clear();
    MainWindow* again = openSurveyFolder(folder, QSize(1280, 720));
    again->workspace().setMapShown(true);
    PlanMapWindow* reopened = planMap(again);
    ASSERT_NE(reopened, nullptr);
    auto* coreAgain = reopened->findChild<QRadioButton*>(QStringLiteral("PlanMapCoreSourceRadio"));
    ASSERT_NE(coreAgain, nullptr);
    EXPECT_TRUE(coreAgain->isChecked()) << "the project's last colouring";
    QWidget* hostAgain = again->workspace().mapDock()->hostWindow();
    ASSERT_TRUE(hostAgain->isWindow());
    EXPECT_EQ(hostAgain->size(), size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reopened->samples().isEmpty(); }, 20000));
    savePlanMapPicture(again, reopened, QStringLiteral("mainwindow-plan-map-reopened"));
}

}  // namespace shelltest
