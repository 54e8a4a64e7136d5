// The project's paths: the folder whose data is loaded, and the terrain raster.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "settings/AppSettings.h"

QString MainWindow::loadedProjectFolder() const
{
    const QString loaded = d->m_neighbours.projectLoad->loadedProjectFolder();
    return loaded.isEmpty() ? projectFolder() : loaded;
}

QString MainWindow::projectDemPath() const
{
    return settings::AppSettings::instance().projectGroup().demPath.trimmed();
}
