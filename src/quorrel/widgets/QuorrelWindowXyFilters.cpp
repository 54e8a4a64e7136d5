// The XY tab's Filter panel: which rows the XY plot draws.

#include "quorrel/widgets/QuorrelWindow.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace quorrel {

namespace {

// Builds the panel that narrows the plotted rows and keeps the list of filters behind it. The
// field and mode combos decide what refreshXyFilterValues offers, addXyFilter turns that offer
// into an entry of m_xyFilters, and rowPassesXyFilters is the test the plot applies to a row.
// Table row r always shows m_xyFilters entry r, which the remove button and the check boxes rely
// on. Each change to the list schedules both the XY plot and the line plot, since they draw the
// same rows.
QString filterNumber(double value)
{
    // The C locale gives a dot as decimal mark whatever the system uses, and 15 digits print 0.1
    // as 0.1 without the tail of its binary form.
    return QLocale::c().toString(value, 'g', 15);
}

}  // namespace

QWidget* QuorrelWindow::buildXyFilterPanel(QWidget* parent)
{
    auto* panel = new ui::CollapsiblePanel(QStringLiteral("Filter"), parent);
    QVBoxLayout* content = panel->contentLayout();
    content->setSpacing(6);
    m_filterFieldCombo = new QComboBox(panel);
    m_filterModeCombo = new QComboBox(panel);
    m_filterModeCombo->addItem(QStringLiteral("Range"), 0);
    m_filterModeCombo->addItem(QStringLiteral("Values"), 1);
    // Both combos get a fixed minimum and a maximum width, so a long column name cannot widen the
    // whole side panel.
    for (const auto& [text, combo] : {std::pair{"Field", m_filterFieldCombo}, std::pair{"Mode", m_filterModeCombo}}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        combo->setMaximumWidth(260);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(QLatin1String(text), panel));
        line->addWidget(combo, 1);
        content->addLayout(line);
    }
    m_filterMinSpin = new QDoubleSpinBox(panel);
    m_filterMaxSpin = new QDoubleSpinBox(panel);
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("Min"), panel));
    range->addWidget(m_filterMinSpin, 1);
    range->addWidget(new QLabel(QStringLiteral("Max"), panel));
    range->addWidget(m_filterMaxSpin, 1);
    content->addLayout(range);
    for (QDoubleSpinBox* spin : {m_filterMinSpin, m_filterMaxSpin}) {
        spin->setDecimals(6);
        spin->setRange(-1e12, 1e12);
        // The range's widest text would make the box wider than the column.
        spin->setMinimumWidth(72);
    }
    m_filterValuesList = new QListWidget(panel);
    m_filterValuesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_filterValuesList->setToolTip(QStringLiteral("Select one or more grouped values. Up/Down changes selection."));
    m_filterValuesList->setMinimumHeight(100);
    content->addWidget(m_filterValuesList);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add filter"), panel);
    auto* remove = new QPushButton(QStringLiteral("Remove selected"), panel);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    content->addLayout(buttons);
    m_filterTable = new QTableWidget(0, 4, panel);
    m_filterTable->setHorizontalHeaderLabels(
        {QStringLiteral("On"), QStringLiteral("Field"), QStringLiteral("Type"), QStringLiteral("Criteria")});
    m_filterTable->horizontalHeader()->setStretchLastSection(true);
    m_filterTable->verticalHeader()->hide();
    m_filterTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_filterTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_filterTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_filterTable->setMinimumHeight(110);
    content->addWidget(m_filterTable);
    m_lockExtentsCheck = new QCheckBox(QStringLiteral("Lock XY plot extents while filtering"), panel);
    m_lockExtentsCheck->setToolTip(QStringLiteral("Keep current axis extents when filters are changed."));
    content->addWidget(m_lockExtentsCheck);

    connect(m_filterFieldCombo, &QComboBox::currentIndexChanged, this, &QuorrelWindow::refreshXyFilterValues);
    connect(m_filterModeCombo, &QComboBox::currentIndexChanged, this, &QuorrelWindow::refreshXyFilterValues);
    connect(add, &QPushButton::clicked, this, &QuorrelWindow::addXyFilter);
    connect(remove, &QPushButton::clicked, this, [this] {
        // With no row selected currentRow is -1. The filter leaves the list before the table is
        // rebuilt from it, which keeps rows and entries in step.
        const int r = m_filterTable->currentRow();
        if (r < 0 || r >= m_xyFilters.size())
            return;
        m_xyFilters.removeAt(r);
        refreshXyFilterTable();
        scheduleXyReplot();
        scheduleLinePlot();
    });
    // itemChanged fires for a change in any cell, but just the check box in column 0 carries state
    // to take over.
    connect(m_filterTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!item || item->column() != 0 || item->row() < 0 || item->row() >= m_xyFilters.size())
            return;
        m_xyFilters[item->row()].enabled = item->checkState() == Qt::Checked;
        scheduleXyReplot();
        scheduleLinePlot();
    });
    // The fields come first, because the values are read from the column the field combo has
    // selected; its refresh blocks the combo's signal, so the values need their own call.
    refreshXyFilterFields();
    refreshXyFilterValues();
    refreshXyFilterTable();
    return panel;
}

// A row must pass all enabled filters. A disabled filter, or one whose column is no longer in the
// headers, is passed over and hides nothing.
bool QuorrelWindow::rowPassesXyFilters(qsizetype row)
{
    for (const XyFilter& filter : std::as_const(m_xyFilters)) {
        if (!filter.enabled || filter.column < 0 || filter.column >= m_headers.size())
            continue;
        if (filter.mode == 1) {
            // Text is trimmed and blanks renamed exactly as in refreshXyFilterValues; if the two
            // differed, picked values would match no row. A row too short to have the column
            // counts as "(blank)".
            QString text = m_rows.fieldCount(row) > filter.column ? m_rows.cell(row, filter.column).trimmed() : QString();
            if (text.isEmpty())
                text = QStringLiteral("(blank)");
            if (!filter.values.contains(text))
                return false;
        } else {
            const QList<double>& values = numericColumnValues(filter.column);
            if (row >= values.size())
                return false;
            const double v = values.at(row);
            // Both limits belong to the range: with 10 to 20, the values 10 and 20 pass and 20.5
            // does not. A cell without a finite number fails, as every comparison with NaN is
            // false and would otherwise let it through.
            if (!std::isfinite(v) || v < filter.min || v > filter.max)
                return false;
        }
    }
    return true;
}

void QuorrelWindow::refreshXyFilterFields()
{
    if (!m_filterFieldCombo)
        return;
    // The selection is remembered by column index, not by name, so after new data is loaded the
    // same position stays chosen if it still exists.
    const QVariant remembered = m_filterFieldCombo->currentData();
    const QSignalBlocker blocker(m_filterFieldCombo);
    m_filterFieldCombo->clear();
    m_filterFieldCombo->addItem(QString(), -1);
    for (int c = 0; c < m_headers.size(); ++c)
        m_filterFieldCombo->addItem(m_headers.at(c), c);
    int index = remembered.isValid() ? m_filterFieldCombo->findData(remembered) : -1;
    // Once there are headers, the empty entry (-1) is given up for column 0. Going from no data to
    // three columns selects the first; a remembered index 5 is then not found and also ends at the
    // first.
    if (index < 0 || (remembered.toInt() < 0 && !m_headers.isEmpty()))
        index = m_filterFieldCombo->findData(m_headers.isEmpty() ? -1 : 0);
    m_filterFieldCombo->setCurrentIndex(std::max(0, index));
}

void QuorrelWindow::refreshXyFilterValues()
{
    if (!m_filterValuesList || !m_filterModeCombo || !m_filterFieldCombo)
        return;
    const int field = m_filterFieldCombo->currentData().toInt();
    const bool valuesMode = m_filterModeCombo->currentData().toInt() == 1;
    m_filterMinSpin->setEnabled(!valuesMode);
    m_filterMaxSpin->setEnabled(!valuesMode);
    m_filterValuesList->setEnabled(valuesMode);
    if (valuesMode) {
        m_filterValuesList->clear();
        if (field < 0 || field >= m_headers.size())
            return;
        // The set removes duplicates in plain code-point order; the collator below then sorts the
        // texts in the order of the user's language.
        std::set<QString> distinct;
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            const QString text = m_rows.fieldCount(r) > field ? m_rows.cell(r, field).trimmed() : QString();
            distinct.insert(text.isEmpty() ? QStringLiteral("(blank)") : text);
        }
        QStringList texts(distinct.cbegin(), distinct.cend());
        QCollator collator;
        std::sort(texts.begin(), texts.end(), collator);
        m_filterValuesList->addItems(texts);
        if (m_filterValuesList->count() > 0)
            m_filterValuesList->setCurrentRow(0);
        return;
    }
    if (field >= 0 && field < m_headers.size()) {
        // The result is dropped here; the column is evaluated before its range is asked for, as
        // restoreXyColourState also does. Without a range the spin boxes keep their numbers.
        numericColumnValues(field);
        if (const auto range = numericRange(field)) {
            m_filterMinSpin->setValue(range->first);
            m_filterMaxSpin->setValue(range->second);
        }
    }
}

void QuorrelWindow::addXyFilter()
{
    if (!m_filterFieldCombo || !m_filterModeCombo)
        return;
    const int field = m_filterFieldCombo->currentData().toInt();
    if (field < 0 || field >= m_headers.size())
        return;
    // The filter is completed before it is appended, so each early return leaves the list
    // unchanged.
    XyFilter filter;
    filter.column = field;
    filter.field = m_headers.at(field);
    filter.mode = m_filterModeCombo->currentData().toInt() == 1 ? 1 : 0;
    if (filter.mode == 1) {
        for (QListWidgetItem* item : m_filterValuesList->selectedItems()) {
            if (!item->text().isEmpty() && !filter.values.contains(item->text())) {
                // values serves the row test and valueList keeps the order of selection for the
                // criteria text; both must hold the same entries.
                filter.values.insert(item->text());
                filter.valueList.append(item->text());
            }
        }
        // With nothing selected, the item that has the keyboard focus is taken instead.
        if (filter.valueList.isEmpty() && m_filterValuesList->currentItem()
            && !m_filterValuesList->currentItem()->text().isEmpty()) {
            filter.values.insert(m_filterValuesList->currentItem()->text());
            filter.valueList.append(m_filterValuesList->currentItem()->text());
        }
        if (filter.valueList.isEmpty())
            return;
        filter.criteria = filter.valueList.join(QStringLiteral(", "));
    } else {
        if (!m_filterMinSpin || !m_filterMaxSpin)
            return;
        // Limits entered the wrong way round are swapped: Min 20 and Max 10 give "10 to 20".
        filter.min = std::min(m_filterMinSpin->value(), m_filterMaxSpin->value());
        filter.max = std::max(m_filterMinSpin->value(), m_filterMaxSpin->value());
        filter.criteria = QStringLiteral("%1 to %2").arg(filterNumber(filter.min), filterNumber(filter.max));
    }
    m_xyFilters.append(filter);
    refreshXyFilterTable();
    scheduleXyReplot();
    // The line plot draws the rows the XY plot draws.
    scheduleLinePlot();
}

void QuorrelWindow::refreshXyFilterTable()
{
    if (!m_filterTable)
        return;
    // Filling a table emits itemChanged, which the panel reads as a click on a check box;
    // unblocked, this refresh would write to the filters and schedule plots.
    const QSignalBlocker blocker(m_filterTable);
    m_filterTable->setRowCount(int(m_xyFilters.size()));
    for (int r = 0; r < m_xyFilters.size(); ++r) {
        const XyFilter& filter = m_xyFilters.at(r);
        auto* on = new QTableWidgetItem;
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(filter.enabled ? Qt::Checked : Qt::Unchecked);
        m_filterTable->setItem(r, 0, on);
        m_filterTable->setItem(r, 1, new QTableWidgetItem(filter.field));
        m_filterTable->setItem(r, 2, new QTableWidgetItem(filter.mode == 1 ? QStringLiteral("Values")
                                                                           : QStringLiteral("Range")));
        m_filterTable->setItem(r, 3, new QTableWidgetItem(filter.criteria));
    }
    m_filterTable->resizeColumnsToContents();
}

}  // namespace quorrel
