#include "maps/ThinLines.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPicture>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr QSize kSize(200, 120);

// A background with detail in it: blending errors show against any colour.
QImage background(QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(kSize, format);
    for (int y = 0; y < kSize.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kSize.width(); ++x)
            line[x] = qRgb(230 - (x * 3) % 40, 235 - (y * 5) % 30, 240);
    }
    return image;
}

Qt::PenCapStyle qtCap(maps::ThinCap cap)
{
    switch (cap) {
    case maps::ThinCap::Flat:
        return Qt::FlatCap;
    case maps::ThinCap::Square:
        return Qt::SquareCap;
    case maps::ThinCap::Round:
        break;
    }
    return Qt::RoundCap;
}

struct Case {
    Case(const char* n, QPolygonF p, double w, maps::ThinCap k = maps::ThinCap::Round, QColor c = QColor(20, 60, 200),
         QRect r = {}, int l = 16, double q = 2.0)
        : name(n), polyline(std::move(p)), width(w), cap(k), colour(c), clip(r), levels(l), qtInk(q)
    {
    }
    const char* name;
    QPolygonF polyline;
    double width;
    maps::ThinCap cap;
    QColor colour;
    QRect clip;  // none when empty
    int levels;    // off the stroke's area by at most this much coverage, in 255ths
    double qtInk;  // off the ink of Qt's own stroke by at most this many per cent
};

QList<Case> cases()
{
    const QColor blue(20, 60, 200);
    const QColor halfRed(220, 30, 30, 128);
    auto line = [](std::initializer_list<QPointF> points) { return QPolygonF(points); };
    QPolygonF wave;
    for (double x = -20.0; x <= 220.0; x += 2.5)
        wave.append(QPointF(x, 60.0 + 25.0 * std::sin(x / 11.0)));
    QPolygonF loop;
    for (int k = 0; k <= 24; ++k)
        loop.append(QPointF(100.0 + 40.0 * std::cos(k * M_PI / 12.0), 60.0 + 30.0 * std::sin(k * M_PI / 12.0)));
    QPolygonF shortSteps;
    for (int k = 0; k < 80; ++k)
        shortSteps.append(QPointF(10.0 + k * 0.37, 30.0 + 0.2 * k + 0.3 * std::sin(k)));
    const auto round = maps::ThinCap::Round;
    return {
        {"horizontal on a row's centre", line({{10, 40.5}, {190, 40.5}}), 1.0},
        {"horizontal between rows", line({{10, 40}, {190, 40}}), 1.6},
        {"horizontal, sub-pixel offset", line({{10.3, 40.27}, {190.6, 40.27}}), 1.4},
        {"vertical", line({{50.5, 5}, {50.5, 110}}), 2.0},
        {"vertical, sub-pixel offset", line({{50.81, 5.2}, {50.81, 110.7}}), 3.0},
        {"diagonal", line({{5, 5}, {195, 110}}), 1.6},
        {"steep diagonal", line({{30.2, 2}, {70.9, 115}}), 1.4},
        {"45 degrees", line({{10, 10}, {110, 110}}), 2.0},
        {"wave", wave, 1.6},
        {"wave, wide", wave, 3.0},
        // Segments shorter than a pixel, turning every way: Qt's outline overlaps itself at every
        // one of them and its fill inks a sixth more than the stroke covers.
        {"short segments", shortSteps, 1.6, round, blue, {}, 24, 20.0},
        // It also crosses itself, where the two runs' edges add up as in Qt's fill.
        {"sharp turns", line({{20, 100}, {100, 20}, {110, 100}, {30, 95}, {180, 60}}), 2.0, round, blue, {}, 40},
        {"closed loop", loop, 1.6},
        // Run back over itself, it is inked once, but where its end cap lies on the run it came back
        // over the two add up; Qt's fill inks the whole run back twice.
        {"turning back over itself", line({{20, 60.3}, {180, 60.3}, {60, 60.5}}), 1.6, round, halfRed, {}, 32, 50.0},
        {"crossing itself", line({{20, 20}, {180, 100}, {180, 20}, {20, 100}}), 2.0, round, halfRed},
        {"half-transparent wave", wave, 1.4, round, halfRed},
        {"square caps", line({{30.3, 30.6}, {150.2, 80.1}}), 2.0, maps::ThinCap::Square},
        {"flat caps", line({{30.3, 30.6}, {150.2, 80.1}, {160, 20}}), 3.0, maps::ThinCap::Flat},
        {"square caps, width 1.4", wave, 1.4, maps::ThinCap::Square},
        {"clipped", wave, 1.6, round, blue, QRect(37, 21, 91, 53)},
        {"clipped to one column", wave, 2.0, round, blue, QRect(64, 0, 1, 120)},
        {"outside the clip", line({{10, 10}, {190, 10}}), 2.0, round, blue, QRect(0, 40, 200, 40)},
        // Qt draws a wide round point a tenth heavier than its circle.
        {"a round dot", line({{60.4, 60.7}}), 3.0, round, blue, {}, 16, 12.0},
        {"a square dot", line({{60.4, 60.7}}), 2.0, maps::ThinCap::Square},
    };
}

// The case drawn by drawThinPolylines, through a painter set up as Qt's would be.
QImage ours(const Case& c, QImage image, const QColor& colour)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!c.clip.isEmpty())
        p.setClipRect(c.clip);
    const auto target = maps::thinTargetOf(p);
    EXPECT_TRUE(target);
    if (target)
        maps::drawThinPolylines(*target, {&c.polyline, 1}, colour, c.width, c.cap);
    return image;
}

// How much of each pixel the stroke's outline covers: filled at 8 times the size, added up.
std::vector<double> strokeArea(const Case& c)
{
    constexpr int k = 8;
    QImage fine(kSize * k, QImage::Format_ARGB32_Premultiplied);
    fine.fill(Qt::white);
    {
        QPainter p(&fine);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(k, k);
        if (!c.clip.isEmpty())
            p.setClipRect(c.clip);
        QPainterPath outline;
        const double half = c.width / 2.0;
        if (c.polyline.size() == 1 && c.cap == maps::ThinCap::Round) {
            outline.addEllipse(c.polyline.front(), half, half);
        } else if (c.polyline.size() == 1) {
            outline.addRect(QRectF(c.polyline.front() - QPointF(half, half), QSizeF(c.width, c.width)));
        } else {
            QPainterPath path;
            path.addPolygon(c.polyline);
            QPainterPathStroker stroker;
            stroker.setWidth(c.width);
            stroker.setCapStyle(qtCap(c.cap));
            stroker.setJoinStyle(Qt::RoundJoin);
            outline = stroker.createStroke(path);
        }
        p.fillPath(outline, Qt::black);
    }
    std::vector<double> area(size_t(kSize.width() * kSize.height()));
    for (int y = 0; y < kSize.height(); ++y) {
        for (int j = 0; j < k; ++j) {
            const auto* line = reinterpret_cast<const QRgb*>(fine.constScanLine(y * k + j));
            for (int x = 0; x < kSize.width(); ++x) {
                for (int i = 0; i < k; ++i)
                    area[size_t(y * kSize.width() + x)] += (255 - qRed(line[x * k + i])) / double(k * k);
            }
        }
    }
    return area;
}

}  // namespace

// Each pixel gets the share of it that the stroke's outline covers: against that outline filled at
// 8 times the size, each case is off by at most its levels (16 of 255 unless said), and the ink
// overall by under 2 %. Straight runs, joins and caps alike, and a line turning back over itself;
// where one polyline crosses itself, the two runs add up.
TEST(ThinPolylines, CoverAsMuchOfEachPixelAsTheStroke)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        QImage white(kSize, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        const QImage drawn = ours(c, white, Qt::black);
        const std::vector<double> area = strokeArea(c);
        double largest = 0.0, inkArea = 0.0, inkDrawn = 0.0;
        for (int y = 0; y < kSize.height(); ++y) {
            for (int x = 0; x < kSize.width(); ++x) {
                const double expected = area[size_t(y * kSize.width() + x)];
                const double got = 255 - qRed(drawn.pixel(x, y));
                largest = std::max(largest, std::abs(expected - got));
                inkArea += expected;
                inkDrawn += got;
            }
        }
        EXPECT_LE(largest, c.levels + 0.5);
        EXPECT_NEAR(inkDrawn, inkArea, 0.02 * inkArea + 50.0);
    }
}

// The same cases in colour over a background, against Qt's own stroke: the same ink within 2 % unless
// said; pixels may be further apart at round joins and caps, which Qt's fill inks
// darker than the stroke covers (its outline overlaps itself there and the overlaps add up), by at
// most 100 levels.
TEST(ThinPolylines, LookLikeQtStrokes)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage before = background();
        QImage qt = before;
        {
            QPainter p(&qt);
            p.setRenderHint(QPainter::Antialiasing);
            if (!c.clip.isEmpty())
                p.setClipRect(c.clip);
            p.setPen(QPen(c.colour, c.width, Qt::SolidLine, qtCap(c.cap), Qt::RoundJoin));
            if (c.polyline.size() == 1)
                p.drawPoint(c.polyline.front());
            else
                p.drawPolyline(c.polyline);
        }
        const QImage drawn = ours(c, before, c.colour);
        int largest = 0, apart = 0, inked = 0;
        double inkQt = 0.0, inkOurs = 0.0;
        for (int y = 0; y < kSize.height(); ++y) {
            for (int x = 0; x < kSize.width(); ++x) {
                const QRgb b = before.pixel(x, y), q = qt.pixel(x, y), o = drawn.pixel(x, y);
                int d = 0;
                for (int shift : {16, 8, 0}) {
                    auto channel = [shift](QRgb v) { return int((v >> shift) & 0xff); };
                    d = std::max(d, std::abs(channel(q) - channel(o)));
                    inkQt += std::abs(channel(q) - channel(b));
                    inkOurs += std::abs(channel(o) - channel(b));
                }
                largest = std::max(largest, d);
                apart += d > 8;
                inked += q != b;
            }
        }
        EXPECT_NEAR(inkOurs, inkQt, c.qtInk / 100.0 * inkQt + 100.0);
        EXPECT_LE(largest, 100);
    }
}

// Only painters whose strokes these lines reproduce have a target; it carries the painter's mapping
// to pixels and its clip in pixels. Opaque images stay opaque, premultiplied ones blend their alpha.
TEST(ThinPolylines, TargetsAndPixelFormats)
{
    QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        auto target = maps::thinTargetOf(p);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->clip, QRect(0, 0, 100, 60));
        EXPECT_DOUBLE_EQ(target->deviceWidth(1.5), 3.0);
        p.translate(3, 4);
        p.setClipRect(QRectF(1, 2, 10, 5));
        target = maps::thinTargetOf(p);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->clip, QRect(8, 12, 20, 10));
        EXPECT_EQ(target->toDevice.map(QPointF(1, 1)), QPointF(8, 10));
        QPainterPath round;
        round.addEllipse(QRectF(0, 0, 20, 20));
        p.setClipPath(round);
        EXPECT_FALSE(maps::thinTargetOf(p)) << "a clip that is no rectangle";
        p.setClipping(false);
        p.rotate(10);
        EXPECT_FALSE(maps::thinTargetOf(p)) << "turned";
        p.resetTransform();
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        EXPECT_FALSE(maps::thinTargetOf(p)) << "another composition";
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing, false);
        EXPECT_FALSE(maps::thinTargetOf(p)) << "aliased";
    }
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB16}) {
        QImage other(10, 10, format);
        QPainter p(&other);
        p.setRenderHint(QPainter::Antialiasing);
        EXPECT_FALSE(maps::thinTargetOf(p)) << format;
    }
    QPicture picture;
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        EXPECT_FALSE(maps::thinTargetOf(p)) << "a recording";
    }

    const QPolygonF line{{5, 5.5}, {95, 40.2}};
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        SCOPED_TRACE(format);
        QImage mine(100, 60, format);
        mine.fill(format == QImage::Format_RGB32 ? QColor(Qt::white) : QColor(Qt::transparent));
        QImage qt = mine;
        const QColor colour(200, 20, 20, 160);
        {
            QPainter p(&mine);
            p.setRenderHint(QPainter::Antialiasing);
            maps::drawThinPolylines(*maps::thinTargetOf(p), {&line, 1}, colour, 2.0, maps::ThinCap::Round);
        }
        {
            QPainter p(&qt);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(line);
        }
        int largest = 0;
        for (int y = 0; y < 60; ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(mine.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(qt.constScanLine(y));
            for (int x = 0; x < 100; ++x) {
                if (format == QImage::Format_RGB32) {
                    EXPECT_EQ(qAlpha(a[x]), 255);
                }
                for (int shift : {24, 16, 8, 0})
                    largest = std::max(largest, std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)));
            }
        }
        EXPECT_LE(largest, 12);
    }
}
