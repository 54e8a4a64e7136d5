#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

// Acts once on the first modal widget of type T shown while this object lives (tests must not
// block in exec()). Watching stops with the object, so a watcher whose widget never came cannot
// act on a later test's widget. A modal widget of another type still up after the timeout is
// closed so the test fails instead of hanging.
template <typename T>
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(T*)> action, int timeoutMs = 10000)
        : m_action(std::move(action)), m_triesLeft(timeoutMs / kIntervalMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(kIntervalMs);
    }
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    bool acted() const { return m_acted; }

private:
    static constexpr int kIntervalMs = 10;

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* widget = qobject_cast<T*>(modal)) {
            m_timer.stop();
            m_acted = true;
            m_action(widget);
        } else if (--m_triesLeft <= 0) {
            m_timer.stop();
            if (modal)
                modal->close();
        }
    }

    std::function<void(T*)> m_action;
    int m_triesLeft;
    bool m_acted = false;
    QTimer m_timer;
};

}  // namespace testsupport
