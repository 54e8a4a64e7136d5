// Damaged grid and vector files reach Tilvane's readers in a shown Tilvane window: each gives a
// grid, a drawing or a clear error, never a crash or a sanitizer report. Mutations are seeded (the
// seed of a failing round is in the trace) and each kind of file has a time budget.

#include "common/FileBytes.h"
#include "common/FileMutation.h"
#include "grid/GeosoftGrid.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridFileKind.h"
#include "gridrecord/GridLoad.h"
#include "maps/overlays/VectorFileReaders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <utility>



namespace {

// Handed to the shared loop on each call, as is the budget below, so VectorFiles, which calls it
// once for each of its three kinds, can run up to 360 rounds.
constexpr int kRounds = 120;
constexpr qint64 kBudgetMs = 4000;

// Binds this suite's round count and budget, so a test gives just a seed and a body. The body must
// draw all its randomness from the std::mt19937 it is passed, or the traced seed would no longer
// rebuild the failing bytes.
template <class Round>
void forRounds(std::uint32_t seed, Round&& round)
{
    testsupport::forRounds(seed, kRounds, kBudgetMs, std::forward<Round>(round));
}

using testsupport::mutate;

// A smooth 24 x 16 grid of Float32 cells through a GDAL driver.
bool writeRaster(const QString& path, const char* driver)
{
    GDALAllRegister();
    // GDALCreateCopy needs a finished source, so cells and placement are set on this in-memory
    // dataset first.
    GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", 24, 16, 1, GDT_Float32, nullptr);
    // Top-left corner at (500000, 7000000), rows running south: 24 x 16 cells of 10 end at
    // (500240, 6999840).
    double transform[6] = {500000.0, 10.0, 0.0, 7000000.0, 0.0, -10.0};
    GDALSetGeoTransform(source, transform);
    QList<float> values(24 * 16);
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = float(std::sin(double(i) / 7.0) * 100.0);
    const bool filled =
        GDALRasterIO(GDALGetRasterBand(source, 1), GF_Write, 0, 0, 24, 16, values.data(), 24, 16, GDT_Float32, 0, 0)
        == CE_None;
    GDALDatasetH copy = filled ? GDALCreateCopy(GDALGetDriverByName(driver), path.toUtf8().constData(), source, FALSE,
                                                nullptr, nullptr, nullptr)
                               : nullptr;
    // Closing writes out what the driver still buffers. Callers read the seed's bytes straight
    // after this returns, so a copy left open could give them a truncated seed.
    if (copy)
        GDALClose(copy);
    GDALClose(source);
    return copy != nullptr;
}

// One window and one folder serve all tests of the suite, so a round must leave no grid behind:
// openGrid removes what it adds, and the next round overwrites the files.
class MutatedTilvaneFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<QTemporaryDir>();
        // The window as Tilvane shows it: its docks, side bars and their handles get every event
        // a start brings.
        window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        window->resize(1100, 750);
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
    }
    static void TearDownTestSuite()
    {
        // Left to the static pointer, the widget would be destroyed at program exit, when a
        // QApplication local to main is already gone.
        window.reset();
        folder.reset();
    }
    // A fatal failure here keeps gtest from running the test body, so no round runs against a
    // window that never appeared.
    void SetUp() override { ASSERT_TRUE(exposed); }

    // Loads the file as Tilvane opens a grid and, when it reads, shows it in the window.
    static void openGrid(const QString& path)
    {
        grid::GridRecord record;
        QString error;
        grid::LoadOptions options;
        options.generateHistogramSidecar = false;  // no earlier round's sidecar steers the next
        // The flavour is detected from the damaged file itself, so detection meets the damage too.
        // A refusal passes as long as its error holds more than white space.
        if (!grid::loadGridFile(path, &record, &error, grid::detectGrdFlavor(path), options)) {
            EXPECT_FALSE(error.trimmed().isEmpty()) << "refused without a reason";
            return;
        }
        const int index = window->addGridRecord(std::move(record), true);
        window->renderVisibleGrids();
        // Delivers the events queued by adding and drawing while the damaged grid is still in the
        // window; removing it first would leave that work untried.
        QCoreApplication::processEvents();
        window->removeGridRecordAt(index);
    }

    static QString at(const QString& name) { return folder->filePath(name); }

    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline std::unique_ptr<TilvaneWindow> window;
    static inline bool exposed = false;
};

TEST_F(MutatedTilvaneFiles, ErMapperGrids)
{
    ASSERT_TRUE(writeRaster(at("seed.ers"), "ERS"));
    const QByteArray header = testsupport::readFileBytes(at("seed.ers"));
    // The ERS driver puts the cells in a file named as the header without its extension, hence
    // "seed" here and "g" beside "g.ers" below.
    const QByteArray cells = testsupport::readFileBytes(at("seed"));
    ASSERT_FALSE(header.isEmpty());
    forRounds(9100, [&](std::mt19937& rng) {
        // About two rounds in three damage the header and the rest the cells, never both. Both
        // files are rewritten each round, so the last round's damage cannot linger in the one left
        // whole.
        const bool damageHeader = rng() % 3 != 0;
        ASSERT_TRUE(testsupport::writeFileBytes(at("g.ers"), damageHeader ? mutate(header, rng) : header));
        ASSERT_TRUE(testsupport::writeFileBytes(at("g"), damageHeader ? cells : mutate(cells, rng)));
        openGrid(at("g.ers"));
    });
}

TEST_F(MutatedTilvaneFiles, GeoTiffGrids)
{
    ASSERT_TRUE(writeRaster(at("seed.tif"), "GTiff"));
    const QByteArray tiff = testsupport::readFileBytes(at("seed.tif"));
    forRounds(9200, [&](std::mt19937& rng) {
        ASSERT_TRUE(testsupport::writeFileBytes(at("g.tif"), mutate(tiff, rng)));
        openGrid(at("g.tif"));
    });
}

TEST_F(MutatedTilvaneFiles, GeosoftGrids)
{
    GeosoftRaster raster;
    raster.columns = 20;
    raster.rows = 12;
    raster.originX = 500000.0;
    raster.originY = 7000000.0;
    raster.cellSizeX = raster.cellSizeY = 25.0;
    // A row holds 20 cells and the values repeat after 17, so each row starts three steps further
    // on: the second row's first cell is 20 % 17 = 3, giving 10.5.
    for (int i = 0; i < raster.columns * raster.rows; ++i)
        raster.values << float(i % 17) * 3.5f;
    QString error;
    ASSERT_TRUE(writeGeosoftGrid(at("seed.grd"), raster, &error)) << error.toStdString();
    const QByteArray grd = testsupport::readFileBytes(at("seed.grd"));
    forRounds(9300, [&](std::mt19937& rng) {
        ASSERT_TRUE(testsupport::writeFileBytes(at("g.grd"), mutate(grd, rng)));
        openGrid(at("g.grd"));
    });
}

// Drawings, polygons and lines as the overlay and clip-polygon readers take them.
TEST_F(MutatedTilvaneFiles, VectorFiles)
{
    // Pairs of lines, a group code and its value: a closed square of four vertices, 100 units a
    // side, with a point at its middle.
    const QByteArray dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                           "0\nLWPOLYLINE\n8\nL1\n90\n4\n70\n1\n10\n500000\n20\n7000000\n10\n500100\n20\n7000000\n"
                           "10\n500100\n20\n7000100\n10\n500000\n20\n7000100\n0\nPOINT\n8\nP\n10\n500050\n20\n7000050\n"
                           "0\nENDSEC\n0\nEOF\n";
    // The polygon has a hole, and feature "b" lacks the "n" property of "a", so the features
    // differ in fields as well as in geometry.
    const QByteArray geojson =
        R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"a","n":3},)"
        R"("geometry":{"type":"Polygon","coordinates":[[[500000,7000000],[500100,7000000],[500100,7000100],)"
        R"([500000,7000000]],[[500010,7000010],[500020,7000010],[500020,7000020],[500010,7000010]]]}},)"
        R"({"type":"Feature","properties":{"name":"b"},"geometry":{"type":"LineString","coordinates":)"
        R"([[500000,7000000],[500050,7000080]]}}]})";
    const QByteArray kml = "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                           "<Placemark><name>a</name><Polygon><outerBoundaryIs><LinearRing><coordinates>"
                           "147.0,-37.0 147.1,-37.0 147.1,-37.1 147.0,-37.0</coordinates></LinearRing>"
                           "</outerBoundaryIs></Polygon></Placemark></Document></kml>";
    const struct {
        const char* name;
        QByteArray bytes;
    } kinds[] = {{"d.dxf", dxf}, {"j.geojson", geojson}, {"k.kml", kml}};
    std::uint32_t seed = 9400;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString path = at(QLatin1String(kind.name));
        forRounds(seed, [&](std::mt19937& rng) {
            ASSERT_TRUE(testsupport::writeFileBytes(path, mutate(kind.bytes, rng)));
            core::VectorOverlayData data;
            QString error;
            if (!core::readVectorOverlayFile(path, &data, true, &error)) {
                EXPECT_FALSE(error.trimmed().isEmpty()) << "refused without a reason";
            }
            // Text left by the overlay reader would otherwise satisfy the check below for a
            // polygon reader that gave no reason.
            error.clear();
            if (core::readPolygonFile(path, &error, QStringLiteral("EPSG:28355")).isEmpty()) {
                EXPECT_FALSE(error.trimmed().isEmpty()) << "no outlines and no reason";
            }
        });
        seed += 100;
    }
}

}  // namespace
