/*
 * Lets a user move channel names between a list of available channels and a table of selected
 * ones. The table itself is the record of the selection: selectedChannels reads it back, and the
 * list is rebuilt as all channels minus those in the table and those of unticked categories. A
 * change of selection therefore runs in a fixed order: alter the table, refresh the list, update
 * the count, emit selectionChanged. Buttons, double-clicks and setSelectedChannels follow that
 * path, while setAvailableChannels refreshes the list alone and emits nothing.
 */
#include "ui/common/widgets/ChannelSelectionWidget.h"

#include "ui/common/widgets/ItemKeys.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {
namespace {

const char* const kDefaultCountFormat = "Selected channels: %1";
// These must agree with the numbers callers put into the hash given to setAvailableChannels;
// categoryShown pairs each with its box.
constexpr int kCoreCategory = 0;
constexpr int kAuxCategory = 1;
constexpr int kDigitisedCategory = 2;

QString defaultAvailableTitle()
{
    return ChannelSelectionWidget::tr("Available Channels");
}

QString defaultSelectedTitle()
{
    return ChannelSelectionWidget::tr("Selected Channels");
}

// Without duplicates, in the order users read names.
QStringList sortedUnique(QStringList names)
{
    // The comparison is case-sensitive, so "GR" and "gr" both stay.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    return names;
}

}  // namespace

ChannelSelectionWidget::ChannelSelectionWidget(const QStringList& columnHeaders, QWidget* parent)
    : QWidget(parent)
    , m_countFormat(tr(kDefaultCountFormat))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);

    auto* left = new QVBoxLayout;
    m_availableTitle = new QLabel(defaultAvailableTitle(), this);
    m_categoryRow = new QWidget(this);
    auto* categoryLayout = new QHBoxLayout(m_categoryRow);
    categoryLayout->setContentsMargins(0, 0, 0, 0);
    categoryLayout->setSpacing(8);
    m_coreBox = new QCheckBox(tr("Core"), m_categoryRow);
    m_auxBox = new QCheckBox(tr("Aux"), m_categoryRow);
    m_digitisedBox = new QCheckBox(tr("Digitised"), m_categoryRow);
    // Ticked before the toggled connections below exist, so construction neither refreshes the
    // list nor emits selectionChanged.
    for (QCheckBox* box : {m_coreBox, m_auxBox, m_digitisedBox}) {
        box->setChecked(true);
        categoryLayout->addWidget(box);
    }
    categoryLayout->addStretch();
    m_availableList = new QListWidget(this);
    m_availableList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    left->addWidget(m_availableTitle);
    left->addWidget(m_categoryRow);
    left->addWidget(m_availableList, 1);

    auto* middle = new QVBoxLayout;
    auto* addButton = new QPushButton(tr("Add >>"), this);
    auto* removeButton = new QPushButton(tr("<< Remove"), this);
    auto* addAllButton = new QPushButton(tr("Select All"), this);
    auto* clearButton = new QPushButton(tr("Clear"), this);
    middle->addStretch();
    for (QPushButton* button : {addButton, removeButton, addAllButton, clearButton})
        middle->addWidget(button);
    middle->addStretch();

    auto* right = new QVBoxLayout;
    m_selectedTitle = new QLabel(defaultSelectedTitle(), this);
    m_table = new QTableWidget(this);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Column 0 holds the channel whatever its header says, because selectedChannels reads the keys
    // from there.
    const QStringList headers = columnHeaders.isEmpty() ? QStringList(tr("Channel")) : columnHeaders;
    m_table->setColumnCount(int(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
    if (headers.size() == 1) {
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    m_countLabel = new QLabel(this);
    right->addWidget(m_selectedTitle);
    right->addWidget(m_table, 1);
    right->addWidget(m_countLabel);

    outer->addLayout(left, 0);
    outer->addLayout(middle, 0);
    outer->addLayout(right, 1);

    connect(addButton, &QPushButton::clicked, this, &ChannelSelectionWidget::handleAddChannels);
    connect(removeButton, &QPushButton::clicked, this, &ChannelSelectionWidget::handleRemoveChannels);
    connect(addAllButton, &QPushButton::clicked, this, &ChannelSelectionWidget::handleAddAllChannels);
    connect(clearButton, &QPushButton::clicked, this, &ChannelSelectionWidget::handleClearSelectedChannels);
    // The handlers ignore the item these signals pass and act on the highlighted rows, just as the
    // buttons do.
    connect(m_availableList, &QListWidget::itemDoubleClicked, this, &ChannelSelectionWidget::handleAddChannels);
    connect(m_table, &QTableWidget::itemDoubleClicked, this, &ChannelSelectionWidget::handleRemoveChannels);
    for (QCheckBox* box : {m_coreBox, m_auxBox, m_digitisedBox})
        connect(box, &QCheckBox::toggled, this, &ChannelSelectionWidget::handleChannelFilterChanged);

    updateCountLabel();
    updateAvailableListWidth();
}

// Leaves the table alone: a selected name missing from the new names stays selected, but once
// removed it does not return to the list, which is filled from m_allChannels only.
void ChannelSelectionWidget::setAvailableChannels(const QStringList& names, const QHash<QString, int>& categories)
{
    m_allChannels = sortedUnique(names);
    m_categories = categories;
    refreshAvailableChannels();
}

// The table has to be filled before the refresh, which reads the selection from it. Names need not
// be among the available ones, and the signal goes out even when the selection is the same as
// before.
void ChannelSelectionWidget::setSelectedChannels(const QStringList& names)
{
    fillTable(sortedUnique(names));
    refreshAvailableChannels();
    updateCountLabel();
    emit selectionChanged();
}

// Gives the keys in row order, not the labels on show; a row without an item in column 0 is
// skipped.
QStringList ChannelSelectionWidget::selectedChannels() const
{
    QStringList names;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (const QTableWidgetItem* item = m_table->item(row, 0))
            names << tableItemKey(item);
    }
    return names;
}

// A blank title, spaces included, brings back the default one.
void ChannelSelectionWidget::setListTitles(const QString& availableTitle, const QString& selectedTitle)
{
    m_availableTitle->setText(availableTitle.trimmed().isEmpty() ? defaultAvailableTitle() : availableTitle);
    m_selectedTitle->setText(selectedTitle.trimmed().isEmpty() ? defaultSelectedTitle() : selectedTitle);
    updateAvailableListWidth();
}

void ChannelSelectionWidget::setSelectedCountFormat(const QString& format)
{
    m_countFormat = format.trimmed().isEmpty() ? tr(kDefaultCountFormat) : format;
    updateCountLabel();
}

// A category outside 0 to 2 has no box, so a channel stored with 7, say, is listed whichever boxes
// are ticked.
bool ChannelSelectionWidget::categoryShown(const QString& name) const
{
    switch (m_categories.value(name, kCoreCategory)) {
    case kCoreCategory:
        return m_coreBox->isChecked();
    case kAuxCategory:
        return m_auxBox->isChecked();
    case kDigitisedCategory:
        return m_digitisedBox->isChecked();
    default:
        return true;
    }
}

// Rebuilding drops any highlight in the list and keeps the sorted order of m_allChannels. With A,
// B and C known, B in the table and C auxiliary while that box is unticked, only A is listed.
void ChannelSelectionWidget::refreshAvailableChannels()
{
    const QStringList selectedList = selectedChannels();
    const QSet<QString> selected(selectedList.begin(), selectedList.end());
    m_availableList->clear();
    for (const QString& name : std::as_const(m_allChannels)) {
        if (selected.contains(name) || !categoryShown(name))
            continue;
        auto* item = new QListWidgetItem;
        setItemFieldKey(item, name);
        item->setToolTip(name);  // tells a core field from a data field of the same label
        m_availableList->addItem(item);
    }
    updateAvailableListWidth();
}

void ChannelSelectionWidget::updateAvailableListWidth()
{
    const QFontMetrics metrics(m_availableList->font());
    int widest = metrics.horizontalAdvance(defaultAvailableTitle());
    for (int i = 0; i < m_availableList->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_availableList->item(i)->text()));
    // Equal minimum and maximum fix the width, so the table takes the remaining space. A widest
    // text of 100 pixels gives 128, raised to 170; 250 gives 278; 400 gives 428, cut to 360.
    const int width = std::clamp(widest + 28, 170, 360);
    m_availableList->setMinimumWidth(width);
    m_availableList->setMaximumWidth(width);
}

// Emptying the table first deletes its items, so text that callers put into further columns is
// gone after a refill. Each cell gets an item, blank beyond column 0, for callers to write into.
void ChannelSelectionWidget::fillTable(const QStringList& names)
{
    m_table->setRowCount(0);
    const int columns = m_table->columnCount();
    for (const QString& name : names) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        for (int column = 0; column < columns; ++column) {
            auto* item = new QTableWidgetItem;
            if (column == 0) {
                setItemFieldKey(item, name);
                item->setToolTip(name);
            }
            m_table->setItem(row, column, item);
        }
    }
}

void ChannelSelectionWidget::moveChannelsToSelected()
{
    const QList<QListWidgetItem*> highlighted = m_availableList->selectedItems();
    if (highlighted.isEmpty())
        return;
    // Read before fillTable deletes the rows; the highlighted names are then merged in and the
    // whole table is sorted again.
    QStringList names = selectedChannels();
    for (const QListWidgetItem* item : highlighted)
        names << itemIdentifier(item);
    fillTable(sortedUnique(names));
}

void ChannelSelectionWidget::moveChannelsToAvailable()
{
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    if (ranges.isEmpty())
        return;
    // One row can appear in several ranges, and the set makes sure it is removed once.
    QSet<int> rowSet;
    for (const QTableWidgetSelectionRange& range : ranges) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rowSet.insert(row);
    }
    QList<int> rows(rowSet.begin(), rowSet.end());
    // Rows go from the bottom up because a removal shifts those below it. For rows 1 and 3,
    // removing 1 first would turn row 3 into row 2. The rows that stay keep their further columns.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows)
        m_table->removeRow(row);
}

void ChannelSelectionWidget::updateCountLabel()
{
    // Plain replacement lets a format without %1 appear unchanged. The copy is needed because
    // replace edits in place, and m_countFormat must keep its marker for the next update.
    m_countLabel->setText(QString(m_countFormat).replace(QLatin1StringView("%1"), QString::number(m_table->rowCount())));
}

void ChannelSelectionWidget::handleAddChannels()
{
    moveChannelsToSelected();
    refreshAvailableChannels();
    updateCountLabel();
    emit selectionChanged();
}

void ChannelSelectionWidget::handleRemoveChannels()
{
    moveChannelsToAvailable();
    refreshAvailableChannels();
    updateCountLabel();
    emit selectionChanged();
}

// Adds just what the list shows, so channels of an unticked category are left out.
void ChannelSelectionWidget::handleAddAllChannels()
{
    m_availableList->selectAll();
    handleAddChannels();
}

// Relies on the table's selection mode: selectAll does nothing in a table set to single or no
// selection, so a caller that restyles it must keep a multiple mode.
void ChannelSelectionWidget::handleClearSelectedChannels()
{
    m_table->selectAll();
    handleRemoveChannels();
}

// Filtering changes the list only; selected channels stay in the table even when their category is
// unticked, yet listeners hear selectionChanged too.
void ChannelSelectionWidget::handleChannelFilterChanged()
{
    refreshAvailableChannels();
    emit selectionChanged();
}

}  // namespace ui
