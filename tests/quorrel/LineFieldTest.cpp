/*
 * Runs tables of coordinates through the line labelling and compares labels, line count and
 * invalid count. A row's step is measured from the last valid row, and a label is raised by the
 * increment at each break.
 */
#include "quorrel/LineField.h"

#include <gtest/gtest.h>

#include <cmath>

using quorrel::deriveLineLabels;

TEST(QuorrelLineField, LinesBreakWhereStepsExceedTheSeparation)
{
    const double nan = std::nan("");
    const struct {
        const char* name;
        QList<double> x;
        QList<double> y;
        // Only a larger step breaks the line: from (0, 0) to (3, 4) is exactly 5, so separation 5
        // keeps one line.
        double separation;
        qint64 start;
        qint64 increment;
        QStringList labels;
        qint64 lines;
        qint64 invalid;
    } cases[] = {
        {"three groups", {0, 1, 100, 101, 300}, {0, 0, 0, 0, 0}, 50, 1000, 10,
         {"1000", "1000", "1010", "1010", "1020"}, 3, 0},
        {"separation 0: repeats stay", {0, 0, 1, 1}, {5, 5, 5, 5}, 0, 1, 1, {"1", "1", "2", "2"}, 2, 0},
        {"a step equal to the separation stays", {0, 3}, {0, 4}, 5, 7, 1, {"7", "7"}, 1, 0},
        {"invalid rows break nothing", {0, nan, 10, std::numeric_limits<double>::infinity()}, {0, 0, 0, 0}, 15, 1, 1,
         {"1", "", "1", ""}, 1, 2},
        {"first rows invalid", {nan, nan, 5}, {0, 0, 0}, 1, 42, 1, {"", "", "42"}, 1, 2},
        {"negative start", {0, 100, 200}, {0, 0, 0}, 10, -5, 10, {"-5", "5", "15"}, 3, 0},
        {"short views count as invalid", {0}, {0}, 10, 1, 1, {"1", ""}, 1, 1},
    };
    for (const auto& c : cases) {
        // The row count comes from the expected labels, which lets the last case ask for two rows
        // with coordinates for only one.
        const qsizetype rows = c.labels.size();
        const auto result = deriveLineLabels(c.x, c.y, rows, c.separation, c.start, c.increment);
        EXPECT_EQ(result.labels, c.labels) << c.name;
        EXPECT_EQ(result.lineCount, c.lines) << c.name;
        EXPECT_EQ(result.invalidCount, c.invalid) << c.name;
        EXPECT_TRUE(result.anyValid) << c.name;
    }
    EXPECT_FALSE(deriveLineLabels({nan}, {1}, 1, 10, 1, 1).anyValid);
}
