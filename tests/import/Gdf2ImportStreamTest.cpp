#include "ImportTestSupport.h"

#include "datareaders/Gdf2Header.h"
#include "import/Gdf2ImportStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace qirdata;

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(TESSARON_IMPORT_TEST_DATA "/gdf2/") + QLatin1String(name);
}

struct Streamed {
    Gdf2StreamResult result;
    QList<QStringList> rows;
    QList<int> rowNumbers;
    int flushes = 0;
};

// Streams a data file with a sink that takes `accept` rows and a flush that answers `flushOk`.
Streamed stream(const QString& defn, const QString& dat, int accept = -1, bool flushOk = true)
{
    Streamed out;
    gdf2::Definition definition;
    gdf2::readHeader(definition, defn);
    const std::optional<DataRecordLayout> layout = dataRecordType(definition);
    EXPECT_TRUE(layout.has_value());
    if (!layout)
        return out;
    out.result = streamGdf2Rows(
        definition, *layout, dat,
        [&](const QStringList& tokens, int rowNumber) {
            if (accept >= 0 && out.rows.size() >= accept)
                return false;
            out.rows.append(tokens);
            out.rowNumbers.append(rowNumber);
            return true;
        },
        [&] {
            ++out.flushes;
            return flushOk;
        });
    return out;
}

}  // namespace

// A named data type whose lines carry no record-type key: every record is a row.
TEST(Gdf2ImportStream, UnkeyedNamedDataTypeStreamsEveryRecord)
{
    const Streamed s = stream(fixture("aseg-unkeyed.dfn"), fixture("aseg-unkeyed.dat"));
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Completed);
    EXPECT_TRUE(s.result.error.isEmpty());
    EXPECT_EQ(s.result.recordsSeen, 5);
    EXPECT_EQ(s.result.recordsMatched, 5);
    EXPECT_EQ(s.rowNumbers, QList<int>({1, 2, 3, 4, 5}));
    ASSERT_EQ(s.rows.size(), 5);
    EXPECT_EQ(s.rows[0].join(u'|'), QStringLiteral("0954|10010|8085.5|540024.19|6201024|312.4"));
    EXPECT_EQ(s.rows[4].join(u'|'), QStringLiteral("0954|10020|9002|540036.2|6201223.8|305.5"));
    EXPECT_EQ(s.flushes, 1);
}

TEST(Gdf2ImportStream, RowNumbersCountEveryRecordAndTheSinkCanStop)
{
    QTemporaryDir dir;
    const QString defn = importtest::writeFile(dir, "keyed.dfn",
                                               "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
                                               "DEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;V:F8.2\n"
                                               "DEFN 2 ST=RECD,RT=;END DEFN\n");
    const QString dat = importtest::writeFile(dir, "keyed.dat",
                                              "COMMstart\n"
                                              "DATA  1001    1.50\n"
                                              "\n"
                                              "DATA  1001    2.50\n"
                                              "COMMmiddle\n"
                                              "DATA  1002        \n");
    Streamed s = stream(defn, dat);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Completed);
    EXPECT_EQ(s.result.recordsSeen, 5);
    EXPECT_EQ(s.result.recordsMatched, 3);
    EXPECT_EQ(s.rowNumbers, QList<int>({2, 3, 5}));  // blank lines are not records
    EXPECT_EQ(s.rows.value(2), QStringList({"DATA", "1002", ""}));

    // A sink that refuses stops the stream at once: no final flush, no message.
    s = stream(defn, dat, 1);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Stopped);
    EXPECT_TRUE(s.result.error.isEmpty());
    EXPECT_EQ(s.rows.size(), 1);
    EXPECT_EQ(s.result.recordsMatched, 2);
    EXPECT_EQ(s.flushes, 0);

    // A final flush that refuses stops the run after every record was read.
    s = stream(defn, dat, -1, false);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Stopped);
    EXPECT_EQ(s.rows.size(), 3);
    EXPECT_EQ(s.flushes, 1);
}

TEST(Gdf2ImportStream, UnreadableDataIsTheRunsAbortMessage)
{
    QTemporaryDir dir;
    const QString defn = importtest::writeFile(dir, "types.dfn",
                                               "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\n"
                                               "DEFN 1 ST=RECD,RT=DATA;RT:A4;V:I4\n");
    const QString dat = importtest::writeFile(dir, "types.dat", "DATA   1\nXXXX   2\nDATA   3\n");
    Streamed s = stream(defn, dat);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Failed);
    EXPECT_EQ(s.result.error.toStdString(),
              QStringLiteral("Failed to parse data file %1: Unable to detect record type for line: XXXX   2")
                  .arg(dat)
                  .toStdString());
    EXPECT_EQ(s.rows.size(), 1);
    EXPECT_EQ(s.flushes, 0);

    const QString missing = QDir(dir.path()).filePath("missing.dat");
    s = stream(defn, missing);
    EXPECT_EQ(s.result.end, Gdf2StreamResult::End::Failed);
    EXPECT_EQ(s.result.error.toStdString(),
              QStringLiteral("Failed to parse data file %1: Failed to open data file: %1").arg(missing).toStdString());
}
