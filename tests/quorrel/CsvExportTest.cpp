/*
 * Checks the CSV export: how fields are quoted, how rows are fitted to the headers, what a failed
 * export leaves behind and how a free file name is found. The tests write into temporary folders
 * and compare whole files byte by byte. One of them installs a hook for block writes to make an
 * export fail halfway; the hook is global, so it has to be removed again before other exports run.
 */
#include "quorrel/CompactRows.h"
#include "quorrel/CsvExport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorrel;

namespace {
// Returns a marker for a file that can't be opened, so a missing file isn't mistaken for an empty
// one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
}  // namespace

TEST(QuorrelCsvExport, EscapesOnlyWhatBreaksAField)
{
    // Commas, quotes and both line break characters call for quoting, and inner quotes are
    // doubled. Blanks at the ends, semicolons and tabs stay as they are.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" lead;trail\t", " lead;trail\t"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"é,ü", "\"é,ü\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeCsvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(QuorrelCsvExport, WritesEveryColumnOfEveryRow)
{
    QTemporaryDir dir;
    CompactRows rows;
    rows.append(QStringList{"L1", "say \"hi\"", "x,y", "4"});
    rows.append(QStringList{"L2", "5"});                        // short: padded
    rows.append(QStringList{"L3", "a\nb", "7", "8", "extra"});  // long: cut
    const QString path = dir.filePath("out.csv");
    QString error;
    // The headers set the width: with four of them, the row of two gets two empty fields and the
    // fifth field of the last row is dropped. Repeated names are written unchanged.
    ASSERT_TRUE(writeCsvFile({"Line", "Name, full", "Dup", "Dup"}, rows, path, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("Line,\"Name, full\",Dup,Dup\n"
                                        "L1,\"say \"\"hi\"\"\",\"x,y\",4\n"
                                        "L2,5,,\n"
                                        "L3,\"a\nb\",7,8\n"));

    // Names without rows: one line.
    ASSERT_TRUE(writeCsvFile({"A", "B"}, CompactRows(), path, &error));
    EXPECT_EQ(readAll(path), QByteArray("A,B\n"));
}

TEST(QuorrelCsvExport, UnwritableTargetKeepsNothingHalfWritten)
{
    QTemporaryDir dir;
    // A folder where the file must go.
    const QString folder = dir.filePath("taken.csv");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    EXPECT_FALSE(writeCsvFile({"A"}, CompactRows(), folder, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to write %1").arg(QDir::toNativeSeparators(folder)));
    // Lists files but not folders, so a temporary file left beside the target would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // A write that fails in the middle of a large export (the disk full after the first block):
    // the earlier file stays as it was.
    const QString earlier = dir.filePath("earlier.csv");
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A,B\nold,row\n");
    }
    CompactRows rows;
    // Each line takes nearly 50 bytes, so the export comes to about 12 MB and needs several
    // blocks.
    for (int r = 0; r < 250000; ++r)
        rows.append(QStringList{QString::number(r), QStringLiteral("a cell long enough to fill blocks quickly")});
    int blocks = 0;
    // Lets the first block through and returns -1 for the second, which is how a QIODevice reports
    // a failed write.
    setCsvBlockWriteHook([&](QIODevice& file, const QByteArray& block) -> qint64 {
        return ++blocks == 2 ? -1 : file.write(block);
    });
    EXPECT_FALSE(writeCsvFile({"A", "B"}, rows, earlier, &error));
    // The hook refers to a local variable, so it must go before the test ends. The check above is
    // an EXPECT, which lets this line run even when it fails.
    setCsvBlockWriteHook({});
    EXPECT_EQ(blocks, 2);  // of about three: the failure is not the last write
    // This message differs from the one for a target that can't be opened, so the two failures can
    // be told apart.
    EXPECT_EQ(error, QStringLiteral("Failed to save %1").arg(QDir::toNativeSeparators(earlier)));
    EXPECT_EQ(readAll(earlier), QByteArray("A,B\nold,row\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"earlier.csv"});
}

TEST(QuorrelCsvExport, UniquePathStepsAroundExistingFiles)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    EXPECT_EQ(uniqueOutputPath(d.filePath("in.csv")), d.filePath("in.csv"));
    // A name without an extension gets .csv, even when nothing is in the way.
    EXPECT_EQ(uniqueOutputPath(d.filePath("noext")), d.filePath("noext.csv"));
    // Opening for writing creates the empty file, and the temporary closes it at once. The call
    // above just proposed this name and created nothing.
    QFile(d.filePath("in.csv")).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueOutputPath(d.filePath("in.csv")), d.filePath("in_1.csv"));
    QFile(d.filePath("in_1.csv")).open(QIODevice::WriteOnly);
    d.mkpath("in_2.csv");  // a folder counts as taken too
    // Numbers are tried upwards from 1: in_1 is a file and in_2 a folder, so in_3 is the first
    // free name.
    EXPECT_EQ(uniqueOutputPath(d.filePath("in.csv")), d.filePath("in_3.csv"));
    EXPECT_EQ(uniqueOutputPath(d.filePath("survey.line.csv")), d.filePath("survey.line.csv"));
}
