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
    connect(m_activeSubProjectCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { handleSubprojectSelectionChanged(index); });
}

QString MainWindow::loadedProjectFolder() const
{
    const QString loaded = m_neighbours.projectLoad->loadedProjectFolder();
    return loaded.isEmpty() ? projectFolder() : loaded;
}

QStringList MainWindow::subProjectFolders() const
{
    QStringList entries = store().subProjects();
    mainwindow::dropBlankAndParentEntries(entries, projectFolder());
    return entries;
}

QStringList MainWindow::enabledSubProjects() const
{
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
    const bool blocked = combo->blockSignals(true);
    const QStringList entries = enabledSubProjects();
    combo->clear();
    if (!entries.isEmpty()) {
        const QString parent = resolveSubProjectPath(QStringLiteral("."));
        combo->addItem(tr("%1 (Self)").arg(QFileInfo(parent).fileName()), QStringLiteral("."));
        combo->setItemData(0, QDir::toNativeSeparators(parent), Qt::ToolTipRole);
        for (const QString& entry : entries) {
            const QString folder = resolveSubProjectPath(entry);
            combo->addItem(QFileInfo(folder).fileName(), entry);
            combo->setItemData(combo->count() - 1, QDir::toNativeSeparators(folder), Qt::ToolTipRole);
        }
        const int found = combo->findData(store().activeSubProject(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(found > 0 ? found : 0);
    } else {
        combo->setCurrentIndex(-1);
    }
    const bool shown = !entries.isEmpty();
    combo->setVisible(shown);
    if (m_subProjectLabel)
        m_subProjectLabel->setVisible(shown);
    if (m_priorProjectAction)
        m_priorProjectAction->setEnabled(shown);
    if (m_nextProjectAction)
        m_nextProjectAction->setEnabled(shown);
    combo->setToolTip(combo->currentIndex() >= 0 ? combo->currentData(Qt::ToolTipRole).toString() : QString());
    combo->blockSignals(blocked);
}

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
        refreshSubprojectSelector();
        return false;
    }
    if (!core::samePath(folder, loadedProjectFolder())) {
        if (!prepareProjectSwitch()) {
            refreshSubprojectSelector();
            return false;
        }
        store().setActiveSubProject(entry);
        combo->setToolTip(QDir::toNativeSeparators(folder));
        loadData(false);
        return true;
    }
    store().setActiveSubProject(entry);
    refreshSubprojectSelector();
    return true;
}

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
    m_neighbours.sections->flushPendingViewRectSave();
    return true;
}
