/*
 * Feeds small files and texts to each parser and checks the headers, rows, numeric columns and
 * flags of the result. The fixtures are written to a temporary directory, except for the Geosoft
 * preview, which gets a fake reader through a factory. Text cells and numeric columns are two
 * views of the same data: a null is an empty text in one and NaN in the other. Row limits and
 * preview mode cut the rows and must then set the truncated flag.
 */
#include "quorrel/Parsers.h"

#include "common/FakeDatasetReader.h"
#include "maps/overlays/VectorFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorrel;

namespace {

// Returns the full path. The local QFile is closed on return, so the parser sees the whole
// content.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// Row i is i and 2.5 * i with two blanks between, for example "2  5". A prefix has to bring its
// own newline, or it would run into the first row.
QByteArray numericRows(int count, const char* prefix = "")
{
    QByteArray text = prefix;
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(i) + "  " + QByteArray::number(i * 2.5) + "\n";
    return text;
}

}  // namespace

TEST(QuorrelParsers, WhitespaceTextHeaderRow)
{
    const QString text = QStringLiteral("skip me\n# comment\nfirst 1\nE N\n\n1 2\n! note\n3 4\n");
    // Candidate rows: "skip me", "first 1", "E N", "1 2", "3 4".
    ParseResult r = parseWhitespaceText(text, true, 3, false, 0);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    // The header row number counts candidate rows from 1, leaving out blank lines and those
    // starting with # or !. Row 3 is therefore "E N", and the candidates before it are dropped,
    // not returned as data.
    EXPECT_EQ(r.headers, (QStringList{"E", "N"}));
    EXPECT_EQ(r.rows, (QList<QStringList>{{"1", "2"}, {"3", "4"}}));

    r = parseWhitespaceText(text, true, 9, false, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorText, QStringLiteral("Header row 9 is out of range for the current text."));

    // The last argument limits the rows and 0 means no limit. Two of the five candidates are kept
    // here, so the result is marked truncated; without a header row the names are made up.
    r = parseWhitespaceText(text, false, 1, false, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headers, (QStringList{"Column 1", "Column 2"}));
    EXPECT_EQ(r.rows.size(), 2);
    EXPECT_TRUE(r.truncated);

    EXPECT_EQ(parseWhitespaceText(QStringLiteral("# only\n\n"), true, 1, false, 0).errorText,
              QStringLiteral("No delimited rows were found."));
}

TEST(QuorrelParsers, DfnColumnsAndNulls)
{
    QTemporaryDir dir;
    // The parser is given only the .dat path and finds the definition by its base name, so both
    // files must be in one directory.
    writeFile(dir, QStringLiteral("s.dfn"),
              "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n"
              "DEFN 1 ST=RECD,RT=;EM*11:3F10.2\n"
              "DEFN 2 ST=RECD,RT=;EM:F10.2\n"
              "DEFN 3 ST=RECD,RT=;V:F20.10:NULL=-99999;END DEFN\n");
    const QString dat = writeFile(dir, QStringLiteral("s.dat"),
                                  "COMMa comment line\n"
                                  "      1.00      2.00      3.00      4.00   -99999.0000000001\n"
                                  "      5.00      6.00      7.00      8.00           -99999.01\n"
                                  "      9.00     10.00     11.00     12.00              -99999\n");
    ParseResult r = parseGdfLikeFile(dat, false, 0);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    // "EM*11:3F10.2" gives three columns numbered from 11. The later plain EM would repeat a name
    // and gets a suffix.
    EXPECT_EQ(r.headers, (QStringList{"EM_11", "EM_12", "EM_13", "EM_2", "V"}));
    // The record starting with COMM is a comment, so four lines make three rows.
    ASSERT_EQ(r.rows.size(), 3);
    // -99999.0000000001 is close enough to the declared null to count as one, while -99999.01
    // below is an ordinary value.
    EXPECT_EQ(r.rows[0][4], QString());
    EXPECT_EQ(r.rows[1][4].toDouble(), -99999.01);
    EXPECT_EQ(r.rows[2][4], QString());
    EXPECT_EQ(r.rows[2][1].toDouble(), 10.0);
    EXPECT_EQ(r.delimiter, QLatin1Char(' '));
    EXPECT_TRUE(r.hasHeader);
    ASSERT_TRUE(r.numericColumns.contains(4));
    EXPECT_TRUE(std::isnan(r.numericColumns[4][0]));

    // The .dfn on its own is whitespace text.
    const ParseResult alone = parseGdfLikeFile(dir.filePath(QStringLiteral("s.dfn")), false, 0);
    ASSERT_TRUE(alone.ok);
    EXPECT_FALSE(alone.hasHeader && alone.headers.first() == QStringLiteral("EM_11"));
    // The file has four lines. Whether or not the first is taken as a header, header and rows must
    // add up to four.
    EXPECT_EQ(alone.rows.size() + (alone.hasHeader ? 1 : 0), 4);

    // The field has no name in front of its repeat count. The error must name the .dfn, though the
    // call passes the .dat.
    writeFile(dir, QStringLiteral("bad.dfn"), "DEFN 1 ST=RECD,RT=;*2:I5\n");
    const QString badDat = writeFile(dir, QStringLiteral("bad.dat"), "1\n");
    const ParseResult bad = parseGdfLikeFile(badDat, false, 0);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.errorText.startsWith(QStringLiteral("Failed to parse DFN file %1: ").arg(dir.filePath("bad.dfn"))))
        << bad.errorText.toStdString();
}

// A data file big enough to be read in pieces on several threads gives the rows of one pass
// (a row limit above the row count reads it in one pass): comment records, blank and CR LF
// lines, nulls, and numbers whose decimals change from row to row and need up to 17 digits.
TEST(QuorrelParsers, DfnDataReadInPiecesMatchesOnePass)
{
    QTemporaryDir dir;
    writeFile(dir, QStringLiteral("p.dfn"),
              "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n"
              "DEFN 1 ST=RECD,RT=;LINE:I8\n"
              "DEFN 2 ST=RECD,RT=;X:F14.3\n"
              "DEFN 3 ST=RECD,RT=;V*2:2F24.17:NULL=-99999;END DEFN\n");
    QByteArray dat;
    const char* values[] = {"1.5", "0.30000000000000004", "12.25", "-99999", "3", "0.1", "1234.5678901234567",
                            "-99999.0000000001", "7.000001", "2.5e-7"};
    for (int r = 0; r < 12000; ++r) {
        // 997 and 1499 are primes, so comment and blank lines keep falling at different points of
        // the value cycle and of the CR LF cycle.
        if (r % 997 == 0)
            dat += "COMM piece boundary comment " + QByteArray::number(r) + "\n";
        if (r % 1499 == 0)
            dat += "   \n";
        // The padding matches the widths in the definition: 8, 14, 24 and 24. X moves in steps of
        // 0.125, which three decimals hold exactly, and r * 7 + 3 runs through all ten values in
        // another order than r.
        dat += QByteArray::number(1000 + r / 500).rightJustified(8) + QByteArray::number(500000 + r * 0.125, 'f', 3).rightJustified(14)
               + QByteArray(values[r % 10]).rightJustified(24) + QByteArray(values[(r * 7 + 3) % 10]).rightJustified(24)
               + (r % 5 == 0 ? "\r\n" : "\n");
    }
    const QString path = writeFile(dir, QStringLiteral("p.dat"), dat);
    // Guards the generator: a smaller file could be read in one pass both times, and the
    // comparison would prove nothing.
    ASSERT_GT(dat.size(), 256 << 10);
    const ParseResult pieces = parseGdfLikeFile(path, false, 0);
    const ParseResult onePass = parseGdfLikeFile(path, false, 1000000);
    ASSERT_TRUE(pieces.ok && onePass.ok) << pieces.errorText.toStdString() << onePass.errorText.toStdString();
    EXPECT_FALSE(pieces.truncated || onePass.truncated);
    EXPECT_EQ(pieces.headers, onePass.headers);
    EXPECT_EQ(pieces.sourceLineCount, onePass.sourceLineCount);
    // Both sizes are asserted before the loop, because at() must not be called past the end.
    ASSERT_EQ(pieces.rows.size(), 12000);
    ASSERT_EQ(onePass.rows.size(), 12000);
    for (qsizetype r = 0; r < pieces.rows.size(); ++r)
        ASSERT_EQ(pieces.rows.at(r), onePass.rows.at(r)) << r;
    // Column 2 is the first V column, and row r holds values[r % 10]. All 17 digits must survive
    // the parse.
    EXPECT_EQ(pieces.rows.at(1).at(2), QStringLiteral("0.30000000000000004"));
    EXPECT_EQ(pieces.rows.at(3).at(2), QString());  // the null
    EXPECT_EQ(pieces.rows.at(7).at(2), QString());  // within the null's tolerance
    EXPECT_EQ(pieces.rows.at(2).at(2), QStringLiteral("12.25"));
}

TEST(QuorrelParsers, GdfWithoutDfnPreviewLimits)
{
    QTemporaryDir dir;
    // A preview keeps 100 data rows and does not count the header: 100 rows under "NAME VALUE" are
    // complete, while 101 bare number rows lose one. A first row of numbers is data, not a header.
    const struct {
        const char* name;
        QByteArray content;
        qsizetype rows;
        bool truncated;
        bool header;
    } cases[] = {
        {"numbers.dat", numericRows(101), 100, true, false},
        {"named.dat", numericRows(100, "NAME VALUE\n"), 100, false, true},
        {"many.dat", numericRows(300, "NAME VALUE\n"), 100, true, true},
    };
    for (const auto& c : cases) {
        const ParseResult r = parseGdfLikeFile(writeFile(dir, QString::fromUtf8(c.name), c.content), true, 0);
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.rows.size(), c.rows) << c.name;
        EXPECT_EQ(r.truncated, c.truncated) << c.name;
        EXPECT_EQ(r.hasHeader, c.header) << c.name;
    }
    EXPECT_EQ(parseGdfLikeFile(writeFile(dir, "empty.gdf", "# nothing\n\n"), false, 0).errorText,
              QStringLiteral("No rows were found in the GDF-style file."));
}

TEST(QuorrelParsers, DelimitedDetectionOfDatFiles)
{
    QTemporaryDir dir;
    QByteArray plain;
    for (int i = 0; i < 40; ++i)
        plain += "1 2 3\n";
    QByteArray comma20 = plain;
    comma20.replace(19 * 6, 5, "1,2 3");
    QByteArray comma34 = plain;
    comma34.replace(33 * 6, 5, "1,2 3");
    EXPECT_FALSE(fileLooksDelimited(writeFile(dir, "plain.dat", plain)));
    EXPECT_TRUE(fileLooksDelimited(writeFile(dir, "c20.dat", comma20)));
    EXPECT_FALSE(fileLooksDelimited(writeFile(dir, "c34.dat", comma34)));
    EXPECT_FALSE(fileLooksDelimited(dir.filePath("missing.dat")));

    // The most frequent delimiter wins, as in the last entry, where two commas beat one tab and
    // one semicolon. In a tie the order is tab, comma, semicolon, pipe. With none of them present
    // the answer is a blank.
    const struct {
        const char* text;
        char delimiter;
    } delimiters[] = {{"a;b|c", ';'}, {"a\tb,c", '\t'}, {"a,b;c", ','}, {"a|b", '|'}, {"a b", ' '}, {"a\t,b,;", ','}};
    for (const auto& d : delimiters)
        EXPECT_EQ(detectTextDelimiter(QString::fromUtf8(d.text)), QLatin1Char(d.delimiter)) << d.text;
}

TEST(QuorrelParsers, DelimitedFileAndText)
{
    QTemporaryDir dir;
    // The header has a padded name, an empty one and one field fewer than the rows. Names are
    // trimmed, and "Column 2" and "Column 4" fill the gaps, so no data column is lost.
    QByteArray csv = " A,,C\n";
    for (int i = 0; i < 150; ++i)
        csv += "x" + QByteArray::number(i) + "," + QByteArray::number(i) + ",t,1\n";
    const QString path = writeFile(dir, "a.csv", csv);

    // The two empty optionals leave the delimiter and the presence of a header to be detected.
    ParseResult r = parseDelimitedFile(path, std::nullopt, std::nullopt, 1, false, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headers, (QStringList{"A", "Column 2", "C", "Column 4"}));
    EXPECT_EQ(r.rows.size(), 150);
    EXPECT_FALSE(r.truncated);
    // Text-only columns get no numeric list; numbers give one with NaN elsewhere.
    EXPECT_FALSE(r.numericColumns.contains(0));
    EXPECT_FALSE(r.numericColumns.contains(2));
    EXPECT_EQ(r.numericColumns.value(1).at(7), 7.0);

    r = parseDelimitedFile(path, std::nullopt, std::nullopt, 1, true, 0);
    EXPECT_EQ(r.rows.size(), 100);
    EXPECT_TRUE(r.truncated);

    r = parseDelimitedFile(dir.filePath("missing.csv"), std::nullopt, std::nullopt, 1, false, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.errorText.isEmpty());

    // Column 0 mixes "1" and "b", so it gets a numeric list with NaN for the text; column 1 has no
    // number and gets none.
    r = parseDelimitedText(QStringLiteral("h1;h2\n1;a\nb;c\n"), QLatin1Char(';'), true, 1, false, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.headers, (QStringList{"h1", "h2"}));
    ASSERT_TRUE(r.numericColumns.contains(0));
    EXPECT_EQ(r.numericColumns[0][0], 1.0);
    EXPECT_TRUE(std::isnan(r.numericColumns[0][1]));
    EXPECT_FALSE(r.numericColumns.contains(1));
}

TEST(QuorrelParsers, VectorRowsWithAndWithoutNodes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lines.gpkg"));
    QString error;
    ASSERT_TRUE(testsupport::writeVectorFile(
        path, "GPKG",
        {{QStringLiteral("lines"), {QStringLiteral("NAME")},
          {{QStringLiteral("LINESTRING (0 0, 1 1, 2 0)"), {QStringLiteral("a")}},
           {QStringLiteral("POINT (5 5)"), {QStringLiteral("b")}}}}},
        &error))
        << error.toStdString();
    const ParseResult features = parseVectorFile(path, false);
    ASSERT_TRUE(features.ok) << features.errorText.toStdString();
    EXPECT_TRUE(features.isVector);
    // Without nodes there is one row per feature, the line and the point. With nodes there is one
    // per vertex: 3 + 1 = 4.
    EXPECT_EQ(features.rows.size(), 2);
    EXPECT_EQ(features.vectorLines.size(), 1);
    EXPECT_EQ(features.vectorPointCount, 1);
    const ParseResult nodes = parseVectorFile(path, true);
    ASSERT_TRUE(nodes.ok);
    EXPECT_EQ(nodes.rows.size(), 4);

    EXPECT_FALSE(parseVectorFile(dir.filePath(QStringLiteral("none.shp")), false).ok);
}

TEST(QuorrelParsers, GeosoftPreviewRolesAndShortChannels)
{
    auto reader = std::make_shared<testsupport::FakeDatasetReader>();
    reader->addChannel(QStringLiteral("X"), 2);
    reader->addChannel(QStringLiteral("Y"), 2);
    reader->addChannel(QStringLiteral("SHORT"), 1);
    // These metadata entries say which channels hold the coordinates; the column roles below are
    // checked against them.
    reader->metadata.insert(QStringLiteral("xyz.easting"), QStringLiteral("X"));
    reader->metadata.insert(QStringLiteral("xyz.northing"), QStringLiteral("Y"));
    auto& line = reader->addLine(QStringLiteral("L10"));
    line.values.insert(QStringLiteral("X"), {1.0, 2.0, 3.0});
    line.values.insert(QStringLiteral("Y"), {4.0, 5.0, 6.0});
    line.values.insert(QStringLiteral("SHORT"), {7.0});
    // The parser takes ownership of the reader it receives, so the factory hands out a copy and
    // the configured one stays intact. Capturing the shared pointer by value keeps it alive as
    // long as the factory.
    const auto factory = [reader]() -> std::unique_ptr<datareaders::DatasetReader> {
        return std::make_unique<testsupport::FakeDatasetReader>(*reader);
    };
    const ParseResult r = parseGeosoftPreview(QStringLiteral("/data/x.gdb"), true, false, factory);
    ASSERT_TRUE(r.ok) << r.errorText.toStdString();
    EXPECT_EQ(r.headers.first(), QStringLiteral("LINE"));
    EXPECT_EQ(r.lineColumn, 0);
    EXPECT_EQ(r.headers.value(r.xColumn), QStringLiteral("X"));
    EXPECT_EQ(r.headers.value(r.yColumn), QStringLiteral("Y"));
    const int shortColumn = int(r.headers.indexOf(QStringLiteral("SHORT")));
    // LINE occupies column 0, so a position above 0 is right for a channel; the check also catches
    // -1, the result when the name is missing.
    ASSERT_GT(shortColumn, 0);
    const QList<double> values = r.numericColumns.value(shortColumn);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0], 7.0);
    // Missing samples are missing, never a made-up 0.
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_TRUE(std::isnan(values[2]));

    // No GX runtime here: the real reader fails with its own message.
    const ParseResult gx = parseGeosoftPreview(QStringLiteral("/nonexistent/x.gdb"), true, false);
    EXPECT_FALSE(gx.ok);
    EXPECT_FALSE(gx.errorText.isEmpty());
}

TEST(QuorrelParsers, FileSizes)
{
    // Units step by 1024 and show three significant digits: 1.50 kB, 15.0 MB, 100 kB. Below 1024
    // the bytes are exact, and a negative size is unknown.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{-1, "n/a"},           {0, "0 B"},          {1023, "1023 B"},           {1024, "1.00 kB"},
                 {1536, "1.50 kB"},     {102400, "100 kB"}, {15728640, "15.0 MB"}, {1099511627776, "1.00 TB"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatFileSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}
