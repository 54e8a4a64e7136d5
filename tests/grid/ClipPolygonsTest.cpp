/*
 * Covers loading clip polygons, deciding which points they include and checking a pair of
 * coordinate references. Most tests write a small file into a temporary directory, load it with
 * loadClipPolygons and look at the resulting PolygonSet or at the exact text of the
 * std::runtime_error. In the set, polygons and envelopes have equal length and bounds spans them
 * all. includesPoint is checked against points worked out by hand and then serves as the reference
 * for includesRow. GDAL is initialised once, before the first test.
 */
#include "ClipFixtures.h"

#include "grid/ClipPolygons.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipRecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ogr_geometry.h>
#include <sys/stat.h>

using namespace processing::polygonclip;
using clipfixtures::Layer;

namespace {

class ClipPolygonsTest : public ::testing::Test {
protected:
    // Has to come before any fixture is written, because the writers find their GDAL drivers by
    // name.
    static void SetUpTestSuite() { initialiseGridGdal(); }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // The message loadClipPolygons throws for the file, or empty when it loads.
    static std::string loadError(const QString& file)
    {
        // Only std::runtime_error is turned into text; another exception type escapes and fails
        // the test.
        try {
            loadClipPolygons(file, {});
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    // GoogleTest builds a new fixture object for each test, so every test has its own directory,
    // removed with the object.
    QTemporaryDir dir;
};

TEST_F(ClipPolygonsTest, GdalCheckAppendsGdalMessageAndCancelHookMayBeEmpty)
{
    EXPECT_NO_THROW(requireGdalOk(CE_None, QStringLiteral("Step")));
    // GDAL remembers the last error message of the thread. Clearing it makes sure nothing from
    // earlier calls is appended, which leaves just the step and the colon.
    CPLErrorReset();
    try {
        requireGdalOk(CE_Failure, QStringLiteral("Reading grid block"));
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Reading grid block: ");
    }
    // The quiet handler keeps the message off the error output, but CPLError still records it, and
    // the record outlives the handler.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLError(CE_Failure, CPLE_AppDefined, "disk full");
    CPLPopErrorHandler();
    try {
        // A warning throws just as a failure does, not only CE_Failure.
        requireGdalOk(CE_Warning, QStringLiteral("Writing cropped grid block"));
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Writing cropped grid block: disk full");
    }
    // Hooks without a callback count as not cancelled.
    EXPECT_NO_THROW(throwIfCancelled(RasterRunHooks{}));
    RasterRunHooks cancelling;
    cancelling.cancelRequested = [] { return true; };
    EXPECT_THROW(throwIfCancelled(cancelling), std::runtime_error);
}

TEST_F(ClipPolygonsTest, GeoPackageLayersContributeInLayerOrder)
{
    // The first layer lies furthest from the origin, so sorting by position would change the
    // result. The multipolygon adds one entry per part: 1 + 3 = 4 polygons.
    clipfixtures::writeGpkg(path("areas.gpkg"),
                            {Layer{"first", {"POLYGON ((20 20, 30 20, 30 30, 20 30, 20 20))"}},
                             Layer{"second", {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)), "
                                              "((8 8, 9 8, 9 9, 8 8)))"}}});
    const PolygonSet set = loadClipPolygons(path("areas.gpkg"), {});
    ASSERT_EQ(set.polygons.size(), 4u);
    ASSERT_EQ(set.envelopes.size(), 4u);
    EXPECT_EQ(set.envelopes[0].MinX, 20.0);
    EXPECT_EQ(set.envelopes[1].MinX, 0.0);
    EXPECT_EQ(set.envelopes[2].MinX, 5.0);
    EXPECT_EQ(set.envelopes[3].MaxX, 9.0);
    // Each side of the bounds can come from another polygon: the smallest x from the second layer,
    // the largest y from the first.
    EXPECT_EQ(set.bounds.MinX, 0.0);
    EXPECT_EQ(set.bounds.MaxY, 30.0);
}

TEST_F(ClipPolygonsTest, ClosedLineStringsBecomeAreasAndDegenerateOnesAreIgnored)
{
    // Two of the four lines count: the square and the triangle with z values. The third is closed
    // but runs out and back without enclosing an area, and the last one does not return to its
    // start.
    clipfixtures::writeGpkg(path("lines.gpkg"),
                            {Layer{"lines",
                                   {"LINESTRING (0 0, 4 0, 4 4, 0 4, 0 0)", "LINESTRING Z (10 10 5, 12 10 5, 12 12 5, 10 10 5)",
                                    "LINESTRING (0 0, 1 1, 0 0)", "LINESTRING (0 0, 5 0, 5 5, 0 5)"}}});
    const PolygonSet set = loadClipPolygons(path("lines.gpkg"), {});
    ASSERT_EQ(set.polygons.size(), 2u);
    EXPECT_TRUE(set.includesPoint(2, 2));
    EXPECT_TRUE(set.includesPoint(11.5, 10.5));
    // Beyond the 4 by 4 square but within the 5 by 5 outline of the unclosed line, so it would be
    // included if that line were closed automatically.
    EXPECT_FALSE(set.includesPoint(4.5, 2));

    // With no area left the load fails instead of returning an empty set. The point geometry is
    // passed over as well.
    clipfixtures::writeGpkg(path("degenerate.gpkg"),
                            {Layer{"lines", {"LINESTRING (0 0, 1 1, 0 0)", "LINESTRING (0 0, 5 0, 5 5, 0 5)",
                                             "POINT (1 1)"}}});
    EXPECT_EQ(loadError(path("degenerate.gpkg")),
              QStringLiteral("No polygon areas found in %1.").arg(path("degenerate.gpkg")).toStdString());
}

TEST_F(ClipPolygonsTest, SelfIntersectingPolygonFailsTheLoad)
{
    // The edges (0 0, 4 4) and (4 0, 0 4) cross at (2, 2). Such a polygon is reported as an error
    // and not skipped.
    clipfixtures::writeGpkg(path("bowtie.gpkg"), {Layer{"a", {"POLYGON ((0 0, 4 4, 4 0, 0 4, 0 0))"}}});
    EXPECT_EQ(loadError(path("bowtie.gpkg")), "Invalid polygon geometry.");
}

TEST_F(ClipPolygonsTest, PointTestIncludesOutlinesAndExcludesHoles)
{
    // The second polygon fills only the middle of the first one's second hole, from 6.5 to 7.5. So
    // (7, 7) is included through it, while (6.2, 6.2) lies in the part of the hole that stays
    // open.
    clipfixtures::writeGpkg(
        path("holes.gpkg"),
        {Layer{"a",
               {"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2), (6 6, 8 6, 8 8, 6 8, 6 6))",
                "POLYGON ((6.5 6.5, 7.5 6.5, 7.5 7.5, 6.5 7.5, 6.5 6.5))"}}});
    const PolygonSet set = loadClipPolygons(path("holes.gpkg"), {});
    struct Case {
        double x, y;
        bool inside;
        const char* what;
    };
    // Points on an outline count as included, and that holds for the outline of a hole too: (3, 2)
    // is on the lower edge of the first hole.
    const Case cases[] = {
        {5, 5, true, "interior"},          {0, 5, true, "west outline"},
        {10, 10, true, "corner"},          {3, 2, true, "hole outline"},
        {3, 3, false, "inside a hole"},    {7, 7, true, "hole covered by another polygon"},
        {6.2, 6.2, false, "uncovered part of the second hole"},
        {10.0001, 5, false, "just outside"}, {-1, -1, false, "outside the bounds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(set.includesPoint(c.x, c.y), c.inside) << c.what;
}

TEST_F(ClipPolygonsTest, RowTestGivesThePointTestsAnswer)
{
    // Outlines through cell centres, vertices on centres, slanted and nearly flat edges, holes,
    // overlapping polygons, and projected coordinates of realistic size.
    struct Case {
        const char* what;
        QStringList wkts;
        // Centre of the first cell and the cell size; the test samples at a quarter of that size
        // around it.
        double x0, y0, cell;
    };
    const Case cases[] = {
        {"aligned square with hole",
         {QStringLiteral("POLYGON ((2.5 2.5, 6.5 2.5, 6.5 6.5, 2.5 6.5, 2.5 2.5), (3.5 3.5, 4.5 3.5, 4.5 4.5, 3.5 4.5, 3.5 3.5))")},
         0.5, 0.5, 1.0},
        {"slanted and nearly flat edges",
         {QStringLiteral("POLYGON ((0.5 0.5, 9.5 1.5, 9.5 1.5000001, 5.5 9.5, 0.2 4.1, 0.5 0.5))"),
          QStringLiteral("POLYGON ((3 3, 12 3, 12 4, 3 4, 3 3))")},
         0.5, 0.5, 1.0},
        {"diamond with vertices on centres", {QStringLiteral("POLYGON ((5.5 0.5, 9.5 4.5, 5.5 8.5, 1.5 4.5, 5.5 0.5))")},
         0.5, 0.5, 1.0},
        {"projected coordinates",
         {QStringLiteral("POLYGON ((500012.5 7000012.5, 500237.5 7000037.5, 500187.5 7000237.5, 500012.5 7000137.5, "
                         "500012.5 7000012.5), (500087.5 7000087.5, 500137.5 7000087.5, 500112.5 7000137.5, "
                         "500087.5 7000087.5))")},
         500012.5, 7000012.5, 25.0 / 3.0},
    };
    // Samples each case on a fine lattice and requires the same answer from both tests at every
    // position. In the last case a quarter cell is 25/12, which has no exact binary form, so
    // positions there carry rounding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("%1.gpkg").arg(QString::fromLatin1(c.what).replace(u' ', u'_')));
        clipfixtures::writeGpkg(file, {Layer{"a", c.wkts}});
        const PolygonSet set = loadClipPolygons(file, {});
        const int n = 40;
        // 7 is no valid answer, so a cell that the first call leaves unwritten is caught by the
        // checks below.
        std::vector<unsigned char> row(size_t(n), 7);
        int inside = 0;
        // Starts half a cell below y0 and goes up in quarter cells, so every fourth row runs
        // through cell centres.
        for (int r = -2; r < n; ++r) {
            const double y = c.y0 + r * c.cell / 4.0;
            set.includesRow(y, c.x0 - 2 * c.cell, c.cell / 4.0, n, row.data());
            for (int k = 0; k < n; ++k) {
                // The same positions as given to includesRow as start and step. They begin two
                // cells left of x0: with x0 = 0.5 and cell = 1, k = 8 gives 0.5 again.
                const double x = c.x0 - 2 * c.cell + k * c.cell / 4.0;
                ASSERT_EQ(bool(row[size_t(k)]), set.includesPoint(x, y)) << x << " " << y;
                // The row buffer has to hold exactly 0 or 1; the comparison above would accept any
                // non-zero value as true.
                ASSERT_LE(row[size_t(k)], 1);
                inside += row[size_t(k)];
            }
        }
        // Without this the case would also pass if both tests called everything outside.
        EXPECT_GT(inside, 20);
    }
}

TEST_F(ClipPolygonsTest, CancelDuringLoadStops)
{
    clipfixtures::writeGpkg(path("one.gpkg"), {Layer{"a", {"POLYGON ((0 0, 1 0, 1 1, 0 0))"}}});
    // The callback says yes from the first question on, so the load must ask at least once even
    // for a single polygon.
    RasterRunHooks hooks;
    hooks.cancelRequested = [] { return true; };
    try {
        loadClipPolygons(path("one.gpkg"), hooks);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cancelled while loading polygons.");
    }
}

TEST_F(ClipPolygonsTest, OnlyLocalRegularFilesOfPolygonDriversOpen)
{
    // The shapefile is first shown to load directly. The VRT then refers to that same file, so its
    // refusal comes from the indirection and not from the data.
    clipfixtures::writeVectorFile(path("real.shp"), "ESRI Shapefile",
                                  {Layer{"real", {"POLYGON ((0 0, 1 0, 1 1, 0 0))"}}});
    ASSERT_EQ(loadClipPolygons(path("real.shp"), {}).polygons.size(), 1u);
    const QByteArray vrt = "<OGRVRTDataSource><OGRVRTLayer name=\"real\"><SrcDataSource>" + path("real.shp").toUtf8()
        + "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>";
    clipfixtures::writeBytes(path("indirect.vrt"), vrt);
    // Opening a named pipe for reading can wait until a writer appears, so it has to be refused
    // without such an open, whatever its extension says.
    ASSERT_EQ(mkfifo(path("pipe.gpkg").toUtf8().constData(), 0600), 0);

    const QString files[] = {QStringLiteral("/vsicurl/http://127.0.0.1:9/areas.gpkg"),
                             QStringLiteral("http://127.0.0.1:9/areas.gpkg"), path("indirect.vrt"),
                             path("pipe.gpkg"), path("missing.gpkg")};
    for (const QString& file : files) {
        const std::string error = loadError(file);
        const std::string prefix = QStringLiteral("Cannot open polygon file %1: ").arg(file).toStdString();
        // rfind with position 0 tests for a prefix. The reason after it depends on the case and is
        // not compared.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << file.toStdString() << " -> " << error;
    }
}

TEST_F(ClipPolygonsTest, ProjectedPairCheck)
{
    struct Case {
        const char* source;
        const char* target;
        bool ok;
        const char* error;
    };
    // Both references must be readable before their kind matters: a geographic one next to
    // unreadable text gives the unreadable message. A file path is treated as unreadable text too.
    const Case cases[] = {
        {"EPSG:28355", "EPSG:32755", true, ""},
        {"EPSG:4326", "EPSG:4283", false, "Both coordinate references must be projected CRSs."},
        {"EPSG:28355", "EPSG:4326", false, "Both coordinate references must be projected CRSs."},
        {"not a reference", "EPSG:4326", false, "Unable to read the selected coordinate reference."},
        {"EPSG:4326", "not a reference", false, "Unable to read the selected coordinate reference."},
        {"/etc/passwd", "EPSG:28355", false, "Unable to read the selected coordinate reference."},
    };
    for (const Case& c : cases) {
        OgrTransformHolder holder = emptyOgrTransformHolder();
        // A value no error would produce, so the test can see that success leaves the message
        // alone.
        QString error = QStringLiteral("untouched");
        const bool ok = checkProjectedCrsPair(&holder, QString::fromLatin1(c.source), QString::fromLatin1(c.target), &error);
        EXPECT_EQ(ok, c.ok) << c.source << " -> " << c.target;
        // The holder gets a transformation only on success.
        EXPECT_EQ(holder != nullptr, c.ok);
        EXPECT_EQ(error.toStdString(), c.ok ? std::string("untouched") : std::string(c.error)) << c.source;
        if (ok) {
            double x = 500000, y = 7000000;
            EXPECT_TRUE(holder->Transform(1, &x, &y));
            EXPECT_GT(x, 100000);  // easting first
        }
    }
}

}  // namespace

namespace {

// A DXF cut short reads as far as it goes without a word from GDAL: without its closing group it
// is refused as damaged, saying how many features it gave; the whole file is not.
TEST_F(ClipPolygonsTest, ADxfWithoutItsEndIsDamaged)
{
    // DXF data is pairs of lines, a group code and its value. This is a closed polyline with the
    // corners (0,0), (10,0), (10,10) and (0,10).
    const QByteArray area = "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n10\n20\n10\n10\n0\n20\n10\n";
    // Complete except for the final 0/EOF pair, which whole.dxf adds.
    const QByteArray body = "0\nSECTION\n2\nENTITIES\n" + area + area + "0\nENDSEC\n";
    // One feature instead of two, to check the singular in the message.
    const QByteArray single = "0\nSECTION\n2\nENTITIES\n" + area + "0\nENDSEC\n";
    for (const auto& [name, content, damaged] : {std::tuple{"whole.dxf", body + "0\nEOF\n", false},
                                                 std::tuple{"cut.dxf", body, true}, std::tuple{"one.dxf", single, true}}) {
        QFile file(path(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // QFile buffers its writes, so it has to be closed before GDAL reads the content.
        file.close();
        const std::string error = loadError(file.fileName());
        // The damaged files must give the exact message with their feature count. For the whole
        // file only the word damaged is ruled out.
        if (damaged)
            EXPECT_EQ(error, QStringLiteral("Reading %1: %2 is damaged: reading stopped after %3 (the file ends "
                                            "without its EOF group).")
                                 .arg(file.fileName(), QLatin1String(name),
                                      QLatin1String(content == single ? "1 feature" : "2 features"))
                                 .toStdString());
        else
            EXPECT_EQ(error.find("damaged"), std::string::npos) << error;
    }
}

}  // namespace
