/*
 * Checks how subset polygons travel between files and memory, and how points are tested against
 * them. The file tests write small inputs into a temporary folder, load them and compare vertices,
 * project name, source path and error text with what is expected. The write tests read their own
 * output back, so reader and writer are held to the same format. The geometry tests first fix the
 * border rules of the plain point test, then use that test as the reference for the banded index,
 * so a change to the border rules has to be made in both.
 */
#include "gridrecord/SubsetPolygons.h"

#include "common/FileBytes.h"
#include "maps/overlays/VectorFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <random>

namespace {

using mainwindow::SubsetPolygon;

// One file to load and what must come back. An empty error doubles as the expectation that the
// load succeeds, so a failing case needs its text.
struct SubsetFileCase {
    const char* name;
    const char* fileName;
    QByteArray text;
    QList<SubsetPolygon> polygons;  // expected; empty when the read fails
    QString error;                  // expected text (the %1 path filled in), when it fails
};

// Four vertices with no closing one, the form the loaders are expected to return. List comparison
// depends on order, so a loader that started at another corner or turned the other way would fail.
const SubsetPolygon kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(SubsetFiles, ReadTheWrittenAndTheTolerantForms)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In the fallback case the only polygon has two points, too few for an area, so the "points"
    // list is used. In the junk case the string pair, the null, the one-number array and the
    // object without "north" drop out, leaving the four corners. The third number of [10, 10, 99]
    // is ignored.
    const std::vector<SubsetFileCase> cases = {
        {"array and object points give one vertex", "mixed.json",
         R"({"polygons": [[[0, 0], {"east": 10, "north": 0}, [10, 10, 99], {"east": 0, "north": 10}]]})",
         {kSquare}, {}},
        {"two-point polygons fall back to points", "fallback.json",
         R"({"polygons": [[[0, 0], [1, 1]]], "points": [[0, 0], [10, 0], [10, 10], [0, 10]]})", {kSquare}, {}},
        {"a closing vertex repeated twice loses both", "closed.json",
         R"({"polygons": [[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0], [0, 0]]]})", {kSquare}, {}},
        {"strings, nulls and short arrays are skipped", "junk.json",
         R"({"polygons": [[[0, 0], ["5", "5"], null, [3], {"east": 10}, [10, 0], [10, 10], [0, 10]]]})", {kSquare}, {}},
        {"a capital JSON suffix is JSON", "upper.JSON", R"({"points": [[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]})",
         {kSquare}, {}},
        {"no usable polygon", "empty.json", R"({"polygons": [], "points": [[0, 0], [1, 1]]})", {},
         "Subset JSON must contain at least one polygon with three or more valid points."},
        {"not an object", "list.json", R"([1, 2])", {}, "Invalid subset JSON in %1: no error occurred"},
        {"geojson is not a subset file", "area.geojson", R"({"points": [[0, 0], [10, 0], [10, 10]]})", {},
         "Unsupported subset file format. Use JSON, GPKG, TAB, SHP, or DXF."},
    };
    for (const SubsetFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(testsupport::writeFileBytes(path, c.text));
        // The outputs start with leftovers, so a successful load must replace them rather than
        // append, and a failed one must still empty the polygons, project and source.
        QList<SubsetPolygon> polygons{{{1, 1}}};
        QString project = QStringLiteral("stale");
        QString source = QStringLiteral("stale");
        QString error = QStringLiteral("stale");
        const bool ok = mainwindow::loadSubsetPolygonFile(path, &polygons, &project, &source, &error);
        EXPECT_EQ(ok, c.error.isEmpty()) << error.toStdString();
        EXPECT_EQ(polygons, c.polygons);
        // QString::arg() warns when the text has no place marker, so the path is filled in only
        // where %1 occurs.
        EXPECT_EQ(error, c.error.contains(QLatin1String("%1")) ? c.error.arg(QDir::toNativeSeparators(path)) : c.error);
        EXPECT_TRUE(project.isEmpty());
        EXPECT_TRUE(source.isEmpty());
    }
}

TEST(SubsetFiles, WriteReadRoundTripAndRefusals)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bounds.json"));
    // Map-sized coordinates with fractions show that the file keeps enough digits. QPointF
    // compares approximately, to about one part in 10^12, so at 7000000 a difference of some
    // 0.000007 would still pass.
    const SubsetPolygon triangle{{500000.5, 7000000.25}, {501000, 7000000}, {500500, 7001000}};
    QString error;
    // The untidy input is deliberate: an empty polygon between two good ones, spaces around the
    // name, and a source path with a "/a/.." detour and a trailing slash. After the round trip the
    // empty polygon is gone, the name is trimmed and the path is clean.
    ASSERT_TRUE(mainwindow::writeSubsetBoundsJson(path, {kSquare, {}, triangle}, QStringLiteral("  North Block  "),
                                                  dir.path() + QStringLiteral("/a/../survey/"), &error))
        << error.toStdString();

    QList<SubsetPolygon> polygons;
    QString project;
    QString source;
    ASSERT_TRUE(mainwindow::readSubsetJson(path, &polygons, &project, &source, &error)) << error.toStdString();
    EXPECT_EQ(polygons, (QList<SubsetPolygon>{kSquare, triangle}));
    EXPECT_EQ(project, QStringLiteral("North Block"));
    EXPECT_EQ(source, dir.path() + QStringLiteral("/survey"));
    // The raw JSON is parsed as well, because the reader does not hand back the schema or the time
    // stamp.
    const QJsonObject root = QJsonDocument::fromJson(testsupport::readFileBytes(path)).object();
    EXPECT_EQ(root.value(QStringLiteral("schema")).toString(), QStringLiteral("tessaron.project-subset.polygon.v1"));
    EXPECT_TRUE(root.value(QStringLiteral("createdAtUtc")).toString().endsWith(QLatin1Char('Z')));

    // A square given with its closing vertex is written back with four.
    QList<SubsetPolygon> closed{mainwindow::normaliseSubsetPolygon(kSquare + SubsetPolygon{{0, 0}})};
    // Writes over the bounds.json from above, so an existing file is replaced and not refused.
    ASSERT_TRUE(mainwindow::writeSubsetBoundsJson(path, closed, {}, {}, &error));
    ASSERT_TRUE(mainwindow::readSubsetJson(path, &polygons, &project, &source, &error));
    EXPECT_EQ(polygons, QList<SubsetPolygon>{kSquare});
    EXPECT_FALSE(root.isEmpty());
    // An empty source path leaves the key out altogether instead of storing an empty string.
    EXPECT_FALSE(QJsonDocument::fromJson(testsupport::readFileBytes(path)).object().contains(QStringLiteral("sourcePath")));

    const QString none = dir.filePath(QStringLiteral("none.json"));
    // Two polygons without points count as no polygon at all. The refusal must leave no file
    // behind.
    EXPECT_FALSE(mainwindow::writeSubsetBoundsJson(none, {{}, {}}, QStringLiteral("p"), {}, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot write subset bounds JSON: no polygon points are available."));
    EXPECT_FALSE(QFileInfo::exists(none));
    // A path made of spaces is treated as empty.
    EXPECT_FALSE(mainwindow::writeSubsetBoundsJson(QStringLiteral("  "), {kSquare}, {}, {}, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot write subset bounds JSON: output path is empty."));
    // A folder where the file must go: nothing is half-written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.json")));
    EXPECT_FALSE(mainwindow::writeSubsetBoundsJson(dir.filePath(QStringLiteral("taken.json")), {kSquare}, {}, {}, &error));
    const QString taken = QDir::toNativeSeparators(dir.filePath(QStringLiteral("taken.json")));
    // The path appears twice, first with native separators and then as Qt spells it. The
    // two-argument arg() fills both markers in one pass, so a percent sign inside the temporary
    // path cannot be taken for a marker.
    EXPECT_EQ(error, QStringLiteral("Failed to open %1 for writing: Not a regular file (a folder): %2")
                         .arg(taken, dir.filePath(QStringLiteral("taken.json"))));
}

// A polygon ring and a closed polyline both carry five points with the first repeated, and both
// must load as the same four-vertex square.
TEST(SubsetFiles, VectorPolygonRingsAndPolylinesLoad)
{
    QTemporaryDir dir;
    struct VectorCase {
        const char* driver;
        const char* fileName;
        const char* wkt;
    };
    for (const VectorCase& c : {VectorCase{"GPKG", "area.gpkg", "POLYGON ((0 0,10 0,10 10,0 10,0 0))"},
                                VectorCase{"DXF", "area.dxf", "LINESTRING (0 0,10 0,10 10,0 10,0 0)"}}) {
        SCOPED_TRACE(c.driver);
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        QString error;
        testsupport::VectorLayer layer{QStringLiteral("subset"), {}, {{QString::fromLatin1(c.wkt), {}}}, 0};
        ASSERT_TRUE(testsupport::writeVectorFile(path, c.driver, {layer}, &error)) << error.toStdString();
        QList<SubsetPolygon> polygons;
        QString project = QStringLiteral("stale");
        QString source;
        ASSERT_TRUE(mainwindow::loadSubsetPolygonFile(path, &polygons, &project, &source, &error)) << error.toStdString();
        ASSERT_EQ(polygons.size(), 1);
        EXPECT_EQ(polygons.first(), kSquare);
        EXPECT_TRUE(project.isEmpty());
        // A vector file names itself as the source, while the project name is emptied because such
        // a file gives none.
        EXPECT_EQ(source, QDir::cleanPath(path));
    }
}

TEST(SubsetPolygonGeometry, PointTestAndBoundingRectangle)
{
    const SubsetPolygon triangle{{0, 0}, {10, 0}, {0, 10}};
    struct PointCase {
        QPointF point;
        bool inside;
    };
    // The border belongs to the polygon: (0, 0) is a vertex, (5, 0) lies on the base and (5, 5) on
    // the slope where x + y = 10. With a sum of 12, (6, 6) is outside. A NaN coordinate is never
    // inside.
    for (const PointCase& c : {PointCase{{1, 1}, true}, PointCase{{0, 0}, true}, PointCase{{5, 5}, true},
                               PointCase{{5, 0}, true}, PointCase{{6, 6}, false}, PointCase{{-1, 5}, false},
                               PointCase{{qQNaN(), 1}, false}})
        EXPECT_EQ(mainwindow::pointInSubsetPolygon(c.point, triangle), c.inside) << c.point.x() << "," << c.point.y();
    // The point lies exactly on the segment, but two vertices enclose nothing, so the answer is
    // still no.
    EXPECT_FALSE(mainwindow::pointInSubsetPolygon({0.5, 0.5}, {{0, 0}, {1, 1}}));
    EXPECT_EQ(mainwindow::boundingRectanglePolygon(triangle), (SubsetPolygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    // With no finite point there is no rectangle, and the result is empty rather than made of NaN
    // corners.
    EXPECT_TRUE(mainwindow::boundingRectanglePolygon({{qQNaN(), 1}}).isEmpty());
}

// The banded index answers exactly as the plain test over the polygons in turn, for points on
// vertices, on and just off edges, on a vertex's row and scattered around the polygons.
TEST(SubsetPolygonGeometry, IndexAnswersAsThePlainTest)
{
    SubsetPolygon fine;  // a rectangle drawn with 200 vertices, far from the origin
    const QPointF corners[] = {{500000, 7000000}, {505000, 7000000}, {505000, 7004000}, {500000, 7004000}};
    // Each side contributes its start corner and 49 points towards the next. As k / 50 stops at
    // 0.98, the next corner is added once, by its own side. The spacing is 100 along x and 80
    // along y.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 50; ++k)
            fine.append(corners[c] + (corners[(c + 1) % 4] - corners[c]) * (k / 50.0));
    SubsetPolygon star;
    // Radii of 100 and 35 alternate every 36 degrees, giving five tips with inward corners between
    // them.
    for (int k = 0; k < 10; ++k) {
        const double radius = k % 2 == 0 ? 100.0 : 35.0;
        star.append({radius * std::cos(k * M_PI / 5), radius * std::sin(k * M_PI / 5)});
    }
    // The shapes aim at places where an index could differ from the plain test: an edge only 1e-7
    // long, overlapping polygons, a two-point line that must add nothing, and several horizontal
    // edges on the same row.
    const struct {
        const char* name;
        QList<SubsetPolygon> polygons;
    } cases[] = {
        {"triangle", {{{0, 0}, {10, 0}, {0, 10}}}},
        {"concave star", {star}},
        {"200 vertices in map units", {fine}},
        {"tiny edge", {{{0, 0}, {10, 0}, {10, 1e-7}, {10, 10}, {0, 10}}}},
        {"overlapping and a line", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}}, {{0, 0}, {3, 3}}}},
        {"horizontal spikes", {{{0, 0}, {4, 0}, {4, 2}, {8, 2}, {8, 0}, {12, 0}, {12, 6}, {0, 6}}}},
    };
    // The fixed seed makes a failure repeatable. The generator runs on through the cases, so
    // adding or reordering one changes the random points of those after it.
    std::mt19937_64 random(80);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPointF> points{{qQNaN(), 1.0}, {1.0, qInf()}};
        double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
        for (const SubsetPolygon& polygon : c.polygons)
            for (int i = 0; i < polygon.size(); ++i) {
                const QPointF a = polygon.at(i);
                const QPointF b = polygon.at((i + 1) % polygon.size());
                minX = std::min(minX, a.x()), maxX = std::max(maxX, a.x());
                minY = std::min(minY, a.y()), maxY = std::max(maxY, a.y());
                const QPointF mid = (a + b) / 2;
                // The points beside the midpoint share the vertex's y, so a horizontal line
                // through them runs through that vertex, where crossings are easily counted twice
                // or missed.
                points << a << mid << QPointF(mid.x() - 1, a.y()) << QPointF(mid.x() + 1, a.y());
                // Near y = 7000000 neighbouring doubles are about 9.3e-10 apart, so the smallest
                // offset there moves a point by a single step.
                for (double off : {1e-9, 1e-7, 1e-5, 1e-3})
                    points << mid + QPointF(off, off) << mid - QPointF(off, off) << a + QPointF(0, off) << a - QPointF(0, off);
            }
        const double spanX = maxX - minX, spanY = maxY - minY;
        // The random area reaches a fifth of the span beyond the shape on each side, for example
        // from -2 to 12 for 0 to 10, so that outside points occur too.
        std::uniform_real_distribution<double> x(minX - 0.2 * spanX, maxX + 0.2 * spanX);
        std::uniform_real_distribution<double> y(minY - 0.2 * spanY, maxY + 0.2 * spanY);
        for (int k = 0; k < 3000; ++k)
            points.append({x(random), y(random)});

        const mainwindow::SubsetPolygonIndex index(c.polygons);
        int inside = 0;
        for (const QPointF& p : points) {
            const bool plain = std::any_of(c.polygons.cbegin(), c.polygons.cend(), [&p](const SubsetPolygon& polygon) {
                return mainwindow::pointInSubsetPolygon(p, polygon);
            });
            inside += plain ? 1 : 0;
            // The assertion ends the whole test at the first disagreement. Seventeen digits are
            // enough to rebuild the exact double from the message.
            ASSERT_EQ(index.contains(p), plain) << std::setprecision(17) << p.x() << "," << p.y();
        }
        // Agreement would prove little if the points all fell on one side, so both answers must
        // occur.
        EXPECT_GT(inside, 0);
        EXPECT_LT(inside, points.size());
    }
}

}  // namespace
