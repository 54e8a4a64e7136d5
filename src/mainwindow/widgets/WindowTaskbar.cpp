/*
 * Passes the window's progress changes on to a TaskbarProgress, which ensure() makes and attaches
 * once, so each setter can be the first call and only clear() leaves it unmade.
 */
#include "mainwindow/widgets/WindowTaskbar.h"

#include "platform/TaskbarProgress.h"

#include <QWidget>

namespace mainwindow {

void WindowTaskbar::ensure()
{
    if (m_initialised)
        return;
    // Set before the object is made and attached, so a later call returns above and attach() runs
    // once.
    m_initialised = true;
    if (!m_progress)
        m_progress = new TaskbarProgress(&m_window);
    m_progress->attach(&m_window);
}

void WindowTaskbar::setRange(int minimum, int maximum)
{
    ensure();
    if (m_progress)
        m_progress->setRange(minimum, maximum);
}

void WindowTaskbar::setValue(int value)
{
    ensure();
    if (m_progress)
        m_progress->setValue(value);
}

void WindowTaskbar::setError()
{
    ensure();
    if (m_progress)
        m_progress->setError();
}

void WindowTaskbar::setIndeterminate()
{
    ensure();
    if (m_progress)
        m_progress->setIndeterminate();
}

void WindowTaskbar::setPaused()
{
    ensure();
    if (m_progress)
        m_progress->setPaused();
}

void WindowTaskbar::clear()
{
    if (m_progress)
        m_progress->clear();
}

}  // namespace mainwindow
