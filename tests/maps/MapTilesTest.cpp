/*
 * Checks the attribution text drawn over map tiles: the box it gets inside a plot, its font, and
 * which links open. The box and font tests share one scale factor and measure with the font the
 * code itself returns, so they hold whatever the font's real metrics are. The link test records
 * opened URLs and logged messages instead of starting a browser.
 */
#include "common/MessageCapture.h"
#include "common/UrlRecorder.h"
#include "maps/MapTiles.h"

#include <QFont>
#include <QFontMetricsF>
#include <QUrl>
#include <gtest/gtest.h>

using ui::TileAttribution;

TEST(TileAttribution, RectIsEmptyForNoTextOrTooSmallPlot)
{
    struct Case {
        const char* name;
        QString text;
        QRectF plot;
        double scale;
    };
    // The inset is 4 px a side times the scale: a 12 px wide plot leaves 12 - 8 = 4, a 10 px high
    // one leaves 2, and 24 px at scale 2 leaves 24 - 16 = 8, which is again 4 unscaled.
    const Case cases[] = {
        {"empty text", QString(), QRectF(0, 0, 400, 300), 1.0},
        {"blank text", QStringLiteral("   "), QRectF(0, 0, 400, 300), 1.0},
        {"4 px left after inset", QStringLiteral("© OSM"), QRectF(0, 0, 12, 300), 1.0},
        {"2 px high after inset", QStringLiteral("© OSM"), QRectF(0, 0, 400, 10), 1.0},
        {"too narrow at scale 2", QStringLiteral("© OSM"), QRectF(0, 0, 24, 300), 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ui::tileAttributionRect({c.text, QString()}, c.plot, c.scale).isEmpty()) << c.name;
    }
    // One pixel more in each direction leaves room.
    EXPECT_FALSE(ui::tileAttributionRect({QStringLiteral("x"), QString()}, QRectF(0, 0, 13, 11), 1.0).isNull());
}

TEST(TileAttribution, WrappedTextAnchoredBottomRight)
{
    const TileAttribution attribution{QStringLiteral("Tiles © Example Mapping contributors, imagery © Survey Office"),
                                      QStringLiteral("https://example.org/copyright")};
    // Right edge 170 and bottom edge 220, so the box must end at 166 and 216 and be at most 152
    // wide.
    const QRectF plot(10, 20, 160, 200);
    const QRectF box = ui::tileAttributionRect(attribution, plot, 1.0);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_DOUBLE_EQ(box.right(), plot.right() - 4.0);
    EXPECT_DOUBLE_EQ(box.bottom(), plot.bottom() - 4.0);
    EXPECT_LE(box.width(), plot.width() - 8.0);
    const QFontMetricsF fm(ui::tileAttributionFont(attribution, 1.0));
    EXPECT_GT(box.height(), 2.0 * fm.height());  // the text wrapped onto several lines

    // A short text gives a box just wider than the text.
    const TileAttribution shortText{QStringLiteral("© OSM"), QString()};
    const QRectF small = ui::tileAttributionRect(shortText, plot, 1.0);
    const QFontMetricsF plain(ui::tileAttributionFont(shortText, 1.0));
    // The box adds 4 px to the text's width and 2 px to its height, give or take a pixel.
    EXPECT_NEAR(small.width(), plain.horizontalAdvance(QStringLiteral("© OSM")) + 4.0, 1.0);
    EXPECT_NEAR(small.height(), plain.height() + 2.0, 1.0);
}

TEST(TileAttribution, FontFollowsScaleAndLink)
{
    const QFont plain = ui::tileAttributionFont({QStringLiteral("a"), QString()}, 1.0);
    EXPECT_EQ(plain.family(), QStringLiteral("Arial"));
    EXPECT_EQ(plain.pixelSize(), 12);
    EXPECT_FALSE(plain.underline());
    const QFont linked = ui::tileAttributionFont({QStringLiteral("a"), QStringLiteral("https://x.org")}, 1.5);
    // The base size of 12 px times 1.5; a link also turns the underline on.
    EXPECT_EQ(linked.pixelSize(), 18);
    EXPECT_TRUE(linked.underline());
    // 12 * 0.01 is far below one pixel, and QFont needs a pixel size above zero, so the size stops
    // at 1.
    EXPECT_EQ(ui::tileAttributionFont({}, 0.01).pixelSize(), 1);
}

TEST(TileAttribution, OpensOnlyWebLinks)
{
    // ftp and file are listed too, so that a refused link opened after all would raise the final
    // count above 2.
    testsupport::UrlRecorder recorder({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("ftp"),
                                       QStringLiteral("file")});
    testsupport::MessageCapture messages;
    EXPECT_TRUE(ui::openTileAttributionLink({QStringLiteral("OSM"), QStringLiteral("https://example.org/c")}));
    // Schemes compare without regard to case, as QUrl turns them to lower case when parsing.
    EXPECT_TRUE(ui::openTileAttributionLink({QStringLiteral("OSM"), QStringLiteral("HTTP://example.org/d")}));
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0], QUrl(QStringLiteral("https://example.org/c")));

    for (const QString& link : {QStringLiteral("ftp://example.org/tiles"), QStringLiteral("file:///etc/passwd"),
                                QStringLiteral("/usr/bin/xterm"), QStringLiteral("https:///tiles"),
                                QStringLiteral("http:example.org"), QString()}) {
        EXPECT_FALSE(ui::openTileAttributionLink({QStringLiteral("OSM"), link})) << link.toStdString();
        EXPECT_TRUE(messages.messages().contains(QStringLiteral("Cannot open tile attribution link: ") + link))
            << messages.messages().join('\n').toStdString();
    }
    EXPECT_EQ(recorder.urls.size(), 2);
}
