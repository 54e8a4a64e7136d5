/*
 * Tests the delimited-text reader from its smallest parts up to whole files. Splitting, delimiter
 * detection, the header guess and prefix removal are checked alone, and then together through
 * parseDelimitedSample on text in memory. The file tests compare sniffDelimitedText, which reads a
 * limited preview, with readDelimitedText, which reads everything. The last test holds
 * readDelimitedFile against readDelimitedText on files of several megabytes, with rows returned in
 * the sample, passed to a sink or passed as byte views.
 */
#include "datareaders/DelimitedText.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qirdata;

namespace {

// The QFile closes as it goes out of scope, so the bytes are on disk before the caller opens the
// returned path. The EXPECT reports a failed open but does not stop the test.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

}  // namespace

TEST(SplitDelimitedLine, QuotesDelimitersAndBlanks)
{
    struct Case {
        QString line;
        QChar delimiter;
        QStringList expected;
    };
    // A real delimiter keeps empty fields and the blanks around a field, so an empty line is still
    // one empty field. The blank as delimiter works differently: it splits at runs of spaces and
    // tabs and makes no empty fields, so a line of blanks gives an empty list. Quotes protect the
    // delimiter in both modes, and a doubled quote inside them stands for one.
    const QList<Case> cases = {
        {"1,,2,", ',', {"1", "", "2", ""}},
        {"a, b ,c", ',', {"a", " b ", "c"}},
        {"\"x,y\",z", ',', {"x,y", "z"}},
        {"\"a\"\"b\",c", ',', {"a\"b", "c"}},
        {"\"\"", ',', {""}},
        {"", ',', {""}},
        {"  1   2\t3  ", ' ', {"1", "2", "3"}},
        {"\"a b\" c", ' ', {"a b", "c"}},
        {"   ", ' ', {}},
        {"a\tb,c\tx", '\t', {"a", "b,c", "x"}},
        {"p;q|r", ';', {"p", "q|r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitDelimitedLine(c.line, c.delimiter), c.expected) << c.line.toStdString();
}

// The candidate that occurs most often wins, and a tie goes to the earlier one. In the quoted
// x,y,z case two commas stand against two tabs, and the comma comes first.
TEST(DetectDelimiter, CountsCandidatesAndFallsBackToBlanks)
{
    EXPECT_EQ(detectDelimiter("a,b,c", std::nullopt), QChar(','));
    EXPECT_EQ(detectDelimiter("a\tb\tc,d", std::nullopt), QChar('\t'));
    // Quoted commas count, so two tabs lose against three commas.
    EXPECT_EQ(detectDelimiter("\"x,y,z\"\tb\tc", std::nullopt), QChar(','));
    EXPECT_EQ(detectDelimiter("\"x,y\"\tb\tc\td", std::nullopt), QChar('\t'));
    EXPECT_EQ(detectDelimiter("a;b|c", std::nullopt), QChar(';'));  // tie: earlier candidate
    EXPECT_EQ(detectDelimiter("a|b|c;d", std::nullopt), QChar('|'));
    EXPECT_EQ(detectDelimiter("LINE X Y", std::nullopt), QChar(' '));
    // Without any candidate or blank the answer is a comma, which leaves the line as one field.
    EXPECT_EQ(detectDelimiter("single", std::nullopt), QChar(','));
    // A delimiter chosen by the caller is returned even though the line does not contain it.
    EXPECT_EQ(detectDelimiter("a,b", QChar(';')), QChar(';'));
}

TEST(LooksLikeHeaderRow, Heuristics)
{
    EXPECT_TRUE(looksLikeHeaderRow({"LINE", "X", "Y"}, {"1", "2", "3"}, std::nullopt));
    EXPECT_FALSE(looksLikeHeaderRow({"1", "2"}, {"3", "4"}, std::nullopt));
    // Two text fields out of three are enough, even though the row below is all text and offers no
    // contrast.
    EXPECT_TRUE(looksLikeHeaderRow({"A", "B", "1"}, {"x", "y", "z"}, std::nullopt));
    // Exponent numbers have letters and are numbers at once.
    EXPECT_TRUE(looksLikeHeaderRow({"1e5", "2e3"}, {"1", "2"}, std::nullopt));
    // The same first row as above, but now the row below is not purely numeric, so nothing speaks
    // for a header. An empty row below gives the same answer.
    EXPECT_FALSE(looksLikeHeaderRow({"1e5", "2e3"}, {"1", "x"}, std::nullopt));
    EXPECT_FALSE(looksLikeHeaderRow({"1e5", "2e3"}, {}, std::nullopt));
    EXPECT_FALSE(looksLikeHeaderRow({}, {"1"}, std::nullopt));
    // An explicit choice overrides the guess in both directions: words are refused and a number is
    // accepted.
    EXPECT_FALSE(looksLikeHeaderRow({"LINE"}, {"1"}, false));
    EXPECT_TRUE(looksLikeHeaderRow({"1"}, {"1"}, true));
}

TEST(StripLinePrefix, RemovesPrefixAndOneDelimiter)
{
    // Blanks before the prefix are ignored. After it one delimiter goes as well, but only if the
    // caller names it: without that, the comma of ",A,B" stays and would make an empty first
    // field. A line without the prefix comes back unchanged, leading blanks included.
    EXPECT_EQ(stripLinePrefix("/ LINE X Y", "/", std::nullopt), "LINE X Y");
    EXPECT_EQ(stripLinePrefix("  /,A,B", "/", QChar(',')), "A,B");
    EXPECT_EQ(stripLinePrefix("  /,A,B", "/", std::nullopt), ",A,B");
    EXPECT_EQ(stripLinePrefix("  1,2", "/", QChar(',')), "  1,2");
    EXPECT_EQ(stripLinePrefix(" x", "", QChar(',')), " x");
}

TEST(ParseDelimitedSample, HeadersRowsAndPrefixes)
{
    DelimitedTextOptions options;
    DelimitedTextSample sample = parseDelimitedSample("LINE,X,Y\n1001,1,2\n", options);
    EXPECT_EQ(sample.delimiter, QChar(','));
    EXPECT_TRUE(sample.hasHeader);
    EXPECT_EQ(sample.headers, QStringList({"LINE", "X", "Y"}));
    ASSERT_EQ(sample.rows.size(), 1);
    EXPECT_EQ(sample.rows[0], QStringList({"1001", "1", "2"}));
    // The text is counted in pieces between line feeds, so the empty piece after the last one
    // makes three out of two lines.
    EXPECT_EQ(sample.lineCount, 3);
    EXPECT_FALSE(sample.truncated);

    // The blank line gives no row, and the carriage returns do not end up in the last fields.
    sample = parseDelimitedSample("1 2\r\n\r\n3 4\r\n", options);
    EXPECT_EQ(sample.delimiter, QChar(' '));
    EXPECT_FALSE(sample.hasHeader);
    EXPECT_TRUE(sample.headers.isEmpty());
    EXPECT_EQ(sample.rows, QList<QStringList>({{"1", "2"}, {"3", "4"}}));

    options.linePrefix = "/";
    sample = parseDelimitedSample("/ LINE X Y\n1 2 3\n", options);
    EXPECT_EQ(sample.headers, QStringList({"LINE", "X", "Y"}));
    // No delimiter is set in the options, yet the comma after the prefix is gone from the headers:
    // the detected delimiter is used for stripping.
    sample = parseDelimitedSample("/,A,B\n1,2\n", options);
    EXPECT_EQ(sample.headers, QStringList({"A", "B"}));
}

TEST(ParseDelimitedSample, HeaderOptionAndHeaderLine)
{
    DelimitedTextOptions options;
    options.hasHeader = true;
    options.headerLine = 2;
    DelimitedTextSample sample = parseDelimitedSample("\ntitle\nA,B\n1,2\n\n3,4\n", options);
    EXPECT_TRUE(sample.hasHeader);
    EXPECT_EQ(sample.headers, QStringList({"A", "B"}));
    EXPECT_EQ(sample.rows, QList<QStringList>({{"1", "2"}, {"3", "4"}}));

    // A header line beyond the last line gives no header and no rows.
    options.headerLine = 9;
    // The rows are not returned as data either, since they all lie above the requested header.
    sample = parseDelimitedSample("A,B\n1,2\n", options);
    EXPECT_FALSE(sample.hasHeader);
    EXPECT_TRUE(sample.headers.isEmpty());
    EXPECT_TRUE(sample.rows.isEmpty());

    // Only blank lines: nothing, with the header option deciding the flag.
    DelimitedTextOptions none;
    sample = parseDelimitedSample("\n  \n", none);
    EXPECT_FALSE(sample.hasHeader);
    EXPECT_EQ(sample.lineCount, 3);
    EXPECT_TRUE(sample.rows.isEmpty());
    none.hasHeader = true;
    EXPECT_TRUE(parseDelimitedSample("\n", none).hasHeader);
}

// Only the lines that are read decide the delimiter: the header row, or the row after it when the
// header is a single field; lines above a header row set further down are skipped.
TEST(ParseDelimitedSample, DelimiterFromTheHeaderRowAndTheRowsAfterIt)
{
    // An empty delimiter, header or headerLine leaves that choice to the parser. expected is the
    // delimiter that must come out, and firstRow shows that the data was split with it too.
    const struct {
        const char* name;
        const char* text;
        std::optional<QChar> delimiter;
        std::optional<bool> header;
        std::optional<std::int32_t> headerLine;
        const char* prefix;
        QChar expected;
        QStringList headers;
        QStringList firstRow;
    } cases[] = {
        {"words above commas", "survey notes\nflown by B\nA,B\n1,2\n", {}, true, 3, "", ',', {"A", "B"}, {"1", "2"}},
        {"commas above semicolons", "a,b,c\nA;B\n1;2\n", {}, true, 2, "", ';', {"A", "B"}, {"1", "2"}},
        {"semicolons above blanks", "notes; v2\n\nLINE X\n1 2\n", {}, true, 3, "", ' ', {"LINE", "X"}, {"1", "2"}},
        {"header at the first line", "A\tB\n1\t2\n", {}, true, 1, "", '\t', {"A", "B"}, {"1", "2"}},
        {"single field header", "LINE\n100;1\n", {}, {}, {}, "", ';', {"LINE"}, {"100", "1"}},
        {"single field below a preamble", "a b c\nLINE\n100|1\n", {}, true, 2, "", '|', {"LINE"}, {"100", "1"}},
        {"no delimiter anywhere", "title\nDepth\n1.5\n", {}, true, 2, "", ',', {"Depth"}, {"1.5"}},
        {"prefixed preamble", "# survey notes\n# A\tB\n1\t2\n", {}, true, 2, "#", '\t', {"A", "B"}, {"1", "2"}},
        {"chosen delimiter", "a;b;c\nA,B\n1,2\n", ';', true, 2, "", ';', {"A,B"}, {"1,2"}},
    };
    for (const auto& c : cases) {
        DelimitedTextOptions options;
        options.delimiter = c.delimiter;
        options.hasHeader = c.header;
        options.headerLine = c.headerLine;
        options.linePrefix = QString::fromLatin1(c.prefix);
        const DelimitedTextSample sample = parseDelimitedSample(QString::fromLatin1(c.text), options);
        EXPECT_EQ(sample.delimiter, c.expected) << c.name;
        EXPECT_EQ(sample.headers, c.headers) << c.name;
        // first() needs at least one row, so an empty result has to end the test here.
        ASSERT_FALSE(sample.rows.isEmpty()) << c.name;
        EXPECT_EQ(sample.rows.first(), c.firstRow) << c.name;
    }
}

TEST(ParseDelimitedSample, RowLimitAndTruncation)
{
    DelimitedTextOptions options;
    options.maxPreviewRows = 2;
    // Without the header option a further piece must remain; the empty piece after the final
    // line feed counts.
    DelimitedTextSample sample = parseDelimitedSample("A,B\n1,2\n3,4", options);
    EXPECT_EQ(sample.rows.size(), 2);
    EXPECT_FALSE(sample.truncated);
    sample = parseDelimitedSample("A,B\n1,2\n3,4\n", options);
    EXPECT_EQ(sample.rows.size(), 2);
    EXPECT_TRUE(sample.truncated);

    // With the header option reaching the limit is enough.
    options.hasHeader = true;
    sample = parseDelimitedSample("A,B\n1,2\n3,4", options);
    EXPECT_EQ(sample.rows.size(), 2);
    EXPECT_TRUE(sample.truncated);
}

TEST(DelimitedTextFiles, SniffAndReadWholeFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray big = "LINE,X,Y\n";
    // More lines than a sniff reads, and far more rows than it keeps, so both limits show in the
    // results below.
    for (int i = 0; i < 3000; ++i)
        big += QByteArray::number(i) + ",1,2\n";
    const QString bigPath = writeFile(dir, "big.csv", big);

    DelimitedTextOptions options;
    DelimitedTextSample sample;
    QString error;
    ASSERT_TRUE(sniffDelimitedText(bigPath, options, &sample, &error));
    EXPECT_TRUE(sample.truncated);
    // Two limits apply at once: 50 rows are kept by default, while the line count covers all the
    // text that was read.
    EXPECT_EQ(sample.rows.size(), 50);
    EXPECT_EQ(sample.lineCount, 2001);  // 2000 lines read, each followed by a line feed

    ASSERT_TRUE(readDelimitedText(bigPath, options, &sample, &error));
    EXPECT_FALSE(sample.truncated);
    EXPECT_TRUE(sample.hasHeader);
    EXPECT_EQ(sample.rows.size(), 3000);
    EXPECT_EQ(sample.rows.last(), QStringList({"2999", "1", "2"}));
    // The header and 3000 rows. Unlike the sniffed sample, the whole-file reader does not count an
    // empty piece after the final line feed.
    EXPECT_EQ(sample.lineCount, 3001);

    // A UTF-8 byte-order mark is not part of the first header name.
    const QString bomPath = writeFile(dir, "bom.csv", "\xEF\xBB\xBFNAME;VALUE\r\nx;1\r\n");
    ASSERT_TRUE(sniffDelimitedText(bomPath, options, &sample, &error));
    EXPECT_EQ(sample.delimiter, QChar(';'));
    EXPECT_EQ(sample.headers, QStringList({"NAME", "VALUE"}));
    ASSERT_TRUE(readDelimitedText(bomPath, options, &sample, &error));
    EXPECT_EQ(sample.headers, QStringList({"NAME", "VALUE"}));
    EXPECT_EQ(sample.rows, QList<QStringList>({{"x", "1"}}));

    const QString blankPath = writeFile(dir, "blank.csv", "\n\n  \n");
    ASSERT_TRUE(readDelimitedText(blankPath, options, &sample, &error));
    EXPECT_FALSE(sample.hasHeader);
    EXPECT_TRUE(sample.rows.isEmpty());
    EXPECT_EQ(sample.lineCount, 3);

    options.hasHeader = true;
    options.headerLine = 5;
    const QString shortPath = writeFile(dir, "short.csv", "A,B\n1,2\n");
    // A header line beyond the end is not an error: the call succeeds and the sample has neither
    // header nor rows.
    ASSERT_TRUE(readDelimitedText(shortPath, options, &sample, &error));
    EXPECT_FALSE(sample.hasHeader);
    EXPECT_TRUE(sample.rows.isEmpty());
}

// UTF-8 files are split as bytes, wide ones by Qt's decoder: both give the same sample, and the
// sample is marked truncated only when lines are left after the ones it read.
TEST(DelimitedTextFiles, SniffGivesTheSameSampleForEveryEncodingAndEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString body = QStringLiteral("NAME,VALUE\r\nMünster,1\nlast,\"2\"");
    QByteArray utf16 = "\xFF\xFE";
    // Writes UTF-16 with the low byte first, as the byte-order mark FF FE announces. For example
    // ü, U+00FC, becomes FC 00.
    for (const QChar c : body)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    DelimitedTextOptions options;
    for (const QByteArray& bytes : {body.toUtf8(), "\xEF\xBB\xBF" + body.toUtf8(), utf16}) {
        DelimitedTextSample sample;
        QString error;
        ASSERT_TRUE(sniffDelimitedText(writeFile(dir, "enc.csv", bytes), options, &sample, &error)) << error.toStdString();
        EXPECT_EQ(sample.headers, QStringList({"NAME", "VALUE"}));
        EXPECT_EQ(sample.rows, QList<QStringList>({{"Münster", "1"}, {"last", "2"}}));
        // The last row has no line end, and that alone must not count as text left over.
        EXPECT_FALSE(sample.truncated);
    }

    // 2,000 lines are read; blank ones keep the row limit out of the way.
    const QByteArray lines = "A,B\n" + QByteArray(1999, '\n');
    // "A,B" and 1999 blank lines make exactly 2000. One more line marks the sample as truncated,
    // whether it holds data or is blank.
    for (const auto& [extra, truncated] : {std::pair<QByteArray, bool>{"", false}, {"3,4", true}, {"\n", true}}) {
        DelimitedTextSample sample;
        QString error;
        ASSERT_TRUE(sniffDelimitedText(writeFile(dir, "count.csv", lines + extra), options, &sample, &error));
        EXPECT_EQ(sample.truncated, truncated) << extra.constData();
    }
}

TEST(DelimitedTextFiles, Failures)
{
    DelimitedTextOptions options;
    DelimitedTextSample sample;
    QString error;
    const QString missing = QStringLiteral("/nonexistent/folder/data.csv");
    EXPECT_FALSE(sniffDelimitedText(missing, options, &sample, &error));
    EXPECT_EQ(error, "Failed to open " + missing);
    error.clear();
    EXPECT_FALSE(readDelimitedText(missing, options, &sample, &error));
    EXPECT_EQ(error, "Failed to open " + missing);
    // The file is missing as well, but the message names the null pointer, so that check comes
    // before the file is opened.
    EXPECT_FALSE(sniffDelimitedText(missing, options, nullptr, &error));
    EXPECT_EQ(error, "Output pointer was null.");
    // With both pointers null there is nowhere to put a message, and the call still has to return
    // false.
    EXPECT_FALSE(readDelimitedText(missing, options, nullptr, nullptr));

    // A FIFO once blocked the reader for good, and a folder is no text either.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both paths exist, so the message differs from the one for a missing file and names the
    // reason.
    for (const QString& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        error.clear();
        EXPECT_FALSE(sniffDelimitedText(path, options, &sample, &error));
        EXPECT_EQ(error, QStringLiteral("Failed to open %1: not a regular file").arg(path));
        error.clear();
        EXPECT_FALSE(readDelimitedText(path, options, &sample, &error));
        EXPECT_EQ(error, QStringLiteral("Failed to open %1: not a regular file").arg(path));
    }
}

// Files big enough for the parallel whole-file read give what the line-by-line reader gives.
TEST(ReadDelimitedFile, WholeBigFileMatchesTheLineReader)
{
    QTemporaryDir dir;
    QByteArray body;
    body.reserve(3 << 20);
    // Stops past 5 << 19 bytes, which is 2.5 MiB and stays below the 3 MiB reserved above. Line
    // ends, quoting and character sets alternate, so a block boundary can fall next to any kind of
    // row.
    for (int i = 0; body.size() < (5 << 19); ++i) {
        body += "L" + QByteArray::number(i % 7) + ",\"a,b\"," + QByteArray::number(i * 0.25) + "\r\n";
        // Plain ASCII rows between quoted and non-ASCII ones.
        body += "P" + QByteArray::number(i) + ", b ,,\t" + QByteArray::number(i * 0.5) + "," + QByteArray(96, 'x')
                + "\n";
        // Holds ü, an em space and a no-break space in UTF-8. Both readers must agree on whether
        // such spaces count as blanks, above all when the blank is the delimiter.
        if (i % 3 == 0)
            body += "\xC3\xBC" + QByteArray::number(i) + ",\xE2\x80\x83x,\xC2\xA0\r\n";
        // Two blank lines in a row, one empty and one of spaces. They give no rows but must still
        // be counted as lines.
        if (i % 1000 == 0)
            body += "\n   \n";
    }
    body += "last,row,1";  // no line end
    const struct {
        const char* name;
        QByteArray head;
        std::optional<bool> header;
        std::optional<std::int32_t> headerLine;
        QChar delimiter;
    } cases[] = {
        {"auto.csv", "\xEF\xBB\xBF\n\nLINE,NAME,VALUE\r\n", std::nullopt, std::nullopt, ','},
        {"forced.csv", "skip\nLINE,NAME,VALUE\n", true, 2, ','},
        {"blank-header.csv", "skip\n\nLINE,NAME,VALUE\n", true, 2, ','},
        {"blanks.dat", "LINE NAME VALUE\n", std::nullopt, std::nullopt, ' '},
        {"preamble.csv", "survey notes\nflown by crew B\nLINE,NAME,VALUE\n", true, 3, ','},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.head + body);
        file.close();
        DelimitedTextOptions options;
        options.hasHeader = c.header;
        options.headerLine = c.headerLine;
        DelimitedTextSample lines;
        DelimitedTextSample whole;
        QString error;
        ASSERT_TRUE(readDelimitedText(path, options, &lines, &error)) << error.toStdString();
        ASSERT_TRUE(readDelimitedFile(path, options, 0, &whole, &error)) << error.toStdString();
        EXPECT_EQ(lines.delimiter, c.delimiter) << c.name;
        EXPECT_EQ(whole.delimiter, lines.delimiter) << c.name;
        EXPECT_EQ(whole.hasHeader, lines.hasHeader) << c.name;
        EXPECT_EQ(whole.headers, lines.headers) << c.name;
        EXPECT_EQ(whole.lineCount, lines.lineCount) << c.name;
        EXPECT_EQ(whole.truncated, lines.truncated) << c.name;
        // The sizes are compared first. The rows are then compared inside EXPECT_TRUE, so a
        // mismatch does not print tens of thousands of rows.
        ASSERT_EQ(whole.rows.size(), lines.rows.size()) << c.name;
        EXPECT_TRUE(whole.rows == lines.rows) << c.name;

        // Rows handed to a sink block by block, after the sample's own, are the same rows.
        std::vector<QList<QStringList>> blocks;
        DelimitedRowSink sink;
        // begin gives the number of blocks and must come before the first take, which indexes into
        // the vector sized here. Each block has a list of its own, so the rows can be put back in
        // file order whatever order the blocks arrive in.
        sink.begin = [&blocks](std::size_t count) { blocks.assign(count, {}); };
        sink.take = [&blocks](std::size_t block, const QStringList& row) { blocks[block].append(row); };
        DelimitedTextSample sunk;
        ASSERT_TRUE(readDelimitedFile(path, options, 0, &sunk, &error, &sink)) << error.toStdString();
        EXPECT_EQ(sunk.headers, lines.headers) << c.name;
        EXPECT_EQ(sunk.lineCount, lines.lineCount) << c.name;
        // The sample's own rows come first in the file, followed by the blocks in ascending order.
        QList<QStringList> all = sunk.rows;
        for (const QList<QStringList>& block : blocks)
            all.append(block);
        ASSERT_EQ(all.size(), lines.rows.size()) << c.name;
        EXPECT_TRUE(all == lines.rows) << c.name;
        if (!lines.rows.isEmpty()) {
            // Without this, the comparison above would also pass if the reader ignored the sink
            // and returned all rows in the sample.
            EXPECT_LT(sunk.rows.size(), lines.rows.size() / 2) << c.name;
        }

        // Plain rows given as byte views interleave in order with the decoded ones.
        std::vector<QList<QStringList>> mixed;
        // The copied begin and take still refer to the lists of the previous run, so both are
        // replaced before the sink is used.
        DelimitedRowSink bytesSink = sink;
        bytesSink.begin = [&mixed](std::size_t count) { mixed.assign(count, {}); };
        bytesSink.take = [&mixed](std::size_t block, const QStringList& row) { mixed[block].append(row); };
        qsizetype viewed = 0;
        // Called with the fields of one row as UTF-8 bytes. They are converted to QStrings within
        // the call, so the lists hold no views.
        bytesSink.takeBytes = [&mixed, &viewed](std::size_t block, const QByteArrayView* fields, qsizetype count) {
            QStringList row;
            for (qsizetype f = 0; f < count; ++f)
                row.append(QString::fromUtf8(fields[f]));
            // Goes to the same list as the rows from take; separate lists would lose the order
            // between plain and decoded rows.
            mixed[block].append(row);
            ++viewed;
        };
        DelimitedTextSample viewedSample;
        ASSERT_TRUE(readDelimitedFile(path, options, 0, &viewedSample, &error, &bytesSink)) << error.toStdString();
        all = viewedSample.rows;
        for (const QList<QStringList>& block : mixed)
            all.append(block);
        ASSERT_EQ(all.size(), lines.rows.size()) << c.name;
        EXPECT_TRUE(all == lines.rows) << c.name;
        EXPECT_EQ(viewedSample.lineCount, lines.lineCount) << c.name;
        // The rows would also match if each one had come through take, so the test asks for at
        // least one delivered as bytes.
        if (!lines.rows.isEmpty()) {
            EXPECT_GT(viewed, 0) << c.name;
        }
    }
}
