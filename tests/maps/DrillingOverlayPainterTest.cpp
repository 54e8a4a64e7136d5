#include "drilling/DrillingOverlay.h"
#include "maps/DrillingOverlayPainter.h"

#include <QImage>
#include <QPainter>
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
    ribbon.frames = {{10, 50, 0, -1, 1, 0, 1, 2.0}};
    const QPointF p = ui::drillingTracePointToPixel(ribbon, 0, toPixel, 1.0);
    EXPECT_NEAR(p.x(), 24.0, 1e-12);  // 2 metres of 2 pixels each
    EXPECT_NEAR(p.y(), 50.0, 1e-12);
    ribbon.frames[0].tangentElevation = 0.0;  // no direction: cannot be placed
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
