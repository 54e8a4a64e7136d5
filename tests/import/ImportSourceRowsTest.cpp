/*
 * Checks which rows visitImportSourceRows hands to its visitor, for delimited text and for GDF2
 * sources. Each test writes small source files into a temporary folder, describes them in an
 * ImportMapping and runs visitAll, which gathers the result, the message and the delivered rows in
 * a Visit. Text rows are also compared with what readDelimitedText and sniffDelimitedText return
 * for equivalent options, so the readers cannot drift apart unnoticed.
 */
#include "ImportTestSupport.h"

#include "datareaders/DelimitedText.h"
#include "import/ImportSourceRows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace qirdata;

namespace {

// Outcome of one walk. The rows delivered before a stop or a failure stay in the list, so a false
// ok does not imply an empty one.
struct Visit {
    bool ok = false;
    QString error;
    QList<QStringList> rows;
};

// A negative stopAfter lets the walk run to the end. With 3, the visitor returns true for the
// first two rows and false on the third, which has already been appended, so three rows are kept.
Visit visitAll(const core::archive::ImportMapping& mapping, int stopAfter = -1)
{
    Visit visit;
    // Seeded with text so that a test expecting an empty error proves the call cleared it, not
    // merely left it untouched.
    visit.error = QStringLiteral("stale");
    visit.ok = visitImportSourceRows(
        mapping,
        [&](const QStringList& tokens) {
            visit.rows.append(tokens);
            return stopAfter < 0 || visit.rows.size() < stopAfter;
        },
        &visit.error);
    return visit;
}

core::archive::ImportMapping gdf2Mapping(const QString& defn, const QString& dat)
{
    core::archive::ImportMapping m;
    m.useGdf2 = true;
    m.defnPath = defn;
    m.sourcePath = dat;
    return m;
}

// Expected tokens are compared as exact strings, so blanks and number formatting in them matter.
QStringList row(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

}  // namespace

// The scan and the preview see the rows the import run reads: lines behind the ignore prefix
// are data with the prefix stripped, and the header row counts from the first line with content.
TEST(VisitImportSourceRows, TextRowsAreTheRowsTheRunAndThePreviewRead)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        bool hasHeader;
        int headerRow;
        QString prefix;
        QList<QStringList> expected;
    };
    // Header row 3 in the second case counts from "title" and includes the blank line after it:
    // title is 1, the blank 2, "Line,Fid" 3. Were that blank skipped, "1,2" would be taken as the
    // header and only "3,4" would remain. In the first case "1002,7" lacks the prefix and is still
    // data.
    const Case cases[] = {
        {"prefixed lines and blank lines", "\n  \nDATA,Line,Fid\n\nDATA,1001,5\n  DATA, 1001,6\n1002,7\n", true, 1,
         QStringLiteral("DATA"), {row({"1001", "5"}), row({"1001", "6"}), row({"1002", "7"})}},
        {"header on the third line with content", "title\n\nLine,Fid\n1,2\n3,4\n", true, 3, QString(),
         {row({"1", "2"}), row({"3", "4"})}},
        {"header row 0 is the first", "Line,Fid\n1,2\n", true, 0, QString(), {row({"1", "2"})}},
        {"no header", "\n1;2\n\n3;4\n", false, 1, QString(), {row({"1;2"}), row({"3;4"})}},
        {"data with leading blanks split untrimmed", "Line,Fid\n 1, 2\n", true, 1, QString(), {row({" 1", " 2"})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one file name; writeFile truncates, so nothing of the previous case
        // remains.
        const QString path = importtest::writeFile(dir, QStringLiteral("case.csv"), c.text);
        core::archive::ImportMapping m;
        m.sourcePath = path;
        m.textHasHeader = c.hasHeader;
        m.textHeaderRow = c.headerRow;
        m.textIgnorePrefix = c.prefix;
        const Visit visit = visitAll(m);
        EXPECT_TRUE(visit.ok);
        EXPECT_TRUE(visit.error.isEmpty());
        EXPECT_EQ(visit.rows, c.expected);

        DelimitedTextOptions options;
        options.delimiter = QLatin1Char(',');
        options.hasHeader = c.hasHeader;
        // The mapping accepts 0 for the first row, while the options built here count from 1, so 0
        // becomes 1 and 3 stays 3.
        options.headerLine = std::max(c.headerRow, 1);
        options.linePrefix = c.prefix;
        DelimitedTextSample whole;
        DelimitedTextSample preview;
        QString error;
        ASSERT_TRUE(readDelimitedText(path, options, &whole, &error));
        ASSERT_TRUE(sniffDelimitedText(path, options, &preview, &error));
        EXPECT_EQ(visit.rows, whole.rows);
        EXPECT_EQ(visit.rows, preview.rows);
    }
}

// A visitor's stop and a read failure both return false; the empty error is what tells them apart.
TEST(VisitImportSourceRows, AVisitorThatStopsEndsTheScanWithoutAnError)
{
    QTemporaryDir dir;
    core::archive::ImportMapping text;
    text.sourcePath = importtest::writeFile(dir, "rows.csv", "A\n1\n2\n3\n4\n5\n");
    Visit visit = visitAll(text, 3);
    EXPECT_FALSE(visit.ok);
    EXPECT_TRUE(visit.error.isEmpty());
    EXPECT_EQ(visit.rows.size(), 3);

    // V:I4 is one integer four characters wide, which is why each data line is padded to four.
    const QString defn = importtest::writeFile(dir, "rows.dfn", "DEFN 1 ST=RECD,RT=;V:I4;END DEFN\n");
    const QString dat = importtest::writeFile(dir, "rows.dat", "   1\n   2\n   3\n   4\n   5\n");
    visit = visitAll(gdf2Mapping(defn, dat), 3);
    EXPECT_FALSE(visit.ok);
    EXPECT_TRUE(visit.error.isEmpty());
    EXPECT_EQ(visit.rows, QList<QStringList>({row({"1"}), row({"2"}), row({"3"})}));
}

// Only DATA records become rows; the COMM ones are dropped. 2F8.1 yields two columns, so the six
// fields give seven tokens.
TEST(VisitImportSourceRows, Gdf2RowsOfTheDataTypeWithNullsCleared)
{
    QTemporaryDir dir;
    const QString defn = importtest::writeFile(
        dir, "two.dfn",
        "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
        "DEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;EAST:F12.3:NULL=-99999;CON:2F8.1:NULL=-9.9e3;TAG:A5:NULL=n/a;"
        "HT:F6.1:NULL=none\n"
        "DEFN 2 ST=RECD,RT=;END DEFN\n");
    // Field by field: RT A4, LINE I6, EAST F12.3, CON 2F8.1, TAG A5, HT F6.1.
    const QByteArray data = QByteArray("COMMfirst comment\n")
        + "DATA" + "  1001" + "  -99999.000" + " -9900.0" + "    12.5" + "  n/a" + "  -1.0" + "\n"
        + "DATA" + "  1001" + "  -99998    " + "  -9.9e3" + "     1.0" + " a   " + "      " + "\n"
        + "COMMsecond\n"
        + "DATA" + "  1002" + "   500000.25" + "\n";
    const QString dat = importtest::writeFile(dir, "two.dat", data);
    const Visit visit = visitAll(gdf2Mapping(defn, dat));
    ASSERT_TRUE(visit.ok) << visit.error.toStdString();
    // Numeric nulls match by value: -99999.000 equals -99999, and both -9900.0 and -9.9e3 equal
    // the CON null, while -99998 is kept. Numbers come out in short form, -1.0 as -1. The third
    // record ends after EAST, and its missing fields become empty tokens, so the row keeps its
    // width.
    const QList<QStringList> expected = {
        row({"DATA", "1001", "", "", "12.5", "", "-1"}),
        row({"DATA", "1001", "-99998", "", "1", "a", ""}),
        row({"DATA", "1002", "500000.25", "", "", "", ""}),
    };
    EXPECT_EQ(visit.rows, expected);
}

// Each source breaks at a different stage: the header file, the data file, the definition's
// fields, then the text file.
TEST(VisitImportSourceRows, ReadFailuresAreMessages)
{
    QTemporaryDir dir;
    const QString missing = QDir(dir.path()).filePath("missing.dfn");
    const QString dat = importtest::writeFile(dir, "data.dat", "   1\n");

    Visit visit = visitAll(gdf2Mapping(missing, dat));
    EXPECT_FALSE(visit.ok);
    EXPECT_EQ(visit.error, QStringLiteral("Cannot scan GDF2 data: Cannot read header %1: No such file or directory")
                               .arg(missing));
    EXPECT_TRUE(visit.rows.isEmpty());

    const QString defn = importtest::writeFile(dir, "data.dfn", "DEFN 1 ST=RECD,RT=;V:I4;END DEFN\n");
    const QString noDat = QDir(dir.path()).filePath("none.dat");
    visit = visitAll(gdf2Mapping(defn, noDat));
    EXPECT_EQ(visit.error, QStringLiteral("Cannot scan GDF2 data: Failed to open data file: %1").arg(noDat));

    // X10 only skips ten characters and gives no column, so this definition parses but has nothing
    // to deliver. Its message carries no "Cannot scan" lead, unlike the two before.
    const QString empty = importtest::writeFile(dir, "empty.dfn", "DEFN 1 ST=RECD,RT=;GAP:X10;END DEFN\n");
    visit = visitAll(gdf2Mapping(empty, dat));
    EXPECT_FALSE(visit.ok);
    EXPECT_EQ(visit.error.toStdString(), "Definition contains no data fields.");

    core::archive::ImportMapping text;
    text.sourcePath = QDir(dir.path()).filePath("missing.csv");
    visit = visitAll(text);
    EXPECT_FALSE(visit.ok);
    EXPECT_EQ(visit.error, QStringLiteral("No such file or directory"));
}
