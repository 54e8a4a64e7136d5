// The window's roads through the program itself, on generated surveys: the station axes of the
// sections, profile and line plot kept in step, a project switch that leaves nothing of the old
// project behind, and the line order chosen from the menu.
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"

#include "common/Screenshot.h"
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "core/Paths.h"
#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/SectionViewExtents.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/dock/DockPanel.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/PlanMapWindow.h"
#include "views/widgets/ProfileWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QRadioButton>
#include <QDir>
#include <QMessageBox>
#include <QSet>
#include <QTimer>

#include <qcustomplot.h>

#include <cmath>

namespace shelltest {

namespace {

mainwindow::SectionPipeline* pipeline(MainWindow* window)
{
    return dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
}

heatmap::CdiRasterWidget* shownRaster(MainWindow* window)
{
    mainwindow::SectionPipeline* sections = pipeline(window);
    if (!sections)
        return nullptr;
    mainwindow::SectionPipeline::PlotWidget* slot = sections->firstPopulatedSectionSlot();
    return slot ? slot->raster : nullptr;
}

ProfileWindow* profileOf(MainWindow* window)
{
    auto* view = qobject_cast<mainwindow::ProfileWindowView*>(window->viewFeeds().profileWindow());
    return view ? view->profileWindow() : nullptr;
}

LinePlotWindow* linePlotOf(MainWindow* window)
{
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    return view ? view->linePlotWindow() : nullptr;
}

// The profile's main plot: the one whose axis rectangle the window reports as its plot area.
QCustomPlot* profileMainPlot(ProfileWindow* profile)
{
    const QRect area = profile->plotAreaGlobalRect().toRect();
    for (QCustomPlot* plot : profile->findChildren<QCustomPlot*>()) {
        if (plot->axisRect() && plot->isVisible()
            && QRect(plot->mapToGlobal(plot->axisRect()->rect().topLeft()), plot->axisRect()->rect().size()) == area)
            return plot;
    }
    return nullptr;
}

QCustomPlot* linePlotStationPlot(LinePlotWindow* plot)
{
    return plot->rowPlots().isEmpty() ? nullptr : static_cast<QCustomPlot*>(plot->rowPlots().first().plot);
}

QPair<double, double> shownRange(const QCustomPlot* plot)
{
    return {plot->xAxis->range().lower, plot->xAxis->range().upper};
}

// What a view whose plot area is `target` shows while the reference area shows [first, last].
QPair<double, double> underPlot(const QRectF& reference, double first, double last, const QRectF& target)
{
    const auto range = mainwindow::stationRangeForPlotArea(reference.toRect(), first, last, target.toRect());
    return range.first < range.second ? qMakePair(range.first, range.second) : qMakePair(first, last);
}

// Drives the next popup menu from the event loop: the n-th entry (counted from 1), then Return.
void chooseInNextPopup(int downPresses)
{
    QTimer::singleShot(0, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

// The profile and line plot show the stations under their plots that the section shows under its.
void expectStationsInStep(MainWindow* window, const char* step)
{
    SCOPED_TRACE(step);
    heatmap::CdiRasterWidget* raster = shownRaster(window);
    ProfileWindow* profile = profileOf(window);
    LinePlotWindow* linePlot = linePlotOf(window);
    ASSERT_TRUE(raster && profile && linePlot);
    QCustomPlot* profilePlot = profileMainPlot(profile);
    QCustomPlot* stationPlot = linePlotStationPlot(linePlot);
    ASSERT_TRUE(profilePlot && stationPlot);
    const QRectF view = raster->viewRect();
    const QRectF sectionArea = raster->plotAreaGlobalRect();
    const QRectF profileArea = profile->plotAreaGlobalRect();
    const QRectF plotArea = linePlot->plotAreaGlobalRect();
    ASSERT_TRUE(sectionArea.isValid() && profileArea.isValid() && plotArea.isValid());
    const auto forProfile = underPlot(sectionArea, view.left(), view.right(), profileArea);
    const auto forLinePlot = underPlot(sectionArea, view.left(), view.right(), plotArea);
    // Two pixels of the section's plot.
    const double tolerance = 2.0 * view.width() / sectionArea.width();
    EXPECT_NEAR(shownRange(profilePlot).first, forProfile.first, tolerance);
    EXPECT_NEAR(shownRange(profilePlot).second, forProfile.second, tolerance);
    EXPECT_NEAR(shownRange(stationPlot).first, forLinePlot.first, tolerance);
    EXPECT_NEAR(shownRange(stationPlot).second, forLinePlot.second, tolerance);
}

// Each plot shows what a fresh redraw of it would.
void expectFreshPictures(const QList<QCustomPlot*>& plots)
{
    for (QCustomPlot* plot : plots) {
        const QImage shown = plot->grab().toImage();
        plot->replot(QCustomPlot::rpImmediateRefresh);
        EXPECT_EQ(shown, plot->grab().toImage()) << plot->objectName().toStdString();
    }
}

QStringList selectorPaths(const QComboBox* combo)
{
    QStringList paths;
    for (int i = 0; i < combo->count(); ++i)
        paths.append(combo->itemData(i).toString());
    return paths;
}

}  // namespace

class WiredWindowTest : public SurveyWindowTest {
protected:
    // A survey opened with the profile and line plot made and the first section shown.
    MainWindow* openWithPlots(int lines, int stations)
    {
        MainWindow* window = openSurveyFolder(makeSurvey(lines, stations), QSize(1400, 900));
        window->viewFeeds().ensureProfileWindow();
        window->viewFeeds().ensureLinePlotWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRaster(window) && !pipeline(window)->renderInFlight(); }, 20000));
        EXPECT_TRUE(waitForIdle(window));
        return window;
    }

    // Each tolerance is two pixels of the plot that shows the range.
    static double pixels(double first, double last, const QRectF& area, double count = 2.0)
    {
        return area.width() > 0 ? count * (last - first) / area.width() : 1.0;
    }
};

// After opening, and after a pan in any one of them, the profile, the line plot and the
// section show the same station at the same screen x.
TEST_F(WiredWindowTest, SectionsProfileAndLinePlotShareTheirStations)
{
    MainWindow* window = openWithPlots(3, 200);
    heatmap::CdiRasterWidget* raster = shownRaster(window);
    ProfileWindow* profile = profileOf(window);
    LinePlotWindow* linePlot = linePlotOf(window);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(profile, nullptr) << "the program's profile, not a stand-in";
    ASSERT_NE(linePlot, nullptr) << "the program's line plot, not a stand-in";
    QCustomPlot* profilePlot = profileMainPlot(profile);
    QCustomPlot* stationPlot = linePlotStationPlot(linePlot);
    ASSERT_NE(profilePlot, nullptr);
    ASSERT_NE(stationPlot, nullptr);

    expectStationsInStep(window, "opened");

    // The user pans the section: the profile and line plot follow.
    const QRectF opened = raster->viewRect();
    const QRectF panned = opened.translated(opened.width() * 0.2, 0.0);
    raster->setViewRect(panned, true, 2);
    ASSERT_TRUE(waitForIdle(window));
    EXPECT_GT(raster->viewRect().left(), opened.left());
    expectStationsInStep(window, "section panned");

    // The user pans the profile: the section moves to the stations under its own plot, keeping
    // its bottom RL; the profile keeps what it chose.
    const QRectF before = raster->viewRect();
    const auto chosen = qMakePair(shownRange(profilePlot).first - before.width() * 0.1,
                                  shownRange(profilePlot).second - before.width() * 0.1);
    profilePlot->xAxis->setRange(chosen.first, chosen.second);
    ASSERT_TRUE(waitForIdle(window));
    const auto sectionWanted =
        underPlot(profile->plotAreaGlobalRect(), chosen.first, chosen.second, raster->plotAreaGlobalRect());
    const double tolerance = pixels(chosen.first, chosen.second, profile->plotAreaGlobalRect());
    EXPECT_NEAR(raster->viewRect().left(), sectionWanted.first, tolerance);
    EXPECT_NEAR(raster->viewRect().right(), sectionWanted.second, tolerance);
    EXPECT_NEAR(raster->viewRect().bottom(), before.bottom(), 1e-6 + before.height() * 1e-9);
    EXPECT_NEAR(shownRange(profilePlot).first, chosen.first, tolerance);
    EXPECT_NEAR(shownRange(profilePlot).second, chosen.second, tolerance);
    expectStationsInStep(window, "profile panned");

    // The user pans the line plot: the section and the profile follow it.
    const auto plotChosen = qMakePair(shownRange(stationPlot).first + before.width() * 0.15,
                                      shownRange(stationPlot).second + before.width() * 0.15);
    stationPlot->xAxis->setRange(plotChosen.first, plotChosen.second);
    ASSERT_TRUE(waitForIdle(window));
    const auto fromLinePlot =
        underPlot(linePlot->plotAreaGlobalRect(), plotChosen.first, plotChosen.second, raster->plotAreaGlobalRect());
    EXPECT_NEAR(raster->viewRect().left(), fromLinePlot.first, tolerance);
    EXPECT_NEAR(raster->viewRect().right(), fromLinePlot.second, tolerance);
    expectStationsInStep(window, "line plot panned");

    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-wired-station-ranges"));
}

// Settling the start-up overlay redraws only the plots the alignment moved: with every range and
// layout as it was, none (a survey's profile takes a tenth of a second or more to draw); after the
// section moved to other stations, the profile and line plot, in the section's range. Either way
// each plot shows what a fresh redraw would.
TEST_F(WiredWindowTest, SettlingRedrawsOnlyThePlotsTheAlignmentMoved)
{
    MainWindow* window = openWithPlots(3, 200);
    waitForProfileSeries(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startup().startupOverlay(); }, 20000));
    ASSERT_TRUE(waitForIdle(window));
    ProfileWindow* profile = profileOf(window);
    LinePlotWindow* linePlot = linePlotOf(window);
    ASSERT_TRUE(profile && linePlot);
    QCustomPlot* profilePlot = profileMainPlot(profile);
    QCustomPlot* stationPlot = linePlotStationPlot(linePlot);
    ASSERT_TRUE(profilePlot && stationPlot);

    QList<QCustomPlot*> plots;
    for (QCustomPlot* plot : window->centerPanelsSplitter()->findChildren<QCustomPlot*>()) {
        if (plot->isVisible())
            plots.append(plot);
    }
    ASSERT_TRUE(plots.contains(profilePlot) && plots.contains(stationPlot));
    QHash<const QCustomPlot*, int> replots;
    const QObject tally;  // its end ends the counting
    for (QCustomPlot* plot : std::as_const(plots))
        QObject::connect(plot, &QCustomPlot::afterReplot, &tally, [&replots, plot] { ++replots[plot]; });
    const auto settleAgain = [&] {
        replots.clear();
        window->startup().showStartupOverlay(window->shellPanels().fixedShell().container,
                                             window->shellPanels().fixedShell().centerSplitter);
        window->startup().dismissStartupOverlayWhenSettled();
        EXPECT_EQ(window->startup().startupOverlay(), nullptr);
        ASSERT_TRUE(waitForIdle(window));
    };
    const auto expectCurrentPictures = [&](const char* step) {
        SCOPED_TRACE(step);
        expectFreshPictures(plots);
    };

    settleAgain();
    int total = 0;
    for (const int count : std::as_const(replots))
        total += count;
    EXPECT_EQ(total, 0) << "nothing moved, nothing is drawn again";
    expectStationsInStep(window, "settled unchanged");
    expectCurrentPictures("settled unchanged");

    // The section shows other stations without telling the views: the alignment moves them.
    heatmap::CdiRasterWidget* raster = shownRaster(window);
    ASSERT_NE(raster, nullptr);
    const QRectF opened = raster->viewRect();
    raster->setViewRect(opened.translated(opened.width() * 0.25, 0.0), false, 2);
    settleAgain();
    EXPECT_GE(replots.value(profilePlot), 1);
    EXPECT_GE(replots.value(stationPlot), 1);
    expectStationsInStep(window, "settled after the section moved");
    expectCurrentPictures("settled after the section moved");
}

// Whole redraws of plots from the moment each is first shown, counting only those that draw
// curves: empty axes, curves on a hidden layer and the profile's one-curve placeholder cost
// nothing worth counting.
class CurveDrawCounter : public QObject {
public:
    CurveDrawCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~CurveDrawCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Draws of the plot with at least `curves` curves holding data.
    int draws(const QCustomPlot* plot, int curves) const
    {
        int n = 0;
        for (const auto& [drawn, count] : m_draws)
            n += drawn == plot && count >= curves ? 1 : 0;
        return n;
    }
    void reset()
    {
        m_draws.clear();
        for (const QMetaObject::Connection& c : std::as_const(m_connections))
            QObject::disconnect(c);
        m_connections.clear();
        m_watched.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* plot = event->type() == QEvent::Show ? qobject_cast<QCustomPlot*>(watched) : nullptr;
        if (plot && !m_watched.contains(plot)) {
            m_watched.insert(plot);
            m_connections.append(connect(plot, &QCustomPlot::afterReplot, this, [this, plot] {
                int curves = 0;
                for (int i = 0; i < plot->graphCount(); ++i)
                    curves += plot->graph(i)->realVisibility() && !plot->graph(i)->data()->isEmpty() ? 1 : 0;
                m_draws.append({plot, curves});
            }));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSet<const QCustomPlot*> m_watched;
    QList<QMetaObject::Connection> m_connections;
    QList<QPair<const QCustomPlot*, int>> m_draws;
};

// Opening draws the profile's curves once, at the range the first section brings, and so does a
// reopen with the views restored (the line plot's curves too): the range they end on is the
// section's, and each plot shows what a fresh redraw would.
TEST_F(WiredWindowTest, OpenAndReopenDrawTheCurvesOnceAtTheSectionsRange)
{
    const QString folder = makeSurvey(3, 400);
    CurveDrawCounter counter;
    struct Shown {
        MainWindow* window = nullptr;
        ProfileWindow* profile = nullptr;
        LinePlotWindow* linePlot = nullptr;
        QCustomPlot* profilePlot = nullptr;
        QCustomPlot* stationPlot = nullptr;
    };
    const auto open = [&](const char* step) {
        SCOPED_TRACE(step);
        Shown shown;
        shown.window = openSurveyFolder(folder, QSize(1400, 900));
        MainWindow* window = shown.window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return shownRaster(window) && !pipeline(window)->renderInFlight()
                       && !window->viewFeeds().profileSeriesBuilding() && !window->startup().startupOverlay();
            },
            20000));
        // Every draw to come has come: no refit of the section, refresh of the line plot or
        // first draw held for the section is still pending.
        EXPECT_TRUE(waitForIdle(window, 20000, [window] {
            return !pipeline(window)->refitPending() && !window->viewRefresh().linePlotRefreshPending()
                   && !window->viewFeeds().firstDrawsHeld();
        }));
        shown.profile = profileOf(window);
        shown.linePlot = linePlotOf(window);
        EXPECT_TRUE(shown.profile && shown.linePlot) << "both made while the window opens";
        if (shown.profile && shown.linePlot) {
            shown.profilePlot = profileMainPlot(shown.profile);
            shown.stationPlot = linePlotStationPlot(shown.linePlot);
        }
        return shown;
    };

    Shown first = open("opened");
    ASSERT_TRUE(first.profilePlot && first.stationPlot);
    EXPECT_EQ(counter.draws(first.profilePlot, 2), 1) << "the profile's curves, drawn once";
    expectStationsInStep(first.window, "opened");
    expectFreshPictures({first.profilePlot, first.stationPlot});

    // A row of curves on the line plot and the section moved off its fit: both are stored on
    // closing and come back on reopening.
    plotNorthing(first.linePlot);
    heatmap::CdiRasterWidget* raster = shownRaster(first.window);
    ASSERT_NE(raster, nullptr);
    const QRectF opened = raster->viewRect();
    raster->setViewRect(opened.translated(opened.width() * 0.25, 0.0), true, 2);
    ASSERT_TRUE(waitForIdle(first.window));
    const QRectF moved = raster->viewRect();
    ASSERT_GT(moved.left(), opened.left());
    expectStationsInStep(first.window, "moved");
    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    first.window->close();
    qunsetenv("TESSARON_FAST_SHUTDOWN");
    windows.clear();
    counter.reset();

    Shown again = open("reopened");
    ASSERT_TRUE(again.profilePlot && again.stationPlot);
    ASSERT_FALSE(again.linePlot->rows().isEmpty());
    EXPECT_EQ(again.linePlot->rows().at(0).channels.size(), 1) << "the stored row came back";
    EXPECT_EQ(counter.draws(again.profilePlot, 2), 1) << "the profile's curves, drawn once";
    EXPECT_EQ(counter.draws(again.stationPlot, 1), 1) << "the line plot's curves, drawn once";
    raster = shownRaster(again.window);
    ASSERT_NE(raster, nullptr);
    const double tolerance = pixels(moved.left(), moved.right(), raster->plotAreaGlobalRect());
    EXPECT_NEAR(raster->viewRect().left(), moved.left(), tolerance) << "the stored section view";
    EXPECT_NEAR(raster->viewRect().right(), moved.right(), tolerance);
    expectStationsInStep(again.window, "reopened");
    expectFreshPictures({again.profilePlot, again.stationPlot});
    testsupport::saveScreenshot(again.window, QStringLiteral("mainwindow-wired-reopened-views"));
}

// Switching projects: the busy title in the sections, then no cursor, plan-map sample, rendered
// section or line plot row of the old project remains.
TEST_F(WiredWindowTest, SwitchingProjectsLeavesNothingOfTheOldOne)
{
    const QString first = makeSurvey(3, 120);
    QString error;
    testsupport::SurveyProjectOptions options;
    options.seed = 7;
    options.lines = 2;
    options.stations = 90;
    const QString second = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("other")), options, &error);
    ASSERT_FALSE(second.isEmpty()) << error.toStdString();
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    store().setProjectFolder(first);

    MainWindow* window = openSurveyFolder(first, QSize(1400, 900));
    window->viewFeeds().ensureLinePlotWindow();
    auto* mapView = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(mapView, nullptr) << "the program's plan map, not a stand-in";
    PlanMapWindow* map = mapView->planMap();
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownRaster(window) != nullptr; }, 20000));
    // Every line of the first project rendered once.
    QComboBox* selector = window->menuBarLineSelector().lineCombo();
    ASSERT_NE(selector, nullptr);
    for (int entry = 1; entry < selector->count(); ++entry) {
        selector->setCurrentIndex(entry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownRaster(window) && !pipeline(window)->renderInFlight(); }, 20000));
    }
    EXPECT_GE(pipeline(window)->sectionBufferCache().size(), 2);
    // The map outlines the stations the sections show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !map->viewedRanges().isEmpty(); }, 5000));

    // The first project's line plot rows, and a cursor on its line.
    LinePlotWindow* linePlot = linePlotOf(window);
    ASSERT_NE(linePlot, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linePlot->rowPlots().isEmpty(); }, 5000));
    linePlot->setActiveRow(0);
    linePlot->addField();
    linePlot->addField();
    const qsizetype firstFields = linePlot->rows().at(0).channels.size();
    ASSERT_GE(firstFields, 2);
    const core::Station& station = window->dataModel()->dataset().lines.first().stations.at(10);
    window->setLinkedCursorOnPlots(station.station, station.easting, station.northing, 0.0);
    ASSERT_TRUE(std::isfinite(window->sharedCursor().linkedCursorStation()));
    ASSERT_TRUE(std::isfinite(linePlot->cursorStation()));

    store().setProjectFolder(second);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    window->project().loadData(false);
    // While the new project loads, the sections say so and the map shows nothing old.
    const mainwindow::SectionPipeline* sections = pipeline(window);
    ASSERT_FALSE(sections->plots().isEmpty());
    for (const mainwindow::SectionPipeline::PlotWidget& slot : sections->plots()) {
        ASSERT_NE(slot.raster, nullptr);
        EXPECT_EQ(slot.raster->title(), QStringLiteral("Loading project archive..."));
        EXPECT_FALSE(slot.raster->hasContent());
    }
    EXPECT_TRUE(map->samples().isEmpty());
    EXPECT_FALSE(std::isfinite(window->sharedCursor().linkedCursorStation()));
    EXPECT_FALSE(std::isfinite(linePlot->cursorStation())) << "no cursor line of the old project";
    ASSERT_EQ(linePlot->rows().size(), 1);
    EXPECT_LT(linePlot->rows().at(0).channels.size(), firstFields) << "the second project has no fields of its own";

    const mainwindow::project::ProjectController* controller = window->projectController();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->projectLoadInProgress() && !controller->hydrationRunning(); },
                                20000));
    // The second project's layout has the map closed; opened again it shows that project only.
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownRaster(window) && !pipeline(window)->renderInFlight(); }, 20000));
    // Both surveys name their lines alike: the second one's samples are told by their number.
    EXPECT_LE(map->samples().size(), qsizetype(options.lines * options.stations));
    EXPECT_EQ(pipeline(window)->sectionBufferCache().size(), 1) << "only the new project's section";

    // Back to the first project: its line plot fields come back.
    store().setProjectFolder(first);
    window->project().loadData(false);
    ASSERT_FALSE(linePlot->rows().isEmpty());
    EXPECT_EQ(linePlot->rows().at(0).channels.size(), firstFields);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->projectLoadInProgress() && !controller->hydrationRunning(); },
                                20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownRaster(window) && !pipeline(window)->renderInFlight(); }, 20000));
    ASSERT_TRUE(waitForIdle(window));
    expectStationsInStep(window, "switched back");
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-wired-project-switched-back"));
}

// A subproject entry is stored relative to its parent project, and the folder a window loads is
// its own: another program's import rewrites the shared start-up path, from its own working
// folder, and neither F7 nor "Self" follows it.
TEST_F(WiredWindowTest, SubprojectSwitchesStayInTheWindowsProjectAfterAnImportElsewhere)
{
    const QString parent = QFileInfo(makeSurvey(3, 60)).canonicalFilePath();
    QString error;
    testsupport::SurveyProjectOptions childOptions;
    childOptions.seed = 11;
    childOptions.lines = 2;
    childOptions.stations = 50;
    const QString child =
        QFileInfo(testsupport::makeSurveyProject(parent + QStringLiteral("/DOI_CDI"), childOptions, &error)).canonicalFilePath();
    ASSERT_FALSE(child.isEmpty()) << error.toStdString();
    testsupport::SurveyProjectOptions otherOptions;
    otherOptions.seed = 5;
    otherOptions.lines = 4;
    otherOptions.stations = 40;
    const QString other = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("elsewhere/survey")), otherOptions, &error);
    ASSERT_FALSE(other.isEmpty()) << error.toStdString();
    store().setProjectFolder(parent);
    store().setSubProjects({QDir(parent).relativeFilePath(child)});
    store().setActiveSubProject(QStringLiteral("."));
    ASSERT_TRUE(store().save());

    MainWindow* window = openSurveyFolder(parent, QSize(1200, 800));
    const mainwindow::project::ProjectController* controller = window->projectController();
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return !controller->projectLoadInProgress() && !controller->hydrationRunning(); },
                               20000);
    };
    ASSERT_EQ(window->dataModel()->lineCount(), 3);
    QComboBox* projects = window->commandModules().subProjects().selector();
    ASSERT_TRUE(projects && projects->count() == 2);

    // Another program imports a survey from its own working folder: it stores that survey as
    // the start-up project, relative to where it ran.
    const QString workingFolder = QDir::currentPath();
    QDir().mkpath(temp.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir::setCurrent(temp.filePath(QStringLiteral("elsewhere"))));
    store().io().setValue(settings::Scope::Application, QStringLiteral("application/startupProjectPath"),
                          QStringLiteral("survey/project"));
    QStringList warnings;
    testsupport::onModals([&warnings](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        warnings << box->text();
        box->done(0);
        return true;
    });

    QAction* next = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Next Project"))
            next = action;
    ASSERT_TRUE(next && next->isEnabled());
    next->trigger();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(core::samePath(controller->projectFolder(), child)) << controller->projectFolder().toStdString();
    EXPECT_EQ(window->dataModel()->lineCount(), childOptions.lines) << "the subproject's lines";
    EXPECT_TRUE(window->windowTitle().endsWith(QDir::toNativeSeparators(child))) << window->windowTitle().toStdString();

    projects->setCurrentIndex(0);  // "(Self)"
    ASSERT_TRUE(settled());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(core::samePath(controller->projectFolder(), parent)) << controller->projectFolder().toStdString();
    EXPECT_EQ(window->dataModel()->lineCount(), 3) << "the parent's lines, not the other survey's";
    EXPECT_TRUE(window->windowTitle().endsWith(QDir::toNativeSeparators(parent))) << window->windowTitle().toStdString();
    testsupport::disarmModalSteps();
    QDir::setCurrent(workingFolder);
}

// Linear mapping, Global: every line is coloured over one range of the project's lines, so lines
// compare; Individual gives each line its own stretch.
TEST_F(WiredWindowTest, GlobalRangeColoursEveryLineAlikeUnderLinearMapping)
{
    MainWindow* window = openWithPlots(3, 80);
    auto* linear = window->findChild<QRadioButton*>(QStringLiteral("SectionLinearMapRadio"));
    auto* global = window->findChild<QRadioButton*>(QStringLiteral("SectionHistogramGlobalRadio"));
    auto* individual = window->findChild<QRadioButton*>(QStringLiteral("SectionHistogramIndividualRadio"));
    ASSERT_TRUE(linear && global && individual);
    linear->click();
    const QList<int> lines{0, 1, 2};
    const auto ranges = [&] {
        QList<QPair<double, double>> out;
        for (const mainwindow::SectionColourOutcome& outcome : window->neighbours().sections->sectionColourMappings(lines))
            out.append(outcome.scale ? qMakePair(outcome.scale->minimum, outcome.scale->maximum)
                                     : qMakePair(qQNaN(), qQNaN()));
        return out;
    };
    individual->click();
    const auto own = ranges();
    ASSERT_EQ(own.size(), 3);
    EXPECT_TRUE(own[0] != own[1] || own[1] != own[2]) << "the generated lines differ in range";

    ASSERT_TRUE(global->isEnabled());
    global->click();
    EXPECT_TRUE(store().sectionGroup().histogramGlobal);
    const auto shared = ranges();
    ASSERT_EQ(shared.size(), 3);
    for (const auto& range : shared) {
        EXPECT_TRUE(std::isfinite(range.first) && std::isfinite(range.second));
        EXPECT_EQ(range, shared[0]);
        // The project range is read from a binned histogram: within a bin of each line's ends.
        const double bin = (range.second - range.first) / 1000.0;
        for (const auto& line : own) {
            EXPECT_LE(range.first, line.first + bin);
            EXPECT_GE(range.second, line.second - bin);
        }
    }
}

// A V:H change redraws the section at once with data in view: a view with room above the data,
// as a fit of a long line leaves, keeps the data's top edge rather than a strip of air.
TEST_F(WiredWindowTest, VerticalExaggerationKeepsTheDataInView)
{
    MainWindow* window = openWithPlots(3, 200);
    heatmap::CdiRasterWidget* raster = shownRaster(window);
    ASSERT_NE(raster, nullptr);
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("VerticalExaggerationCombo"));
    ASSERT_NE(combo, nullptr);
    const QRectF data = raster->dataBounds();
    ASSERT_TRUE(data.isValid());
    // Three data heights of air above the data, as on a line many times longer than deep.
    const QRectF roomy(data.left(), data.top(), data.width(), data.height() * 4.0);
    raster->setViewRect(roomy, true, 0);
    ASSERT_TRUE(waitForIdle(window));
    const QRectF before = raster->viewRect();
    ASSERT_GT(before.bottom(), data.bottom());
    const int ten = combo->findText(QStringLiteral("10"), Qt::MatchStartsWith);
    ASSERT_GE(ten, 0);
    combo->setCurrentIndex(ten);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline(window)->renderInFlight(); }, 20000));
    ASSERT_TRUE(waitForIdle(window));
    const QRectF after = raster->viewRect();
    EXPECT_TRUE(after.intersects(data)) << "the data stay in view";
    EXPECT_NEAR(after.bottom(), data.bottom(), 1e-6 * data.height()) << "the data's top edge is kept";
    EXPECT_NEAR(after.left(), before.left(), 1e-9 * before.width()) << "the stations shown stay";
    EXPECT_NEAR(after.width(), before.width(), 1e-9 * before.width());
    EXPECT_TRUE(raster->hasContent());
    expectStationsInStep(window, "after V:H");
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-section-after-vh"));
}

// The first view of a line shows the whole line in the profile and the line plot too, not only in
// the section: their axes begin at the line's first station, also when the plot areas are laid
// out after the line is drawn.
TEST_F(WiredWindowTest, FirstViewOfALineCoversItInEveryView)
{
    QString error;
    testsupport::SurveyProjectOptions options;
    options.lines = 3;
    options.stations = 300;
    options.stationFromEasting = true;
    const QString folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("long")), options, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(folder);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    const auto settled = [&] {
        return QTest::qWaitFor(
            [&] {
                return shownRaster(window) && !pipeline(window)->renderInFlight() && !window->startup().startupOverlay();
            },
            20000);
    };
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitForIdle(window));
    const auto expectCovered = [&](const char* step) {
        SCOPED_TRACE(step);
        heatmap::CdiRasterWidget* raster = shownRaster(window);
        ASSERT_NE(raster, nullptr);
        const QRectF data = raster->dataBounds();
        ASSERT_TRUE(profileOf(window) && linePlotOf(window));
        QCustomPlot* profilePlot = profileMainPlot(profileOf(window));
        QCustomPlot* stationPlot = linePlotStationPlot(linePlotOf(window));
        ASSERT_TRUE(profilePlot && stationPlot);
        const double slack = data.width() * 1e-6;
        EXPECT_LE(shownRange(profilePlot).first, data.left() + slack);
        EXPECT_GE(shownRange(profilePlot).second, data.right() - slack);
        EXPECT_LE(shownRange(stationPlot).first, data.left() + slack);
        EXPECT_GE(shownRange(stationPlot).second, data.right() - slack);
        expectStationsInStep(window, step);
    };
    expectCovered("opened");
    // The next line keeps the view (its stations overlap), in step in every view; back on the
    // first line, all of it shows again.
    QTest::keyClick(window, Qt::Key_F4);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitForIdle(window));
    expectStationsInStep(window, "F4");
    QTest::keyClick(window, Qt::Key_F3);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(waitForIdle(window));
    expectCovered("F3");
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-first-view-of-a-line"));
}

// Processing > Reorder Lines...: usable with a project of several lines, and the order chosen
// in its menu is the order of the line selector.
TEST_F(WiredWindowTest, ReorderLinesReordersTheLineSelector)
{
    MainWindow* window = openSurveyFolder(makeSurvey(4, 80), QSize(1280, 800));
    QAction* reorder = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ProcessingMenu"))->actions()) {
        if (action->text() == QStringLiteral("Reorder Lines..."))
            reorder = action;
    }
    ASSERT_NE(reorder, nullptr);
    EXPECT_TRUE(reorder->isEnabled());
    QComboBox* selector = window->menuBarLineSelector().lineCombo();
    ASSERT_NE(selector, nullptr);
    const QStringList before = selectorPaths(selector);
    ASSERT_EQ(before.size(), 4);

    chooseInNextPopup(2);  // "Reverse current order"
    reorder->trigger();
    QStringList reversed = before;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(selectorPaths(selector), reversed);
    EXPECT_EQ(store().lineOrder(), reversed);

    chooseInNextPopup(1);  // back to line number order
    reorder->trigger();
    EXPECT_EQ(selectorPaths(selector), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownRaster(window) && !window->startup().startupOverlay(); }, 20000));
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-wired-reorder-lines"));
}

}  // namespace shelltest
