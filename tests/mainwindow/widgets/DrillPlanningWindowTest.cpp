// Planned holes placed and moved from the window's sections and plan map, the placement mode
// against digitising and annotating, the section overlays' cache and the holes the sections show.
#include "SurveyWindowFixture.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingWindow.h"
#include "grid/widgets/TilvaneWindow.h"
#include "views/widgets/PlanMapWindow.h"
#include "mainwindow/widgets/GridWindowView.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowDrilling.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <limits>

namespace shelltest {
namespace {

using core::drilling::DesignedHole;

class DrillPlanningWindowTest : public SurveyWindowTest {
protected:
    void openWindow()
    {
        // Stations in metres along the line, so that sections keep a natural scale.
        testsupport::SurveyProjectOptions options;
        options.lines = 2;
        options.stations = 60;
        options.stationFromEasting = true;
        folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options);
        store().setProjectFolder(folder);
        store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
        store().setSectionCount(1);
        window = openSurveyFolder(folder, QSize(1400, 900));
        pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        drilling = dynamic_cast<mainwindow::WindowDrilling*>(window->neighbours().drilling.get());
        ASSERT_TRUE(pipeline && drilling);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0; }, 20000));
        raster = pipeline->plots().first().raster;
        line = window->dataModel()->dataset().lines.at(pipeline->plots().first().renderedLine);
        ASSERT_GE(line.stations.size(), 50);
        model = drilling->ensureDrillingModel();
        core::drilling::Configuration configuration = model->configuration();
        configuration.showSection = true;
        configuration.showLabels = true;
        configuration.showMap = true;
        model->setConfiguration(configuration);
        drilling->showDrillingWindow();
        drillingWindow = window->findChild<ui::DrillingWindow*>(QStringLiteral("DrillingWindow"));
        ASSERT_NE(drillingWindow, nullptr);
        editMode = drillingWindow->findChild<QCheckBox*>(QStringLiteral("DrillingDesignPlacementMode"));
        ASSERT_NE(editMode, nullptr);
    }

    QString status() const { return window->statusBar()->currentMessage(); }
    QString lineLabel() const { return line.name.trimmed().isEmpty() ? line.id : line.name; }
    // The whole line across the section, so that a click lands within a station.
    void showWholeLine(double extraStations = 0.0)
    {
        const double first = line.stations.first().station, last = line.stations.last().station;
        const double step = (last - first) / (line.stations.size() - 1);
        const QRectF view = raster->viewRect();
        raster->setViewRect(QRectF(QPointF(first - step, view.top()), QPointF(last + (1 + extraStations) * step, view.bottom())),
                            false, 0);
    }
    // A left click on the section at a station, `below` metres under its ground; the station the
    // click's pixel stands for.
    double clickSection(double station, double below)
    {
        const QPoint at = raster->mapFromData(QPointF(station, line.stations.at(30).rl - below), raster->viewportMetrics())
                              .toPoint();
        EXPECT_TRUE(raster->rect().contains(at));
        QTest::mouseClick(raster, Qt::LeftButton, Qt::NoModifier, at);
        return raster->mapToData(at).x();
    }
    // Turns placement on and clicks between stations near station 30; placedIndex is the station
    // nearest to the click.
    void placeNear30()
    {
        editMode->setChecked(true);
        ASSERT_TRUE(drilling->designPlacementActive());
        showWholeLine();
        const double s30 = line.stations.at(30).station, s31 = line.stations.at(31).station;
        const double picked = clickSection(s30 + 0.7 * (s31 - s30), 35.0);
        ASSERT_EQ(model->designedHoles().size(), 1) << status().toStdString();
        for (int i = 0; i < line.stations.size(); ++i)
            if (placedIndex < 0 || std::abs(line.stations.at(i).station - picked)
                                       < std::abs(line.stations.at(placedIndex).station - picked))
                placedIndex = i;
        ASSERT_GT(placedIndex, 0);
        EXPECT_NE(line.stations.at(placedIndex).station, picked);  // the pick fell between stations
    }

    // The window with the section beside the Drill Planning tab, in one picture.
    void savePlanningPicture()
    {
        // Room above the ground for the collar's label.
        QRectF view = raster->viewRect();
        view.setBottom(view.bottom() + 0.15 * view.height());
        raster->setViewRect(view, false, 0);
        QTest::qWait(300);
        drillingWindow->resize(900, 520);
        QTest::qWait(100);
        const QPixmap section = window->grab();
        const QPixmap planning = drillingWindow->grab();
        QImage picture(section.width() + planning.width(), std::max(section.height(), planning.height()),
                       QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, section);
        painter.drawPixmap(section.width(), 0, planning);
        painter.end();
        EXPECT_TRUE(picture.save(QDir(testsupport::screenshotDir()).filePath(QStringLiteral("drill-planning-section.png"))));
    }

    QString folder;
    MainWindow* window = nullptr;
    mainwindow::SectionPipeline* pipeline = nullptr;
    mainwindow::WindowDrilling* drilling = nullptr;
    core::drilling::Model* model = nullptr;
    ui::DrillingWindow* drillingWindow = nullptr;
    QCheckBox* editMode = nullptr;
    heatmap::CdiRasterWidget* raster = nullptr;
    core::Line line;
    int placedIndex = -1;
};

TEST_F(DrillPlanningWindowTest, ASectionPickPlacesAPlannedCollarOnTheNearestStation)
{
    openWindow();
    // Without edit mode a click adds nothing.
    clickSection(line.stations.at(30).station, 35.0);
    EXPECT_TRUE(model->designedHoles().isEmpty());

    placeNear30();
    const core::Station& s31 = line.stations.at(placedIndex);
    const core::Station& s30 = line.stations.at(placedIndex - 1);
    const DesignedHole hole = model->designedHoles().first();
    EXPECT_EQ(hole.id, QStringLiteral("PLAN-0001"));
    EXPECT_DOUBLE_EQ(hole.east, s31.easting);
    EXPECT_DOUBLE_EQ(hole.north, s31.northing);
    EXPECT_DOUBLE_EQ(hole.rl, s31.rl);  // the surface, not the pick's RL
    double expected = std::atan2(s31.easting - s30.easting, s31.northing - s30.northing) * 180.0 / M_PI;
    if (expected < 0)
        expected += 360.0;
    EXPECT_NEAR(hole.azimuth, expected, 1e-6);
    EXPECT_EQ(hole.line, lineLabel());
    EXPECT_EQ(status(), QStringLiteral("Added planned hole at station %1 on line %2.")
                            .arg(QString::number(s31.station, 'f', 2), lineLabel()));

    // The section draws it as the selected planned hole; the table lists it.
    EXPECT_EQ(drilling->selectedDesignedHoleId(), QStringLiteral("PLAN-0001"));
    const core::drilling::DrillingOverlay& overlay = raster->drillingOverlay();
    EXPECT_TRUE(overlay.designedHoleIds.contains(QStringLiteral("PLAN-0001")));
    EXPECT_EQ(overlay.highlightedHoleId, QStringLiteral("PLAN-0001"));
    auto* table = drillingWindow->findChild<QTableWidget*>(QStringLiteral("DrillingDesignTable"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), lineLabel());
    EXPECT_EQ(table->item(0, 2)->text(), QString::number(s31.easting, 'f', 3));
    if (!testsupport::screenshotDir().isEmpty())
        savePlanningPicture();

    // A pick past the line's end has no station to stand on.
    const double last = line.stations.last().station, step = last - line.stations.at(line.stations.size() - 2).station;
    showWholeLine(40);
    clickSection(last + 20 * step, 35.0);
    EXPECT_EQ(status(), QStringLiteral("Could not resolve a finite surface RL for this section pick."));
    EXPECT_EQ(model->designedHoles().size(), 1);

}

TEST_F(DrillPlanningWindowTest, PlacementDigitisingAndAnnotatingExcludeOneAnother)
{
    openWindow();
    auto* digitise = window->findChild<QAbstractButton*>(QStringLiteral("DigitisingEditToggle"));
    auto* annotate = window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEditToggle"));
    ASSERT_TRUE(digitise && annotate);

    // Placement on ends digitising; digitising on ends placement. The section picks markers only
    // while neither is on.
    EXPECT_TRUE(raster->nodePickEnabled());
    digitise->click();
    ASSERT_TRUE(window->neighbours().digitising->digitisingEditMode());
    editMode->setChecked(true);
    EXPECT_TRUE(drilling->designPlacementActive());
    EXPECT_FALSE(window->neighbours().digitising->digitisingEditMode());
    EXPECT_FALSE(raster->nodePickEnabled());
    EXPECT_TRUE(raster->drillingHoleDragEnabled());
    digitise->click();
    EXPECT_FALSE(drilling->designPlacementActive());
    EXPECT_FALSE(editMode->isChecked());

    // Placement on ends annotating; annotating on ends placement.
    annotate->click();
    ASSERT_TRUE(annotate->isChecked());
    editMode->setChecked(true);
    EXPECT_TRUE(drilling->designPlacementActive());
    EXPECT_FALSE(annotate->isChecked());
    annotate->click();
    EXPECT_FALSE(drilling->designPlacementActive());
    EXPECT_FALSE(editMode->isChecked());

    // Annotating that refuses to end keeps placement off and the box unchecked.
    const QMetaObject::Connection refuse = QObject::connect(annotate, &QAbstractButton::toggled, annotate, [annotate](bool on) {
        if (!on) {
            const QSignalBlocker blocker(annotate);
            annotate->setChecked(true);
        }
    });
    editMode->setChecked(true);
    EXPECT_TRUE(annotate->isChecked());
    EXPECT_FALSE(drilling->designPlacementActive());
    EXPECT_FALSE(editMode->isChecked());
    QObject::disconnect(refuse);
    annotate->click();
    ASSERT_FALSE(annotate->isChecked());

    // Hiding the drilling window ends placement everywhere; the plan map follows.
    editMode->setChecked(true);
    window->viewFeeds().ensurePlanMapWindow();
    auto* map = ownPlanMap(window);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isDrillingDesignEnabled());
    EXPECT_FALSE(raster->nodePickEnabled());
    drillingWindow->hide();
    EXPECT_FALSE(drilling->designPlacementActive());
    EXPECT_FALSE(map->isDrillingDesignEnabled());
    EXPECT_TRUE(drilling->selectedDesignedHoleId().isEmpty());
    EXPECT_TRUE(raster->nodePickEnabled());
    EXPECT_FALSE(raster->drillingHoleDragEnabled());
}

TEST_F(DrillPlanningWindowTest, DragsOnTheSectionAndThePlanMapMovePlannedHoles)
{
    openWindow();
    placeNear30();
    const DesignedHole placed = model->designedHoles().first();

    // A section drag previews, then moves the collar to the station's surface; azimuth and line stay.
    const core::Station& s40 = line.stations.at(40);
    emit raster->drillingHoleDragged(QStringLiteral("PLAN-0001"), QPointF(s40.station + 0.1, s40.rl - 80), false);
    EXPECT_TRUE(model->hasDesignPreview());
    EXPECT_DOUBLE_EQ(model->designedHoles().first().east, placed.east);
    emit raster->drillingHoleDragCancelled();
    EXPECT_FALSE(model->hasDesignPreview());
    emit raster->drillingHoleDragged(QStringLiteral("PLAN-0001"), QPointF(s40.station + 0.1, s40.rl - 80), true);
    DesignedHole moved = model->designedHoles().first();
    EXPECT_DOUBLE_EQ(moved.east, s40.easting);
    EXPECT_DOUBLE_EQ(moved.north, s40.northing);
    EXPECT_DOUBLE_EQ(moved.rl, s40.rl);
    EXPECT_DOUBLE_EQ(moved.azimuth, placed.azimuth);
    EXPECT_EQ(moved.line, placed.line);
    EXPECT_EQ(status(), QStringLiteral("Moved planned hole at station %1 on line %2.")
                            .arg(QString::number(s40.station, 'f', 2), lineLabel()));

    // A plan map drag keeps the RL too; a point moves the selected hole; a bad point is refused.
    window->viewFeeds().ensurePlanMapWindow();
    mainwindow::PlanMapView* map = window->viewFeeds().planMapWindow();
    emit map->drillingDesignHoleDragged(QStringLiteral("plan-0001"), QPointF(1234.5, 6789.25), true);
    moved = model->designedHoles().first();
    EXPECT_DOUBLE_EQ(moved.east, 1234.5);
    EXPECT_DOUBLE_EQ(moved.north, 6789.25);
    EXPECT_DOUBLE_EQ(moved.rl, s40.rl);
    EXPECT_EQ(status(), QStringLiteral("Moved planned hole to map position (1234.50, 6789.25)."));
    // The plan map highlights the selected planned hole.
    auto* planMap = ownPlanMap(window);
    ASSERT_NE(planMap, nullptr);
    EXPECT_EQ(planMap->rasterWidget()->drillingOverlay().highlightedHoleId, QStringLiteral("PLAN-0001"));
    // So does the grid window, whose views drag collars while placing.
    window->viewFeeds().ensureTilvaneWindow();
    auto* grid = ownGridWindow(window);
    ASSERT_NE(grid, nullptr);
    ASSERT_FALSE(grid->mapViews().isEmpty());
    drilling->setSelectedDesignedHole(QStringLiteral("PLAN-0001"));
    for (heatmap::PlanMapRasterWidget* view : grid->mapViews()) {
        EXPECT_EQ(view->drillingOverlay().highlightedHoleId, QStringLiteral("PLAN-0001"));
        EXPECT_TRUE(view->drillingHoleDragEnabled());
    }
    window->workspace().setMapShown(true);
    emit map->drillingDesignHoleDragged(QStringLiteral("PLAN-0001"), QPointF(s40.easting, s40.northing), true);
    if (!testsupport::screenshotDir().isEmpty()) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !planMap->samples().isEmpty(); }, 20000));
        savePlanMapPicture(window, planMap, QStringLiteral("drill-planning-plan-map"));
    }
    emit map->drillingDesignPointActivated(QPointF(1000, 2000));
    EXPECT_DOUBLE_EQ(model->designedHoles().first().east, 1000);
    emit map->drillingDesignPointActivated(QPointF(std::numeric_limits<double>::quiet_NaN(), 2000));
    EXPECT_EQ(status(), QStringLiteral("Plan move requires a finite map position."));
    emit map->drillingDesignHoleDragged(QStringLiteral("PLAN-0404"), QPointF(1, 2), true);
    EXPECT_EQ(status(), QStringLiteral("Drill design move failed: Selected planned hole is unavailable."));

    // With the drilling window hidden, no view changes planned holes.
    drillingWindow->hide();
    emit map->drillingDesignHoleDragged(QStringLiteral("PLAN-0001"), QPointF(5, 6), true);
    EXPECT_DOUBLE_EQ(model->designedHoles().first().east, 1000);
}

TEST_F(DrillPlanningWindowTest, ActivatedHolesOverlayCacheAndTheHolesTheSectionsShow)
{
    openWindow();
    placeNear30();

    // A loaded hole beside the line, and the section's overlay rebuilt with it.
    core::drilling::LoadResult result;
    core::drilling::Hole loaded;
    loaded.id = QStringLiteral("DH-1");
    loaded.east = line.stations.at(20).easting + 5;
    loaded.north = line.stations.at(20).northing + 5;
    loaded.rl = line.stations.at(20).rl;
    loaded.depth = 100;
    loaded.dip = 70;
    result.holes = {loaded};
    model->applyLoadResult(model->configuration(), result);
    ASSERT_TRUE(raster->drillingOverlay().holeIds.contains(QStringLiteral("DH-1")));

    // Activating a loaded hole shows Query; a planned one is selected in Drill Planning.
    auto* tabs = drillingWindow->findChild<QTabWidget*>(QStringLiteral("DrillingTabs"));
    emit raster->drillingHoleActivated(QStringLiteral("DH-1"));
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Query"));
    EXPECT_TRUE(drilling->selectedDesignedHoleId().isEmpty());
    drillingWindow->findChild<QTableWidget*>(QStringLiteral("DrillingDesignTable"))->clearSelection();
    emit raster->drillingHoleActivated(QStringLiteral("plan-0001"));
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Drill Planning"));
    EXPECT_EQ(drilling->selectedDesignedHoleId(), QStringLiteral("plan-0001"));
    EXPECT_EQ(raster->drillingOverlay().highlightedHoleId, QStringLiteral("plan-0001"));

    // Repaints and relayouts reuse the cached overlay; each kind of change rebuilds it.
    int builds = drilling->sectionOverlayBuilds();
    raster->repaint();
    window->resize(1300, 850);
    QTest::qWait(100);
    drilling->refreshDrillingOverlays();
    EXPECT_EQ(drilling->sectionOverlayBuilds(), builds);
    const std::function<void()> changes[] = {
        [&] { model->setDesignPreview(model->designedHoles()); },
        [&] { model->clearDesignPreview(); },
        [&] { emit window->dataModel()->projectDatasetChanged(); },
        [&] { drilling->setSelectedDesignedHole(QString()); },
        [&] { drilling->loadDrillingSetup(folder); },
        [&] {
            core::drilling::Configuration c = model->configuration();
            c.showSectionLabels = !c.showSectionLabels;
            model->setConfiguration(c);
        },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i]();
        EXPECT_GT(drilling->sectionOverlayBuilds(), builds) << i;
        builds = drilling->sectionOverlayBuilds();
        // A preview or a selection builds no unchanged hole again.
        if (i == 0 || i == 3) {
            EXPECT_EQ(drilling->lastReusedSectionHoles(), 2) << i;
        }
    }

    // A dock change tells the query widget, once the event loop turns, which holes the section shows.
    auto* scope = drillingWindow->findChild<QComboBox*>(QStringLiteral("DrillingQueryScope"));
    auto* holes = drillingWindow->findChild<QListWidget*>(QStringLiteral("DrillingQueryHoles"));
    scope->setCurrentIndex(1);
    drillingWindow->setVisibleSectionHoleIds({});
    ASSERT_EQ(holes->count(), 0);
    emit window->dockPanelVisibilityChanged();
    EXPECT_EQ(holes->count(), 0);
    QStringList listed;
    ASSERT_TRUE(QTest::qWaitFor([&] { return holes->count() > 0; }, 2000));
    for (int row = 0; row < holes->count(); ++row)
        listed << holes->item(row)->text();
    EXPECT_TRUE(listed.contains(QStringLiteral("PLAN-0001")));

    // A view away from every hole tells the query widget there are none to show.
    const QRectF view = raster->viewRect();
    raster->setViewRect(view.translated(100 * view.width(), 0), false, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holes->count() == 0; }, 2000));
    raster->setViewRect(view, false, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return holes->count() > 0; }, 2000));
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// The picture's pixels that differ between two grabs, as one box.
QRect changedBox(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The Grid pane without a grid shows its hint; with a planned hole in the middle of its view, the
// hint stands in the band above the plot, off the hole and its label.
TEST_F(DrillPlanningWindowTest, TheEmptyGridHintStaysOffTheDrillHoles)
{
    openWindow();
    core::drilling::Configuration configuration = model->configuration();
    configuration.showGrid = true;
    model->setConfiguration(configuration);
    placeNear30();
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    TilvaneWindow* grid = ownGridWindow(window);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->isInitialised(); }, 5000));
    ASSERT_TRUE(grid->records().isEmpty());
    heatmap::PlanMapRasterWidget* view = grid->mapViews().first();
    const QString hint = QStringLiteral("Add a grid file to begin");
    ASSERT_EQ(view->title(), hint);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->drillingOverlay().labels.isEmpty(); }, 5000));
    QTest::qWait(50);
    const QImage withHint = view->grab().toImage();
    view->setTitle(QString());
    const QImage withoutHint = view->grab().toImage();
    view->setTitle(hint);
    const QRect drawn = changedBox(withHint, withoutHint);
    ASSERT_FALSE(drawn.isEmpty()) << "the hint is drawn";
    const QRect plot = view->viewportMetrics().plotRect.toAlignedRect();
    EXPECT_FALSE(drawn.intersects(plot)) << drawn.x() << ',' << drawn.y() << ' ' << drawn.width() << 'x' << drawn.height();
    testsupport::saveScreenshot(grid->window(), QStringLiteral("grid-empty-hint-over-drill-holes"));
}

}  // namespace
}  // namespace shelltest
