/*
 * Compares whole result strings from the selection, coordinate-bounds and load summaries, so
 * rounding, spacing and punctuation are all pinned. The functions take plain values and return
 * text, so the cases share no state and can run in any order.
 */
#include "quorrel/Summaries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorrel;

TEST(QuorrelSummaries, SelectionStatistics)
{
    // Row and column numbers go in from 0 and come out from 1, so {4, 2} reads as Col 3, Row 5.
    // Blank cells count as nulls, while "text" and "inf" count neither as numbers nor as nulls.
    const struct {
        QList<SelectedCell> cells;
        const char* text;
    } cases[] = {
        {{}, "Selection: none"},
        {{{0, 0, "1"}, {1, 0, "2"}, {2, 0, "3"}, {3, 0, "4"}},
         "Mean: 2.500,   Median: 2.500,   Count: 4,   Nulls: 0,   Min: 1.000,   Max: 4.000,   Sum: 10.000,   Col 1,   "
         "Rows 1 to 4,   Selected Cells: 4"},
        {{{0, 0, ""}, {0, 1, " "}, {1, 1, "text"}},
         "Mean: n/a,   Median: n/a,   Count: 0,   Nulls: 2,   Min: n/a,   Max: n/a,   Sum: 0.000,   Cols 1 to 2,   "
         "Rows 1 to 2,   Selected Cells: 3"},
        {{{4, 2, "2,5"}, {4, 2, "inf"}},
         "Mean: 2.500,   Median: 2.500,   Count: 1,   Nulls: 0,   Min: 2.500,   Max: 2.500,   Sum: 2.500,   Col 3,   "
         "Row 5,   Selected Cells: 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectionSummaryText(c.cells), QString::fromUtf8(c.text));
}

TEST(QuorrelSummaries, CoordinateBoundsAndLoadSummary)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // X and Y pair up by position: 1e7 has no partner and nan drops the second pair, leaving (1,
    // 5) and (3, 7).
    EXPECT_EQ(coordinateBoundsText({1, 2, 3, 1e7}, {5, nan, 7}),
              QStringLiteral("Coordinate bounds\nX: 1 to 3\nY: 5 to 7\nPoints: 2"));
    EXPECT_EQ(coordinateBoundsText({nan}, {1}), QStringLiteral("Selected X/Y columns do not contain numeric coordinates."));
    EXPECT_EQ(coordinateBoundsText({1234567.0}, {0.000012345}),
              QStringLiteral("Coordinate bounds\nX: 1.23457e+06 to 1.23457e+06\nY: 1.2345e-05 to 1.2345e-05\nPoints: 1"));

    EXPECT_EQ(loadSummaryText(3, 2, QLatin1Char('\t'), true, false, 0),
              QStringLiteral("Rows loaded: 3  Columns: 2  Delimiter: tab  Header: yes"));
    EXPECT_EQ(loadSummaryText(100, 1, QLatin1Char(' '), false, true, 0),
              QStringLiteral("Rows loaded: 100  Columns: 1  Delimiter: space  Header: no  (preview truncated)"));
    // With a row limit given, its note takes the place of the truncation note.
    EXPECT_EQ(loadSummaryText(500, 1, QLatin1Char(';'), true, true, 500),
              QStringLiteral("Rows loaded: 500  Columns: 1  Delimiter: ;  Header: yes  (limited to 500 rows)"));
}
