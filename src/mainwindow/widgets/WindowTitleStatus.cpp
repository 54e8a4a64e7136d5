// The window title and the project's coordinate reference.
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/MainWindow.h"

#include "app/BuildIdentity.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "mainwindow/ShellLayout.h"
#include "mainwindow/commands/CoordinateReferencePrompt.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QFileInfo>

namespace mainwindow {

// The bar takes a QMainWindow&, so this constructor needs MainWindow's full definition, which the
// header only declares.
WindowTitleStatus::WindowTitleStatus(MainWindow& window) : m_window(window), m_bar(window) {}

void WindowTitleStatus::updateWindowTitle()
{
    QString label;
    // Without a data model or a manifest the label stays empty and the title is still set.
    if (const auto& manifest = m_window.dataModel() ? m_window.dataModel()->manifest() : std::nullopt)
        label = QString::fromStdString(manifest->projectLabel);
    // The folder whose data is shown: an active subproject's, not its parent's.
    QString folder = m_window.neighbours().projectLoad->loadedProjectFolder();
    // A blank loaded folder, one of spaces included, falls back to the folder in the settings.
    if (folder.trimmed().isEmpty())
        folder = settings::AppSettings::instance().projectFolder();
    // A folder that is not there (the program's own "data" after a fresh start) is no project's.
    if (!QFileInfo(folder.trimmed()).isDir())
        folder.clear();
    m_window.setWindowTitle(mainwindow::windowTitleText(buildIdentity().version, label, core::resolvedAbsolutePath(folder)));
}

// The stored setting wins over the manifest. Both are trimmed, so a setting of spaces counts as
// unset and the manifest's value is used; with neither, the result is empty.
QString WindowTitleStatus::projectCoordinateReference() const
{
    const QString stored = settings::AppSettings::instance().coordinateReference().trimmed();
    if (!stored.isEmpty())
        return stored;
    if (m_window.dataModel() && m_window.dataModel()->manifest())
        return QString::fromStdString(m_window.dataModel()->manifest()->coordinateReference).trimmed();
    return {};
}

void WindowTitleStatus::updateCoordinateReferenceStatus()
{
    const QString text = projectCoordinateReference();
    // The views get the reference only once the bar is built; before that this call changes
    // nothing in them.
    if (m_bar.showCoordinateReference(text))
        m_window.neighbours().views->setProjectCoordinateReference(text);
}

void WindowTitleStatus::chooseProjectCoordinateReference()
{
    // An empty result from the prompt ends here, with title, bar and views left as they were.
    if (mainwindow::pickProjectCoordinateReference(&m_window, projectCoordinateReference()).isEmpty())
        return;
    refreshProjectStatus();
    updateCoordinateReferenceStatus();
}


// Expects the settings and manifest to hold their new values already, as the reference and the
// title are read from them again here.
void WindowTitleStatus::refreshProjectStatus()
{
    updateCoordinateReferenceStatus();
    updateWindowTitle();
    m_window.refreshCommandStates();
    m_bar.clearArchiveSummary();
}

void WindowTitleStatus::setDigitisingCursorStatus(const std::optional<QString>& text)
{
    m_bar.setCursorStatus(text);
}

}  // namespace mainwindow
