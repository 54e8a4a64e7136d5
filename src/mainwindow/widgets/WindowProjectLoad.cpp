// The project load as the window's parts reach it, and the project's paths: the folder whose
// data is loaded, and the terrain raster.
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MainWindow.h"

#include "core/ProjectHistory.h"
#include "mainwindow/project/ProjectController.h"
#include "settings/AppSettings.h"

#include <QDebug>
#include <QProgressDialog>
#include <QTimer>

namespace mainwindow {

void WindowProjectLoad::scheduleInitialLoad()
{
    // The flag is never reset, so only the first call in this object's lifetime queues a load;
    // later reloads go through loadData().
    if (m_initialLoadScheduled)
        return;
    m_initialLoadScheduled = true;
    // The window is the timer's context object, so Qt drops the callback if the window is
    // destroyed before the event loop reaches it.
    QTimer::singleShot(0, &m_window, [this] { loadData(false); });
}

void WindowProjectLoad::loadData(bool keepView)
{
    // Goes through the replaceable load port, whereas the line loads below call the window's
    // controller directly.
    m_window.neighbours().projectLoad->loadData(m_window, keepView);
}

bool WindowProjectLoad::ensureLineLoaded(int lineIndex)
{
    return m_window.projectController()->ensureLineLoaded(lineIndex);
}

bool WindowProjectLoad::ensureAllLinesLoaded(const QString& title, QString* error)
{
    // A range of 0 to 0 shows a busy indicator until the first callback supplies the real total.
    QProgressDialog progress(MainWindow::tr("Loading project lines..."), MainWindow::tr("Cancel"), 0, 0, &m_window);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    return m_window.projectController()->ensureAllLinesLoaded(
        [&progress](int done, int total) {
            // The maximum is set before the value so that the value falls inside the new range.
            // For a modal dialog setValue() also processes events, which lets a click on Cancel
            // register before the return value reports it as false.
            progress.setMaximum(total);
            progress.setValue(done);
            return !progress.wasCanceled();
        },
        error);
}

void WindowProjectLoad::appendProjectHistory(const QString& action, const QString& details)
{
    // Before the controller opened a folder the history belongs to the folder the window shows.
    if (!m_window.projectController()->projectFolder().isEmpty()) {
        m_window.projectController()->appendProjectHistory(action, details);
        return;
    }
    QString error;
    // A failed history write is only logged; the caller is not told.
    if (!core::appendProjectHistory(loadedProjectFolder(), action, details, &error))
        qWarning().noquote() << error;
}

QString WindowProjectLoad::loadedProjectFolder() const
{
    const QString loaded = m_window.neighbours().projectLoad->loadedProjectFolder();
    // An empty answer from the port means falling back to the folder in the settings.
    return loaded.isEmpty() ? settings::AppSettings::instance().projectFolder() : loaded;
}

QString WindowProjectLoad::projectDemPath() const
{
    return settings::AppSettings::instance().projectGroup().demPath.trimmed();
}

}  // namespace mainwindow
