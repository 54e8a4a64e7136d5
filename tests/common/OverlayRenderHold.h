#pragma once

// Holds every overlay render on its worker, its painter begun, until the test lets it go: a view
// moved meanwhile asks for newer frames, so the held render takes the road a stopped render takes.

#include "maps/OverlayRenderer.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <condition_variable>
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

// Rounds of what a user does quickly over a map (Ctrl and two wheel notches in, a right-drag of
// 120 px, Ctrl and a notch out), each step painted, at `at` in the view: the first step's render
// is held until the round ends, so it finds newer frames asked for. False when a round found no
// render to hold.
inline bool panAndZoomWhileHeld(QWidget& view, OverlayRenderHold& hold, QPoint at, int rounds)
{
    QImage scratch(view.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    const auto painted = [&](QEvent& event) {
        QApplication::sendEvent(&view, &event);
        view.render(&scratch);
    };
    const auto wheel = [&](int notches) {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        painted(event);
    };
    const auto mouse = [&](QEvent::Type type, QPoint where, Qt::MouseButtons buttons) {
        QMouseEvent event(type, where, view.mapToGlobal(where), Qt::RightButton, buttons, Qt::NoModifier);
        painted(event);
    };
    for (int round = 0; round < rounds; ++round) {
        wheel(1);
        if (!hold.waitForHeld())
            return false;
        wheel(1);
        mouse(QEvent::MouseButtonPress, at, Qt::RightButton);
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, at + QPoint(30 * step, 0), Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, at + QPoint(120, 0), Qt::NoButton);
        wheel(-1);
        hold.release();
    }
    return true;
}

}  // namespace testsupport
