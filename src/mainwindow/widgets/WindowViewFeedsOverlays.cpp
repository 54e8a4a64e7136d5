/*
 * Creates the spatial overlay model on first request and returns that same object to later
 * callers. Restoring first gives the project folder to the overlay panels found under the window,
 * then restores the model.
 */
#include "mainwindow/widgets/MainWindow.h"
#include "settings/AppSettings.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewFeeds.h"

#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

mainwindow::ProjectSpatialOverlays* mainwindow::WindowViewFeeds::ensureSpatialOverlayModel()
{
    if (!m_spatialOverlays) {
        m_spatialOverlays =
            new mainwindow::ProjectSpatialOverlays([this] { return m_window.titleStatus().projectCoordinateReference(); }, &m_window);
        // A start shows the window before a saved overlay is read.
        m_spatialOverlays->reads()->startAfterFirstPaintOf(&m_window);
    }
    return m_spatialOverlays;
}

void mainwindow::WindowViewFeeds::restoreSpatialOverlays()
{
    for (ui::SpatialOverlayPanel* panel : m_window.findChildren<ui::SpatialOverlayPanel*>())
        panel->setBrowseFolder(settings::AppSettings::instance().projectFolder());
    // Restoring does not create the model: until ensureSpatialOverlayModel() has run, only the
    // panels' browse folders change.
    if (m_spatialOverlays)
        m_spatialOverlays->restore();
}
