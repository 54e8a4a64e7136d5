/*
 * Keeps a range, a value and a state for one window and passes them to a backend whenever one of
 * them is set. A setter called from another thread posts itself to the object's own thread and
 * returns, so the members are written on that thread alone. Range and value changes go through
 * applyRangeRule, which may change the state, and the setters end in update, which talks to the
 * backend. Values set before attach are kept and shown once a window handle is known.
 */
#include "platform/TaskbarProgress.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <algorithm>

void RecordingTaskbarBackend::setState(quintptr window, TaskbarProgressState state)
{
    m_window = window;
    m_state = state;
    // Counted here and not in setValue, so an update that sends both state and value counts once.
    ++m_updates;
}

void RecordingTaskbarBackend::setValue(quintptr window, quint64 completed, quint64 total)
{
    m_window = window;
    m_completed = completed;
    m_total = total;
}

TaskbarProgress::TaskbarProgress(QObject* parent, std::unique_ptr<TaskbarProgressBackend> backend)
    : QObject(parent), m_backend(backend ? std::move(backend) : std::make_unique<RecordingTaskbarBackend>())
{
}

TaskbarProgress::~TaskbarProgress() = default;

bool TaskbarProgress::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

void TaskbarProgress::attach(QWidget* window)
{
    if (!onOwnThread()) {
        // The widget may be gone before the GUI thread gets here: then it counts as no window.
        QPointer<QWidget> guarded(window);
        QMetaObject::invokeMethod(this, [this, guarded] { attach(guarded.data()); }, Qt::QueuedConnection);
        return;
    }
    const quintptr handle = window ? static_cast<quintptr>(window->winId()) : 0;
    // Without a handle an earlier binding stays as it is, and a later attach can still succeed;
    // only the warning is limited to once.
    if (handle == 0) {
        if (!m_attachFailureReported) {
            m_attachFailureReported = true;
            qWarning("Taskbar progress attach failed: QWidget HWND unavailable");
        }
        return;
    }
    m_window = handle;
    update();
}

// A range of 0 to 0 means unknown length and replaces whatever state was set, error and paused
// included. With another range, no-progress becomes normal, so a setValue after clear brings the
// bar back.
void TaskbarProgress::applyRangeRule()
{
    if (m_minimum != 0 || m_maximum != 0) {
        // Error and paused keep their colour while the bar moves.
        if (m_state == TaskbarProgressState::NoProgress || m_state == TaskbarProgressState::Indeterminate)
            m_state = TaskbarProgressState::Normal;
    } else {
        m_state = TaskbarProgressState::Indeterminate;
    }
}

void TaskbarProgress::setRange(int minimum, int maximum)
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(this, [this, minimum, maximum] { setRange(minimum, maximum); },
                                  Qt::QueuedConnection);
        return;
    }
    m_minimum = minimum;
    m_maximum = maximum;
    applyRangeRule();
    update();
}

void TaskbarProgress::setValue(int value)
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(this, [this, value] { setValue(value); }, Qt::QueuedConnection);
        return;
    }
    m_value = value;
    applyRangeRule();
    update();
}

void TaskbarProgress::setProgress(int value, int maximum)
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(this, [this, value, maximum] { setProgress(value, maximum); },
                                  Qt::QueuedConnection);
        return;
    }
    // Posted as one call from other threads, so no other posted change lands between range and
    // value. Each setter updates the backend, which makes two updates per call.
    setRange(0, maximum);
    setValue(value);
}

void TaskbarProgress::setStateAndUpdate(TaskbarProgressState state)
{
    if (!onOwnThread()) {
        QMetaObject::invokeMethod(this, [this, state] { setStateAndUpdate(state); }, Qt::QueuedConnection);
        return;
    }
    // The range rule is not applied here: the state holds at least until the next range or value
    // call.
    m_state = state;
    update();
}

void TaskbarProgress::setIndeterminate()
{
    setStateAndUpdate(TaskbarProgressState::Indeterminate);
}

void TaskbarProgress::setNormal()
{
    setStateAndUpdate(TaskbarProgressState::Normal);
}

void TaskbarProgress::setPaused()
{
    setStateAndUpdate(TaskbarProgressState::Paused);
}

void TaskbarProgress::setError()
{
    setStateAndUpdate(TaskbarProgressState::Error);
}

void TaskbarProgress::clear()
{
    setStateAndUpdate(TaskbarProgressState::NoProgress);
}

void TaskbarProgress::update()
{
    if (m_window == 0)
        return;
    if (!m_backendReady) {
        m_backendReady = m_backend->prepare();
        if (!m_backendReady)
            return;
    }
    m_backend->setState(m_window, m_state);
    if (m_state != TaskbarProgressState::Normal && m_state != TaskbarProgressState::Error
        && m_state != TaskbarProgressState::Paused)
        return;
    // An empty or reversed range is reported as 0 of 1, so the total is never zero.
    quint64 completed = 0;
    quint64 total = 1;
    if (m_minimum < m_maximum) {
        // A range of -10 to 30 with value 5 gives 15 of 40; value 50 is cut to 40 of 40. The width
        // of a full int range needs the 64-bit arithmetic.
        const qint64 clamped = std::clamp<qint64>(m_value, m_minimum, m_maximum);
        completed = static_cast<quint64>(clamped - m_minimum);
        total = static_cast<quint64>(qint64(m_maximum) - m_minimum);
    }
    m_backend->setValue(m_window, completed, total);
}
