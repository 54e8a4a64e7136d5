#pragma once

#include <QAbstractProxyModel>
#include <QFuture>

#include <functional>
#include <optional>
#include <vector>

namespace quorrel {

// The table's sort over a flat model. Rows stay in source order until sort() is asked for, so a
// new dataset binds without mapping every row; any reset or change of the source's rows or
// columns returns to source order. The order is the one QSortFilterProxyModel gives over the
// display texts: case-sensitive, cells with no value last when ascending, and ties kept in the
// order shown before the sort. With a text source the order is built on a data worker and put in
// place in one step once ready; a later sort or any change of the source's rows or columns
// supersedes it, and a superseded order never lands.
class RowOrderProxyModel : public QAbstractProxyModel {
    Q_OBJECT
public:
    // Each source row's display text in a column, none for a cell with no value.
    using Texts = std::vector<std::optional<QString>>;
    // Called on this model's thread; the job it returns runs on a worker and must hold what it reads.
    using TextSource = std::function<std::function<Texts()>(int column)>;

    explicit RowOrderProxyModel(QObject* parent = nullptr);

    // Without one, sort() orders at once on the calling thread.
    void setTextSource(TextSource source) { m_textSource = std::move(source); }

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
    // A sort was asked for and its order is not in place yet.
    bool sortPending() const { return m_sortPending; }

signals:
    // The order of the last sort asked for is in place.
    void sortApplied();

private:
    struct Order {
        std::vector<int> sourceRowOf;  // empty: source order
        std::vector<int> rowOfSource;
    };
    static Order inverted(std::vector<int> sourceRowOf);
    void applyOrder(Order order);

    int sourceRow(int row) const;
    int proxyRow(int row) const;
    void beginSourceChange();
    void endSourceChange();

    std::vector<int> m_sourceRowOf;  // empty: source order
    std::vector<int> m_rowOfSource;
    TextSource m_textSource;
    QFuture<Order> m_pending;  // the order of the last sort asked for, while not in place
    bool m_sortPending = false;
    quint64 m_generation = 0;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace quorrel
