/*
 * Registers the project's menu entries and carries out showing the folder and opening a project.
 * The entries hold no state of their own: each one calls a method here or goes straight to
 * CommandContext, which does the restarting, reloading, index rebuilding and stepping. Folder and
 * settings are read when an entry is triggered, not when it is added.
 */
#include "mainwindow/commands/ProjectCommands.h"

#include "ui/common/widgets/ProjectSelection.h"
#include "mainwindow/ProjectMemory.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "platform/DesktopLaunchers.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace mainwindow {

ProjectCommands::ProjectCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void ProjectCommands::addFolderExplorerEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Folder Explorer"), {}, Needs::Nothing, [this] { openProjectFolder(); });
}

void ProjectCommands::addOpenProjectEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Open Project..."), {}, Needs::Nothing, [this] { openProject(); });
}

void ProjectCommands::addRebuildIndexEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Rebuild index..."), {}, Needs::Nothing, [this] { m_context.rebuildProjectIndex(); });
}

void ProjectCommands::addSubProjectStepEntries(QMenu* menu)
{
    // Both directions wrap around through the parent ("Self") entry.
    m_registry.add(menu, tr("Prior Project"), QKeySequence(Qt::Key_F6), Needs::SubProjects,
                   [this] { m_context.stepSubProject(-1); });
    m_registry.add(menu, tr("Next Project"), QKeySequence(Qt::Key_F7), Needs::SubProjects,
                   [this] { m_context.stepSubProject(+1); });
}

void ProjectCommands::openProjectFolder()
{
    // Trimmed, so a path of blanks counts as no project.
    const QString folder = m_context.projectFolder().trimmed();
    if (folder.isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), tr("Folder Explorer"),
                                 tr("No project folder is open. Open a project first."));
        return;
    }
    // Checked on disk at each click, since the folder can vanish while its project stays open.
    if (QFileInfo(folder).isDir()) {
        showInExplorer(folder);
        return;
    }
    m_context.warn(tr("Folder Explorer"),
                   tr("The project folder no longer exists:\n%1\n\nIt may have been moved or deleted. Use "
                      "Project > Open Project... to choose its new location.")
                       .arg(QDir::toNativeSeparators(folder)));
}

void ProjectCommands::openProject()
{
    settings::AppSettings& store = m_context.settings();
    const QString chosen = chooseProjectLocation(store.recentProjectFolders(), m_context.dialogParent(), QString());
    if (chosen.isEmpty())
        return;
    // The choice is compared with the project the settings name for startup. If there is none, any
    // choice restarts the program.
    const QString current = normalizedProjectFolderPath(store.startupProjectPath());
    if (current.isEmpty() || !isSameProject(chosen, current)) {
        m_context.restartWithProject(chosen);
        return;
    }
    // Reloading in place drops calculated fields as a switch would.
    if (!m_context.confirmDiscardCalculatedFields(true))
        return;
    // Reached only for the project that is already open, and after the user agreed to lose
    // calculated fields; declining leaves everything as it is.
    m_context.reloadProject(chosen);
}

}  // namespace mainwindow
