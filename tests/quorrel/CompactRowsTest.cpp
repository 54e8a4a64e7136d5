/*
 * Checks that the compact row storage gives back the same cells as plain lists of strings. Awkward
 * lines are split the plain way and serve as the reference; the compact rows are built in bulk,
 * row by row, by joining two sets or by the parsers, and then compared cell by cell. Further tests
 * change cells, copy the rows and read cells as numbers straight from UTF-8. The last one compares
 * a large file read from disk with the same text parsed from memory.
 */
#include "quorrel/CompactRows.h"
#include "quorrel/Parsers.h"

#include "core/NumberParse.h"
#include "datareaders/DelimitedText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorrel;

namespace {

// Quotes, empty fields, non-ASCII, a trailing delimiter, a lone field and an empty line's split.
const QStringList kAwkwardLines = {
    QStringLiteral("\"a,b\",\"say \"\"hi\"\"\",3"),
    QStringLiteral(",,"),
    QStringLiteral("Zürich,東京,−1.5,ñ"),
    QStringLiteral("1,2,"),
    QStringLiteral("lone"),
    QStringLiteral(" padded , 1e-3 ,-99999"),
    QString(),
};

// Repeats the seven lines in turn, so row r holds line r % 7 and a row that ends up in the wrong
// place usually shows.
QList<QStringList> plainSplit(qsizetype rowCount)
{
    QList<QStringList> rows;
    for (qsizetype r = 0; r < rowCount; ++r)
        rows.append(qirdata::splitDelimitedLine(kAwkwardLines.at(r % kAwkwardLines.size()), QLatin1Char(',')));
    return rows;
}

void expectSameCells(const CompactRows& compact, const QList<QStringList>& plain)
{
    ASSERT_EQ(compact.size(), plain.size());
    for (qsizetype r = 0; r < plain.size(); ++r) {
        const QStringList& row = plain.at(r);
        // Stops at a wrong field count, so the loop below doesn't compare cells that one side
        // lacks.
        ASSERT_EQ(compact.fieldCount(r), row.size()) << r;
        for (int c = 0; c < row.size(); ++c)
            ASSERT_EQ(compact.cell(r, c), row.at(c)) << r << "," << c;
        // Reading one cell past the end of a row must give an empty string, as callers may ask for
        // columns that a short row doesn't have.
        EXPECT_EQ(compact.cell(r, int(row.size())), QString()) << r;
    }
}

}  // namespace

TEST(QuorrelCompactRows, HoldTheSameCellsAsThePlainSplit)
{
    // Enough rows for several conversion blocks, so cells are found across block seams.
    const QList<QStringList> plain = plainSplit(40'000);
    // Hands over a temporary copy, so plain stays whole for the comparison.
    expectSameCells(CompactRows::fromRows(QList<QStringList>(plain)), plain);

    CompactRows appended;
    for (const QStringList& row : plain.mid(0, 50))
        appended.append(row);
    CompactRows tail = CompactRows::fromRows(plain.mid(50));
    appended.append(std::move(tail));
    expectSameCells(appended, plain);
    EXPECT_TRUE(appended == plain);
    // The longest row is the one starting with Zürich, with four fields.
    EXPECT_EQ(appended.longestRow(), 4);
}

TEST(QuorrelCompactRows, ClearingACellKeepsItsNeighbours)
{
    QList<QStringList> plain = plainSplit(kAwkwardLines.size());
    CompactRows compact = CompactRows::fromRows(QList<QStringList>(plain));
    // Covers first, middle and last cells, one that is already empty (3, 2), the lone cell of a
    // row (4, 0), and the same cell cleared twice.
    const QList<std::pair<int, int>> cleared = {{0, 1}, {2, 0}, {2, 3}, {3, 2}, {4, 0}, {5, 2}, {5, 2}};
    for (const auto& [r, c] : cleared) {
        compact.clearCell(r, c);
        plain[r][c].clear();
    }
    compact.clearCell(1, 7);  // past the row's end: nothing to blank
    expectSameCells(compact, plain);
}

TEST(QuorrelCompactRows, ACopyKeepsItsCellsWhileTheOriginalChanges)
{
    // A sort on a worker reads a copy while the window's rows may change.
    const QList<QStringList> plain = plainSplit(kAwkwardLines.size());
    CompactRows original = CompactRows::fromRows(QList<QStringList>(plain));
    const CompactRows copy = original;
    // Blanking, appending and squeezing each touch the original's storage, and none of them may
    // show through in the copy.
    original.clearCell(0, 1);
    original.append(QStringList{"new", "row"});
    original.squeeze();
    expectSameCells(copy, plain);
    EXPECT_EQ(original.size(), copy.size() + 1);
    EXPECT_EQ(original.cell(0, 1), QString());
    EXPECT_EQ(original.cell(original.size() - 1, 1), QStringLiteral("row"));
}

TEST(QuorrelCompactRows, CellsReadAsNumbersLikeTheirText)
{
    // Several entries are more than one byte per character in UTF-8: the minus sign, the Arabic
    // digit and the wide spaces. The long one is the exact decimal expansion of the double nearest
    // to 0.1 with ten zeros added.
    const QStringList cells = {QStringLiteral("1,5"),   QStringLiteral(" 2.5 "), QStringLiteral("−3"),
                               QStringLiteral("1e-3"),  QStringLiteral("abc"),   QString(),
                               QStringLiteral("0.1000000000000000055511151231257827021181583404541015625")
                                   + QStringLiteral("0000000000"),
                               QStringLiteral("٣"), QStringLiteral("\u00A0 4\u2003"), QStringLiteral("1,5,6"),
                               QStringLiteral("1.5,2"), QStringLiteral("-inf"), QStringLiteral("nan"),
                               QStringLiteral("1 000"), QStringLiteral(" ,5 "), QStringLiteral("1e999")};
    for (const QString& text : cells) {
        double expected = std::nan("");
        double actual = std::nan("");
        // The text parser sets the expectation, so the list needs no results of its own: both must
        // accept or refuse the same cells. Accepted values are compared exactly, without a
        // tolerance.
        const bool expectedOk = core::parseFlexibleDouble(QStringView(text), &expected);
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(parseFlexibleCell(utf8, &actual), expectedOk) << text.toStdString();
        if (expectedOk) {
            EXPECT_EQ(actual, expected) << text.toStdString();
        }
    }
}

TEST(QuorrelCompactRows, ParsedTextKeepsTheSplitCells)
{
    // Leaves out the seventh, empty line. The header line is not among the rows, so six remain.
    const QString text = QStringLiteral("h1,h2,h3,h4\n") + kAwkwardLines.mid(0, 6).join(QLatin1Char('\n'));
    const ParseResult result = parseDelimitedText(text, QLatin1Char(','), true, 1, false, 0);
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    expectSameCells(result.rows, plainSplit(6));
}

// Files big enough for the reader's parallel blocks: the blocks' rows follow the first rows.
TEST(QuorrelCompactRows, BigFileKeepsTheRowsInOrder)
{
    QTemporaryDir dir;
    QByteArray body = "Line,Name,Value\n";
    // Long rows keep the row count, and so the test's time, small.
    const QByteArray padding(120, 'x');
    // Gives about fourteen thousand rows. Every fifth one ends in an extra comma and so has four
    // fields under three headers, and the quoted name holds a comma, which must not split the
    // field.
    for (int i = 0; body.size() < (2 << 20) + 4096; ++i)
        body += QByteArray::number(i) + ",\"Zürich, " + QByteArray::number(i % 13) + padding + "\","
                + QByteArray::number(i * 0.25) + (i % 5 == 0 ? ",\n" : "\n");
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    file.close();

    // The delimiter and the header flag are left open here but given for the text, so the results
    // match just when the file reader works out both correctly.
    const ParseResult fromFile = parseDelimitedFile(path, std::nullopt, std::nullopt, 1, false, 0);
    const ParseResult fromText =
        parseDelimitedText(QString::fromUtf8(body), QLatin1Char(','), true, 1, false, 0);
    ASSERT_TRUE(fromFile.ok) << fromFile.errorText.toStdString();
    ASSERT_TRUE(fromText.ok) << fromText.errorText.toStdString();
    EXPECT_EQ(fromFile.headers, fromText.headers);
    ASSERT_EQ(fromFile.rows.size(), fromText.rows.size());
    for (qsizetype r = 0; r < fromText.rows.size(); ++r) {
        ASSERT_EQ(fromFile.rows.fieldCount(r), fromText.rows.fieldCount(r)) << r;
        for (int c = 0; c < fromText.rows.fieldCount(r); ++c)
            ASSERT_EQ(fromFile.rows.cellUtf8(r, c), fromText.rows.cellUtf8(r, c)) << r;
    }
    EXPECT_EQ(fromFile.numericColumns, fromText.numericColumns);
}
