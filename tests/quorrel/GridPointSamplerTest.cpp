/*
 * Writes small grids with known cells to a temporary directory, opens them with the sampler and
 * compares what it reads at map coordinates. GeoTIFFs are made through GDAL, Geosoft grids byte by
 * byte, and damaged ER Mapper headers by the shared test support. An empty optional means no
 * value: a point outside the grid, a no-data or dummy cell, or a sampler whose last open failed.
 * Two of the tests reopen one sampler on file after file, so a later open has to replace whatever
 * the earlier one left.
 */
#include "quorrel/GridPointSampler.h"

#include "common/DamagedErsHeaders.h"
#include "common/FifoRescue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cpl_string.h>
#include <gdal.h>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

using namespace quorrel;

namespace {

// A Geosoft grid file: 512-byte header, then the cells as given (already in file order).
QString writeGeosoft(const QString& path, qint32 es, qint32 sf, qint32 ne, qint32 nv, qint32 kx, double de, double dv,
                     double x0, double y0, double zbase, double zmult, const QByteArray& cells)
{
    // Starts as all zeros, so bytes that no put call writes, such as 52 to 59, stay zero.
    QByteArray header(512, '\0');
    auto put32 = [&](int at, qint32 v) { qToLittleEndian(v, header.data() + at); };
    // The double's bit pattern is copied into an integer of the same size, which then gets its
    // byte order set; memcpy avoids the undefined behaviour of a pointer cast.
    auto put64 = [&](int at, double v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian(bits, header.data() + at);
    };
    // In the calls below es is the bytes per cell: 1, 2, 4 or 8, with 1024 added for the packed
    // grid. It has to agree with the type given to cells().
    put32(0, es);
    put32(4, sf);
    // ne is the count of cells in a stored row and nv the count of rows, so the cell bytes must
    // hold ne * nv values.
    put32(8, ne);
    put32(12, nv);
    put32(16, kx);
    put64(20, de);
    put64(28, dv);
    put64(36, x0);
    put64(44, y0);
    put64(60, zbase);
    put64(68, zmult);
    // The QFile is local: its destructor flushes and closes the file on return, before the caller
    // opens the path.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(header + cells);
    return path;
}

// Packs values as little-endian bytes on any host. Callers name T themselves, because a list such
// as {1, 2, 3} would otherwise be deduced as int and give the wrong cell type.
template <typename T>
QByteArray cells(std::initializer_list<T> values)
{
    QByteArray out;
    for (T v : values) {
        char bytes[sizeof(T)];
        qToLittleEndian(v, bytes);
        // The explicit length matters: cells contain zero bytes, at which a plain C string append
        // would stop.
        out.append(bytes, sizeof(T));
    }
    return out;
}

// A 3 x 2 GeoTIFF with its corner at (500000, 7000020) and 10 m cells.
QString writeTiff(const QString& path, std::initializer_list<float> values, std::optional<double> noData)
{
    // Drivers must be registered before one is looked up by name; repeated calls do no harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 3, 2, 1, GDT_Float32, nullptr);
    // x = 500000 + 10 * column and y = 7000020 - 10 * row, so row 0 is the northern one and the
    // raster covers x 500000 to 500030 and y 7000000 to 7000020.
    double transform[6] = {500000, 10, 0, 7000020, 0, -10};
    GDALSetGeoTransform(ds, transform);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (noData)
        GDALSetRasterNoDataValue(band, *noData);
    // GDALRasterIO takes a non-const buffer even when writing, hence the copy. The list must hold
    // six values, as 3 x 2 cells are read from it.
    std::vector<float> data(values);
    // EXPECT, not ASSERT: a fatal assertion returns void and cannot be used in a function that
    // returns a value.
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 2, data.data(), 3, 2, GDT_Float32, 0, 0), CE_None);
    // Closing writes out what GDAL still caches; until then the file may be incomplete.
    GDALClose(ds);
    return path;
}

// Gives the sample as an optional, so that an expectation can compare it with a plain number or
// with std::nullopt.
std::optional<double> at(GridPointSampler& sampler, double x, double y)
{
    return sampler.sample(x, y);
}

}  // namespace

TEST(QuorrelGridSampling, ColumnNamesAndValueTexts)
{
    const QStringList columns{"Line", " MAG ", "mag_2"};
    // Names are compared without regard to case or outer blanks, and a taken name gets the first
    // free suffix from 2 on. Here "MAG" blocks "mag"; in the next check " MAG " and "mag_2" are
    // both taken, which leaves "mag_3".
    EXPECT_EQ(uniqueSampleColumnName(QStringLiteral("mag"), {"Line", "MAG"}), QStringLiteral("mag_2"));
    EXPECT_EQ(uniqueSampleColumnName(QStringLiteral("mag"), columns), QStringLiteral("mag_3"));
    // A blank name falls back to a fixed one, and a free name passes unchanged.
    EXPECT_EQ(uniqueSampleColumnName(QStringLiteral("  "), columns), QStringLiteral("grid_sample"));
    EXPECT_EQ(uniqueSampleColumnName(QStringLiteral("dem"), columns), QStringLiteral("dem"));
    // At most 15 significant digits without trailing zeros: 7/3 gives 2 and fourteen 3s. Very
    // large and very small values switch to exponent form.
    const struct {
        double value;
        const char* text;
    } values[] = {{7.0 / 3.0, "2.33333333333333"}, {100.0, "100"}, {0.0, "0"}, {-1.5e-20, "-1.5e-20"}, {1e16, "1e+16"}};
    for (const auto& v : values)
        EXPECT_EQ(formatSampleValue(v.value), QByteArray(v.text));
}

TEST(QuorrelGridSampling, RasterCellsAsTheyAre)
{
    QTemporaryDir dir;
    GridPointSampler sampler;
    QString error;
    ASSERT_TRUE(sampler.open(writeTiff(dir.filePath("plain.tif"), {0, 1, 2, 3, 4, 5}, std::nullopt), &error))
        << error.toStdString();
    // The column is the floor of (x - 500000) / 10 and the row the floor of (7000020 - y) / 10.
    // The third point gives column 2, row 1, which is cell 1 * 3 + 2 = 5. Rounding down matters
    // left of the grid: 499999.9 gives -0.01, which truncation would turn into column 0.
    const struct {
        double x, y;
        std::optional<double> value;
    } points[] = {
        {500000, 7000020, 0.0},     // the corner: first cell; 0 is a value without a no-data value
        {500015, 7000015, 1.0},     // no interpolation
        {500029.9, 7000000.1, 5.0}, //
        {500030, 7000015, {}},      // the last edge is outside
        {499999.9, 7000015, {}},
        {500005, 6999999.9, {}},
    };
    for (const auto& p : points)
        EXPECT_EQ(at(sampler, p.x, p.y), p.value) << p.x << "," << p.y;

    ASSERT_TRUE(sampler.open(writeTiff(dir.filePath("nodata.tif"), {-9999, 1, 2, 3, 4, 5}, -9999.0), &error));
    // The first cell equals the declared no-data value and so reads as nothing, while its
    // neighbour keeps its value.
    EXPECT_EQ(at(sampler, 500005, 7000015), std::nullopt);
    EXPECT_EQ(at(sampler, 500015, 7000015), 1.0);

    const QString missing = dir.filePath("missing.ers");
    EXPECT_FALSE(sampler.open(missing, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot open raster grid: %1").arg(missing));
    // The same point read 1.0 a moment ago: a failed open must also drop the grid that was open
    // before.
    EXPECT_EQ(at(sampler, 500015, 7000015), std::nullopt);
}

// Tiled and striped rasters of several cell types, with partial blocks at the right and bottom
// edges and more blocks than the sampler keeps at once.
TEST(QuorrelGridSampling, EveryCellOfEveryBlockLayout)
{
    GDALAllRegister();
    QTemporaryDir dir;
    // Neither side is a multiple of a tile side: 300 = 18 * 16 + 12 and 270 = 16 * 16 + 14, and
    // with 256 the rests are 44 and 14.
    constexpr int width = 300, height = 270;
    // The values run from -807 at (0, 269) to 2093 at (299, 0). They fit Int16 and are exact in
    // Float32, so the comparison below needs no tolerance.
    const auto value = [](int x, int y) { return double(x * 7 - y * 3); };
    const struct {
        GDALDataType type;
        const char* tiles;  // block side, none for strips
    } layouts[] = {{GDT_Int16, "16"}, {GDT_Float32, "256"}, {GDT_Float64, nullptr}, {GDT_Int32, "32"}};
    int k = 0;
    for (const auto& layout : layouts) {
        const QString path = dir.filePath(QStringLiteral("layout%1.tif").arg(k++));
        char** options = nullptr;
        if (layout.tiles) {
            // CSLSetNameValue may move the list, so its result must be stored each time. It
            // accepts a null list as the start, and CSLDestroy accepts one too, as happens for
            // strips.
            options = CSLSetNameValue(options, "TILED", "YES");
            options = CSLSetNameValue(options, "BLOCKXSIZE", layout.tiles);
            options = CSLSetNameValue(options, "BLOCKYSIZE", layout.tiles);
        }
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), width, height, 1,
                                     layout.type, options);
        CSLDestroy(options);
        ASSERT_NE(ds, nullptr);
        double transform[6] = {1000, 1, 0, 2000, 0, -1};
        GDALSetGeoTransform(ds, transform);
        // One double buffer serves every layout, since GDAL converts to the band's type while
        // writing.
        std::vector<double> cells(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                cells[std::size_t(y) * width + x] = value(x, y);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, cells.data(), width, height, GDT_Float64, 0, 0),
                  CE_None);
        GDALClose(ds);

        GridPointSampler sampler;
        QString error;
        ASSERT_TRUE(sampler.open(path, &error)) << error.toStdString();
        // Along rows, then down columns, so blocks are dropped and read again.
        int wrong = 0;
        // The step of 5 divides both 300 and 270. Pass 0 therefore reads columns 0, 5 to 295 of
        // every row, and pass 1 reads rows 0, 5 to 265 of every column; together they touch the
        // partial blocks on both edges.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < width * height; i += 5) {
                const int x = pass == 0 ? i % width : i / height;
                const int y = pass == 0 ? i / width : i % height;
                // Half a cell is added to hit the centre. Mismatches, including empty results, are
                // counted so that a broken layout gives one failure and not thousands.
                wrong += sampler.sample(1000 + x + 0.5, 2000 - y - 0.5) != value(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << layout.type;
    }
}

TEST(QuorrelGridSampling, GeosoftGridsThroughTheSuiteReader)
{
    QTemporaryDir dir;
    GridPointSampler sampler;
    QString error;
    // int16, bottom row first, scaled: stored * 0.5 + 10; -32767 is the dummy.
    const QString int16 = writeGeosoft(dir.filePath("i16.grd"), 2, 1, 3, 2, 1, 10, 10, 500000, 7000000, 10, 0.5,
                                       cells<qint16>({2, 4, -32767, 6, 8, 10}));
    // With X0/Y0 as a centre, the grid covers x 499995 to 500025 and y 6999995 to 7000015. The
    // point (500012, 7000012) falls in column 1, row 1: stored 8, so 8 * 0.5 + 10 = 14.
    ASSERT_TRUE(sampler.open(int16, &error)) << error.toStdString();
    EXPECT_EQ(at(sampler, 500000, 7000000), 11.0);  // at X0/Y0: the first cell
    EXPECT_EQ(at(sampler, 499996, 6999996), 11.0);  // X0/Y0 are its centre
    EXPECT_EQ(at(sampler, 500012, 7000012), 14.0);
    EXPECT_EQ(at(sampler, 500021, 7000004), std::nullopt);  // dummy
    EXPECT_EQ(at(sampler, 500026, 7000004), std::nullopt);  // past the last edge

    // float32 with rows running south: the top row is stored first.
    const QString south = writeGeosoft(dir.filePath("south.grd"), 4, 2, 3, 2, 1, 10, -10, 500000, 7000010, 0, 1,
                                       cells<float>({1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(sampler.open(south, &error)) << error.toStdString();
    // The negative row step puts the first stored row around y 7000010, from 7000005 to 7000015,
    // and the second one south of it.
    EXPECT_EQ(at(sampler, 500002, 7000012), 1.0);
    EXPECT_EQ(at(sampler, 500002, 7000002), 4.0);

    // float64 and uint8.
    ASSERT_TRUE(sampler.open(writeGeosoft(dir.filePath("f64.grd"), 8, 2, 2, 1, 1, 1, 1, 0, 0, 0, 1,
                                          cells<double>({0.125, -1e32})),
                             &error));
    // Cell 0 is centred on 0 and ends at 0.5, so x = 1.2 is in cell 1, which holds the float64
    // dummy.
    EXPECT_EQ(at(sampler, 0.2, 0.2), 0.125);
    EXPECT_EQ(at(sampler, 1.2, 0.2), std::nullopt);
    ASSERT_TRUE(sampler.open(writeGeosoft(dir.filePath("u8.grd"), 1, 0, 2, 1, 1, 1, 1, 0, 0, 0, 1,
                                          QByteArray("\xC8\xFF", 2)),
                             &error));
    // Bytes are read as unsigned: 0xC8 is 200, not -56. 0xFF is the dummy for this type.
    EXPECT_EQ(at(sampler, 0.2, 0.2), 200.0);
    EXPECT_EQ(at(sampler, 1.2, 0.2), std::nullopt);

    // A compressed grid needs the Geosoft runtime: the reader's own refusal.
    const QString packed = writeGeosoft(dir.filePath("packed.grd"), 4 | 1024, 2, 2, 1, 1, 1, 1, 0, 0, 0, 1,
                                        QByteArray(64, '\0'));
    EXPECT_FALSE(sampler.open(packed, &error));
    EXPECT_FALSE(error.isEmpty());
    // The generic text would mean that the reader's own reason was lost on the way.
    EXPECT_FALSE(error.startsWith(QLatin1String("Cannot open raster grid")));
    EXPECT_EQ(at(sampler, 0.5, 0.5), std::nullopt);
}

TEST(QuorrelGridSampling, AnErMapperHeaderThatDoesNotDescribeItsDataIsRefused)
{
    QTemporaryDir dir;
    const QList<float> own = testsupport::ersGridValues();
    int row = 0;
    for (const testsupport::ErsCase& c : testsupport::damagedErsCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered directory, because all of them use the same base name.
        const QString path = testsupport::writeErsCase(dir.filePath(QString::number(row++)), QStringLiteral("a"), c);
        GridPointSampler sampler;
        QString error;
        const bool opened = sampler.open(path, &error);
        // A case that names no field is the undamaged one and must open; without it, a sampler
        // that refuses everything would pass.
        if (c.field.isEmpty()) {
            ASSERT_TRUE(opened) << error.toStdString();
            // The cell of column 5, line 3 from the header's registration at its top left.
            EXPECT_EQ(at(sampler, 500055.0, 7000965.0), double(own[3 * testsupport::kErsColumns + 5]));
        } else {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(error.startsWith(path + QStringLiteral(" does not describe its data: ")) && error.contains(c.refusal))
                << error.toStdString();
        }
    }
}

// A grid named as a pipe (an .ers, a .tif or a .grd) is refused without being opened: even telling
// which driver reads it would wait for a writer.
TEST(QuorrelGridSampling, AGridThatIsAPipeIsRefusedWithoutBeingOpened)
{
    QTemporaryDir dir;
    for (const char* name : {"a.ers", "a.tif", "a.grd"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        // Mode 0600 lets this user open the pipe for reading and writing, so the refusal cannot
        // come from missing permissions.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Set up before the open call: opening a FIFO for reading normally blocks until a writer
        // arrives.
        testsupport::FifoRescue rescue(path);
        GridPointSampler sampler;
        QString error;
        EXPECT_FALSE(sampler.open(path, &error));
        EXPECT_TRUE(error.contains(path) && error.contains(QStringLiteral("not a regular file"), Qt::CaseInsensitive))
            << error.toStdString();
        EXPECT_FALSE(rescue.readerCameBy());
    }
}
