// The STATS tab: per column, the count, range and mean of its numbers and the cells without one.

#include "quorrel/widgets/QuorrelWindow.h"

#include "quorrel/ColumnStatistics.h"

#include <QTabWidget>
#include <QTableWidget>

namespace quorrel {

// Fills the statistics table with one row per loaded column, recomputing all of them on each
// refresh. The guarded entry does this only while the table's tab is in front, so callers can use
// it after a table change without working for a hidden tab.
void QuorrelWindow::refreshColumnStatisticsIfShown()
{
    if (m_tabs && m_statsTable && m_tabs->currentWidget() == m_statsTable->parentWidget())
        refreshColumnStatistics();
}

void QuorrelWindow::refreshColumnStatistics()
{
    const int columns = int(m_headers.size());
    m_statsTable->setRowCount(columns);
    for (int c = 0; c < columns; ++c) {
        const ColumnStatistics stats = computeColumnStatistics(numericColumnValues(c), m_rows, c);
        // A column past the end of m_noDataCounts is shown with no no-data cells.
        const qsizetype noData = c < m_noDataCounts.size() ? m_noDataCounts.at(c) : 0;
        // withoutNumber includes the no-data cells: 12 without a number, 5 of them no-data, show
        // as 5 and 7.
        const QString cells[] = {m_headers.at(c),
                                 QString::number(stats.count),
                                 formatColumnValue(stats.min, stats.count),
                                 formatColumnValue(stats.max, stats.count),
                                 formatStatistic(stats.mean, stats.count),
                                 QString::number(noData),
                                 QString::number(stats.withoutNumber - noData)};
        for (int k = 0; k < 7; ++k)
            m_statsTable->setItem(c, k, new QTableWidgetItem(cells[k]));
    }
    m_statsTable->resizeColumnsToContents();
}

}  // namespace quorrel
