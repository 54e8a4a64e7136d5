// The parent project's sub-projects: the list, the menu-bar selector and switching between them.

#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/SubprojectList.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "core/Paths.h"
#include "settings/AppSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>

using mainwindow::windowhelpers::store;

void MainWindow::createSubprojectSelector()
{
    // A second call would leave two selectors in the menu bar, so an existing one is kept.
    if (m_activeSubProjectCombo)
        return;
    // The menu bar places both; they stay hidden until the parent lists sub-projects.
    m_subProjectLabel = new QLabel(tr("Project"), menuBar());
    m_subProjectLabel->setObjectName(QStringLiteral("ActiveSubProjectLabel"));
    m_subProjectLabel->hide();
    m_activeSubProjectCombo = new QComboBox(menuBar());
    m_activeSubProjectCombo->setObjectName(QStringLiteral("ActiveSubProjectCombo"));
    m_activeSubProjectCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_activeSubProjectCombo->hide();
    // User choices and keyboard steps both arrive through this signal. Code that fills the combo
    // has to block it, or filling would start a project switch.
    connect(m_activeSubProjectCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { handleSubprojectSelectionChanged(index); });
}

// The loaded folder can be a sub-project, while projectFolder() is the parent that entries are
// resolved against. Until the loader reports a folder, the parent is returned.
QString MainWindow::loadedProjectFolder() const
{
    const QString loaded = m_neighbours.projectLoad->loadedProjectFolder();
    return loaded.isEmpty() ? projectFolder() : loaded;
}

QStringList MainWindow::subProjectFolders() const
{
    // Works on a copy: blank and parent entries are left out of the result, but the stored list
    // keeps them.
    QStringList entries = store().subProjects();
    mainwindow::dropBlankAndParentEntries(entries, projectFolder());
    return entries;
}

QStringList MainWindow::enabledSubProjects() const
{
    // Disabling hides the sub-projects from the selector without removing them from the stored
    // list, so enabling brings them back.
    return store().subProjectsDisabled() ? QStringList() : subProjectFolders();
}

QString MainWindow::resolveSubProjectPath(const QString& entry) const
{
    return mainwindow::resolveSubProjectEntry(projectFolder(), entry);
}

void MainWindow::refreshSubprojectSelector()
{
    QComboBox* combo = m_activeSubProjectCombo;
    if (!combo)
        return;
    // Clearing, adding items and setting the index would each be able to emit currentIndexChanged
    // and start a switch, so signals stay blocked until the combo is complete.
    const bool blocked = combo->blockSignals(true);
    const QStringList entries = enabledSubProjects();
    combo->clear();
    if (!entries.isEmpty()) {
        const QString parent = resolveSubProjectPath(QStringLiteral("."));
        // Index 0 is the parent, with "." as its data. Each item carries the entry as stored, not
        // the resolved path, because the data is compared with the active sub-project and written
        // back to the settings.
        combo->addItem(tr("%1 (Self)").arg(QFileInfo(parent).fileName()), QStringLiteral("."));
        combo->setItemData(0, QDir::toNativeSeparators(parent), Qt::ToolTipRole);
        for (const QString& entry : entries) {
            const QString folder = resolveSubProjectPath(entry);
            combo->addItem(QFileInfo(folder).fileName(), entry);
            combo->setItemData(combo->count() - 1, QDir::toNativeSeparators(folder), Qt::ToolTipRole);
        }
        // With entries a and b, an active b is found at index 2 and selected. An entry no longer
        // listed gives -1 and falls back to index 0, the parent.
        const int found = combo->findData(store().activeSubProject(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(found > 0 ? found : 0);
    } else {
        combo->setCurrentIndex(-1);
    }
    const bool shown = !entries.isEmpty();
    combo->setVisible(shown);
    if (m_subProjectLabel)
        m_subProjectLabel->setVisible(shown);
    combo->setToolTip(combo->currentIndex() >= 0 ? combo->currentData(Qt::ToolTipRole).toString() : QString());
    // Puts back the earlier blocking state instead of plain false, so a caller that had already
    // blocked the signals keeps them blocked.
    combo->blockSignals(blocked);
    // The sub-project steps follow the selector.
    refreshCommandStates();
}

// Returns true when the entry is now the active one, even if its folder was already loaded and no
// load was needed. A bad index, a missing folder or a refused switch gives false.
bool MainWindow::handleSubprojectSelectionChanged(int index)
{
    QComboBox* combo = m_activeSubProjectCombo;
    if (!combo || index < 0 || index >= combo->count())
        return false;
    const QString entry = combo->itemData(index).toString();
    const QString folder = resolveSubProjectPath(entry);
    if (!QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, tr("Subproject"),
                             tr("Project folder does not exist:\n%1").arg(QDir::toNativeSeparators(folder)));
        // The combo already shows the new choice at this point. Rebuilding it from the settings,
        // which have not changed yet, puts the previous entry back.
        refreshSubprojectSelector();
        return false;
    }
    // Folders are compared, not entries, so choosing an entry that leads to the loaded folder just
    // records the choice.
    if (!core::samePath(folder, loadedProjectFolder())) {
        if (!prepareProjectSwitch()) {
            refreshSubprojectSelector();
            return false;
        }
        // Written only after the switch has been cleared, since the refusal path above relies on
        // the store still naming the old entry.
        store().setActiveSubProject(entry);
        combo->setToolTip(QDir::toNativeSeparators(folder));
        loadData(false);
        return true;
    }
    store().setActiveSubProject(entry);
    refreshSubprojectSelector();
    return true;
}

// Used by both the selector and the manage dialog before they change stored choices. It returns
// false at the first step that is refused or fails, and the caller must then leave the current
// project loaded.
bool MainWindow::prepareProjectSwitch()
{
    if (!m_neighbours.digitising->applyAnnotationEdits())
        return false;
    if (!confirmDiscardCalculatedFields(true))
        return false;
    QString error;
    if (!m_neighbours.digitising->flushAll(&error)) {
        QMessageBox::warning(this, tr("Subproject"), tr("Unable to save digitising data. The project was not switched."));
        return false;
    }
    // Has to run while the old project is still loaded, because the pending rectangle belongs to
    // it.
    m_neighbours.sections->flushPendingViewRectSave();
    return true;
}

namespace {

MainWindow::SubprojectsDialogRunner& subprojectsDialogRunner()
{
    static MainWindow::SubprojectsDialogRunner runner;
    return runner;
}

}  // namespace

void MainWindow::setSubprojectsDialogRunner(SubprojectsDialogRunner runner)
{
    subprojectsDialogRunner() = std::move(runner);
}

void MainWindow::handleManageSubprojects()
{
    const SubprojectsDialogRunner& run = subprojectsDialogRunner();
    // Until a runner has been set, the command does nothing.
    if (!run)
        return;
    const QString parentFolder = resolveSubProjectPath(QStringLiteral("."));
    const SubprojectsDialogResult result =
        run(parentFolder, subProjectFolders(), store().subProjectsDisabled(), this,
            [this](const QStringList& references, QWidget* parent) { copyParentSettingsToSubprojects(references, parent); });
    if (!result.accepted)
        return;

    const QStringList oldList = store().subProjects();
    const QString oldActive = store().activeSubProject();
    const bool oldDisabled = store().subProjectsDisabled();
    // The active entry survives only if it is still listed: with b active and only a left, the
    // target becomes ".", the parent. Disabling sub-projects also leads to the parent.
    QString target = result.references.contains(oldActive) ? oldActive : QStringLiteral(".");
    if (result.disabled)
        target = QStringLiteral(".");
    const QString targetFolder = resolveSubProjectPath(target);
    const bool switchNeeded = !core::samePath(targetFolder, loadedProjectFolder());
    // Asked before the first setting is written, so a refused switch drops the dialog's result and
    // leaves the stored list untouched.
    if (switchNeeded && !prepareProjectSwitch())
        return;

    store().setSubProjects(result.references);
    store().setSubProjectsDisabled(result.disabled);
    // With no list or with sub-projects disabled, no active entry is stored. Otherwise the target
    // is, and that may be "." for the parent.
    store().setActiveSubProject(result.references.isEmpty() || result.disabled ? QString() : target);
    store().save();
    // If the save failed, the three old values go back into the store, so the session continues
    // with the choices it had before. Neither the selector nor the loaded project has changed yet.
    if (mainwindow::windowhelpers::io().projectStatus() != QSettings::NoError) {
        store().setSubProjects(oldList);
        store().setSubProjectsDisabled(oldDisabled);
        store().setActiveSubProject(oldActive);
        QMessageBox::warning(this, tr("Manage subprojects"), tr("Unable to save parent project settings."));
        return;
    }
    // The rebuild blocks the combo's signals, so it does not start a switch itself; the load at
    // the end does that.
    refreshSubprojectSelector();
    layoutMenuBarLineSelector();
    if (result.references != oldList || result.disabled != oldDisabled)
        appendProjectHistory(QStringLiteral("Manage subprojects"),
                             QStringLiteral("Subprojects=%1; disabled=%2")
                                 .arg(result.references.join(QStringLiteral("; ")),
                                      result.disabled ? QStringLiteral("yes") : QStringLiteral("no")));
    if (switchNeeded)
        loadData(false);
}

void MainWindow::copyParentSettingsToSubprojects(const QStringList& references, QWidget* parent)
{
    const QString title = tr("Parent Settings");
    if (references.isEmpty()) {
        QMessageBox::information(parent, title, tr("No subprojects are listed."));
        return;
    }
    QStringList folders;
    // Resolved once, so the folders listed in the question are exactly those written later.
    for (const QString& reference : references)
        folders.append(resolveSubProjectPath(reference));
    // Every folder that will be written is shown before anything is.
    const auto answer = QMessageBox::question(
        parent, tr("Set Child Projects to Parent Settings"),
        tr("Replace tessaron.ini in these folders with the parent settings, excluding the parentProject section?\n\n%1")
            .arg(folders.join(QLatin1Char('\n'))),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The pending view rectangle and the parent's settings are saved before any copying. If that
    // save fails, no child folder is touched.
    m_neighbours.sections->flushPendingViewRectSave();
    store().save();
    settings::SettingsIO& io = mainwindow::windowhelpers::io();
    if (io.projectStatus() != QSettings::NoError) {
        QMessageBox::warning(parent, title, tr("Unable to save parent project settings."));
        return;
    }
    QStringList failures;
    // A failed folder is noted and the loop goes on, so one bad folder does not hold up the rest.
    // With three folders and one failure the message reports 2 of 3.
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
