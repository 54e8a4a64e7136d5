/*
 * Saves the open project's settings file as a named snapshot beside it, and puts a chosen snapshot
 * back in its place. Both menu commands first resolve the project folder through one shared helper
 * and stop when it gives none. Saving writes pending state to disk before copying, because the
 * copy is made from the file and not from the settings in memory. Restoring hands its copy step to
 * the context's restart routine as a callback, so replacing the settings is tied to restarting the
 * project.
 */
#include "mainwindow/commands/SnapshotCommands.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/project/SettingsSnapshots.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace mainwindow {

namespace {

// The live settings file in the project folder: the source of the copy when saving and its target
// when restoring.
const QString kSettingsFileName = QStringLiteral("tessaron.ini");

}  // namespace

SnapshotCommands::SnapshotCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void SnapshotCommands::addEntries(QMenu* snapshotMenu)
{
    // Enabled without a project: each command says that one must be open.
    m_registry.add(snapshotMenu, tr("Save..."), {}, Needs::Nothing, [this] { saveProjectSnapshot(); })
        ->setObjectName(QStringLiteral("actionSaveProjectSnapshot"));
    m_registry.add(snapshotMenu, tr("Restore..."), {}, Needs::Nothing, [this] { restoreProjectSnapshot(); })
        ->setObjectName(QStringLiteral("actionRestoreProjectSnapshot"));
}

// Takes the current project folder, or the startup project path when that is empty. If the result
// is blank or not an existing directory, the user sees missingText and an empty string comes back,
// so callers return without a message of their own.
QString SnapshotCommands::snapshotFolder(const QString& title, const QString& missingText)
{
    QString folder = m_context.settings().projectFolder();
    if (folder.isEmpty())
        folder = m_context.settings().startupProjectPath().trimmed();
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::information(m_context.dialogParent(), title, missingText);
        return {};
    }
    return folder;
}

void SnapshotCommands::saveProjectSnapshot()
{
    const QString title = tr("Save snapshot");
    const QString folder = snapshotFolder(title, tr("Open a project folder before saving a snapshot."));
    if (folder.isEmpty())
        return;
    QInputDialog question(m_context.dialogParent());
    question.setObjectName(QStringLiteral("saveSnapshotDialog"));
    question.setWindowTitle(title);
    question.setLabelText(tr("Snapshot name:"));
    question.setTextEchoMode(QLineEdit::Normal);
    // Wide enough for the title beside the title bar's icon and three buttons with the room between
    // them, and for a name of a few words.
    QFont titleFont = question.font();
    titleFont.setBold(true);
    const int titleBar = question.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &question);
    // Six title bar heights stand for the icon, the buttons and the gaps: with a 30 pixel bar, 180
    // pixels are added to the bold title's width.
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + 6 * titleBar;
    const int nameWidth = question.fontMetrics().averageCharWidth() * 40;
    // The dialog's layout sets its size from its contents, so the name field carries the width.
    if (auto* field = question.findChild<QLineEdit*>()) {
        const QMargins margins = question.layout() ? question.layout()->contentsMargins() : QMargins();
        // The layout adds its side margins around the field, so they come off the title's share.
        // With titleWidth 320, margins of 11 on each side and nameWidth 280, the field gets
        // max(280, 298) = 298.
        field->setMinimumWidth(std::max(nameWidth, titleWidth - margins.left() - margins.right()));
    }
    if (m_context.runDialog(question) != QDialog::Accepted)
        return;
    // Trimmed before the check, so " Base " is accepted as "Base" and the file name is built from
    // the same text that was checked.
    const QString name = question.textValue().trimmed();
    switch (checkSnapshotName(name)) {
    case SnapshotNameCheck::Invalid:
        m_context.warn(title, tr("Enter a snapshot name that is not blank, does not end with a blank or a full stop, "
                                 "and holds none of these characters: \\ / : * ? \" < > |"));
        return;
    // With this name the target below would be tessaron.ini, the live settings file itself, so
    // source and target would be the same.
    case SnapshotNameCheck::Reserved:
        m_context.warn(title, tr("Choose a snapshot name other than 'tessaron'."));
        return;
    case SnapshotNameCheck::Valid:
        break;
    }
    const QDir dir(folder);
    const QString target = dir.filePath(name + QStringLiteral(".ini"));
    // The question is asked only when the target exists. No is the default button, and any answer
    // but Yes leaves the existing snapshot untouched.
    if (QFileInfo::exists(target)
        && QMessageBox::question(m_context.dialogParent(), title, tr("Snapshot '%1' already exists. Overwrite it?").arg(name),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;

    // A view change may still be waiting to be stored. It has to reach the settings before save(),
    // or the snapshot would hold the earlier view.
    m_context.sections().flushPendingViewRectSave();
    settings::AppSettings& store = m_context.settings();
    store.save();
    // The copy below reads the file on disk, so after a failed write it would capture out-of-date
    // settings and still report success.
    if (store.io().projectStatus() != QSettings::NoError) {
        m_context.warn(title, tr("Unable to save project settings."));
        return;
    }
    const QString source = dir.filePath(kSettingsFileName);
    if (!QFileInfo::exists(source)) {
        m_context.warn(title, tr("No tessaron.ini file was found in the current project folder."));
        return;
    }
    // Written in one step: a failed write keeps the snapshot that was there.
    QString failure;
    if (!copyFileBytesSafely(source, target, &failure)) {
        m_context.warn(title, tr("Failed to write snapshot file:\n%1\n%2").arg(QDir::toNativeSeparators(target), failure));
        return;
    }
    m_context.showStatus(tr("Snapshot saved: %1").arg(QFileInfo(target).fileName()), 5000);
    m_context.appendProjectHistory(QStringLiteral("Snapshot > Save"), target);
}

void SnapshotCommands::restoreProjectSnapshot()
{
    const QString title = tr("Restore snapshot");
    const QString folder = snapshotFolder(title, tr("Open a project folder before restoring a snapshot."));
    if (folder.isEmpty())
        return;
    const QList<SnapshotFile> files = listSnapshotFiles(folder);
    if (files.isEmpty()) {
        QMessageBox::information(m_context.dialogParent(), title,
                                 tr("No snapshot .ini files were found in the project folder."));
        return;
    }

    QDialog dialog(m_context.dialogParent());
    dialog.setObjectName(QStringLiteral("restoreSnapshotDialog"));
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(tr("Select a snapshot to restore. Double-click to restore and restart the project."), &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("snapshotList"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const SnapshotFile& file : files) {
        auto* item = new QListWidgetItem(file.name, list);
        // The full path travels with the row, so the restore step does not have to rebuild it from
        // the displayed name.
        item->setData(Qt::UserRole, file.path);
        item->setToolTip(QDir::toNativeSeparators(file.path));
    }
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* restore = buttons->button(QDialogButtonBox::Ok);
    restore->setText(tr("Restore"));
    // Disabled until a row is current. The connection below is made before setCurrentRow(0), so
    // selecting the first row also enables the button; the list has at least one row here.
    restore->setEnabled(false);
    layout->addWidget(buttons);
    connect(list, &QListWidget::currentItemChanged, restore,
            [restore](QListWidgetItem* current) { restore->setEnabled(current != nullptr); });
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    list->setCurrentRow(0);

    if (m_context.runDialog(dialog) != QDialog::Accepted || !list->currentItem())
        return;
    const QString path = list->currentItem()->data(Qt::UserRole).toString();
    const QString itemText = list->currentItem()->text().trimmed();
    // The list was read before the dialog opened, so the file may have been deleted or renamed
    // while the user was choosing.
    if (path.trimmed().isEmpty() || !QFileInfo::exists(path)) {
        m_context.warn(title, tr("The selected snapshot file is no longer available."));
        return;
    }

    // The settings are replaced only once the window may close and has saved its state, so the
    // restored file is what the new instance reads and nothing of this one writes over it.
    const QString target = QDir(folder).filePath(kSettingsFileName);
    // The callback captures its strings by value, so it does not depend on this function's locals.
    // It returns false after a failed copy and true once the settings are replaced; the status
    // message and history entry are made only in the second case.
    m_context.restartReplacingSettings(
        folder, tr("Unable to restart Tessaron automatically after restoring the snapshot. Please relaunch it manually."),
        [this, title, path, target, itemText] {
            if (!copyFileBytesSafely(path, target)) {
                m_context.warn(title, tr("Failed to restore snapshot from:\n%1").arg(QDir::toNativeSeparators(path)));
                return false;
            }
            m_context.showStatus(tr("Restored snapshot '%1'. Restarting project...").arg(itemText), 5000);
            m_context.appendProjectHistory(QStringLiteral("Snapshot > Restore"), path);
            return true;
        });
}

}  // namespace mainwindow
