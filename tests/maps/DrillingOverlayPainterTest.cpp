#include "drilling/DrillingFixtures.h"
#include "drilling/DrillingOverlay.h"
#include "maps/DrillingOverlayPainter.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using core::kNaN;

// Data (x, y) to pixels with x scaled by 2 and y flipped about 100.
QPointF toPixel(const QPointF& p)
{
    return {p.x() * 2.0, 100.0 - p.y()};
}

core::drilling::DrillingOverlay collars(QList<QPointF> points, QStringList ids)
{
    core::drilling::DrillingOverlay overlay;
    overlay.collars = std::move(points);
    overlay.holeIds = std::move(ids);
    return overlay;
}

}  // namespace

TEST(DrillingHoleIdAt, NearestCollarWithinReach)
{
    const QRectF area(0, 0, 200, 100);
    const core::drilling::DrillingOverlay overlay =
        collars({{10, 50}, {30, 50}, {20, 60}, {kNaN, 50}}, {"B", "A", "", "C"});
    struct Case {
        QPointF position;
        const char* id;
    };
    // Collars at pixels (20, 50) and (60, 50); reach = 7 / 2 + 6 = 9.5 pixels.
    const Case cases[] = {
        {{21, 50}, "B"}, {{29, 50}, "B"}, {{30, 50}, ""},  {{40, 50}, ""},
        {{51, 50}, "A"}, {{50, 50}, ""},  {{-1, 50}, ""}, {{40, 40}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x() << "," << c.position.y());
        EXPECT_EQ(ui::drillingHoleIdAt(overlay, toPixel, area, c.position), QString::fromLatin1(c.id));
    }
    EXPECT_TRUE(ui::drillingHoleIdAt(overlay, {}, area, {21, 50}).isEmpty());

    // Equal distances: the id that sorts first wins, whatever the order.
    const core::drilling::DrillingOverlay tie = collars({{10, 50}, {14, 50}}, {"DH9", "DH10"});
    EXPECT_EQ(ui::drillingHoleIdAt(tie, toPixel, area, {24, 50}), QStringLiteral("DH10"));
}

TEST(DrillingTracePointToPixel, OffsetsAndRibbonFrames)
{
    core::drilling::OverlayLine line;
    line.points = {{10, 50}, {10, 40}};
    line.pixelOffset = 3.0;
    EXPECT_EQ(ui::drillingTracePointToPixel(line, 0, toPixel, 2.0), QPointF(26, 50));
    line.pixelOffsets = {1.0, -1.0};
    EXPECT_EQ(ui::drillingTracePointToPixel(line, 1, toPixel, 1.0), QPointF(19, 60));
    line.filled = true;  // polygons take no offset
    EXPECT_EQ(ui::drillingTracePointToPixel(line, 1, toPixel, 1.0), QPointF(20, 60));
    EXPECT_TRUE(std::isnan(ui::drillingTracePointToPixel(line, 2, toPixel, 1.0).x()));

    // A vertical trace with a ribbon 2 metres to its right; one metre is one station.
    core::drilling::OverlayLine ribbon;
    ribbon.points = {{10, 50}};
    ribbon.frames = {{10, 50, 1, 0, 1, 2.0}};
    const QPointF p = ui::drillingTracePointToPixel(ribbon, 0, toPixel, 1.0);
    EXPECT_NEAR(p.x(), 24.0, 1e-12);  // 2 metres of 2 pixels each
    EXPECT_NEAR(p.y(), 50.0, 1e-12);
    ribbon.frames[0].normalAlong = 0.0;  // no direction: cannot be placed
    EXPECT_TRUE(std::isnan(ui::drillingTracePointToPixel(ribbon, 0, toPixel, 1.0).x()));
}

TEST(PaintDrillingOverlay, FilledCollarsInsideTheArea)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    core::drilling::DrillingOverlay overlay = collars({{10, 50}, {95, 50}}, {"A", "B"});
    overlay.colour = QColor(0, 0, 255);
    overlay.markerSize = 9.0;
    QPainter painter(&image);
    painter.setPen(Qt::red);
    ui::paintDrillingOverlay(painter, overlay, toPixel, QRectF(0, 0, 100, 100), 1.0);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));  // state restored
    painter.end();
    EXPECT_EQ(image.pixel(20, 50), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(190, 50), qRgb(255, 255, 255));  // outside the area
    EXPECT_EQ(image.pixel(30, 50), qRgb(255, 255, 255));
}

namespace {

QPointF identity(const QPointF& p)
{
    return p;
}

core::drilling::OverlayLine trace(QList<QPointF> points, const QString& id)
{
    core::drilling::OverlayLine line;
    line.points = std::move(points);
    line.holeId = id;
    line.colour = QColor(0, 0, 255);
    return line;
}

QImage paint(const core::drilling::DrillingOverlay& overlay, const ui::DataToPixel& mapper = identity)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    ui::paintDrillingOverlay(painter, overlay, mapper, QRectF(0, 0, 100, 100), 1.0);
    return image;
}

// Number of non-white pixels in row y.
int inkInRow(const QImage& image, int y)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += image.pixel(x, y) != qRgb(255, 255, 255);
    return count;
}

}  // namespace

TEST(DrillingHoleIdAt, TracesIntervalsAndPlannedHoles)
{
    const QRectF area(0, 0, 100, 100);
    core::drilling::DrillingOverlay overlay;
    // A filled interval of hole "IN" and a trace of hole "TR" 3 pixels to its right.
    core::drilling::OverlayLine interval = trace({{20, 20}, {30, 20}, {30, 40}, {20, 40}}, "IN");
    interval.filled = true;
    overlay.lines = {trace({{33, 10}, {33, 50}}, "TR"), interval};
    // A trace whose offsets are too few to use and whose offset is NaN cannot be placed.
    core::drilling::OverlayLine unplaced = trace({{70, 10}, {70, 50}}, "NAN");
    unplaced.pixelOffset = kNaN;
    unplaced.pixelOffsets = {0.0};
    overlay.lines.append(unplaced);
    // A trace broken by a non-finite vertex: no segment joins (60, 80) to (80, 80).
    overlay.lines.append(trace({{50, 80}, {60, 80}, {kNaN, 80}, {80, 80}, {90, 80}}, "GAP"));
    overlay.crossings = {{{80, 20}, QStringLiteral("PLAN")}};
    struct Case {
        QPointF position;
        const char* id;
    };
    const Case cases[] = {
        {{29, 30}, "IN"},   // inside the interval beats the trace 4 pixels away
        {{31, 30}, "IN"},   // 1 pixel from the interval's edge, 2 from the trace
        {{32.6, 30}, "TR"}, // nearer the trace
        {{40, 30}, "TR"},   // within width / 2 + 6 = 7 pixels of the trace
        {{41, 30}, ""},
        {{70, 30}, ""},     // the unplaceable trace is not hit
        {{55, 83}, "GAP"},
        {{70, 80}, ""},     // the gap has no segment
        {{80, 29}, "PLAN"}, // marker 7: reach 9.5
        {{80, 30}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x() << "," << c.position.y());
        EXPECT_EQ(ui::drillingHoleIdAt(overlay, identity, area, c.position), QString::fromLatin1(c.id));
    }

    // What a paint placed answers as placing again would, under the same view key only, and for
    // the overlay painted only.
    core::drilling::OverlayLine ribbon = trace({{10, 60}, {10, 70}, {14, 70}, {14, 60}}, "RB");
    ribbon.filled = true;
    ribbon.frames = {{12, 60, 1, 0, 1, -2}, {12, 70, 1, 0, 1, -2}, {12, 70, 1, 0, 1, 2}, {12, 60, 1, 0, 1, 2}};
    core::drilling::OverlayLine tick = trace({{40, 60}, {40, 60}}, "TK");
    tick.pixelOffsets = {-3, 3};
    overlay.lines << ribbon << tick;
    ui::DrillingPlacement placement;
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        ui::paintDrillingOverlay(painter, overlay, identity, area, 1.0, &placement, {1.0});
    }
    const auto shifted = [](const QPointF& p) { return p + QPointF(100, 0); };
    int hits = 0;
    for (int y = 0; y < 100; y += 3) {
        for (int x = 0; x < 100; x += 3) {
            const QPointF at(x, y);
            const QString expected = ui::drillingHoleIdAt(overlay, identity, area, at);
            hits += !expected.isEmpty();
            EXPECT_EQ(ui::drillingHoleIdAt(overlay, identity, area, at, &placement, {1.0}), expected) << x << "," << y;
            // The key says the placement stands for this view, whichever mapper comes with it.
            if (!overlay.crossings.isEmpty() && expected != QStringLiteral("PLAN")) {
                EXPECT_EQ(ui::drillingHoleIdAt(overlay, shifted, area, at, &placement, {1.0}), expected);
            }
            EXPECT_EQ(ui::drillingHoleIdAt(overlay, shifted, area, at, &placement, {2.0}),
                      ui::drillingHoleIdAt(overlay, shifted, area, at));
        }
    }
    EXPECT_GT(hits, 40);
    core::drilling::DrillingOverlay changed = overlay;
    changed.lines[0].points[0].rx() += 1.0;  // the lines are the changed copy's own now
    EXPECT_EQ(ui::drillingHoleIdAt(changed, shifted, area, {33, 30}, &placement, {1.0}), QString());
    EXPECT_EQ(ui::drillingHoleIdAt(overlay, shifted, area, {33, 30}, &placement, {1.0}), QStringLiteral("TR"));
}

TEST(PaintDrillingOverlay, TracesIntervalsSelectionAndPlannedHoles)
{
    // A dashed interval is filled at 45 % of its colour's alpha, a solid one fully.
    core::drilling::DrillingOverlay overlay;
    overlay.collars.clear();
    core::drilling::OverlayLine dashed = trace({{10, 10}, {40, 10}, {40, 40}, {10, 40}}, "A");
    dashed.filled = true;
    dashed.penStyle = Qt::DashLine;
    dashed.colour = QColor(0, 0, 0);
    core::drilling::OverlayLine solid = dashed;
    solid.penStyle = Qt::SolidLine;
    solid.points = {{60, 10}, {90, 10}, {90, 40}, {60, 40}};
    overlay.lines = {dashed, solid};
    QImage image = paint(overlay);
    EXPECT_NEAR(qRed(image.pixel(25, 25)), 255 * 0.55, 2.0);
    EXPECT_EQ(image.pixel(75, 25), qRgb(0, 0, 0));

    // A self-crossing interval (a five-pointed star) is filled by the odd-even rule: its centre stays empty.
    core::drilling::DrillingOverlay star;
    core::drilling::OverlayLine starTrace = trace({}, "S");
    starTrace.filled = true;
    starTrace.colour = QColor(0, 0, 0);
    for (int k = 0; k < 5; ++k) {
        const double a = (k * 144.0 - 90.0) * M_PI / 180.0;
        starTrace.points.append({50 + 40 * std::cos(a), 50 + 40 * std::sin(a)});
    }
    star.lines = {starTrace};
    const QImage starImage = paint(star);
    EXPECT_EQ(starImage.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(starImage.pixel(50, 15), qRgb(0, 0, 0));
    // A crossed quadrilateral: two lobes meeting at (50, 50), nothing above or below the crossing.
    core::drilling::DrillingOverlay crossed;
    crossed.lines = {starTrace};
    crossed.lines[0].points = {{20, 20}, {80, 80}, {80, 20}, {20, 80}};
    const QImage crossedImage = paint(crossed);
    EXPECT_EQ(crossedImage.pixel(30, 50), qRgb(0, 0, 0));
    EXPECT_EQ(crossedImage.pixel(70, 50), qRgb(0, 0, 0));
    EXPECT_EQ(crossedImage.pixel(50, 30), qRgb(255, 255, 255));

    // A trace that cannot be placed draws nothing.
    core::drilling::DrillingOverlay unplaced;
    unplaced.lines = {trace({{50, 0}, {50, 100}}, "N")};
    unplaced.lines[0].pixelOffset = kNaN;
    unplaced.lines[0].pixelOffsets = {0.0};
    EXPECT_EQ(inkInRow(paint(unplaced), 50), 0);

    // The selected hole (matched trimmed and ignoring case) is 1.5 pixels wider and its collar ringed.
    core::drilling::DrillingOverlay holes;
    core::drilling::OverlayLine a = trace({{30, 0}, {30, 100}}, "dh-1");
    a.width = 4.0;
    a.capStyle = Qt::FlatCap;
    core::drilling::OverlayLine b = a;
    b.holeId = "DH-2";
    b.points = {{70, 0}, {70, 100}};
    holes.lines = {a, b};
    holes.collars = {{30, 90}, {70, 90}};
    holes.holeIds = {"dh-1", "DH-2"};
    holes.highlightedHoleId = " DH-1 ";
    const QImage selected = paint(holes);
    int left = 0;
    int right = 0;
    for (int x = 0; x < 50; ++x)
        left += qBlue(selected.pixel(x, 50)) > 250 && qRed(selected.pixel(x, 50)) < 128;
    for (int x = 50; x < 100; ++x)
        right += qBlue(selected.pixel(x, 50)) > 250 && qRed(selected.pixel(x, 50)) < 128;
    EXPECT_EQ(right, 4);
    EXPECT_GE(left, 5);
    // Ring of diameter 6 + 7 = 13 around the selected collar only.
    EXPECT_NE(selected.pixel(30 - 6, 90), qRgb(255, 255, 255));
    EXPECT_EQ(selected.pixel(70 - 6, 90), qRgb(255, 255, 255));

    // A planned hole is an outlined diamond: k = 2 + 3.5 = 5.5 pixels.
    core::drilling::DrillingOverlay planned;
    planned.crossings = {{{50, 50}, QStringLiteral("P1")}};
    const QImage diamond = paint(planned);
    EXPECT_NE(diamond.pixel(50, 45), qRgb(255, 255, 255));
    EXPECT_EQ(diamond.pixel(50, 50), qRgb(255, 255, 255));
}

TEST(PaintDrillingOverlay, AzimuthLabelFollowsTheRotatedMap)
{
    // Screen up is east: east maps upwards, north to the left.
    const ui::DataToPixel eastUp = [](const QPointF& p) { return QPointF(50 - p.y(), 50 - p.x()); };
    core::drilling::DrillingOverlay overlay;
    core::drilling::OverlayLabel label;
    label.text = QStringLiteral("MMMMM");
    label.angle = 90.0;
    label.compassAngle = true;
    label.anchor = 3;  // drawn at the point
    overlay.labels = {label};
    overlay.colour = Qt::black;
    const QImage image = paint(overlay, eastUp);
    // Rotated by -90 degrees the text runs upwards from (50, 50), its glyphs left of the anchor.
    int above = 0;
    int right = 0;
    for (int y = 5; y < 45; ++y)
        for (int x = 38; x < 50; ++x)
            above += image.pixel(x, y) != qRgb(255, 255, 255);
    for (int y = 38; y < 50; ++y)
        for (int x = 55; x < 95; ++x)
            right += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(above, 20);
    EXPECT_EQ(right, 0);
}

TEST(DrillingTracePointToPixel, RibbonKeepsItsScreenWidthUnderExaggeration)
{
    // A hole dipping 45 degrees in a section: stations right, elevation up, ribbon 2 metres wide.
    for (double exaggeration : {1.0, 5.0}) {
        SCOPED_TRACE(exaggeration);
        const ui::DataToPixel mapper = [exaggeration](const QPointF& p) {
            return QPointF(p.x() * 3.0, 100.0 - p.y() * 3.0 * exaggeration);
        };
        core::drilling::OverlayLine ribbon;
        ribbon.points = {{10, 10}};
        ribbon.frames = {{10, 10, 1, 1, 1, 2.0}};
        const QPointF p0 = mapper({10, 10});
        const QPointF p = ui::drillingTracePointToPixel(ribbon, 0, mapper, 1.0);
        // Six pixels (two metres at three pixels per station), perpendicular to the trace on screen.
        EXPECT_NEAR(std::hypot(p.x() - p0.x(), p.y() - p0.y()), 6.0, 1e-9);
        const QPointF along = mapper({11, 9}) - p0;
        EXPECT_NEAR((p - p0).x() * along.x() + (p - p0).y() * along.y(), 0.0, 1e-9);
    }
}

TEST(PaintDrillingOverlay, IntervalsFillTheSamePixelsAsAPolygonFill)
{
    // Rectangles with edges on, near and between pixel centres, in both winding orders, and a
    // translucent one: each covers exactly the pixels a plain polygon fill covers.
    const QList<QList<QPointF>> shapes = {
        {{3, 4}, {3, 9}, {11, 9}, {11, 4}},
        {{3.25, 4.6}, {3.25, 9.2}, {11.8, 9.2}, {11.8, 4.6}},
        {{3.5, 4.5}, {3.5, 9.5}, {11.5, 9.5}, {11.5, 4.5}},
        {{3.49, 4.51}, {11.52, 4.51}, {11.52, 9.48}, {3.49, 9.48}},
        {{12, 9.1}, {12, 2.3}, {2.7, 2.3}, {2.7, 9.1}},
        {{3, 4}, {4, 9}, {11, 9}, {11, 4}},
    };
    for (const QList<QPointF>& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.at(0).x() << "," << shape.at(0).y());
        for (const int style : {int(Qt::SolidLine), int(Qt::DashLine)}) {
            core::drilling::OverlayLine interval;
            interval.filled = true;
            interval.penStyle = style;
            interval.colour = QColor(200, 40, 90);
            for (const QPointF& p : shape)
                interval.points.append({p.x() / 2.0, 100.0 - p.y()});  // toPixel's inverse
            core::drilling::DrillingOverlay overlay;
            overlay.lines = {interval};

            QImage drawn(16, 16, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::white);
            {
                QPainter painter(&drawn);
                ui::paintDrillingOverlay(painter, overlay, toPixel, QRectF(0, 0, 16, 16), 1.0);
            }
            QImage expected(16, 16, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::white);
            {
                QPainter painter(&expected);
                painter.setPen(Qt::NoPen);
                QColor fill = interval.colour;
                if (style == Qt::DashLine)
                    fill.setAlphaF(fill.alphaF() * 0.45f);
                painter.setBrush(fill);
                painter.drawPolygon(QPolygonF(shape), Qt::OddEvenFill);
            }
            EXPECT_EQ(drawn, expected);
        }
    }
}

// A plain image painter paints in bands: traces crossing band edges, dashed and selected traces,
// intervals, rings, planned holes and labels come out as through one painter (a clipped painter
// paints on one thread).
TEST(PaintDrillingOverlay, BandsGiveTheSamePixelsAsOnePainter)
{
    core::drilling::DrillingOverlay overlay;
    overlay.highlightedHoleId = QStringLiteral("dh3");
    for (int h = 0; h < 12; ++h) {
        const QString id = QStringLiteral("DH%1").arg(h);
        const double x = 40.0 + h * 95.3;
        core::drilling::OverlayLine trace;
        trace.holeId = id;
        trace.penStyle = h % 4 == 1 ? Qt::DashLine : Qt::SolidLine;
        // Slanting and swinging across several bands, some leaving the plot.
        for (int i = 0; i < 200; ++i)
            trace.points.append({x + i * 1.7 + 40.0 * std::sin(i * 0.05 + h), 300.0 - i * 3.3});
        overlay.lines.append(trace);
        for (int k = 0; k < 30; ++k) {
            core::drilling::OverlayLine interval;
            interval.holeId = id;
            interval.filled = true;
            interval.penStyle = k % 3 == 0 ? Qt::DashLine : Qt::SolidLine;
            interval.colour = QColor::fromHsv((k * 37) % 360, 200, 220);
            const double y = 300.0 - k * 10.1;
            const double slant = k % 2 ? 0.0 : 3.3;  // rectangles and quadrilaterals
            interval.points = {{x, y}, {x + slant, y - 8.0}, {x + 9.0, y - 8.0}, {x + 9.0, y}};
            overlay.lines.append(interval);
        }
        overlay.collars.append({x, 300.0});
        overlay.holeIds.append(id);
        overlay.crossings.append({{x + 30.0, 100.0}, QStringLiteral("P%1").arg(h)});
        core::drilling::OverlayLabel label;
        label.x = x;
        label.y = 300.0;
        label.text = QStringLiteral("DH%1  %2 m").arg(h).arg(h * 10);
        label.angle = 30.0 * (h % 4);
        overlay.labels.append(label);
    }
    overlay.crossings.append({{400.0, 100.0}, QStringLiteral("DH3")});
    const auto toPixel = [](const QPointF& p) { return QPointF(p.x() * 1.05 + 0.3, 640.25 - p.y() * 2.0); };
    auto paint = [&](bool clipped) {
        QImage image(1200, 700, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (clipped)
            painter.setClipRect(image.rect());
        ui::paintDrillingOverlay(painter, overlay, toPixel, QRectF(12.5, 8.25, 1170, 680), 1.0);
        return image;
    };
    const QImage one = paint(true);
    const QImage banded = paint(false);
    int differing = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            differing += one.pixel(x, y) != banded.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

namespace {

// Traces with fixed and per-vertex offsets, gaps, ticks, ribbons and filled intervals spread over
// about 200 x 200 data units from origin; more lines than one run of reach.
core::drilling::DrillingOverlay variedHoles(const QPointF& origin)
{
    core::drilling::DrillingOverlay overlay;
    const double inf = std::numeric_limits<double>::infinity();
    // One whole run of lines far off the plot, ruled out at once: the next run starts at a trace.
    for (int i = 0; i < core::drilling::OverlayReach::kReachRun; ++i)
        overlay.lines.append(trace({origin + QPointF(-900, i), origin + QPointF(-800, i)}, QStringLiteral("FAR")));
    for (int h = 0; h < 9; ++h) {
        const QString id = QStringLiteral("H%1").arg(h % 7);  // some ids shared: ties
        const QPointF at = origin + QPointF(12.0 + h * 21.0, 190.0 - (h % 3) * 7.0);
        core::drilling::OverlayLine line = trace({}, id);
        for (int i = 0; i < 40; ++i)
            line.points.append(at + QPointF(std::sin(i * 0.2 + h) * 6.0, -i * 4.0));
        line.width = h % 2 ? 4.0 : 1.0;
        switch (h % 4) {
        case 0: line.pixelOffset = 5.0; break;
        case 1:
            for (int i = 0; i < line.points.size(); ++i)
                line.pixelOffsets.append(i % 5 == 2 ? kNaN : (i % 3 - 1) * 8.0);
            break;
        case 2: line.points[17] = {kNaN, 5.0}; line.points[25].rx() = inf; break;
        default: break;
        }
        overlay.lines.append(line);
        for (int k = 0; k < 12; ++k) {
            const QPointF top = at + QPointF(-3.0, -k * 13.0);
            core::drilling::OverlayLine interval =
                trace({top, top + QPointF(0, -9), top + QPointF(k % 2 ? 7 : 4, -9), top + QPointF(7, 0)}, id);
            interval.filled = true;
            if (k == 5 && h == 3)
                interval.points[2].ry() = kNaN;  // cannot be placed
            overlay.lines.append(interval);
        }
        core::drilling::OverlayLine tick = trace({at + QPointF(0, -50), at + QPointF(0, -50)}, id + "T");
        tick.pixelOffsets = {-9.0, 9.0};
        overlay.lines.append(tick);
        // A ribbon 3 metres either side of a straight stretch, filled, and its edge as a line.
        core::drilling::OverlayLine ribbon = trace({}, id + "R");
        for (const double side : {-3.0, 3.0})
            for (int i = 0; i < 3; ++i) {
                const double e = at.y() - 100.0 - (side < 0 ? i : 2 - i) * 10.0;
                ribbon.frames.append({at.x() + 9.0, e, 1.0, 0.0, 1.0 + h * 0.3, side});
                ribbon.points.append({at.x() + 9.0, e});
            }
        ribbon.filled = h % 2 == 0;
        overlay.lines.append(ribbon);
        overlay.lines.append(trace({}, id));                           // empty
        overlay.lines.append(trace({{kNaN, kNaN}, {kNaN, 3.0}}, id));  // nothing placeable
        overlay.collars.append(at);
        overlay.holeIds.append(id);
    }
    overlay.crossings = {{origin + QPointF(100, 100), QStringLiteral("PLAN")}};
    return overlay;
}

}  // namespace

// Passing over lines out of reach never changes the answer: over a fine grid, through an affine
// mapper whose sums round otherwise than the transform's, a turned map, large eastings, with the
// reach the builder measures, without one, and with one the lines no longer hold.
TEST(DrillingHoleIdAt, LinesOutOfReachGiveTheAnswerOfPlacingEveryVertex)
{
    const double left = 3.25, top = 5.5, viewLeft = 512345.678, viewBottom = 7000210.0, kx = 1.13, ky = 0.97;
    const auto section = [=](const QPointF& p) {
        return QPointF(left + (p.x() - viewLeft) * kx, top + (viewBottom - p.y()) * ky);
    };
    const QTransform sectionTransform(kx, 0, 0, -ky, left - viewLeft * kx, top + viewBottom * ky);
    QTransform turned;
    turned.translate(110, 100).rotate(33).scale(0.9, -1.1).translate(-100, -100);
    const auto turnedMap = [turned](const QPointF& p) { return turned.map(p); };
    struct Case {
        const char* name;
        QPointF origin;
        ui::DataToPixel mapper;
        QTransform transform;
    };
    const Case cases[] = {
        {"section", {viewLeft, viewBottom - 200.0}, section, sectionTransform},
        {"turned plan", {0, 0}, turnedMap, turned},
    };
    const QRectF area(0, 0, 230, 230);
    for (const Case& c : cases) {
        core::drilling::DrillingOverlay unmeasured = variedHoles(c.origin);
        core::drilling::DrillingOverlay measured = unmeasured;
        measured.reach = core::drilling::measureOverlayReach(measured.lines, measured.labels);
        core::drilling::DrillingOverlay stale = measured;
        stale.lines[core::drilling::OverlayReach::kReachRun].points[3].rx() += 30.0;  // the reach no longer holds
        const struct {
            const char* name;
            const core::drilling::DrillingOverlay* overlay;
            const core::drilling::DrillingOverlay* placedAsIs;
        } overlays[] = {{"unmeasured", &unmeasured, &unmeasured}, {"measured", &measured, &unmeasured},
                        {"stale", &stale, &stale}};
        QHash<const core::drilling::DrillingOverlay*, QStringList> expected;
        for (const auto& o : overlays) {
            SCOPED_TRACE(testing::Message() << c.name << " " << o.name);
            if (!expected.contains(o.placedAsIs)) {
                QStringList& ids = expected[o.placedAsIs];
                for (double y = 0.25; y < area.bottom(); y += 3.0)
                    for (double x = 0.25; x < area.right(); x += 3.0)
                        ids.append(ui::drillingHoleIdAt(*o.placedAsIs, c.mapper, area, {x, y}));
            }
            const QStringList& ids = expected[o.placedAsIs];
            qsizetype i = 0;
            int hits = 0;
            for (double y = 0.25; y < area.bottom(); y += 3.0) {
                for (double x = 0.25; x < area.right(); x += 3.0) {
                    hits += !ids.at(i).isEmpty();
                    ASSERT_EQ(ui::drillingHoleIdAt(*o.overlay, c.mapper, area, {x, y}, nullptr, {}, &c.transform),
                              ids.at(i++))
                        << x << "," << y;
                }
            }
            EXPECT_GT(hits, 1500);
        }
    }
}

// A paint in bands places its lines in parts on several threads; what it keeps answers clicks as
// placing again does.
TEST(DrillingHoleIdAt, APlacementKeptByABandedPaintAnswersAsPlacingAgain)
{
    core::drilling::DrillingOverlay overlay;  // lines only: collars are placed at every click
    for (int copy = 0; copy < 5; ++copy)
        overlay.lines += variedHoles({copy * 230.0, copy % 2 * 40.0}).lines;
    overlay.reach = core::drilling::measureOverlayReach(overlay.lines, overlay.labels);
    const QRectF area(0, 0, 1150, 300);
    const auto mapper = [](const QPointF& p) { return QPointF(p.x() * 0.99 + 2.0, 280.0 - p.y() * 1.2); };
    const QTransform transform(0.99, 0, 0, -1.2, 2.0, 280.0);  // passes over lines out of reach
    QImage image(1150, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    ui::DrillingPlacement placement;
    {
        QPainter painter(&image);
        ui::paintDrillingOverlay(painter, overlay, mapper, area, 1.0, &placement, {7.0});
    }
    // A mapper that places nothing: every answer comes from what the paint kept.
    const auto nowhere = [](const QPointF&) { return QPointF(kNaN, kNaN); };
    int hits = 0;
    for (double y = 0.5; y < area.bottom(); y += 5.0) {
        for (double x = 0.5; x < area.right(); x += 5.0) {
            const QString expected = ui::drillingHoleIdAt(overlay, mapper, area, {x, y}, nullptr, {}, &transform);
            hits += !expected.isEmpty();
            ASSERT_EQ(ui::drillingHoleIdAt(overlay, nowhere, area, {x, y}, &placement, {7.0}, &transform), expected)
                << x << "," << y;
        }
    }
    EXPECT_GT(hits, 500);
}

// A ribbon of several colours draws and answers clicks as ribbons of one colour, one to each of
// its runs, do: an outline's runs close at their own ends, and a point that cannot be placed
// takes out only the run it lies inside.
TEST(PaintDrillingOverlay, RibbonsOfSeveralColoursDrawAndHitAsTheirRunsApart)
{
    using core::drilling::LogTracePoint;
    struct Case {
        const char* name;
        void (*spoil)(LogTracePoint&);  // the fifth trace point, inside the blue run
        bool fifthPlaced;
    };
    const Case cases[] = {
        {"every point placed", [](LogTracePoint&) {}, true},
        {"the fifth point nowhere", [](LogTracePoint& p) { p.station = kNaN; }, false},
        {"the fifth point without a direction", [](LogTracePoint& p) { p.normalAlong = p.normalElevation = 0.0; },
         false},
    };
    // Elevation up: trace point i lies on pixel row 10 + 20 i, the bars' fills in columns 64 to 94
    // and the outline's in 26 to 56.
    const ui::DataToPixel section = [](const QPointF& p) { return QPointF(p.x(), 200.0 - p.y()); };
    const QTransform transform(1.0, 0.0, 0.0, -1.0, 0.0, 200.0);
    const QRectF area(0, 0, 120, 200);
    const auto paint = [&](const core::drilling::DrillingOverlay& overlay, ui::DrillingPlacement* keep) {
        QImage image(120, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        ui::paintDrillingOverlay(painter, overlay, section, area, 1.0, keep, {1.0});
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drilltest::ColouredRuns f = drilltest::colouredRuns();
        c.spoil(f.banded.logTrace[4]);
        c.spoil(f.separate.logTrace[4]);
        ui::DrillingPlacement kept;
        const QImage banded = paint(f.banded, &kept);
        EXPECT_TRUE(banded == paint(f.separate, nullptr));
        EXPECT_EQ(banded.pixel(79, 30), qRgb(220, 30, 30));
        EXPECT_EQ(banded.pixel(79, 60), qRgb(30, 200, 60));
        EXPECT_EQ(banded.pixel(79, 100), c.fifthPlaced ? qRgb(40, 60, 230) : qRgb(255, 255, 255));
        EXPECT_EQ(banded.pixel(79, 140), qRgb(220, 30, 30));
        // The outline's pen across the bar where its bars' fill changes.
        EXPECT_EQ(banded.pixel(41, 70), qRgb(0, 0, 0));
        EXPECT_EQ(banded.pixel(41, 110), qRgb(0, 0, 0));

        core::drilling::DrillingOverlay measured = f.banded;
        measured.reach = core::drilling::measureOverlayReach(measured);
        const auto nowhere = [](const QPointF&) { return QPointF(kNaN, kNaN); };
        const auto expectHit = [&](const QPointF& at, const QString& expected) {
            EXPECT_EQ(ui::drillingHoleIdAt(f.separate, section, area, at), expected);
            EXPECT_EQ(ui::drillingHoleIdAt(f.banded, section, area, at), expected);
            EXPECT_EQ(ui::drillingHoleIdAt(f.banded, nowhere, area, at, &kept, {1.0}), expected);
            EXPECT_EQ(ui::drillingHoleIdAt(measured, section, area, at, nullptr, {}, &transform), expected);
        };
        const QString hole = QStringLiteral("DH1");
        expectHit({79, 60}, hole);
        expectHit({79, 100}, c.fifthPlaced ? hole : QString());
        expectHit({41, 72}, hole);  // near the outline's pen between its runs, 15 pixels inside its sides
        int hits = 0;
        for (double y = 0.5; y < area.bottom(); y += 2.0) {
            for (double x = 0.25; x < area.right(); x += 2.0) {
                const QString expected = ui::drillingHoleIdAt(f.separate, section, area, {x, y});
                hits += !expected.isEmpty();
                ASSERT_EQ(ui::drillingHoleIdAt(f.banded, section, area, {x, y}), expected) << x << "," << y;
                ASSERT_EQ(ui::drillingHoleIdAt(f.banded, nowhere, area, {x, y}, &kept, {1.0}), expected)
                    << x << "," << y;
                ASSERT_EQ(ui::drillingHoleIdAt(measured, section, area, {x, y}, nullptr, {}, &transform), expected)
                    << x << "," << y;
            }
        }
        EXPECT_GT(hits, 1000);
    }
}
