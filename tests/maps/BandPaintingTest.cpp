/*
 * Checks that painting an image band by band gives what painting it whole would give. Each test
 * hands paintInBands or paintThroughBands a callback taking a painter and a band rectangle, then
 * looks at counters or pixels once the call returns. Callbacks may run at the same time, so what
 * they write in common is atomic or held under a mutex, and the reads afterwards rely on every
 * callback having ended. The first test proves coverage by counting paints per pixel, the second
 * compares pixels with a single painter's, and the last checks the number of calls and the
 * painter's state.
 */
#include "maps/BandPainting.h"
#include "maps/PainterBands.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>

namespace {

// The size is in device pixels; the ratio changes only how painters scale onto them. QImage leaves
// new pixels uninitialised, so the fill is what makes two blanks comparable.
QImage blank(QSize size, double dpr = 1.0, const QColor& colour = QColor(255, 0, 255))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(colour);
    return image;
}

}  // namespace

// Every pixel lies in exactly one band, painted once, and a band's painter cannot reach past it.
// Column bands start on the phase's 64-pixel grid, the first taking what lies before it.
TEST(PaintInBands, BandsTileTheImageAndStayInside)
{
    struct Case {
        QSize size;
        int bands;
        double dpr;
        int phase;
    };
    // Phases on both sides of zero move the grid: 23 puts column starts at 23, 87 and so on, -7 at
    // 57, 121 and so on. With 1601 pixels and phase 63 the last grid line is 63 + 24 * 64 = 1599,
    // two pixels from the right edge. Forty bands are more than 1000 pixels can hold, as the grid
    // has at most 16 starts there.
    for (const Case& c : {Case{{1600, 320}, 0, 1.0, 0}, Case{{300, 900}, 7, 1.0, 0}, Case{{1000, 400}, 40, 2.0, 0},
                          Case{{1000, 400}, 3, 1.5, 0}, Case{{64, 64}, 0, 1.0, 0}, Case{{1600, 320}, 0, 1.0, 23},
                          Case{{1600, 320}, 0, 1.0, -7}, Case{{1601, 320}, 25, 1.0, 63}, Case{{300, 900}, 7, 1.0, 5}}) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " " << c.bands << " phase "
                                        << c.phase);
        QImage image = blank(c.size, c.dpr, Qt::transparent);
        std::atomic<int> count{0};
        std::mutex mutex;
        QList<QRect> bands;
        maps::paintInBands(
            image,
            [&](QPainter& p, const QRect& band) {
                ++count;
                {
                    const std::lock_guard lock(mutex);
                    bands.append(band);
                }
                // Plus adds to what is there, so a pixel counts its own paints: the premultiplied
                // fill is (0, 1, 0, 1), a missed pixel stays at zero and one painted twice holds
                // (0, 2, 0, 2).
                p.setCompositionMode(QPainter::CompositionMode_Plus);
                // Far past the band on every side: only the band's pixels may change.
                p.fillRect(band.adjusted(-500, -500, 500, 500), QColor(0, 255, 0, 1));
            },
            c.bands, c.phase);
        int once = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Scan lines give the stored premultiplied values; pixel() would undo the
            // premultiplication and return green 255 for the same pixel.
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                once += line[x] == qRgba(0, 1, 0, 1);
        }
        EXPECT_EQ(once, image.width() * image.height());
        // A fractional ratio or a small image paints in one band.
        const bool one = c.dpr == 1.5 || c.size.width() < 100;
        // Checked both ways: these cases must not split even when three bands are asked for, and
        // all others must. No call at all would also count as "not one", but the pixel count above
        // rules that out.
        EXPECT_EQ(count.load() == 1, one);
        if (!one && c.size.width() >= c.size.height()) {
            for (const QRect& band : bands) {
                if (band.left() > 0) {
                    // In C++ % keeps the sign of the dividend, so 64 is added and the remainder
                    // taken again to land in 0 to 63: left 57 with phase -7 gives 0, left 10 with
                    // phase 23 gives 51.
                    EXPECT_EQ(((band.left() - c.phase) % 64 + 64) % 64, 0) << band.left();
                }
            }
        }
    }
}

// Fills cut to the band, a rotated image at part opacity, thin and wide antialiased strokes, a
// dashed ellipse and rotated text come out of the bands as out of one painter. An antialiased
// rotated image is the exception: where a band's edge cuts its edge, coverage rounds differently
// by up to four levels.
TEST(PaintInBands, SamePixelsAsOnePainter)
{
    // 4 * x and 4 * y reach 252 at most, so no channel overflows and each tile pixel has its own
    // colour; sampling a neighbour in one of the bands would show.
    QImage tile(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            tile.setPixelColor(x, y, QColor(4 * x, 4 * y, 128));
    auto image = [&](bool antialiased) {
        // The flag is captured by value because the returned scene outlives this call; the tile is
        // captured by reference and lives until the test ends.
        return [&tile, antialiased](QPainter& p, const QRectF&) {
            p.setRenderHint(QPainter::Antialiasing, antialiased);
            p.setOpacity(0.8);
            for (int k = 0; k < 6; ++k) {
                p.save();
                p.translate(30.3 + k * 260.7, 40.6);
                p.rotate(23.0 + k * 11.0);
                p.scale(3.1, 3.1);
                p.drawImage(QPointF(0, 0), tile);
                p.restore();
            }
        };
    };
    using Scene = std::function<void(QPainter&, const QRectF&)>;
    struct Case {
        const char* name;
        Scene scene;
        // Largest difference allowed in any one channel of a pixel.
        int tolerance;
    };
    const Case cases[] = {
        {"fills",
         [](QPainter& p, const QRectF& band) {
             p.setRenderHint(QPainter::Antialiasing, true);
             // Given the whole image as band, the intersection changes nothing. Band edges are
             // whole pixels, so cutting there adds no partly covered column; only the rectangle's
             // own edges, such as 100.3, are blended.
             p.fillRect(QRectF(0, 0, 1600, 400).intersected(band), QColor(250, 250, 250));
             p.fillRect(QRectF(100.3, 50.7, 900.2, 100.1).intersected(band), QColor(0, 0, 0, 64));
         },
         0},
        {"image", image(false), 0},
        {"thin lines",
         [](QPainter& p, const QRectF&) {
             p.setRenderHint(QPainter::Antialiasing, true);
             p.setPen(QPen(QColor(120, 120, 120, 140), 1.0));
             // Both ends lie above and below the image (y -300.2 and 700.7), so each line crosses
             // its full height and no cap is visible.
             for (int k = 0; k < 20; ++k)
                 p.drawLine(QPointF(-500 + k * 97.3, -300.2), QPointF(900 + k * 91.1, 700.7));
         },
         0},
        {"strokes",
         [](QPainter& p, const QRectF&) {
             p.setRenderHint(QPainter::Antialiasing, true);
             p.setPen(QPen(QColor(20, 120, 220), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             QPolygonF wave;
             // x runs from -20 to 1655.8, past both sides of the image, so the one polyline passes
             // through every column band.
             for (int i = 0; i < 400; ++i)
                 wave.append(QPointF(-20 + i * 4.2, 200 + 90 * std::sin(i * 0.07)));
             p.drawPolyline(wave);
             // Dashes are measured along the path. Each band draws the whole ellipse, so the
             // pattern starts at the same point in all of them and meets at the band edges.
             p.setPen(QPen(QColor(200, 30, 30, 160), 3.5, Qt::DashLine));
             p.drawEllipse(QPointF(700.5, 210.25), 180.0, 120.0);
         },
         0},
        {"text",
         [](QPainter& p, const QRectF&) {
             p.setRenderHint(QPainter::Antialiasing, true);
             for (int k = 0; k < 12; ++k) {
                 p.save();
                 p.translate(40 + k * 130.7, 330.4);
                 p.rotate(-15.0 * k);
                 p.drawText(QPointF(0, 0), QStringLiteral("DH-%1 1250 E").arg(k));
                 p.restore();
             }
         },
         0},
        {"antialiased image", image(true), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage one = blank({1600, 400});
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&one);
            c.scene(p, QRectF(one.rect()));
        }
        QImage banded = blank({1600, 400});
        // Scenes run once per band, possibly at once, so they only read what they capture.
        maps::paintInBands(banded, [&](QPainter& p, const QRect& band) { c.scene(p, band); }, 13);
        int beyond = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = one.pixel(x, y);
                const QRgb b = banded.pixel(x, y);
                // The channel tests are joined by ||, so a pixel adds at most one however many
                // channels differ.
                beyond += std::abs(qRed(a) - qRed(b)) > c.tolerance || std::abs(qGreen(a) - qGreen(b)) > c.tolerance
                    || std::abs(qBlue(a) - qBlue(b)) > c.tolerance || std::abs(qAlpha(a) - qAlpha(b)) > c.tolerance;
            }
        }
        EXPECT_EQ(beyond, 0);
    }
}

// Through a caller's painter: a plain image painter paints in bands, anything else (a clip, a
// transform, a band's own painter) paints through the painter itself; either way its state stays.
TEST(PaintThroughBands, BandsOnlyAPlainImagePainter)
{
    QImage image = blank({1200, 600});
    struct Case {
        const char* name;
        std::function<void(QPainter&)> setUp;
        bool banded;
    };
    // The clip covers the whole image and would cut nothing, yet it must still prevent banding:
    // having a clip is what counts, not its extent.
    const Case cases[] = {
        {"plain", [](QPainter&) {}, true},
        {"clipped", [](QPainter& p) { p.setClipRect(QRect(0, 0, 1200, 600)); }, false},
        {"moved", [](QPainter& p) { p.translate(10, 0); }, false},
        {"translucent", [](QPainter& p) { p.setOpacity(0.5); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPainter painter(&image);
        c.setUp(painter);
        painter.setPen(QPen(Qt::red, 3.0));
        painter.setFont(QFont(QStringLiteral("Arial"), 17));
        const QTransform before = painter.worldTransform();
        std::atomic<int> bands{0};
        std::atomic<int> nestedBands{0};
        std::atomic<bool> sameState{true};
        maps::paintThroughBands(painter, [&](QPainter& p, const QRect&) {
            ++bands;
            // A band's painter must arrive with the caller's pen and font, which were set before
            // the call.
            if (p.pen() != QPen(Qt::red, 3.0) || p.font().pointSize() != 17)
                sameState = false;
            // Changes the pen so that the check after the call can tell whether the caller's red
            // one survived, above all where p is the caller's own painter.
            p.setPen(Qt::blue);
            maps::paintThroughBands(p, [&](QPainter&, const QRect& inner) {
                ++nestedBands;
                EXPECT_EQ(inner, maps::everywhere());
            });
        });
        EXPECT_EQ(bands.load() > 1, c.banded);
        // Each outer call must lead to exactly one inner call, so nesting never splits a band
        // again.
        EXPECT_EQ(nestedBands.load(), bands.load());
        EXPECT_TRUE(sameState.load());
        EXPECT_EQ(painter.pen(), QPen(Qt::red, 3.0));
        EXPECT_EQ(painter.worldTransform(), before);
    }
}
