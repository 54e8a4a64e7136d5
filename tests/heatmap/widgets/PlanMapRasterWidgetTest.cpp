/*
 * Renders plan map widgets into images and checks them pixel by pixel, along with what their
 * setters store, when they repaint, how they answer mouse clicks and which class the factories
 * build. Most tests share one prepared widget: they set layers in data coordinates, render, then
 * map data points back to pixels through the widget's own viewport metrics. Colour checks
 * therefore depend on the view set last before rendering. Repaint and preview tests show a real
 * window, because paint events and refitting depend on visibility.
 */
#include "common/MessageCapture.h"
#include "common/UrlRecorder.h"
#include "core/PerfLog.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "heatmap/widgets/RasterWidgetFactory.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include "core/Nan.h"
#include "common/WidgetRender.h"

using heatmap::PlanMapRasterWidget;
using Path = PlanMapRasterWidget::Path;

namespace {

using core::kNaN;
// qRgb sets alpha to 255, so this compares directly with the values QImage::pixel returns for
// opaque pixels.
const QRgb kBackground = qRgb(0, 0, 0);

using testsupport::renderOf;
using testsupport::resizeTo;

// A 400x300 plan of 0..1000 east by 0..750 north (0.4 px per metre) on a black background,
// with a blue cell in the middle of the data.
template <typename W>
void setUpPlan(W& w)
{
    resizeTo(w, 400, 300);
    w.setBackgroundColours(QColor(kBackground), QColor(kBackground));
    // Both ends of the table are the same blue, so the sample's colour does not depend on how its
    // value is scaled.
    w.setColourTable({qRgb(0, 0, 255), qRgb(0, 0, 255)});
    // The first cell covers the whole plan but has no finite value: it spans the area and leaves
    // the background visible. The second covers 450..550 east and 325..425 north, which is 40 by
    // 40 pixels at this scale.
    w.setCells({{500.0, 375.0, 1000.0, 750.0, kNaN, false}, {500.0, 375.0, 100.0, 100.0, 1.0, false}}, 0.0, 1.0,
               0.0);
    // Set after the cells, so that the scale is the one the tests calculate with, whatever view
    // the earlier calls left.
    w.setViewRect(QRectF(0, 0, 1000, 750), false, 0);
}

// One flat colour means that scaling or warping the image leaves its interior unchanged, so tests
// can compare exact colours away from the edges.
QPixmap solid(QColor colour, int size = 16)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return pixmap;
}

// Data north grows upwards while QRectF::bottom() is the larger y, so the tile's top corners take
// area.bottom(). For QRectF(600, 250, 300, 200) the top left corner is (600, 450) and the bottom
// right one is (900, 250).
ui::MapTile tile(QRectF area, QColor colour)
{
    ui::MapTile t;
    t.bounds = area;
    t.topLeft = QPointF(area.left(), area.bottom());
    t.topRight = QPointF(area.right(), area.bottom());
    t.bottomRight = QPointF(area.right(), area.top());
    t.bottomLeft = QPointF(area.left(), area.top());
    t.image = solid(colour);
    return t;
}

// GoogleTest builds a new fixture object for each test, so layers and styles set on the widget by
// one test do not reach the next.
class Plan : public ::testing::Test {
protected:
    void SetUp() override { setUpPlan(w); }
    // Gives the pixel that contains a data point. Flooring matters: a position of 200.6 lies in
    // pixel 200, while rounding would pick 201. The metrics are read on each call, so the result
    // follows the current view.
    QPoint px(double e, double n) const
    {
        const QPointF p = w.mapFromData({e, n}, w.viewportMetrics());
        return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    // Needs the exact pixel, so it suits filled areas and places that must stay empty; thin
    // strokes are better looked up with near or greenNear.
    QRgb at(const QImage& image, double e, double n) const { return image.pixel(px(e, n)); }
    // Antialiased strokes: the strongest green within a pixel of the point.
    int greenNear(const QImage& image, double e, double n) const
    {
        // Stays 0 when no pixel in the 3 by 3 block is mainly green, so a missing stroke fails any
        // positive threshold.
        int best = 0;
        const QPoint c = px(e, n);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QRgb p = image.pixel(c + QPoint(dx, dy));
                // Limiting red and blue keeps yellow or white pixels, whose green is also 255,
                // from counting as a green stroke.
                if (qRed(p) < 40 && qBlue(p) < 40)
                    best = std::max(best, qGreen(p));
            }
        return best;
    }
    // True when the colour shows at the pixel or one of its eight neighbours.
    bool near(const QImage& image, double e, double n, QRgb colour) const
    {
        const QPoint c = px(e, n);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixel(c + QPoint(dx, dy)) == colour)
                    return true;
        return false;
    }
    PlanMapRasterWidget w;
};

TEST_F(Plan, SamplesLinesPointsAndMarkersShowWhereTheyBelong)
{
    w.setLineColour(QColor(255, 0, 0));
    // Three cases in one list: an ordinary line, a path with no point whose two coordinates are
    // both finite, and a path of a single point.
    w.setLinePaths({{{100, 100}, {900, 100}}, {{kNaN, 1.0}, {kNaN, kNaN}}, {{200, 650}}});
    EXPECT_EQ(w.linePaths().size(), 2);  // the path of only non-finite points is dropped
    // One missing coordinate is enough for a point to be dropped, even though its north value is
    // finite.
    w.setPoints({{800, 600}, {kNaN, 3}});
    EXPECT_EQ(w.points().size(), 1);
    w.setMarkerStyle(10, QColor(0, 255, 0), false);
    w.setMarkers({{{150, 400}, QStringLiteral("A")}});

    const QImage image = renderOf(w);
    EXPECT_EQ(at(image, 500, 375), qRgb(0, 0, 255));  // the sample
    EXPECT_TRUE(near(image, 500, 100, qRgb(255, 0, 0)));
    EXPECT_TRUE(near(image, 200, 650, qRgb(255, 0, 0)));  // one point drawn as a point
    // Dividing pixels by 0.4 turns them into metres: 3 / 0.4 is 7.5 m, so this looks 3 pixels to
    // the right of the point's centre.
    EXPECT_TRUE(near(image, 800 + 3 / 0.4, 600, qRgb(255, 0, 0)));  // arm of the point cross
    // Looks 4 pixels from the centre of a marker of size 10. The threshold is below 255 because
    // smoothing may dim the stroke.
    EXPECT_GT(greenNear(image, 150 + 4 / 0.4, 400), 150);  // arm of the marker
    // North 250 is below the blue cell, which starts at 325, but within the large cell without a
    // value, so that cell must not paint anything.
    EXPECT_EQ(at(image, 500, 250), kBackground);
}

TEST_F(Plan, TranslucentLinesBlendOnceWhereTheyCross)
{
    // The default colour is white at alpha 190: over black every line pixel reads 190 (to the
    // blender's rounding), also where two lines cross or a line doubles back.
    w.setLinePaths({{{100, 200}, {900, 200}}, {{500, 50}, {500, 700}}, {{100, 500}, {900, 500}, {100, 500}}});
    const QImage image = renderOf(w);
    // Blending twice would give 190 + 190 * 65 / 255, about 238, which is well outside the
    // accepted 188 to 191.
    const auto isLine = [](QRgb p) { return qRed(p) >= 188 && qRed(p) <= 191 && qGreen(p) == qRed(p) && qBlue(p) == qRed(p); };
    const auto lineNear = [&](double e, double n) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (isLine(image.pixel(px(e, n) + QPoint(dx, dy))))
                    return true;
        return false;
    };
    // These come first because the loop below also accepts plain background and would pass if no
    // line were drawn at all.
    EXPECT_TRUE(lineNear(300, 200));
    EXPECT_TRUE(lineNear(500, 200));
    EXPECT_TRUE(lineNear(300, 500));
    // The first two are crossings of separate paths; the third lies on the path that runs back
    // over itself.
    for (const QPointF crossing : {QPointF(500, 200), QPointF(500, 500), QPointF(300, 500)}) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QRgb p = image.pixel(px(crossing.x(), crossing.y()) + QPoint(dx, dy));
                // Each pixel must be either full line colour or untouched background, so partly
                // covered edge pixels fail as well. A failing value is printed in hex to make its
                // channels readable.
                EXPECT_TRUE(isLine(p) || p == kBackground) << std::hex << p;
            }
    }
}

TEST_F(Plan, LongPathsStayWholeWhenZoomedIn)
{
    // Hundreds of stations per line; zoomed in, only parts of each line are near the view, and
    // the second line leaves it and comes back.
    Path straight, hairpin;
    // 301 stations, about 3.3 m apart.
    for (int i = 0; i <= 300; ++i)
        straight.append({i * 1000.0 / 300.0, 300.0});
    for (int i = 0; i <= 300; ++i)
        hairpin.append({i * 1000.0 / 300.0, 250.0});
    // Starts again at east 1000, so the turn from north 250 to north 450 happens there, well
    // outside the view that ends at east 700.
    for (int i = 300; i >= 0; --i)
        hairpin.append({i * 1000.0 / 300.0, 450.0});
    w.setLineColour(QColor(255, 0, 0));
    // Without this the blue cell would cover (500, 350), where the background is checked at the
    // end.
    w.setRasterOverlayHidden(true);
    w.setLinePaths({straight, hairpin});
    // 400 m across 400 pixels makes one pixel per metre. The view reaches north 450, so the
    // hairpin's return leg runs along its upper edge.
    w.setViewRect(QRectF(300, 150, 400, 300), false, 0);
    const QImage image = renderOf(w);
    // The 9.5 m step is not a multiple of the station spacing, so the samples fall at varying
    // places between stations and a gap is not missed by regular sampling.
    for (double e = 305.0; e < 700.0; e += 9.5) {
        EXPECT_TRUE(near(image, e, 300, qRgb(255, 0, 0))) << e;
        EXPECT_TRUE(near(image, e, 250, qRgb(255, 0, 0))) << e;
        EXPECT_TRUE(near(image, e, 450, qRgb(255, 0, 0))) << e;
    }
    EXPECT_EQ(at(image, 500, 350), kBackground);
}

TEST_F(Plan, HidingTheDataLayerKeepsEverythingElse)
{
    w.setLineColour(QColor(255, 0, 0));
    w.setLinePaths({{{100, 100}, {900, 100}}});
    w.setPoints({{800, 600}});
    w.setMarkerStyle(10, QColor(0, 255, 0), false);
    w.setMarkers({{{150, 400}, QString()}});
    // The tile lies clear of the blue cell, line, point and marker, so each layer can be checked
    // on its own pixels.
    w.setMapTiles({tile(QRectF(600, 250, 300, 200), QColor(255, 255, 0))}, 1.0);
    w.setRasterOverlayHidden(true);
    const QImage image = renderOf(w);
    // This pixel is blue while the data layer shows; only that layer may disappear.
    EXPECT_EQ(at(image, 500, 375), kBackground);
    EXPECT_TRUE(near(image, 500, 100, qRgb(255, 0, 0)));
    EXPECT_TRUE(near(image, 800 + 3 / 0.4, 600, qRgb(255, 0, 0)));
    EXPECT_GT(greenNear(image, 150 + 4 / 0.4, 400), 150);
    EXPECT_EQ(at(image, 750, 350), qRgb(255, 255, 0));
}

TEST_F(Plan, TileWithoutProjectiveMappingIsDrawnAxisAligned)
{
    // Top-right, bottom-right and bottom-left on one line: no projective mapping exists.
    ui::MapTile bad = tile(QRectF(100, 100, 400, 600), QColor(255, 0, 255));
    bad.topLeft = {100, 700};
    bad.topRight = {500, 700};
    bad.bottomRight = {500, 400};
    bad.bottomLeft = {500, 100};
    const auto metrics = w.viewportMetrics();
    QTransform unused;
    // Confirms the premise with Qt itself: the tile's pixel corners, in the same order as those of
    // its 16 by 16 image, have no projective mapping. If one existed, the colour checks below
    // would not be testing the fallback.
    ASSERT_FALSE(QTransform::quadToQuad(
        QPolygonF({QPointF(0, 0), QPointF(16, 0), QPointF(16, 16), QPointF(0, 16)}),
        QPolygonF({w.mapFromData(bad.topLeft, metrics), w.mapFromData(bad.topRight, metrics),
                   w.mapFromData(bad.bottomRight, metrics), w.mapFromData(bad.bottomLeft, metrics)}),
        unused));
    // Listed after the degenerate tile, so it also shows that the fallback leaves the next tile in
    // its proper place.
    ui::MapTile good = tile(QRectF(600, 100, 300, 200), QColor(0, 255, 255));
    ui::MapTile blank = tile(QRectF(600, 400, 300, 200), QColor(255, 255, 255));
    // A tile with a null image must leave its area as background.
    blank.image = QPixmap();
    w.setRasterOverlayHidden(true);
    w.setMapTiles({bad, good, blank}, 1.0);

    const QImage image = renderOf(w);
    // The fallback rectangle runs from the first corner (100, 700) to the third (500, 400), and
    // this is its centre.
    EXPECT_EQ(at(image, 300, 550), qRgb(255, 0, 255));  // between the first and third corners
    EXPECT_EQ(at(image, 300, 250), kBackground);       // inside the bounds, below the third corner
    EXPECT_EQ(at(image, 750, 200), qRgb(0, 255, 255));
    EXPECT_EQ(at(image, 750, 500), kBackground);
}

TEST_F(Plan, TileOpacityIsClampedAndZeroDrawsNone)
{
    struct Case {
        double given;
        double stored;
    };
    // Covers both sides of the range 0..1, a value inside it, the upper limit, and NaN, which must
    // become 0 rather than be stored.
    for (const Case c : {Case{1.5, 1.0}, Case{kNaN, 0.0}, Case{-0.2, 0.0}, Case{0.35, 0.35}, Case{1.0, 1.0}}) {
        w.setMapTiles({tile(QRectF(600, 250, 300, 200), Qt::yellow)}, c.given);
        EXPECT_DOUBLE_EQ(w.mapTileOpacity(), c.stored) << c.given;
        // Moves the opacity away from the value setMapTiles left, so the check below proves that
        // setMapTileOpacity stored the result itself.
        w.setMapTileOpacity(0.5);
        w.setMapTileOpacity(c.given);
        EXPECT_DOUBLE_EQ(w.mapTileOpacity(), c.stored) << c.given;
    }
    w.setRasterOverlayHidden(true);
    w.setMapTileOpacity(0.0);
    // Zero opacity only stops the drawing. The tiles stay stored, so raising the opacity below
    // shows them again without another setMapTiles.
    EXPECT_EQ(w.mapTiles().size(), 1);
    EXPECT_EQ(at(renderOf(w), 750, 350), kBackground);
    w.setMapTileOpacity(1.0);
    EXPECT_EQ(at(renderOf(w), 750, 350), qRgb(255, 255, 0));
    w.clearMapTiles();
    EXPECT_TRUE(w.mapTiles().isEmpty());
}

TEST_F(Plan, OverlayShapeBreaksAtNonFinitePoints)
{
    w.setRasterOverlayHidden(true);
    // The third point has only its east missing, and that alone must split the shape into the runs
    // 100..300 and 700..900.
    w.setOverlayShapes({{{100, 500}, {300, 500}, {kNaN, 500}, {700, 500}, {900, 500}}, {{500, 650}}});
    const QImage image = renderOf(w);
    // The overlay's colour is not set here, so these checks only ask whether something was drawn
    // over the background.
    EXPECT_NE(at(image, 200, 500), kBackground);
    EXPECT_NE(at(image, 800, 500), kBackground);
    EXPECT_EQ(at(image, 500, 500), kBackground);  // no segment across the gap
    EXPECT_NE(at(image, 500, 650), kBackground);  // a one-point run is a point
}

TEST_F(Plan, RotatedSampleIsALineAcrossItsHeight)
{
    // The last argument is the rotation. Unrotated, this cell would reach only 50 m north and
    // south of its centre; turned by 90 degrees it reaches 100 m.
    w.setCells({{500.0, 375.0, 200.0, 100.0, 1.0, false}}, 0.0, 1.0, 90.0);
    w.setViewRect(QRectF(0, 0, 1000, 750), false, 0);
    ASSERT_DOUBLE_EQ(w.rotation(), 90.0);
    const QImage image = renderOf(w);
    // Across the height: along east; as thick as the mapped width (200 m = 80 px) along north.
    EXPECT_EQ(at(image, 500, 375), qRgb(0, 0, 255));
    EXPECT_EQ(at(image, 540, 375), qRgb(0, 0, 255));
    // 90 m is 36 pixels, just inside the 40 pixel half thickness; the 120 m used below is 48
    // pixels, just outside.
    EXPECT_EQ(at(image, 500, 375 + 90), qRgb(0, 0, 255));
    EXPECT_EQ(at(image, 500, 375 - 90), qRgb(0, 0, 255));
    EXPECT_EQ(at(image, 500, 375 + 120), kBackground);
    EXPECT_EQ(at(image, 500, 375 - 120), kBackground);
}

TEST(UniformGridPlan, NeverDrawsTilesOrWhiteBackground)
{
    heatmap::UniformGridPlanMapRasterWidget w;
    resizeTo(w, 400, 300);
    w.setBackgroundColours(QColor(kBackground), QColor(kBackground));
    QImage grid(4, 3, QImage::Format_ARGB32);
    grid.fill(QColor(0, 128, 0));
    // The image covers 400..600 east and 300..450 north, so (500, 375) lies on it and the two
    // corner points checked below do not.
    w.setRasterImage(grid, 400, 600, 300, 450, 0.0);
    w.setViewRect(QRectF(0, 0, 1000, 750), false, 0);
    w.setWhiteBackground(true);
    // The tile fills the whole view, so if it were drawn the corner pixels would turn yellow.
    w.setMapTiles({tile(QRectF(0, 0, 1000, 750), Qt::yellow)}, 1.0);
    w.setTileAttribution(QStringLiteral("© Tiles"), QStringLiteral("https://example.org"));
    const QImage image = renderOf(w);
    const auto m = w.viewportMetrics();
    EXPECT_EQ(image.pixel(w.mapFromData({500, 375}, m).toPoint()), qRgb(0, 128, 0));
    EXPECT_EQ(image.pixel(w.mapFromData({100, 100}, m).toPoint()), kBackground);
    EXPECT_EQ(image.pixel(w.mapFromData({900, 700}, m).toPoint()), kBackground);

    // The one-image plan variant draws the same image over its tiles, and hides it on request.
    heatmap::GpuPlanMapRasterWidget gpu;
    resizeTo(gpu, 400, 300);
    gpu.setRasterImage(grid, 400, 600, 300, 450, 0.0);
    gpu.setViewRect(QRectF(0, 0, 1000, 750), false, 0);
    gpu.setMapTiles({tile(QRectF(0, 0, 1000, 750), Qt::yellow)}, 1.0);
    // The metrics of the first widget serve here too, since both widgets have the same size and
    // view rectangle.
    EXPECT_EQ(renderOf(gpu).pixel(w.mapFromData({100, 100}, m).toPoint()), qRgb(255, 255, 0));
    EXPECT_EQ(renderOf(gpu).pixel(w.mapFromData({500, 375}, m).toPoint()), qRgb(0, 128, 0));
    gpu.setRasterOverlayHidden(true);
    EXPECT_EQ(renderOf(gpu).pixel(w.mapFromData({500, 375}, m).toPoint()), qRgb(255, 255, 0));
}

TEST_F(Plan, SettersStoreWhatTheyShould)
{
    // A size of zero, NaN or below zero is never stored: the size reads 8 after each call. An
    // invalid colour reads back as the palette's text colour.
    w.setMarkerStyle(0.0, QColor(), true);
    EXPECT_DOUBLE_EQ(w.markerSize(), 8.0);
    EXPECT_EQ(w.markerColour(), w.palette().color(QPalette::Text));
    EXPECT_TRUE(w.showMarkerLabels());
    w.setMarkerStyle(kNaN, Qt::red, false);
    EXPECT_DOUBLE_EQ(w.markerSize(), 8.0);
    w.setMarkerStyle(-3, Qt::red, false);
    EXPECT_DOUBLE_EQ(w.markerSize(), 8.0);

    w.setMarkers({{{1, 2}, QStringLiteral("a")}});
    w.setMarkerPaths({{{1, 2}, {3, 4}}});
    w.clearMarkers();
    EXPECT_TRUE(w.markers().isEmpty());
    // Clearing the markers must leave the separately stored marker paths alone.
    EXPECT_EQ(w.markerPaths().size(), 1);

    const QList<Path> paths = {{{1, 2}}, {{kNaN, 1}, {5, 6}}};
    w.setLinePaths(paths);
    w.setPoints({{3, 4}});
    w.clearLinePathsAndPoints();
    EXPECT_TRUE(w.linePaths().isEmpty());
    EXPECT_TRUE(w.points().isEmpty());
    // The list given before the clear, given again, is shown again (not taken as unchanged).
    w.setLinePaths(paths);
    // The stored list is the filtered one: {NaN, 1}, {5, 6} keeps only {5, 6}, so it differs from
    // the list the caller passed.
    EXPECT_EQ(w.linePaths(), (QList<Path>{{{1, 2}}, {{5, 6}}}));

    w.setVectorOverlays({{{{{0, 0}, {1, 1}}}, {{2, 2}}, Qt::red}});
    EXPECT_EQ(w.vectorOverlays().size(), 1);
    w.clearVectorOverlays();
    EXPECT_TRUE(w.vectorOverlays().isEmpty());
}

// Counts paint events and still forwards them to the base class, so the widget draws as usual.
class CountingPlan : public PlanMapRasterWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        PlanMapRasterWidget::paintEvent(event);
    }
};

TEST(PlanRepaints, IdenticalUpdatesCauseNoRepaint)
{
    CountingPlan w;
    setUpPlan(w);
    w.show();
    // A hidden widget gets no paint events, so the counts mean nothing until the window is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The NaN point is deliberate: NaN is not equal to itself, so a plain comparison of
    // coordinates would take the same list for a new one.
    const QList<Path> paths = {{{100, 100}, {900, 100}, {kNaN, 5}}, {{200, 200}, {300, 400}}};
    const QList<PlanMapRasterWidget::Marker> markers = {{{150, 400}, QStringLiteral("DH1")}};
    w.setLinePaths(paths);
    w.setMarkers(markers);
    w.setLineColour(Qt::red);
    w.setMarkerStyle(8.0, Qt::yellow, false);
    // Handles the repaints still pending from the setup, which would otherwise be counted against
    // the first step.
    QCoreApplication::processEvents();

    struct Step {
        const char* name;
        std::function<void()> call;
        bool repaints;
    };
    // The steps run in order on one widget, so each starts from the state the previous one left.
    // Adding 1e-14 to 8.0 gives a different double, so the size must be compared with a tolerance.
    // Tiles repaint even when an empty list replaces an empty list.
    const Step steps[] = {
        {"same paths", [&] { w.setLinePaths(paths); }, false},
        {"same markers", [&] { w.setMarkers(markers); }, false},
        {"same colour", [&] { w.setLineColour(Qt::red); }, false},
        {"same style", [&] { w.setMarkerStyle(8.0 + 1e-14, w.markerColour(), false); }, false},
        {"other paths", [&] { w.setLinePaths({{{100, 100}, {900, 120}}}); }, true},
        {"relabelled marker", [&] { w.setMarkers({{{150, 400}, QStringLiteral("DH2")}}); }, true},
        {"other colour while data shows", [&] { w.setLineColour(Qt::green); }, true},
        {"tiles always", [&] { w.setMapTiles({}, 1.0); }, true},
    };
    for (const Step& step : steps) {
        const int before = w.paints;
        step.call();
        // Updates are only scheduled by the setters; the paint event arrives while events are
        // processed, so the count is compared after this call.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.paints > before, step.repaints) << step.name;
    }
}

// sendEvent delivers the event directly and returns after it is handled, so the result can be
// checked at once and the widget need not be shown.
void sendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = {})
{
    QMouseEvent event(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), Qt::LeftButton, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(&w, &event);
}

TEST_F(Plan, ClicksOnTheAttributionOpenItsLinkOnly)
{
    // The recorded links add up over the whole test: the first click brings the count to 1, and it
    // must stay there through all later stages.
    testsupport::UrlRecorder recorder;
    const QString link = QStringLiteral("https://example.org/copyright");
    w.setMapTiles({tile(QRectF(0, 0, 1000, 750), Qt::yellow)}, 0.7);
    w.setTileAttribution(QStringLiteral("© Example contributors"), link);
    // The box is calculated from the text and the plot area instead of being fixed, so the click
    // position follows the size of the text.
    const QRectF box = ui::tileAttributionRect(w.tileAttribution(), w.viewportMetrics().plotRect, 1.0);
    ASSERT_FALSE(box.isEmpty());
    const QPoint over = box.center().toPoint();
    EXPECT_TRUE(w.isOverTileAttribution(over));
    EXPECT_FALSE(w.isOverTileAttribution(QPointF(20, 20)));

    sendMouse(w, QEvent::MouseButtonPress, over);
    sendMouse(w, QEvent::MouseButtonRelease, over);
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.first(), QUrl(link));

    // Shift goes to the base handler, which starts a zoom box.
    sendMouse(w, QEvent::MouseButtonPress, over, Qt::ShiftModifier);
    EXPECT_EQ(w.interactionMode(), PlanMapRasterWidget::ZoomBox);
    sendMouse(w, QEvent::MouseButtonRelease, over, Qt::ShiftModifier);
    EXPECT_EQ(recorder.urls.size(), 1);

    // A double click over the box is swallowed; elsewhere it reaches the node editor.
    w.setDigitizeEditEnabled(true);
    heatmap::DigitisedNode node;
    // The node sits exactly under the cursor, so a double click that got through to the editor
    // would request its deletion.
    node.dataPoint = w.mapToData(over);
    node.manual = true;
    w.setDigitizedNodes({node});
    QSignalSpy deletes(&w, &PlanMapRasterWidget::digitizeDeleteRequested);
    sendMouse(w, QEvent::MouseButtonDblClick, over);
    EXPECT_EQ(deletes.count(), 0);
    w.setDigitizeEditEnabled(false);

    // Without tiles, or with an empty link, the box is not a link.
    w.clearMapTiles();
    EXPECT_FALSE(w.isOverTileAttribution(over));
    sendMouse(w, QEvent::MouseButtonPress, over);
    sendMouse(w, QEvent::MouseButtonRelease, over);
    w.setDigitizeEditEnabled(true);
    sendMouse(w, QEvent::MouseButtonDblClick, over);
    // The same double click on the same node now gets through, which shows that the earlier count
    // of 0 was due to the attribution box.
    EXPECT_EQ(deletes.count(), 1);
    w.setDigitizeEditEnabled(false);
    // The tiles are put back so that the empty link is the only reason left for the box not to
    // react.
    w.setMapTiles({tile(QRectF(0, 0, 1000, 750), Qt::yellow)}, 0.7);
    w.setTileAttribution(QStringLiteral("© Example contributors"), QString());
    EXPECT_FALSE(w.isOverTileAttribution(over));
    sendMouse(w, QEvent::MouseButtonPress, over);
    sendMouse(w, QEvent::MouseButtonRelease, over);
    EXPECT_EQ(recorder.urls.size(), 1);

    // A link of another scheme is refused with a warning.
    testsupport::MessageCapture messages;
    w.setTileAttribution(QStringLiteral("© Example contributors"), QStringLiteral("ftp://example.org/c"));
    sendMouse(w, QEvent::MouseButtonPress, over);
    sendMouse(w, QEvent::MouseButtonRelease, over);
    EXPECT_EQ(recorder.urls.size(), 1);
    EXPECT_TRUE(messages.messages().contains(QStringLiteral("Cannot open tile attribution link: ftp://example.org/c")));
}

TEST(PlanMapPreview, RefitsCentredEachTimeItIsShown)
{
    ui::PlanMapPreviewWidget w;
    resizeTo(w, 300, 300);
    EXPECT_DOUBLE_EQ(w.verticalExaggeration(), 1.0);
    // Wide data in a square widget: centred, with equal margins above and below.
    w.setCells({{5000.0, 2000.0, 4000.0, 1000.0, 1.0, false}}, 0.0, 1.0, 0.0);
    // With the samples hidden, the data is represented by the line, whose ends are the corners of
    // the cell's extent: 3000..7000 east and 1500..2500 north.
    w.setRasterOverlayHidden(true);
    w.setLinePaths({{{3000, 1500}, {7000, 2500}}});
    const QRectF data = w.dataBounds();
    // The second round shows that refitting happens on every show, not just the first.
    for (int round = 0; round < 2; ++round) {
        // Moves the view to a part of the data first, so only a refit on showing can make it
        // contain everything again.
        w.setViewRect(QRectF(4000, 1800, 500, 300), false, 0);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QRectF view = w.viewRect();
        EXPECT_TRUE(view.contains(data)) << round;
        EXPECT_NEAR(view.center().x(), data.center().x(), 1e-6);
        EXPECT_NEAR(view.center().y(), data.center().y(), 1e-6);
        const QRectF plot = w.viewportMetrics().plotRect;
        EXPECT_NEAR(plot.center().x(), 150.0, 1.0);
        EXPECT_NEAR(plot.center().y(), 150.0, 1.0);
        // Calling show() on a visible widget does nothing, so it must be hidden before the next
        // round.
        w.hide();
    }
    // The grid is on: it changes the picture.
    const QImage withGrid = renderOf(w);
    w.setGridOverlayVisible(false);
    EXPECT_NE(renderOf(w), withGrid);
}

TEST(RasterWidgetFactories, ChooseTheClassAndLogIt)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("perf.csv"));
    perf::setPerfCsvPath(csv);
    // For one factory call: the kind picks the function, the two flags are its arguments, and the
    // last two fields are the expected class and log entry.
    struct Case {
        const char* kind;
        bool first;
        bool planMap;
        const char* className;
        const char* event;
    };
    // For sections and grids either flag alone selects the GPU class; the plan factory takes only
    // the second flag. The comma in the last column separates the event name from its details.
    const Case cases[] = {
        {"section", false, false, "heatmap::CdiRasterWidget", "ui.section.renderer,slot=2 backend=cpu"},
        {"section", true, false, "heatmap::GpuCdiRasterWidget", "ui.section.renderer,slot=2 backend=gpu-raster"},
        {"section", false, true, "heatmap::GpuCdiRasterWidget", "ui.section.renderer,slot=2 backend=gpu-raster"},
        {"section", true, true, "heatmap::GpuCdiRasterWidget", "ui.section.renderer,slot=2 backend=gpu-raster"},
        {"plan", false, false, "heatmap::PlanMapRasterWidget", "ui.planMap.renderer,backend=cpu"},
        {"plan", false, true, "heatmap::GpuPlanMapRasterWidget", "ui.planMap.renderer,backend=gpu-raster"},
        {"grid", false, false, "heatmap::UniformGridPlanMapRasterWidget", "ui.tilvane.renderer,backend=cpu-raster"},
        {"grid", true, false, "heatmap::GpuPlanMapRasterWidget", "ui.tilvane.renderer,backend=gpu-raster"},
        {"grid", false, true, "heatmap::GpuPlanMapRasterWidget", "ui.tilvane.renderer,backend=gpu-raster"},
        {"grid", true, true, "heatmap::GpuPlanMapRasterWidget", "ui.tilvane.renderer,backend=gpu-raster"},
    };
    for (const Case& c : cases) {
        // Each case starts without the previous log file, so rows written by one case cannot
        // satisfy the check of the next.
        QFile::remove(csv);
        perf::setPerfCsvPath(QString());
        perf::setPerfCsvPath(csv);
        // Lives for one round and deletes the widget created as its child when the round ends.
        QWidget parent;
        heatmap::CdiRasterWidget* widget = nullptr;
        const QString kind = QString::fromLatin1(c.kind);
        if (kind == QLatin1String("section"))
            widget = heatmap::createSectionRasterWidget(2, c.first, c.planMap, &parent);
        else if (kind == QLatin1String("plan"))
            widget = heatmap::createPlanMapRasterWidget(c.planMap, &parent);
        else
            widget = heatmap::createGridWindowRasterWidget(c.first, c.planMap, &parent);
        const std::string label = std::string(c.kind) + (c.first ? " first" : "") + (c.planMap ? " plan" : "");
        ASSERT_NE(widget, nullptr) << label;
        EXPECT_EQ(widget->parent(), &parent) << label;
        // The meta object names the exact class, so a base or derived widget returned by mistake
        // is noticed.
        EXPECT_STREQ(widget->metaObject()->className(), c.className) << label;
        if (kind == QLatin1String("section")) {
            EXPECT_EQ(widget->objectName(), QStringLiteral("CdiRaster_2"));
        }
        // Logging is switched away from the file before its rows are read.
        perf::setPerfCsvPath(QString());
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << label;
        const QString rows = QString::fromUtf8(file.readAll());
        const QStringList parts = QString::fromLatin1(c.event).split(QLatin1Char(','));
        EXPECT_TRUE(rows.contains(parts[0]) && rows.contains(parts[1])) << label << "\n" << rows.toStdString();
    }
    // The log path outlasts this test, so it is cleared before the temporary directory is removed.
    perf::setPerfCsvPath(QString());
}

}  // namespace
