/*
 * Presents a flat source model in another row order by keeping two inverse permutations, source
 * row by shown row and shown row by source row. Both empty means source order, and index mapping,
 * headers and change signals all go through them. Structural signals from the source are turned
 * into a reset of this model that drops the order. sort() builds a new order either directly or on
 * a pool thread, and applyOrder() is the one place that installs it, carrying persistent indexes
 * along. A generation counter, raised by each sort and each source change, lets a finished job
 * tell whether its result is still wanted.
 */
#include "quorrel/RowOrderProxyModel.h"

#include "core/DataWorkPool.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>
#include <utility>

namespace quorrel {

namespace {

// QSortFilterProxyModel's rule for texts: no value sorts after every value.
bool textLess(const std::optional<QString>& left, const std::optional<QString>& right)
{
    // Two missing values compare as equal here, which the strict weak ordering of std::stable_sort
    // requires.
    if (!left)
        return false;
    if (!right)
        return true;
    // Compares characters, not numbers: "10" sorts before "9", and "B" before "a".
    return left->compare(*right, Qt::CaseSensitive) < 0;
}

// Equal texts keep their places in `rows` (source order when empty), so one sort after another
// orders by both.
std::vector<int> sortedRows(const RowOrderProxyModel::Texts& texts, std::vector<int> rows, Qt::SortOrder order)
{
    // A starting order of another length cannot index these texts, so it is replaced by 0, 1, 2
    // and so on.
    if (rows.size() != texts.size()) {
        rows.resize(texts.size());
        std::iota(rows.begin(), rows.end(), 0);
    }
    auto less = [&texts](int a, int b) { return textLess(texts[std::size_t(a)], texts[std::size_t(b)]); };
    // Descending swaps the arguments rather than reversing the result, since a reversal would also
    // turn ties around. It puts missing values first.
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(), less);
    else
        std::stable_sort(rows.begin(), rows.end(), [&less](int a, int b) { return less(b, a); });
    return rows;
}

}  // namespace

RowOrderProxyModel::RowOrderProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

void RowOrderProxyModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    // Only the connections made here are cut, so those the base class or other code holds to the
    // old source stay untouched.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_sourceRowOf.clear();
    m_rowOfSource.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        using M = QAbstractItemModel;
        // Each "about to" signal is paired with its completion signal, so beginResetModel() and
        // endResetModel() stay balanced around the source's change.
        auto begin = [this] { beginSourceChange(); };
        auto end = [this] { endSourceChange(); };
        m_connections = {
            connect(source, &M::modelAboutToBeReset, this, begin),
            connect(source, &M::modelReset, this, end),
            connect(source, &M::rowsAboutToBeInserted, this, begin),
            connect(source, &M::rowsInserted, this, end),
            connect(source, &M::rowsAboutToBeRemoved, this, begin),
            connect(source, &M::rowsRemoved, this, end),
            connect(source, &M::rowsAboutToBeMoved, this, begin),
            connect(source, &M::rowsMoved, this, end),
            connect(source, &M::columnsAboutToBeInserted, this, begin),
            connect(source, &M::columnsInserted, this, end),
            connect(source, &M::columnsAboutToBeRemoved, this, begin),
            connect(source, &M::columnsRemoved, this, end),
            connect(source, &M::columnsAboutToBeMoved, this, begin),
            connect(source, &M::columnsMoved, this, end),
            connect(source, &M::layoutAboutToBeChanged, this, begin),
            connect(source, &M::layoutChanged, this, end),
            connect(source, &M::dataChanged, this,
                    [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                        // In source order the range maps straight across. Once sorted, its two
                        // corners could land in any order, say source rows 1 and 2 at shown rows 5
                        // and 0, so the changed columns are reported over all rows.
                        if (!isSorted()) {
                            emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight), roles);
                            return;
                        }
                        // Sorted rows of a source range are scattered.
                        if (rowCount() > 0)
                                emit dataChanged(index(0, topLeft.column()),
                                             index(rowCount() - 1, bottomRight.column()), roles);
                    }),
            connect(source, &M::headerDataChanged, this, [this](Qt::Orientation orientation, int first, int last) {
                if (orientation == Qt::Vertical && isSorted() && rowCount() > 0)
                    emit headerDataChanged(orientation, 0, rowCount() - 1);
                else
                    emit headerDataChanged(orientation, first, last);
            }),
        };
    }
    endResetModel();
}

void RowOrderProxyModel::beginSourceChange()
{
    // A sort under way was of rows that are about to change.
    ++m_generation;
    // Dropping the handle does not stop a running job; the raised generation makes its watcher
    // discard the outcome. Clearing the pending flag keeps the next sort from chaining onto an
    // order of the old rows.
    m_pending = {};
    m_sortPending = false;
    beginResetModel();
}

void RowOrderProxyModel::endSourceChange()
{
    // The vectors go before endResetModel(), so views that query during the reset signal already
    // see source order at the new size.
    m_sourceRowOf.clear();
    m_rowOfSource.clear();
    endResetModel();
}

QModelIndex RowOrderProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    // Refuses the -1 that proxyRow() gives for an unknown row, so a failed mapping ends as an
    // invalid index.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex RowOrderProxyModel::parent(const QModelIndex&) const
{
    return {};
}

QModelIndex RowOrderProxyModel::sibling(int row, int column, const QModelIndex& index) const
{
    return index.isValid() ? this->index(row, column) : QModelIndex();
}

int RowOrderProxyModel::rowCount(const QModelIndex& parent) const
{
    // Counts come from the source, not from the permutation, which is empty while unsorted.
    const QAbstractItemModel* source = sourceModel();
    return parent.isValid() || !source ? 0 : source->rowCount();
}

int RowOrderProxyModel::columnCount(const QModelIndex& parent) const
{
    const QAbstractItemModel* source = sourceModel();
    return parent.isValid() || !source ? 0 : source->columnCount();
}

int RowOrderProxyModel::sourceRow(int row) const
{
    // Unsorted rows pass through unchecked, and range checks are left to the callers. With an
    // order in place, a row outside it gives -1.
    if (m_sourceRowOf.empty())
        return row;
    return row >= 0 && std::size_t(row) < m_sourceRowOf.size() ? m_sourceRowOf[std::size_t(row)] : -1;
}

int RowOrderProxyModel::proxyRow(int row) const
{
    if (m_rowOfSource.empty())
        return row;
    return row >= 0 && std::size_t(row) < m_rowOfSource.size() ? m_rowOfSource[std::size_t(row)] : -1;
}

QModelIndex RowOrderProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    QAbstractItemModel* source = sourceModel();
    // An index of another model is refused, as its row would be misread as a shown row.
    if (!source || !proxyIndex.isValid() || proxyIndex.model() != this)
        return {};
    return source->index(sourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex RowOrderProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return {};
    return index(proxyRow(sourceIndex.row()), sourceIndex.column());
}

QVariant RowOrderProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return {};
    // Vertical headers travel with their rows: if source row 7 is shown first, section 0 carries
    // the header of row 7. Horizontal sections pass unchanged.
    if (orientation == Qt::Vertical && section >= 0 && section < rowCount())
        section = sourceRow(section);
    return source->headerData(section, orientation, role);
}

void RowOrderProxyModel::sort(int column, Qt::SortOrder order)
{
    QAbstractItemModel* source = sourceModel();
    const bool natural = !source || column < 0 || column >= source->columnCount();
    ++m_generation;  // what is under way no longer lands
    if (natural) {
        m_pending = {};
        m_sortPending = false;
        // An empty Order clears both vectors. This path does not emit sortApplied().
        if (isSorted())
            applyOrder({});
        return;
    }
    if (!m_textSource) {
        const int rows = source->rowCount();
        Texts texts(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const QVariant value = source->index(r, column).data(Qt::DisplayRole);
            // An invalid value leaves the slot empty, while an empty string counts as a value and
            // sorts first when ascending.
            if (value.isValid())
                texts[std::size_t(r)] = value.toString();
        }
        // Starting from the shown order makes sorts cumulative: by column 1, then by column 0,
        // leaves equal cells of column 0 in column 1's order.
        applyOrder(inverted(sortedRows(texts, m_sourceRowOf, order)));
        emit sortApplied();
        return;
    }
    // After a sort not yet in place, from the order it makes, as if it had landed.
    m_pending = QtConcurrent::run(core::dataWorkPool(), [texts = m_textSource(column), order, chained = m_sortPending,
                                                          before = m_pending, shown = m_sourceRowOf]() mutable {
        std::vector<int> rows;
        if (chained) {
            const core::DataWorkWait waiting;
            // Blocks until the earlier job is done and copies its order. If that job threw,
            // result() rethrows, so this job fails too.
            rows = before.result().sourceRowOf;
        } else {
            rows = std::move(shown);
        }
        // The inverse is built on the worker as well, leaving only the swap and the index
        // remapping to the model's thread.
        return inverted(sortedRows(texts(), std::move(rows), order));
    });
    m_sortPending = true;
    auto* watcher = new QFutureWatcher<Order>(this);
    // The generation is captured by value when the sort is asked for; a later sort or source
    // change makes the two differ. Connecting before setFuture() ensures that a job already
    // finished is still noticed.
    connect(watcher, &QFutureWatcher<Order>::finished, this, [this, watcher, generation = m_generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        // Cleared before the result is taken, so a failed job also ends the pending state.
        m_pending = {};
        m_sortPending = false;
        Order order;
        try {
            // Taking empties the shared result. That is harmless here because a chained sort would
            // have raised the generation and returned above, leaving the result for its own job to
            // read.
            order = watcher->future().takeResult();
        } catch (...) {
            return;  // the order shown stays
        }
        applyOrder(std::move(order));
        emit sortApplied();
    });
    watcher->setFuture(m_pending);
}

RowOrderProxyModel::Order RowOrderProxyModel::inverted(std::vector<int> sourceRowOf)
{
    // Expects a permutation of 0 to n-1, as each entry is used as an index: {2, 0, 1} gives {1, 2,
    // 0}, so source row 2 is shown at row 0.
    Order order;
    order.rowOfSource.resize(sourceRowOf.size());
    for (std::size_t i = 0; i < sourceRowOf.size(); ++i)
        order.rowOfSource[std::size_t(sourceRowOf[i])] = int(i);
    order.sourceRowOf = std::move(sourceRowOf);
    return order;
}

void RowOrderProxyModel::applyOrder(Order order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as a view's selection, must follow their rows. They are mapped to
    // the source under the old order here, and back under the new one after the swap; mapping
    // later would attach them to different rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList sources;
    sources.reserve(before.size());
    for (const QModelIndex& index : before)
        sources.append(mapToSource(index));
    m_sourceRowOf = std::move(order.sourceRowOf);
    m_rowOfSource = std::move(order.rowOfSource);
    QModelIndexList after;
    after.reserve(sources.size());
    for (const QModelIndex& index : std::as_const(sources))
        after.append(mapFromSource(index));
    // Both lists match entry by entry, which changePersistentIndexList() relies on.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace quorrel
