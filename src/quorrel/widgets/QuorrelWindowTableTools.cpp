// Tools that add columns to the loaded table: grid sampling.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/NumberParse.h"
#include "quorrel/GridPointSampler.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cmath>
#include <string_view>
#include <vector>

namespace quorrel {

QString QuorrelWindow::askOpenFileName(const QString& title, const QString& folder, const QString& filters)
{
    if (m_openFileHook)
        return m_openFileHook(title, folder, filters);
    if (m_headless)
        return {};
    return QFileDialog::getOpenFileName(this, title, folder, filters);
}

void QuorrelWindow::appendTableColumn(const QString& name, const std::function<QByteArray(qsizetype)>& cellOf)
{
    const int n = int(m_headers.size());
    CompactRows rows;
    std::vector<QByteArrayView> fields;
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        const int present = m_rows.fieldCount(r);
        fields.clear();
        for (int c = 0; c < std::max(present, n); ++c)
            fields.push_back(c < present ? m_rows.cellUtf8(r, c) : QByteArrayView());
        const QByteArray cell = cellOf(r);
        // Cells beyond the names move one place right.
        fields.insert(fields.begin() + n, QByteArrayView(cell));
        rows.append(fields.data(), qsizetype(fields.size()));
    }
    rows.squeeze();
    m_rows = std::move(rows);
    m_headers.append(name);
    m_noDataCounts.resize(m_headers.size(), 0);
    refreshTable();
    populateColumnChoices();
    updateCoordinateBoundsSummary();
    updateLoadSummary();
    updateSelectionSummary();
}

void QuorrelWindow::sampleGrid()
{
    const QString title = QStringLiteral("Sample grid");
    if (m_headers.isEmpty() || m_rows.isEmpty()) {
        inform(title, QStringLiteral("Load data before sampling a grid."));
        return;
    }
    const int xColumn = m_roleColumns[XRole];
    const int yColumn = m_roleColumns[YRole];
    if (xColumn < 0 || yColumn < 0) {
        warn(title, QStringLiteral("Assign X and Y columns in the local dataset before sampling."));
        return;
    }
    const QString folder =
        m_currentFile.trimmed().isEmpty() ? QDir::currentPath() : QFileInfo(m_currentFile).absolutePath();
    const QString path = askOpenFileName(QStringLiteral("Select grid to sample"), folder,
                                         QStringLiteral("Grid files (*.ers *.grd);;ER Mapper grid (*.ers);;"
                                                        "Geosoft grid (*.grd);;All files (*)"));
    if (path.isEmpty())
        return;
    GridPointSampler sampler;
    QString error;
    if (!sampler.open(path, &error)) {
        critical(title, error.isEmpty() ? QStringLiteral("Failed to open grid.") : error);
        return;
    }
    const QString name = uniqueSampleColumnName(QFileInfo(path).completeBaseName(), m_headers);
    auto number = [this](qsizetype row, int column, double* value) {
        if (column >= m_rows.fieldCount(row))
            return false;
        const QByteArrayView cell = m_rows.cellUtf8(row, column);
        return core::parseFlexibleDouble(std::string_view(cell.data(), std::size_t(cell.size())), value);
    };
    qsizetype matched = 0;
    qsizetype invalid = 0;
    qsizetype outside = 0;
    appendTableColumn(name, [&](qsizetype row) {
        double x = 0.0;
        double y = 0.0;
        if (!number(row, xColumn, &x) || !number(row, yColumn, &y)) {
            ++invalid;
            return QByteArray();
        }
        const std::optional<double> value = sampler.sample(x, y);
        if (!value) {
            ++outside;
            return QByteArray();
        }
        ++matched;
        return formatSampleValue(*value);
    });
    showStatus(QStringLiteral("Sampled grid '%1' into column '%2' (%3 matched, %4 invalid XY, %5 outside grid).")
                   .arg(QFileInfo(path).fileName(), name)
                   .arg(matched)
                   .arg(invalid)
                   .arg(outside),
               7000);
}

}  // namespace quorrel
