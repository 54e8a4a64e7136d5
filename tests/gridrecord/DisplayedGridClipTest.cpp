// Clip grid and Set null inside without the window: output names, suffix checks and the run.
#include "gridrecord/DisplayedGridClip.h"

#include "GridFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>

#include <cmath>

namespace {

// Checks grid clipping without a window, first the output names alone and then whole runs on files
// in a temporary folder. The run test builds one request from a readable raster and two sources
// that cannot be clipped, runs it, and reads the written file back through GDAL into this struct
// to look at a single cell. The same request then runs with null-inside switched on, and last with
// a step callback that stops it early.
struct ClippedGrid {
    std::array<double, 6> gt{};
    bool hasNodata = false;
    double nodata = 0;
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// When the file cannot be opened or its cells cannot be read, values comes back empty, so a caller
// has to check that before it indexes a cell.
ClippedGrid readClipped(const QString& path)
{
    ClippedGrid out;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return out;
    GDALGetGeoTransform(ds, out.gt.data());
    out.width = GDALGetRasterXSize(ds);
    out.height = GDALGetRasterYSize(ds);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int has = 0;
    // GDAL returns a number here even when the band declares no null value; only the flag tells
    // the two cases apart.
    out.nodata = GDALGetRasterNoDataValue(band, &has);
    out.hasNodata = has != 0;
    out.values.resize(size_t(out.width) * out.height);
    if (GDALRasterIO(band, GF_Read, 0, 0, out.width, out.height, out.values.data(), out.width, out.height, GDT_Float32,
                     0, 0)
        != CE_None)
        out.values.clear();
    GDALClose(ds);
    return out;
}

}  // namespace

TEST(DisplayedGridClipNames, AutomaticAndCustomNamesAndSuffixChecks)
{
    const struct {
        const char* source;
        const char* suffix;
        bool automatic;
        const char* name;
    } names[] = {{"/s/Block7/zip_a.GRD", "C", true, "zip_a7C.grd"},
                 {"/s/L100N/logres.ers", "Cin", true, "logres100NCin.ers"},
                 {"/s/survey/grid.tif", "C", true, "gridC.tif"},
                 {"/s/a12b3x/m.v1.nc", "C", true, "m.v13xC.nc"},
                 {"/s/survey/grid", "Cin", true, "gridCin"},
                 {"/s/Block7/grid.tif", " _cut ", false, "grid_cut.tif"}};
    for (const auto& n : names) {
        const QString source = QLatin1String(n.source);
        const QString suffix = QLatin1String(n.suffix);
        // An automatic name is the source's stem, then the last digits of its folder with whatever
        // follows them, then the suffix: folder a12b3x gives 3x, so m.v1.nc becomes m.v13xC.nc. A
        // folder without digits adds nothing. A custom name ignores the folder and trims the
        // suffix.
        EXPECT_EQ(n.automatic ? grid::autoClipOutputName(source, suffix) : grid::customClipOutputName(source, suffix),
                  QLatin1String(n.name))
            << n.source;
    }
    // The suffix becomes part of a file name, so separators of either kind, control characters and
    // a bare dot or double dot are refused, the last even with spaces around it. Dots within a
    // longer suffix pass.
    for (const char* bad : {"a/b", "..\\x", ".", " .. ", "tab\there"})
        EXPECT_FALSE(grid::isSafeClipSuffix(QLatin1String(bad))) << bad;
    for (const char* good : {"_cut", "..x", "-v2.final"})
        EXPECT_TRUE(grid::isSafeClipSuffix(QLatin1String(good))) << good;
}

TEST(DisplayedGridClip, ClipsEachSourceBesideItAndReportsFailuresPerGrid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Block7")));
    const QString folder = dir.filePath(QStringLiteral("Block7"));
    const QString tif = folder + QStringLiteral("/mag.tif");
    const std::array<double, 6> gt{1000, 10, 0, 2000, 0, -10};
    ASSERT_TRUE(gridtest::writeSingle(tif, 8, 8, gridtest::ramp(64, 1.0f), gt, -9999.0));
    const QString con = folder + QStringLiteral("/lonely.con");
    gridtest::writeFile(con, "contours");

    grid::DisplayedGridClipRequest request;
    // The second source has an empty second path and the third names a file that was never
    // written. Both must fail on their own, in request order, without costing the first source its
    // output.
    request.sources = {{tif, tif}, {con, QString()}, {folder + QStringLiteral("/gone.tif"), folder + "/gone.tif"}};
    // A square over columns 2..5 and rows 2..5 (cell centres 1025..1055, 1975..1945).
    request.polygons = {{{1020, 1980}, {1060, 1980}, {1060, 1940}, {1020, 1940}}};
    for (const bool nullInside : {false, true}) {
        SCOPED_TRACE(nullInside);
        request.nullInside = nullInside;
        for (int run = 0; run < 2; ++run) {  // the second run replaces the first one's output
            const grid::DisplayedGridClipResult result = grid::clipDisplayedGrids(request);
            const QString expected = folder + (nullInside ? QStringLiteral("/mag7Cin.tif") : QStringLiteral("/mag7C.tif"));
            ASSERT_EQ(result.outputs, QStringList{expected});
            ASSERT_EQ(result.failures.size(), 2);
            EXPECT_EQ(result.failures[0],
                      QStringLiteral("%1: Unable to open source grid for clipping.").arg(QDir::toNativeSeparators(con)));
            EXPECT_TRUE(result.failures[1].startsWith(QDir::toNativeSeparators(folder + "/gone.tif") + ": "));
            const ClippedGrid out = readClipped(expected);
            ASSERT_FALSE(out.values.empty());
            EXPECT_TRUE(out.hasNodata);
            EXPECT_DOUBLE_EQ(out.nodata, -9999.0);
            EXPECT_DOUBLE_EQ(out.gt[1], 10);
            EXPECT_DOUBLE_EQ(out.gt[5], -10);
            // Cell (row 3, column 3) holds 1 + 3 * 8 + 3 = 28 in the source.
            const double x = 1035;
            const double y = 1965;
            // The cell is found through the output's own geotransform, because a clip may crop the
            // grid and move its origin. At full size x gives (1035 - 1000) / 10 = 3.5, column 3;
            // with the origin at 1020 it gives 1.5, column 1.
            const int c = int((x - out.gt[0]) / out.gt[1]);
            const int r = int((y - out.gt[3]) / out.gt[5]);
            ASSERT_TRUE(c >= 0 && c < out.width && r >= 0 && r < out.height);
            const float inside = out.values[size_t(r) * out.width + c];
            if (nullInside)
                EXPECT_EQ(inside, -9999.0f);
            else
                EXPECT_EQ(inside, 28.0f);
        }
    }

    // A step that says stop ends the run before the next grid.
    request.nullInside = false;
    int asked = 0;
    // The step is asked before each grid with the number already done. It answers true at 0, so
    // the raster is clipped, and false at 1, so neither failing source is reached: one output, no
    // failures, two calls.
    const grid::DisplayedGridClipResult stopped = grid::clipDisplayedGrids(request, [&](int done, int) {
        ++asked;
        return done < 1;
    });
    EXPECT_EQ(stopped.outputs.size(), 1);
    EXPECT_TRUE(stopped.failures.isEmpty());
    EXPECT_EQ(asked, 2);
}
