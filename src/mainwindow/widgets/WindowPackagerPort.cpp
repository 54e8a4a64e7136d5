// The packager command's calls into the window, and the window's quiet end after packaging.
#include "mainwindow/widgets/WindowCommandContext.h"

#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/ViewWindows.h"
#include "settings/AppSettings.h"


namespace mainwindow {

bool WindowCommandContext::applyAnnotationEdits()
{
    return m_window.neighbours().digitising->applyAnnotationEdits();
}

bool WindowCommandContext::confirmDiscardCalculatedFields()
{
    return m_window.shutdown().confirmDiscardCalculatedFields(false);
}

bool WindowCommandContext::flushDigitising(QString* error)
{
    return m_window.neighbours().digitising->flushAll(error);
}

void WindowCommandContext::flushWindowState()
{
    if (GridView* grid = m_window.viewFeeds().tilvaneWindow())
        grid->flushGridRecordSettings();
    m_window.shutdown().persistWindowState();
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
    m_window.shutdown().quiesceForPackagerRestart();
}

bool WindowCommandContext::restartWithoutSaving(const QString& folder, const QString& message)
{
    return mainwindow::WindowShutdown::restartApplication(&m_window, folder, true, message, false);
}

void WindowCommandContext::quitWithoutSaving()
{
    m_window.shutdown().quitWithoutSaving();
}

}  // namespace mainwindow

