/*
 * Runs the DOI analysis dialog on the loaded project and registers the folder it produced as a
 * subproject. handleDoiAnalysis checks the project folder and records the result in the history,
 * then registerDoiOutputSubproject extends the stored list and publishes the change once the save
 * has succeeded.
 */
#include "mainwindow/commands/DoiCommands.h"

#include "export/ui/CdiDialog.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/SubProjectCommands.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace mainwindow {

DoiCommands::DoiCommands(CommandContext& context, CommandRegistry& registry, SubProjectCommands& subProjects,
                         QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry), m_subProjects(subProjects)
{
    setObjectName(QStringLiteral("DoiCommands"));
}

void DoiCommands::addEntry(QMenu* menu)
{
    QAction* action = m_registry.add(menu, tr("DOI Analysis..."), {}, Needs::Project, [this] { handleDoiAnalysis(); });
    action->setObjectName(QStringLiteral("ConductivityDoiAction"));
}

void DoiCommands::handleDoiAnalysis()
{
    // Without a parent project the output would land relative to the working folder.
    const QString projectFolder = m_context.projectFolder().trimmed();
    // The folder is also tested on disk, as it can vanish while the project is still loaded.
    if (!m_context.state().projectLoaded || projectFolder.isEmpty() || !QFileInfo(projectFolder).isDir()) {
        m_context.warn(tr("DOI Analysis"), tr("Load a project before running DOI analysis."));
        return;
    }
    ui::CdiDialog dialog(projectFolder, m_subProjects.enabledFolders(), m_context.dialogParent());
    if (m_context.runDialog(dialog) != QDialog::Accepted || dialog.outputSubproject().isEmpty())
        return;
    const QString output = dialog.outputSubproject();
    m_context.appendProjectHistory(QStringLiteral("DOI Analysis"), QStringLiteral("Created result project %1").arg(output));
    registerDoiOutputSubproject(output);
}

bool DoiCommands::registerDoiOutputSubproject(const QString& outputPath)
{
    settings::AppSettings& store = m_context.settings();
    // The new entry is relative to the project folder: for a project in /data/a, the output
    // /data/a/doi is listed as "doi".
    const QString relative = QDir(m_context.projectFolder()).relativeFilePath(outputPath);
    const QStringList previous = store.subProjects();
    store.setSubProjects(QStringList(previous) << relative);
    store.save();
    // QSettings reports write errors through its status, so it is read after the save. On an error
    // the old list is put back, while the result folder stays on disk and the warning names it for
    // adding by hand.
    if (store.io().projectStatus() != QSettings::NoError) {
        store.setSubProjects(previous);
        m_context.warn(tr("Conductivity DOI"),
                       tr("DOI analysis output was created at %1, but the parent subproject list could not be saved. "
                          "Add this folder through Manage subprojects.")
                           .arg(QDir::toNativeSeparators(outputPath)));
        return false;
    }
    // Published after the save check, so an entry that was rolled back is never announced.
    m_subProjects.publishListChange();
    const QString name = QFileInfo(outputPath).fileName();
    if (store.subProjectsDisabled())
        m_context.showStatus(
            tr("DOI analysis created at %1. Subprojects are disabled; enable them in Manage subprojects to select it.").arg(name),
            10000);
    else
        m_context.showStatus(tr("DOI analysis created. Select %1 in the Project selector to inspect it.").arg(name), 10000);
    return true;
}

}  // namespace mainwindow
