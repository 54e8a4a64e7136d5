/*
 * Lets the user move survey lines between an available and a selected list while filtering both by
 * text and direction. The state lives in m_lines and m_selectedIds; the list widgets are only a
 * view of it. Each handler changes the id set or a filter control and then goes through
 * refreshLists(), which rebuilds both lists, updates the counts and emits selectionChanged().
 * setLines() works out texts and sort order beforehand, so a refresh only filters. The queries
 * differ in source: some read the selected list as shown, others the full id set.
 */
#include "ui/common/widgets/LineSelectionWidget.h"

#include "core/StationReassign.h"
#include "ui/common/widgets/TransferButtons.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ui {
namespace {

// The values are the indices of the direction combo box, so the items added in the constructor
// must stay in this order; LineSelectionFilterState::directionIndex carries the same numbers.
enum Direction { AnyDirection = 0, East, West, North, South, AzimuthRange };


QString lineText(const LineSelectionEntry& line)
{
    // The azimuth is NaN unless the caller sets it, so a missing one gets its own text instead of
    // a formatted NaN.
    if (!std::isfinite(line.azimuth))
        return QStringLiteral("%1 (Az n/a)").arg(line.label);
    return QStringLiteral("%1 (Az %2°)").arg(line.label, QString::number(line.azimuth, 'f', 1));
}

QListWidget* makeLineList(const char* objectName, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1StringView(objectName));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Lets the view measure one item instead of each of them, which matters for long line lists.
    list->setUniformItemSizes(true);
    return list;
}

QDoubleSpinBox* makeAzimuthBox(const QString& prefix, double value, const char* objectName,
                               QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1StringView(objectName));
    // Both ends can be entered although 360 and 0 are the same direction; Filter::matches() folds
    // 360 to 0.
    box->setRange(0.0, 360.0);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral("°"));
    box->setPrefix(prefix);
    box->setValue(value);
    return box;
}

}  // namespace

LineSelectionWidget::LineSelectionWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);

    auto* filterRow = new QHBoxLayout;
    m_filterEdit = new QLineEdit(this);
    m_filterEdit->setPlaceholderText(tr("Filter"));
    m_filterEdit->setClearButtonEnabled(true);
    m_eastWest = new QCheckBox(tr("E-W"), this);
    m_eastWest->setObjectName(QStringLiteral("lineEastWestFilter"));
    m_northSouth = new QCheckBox(tr("N-S"), this);
    m_northSouth->setObjectName(QStringLiteral("lineNorthSouthFilter"));
    m_direction = new QComboBox(this);
    m_direction->setObjectName(QStringLiteral("lineDirectionFilter"));
    m_direction->addItems({tr("Any direction"), tr("East"), tr("West"), tr("North"), tr("South"),
                           tr("Azimuth range")});
    m_direction->setToolTip(
        tr("Direction of acquisition, clockwise from grid north. Combined with the E-W and N-S filters."));
    filterRow->addWidget(m_filterEdit, 1);
    filterRow->addWidget(m_eastWest);
    filterRow->addWidget(m_northSouth);
    filterRow->addWidget(m_direction);
    outer->addLayout(filterRow);

    m_azimuthRow = new QWidget(this);
    auto* azimuthLayout = new QHBoxLayout(m_azimuthRow);
    azimuthLayout->setContentsMargins(0, 0, 0, 0);
    m_azimuthFrom = makeAzimuthBox(tr("From "), 0.0, "lineAzimuthFrom", m_azimuthRow);
    m_azimuthTo = makeAzimuthBox(tr("To "), 360.0, "lineAzimuthTo", m_azimuthRow);
    azimuthLayout->addWidget(m_azimuthFrom);
    azimuthLayout->addWidget(m_azimuthTo);
    azimuthLayout->addStretch();
    m_azimuthRow->hide();
    outer->addWidget(m_azimuthRow);

    auto* listsRow = new QHBoxLayout;
    listsRow->setSpacing(8);
    auto* availableColumn = new QVBoxLayout;
    m_availableLabel = new QLabel(tr("Available lines"), this);
    m_availableLabel->setObjectName(QStringLiteral("lineSelectionAvailableLabel"));
    m_availableList = makeLineList("lineSelectionAvailableList", this);
    availableColumn->addWidget(m_availableLabel);
    availableColumn->addWidget(m_availableList, 1);

    auto* buttonColumn = new QVBoxLayout;
    const TransferButtons buttons = addTransferButtons(buttonColumn, this, "lineSelectionAdd", "lineSelectionRemove",
                                                       "lineSelectionAddAll", "lineSelectionClear");
    m_addButton = buttons.add;
    m_removeButton = buttons.remove;
    m_addAllButton = buttons.all;
    m_clearButton = buttons.clear;

    auto* selectedColumn = new QVBoxLayout;
    m_selectedLabel = new QLabel(tr("Selected lines"), this);
    m_selectedLabel->setObjectName(QStringLiteral("lineSelectionSelectedLabel"));
    m_selectedList = makeLineList("lineSelectionSelectedList", this);
    selectedColumn->addWidget(m_selectedLabel);
    selectedColumn->addWidget(m_selectedList, 1);

    listsRow->addLayout(availableColumn, 1);
    listsRow->addLayout(buttonColumn, 0);
    listsRow->addLayout(selectedColumn, 1);
    outer->addLayout(listsRow, 1);

    connect(m_addButton, &QPushButton::clicked, this, &LineSelectionWidget::handleAdd);
    connect(m_removeButton, &QPushButton::clicked, this, &LineSelectionWidget::handleRemove);
    connect(m_addAllButton, &QPushButton::clicked, this, &LineSelectionWidget::handleAddAll);
    connect(m_clearButton, &QPushButton::clicked, this, &LineSelectionWidget::handleClear);
    connect(m_filterEdit, &QLineEdit::textChanged, this, &LineSelectionWidget::handleFilterChanged);
    connect(m_eastWest, &QCheckBox::toggled, this, &LineSelectionWidget::handleFilterChanged);
    connect(m_northSouth, &QCheckBox::toggled, this, &LineSelectionWidget::handleFilterChanged);
    connect(m_azimuthFrom, &QDoubleSpinBox::valueChanged, this, &LineSelectionWidget::handleFilterChanged);
    connect(m_azimuthTo, &QDoubleSpinBox::valueChanged, this, &LineSelectionWidget::handleFilterChanged);
    // The range boxes keep their values while hidden, but matches() reads them only when the
    // azimuth range is chosen.
    connect(m_direction, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_azimuthRow->setVisible(index == AzimuthRange);
        refreshLists();
    });
    connect(m_availableList, &QListWidget::itemDoubleClicked, this,
            &LineSelectionWidget::handleAvailableDoubleClick);
    connect(m_selectedList, &QListWidget::itemDoubleClicked, this,
            &LineSelectionWidget::handleSelectedDoubleClick);
    // Rebuilding the list can also change its current item. The flag holds those signals back, and
    // refreshLists() emits a single one once both lists are complete.
    connect(m_selectedList, &QListWidget::currentItemChanged, this, [this] {
        if (!m_refreshing)
            emit selectionChanged();
    });
}

// Replaces the lines and the selection together, leaves the filter controls as they are, and ends
// in a refresh, so listeners get selectionChanged() from this call too.
void LineSelectionWidget::setLines(const QList<LineSelectionEntry>& lines, const QStringList& selectedIds)
{
    m_lines.clear();
    m_lines.reserve(lines.size());
    for (const LineSelectionEntry& line : lines) {
        LineSelectionEntry copy = line;
        // Ids are trimmed here and again in the selected set below, so the two compare equal. A
        // line whose id is blank could not be tracked as selected and is dropped.
        copy.id = line.id.trimmed();
        if (copy.id.isEmpty())
            continue;
        copy.label = line.label.trimmed();
        if (copy.label.isEmpty())
            copy.label = copy.id;
        m_lines.append(copy);
    }

    // The shown order never changes with the filters, so it is worked out once per set of
    // lines, with collation keys rather than a locale comparison per pair.
    m_lineTexts.clear();
    m_lineTexts.reserve(m_lines.size());
    for (const LineSelectionEntry& line : std::as_const(m_lines))
        m_lineTexts << lineText(line);
    QCollator collator;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_lineTexts.size());
    for (const QString& text : std::as_const(m_lineTexts))
        keys.push_back(collator.sortKey(text));
    // Holds indices into m_lines, and m_lineTexts runs parallel to it, so the three must be
    // rebuilt together. The sort is stable: lines with equal texts keep the caller's order.
    m_sortedOrder.resize(m_lines.size());
    std::iota(m_sortedOrder.begin(), m_sortedOrder.end(), 0);
    std::stable_sort(m_sortedOrder.begin(), m_sortedOrder.end(),
                     [&keys](int a, int b) { return keys[a].compare(keys[b]) < 0; });

    // An id that matches no line stays in the set, but the totals and allSelectedLineIds() pass
    // over it because they walk m_lines.
    m_selectedIds.clear();
    for (const QString& id : selectedIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            m_selectedIds.insert(trimmed);
    }
    refreshLists();
}

LineSelectionWidget::Filter LineSelectionWidget::currentFilter() const
{
    return Filter{m_filterEdit->text().trimmed(), m_eastWest->isChecked(), m_northSouth->isChecked(),
                  m_direction->currentIndex(), m_azimuthFrom->value(), m_azimuthTo->value()};
}

bool LineSelectionWidget::Filter::matches(const LineSelectionEntry& line) const
{
    if (!text.isEmpty() && !line.label.contains(text, Qt::CaseInsensitive)
        && !line.id.contains(text, Qt::CaseInsensitive)) {
        return false;
    }
    // Without a direction filter a line passes even if its azimuth is unknown. Past this point
    // such a line is rejected, also when both boxes are ticked, which excludes nothing else.
    if (!eastWest && !northSouth && direction == AnyDirection)
        return true;
    if (!std::isfinite(line.azimuth))
        return false;

    const bool ns = isNorthSouthAzimuth(line.azimuth);
    if (eastWest && !northSouth && ns)
        return false;
    if (northSouth && !eastWest && !ns)
        return false;

    // Brings the azimuth into one turn from north: 370 becomes 10, and -10 becomes 350, because
    // fmod keeps the sign of its input.
    double d = std::fmod(line.azimuth, 360.0);
    if (d < 0.0)
        d += 360.0;
    // isNorthSouthAzimuth() decides the axis; the angle only picks the sense along it. A
    // north-south line at 350 matches North through the second half of its test, and South rejects
    // it.
    switch (direction) {
    case East:
        return !ns && d < 180.0;
    case West:
        return !ns && d >= 180.0;
    case North:
        return ns && (d < 90.0 || d >= 270.0);
    case South:
        return ns && d >= 90.0 && d < 270.0;
    case AzimuthRange: {
        // The full range is tested before the folding below, which would turn 0 to 360 into 0 to 0
        // and match only due north.
        if (azimuthFrom == 0.0 && azimuthTo == 360.0)
            return true;
        const double from = azimuthFrom == 360.0 ? 0.0 : azimuthFrom;
        const double to = azimuthTo == 360.0 ? 0.0 : azimuthTo;
        // From 350 to 10 wraps: 355 and 5 match, 180 does not. From 270 to 360 arrives here as 270
        // to 0 and wraps the same way.
        if (from <= to)
            return d >= from && d <= to;
        return d >= from || d <= to;  // wraps through north
    }
    default:
        return true;
    }
}

bool LineSelectionWidget::filterActive() const
{
    return !m_filterEdit->text().trimmed().isEmpty() || m_eastWest->isChecked()
        || m_northSouth->isChecked() || m_direction->currentIndex() != AnyDirection;
}

// Rebuilds both lists from scratch, so item pointers, highlights and the current item from before
// the call are gone afterwards. Any change to m_lines, m_selectedIds or the filter has to end here
// to become visible.
void LineSelectionWidget::refreshLists()
{
    m_refreshing = true;
    m_availableList->setUpdatesEnabled(false);
    m_selectedList->setUpdatesEnabled(false);
    m_availableList->clear();
    m_selectedList->clear();

    int selectedTotal = 0;
    // Counted over the lines rather than taken from the size of m_selectedIds, which may hold ids
    // that no line has.
    for (const LineSelectionEntry& line : std::as_const(m_lines)) {
        if (m_selectedIds.contains(line.id))
            ++selectedTotal;
    }
    const int availableTotal = std::max(0, int(m_lines.size()) - selectedTotal);

    const Filter filter = currentFilter();
    // Walking the precomputed order leaves both lists sorted without sorting again. A line goes to
    // exactly one of them, according to the id set.
    for (const int i : m_sortedOrder) {
        const LineSelectionEntry& line = m_lines.at(i);
        if (!filter.matches(line))
            continue;
        const QString& text = m_lineTexts.at(i);
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, line.id);
        item->setToolTip(text);
        (m_selectedIds.contains(line.id) ? m_selectedList : m_availableList)->addItem(item);
    }

    const int availableShown = m_availableList->count();
    const int selectedShown = m_selectedList->count();
    // With 40 available lines of which 5 pass the filter, the label reads "5 of 40 filtered";
    // without a filter the two numbers are equal and one is enough.
    if (filterActive()) {
        m_availableLabel->setText(tr("Available lines (%1 of %2 filtered)").arg(availableShown).arg(availableTotal));
        m_selectedLabel->setText(tr("Selected lines (%1 of %2 filtered)").arg(selectedShown).arg(selectedTotal));
    } else {
        m_availableLabel->setText(tr("Available lines (%1)").arg(availableTotal));
        m_selectedLabel->setText(tr("Selected lines (%1)").arg(selectedTotal));
    }
    m_availableList->setUpdatesEnabled(true);
    m_selectedList->setUpdatesEnabled(true);
    m_refreshing = false;
    emit selectionChanged();
}

void LineSelectionWidget::handleFilterChanged()
{
    refreshLists();
}

void LineSelectionWidget::handleAdd()
{
    // The ids are gathered first and the lists refreshed afterwards, since the refresh deletes the
    // items being read here.
    for (const QListWidgetItem* item : m_availableList->selectedItems()) {
        const QString id = item->data(Qt::UserRole).toString().trimmed();
        if (!id.isEmpty())
            m_selectedIds.insert(id);
    }
    refreshLists();
}

void LineSelectionWidget::handleRemove()
{
    for (const QListWidgetItem* item : m_selectedList->selectedItems())
        m_selectedIds.remove(item->data(Qt::UserRole).toString().trimmed());
    refreshLists();
}

void LineSelectionWidget::handleAddAll()
{
    // Works on the lines with the same filter the lists are built from, so it takes everything
    // shown as available, highlighted or not, and leaves hidden lines alone.
    const Filter filter = currentFilter();
    for (const LineSelectionEntry& line : std::as_const(m_lines)) {
        if (filter.matches(line))
            m_selectedIds.insert(line.id);
    }
    refreshLists();
}

void LineSelectionWidget::handleClear()
{
    // Like handleAddAll(), limited to lines that pass the filter: a selected line that is hidden
    // at the moment stays selected.
    const Filter filter = currentFilter();
    for (const LineSelectionEntry& line : std::as_const(m_lines)) {
        if (filter.matches(line))
            m_selectedIds.remove(line.id);
    }
    refreshLists();
}

void LineSelectionWidget::handleAvailableDoubleClick()
{
    // Moves whatever is highlighted in the list, not specifically the item that was
    // double-clicked.
    handleAdd();
}

void LineSelectionWidget::handleSelectedDoubleClick()
{
    handleRemove();
}

// Reads the list widget, so the ids come in shown order, without repeats, and lack selected lines
// the filter hides.
QStringList LineSelectionWidget::selectedLineIds() const
{
    QStringList ids;
    QSet<QString> seen;
    for (int i = 0; i < m_selectedList->count(); ++i) {
        const QString id = m_selectedList->item(i)->data(Qt::UserRole).toString().trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        ids << id;
    }
    return ids;
}

QList<LineSelectionEntry> LineSelectionWidget::selectedLines() const
{
    const QStringList idList = selectedLineIds();
    const QSet<QString> ids(idList.begin(), idList.end());
    QList<LineSelectionEntry> lines;
    // Walks m_lines, so the result has the order given to setLines(), unlike selectedLineIds().
    for (const LineSelectionEntry& line : m_lines) {
        if (ids.contains(line.id))
            lines << line;
    }
    return lines;
}

bool LineSelectionWidget::hasSelection() const
{
    return !selectedLineIds().isEmpty();
}

QStringList LineSelectionWidget::allSelectedLineIds() const
{
    QStringList ids;
    QSet<QString> seen;
    // Also in the order of setLines(), and independent of the filter. If several lines share an
    // id, it is returned once.
    for (const LineSelectionEntry& line : m_lines) {
        if (m_selectedIds.contains(line.id) && !seen.contains(line.id)) {
            seen.insert(line.id);
            ids << line.id;
        }
    }
    return ids;
}

// Empty when the selected list has no current item, as after a refresh has rebuilt it.
QString LineSelectionWidget::currentSelectedLineId() const
{
    const QListWidgetItem* item = m_selectedList->currentItem();
    return item ? item->data(Qt::UserRole).toString().trimmed() : QString();
}

LineSelectionFilterState LineSelectionWidget::filterState() const
{
    LineSelectionFilterState state;
    state.text = m_filterEdit->text();
    state.eastWest = m_eastWest->isChecked();
    state.northSouth = m_northSouth->isChecked();
    state.directionIndex = m_direction->currentIndex();
    state.azimuthFrom = m_azimuthFrom->value();
    state.azimuthTo = m_azimuthTo->value();
    return state;
}

// Goes through the controls' own signals: each value that really changes triggers a refresh and a
// selectionChanged(), while an equal value triggers none. The direction comes last, so the azimuth
// limits are already in place when the range filter switches on.
void LineSelectionWidget::setFilterState(const LineSelectionFilterState& state)
{
    m_filterEdit->setText(state.text);
    m_eastWest->setChecked(state.eastWest);
    m_northSouth->setChecked(state.northSouth);
    m_azimuthFrom->setValue(state.azimuthFrom);
    m_azimuthTo->setValue(state.azimuthTo);
    m_direction->setCurrentIndex(state.directionIndex);
}

}  // namespace ui
