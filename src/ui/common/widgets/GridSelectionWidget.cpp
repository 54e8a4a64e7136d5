/*
 * Lets the user pick grids by moving them between two lists. The state is the sorted path list and
 * the set of selected paths; both list widgets are only a filtered view that refreshLists rebuilds
 * from them. Every change of the selection edits the set first, then refreshes, then emits
 * selectionChanged. Typing in the filter only refreshes, so it emits nothing.
 */
#include "ui/common/widgets/GridSelectionWidget.h"

#include "core/Paths.h"
#include "ui/common/widgets/TransferButtons.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

// Folders are ignored, so two files of the same name in different folders compare as equal.
bool compareGridFileNames(const QString& a, const QString& b)
{
    return QString::localeAwareCompare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
}

QListWidget* makeGridList(const char* objectName, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1StringView(objectName));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setMinimumHeight(80);
    return list;
}

}  // namespace

GridSelectionWidget::GridSelectionWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* filterRow = new QHBoxLayout;
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setObjectName(QStringLiteral("gridSelectionFilter"));
    m_filterEdit->setPlaceholderText(tr("Filter by filename or path"));
    m_filterEdit->setToolTip(tr("Filtering does not remove grids already selected."));
    m_filterEdit->setClearButtonEnabled(true);
    filterRow->addWidget(new QLabel(tr("Filter grids"), this));
    filterRow->addWidget(m_filterEdit, 1);
    outer->addLayout(filterRow);

    auto* listsRow = new QHBoxLayout;
    auto* availableColumn = new QVBoxLayout;
    m_availableTitle = new QLabel(this);
    m_availableList = makeGridList("gridSelectionAvailable", this);
    availableColumn->addWidget(m_availableTitle);
    availableColumn->addWidget(m_availableList, 1);

    auto* buttonColumn = new QVBoxLayout;
    const TransferButtons buttons = addTransferButtons(buttonColumn, this, "gridSelectionAdd", "gridSelectionRemove",
                                                       "gridSelectionAll", "gridSelectionClear");

    auto* selectedColumn = new QVBoxLayout;
    m_selectedTitle = new QLabel(this);
    m_selectedList = makeGridList("gridSelectionChosen", this);
    selectedColumn->addWidget(m_selectedTitle);
    selectedColumn->addWidget(m_selectedList, 1);

    listsRow->addLayout(availableColumn, 1);
    listsRow->addLayout(buttonColumn, 0);
    listsRow->addLayout(selectedColumn, 1);
    outer->addLayout(listsRow, 1);

    // A double click acts on the list's selected rows, as the button does, not on the item the
    // signal carries.
    connect(buttons.add, &QPushButton::clicked, this, [this] { moveSelectedItems(m_availableList, true); });
    connect(m_availableList, &QListWidget::itemDoubleClicked, this,
            [this] { moveSelectedItems(m_availableList, true); });
    connect(buttons.remove, &QPushButton::clicked, this, [this] { moveSelectedItems(m_selectedList, false); });
    connect(m_selectedList, &QListWidget::itemDoubleClicked, this,
            [this] { moveSelectedItems(m_selectedList, false); });
    connect(buttons.all, &QPushButton::clicked, this, [this] { setMatchingGridsSelected(true); });
    connect(buttons.clear, &QPushButton::clicked, this, [this] { setMatchingGridsSelected(false); });
    connect(m_filterEdit, &QLineEdit::textChanged, this, &GridSelectionWidget::refreshLists);

    // Fills in the titles, which have no text until the first refresh.
    refreshLists();
}

void GridSelectionWidget::setAvailableGrids(const QStringList& grids, const QStringList& preselected)
{
    m_availableGrids.clear();
    m_selectedSet.clear();
    // Serves twice: it drops duplicates here and later tells which preselected paths are among the
    // grids.
    QSet<QString> known;
    for (const QString& grid : grids) {
        if (grid.trimmed().isEmpty())
            continue;
        const QString path = core::resolvedAbsolutePath(grid);
        if (!known.contains(path)) {
            known.insert(path);
            m_availableGrids << path;
        }
    }
    // The stable sort keeps grids with equal file names in the order they were given.
    std::stable_sort(m_availableGrids.begin(), m_availableGrids.end(), compareGridFileNames);
    for (const QString& grid : preselected) {
        if (grid.trimmed().isEmpty())
            continue;
        const QString path = core::resolvedAbsolutePath(grid);
        if (known.contains(path))
            m_selectedSet.insert(path);
    }
    refreshLists();
    // Emitted on each call, even when the resulting selection is the same as before.
    emit selectionChanged();
}

QStringList GridSelectionWidget::selectedGrids() const
{
    // Walks the sorted list because a QSet has no defined order.
    QStringList grids;
    for (const QString& path : m_availableGrids) {
        if (m_selectedSet.contains(path))
            grids << path;
    }
    return grids;
}

bool GridSelectionWidget::matchesFilter(const QString& path) const
{
    // The full path is searched, so a folder name matches too; a blank filter matches everything.
    const QString filter = m_filterEdit->text().trimmed();
    return filter.isEmpty() || path.contains(filter, Qt::CaseInsensitive);
}

void GridSelectionWidget::refreshLists()
{
    // Clearing deletes the items, so item pointers and highlighted rows do not survive a refresh.
    m_availableList->clear();
    m_selectedList->clear();
    for (const QString& path : std::as_const(m_availableGrids)) {
        if (!matchesFilter(path))
            continue;
        auto* item = new QListWidgetItem(QFileInfo(path).fileName());
        // The row shows only the file name, so the full path travels with the item for
        // moveSelectedItems to read back.
        item->setData(Qt::UserRole, path);
        item->setToolTip(QDir::toNativeSeparators(path));
        (m_selectedSet.contains(path) ? m_selectedList : m_availableList)->addItem(item);
    }
    // The selected total comes from the set and the shown counts from the lists: with 3 selected
    // grids of which the filter matches 1, the title says 3 total, 1 shown.
    m_availableTitle->setText(tr("Available grids (%1 shown)").arg(m_availableList->count()));
    m_selectedTitle->setText(
        tr("Selected grids (%1 total, %2 shown)").arg(m_selectedSet.size()).arg(m_selectedList->count()));
}

void GridSelectionWidget::moveSelectedItems(QListWidget* list, bool add)
{
    // The set is updated for all rows before the refresh, since refreshing inside the loop would
    // delete the items still to be visited.
    for (const QListWidgetItem* item : list->selectedItems()) {
        const QString path = item->data(Qt::UserRole).toString();
        if (add)
            m_selectedSet.insert(path);
        else
            m_selectedSet.remove(path);
    }
    refreshLists();
    emit selectionChanged();
}

void GridSelectionWidget::setMatchingGridsSelected(bool selected)
{
    // Grids hidden by the filter keep their state: if it matches 4 of 10, only those 4 are
    // selected or cleared.
    for (const QString& path : std::as_const(m_availableGrids)) {
        if (!matchesFilter(path))
            continue;
        if (selected)
            m_selectedSet.insert(path);
        else
            m_selectedSet.remove(path);
    }
    refreshLists();
    emit selectionChanged();
}

}  // namespace ui
