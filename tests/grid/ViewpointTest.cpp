/*
 * Checks the viewpoint functions on plain values, without a window or files. Saved content goes
 * through viewpointJson and back through parseViewpointBounds, and hand-written JSON covers the
 * accepted variants and the error messages. viewpointTarget is checked for clipping a view to the
 * grids, and the two history functions for order, duplicates and length. No state passes between
 * the tests.
 */
#include "grid/Viewpoint.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Reads the same bytes twice: through the parser for the bounds, and as raw JSON for the members
// that other readers of the file depend on.
TEST(Viewpoint, SavedBoundsReadBackEqualWithTheDocumentMembers)
{
    grid::ViewpointContent content;
    // The fractions .25, .5, .125 and .75 are exact in binary, so width (5654.875) and height
    // (7654.25) lose nothing on the way through the file.
    content.bounds = QRectF(QPointF(512345.25, 7012345.5), QPointF(518000.125, 7019999.75));
    // The blanks around the path must not reach the file.
    content.startupDirectory = QStringLiteral("  /surveys/north  ");
    content.showGrid = true;
    content.savedAtUtc = QDateTime(QDate(2026, 1, 31), QTime(8, 15), Qt::UTC);
    const QByteArray json = grid::viewpointJson(content);
    const grid::ViewpointBounds back = grid::parseViewpointBounds(json);
    // Stops here on failure, since the next line reads the optional.
    ASSERT_TRUE(back.bounds) << back.error.toStdString();
    EXPECT_EQ(*back.bounds, content.bounds);

    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root.value("schema").toString(), "Tessaron.Tilvane.Viewpoint");
    EXPECT_EQ(root.value("schemaVersion").toInt(), 1);
    EXPECT_EQ(root.value("savedAtUtc").toString(), "2026-01-31T08:15:00Z");
    EXPECT_EQ(root.value("startupDirectory").toString(), "/surveys/north");
    const QJsonObject bounds = root.value("view").toObject().value("bounds").toObject();
    EXPECT_DOUBLE_EQ(bounds.value("width").toDouble(), content.bounds.width());
    EXPECT_DOUBLE_EQ(bounds.value("height").toDouble(), content.bounds.height());
    const QJsonObject overlays = root.value("placeholders").toObject().value("overlays").toObject();
    EXPECT_TRUE(overlays.value("showGrid").toBool());
    // Only showGrid was switched on above; the other flag must still be written with its default.
    EXPECT_FALSE(overlays.value("showCurrentViewExtent").toBool());
    EXPECT_TRUE(json.contains("\n    \"placeholders\": {"));  // four-space indent
}

TEST(Viewpoint, BoundsAreReadOrRefusedWithTheirMessage)
{
    // An expected null rectangle marks a refused input, so one table serves both outcomes. An
    // empty "view" bounds object falls back to the top-level one, and swapped limits are put in
    // order: 500 to 100 becomes x = 100 with width 400. Numbers given as strings are refused and
    // not converted, and a width of zero is invalid.
    const struct {
        const char* json;
        QRectF bounds;
        const char* error;
    } cases[] = {
        {R"({"bounds": {"minX": 1, "maxX": 3, "minY": 2, "maxY": 6}})", QRectF(1, 2, 2, 4), ""},
        {R"({"view": {"bounds": {}}, "bounds": {"minX": 1, "maxX": 3, "minY": 2, "maxY": 6}})", QRectF(1, 2, 2, 4), ""},
        {R"({"view": {"bounds": {"minX": 500, "maxX": 100, "minY": 0, "maxY": 10}}})", QRectF(100, 0, 400, 10), ""},
        {R"({"view": {"bounds": {}}})", QRectF(), "Viewpoint JSON does not contain view bounds."},
        {R"({"schema": "x"})", QRectF(), "Viewpoint JSON does not contain view bounds."},
        {R"({"bounds": {"minX": "1", "maxX": 3, "minY": 2, "maxY": 6}})", QRectF(), "Viewpoint bounds are missing finite minX."},
        {R"({"bounds": {"minX": 1, "maxX": 3, "minY": 2, "maxY": "6"}})", QRectF(), "Viewpoint bounds are missing finite maxY."},
        {R"({"bounds": {"minX": 1, "maxX": 3, "minY": 2}})", QRectF(), "Viewpoint bounds are missing finite maxY."},
        {R"({"bounds": {"minX": 5, "maxX": 5, "minY": 2, "maxY": 6}})", QRectF(), "Viewpoint bounds are invalid."},
        {R"([1, 2])", QRectF(), "Viewpoint JSON root must be an object."},
    };
    for (const auto& c : cases) {
        const grid::ViewpointBounds got = grid::parseViewpointBounds(QByteArray(c.json));
        EXPECT_EQ(got.error, QString::fromLatin1(c.error)) << c.json;
        EXPECT_EQ(got.bounds.value_or(QRectF()), c.bounds) << c.json;
        EXPECT_EQ(got.bounds.has_value(), !c.bounds.isNull()) << c.json;
    }
    // The text breaks off after 11 characters, which is the offset the message must name. The
    // wording between prefix and offset is left open.
    const grid::ViewpointBounds broken = grid::parseViewpointBounds("{\"bounds\": ");
    EXPECT_TRUE(broken.error.startsWith("Invalid viewpoint JSON (")) << broken.error.toStdString();
    EXPECT_TRUE(broken.error.endsWith(" at offset 11)")) << broken.error.toStdString();
}

// A view that shares an area with the grids is cut to that area; otherwise the whole extent of the
// grids is shown. For the overlapping case, x 900 to 1100 and y -100 to 200 are cut to 900 to 1000
// and 0 to 200. Touching an edge at x = 1000 shares no area and counts as outside.
TEST(Viewpoint, TargetKeepsToTheGrids)
{
    const QRectF grids(0, 0, 1000, 1000);
    EXPECT_EQ(grid::viewpointTarget(QRectF(5000, 5000, 10, 10), grids), grids);                // outside
    EXPECT_EQ(grid::viewpointTarget(QRectF(900, -100, 200, 300), grids), QRectF(900, 0, 100, 200));  // overlap
    EXPECT_EQ(grid::viewpointTarget(QRectF(10, 10, 20, 20), grids), QRectF(10, 10, 20, 20));    // inside
    EXPECT_EQ(grid::viewpointTarget(QRectF(5, 5, 1, 1), std::nullopt), QRectF(5, 5, 1, 1));     // no grids
    EXPECT_EQ(grid::viewpointTarget(QRectF(1000, 0, 10, 10), grids), grids);                   // only an edge
}

// New names go to the front, an existing one moves there instead of being doubled, and the list is
// cut at ten.
TEST(Viewpoint, HistoryHoldsTenDistinctFilesNewestFirst)
{
    QStringList history;
    // Eleven files, 0 to 10, are one more than the list holds, so 0 drops out and 1 becomes the
    // last.
    for (int i = 0; i < 11; ++i)
        history = grid::historyWithViewpoint(history, QStringLiteral("/v/%1.tvw").arg(i));
    ASSERT_EQ(history.size(), 10);
    EXPECT_EQ(history.first(), "/v/10.tvw");
    EXPECT_EQ(history.last(), "/v/1.tvw");  // the oldest went

    // Paths are cleaned before they are compared, so this is the stored /v/5.tvw again and the
    // length stays at ten.
    history = grid::historyWithViewpoint(history, QStringLiteral("/v/sub/../5.tvw"));
    EXPECT_EQ(history.first(), "/v/5.tvw");
    EXPECT_EQ(history.count("/v/5.tvw"), 1);
    EXPECT_EQ(history.size(), 10);
    // Names differing in case are two files here.
    history = grid::historyWithViewpoint(history, QStringLiteral("/v/NORTH.tvw"));
    history = grid::historyWithViewpoint(history, QStringLiteral("/v/north.tvw"));
    EXPECT_EQ(history.mid(0, 2), (QStringList{"/v/north.tvw", "/v/NORTH.tvw"}));
    // A blank name leaves the history as it is.
    EXPECT_EQ(grid::historyWithViewpoint(history, QStringLiteral("  ")), history);
    // A relative name is held absolute.
    EXPECT_EQ(grid::historyWithViewpoint({}, QStringLiteral("rel.tvw")).first(), QDir::current().filePath("rel.tvw"));

    // Stored lists get the same treatment: blanks are trimmed, empty entries dropped, and
    // "/a/./x.tvw" is recognised as a repeat of the first. That leaves x and y, so 0 to 7 of the
    // twelve /b files fill the list up to ten. The order of first appearance is kept.
    QStringList stored{" /a/x.tvw ", "", "/a/./x.tvw", "/a/y.tvw"};
    for (int i = 0; i < 12; ++i)
        stored.append(QStringLiteral("/b/%1.tvw").arg(i));
    const QStringList cleaned = grid::cleanedViewpointHistory(stored);
    ASSERT_EQ(cleaned.size(), 10);
    EXPECT_EQ(cleaned.mid(0, 3), (QStringList{"/a/x.tvw", "/a/y.tvw", "/b/0.tvw"}));
}
