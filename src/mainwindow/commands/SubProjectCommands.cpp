/*
 * Keeps the sub-project selector, the stored list and the loaded project in step. The settings
 * hold the list, the active entry and the disabled flag, and refreshSelector rebuilds the combo
 * from them with signals blocked. A user's choice or step reaches selectEntry through the combo's
 * change signal. Both selectEntry and manage call prepareProjectSwitch before they store a new
 * active entry that needs another folder, and load the project afterwards. Entries are stored as
 * written and turned into folders by resolvePath, with "." standing for the parent.
 */
#include "mainwindow/commands/SubProjectCommands.h"

#include "core/Paths.h"
#include "export/ui/SubprojectsDialog.h"
#include "mainwindow/SubprojectList.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>

namespace mainwindow {

namespace {

// One runner shared by all instances and empty until setDialogRunner fills it; manage tests for
// empty to choose the real dialog.
SubProjectCommands::DialogRunner& dialogRunner()
{
    static SubProjectCommands::DialogRunner runner;
    return runner;
}

}  // namespace

SubProjectCommands::SubProjectCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void SubProjectCommands::createSelector(QWidget* parent)
{
    // A second call must not build another combo, since each one would be connected to
    // selectEntry.
    if (m_selector)
        return;
    m_label = new QLabel(tr("Project"), parent);
    m_label->setObjectName(QStringLiteral("ActiveSubProjectLabel"));
    m_label->hide();
    m_selector = new QComboBox(parent);
    m_selector->setObjectName(QStringLiteral("ActiveSubProjectCombo"));
    m_selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_selector->hide();
    connect(m_selector, &QComboBox::currentIndexChanged, this, [this](int index) { selectEntry(index); });
}

QStringList SubProjectCommands::folders() const
{
    // Filtering works on a local copy, so the stored list keeps its blank or parent entries until
    // manage writes a new one.
    QStringList entries = m_context.settings().subProjects();
    dropBlankAndParentEntries(entries, m_context.projectFolder());
    return entries;
}

QStringList SubProjectCommands::enabledFolders() const
{
    return m_context.settings().subProjectsDisabled() ? QStringList() : folders();
}

QString SubProjectCommands::resolvePath(const QString& entry) const
{
    return resolveSubProjectEntry(m_context.projectFolder(), entry);
}

void SubProjectCommands::refreshSelector()
{
    QComboBox* combo = m_selector;
    if (!combo)
        return;
    // Clearing and refilling the combo changes its index, and with signals on each change would
    // reach selectEntry and could start a project switch. The earlier blocked state is put back
    // rather than plain false, so a caller's own blocking survives.
    const bool blocked = combo->blockSignals(true);
    const QStringList entries = enabledFolders();
    combo->clear();
    if (!entries.isEmpty()) {
        const QString parent = resolvePath(QStringLiteral("."));
        // The item data holds the entry as stored, not the resolved folder, because it is compared
        // with activeSubProject below and written back by selectEntry.
        combo->addItem(tr("%1 (Self)").arg(QFileInfo(parent).fileName()), QStringLiteral("."));
        combo->setItemData(0, QDir::toNativeSeparators(parent), Qt::ToolTipRole);
        for (const QString& entry : entries) {
            const QString folder = resolvePath(entry);
            combo->addItem(QFileInfo(folder).fileName(), entry);
            combo->setItemData(combo->count() - 1, QDir::toNativeSeparators(folder), Qt::ToolTipRole);
        }
        // findData gives -1 for an active entry that is empty or no longer listed, and the
        // selector then falls back to index 0, the parent.
        const int found = combo->findData(m_context.settings().activeSubProject(), Qt::UserRole,
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(found > 0 ? found : 0);
    } else {
        combo->setCurrentIndex(-1);
    }
    const bool shown = !entries.isEmpty();
    combo->setVisible(shown);
    if (m_label)
        m_label->setVisible(shown);
    combo->setToolTip(combo->currentIndex() >= 0 ? combo->currentData(Qt::ToolTipRole).toString() : QString());
    combo->blockSignals(blocked);
    // The sub-project steps follow the selector.
    m_registry.refresh();
}

bool SubProjectCommands::selectEntry(int index)
{
    QComboBox* combo = m_selector;
    if (!combo || index < 0 || index >= combo->count())
        return false;
    const QString entry = combo->itemData(index).toString();
    const QString folder = resolvePath(entry);
    // The combo has already moved to the entry when this runs from its signal. Rebuilding it from
    // the settings, where the active entry is still the old one, moves it back.
    if (!QFileInfo(folder).isDir()) {
        m_context.warn(tr("Subproject"), tr("Project folder does not exist:\n%1").arg(QDir::toNativeSeparators(folder)));
        refreshSelector();
        return false;
    }
    // A different folder needs the open work settled first. The new entry is stored only after
    // that succeeds, so a refusal leaves the old one for refreshSelector to show.
    if (!core::samePath(folder, m_context.loadedProjectFolder())) {
        if (!prepareProjectSwitch()) {
            refreshSelector();
            return false;
        }
        m_context.settings().setActiveSubProject(entry);
        combo->setToolTip(QDir::toNativeSeparators(folder));
        m_context.loadProjectData();
        return true;
    }
    // The folder is already loaded, so only the setting and the selector change; nothing is saved
    // or reloaded.
    m_context.settings().setActiveSubProject(entry);
    refreshSelector();
    return true;
}

void SubProjectCommands::step(int step)
{
    // isHidden looks at the combo's own hidden flag, so stepping still works when only a window
    // around it is not showing.
    QComboBox* combo = m_selector;
    if (!combo || combo->isHidden() || combo->count() < 2)
        return;
    // The second addition of count handles steps larger than the list, as % keeps the sign in C++.
    // With 4 entries at index 0, step -1 gives 3; step -6 gives -2 first and then 2.
    const int count = combo->count();
    // Both directions wrap around through the parent ("Self") entry; the combo's own change
    // signal starts the switch.
    const int next = ((count + combo->currentIndex() + step) % count + count) % count;
    combo->setCurrentIndex(next);
}

bool SubProjectCommands::prepareProjectSwitch()
{
    // The order matters: edits are applied and the user is asked about calculated fields before
    // digitising data is flushed, and the pending section view is saved only when none of these
    // refused. Callers change no settings before this returns true.
    DigitisingPort& digitising = m_context.digitising();
    if (!digitising.applyAnnotationEdits())
        return false;
    if (!m_context.confirmDiscardCalculatedFields(true))
        return false;
    QString error;
    if (!digitising.flushAll(&error)) {
        m_context.warn(tr("Subproject"), tr("Unable to save digitising data. The project was not switched."));
        return false;
    }
    m_context.sections().flushPendingViewRectSave();
    return true;
}

void SubProjectCommands::setDialogRunner(DialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

void SubProjectCommands::addManageEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Manage subprojects..."), {}, Needs::Project, [this] { manage(); });
}

void SubProjectCommands::publishListChange()
{
    // The selector is rebuilt before the signal goes out, so whoever lays it out again measures
    // the new contents.
    refreshSelector();
    emit listChanged();
}

void SubProjectCommands::manage()
{
    settings::AppSettings& store = m_context.settings();
    const QString parentFolder = resolvePath(QStringLiteral("."));
    // The same callback serves the real dialog and a substituted runner; the caller passes the
    // widget that the message boxes should belong to.
    const CopyParentSettings copy = [this](const QStringList& references, QWidget* parent) {
        copyParentSettings(references, parent);
    };
    DialogResult result;
    if (const DialogRunner& run = dialogRunner()) {
        result = run(parentFolder, folders(), store.subProjectsDisabled(), m_context.dialogParent(), copy);
    } else {
        ui::SubprojectsDialog dialog(parentFolder, folders(), store.subProjectsDisabled(), m_context.dialogParent());
        // The copy works at once, whatever the dialog's answer later.
        connect(&dialog, &ui::SubprojectsDialog::copyParentSettingsRequested, this,
                [&dialog, copy](const QStringList& references) { copy(references, &dialog); });
        result.accepted = m_context.runDialog(dialog) == QDialog::Accepted;
        result.references = dialog.subprojectFolders();
        result.disabled = dialog.subprojectsDisabled();
    }
    // Cancelling drops the list changes, but settings already copied to sub-projects from within
    // the dialog stay copied.
    if (!result.accepted)
        return;

    // These are the stored values as they were, kept to undo the change in memory if saving fails.
    const QStringList oldList = store.subProjects();
    const QString oldActive = store.activeSubProject();
    const bool oldDisabled = store.subProjectsDisabled();
    // The active entry survives only if it is still listed and the list is enabled. With "B"
    // active and a new list of "A" and "C", the target becomes the parent.
    QString target = result.references.contains(oldActive) ? oldActive : QStringLiteral(".");
    if (result.disabled)
        target = QStringLiteral(".");
    const QString targetFolder = resolvePath(target);
    const bool switchNeeded = !core::samePath(targetFolder, m_context.loadedProjectFolder());
    // Asked before anything is stored, so a refusal leaves the settings untouched.
    if (switchNeeded && !prepareProjectSwitch())
        return;

    store.setSubProjects(result.references);
    store.setSubProjectsDisabled(result.disabled);
    store.setActiveSubProject(result.references.isEmpty() || result.disabled ? QString() : target);
    store.save();
    // save gives no result here, so failure is read from the status afterwards. The old values go
    // back into the store, and neither the selector nor the loaded project changes.
    if (store.io().projectStatus() != QSettings::NoError) {
        store.setSubProjects(oldList);
        store.setSubProjectsDisabled(oldDisabled);
        store.setActiveSubProject(oldActive);
        const QString refusal = store.io().projectFileRefusal();
        m_context.warn(tr("Manage subprojects"), refusal.isEmpty() ? tr("Unable to save parent project settings.")
                                                                   : tr("Unable to save parent project settings.") + u'\n' + refusal);
        return;
    }
    publishListChange();
    // The comparison is with the unfiltered stored list, so an accepted list that has merely lost
    // a blank entry also counts as a change.
    if (result.references != oldList || result.disabled != oldDisabled)
        m_context.appendProjectHistory(QStringLiteral("Manage subprojects"),
                                       QStringLiteral("Subprojects=%1; disabled=%2")
                                           .arg(result.references.join(QStringLiteral("; ")),
                                                result.disabled ? QStringLiteral("yes") : QStringLiteral("no")));
    // Loading comes last, when the settings are saved and the selector already shows the target.
    if (switchNeeded)
        m_context.loadProjectData();
}

void SubProjectCommands::copyParentSettings(const QStringList& references, QWidget* parent)
{
    const QString title = tr("Parent Settings");
    if (references.isEmpty()) {
        QMessageBox::information(parent, title, tr("No subprojects are listed."));
        return;
    }
    QStringList folders;
    for (const QString& reference : references)
        folders.append(resolvePath(reference));
    // Every folder that will be written is shown before anything is.
    const auto answer = QMessageBox::question(
        parent, tr("Set Child Projects to Parent Settings"),
        tr("Replace tessaron.ini in these folders with the parent settings, excluding the parentProject section?\n\n%1")
            .arg(folders.join(QLatin1Char('\n'))),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The pending section view and the settings are saved first so that the copies start from
    // current values. If that save fails, no child folder has been written yet.
    m_context.sections().flushPendingViewRectSave();
    settings::AppSettings& store = m_context.settings();
    store.save();
    settings::SettingsIO& io = store.io();
    if (io.projectStatus() != QSettings::NoError) {
        QMessageBox::warning(parent, title, tr("Unable to save parent project settings."));
        return;
    }
    QStringList failures;
    // A folder that fails does not stop the rest. With 5 folders and 2 failures the message reads
    // "3 of 5" and lists both reasons.
    for (const QString& folder : folders) {
        QString error;
        if (!io.copyProjectSettingsToFolder(folder, QStringLiteral("parentProject"), &error))
            failures.append(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), error));
    }
    if (!failures.isEmpty())
        QMessageBox::warning(parent, title,
                             tr("Copied settings to %1 of %2 projects.\n\n%3")
                                 .arg(folders.size() - failures.size())
                                 .arg(folders.size())
                                 .arg(failures.join(QLatin1Char('\n'))));
    else
        QMessageBox::information(parent, title, tr("Copied settings to %1 projects.").arg(folders.size()));
}

}  // namespace mainwindow
