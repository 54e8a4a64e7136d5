// The first show: the stored placement and the layout, restored once more when the loop turns.
#include "mainwindow/widgets/MainWindow.h"

#include "core/PerfLog.h"
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"

#include <QShowEvent>
#include <QTimer>

void MainWindow::restoreDockLayoutState()
{
    restoreFixedShellState();
    m_workspace->restoreWorkspaceState();
}


void MainWindow::showEvent(QShowEvent* event)
{
    logStartupLayoutStage(QStringLiteral("showEvent.begin"));
    if (!m_firstShowDone) {
        m_firstShowDone = true;
        {
            PerfScope scope(QStringLiteral("ui.startup.restoreWindowPlacement"), QString());
            const settings::ProjectSettings project = settings::AppSettings::instance().projectGroup();
            const QRect rect(project.windowX, project.windowY, project.windowWidth, project.windowHeight);
            const bool usable = isPlacementOnScreen(rect);
            const bool maximize = project.windowMaximized || !usable;
            if (usable)
                setGeometry(rect);
            setWindowState(maximize ? (windowState() | Qt::WindowMaximized) : (windowState() & ~Qt::WindowMaximized));

        }
        PerfScope scope(QStringLiteral("ui.startup.restoreDockLayout"), QString());
        restoreDockLayoutState();
    }
    QMainWindow::showEvent(event);
    if (m_alignmentOverlay) {
        m_alignmentOverlay->setGeometry(rect());
        m_alignmentOverlay->raise();
    }
    logStartupLayoutStage(QStringLiteral("showEvent.afterBase"));
    if (!property("dockLayoutPostShowRestoreDone").toBool()) {
        setProperty("dockLayoutPostShowRestoreDone", true);
        QTimer::singleShot(0, this, [this] {
            restoreDockLayoutState();
            logStartupLayoutStage(QStringLiteral("showEvent.postShowRestore"));
        });
    }
    if (!m_startupSamplesArmed && m_startupLayoutLogging) {
        m_startupSamplesArmed = true;
        for (const int delay : {0, 40, 120, 260, 520, 1000, 2000, 4000}) {
            QTimer::singleShot(delay, this, [this, delay] {
                if (!m_startupLayoutLogging)
                    return;
                logStartupLayoutStage(QStringLiteral("showEvent.sample+%1ms").arg(delay));
                if (delay == 4000)
                    m_startupLayoutLogging = false;
            });
        }
    }
    m_taskbar.ensure();
    if ((m_startMode == 1 || m_startMode == 2) && !m_startModeActionDone) {
        m_startModeActionDone = true;
        QTimer::singleShot(0, this, &MainWindow::runStartModeAction);
    }
}
