#include "import/LinePipeline.h"

#include <gtest/gtest.h>

using namespace qirdata;

namespace {

// A row of `cells` cells of `width` bytes each, as the text reader builds it.
void fillRow(SourceRow& row, int cells, int width)
{
    const QByteArray text(qsizetype(cells) * width, '7');
    row.setText(text);
    for (int i = 0; i < cells; ++i)
        row.addCell(qsizetype(i) * width, qsizetype(i + 1) * width);
}

}  // namespace

// The memory rows waiting for workers hold is what bounds the reading: rows of many short
// cells hold far more in cell spans than in text, and must weigh what they hold.
TEST(LinePool, RowsWeighTheirCellSpansAsWellAsTheirText)
{
    struct Case {
        const char* name;
        int cells;
        int width;
    };
    const Case cases[] = {
        {"one-byte cells", 20000, 1},
        {"typical cells", 200, 10},
        {"one wide cell", 1, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinePool pool(1, [](LineJob&) { return std::unique_ptr<RowInterpreter>(); }, [](LineJob&) {});
        LineJob& job = pool.open();
        RowChunk chunk;
        const int rows = 8;
        for (int i = 0; i < rows; ++i) {
            RoutedRow& row = chunk.next();
            fillRow(row.tokens, c.cells, c.width);
            row.station = false;
        }
        const qsizetype text = qsizetype(rows) * c.cells * c.width;
        const qsizetype spans = qsizetype(rows) * c.cells * 2 * qsizetype(sizeof(qsizetype));
        const LinePool::Load load = pool.add(job, chunk);
        EXPECT_EQ(load.pendingRows, rows);
        EXPECT_GE(load.pendingBytes, text + spans);
        // Not wildly over: the bound must not stall rows that hold little.
        EXPECT_LE(load.pendingBytes, 4 * (text + spans) + 4096);

        // Once interpreted, the rows no longer count.
        pool.close(job);
        std::unique_ptr<LineJob> finished;
        for (int wait = 0; !finished && wait < 500; ++wait)
            finished = pool.takeFinished(std::chrono::milliseconds(20));
        ASSERT_TRUE(finished);
        const LinePool::Load after = pool.load();
        EXPECT_EQ(after.pendingRows, 0);
        EXPECT_EQ(after.pendingBytes, 0);
    }
}
