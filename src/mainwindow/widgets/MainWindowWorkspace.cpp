// The first show: the stored placement and the layout, restored once more when the loop turns.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/WindowGeometry.h"

#include "core/PerfLog.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"

#include <QShowEvent>
#include <QTimer>

// Runs twice around the first show, so both restore steps must bear being repeated.
void MainWindow::restoreDockLayoutState()
{
    shellPanels().restoreFixedShellState();
    d->m_workspace->restoreWorkspaceState();
}


void MainWindow::showEvent(QShowEvent* event)
{
    startup().logStartupLayoutStage(QStringLiteral("showEvent.begin"));
    if (!d->m_firstShowDone) {
        // Set before the restore, so that a show event arriving meanwhile does not start it again.
        d->m_firstShowDone = true;
        {
            PerfScope scope(QStringLiteral("ui.startup.restoreWindowPlacement"), QString());
            const settings::ProjectSettings project = settings::AppSettings::instance().projectGroup();
            const QRect rect(project.windowX, project.windowY, project.windowWidth, project.windowHeight);
            const bool usable = mainwindow::isPlacementOnScreen(rect);
            // A placement that is off screen is not applied, and the window opens maximised even
            // if it was not stored so. A usable one is applied even when maximising, which gives
            // the window a normal size to return to.
            const bool maximize = project.windowMaximized || !usable;
            if (usable)
                setGeometry(rect);
            // Only the maximised bit changes; other window state bits are kept.
            setWindowState(maximize ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));

        }
        PerfScope scope(QStringLiteral("ui.startup.restoreDockLayout"), QString());
        restoreDockLayoutState();
    }
    QMainWindow::showEvent(event);
    startup().placeAlignmentOverlay();
    startup().logStartupLayoutStage(QStringLiteral("showEvent.afterBase"));
    // A property that was never set reads as false, so the first show passes. The repeat is
    // dropped if the window is destroyed before the loop turns.
    if (!property("dockLayoutPostShowRestoreDone").toBool()) {
        setProperty("dockLayoutPostShowRestoreDone", true);
        QTimer::singleShot(0, this, [this] {
            restoreDockLayoutState();
            startup().logStartupLayoutStage(QStringLiteral("showEvent.postShowRestore"));
        });
    }
    startup().armStartupSamples();
    d->m_taskbar.ensure();
    // Only modes 1 and 2 have an action, and it runs once, after this handler has returned.
    if ((d->m_startMode == 1 || d->m_startMode == 2) && !d->m_startModeActionDone) {
        d->m_startModeActionDone = true;
        QTimer::singleShot(0, &shutdown(), &mainwindow::WindowShutdown::runStartModeAction);
    }
}
