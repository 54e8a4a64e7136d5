#pragma once

#include <QObject>
#include <QtGlobal>

#include <memory>

class QWidget;

// What the taskbar button is told. The values are the shell's own progress states.
enum class TaskbarProgressState : int {
    NoProgress = 0,
    Indeterminate = 1,
    Normal = 2,
    Error = 4,
    Paused = 8,
};

// The shell side of the taskbar progress. Called on the progress object's thread only.
class TaskbarProgressBackend {
public:
    virtual ~TaskbarProgressBackend() = default;
    // Prepares the shell interface; false means "not now", and the next update tries again.
    virtual bool prepare() { return true; }
    virtual void setState(quintptr window, TaskbarProgressState state) = 0;
    virtual void setValue(quintptr window, quint64 completed, quint64 total) = 0;
};

// This desktop has no taskbar progress: the backend keeps what would be shown, so callers and
// tests can see it, and shows nothing.
class RecordingTaskbarBackend : public TaskbarProgressBackend {
public:
    void setState(quintptr window, TaskbarProgressState state) override;
    void setValue(quintptr window, quint64 completed, quint64 total) override;

    quintptr window() const { return m_window; }
    TaskbarProgressState state() const { return m_state; }
    quint64 completed() const { return m_completed; }
    quint64 total() const { return m_total; }
    int updateCount() const { return m_updates; }

private:
    quintptr m_window = 0;
    TaskbarProgressState m_state = TaskbarProgressState::NoProgress;
    quint64 m_completed = 0;
    quint64 m_total = 0;
    int m_updates = 0;
};

// Progress of long work on the program's taskbar button. The slots may be called from any
// thread; they always act on the thread the object lives in (the GUI thread), in posting order.
class TaskbarProgress : public QObject {
    Q_OBJECT
public:
    // Without a backend the recording one is used.
    explicit TaskbarProgress(QObject* parent = nullptr,
                             std::unique_ptr<TaskbarProgressBackend> backend = {});
    ~TaskbarProgress() override;

    // Binds the progress to the window's native handle and shows the state kept so far.
    void attach(QWidget* window);

    TaskbarProgressBackend* backend() const { return m_backend.get(); }
    TaskbarProgressState state() const { return m_state; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int value() const { return m_value; }
    bool isAttached() const { return m_window != 0; }

public slots:
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setProgress(int value, int maximum);
    void setIndeterminate();
    void setNormal();
    void setPaused();
    void setError();
    void clear();

private:
    bool onOwnThread() const;
    void applyRangeRule();
    void setStateAndUpdate(TaskbarProgressState state);
    void update();

    std::unique_ptr<TaskbarProgressBackend> m_backend;
    quintptr m_window = 0;
    TaskbarProgressState m_state = TaskbarProgressState::NoProgress;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    bool m_backendReady = false;
    bool m_attachFailureReported = false;
};
