#include "export/ui/SubprojectsDialog.h"

#include "core/Paths.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

SubprojectsDialog::SubprojectsDialog(const QString& parentFolder, const QStringList& entries, bool disabled,
                                     QWidget* parent)
    : QDialog(parent), m_parentFolder(parentFolder)
{
    setObjectName(QStringLiteral("ManageSubprojectsDialog"));
    setWindowTitle(tr("Manage subprojects"));
    setAcceptDrops(true);
    resize(500, 300);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        tr("Add folders or drop them here from the file manager. The parent project is always available as Self."), this);
    label->setWordWrap(true);
    layout->addWidget(label);

    m_disabled = new QCheckBox(tr("Disabled"), this);
    m_disabled->setObjectName(QStringLiteral("SubprojectsDisabled"));
    m_disabled->setToolTip(
        tr("Keep the subproject list but ignore it. The project selector is hidden and the project behaves like a plain project."));
    m_disabled->setChecked(disabled);
    layout->addWidget(m_disabled);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("SubprojectFolders"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setAcceptDrops(true);
    m_list->viewport()->setAcceptDrops(true);
    m_list->viewport()->installEventFilter(this);
    for (const QString& entry : entries) {
        const QString folder = resolvedEntry(entry);
        auto* item = new QListWidgetItem(QFileInfo(folder).fileName(), m_list);
        item->setData(Qt::UserRole, entry);
        item->setToolTip(QDir::toNativeSeparators(folder));
    }
    layout->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(tr("Add"), this);
    m_add->setObjectName(QStringLiteral("AddSubproject"));
    m_remove = new QPushButton(tr("Remove"), this);
    m_remove->setObjectName(QStringLiteral("RemoveSubproject"));
    m_remove->setEnabled(false);
    m_up = new QPushButton(tr("Up"), this);
    m_up->setObjectName(QStringLiteral("MoveSubprojectsUp"));
    m_down = new QPushButton(tr("Down"), this);
    m_down->setObjectName(QStringLiteral("MoveSubprojectsDown"));
    for (QPushButton* button : {m_add, m_remove, m_up, m_down})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_copy = new QPushButton(tr("Set Child Projects to Parent Settings..."), this);
    m_copy->setObjectName(QStringLiteral("CopyParentSettings"));
    m_copy->setToolTip(tr("Apply parent settings to all folders currently listed above. This replaces their settings "
                          "immediately, even if you later cancel."));
    layout->addWidget(m_copy, 0, Qt::AlignLeft);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(m_copy, &QPushButton::clicked, this, [this] { emit copyParentSettingsRequested(subprojectFolders()); });
    connect(m_add, &QPushButton::clicked, this, [this] {
        const QString folder = filedialogs::getExistingDirectoryNative(this, tr("Add subproject"), m_parentFolder);
        if (!folder.isEmpty())
            addFolders({folder});
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        qDeleteAll(m_list->selectedItems());
        m_copy->setEnabled(!m_disabled->isChecked() && m_list->count() > 0);
        updateMoveButtons();
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        m_remove->setEnabled(!m_list->selectedItems().isEmpty() && !m_disabled->isChecked());
        updateMoveButtons();
    });
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelection(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelection(1); });
    connect(m_disabled, &QCheckBox::toggled, this, [this] { updateControls(); });
    updateControls();
}

QString SubprojectsDialog::resolvedEntry(const QString& entry) const
{
    return QDir::cleanPath(QDir(m_parentFolder).absoluteFilePath(entry));
}

QStringList SubprojectsDialog::subprojectFolders() const
{
    QStringList folders;
    for (int row = 0; row < m_list->count(); ++row)
        folders.append(m_list->item(row)->data(Qt::UserRole).toString());
    return folders;
}

bool SubprojectsDialog::subprojectsDisabled() const
{
    return m_disabled->isChecked();
}

void SubprojectsDialog::addFolders(const QStringList& paths)
{
    if (m_disabled->isChecked())
        return;
    QStringList problems;
    for (const QString& given : paths) {
        const QString path = QDir::cleanPath(given);
        if (!QFileInfo(path).isDir()) {
            problems.append(tr("Not a folder: %1").arg(QDir::toNativeSeparators(given)));
            continue;
        }
        // The parent is always there as "Self".
        if (core::samePath(path, m_parentFolder))
            continue;
        int existing = -1;
        for (int row = 0; row < m_list->count() && existing < 0; ++row)
            if (core::samePath(path, resolvedEntry(m_list->item(row)->data(Qt::UserRole).toString())))
                existing = row;
        if (existing >= 0) {
            m_list->setCurrentRow(existing);
            continue;
        }
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        auto* item = new QListWidgetItem(QFileInfo(absolute).fileName(), m_list);
        item->setData(Qt::UserRole, QDir::cleanPath(QDir(m_parentFolder).relativeFilePath(absolute)));
        item->setToolTip(QDir::toNativeSeparators(absolute));
        m_list->setCurrentItem(item);
    }
    if (!problems.isEmpty())
        QMessageBox::warning(this, tr("Manage subprojects"), problems.join(QLatin1Char('\n')), QMessageBox::Ok);
    m_copy->setEnabled(!m_disabled->isChecked() && m_list->count() > 0);
}

QStringList SubprojectsDialog::localFoldersFromMimeData(const QMimeData* mime)
{
    QStringList folders;
    if (!mime || !mime->hasUrls())
        return folders;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir())
            return {};
        folders.append(url.toLocalFile());
    }
    return folders;
}

void SubprojectsDialog::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_disabled->isChecked()) {
        event->ignore();
        return;
    }
    if (!localFoldersFromMimeData(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void SubprojectsDialog::dropEvent(QDropEvent* event)
{
    const QStringList folders = localFoldersFromMimeData(event->mimeData());
    if (folders.isEmpty())
        return;
    addFolders(folders);
    event->acceptProposedAction();
}

bool SubprojectsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            if (!m_disabled->isChecked() && !localFoldersFromMimeData(move->mimeData()).isEmpty())
                move->acceptProposedAction();
            return true;
        }
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SubprojectsDialog::moveSelection(int step)
{
    if (step != -1 && step != 1)
        return;
    QSet<QListWidgetItem*> selected;
    for (QListWidgetItem* item : m_list->selectedItems())
        selected.insert(item);
    QListWidgetItem* current = m_list->currentItem();
    const bool blocked = m_list->blockSignals(true);
    const int count = m_list->count();
    for (int i = 0; i < count; ++i) {
        const int row = step < 0 ? i : count - 1 - i;
        const int neighbour = row + step;
        if (neighbour < 0 || neighbour >= count)
            continue;
        QListWidgetItem* item = m_list->item(row);
        if (!selected.contains(item) || selected.contains(m_list->item(neighbour)))
            continue;
        m_list->takeItem(row);
        m_list->insertItem(neighbour, item);
    }
    m_list->clearSelection();
    for (QListWidgetItem* item : selected)
        item->setSelected(true);
    if (current)
        m_list->setCurrentItem(current, QItemSelectionModel::NoUpdate);
    m_list->blockSignals(blocked);
    updateMoveButtons();
    if (current)
        m_list->scrollToItem(current);
}

void SubprojectsDialog::updateControls()
{
    const bool off = m_disabled->isChecked();
    m_list->setEnabled(!off);
    m_add->setEnabled(!off);
    m_remove->setEnabled(!off && !m_list->selectedItems().isEmpty());
    m_copy->setEnabled(!off && m_list->count() > 0);
    updateMoveButtons();
}

void SubprojectsDialog::updateMoveButtons()
{
    bool up = false;
    bool down = false;
    if (!m_disabled->isChecked()) {
        for (int row = 0; row < m_list->count(); ++row) {
            if (!m_list->item(row)->isSelected())
                continue;
            up = up || (row > 0 && !m_list->item(row - 1)->isSelected());
            down = down || (row + 1 < m_list->count() && !m_list->item(row + 1)->isSelected());
        }
    }
    m_up->setEnabled(up);
    m_down->setEnabled(down);
}

}  // namespace ui
