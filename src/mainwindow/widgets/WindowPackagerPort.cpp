// The packager command's calls into the window, and the window's quiet end after packaging.
#include "mainwindow/widgets/WindowPackagerPort.h"

#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/ViewWindows.h"
#include "settings/AppSettings.h"

namespace mainwindow {

bool WindowPackagerPort::applyAnnotationEdits()
{
    return m_window.neighbours().digitising->applyAnnotationEdits();
}

bool WindowPackagerPort::confirmDiscardCalculatedFields()
{
    return m_window.shutdown().confirmDiscardCalculatedFields(false);
}

bool WindowPackagerPort::flushDigitising(QString* error)
{
    // The service's result and error text go back untouched, so the packager decides whether to go
    // on after a failed flush.
    return m_window.neighbours().digitising->flushAll(error);
}

void WindowPackagerPort::flushWindowState()
{
    // The grid writes its record settings before the window state is persisted. With no grid
    // window that step is skipped, and the window state is still saved.
    if (GridView* grid = m_window.viewFeeds().tilvaneWindow())
        grid->flushGridRecordSettings();
    m_window.shutdown().persistWindowState();
}

QStringList WindowPackagerPort::enabledSubProjectFolders() const
{
    // The enabled entries are passed through resolvePath one by one, so the caller gets resolved
    // folders in the order of the list and need not know how entries are stored.
    QStringList folders;
    const SubProjectCommands& subProjects = m_window.commandModules().subProjects();
    for (const QString& entry : subProjects.enabledFolders())
        folders << subProjects.resolvePath(entry);
    return folders;
}

void WindowPackagerPort::appendProjectHistory(const QString& action, const QString& details)
{
    m_window.project().appendProjectHistory(action, details);
}

void WindowPackagerPort::quiesceForRestart()
{
    m_window.shutdown().quiesceForPackagerRestart();
}

bool WindowPackagerPort::restartWithoutSaving(const QString& folder, const QString& message)
{
    // The final false is what sets this restart apart from the import port's restartOnProject,
    // which keeps that argument's default; the message is handed on to the restart as well.
    return mainwindow::WindowShutdown::restartApplication(&m_window, folder, true, message, false);
}

void WindowPackagerPort::quitWithoutSaving()
{
    m_window.shutdown().quitWithoutSaving();
}

}  // namespace mainwindow

