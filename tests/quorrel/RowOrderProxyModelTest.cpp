#include "quorrel/CompactRows.h"
#include "quorrel/QuorrelGridModel.h"
#include "quorrel/RowOrderProxyModel.h"

#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

using namespace quorrel;

namespace {

// The grid model over a table whose first column names each source row.
struct Table {
    QStringList headers{"Id", "Text", "Short"};
    CompactRows rows;
    QuorrelGridModelImpl model;

    explicit Table(QList<QStringList> cells)
    {
        rows = CompactRows::fromRows(std::move(cells));
        model.beginBind();
        model.bind(&headers, &rows, nullptr, nullptr, nullptr, false, false);
        model.endBind();
    }
};

QStringList ids(const QAbstractItemModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(model.index(r, 0).data().toString());
    return out;
}

}  // namespace

TEST(QuorrelRowOrderProxy, SortsAsQtsSortProxyDoes)
{
    // Ties (kept in the order the sort before left them), case, numbers as text, empty texts, rows
    // too short to hold a cell (no value: last when ascending), accents and a character beyond 16 bits.
    Table table({{"0", "b", "x"},
                 {"1", "B", ""},
                 {"2", "10"},
                 {"3", "-1", "x"},
                 {"4", "", "y"},
                 {"5", "b"},
                 {"6", "\u00e9", "x"},
                 {"7", "2", "\u00e9"},
                 {"8", QString::fromUtf8("\xf0\x9d\x84\x9e"), "y"},
                 {"9", "\ufffd"},
                 {"10"},
                 {"11", "a", "x"}});
    RowOrderProxyModel proxy;
    proxy.setSourceModel(&table.model);
    QSortFilterProxyModel reference;
    reference.setDynamicSortFilter(false);
    reference.setSourceModel(&table.model);
    const QStringList natural = ids(table.model);
    EXPECT_EQ(ids(proxy), natural);
    EXPECT_FALSE(proxy.isSorted());

    for (int column = 0; column < 3; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            proxy.sort(column, order);
            reference.sort(column, order);
            EXPECT_EQ(ids(proxy), ids(reference)) << "column " << column << " order " << int(order);
            for (int r = 0; r < proxy.rowCount(); ++r) {
                EXPECT_EQ(proxy.mapFromSource(proxy.mapToSource(proxy.index(r, 1))), proxy.index(r, 1));
                EXPECT_EQ(proxy.index(r, 2).data(), reference.index(r, 2).data());
            }
        }
    }

    proxy.sort(-1);
    EXPECT_EQ(ids(proxy), natural);
    EXPECT_FALSE(proxy.isSorted());
    // From the source order, descending: rows without a value first, then ties in source order.
    proxy.sort(2, Qt::DescendingOrder);
    EXPECT_EQ(ids(proxy), (QStringList{"2", "5", "9", "10", "7", "4", "8", "0", "3", "6", "11", "1"}));
}

TEST(QuorrelRowOrderProxy, SelectionFollowsTheSortAndAResetReturnsToSourceOrder)
{
    Table table({{"0", "c"}, {"1", "a"}, {"2", "b"}});
    RowOrderProxyModel proxy;
    proxy.setSourceModel(&table.model);
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Text"));

    const QPersistentModelIndex held(proxy.index(0, 1));  // "c"
    proxy.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(ids(proxy), (QStringList{"1", "2", "0"}));
    EXPECT_EQ(held.row(), 2);
    EXPECT_EQ(held.data().toString(), QStringLiteral("c"));
    EXPECT_EQ(proxy.headerData(0, Qt::Vertical), table.model.headerData(1, Qt::Vertical));

    // A new dataset arrives in its own order, whatever was sorted before.
    int resets = 0;
    QObject::connect(&proxy, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QStringList headers{"Id", "Text"};
    CompactRows rows = CompactRows::fromRows({{"5", "z"}, {"6", "y"}});
    table.model.beginBind();
    table.model.bind(&headers, &rows, nullptr, nullptr, nullptr, false, false);
    table.model.endBind();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(proxy.isSorted());
    EXPECT_EQ(ids(proxy), (QStringList{"5", "6"}));

    // With no rows the column names still show.
    CompactRows none;
    table.model.beginBind();
    table.model.bind(&headers, &none, nullptr, nullptr, nullptr, false, false);
    table.model.endBind();
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(proxy.rowCount(), 0);
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Text"));
}
