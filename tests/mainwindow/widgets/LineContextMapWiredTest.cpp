// The line context map in the program's own window, on a generated survey: opened from the View
// menu, it follows the sections and drives them, and it shows the shared cursor.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/SectionViewExtents.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/widgets/LineContextMapWidgetView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "maps/widgets/LineContextMapWidget.h"

#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>

namespace shelltest {

namespace {

heatmap::CdiRasterWidget* shownSection(MainWindow* window)
{
    auto* sections = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    mainwindow::SectionPipeline::PlotWidget* slot = sections ? sections->firstPopulatedSectionSlot() : nullptr;
    return slot ? slot->raster : nullptr;
}

QAction* contextMapViewEntry(MainWindow* window, const QString& text)
{
    for (QAction* menu : window->menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (QAction* action : menu->menu()->actions())
            if (action->text().remove(QLatin1Char('&')) == text)
                return action;
    }
    return nullptr;
}

// The stations the map should span while the section shows its view rectangle.
QPair<double, double> expectedMapRange(heatmap::CdiRasterWidget* raster, ui::LineContextMapWidget* map)
{
    const QRectF view = raster->viewRect();
    const auto range = mainwindow::stationRangeForPlotArea(raster->plotAreaGlobalRect().toRect(), view.left(),
                                                           view.right(), map->globalMapRect().toRect());
    return qMakePair(range.first, range.second);
}

void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPointF at)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

using LineContextMapWiredTest = SurveyWindowTest;

TEST_F(LineContextMapWiredTest, TheMapFollowsAndDrivesTheSectionsAndShowsTheCursor)
{
    MainWindow* window = openSurveyFolder(makeSurvey(3, 200), QSize(1400, 900));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSection(window) != nullptr; }, 20000));
    heatmap::CdiRasterWidget* raster = shownSection(window);

    QAction* entry = contextMapViewEntry(window, QStringLiteral("Line context map"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    if (!entry->isChecked())
        entry->trigger();
    auto* view = qobject_cast<mainwindow::LineContextMapWidgetView*>(window->controlColumns().left().lineContextMap());
    ASSERT_NE(view, nullptr) << "the program's map, not a stand-in";
    ui::LineContextMapWidget* map = view->map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->isVisible() && map->mapBounds().has_value(); }, 5000));
    ASSERT_TRUE(waitForIdle(window)) << "the panels aligned to the opened map";

    // Opened: the map spans the stations the section shows across the map's width.
    const double perPixel = raster->viewRect().width() / raster->plotAreaGlobalRect().width();
    auto expectInStep = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto wanted = expectedMapRange(raster, map);
        EXPECT_NEAR(map->stationMin(), wanted.first, 2 * perPixel);
        EXPECT_NEAR(map->stationMax(), wanted.second, 2 * perPixel);
    };
    expectInStep("opened");

    // Dragging the map 100 px right moves the section's stations left by 100 px of the map.
    QSignalSpy changes(map, &ui::LineContextMapWidget::stationRangeChanged);
    const QRectF before = raster->viewRect();
    const double mapPerPixel = (map->stationMax() - map->stationMin()) / map->width();
    const QPointF start(map->width() / 2.0, map->height() / 2.0);
    sendMouse(map, QEvent::MouseButtonPress, Qt::LeftButton, start);
    for (int step = 1; step <= 5; ++step)
        sendMouse(map, QEvent::MouseMove, Qt::LeftButton, start + QPointF(20.0 * step, 0));
    sendMouse(map, QEvent::MouseButtonRelease, Qt::LeftButton, start + QPointF(100, 0));
    ASSERT_TRUE(waitForIdle(window)) << "the alignment the drag asked for has run";
    EXPECT_EQ(changes.count(), 5) << "one range per move, nothing echoed back";
    EXPECT_NEAR(raster->viewRect().left(), before.left() - 100 * mapPerPixel, 2 * perPixel);
    EXPECT_NEAR(raster->viewRect().width(), before.width(), 1e-6 * before.width());
    expectInStep("map dragged");

    // Panning the section moves the map, and the map says nothing back.
    changes.clear();
    const QRectF opened = raster->viewRect();
    raster->setViewRect(opened.translated(opened.width() * 0.2, 0.0), true, 2);
    ASSERT_TRUE(waitForIdle(window));
    EXPECT_EQ(changes.count(), 0);
    expectInStep("section panned");

    // The shared cursor from a section reaches the map as a station once the pointer over the map
    // no longer is the cursor itself.
    window->neighbours().cursor->clearCursor();
    CursorPayload payload;
    payload.kind = int(CursorSource::Section);
    payload.station = (map->stationMin() + map->stationMax()) / 2.0;
    window->sharedCursor().handle(payload);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(map->cursorStation() - payload.station) <= 1e-6; }, 20000));
    EXPECT_NEAR(map->cursorStation(), payload.station, 1e-6);

    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-line-context-map"));
    testsupport::saveScreenshot(view, QStringLiteral("mainwindow-line-context-map-panel"));
}

}  // namespace shelltest
