#pragma once

// Holds every overlay render on its worker, its painter begun, until the test lets it go: a view
// moved meanwhile asks for newer frames, so the held render takes the road a stopped render takes.

#include "maps/OverlayRenderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace testsupport {

class OverlayRenderHold {
public:
    OverlayRenderHold()
    {
        maps::setOverlayRenderHoldForTests([state = m_state] { state->hold(); });
    }
    ~OverlayRenderHold() { open(); }
    OverlayRenderHold(const OverlayRenderHold&) = delete;
    OverlayRenderHold& operator=(const OverlayRenderHold&) = delete;

    // Waits, handling events, until a render is held; false when none came.
    bool waitForHeld(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return isHeld(); }, timeoutMs);
    }
    bool isHeld() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->arrived > m_state->released;
    }
    // Lets the renders held now go on; later ones are held again.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = m_state->arrived;
        m_state->changed.notify_all();
    }
    // Holds nothing any more, and lets every held render go on.
    void open()
    {
        maps::setOverlayRenderHoldForTests({});
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    // Renders held so far.
    int held() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->arrived;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        int released = 0;
        bool open = false;
        void hold()
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (open)
                return;
            const int me = ++arrived;
            changed.wait(lock, [&] { return open || released >= me; });
        }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What a user does over a map view at `at`, each step painted at once as a shown view would be.
struct MapGestures {
    QWidget& view;
    QPoint at;
    QImage scratch = QImage(view.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);

    void painted(QEvent& event)
    {
        QApplication::sendEvent(&view, &event);
        view.render(&scratch);
    }
    // Ctrl and `notches` wheel notches (negative: back).
    void wheel(int notches)
    {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        painted(event);
    }
    // A right-drag of 120 px to the right, in four moves; `between` runs after each step.
    void drag(const std::function<void()>& between = {})
    {
        const auto mouse = [&](QEvent::Type type, QPoint where, Qt::MouseButtons buttons) {
            QMouseEvent event(type, where, view.mapToGlobal(where), Qt::RightButton, buttons, Qt::NoModifier);
            painted(event);
            if (between)
                between();
        };
        mouse(QEvent::MouseButtonPress, at, Qt::RightButton);
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, at + QPoint(30 * step, 0), Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, at + QPoint(120, 0), Qt::NoButton);
    }
    // Rounds of two notches in, the drag and a notch out for `seconds`, `pauseMs` between steps
    // with events handled, as quickly as a user makes them; the rounds made.
    int quickRounds(int seconds, int pauseMs)
    {
        const auto pause = [pauseMs] { QTest::qWait(pauseMs); };
        QElapsedTimer clock;
        clock.start();
        int made = 0;
        while (clock.elapsed() < qint64(seconds) * 1000) {
            wheel(1);
            pause();
            wheel(1);
            pause();
            drag(pause);
            wheel(-1);
            pause();
            ++made;
        }
        return made;
    }
};

// Rounds of what a user does quickly over a map (Ctrl and two wheel notches in, a right-drag of
// 120 px, Ctrl and a notch out), each step painted: the first step's render is held until the
// round ends, so it finds newer frames asked for. False when a round found no render to hold.
inline bool panAndZoomWhileHeld(QWidget& view, OverlayRenderHold& hold, QPoint at, int rounds)
{
    MapGestures gestures{view, at};
    for (int round = 0; round < rounds; ++round) {
        gestures.wheel(1);
        if (!hold.waitForHeld())
            return false;
        gestures.wheel(1);
        gestures.drag();
        gestures.wheel(-1);
        hold.release();
    }
    return true;
}

}  // namespace testsupport
