/*
 * Packages a project's linked files through a dialog and then replaces the running program with a
 * new instance. Before the dialog opens, pending edits, digitised surfaces and window state are
 * written out and the settings are saved, and a failure or refusal there ends the command. After
 * packaging, nothing from this instance may be written over the result, so writers are stopped,
 * staged settings are dropped and the program ends without saving.
 */
#include "mainwindow/commands/PackagerCommands.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/PackagerPort.h"
#include "packager/widgets/ProjectPackagerDialog.h"
#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace mainwindow {

PackagerCommands::PackagerCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

QAction* PackagerCommands::addPackagerEntry(QMenu* menu)
{
    // Enabled without a project: the command itself says that one must be open.
    QAction* action = m_registry.add(menu, tr("Packager..."), {}, Needs::Nothing, [this] { handleProjectPackager(); });
    action->setObjectName(QStringLiteral("actionProjectPackager"));
    return action;
}

void PackagerCommands::handleProjectPackager()
{
    const QString title = tr("Project Packager");
    settings::AppSettings& store = m_context.settings();
    PackagerPort& port = m_context.packager();
    // The folder the settings point at now serves the whole command.
    const QString kept = store.io().projectFolder();
    if (m_context.projectFolder().trimmed().isEmpty() || !QFileInfo(kept).isDir()) {
        QMessageBox::information(m_context.dialogParent(), title, tr("Open a project before packaging linked files."));
        return;
    }
    // If the annotation edits cannot be applied, the question about calculated fields is not
    // asked.
    if (!port.applyAnnotationEdits() || !port.confirmDiscardCalculatedFields())
        return;
    QString flushError;
    if (!port.flushDigitising(&flushError)) {
        m_context.warn(title, flushError);
        return;
    }
    // Has to come before save(), because it puts the window's state into the settings that save()
    // writes.
    port.flushWindowState();
    store.save();
    // QSettings reports a failed write through its status, so the status is checked after saving
    // and before packaging begins.
    if (store.io().projectStatus() != QSettings::NoError) {
        m_context.warn(title, tr("Unable to save project settings."));
        return;
    }
    // The main project comes first, followed by its enabled subprojects.
    QStringList folders{m_context.projectFolder()};
    folders << port.enabledSubProjectFolders();

    ui::ProjectPackagerDialog dialog(store.io(), folders, m_context.dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString backup = dialog.packageResult().backupFolder;
    // Recorded before quiesceForRestart(), while project files may still be written.
    port.appendProjectHistory(QStringLiteral("Packager"), QStringLiteral("Packaged linked files; settings backup=%1").arg(backup));
    port.quiesceForRestart();
    // Drops whatever is still staged, so nothing overwrites the rewritten settings.
    store.io().setProjectFolder(kept);
    m_context.showStatus(tr("Project packaged. Settings backup: %1").arg(backup), 0);
    const QString failure = tr("The project was packaged successfully, but Tessaron could not restart. Reopen this "
                               "project manually.\n\nSettings backup:\n%1")
                                .arg(backup);
    // A successful restart already ends this instance. If none starts, the user has been shown the
    // message and the program still quits, because continuing could save old state over the
    // packaged project.
    if (!port.restartWithoutSaving(kept, failure))
        port.quitWithoutSaving();
}

}  // namespace mainwindow
