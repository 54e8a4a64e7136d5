/*
 * Sends made-up mouse events to two stacked plain widgets and checks what a cursor controller
 * signals and draws for them. The fixture describes each widget as a view whose callbacks turn a
 * pointer position into easily predicted numbers; its flags blank single numbers or suppress one
 * view's overlay. A move inside a plot area leads to signals carrying the payload, a cross over
 * the source plot and a line over the other. The tests then go through what holds back, hides or
 * ends that state, and the last one exercises the state bus by itself.
 */
#include "web/widgets/CursorStateBus.h"
#include "web/widgets/LinkedCursorOverlay.h"
#include "web/widgets/WorkspaceCursorController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using ui::LinkedCursorOverlay;
using ui::WorkspaceCursorController;

namespace {

// Stands for a number that is not known. NaN is unequal even to itself, so it has to be tested
// with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two plots stacked with aligned plot areas, as the window's profile and line plot are.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = std::make_unique<QWidget>();
        frame->resize(240, 260);
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The reference lets the loop fill the array itself. The frame owns the plots as their
        // parent, so TearDown needs no delete for them.
        for (QWidget*& plot : plots) {
            plot = new QWidget(frame.get());
            plot->setFixedSize(240, 120);
            layout->addWidget(plot);
        }
        // A child of a hidden window never counts as visible, so the overlay checks need the frame
        // shown and its layout applied first.
        frame->show();
        QApplication::processEvents();
    }

    ui::WorkspaceCursorView view(QWidget* plot, CursorSource kind)
    {
        ui::WorkspaceCursorView v;
        v.view = plot;
        v.kind = kind;
        // The callbacks copy the plot pointer but reach the fixture's flags through this, so a
        // flag changed after registration takes effect at the next move.
        v.widgets = [plot] { return QList<QWidget*>{plot}; };
        // In widget coordinates the area runs from x 20 to 220 and y 10 to 110; the overlay
        // geometries expected below follow from it.
        v.plotRect = [](QWidget*) { return QRectF(20, 10, 200, 100); };
        v.payloadAt = [this](QWidget*, const QPointF& p) { return payloadFor(p); };
        v.suppressOverlay = [this, plot] { return suppressed == plot; };
        return v;
    }

    // Position (60, 40) gives station 60, east 1060 and north 2040, each replaced by NaN while its
    // flag is off. Kind and source path are left unset here.
    CursorPayload payloadFor(const QPointF& p) const
    {
        CursorPayload payload;
        payload.station = stationKnown ? p.x() : kNaN;
        payload.east = eastKnown ? 1000 + p.x() : kNaN;
        payload.north = northKnown ? 2000 + p.y() : kNaN;
        return payload;
    }

    void move(QWidget* plot, QPointF at)
    {
        QMouseEvent event(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so a test can check the outcome on
        // its next line.
        QCoreApplication::sendEvent(plot, &event);
    }

    // The overlay is looked up by name as a direct child of the plot; the result is null while the
    // plot has none.
    static LinkedCursorOverlay* overlay(QWidget* plot)
    {
        return plot->findChild<LinkedCursorOverlay*>(QStringLiteral("LinkedCursorOverlay"), Qt::FindDirectChildrenOnly);
    }
    static bool overlayShown(QWidget* plot)
    {
        LinkedCursorOverlay* o = overlay(plot);
        return o && o->isVisible();
    }

    std::unique_ptr<QWidget> frame;
    QWidget* plots[2] = {nullptr, nullptr};
    QWidget* suppressed = nullptr;
    bool stationKnown = true;
    bool eastKnown = true;
    bool northKnown = true;
};

TEST_F(ControllerTest, AMoveOverOnePlotDrawsTheLineOverTheOtherAndEmitsOnce)
{
    WorkspaceCursorController controller;
    // The second argument may complete the payload before it is emitted: payloadFor sets no source
    // path, yet the signal below carries one. The kind comes from the registered view.
    ASSERT_TRUE(controller.registerView(view(plots[0], CursorSource::Profile),
                                        [](CursorPayload& p) { p.sourcePath = QStringLiteral("/lines/L10.csv"); }));
    ASSERT_TRUE(controller.registerView(view(plots[1], CursorSource::LinePlot)));
    // Without tracking, Qt sends a widget move events only while a button is held, so registration
    // has to turn it on.
    EXPECT_TRUE(plots[0]->hasMouseTracking());
    QSignalSpy moved(&controller, &WorkspaceCursorController::cursorMoved);
    QSignalSpy pointer(&controller, &WorkspaceCursorController::pointerMoved);
    QSignalSpy source(&controller, &WorkspaceCursorController::sourceChanged);

    move(plots[0], QPointF(100, 50));
    ASSERT_EQ(moved.size(), 1);
    const auto payload = moved.first().first().value<CursorPayload>();
    EXPECT_EQ(payload.kind, int(CursorSource::Profile));
    EXPECT_EQ(payload.sourcePath, "/lines/L10.csv");
    EXPECT_EQ(payload.station, 100);
    EXPECT_EQ(pointer.size(), 1);
    EXPECT_EQ(source.size(), 1);
    EXPECT_EQ(controller.source(), plots[0]);
    EXPECT_EQ(controller.sourceKind(), CursorSource::Profile);

    // The source shows a cross at the pointer, the other plot a line at the same screen x.
    LinkedCursorOverlay* own = overlay(plots[0]);
    LinkedCursorOverlay* other = overlay(plots[1]);
    ASSERT_TRUE(own && other);
    EXPECT_TRUE(own->isVisible() && own->sourceMode);
    EXPECT_TRUE(other->isVisible() && !other->sourceMode);
    // The line's overlay reaches 8 pixels to each side of x 100: it starts at 92 and is 8 + 1 + 8
    // = 17 wide. Its height is that of the plot area.
    EXPECT_EQ(other->geometry(), QRect(92, 10, 17, 100));
    // Overlay points are local to the overlay, so both sides are mapped to the screen before they
    // are compared.
    EXPECT_EQ(other->mapToGlobal(other->point).x(), plots[0]->mapToGlobal(QPoint(100, 50)).x());
    EXPECT_EQ(own->mapToGlobal(own->point), plots[0]->mapToGlobal(QPoint(100, 50)));
    // The overlay lies over the plot, so it must let mouse events through or the plot would stop
    // receiving moves under it.
    EXPECT_TRUE(other->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Near the plot's edge the overlay is clipped to the plot area.
    move(plots[0], QPointF(22, 50));
    // Around x 22 the strip would run from 14 to 30; cut at the area's left edge it covers 20 to
    // 30, which is 11 pixels.
    EXPECT_EQ(other->geometry(), QRect(20, 10, 11, 100));
    EXPECT_EQ(source.size(), 1);  // same source widget
    EXPECT_EQ(moved.size(), 2);

    // Outside the plot area nothing changes.
    move(plots[0], QPointF(5, 50));
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(pointer.size(), 2);
    // x 5 lies left of the area's start at 20, and the line stays where the last move inside put
    // it instead of being hidden.
    EXPECT_EQ(other->geometry(), QRect(20, 10, 11, 100));
}

TEST_F(ControllerTest, WhatIsEmittedDependsOnTheKnownNumbers)
{
    // cursorMoved needs a station, or east and north together; east alone is no position.
    // pointerMoved and the overlay over the other plot depend on none of these numbers, as the
    // "nothing" case shows.
    struct Case {
        const char* name;
        bool station, east, north;
        bool emitted;
    };
    const Case cases[] = {
        {"all", true, true, true, true},
        {"station only", true, false, false, true},
        {"map only", false, true, true, true},
        {"east only", false, true, false, false},
        {"nothing", false, false, false, false},
    };
    for (const Case& c : cases) {
        WorkspaceCursorController controller;
        controller.registerView(view(plots[0], CursorSource::Profile));
        controller.registerView(view(plots[1], CursorSource::LinePlot));
        stationKnown = c.station, eastKnown = c.east, northKnown = c.north;
        QSignalSpy moved(&controller, &WorkspaceCursorController::cursorMoved);
        QSignalSpy pointer(&controller, &WorkspaceCursorController::pointerMoved);
        move(plots[0], QPointF(60, 40));
        EXPECT_EQ(moved.size(), c.emitted ? 1 : 0) << c.name;
        EXPECT_EQ(pointer.size(), 1) << c.name;
        EXPECT_TRUE(overlayShown(plots[1])) << c.name;
        // The plots outlive each round's controller, so a line left showing could make the next
        // round's overlay check pass without a new one being drawn.
        controller.clearCursor();
    }
}

TEST_F(ControllerTest, SuppressionAndKindZero)
{
    {
        // A view showing several lines: its moves are emitted but no overlay is drawn anywhere;
        // moves elsewhere draw in every view but that one.
        WorkspaceCursorController controller;
        controller.registerView(view(plots[0], CursorSource::LineContextMap));
        controller.registerView(view(plots[1], CursorSource::LinePlot));
        suppressed = plots[0];
        QSignalSpy moved(&controller, &WorkspaceCursorController::cursorMoved);
        move(plots[0], QPointF(60, 40));
        EXPECT_EQ(moved.size(), 1);
        EXPECT_FALSE(overlayShown(plots[0]));
        EXPECT_FALSE(overlayShown(plots[1]));
        move(plots[1], QPointF(60, 40));
        EXPECT_FALSE(overlayShown(plots[0]));
        EXPECT_TRUE(overlayShown(plots[1]));
        suppressed = nullptr;
    }
    // Overlays are children of the plots and can remain after the controller above is gone, so
    // they are removed to give the next block a clean start.
    for (QWidget* plot : plots) {
        if (LinkedCursorOverlay* o = overlay(plot))
            delete o;
    }
    {
        WorkspaceCursorController controller;
        controller.registerView(view(plots[0], CursorSource::None));
        controller.registerView(view(plots[1], CursorSource::LinePlot));
        QSignalSpy moved(&controller, &WorkspaceCursorController::cursorMoved);
        move(plots[0], QPointF(60, 40));
        ASSERT_EQ(moved.size(), 1);
        // Kind None still emits its position, with kind 0, but the view does not become the source
        // and no overlay appears.
        EXPECT_EQ(moved.first().first().value<CursorPayload>().kind, 0);
        EXPECT_EQ(controller.source(), nullptr);
        EXPECT_FALSE(overlayShown(plots[0]));
        EXPECT_FALSE(overlayShown(plots[1]));
    }
}

TEST_F(ControllerTest, ThingsThatEndTheCursor)
{
    WorkspaceCursorController controller;
    controller.registerView(view(plots[0], CursorSource::Profile));
    controller.registerView(view(plots[1], CursorSource::LinePlot));
    QSignalSpy source(&controller, &WorkspaceCursorController::sourceChanged);
    QSignalSpy moved(&controller, &WorkspaceCursorController::cursorMoved);

    // A position from a kind no registered view has (the plan map) clears the overlays first.
    move(plots[0], QPointF(60, 40));
    ASSERT_TRUE(overlayShown(plots[1]));
    CursorPayload plan;
    plan.kind = int(CursorSource::PlanMap);
    plan.east = 1, plan.north = 2;
    controller.publishCursor(plan);
    EXPECT_FALSE(overlayShown(plots[1]));
    EXPECT_EQ(controller.source(), nullptr);
    // One change came from the plot becoming the source and one from clearing it; likewise one
    // position came from the move and one from the publish.
    EXPECT_EQ(source.size(), 2);
    EXPECT_EQ(moved.size(), 2);

    // A registered kind keeps them.
    move(plots[0], QPointF(60, 40));
    CursorPayload line;
    line.kind = int(CursorSource::LinePlot);
    line.station = 3;
    controller.publishCursor(line);
    // The published kind belongs to plots[1], so the overlays from the earlier move stay, even
    // though the payload did not come from a pointer.
    EXPECT_TRUE(overlayShown(plots[1]));

    // Resizing or a wheel over a plot hides its overlay until the next move.
    QWheelEvent wheel(QPointF(60, 40), plots[1]->mapToGlobal(QPointF(60, 40)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plots[1], &wheel);
    EXPECT_FALSE(overlayShown(plots[1]));
    move(plots[0], QPointF(61, 40));
    EXPECT_TRUE(overlayShown(plots[1]));
    plots[1]->setFixedSize(240, 110);
    // Lets pending layout and resize work finish before the overlay is checked.
    QApplication::processEvents();
    EXPECT_FALSE(overlayShown(plots[1]));

    // Hiding the source ends the cursor; so does destroying it.
    move(plots[0], QPointF(62, 40));
    // Counted from here, because the steps above have already added changes of their own.
    const qsizetype before = source.size();
    plots[0]->hide();
    // Hiding takes effect at once, so no event processing is needed before these checks.
    EXPECT_EQ(controller.source(), nullptr);
    EXPECT_FALSE(overlayShown(plots[1]));
    EXPECT_EQ(source.size(), before + 1);
    plots[0]->show();
    move(plots[1], QPointF(62, 40));
    ASSERT_EQ(controller.source(), plots[1]);
    delete plots[1];
    // The entry would otherwise point to a deleted widget, and later loops over the array would
    // use it.
    plots[1] = nullptr;
    EXPECT_EQ(controller.source(), nullptr);
    EXPECT_FALSE(overlayShown(plots[0]));
    EXPECT_FALSE(controller.hasViewOfKind(CursorSource::LinePlot));
    EXPECT_TRUE(controller.hasViewOfKind(CursorSource::Profile));
    // The controller drops a destroyed view by itself: the line plot's kind is gone and the
    // profile remains registered.
    EXPECT_EQ(controller.views().size(), 1);
}

TEST_F(ControllerTest, IncompleteRegistrationsAreRefused)
{
    WorkspaceCursorController controller;
    // Each round takes away one callback from an otherwise complete view: widgets, then plotRect,
    // then payloadAt. Any one of them missing is enough for a refusal.
    for (int missing = 0; missing < 3; ++missing) {
        ui::WorkspaceCursorView v = view(plots[0], CursorSource::Profile);
        if (missing == 0)
            v.widgets = nullptr;
        else if (missing == 1)
            v.plotRect = nullptr;
        else
            v.payloadAt = nullptr;
        EXPECT_FALSE(controller.registerView(v)) << missing;
    }
    EXPECT_TRUE(controller.views().isEmpty());
    move(plots[0], QPointF(60, 40));  // no crash on a refused view
}

TEST(CursorStateBus, EveryPublishSignalsRepeatsIncluded)
{
    CursorStateBus bus;
    // Before the first publish the station is NaN, so no position yet can be told apart from a
    // station of 0.
    EXPECT_TRUE(std::isnan(bus.current().station));
    QSignalSpy changed(&bus, &CursorStateBus::cursorChanged);
    CursorPayload payload;
    payload.kind = int(CursorSource::Profile);
    payload.station = 5;
    bus.publish(payload);
    // The same payload again must signal again: the bus does not compare it with the current one,
    // so listeners have to cope with repeats.
    bus.publish(payload);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(bus.current().station, 5);
}

}  // namespace
