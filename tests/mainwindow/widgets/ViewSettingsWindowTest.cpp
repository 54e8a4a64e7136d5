#include "WindowFixture.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"

#include "GeometryFixtures.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"

#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>

using namespace shelltest;

namespace {

core::ProjectDataset cdiOnly()
{
    core::ProjectDataset dataset;
    core::Line line = lineOf("L200", {{0, 500000, 7000000}, {25, 500025, 7000000}});
    line.stations[0].layers.append({300, 290, 15});
    addLine(dataset, "/p/L200.cdi", line);
    return dataset;
}

}  // namespace

// A CDI project opened for the first time shows the section, hides the profile and writes the
// panel state at once.
TEST_F(WindowTest, CdiOnlyProjectShowsTheSectionAndWritesItsLayout)
{
    const QString ini = QDir(projectFolder()).filePath("tessaron.ini");
    ASSERT_FALSE(QFileInfo::exists(ini));
    MainWindow* window = makeWindow();
    settle();
    window->dataModel()->setDataset(cdiOnly());
    EXPECT_FALSE(window->shellPanels().fixedShellPanelByName("section")->isHidden());
    EXPECT_TRUE(window->shellPanels().fixedShellPanelByName("profile")->isHidden());
    EXPECT_FALSE(window->shellPanels().fixedShellPanelByName("lineplot")->isHidden());
    EXPECT_TRUE(window->shellPanels().fixedShellPanelByName("linecontext")->isHidden());
    ASSERT_TRUE(QFileInfo::exists(ini));
    QSettings written(ini, QSettings::IniFormat);
    EXPECT_TRUE(written.value("fixedShell/sectionVisible").toBool());
    EXPECT_FALSE(written.value("fixedShell/profileVisible").toBool());
    EXPECT_EQ(written.value("fixedShell/panelOrder").toString(), "profile,lineplot,linecontext,section");
}

TEST_F(WindowTest, StartupRefreshWaitsForLoadsThenRunsOnce)
{
    MainWindow* window = makeWindow(false);
    fakes.load->runStandIn = false;
    fakes.load->overrideState = mainwindow::ProjectLoadState{true, false, false, true};
    fakes.views->planMap = true;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    window->viewRefresh().refreshVisibleViews();
    EXPECT_TRUE(window->startupRefreshPending());
    window->viewRefresh().scheduleDeferredRefresh(0);  // owed until the start-up refresh
    EXPECT_TRUE(window->deferredRefresh()->refreshOwed());

    fakes.load->overrideState = mainwindow::ProjectLoadState{true, false, false, false};
    fakes.log->calls.clear();
    window->viewRefresh().refreshVisibleViews();  // also run by the visible-lines timer once it is idle
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startupRefreshPending(); }, 1000));
    (void)QTest::qWaitFor([&] { return fakes.log->count("refreshPlanMapData") == 1; }, 1000);
    ASSERT_EQ(fakes.log->count("refreshPlanMapData"), 1);

    // Three requests, each with events delivered between: one refresh after the last.
    for (int i = 0; i < 3; ++i) {
        window->viewRefresh().scheduleDeferredRefresh(100);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), 1);
    (void)QTest::qWaitFor([&] { return fakes.log->count("refreshPlanMapData") == 2; }, 20000);
    ASSERT_EQ(fakes.log->count("refreshPlanMapData"), 2);
    QTest::qWait(150);
    QCoreApplication::processEvents();  // a third refresh due by now has run
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), 2);
}

TEST_F(WindowTest, HiddenPlanMapRunsItsRefreshWhenShown)
{
    MainWindow* window = makeWindow();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startupRefreshPending(); }, 1000));
    window->viewRefresh().scheduleDeferredRefresh(0);
    EXPECT_TRUE(window->deferredRefresh()->refreshOwed());
    fakes.views->planMap = true;
    fakes.log->calls.clear();
    ASSERT_NE(fakes.windows->planMap, nullptr);
    emit fakes.windows->planMap->dataDisplayVisibilityChanged(true);
    (void)QTest::qWaitFor([&] { return fakes.log->count("refreshPlanMapData") == 1; }, 1000);
    ASSERT_EQ(fakes.log->count("refreshPlanMapData"), 1);
}

// The window on a generated survey project, while it settles and after.
TEST_F(WindowTest, PicturesOfTheWindow)
{
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(temp.filePath("survey"));
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    const QString folder = temp.filePath("survey/project");
    store().setProjectFolder(folder);
    store().setCoordinateReference("EPSG:28355");

    Fakes::uninstall();  // the program's own neighbours
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->resize(1280, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_NE(window->startup().startupOverlay(), nullptr);
    testsupport::saveScreenshot(window, "mainwindow-loading-workspace");

    // The window opens the project itself: placeholders first, then every line in the background.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window->dataModel()->dataset().lines.size() == survey.dataset.lines.size()
                   && !window->dataModel()->dataset().lines.constLast().stations.isEmpty();
        },
        10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->startup().startupOverlay() == nullptr; }, 3000));
    EXPECT_EQ(window->dataModel()->dataset().linePaths(), survey.dataset.linePaths());
    EXPECT_EQ(window->findChild<QToolButton*>("CoordinateReferenceStatusLabel")->text(), "EPSG:28355");
    const mainwindow::LineGeometry* geometry = window->lineGeometry().findLineGeometry(survey.dataset.linePaths().constFirst());
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->name, window->dataModel()->dataset().lines.constFirst().name);
    EXPECT_TRUE(window->windowTitle().endsWith(folder));
    testsupport::saveScreenshot(window, "mainwindow-project");
}

TEST_F(WindowTest, PictureOfTheAlignmentGrid)
{
    qputenv("TESSARON_ALIGNMENT_GRID", "1");
    MainWindow* window = makeWindow();
    qunsetenv("TESSARON_ALIGNMENT_GRID");
    settle(100);
    // The grid lies over the whole window, on top, at the fallback spacings.
    auto* grid = window->findChild<AlignmentDiagnosticOverlay*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->geometry(), window->rect());
    EXPECT_EQ(grid->minorSpacing(), 200);
    EXPECT_EQ(grid->majorSpacing(), 400);
    testsupport::saveScreenshot(window, "mainwindow-alignment-grid");
}

// A dataset replaced while the geometry rebuild lets events run: the rebuild in progress keeps its
// own snapshot, the replacement's rebuild runs once after it, and the cache ends with the new lines.
TEST_F(WindowTest, DatasetReplacedDuringTheGeometryRebuild)
{
    MainWindow* window = makeWindow(false);
    core::ProjectDataset first;
    for (int i = 0; i < 40; ++i)
        addLine(first, QStringLiteral("/p/old%1.cdi").arg(i),
                lineOf(QStringLiteral("Old%1").arg(i), {{0, 1000.0 * i, 0}, {100, 1000.0 * i, 100}}));
    core::ProjectDataset second;
    addLine(second, "/p/new.cdi", lineOf("New", {{0, 0, 0}, {100, 100, 0}}));
    bool returned = false;
    bool ranInside = false;
    QMetaObject::invokeMethod(
        window,
        [&] {
            ranInside = !returned;
            window->dataModel()->setDataset(second);
        },
        Qt::QueuedConnection);
    window->dataModel()->setDataset(first);  // its rebuild runs the queued replacement on line 16
    returned = true;
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(window->dataModel()->dataset().lines.size(), 1);
    EXPECT_NE(window->lineGeometry().findLineGeometry("/p/new.cdi"), nullptr);
    EXPECT_EQ(window->lineGeometry().findLineGeometry("/p/old20.cdi"), nullptr);
    EXPECT_EQ(window->lineGeometry().findLineGeometryByName("Old0"), nullptr);
}
