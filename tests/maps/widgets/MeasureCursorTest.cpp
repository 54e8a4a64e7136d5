/*
 * Drives a hold-to-measure cursor on a plain widget with synthetic middle-button events, and
 * checks its pure helpers (ring step, readout text, tag placement, painting) by direct calls. The
 * interactive tests share one fixture: the host logs what reaches it, so an empty log means the
 * cursor consumed the input and a logged press means it was handed back. Events are delivered
 * synchronously, but the hold itself needs real time and a running event loop, so a test presses,
 * waits, and only then looks at the state. One last test saves pictures and asserts nothing.
 */
#include "maps/widgets/MeasureCursor.h"

#include "common/Screenshot.h"

#include <QFontMetricsF>
#include <algorithm>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// A host that records the mouse events that reach it.
class Host : public QWidget {
public:
    // Values are copied out because the event is a local in Fixture::send and is gone once that
    // call returns.
    struct Seen {
        QEvent::Type type;
        Qt::MouseButton button;
        QPointF position;
    };
    QList<Seen> seen;
    int wheels = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override { seen.append({e->type(), e->button(), e->position()}); }
    void mouseReleaseEvent(QMouseEvent* e) override { seen.append({e->type(), e->button(), e->position()}); }
    void mouseMoveEvent(QMouseEvent* e) override { seen.append({e->type(), e->button(), e->position()}); }
    void wheelEvent(QWheelEvent*) override { ++wheels; }
};

// Only the scales, suffix and azimuth mode are set here; rotation and colour keep their defaults
// unless a test assigns them. The suffix carries its own leading space.
ui::MeasureCursorMetrics mapMetrics(double ppuX = 1.0, double ppuY = 1.0)
{
    ui::MeasureCursorMetrics m;
    m.pixelsPerUnitX = ppuX;
    m.pixelsPerUnitY = ppuY;
    m.unitSuffix = QStringLiteral(" m");
    m.azimuthMode = true;
    return m;
}

struct Fixture {
    Host host;
    // The cursor reads this through a lambda that captures the fixture, so a test may change it
    // after construction, as long as it does so before the press. The capture also means a Fixture
    // must stay where it was built.
    ui::MeasureCursorMetrics metrics = mapMetrics();
    ui::MeasureCursor* cursor = nullptr;

    // Hosts pass 300 ms; most tests hold for less to stay quick.
    explicit Fixture(int holdMs = 40)
    {
        host.resize(400, 300);
        cursor = new ui::MeasureCursor(&host, [this] { return metrics; }, holdMs);
        host.show();
    }
    // `button` is the one that caused the event and `buttons` those still down after it: a move
    // therefore has no button but keeps the middle one held, and a release has none held.
    // sendEvent returns after delivery, so results can be checked on the next line.
    void send(QEvent::Type type, Qt::MouseButton button, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, host.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, Qt::MiddleButton, at, Qt::MiddleButton); }
    void move(QPointF at) { send(QEvent::MouseMove, Qt::NoButton, at, Qt::MiddleButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, Qt::MiddleButton, at, Qt::NoButton); }
    // Past the hold, and the hold's timer, due by then, has run.
    void hold()
    {
        QTest::qWait(cursor->holdMs() + 40);
        QCoreApplication::processEvents();
    }
    int presses() const
    {
        return int(std::count_if(host.seen.begin(), host.seen.end(),
                                 [](const Host::Seen& s) { return s.type == QEvent::MouseButtonPress; }));
    }
    // Sends one notch (120) upwards. A true result does not tell who took the event, since Host's
    // handler leaves it accepted too; host.wheels tells the two cases apart.
    bool wheel()
    {
        QWheelEvent event(QPointF(10, 10), host.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&host, &event);
        return event.isAccepted();
    }
};

}  // namespace

TEST(MeasureCursor, ShortClicksAndDragsReachTheHost)
{
    {
        SCOPED_TRACE("click released before the hold");
        // The long hold keeps the timer from firing between press and release, even on a slow
        // machine.
        Fixture f(300);
        f.press({50, 50});
        EXPECT_TRUE(f.host.seen.isEmpty());  // held back while armed
        QCoreApplication::processEvents();
        f.release({50, 50});
        // The release lets out two events at once: the withheld press, then itself. ASSERT stops
        // the test here, before a short list is indexed.
        ASSERT_EQ(f.host.seen.size(), 2);
        EXPECT_EQ(f.host.seen[0].type, QEvent::MouseButtonPress);
        EXPECT_EQ(f.host.seen[0].button, Qt::MiddleButton);
        EXPECT_EQ(f.host.seen[0].position, QPointF(50, 50));
        EXPECT_EQ(f.host.seen[1].type, QEvent::MouseButtonRelease);
        EXPECT_EQ(f.cursor->state(), ui::MeasureCursor::Idle);
    }
    {
        SCOPED_TRACE("drag of 7 pixels");
        Fixture f;
        f.press({50, 50});
        f.move({53, 53});  // 6 pixels: still armed
        EXPECT_EQ(f.presses(), 0);
        // Distance is the sum of both axes: 4 + 3 = 7 passes the limit, though the straight line
        // is only 5. The press is handed over first, then this move.
        f.move({54, 53});
        ASSERT_EQ(f.presses(), 1);
        EXPECT_EQ(f.host.seen.last().type, QEvent::MouseMove);
        EXPECT_EQ(f.host.seen.last().position, QPointF(54, 53));
        // Waits past the hold to show that the drag cancelled the measurement for good.
        f.hold();
        EXPECT_FALSE(f.cursor->overlay()->isVisible());
        f.release({60, 60});
        EXPECT_EQ(f.presses(), 1);  // never replayed twice
        EXPECT_EQ(f.host.seen.last().type, QEvent::MouseButtonRelease);
    }
}

TEST(MeasureCursor, HoldingMeasuresUntilRelease)
{
    Fixture f(300);
    QElapsedTimer pressed;
    // Started before the press, so the elapsed time can't come out shorter than the hold really
    // lasted.
    pressed.start();
    f.press({100, 200});
    QCoreApplication::processEvents();
    EXPECT_EQ(f.cursor->state(), ui::MeasureCursor::Armed);
    // Waits for any change from Armed, not for Measuring, so a wrong turn to Idle fails at the
    // next assertion instead of after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.cursor->state() != ui::MeasureCursor::Armed; }, 20000));
    // Never before the hold, however busy the machine (a coarse timer may fire 5 % early and
    // rounds to whole milliseconds).
    EXPECT_GE(pressed.elapsed(), 270);
    ASSERT_EQ(f.cursor->state(), ui::MeasureCursor::Measuring);
    EXPECT_TRUE(f.cursor->overlay()->isVisible());
    EXPECT_EQ(f.cursor->overlay()->geometry(), f.host.rect());
    EXPECT_TRUE(f.cursor->overlay()->metrics.colour.isValid());
    EXPECT_TRUE(f.wheel());  // swallowed
    EXPECT_EQ(f.host.wheels, 0);
    f.move({100, 150});
    EXPECT_EQ(f.cursor->overlay()->current, QPointF(100, 150));
    f.host.resize(500, 320);
    EXPECT_EQ(f.cursor->overlay()->geometry(), f.host.rect());
    f.release({100, 150});
    EXPECT_FALSE(f.cursor->overlay()->isVisible());
    EXPECT_TRUE(f.host.seen.isEmpty());  // the whole measurement was consumed
    f.wheel();
    EXPECT_EQ(f.host.wheels, 1);

    // Hiding the host ends a measurement.
    f.press({10, 10});
    // No release is sent after this, so hiding alone has to bring the state back to Idle.
    f.hold();
    ASSERT_EQ(f.cursor->state(), ui::MeasureCursor::Measuring);
    f.host.hide();
    EXPECT_EQ(f.cursor->state(), ui::MeasureCursor::Idle);
}

TEST(MeasureCursor, InvalidMetricsHandThePressBack)
{
    // One scale at a time is spoilt: zero, not a number, negative.
    for (const ui::MeasureCursorMetrics& bad : {mapMetrics(0.0, 1.0), mapMetrics(1.0, qQNaN()), mapMetrics(-1, 1)}) {
        Fixture f;
        f.metrics = bad;
        f.press({30, 40});
        f.hold();
        EXPECT_EQ(f.cursor->state(), ui::MeasureCursor::Idle);
        EXPECT_FALSE(f.cursor->overlay()->isVisible());
        // Exactly one event: the press, replayed at its original position once the hold ran out.
        // No release was sent.
        ASSERT_EQ(f.host.seen.size(), 1);
        EXPECT_EQ(f.host.seen[0].type, QEvent::MouseButtonPress);
        EXPECT_EQ(f.host.seen[0].position, QPointF(30, 40));
    }
}

TEST(MeasureCursor, RingStepRoundsDownInTheOneTwoFiveSeries)
{
    // The result is the largest 1, 2 or 5 times a power of ten not above the input: 370 gives 200,
    // 0.07 gives 0.05. Exact steps such as 2, 5 and 10 map to themselves. Zero, negative and
    // infinite input gives 1.
    const std::pair<double, double> cases[] = {
        {1.0, 1.0},   {1.9, 1.0},   {2.0, 2.0},      {4.99, 2.0}, {5.0, 5.0}, {9.9, 5.0},
        {10.0, 10.0}, {370, 200.0}, {0.07, 0.05},    {0.0, 1.0},  {-3, 1.0},  {qInf(), 1.0},
    };
    for (const auto& [v, step] : cases)
        EXPECT_DOUBLE_EQ(ui::MeasureCursor::ringStep(v), step) << v;
}

TEST(MeasureCursor, ReadoutGivesTrueDistanceAndDirection)
{
    // The expected texts use a decimal point, so the default locale is pinned for the whole
    // process and put back at the end. The checks in between are EXPECTs, which don't leave the
    // function and so can't skip that.
    QLocale::setDefault(QLocale::c());
    ui::MeasureCursorMetrics rotated = mapMetrics(2.0, 2.0);
    rotated.rotationDegrees = 90.0;  // screen up is east
    ui::MeasureCursorMetrics section = mapMetrics(1.0, 2.0);  // vertical exaggeration 2
    section.azimuthMode = false;
    // A rotation that is not a number counts as none: screen left then reads 270.
    ui::MeasureCursorMetrics nanRotation = mapMetrics();
    nanRotation.rotationDegrees = qQNaN();
    struct Case {
        ui::MeasureCursorMetrics metrics;
        QPointF current;
        const char* text;
    };
    // All cases start at (100, 100). With rotation 90, left is 270 + 90 = 360, shown as 0. In the
    // last one, 30 px left is 30 m and 40 px down is 20 m, so the length is √1300 = 36.0555; the
    // angle is negative for downwards, and going left does not push it past 90.
    const Case cases[] = {
        {rotated, {100, 80}, "10 m  Az 90.0°"},   // straight up, 20 pixels at 2 per metre
        {rotated, {80, 100}, "10 m  Az 0.0°"},    // screen left is north
        {nanRotation, {90, 100}, "10 m  Az 270.0°"},
        {section, {130, 40}, "42.4264 m  45.0°"}, // 30 m across, 60 px up = 30 m: true slope 45
        {section, {70, 140}, "36.0555 m  -33.7°"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::MeasureCursor::readout({100, 100}, c.current, c.metrics), QString::fromUtf8(c.text));
    QLocale::setDefault(QLocale::system());
}

TEST(MeasureCursor, TagsStayInsideTheArea)
{
    const QFont font;
    const QFontMetricsF fm(font);
    const QRectF area(0, 0, 200, 100);
    // With room to spare, the given point is the tag's bottom left corner.
    const QRectF inside = ui::MeasureCursor::tagRect(fm, QStringLiteral("123 m"), {20, 50}, area);
    EXPECT_DOUBLE_EQ(inside.left(), 20.0);
    EXPECT_DOUBLE_EQ(inside.bottom(), 50.0);
    // Only 5 pixels remain to the right of the anchor, so the tag slides left until its edge meets
    // the area's.
    const QRectF right = ui::MeasureCursor::tagRect(fm, QStringLiteral("123 m"), {195, 50}, area);
    EXPECT_DOUBLE_EQ(right.right(), 200.0);
    EXPECT_LT(right.left(), 195.0);
    // A bottom at 2 would put the top above the area, so the tag moves down instead.
    const QRectF top = ui::MeasureCursor::tagRect(fm, QStringLiteral("123 m"), {20, 2}, area);
    EXPECT_DOUBLE_EQ(top.top(), 0.0);
}

TEST(MeasureCursor, RingsOnlyWhenTheAxesAreIsotropic)
{
    // Ring 1 colour (1, 73, 123) appears on a map, never under vertical exaggeration.
    auto ringPixels = [](const ui::MeasureCursorMetrics& m) {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content; without the fill, stray pixels could match the ring
        // colour.
        image.fill(Qt::white);
        QPainter painter(&image);
        ui::MeasureCursor::paintMeasurement(painter, image.rect(), {200, 150}, {300, 100}, true, m);
        // Painting must be finished before the pixels are read.
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == qRgb(1, 73, 123);
        return count;
    };
    ui::MeasureCursorMetrics map = mapMetrics();
    map.colour = Qt::black;
    // Copied after the colour is set, so the two differ in vertical scale alone.
    ui::MeasureCursorMetrics exaggerated = map;
    exaggerated.pixelsPerUnitY = 2.0;
    EXPECT_GT(ringPixels(map), 50);
    EXPECT_EQ(ringPixels(exaggerated), 0);
    EXPECT_EQ(ringPixels(mapMetrics(0.0, 1.0)), 0);
}

TEST(MeasureCursor, Pictures)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "no screenshot folder";
    for (const bool exaggerated : {false, true}) {
        Fixture f;
        f.host.setAutoFillBackground(true);
        f.host.setPalette(QPalette(QColor(235, 240, 230)));
        // The section has a vertical exaggeration of 1.0 / 0.5 = 2, while the map uses equal
        // scales and so can show rings.
        f.metrics = exaggerated ? mapMetrics(0.5, 1.0) : mapMetrics(0.4, 0.4);
        f.metrics.azimuthMode = !exaggerated;
        f.metrics.rotationDegrees = exaggerated ? 0.0 : 30.0;
        f.press({180, 170});
        f.hold();
        f.move({320, 80});
        // Taken before any release, while the measurement is still on screen.
        testsupport::saveScreenshot(&f.host, exaggerated ? "measure-cursor-section" : "measure-cursor-map");
    }
}
