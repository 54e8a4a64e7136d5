/*
 * Presents a bound table to Qt views, or a single status cell in its place while message mode is
 * on. The model keeps pointers to the headers, rows and numeric lists, and makes each cell's text
 * when a view asks for it. Rows can be announced in portions, so a view need not take in a large
 * table at once. Two methods return jobs that carry their own copies of what they read, so the
 * jobs can run on a worker without going through the model.
 */
#include "quorrel/QuorrelGridModel.h"

#include "quorrel/CompactRows.h"

#include "core/DataWorkPool.h"
#include "ui/common/ImportFieldNames.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorrel {

namespace {

// What a cell shows: its number at full precision in Float mode, nothing for an array leader in
// Plot mode, else its text; none past the row's end.
std::optional<QString> displayText(const CompactRows& rows, qsizetype row, int column, const QList<double>* floats,
                                   bool blank)
{
    // Tested first, so a short row yields no value at all, which data() passes on as an invalid
    // QVariant and not as an empty string.
    if (column >= rows.fieldCount(row))
        return std::nullopt;
    // A numeric list too short for this row falls through to the cell's text.
    if (floats && floats->size() > row) {
        // 17 significant digits are enough to read the same double back, so 0.1 shows as
        // 0.10000000000000001. A value that is not finite shows as an empty text.
        const double value = floats->at(row);
        return std::isfinite(value) ? QString::asprintf("%.17g", value) : QString();
    }
    if (blank)
        return QString();
    return rows.cell(row, column);
}

}  // namespace

QuorrelGridModelImpl::QuorrelGridModelImpl(QObject* parent) : QAbstractTableModel(parent) {}

int QuorrelGridModelImpl::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (m_messageMode)
        return 1;
    // -1 in m_announced means every row is visible. Otherwise it is the number shown so far: 5000
    // announced out of 1000000 makes the views see 5000.
    const qsizetype rows = m_rows ? m_rows->size() : 0;
    return int(m_announced < 0 ? rows : std::min(rows, m_announced));
}

// Returns whether rows are still held back, so a caller can repeat until it gets false. With 1000
// rows, 400 announced and a count of 500, rows 400 to 899 are inserted and the result is true; the
// next call adds the last 100 and returns false.
bool QuorrelGridModelImpl::announceMoreRows(qsizetype count)
{
    if (m_messageMode || !m_rows || m_announced < 0)
        return false;
    const qsizetype rows = m_rows->size();
    const qsizetype first = std::min(rows, m_announced);
    // At least one row is added even for a count of zero or less, so a repeating caller still
    // reaches the end.
    const qsizetype end = std::min(rows, first + std::max<qsizetype>(1, count));
    if (end > first) {
        beginInsertRows({}, int(first), int(end - 1));
        // Must change between the begin and end calls, because rowCount reads it and views expect
        // the new count once the insertion ends.
        m_announced = end;
        endInsertRows();
    }
    if (m_announced >= rows)
        m_announced = -1;
    return m_announced >= 0;
}

int QuorrelGridModelImpl::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (m_messageMode)
        return 1;
    return m_headers ? int(m_headers->size()) : 0;
}

QVariant QuorrelGridModelImpl::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    if (m_messageMode) {
        if (index.row() == 0 && index.column() == 0)
            return m_message.isEmpty() ? QStringLiteral("Loading...") : m_message;
        return {};
    }
    if (!m_rows || !m_headers || index.row() >= m_rows->size() || index.column() >= m_headers->size())
        return {};
    const int column = index.column();
    const std::optional<QString> text = displayText(*m_rows, index.row(), column, floatValues(column), blanked(column));
    return text ? QVariant(*text) : QVariant();
}

// The pointer leads into the bound map and holds only while that map is unchanged. Null means the
// column shows its text, either because Float mode is off or because it has no numeric list.
const QList<double>* QuorrelGridModelImpl::floatValues(int column) const
{
    if (!m_floatValues || !m_parsedNumeric)
        return nullptr;
    const auto found = m_parsedNumeric->constFind(column);
    return found != m_parsedNumeric->cend() ? &*found : nullptr;
}

bool QuorrelGridModelImpl::blanked(int column) const
{
    // Any entry for the column is enough here, whereas headerData and arrayValuesForCell also
    // require the column to be its own leader.
    return m_plotArrays && m_arrayLeaderOfColumn && m_arrayLeaderOfColumn->contains(column);
}

// Everything the job needs is captured now, so binding another table later does not affect it. The
// result has one entry per table row, including rows not yet announced.
std::function<std::vector<std::optional<QString>>()> QuorrelGridModelImpl::displayTextsJob(int column) const
{
    if (m_messageMode || !m_rows || !m_headers || column < 0 || column >= m_headers->size())
        return [rows = rowCount()] { return std::vector<std::optional<QString>>(std::size_t(rows)); };
    const QList<double>* floats = floatValues(column);
    return [rows = *m_rows, column, floats = floats ? std::optional(*floats) : std::nullopt, blank = blanked(column)] {
        std::vector<std::optional<QString>> texts(static_cast<std::size_t>(rows.size()));
        // Blocks of rows on every worker: a million texts take about a second on one.
        constexpr qsizetype kBlock = 16384;
        std::vector<qsizetype> starts;
        for (qsizetype start = 0; start < rows.size(); start += kBlock)
            starts.push_back(start);
        const core::DataWorkWait waiting;  // a sort runs this job on a data worker
        QtConcurrent::blockingMap(core::dataWorkPool(), starts, [&](const qsizetype& start) {
            const qsizetype end = std::min(rows.size(), start + kBlock);
            // The list already has its full size and each row fills its own entry, so the workers
            // need no lock.
            for (qsizetype r = start; r < end; ++r)
                texts[std::size_t(r)] = displayText(rows, r, column, floats ? &*floats : nullptr, blank);
        });
        return texts;
    };
}

// Finds each column's longest cell by length and makes a text for that one alone, which spares
// building a string for every cell.
std::function<QStringList()> QuorrelGridModelImpl::widestTextsJob() const
{
    if (m_messageMode || !m_rows || !m_headers)
        return [] { return QStringList(); };
    const int columns = int(m_headers->size());
    std::vector<std::optional<QList<double>>> floats(static_cast<std::size_t>(columns));
    std::vector<char> blank(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        if (const QList<double>* values = floatValues(c))
            floats[std::size_t(c)] = *values;
        blank[std::size_t(c)] = blanked(c) ? 1 : 0;
    }
    return [rows = *m_rows, columns, floats = std::move(floats), blank = std::move(blank)] {
        // Lengths only (bytes of the cell, characters of a Float number): one text per column is made.
        constexpr qsizetype kBlock = 16384;
        std::vector<qsizetype> starts;
        for (qsizetype start = 0; start < rows.size(); start += kBlock)
            starts.push_back(start);
        struct Longest {
            qsizetype row = -1;
            qsizetype length = 0;
        };
        // One slot per block, found from its first row: 32768 / 16384 is slot 2. Workers thus
        // write apart and the results are merged afterwards.
        std::vector<std::vector<Longest>> found(starts.size());
        const core::DataWorkWait waiting;
        QtConcurrent::blockingMap(core::dataWorkPool(), starts, [&](const qsizetype& start) {
            std::vector<Longest>& longest = found[std::size_t(start / kBlock)];
            longest.assign(std::size_t(columns), {});
            const qsizetype end = std::min(rows.size(), start + kBlock);
            // The longest output, such as a negative number with 17 digits and a three-digit
            // exponent, takes 24 characters.
            char number[64];
            for (qsizetype r = start; r < end; ++r) {
                const int present = std::min(columns, rows.fieldCount(r));
                for (int c = 0; c < present; ++c) {
                    if (blank[std::size_t(c)])
                        continue;
                    const std::optional<QList<double>>& values = floats[std::size_t(c)];
                    // Stays 0 for a number that is not finite, matching the empty text shown for
                    // it.
                    qsizetype length = 0;
                    if (values && values->size() > r) {
                        const double value = values->at(r);
                        // As "%.17g" writes it.
                        if (std::isfinite(value))
                            length = std::to_chars(number, number + sizeof number, value, std::chars_format::general, 17).ptr
                                     - number;
                    } else {
                        // Bytes only approximate the width: "é" counts as 2, so accented text may
                        // be picked over a slightly longer plain one.
                        length = rows.cellUtf8(r, c).size();
                    }
                    // Strictly greater, so the first of equally long cells wins and an empty one
                    // is not picked. The merge compares the same way with blocks in row order,
                    // which keeps the result independent of thread timing.
                    if (length > longest[std::size_t(c)].length)
                        longest[std::size_t(c)] = {r, length};
                }
            }
        });
        QStringList texts;
        for (int c = 0; c < columns; ++c) {
            Longest best;
            for (const std::vector<Longest>& block : found) {
                if (block[std::size_t(c)].length > best.length)
                    best = block[std::size_t(c)];
            }
            const std::optional<QList<double>>& values = floats[std::size_t(c)];
            // A column without any non-empty cell still adds an empty string, so the list lines up
            // with the columns.
            texts << (best.row < 0 ? QString()
                                   : displayText(rows, best.row, c, values ? &*values : nullptr, blank[std::size_t(c)] != 0)
                                         .value_or(QString()));
        }
        return texts;
    };
}

QVariant QuorrelGridModelImpl::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (m_messageMode) {
        if (section == 0 && role == Qt::DisplayRole)
            return QStringLiteral("Status");
        return {};
    }
    if (!m_headers || section < 0 || section >= m_headers->size())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // A label set by setHeaderDecoration comes before the column's own name, even if that
        // label is empty.
        if (const auto label = m_headerLabels.constFind(section); label != m_headerLabels.cend())
            return *label;
        const QString& text = m_headers->at(section);
        // Only the array's leader shows the shared base name, and only when its name splits into
        // base and index. Other members keep their full name.
        if (m_plotArrays && m_arrayLeaderOfColumn && m_arrayLeaderOfColumn->value(section, -1) == section) {
            const ui::ArrayFieldName name = ui::parseArrayFieldName(text);
            if (name.index >= 0 && !name.baseName.isEmpty())
                return name.baseName;
        }
        return text;
    }
    case Qt::BackgroundRole:
        if (const auto brush = m_headerBackgrounds.constFind(section); brush != m_headerBackgrounds.cend())
            return *brush;
        return {};
    case Qt::ForegroundRole:
        if (const auto brush = m_headerForegrounds.constFind(section); brush != m_headerForegrounds.cend())
            return *brush;
        return {};
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}

void QuorrelGridModelImpl::showStatusMessage(const QString& text)
{
    // A full reset, since the table's shape changes to one row and one column. The bound pointers
    // stay as they are.
    beginResetModel();
    m_messageMode = true;
    m_message = text.trimmed().isEmpty() ? QStringLiteral("Loading...") : text;
    endResetModel();
}

// Stores the pointers without copying, so the tables must outlive the binding. It sends no model
// signal itself, and header decorations from the previous table remain until cleared.
void QuorrelGridModelImpl::bind(const QStringList* headers, const CompactRows* rows,
                                const QMap<int, QList<double>>* parsedNumeric,
                                const QMap<int, int>* arrayLeaderOfColumn,
                                const QMap<int, QList<int>>* arrayMembersOfLeader, bool plotArrays, bool floatValues,
                                qsizetype firstRows)
{
    m_headers = headers;
    m_rows = rows;
    m_parsedNumeric = parsedNumeric;
    m_arrayLeaderOfColumn = arrayLeaderOfColumn;
    m_arrayMembersOfLeader = arrayMembersOfLeader;
    m_plotArrays = plotArrays;
    m_floatValues = floatValues;
    m_messageMode = false;
    m_message.clear();
    // Holding rows back makes sense only if some remain: 5000 first rows of a 3000-row table
    // become -1, all visible, while 0 starts with none.
    m_announced = firstRows < 0 || !rows || firstRows >= rows->size() ? -1 : firstRows;
}

void QuorrelGridModelImpl::clearHeaderDecorations()
{
    m_headerLabels.clear();
    m_headerBackgrounds.clear();
    m_headerForegrounds.clear();
    const int columns = columnCount();
    // Without columns the range would run from 0 to -1, so no signal is sent.
    if (columns > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
}

void QuorrelGridModelImpl::setHeaderDecoration(int column, const QString& label, const QBrush& background,
                                               const QBrush& foreground)
{
    m_headerLabels.insert(column, label);
    m_headerBackgrounds.insert(column, background);
    m_headerForegrounds.insert(column, foreground);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Succeeds only for a leader column in Plot mode, and leaves `out` untouched when it fails.
bool QuorrelGridModelImpl::arrayValuesForCell(int row, int column, QList<double>* out) const
{
    if (!out || !m_plotArrays || !m_arrayLeaderOfColumn || !m_arrayMembersOfLeader || !m_parsedNumeric || !m_rows
        || row < 0 || row >= m_rows->size())
        return false;
    const auto leader = m_arrayLeaderOfColumn->constFind(column);
    if (leader == m_arrayLeaderOfColumn->cend() || *leader != column)
        return false;
    const QList<int> members = m_arrayMembersOfLeader->value(column);
    if (members.isEmpty())
        return false;
    out->clear();
    out->reserve(members.size());
    for (int member : members) {
        const auto values = m_parsedNumeric->constFind(member);
        // A member without a number for this row adds NaN, so positions in the array are kept:
        // members 4, 5, 6 with no list for 5 give three values, the middle one NaN.
        out->append(values != m_parsedNumeric->cend() && row < values->size() ? values->at(row) : std::nan(""));
    }
    return true;
}

}  // namespace quorrel
