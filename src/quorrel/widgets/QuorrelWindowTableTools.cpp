// Tools that add columns to the loaded table: grid sampling and the line field.

#include "quorrel/widgets/QuorrelWindow.h"

#include "core/NumberParse.h"
#include "quorrel/GridPointSampler.h"
#include "quorrel/LineField.h"
#include "quorrel/widgets/TextFileJob.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>
#include <cmath>
#include <optional>
#include <limits>
#include <string_view>
#include <vector>

namespace quorrel {

// Adds a column to the loaded table, either values sampled from a grid file or line numbers
// derived from the X/Y spacing. Both tools build a complete new table through tableWithColumn and
// hand it to applyTableColumn, which swaps it in and then refreshes what depends on it. Grid
// sampling does the building in a cancellable job on a worker, while the line field is built
// directly in the calling thread. Until the swap, the shown table is untouched, so a refusal or a
// cancelled job leaves it as it was.
QString QuorrelWindow::askOpenFileName(const QString& title, const QString& folder, const QString& filters)
{
    // The hook is asked before the headless test, so it can supply a path even when no dialog may
    // be shown.
    if (m_openFileHook)
        return m_openFileHook(title, folder, filters);
    // An empty path is also what a dismissed dialog returns, so callers need one test for both.
    if (m_headless)
        return {};
    return QFileDialog::getOpenFileName(this, title, folder, filters);
}

namespace {

// `rows` with column `column` (a new one after the `names` named columns when it equals that
// count) holding `cellOf(row)`. Runs on any thread; nothing when `cancel` is raised.
std::optional<CompactRows> tableWithColumn(const CompactRows& rows, int names, int column,
                                           const std::function<QByteArray(qsizetype)>& cellOf,
                                           std::atomic_int* progress = nullptr,
                                           const std::atomic_int* cancel = nullptr)
{
    const bool append = column >= names;
    CompactRows out;
    std::vector<QByteArrayView> fields;
    const qsizetype count = rows.size();
    for (qsizetype r = 0; r < count; ++r) {
        // The mask is true for row 0 and then once in 16384 rows, which keeps the atomic
        // operations out of most passes.
        if ((r & 0x3fff) == 0) {
            if (cancel && cancel->load() != 0)
                return std::nullopt;
            // Progress is in thousandths: row 16384 of 50000 stores 327. The multiplication is
            // done in qsizetype, before the narrowing to int.
            if (progress)
                progress->store(int(r * 1000 / count));
        }
        const int present = rows.fieldCount(r);
        fields.clear();
        // Short rows are padded with empty fields so that the new cell lands in its column.
        // Appending to 4 named columns pads a row of 2 fields to 4 and then inserts the fifth;
        // replacing column 3 in the same row also pads it to 4 and overwrites the last.
        for (int c = 0; c < std::max(present, column + (append ? 0 : 1)); ++c)
            fields.push_back(c < present ? rows.cellUtf8(r, c) : QByteArrayView());
        // Kept in a local because fields holds just a view of its bytes, which must stay alive
        // until the append below. cellOf is called once per row, in row order, so it may keep
        // counts.
        const QByteArray cell = cellOf(r);
        if (append)  // cells beyond the names move one place right
            fields.insert(fields.begin() + names, QByteArrayView(cell));
        else
            fields[std::size_t(column)] = QByteArrayView(cell);
        out.append(fields.data(), qsizetype(fields.size()));
    }
    out.squeeze();
    return out;
}

}  // namespace

// The result is dereferenced unchecked because no cancel flag is passed, and without one
// tableWithColumn always returns a table.
void QuorrelWindow::writeTableColumn(int column, const QString& name,
                                     const std::function<QByteArray(qsizetype)>& cellOf)
{
    applyTableColumn(column, name, *tableWithColumn(m_rows, int(m_headers.size()), column, cellOf));
}

void QuorrelWindow::applyTableColumn(int column, const QString& name, CompactRows rows)
{
    // Taken before the header is appended: n is then the index of the new column, while
    // m_headers.size() has moved on by one.
    const int n = int(m_headers.size());
    const bool append = column >= n;
    m_rows = std::move(rows);
    if (append)
        m_headers.append(name);
    else
        m_headers[column] = name;
    // Only this column's parsed values are dropped; the other named columns keep their cells, so
    // their cached numbers still hold.
    m_parsedNumericColumns.remove(append ? n : column);
    m_parsedNumericRanges.remove(append ? n : column);
    m_columnsWithoutNumbers.remove(append ? n : column);
    clearDerivedColumnCaches();
    // Grows the counts to cover a new column. The next line also resets the count of a replaced
    // column, whose old no-data cells are gone.
    m_noDataCounts.resize(m_headers.size(), 0);
    m_noDataCounts[append ? n : column] = 0;
    // The refreshes come last because they read rows, headers, counts and caches, which must agree
    // by then.
    refreshTable();
    populateColumnChoices();
    refreshColumnStatisticsIfShown();
    updateCoordinateBoundsSummary();
    updateLoadSummary();
    updateSelectionSummary();
}

// Checks the data and the X/Y roles, claims the single text file slot, asks for a grid and samples
// it at each row's coordinates in a worker. Rows that give no value get an empty cell, so the
// table keeps its row count.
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
    // The table is sampled while the window turns: a load landing meanwhile would be overwritten.
    if (isParsing() || loadInFlight()) {
        inform(title, QStringLiteral("Wait for the data to finish loading."));
        return;
    }
    // Claimed before the file dialog opens, since that dialog runs an event loop in which another
    // command could be started.
    if (!startTextFileCommand())
        return;
    const auto finished = qScopeGuard([this] { m_textFileJobRunning = false; });
    const QString folder =
        m_currentFile.trimmed().isEmpty() ? QDir::currentPath() : QFileInfo(m_currentFile).absolutePath();
    QPointer<QuorrelWindow> self(this);
    const QString path = askOpenFileName(QStringLiteral("Select grid to sample"), folder,
                                         QStringLiteral("Grid files (*.ers *.grd);;ER Mapper grid (*.ers);;"
                                                        "Geosoft grid (*.grd);;All files (*)"));
    // The dialog's event loop may have seen the window destroyed, in which case self is null and
    // no member may be touched.
    if (!self || path.isEmpty())
        return;
    const QString name = uniqueSampleColumnName(QFileInfo(path).completeBaseName(), m_headers);
    // The grid is opened and every row sampled on a data worker, from copies of the table (they
    // share its storage); the new table replaces the shown one only when the whole of it is made.
    struct Outcome {
        bool opened = false;
        QString error;
        std::optional<CompactRows> rows;
        qsizetype matched = 0;
        qsizetype invalid = 0;
        qsizetype outside = 0;
    };
    TextFileJob<Outcome> job(this, title, QStringLiteral("Sampling the grid..."));
    // Holds a reference to the local job, so it must be emptied before the job goes out of scope;
    // textFileJobMayReport does that.
    m_cancelTextFileJob = [&job] { emit job.dialog()->canceled(); };
    const int names = int(m_headers.size());
    // The worker gets copies and pointers into job, never this, so it reads no window member from
    // another thread.
    Outcome outcome = job.run(
        [rows = m_rows, names, xColumn, yColumn, path, progress = &job.progress, cancel = &job.cancel,
         gate = m_textFileTaskGate] {
            if (gate)
                gate();
            Outcome result;
            GridPointSampler sampler;
            result.opened = sampler.open(path, &result.error);
            if (!result.opened)
                return result;
            // Gives false both for a row too short to have the column and for text that is not a
            // number; sampling counts the two alike as invalid.
            auto number = [&rows](qsizetype row, int column, double* value) {
                if (column >= rows.fieldCount(row))
                    return false;
                const QByteArrayView cell = rows.cellUtf8(row, column);
                return core::parseFlexibleDouble(std::string_view(cell.data(), std::size_t(cell.size())), value);
            };
            // Passing names as the column as well asks for an append. Each finished row raises
            // exactly one of the three counters, so for 100 rows they might read 80 matched, 5
            // invalid and 15 outside.
            result.rows = tableWithColumn(
                rows, names, names,
                [&](qsizetype row) {
                    double x = 0.0;
                    double y = 0.0;
                    if (!number(row, xColumn, &x) || !number(row, yColumn, &y)) {
                        ++result.invalid;
                        return QByteArray();
                    }
                    const std::optional<double> value = sampler.sample(x, y);
                    if (!value) {
                        ++result.outside;
                        return QByteArray();
                    }
                    ++result.matched;
                    return formatSampleValue(*value);
                },
                progress, cancel);
            return result;
        },
        [&job] {
            job.dialog()->setLabelText(QStringLiteral("Cancelling; the table stays as it was..."));
            job.dialog()->setCancelButton(nullptr);
            // A QProgressDialog hides itself when cancelled, so it is shown again to cover the
            // time the worker needs to notice the flag.
            job.dialog()->show();
        },
        [&job] { job.dialog()->setValue(job.progress.load()); });
    if (!self || !textFileJobMayReport())
        return;
    // A grid that failed to open also leaves rows empty, so this has to be tested before the
    // cancelled case.
    if (!outcome.opened) {
        critical(title, outcome.error.isEmpty() ? QStringLiteral("Failed to open grid.") : outcome.error);
        return;
    }
    // With the grid open, rows is missing only if the cancel flag stopped tableWithColumn.
    if (!outcome.rows) {
        showStatus(sampleGridCancelledText(), 5000);
        return;
    }
    applyTableColumn(names, name, std::move(*outcome.rows));
    showStatus(QStringLiteral("Sampled grid '%1' into column '%2' (%3 matched, %4 invalid XY, %5 outside grid).")
                   .arg(QFileInfo(path).fileName(), name)
                   .arg(outcome.matched)
                   .arg(outcome.invalid)
                   .arg(outcome.outside),
               7000);
}

// Numbers the rows by line from the distance between X/Y positions and writes the numbers to the
// column named Line, or to a new one if there is none. The checks, the dialog and the derivation
// come before the first change to the table.
void QuorrelWindow::addLineFieldFromXySeparation()
{
    const QString title = QStringLiteral("Add line field from X/Y separation");
    if (isParsing() || loadInFlight()) {
        inform(title, QStringLiteral("Wait for the data to finish loading."));
        return;
    }
    if (m_rows.isEmpty()) {
        inform(title, QStringLiteral("Load data before adding a line field."));
        return;
    }
    const int columns = int(m_headers.size());
    const int xColumn = m_roleColumns[XRole];
    const int yColumn = m_roleColumns[YRole];
    // The roles must also lie within the present headers and differ, because both columns are read
    // in full below.
    if (xColumn < 0 || yColumn < 0 || xColumn >= columns || yColumn >= columns || xColumn == yColumn) {
        warn(title, QStringLiteral("Assign separate X and Y columns in the data table."));
        return;
    }
    // The scan goes on after a match so that a second Line column is noticed. Case and outer
    // blanks are ignored: " LINE " counts.
    int lineColumn = -1;
    for (int c = 0; c < columns; ++c) {
        if (m_headers.at(c).trimmed().compare(QLatin1String("Line"), Qt::CaseInsensitive) != 0)
            continue;
        if (lineColumn >= 0) {
            warn(title, QStringLiteral("Multiple fields are named Line. No changes were made."));
            return;
        }
        lineColumn = c;
    }
    // xColumn is known to be 0 or more here, so a lineColumn of -1 cannot match it.
    if (lineColumn == xColumn || (lineColumn >= 0 && lineColumn == yColumn)) {
        warn(title, QStringLiteral("The Line field is mapped to X or Y and cannot be replaced."));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("quorrelLineFieldDialog"));
    dialog.setWindowTitle(title);
    auto* form = new QFormLayout(&dialog);
    auto* separation = new QDoubleSpinBox(&dialog);
    separation->setDecimals(3);
    separation->setRange(0.0, std::numeric_limits<double>::max());
    separation->setValue(50.0);
    auto* start = new QSpinBox(&dialog);
    start->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    start->setValue(1000);
    auto* increment = new QSpinBox(&dialog);
    // Starting at 1 rules out a zero or negative increment.
    increment->setRange(1, std::numeric_limits<int>::max());
    increment->setValue(10);
    form->addRow(QStringLiteral("X/Y separation (coordinate units):"), separation);
    form->addRow(QStringLiteral("Start line number:"), start);
    form->addRow(QStringLiteral("Line number increment:"), increment);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Asked after the settings are accepted, with Cancel as the default, so pressing Enter does
    // not overwrite the field.
    if (lineColumn >= 0
        && QMessageBox::question(this, title,
                                 QStringLiteral("Replace the values in the existing '%1' field?").arg(m_headers.at(lineColumn)),
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
               != QMessageBox::Yes)
        return;

    const LineLabels result = deriveLineLabels(numericColumnValues(xColumn), numericColumnValues(yColumn), m_rows.size(),
                                               separation->value(), start->value(), increment->value());
    // Tested before the write, so an existing Line column is not replaced by one without a single
    // number.
    if (!result.anyValid) {
        warn(title, QStringLiteral("No rows have valid X and Y coordinates."));
        return;
    }
    // An index equal to the column count means append: with 6 columns and no Line field the target
    // is 6.
    const int target = lineColumn >= 0 ? lineColumn : columns;
    // The header is rewritten along with the cells, so a column found as " line " ends up named
    // "Line".
    writeTableColumn(target, QStringLiteral("Line"),
                     [&](qsizetype row) { return result.labels.at(row).toLatin1(); });
    // Follows the write because a new column does not exist before it.
    setRoleColumn(LineRole, target);
    m_tabs->setCurrentWidget(m_dataTab);
    showStatus(QStringLiteral("Line field updated: %1 lines, %2 rows without valid X/Y. Use File > Save to file to keep it.")
                   .arg(result.lineCount)
                   .arg(result.invalidCount),
               7000);
}

}  // namespace quorrel
