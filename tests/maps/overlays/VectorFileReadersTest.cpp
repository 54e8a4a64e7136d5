/*
 * Exercises the vector file readers against datasets written on the spot in GeoPackage, Shapefile,
 * MapInfo and DXF form. readVectorOverlayFile fills polylines, points and a table of rows,
 * readVectorOverlayShapes is checked on damaged and re-ended files, and readPolygonFile returns
 * rings and lines with their holes. The tests cover the geometry and table cells produced, the
 * refusal of damaged, disguised or non-local sources, and the move into the project's coordinate
 * reference. A failed read must leave the output empty and put a text in the error string, so much
 * of the checking compares those texts.
 */
#include "maps/overlays/VectorFileReaders.h"

#include "VectorFixtures.h"
#include "core/SpatialFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <sys/stat.h>

#include <cmath>

using testsupport::VectorFeature;
using testsupport::VectorLayer;
using testsupport::writeVectorFile;

namespace {

class VectorFileReaders : public testing::Test {
protected:
    // A failed write is recorded as a test failure with GDAL's message, but the path is still
    // returned and the test goes on. Readers may open the path straight away, because the dataset
    // is closed by the time writeVectorFile returns.
    QString write(const QString& name, const char* driver, const std::vector<VectorLayer>& layers)
    {
        const QString path = dir.filePath(name);
        QString error;
        EXPECT_TRUE(writeVectorFile(path, driver, layers, &error)) << error.toStdString();
        return path;
    }
    QTemporaryDir dir;
};

TEST(SpatialFileSuffix, AcceptsTheFourFormatsOnly)
{
    // None of these files is created, so the answer comes from the name alone. Letter case and a
    // trailing space do not matter, the last suffix decides (lines.shp.bak is refused), and a
    // suffix on a folder does not count for the file inside it.
    const std::pair<const char*, bool> cases[] = {
        {"survey/lines.gpkg", true}, {"a/B.SHP ", true},   {"zones.Tab", true},       {"plan.dxf", true},
        {"lines.shp.bak", false},    {"lines", false},     {"lines.kml", false},      {"", false},
        {"dir.gpkg/readme", false},
    };
    for (const auto& [path, accepted] : cases) {
        EXPECT_EQ(core::hasSpatialFileSuffix(QString::fromLatin1(path)), accepted) << path;
        EXPECT_EQ(core::isSupportedSpatialFile(QString::fromLatin1(path)), accepted) << path;
    }
}

TEST_F(VectorFileReaders, EachFormatGivesItsLinesAndPoints)
{
    const std::vector<VectorLayer> layers = {
        {"lines", {}, {{"LINESTRING (0 0,10 0,10 5)", {}}, {"POINT (3 4)", {}}}, 0}};
    const std::pair<const char*, const char*> formats[] = {
        {"lines.gpkg", "GPKG"}, {"lines.shp", "ESRI Shapefile"}, {"lines.tab", "MapInfo File"}, {"lines.dxf", "DXF"}};
    for (const auto& [name, driver] : formats) {
        SCOPED_TRACE(name);
        // Shapefiles hold one geometry type per file.
        std::vector<VectorLayer> written = layers;
        // Dropping the point leaves one line for the shapefile, so the expected counts below are
        // taken from the features written and not from fixed numbers.
        if (QString::fromLatin1(driver) == QLatin1String("ESRI Shapefile"))
            written[0].features.pop_back();
        const QString path = write(QString::fromLatin1(name), driver, written);
        core::VectorOverlayData data;
        QString error;
        ASSERT_TRUE(core::readVectorOverlayFile(path, &data, false, &error)) << error.toStdString();
        ASSERT_EQ(data.polylines.size(), 1);
        const QPolygonF expected({{0, 0}, {10, 0}, {10, 5}});
        ASSERT_EQ(data.polylines[0].size(), expected.size());
        // MapInfo stores coordinates on a grid set by the table's bounds.
        const double tolerance = QString::fromLatin1(driver) == QLatin1String("MapInfo File") ? 0.02 : 1e-9;
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(data.polylines[0][i].x(), expected[i].x(), tolerance);
            EXPECT_NEAR(data.polylines[0][i].y(), expected[i].y(), tolerance);
        }
        // One feature is the line and the rest are points: 2 - 1 = 1 point for most formats, 1 - 1
        // = 0 for the shapefile.
        EXPECT_EQ(data.points.size(), written[0].features.size() - 1);
        EXPECT_EQ(data.partCount, int(written[0].features.size()));
        // A row must have a cell for each column, even where it has no value, or cells would end
        // up under the wrong heading.
        for (const QStringList& row : data.rows)
            EXPECT_EQ(row.size(), data.columns.size());
    }
}

TEST_F(VectorFileReaders, ColumnsNamedUniquelyAndFilledFromEveryLayer)
{
    // The field names clash with the reader's own columns on purpose: LAYER with the layer column
    // and x with the X coordinate. The second layer spells its field "name" and its feature has no
    // geometry.
    const QString path = write("named.gpkg", "GPKG",
                               {{"first", {"LAYER", "x", "Name"}, {{"POINT (1 2)", {"L1", "7", "a"}}}, 0},
                                {"second", {"name"}, {{"", {"b"}}}, 0}});
    core::VectorOverlayData data;
    ASSERT_TRUE(core::readVectorOverlayFile(path, &data, false, nullptr));
    // Names are compared without regard to case. The file's own fields keep their names, and the
    // reader's columns give way as "Layer (source)" and "X (2)". Name and name share one column
    // under the spelling met first.
    EXPECT_EQ(data.columns, QStringList({"Layer (source)", "LAYER", "x", "Name", "X (2)", "Y", "Z", "Part", "Vertex"}));
    ASSERT_EQ(data.rows.size(), 2);
    EXPECT_EQ(data.rows[0], QStringList({"first", "L1", "7", "a", "1", "2", "", "1", "1"}));
    // Fields that the second layer lacks stay blank, and its "b" lands under Name. Without a
    // geometry the coordinate, part and vertex cells are blank too.
    EXPECT_EQ(data.rows[1], QStringList({"second", "", "", "b", "", "", "", "", ""}));
}

TEST_F(VectorFileReaders, VertexRowsAndPointCells)
{
    const QString path = write("rows.gpkg", "GPKG",
                               {{"mixed", {"id"},
                                 {{"POINT Z (5 6 7)", {"p"}}, {"LINESTRING (0 0,1 0,2 0,3 0,4 0)", {"l"}}}, 0}});
    core::VectorOverlayData plain;
    ASSERT_TRUE(core::readVectorOverlayFile(path, &plain, false, nullptr));
    ASSERT_EQ(plain.rows.size(), 2);
    // mid(2) skips the layer and id cells, leaving X, Y, Z, part and vertex. With vertex rows off,
    // a point still fills them, while a line has many vertices for its single row and leaves them
    // blank.
    EXPECT_EQ(plain.rows[0].mid(2), QStringList({"5", "6", "7", "1", "1"}));
    EXPECT_EQ(plain.rows[1].mid(2), QStringList({"", "", "", "", ""}));

    core::VectorOverlayData vertices;
    ASSERT_TRUE(core::readVectorOverlayFile(path, &vertices, true, nullptr));
    // One row for the point and one for each of the line's five vertices: 1 + 5 = 6. The line's
    // rows therefore start at index 1, which is why v serves both as row index and as vertex
    // number.
    ASSERT_EQ(vertices.rows.size(), 6);
    for (int v = 1; v <= 5; ++v) {
        const QStringList& row = vertices.rows[v];
        // The attribute value is repeated on each vertex row of its feature.
        EXPECT_EQ(row[1], QStringLiteral("l"));
        EXPECT_EQ(row[2], QString::number(v - 1));
        EXPECT_EQ(row[4], QString());  // a 2D line has no Z
        EXPECT_EQ(row[5], QStringLiteral("1"));
        EXPECT_EQ(row[6], QString::number(v));
    }
    // The flag changes the table alone; the drawn geometry is the same either way.
    EXPECT_EQ(vertices.polylines, plain.polylines);
}

TEST_F(VectorFileReaders, PolygonsRingsHolesAndArcs)
{
    const QString path =
        write("shapes.gpkg", "GPKG",
              {{"shapes", {},
                {{"POLYGON ((0 0,10 0,10 10,0 10,0 0),(4 4,6 4,6 6,4 6,4 4))", {}},
                 {"LINESTRING (20 0,30 0,30 10,20 0)", {}},
                 {"GEOMETRYCOLLECTION (MULTIPOLYGON (((40 0,41 0,41 1,40 0)),((50 0,51 0,51 1,50 0))),"
                  "MULTILINESTRING ((60 0,61 1),(70 0,71 1)),POINT (9 9))",
                  {}}},
                0}});
    core::VectorOverlayData data;
    ASSERT_TRUE(core::readVectorOverlayFile(path, &data, false, nullptr));
    // The overlay reader gives a hole as a polyline of its own, right after its outer ring, and
    // keeps the repeated closing point: the square hole has five points. The polygon reader below
    // drops that point.
    ASSERT_GE(data.polylines.size(), 2);
    EXPECT_EQ(data.polylines[0].first(), QPointF(0, 0));
    EXPECT_EQ(data.polylines[1], QPolygonF({{4, 4}, {6, 4}, {6, 6}, {4, 6}, {4, 4}}));

    QString error;
    const QList<core::VectorPolygon> polygons = core::readPolygonFile(path, &error);
    // The holed polygon, the closed line, two polygons and two lines from the collection make 1 +
    // 1 + 2 + 2 = 6. The collection's point gives nothing.
    ASSERT_EQ(polygons.size(), 6) << error.toStdString();
    // The holed polygon keeps its hole, and a point in the hole is outside.
    EXPECT_EQ(polygons[0].points, QPolygonF({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    ASSERT_EQ(polygons[0].holes.size(), 1);
    EXPECT_FALSE(polygons[0].open);
    EXPECT_TRUE(polygons[0].contains({2, 2}));
    EXPECT_FALSE(polygons[0].contains({5, 5}));
    EXPECT_FALSE(polygons[0].contains({15, 5}));
    // A closed line string comes back as a ring without its repeated point.
    EXPECT_EQ(polygons[1].points, QPolygonF({{20, 0}, {30, 0}, {30, 10}}));
    EXPECT_FALSE(polygons[1].open);
    // Every polygon and line of the nested collection.
    EXPECT_EQ(polygons[2].points.first(), QPointF(40, 0));
    EXPECT_EQ(polygons[3].points.first(), QPointF(50, 0));
    EXPECT_EQ(polygons[4].points, QPolygonF({{60, 0}, {61, 1}}));
    EXPECT_TRUE(polygons[4].open);
    EXPECT_EQ(polygons[5].points.first(), QPointF(70, 0));

    // A half circle of radius 10 read as steps of at most 4 degrees.
    const QString arc = write("arc.gpkg", "GPKG", {{"arc", {}, {{"CIRCULARSTRING (-10 0,0 10,10 0)", {}}}, 0}});
    ASSERT_TRUE(core::readVectorOverlayFile(arc, &data, false, nullptr));
    ASSERT_EQ(data.polylines.size(), 1);
    const QPolygonF& line = data.polylines[0];
    // A half circle is 180 degrees, and 180 / 4 = 45 steps need at least 46 points.
    EXPECT_GE(line.size(), 46);
    // Each vertex must lie on the circle itself, so the steps are chords between points of the
    // true arc.
    for (qsizetype i = 0; i < line.size(); ++i)
        EXPECT_NEAR(std::hypot(line[i].x(), line[i].y()), 10.0, 1e-9);
    // The arc runs through the upper half plane, where atan2 goes from pi down to 0 without a
    // jump, so neighbouring angles can be subtracted directly.
    for (qsizetype i = 1; i < line.size(); ++i) {
        const double step = std::abs(std::atan2(line[i].y(), line[i].x()) - std::atan2(line[i - 1].y(), line[i - 1].x()));
        EXPECT_LE(step * 180.0 / M_PI, 4.0 + 1e-9);
    }
}

TEST_F(VectorFileReaders, FailuresAreReportedWithTheirTexts)
{
    core::VectorOverlayData data;
    // Left over from an imagined earlier read, to show below that a failed read clears the output.
    data.points = {{1, 1}};
    QString error;
    // The missing output is reported before the path is looked at, since x.gpkg does not exist
    // either.
    EXPECT_FALSE(core::readVectorOverlayFile(QStringLiteral("x.gpkg"), nullptr, false, &error));
    EXPECT_EQ(error, QStringLiteral("No vector dataset output was provided."));
    EXPECT_FALSE(core::readVectorOverlayFile(QStringLiteral("  "), &data, false, &error));
    EXPECT_EQ(error, QStringLiteral("Vector file path is empty."));
    EXPECT_TRUE(data.points.isEmpty());
    // The polygon reader has no success flag: failure shows as an empty list together with a text.
    EXPECT_TRUE(core::readPolygonFile(QStringLiteral(" "), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Vector polygon path is empty."));

    const QString missing = dir.filePath("missing.gpkg");
    EXPECT_FALSE(core::readVectorOverlayFile(missing, &data, false, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to open vector file: "))) << error.toStdString();
    EXPECT_TRUE(core::readPolygonFile(missing, &error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to open vector file: ")));

    // GDAL refuses these without a message of its own; the text names the file's fault.
    const QString empty = dir.filePath("empty.shp");
    const QString garbled = dir.filePath("garbled.gpkg");
    for (const auto& [path, bytes] : {std::pair{empty, QByteArray()}, std::pair{garbled, QByteArray(200, 'x')}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A shapefile of no bytes does not give the "Unable to open" text. It counts as a file without
    // layers for the overlay reader and as one without polygons for the polygon reader, so the two
    // texts differ.
    EXPECT_FALSE(core::readVectorOverlayFile(empty, &data, false, &error));
    EXPECT_EQ(error, QStringLiteral("The vector file contains no readable layers."));
    EXPECT_TRUE(core::readPolygonFile(empty, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("No polygon geometries found in file."));
    // The name ends in .gpkg but the bytes are not a GeoPackage, so the suffix alone does not get
    // a file read.
    const QString unsupported = QStringLiteral("Unable to open vector file: %1 is not a supported spatial file.").arg(garbled);
    EXPECT_FALSE(core::readVectorOverlayFile(garbled, &data, false, &error));
    EXPECT_EQ(error, unsupported);
    EXPECT_TRUE(core::readPolygonFile(garbled, &error).isEmpty());
    EXPECT_EQ(error, unsupported);

    // A sound file that holds just a point is reported like an empty one, because the polygon
    // reader has nothing to return.
    const QString points = write("points.gpkg", "GPKG", {{"p", {}, {{"POINT (1 1)", {}}}, 0}});
    EXPECT_TRUE(core::readPolygonFile(points, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("No polygon geometries found in file."));
}

// A shapefile cut short after some of its records: both readers refuse it, naming the file and
// how many features were read, with GDAL's first complaint.
TEST_F(VectorFileReaders, AShapefileCutShortIsRefusedWithTheFeaturesRead)
{
    const struct {
        const char* name;
        const char* wkt;  // %1: the record's number
        int keep;         // whole records left
    } cases[] = {
        {"points.shp", "POINT (%1 7000000)", 18},
        {"lines.shp", "LINESTRING (%1 7000000, %1 7000100, %1 7000200)", 5},
    };
    for (const auto& c : cases) {
        VectorLayer layer{QStringLiteral("cut"), {}, {}, 0};
        // arg fills each %1 in the template with the same number, so record 1 of the lines case
        // has its three vertices at x = 500010.
        for (int i = 0; i < 41; ++i)
            layer.features.push_back({QString::fromLatin1(c.wkt).arg(500000 + 10 * i), {}});
        const QString path = write(QString::fromLatin1(c.name), "ESRI Shapefile", {layer});
        // The records are of one size: the file keeps the header, `keep` of them and part of the next.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A .shp file starts with a 100-byte header. A 2D point record takes 28 bytes, so 41 of
        // them make 1248 bytes and (1248 - 100) / 41 gives 28 back. Keeping 18 records and half of
        // the next leaves 100 + 504 + 14 = 618 bytes.
        const qint64 record = (file.size() - 100) / 41;
        ASSERT_TRUE(file.resize(100 + c.keep * record + record / 2));
        file.close();
        // The comparison stops at the opening bracket, as what follows is GDAL's own wording.
        const QString text =
            QStringLiteral("%1 is damaged: reading stopped after %2 of 41 features (").arg(QLatin1String(c.name)).arg(c.keep);
        core::VectorOverlayData data;
        QString error;
        EXPECT_FALSE(core::readVectorOverlayShapes(path, &data, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(text)) << error.toStdString();
        // The whole records read before the cut are not handed out: a damaged file gives no shapes
        // at all.
        EXPECT_TRUE(data.points.isEmpty() && data.polylines.isEmpty()) << c.name;
        EXPECT_FALSE(core::readVectorOverlayFile(path, &data, true, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(text)) << error.toStdString();
        EXPECT_TRUE(core::readPolygonFile(path, &error).isEmpty()) << c.name;
        EXPECT_TRUE(error.startsWith(text)) << error.toStdString();
    }
}

// A DXF names no count, and GDAL reads one cut short up to where it stops without a word: without
// its closing group every reader refuses it, saying how many features it gave; its end in CR LF,
// a lone CR or with blank lines after the group reads as before.
TEST_F(VectorFileReaders, ADxfWithoutItsEndIsRefusedWithTheFeaturesRead)
{
    VectorLayer layer{QStringLiteral("entities"), {}, {}, 0};
    // Triangles side by side, 10 units apart; i = 1 gives corners (10 0), (10 10) and (15 10).
    // Being closed, each of them counts as one polygon later.
    for (int i = 0; i < 41; ++i)
        layer.features.push_back({QStringLiteral("POLYGON ((%1 0,%1 10,%2 10,%1 0))").arg(10 * i).arg(10 * i + 5), {}});
    const QString path = write(QStringLiteral("whole.dxf"), "DXF", {layer});
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The last match is the closing marker itself. Cutting the bytes there, as no-eof.dxf does,
    // leaves the entities whole and removes just the marker.
    const qsizetype eof = bytes.lastIndexOf("EOF");
    ASSERT_GT(eof, 0);
    const struct {
        const char* name;
        QByteArray content;
        bool reads;
    } cases[] = {
        {"crlf.dxf", QByteArray(bytes).replace("\n", "\r\n"), true},
        {"cr.dxf", QByteArray(bytes).replace("\n", "\r"), true},
        {"blank-after.dxf", bytes + "\n\n  \n", true},
        {"half.dxf", bytes.left(bytes.size() / 2), false},
        {"no-eof.dxf", bytes.left(eof), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QLatin1String(c.name));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        core::VectorOverlayData data;
        QString error;
        const bool shapes = core::readVectorOverlayShapes(file, &data, &error);
        // The three readers share one error string, so each text is copied before the next call
        // can overwrite it.
        const QString shapesError = error;
        const bool rows = core::readVectorOverlayFile(file, &data, true, &error);
        const QString rowsError = error;
        const QList<core::VectorPolygon> polygons = core::readPolygonFile(file, &error);
        if (c.reads) {
            EXPECT_TRUE(shapes && rows) << shapesError.toStdString() << rowsError.toStdString();
            EXPECT_EQ(polygons.size(), 41) << error.toStdString();
            continue;
        }
        // The text gives no total, unlike the shapefile's "18 of 41", because a DXF does not state
        // one. The name pattern takes lower-case letters and hyphens, so a new damaged case must
        // be named to match.
        static const QRegularExpression said(QStringLiteral(
            "^[a-z-]+\\.dxf is damaged: reading stopped after (\\d+) features \\(the file ends without its EOF group\\)\\.$"));
        for (const auto& [ok, text] : {std::pair{shapes, shapesError}, std::pair{rows, rowsError},
                                       std::pair{!polygons.isEmpty(), error}}) {
            EXPECT_FALSE(ok);
            const QRegularExpressionMatch match = said.match(text);
            EXPECT_TRUE(match.hasMatch()) << text.toStdString();
            EXPECT_TRUE(text.startsWith(QLatin1String(c.name))) << text.toStdString();
            // How many features half.dxf yields depends on where the cut falls, so the count is
            // bounded by the 41 written and not fixed.
            EXPECT_LE(match.captured(1).toInt(), 41);
        }
        EXPECT_TRUE(data.rows.isEmpty() && data.polylines.isEmpty());
    }
}

TEST_F(VectorFileReaders, OnlyLocalRegularFilesOfTheFourFormatsOpen)
{
    // An OGR VRT that would read another file, named like a GeoPackage.
    const QString target = write("inner.gpkg", "GPKG", {{"inner", {}, {{"LINESTRING (0 0,1 1)", {}}}, 0}});
    const QString vrt = dir.filePath("x.gpkg");
    {
        QFile file(vrt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // GDAL can recognise a VRT by its content, whatever the file is called, so the .gpkg name
        // must not be enough to have it followed to inner.gpkg.
        file.write(QStringLiteral("<OGRVRTDataSource><OGRVRTLayer name=\"inner\"><SrcDataSource>%1</SrcDataSource>"
                                  "</OGRVRTLayer></OGRVRTDataSource>")
                       .arg(target)
                       .toUtf8());
    }
    const QString fifo = dir.filePath("x.shp");
    // Opening a FIFO for reading blocks until something writes to it, so a reader that opened it
    // before checking the file type would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString renamed = dir.filePath("inner.txt");
    // A real GeoPackage under a .txt name: good content does not make up for an unsupported
    // suffix.
    ASSERT_TRUE(QFile::copy(target, renamed));
    const QString refused[] = {QStringLiteral("/vsicurl/http://127.0.0.1:9/lines.gpkg"),
                               QStringLiteral("https://127.0.0.1:9/lines.gpkg"), vrt, fifo, renamed,
                               QStringLiteral("/vsizip/") + dir.filePath("a.zip/lines.shp")};
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        core::VectorOverlayData data;
        QString error;
        EXPECT_FALSE(core::readVectorOverlayFile(path, &data, false, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to open vector file: "))) << error.toStdString();
        EXPECT_TRUE(core::readPolygonFile(path, &error).isEmpty());
        EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to open vector file: "))) << error.toStdString();
    }
}

TEST_F(VectorFileReaders, CoordinatesFollowTheProjectReference)
{
    // A WGS 84 line near Perth read into GDA94 / MGA zone 52 matches OSR's own transformation.
    const QString path = write("wgs.gpkg", "GPKG",
                               {{"wgs", {}, {{"LINESTRING (129.5 -25.0,130.2 -25.4)", {}},
                                             {"POLYGON ((129.6 -25.1,129.7 -25.1,129.7 -25.2,129.6 -25.1))", {}}},
                                 4326}});
    OGRSpatialReference wgs;
    wgs.importFromEPSG(4326);
    // EPSG defines 4326 with latitude first. The traditional order makes x the longitude and y the
    // latitude, as in the WKT above; without it 129.5 would be taken for a latitude.
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference mga;
    mga.importFromEPSG(28352);
    mga.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&wgs, &mga));
    ASSERT_TRUE(ct);
    double x[2] = {129.5, 130.2};
    double y[2] = {-25.0, -25.4};
    // Transform works in place: from here on x and y hold the expected eastings and northings in
    // metres.
    ASSERT_TRUE(ct->Transform(2, x, y));

    core::VectorOverlayData data;
    QString error;
    ASSERT_TRUE(core::readVectorOverlayFile(path, &data, true, &error, QStringLiteral("EPSG:28352")))
        << error.toStdString();
    // The line and the polygon's ring.
    ASSERT_EQ(data.polylines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(data.polylines[0][i].x(), x[i], 1e-3);
        EXPECT_NEAR(data.polylines[0][i].y(), y[i], 1e-3);
    }
    // The layer has no fields, so X and Y follow the layer name directly, in cells 1 and 2.
    EXPECT_NEAR(data.rows[0][1].toDouble(), x[0], 1e-3);  // the vertex rows too
    EXPECT_NEAR(data.rows[0][2].toDouble(), y[0], 1e-3);
    const QList<core::VectorPolygon> polygons = core::readPolygonFile(path, &error, QStringLiteral("EPSG:28352"));
    ASSERT_EQ(polygons.size(), 2);
    // Index 0 is the open line and index 1 the polygon. An untransformed corner would have x =
    // 129.6, far below this limit.
    EXPECT_GT(polygons[1].points[0].x(), 100000.0);

    // The same reference, or none known on either side, leaves the coordinates alone.
    for (const QString& same : {QStringLiteral("EPSG:4326"), QString(), QStringLiteral("not a reference")}) {
        ASSERT_TRUE(core::readVectorOverlayFile(path, &data, false, &error, same));
        EXPECT_EQ(data.polylines[0][0], QPointF(129.5, -25.0));
    }
    const QString plain = write("plain.gpkg", "GPKG", {{"plain", {}, {{"LINESTRING (1 2,3 4)", {}}}, 0}});
    // The project has a reference but this layer has none, so there is nothing to transform from.
    ASSERT_TRUE(core::readVectorOverlayFile(plain, &data, false, &error, QStringLiteral("EPSG:28352")));
    EXPECT_EQ(data.polylines[0][0], QPointF(1, 2));

    // A transformation that cannot be made fails the read.
    const QString engineering =
        QStringLiteral("LOCAL_CS[\"mine grid\",LOCAL_DATUM[\"local\",0],UNIT[\"metre\",1],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]");
    // This reference can be parsed but cannot be reached from WGS 84, so the read fails, while the
    // unparsable "not a reference" above was treated as none.
    EXPECT_FALSE(core::readVectorOverlayFile(path, &data, false, &error, engineering));
    EXPECT_EQ(error, QStringLiteral("Unable to transform %1 to the project coordinate reference.").arg(path));
    // The shapes of the earlier successful reads must be gone as well.
    EXPECT_TRUE(data.polylines.isEmpty());
}

}  // namespace
