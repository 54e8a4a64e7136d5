// The overlay renderer every map view shares: what it draws, and that a view's repaint only shows
// an image a worker drew.
#include "maps/OverlayRenderer.h"

#include "common/OverlayRenderHold.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

maps::OverlayLayer layer(QList<QPolygonF> lines, QList<QPointF> points, QColor colour)
{
    return {std::make_shared<const maps::OverlayShapes>(maps::OverlayShapes{std::move(lines), std::move(points)}),
            colour};
}

bool near(const QColor& a, const QColor& b, int by)
{
    return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by
        && std::abs(a.blue() - b.blue()) <= by;
}

// A widget that shows its overlays as a map view does.
class OverlayView : public QWidget {
public:
    OverlayView()
    {
        resize(400, 300);
        QObject::connect(&image, &maps::OverlayImage::ready, this, qOverload<>(&QWidget::update));
    }
    maps::OverlayImage image;
    QTransform toWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        image.paint(painter, toWidget, QRectF(rect()));
    }
};

QImage shown(OverlayView& view)
{
    QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&picture);
    return picture;
}

}  // namespace

// Many points a pixel give one dot each pixel, and every point's place shows in its colour,
// however many share it; the first layer is on top.
TEST(OverlayRenderer, EveryPointsPlaceShowsAndTheFirstLayerIsOnTop)
{
    QList<QPointF> points;
    QRandomGenerator random(7);
    for (int i = 0; i < 200000; ++i)
        points.append(QPointF(20 + random.bounded(360.0), 20 + random.bounded(40.0)));  // dense band
    const QList<QPointF> sparse{QPointF(50, 200), QPointF(300, 250), QPointF(199.6, 120.2)};
    points += sparse;
    const QColor red(220, 30, 30), blue(30, 30, 220);
    const QPolygonF across({QPointF(0, 150), QPointF(400, 150)});
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    ASSERT_TRUE(maps::drawOverlayLayers(painter, {layer({across}, {}, blue), layer({}, points, red)}, QTransform(),
                                        QRectF(0, 0, 400, 300)));
    painter.end();
    for (const QPointF& p : sparse)
        EXPECT_TRUE(near(image.pixelColor(p.toPoint()), red, 40)) << p.x() << "," << p.y();
    int inBand = 0;
    for (int y = 22; y < 58; ++y)
        for (int x = 22; x < 378; ++x)
            inBand += near(image.pixelColor(x, y), red, 40);
    EXPECT_EQ(inBand, 36 * 356);
    // The line, first in the list, crosses the dots' layer above it.
    EXPECT_TRUE(near(image.pixelColor(200, 150), blue, 60));
    EXPECT_TRUE(near(image.pixelColor(5, 150), blue, 60));
}

// A view draws nothing of its own: it asks a worker for the image of its frame and, until that
// comes, shows the last one moved to where its data lies now.
TEST(OverlayRenderer, AViewShowsImagesDrawnOnAWorkerAndTheOldOneMovedMeanwhile)
{
    OverlayView view;
    const QColor green(20, 160, 40);
    view.image.setLayers({layer({}, {QPointF(100, 100)}, green)});
    const int before = maps::overlayDrawsOnGuiThread();
    EXPECT_FALSE(near(shown(view).pixelColor(100, 100), green, 40));  // asked for, not drawn yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image.isCurrent(); }, 20000));
    EXPECT_TRUE(near(shown(view).pixelColor(100, 100), green, 40));
    EXPECT_EQ(view.image.renderCount(), 1);

    // Panned by 50 pixels: the kept image shows moved at once, then the new one comes.
    view.toWidget = QTransform::fromTranslate(50, 0);
    EXPECT_TRUE(near(shown(view).pixelColor(150, 100), green, 40));
    EXPECT_FALSE(view.image.isCurrent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image.isCurrent(); }, 20000));
    EXPECT_TRUE(near(shown(view).pixelColor(150, 100), green, 40));
    EXPECT_EQ(view.image.renderCount(), 2);
    // Repaints of the same frame draw nothing anew.
    shown(view);
    shown(view);
    EXPECT_EQ(view.image.renderCount(), 2);
    EXPECT_EQ(maps::overlayDrawsOnGuiThread(), before);

    // An empty list lets go of the layers and the image.
    std::weak_ptr<const maps::OverlayShapes> held = view.image.layers().first().shapes;
    view.image.setLayers({});
    EXPECT_TRUE(view.image.layers().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, 20000));
    EXPECT_FALSE(near(shown(view).pixelColor(150, 100), green, 40));
}

// A render held mid-draw while the view moves on finds newer frames asked for and stops: its
// painter ends before its image is dropped, it hands nothing over, and the newest frame is drawn
// next. Rounds of pans and zooms, one held render each.
TEST(OverlayRenderer, ARenderStoppedMidDrawByNewerFramesEndsItsPainterAndHandsNothingOver)
{
    OverlayView view;
    const QColor green(20, 160, 40);
    view.image.setLayers({layer({QPolygonF({QPointF(0, 40), QPointF(400, 40)})}, {QPointF(100, 100)}, green),
                          layer({}, {QPointF(200, 200)}, green)});
    testsupport::OverlayRenderHold hold;
    shown(view);
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(hold.waitForHeld()) << "round " << round;
        // Pans and zooms, each a newer frame than the one being drawn.
        for (int step = 1; step <= 3; ++step) {
            view.toWidget = QTransform::fromTranslate(10.0 * step, 5.0 * round)
                            * QTransform::fromScale(1.0 + 0.1 * round, 1.0 + 0.1 * round);
            shown(view);
        }
        EXPECT_EQ(view.image.renderCount(), 0);
        hold.release();
    }
    // The render of the newest frame, held in its turn, is the first image handed over.
    ASSERT_TRUE(hold.waitForHeld());
    EXPECT_EQ(view.image.renderCount(), 0);
    hold.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image.isCurrent(); }, 20000));
    EXPECT_EQ(view.image.renderCount(), 1);
    EXPECT_EQ(hold.held(), 5);
    const QPointF dot = view.toWidget.map(QPointF(100, 100));
    EXPECT_TRUE(near(shown(view).pixelColor(dot.toPoint()), green, 40)) << dot.x() << "," << dot.y();
}

// Overlay lines end round, as Qt strokes them with round caps: a long straight line, a run of short
// segments with its corners, and a line shorter than a pixel. Drawn with a wide pen, where a square
// end would ink the corners beyond the last vertex.
TEST(OverlayRenderer, LinesEndRound)
{
    const QList<QPolygonF> lines{QPolygonF({QPointF(60, 60), QPointF(340, 60)}),
                                 QPolygonF({QPointF(60, 150), QPointF(75, 170), QPointF(90, 150), QPointF(105, 170),
                                            QPointF(120, 150), QPointF(135, 170), QPointF(150, 150), QPointF(165, 170)}),
                                 QPolygonF({QPointF(200, 260), QPointF(200.5, 260)})};
    constexpr double scale = 10.0;  // a 16-pixel pen
    const auto picture = [&](bool qt) {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (qt) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(Qt::black, maps::kOverlayPenWidth * scale, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            for (const QPolygonF& line : lines)
                painter.drawPolyline(line);
        } else {
            maps::drawOverlayLayers(painter, {layer(lines, {}, Qt::black)}, QTransform(), QRectF(image.rect()), scale);
        }
        return image;
    };
    const QImage ours = picture(false);
    const QImage qt = picture(true);
    int differing = 0, inked = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            inked += qt.pixelColor(x, y) != QColor(Qt::white);
            differing += !near(ours.pixelColor(x, y), qt.pixelColor(x, y), 96);
        }
    ASSERT_GT(inked, 5000);
    EXPECT_LT(differing, 12) << "of " << inked;
    // Beyond each end, at the corners a square end would fill, nothing is drawn.
    for (const QPoint corner : {QPoint(346, 53), QPoint(346, 66), QPoint(53, 53), QPoint(53, 66), QPoint(173, 170), QPoint(163, 178),
                                QPoint(193, 253), QPoint(206, 266)})
        EXPECT_TRUE(near(ours.pixelColor(corner), Qt::white, 40)) << corner.x() << "," << corner.y();
}
