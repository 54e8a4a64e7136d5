/*
 * Drives CdiRasterWidget with synthetic mouse, key, wheel and leave events and checks the signals,
 * interaction mode and view that result. The Gestures fixture fixes the scale at one pixel per
 * data unit, so expected data points follow from pixel positions by hand. Its press, move and
 * release helpers go through mouse(), which tracks the held buttons as a real pointer would.
 * Events are sent synchronously, so a test can check its QSignalSpy counters between the steps of
 * one gesture. The wheel settings live in shared application settings, so SetUp and TearDown write
 * them around each test.
 */
#include "heatmap/widgets/CdiRasterWidget.h"
#include "settings/AppSettings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

using heatmap::CdiRasterWidget;
using heatmap::DigitisedNode;

namespace {

// A 400 x 200 widget showing data 0..400 x 0..200 one pixel per unit: pixel (x, y) is data (x, 200 - y).
class Gestures : public ::testing::Test {
protected:
    void SetUp() override
    {
        setWheel(false, "WheelUpZoomsIn");
        w.resize(400, 200);
        // A widget that is not shown gets its resize event only later, so one is sent by hand to
        // give the widget its size before the cells are set.
        QResizeEvent event(QSize(400, 200), QSize(400, 200));
        QCoreApplication::sendEvent(&w, &event);
        w.setCells({{200.0, 100.0, 400.0, 200.0, 1.0, false}}, 0.0, 2.0, 0.0);
        // The coordinates in these tests rest on this scale; stopping here avoids a string of
        // misleading failures further on.
        ASSERT_DOUBLE_EQ(w.viewportMetrics().pixelsPerUnitX, 1.0);
    }
    // The settings object outlives the fixture, so without this the values used here would reach
    // whichever test runs next.
    void TearDown() override { setWheel(true, "WheelUpZoomsIn"); }

    static void setWheel(bool requiresCtrl, const char* direction)
    {
        settings::SettingsIO& io = settings::AppSettings::instance().io();
        io.setValue(settings::Scope::Application, QStringLiteral("application/wheelZoomRequiresCtrl"), requiresCtrl);
        io.setValue(settings::Scope::Application, QStringLiteral("application/wheelZoomDirection"),
                    QString::fromLatin1(direction));
    }

    // Follows Qt's convention for buttons(): a press already includes its own button and a release
    // no longer does. A left drag thus sends Left, then Left on each move, then none. A press
    // without its release leaves the button held for later events in that test.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods = {})
    {
        if (type == QEvent::MouseButtonPress)
            held |= button;
        if (type == QEvent::MouseButtonRelease)
            held &= ~button;
        QMouseEvent event(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, held, mods);
        QCoreApplication::sendEvent(&w, &event);
    }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) { mouse(QEvent::MouseButtonPress, p, b, m); }
    void move(QPoint p, Qt::KeyboardModifiers m = {}) { mouse(QEvent::MouseMove, p, Qt::NoButton, m); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) { mouse(QEvent::MouseButtonRelease, p, b, m); }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&w, &event);
    }
    // Sends one wheel event at the widget's centre, with 120 units of angle per notch. The
    // accepted flag is cleared first and read back afterwards, so the result tells whether the
    // widget took the event.
    bool wheel(int notches, Qt::KeyboardModifiers mods = {})
    {
        QWheelEvent event(QPointF(200, 100), QPointF(w.mapToGlobal(QPoint(200, 100))), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        event.setAccepted(false);
        QCoreApplication::sendEvent(&w, &event);
        return event.isAccepted();
    }

    CdiRasterWidget w;
    Qt::MouseButtons held;
};

DigitisedNode node(double x, double y, bool manual = true)
{
    DigitisedNode n;
    n.dataPoint = QPointF(x, y);
    n.manual = manual;
    return n;
}

TEST_F(Gestures, RubberBandsZoomOrSelect)
{
    QSignalSpy finished(&w, &CdiRasterWidget::interactionFinished);
    QSignalSpy views(&w, &CdiRasterWidget::viewRectChanged);
    QSignalSpy selections(&w, &CdiRasterWidget::digitizeSelectionMade);

    // 4 x 4 pixels (both corners counted): too small to zoom, but the gesture ends.
    press({10, 10}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::ZoomBox);
    // The modifier is given on the press alone: the mode is chosen there and holds until the
    // release.
    move({13, 13});
    release({13, 13});
    EXPECT_EQ(views.count(), 0);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::Idle);

    // Shift wins over Ctrl; a large box zooms.
    press({100, 50}, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::ZoomBox);
    move({300, 150});
    release({300, 150});
    EXPECT_EQ(views.count(), 1);
    EXPECT_NEAR(w.viewRect().left(), 100.0, 1.0);

    // Ctrl 3 x 3 selects.
    press({20, 20}, Qt::LeftButton, Qt::ControlModifier);
    move({22, 22});
    release({22, 22});
    ASSERT_EQ(selections.count(), 1);
    EXPECT_GT(selections.first().first().toRectF().width(), 0.0);
}

TEST_F(Gestures, ProvisionalNodeIsReportedOnReleaseAndDroppedOnLeave)
{
    w.setDigitizeEditEnabled(true);
    QSignalSpy points(&w, &CdiRasterWidget::digitizePointActivated);
    QSignalSpy previews(&w, &CdiRasterWidget::digitizeNodeDragPreview);

    // A press on an empty spot adds a selected node at once, but the point is not reported until
    // the release.
    press({100, 100});
    ASSERT_EQ(w.digitizedNodes().size(), 1);
    EXPECT_TRUE(w.digitizedNodes().first().selected);
    move({110, 90});
    ASSERT_EQ(previews.count(), 1);
    // The first preview argument is NaN for a node that this same press created.
    EXPECT_TRUE(std::isnan(previews.first().at(0).toDouble()));
    release({110, 90});
    ASSERT_EQ(points.count(), 1);
    // Pixel (110, 90) is data (110, 200 - 90), which is the release position and not that of the
    // press.
    EXPECT_EQ(points.first().first().toPointF(), QPointF(110.0, 110.0));
    EXPECT_EQ(w.digitizedNodes().size(), 1);  // kept until the owner hands back its list

    w.clearDigitizedNodes();
    press({200, 100});
    EXPECT_EQ(w.digitizedNodes().size(), 1);
    // Leaving in mid-gesture removes the unreported node, and the point count stays at 1 from the
    // first gesture.
    leave();
    EXPECT_TRUE(w.digitizedNodes().isEmpty());
    EXPECT_EQ(points.count(), 1);
}

TEST_F(Gestures, ExternalPointsAndNodeClicks)
{
    w.setDigitizeEditEnabled(true);
    w.setDigitizePointsExternal(true);
    QSignalSpy points(&w, &CdiRasterWidget::digitizePointActivated);
    QSignalSpy deletes(&w, &CdiRasterWidget::digitizeDeleteRequested);
    // With external points the press itself reports the point and the widget adds no node, so the
    // list stays empty and Delete has nothing to ask for.
    press({50, 50});
    EXPECT_EQ(points.count(), 1);
    EXPECT_TRUE(w.digitizedNodes().isEmpty());
    release({50, 50});
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &del);
    EXPECT_EQ(deletes.count(), 0);

    w.setDigitizePointsExternal(false);
    w.setDigitizedNodes({node(100, 100), node(300, 100)});
    QSignalSpy clicks(&w, &CdiRasterWidget::digitizeNodeClicked);
    QSignalSpy drags(&w, &CdiRasterWidget::digitizeNodeDragged);
    // One pixel off the node still hits it, and the signal carries the node's own x of 100, not
    // the 101 that was clicked. A press and release without movement counts as a click, not a
    // drag.
    press({101, 101});
    release({101, 101});
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_DOUBLE_EQ(clicks.first().at(0).toDouble(), 100.0);
    EXPECT_EQ(drags.count(), 0);

    press({300, 100});
    move({320, 80});
    release({320, 80});
    ASSERT_EQ(drags.count(), 1);
    // Arguments 2 and 3 hold the new position: pixel (320, 80) is data (320, 120).
    EXPECT_EQ(drags.first().at(2).toDouble(), 320.0);
    EXPECT_EQ(drags.first().at(3).toDouble(), 120.0);

    // Ctrl + left on a node reports and selects it.
    press({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    // The second click is counted on the press, before the release; the drag in between added
    // none.
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(w.digitizedNodes().first().selected);
    release({100, 100}, Qt::LeftButton, Qt::ControlModifier);
}

TEST_F(Gestures, RightButtonPansOrAsksForTheNodeMenu)
{
    w.setDigitizeEditEnabled(true);
    w.setDigitizedNodes({node(100, 100)});
    QSignalSpy menus(&w, &CdiRasterWidget::digitizeNodeContextMenuRequested);
    press({100, 100}, Qt::RightButton);
    EXPECT_EQ(menus.count(), 1);
    release({100, 100}, Qt::RightButton);

    // Shows data 100 to 300 by 50 to 150. The pan starts at the centre, data (200, 100), well away
    // from the node at (100, 100), so the right button does not open the node menu.
    w.setViewRect(QRectF(100, 50, 200, 100), false, 1);
    const QRectF before = w.viewRect();
    QSignalSpy finished(&w, &CdiRasterWidget::interactionFinished);
    const QPoint start(200, 100);
    const QPointF under = w.mapToData(start);
    press(start, Qt::RightButton);
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::Pan);
    move(start + QPoint(1, 0));
    const double unitsPerPixel = before.width() / w.viewportMetrics().plotRect.width();
    // A single pixel is enough to pan, with no dead distance. The data follows the pointer, so
    // moving right lowers the left edge, here by about 200 / 400 = 0.5 units.
    EXPECT_NEAR(w.viewRect().left(), before.left() - unitsPerPixel, 1e-9);
    move(start + QPoint(11, -7));
    // The data point grabbed at the press must stay under the pointer after several moves, so
    // rounding may not build up from one move to the next.
    EXPECT_NEAR(w.mapToData(start + QPoint(11, -7)).x(), under.x(), 1e-9);
    EXPECT_NEAR(w.mapToData(start + QPoint(11, -7)).y(), under.y(), 1e-9);
    release(start + QPoint(11, -7), Qt::RightButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::Idle);
}

TEST_F(Gestures, CollarDragsActivateOrCancel)
{
    core::drilling::DrillingOverlay overlay;
    // Collars and hole ids pair up by index, so PLAN1 is the collar at x = 300. It is also listed
    // as designed, which is what lets it be dragged; DH1 is not.
    overlay.collars = {{100.0, 100.0}, {300.0, 100.0}};
    overlay.holeIds = {"DH1", "PLAN1"};
    overlay.designedHoleIds = {"PLAN1"};
    w.setDrillingOverlay(overlay);
    w.setDrillingHoleDragEnabled(true);
    QSignalSpy activated(&w, &CdiRasterWidget::drillingHoleActivated);
    QSignalSpy dragged(&w, &CdiRasterWidget::drillingHoleDragged);
    QSignalSpy cancelled(&w, &CdiRasterWidget::drillingHoleDragCancelled);
    QSignalSpy points(&w, &CdiRasterWidget::digitizePointActivated);

    press({301, 100});
    EXPECT_EQ(w.interactionMode(), CdiRasterWidget::HoleDrag);
    // Releasing without a move activates the hole and reports no drag.
    release({301, 100});
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.first().first().toString(), QStringLiteral("PLAN1"));
    EXPECT_EQ(dragged.count(), 0);

    press({300, 100});
    move({340, 60});
    EXPECT_EQ(dragged.count(), 1);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &escape);
    EXPECT_EQ(cancelled.count(), 1);
    // Escape ends the drag while the button is still down, so the remaining move and release must
    // stay silent and the count stays at 1.
    move({360, 40});
    release({360, 40});
    EXPECT_EQ(dragged.count(), 1);

    // A collar that may not be dragged is a plain point; Alt + left activates any collar.
    press({100, 100});
    EXPECT_EQ(points.count(), 1);
    release({100, 100});
    press({100, 100}, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.last().first().toString(), QStringLiteral("DH1"));
}

// Alt + left names the hole nearest the click among traces and intervals as placing every vertex
// does, before any paint and after one, with the reach the builder measures and without.
TEST_F(Gestures, AltClickNamesTheHoleOfTracesAndIntervals)
{
    w.setViewRect(QRectF(110, 40, 160, 120), false, 1);
    core::drilling::DrillingOverlay overlay;
    for (int h = 0; h < 40; ++h) {
        const QString id = QStringLiteral("DH%1").arg(h);
        const double x = 115.0 + h * 4.0;
        core::drilling::OverlayLine trace;
        trace.holeId = id;
        // The offset cycles through -1, 0 and 1 pixel, so neighbouring traces are shifted by
        // different amounts and the hit test has to take the offset into account.
        trace.pixelOffset = h % 3 - 1.0;
        for (int i = 0; i < 30; ++i)
            trace.points.append({x + std::sin(i * 0.3 + h) * 1.5, 150.0 - i * 3.5});
        overlay.lines.append(trace);
        // Six filled boxes per hole, 6 units high and 1.6 wide, start at y = 148, 131 and so on
        // down to 63. Holes are 4 units apart and the traces sway by 1.5, so clicks often fall
        // between close rivals.
        for (int k = 0; k < 6; ++k) {
            core::drilling::OverlayLine interval;
            interval.holeId = id;
            interval.filled = true;
            const double y = 148.0 - k * 17.0;
            interval.points = {{x, y}, {x, y - 6.0}, {x + 1.6, y - 6.0}, {x + 1.6, y}};
            overlay.lines.append(interval);
        }
    }
    // The copy differs from the original in its reach alone, so both must name the same holes.
    core::drilling::DrillingOverlay measured = overlay;
    measured.reach = core::drilling::measureOverlayReach(measured.lines, measured.labels);
    QSignalSpy activated(&w, &CdiRasterWidget::drillingHoleActivated);
    for (const core::drilling::DrillingOverlay* shown : {&overlay, &measured}) {
        w.setDrillingOverlay(*shown);
        // The unpainted pass has to come first, because grab() paints the widget and the overlay
        // would then no longer be in its unpainted state.
        for (const bool painted : {false, true}) {
            if (painted)
                w.grab();
            const CdiRasterWidget::ViewportMetrics metrics = w.viewportMetrics();
            // Holds the metrics by reference, so both must be made afresh in each pass. The
            // expected answer then uses the same mapping as the widget.
            const auto mapper = [&](const QPointF& p) { return w.mapFromData(p, metrics); };
            int hits = 0;
            for (int y = 1; y < 200; y += 5) {
                for (int x = 1; x < 400; x += 5) {
                    const QString expected = ui::drillingHoleIdAt(*shown, mapper, metrics.plotRect, QPointF(x, y));
                    // Cleared before each click, so an empty spy means that this click activated
                    // nothing.
                    activated.clear();
                    press({x, y}, Qt::LeftButton, Qt::AltModifier);
                    release({x, y}, Qt::LeftButton, Qt::AltModifier);
                    hits += !expected.isEmpty();
                    ASSERT_EQ(activated.isEmpty() ? QString() : activated.first().first().toString(), expected)
                        << x << "," << y << (painted ? " painted" : "") << (shown == &measured ? " measured" : "");
                }
            }
            // The grid makes 40 x 80 = 3200 clicks per pass. Without a minimum number of hits, two
            // empty answers everywhere would also agree.
            EXPECT_GT(hits, 300);
        }
    }
}

TEST_F(Gestures, WheelZoomsAndHonoursTheSettings)
{
    w.setViewRect(QRectF(100, 50, 200, 100), false, 1);
    const double width = w.viewRect().width();
    EXPECT_TRUE(wheel(1));
    // One notch narrows the view by 1.0015 to the power 120, about 1.197.
    EXPECT_NEAR(width / w.viewRect().width(), std::pow(1.0015, 120), 1e-9);
    EXPECT_NEAR(std::pow(1.0015, 120), 1.1971, 1e-4);

    // The settings change while the widget exists and must apply to the very next wheel event.
    setWheel(false, "WheelUpZoomsOut");
    const double before = w.viewRect().width();
    EXPECT_TRUE(wheel(1));
    EXPECT_GT(w.viewRect().width(), before);

    setWheel(true, "WheelUpZoomsIn");
    const QRectF unchanged = w.viewRect();
    EXPECT_FALSE(wheel(1));  // passed on to the parent
    EXPECT_EQ(w.viewRect(), unchanged);
    EXPECT_TRUE(wheel(1, Qt::ControlModifier));
    EXPECT_NE(w.viewRect(), unchanged);
}

TEST_F(Gestures, HoverReportsDataAndLeavingReportsNaN)
{
    QSignalSpy hover(&w, &CdiRasterWidget::hoverDataChanged);
    move({40, 150});
    ASSERT_EQ(hover.count(), 1);
    EXPECT_EQ(hover.first().first().toPointF(), QPointF(40.0, 50.0));
    leave();
    ASSERT_EQ(hover.count(), 2);
    const QPointF last = hover.last().first().toPointF();
    // NaN is unequal to itself, so the point cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(last.x()) && std::isnan(last.y()));
}

TEST_F(Gestures, DoubleClickOnANodeAsksToDeleteIt)
{
    w.setDigitizeEditEnabled(true);
    w.setDigitizedNodes({node(100, 100)});
    QSignalSpy clicks(&w, &CdiRasterWidget::digitizeNodeClicked);
    QSignalSpy deletes(&w, &CdiRasterWidget::digitizeDeleteRequested);
    // No press or release is sent around this event, so the click and the delete request both come
    // from the double-click alone.
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(100, 100), QPointF(w.mapToGlobal(QPoint(100, 100))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(deletes.count(), 1);
}

}  // namespace
