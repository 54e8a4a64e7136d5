// The window title and the project's coordinate reference.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowState.h"

#include "app/BuildIdentity.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "mainwindow/ShellLayout.h"
#include "mainwindow/commands/CoordinateReferencePrompt.h"
#include "mainwindow/widgets/WindowStatusBar.h"
#include "settings/AppSettings.h"

void MainWindow::updateWindowTitle()
{
    QString label;
    // Without a model or manifest the label stays empty, and the title is still built from the
    // version and folder.
    if (const auto& manifest = d->m_dataModel ? d->m_dataModel->manifest() : std::nullopt)
        label = QString::fromStdString(manifest->projectLabel);
    setWindowTitle(mainwindow::windowTitleText(buildIdentity().version, label,
                                               core::resolvedAbsolutePath(projectFolder())));
}

// The project setting wins over the manifest, and an empty string means neither has a reference. A
// setting of blanks trims to empty and so falls through to the manifest.
QString MainWindow::projectCoordinateReference() const
{
    const QString stored = settings::AppSettings::instance().coordinateReference().trimmed();
    if (!stored.isEmpty())
        return stored;
    if (d->m_dataModel && d->m_dataModel->manifest())
        return QString::fromStdString(d->m_dataModel->manifest()->coordinateReference).trimmed();
    return {};
}

void MainWindow::updateCoordinateReferenceStatus()
{
    const QString text = projectCoordinateReference();
    // The views are told only when the status bar call returns true, so its result decides whether
    // they get the reference.
    if (d->m_statusBar.showCoordinateReference(text))
        d->m_neighbours.views->setProjectCoordinateReference(text);
}

void MainWindow::chooseProjectCoordinateReference()
{
    // An empty pick leaves the status and the views as they are.
    if (mainwindow::pickProjectCoordinateReference(this, projectCoordinateReference()).isEmpty())
        return;
    refreshProjectStatus();
    updateCoordinateReferenceStatus();
}

