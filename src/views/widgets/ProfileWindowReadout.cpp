/*
 * Builds the station readout of the profile window: a table of channel amplitudes, the decay
 * plot's tooltip and a clipboard copy. refreshStationTable merges the selected station's decay
 * curves into rows keyed by gate and time, drops hidden components, orders the columns, then fills
 * and sizes the widget. Copying reads the finished table cells, not stationData, so the clipboard
 * holds the rounded text on screen. The widgets are optional members, so the functions test them
 * for null before use.
 */
#include "views/widgets/ProfileWindow.h"

#include "core/Nan.h"
#include "core/TemComponentKey.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/ProfileComponents.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// One component column. The trimmed key decides which curves share the column; header and units
// come from the first curve that created it.
struct StationColumn {
    QString key;
    QString header;
    QString units;
};

// One gate and time pair. values runs parallel to the column list, with NaN where a component has
// no sample, so both must grow and be reordered together.
struct StationRow {
    int gateIndex = 0;
    double timeMs = 0.0;
    QList<double> values;
};

// A cell without an item yields an empty string, which keeps later cells of the line in their own
// column.
QString cellText(const QTableWidgetItem* item)
{
    return item ? item->text() : QString();
}

}  // namespace

// Gives one header line and one line per row, tab between cells and no newline at the end. A table
// with headers but no rows still returns its header line.
QString stationTableText(const QTableWidget* table)
{
    if (!table || table->columnCount() == 0)
        return {};
    QStringList lines;
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells.append(cellText(table->horizontalHeaderItem(c)));
    lines.append(cells.join(QLatin1Char('\t')));
    for (int r = 0; r < table->rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < table->columnCount(); ++c)
            cells.append(cellText(table->item(r, c)));
        lines.append(cells.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

void ProfileWindow::refreshStationTable()
{
    if (!stationTable)
        return;
    // clear() removes items and headers but keeps the row and column counts, so the empty case
    // below has to zero them itself.
    stationTable->clear();
    if (!stationSelected || stationData.decays.isEmpty()) {
        stationTable->setColumnCount(0);
        stationTable->setRowCount(0);
        stationTable->setFixedHeight(2 * stationTable->frameWidth() + stationTable->horizontalHeader()->sizeHint().height());
        stationTable->setToolTip(tr("No station TEM values"));
        return;
    }

    const int visibilityRows = std::max(1, stackedRowCount);
    QList<StationColumn> columns;
    QHash<QString, int> columnOfKey;
    QList<StationRow> tableRows;
    QHash<QString, int> rowOfKey;
    // The key falls back from id to componentKey to component, then to a name built from the
    // curve's position: the third curve with nothing set becomes component_3.
    for (qsizetype i = 0; i < stationData.decays.size(); ++i) {
        const ui::StationTemDecay& curve = stationData.decays[i];
        QString key = curve.id.trimmed();
        if (key.isEmpty())
            key = curve.componentKey.trimmed();
        if (key.isEmpty())
            key = curve.component.trimmed();
        if (key.isEmpty())
            key = QStringLiteral("component_%1").arg(i + 1);
        // One stacked row that hides the component is enough to leave it out of the table; the
        // loop stops at the first such row.
        bool hidden = false;
        for (int r = 0; r < visibilityRows && !hidden; ++r)
            hidden = !ui::componentVisibleInRow(key, rowSettingsAt(r));
        if (hidden)
            continue;
        // Curves with the same key share a column, and a later sample for the same gate and time
        // overwrites the earlier one.
        int column = columnOfKey.value(key, -1);
        if (column < 0) {
            QString header = curve.label.trimmed();
            for (const QString& fallback : {curve.component, curve.componentKey}) {
                if (header.isEmpty())
                    header = fallback.trimmed();
            }
            if (header.isEmpty())
                header = tr("Component %1").arg(i + 1);
            column = int(columns.size());
            columns.append({key, header, curve.units.trimmed()});
            columnOfKey.insert(key, column);
            // Rows made by earlier curves need a blank slot for the new column, or values[column]
            // below would run past their end.
            for (StationRow& row : tableRows)
                row.values.append(core::kNaN);
        }
        for (const auto& [time, amplitude, gate] : curve.samples) {
            // A NaN time would also break the ordering that the row sort depends on.
            if (!std::isfinite(time) || gate < 0)
                continue;
            // Seventeen significant digits identify a double exactly, so the same gate at two
            // slightly different times gives two rows. Gate 3 at 0.5 has the key 3|0.5.
            const QString rowKey = QStringLiteral("%1|%2").arg(gate).arg(time, 0, 'g', 17);
            int row = rowOfKey.value(rowKey, -1);
            if (row < 0) {
                row = int(tableRows.size());
                tableRows.append({gate, time, QList<double>(columns.size(), core::kNaN)});
                rowOfKey.insert(rowKey, row);
            }
            tableRows[row].values[column] = amplitude;
        }
    }

    if (!columns.isEmpty()) {
        QHash<QString, int> position;
        for (qsizetype i = 0; i < temComponents.size(); ++i)
            position.insert(temComponents[i].first, int(i));
        QList<int> order(columns.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts indices, not columns, so one permutation can serve headers and values. Components
        // listed in temComponents come first in that order, the rest follow by header and then
        // key. If column 0 is unlisted, column 1 has position 2 and column 2 has position 0, order
        // becomes 2, 1, 0.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const auto pa = position.constFind(columns[a].key);
            const auto pb = position.constFind(columns[b].key);
            const bool ka = pa != position.cend();
            const bool kb = pb != position.cend();
            if (ka != kb)
                return ka;
            if (ka && *pa != *pb)
                return *pa < *pb;
            const int c = QString::localeAwareCompare(columns[a].header, columns[b].header);
            if (c != 0)
                return c < 0;
            return columns[a].key.compare(columns[b].key, Qt::CaseInsensitive) < 0;
        });
        // Ascending indices mean nothing moved, so the copying is skipped.
        if (!std::is_sorted(order.cbegin(), order.cend())) {
            QList<StationColumn> sorted;
            for (const int i : std::as_const(order))
                sorted.append(columns[i]);
            columns = sorted;
            for (StationRow& row : tableRows) {
                QList<double> values;
                for (const int i : std::as_const(order))
                    values.append(row.values[i]);
                row.values = values;
            }
        }
    }
    std::sort(tableRows.begin(), tableRows.end(), [](const StationRow& a, const StationRow& b) {
        return a.gateIndex != b.gateIndex ? a.gateIndex < b.gateIndex : a.timeMs < b.timeMs;
    });

    // Two leading columns hold channel number and time, which is why component c is written to
    // column c + 2.
    stationTable->setColumnCount(int(columns.size()) + 2);
    stationTable->setRowCount(int(tableRows.size()));
    QStringList headers{tr("Ch #"), tr("Time (ms)")};
    for (const StationColumn& column : std::as_const(columns))
        headers.append(column.units.isEmpty() ? column.header : QStringLiteral("%1 (%2)").arg(column.header, column.units));
    stationTable->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < stationTable->columnCount(); ++c) {
        if (QTableWidgetItem* item = stationTable->horizontalHeaderItem(c))
            item->setToolTip(item->text());
    }
    const auto put = [this](int r, int c, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // setItem hands ownership to the table, which deletes the item on the next clear().
        stationTable->setItem(r, c, item);
    };
    for (int r = 0; r < tableRows.size(); ++r) {
        const StationRow& row = tableRows[r];
        // Gates count from zero inside and from one on screen. Times below 1 ms get four decimals,
        // so 0.1234 stays 0.1234 while 12.5 shows as 12.500.
        put(r, 0, QString::number(row.gateIndex + 1));
        put(r, 1, QString::number(row.timeMs, 'f', row.timeMs < 1.0 ? 4 : 3));
        for (int c = 0; c < row.values.size(); ++c)
            put(r, c + 2, std::isfinite(row.values[c]) ? QString::number(row.values[c], 'g', 6) : QString());
    }

    QHeaderView* header = stationTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    QStyleOptionViewItem option;
    option.initFrom(stationTable);
    // The size hints below must be measured with the table's own font, or the widths would not fit
    // the text drawn.
    option.font = stationTable->font();
    option.fontMetrics = QFontMetrics(stationTable->font());
    QAbstractItemDelegate* delegate = stationTable->itemDelegate();
    for (int c = 0; c < stationTable->columnCount(); ++c) {
        // The header text counts too: a clipped "Time (ms)" or unit is no use in a readout.
        int width = std::max(header->minimumSectionSize(), header->sectionSizeHint(c));
        for (int r = 0; r < stationTable->rowCount(); ++r)
            width = std::max(width, delegate->sizeHint(option, stationTable->model()->index(r, c)).width() + 2);
        stationTable->setColumnWidth(c, width);
    }
    stationTable->resizeRowsToContents();
    // Height for the header, the frame, a horizontal scroll bar whether or not it shows, and the
    // full set of rows. Row heights are read only after resizeRowsToContents has set them.
    int height = header->sizeHint().height() + stationTable->horizontalScrollBar()->sizeHint().height()
               + 2 * stationTable->frameWidth();
    for (int r = 0; r < stationTable->rowCount(); ++r)
        height += stationTable->rowHeight(r);
    stationTable->setFixedHeight(height);
    stationTable->setToolTip(tr("TEM channel amplitudes for the current station"));
}

// Joins only the parts that are known: line name, station, then gate time and amplitude while a
// hover is active. Non-finite numbers are left out, so a station of 1250 without a hover adds just
// Station 1250.0 m.
void ProfileWindow::updateDecayPlotToolTip()
{
    if (!decayPlot)
        return;
    if (!stationSelected) {
        decayPlot->setToolTip(tr("Select a station"));
        return;
    }
    QStringList parts;
    if (!stationData.lineName.isEmpty())
        parts.append(stationData.lineName);
    if (std::isfinite(stationData.station))
        parts.append(tr("Station %1 m").arg(stationData.station, 0, 'f', 1));
    if (decayHoverActive) {
        if (std::isfinite(decayHoverTimeMs)) {
            const QString label = decayHoverLabel.isEmpty() ? tr("Component") : decayHoverLabel;
            parts.append(tr("%1 gate %2 ms").arg(label).arg(decayHoverTimeMs, 0, 'f', decayHoverTimeMs < 1.0 ? 3 : 2));
        }
        if (std::isfinite(decayHoverAmplitude))
            parts.append(tr("Amp %1").arg(decayHoverAmplitude, 0, 'g', 4));
    }
    decayPlot->setToolTip(parts.join(QStringLiteral("   ")));
}

// Returns false, with a status message, when there is no table or it has no rows or columns; the
// clipboard is then left as it was.
bool ProfileWindow::copyStationTable()
{
    const QString text = stationTable && stationTable->rowCount() > 0 && stationTable->columnCount() > 0
                             ? stationTableText(stationTable)
                             : QString();
    if (text.isEmpty()) {
        emit statusMessageRequested(tr("No station values to copy."), 3000);
        return false;
    }
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    emit statusMessageRequested(tr("Copied %1 station-value rows to clipboard.").arg(stationTable->rowCount()), 3000);
    return true;
}

void ProfileWindow::showStationTableMenu(const QPoint& pos)
{
    if (!stationTable)
        return;
    QMenu menu(stationTable);
    QAction* copy = menu.addAction(tr("Copy table for Excel"));
    copy->setEnabled(stationTable->rowCount() > 0 && stationTable->columnCount() > 0);
    // exec blocks until the menu closes and returns null when it is dismissed, which cannot equal
    // copy.
    if (menu.exec(stationTable->viewport()->mapToGlobal(pos)) == copy)
        copyStationTable();
}

void ProfileWindow::updateStationPanelVisibility()
{
    const bool table = tableCheck && tableCheck->isChecked();
    if (stationValuesPanel)
        stationValuesPanel->setVisible(table);
    // The decay panel needs both the table check box and decayPanelAllowed, so unticking the table
    // hides the two panels together.
    if (decayPanel)
        decayPanel->setVisible(table && decayPanelAllowed);
}
