#pragma once

class QWidget;
class TaskbarProgress;

namespace mainwindow {

// The window's taskbar-button progress, made and attached on first use (or first show).
class WindowTaskbar {
public:
    explicit WindowTaskbar(QWidget& window) : m_window(window) {}

    void ensure();
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setError();
    void setIndeterminate();
    void setPaused();
    // Nothing is made just to be cleared.
    void clear();
    // Null before first use.
    TaskbarProgress* progress() const { return m_progress; }

private:
    QWidget& m_window;
    TaskbarProgress* m_progress = nullptr;  // a child of the window
    bool m_initialised = false;
};

}  // namespace mainwindow
