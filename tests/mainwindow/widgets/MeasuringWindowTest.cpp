// Measuring with the middle button over the window's sections and plan map, and drill holes
// drawn over a section.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/widgets/MeasureCursor.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapWindow.h"

#include <QMouseEvent>

namespace shelltest {

namespace {

// Delivers the event synchronously, so the widget's handlers have run when this returns. `button`
// is the one that caused the event and `buttons` those held after it: a press passes the middle
// button in both, a move passes none with the middle one held, and a release passes the middle one
// with none held.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Holds the middle button at `from` for the hold time and moves to `to`; the cursor measuring.
ui::MeasureCursor* measure(heatmap::CdiRasterWidget* raster, QPointF from, QPointF to)
{
    // The cursor is looked up as a child of the raster. Callers must assert on the result, since
    // it is null when the raster has none.
    auto* cursor = raster->findChild<ui::MeasureCursor*>();
    if (!cursor)
        return nullptr;
    sendMouse(raster, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
    // Wait for the hold to take effect rather than for its interval: on a busy machine the
    // hold timer can fire after a fixed wait has run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cursor->state() == ui::MeasureCursor::Measuring; }, cursor->holdMs() + 10000));
    // The wait above reports a timeout without leaving the helper, so the move is sent and the
    // cursor returned even then. That is why both tests assert the Measuring state again before
    // reading the metrics.
    sendMouse(raster, QEvent::MouseMove, to, Qt::NoButton, Qt::MiddleButton);
    QTest::qWait(30);
    return cursor;
}

}  // namespace

class MeasuringWindowTest : public SurveyWindowTest {
protected:
    MainWindow* open()
    {
        const QString folder = makeSurvey(3, 400);
        // Stored before the window opens, so that opening the survey already finds this value.
        store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
        return openSurveyFolder(folder, QSize(1400, 800));
    }
    // Gives the raster of the first section once it has a rendered line, with the view fitted. It
    // returns null if the pipeline is of another type, has no plots, or renders nothing within 30
    // s, so callers assert before use.
    static heatmap::CdiRasterWidget* firstSection(MainWindow* window)
    {
        auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        if (!pipeline || pipeline->plots().isEmpty())
            return nullptr;
        const bool rendered = QTest::qWaitFor([&] { return pipeline->plots().first().renderedLine >= 0; }, 30000);
        if (!rendered)
            return nullptr;
        pipeline->fitVisibleSections();
        QTest::qWait(200);
        return pipeline->plots().first().raster;
    }
};

TEST_F(MeasuringWindowTest, SectionsMeasureTrueDistanceAndSlope)
{
    MainWindow* window = open();
    heatmap::CdiRasterWidget* raster = firstSection(window);
    ASSERT_NE(raster, nullptr);
    // Set before the metrics are read: the test depends on the vertical and horizontal scales
    // being different.
    raster->setVerticalExaggeration(2.0);
    ASSERT_TRUE(waitForIdle(window));
    const QPointF centre = QRectF(raster->rect()).center();
    // Widget y grows downwards, so -60 is a move up.
    ui::MeasureCursor* cursor = measure(raster, centre, centre + QPointF(120, -60));
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->state(), ui::MeasureCursor::Measuring);
    EXPECT_TRUE(cursor->overlay()->isVisible());
    const ui::MeasureCursorMetrics& m = cursor->overlay()->metrics;
    // At twice the vertical scale, 60 px up is worth only 30 px of the horizontal scale. The slope
    // is then 30 / 120 = 0.25, or 14.04°, shown as 14.0°. Taken straight from the pixels it would
    // be 60 / 120, about 26.6°, so the readout check fails if the exaggeration is ignored.
    EXPECT_NEAR(m.pixelsPerUnitY / m.pixelsPerUnitX, 2.0, 1e-9);
    EXPECT_FALSE(m.azimuthMode);
    EXPECT_EQ(m.unitSuffix, QStringLiteral(" m"));
    // 120 px across and 60 px up at twice the vertical scale: a true slope of atan(0.25).
    EXPECT_TRUE(ui::MeasureCursor::readout(centre, centre + QPointF(120, -60), m).endsWith(QStringLiteral("  14.0°")));
    testsupport::saveScreenshot(raster, QStringLiteral("section-measuring-exaggeration-2"));
    // The release ends the measurement and must take the overlay away, wherever the pointer is;
    // here it is back at the start.
    sendMouse(raster, QEvent::MouseButtonRelease, centre, Qt::MiddleButton, Qt::NoButton);
    EXPECT_FALSE(cursor->overlay()->isVisible());

    // Drill holes over the section: a solid and a dashed trace, log intervals, azimuth labels,
    // the selected hole's ring and planned holes.
    const QRectF view = raster->viewRect();
    // Positions are fractions of the current view, so the holes fall inside it whatever the
    // survey's coordinates are.
    const double s0 = view.left() + view.width() * 0.3;
    const double s1 = view.left() + view.width() * 0.6;
    // QRectF::bottom() is the larger y, which is the upper end of the section here: the holes
    // start 5 % below it and go down by subtracting depth. With a depth of 70 % they end 75 % of
    // the way down.
    const double top = view.bottom() - view.height() * 0.05;
    const double depth = view.height() * 0.7;
    core::drilling::DrillingOverlay holes;
    holes.colour = QColor(20, 20, 20);
    holes.markerSize = 9.0;
    // Differs from the id "DH-002" in case and by a trailing blank, so the ring appears in the
    // picture only if ids are matched regardless of both.
    holes.highlightedHoleId = QStringLiteral("dh-002 ");
    for (int h = 0; h < 2; ++h) {
        const double station = h == 0 ? s0 : s1;
        const QString id = QStringLiteral("DH-00%1").arg(h + 1);
        core::drilling::OverlayLine trace;
        trace.holeId = id;
        trace.colour = QColor(20, 20, 20);
        trace.width = 2.5;
        trace.penStyle = h == 0 ? Qt::SolidLine : Qt::DashLine;
        // Thirty-one points along a straight, inclined hole. For a depth of 100 the last one lies
        // 30 to the right of the collar and 100 below it.
        for (int i = 0; i <= 30; ++i)
            trace.points.append({station + depth * 0.3 * i / 30.0, top - depth * i / 30.0});
        holes.lines.append(trace);
        for (int k = 0; k < 3; ++k) {
            core::drilling::OverlayLine interval;
            interval.holeId = id;
            interval.filled = true;
            interval.colour = k % 2 ? QColor(230, 120, 20) : QColor(40, 160, 90);
            interval.penStyle = h == 0 ? Qt::SolidLine : Qt::DashLine;
            // The intervals cover the fractions 0.15 to 0.30, 0.40 to 0.55 and 0.65 to 0.80 of the
            // hole, which leaves a gap of 0.10 between neighbours.
            const double a = 0.15 + 0.25 * k;
            const double b = a + 0.15;
            // Same formula as the trace, with a fraction in place of i / 30, so this edge of the
            // interval lies exactly on the hole.
            const QPointF pa(station + depth * 0.3 * a, top - depth * a);
            const QPointF pb(station + depth * 0.3 * b, top - depth * b);
            const double w = view.width() * 0.012;
            // The corners run down the hole and back up on the offset side. In another order the
            // filled outline would cross itself.
            interval.points = {pa, pb, pb + QPointF(w, 0), pa + QPointF(w, 0)};
            holes.lines.append(interval);
        }
        // Collar and id are appended in the same pass, so equal indexes in the two lists belong to
        // the same hole.
        holes.collars.append({station, top});
        holes.holeIds.append(id);
        core::drilling::OverlayLabel label;
        label.x = station;
        label.y = top;
        label.text = QStringLiteral("%1  Az 090").arg(id);
        label.angle = -60.0;
        label.anchor = 0;
        holes.labels.append(label);
    }
    holes.crossings = {{{view.left() + view.width() * 0.8, top - depth * 0.4}, QStringLiteral("PLAN-1")},
                       {{view.left() + view.width() * 0.15, top - depth * 0.2}, QStringLiteral("PLAN-2")}};
    raster->setDrillingOverlay(holes);
    QTest::qWait(100);
    // The drill hole part asserts nothing; its result is this picture.
    testsupport::saveScreenshot(raster, QStringLiteral("section-drill-holes"));
}

TEST_F(MeasuringWindowTest, PlanMapMeasuresDistanceAndAzimuth)
{
    MainWindow* window = open();
    window->workspace().setMapShown(true);
    auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(view, nullptr);
    PlanMapWindow* map = view->planMap();
    // The samples arrive while the event loop runs. Waiting for them first means the view is reset
    // with data present.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    map->window()->resize(1000, 700);
    map->resetView();
    QTest::qWait(200);
    heatmap::CdiRasterWidget* raster = map->rasterWidget();
    const QPointF centre = QRectF(raster->rect()).center();
    // Straight up on the screen, which a north-up map must read as azimuth 0.
    ui::MeasureCursor* cursor = measure(raster, centre, centre + QPointF(0, -150));
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(cursor->state(), ui::MeasureCursor::Measuring);
    const ui::MeasureCursorMetrics& m = cursor->overlay()->metrics;
    EXPECT_TRUE(m.azimuthMode);
    // The tolerance is relative because the scale depends on the survey's extent and the window
    // size. Unequal scales would distort both distance and azimuth.
    EXPECT_NEAR(m.pixelsPerUnitX, m.pixelsPerUnitY, 1e-9 * m.pixelsPerUnitX);
    // Only the end of the text is compared, as the distance before it varies with the map scale.
    EXPECT_TRUE(ui::MeasureCursor::readout(centre, centre + QPointF(0, -150), m).endsWith(QStringLiteral(" m  Az 0.0°")));
    testsupport::saveScreenshot(raster, QStringLiteral("planmap-measuring"));
    sendMouse(raster, QEvent::MouseButtonRelease, centre, Qt::MiddleButton, Qt::NoButton);
    EXPECT_EQ(cursor->state(), ui::MeasureCursor::Idle);
}

}  // namespace shelltest
