#include "core/DataWorkPool.h"
#include "quorrel/CompactRows.h"
#include "quorrel/QuorrelGridModel.h"
#include "quorrel/RowOrderProxyModel.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QThreadPool>

#include <atomic>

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

TEST(QuorrelRowOrderProxy, SortsOnAWorkerAndASupersededOrderNeverLands)
{
    // The data pool of a 2-core machine: a sort after a sort waits on a worker for the first one,
    // which waits for its texts on the same pool.
    struct SmallPool {
        int before = core::dataWorkPool()->maxThreadCount();
        SmallPool() { core::dataWorkPool()->setMaxThreadCount(2); }
        ~SmallPool() { core::dataWorkPool()->setMaxThreadCount(before); }
    } smallPool;
    Table table({{"0", "b", "x"}, {"1", "a", "y"}, {"2", "b", "y"}, {"3", "a", "x"}, {"4", "c"}, {"5", "a", "y"}});
    RowOrderProxyModel proxy;
    proxy.setSourceModel(&table.model);
    // The first text job of each round waits at the gate; every job says when it has read its texts.
    QSemaphore gate;
    std::atomic<int> asked{0};
    std::atomic<int> read{0};
    proxy.setTextSource([&](int column) {
        const bool held = asked++ == 0;
        return [texts = table.model.displayTextsJob(column), held, &gate, &read] {
            if (held)
                gate.acquire();
            RowOrderProxyModel::Texts out = texts();
            ++read;
            return out;
        };
    });
    int landed = 0;
    int layouts = 0;
    QObject::connect(&proxy, &RowOrderProxyModel::sortApplied, [&landed] { ++landed; });
    QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, [&layouts] { ++layouts; });
    const QStringList natural = ids(proxy);
    const QPersistentModelIndex held(proxy.index(0, 1));  // "b" of row 0

    // Asked for and not in place: the table shows its rows as before and answers meanwhile.
    proxy.sort(1, Qt::AscendingOrder);
    EXPECT_TRUE(proxy.sortPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(proxy), natural);
    EXPECT_EQ(proxy.index(4, 1).data().toString(), QStringLiteral("c"));
    // A later sort supersedes it, ordering ties as the first would have left them.
    proxy.sort(2, Qt::DescendingOrder);
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !proxy.sortPending(); }, 20000));
    QSortFilterProxyModel reference;
    reference.setDynamicSortFilter(false);
    reference.setSourceModel(&table.model);
    reference.sort(1, Qt::AscendingOrder);
    reference.sort(2, Qt::DescendingOrder);
    EXPECT_EQ(ids(proxy), ids(reference));
    // Row 4 has no third cell: first when descending.
    EXPECT_EQ(ids(proxy), (QStringList{"4", "1", "5", "2", "3", "0"}));
    EXPECT_EQ(landed, 1);
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(held.row(), 5);
    EXPECT_EQ(held.data().toString(), QStringLiteral("b"));

    // New rows supersede a sort under way, and so does a return to source order.
    for (const bool reset : {true, false}) {
        asked = 0;
        read = 0;
        proxy.sort(0, Qt::DescendingOrder);
        if (reset) {
            table.model.beginBind();
            table.model.endBind();
        } else {
            proxy.sort(-1);
        }
        EXPECT_FALSE(proxy.sortPending());
        gate.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return read == 1; }, 20000));
        QTest::qWait(20);
        EXPECT_EQ(ids(proxy), natural) << "reset " << reset;
        EXPECT_FALSE(proxy.isSorted());
        EXPECT_EQ(landed, 1);
    }
}
