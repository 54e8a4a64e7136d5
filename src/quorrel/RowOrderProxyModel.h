#pragma once

#include <QAbstractProxyModel>

#include <vector>

namespace quorrel {

// The table's sort over a flat model. Rows stay in source order until sort() is asked for, so a
// new dataset binds without mapping every row; any reset or change of the source's rows or
// columns returns to source order. The order is the one QSortFilterProxyModel gives over the
// display texts: case-sensitive, cells with no value last when ascending, and ties kept in the
// order shown before the sort.
class RowOrderProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit RowOrderProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A column outside the source returns to source order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    bool isSorted() const { return !m_sourceRowOf.empty(); }

private:
    int sourceRow(int row) const;
    int proxyRow(int row) const;
    void beginSourceChange();
    void endSourceChange();

    std::vector<int> m_sourceRowOf;  // empty: source order
    std::vector<int> m_rowOfSource;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace quorrel
