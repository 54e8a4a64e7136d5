/*
 * Feeds small byte strings and temporary files through the text-record reader, the coordinate
 * parser and the staged output set, and compares the results with fixed expectations. The reader
 * tests go through readAll, which turns a whole read into a ReadOutcome, and often through joined,
 * which glues the pieces together again so that a lost or altered input byte shows. The output
 * tests look at the folder on disk before and after a commit.
 */
#include "processing/TextRecords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// What one read produced up to its end or its failure. An empty error means that no exception
// came; raw and texts hold one entry per record, at the same index.
struct ReadOutcome {
    QByteArray mark;
    QList<QByteArray> raw;
    QStringList texts;
    std::string error;
};

ReadOutcome readAll(const QByteArray& bytes)
{
    // Declared outside the try block, so the records read before an exception are still returned
    // next to its message.
    ReadOutcome outcome;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        processing::TextRecordReader reader(&buffer);
        outcome.mark = reader.byteOrderMark();
        QByteArray raw;
        QString text;
        while (reader.readRecord(raw, text)) {
            outcome.raw << raw;
            outcome.texts << text;
        }
    } catch (const std::exception& failure) {
        outcome.error = failure.what();
    }
    return outcome;
}

QByteArray joined(const ReadOutcome& outcome)
{
    QByteArray all = outcome.mark;
    // Raw records keep their terminators, so the mark followed by the records in order must equal
    // the input byte for byte.
    for (const QByteArray& raw : outcome.raw)
        all += raw;
    return all;
}

}  // namespace

TEST(TextRecordReaderTest, TerminatorsSplitRecordsAndTheRawBytesRebuildTheFile)
{
    // In "a\n\rb" the LF ends "a" and the CR then ends an empty record, giving three texts,
    // whereas CR LF counts as one terminator. A terminator at the very end opens no further empty
    // record.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList texts;
    } cases[] = {
        {"cr lf, cr and lf", QByteArray("a\r\nb\rc\nd"), {"a", "b", "c", "d"}},
        {"lf then cr", QByteArray("a\n\rb"), {"a", "", "b"}},
        {"final terminator", QByteArray("a\nb\n"), {"a", "b"}},
        {"empty file", QByteArray(), {}},
        {"lone cr at end", QByteArray("x\r"), {"x"}},
        {"utf-8 mark", QByteArray("\xEF\xBB\xBFh\xC3\xA9\r\nz"), {QStringLiteral("h\u00e9"), "z"}},
        {"latin-1 byte without a mark", QByteArray("\xE9\n"), {QStringLiteral("\u00e9")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = readAll(c.bytes);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.texts, c.texts);
        EXPECT_EQ(joined(outcome), c.bytes);
    }
}

TEST(TextRecordReaderTest, TerminatorsOnBlockBoundariesAreDecidedWithTheNextBlock)
{
    for (const QByteArray& ending : {QByteArray("\r"), QByteArray("\r\n")}) {
        // The CR is the last byte of the first 64 KiB block.
        QByteArray bytes(65535, 'x');
        // Index 65535 holds the CR. With "\r\n" the LF is the first byte of the next block, so a
        // reader that decided at once would report an extra empty record and five texts instead of
        // four.
        bytes += ending + "tail\r\n" + QByteArray(70000, 'y') + "\nlast";
        const ReadOutcome outcome = readAll(bytes);
        ASSERT_EQ(outcome.error, "");
        ASSERT_EQ(outcome.texts.size(), 4);
        EXPECT_EQ(outcome.raw[0].size(), 65535 + ending.size());
        EXPECT_EQ(outcome.texts[1], "tail");
        EXPECT_EQ(outcome.texts[3], "last");
        EXPECT_EQ(joined(outcome), bytes);
    }
}

TEST(TextRecordReaderTest, WideEncodingsGiveTheTextsOfTheirUtf8Counterpart)
{
    const QString content = QStringLiteral("East,North\r\n1.5,2\u00e9\r\n\u4e2d,3\n");
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE, QStringConverter::Utf32LE,
                                QStringConverter::Utf32BE}) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        const QByteArray bytes = encoder.encode(content);
        const ReadOutcome outcome = readAll(bytes);
        SCOPED_TRACE(int(encoding));
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.texts, readAll(content.toUtf8()).texts);
        EXPECT_EQ(joined(outcome), bytes);
        EXPECT_FALSE(outcome.mark.isEmpty());
    }
    // A 0x0A byte inside a UTF-16 unit ends nothing: U+0A41 is one character.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // In little-endian order U+0A41 is stored as 41 0A and U+0D0A as 0A 0D, so a search for single
    // bytes would cut both characters.
    EXPECT_EQ(readAll(utf16.encode(QStringLiteral("\u0a41\u0d0a"))).texts, QStringList{QStringLiteral("\u0a41\u0d0a")});
}

TEST(TextRecordReaderTest, BrokenInputFailsWithItsMessageAfterTheGoodRecords)
{
    // Explicit lengths keep the zero bytes, at which a C string would end. After the mark come "a"
    // and LF as whole units, then the single byte 'b', which is half a unit.
    QByteArray oddUtf16("\xFF\xFE", 2);
    oddUtf16 += QByteArray("a\0\n\0b", 5);
    const ReadOutcome odd = readAll(oddUtf16);
    EXPECT_EQ(odd.error, "Truncated Unicode code unit in input.");
    EXPECT_EQ(odd.texts, QStringList{"a"});

    // The mark commits the input to UTF-8, where E9 followed by LF is malformed. Without a mark
    // the same byte is read as Latin-1, as the first test shows.
    const ReadOutcome marked = readAll(QByteArray("\xEF\xBB\xBFok\n\xE9\n"));
    EXPECT_EQ(marked.error, "Invalid Unicode input record.");
    EXPECT_EQ(marked.texts, QStringList{"ok"});

    const ReadOutcome huge = readAll(QByteArray("first\n") + QByteArray(20 * 1024 * 1024, 'z'));
    EXPECT_EQ(huge.error, "Input record exceeds 16 MiB; expected line-oriented text.");
    EXPECT_EQ(huge.texts, QStringList{"first"});
}

TEST(CoordinateValueRuleTest, AcceptsFortranExponentsAndRefusesNullsAndJunk)
{
    const std::optional<double> none;
    // The null comparison has a tolerance: -99999.0000000001 counts as the null -99999 and 1e-13
    // as the null 0, while -99999.001 is a real value.
    const struct {
        QString text;
        std::optional<double> null;
        bool accepted;
        double value;
    } cases[] = {
        {"1.5D3", none, true, 1500.0},   {"1.5d3", none, true, 1500.0},   {" 12 ", none, true, 12.0},
        {"-3.25e-1", none, true, -0.325}, {"+7", none, true, 7.0},        {"12abc", none, false, 0},
        {"", none, false, 0},            {"inf", none, false, 0},         {"nan", none, false, 0},
        {"-99999.0000000001", -99999.0, false, 0}, {"-99999.001", -99999.0, true, -99999.001},
        {"0", 0.0, false, 0},            {"1e-13", 0.0, false, 0},        {"1,5", none, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        double value = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(processing::parseCoordinateValue(c.text, value, c.null, none), c.accepted);
        EXPECT_EQ(processing::parseCoordinateValue(c.text, value, none, c.null), c.accepted);
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

TEST(StagedOutputSetTest, TargetsChangeOnlyOnCommit)
{
    QTemporaryDir folder;
    const QString kept = folder.filePath(QStringLiteral("a.csv"));
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        // This set is destroyed at the end of the block without a commit, so the old content must
        // survive and sub/b.csv must not appear.
        processing::StagedOutputSet outputs;
        processing::writeAllOrThrow(outputs.create(kept), QByteArray("new"));
        processing::writeAllOrThrow(outputs.create(folder.filePath(QStringLiteral("sub/b.csv"))), QByteArray("b"));
    }
    QFile check(kept);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old"));
    check.close();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("sub/b.csv"))));

    processing::StagedOutputSet outputs;
    processing::writeAllOrThrow(outputs.create(kept), QByteArray("new"));
    QStringList written;
    outputs.commit(&written);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("new"));
    EXPECT_EQ(written, QStringList{kept});
    // Hidden entries are listed too, so a leftover staging file would show. The folder "sub" stays
    // from the first set, which created it although its file was not committed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.csv", "sub"}));
}

TEST(StagedOutputSetTest, AFileWhereTheFolderMustGoFailsWithTheOutputPath)
{
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    processing::StagedOutputSet outputs;
    const QString path = folder.filePath(QStringLiteral("taken/out.csv"));
    try {
        outputs.create(path);
        FAIL() << "created";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(QString::fromUtf8(failure.what()), QStringLiteral("Cannot create folder for %1.").arg(path));
    }
}
