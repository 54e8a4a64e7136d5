/*
 * Builds LineContextMapWidget maps from synthetic survey lines and checks their geometry, stored
 * state, mouse and wheel handling, and painted pixels. A typical test gives the map a size, a line
 * with its direction, and a station range, from which computeGeometry derives a world-to-widget
 * transform; paintMap then draws that view into a QImage. Many pixel tests choose shapes in widget
 * pixels and send them through widgetToWorld, so they know which row or column must be inked.
 * Mouse and wheel events are delivered directly and their effect is read from signal spies or from
 * the station range. The wheel tests share the process-wide application settings, so a test that
 * changes those keys has to put them back.
 */
#include "maps/widgets/LineContextMapWidget.h"
#include "maps/OverlayRenderer.h"
#include "common/OverlayImages.h"

#include "common/Screenshot.h"
#include "maps/widgets/MeasureCursor.h"
#include "settings/AppSettings.h"
#include "settings/KeyDescriptors.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QDir>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPicture>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using Map = ui::LineContextMapWidget;

namespace {

// A straight line of stations 0..2000 every 10 m, flown along the given azimuth direction.
QList<Map::LineSample> straightLine(double dirE, double dirN, double startStation = 0.0, double step = 10.0,
                                    int count = 201)
{
    QList<Map::LineSample> samples;
    for (int i = 0; i < count; ++i) {
        // The ground position advances 10 m per sample whatever step is; step changes only the
        // station. With step 0 the points still differ while every station equals startStation.
        const double along = i * 10.0;
        samples.append({startStation + i * step, 500000.0 + along * dirE, 7000000.0 + along * dirN});
    }
    return samples;
}

// The view most tests reason from: 800 stations over 400 px is 2 m per pixel. The line runs east
// along y = 100, so x = (east - 500000) / 2, and the 200 px height covers northings 7000200 at the
// top to 6999800 at the bottom. Other sizes change that scale, for example 0.8 m per pixel at a
// width of 1000.
struct MapFixture {
    Map map;
    explicit MapFixture(int w = 400, int h = 200)
    {
        map.resize(w, h);
        map.setLine(QStringLiteral("1010"), straightLine(1.0, 0.0), 500000.0, 7000000.0, 1.0, 0.0);
        map.setStationRange(0.0, 800.0);
    }
};

void sendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, QPointF at, Qt::KeyboardModifiers mods = {})
{
    // QMouseEvent takes the button that caused the event and, separately, the buttons held
    // afterwards. After a release nothing is held; for the other types the same button is reported
    // as still down, which is what makes a move a drag.
    QMouseEvent e(type, at, w.mapToGlobal(at), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  mods);
    // sendEvent delivers synchronously, so callers can read signal spies and the station range as
    // soon as this returns.
    QCoreApplication::sendEvent(&w, &e);
}

// columns x rows square tiles of side metres, the first's top left at (east, north), each with the
// picture pixels(column, row, x, y) gives.
QList<ui::MapTile> tileGrid(int columns, int rows, double east, double north, double side,
                            const std::function<QColor(int, int, int, int)>& pixels)
{
    QList<ui::MapTile> tiles;
    for (int tx = 0; tx < columns; ++tx) {
        for (int ty = 0; ty < rows; ++ty) {
            // Building the picture as a QImage allows setPixelColor; it becomes a QPixmap at the
            // end, which needs a running QGuiApplication, so tiles cannot be built as static data.
            QImage tileImage(256, 256, QImage::Format_RGB32);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    tileImage.setPixelColor(x, y, pixels(tx, ty, x, y));
            ui::MapTile tile;
            // Columns run east and rows run south. With north 7002400 and side 700, row 2 has its
            // top at 7001000 and its bottom at 7000300.
            const double e = east + tx * side, n = north - ty * side;
            tile.topLeft = {e, n};
            tile.topRight = {e + side, n};
            tile.bottomRight = {e + side, n - side};
            tile.bottomLeft = {e, n - side};
            tile.image = QPixmap::fromImage(tileImage);
            tiles.append(tile);
        }
    }
    return tiles;
}

}  // namespace

// Breaks one precondition of computeGeometry per case and checks the message it reports. The texts
// are compared exactly, so rewording one in the widget means changing it here.
TEST(LineContextMapGeometry, FailureTexts)
{
    // Only the east part of the direction varies; the north part is passed as 0 below, so dirE 0
    // stands for a direction of zero length.
    struct Case {
        QList<Map::LineSample> samples;
        double dirE;
        double sMin, sMax;
        QString text;
    };
    const double nan = std::nan("");
    // The fifth case has two samples but one has a NaN east, leaving a single readable point. The
    // sixth passes step 0, so its 201 points are spread over the ground while the station stays at
    // 50. The third has a range of zero width, the fourth a NaN end.
    const QList<Case> cases = {
        {{}, 1.0, 0, 10, "Line context map unavailable for current line."},
        {straightLine(1, 0), 0.0, 0, 10, "Line context map unavailable for current line."},
        {straightLine(1, 0), 1.0, 5, 5, "Waiting for section station range."},
        {straightLine(1, 0), 1.0, nan, 5, "Waiting for section station range."},
        {{{0, 1, 2}, {nan, 3, 4}}, 1.0, 0, 10, "Insufficient station geometry for context map."},
        {straightLine(1, 0, 50.0, 0.0), 1.0, 0, 10, "Line context map requires varying station values."},
    };
    for (const Case& c : cases) {
        Map map;
        map.setLine("L", c.samples, 0, 0, c.dirE, 0);
        map.setStationRange(c.sMin, c.sMax);
        QString error;
        EXPECT_FALSE(map.computeGeometry(QRectF(0, 0, 400, 200), &error).valid) << c.text.toStdString();
        EXPECT_EQ(error, c.text);
    }
    MapFixture f;
    // The text starts non-empty so that the check below shows it is cleared, not merely left
    // alone.
    QString error = "x";
    // A null rectangle is a failure without a message: line and range are good here, there is just
    // nothing to draw into.
    EXPECT_FALSE(f.map.computeGeometry(QRectF(), &error).valid);
    EXPECT_TRUE(error.isEmpty());
    // Zero width leaves the map without bounds even though its line and station range are still
    // valid.
    f.map.resize(0, 200);
    EXPECT_FALSE(f.map.mapBounds().has_value());
}

TEST(LineContextMapGeometry, WestwardLineMatchesEastward)
{
    // The same ground, once with stations growing east, once flown west with stations growing west.
    QList<Map::LineSample> west;
    // East is 502000 minus the station, so stations grow towards the west.
    for (int i = 0; i < 201; ++i)
        west.append({i * 10.0, 500000.0 + 2000.0 - i * 10.0, 7000000.0});
    // These samples equal the ones above. The two maps differ in the direction handed to setLine:
    // -1 follows the growing stations, +1 runs against them.
    QList<Map::LineSample> east;
    for (int i = 0; i < 201; ++i)
        east.append({i * 10.0, 500000.0 + 2000.0 - i * 10.0, 7000000.0});
    Map a;
    a.setLine("A", west, 500000.0, 7000000.0, -1.0, 0.0);
    Map b;
    b.setLine("B", east, 500000.0, 7000000.0, 1.0, 0.0);  // stations decrease along this direction
    a.setStationRange(100, 900);
    b.setStationRange(100, 900);
    const QRectF rect(0, 0, 400, 200);
    const Map::Geometry ga = a.computeGeometry(rect);
    const Map::Geometry gb = b.computeGeometry(rect);
    ASSERT_TRUE(ga.valid && gb.valid);
    // Stations fall along the direction given to b, yet the slope must come out positive: the
    // geometry turns the direction round so that stations grow to the right.
    EXPECT_GT(gb.stationSlope, 0.0);
    // The three points do not lie on one straight line, and three such points fix an affine
    // transform. Agreement on them therefore means that the two maps agree everywhere.
    for (const QPointF p : {QPointF(500100, 7000000), QPointF(501500, 7000300), QPointF(499000, 6999000)}) {
        const QPointF pa = ga.worldToWidget.map(p);
        const QPointF pb = gb.worldToWidget.map(p);
        EXPECT_NEAR(pa.x(), pb.x(), 1e-9);
        EXPECT_NEAR(pa.y(), pb.y(), 1e-9);
    }
    // Station 100 at the left edge, 900 at the right; the map is a rotation, never a mirror.
    EXPECT_NEAR(ga.worldToWidget.map(QPointF(501900, 7000000)).x(), 0.0, 1e-9);
    // Station 900 lies at 502000 - 900 = 501100. The 800 m between the ends fill 400 px, so it
    // lands at x = 400.
    EXPECT_NEAR(ga.worldToWidget.map(QPointF(501100, 7000000)).x(), 400.0, 1e-9);
    // The determinant is about -0.25: 0.5 px per metre on both axes, with one sign change from the
    // downward y axis. A mirrored map would have a second sign change and come out positive.
    EXPECT_LT(ga.worldToWidget.determinant(), 0.0);  // north-up screens flip y too
}

TEST(LineContextMapGeometry, PartialRangeCentresOnItsSamplesAndBoundsRotate)
{
    // An L: along east for stations 0..1000, then a 500 m jog north at the far end.
    QList<Map::LineSample> samples;
    // Samples 91 to 100, stations 910 to 1000, carry the 500 m offset, well outside the range 0 to
    // 400 set below.
    for (int i = 0; i <= 100; ++i)
        samples.append({i * 10.0, i * 10.0, i > 90 ? 500.0 : 0.0});
    Map map;
    map.setLine("L", samples, 0, 0, 1, 0);
    map.setStationRange(0, 400);
    const Map::Geometry g = map.computeGeometry(QRectF(0, 0, 400, 200));
    ASSERT_TRUE(g.valid);
    // The centre comes from the samples inside the range, whose north is 0. If the jog counted
    // too, the map would be shifted off the part being viewed.
    EXPECT_DOUBLE_EQ(g.crossAtCentre, 0.0);
    EXPECT_NEAR(g.metresPerPixel, 1.0, 1e-9);

    // A line at 30 degrees from east: the bounds hold the rotated rectangle.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    Map tilted;
    tilted.resize(400, 200);
    tilted.setLine("T", straightLine(c, s), 500000, 7000000, c, s);
    tilted.setStationRange(0, 800);
    const auto bounds = tilted.mapBounds();
    ASSERT_TRUE(bounds.has_value());
    // The view is 800 m by 400 m, since 200 px at 2 m per pixel is 400 m. Turned by 30 degrees it
    // needs a box of about 892.8 m by 746.4 m.
    EXPECT_NEAR(bounds->width(), 800 * c + 400 * s, 1e-6);
    EXPECT_NEAR(bounds->height(), 800 * s + 400 * c, 1e-6);
    const auto size = tilted.tileRequestSize();
    ASSERT_TRUE(size.has_value());
    // The request is the turned box in pixels, rounded up so that it covers the edges: 892.8 / 2
    // gives 447 and 746.4 / 2 gives 374.
    EXPECT_EQ(*size, QSize(int(std::ceil((800 * c + 400 * s) / 2.0)), int(std::ceil((800 * s + 400 * c) / 2.0))));
}

// With multiple lines on, the viewed ranges decide scale and centre in place of the station range,
// except that the station range's own scale is the closest zoom.
TEST(LineContextMapGeometry, MultipleLinesFrameViewedRangesNeverBeyondOneToOne)
{
    MapFixture f;
    f.map.setShowMultipleLines(true);
    const QRectF rect(0, 0, 400, 200);
    // Ranges far off the line: the map zooms out to hold them with a margin.
    f.map.setViewedRanges({{QPointF(500000, 7003000), QPointF(504000, 7003000)}, {QPointF(501000, 7005000)}});
    Map::Geometry g = f.map.computeGeometry(rect);
    ASSERT_TRUE(g.valid);
    // The ranges span 4000 m along the line and 2000 m across it. With the 10 percent margin, both
    // 4000 / 400 and 2000 / 200 give 11 m per pixel, so width and height ask for the same scale.
    EXPECT_NEAR(g.metresPerPixel, 1.1 * 4000 / 400, 1e-9);
    // Across the line the ranges reach from 3000 m to 5000 m, and their middle is 4000 m.
    EXPECT_NEAR(g.crossAtCentre, 4000.0, 1e-9);
    // Ranges inside a tiny area never zoom in past the sections' scale (2 m/px).
    f.map.setViewedRanges({{QPointF(500010, 7000000), QPointF(500020, 7000000)}});
    g = f.map.computeGeometry(rect);
    // Fitting the 10 m range would give 1.1 * 10 / 400 = 0.0275 m per pixel; the limit of 800
    // stations over 400 px holds it at 2.
    EXPECT_NEAR(g.metresPerPixel, 2.0, 1e-12);
}

TEST(LineContextMapState, SettersAndCursorRules)
{
    MapFixture f;
    // Opacity is clamped to 0..1 on the way in: 1.7 is stored as 1 and -0.2 as 0.
    f.map.setTiles({}, 1.7);
    EXPECT_EQ(f.map.tileOpacity(), 1.0);
    f.map.setTiles({}, -0.2);
    EXPECT_EQ(f.map.tileOpacity(), 0.0);

    // Fuzzy range: a change in the 14th digit keeps the stored range.
    f.map.setStationRange(1000.0, 2000.0);
    f.map.setStationRange(1000.0 + 1e-11, 2000.0);
    // 1000 + 1e-11 is a different double from 1000, as doubles near 1000 are about 1.1e-13 apart.
    // The exact comparison therefore shows that the second call was ignored, not rounded away.
    EXPECT_EQ(f.map.stationMin(), 1000.0);
    f.map.setStationRange(1000.1, 2000.0);
    EXPECT_EQ(f.map.stationMin(), 1000.1);
    // A range whose ends are equal does not count as valid, the same rule that makes
    // computeGeometry wait for a range.
    f.map.setStationRange(3000.0, 3000.0);
    EXPECT_FALSE(f.map.stationRangeValid());

    // The map-point cursor needs multiple lines; switching them off forgets it.
    f.map.setCursorMapPoint(1, 2);
    // In single-line mode the point is dropped when it is set, so it is not there to reappear once
    // multiple lines are switched on.
    EXPECT_FALSE(f.map.cursorPointValid());
    f.map.setShowMultipleLines(true);
    f.map.setCursorMapPoint(1, 2);
    EXPECT_TRUE(f.map.cursorPointValid());
    f.map.setShowMultipleLines(false);
    EXPECT_FALSE(f.map.cursorPointValid());

    // While the pointer over the map is the cursor, the linked station is ignored.
    f.map.setCursorStation(100.0);
    EXPECT_EQ(f.map.cursorStation(), 100.0);
    // The view is returned by value but acts on the map it came from: switching its overlay on
    // changes what f.map reports.
    ui::WorkspaceCursorView view = f.map.cursorView();
    view.setOverlayActive(true);
    // Activating the overlay clears the linked station at once; a station set while it is active
    // is then discarded rather than kept for later.
    EXPECT_TRUE(std::isnan(f.map.cursorStation()));
    f.map.setCursorStation(200.0);
    EXPECT_TRUE(std::isnan(f.map.cursorStation()));
    view.setOverlayActive(false);
    f.map.setCursorStation(200.0);
    EXPECT_EQ(f.map.cursorStation(), 200.0);
}

TEST(LineContextMapPaint, LabelsStepsAndBadScale)
{
    EXPECT_EQ(Map::coordinateLabel(1250.03, 'E'), "1250 E");
    EXPECT_EQ(Map::coordinateLabel(1250.2, 'E'), "1250.2 E");
    EXPECT_EQ(Map::coordinateLabel(1250.44, 'N'), "1250.4 N");
    EXPECT_TRUE(Map::coordinateLabel(std::nan(""), 'N').isEmpty());
    // Traced through: 1000 / 198 is about 5.05, min(75, 110) * 2 is 150, and the larger, 150, has
    // to round up to the nice step 200. Twice that is 400.
    EXPECT_EQ(2 * Map::niceStep(std::max(1000.0 / 198, std::min(300 * 0.25, 110.0) * 2)), 400.0);

    MapFixture f;
    QImage image(400, 200, QImage::Format_ARGB32);
    // A zero or NaN scale must make paintMap return without touching the image.
    for (double bad : {0.0, std::nan("")}) {
        image.fill(Qt::magenta);
        QPainter p(&image);
        f.map.paintMap(p, QRectF(image.rect()), true, true, bad);
        p.end();
        // The centre pixel lies on the flight line, so it would lose its magenta if the map were
        // drawn after all.
        EXPECT_EQ(image.pixelColor(200, 100), QColor(Qt::magenta));
    }
}

// Puts most layers on one map at once. The counters and label outlines are checked here, while the
// look of the whole is left to the saved screenshot.
TEST(LineContextMapPaint, MapWithEverythingAndMessage)
{
    Map map;
    map.resize(1600, 320);
    const double c = std::cos(0.4), s = std::sin(0.4);
    map.setLine("1010", straightLine(c, s), 500000, 7000000, c, s);
    // 1200 stations over 1600 px is 0.75 m per pixel, so the 320 px height shows about 120 m to
    // either side of the line.
    map.setStationRange(200, 1400);
    QList<Map::OtherLine> others;
    // Parallel lines lie 45 m apart, moved along the line's left normal (-s, c). Those at 135 m
    // fall outside the 120 m half height, so lines wholly off the map are covered too; k = 0 is
    // the current line and is left out.
    for (int k = -3; k <= 3; ++k) {
        if (k == 0)
            continue;
        QList<QPointF> path;
        for (int i = 0; i < 201; ++i)
            path.append(QPointF(500000 + i * 10 * c - k * 45 * s, 7000000 + i * 10 * s + k * 45 * c));
        others.append({QString::number(1010 + k * 10), QString::number(1010 + k * 10), path});
    }
    map.setOtherLines(others);
    map.setShowViewedRanges(true);
    map.setViewedRanges({{QPointF(500000 + 300 * c, 7000000 + 300 * s), QPointF(500000 + 900 * c, 7000000 + 900 * s)}});
    map.setSpatialOverlays({{"roads", {{QPointF(500300, 6999800), QPointF(500900, 7000600)}}, {}, QColor(200, 40, 40)},
                            {"wells", {}, {QPointF(500600, 7000250), QPointF(500800, 7000300)}, QColor(20, 150, 60)}});
    map.setShowAnnotationLabels(true);
    map.setAnnotationPoints({QPointF(500500, 7000150)}, {"Conductor A"}, 10.0, QColor());
    map.setCursorStation(700);
    // A 2x2 block of shaded tiles under everything, with its attribution.
    QList<ui::MapTile> tiles;
    for (int tx = 0; tx < 2; ++tx) {
        for (int ty = 0; ty < 2; ++ty) {
            QImage tileImage(256, 256, QImage::Format_RGB32);
            // Red depends on the column and blue on the row, so a swapped or misplaced tile stands
            // out in the screenshot. The sums stay below 256 (at most 223, 191 and 160), as QColor
            // needs.
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    tileImage.setPixelColor(x, y, QColor(120 + x / 4 + tx * 40, 160 + y / 8, 110 + ty * 50));
            ui::MapTile tile;
            // The four tiles cover 500000 to 501600 east and 6999200 to 7000800 north.
            const double e0 = 500000 + tx * 800, n1 = 7000800 - ty * 800;
            tile.topLeft = {e0, n1};
            tile.topRight = {e0 + 800, n1};
            tile.bottomRight = {e0 + 800, n1 - 800};
            tile.bottomLeft = {e0, n1 - 800};
            tile.image = QPixmap::fromImage(tileImage);
            tiles.append(tile);
        }
    }
    tiles.append(ui::MapTile{});  // a tile that failed to load is skipped
    map.setTiles(tiles, 0.8);
    map.setTileAttribution("(c) Example Tiles contributors", "https://tiles.example.org/copyright");
    Map::GridLabelDiagnostics diag;
    QImage image(1600, 320, QImage::Format_ARGB32);
    QPainter p(&image);
    map.paintMap(p, QRectF(image.rect()), true, true, 1.0, &diag);
    p.end();
    EXPECT_GT(diag.east.placed + diag.north.placed, 0);
    // Each placed label must have exactly one entry in the list; the outline checks below rely on
    // the list being complete.
    EXPECT_EQ(diag.labels.size(), diag.east.placed + diag.north.placed);
    for (const auto& entry : diag.labels)
        EXPECT_TRUE(QRectF(image.rect()).contains(entry.outline.boundingRect())) << entry.text.toStdString();
    testsupport::saveScreenshot(&map, "line-context-map");

    // This map gets a line but no setStationRange call, so the screenshot records the widget
    // before it has a range to show.
    Map waiting;
    waiting.resize(400, 160);
    waiting.setLine("1010", straightLine(1, 0), 500000, 7000000, 1, 0);
    testsupport::saveScreenshot(&waiting, "line-context-map-waiting");
}

TEST(LineContextMapInteraction, DragAndWheelMoveTheStationRange)
{
    MapFixture f;  // 400 px for 800 stations: 2 m per pixel, slope 1
    f.map.show();
    QSignalSpy spy(&f.map, &Map::stationRangeChanged);
    sendMouse(f.map, QEvent::MouseButtonPress, Qt::LeftButton, {100, 100});
    sendMouse(f.map, QEvent::MouseMove, Qt::LeftButton, {102, 100});
    // Two pixels would already be 4 stations, but so small a move does not yet count as a drag.
    EXPECT_EQ(spy.count(), 0);
    sendMouse(f.map, QEvent::MouseMove, Qt::LeftButton, {100, 130});  // vertical only
    // The pointer is back at the x where it was pressed. Only the horizontal distance moves the
    // range, so 30 px downwards reports nothing.
    EXPECT_EQ(spy.count(), 0);
    sendMouse(f.map, QEvent::MouseMove, Qt::LeftButton, {200, 130});
    ASSERT_EQ(spy.count(), 1);
    // From x = 100 to 200 is 100 px, or 200 stations. The ground follows the pointer to the right,
    // so the range moves down from 0..800 to -200..600.
    EXPECT_DOUBLE_EQ(f.map.stationMin(), -200.0);
    EXPECT_DOUBLE_EQ(f.map.stationMax(), 600.0);
    sendMouse(f.map, QEvent::MouseButtonRelease, Qt::LeftButton, {200, 130});

    // A notch with Ctrl narrows by 1.25 around the station under the mouse.
    f.map.setStationRange(0, 800);
    QWheelEvent wheel(QPointF(100, 100), f.map.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&f.map, &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    // x = 100 is station 200. The 200 stations to its left shrink to 160 and the 600 to its right
    // to 480, giving the range 40 to 680.
    EXPECT_NEAR(f.map.stationMin(), 200 - 200 / 1.25, 1e-9);
    EXPECT_NEAR(f.map.stationMax(), 200 + 600 / 1.25, 1e-9);

    QSignalSpy points(&f.map, &Map::mapPointActivated);
    sendMouse(f.map, QEvent::MouseButtonDblClick, Qt::LeftButton, {0, 100});
    ASSERT_EQ(points.count(), 1);
    // Stations equal metres east of 500000 on this line, so the left edge is 500000 plus the
    // minimum. The zoom above left that at 40, which makes the expected east 500040.
    EXPECT_NEAR(points.at(0).at(0).toPointF().x(), 500000.0 + f.map.stationMin(), 1e-6);
}

TEST(LineContextMapInteraction, AltClickNamesLinesAndPayloads)
{
    MapFixture f;
    f.map.setOtherLines({{"2020", "2020", {QPointF(500000, 7000030), QPointF(502000, 7000030)}}});
    EXPECT_EQ(f.map.lineLabelAt({50, 100}), "Line 1010 (current)");
    // One pixel off the line still finds it. The other two positions are on the current line at y
    // = 100 and 75 px from the nearest line.
    EXPECT_EQ(f.map.lineLabelAt({50, 86}), "Line 2020");
    EXPECT_TRUE(f.map.lineLabelAt({50, 10}).isEmpty());

    ui::WorkspaceCursorView view = f.map.cursorView();
    CursorPayload payload = view.payloadAt(&f.map, QPointF(50, 100));
    // x = 50 at 2 m per pixel is station 100.
    EXPECT_NEAR(payload.station, 100 * (1.0), 1e-9);
    f.map.setShowMultipleLines(true);
    payload = view.payloadAt(&f.map, QPointF(50, 100));
    // With several lines shown a position has no single station, so the payload carries NaN there
    // and identifies the place by its coordinates.
    EXPECT_TRUE(std::isnan(payload.station));
    EXPECT_TRUE(std::isfinite(payload.east));
}

namespace {

void setAppKey(settings::KeyId id, const QVariant& value)
{
    // The settings object is one instance for the whole process, so a value written here outlasts
    // the test that wrote it.
    settings::AppSettings::instance().setTypedValue(id, value);
}

bool sendWheel(QWidget& w, QPointF at, int delta, Qt::KeyboardModifiers mods)
{
    QWheelEvent wheel(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &wheel);
    // Qt events start out accepted. A false result therefore means that the widget ignored the
    // wheel, which is how Qt knows to offer it to a parent.
    return wheel.isAccepted();
}

}  // namespace

TEST(LineContextMapInteraction, WheelSettings)
{
    MapFixture f;  // stations 0..800 over 400 px
    // The modifier and the two settings together decide whether a notch zooms and which way; width
    // is the resulting span, starting from 800 stations.
    struct Case {
        bool requiresCtrl;
        int direction;  // 1: wheel up zooms out
        Qt::KeyboardModifiers mods;
        bool accepted;
        double width;  // of the station range afterwards
    };
    const QList<Case> cases = {
        {true, 0, Qt::NoModifier, false, 800.0},  // passed on to the parent
        {true, 0, Qt::ControlModifier, true, 800.0 / 1.25},
        {false, 0, Qt::NoModifier, true, 800.0 / 1.25},
        {false, 1, Qt::NoModifier, true, 800.0 * 1.25},
    };
    for (const Case& c : cases) {
        setAppKey(settings::KeyId::WheelZoomRequiresCtrl, c.requiresCtrl);
        setAppKey(settings::KeyId::WheelZoomDirection, c.direction);
        // The range is reset for each case, because the checks below assume 0..800 before the
        // notch.
        f.map.setStationRange(0, 800);
        // x = 300 of 400 px is three quarters across, station 600. Zooming in gives 120..760 and
        // zooming out gives -150..850; in both, 600 stays at three quarters.
        EXPECT_EQ(sendWheel(f.map, {300, 50}, 120, c.mods), c.accepted);
        EXPECT_NEAR(f.map.stationMax() - f.map.stationMin(), c.width, 1e-9);
        // The station under the mouse (600) stays where it was.
        EXPECT_NEAR(f.map.stationMin() + 0.75 * (f.map.stationMax() - f.map.stationMin()), 600.0, 1e-9);
    }
    // Puts back the values that DragAndWheelMoveTheStationRange relies on without setting them:
    // Ctrl is needed, and wheel up zooms in.
    setAppKey(settings::KeyId::WheelZoomRequiresCtrl, true);
    setAppKey(settings::KeyId::WheelZoomDirection, 0);
}

TEST(LineContextMapInteraction, AltClickHoleAttributionAndDoubleClick)
{
    MapFixture f;
    f.map.show();
    core::drilling::DrillingOverlay holes;
    holes.collars = {QPointF(500200, 7000000)};  // station 200: x = 100
    holes.holeIds = {"DH-7"};
    f.map.setDrillingOverlay(holes);
    QSignalSpy activated(&f.map, &Map::drillingHoleActivated);
    // Built by hand instead of through sendMouse, because the accepted flag has to be read from
    // the event afterwards.
    QMouseEvent alt(QEvent::MouseButtonPress, QPointF(100, 100), f.map.mapToGlobal(QPointF(100, 100)),
                    Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(&f.map, &alt);
    EXPECT_TRUE(alt.isAccepted());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), "DH-7");
    // Away from holes and lines: no tool tip, still accepted.
    QMouseEvent away(QEvent::MouseButtonPress, QPointF(300, 20), f.map.mapToGlobal(QPointF(300, 20)),
                     Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(&f.map, &away);
    EXPECT_TRUE(away.isAccepted());
    // The count is still 1 from the first click, so the second one activated no hole.
    EXPECT_EQ(activated.count(), 1);

    // A click on the attribution opens its link; a double click there picks no map point.
    QImage tileImage(16, 16, QImage::Format_RGB32);
    tileImage.fill(Qt::gray);
    ui::MapTile tile;
    // The tile spans 1000 m by 800 m and covers the whole view of 800 m by 400 m.
    tile.topLeft = {500000, 7000400};
    tile.topRight = {501000, 7000400};
    tile.bottomLeft = {500000, 6999600};
    tile.bottomRight = {501000, 6999600};
    tile.image = QPixmap::fromImage(tileImage);
    f.map.setTiles({tile}, 1.0);
    f.map.setTileAttribution("(c) Tiles", "https://tiles.example.org/");
    // The attribution box is worked out from the same text, rectangle and scale that the widget is
    // given. If the widget laid it out differently, the double click below would miss it.
    const QRectF box = ui::tileAttributionRect({"(c) Tiles", "https://tiles.example.org/"}, f.map.mapRect(), 1.0);
    // An empty box would send the double click to a meaningless position, so the test stops here
    // in that case.
    ASSERT_FALSE(box.isEmpty());
    QSignalSpy points(&f.map, &Map::mapPointActivated);
    sendMouse(f.map, QEvent::MouseButtonDblClick, Qt::LeftButton, box.center());
    EXPECT_EQ(points.count(), 0);
}

TEST(LineContextMapInteraction, MeasuringReadsMapAzimuths)
{
    // A line running north: screen right is north, screen up is west.
    Map map;
    map.resize(400, 200);
    map.setLine("N", straightLine(0.0, 1.0), 500000, 7000000, 0.0, 1.0);
    map.setStationRange(0, 800);
    const ui::MeasureCursorMetrics metrics = map.measureCursor()->currentMetrics();
    ASSERT_TRUE(ui::MeasureCursor::isValid(metrics));
    // 400 px for 800 stations is 0.5 px per metre.
    EXPECT_NEAR(metrics.pixelsPerUnitX, 0.5, 1e-12);
    EXPECT_TRUE(metrics.azimuthMode);
    // The measurement goes 50 px straight up the screen. On a line running north that is west, so
    // the azimuth is 270 degrees and not the 0 that a north-up map would give.
    EXPECT_TRUE(ui::MeasureCursor::readout(QPointF(200, 100), QPointF(200, 50), metrics).contains("Az 270.0°"));
    // The metrics are asked for again after the change: they follow the map's current range and
    // turn invalid along with it.
    map.setStationRange(5, 5);
    EXPECT_FALSE(ui::MeasureCursor::isValid(map.measureCursor()->currentMetrics()));
}

TEST(LineContextMapPaint, WestwardMultipleLinesAndReportPictures)
{
    // A line flown westward draws like one flown eastward.
    auto render = [](Map& map, QSize size, double scale) {
        QImage image(size, QImage::Format_ARGB32);
        QPainter p(&image);
        map.paintMap(p, QRectF(image.rect()), true, true, scale);
        return image;
    };
    QList<Map::LineSample> east;
    QList<Map::LineSample> west;
    for (int i = 0; i < 201; ++i) {
        east.append({i * 10.0, 500000.0 + i * 10.0, 7000000.0 + i * 3.0});
        // Walks the east line's ground from the far end, so a station here is 2000 minus the
        // station at the same place on the east line.
        west.append({i * 10.0, 500000.0 + 2000.0 - i * 10.0, 7000000.0 + 600.0 - i * 3.0});
    }
    Map a;
    a.resize(800, 200);
    // The direction need not have unit length; (1, 0.3) is parallel to the (10, 3) step between
    // samples, which is what keeps the line level on the map.
    a.setLine("E", east, 500000, 7000000, 1, 0.3);
    a.setStationRange(200, 1000);
    Map b;
    b.resize(800, 200);
    // The same ground with stations growing westward.
    b.setLine("W", west, 502000, 7000600, 1, 0.3);
    // Stations 1000 to 1800 lie between 501000 and 500200 east, the same stretch as 200 to 1000 on
    // the other map, but seen from the opposite side.
    b.setStationRange(1000, 1800);
    // Both draw the line through the middle, stations growing to the right.
    for (Map* map : {&a, &b}) {
        const QImage image = render(*map, {800, 200}, 1.0);
        // The line runs through the middle of the view, so the centre pixel must have the plain
        // line colour. The map's message is printed on failure, as it may say why no map was
        // drawn.
        EXPECT_EQ(image.pixelColor(400, 100), QColor(45, 140, 255)) << map->message().toStdString();
    }
    testsupport::saveScreenshot(&b, "line-context-map-westward");

    // Multiple lines: the map frames three viewed ranges.
    Map multi;
    multi.resize(800, 240);
    multi.setLine("1010", straightLine(1, 0), 500000, 7000000, 1, 0);
    // On its own this range would give 0.5 m per pixel, far too close for the viewed ranges set
    // below. Their height decides the zoom: 1200 m in 240 px needs more metres per pixel than 900
    // m in 800 px.
    multi.setStationRange(0, 400);
    multi.setShowMultipleLines(true);
    multi.setShowViewedRanges(true);
    multi.setViewedRanges({{QPointF(500100, 7000000), QPointF(500500, 7000000)},
                           {QPointF(500300, 7000600), QPointF(500900, 7000600)},
                           {QPointF(500000, 7001200), QPointF(500600, 7001200)}});
    multi.setCursorMapPoint(500400, 7000600);
    const Map::Geometry g = multi.computeGeometry(multi.mapRect());
    ASSERT_TRUE(g.valid);
    // These are opposite corners of the box around the three ranges. The line runs due east, so
    // the map is not turned, and two corners inside mean that the whole box is inside.
    for (const QPointF corner : {QPointF(500000, 7001200), QPointF(500900, 7000000)})
        EXPECT_TRUE(multi.mapRect().contains(g.worldToWidget.map(corner)));
    testsupport::saveScreenshot(&multi, "line-context-map-multiple-lines");

    // The report draws at 300 dpi into its own frame.
    const double scale = 300.0 / 96.0;
    Map::GridLabelDiagnostics diag;
    // At a scale of 3.125 this page corresponds to 800 by 160 screen pixels.
    QImage page(QSize(2500, 500), QImage::Format_ARGB32);
    // Qt sizes point-based fonts from the resolution stored in the image, so it has to agree with
    // the scale passed to paintMap: 300 / 0.0254 is about 11811.
    page.setDotsPerMeterX(11811);  // 300 dpi, as a report page
    page.setDotsPerMeterY(11811);
    QPainter p(&page);
    a.paintMap(p, QRectF(page.rect()), true, false, scale, &diag);
    p.end();
    EXPECT_GT(diag.east.placed, 0);
    // The page is written only when a screenshot directory is set; the checks above do not depend
    // on it.
    if (!testsupport::screenshotDir().isEmpty())
        page.save(QDir(testsupport::screenshotDir()).filePath("line-context-map-report.png"));
}

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // Reset to 0 before each measured call, so that one call's repaint is not charged to the next.
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

}  // namespace

TEST(LineContextMapState, SettersRepaintOnlyOnChangeAndLeaveForgetsThePoint)
{
    MapFixture f;
    // A hidden widget receives no paint events, so without show every count below would be 0 and
    // prove nothing.
    f.map.show();
    PaintCounter counter;
    f.map.installEventFilter(&counter);
    // Lets the first paints caused by show go by before counting starts.
    QCoreApplication::processEvents();
    // Each call passes the value that the map already holds, so the list also pins the defaults:
    // grid and flight path on, viewed ranges and white background off. The range differs only in
    // its last digits. The NaN cursor is the subtle one, since NaN compares unequal to itself and
    // a plain inequality test would repaint each time.
    const QList<std::pair<const char*, std::function<void()>>> unchanged = {
        {"grid", [&] { f.map.setShowGrid(true); }},
        {"flight path", [&] { f.map.setShowFlightPath(true); }},
        {"viewed ranges", [&] { f.map.setShowViewedRanges(false); }},
        {"white", [&] { f.map.setWhiteBackground(false); }},
        {"opacity", [&] { f.map.setTileOpacity(3.0); }},  // clamps to the stored 1
        {"range", [&] { f.map.setStationRange(0.0, 800.0 * (1 + 1e-14)); }},
        {"overlays", [&] { f.map.setSpatialOverlays({}); }},
        {"cursor", [&] { f.map.setCursorStation(std::nan("")); }},
    };
    for (const auto& [name, call] : unchanged) {
        counter.paints = 0;
        call();
        // update() only queues a paint, so the event queue has to run before the count means
        // anything.
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, 0) << name;
    }
    counter.paints = 0;
    f.map.setShowGrid(false);
    QCoreApplication::processEvents();
    // Exactly one paint: the change is noticed, and it does not repaint twice.
    EXPECT_EQ(counter.paints, 1);

    f.map.setShowMultipleLines(true);
    f.map.setCursorMapPoint(500100, 7000000);
    // The point has to be set before the leave event, or its absence afterwards would show
    // nothing.
    ASSERT_TRUE(f.map.cursorPointValid());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f.map, &leave);
    EXPECT_FALSE(f.map.cursorPointValid());
}

TEST(LineContextMapPaint, GridLabelsKeepOffTheFlightLine)
{
    // The line runs along the 7000000 N grid line: that label has nowhere to go but the line.
    MapFixture f;
    // Paints the map afresh and returns the texts that found a place; diag is refilled on the way,
    // so the counter checks must follow a call.
    auto placedTexts = [&](Map::GridLabelDiagnostics& diag) {
        QImage image(400, 200, QImage::Format_ARGB32);
        QPainter p(&image);
        f.map.paintMap(p, QRectF(image.rect()), true, true, 1.0, &diag);
        QStringList texts;
        for (const auto& entry : diag.labels)
            texts.append(entry.text);
        return texts;
    };
    Map::GridLabelDiagnostics diag;
    EXPECT_FALSE(placedTexts(diag).contains("7000000 N"));
    // The label must be counted as refused because of the flight line, not merely be missing for
    // some other reason.
    EXPECT_EQ(diag.north.flightPath, 1);
    EXPECT_GE(diag.east.considered, 2);
    // Every candidate ends in exactly one counter. A new reason for refusing a label needs a
    // counter of its own in this sum.
    EXPECT_EQ(diag.east.considered,
              diag.east.placed + diag.east.spacing + diag.east.noSpace + diag.east.flightPath + diag.east.northArrow
                  + diag.east.occupied);

    f.map.setShowFlightPath(false);
    EXPECT_TRUE(placedTexts(diag).contains("7000000 N"));
    // The same diag object went from 1 back to 0, so paintMap starts the counts again instead of
    // adding to them.
    EXPECT_EQ(diag.north.flightPath, 0);
}

// Long strokes are drawn piecewise for speed; what they paint must not show it: no seams, a line
// whose vertices all lie off the map still crosses it, and thinning dense vertices keeps every turn.
TEST(LineContextMapPaint, LongStrokesPaintWithoutSeamsOrLostTurns)
{
    MapFixture f(1000, 200);
    f.map.setWhiteBackground(true);
    f.map.setShowGrid(false);
    const QRectF rect(0, 0, 1000, 200);
    const Map::Geometry g = f.map.computeGeometry(rect);
    ASSERT_TRUE(g.valid);
    // Shapes below are chosen in widget pixels and mapped back to the world, which makes the rows
    // they must ink known in advance. A y such as 40.5 is the middle of pixel row 40.
    const QTransform toWorld = g.widgetToWorld;
    auto world = [&](double x, double y) { return toWorld.map(QPointF(x, y)); };

    // Other lines: dense vertices every 0.5 px across the map with an unreadable one in the middle, and
    // two vertices far outside either end.
    QList<QPointF> dense;
    for (double x = -100.0; x <= 1100.0; x += 0.5)
        dense.append(world(x, 40.5));
    // The list has 2401 vertices, so the NaN goes in at index 1200, next to x = 500. Row 40 is
    // checked across that column, so the bad vertex must be left out without breaking the line.
    dense.insert(dense.size() / 2, QPointF(std::nan(""), 7000000.0));
    f.map.setOtherLines({{"2", "2", dense}, {"3", "3", {world(-20000.0, 20.5), world(20000.0, 20.5)}}});

    // An overlay of dense collinear vertices with a one-vertex spike, then a fold back along itself.
    QList<QPointF> overlay;
    // Steps of 0.25 are exact in binary, so x does reach 400.0 and the comparison holds for one
    // vertex. The spike rises about 20 px on a base half a pixel wide, which careless thinning
    // would drop.
    for (double x = 50.0; x <= 800.0; x += 0.25)
        overlay.append(world(x, x == 400.0 ? 140.0 : 160.5));
    overlay.append(world(300.0, 160.5));
    // The line goes right to 700 and back to 200 on the same row. Thinning that looked only at
    // collinearity could lose the turning point at 700.
    QList<QPointF> fold{world(100.0, 180.5), world(700.0, 180.5), world(200.0, 180.5)};
    f.map.setSpatialOverlays({{"o", {overlay, fold}, {}, QColor(200, 0, 0)}});

    QImage image(1000, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    f.map.paintMap(p, rect, true, true, 1.0);
    p.end();
    if (!testsupport::screenshotDir().isEmpty())
        image.save(QDir(testsupport::screenshotDir()).filePath("line-context-map-long-strokes.png"));

    const QRgb white = qRgb(255, 255, 255);
    // A pixel row with the first and last column to compare. The overlay rows start and stop 10 px
    // inside their strokes, away from the end caps.
    struct Row {
        int y;
        int from;
        int to;
    };
    // Each stroke is even along its row from end to end (rounding aside): a seam or a doubled joint
    // would differ.
    for (const Row& row : {Row{40, 2, 900}, Row{20, 2, 900}, Row{160, 60, 790}, Row{180, 110, 690}}) {
        SCOPED_TRACE(row.y);
        // The row is compared with its own first pixel, so the test need not know the stroke
        // colour. It must not be white, or a row with no stroke at all would pass as even.
        const QRgb expected = image.pixel(row.from, row.y);
        EXPECT_NE(expected, white);
        auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
                   && std::abs(qBlue(a) - qBlue(b)) <= 2;
        };
        // Stays -1 while the columns agree; the loop stops at the first mismatch so that the
        // failure names that column.
        int differing = -1;
        for (int x = row.from; x <= row.to && differing < 0; ++x) {
            if (!near(image.pixel(x, row.y), expected))
                differing = x;
        }
        EXPECT_EQ(differing, -1) << "first differing column";
    }
    // The spike's tip survives the thinning.
    EXPECT_NE(image.pixel(400, 142), white);
    // A pixel 20 px beside the tip stays white, so the ink at x = 400 belongs to the spike and not
    // to something wider.
    EXPECT_EQ(image.pixel(420, 142), white);
}

// A plain image paints in bands; a clipped painter paints through itself in one. Strokes, fills, text
// and marks come out the same; Qt rounds two things against the clip, so they may differ a little:
// the texels it picks along a turned tile's edge (one level with this smooth tile) and, at report
// scale, the wide grid lines (two levels). The widget shows the banded picture.
TEST(LineContextMapPaint, BandsGiveTheSamePixelsAsOnePainter)
{
    Map map;
    map.resize(1600, 320);
    const double c = std::cos(0.5), sn = std::sin(0.5);
    // Turns a distance along the line and an offset to its left into world coordinates, so the
    // whole scene can be laid out as if the line were level.
    auto at = [&](double along, double cross) {
        return QPointF(500000 + along * c - cross * sn, 7000000 + along * sn + cross * c);
    };
    QList<Map::LineSample> samples;
    for (int i = 0; i < 400; ++i) {
        const QPointF p = at(i * 10.0, std::sin(i * 0.03) * 30.0);
        samples.append({i * 10.0, p.x(), p.y()});
    }
    map.setLine("1010", samples, 500000, 7000000, c, sn);
    map.setStationRange(500, 3500);
    QList<Map::OtherLine> others;
    for (int l = -4; l <= 4; ++l) {
        QList<QPointF> path;
        for (int i = 0; i < 400; ++i)
            path.append(at(i * 10.0, l * 90.0 + 20.0));
        others.append({QString::number(l), QString::number(l), path});
    }
    map.setOtherLines(others);
    QList<QList<QPointF>> wiggles;
    for (int k = 0; k < 6; ++k) {
        QList<QPointF> line;
        for (int v = 0; v < 300; ++v)
            line.append(at(v * 15.0, (k - 3) * 70.0 + 25.0 * std::sin(v * 0.2)));
        wiggles.append(line);
    }
    map.setSpatialOverlays({{"roads", wiggles, {at(1500, 40), at(2500, -80)}, QColor(200, 40, 40)}});
    map.setShowAnnotationLabels(true);
    QList<QPointF> points;
    QList<QString> labels;
    for (int i = 0; i < 40; ++i) {
        points.append(at(600 + i * 70.0, std::cos(i * 0.7) * 120.0));
        labels.append(QStringLiteral("A%1").arg(i));
    }
    map.setAnnotationPoints(points, labels, 10.0, QColor());
    core::drilling::DrillingOverlay holes;
    for (int i = 0; i < 20; ++i) {
        holes.collars.append(at(700 + i * 130.0, (i % 5 - 2) * 50.0));
        holes.holeIds.append(QStringLiteral("DH-%1").arg(i));
    }
    map.setDrillingOverlay(holes);
    map.setTiles(tileGrid(5, 3, 500000, 7002400, 700,
                          [](int, int, int x, int y) { return QColor(120 + x / 4, 160 + y / 8, 110); }),
                 0.8);
    map.setTileAttribution("(c) Example Tiles contributors", "https://tiles.example.org/");
    map.setCursorStation(2000);

    struct Case {
        double scale;
        int tolerance;
    };
    // The report case is 300 / 96 = 3.125 times larger, 5000 by 1000 px, and allows two levels of
    // difference per channel instead of one.
    for (const Case& k : {Case{1.0, 1}, Case{300.0 / 96.0, 2}}) {
        SCOPED_TRACE(k.scale);
        const QSize size(int(1600 * k.scale), int(320 * k.scale));
        auto paint = [&](bool clipped) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            // 96 dpi gives 3780 dots per metre, and the report scale gives 11811. Text keeps the
            // right proportion to the map only if this follows the scale.
            const int dotsPerMetre = int(std::lround(k.scale * 96.0 / 0.0254));
            image.setDotsPerMeterX(dotsPerMetre);
            image.setDotsPerMeterY(dotsPerMetre);
            // Both pictures start from the same colour, so a pixel left unpainted by both compares
            // equal instead of holding leftover memory.
            image.fill(Qt::magenta);
            QPainter p(&image);
            // The clip is the whole image and cuts nothing away; its presence alone makes the
            // painter a clipped one.
            if (clipped)
                p.setClipRect(image.rect());
            map.paintMap(p, QRectF(image.rect()), true, true, k.scale);
            return image;
        };
        const QImage one = paint(true);
        const QImage banded = paint(false);
        int beyond = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = one.pixel(x, y);
                const QRgb b = banded.pixel(x, y);
                // Adds 1 per pixel however many of its channels are off, so the result is a number
                // of pixels.
                beyond += std::abs(qRed(a) - qRed(b)) > k.tolerance || std::abs(qGreen(a) - qGreen(b)) > k.tolerance
                    || std::abs(qBlue(a) - qBlue(b)) > k.tolerance;
            }
        }
        EXPECT_EQ(beyond, 0);
        // Only the screen scale produces an image of the widget's own size, 1600 by 320, which can
        // be compared with the grabbed widget pixel by pixel.
        if (k.scale == 1.0) {
            // The screen lays the overlays' image, drawn on a worker, where a picture draws them:
            // alike but for the rounding of edge pixels blended twice.
            const QImage shown =
                testsupport::grabWithOverlays(map).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            int differing = 0;
            for (int y = 0; y < one.height(); ++y)
                for (int x = 0; x < one.width(); ++x) {
                    const QRgb a = shown.pixel(x, y), b = banded.pixel(x, y);
                    differing += std::abs(qRed(a) - qRed(b)) > 3 || std::abs(qGreen(a) - qGreen(b)) > 3
                        || std::abs(qBlue(a) - qBlue(b)) > 3;
                }
            EXPECT_EQ(differing, 0);
        }
    }
}

// The keep-out that labels avoid is the line near the map: every part of a meandering line that
// crosses the map keeps labels off, however far the line runs beyond it on either side.
TEST(LineContextMapPaint, GridLabelsKeepOffEveryPartOfTheLineOnTheMap)
{
    // The line swings 290 m to either side. At 1500 stations over 600 px, or 2.5 m per pixel, the
    // view reaches 300 m each way, so the curve nearly fills the height and leaves labels little
    // free room.
    QList<Map::LineSample> samples;
    for (int i = 0; i < 1200; ++i)
        samples.append({i * 10.0, 500000.0 + i * 10.0, 7000000.0 + 290.0 * std::sin(i * 0.12)});
    // The line crossing the whole map, and ending on it.
    for (const auto& [from, to] : {std::pair{4000.0, 5500.0}, std::pair{11000.0, 12500.0}}) {
        // The last sample is at station 11990, so in the range from 11000 the line stops at about
        // x = 396 of 600, while the range from 4000 has line on both sides of the map.
        SCOPED_TRACE(from);
        Map map;
        map.resize(600, 240);
        map.setLine("1010", samples, 500000.0, 7000000.0, 1.0, 0.0);
        map.setStationRange(from, to);
        const QRectF rect(0, 0, 600, 240);
        const Map::Geometry g = map.computeGeometry(rect);
        ASSERT_TRUE(g.valid);

        // Sorted by station here, so the polygon below joins neighbours along the line without
        // relying on the order of g.projected.
        QList<Map::Projected> sorted = g.projected;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.station < b.station; });
        QPolygonF line;
        // Repeats the map's projection by hand: distance from the left edge over the scale for x,
        // and minus the offset from the centre for y, because screen y grows downwards.
        for (const Map::Projected& p : sorted)
            line.append(QPointF(rect.left() + (p.along - g.alongAtLeft) / g.metresPerPixel,
                                rect.center().y() - (p.cross - g.crossAtCentre) / g.metresPerPixel));
        QPainterPath path;
        path.addPolygon(line);
        QPainterPathStroker stroker;
        // A strip 4 px wide, so a label outline must stay at least 2 px from the centre of the
        // line.
        stroker.setWidth(4.0);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath keepOut = stroker.createStroke(path);

        QImage image(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        Map::GridLabelDiagnostics diag;
        {
            // The braces end this painter before the next one opens on the same image, as Qt
            // allows one active painter per image.
            QPainter p(&image);
            map.paintMap(p, rect, true, true, 1.0, &diag);
        }
        // Guards the loop below, which would pass without checking anything if no labels were
        // placed.
        EXPECT_GT(diag.east.placed + diag.north.placed, 2);
        for (const auto& label : diag.labels)
            EXPECT_FALSE(label.outline.intersects(keepOut)) << label.text.toStdString();

        // Without the line the same search puts some labels where the line runs.
        map.setShowFlightPath(false);
        {
            QPainter p(&image);
            map.paintMap(p, rect, true, true, 1.0, &diag);
        }
        // The control: if no label ever touched the line's place, the check above could pass by
        // luck and say nothing about avoidance.
        int onTheLine = 0;
        for (const auto& label : diag.labels)
            onTheLine += label.outline.intersects(keepOut);
        EXPECT_GT(onTheLine, 0);
    }
}

// Many other lines are mapped on the data workers: every one of them is drawn.
TEST(LineContextMapPaint, ManyOtherLinesAreAllDrawn)
{
    MapFixture f(1000, 400);
    f.map.setWhiteBackground(true);
    f.map.setShowGrid(false);
    const QRectF rect(0, 0, 1000, 400);
    const Map::Geometry g = f.map.computeGeometry(rect);
    ASSERT_TRUE(g.valid);
    QList<Map::OtherLine> others;
    for (int k = 0; k < 80; ++k) {
        // Lines lie 4.5 px apart from y = 10.5 to 366. Those at 195, 199.5 and 204 are skipped,
        // because the active line at 200 could hide a missing one; 77 remain.
        const double y = 10.5 + 4.5 * k;
        if (std::abs(y - 200.0) < 6.0)
            continue;  // the active line
        QList<QPointF> path;
        for (double x = -300.0; x <= 1300.0; x += 5.0)
            path.append(g.widgetToWorld.map(QPointF(x, y)));
        others.append({QString::number(k), QString::number(k), path});
    }
    f.map.setOtherLines(others);
    QImage image(1000, 400, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        f.map.paintMap(p, rect, false, false, 1.0);
    }
    for (const Map::OtherLine& line : others) {
        // Finds the row from the line's first vertex, which lies off the map at x = -300 but has
        // the same y as the rest of the line.
        const int y = int(std::floor(g.worldToWidget.map(line.path.front()).y()));
        EXPECT_NE(image.pixel(700, y), qRgb(255, 255, 255)) << line.label.toStdString();
    }
}

// Long dense strokes are cut to the map and drawn in strips for speed; what they paint is what Qt's
// one stroke of the whole line paints.
TEST(LineContextMapPaint, DenseOverlayStrokesMatchOneStroke)
{
    MapFixture f(1000, 200);
    f.map.setWhiteBackground(true);
    f.map.setShowGrid(false);
    f.map.setShowFlightPath(false);
    const QRectF rect(0, 0, 1000, 200);
    const Map::Geometry g = f.map.computeGeometry(rect);
    ASSERT_TRUE(g.valid);
    // The wave is kept in widget pixels, both to make the overlay's world points and to draw the
    // reference. It runs 600 px past either side, so the map has something to cut away.
    QPolygonF wave;
    for (double x = -600.0; x <= 1600.0; x += 2.0)
        wave.append(QPointF(x, 100.0 + 60.0 * std::sin(x / 13.0)));
    QList<QPointF> world;
    for (const QPointF& point : wave)
        world.append(g.widgetToWorld.map(point));
    const QColor colour(0, 90, 200);
    f.map.setSpatialOverlays({{"wave", {world}, {}, colour}});

    QImage image(1000, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    f.map.paintMap(p, rect, false, false, 1.0);
    p.end();

    QImage qt(1000, 200, QImage::Format_ARGB32_Premultiplied);
    qt.fill(Qt::white);
    QPainter r(&qt);
    r.setRenderHint(QPainter::Antialiasing);
    // This pen has to match the one the overlay renderer uses in width, cap, join and cosmetic
    // flag; if that one changes, this one must follow or the pictures drift apart.
    QPen pen(colour, maps::kOverlayPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    r.setPen(pen);
    // The renderer's line: simplified to the pixel, as Qt strokes it in one piece.
    QPolygonF kept;
    // Both sides must start from the same thinned vertices. Stroking the raw wave here would
    // measure the thinning as well as the cutting into strips.
    maps::simplifyPixelPolyline(wave, kept);
    r.drawPolyline(kept);
    r.end();
    int beyond = 0;
    int slightly = 0;
    int inked = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 1000; ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = qt.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            // Two limits: no pixel may be off by more than 64 levels, and those off by more than 8
            // must stay under a twentieth of the inked pixels.
            beyond += d > 64;
            slightly += d > 8;
            inked += b != qRgb(255, 255, 255);
        }
    }
    // The limit on slight differences is a share of this count, so an empty reference picture must
    // fail here first.
    EXPECT_GT(inked, 5000);
    // Only antialiased edge pixels where pieces of the line meet may differ, and little.
    EXPECT_EQ(beyond, 0);
    EXPECT_LT(slightly, inked / 20);
}

// A map that was painted, changed and painted again paints what a new map in the same state paints:
// after pans (whole and sub-pixel, back, long), no change, and every change of what the overlays'
// strokes depend on (zoom, size, scale, a scaled painter, the overlays, the text colour of an
// uncoloured layer, the line).
TEST(LineContextMapPaint, RepaintsAfterPansAndChangesMatchAFreshMap)
{
    // Sets the complete starting state, at 1 m per pixel, so that two maps built with it differ
    // only in what is done to them afterwards.
    auto build = [](Map& map) {
        map.resize(800, 200);
        QList<Map::LineSample> samples;
        for (int i = 0; i < 400; ++i)
            samples.append({i * 10.0, 500000.0 + i * 10.0, 7000000.0 + 4.0 * std::sin(i * 0.05)});
        map.setLine("1010", samples, 500000.0, 7000000.0, 1.0, 0.0);
        map.setStationRange(1000.0, 1800.0);
        map.setWhiteBackground(true);
        QList<QList<QPointF>> roads;
        // Five roads 35 m apart, each swinging 12 m, stay within 82 m of the centre and so inside
        // the 100 m half height. They run far past both ends of the view, which leaves strokes to
        // show after a pan.
        for (int k = 0; k < 5; ++k) {
            QList<QPointF> road;
            for (int v = 0; v < 500; ++v)
                road.append({500000.0 + v * 8.5, 7000000.0 + (k - 2) * 35.0 + 12.0 * std::sin(v * 0.21 + k)});
            roads.append(road);
        }
        // The fence is given an invalid QColor, which makes it the uncoloured layer whose colour
        // follows the palette's text colour; the palette case below depends on it.
        const QList<QPointF> fence{{501200.0, 7000080.0}, {501900.0, 6999930.0}, {502400.0, 7000060.0}};
        map.setSpatialOverlays({{"roads", roads, {{501300.0, 7000020.0}}, QColor(200, 40, 40)},
                                {"fence", {fence}, {}, QColor()}});
    };
    auto paint = [](const Map& map, QSize size, double scale, bool scaledPainter) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        QPainter p(&image);
        QRectF rect(image.rect());
        if (scaledPainter) {
            // Doubling the painter halves the rectangle, so the map still fills the image: 800 by
            // 200 device pixels are 400 by 100 logical ones.
            p.scale(2.0, 2.0);
            rect = QRectF(0, 0, size.width() / 2.0, size.height() / 2.0);
        }
        map.paintMap(p, rect, true, true, scale);
        return image;
    };
    // A change to the map, followed by how the second paint is made. The defaults repeat the first
    // paint, so a case states only what differs.
    struct Case {
        const char* name;
        std::function<void(Map&)> change;
        QSize size = {800, 200};
        double scale = 1.0;
        bool scaledPainter = false;
    };
    QPalette darkText;
    darkText.setColor(QPalette::Text, QColor(20, 120, 20));
    // At 1 m per pixel the pans are 13.37 px, 5 px, 12.75 px backwards and 1100.5 px; the last
    // exceeds the 800 px width, so nothing of the first view is left on screen. The zoom widens
    // the range to 850 stations, or 1.0625 m per pixel.
    const Case cases[] = {
        {"sub-pixel pan", [](Map& m) { m.setStationRange(1013.37, 1813.37); }},
        {"whole-pixel pan", [](Map& m) { m.setStationRange(1005.0, 1805.0); }},
        {"pan back", [](Map& m) { m.setStationRange(987.25, 1787.25); }},
        {"long pan", [](Map& m) { m.setStationRange(2100.5, 2900.5); }},
        {"nothing changed", [](Map&) {}},
        {"zoom", [](Map& m) { m.setStationRange(1000.0, 1850.0); }},
        {"other size", [](Map&) {}, {700, 200}},
        {"other scale", [](Map&) {}, {800, 200}, 2.0},
        {"scaled painter", [](Map&) {}, {800, 200}, 1.0, true},
        {"other overlays",
         [](Map& m) { m.setSpatialOverlays({{"one", {{{501100.0, 6999990.0}, {501700.0, 7000040.0}}}, {}, Qt::blue}}); }},
        {"overlays set again", [&build](Map& m) { m.clearSpatialOverlays(); build(m); }},
        {"text colour of an uncoloured layer", [&darkText](Map& m) { m.setPalette(darkText); }},
        {"line turned",
         [](Map& m) {
             // Steps of (9, 4.36) are about 10 m long, so stations still match metres while the
             // line turns by about 26 degrees.
             QList<Map::LineSample> samples;
             for (int i = 0; i < 400; ++i)
                 samples.append({i * 10.0, 500000.0 + i * 9.0, 7000000.0 + i * 4.36});
             m.setLine("1010", samples, 500000.0, 7000000.0, 0.9, 0.436);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map shown;
        build(shown);
        // The picture is thrown away; the paint matters because it gives the map earlier work that
        // it could wrongly reuse after the change.
        paint(shown, {800, 200}, 1.0, false);
        c.change(shown);
        const QImage again = paint(shown, c.size, c.scale, c.scaledPainter);
        // The reference map goes through the same build and change but has not painted before, so
        // nothing can be left over in it.
        Map fresh;
        build(fresh);
        c.change(fresh);
        const QImage expected = paint(fresh, c.size, c.scale, c.scaledPainter);
        int differing = 0;
        for (int y = 0; y < expected.height(); ++y) {
            // No tolerance here: both paints take the same route, so a single differing pixel
            // means that stale content was shown.
            for (int x = 0; x < expected.width(); ++x)
                differing += again.pixel(x, y) != expected.pixel(x, y);
        }
        EXPECT_EQ(differing, 0);
    }

    // A recording keeps cosmetic strokes: replayed at twice the size, the roads are as thin as when
    // painted straight at that size, not filled outlines grown with the replay.
    Map recorded;
    build(recorded);
    QPicture picture;
    {
        QPainter p(&picture);
        // Painted twice into one recording, so that the second pass runs on a map that has already
        // drawn this very state.
        recorded.paintMap(p, QRectF(0, 0, 800, 200), false, false, 1.0);
        recorded.paintMap(p, QRectF(0, 0, 800, 200), false, false, 1.0);
    }
    QImage replayed(1600, 400, QImage::Format_ARGB32_Premultiplied);
    replayed.fill(Qt::white);
    {
        QPainter p(&replayed);
        // The replay is enlarged twice, to match the direct picture below, whose painter is scaled
        // by 2 over the same 800 by 200 logical area.
        p.scale(2.0, 2.0);
        picture.play(&p);
    }
    const QImage direct = paint(recorded, {1600, 400}, 1.0, true);
    auto roadPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                // Counts pixels near the road colour (200, 40, 40). The magenta that paint fills
                // in has a blue of 255, so it is not counted even if some of it remains.
                count += qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110;
            }
        }
        return count;
    };
    const int replayedRoads = roadPixels(replayed);
    const int directRoads = roadPixels(direct);
    // Makes sure that the roads are really there, since two nearly empty pictures would also
    // agree.
    EXPECT_GT(directRoads, 1000);
    // Strokes that grew with the replay would cover about twice as many pixels, far outside the
    // tenth allowed for rounding and edges.
    EXPECT_NEAR(replayedRoads, directRoads, directRoads / 10);
}

