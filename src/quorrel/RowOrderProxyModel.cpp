#include "quorrel/RowOrderProxyModel.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace quorrel {

namespace {

// QSortFilterProxyModel's rule for texts: no value sorts after every value.
bool textLess(const QVariant& left, const QVariant& right)
{
    if (!left.isValid())
        return false;
    if (!right.isValid())
        return true;
    return left.toString().compare(right.toString(), Qt::CaseSensitive) < 0;
}

}  // namespace

RowOrderProxyModel::RowOrderProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

void RowOrderProxyModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_sourceRowOf.clear();
    m_rowOfSource.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        using M = QAbstractItemModel;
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
    beginResetModel();
}

void RowOrderProxyModel::endSourceChange()
{
    m_sourceRowOf.clear();
    m_rowOfSource.clear();
    endResetModel();
}

QModelIndex RowOrderProxyModel::index(int row, int column, const QModelIndex& parent) const
{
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
    if (orientation == Qt::Vertical && section >= 0 && section < rowCount())
        section = sourceRow(section);
    return source->headerData(section, orientation, role);
}

void RowOrderProxyModel::sort(int column, Qt::SortOrder order)
{
    QAbstractItemModel* source = sourceModel();
    const bool natural = !source || column < 0 || column >= source->columnCount();
    if (natural && !isSorted())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList sources;
    sources.reserve(before.size());
    for (const QModelIndex& index : before)
        sources.append(mapToSource(index));
    // Equal texts keep the order shown before, so one sort after another orders by both.
    std::vector<int> sorted = std::move(m_sourceRowOf);
    m_sourceRowOf.clear();
    m_rowOfSource.clear();
    if (!natural) {
        const int rows = source->rowCount();
        if (sorted.size() != std::size_t(rows)) {
            sorted.resize(static_cast<std::size_t>(rows));
            std::iota(sorted.begin(), sorted.end(), 0);
        }
        // Each cell's text is made once, not at every comparison.
        std::vector<QVariant> keys(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r)
            keys[std::size_t(r)] = source->index(r, column).data(Qt::DisplayRole);
        auto less = [&keys](int a, int b) { return textLess(keys[std::size_t(a)], keys[std::size_t(b)]); };
        if (order == Qt::AscendingOrder)
            std::stable_sort(sorted.begin(), sorted.end(), less);
        else
            std::stable_sort(sorted.begin(), sorted.end(), [&less](int a, int b) { return less(b, a); });
        m_rowOfSource.resize(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i)
            m_rowOfSource[std::size_t(sorted[i])] = int(i);
        m_sourceRowOf = std::move(sorted);
    }
    QModelIndexList after;
    after.reserve(sources.size());
    for (const QModelIndex& index : std::as_const(sources))
        after.append(mapFromSource(index));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace quorrel
