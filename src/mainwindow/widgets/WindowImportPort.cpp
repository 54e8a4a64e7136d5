/*
 * Carries out what the import commands ask of the window by passing each request to the part that
 * owns the work: the project loader and its controller, the view feeds and docks, the taskbar,
 * digitising or the auxiliary table. Nothing is kept here between calls, so results reflect the
 * window as it is at that moment. Archive reads are held and resumed by a pair of calls that the
 * import has to balance itself.
 */
#include "mainwindow/widgets/WindowImportPort.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"

#include "core/ProjectDataset.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/ProjectDialogHook.h"
#include "mainwindow/widgets/WindowTaskbar.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "platform/TaskbarProgress.h"
#include "ui/common/widgets/ViewDockWidget.h"

namespace mainwindow {

QString WindowImportPort::projectCoordinateReference() const
{
    return m_window.titleStatus().projectCoordinateReference();
}

bool WindowImportPort::calculatedFieldsInMemory() const
{
    return m_window.project().calculatedFieldsInMemory();
}

void WindowImportPort::holdArchiveReads()
{
    // Without a controller there is nothing to hold, and the call passes silently;
    // resumeArchiveReads does the same.
    if (project::ProjectController* controller = m_window.projectController())
        controller->holdArchiveReads();
}

void WindowImportPort::resumeArchiveReads()
{
    if (project::ProjectController* controller = m_window.projectController())
        controller->resumeArchiveReads();
}

void WindowImportPort::reloadProject()
{
    m_window.project().loadData(false);
}

bool WindowImportPort::restartOnProject(const QString& folder)
{
    // Restarts with an empty message and leaves the last argument at its default, unlike the
    // packager's restartWithoutSaving, which passes false there.
    return mainwindow::WindowShutdown::restartApplication(&m_window, folder, true, QString());
}

void WindowImportPort::installDetachedDataset(core::ProjectDataset dataset)
{
    m_window.projectController()->installDetachedDataset(std::move(dataset));
}

void WindowImportPort::resetSectionViews(const QString& title)
{
    m_window.projectController()->resetSectionViews(title);
}

void WindowImportPort::showPlanMapDock()
{
    // The map window is requested before the dock is looked up, so that a first import can still
    // bring the map forward. With no dock the call ends quietly.
    m_window.viewFeeds().ensurePlanMapWindow();
    ui::ViewDockWidget* dock = m_window.workspace().mapDock();
    if (!dock)
        return;
    dock->setVisible(true);
    dock->raiseHost();
}

void WindowImportPort::setPlanMapBusy(const QString& text)
{
    // An empty text ends the busy state. The map is not created for this: with no map window the
    // message is dropped.
    if (PlanMapView* map = m_window.viewFeeds().planMapWindow())
        map->setBusyMessage(!text.isEmpty(), text);
}

void WindowImportPort::setTaskbarProgress(TaskbarProgressState state)
{
    switch (state) {
    case TaskbarProgressState::Indeterminate:
        m_window.taskbar().setIndeterminate();
        break;
    case TaskbarProgressState::Paused:
        m_window.taskbar().setPaused();
        break;
    case TaskbarProgressState::Error:
        m_window.taskbar().setError();
        break;
    case TaskbarProgressState::NoProgress:
    // Normal arrives without a percentage to draw, so it clears the taskbar just as NoProgress
    // does.
    case TaskbarProgressState::Normal:
        m_window.taskbar().clear();
        break;
    }
}

void WindowImportPort::setDigitisingCdi(int dataType, double dataScalar)
{
    m_window.neighbours().digitising->setCdiDataType(dataType, dataScalar);
}

QList<AuxiliaryRecord> WindowImportPort::reloadAuxiliaryRecords()
{
    // The records are reloaded first, so the list returned is the fresh one and not what the table
    // held before.
    m_window.commandModules().auxiliaryTable().reloadRecords();
    return m_window.commandModules().auxiliaryTable().records();
}

void WindowImportPort::applyAuxiliaryRecords(const QList<AuxiliaryRecord>& records)
{
    m_window.commandModules().auxiliaryTable().applyRecords(records);
}

int WindowImportPort::runDialog(QDialog& dialog)
{
    return mainwindow::runProjectDialog(dialog);
}

}  // namespace mainwindow
