/*
 * Checks that reading delimited text row by row gives the same headers and rows as reading the
 * whole file at once. One helper sends a text through the whole-file reader, then through the
 * stream as string lists, as spans, and as blocks split on threads. The whole-file result is the
 * expected value, so a rule changed in just one reader shows up as a difference. Further tests
 * cover a file of 400000 rows and a line beyond the length bound. Each SplitRowReader borrows an
 * open stream and is destroyed before that stream is asked for its error or byte count.
 */
#include "ImportTestSupport.h"

#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Records.h"
#include "import/ImportRun.h"
#include "import/TextRowStream.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace qirdata;

namespace {

struct StreamResult {
    bool headerUsed = false;
    QStringList headers;
    QList<QStringList> rows;
};

// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
// assertion. After a failed open it therefore carries on and returns whatever the stream reports.
StreamResult streamAll(const QString& path, const DelimitedRowStream::Options& options)
{
    StreamResult result;
    DelimitedRowStream stream;
    QString error;
    EXPECT_TRUE(stream.open(path, options, &error)) << error.toStdString();
    result.headerUsed = stream.headerUsed();
    result.headers = stream.headers();
    QStringList row;
    // readRow returns false both at the end and on a failure, so the error string has to be looked
    // at after the loop.
    while (stream.readRow(row))
        result.rows.append(row);
    EXPECT_TRUE(stream.errorString().isEmpty());
    return result;
}

// The stream must give exactly what reading the whole file gives.
void expectSameAsWholeFile(const QTemporaryDir& dir, const QByteArray& text, QChar delimiter, bool hasHeader,
                           int headerLine, const QString& prefix, const char* name)
{
    const QString path = importtest::writeFile(dir, QStringLiteral("case.txt"), text);
    DelimitedTextOptions whole;
    whole.delimiter = delimiter;
    whole.hasHeader = hasHeader;
    // Without a header the whole-file reader keeps its default headerLine, while the stream below
    // still gets the caller's value. The comparison thus also requires the stream to ignore
    // headerLine when hasHeader is false.
    if (hasHeader)
        whole.headerLine = headerLine;
    whole.linePrefix = prefix;
    DelimitedTextSample sample;
    QString error;
    // A fatal failure leaves only this helper, so the calling loop goes on with its next case. The
    // name in the message tells which case failed.
    ASSERT_TRUE(readDelimitedText(path, whole, &sample, &error)) << name;

    DelimitedRowStream::Options options;
    options.delimiter = delimiter;
    options.hasHeader = hasHeader;
    options.headerLine = headerLine;
    options.linePrefix = prefix;
    const StreamResult streamed = streamAll(path, options);
    // Compared with what the whole-file reader reports, not with the requested hasHeader, because
    // a text can be too short to have the header line asked for.
    EXPECT_EQ(streamed.headerUsed, sample.hasHeader) << name;
    EXPECT_EQ(streamed.headers, sample.headers) << name;
    EXPECT_EQ(streamed.rows, sample.rows) << name;

    // The rows as spans of one text are the same rows.
    DelimitedRowStream spans;
    ASSERT_TRUE(spans.open(path, options, &error)) << name;
    QList<QStringList> rows;
    SourceRow row;
    // The same SourceRow is refilled on each turn, so its cells are turned into a list before the
    // next read.
    while (spans.readRow(row))
        rows.append(row.toList());
    EXPECT_EQ(rows, sample.rows) << name;

    // Read in blocks of whole lines and split on threads: the same rows, in order.
    for (const int threads : {1, 3}) {
        DelimitedRowStream blocks;
        ASSERT_TRUE(blocks.open(path, options, &error)) << name;
        QList<QStringList> split;
        SourceRow first;
        // The first row is read directly and the reader takes over from the second, which checks
        // the handover. In the "plain" case 1,2,3 comes from readRow and 4,5,6 from the reader. A
        // text without rows skips the split and must leave the list empty.
        if (blocks.readRow(first)) {
            split.append(first.toList());
            ASSERT_TRUE(blocks.canSplitInBlocks()) << name;
            SplitRowReader reader(blocks, threads);
            while (SourceRow* next = reader.next())
                split.append(next->toList());
        }
        EXPECT_TRUE(blocks.errorString().isEmpty()) << name;
        EXPECT_EQ(split, sample.rows) << name << " on " << threads << " threads";
    }
}

}  // namespace

TEST(DelimitedRowStream, MatchesTheWholeFileReader)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        char delimiter;
        bool header;
        int headerLine;
        // Decoded as UTF-8 by the loop below, so the two bytes \xC2\xA7 make a prefix of one
        // character. The delimiter goes through QLatin1Char and is a single byte.
        const char* prefix;
    };
    const Case cases[] = {
        {"plain", "Line,E,N\n1,2,3\n4,5,6\n", ',', true, 1, ""},
        {"no final newline", "Line,E,N\n1,2,3\n4,5,6", ',', true, 1, ""},
        {"crlf and stray cr", "Line,E,N\r\n1,2\r,3\r\n\r\n4,5,6\r", ',', true, 1, ""},
        {"header row 3 counts blank lines", "\n# c\nA,B\n\nX,Y\n1,2\n\n3,4\n", ',', true, 3, "#"},
        {"header line blank", "A,B\n\n1,2\n3,4\n", ',', true, 2, ""},
        {"header past the end", "A,B\n", ',', true, 5, ""},
        {"prefixed header kept", "/ LINE X Y\n1 2 3\n  4   5 6  \n", ' ', true, 1, "/"},
        {"prefix then delimiter", "/,A,B\n1,2\n", ',', true, 1, "/"},
        {"headerless keeps first row", "/,\n1,2\n\n3,4\n", ',', false, 1, "/"},
        {"quotes", "\"a,b\",\"c\"\"d\"\n1,\"2,3\"\n", ',', true, 1, ""},
        {"tabs and empties", "a\tb\t\tc\n1\t\t3\t\n", '\t', true, 1, ""},
        {"utf8 with mark", "\xEF\xBB\xBFL\xC3\xADnea,E\n1,2\n", ',', true, 1, ""},
        {"only blank lines", "\n \n\t\n", ',', true, 1, ""},
        {"empty", "", ',', false, 1, ""},
        {"semicolons, short rows", "A;B;C\n1;2\n1;2;3;4\n;\n", ';', true, 1, ""},
        {"not utf8 among ascii rows", "A,B\n1,2\n\xE9t\xE9,\xFF" "3\n4,5\r\n\xC3,\x80\n", ',', true, 1, ""},
        {"unicode blanks split only decoded rows", "A B\n1\xC2\xA0" "2 3\n\xE2\x80\x83" "4 5\n6\x0B" "7\n", ' ', true, 1, ""},
        {"unicode prefix", "\xC2\xA7,A,B\n\xC2\xA7,1,2\n3,4\n", ',', true, 1, "\xC2\xA7"},
        {"headerless unicode first row", "\xC3\xA9,1\n2,3\n", ',', false, 1, ""},
        {"cells across 16-byte blocks",
         "A,B\n0123456789abcde,0123456789abcdef,,x\n,,,,,,,,,,,,,,,,,\n0123456789abcdefghijk,\"l,m\"\n"
         "0123456789abcde\",\"\n0123456789abcdef;0123456789abcdef;0123456789abcdef;\n",
         ',', true, 1, ""},
    };
    for (const Case& c : cases)
        expectSameAsWholeFile(dir, c.text, QLatin1Char(c.delimiter), c.header, c.headerLine,
                              QString::fromUtf8(c.prefix), c.name);

    // Random texts over a small alphabet that exercises every rule.
    QRandomGenerator random(20240517);
    // The newline is listed twice and so comes up in 2 of 12 draws, which gives short lines and
    // blank ones. A brace list has no terminating zero, so sizeof is exactly the number of
    // characters to choose from.
    const char alphabet[] = {'a', '1', ',', ' ', '\t', '"', '/', '\n', '\n', '\r', ';', '.'};
    for (int i = 0; i < 300; ++i) {
        QByteArray text;
        // Lengths run from 0 to 59, so the empty text can come up too.
        const int length = int(random.bounded(60));
        for (int k = 0; k < length; ++k)
            text += alphabet[random.bounded(int(sizeof(alphabet)))];
        const bool header = random.bounded(2) == 1;
        const int headerLine = 1 + int(random.bounded(3));
        const QString prefix = random.bounded(2) ? QStringLiteral("/") : QString();
        const char delimiter = random.bounded(3) == 0 ? ' ' : ',';
        // The temporary string behind qPrintable lives until the end of this full expression, so
        // the name stays valid for the whole call.
        expectSameAsWholeFile(dir, text, QLatin1Char(delimiter), header, headerLine, prefix,
                              qPrintable(QStringLiteral("random %1").arg(i)));
    }
}

TEST(DelimitedRowStream, RowsCrossChunkBoundariesAndKeptRowsStayIntact)
{
    QTemporaryDir dir;
    // Makes about 5.4 MB of text. The second column is the row number, so a lost, repeated or
    // swapped row fails at its own count.
    QByteArray text = "Line,Value\n";
    for (int i = 0; i < 400000; ++i)
        text += QByteArray::number(i / 1000) + "," + QByteArray::number(i) + ".25\n";
    const QString path = importtest::writeFile(dir, "big.csv", text);
    DelimitedRowStream stream;
    QString error;
    ASSERT_TRUE(stream.open(path, {}, &error));
    EXPECT_EQ(stream.headers(), QStringList({"Line", "Value"}));
    QStringList row;
    QList<QStringList> kept;
    int count = 0;
    while (stream.readRow(row)) {
        ASSERT_EQ(row.size(), 2);
        ASSERT_EQ(row[1], QString::number(count) + QStringLiteral(".25")) << count;
        // Keeps rows 0, 100000, 200000 and 300000, while the same row object is passed to every
        // later readRow. The last one kept has the line cell 300000 / 1000 = 300.
        if (count % 100000 == 0)
            kept.append(row);
        ++count;
    }
    EXPECT_EQ(count, 400000);
    // The count of bytes includes the header line and must reach the full size of the file once
    // the rows are used up.
    EXPECT_EQ(stream.bytesRead(), text.size());
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept[3], QStringList({"300", "300000.25"}));  // copies were not overwritten

    // Split in blocks on threads, the rows come in order, whole, and the reader stops early
    // without waiting for the rest.
    DelimitedRowStream blocks;
    ASSERT_TRUE(blocks.open(path, {}, &error));
    {
        // Here the reader starts straight after open, with no row taken from the stream first.
        SplitRowReader reader(blocks, 4);
        count = 0;
        while (SourceRow* next = reader.next()) {
            ASSERT_EQ(next->size(), 2);
            ASSERT_EQ(next->value(1), QString::number(count) + QStringLiteral(".25")) << count;
            ++count;
        }
        EXPECT_EQ(count, 400000);
    }
    EXPECT_EQ(blocks.bytesRead(), text.size());
    DelimitedRowStream stopped;
    ASSERT_TRUE(stopped.open(path, {}, &error));
    {
        // Only 1000 of the 400000 rows are taken. The end of the scope then destroys the reader
        // with the rest unread, and before the stream it works on.
        SplitRowReader reader(stopped, 4);
        for (int i = 0; i < 1000; ++i)
            ASSERT_NE(reader.next(), nullptr);
    }

    DelimitedRowStream missing;
    EXPECT_FALSE(missing.open(dir.filePath("none.csv"), {}, &error));
    EXPECT_EQ(error, QStringLiteral("Failed to open %1").arg(dir.filePath("none.csv")));
}

// A text without line ends (a binary, a damaged file) stops at the line bound with the file and
// line named, in the header search, the rows, the sniffer and the import run alike.
TEST(DelimitedRowStream, ALineOverTheBoundFailsWithFileAndLine)
{
    QTemporaryDir dir;
    // One byte over the bound and without a newline.
    const QByteArray runaway(qsizetype(gdf2::kMaxTextLineBytes) + 1, 'x');
    const QString header = importtest::writeFile(dir, QStringLiteral("header.csv"), runaway);
    const QString rows = importtest::writeFile(dir, QStringLiteral("rows.csv"), "Line,Station,East,North\nA,1,0,0\n" + runaway);

    QString error;
    // The header is looked for inside open, so a first line that is too long already fails there
    // and not at the first readRow.
    EXPECT_FALSE(DelimitedRowStream().open(header, {}, &error));
    EXPECT_EQ(error, header + QStringLiteral(": line 1 is longer than 64 MiB"));

    DelimitedRowStream stream;
    ASSERT_TRUE(stream.open(rows, {}, &error)) << error.toStdString();
    QStringList row;
    EXPECT_TRUE(stream.readRow(row));
    EXPECT_FALSE(stream.readRow(row));
    EXPECT_EQ(stream.errorString(), rows + QStringLiteral(": line 3 is longer than 64 MiB"));

    // Read in blocks, the rows before it come first.
    DelimitedRowStream blocks;
    ASSERT_TRUE(blocks.open(rows, {}, &error));
    {
        SplitRowReader reader(blocks, 2);
        SourceRow* row = reader.next();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->toList(), QStringList({"A", "1", "0", "0"}));
        // A null pointer ends the rows on a failure just as at the end of the file. The reason is
        // kept by the stream, not by the reader.
        EXPECT_EQ(reader.next(), nullptr);
    }
    EXPECT_EQ(blocks.errorString(), rows + QStringLiteral(": line 3 is longer than 64 MiB"));

    DelimitedTextSample sample;
    EXPECT_FALSE(sniffDelimitedText(header, {}, &sample, &error));
    EXPECT_EQ(error, header + QStringLiteral(": line 1 is longer than 64 MiB"));

    // Drops the sniffer's message, so that the text compared next can only come from the import.
    error.clear();
    importToArchive(importtest::overwriteRequest(rows, dir.filePath(QStringLiteral("out"))), &error);
    EXPECT_EQ(error, rows + QStringLiteral(": line 3 is longer than 64 MiB"));
}
