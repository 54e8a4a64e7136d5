/*
 * Runs the XYZ text reader and the grid payload writer on real files in temporary folders, which
 * Qt deletes when each test ends. The reader tests settle which lines count as samples, which
 * error texts come back and how long input is handled. The payload tests settle the byte layout
 * and the result of a failed open. Every test makes its own folder and shares no state, so order
 * does not matter.
 */
#include "common/TestSupport.h"
#include "worker/GridPayload.h"
#include "worker/WorkerOptions.h"
#include "worker/XyzReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace worker;

namespace {

using testsupport::writeTestFile;

}  // namespace

TEST(XyzReader, KeepsOnlyLinesWithThreeFiniteNumbers)
{
    QTemporaryDir dir;
    // Four of these twelve lines survive. Text after the third number is ignored, but the third
    // field must be a number as a whole, so "9x" drops its line.
    const QString path = writeTestFile(dir, "a.xyz",
                                   "x y z\n"
                                   "# comment 1 2\n"
                                   "1 2 3\n"
                                   "\t4\t\t5   6.5e1 extra fields\r\n"
                                   "\n"
                                   "   \n"
                                   "7 8 nan\n"
                                   "7 8 inf\n"
                                   "7 8 9x\n"
                                   "7 8\n"
                                   "+1.5 -2 .25\n"
                                   "10 11 12");  // no line end at the end
    QList<double> x, y, z;
    QString error;
    ASSERT_TRUE(readXyzFile(path, &x, &y, &z, &error)) << error.toStdString();
    EXPECT_EQ(x, (QList<double>{1, 4, 1.5, 10}));
    EXPECT_EQ(y, (QList<double>{2, 5, -2, 11}));
    EXPECT_EQ(z, (QList<double>{3, 65, 0.25, 12}));
}

TEST(XyzReader, TooFewSamplesAndUnreadableFiles)
{
    QTemporaryDir dir;
    QString error;
    // The header does not count, which leaves two samples, one below the minimum. The null outputs
    // also require the reader to fail without writing through them.
    EXPECT_FALSE(readXyzFile(writeTestFile(dir, "two.xyz", "x y z\n1 2 3\n4 5 6\n"), nullptr, nullptr, nullptr, &error));
    EXPECT_EQ(error, "XYZ input must contain at least 3 valid samples.");
    EXPECT_FALSE(readXyzFile(dir.filePath("missing.xyz"), nullptr, nullptr, nullptr, &error));
    EXPECT_TRUE(error.startsWith("Failed to read XYZ file: ")) << error.toStdString();
    EXPECT_FALSE(readXyzFile(dir.path(), nullptr, nullptr, nullptr, &error));
    EXPECT_TRUE(error.startsWith("Failed to read XYZ file: ")) << error.toStdString();
}

TEST(XyzReader, LinesAcrossAndLongerThanTheReadBlock)
{
    // Lines straddle the 4 MiB read blocks, and one line is longer than a block.
    QByteArray text;
    const int count = 300000;
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(i) + " " + QByteArray::number(i * 2) + " " + QByteArray::number(i * 0.5, 'f', 3) + "\n";
    // Nine MiB of digits span more than two blocks, so at least one block holds no line end. The
    // first three fields still make a sample.
    text += "1 2 3 " + QByteArray(9 << 20, '7') + "\n";
    // Shows that reading resumes at the right place after the long line.
    text += "5 6 7\n";
    QTemporaryDir dir;
    QList<double> x, y, z;
    QString error;
    ASSERT_TRUE(readXyzFile(writeTestFile(dir, "big.xyz", text), &x, &y, &z, &error));
    ASSERT_EQ(x.size(), count + 2);
    for (int i = 0; i < count; i += 997) {
        ASSERT_EQ(x[i], i);
        ASSERT_EQ(y[i], i * 2);
        ASSERT_EQ(z[i], i * 0.5);
    }
    EXPECT_EQ(z[count], 3);
    EXPECT_EQ(x[count + 1], 5);
}

TEST(GridPayload, LayoutIsBigEndianHeaderThenLittleEndianFloats)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.bin");
    const float values[] = {1.5f, std::numeric_limits<float>::quiet_NaN()};
    QString error;
    ASSERT_EQ(writeGridPayload(path, 2, 1, values, &error), ExitOk);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 12 header bytes plus two 4-byte floats. Stopping here on a mismatch keeps the copy from
    // offset 16 inside the buffer.
    ASSERT_EQ(bytes.size(), 20);
    // The last eight bytes are the 2 and the 1 passed to the writer.
    EXPECT_EQ(bytes.left(12), QByteArray::fromHex("514947520000000200000001"));
    EXPECT_EQ(bytes.mid(12, 4), QByteArray::fromHex("0000c03f"));  // 1.5f, little-endian
    float second = 0;
    std::memcpy(&second, bytes.constData() + 16, 4);
    // NaN compares unequal even to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(second));
}

TEST(GridPayload, FailureLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("no/such/folder/p.bin");
    const float values[] = {1};
    QString error;
    EXPECT_EQ(writeGridPayload(path, 1, 1, values, &error), ExitPayload);
    EXPECT_TRUE(error.startsWith("Failed to open output file: ")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}
