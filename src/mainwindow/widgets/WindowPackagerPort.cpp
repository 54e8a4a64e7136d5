// The packager command's calls into the window, and the window's quiet end after packaging.
#include "mainwindow/widgets/WindowCommandContext.h"

#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/ViewWindows.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QTimer>

namespace mainwindow {

bool WindowCommandContext::applyAnnotationEdits()
{
    return m_window.neighbours().digitising->applyAnnotationEdits();
}

bool WindowCommandContext::confirmDiscardCalculatedFields()
{
    return m_window.confirmDiscardCalculatedFields(false);
}

bool WindowCommandContext::flushDigitising(QString* error)
{
    return m_window.neighbours().digitising->flushAll(error);
}

void WindowCommandContext::flushWindowState()
{
    if (GridView* grid = m_window.viewFeeds().tilvaneWindow())
        grid->flushGridRecordSettings();
    m_window.persistWindowState();
}

QStringList WindowCommandContext::enabledSubProjectFolders() const
{
    QStringList folders;
    const SubProjectCommands& subProjects = m_window.commandModules().subProjects();
    for (const QString& entry : subProjects.enabledFolders())
        folders << subProjects.resolvePath(entry);
    return folders;
}

void WindowCommandContext::quiesceForRestart()
{
    m_window.quiesceForPackagerRestart();
}

bool WindowCommandContext::restartWithoutSaving(const QString& folder, const QString& message)
{
    return MainWindow::restartApplication(&m_window, folder, true, message, false);
}

void WindowCommandContext::quitWithoutSaving()
{
    m_window.quitWithoutSaving();
}

}  // namespace mainwindow

void MainWindow::quiesceForPackagerRestart()
{
    if (viewFeeds().tilvaneWindow()) {
        viewFeeds().tilvaneWindow()->cancelGridRecordSave();
        viewFeeds().tilvaneWindow()->blockSignals(true);
    }
    if (viewFeeds().spatialOverlays())
        viewFeeds().spatialOverlays()->blockSignals(true);
}

void MainWindow::quitWithoutSaving()
{
    d->m_closePrepared = true;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}
