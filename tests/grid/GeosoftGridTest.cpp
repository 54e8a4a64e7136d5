/*
 * Exercises the Geosoft grid reader and writer at byte level. Hand-built headers and little-endian
 * cells go through a temporary directory into the reader, while written files are checked both as
 * raw bytes and by reading them back. Rasters hold the top row first, whereas the writer puts the
 * bottom row first in the file, so many expected lists look reordered by rows. Failures are
 * compared by their exact message.
 */
#include "grid/GeosoftGrid.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Compared in full, line breaks included, so a change of wording in the reader has to be made here
// too.
const QString kUnavailable = QStringLiteral(
    "Geosoft databases and compressed Geosoft grids cannot be read on this platform.\n\n"
    "They need the Geosoft GX runtime, which exists only for Windows. Export the data from "
    "Geosoft as CSV or GDF2 text (grids as uncompressed .grd) and open that instead.");

// The defaults describe a readable grid of 3 by 2 four-byte floats with no scaling. Each test
// changes just the fields it is about, so a failure can be put down to those.
struct HeaderFields {
    qint32 elementSize = 4;
    qint32 elementSign = 2;
    qint32 columns = 3;
    qint32 rows = 2;
    qint32 orientation = 1;
    double spacingX = 10;
    double spacingY = 5;
    double originX = 0;
    double originY = 100;
    double base = 0;
    double multiplier = 1;
};

// Lays the fields out at their fixed offsets in a 512-byte header; whatever is not set stays zero.
// The doubles start at 20, which is no multiple of 8, so they are written bytewise and not through
// a double pointer.
QByteArray header(const HeaderFields& f)
{
    QByteArray bytes(512, '\0');
    uchar* h = reinterpret_cast<uchar*>(bytes.data());
    // The bits are moved into an integer first, so that the byte order conversion works on the
    // pattern and not on the number.
    const auto putDouble = [&](int offset, double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        qToLittleEndian(bits, h + offset);
    };
    qToLittleEndian(f.elementSize, h);
    qToLittleEndian(f.elementSign, h + 4);
    qToLittleEndian(f.columns, h + 8);
    qToLittleEndian(f.rows, h + 12);
    qToLittleEndian(f.orientation, h + 16);
    putDouble(20, f.spacingX);
    putDouble(28, f.spacingY);
    putDouble(36, f.originX);
    putDouble(44, f.originY);
    putDouble(60, f.base);
    putDouble(68, f.multiplier);
    return bytes;
}

// Cells in file order, four little-endian bytes each, to be appended straight after the header.
QByteArray floats(const QList<float>& values)
{
    QByteArray bytes;
    for (float v : values) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        bits = qToLittleEndian(bits);
        bytes.append(reinterpret_cast<const char*>(&bits), 4);
    }
    return bytes;
}

class GeosoftGridTest : public ::testing::Test {
protected:
    // Truncates, so a loop can reuse one name for all its cases. The file closes on return, which
    // flushes the bytes before the reader opens the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // GoogleTest builds a new fixture for each test, so no test sees another's files, and the
    // directory is removed with it.
    QTemporaryDir m_dir;
};

GeosoftRaster sample()
{
    GeosoftRaster r;
    r.columns = 3;
    r.rows = 2;
    r.originX = 0;
    r.originY = 100;
    r.cellSizeX = 10;
    r.cellSizeY = 5;
    r.noDataValue = -9999.0f;
    // Top row first, with an empty cell of each kind: the format's own dummy -1e32, this raster's
    // no-data value -9999, and NaN.
    r.values = {1.5f, -1.0e32f, 3.25f, 4.0f, -9999.0f, std::nanf("")};
    return r;
}

TEST_F(GeosoftGridTest, WrittenGridReadsBackWithEmptyCellsAsTheDummy)
{
    const QString file = path(QStringLiteral("round.grd"));
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(writeGeosoftGrid(file, sample(), &error));
    EXPECT_TRUE(error.isEmpty());
    const QByteArray bytes = readAll(file);
    ASSERT_EQ(bytes.size(), 512 + 4 * 6);
    // Header words, and minimum/maximum of the kept values.
    const uchar* h = reinterpret_cast<const uchar*>(bytes.constData());
    EXPECT_EQ(qFromLittleEndian<qint32>(h), 4);
    EXPECT_EQ(qFromLittleEndian<qint32>(h + 4), 2);
    EXPECT_EQ(qFromLittleEndian<qint32>(h + 16), 1);
    float lo, hi, firstFileValue;
    // The range sits at bytes 172 and 176 and the first cell at 512. Had the -1e32 cell counted as
    // a value, it would be the minimum in place of 1.5.
    std::memcpy(&lo, h + 172, 4);
    std::memcpy(&hi, h + 176, 4);
    std::memcpy(&firstFileValue, h + 512, 4);
    EXPECT_EQ(lo, 1.5f) << "a cell holding the dummy is no value";
    EXPECT_EQ(hi, 4.0f);
    EXPECT_EQ(firstFileValue, 4.0f) << "the bottom row comes first in the file";

    GeosoftRaster back;
    ASSERT_TRUE(readGeosoftGrid(file, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.columns, 3);
    EXPECT_EQ(back.rows, 2);
    EXPECT_EQ(back.originX, 0);
    EXPECT_EQ(back.originY, 100);
    EXPECT_EQ(back.cellSizeX, 10);
    EXPECT_EQ(back.cellSizeY, 5);
    EXPECT_EQ(back.noDataValue, -1.0e32f);
    // All three kinds of empty cell come back as the one dummy, so the raster's own -9999 does not
    // survive the round trip.
    EXPECT_EQ(back.values, QList<float>({1.5f, -1.0e32f, 3.25f, 4.0f, -1.0e32f, -1.0e32f}));
}

TEST_F(GeosoftGridTest, HeaderFieldsPlaceRowsAndScaleValues)
{
    const QList<float> fileValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1.0e32f};  // 2 columns, 5 rows
    struct Case {
        const char* name;
        HeaderFields h;
        double originY;
        QList<float> values;
    };
    // A negative row spacing means the file starts at the top row. With 5 rows the bottom one lies
    // at 1000 - 4 * 10 = 960, which becomes the origin, and the rows keep their file order.
    HeaderFields south;
    south.columns = 2;
    south.rows = 5;
    south.spacingY = -10;
    south.originY = 1000;
    HeaderFields north = south;
    // With positive spacing the file starts at the bottom row, so the origin stays 1000 and the
    // reader turns the rows over: the last pair, 9 and the dummy, comes first.
    north.spacingY = 10;
    HeaderFields negativeOrientation = north;
    // Negative orientation keeps the file's row order but, unlike negative spacing, leaves the
    // origin at 1000.
    negativeOrientation.orientation = -1;
    HeaderFields scaled = north;
    // A value becomes value * multiplier + base, so 9 reads as 9 * 2 + 1 = 19. The dummy is left
    // unscaled, or empty cells would turn into data.
    scaled.multiplier = 2;
    scaled.base = 1;
    const Case cases[] = {
        {"row spacing -10", south, 960, fileValues},
        {"north-up file", north, 1000, {9, -1.0e32f, 7, 8, 5, 6, 3, 4, 1, 2}},
        {"negative orientation", negativeOrientation, 1000, fileValues},
        {"scaled", scaled, 1000, {19, -1.0e32f, 15, 17, 11, 13, 7, 9, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeosoftRaster raster;
        QString error;
        ASSERT_TRUE(readGeosoftGrid(write(QStringLiteral("h.grd"), header(c.h) + floats(fileValues)), &raster, &error))
            << error.toStdString();
        EXPECT_EQ(raster.originY, c.originY);
        // The sign of the spacing only decides the row order; the cell size is positive in every
        // case.
        EXPECT_EQ(raster.cellSizeY, 10);
        EXPECT_EQ(raster.values, c.values);
    }

    // Base 0 and multiplier 1 leave every bit alone.
    const float odd = std::nextafter(0.1f, 1.0f);
    GeosoftRaster plain;
    ASSERT_TRUE(readGeosoftGrid(write(QStringLiteral("p.grd"), header({}) + floats({odd, 1, 2, 3, 4, 5})), &plain, nullptr));
    // The first file value belongs to the bottom row, hence index 3 in a grid of 3 columns.
    // Comparing bytes catches a change in the last bit.
    EXPECT_EQ(std::memcmp(&plain.values[3], &odd, 4), 0);
}

TEST_F(GeosoftGridTest, BadFilesFailWithTheirMessageAndLeaveTheRaster)
{
    const QByteArray six = floats({1, 2, 3, 4, 5, 6});
    // Starts from the readable defaults and breaks one thing, so the message expected can only
    // come from that change.
    const auto with = [](auto change) {
        HeaderFields h;
        change(h);
        return header(h);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // A side of 200000 is allowed and 200001 is not, while the product has its own limit: 40000 *
    // 50000 = 2e9 cells still passes it. Some cases carry the six floats twice, 48 bytes, so that
    // 8-byte cells are refused for their type and not for missing data. The short section has 20
    // of the 24 bytes needed.
    const Case cases[] = {
        {"512 bytes", header({}), QStringLiteral("File is too small to contain a Geosoft grid")},
        {"zero columns", with([](HeaderFields& h) { h.columns = 0; }) + six, QStringLiteral("Invalid grid dimensions in header")},
        {"too many rows", with([](HeaderFields& h) { h.rows = 200001; }) + six, QStringLiteral("Invalid grid dimensions in header")},
        {"200000 squared", with([](HeaderFields& h) { h.columns = h.rows = 200000; }) + six,
         QStringLiteral("Grid size is out of supported range")},
        {"multiplier 0", with([](HeaderFields& h) { h.multiplier = 0; }) + six, QStringLiteral("Invalid Geosoft scaling in header")},
        {"multiplier NaN", with([](HeaderFields& h) { h.multiplier = std::nan(""); }) + six,
         QStringLiteral("Invalid Geosoft scaling in header")},
        {"zero row spacing", with([](HeaderFields& h) { h.spacingY = 0; }) + six,
         QStringLiteral("Invalid Geosoft cell size in header")},
        {"NaN column spacing", with([](HeaderFields& h) { h.spacingX = std::nan(""); }) + six,
         QStringLiteral("Invalid Geosoft cell size in header")},
        // Everything the native reader does not decode needs the GX runtime, which is absent.
        {"exactly 2e9 cells", with([](HeaderFields& h) { h.columns = 40000; h.rows = 50000; }) + six, kUnavailable},
        {"compressed", with([](HeaderFields& h) { h.elementSize = 4 | 1024; }) + six, kUnavailable},
        {"3-byte cells", with([](HeaderFields& h) { h.elementSize = 3; }) + six + six, kUnavailable},
        {"8-byte whole numbers", with([](HeaderFields& h) { h.elementSize = 8; h.elementSign = 1; }) + six + six,
         kUnavailable},
        {"colour cells", with([](HeaderFields& h) { h.elementSign = 3; }) + six, kUnavailable},
        {"short data section", header({}) + six.left(20), kUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so that a failed read which touched the raster would show: a
        // successful one sets the no-data value to -1e32.
        GeosoftRaster raster = sample();
        QString error;
        EXPECT_FALSE(readGeosoftGrid(write(QStringLiteral("bad.grd"), c.bytes), &raster, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(raster.values.size(), 6);
        EXPECT_EQ(raster.noDataValue, -9999.0f);
    }
    QString error;
    GeosoftRaster raster;
    EXPECT_FALSE(readGeosoftGrid(path(QStringLiteral("none.grd")), &raster, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot open file for reading"));
    // The file is missing here as well, so the message shows that the null raster is checked
    // before the file is opened.
    EXPECT_FALSE(readGeosoftGrid(path(QStringLiteral("none.grd")), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Internal error"));
}

TEST_F(GeosoftGridTest, PreferredGxReadThatFailsIsNamedBesideTheFallback)
{
    HeaderFields compressed;
    compressed.elementSize = 4 | 1024;
    const QString file = write(QStringLiteral("c.grd"), header(compressed) + floats({1, 2, 3, 4, 5, 6}));
    const QString plain = write(QStringLiteral("u.grd"), header({}) + floats({1, 2, 3, 4, 5, 6}));
    // The setting is accepted in mixed case and with spaces around it.
    qputenv("TESSARON_GEOSOFT_GRD_USE_GX", " Yes ");
    GeosoftRaster raster;
    QString error;
    const bool compressedRead = readGeosoftGrid(file, &raster, &error);
    QString plainError = QStringLiteral("stale");
    const bool plainRead = readGeosoftGrid(plain, &raster, &plainError);
    // Both reads are done by now. The variable belongs to the whole process, so it is cleared
    // before any check and cannot reach later tests.
    qunsetenv("TESSARON_GEOSOFT_GRD_USE_GX");
    EXPECT_FALSE(compressedRead);
    // The first part is the preferred attempt's reason, the second the fallback's own.
    EXPECT_EQ(error, QStringLiteral("GX preferred read failed: %1; %2").arg(kUnavailable, kUnavailable.trimmed()));
    // An uncompressed grid still reads natively after the preferred attempt fails.
    EXPECT_TRUE(plainRead);
    EXPECT_TRUE(plainError.isEmpty());
}

TEST_F(GeosoftGridTest, WriterRefusesBadRequestsAndKeepsTheOldFile)
{
    const QString file = path(QStringLiteral("keep.grd"));
    ASSERT_TRUE(writeGeosoftGrid(file, sample(), nullptr));
    const QByteArray before = readAll(file);

    GeosoftRaster bad = sample();
    // Leaves five values for 3 * 2 cells.
    bad.values.removeLast();
    QString error;
    EXPECT_FALSE(writeGeosoftGrid(file, bad, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid Geosoft raster request."));
    // Starts again from a valid raster, so that the zero cell size is the only thing wrong.
    bad = sample();
    bad.cellSizeY = 0;
    EXPECT_FALSE(writeGeosoftGrid(file, bad, &error));
    EXPECT_EQ(error, QStringLiteral("Invalid Geosoft raster request."));

    // A disk that fills up mid-write: the file size limit makes the data block write fail.
    GeosoftRaster large;
    large.columns = 1000;
    large.rows = 100;
    large.values = QList<float>(100000, 2.0f);
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets the
    // write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The 512-byte header fits in 4096 bytes but the 400000 bytes of cells do not. Only the soft
    // limit is lowered, since an unprivileged process could not raise the hard one again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = writeGeosoftGrid(file, large, &error);
    // Restored before the checks, because the limit would also apply to anything the test program
    // itself writes to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, QStringLiteral("Failed to write Geosoft grid %1").arg(file));
    EXPECT_EQ(readAll(file), before);
    // Besides keeping the old contents, a failed write must leave no partial or temporary file
    // behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("keep.grd")}));

    EXPECT_FALSE(writeGeosoftGrid(m_dir.path(), sample(), &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open %1 for writing.").arg(m_dir.path()));
}

TEST_F(GeosoftGridTest, AllEmptyGridRecordsTheDummyAsItsRange)
{
    GeosoftRaster empty = sample();
    // No cell here is a value: infinity counts as empty like NaN, and -9999.00001 rounds to the
    // same float as -9999.
    empty.values = {-9999.0f, std::nanf(""), INFINITY, -9999.00001f, -1.0e32f, -9999.0f};
    const QString file = path(QStringLiteral("empty.grd"));
    ASSERT_TRUE(writeGeosoftGrid(file, empty, nullptr));
    const QByteArray bytes = readAll(file);
    float lo, hi;
    std::memcpy(&lo, bytes.constData() + 172, 4);
    std::memcpy(&hi, bytes.constData() + 176, 4);
    EXPECT_EQ(lo, -1.0e32f);
    EXPECT_EQ(hi, -1.0e32f);
    GeosoftRaster back;
    ASSERT_TRUE(readGeosoftGrid(file, &back, nullptr));
    EXPECT_EQ(back.values, QList<float>(6, -1.0e32f));
}

TEST(GeosoftNearlyEqualTest, RelativeToTheLargerMagnitudeAndNeverForNonFinite)
{
    EXPECT_TRUE(isNearlyEqual(-1.0e32f, -1.0e32f));
    // These differ by 5e-7 of their size and match; the next pair differs by 1e-5 and does not.
    // Dummies that went through rounding are thus still recognised.
    EXPECT_TRUE(isNearlyEqual(-1.0e32f, -1.0000005e32f));
    EXPECT_FALSE(isNearlyEqual(-1.0e32f, -1.00001e32f));
    // Near zero the tolerance stops shrinking with the numbers, otherwise nothing but zero itself
    // would match zero.
    EXPECT_TRUE(isNearlyEqual(0.0f, 0.0000009f));
    EXPECT_FALSE(isNearlyEqual(0.0f, 0.000002f));
    EXPECT_FALSE(isNearlyEqual(NAN, NAN));
    EXPECT_FALSE(isNearlyEqual(INFINITY, INFINITY));
}

}  // namespace
