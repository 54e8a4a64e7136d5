#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

mainwindow::ProjectSpatialOverlays* MainWindow::ensureSpatialOverlayModel()
{
    if (!m_spatialOverlays)
        m_spatialOverlays =
            new mainwindow::ProjectSpatialOverlays([this] { return projectCoordinateReference(); }, this);
    return m_spatialOverlays;
}

void MainWindow::restoreSpatialOverlays()
{
    for (ui::SpatialOverlayPanel* panel : findChildren<ui::SpatialOverlayPanel*>())
        panel->setBrowseFolder(projectFolder());
    if (m_spatialOverlays)
        m_spatialOverlays->restore();
}
