/*
 * Creates the spatial overlay model on first request and, on restore, points the overlay panels at
 * the project folder before restoring a model that already exists.
 */
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

mainwindow::ProjectSpatialOverlays* MainWindow::ensureSpatialOverlayModel()
{
    // The callback looks up the coordinate reference when called, so later changes are seen.
    if (!d->m_spatialOverlays)
        d->m_spatialOverlays =
            new mainwindow::ProjectSpatialOverlays([this] { return projectCoordinateReference(); }, this);
    return d->m_spatialOverlays;
}

void MainWindow::restoreSpatialOverlays()
{
    for (ui::SpatialOverlayPanel* panel : findChildren<ui::SpatialOverlayPanel*>())
        panel->setBrowseFolder(projectFolder());
    if (d->m_spatialOverlays)
        d->m_spatialOverlays->restore();
}
